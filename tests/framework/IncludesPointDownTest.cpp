// The layers include downwards only: library/ -> components/ -> framework/ ->
// platform/. A base or service in framework/ that included a component (or
// the assembling layer) would tie every component to every other one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every include of a file under `root` whose target starts with one of
// `forbidden`, as "file: target".
std::vector<std::string> UpwardIncludes(const fs::path& root, const std::vector<std::string>& forbidden) {
    // Blanks are allowed before and after the #, and the target may stand in quotes or angle
    // brackets; group 1 is the bare target. The leading ^ keeps an include behind // from
    // matching. Static, so the pattern is compiled once and not for each folder.
    static const std::regex kInclude(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        if (extension != ".h" && extension != ".cpp") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, kInclude)) continue;
            for (const std::string& prefix : forbidden) {
                // rfind with position 0 can match only at the start, so "framework/components/X.h"
                // doesn't count as an include of "components/".
                if (match[1].str().rfind(prefix, 0) == 0)
                    found.push_back(fs::relative(entry.path(), root).string() + ": " + match[1].str());
            }
        }
    }
    return found;
}

// One string instead of a list lets the comparison with "" print each offending include when it
// fails.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct Layer {
    const char* folder;
    std::vector<std::string> forbidden;
};

TEST(IncludesPointDown, NoLayerIncludesOneAboveIt) {
    const fs::path source(KWC_SOURCE_DIR);
    const Layer layers[] = {
        {"framework", {"components/", "library/"}},
        {"components", {"library/"}},
        {"platform", {"framework/", "components/", "library/"}},
    };
    for (const Layer& layer : layers) {
        // recursive_directory_iterator throws on a folder that doesn't exist, so a renamed layer
        // is reported here by name first.
        ASSERT_TRUE(fs::is_directory(source / layer.folder)) << layer.folder;
        EXPECT_EQ(Joined(UpwardIncludes(source / layer.folder, layer.forbidden)), "") << layer.folder;
    }
}

TEST(IncludesPointDown, TheCheckFindsAnUpwardInclude) {
    const fs::path root = fs::temp_directory_path() / ("kwc-layers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(root / "sub");
    // The temporary streams close at the end of each statement, so the text is on disk before the
    // scan reads it.
    std::ofstream(root / "Base.h") << "#pragma once\n#include \"framework/Types.h\"\n";
    std::ofstream(root / "sub" / "Bad.cpp") << "#include <vector>\n  #  include \"components/amplitude/Amplify.h\"\n";
    // A forbidden include in a file that is neither .h nor .cpp is skipped, hence one finding and
    // not two.
    std::ofstream(root / "Notes.txt") << "#include \"library/Library.h\"\n";
    const std::vector<std::string> found = UpwardIncludes(root, {"components/", "library/"});
    // Removed before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the folder behind.
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 1u) << Joined(found);
    EXPECT_EQ(found[0], (fs::path("sub") / "Bad.cpp").string() + ": components/amplitude/Amplify.h");
}

} // namespace
