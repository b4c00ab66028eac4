#pragma once
// A progress bar on standard error for renders that take longer than a
// second, drawn only when standard error is a terminal.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace kwchost {

class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool enabled, int sampleRate)
        : err_(err), enabled_(enabled), sampleRate_(sampleRate), start_(Clock::now()) {}
    ~ProgressBar() { End(); }

    // Leaves the terminal line to what comes next; a finished render shows 100%.
    void End(bool finished = false) {
        if (!shown_) return;
        if (finished) Draw(1, 1);
        err_ << "\n" << std::flush;
        shown_ = false;
    }

    // Frames done, and frames in all when known (else -1).
    void operator()(std::int64_t done, std::int64_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        lastDrawn_ = now;
        Draw(done, total);
    }

private:
    void Draw(std::int64_t done, std::int64_t total) {
        shown_ = true;
        if (total <= 0) {
            err_ << "\r" << done / std::max(sampleRate_, 1) << " s of audio" << std::flush;
            return;
        }
        const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
        const int width = 40;
        const int filled = percent * width / 100;
        err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << percent << "%"
             << std::flush;
    }

    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    const bool enabled_;
    const int sampleRate_;
    const Clock::time_point start_;
    Clock::time_point lastDrawn_{};
    bool shown_ = false;
};

} // namespace kwchost
