#pragma once
// Runs the kwc-host executable as a child process, the way a user or a
// script does, and collects its exit status, its output and its peak memory.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kwctest {

struct HostRun {
    int status = -1;          // exit status, or 128 + signal when killed
    bool exited = false;      // ended through exit, not a signal
    std::string out, err;     // standard output (unless sent to a file) and error
    long peakKiB = 0;         // peak resident memory
};

struct HostRunOptions {
    std::string standardInput;   // a file to read as standard input, else /dev/null
    std::string standardOutput;  // a file to take standard output, else collected in `out`
    long long fileSizeLimit = -1; // bytes a file may grow to: writes beyond fail (EFBIG)
    int interruptAfterMilliseconds = -1; // sends SIGINT then, as Ctrl-C does
};

// A command run inside the test process, through the host's command layer.
struct HostResult {
    int status;
    std::string out, err;
};
HostResult RunHostCommand(const std::vector<std::string>& args);

// True when the tests were built with the executable (tools on).
bool HostExecutableBuilt();
HostRun RunHostProcess(const std::vector<std::string>& args, const HostRunOptions& options = {});

// A fresh folder under the temporary folder, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag);
    ~ScratchFolder();
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Names of the files the folder holds, sorted.
    std::vector<std::string> Files() const;

private:
    std::filesystem::path folder_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

int CountLines(const std::string& text);

} // namespace kwctest
