#pragma once
// The holder of Hiss Reduction: the record of the hiss kernels (eleven raw
// parameters, the measured noise floor and the gain tables), one curve of
// control points per channel with the monotone curve laid through it, and the
// gain tables built from those curves:
//   entry k of channel c = 10^((gain offset + 140 L - 140) / 20),
// L the curve's level at k / (FFT size / 2), so level 1 is the offset in dB and
// level 0 the offset minus 140 dB.
//
// Sizes are guarded: an FFT size outside 16..65536 and a channel count outside
// 1..32 are ignored wherever they arrive, so the arrays always exist for the
// sizes the holder holds.
//
// Threads: no lock of its own; Hiss Reduction changes it under its profile
// lock. The kernels write the noise floor while they play, so it is read
// through std::atomic_ref.
#include <cstdint>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "dsp/core/CBezier.h"
#include "dsp/restoration/NoHiss.h"
#include "zorcore/RefCounted.h"

namespace kwc::components::nohiss {

// A point of a hiss curve: position 0..1 along the frequency axis from 0 to
// half the FFT size, level 0..1.
struct ControlPoint {
    double position = 0.0;
    double level = 0.0;
    bool operator==(const ControlPoint&) const = default;
};

class CHissReduction : public zorcore::RefCountedObject {
public:
    static constexpr int kParameterCount = 11;
    enum Parameter : long {
        kFFTSize = 0,
        kOutputMode = 1,
        kParameter2 = 2,
        kParameter3 = 3,
        kParameter4 = 4,
        kGainOffset = 5,
        kParameter6 = 6,
        kLogCurveData = 7,
        kSampleRate = 8,
        kChannelCount = 9,
        kBandCount = 10,
    };
    static constexpr int kMinFFTSize = 16;
    static constexpr int kMaxFFTSize = 65536;
    static constexpr int kMaxChannels = 32;

    // FFT size 4096, 2 channels, the default curves.
    CHissReduction();
    // Parameters, curves and gain tables, with arrays of its own.
    CHissReduction(const CHissReduction& other);
    CHissReduction& operator=(const CHissReduction&) = delete;
    ~CHissReduction() override;

    // The raw parameters (see Parameter); 0 for any other index, which
    // SetParameter ignores. Integer fields keep the low bits of the truncated
    // value; NaN and infinities leave them alone.
    float GetParameter(long index) const;
    void SetParameter(long index, float value);

    // Every curve becomes (0, 0.5), (1, 0.5).
    void InitControlPoints();
    // 0 for a channel the holder does not have.
    int GetNumControlPoints(long channel) const;
    // A copy of the channel's curve; nothing for a channel out of range.
    void GetControlPoints(long channel, std::vector<ControlPoint>& points) const;
    // The channel's curve (ignored for a channel out of range); the gain
    // tables are rebuilt in every case.
    void SetControlPoints(long channel, const std::vector<ControlPoint>& points);
    // Curves from the measured noise floor of every channel whose mask entry
    // is not 0 (missing entries count as 0): one point per band, the floor in
    // dB mapped onto 0..1 (-140 dB to 0 dB, the interior held at or below
    // -40 dB). Curves stay as they are for a band count below 1 or bands
    // narrower than 2 bins, or an FFT size below 18.
    void ComputeControlPoints(const std::vector<int>& mask);
    // `count` levels of the channel's curve, evenly spaced from 0 to 1 (on a
    // base-2 logarithmic axis over ten octaves with the curve-data flag), into
    // out. A count of 0 or a channel out of range leaves out as it was; a
    // count of 1 samples position 0.
    void GetCurveData(int channel, std::uint64_t count, std::vector<double>& out) const;

    dsp::nohiss::NOHISS& GetNoHissPtr() { return record_; }
    const dsp::nohiss::NOHISS& GetNoHissPtr() const { return record_; }

private:
    void Initialize(long fftSize, long channels);
    double GetLevelAt(int channel, const std::vector<ControlPoint>& curve, double position) const;
    void UpdateControlPointCurve();
    void LayCurve(std::size_t channel);
    double FloorDb(int channel, int bin) const;

    std::int32_t fftSize_ = 4096;
    std::int32_t channels_ = 2;
    bool logCurveData_ = false;
    dsp::nohiss::NOHISS record_;
    std::vector<std::vector<ControlPoint>> curves_;
    std::vector<dsp::CBezier> beziers_;
};

using CHissReductionPtr = boost::intrusive_ptr<CHissReduction>;

} // namespace kwc::components::nohiss
