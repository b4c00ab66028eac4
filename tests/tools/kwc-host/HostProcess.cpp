/*
 * Runs host commands for the tests in two ways: as a call within the test process, or as a forked
 * child with its streams tied to files. The child's output goes to files in a scratch folder,
 * which are read once it has ended, so a long output cannot block it as a full pipe would. The
 * scratch folder lives as long as its object, and the byte helpers prepare and inspect the files
 * the commands use.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Commands.h"

namespace kwctest {

namespace {
#ifdef KWC_HOST_EXECUTABLE
constexpr const char* kExecutable = KWC_HOST_EXECUTABLE;
#else
constexpr const char* kExecutable = "";
#endif
} // namespace

HostResult RunHostCommand(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = kwchost::RunCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// Looks at the file at run time too, so a path that was compiled in but has no executable behind
// it counts as not built.
bool HostExecutableBuilt() { return kExecutable[0] != '\0' && ::access(kExecutable, X_OK) == 0; }

HostRun RunHostProcess(const std::vector<std::string>& args, const HostRunOptions& options) {
    ScratchFolder scratch("run");
    const std::string outPath = options.standardOutput.empty() ? scratch.Path("stdout") : options.standardOutput;
    const std::string errPath = scratch.Path("stderr");
    // The strings must be complete before their pointers are taken, because growing the vector
    // afterwards could move them. execv needs the closing null pointer.
    std::vector<std::string> argv{kExecutable};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(options.standardInput.empty() ? "/dev/null" : options.standardInput.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves without flushing the stdio buffers copied from the test process, which
        // would otherwise be printed twice. 126 means the streams could not be opened, 127 that
        // execv failed.
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // The ignored signal and the limit both survive execv, so they hold for the host itself.
        if (options.fileSizeLimit >= 0) {
            // Writes beyond the limit then fail with EFBIG, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(kExecutable, pointers.data());
        ::_exit(127);
    }
    HostRun run;
    int status = 0;
    rusage usage{};
    // The child has not been waited for yet, so its process id cannot have been reused even if it
    // ended early.
    if (child > 0 && options.interruptAfterMilliseconds >= 0) {
        ::usleep(static_cast<useconds_t>(options.interruptAfterMilliseconds) * 1000u);
        ::kill(child, SIGINT);
    }
    // wait4 reports the usage of this child alone. If fork or the wait fails, `run` keeps status
    // -1 and exited false.
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.exited = WIFEXITED(status);
        // A child killed by signal 11 gives 139.
        run.status = run.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakKiB = usage.ru_maxrss;
    }
    // Both reads must happen before `scratch` goes out of scope and deletes the files.
    if (options.standardOutput.empty()) run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    return run;
}

ScratchFolder::ScratchFolder(const std::string& tag) {
    // mkdtemp replaces the X characters in place, so it needs a writable string. On failure
    // `folder_` stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / ("kwc-host-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) folder_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> ScratchFolder::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so a process started next finds the
// bytes in the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts newline characters, so text after the last newline is not counted: "a\nb" gives 1.
int CountLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

} // namespace kwctest
