/*
 * Draws a titled picture of stacked panels with cairo and writes it out as a PNG. DrawPicture
 * divides the height among the panels, and for each one a PanelArea maps data values to pixels and
 * paints grid, curves and legend in that order. All of them paint through one cairo context, so
 * clip, rotation and dash settings must be undone before the next step. The PNG bytes leave
 * through a callback into a Destination, which is finished only when cairo reports success.
 */
#include "Chart.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Destination.h"
#include "Failure.h"

namespace kwchost {

namespace {

struct Colour {
    double r, g, b;
};
// Distinct for colour-blind readers too; the dashed reference is grey.
constexpr std::array<Colour, 4> kPalette = {{{0.00, 0.45, 0.70}, {0.90, 0.38, 0.00}, {0.00, 0.62, 0.45},
                                             {0.80, 0.47, 0.65}}};
constexpr Colour kReference = {0.45, 0.45, 0.45};

// Pixels around each plot: the left margin holds tick labels and the rotated axis label 52 pixels
// out, the bottom one the tick labels at 6 and the axis label at 24. The top leaves room for the
// title.
constexpr double kLeft = 72, kRight = 24, kTop = 44, kBottom = 48, kGap = 36;

// Owns both cairo objects and frees them also when drawing throws. It must not be copied, or they
// would be released twice.
struct Surface {
    cairo_surface_t* surface;
    cairo_t* cr;
    Surface(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr(cairo_create(surface)) {}
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// "20", "500", "1k", "2.5k", "10k".
std::string HertzText(double hz) {
    char text[32];
    if (hz >= 1000.0) std::snprintf(text, sizeof text, "%gk", hz / 1000.0);
    else std::snprintf(text, sizeof text, "%g", hz);
    return text;
}

// Ticks are built by repeated addition, so zero may come out as something like 1e-17; it is
// printed as plain 0.
std::string PlainText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(value) < 1e-12 ? 0.0 : value);
    return text;
}

// Ticks at 1, 2 and 5 of each decade inside [lo, hi].
std::vector<double> LogTicks(double lo, double hi) {
    std::vector<double> ticks;
    // Starts at the power of ten at or below lo, which must be above zero. For 20 to 20000 that is
    // 10, and the ticks run 20, 50, 100 up to 20000. The 0.1 percent of slack keeps end ticks that
    // rounding pushes just outside.
    for (double decade = std::pow(10.0, std::floor(std::log10(lo))); decade <= hi; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade >= lo * 0.999 && m * decade <= hi * 1.001) ticks.push_back(m * decade);
    return ticks;
}

// Round steps of 1, 2 or 5 times a power of ten: about six to twelve ticks.
std::vector<double> LinearTicks(double lo, double hi) {
    const double span = hi - lo;
    // The step starts at a power of ten and grows only while it gives more than 12 intervals. From
    // -24 to 24 the span is 48, so 1 gives 48 intervals, 2 gives 24, and 5 gives 9.6 and stays.
    // The span must be positive for the logarithm.
    double step = std::pow(10.0, std::floor(std::log10(span / 6.0)));
    for (double m : {2.0, 5.0, 10.0})
        if (span / step > 12.0) step = m * std::pow(10.0, std::floor(std::log10(span / 6.0)));
    std::vector<double> ticks;
    // The first tick is the first multiple of the step inside the range, -20 for a range from -24
    // in steps of 5. The tiny tolerances keep ticks that fall exactly on either end.
    for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) ticks.push_back(t);
    return ticks;
}

// Maps one panel's data to a rectangle of the picture and paints it there. It keeps a reference to
// the panel, which must outlive it.
class PanelArea {
public:
    PanelArea(const Panel& panel, double x0, double y0, double width, double height)
        : panel_(panel), x0_(x0), y0_(y0), width_(width), height_(height) {}

    // On a log axis from 20 to 20000, 200 lies at log 10 / log 1000, a third of the way across.
    // Values outside the range are not held back here; the clip in DrawSeries cuts them off.
    double X(double x) const {
        const double t = panel_.xScale == AxisScale::kLog
                             ? std::log(x / panel_.xMin) / std::log(panel_.xMax / panel_.xMin)
                             : (x - panel_.xMin) / (panel_.xMax - panel_.xMin);
        return x0_ + t * width_;
    }
    // Cairo's y grows downwards, so the height is subtracted from the bottom edge. Values beyond
    // the axis are pinned to it and run along the edge of the plot.
    double Y(double y) const {
        const double t = (std::clamp(y, panel_.yMin, panel_.yMax) - panel_.yMin) / (panel_.yMax - panel_.yMin);
        return y0_ + height_ - t * height_;
    }

