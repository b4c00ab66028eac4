#include "Destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Failure.h"
#include "TemporaryFiles.h"

namespace kwchost {

namespace {
std::string ErrorText(int error) { return std::strerror(error); }
} // namespace

Destination::Destination(const std::string& path, std::string& name, const char* what) {
    namespace fs = std::filesystem;
    if (path == "-") {
        name = "standard output";
        if (::isatty(STDOUT_FILENO))
            throw Failure(std::string("will not write ") + what + " to a terminal; redirect standard output");
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        return;
    }
    name = "'" + path + "'";
    name_ = name;
    std::error_code ec;
    fs::path target(path);
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status)) throw Failure("cannot write " + name + ": it is a folder");
        // A device or a pipe is written in place; it holds no file to lose.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw Failure("cannot write " + name + ": " + ErrorText(errno));
        return;
    }
    // Replace what a link points to, not the link.
    if (fs::exists(status)) target = fs::canonical(target, ec);
    final_ = target.string();
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".kwc-XXXXXX";
    std::string pattern = (folder / hidden).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) throw Failure("cannot write " + name + ": " + ErrorText(errno));
    temporary_ = pattern;
    temporaryfiles::Add(temporary_);
    struct stat existing {};
    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    if (::stat(final_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd_, mode);
}

Destination::~Destination() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    Discard();
}

void Destination::CheckRoomFor(std::int64_t bytes) {
    struct statvfs disk {};
    if (temporary_.empty() || ::fstatvfs(fd_, &disk) != 0) return;
    const long double room = static_cast<long double>(disk.f_bavail) * disk.f_frsize;
    if (static_cast<long double>(bytes) > room)
        throw Failure(name_ + " would take " + std::to_string(bytes >> 20) + " MiB; its disk has " +
                      std::to_string(static_cast<long long>(room / 1048576.0L)) + " MiB free");
}

bool Destination::Seekable() const { return ::lseek(fd_, 0, SEEK_CUR) >= 0; }

void Destination::WriteAll(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

void Destination::WriteAll(const std::vector<unsigned char>& head, const unsigned char* data, std::size_t bytes) {
    iovec parts[2] = {{const_cast<unsigned char*>(head.data()), head.size()},
                      {const_cast<unsigned char*>(data), bytes}};
    int first = 0;
    while (first < 2) {
        const ssize_t n = ::writev(fd_, parts + first, 2 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
        std::size_t done = static_cast<std::size_t>(n);
        while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
        if (first < 2) {
            parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
}

void Destination::WriteAt(const void* data, std::size_t bytes, off_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
        p += n;
        offset += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

void Destination::Finish() {
    if (!ownsFd_) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), final_.c_str()) != 0) Fail(errno);
        temporaryfiles::Remove(temporary_);
        temporary_.clear();
    }
}

void Destination::Fail(int error) {
    lastError_ = error;
    throw Failure("writing " + (name_.empty() ? std::string("standard output") : name_) +
                  " failed: " + ErrorText(error));
}

void Destination::Discard() {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    temporaryfiles::Remove(temporary_);
    temporary_.clear();
}

} // namespace kwchost
