#pragma once
// Where a command's output goes without ever losing the file it replaces: a
// temporary file beside OUT that Finish renames over it, OUT itself when it is
// a device or a pipe (which hold no file to lose), or standard output for "-".
// Dropped before Finish, the temporary file is removed and OUT stays as it was.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kwchost {

class Destination {
public:
    // `name` receives the text that names the output in messages; `what` says
    // what is written ("audio", "a picture"), for the refusal of a terminal.
    // Throws Failure when OUT cannot be written.
    Destination(const std::string& path, std::string& name, const char* what = "audio");
    ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    int Fd() const { return fd_; }
    // Refuses at once a file that cannot fit in the free space of its disk.
    void CheckRoomFor(std::int64_t bytes);
    bool Seekable() const;

    void WriteAll(const void* data, std::size_t bytes);
    // The header and the first data in one write, so a reader on a pipe that
    // recognises the format from its first read sees both.
    void WriteAll(const std::vector<unsigned char>& head, const unsigned char* data, std::size_t bytes);
    void WriteAt(const void* data, std::size_t bytes, off_t offset);
    // Closes the file and puts it in place of OUT.
    void Finish();

    int LastError() const { return lastError_; }
    [[noreturn]] void Fail(int error);

private:
    void Discard();

    int fd_ = -1;
    int lastError_ = 0;
    bool ownsFd_ = true;
    std::string name_;
    std::string final_;
    std::string temporary_;
};

} // namespace kwchost
