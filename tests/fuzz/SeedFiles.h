#pragma once
// The common part of the seed-writing programs: each seed is written into the
// folder given as the program's only argument, and a line describes it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kwcfuzz {

using Bytes = std::vector<unsigned char>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// The program's exit status: 0 once every seed is written, 1 when one cannot
// be, 2 for a wrong command line. `describe` says what loading a seed gives.
inline int WriteSeeds(int argc, char** argv, const Seeds& seeds, const std::function<std::string(const Bytes&)>& describe) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).string().c_str());
            return 1;
        }
        std::printf("%-24s %5zu bytes, %s\n", name.c_str(), bytes.size(), describe(bytes).c_str());
    }
    std::printf("wrote %zu seeds into %s\n", seeds.size(), folder.string().c_str());
    return 0;
}

} // namespace kwcfuzz
