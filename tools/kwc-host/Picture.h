#pragma once
// What `kwc-host plot` draws: one or more panels, each a set of series over
// one shared x grid, and how they go into a CSV file.
#include <iosfwd>
#include <string>
#include <vector>

namespace kwchost {

enum class AxisScale { kLinear, kLog };

struct Series {
    std::string name;      // the legend's text and the CSV column's heading
    std::vector<double> y; // one value per x of the panel
    bool dashed = false;   // reference lines (the identity line) are dashed
};

struct Panel {
    std::string xLabel, yLabel;
    std::string xColumn; // the CSV heading of the x values
    AxisScale xScale = AxisScale::kLinear;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    std::vector<double> x;
    std::vector<Series> series;
    bool legendOnTheLeft = false; // where the curves leave the top right free
};

struct Picture {
    std::string title;
    std::vector<Panel> panels;
};

// The series as columns: each panel's x column, then its series; a shorter
// panel leaves its cells empty below its last row.
void WriteCsv(const Picture& picture, std::ostream& out);

} // namespace kwchost
