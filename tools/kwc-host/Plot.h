#pragma once
// `kwc-host plot NAME OUT.png`: the picture the editor would show for a
// component beside what the component really does. A frequency display's
// curve is drawn with the magnitude response measured through Process;
// Dynamics Processing's transfer curve with its static curve measured on
// steady 1 kHz sines; Generate Tones' wave shape preview with the spectrum of
// a second of its output; any other realtime component gets its measured
// response. `--csv FILE` writes the plotted series as columns.
#include <iosfwd>
#include <string>
#include <vector>

namespace kwchost {

// Throws Failure (status 1) or UsageError (status 2). The library must be
// initialised.
int Plot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kwchost
