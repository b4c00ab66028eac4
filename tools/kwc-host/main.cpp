// kwc-host: the command line stand-in of the audio editor. It lists, describes
// and runs the library's components on sound files.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kwchost::RunCommand(args, std::cout, std::cerr);
}
