#pragma once
// The library's temporary folder during one test: a fresh folder of the
// test's own (restored and removed afterwards), or none at all, so that a
// test measuring sound never loads a cache file another test wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "framework/LibraryServices.h"
#include "zorcore/Strings.h"

namespace kwctest {

class CacheFolder {
public:
    explicit CacheFolder(const std::string& prefix = "kwc-reverb-test-") : before_(kwc::GetTempDir()) {
        path_ = std::filesystem::temp_directory_path() /
                (prefix + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
        kwc::SetupTempDir(zorcore::FromUTF8(path_.string() + "/"));
    }
    ~CacheFolder() {
        kwc::SetupTempDir(before_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CacheFolder(const CacheFolder&) = delete;
    CacheFolder& operator=(const CacheFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::vector<std::filesystem::path> Files() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) files.push_back(entry.path());
        return files;
    }

private:
    kwc::UTF16String before_;
    std::filesystem::path path_;
};

class NoCacheFolder {
public:
    NoCacheFolder() : before_(kwc::GetTempDir()) { kwc::SetupTempDir({}); }
    ~NoCacheFolder() { kwc::SetupTempDir(before_); }
    NoCacheFolder(const NoCacheFolder&) = delete;
    NoCacheFolder& operator=(const NoCacheFolder&) = delete;

private:
    kwc::UTF16String before_;
};

} // namespace kwctest
