#pragma once
// Temporary outputs in flight, so that an interrupted run (Ctrl-C, a kill)
// removes them instead of leaving them beside the user's files.
#include <string>

namespace kwchost::temporaryfiles {

void Add(const std::string& path);
void Remove(const std::string& path);
// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the files in
// flight and then end the process as the signal would have.
void RemoveOnSignals();

} // namespace kwchost::temporaryfiles
