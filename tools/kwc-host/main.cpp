// kwc-host: the command line stand-in of the audio editor. It lists, describes
// and runs the library's components on sound files.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "TemporaryFiles.h"

int main(int argc, char** argv) {
    // A reader that goes away is a failed write, reported as one, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    kwchost::temporaryfiles::RemoveOnSignals();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return kwchost::RunCommand(args, std::cout, std::cerr);
}
