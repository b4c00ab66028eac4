#include "Picture.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>

namespace kwchost {

namespace {

// A heading with a comma or a quote is quoted, the quotes doubled.
std::string CsvText(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void PutNumber(std::ostream& out, double value) {
    // A value with no place on the picture (silence in dB) is an empty cell.
    if (std::isfinite(value)) out << std::setprecision(9) << value;
}

} // namespace

void WriteCsv(const Picture& picture, std::ostream& out) {
    std::size_t rows = 0;
    bool first = true;
    for (const Panel& panel : picture.panels) {
        rows = std::max(rows, panel.x.size());
        out << (first ? "" : ",") << CsvText(panel.xColumn);
        first = false;
        for (const Series& s : panel.series) out << "," << CsvText(s.name);
    }
    out << "\n";
    for (std::size_t r = 0; r < rows; ++r) {
        first = true;
        for (const Panel& panel : picture.panels) {
            if (!first) out << ",";
            first = false;
            const bool has = r < panel.x.size();
            if (has) PutNumber(out, panel.x[r]);
            for (const Series& s : panel.series) {
                out << ",";
                if (has && r < s.y.size()) PutNumber(out, s.y[r]);
            }
        }
        out << "\n";
    }
}

} // namespace kwchost
