/*
 * Interleaves planar channels and writes them with libsndfile into a temporary folder, which the
 * first call creates and normal program exit removes. The paths handed out are therefore good only
 * while the process runs, and a name used twice replaces the earlier file.
 */
#include "ImpulseFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kwcrace {

namespace {

class ScratchFolder {
public:
    // The process id keeps races running at the same time in separate folders.
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() / ("kwc-lv2-race-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

std::string WriteImpulseFile(const std::string& name, const std::vector<std::vector<float>>& channels, double rate) {
    static ScratchFolder folder;
    if (channels.empty()) return {};
    // The first channel sets the length, so no other may be shorter.
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[f * channels.size() + c] = channels[c][f];
    const std::string path = (folder.Path() / (name + ".wav")).string();
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return {};
    const auto written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    // A short write counts as failure.
    return written == static_cast<sf_count_t>(frames) ? path : std::string();
}

} // namespace kwcrace
