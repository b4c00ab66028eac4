// Writes the seeds of the hiss_stream fuzz target into the folder given as the
// only argument: the lists saved for 1, 2 and 6 channels, and lists with a
// negative, a huge and a NaN point count and NaN levels.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "SeedFiles.h"
#include "components/restoration/HissReduction.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::HissReduction;
using kwcfuzz::Bytes;

std::vector<float> SavedList(int channels) {
    boost::intrusive_ptr<HissReduction> component(new HissReduction);
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(channels);
    component->RequestIOConfiguration({layout}, {layout});
    component->Resume();
    // Gives channel 0 a curve of three points, so that the saved list has points for the seeds
    // below to damage.
    component->SetControlPoints(0, {{0.0, 0.25}, {0.5, 0.75}, {1.0, 0.5}});
    std::vector<float> list;
    component->SaveParams(list);
    return list;
}

// The leading byte holds channels - 1 because the fuzz target reads it as 1 + byte % 6: six
// channels are stored as 5 and come back as 6.
Bytes Seed(int channels, const std::vector<float>& list) {
    Bytes b(1 + list.size() * 4);
    b[0] = static_cast<unsigned char>(channels - 1);
    std::memcpy(b.data() + 1, list.data(), list.size() * 4);
    return b;
}

// Takes the list by value, so the caller's list stays intact and calls can be nested to change
// several entries. `at` must lie inside the list.
std::vector<float> With(std::vector<float> list, std::size_t at, float value) {
    list[at] = value;
    return list;
}

} // namespace

int main(int argc, char** argv) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> two = SavedList(2);
    const std::size_t count = HissReduction::kFirstCurveIndex;
    // The count of 3e9 is above the largest 32-bit signed integer, 2147483647, so it cannot be
    // converted to one directly. The NaN levels sit at count + 2 and count + 4, since a point
    // takes two values.
    const kwcfuzz::Seeds seeds = {
        {"saved-1ch", Seed(1, SavedList(1))},
        {"saved-2ch", Seed(2, two)},
        {"saved-6ch", Seed(6, SavedList(6))},
        {"negative-count", Seed(2, With(two, count, -5.0f))},
        {"huge-count", Seed(2, With(two, count, 3e9f))},
        {"nan-count", Seed(2, With(two, count, nan))},
        {"nan-levels", Seed(2, With(With(two, count + 2, nan), count + 4, nan))},
        {"fft-size-65536", Seed(1, With(SavedList(1), 0, 65536.0f))},
    };
    // The channel byte is left out before dividing: 41 bytes are described as 10 values.
    return kwcfuzz::WriteSeeds(argc, argv, seeds, [](const Bytes& bytes) {
        return std::to_string((bytes.size() - 1) / 4) + " values for " + std::to_string(bytes[0] + 1) + " channel(s)";
    });
}