    void Draw(cairo_t* cr) const {
        DrawGridAndTicks(cr);
        std::size_t colour = 0;
        for (const Series& s : panel_.series) {
            // Only solid series use up a palette colour. DrawLegend repeats this count, and the
            // two must stay in step or the legend shows the wrong colours.
            const Colour c = s.dashed ? kReference : kPalette[colour++ % kPalette.size()];
            DrawSeries(cr, s, c, Width(s));
        }
        DrawLegend(cr);
    }

private:
    // Where a display curve and a measurement agree, the first series, drawn
    // wide underneath, shows around the second.
    double Width(const Series& s) const {
        if (s.dashed) return 1.2;
        const std::size_t solid = static_cast<std::size_t>(std::count_if(
            panel_.series.begin(), panel_.series.end(), [](const Series& t) { return !t.dashed; }));
        // The first series is recognised by its address, so callers must pass the element itself
        // and not a copy. If the first series is dashed, none is drawn wide.
        return solid > 1 && &s == &panel_.series.front() ? 6.0 : 2.0;
    }

    // The align values say which part of the text lands on the point: 0 its left or top, 0.5 its
    // middle, 1 its right or bottom. Subtracting the bearings places the visible ink, not cairo's
    // text origin.
    void Text(cairo_t* cr, const std::string& text, double x, double y, double alignX, double alignY) const {
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.c_str(), &e);
        cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
        cairo_show_text(cr, text.c_str());
    }

    void DrawGridAndTicks(cairo_t* cr) const {
        cairo_set_font_size(cr, 12);
        cairo_set_line_width(cr, 1);
        const bool log = panel_.xScale == AxisScale::kLog;
        for (double t : log ? LogTicks(panel_.xMin, panel_.xMax) : LinearTicks(panel_.xMin, panel_.xMax)) {
            // A line one pixel wide centred on a half coordinate fills exactly one pixel column;
            // on a whole one it would blur across two.
            const double x = std::round(X(t)) + 0.5;
            cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
            cairo_move_to(cr, x, y0_);
            cairo_line_to(cr, x, y0_ + height_);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            Text(cr, log ? HertzText(t) : PlainText(t), x, y0_ + height_ + 6, 0.5, 0.0);
        }
        for (double t : LinearTicks(panel_.yMin, panel_.yMax)) {
            const double y = std::round(Y(t)) + 0.5;
            cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
            cairo_move_to(cr, x0_, y);
            cairo_line_to(cr, x0_ + width_, y);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            Text(cr, PlainText(t), x0_ - 6, y, 1.0, 0.5);
        }
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_rectangle(cr, x0_ + 0.5, y0_ + 0.5, width_, height_);
        cairo_stroke(cr);
        cairo_set_font_size(cr, 13);
        Text(cr, panel_.xLabel, x0_ + width_ / 2, y0_ + height_ + 24, 0.5, 0.0);
        // The rotation turns the whole coordinate system, so it is undone right after the label.
        // Inside it the origin is the label's centre and the text reads upwards.
        cairo_save(cr);
        cairo_translate(cr, x0_ - 52, y0_ + height_ / 2);
        cairo_rotate(cr, -M_PI / 2);
        Text(cr, panel_.yLabel, 0, 0, 0.5, 0.5);
        cairo_restore(cr);
    }

