/*
 * Keeps the hiss curves of up to 32 channels and turns them into the gain tables in the kernels'
 * record. Data flows one way: control points in curves_ are laid into beziers_ by LayCurve, and
 * UpdateControlPointCurve samples those into the tables. Whoever changes a curve must therefore
 * run both steps in that order, while a change of gain offset or FFT size needs just the second.
 * Curves can be set by hand or derived from the noise floor the kernels measured.
 */
#include "components/restoration/CHissReduction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "components/restoration/NoNoiseValues.h"

namespace kwc::components::nohiss {

using dsp::nohiss::NOHISS;
using nonoise::SaturatedFloat;
using nonoise::TruncatedLowBits;

namespace {

// Flat at half level, which is the gain offset minus 70 dB: with an offset of 0 the table entries
// are 10^(-70 / 20), about 0.000316.
const std::vector<ControlPoint> kDefaultCurve = {{0.0, 0.5}, {1.0, 0.5}};

// The dB range the levels span, and the ceiling of the levels computed
// inside the band.
constexpr double kRangeDb = 140.0;
constexpr double kHighestInteriorDb = -40.0;

// Linear in dB and clamped at both ends: -140 dB gives 0, -70 dB gives 0.5, -40 dB about 0.714,
// and anything above 0 dB gives 1.
double LevelOfDb(double db) { return std::clamp((db + kRangeDb) / kRangeDb, 0.0, 1.0); }

// The record's parameters, without its arrays.
void CopyParameters(const NOHISS& from, NOHISS& to) {
    // The array pointers are left out on purpose: two records holding the same arrays would both
    // free them.
    to.gainOffset = from.gainOffset;
    to.fftSize = from.fftSize;
    to.parameter3 = from.parameter3;
    to.sampleRate = from.sampleRate;
    to.channelCount = from.channelCount;
    to.parameter4 = from.parameter4;
    to.outputMode = from.outputMode;
    to.parameter6 = from.parameter6;
    to.parameter2 = from.parameter2;
    to.bandCount = from.bandCount;
}

} // namespace

CHissReduction::CHissReduction() {
    // Defaults come first because Initialize then overwrites the FFT size and channel count in the
    // record.
    dsp::nohiss::SetDefaultParameter(record_);
    Initialize(4096, 2);
}

CHissReduction::CHissReduction(const CHissReduction& other)
    : zorcore::RefCountedObject(), fftSize_(other.fftSize_), channels_(other.channels_),
      logCurveData_(other.logCurveData_), curves_(other.curves_), beziers_(other.beziers_) {
    // The sizes must be in the record before AllocateArrays reads them. The gain tables are then
    // rebuilt from the copied curves; the measured noise floor is not copied.
    CopyParameters(other.record_, record_);
    dsp::nohiss::AllocateArrays(record_);
    UpdateControlPointCurve();
}

CHissReduction::~CHissReduction() { dsp::nohiss::FreeArrays(record_); }

void CHissReduction::Initialize(long fftSize, long channels) {
    fftSize_ = static_cast<std::int32_t>(fftSize);
    channels_ = static_cast<std::int32_t>(channels);
    record_.fftSize = fftSize_;
    record_.channelCount = channels_;
    curves_.assign(static_cast<std::size_t>(channels_), kDefaultCurve);
    beziers_.assign(static_cast<std::size_t>(channels_), dsp::CBezier());
    InitControlPoints();
    dsp::nohiss::AllocateArrays(record_);
    // InitControlPoints ran before the arrays were made, so this call is the one that fills the
    // new gain tables.
    UpdateControlPointCurve();
}

float CHissReduction::GetParameter(long index) const {
    const NOHISS& r = record_;
    switch (index) {
    case kFFTSize: return static_cast<float>(fftSize_);
    case kOutputMode: return r.outputMode == 2 ? 2.0f : 1.0f;
    case kParameter2: return r.parameter2;
    case kParameter3: return static_cast<float>(r.parameter3);
    case kParameter4: return r.parameter4;
    case kGainOffset: return r.gainOffset;
    case kParameter6: return r.parameter6;
    case kLogCurveData: return logCurveData_ ? 1.0f : 0.0f;
    case kSampleRate: return static_cast<float>(r.sampleRate);
    case kChannelCount: return static_cast<float>(channels_);
    case kBandCount: return static_cast<float>(r.bandCount);
    default: return 0.0f;
    }
}

void CHissReduction::SetParameter(long index, float value) {
    NOHISS& r = record_;
    switch (index) {
    case kFFTSize: {
        const auto size = TruncatedLowBits<std::int32_t>(value);
        // An unchanged size leaves here too, which matters because going on replaces the arrays,
        // and the measured noise floor with them. The curves survive a new size, since their
        // positions are fractions of the axis and not bins.
        if (!size || *size == fftSize_ || *size < kMinFFTSize || *size > kMaxFFTSize) break;
        dsp::nohiss::FreeArrays(r);
        fftSize_ = *size;
        r.fftSize = *size;
        dsp::nohiss::AllocateArrays(r);
        UpdateControlPointCurve();
        break;
    }
    case kOutputMode: r.outputMode = value > 1.5f ? 2 : 1; break;
    case kParameter2: r.parameter2 = value; break;
    case kParameter3:
        if (const auto v = TruncatedLowBits<std::int16_t>(value)) r.parameter3 = *v;
        break;
    case kParameter4: r.parameter4 = value; break;
    case kGainOffset:
        r.gainOffset = value;
        // The offset is baked into the table entries, so they have to be computed again.
        UpdateControlPointCurve();
        break;
    case kParameter6: r.parameter6 = value; break;
    case kLogCurveData: logCurveData_ = value == 1.0f; break;
    case kSampleRate:
        if (const auto v = TruncatedLowBits<std::int32_t>(value)) r.sampleRate = *v;
        break;
    case kChannelCount: {
        const auto count = TruncatedLowBits<std::int32_t>(value);
        if (!count || *count == channels_ || *count < 1 || *count > kMaxChannels) break;
        // A copy is needed because assign below resets every curve. Going from 2 to 3 channels,
        // channels 0 and 1 get their curves back and channel 2 starts with the default one; going
        // down to 1 drops the curve of channel 1.
        const std::vector<std::vector<ControlPoint>> previous = curves_;
        dsp::nohiss::FreeArrays(r);
        channels_ = *count;
        r.channelCount = *count;
        dsp::nohiss::AllocateArrays(r);
        curves_.assign(static_cast<std::size_t>(channels_), kDefaultCurve);
        for (std::size_t c = 0; c < curves_.size() && c < previous.size(); ++c) curves_[c] = previous[c];
        beziers_.assign(static_cast<std::size_t>(channels_), dsp::CBezier());
        for (std::size_t c = 0; c < curves_.size(); ++c) LayCurve(c);
        UpdateControlPointCurve();
        break;
    }
    case kBandCount:
        if (const auto v = TruncatedLowBits<std::int32_t>(value)) r.bandCount = *v;
        break;
    default: break;
    }
}

// Must follow every change to curves_[channel], because GetLevelAt reads the laid curve and not
// the points. The points are passed as one flat run x0, y0, x1, y1 and so on.
void CHissReduction::LayCurve(std::size_t channel) {
    const auto& curve = curves_[channel];
    std::vector<double> xy;
    xy.reserve(curve.size() * 2);
    for (const ControlPoint& p : curve) {
        xy.push_back(p.position);
        xy.push_back(p.level);
    }
    beziers_[channel].SetPoints(static_cast<int>(curve.size()), xy.data());
}

void CHissReduction::InitControlPoints() {
    for (std::size_t c = 0; c < curves_.size(); ++c) {
        curves_[c] = kDefaultCurve;
        LayCurve(c);
    }
    UpdateControlPointCurve();
}

int CHissReduction::GetNumControlPoints(long channel) const {
    if (channel < 0 || channel >= static_cast<long>(curves_.size())) return 0;
    return static_cast<int>(curves_[static_cast<std::size_t>(channel)].size());
}

void CHissReduction::GetControlPoints(long channel, std::vector<ControlPoint>& points) const {
    if (channel < 0 || channel >= static_cast<long>(curves_.size())) return;
    points = curves_[static_cast<std::size_t>(channel)];
}

void CHissReduction::SetControlPoints(long channel, const std::vector<ControlPoint>& points) {
    if (channel >= 0 && channel < static_cast<long>(curves_.size())) {
        curves_[static_cast<std::size_t>(channel)] = points;
        LayCurve(static_cast<std::size_t>(channel));
    }
    UpdateControlPointCurve();
}

double CHissReduction::GetLevelAt(int channel, const std::vector<ControlPoint>&, double position) const {
    // The point list is not used; the level comes from the curve laid last. The channel is not
    // checked here, so callers must pass one that beziers_ has.
    return static_cast<double>(beziers_[static_cast<std::size_t>(channel)].GetBezier(position));
}

void CHissReduction::UpdateControlPointCurve() {
    const int bins = dsp::nohiss::AllocatedBins(record_);
    if (bins == 0) return;
    const int half = bins - 1;
    const int channels = std::min<int>(record_.allocatedChannels, static_cast<int>(curves_.size()));
    const double offset = record_.gainOffset;
    for (int c = 0; c < channels; ++c) {
        float* table = record_.gainTables[c];
        for (int k = 0; k <= half; ++k) {
            // Bin 0 samples position 0 and the last bin position 1. With 2049 bins, half is 2048
            // and entry 1024 samples 0.5.
            const double x = half > 0 ? static_cast<double>(k) / half : 0.0;
            const double level = GetLevelAt(c, curves_[static_cast<std::size_t>(c)], x);
            table[k] = SaturatedFloat(std::pow(10.0, (offset + kRangeDb * level - kRangeDb) / 20.0));
        }
    }
}

double CHissReduction::FloorDb(int channel, int bin) const {
    // The kernels may write this value during the read. Relaxed order is enough to get a whole
    // double, but neighbouring bins may stem from different updates. Zero, negative and non-finite
    // values end at 1e-15, which reads as -300 dB.
    const double v = std::atomic_ref<double>(record_.noiseSpectra[channel][bin]).load(std::memory_order_relaxed);
    return 20.0 * std::log10(std::max(std::isfinite(v) ? v : 0.0, 1e-15));
}

void CHissReduction::ComputeControlPoints(const std::vector<int>& mask) {
    const int bins = dsp::nohiss::AllocatedBins(record_);
    const int n = record_.allocatedFFTSize;
    const int half = n / 2;
    const int bands = record_.bandCount;
    if (bins == 0 || bands < 1 || half < 9) return;
    const int step = n / (2 * bands);
    // Stopping half a band short of the end keeps a band point from crowding the final one at
    // position 1. With n = 4096 and 3 bands, step is 682 and end 1707, so points fall at bins 682
    // and 1364, while 2046 is left out.
    const int end = half - n / (4 * bands);
    if (step < 2) return;
    const int channels = std::min<int>(record_.allocatedChannels, static_cast<int>(curves_.size()));
    auto meanDb = [&](int c, int from, int to) {
        double sum = 0.0;
        for (int k = from; k <= to; ++k) sum += FloorDb(c, std::clamp(k, 0, half));
        return sum / (to - from + 1);
    };
    for (int c = 0; c < channels; ++c) {
        if (static_cast<std::size_t>(c) >= mask.size() || mask[static_cast<std::size_t>(c)] == 0) continue;
        // The peak of bins 4 to 8 sets the first level just provisionally: the first band point
        // overwrites it below. It stays when the loop adds no point, as with one band and n =
        // 4096, where step is 2048 and end 1024.
        double m = -200.0;
        for (int k = 4; k <= std::min(8, half); ++k) m = std::max(m, FloorDb(c, k));
        std::vector<ControlPoint> curve = {{0.0, LevelOfDb(m)}};
        for (int k = step; k < end; k += step) {
            const double level = LevelOfDb(std::min(meanDb(c, k - 2, k + 2), kHighestInteriorDb));
            curve.push_back({2.0 * k / n, level});
            if (curve.size() == 2) curve.front().level = level;
        }
        curve.push_back({1.0, LevelOfDb(std::min(meanDb(c, half - 9, half - 3), kHighestInteriorDb))});
        curves_[static_cast<std::size_t>(c)] = std::move(curve);
        LayCurve(static_cast<std::size_t>(c));
    }
    UpdateControlPointCurve();
}

void CHissReduction::GetCurveData(int channel, std::uint64_t count, std::vector<double>& out) const {
    if (count == 0 || channel < 0 || channel >= static_cast<int>(curves_.size())) return;
    // Filled apart from out, so that a failed allocation cannot leave the caller with a
    // half-changed result.
    std::vector<double> values;
    try {
        values.resize(static_cast<std::size_t>(count));
    } catch (const std::exception&) {
        return; // more than memory holds: out stays as it was
    }
    constexpr double lo = 1.0 / 1024.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The test for more than one sample avoids 0 / 0. On the logarithmic axis the ends map to
        // just under 1 / 1024 and to 1, and the middle, 0.5, to about 0.031.
        double x = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
        // Ten octaves up to 1, base 2.
        if (logCurveData_) x = lo * std::pow(2.0, 10.0 * (x - lo) / (1.0 - lo));
        values[static_cast<std::size_t>(i)] = GetLevelAt(channel, curves_[static_cast<std::size_t>(channel)], x);
    }
    out = std::move(values);
}

} // namespace kwc::components::nohiss