    void DrawSeries(cairo_t* cr, const Series& s, Colour c, double width) const {
        // The clip holds the curve inside the plot. Without the matching restore, the legend and
        // all later panels would be clipped to this rectangle as well.
        cairo_save(cr);
        cairo_rectangle(cr, x0_, y0_, width_, height_);
        cairo_clip(cr);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, width > 2.0 ? 0.55 : 1.0);
        cairo_set_line_width(cr, width);
        const double dash[] = {6.0, 4.0};
        cairo_set_dash(cr, dash, s.dashed ? 2 : 0, 0);
        // A value with no place on the axes (silence in dB) breaks the line.
        bool drawing = false;
        // Lengths may differ; only points that have both an x and a y are drawn.
        const std::size_t n = std::min(s.y.size(), panel_.x.size());
        for (std::size_t i = 0; i < n; ++i) {
            const double x = panel_.x[i], y = s.y[i];
            const bool shown = std::isfinite(y) && std::isfinite(x) && (panel_.xScale != AxisScale::kLog || x > 0);
            if (!shown) {
                drawing = false;
                continue;
            }
            // After a gap the pen moves without drawing, so the curve isn't joined across the
            // missing values. A single point between two gaps therefore leaves no mark.
            if (drawing) cairo_line_to(cr, X(x), Y(y));
            else cairo_move_to(cr, X(x), Y(y));
            drawing = true;
        }
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    void DrawLegend(cairo_t* cr) const {
        cairo_set_font_size(cr, 12);
        double widest = 0;
        for (const Series& s : panel_.series) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, s.name.c_str(), &e);
            widest = std::max(widest, e.x_advance);
        }
        // The 48 pixels are the 40 before the text, which hold the line sample, and 8 after it.
        // Three series make a box 3 * 18 + 8 = 62 pixels high.
        const double row = 18, boxWidth = widest + 48, boxHeight = row * panel_.series.size() + 8;
        const double bx = panel_.legendOnTheLeft ? x0_ + 8 : x0_ + width_ - boxWidth - 8, by = y0_ + 8;
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_rectangle(cr, bx, by, boxWidth, boxHeight);
        // The path is kept after filling so that the stroke below can outline the same box.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        std::size_t colour = 0;
        for (std::size_t i = 0; i < panel_.series.size(); ++i) {
            const Series& s = panel_.series[i];
            const Colour c = s.dashed ? kReference : kPalette[colour++ % kPalette.size()];
            const double y = by + 4 + row * i + row / 2;
            const double width = Width(s);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, width > 2.0 ? 0.55 : 1.0);
            cairo_set_line_width(cr, std::min(width, 4.0));
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, s.dashed ? 2 : 0, 0);
            cairo_move_to(cr, bx + 8, y);
            cairo_line_to(cr, bx + 34, y);
            cairo_stroke(cr);
            // Nothing here saves the context, so a dash left on after the last entry would also
            // break up the next panel's grid lines.
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            Text(cr, s.name, bx + 40, y, 0.0, 0.5);
        }
    }

    const Panel& panel_;
    double x0_, y0_, width_, height_;
};

// Cairo calls this from C code, which an exception must not cross. It becomes a status instead,
// and DrawPicture asks the Destination for the details.
cairo_status_t WriteToDestination(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<Destination*>(closure)->WriteAll(data, length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

} // namespace

void DrawPicture(const Picture& picture, int width, int height, const std::string& path) {
    if (width < kSmallestPicture || height < kSmallestPicture || width > kLargestPicture || height > kLargestPicture)
        throw Failure("a picture takes " + std::to_string(kSmallestPicture) + " to " +
                      std::to_string(kLargestPicture) + " pixels each way");
    Surface s(width, height);
    // A surface that could not be created puts its context into an error state too, so this one
    // check covers both.
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) throw Failure("cannot draw a picture of that size");
    cairo_t* cr = s.cr;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    cairo_set_font_size(cr, 16);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_text_extents_t e;
    cairo_text_extents(cr, picture.title.c_str(), &e);
    cairo_move_to(cr, (width - e.width) / 2 - e.x_bearing, 26);
    cairo_show_text(cr, picture.title.c_str());

    // At least one panel is assumed, which avoids dividing by zero when there are none. With a
    // height of 600 and two panels, each share is (600 - 44 - 36) / 2 = 260 and the plots start at
    // 44 and 340; the bottom margin comes out of each share and leaves 212 pixels to plot in.
    const double panels = static_cast<double>(std::max<std::size_t>(picture.panels.size(), 1));
    const double plotWidth = width - kLeft - kRight;
    const double share = (height - kTop - (panels - 1) * kGap) / panels;
    for (std::size_t i = 0; i < picture.panels.size(); ++i) {
        const double y0 = kTop + i * (share + kGap);
        PanelArea(picture.panels[i], kLeft, y0, plotWidth, share - kBottom).Draw(cr);
    }
    cairo_surface_flush(s.surface);

    std::string name;
    Destination out(path, name, "a picture");
    const cairo_status_t status = cairo_surface_write_to_png_stream(s.surface, WriteToDestination, &out);
    if (status != CAIRO_STATUS_SUCCESS) {
        // An error number kept by the Destination says more than cairo's general write error, so
        // it is reported first.
        if (out.LastError() != 0) out.Fail(out.LastError());
        throw Failure("writing " + name + " failed: " + cairo_status_to_string(status));
    }
    out.Finish();
}

} // namespace kwchost
