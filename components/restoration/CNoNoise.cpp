/*
 * Holds the state of noise reduction in three places: the kernels' record with its captured
 * tables, a flat profile for storage, and the control curve. SetParameter changes the record and
 * mirrors the stored fields into the profile, while SetNRProfile goes the other way. Curve changes
 * are sampled into the record's curve table, which the plot reads as well. New sizes go through
 * Reallocate, which replaces the arrays as a set. Save pushes record, profile and curve on a
 * stack; Restore puts them back and CleanUp just drops them.
 */
#include "components/restoration/CNoNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "components/restoration/NoNoiseValues.h"
#include "zorcore/Translators.h"

namespace kwc::components::nonoise {

using dsp::nonoise::NONOISE;
using dsp::nonoise::NRPROFILEDATA2;

namespace {

// The upper limit comes from the 16-bit field the size is kept in: 32768 turns into -32768 there
// and fails this test.
bool ValidFFTSize(long fftSize) { return fftSize >= 1; }
bool ValidChannelCount(long channels) { return channels >= 1 && channels <= CNoNoise::kMaxChannels; }

// Whether the record's arrays exist for the sizes it holds.
bool ArraysMatchSizes(const NONOISE& record) {
    // The existence of the arrays is not enough: a record whose size fields were changed after
    // allocation has to fail as well, since copying goes by those fields.
    return record.tableA && record.tableB && record.tableC && record.curveTable && record.capturedFrames &&
           record.printLevel && record.allocatedFFTSize == record.fftSize &&
           record.allocatedChannels == record.channelCount && ValidFFTSize(record.fftSize) &&
           ValidChannelCount(record.channelCount);
}

} // namespace

// Owns the arrays of its record and frees them on destruction, so it is passed around by
// unique_ptr; a plain copy would free the same arrays twice.
struct CNoNoise::Snapshot {
    NONOISE record;
    NRPROFILEDATA2 profile{};
    std::vector<ControlPoint> points;

    ~Snapshot() { dsp::nonoise::FreeArrays(record); }
};

CNoNoise::CNoNoise() { Initialize(4096, 2); }

CNoNoise::~CNoNoise() { dsp::nonoise::FreeArrays(record_); }

void CNoNoise::Initialize(long fftSize, short channels) {
    std::memset(&profile_, 0, sizeof(profile_));
    // The arrays must go before the record is overwritten, or their pointers would be lost.
    // Defaults come next and the sizes after them, so that the given sizes win.
    dsp::nonoise::FreeArrays(record_);
    record_ = NONOISE{};
    dsp::nonoise::SetDefaultParameter(record_);
    record_.fftSize = static_cast<std::int16_t>(fftSize);
    record_.channelCount = channels;
    dsp::nonoise::AllocateArrays(record_);
    // Needs the arrays made above: without a curve table UpdateControlPointCurve returns without
    // doing anything.
    InitControlPoints();
    CopyToProfile();
}

// Arrays for new sizes are made before the old ones go, so a failure leaves
// the holder as it was.
void CNoNoise::Reallocate(std::int16_t fftSize, std::int16_t channels, std::int32_t snapshots) {
    // This copy still points to the old arrays. Detaching them makes fresh a record of parameters
    // alone, so the allocation below cannot touch what record_ still uses. The captured tables are
    // not carried over to the new arrays.
    NONOISE fresh = record_;
    dsp::nonoise::DetachArrays(fresh);
    fresh.fftSize = fftSize;
    fresh.channelCount = channels;
    fresh.snapshots = snapshots;
    dsp::nonoise::AllocateArrays(fresh);
    dsp::nonoise::FreeArrays(record_);
    record_ = fresh;
}

void CNoNoise::SetFFTSize(long fftSize) {
    const auto value = static_cast<std::int16_t>(fftSize);
    // The test runs on the narrowed value, the one that would be stored. An equal size returns
    // early, which keeps the captured tables.
    if (!ValidFFTSize(value) || value == record_.fftSize) return;
    Reallocate(value, record_.channelCount, record_.snapshots);
}

long CNoNoise::GetFFTSize() const { return record_.fftSize; }

void CNoNoise::SetChannelCount(short channels) {
    if (!ValidChannelCount(channels) || channels == record_.channelCount) return;
    Reallocate(record_.fftSize, channels, record_.snapshots);
}

short CNoNoise::GetChannelCount() const { return record_.channelCount; }

void CNoNoise::SetSnapshots(long snapshots) {
    const auto value = static_cast<std::int32_t>(snapshots);
    // Unlike the FFT size and the channel count, 0 is accepted here.
    if (value < 0 || value == record_.snapshots) return;
    Reallocate(record_.fftSize, record_.channelCount, value);
}

void CNoNoise::SetSampleRate(long sampleRate) { record_.sampleRate = static_cast<std::int32_t>(sampleRate); }
long CNoNoise::GetSampleRate() const { return record_.sampleRate; }

void CNoNoise::SetOutputNoiseOnly(bool noiseOnly) { record_.outputMode = noiseOnly ? 2 : 1; }
// SetParameter can store other numbers in outputMode; whatever is not 2 counts as normal output.
bool CNoNoise::GetOutputNoiseOnly() const { return record_.outputMode == 2; }

void CNoNoise::SetUseSplineCurves(bool useSplines) { useSplineCurves_ = useSplines; }
bool CNoNoise::GetUseSplineCurves() const { return useSplineCurves_; }

void CNoNoise::SetHasNoisePrint(bool hasPrint) { record_.hasNoisePrint = hasPrint ? 1 : 0; }
bool CNoNoise::HasNoisePrint() const { return record_.hasNoisePrint != 0; }

void CNoNoise::SetFileName(const char* name) {
    // Clearing the whole buffer and copying at most one byte less than it holds keeps the name
    // terminated, as strncpy adds no terminator when it cuts a long name. A null name leaves an
    // empty one.
    std::memset(record_.fileName, 0, sizeof(record_.fileName));
    if (name) std::strncpy(record_.fileName, name, sizeof(record_.fileName) - 1);
}

const char* CNoNoise::GetFileName() const { return record_.fileName; }

float CNoNoise::GetParameter(long index) const {
    switch (index) {
    case kFFTSize: return record_.fftSize;
    case kOutputMode: return record_.outputMode;
    case kParameter2: return static_cast<float>(record_.parameter2);
    case kParameter3: return record_.parameter3;
    case kSnapshots: return static_cast<float>(record_.snapshots);
    case kParameter5: return static_cast<float>(record_.parameter5);
    case kParameter6: return static_cast<float>(record_.parameter6);
    case kCurveOffset: return static_cast<float>(record_.curveOffset);
    case kParameter8: return static_cast<float>(record_.parameter8);
    case kLogPlot: return record_.logPlot;
    case kSampleRate: return static_cast<float>(record_.sampleRate);
    case kChannelCount: return record_.channelCount;
    default: return 0.0f;
    }
}

void CNoNoise::SetParameter(long index, float value) {
    // The integer fields keep the low bits of the truncated value; a value
    // with no integer part (NaN, infinity) leaves them alone.
    switch (index) {
    case kFFTSize:
        if (const auto v = TruncatedLowBits<std::int16_t>(value)) SetFFTSize(*v);
        break;
    case kOutputMode:
        if (const auto v = TruncatedLowBits<std::int16_t>(value)) record_.outputMode = *v;
        break;
    case kParameter2: record_.parameter2 = value; break;
    case kParameter3:
        if (const auto v = TruncatedLowBits<std::int16_t>(value)) record_.parameter3 = *v;
        break;
    case kSnapshots:
        if (const auto v = TruncatedLowBits<std::int32_t>(value)) SetSnapshots(*v);
        break;
    case kParameter5: record_.parameter5 = value; break;
    case kParameter6: record_.parameter6 = value; break;
    case kCurveOffset: record_.curveOffset = value; break;
    case kParameter8: record_.parameter8 = value; break;
    case kLogPlot: record_.logPlot = value == 1.0f ? 1 : 0; break;
    case kChannelCount:
        if (const auto v = TruncatedLowBits<std::int16_t>(value)) SetChannelCount(*v);
        break;
    default: break; // the sample rate (10) is read-only here
    }
    // Runs after every call, so the profile follows the record even when a setter refused the
    // value or changed the arrays.
    CopyToProfile();
}

// Mirrors just the fields that both structures share. FFT size, channel count, sample rate and
// output mode are not among them, and the curve points are written by WritePoints.
void CNoNoise::CopyToProfile() {
    profile_.parameter3 = record_.parameter3;
    profile_.parameter5 = record_.parameter5;
    profile_.parameter6 = record_.parameter6;
    profile_.curveOffset = record_.curveOffset;
    profile_.logPlot = record_.logPlot;
    profile_.snapshots = record_.snapshots;
    profile_.parameter8 = record_.parameter8;
    profile_.parameter2 = record_.parameter2;
}

void CNoNoise::CopyProfile(const NRPROFILEDATA2& from, NRPROFILEDATA2& to) {
    std::memcpy(&to, &from, sizeof(NRPROFILEDATA2));
}

void CNoNoise::SetNoNoise(const NONOISE& source) {
    // A record whose arrays do not fit its sizes would leave the holder
    // reading past them.
    if (&source == &record_ || !ArraysMatchSizes(source)) return;
    // Replaces the record alone: curve_ and profile_ keep what they held.
    dsp::nonoise::CopyNoNoise(source, record_, true);
}

void CNoNoise::SetNoNoise(const NONOISE& source, const int* mask, int count) {
    if (&source == &record_) return;
    // The channel-wise copy needs equal sizes on both sides and one mask entry per channel. If any
    // of this fails, the whole record is taken over instead and the mask has no effect.
    const bool sameShape = mask && ArraysMatchSizes(source) && source.fftSize == record_.fftSize &&
                           source.channelCount == record_.channelCount && record_.channelCount == count;
    if (!sameShape) {
        SetNoNoise(source);
        return;
    }
    const auto fft = static_cast<std::size_t>(record_.fftSize);
    for (int c = 0; c < count; ++c) {
        // Zero and negative entries leave the channel's tables as they are. With a mask of 1, 0 in
        // a two-channel record, channel 0 is replaced and channel 1 keeps its print; the
        // parameters are not touched either way.
        if (mask[c] <= 0) continue;
        std::copy_n(source.tableA[c], fft, record_.tableA[c]);
        std::copy_n(source.tableB[c], fft, record_.tableB[c]);
        std::copy_n(source.tableC[c], fft, record_.tableC[c]);
        record_.capturedFrames[c] = source.capturedFrames[c];
        record_.printLevel[c] = source.printLevel[c];
    }
}

void CNoNoise::CopyCaptureResult(const int*, int) {
    // One flag stands for the whole record, so the mask and count are not used.
    record_.hasNoisePrint = 1;
    UpdateControlPointCurve();
}

void CNoNoise::GetNRProfile(NRPROFILEDATA2& profile) const { CopyProfile(profile_, profile); }

void CNoNoise::SetNRProfile(const NRPROFILEDATA2& profile) {
    CopyProfile(profile, profile_);
    // The record's field is a 16-bit integer, so the value is narrowed as in SetParameter; one
    // without an integer part leaves the record's old value in place.
    if (const auto v = TruncatedLowBits<std::int16_t>(profile.parameter3)) record_.parameter3 = *v;
    record_.parameter5 = profile.parameter5;
    record_.parameter6 = profile.parameter6;
    record_.curveOffset = profile.curveOffset;
    record_.parameter8 = profile.parameter8;
    record_.parameter2 = profile.parameter2;
    record_.logPlot = profile.logPlot;
    // Stored without reallocating: the record keeps the sizes its arrays were made for.
    record_.snapshots = static_cast<std::int16_t>(profile.snapshots);
    // The holder's own curve replaces the points that came with the profile, so afterwards
    // profile_ describes curve_ and not the caller's points.
    WritePoints(profile_);
    UpdateControlPointCurve();
}

namespace {

// A level read back from a profile is v / 2000. Where a level is exactly such
// a value, v itself is stored, so that a loaded profile saves unchanged even
// where v / 2000 * 2000 falls a hair below v; other levels are truncated.
std::int32_t StoredLevel(double level) {
    // A level of 0.5 scales to 1000, and 1000 / 2000 gives 0.5 back, so 1000 is stored. A level of
    // 0.12345 scales to about 246.9; 247 / 2000 is 0.1235, not the same level, so it is truncated
    // to 246.
    const double scaled = level * NRPROFILEDATA2::kLevelScale;
    const double nearest = std::nearbyint(scaled);
    // The range test has to precede the cast, because converting a double outside the 32-bit range
    // is undefined.
    if (std::isfinite(nearest) && std::fabs(nearest) <= 2147483647.0 && nearest / NRPROFILEDATA2::kLevelScale == level)
        return static_cast<std::int32_t>(nearest);
    return SaturatedInt32(scaled);
}

} // namespace

void CNoNoise::WritePoints(NRPROFILEDATA2& profile) const {
    // Points beyond the profile's fixed capacity are dropped from the profile, though curve_ keeps
    // them. The unused slots are zeroed, so no points of a longer, earlier curve remain behind
    // pointCount.
    const std::size_t count = std::min<std::size_t>(curve_.size(), NRPROFILEDATA2::kMaxPoints);
    std::memset(profile.points, 0, sizeof(profile.points));
    profile.pointCount = static_cast<std::int32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        profile.points[i][0] = SaturatedInt32(curve_[i].position * NRPROFILEDATA2::kPositionScale);
        profile.points[i][1] = StoredLevel(curve_[i].level);
    }
}

void CNoNoise::InitControlPoints() {
    // Level 0.5 maps to 2 * 0.5 - 1 = 0 in the curve table, so the default curve is neutral and
    // curveOffset alone decides.
    curve_ = {{0.0, 0.5}, {1.0, 0.5}};
    UpdateControlPointCurve();
}

void CNoNoise::GetControlPoints(std::vector<ControlPoint>& points) const { points = curve_; }

void CNoNoise::SetControlPoints(const std::vector<ControlPoint>& points) {
    // Stored as given. CurveLevel walks forward through the points, so they are expected in rising
    // order of position.
    curve_ = points;
    UpdateControlPointCurve();
}

// Interpolates linearly between the points around x, with from as a cursor that callers may carry
// over as long as x rises. For points (0, 0.2), (0.5, 0.6) and (1, 1) and x = 0.25, the search
// stops at index 1 and the result is 0.25 / 0.5 * 0.4 + 0.2 = 0.4. Fewer than two points, or an x
// right of the last one, give 0.
double CNoNoise::CurveLevel(double x, std::size_t& from) const {
    if (curve_.size() < 2) return 0.0;
    // The point searched for is the first from index 1 on at or right of x;
    // for a rising x it never lies before the one found for a smaller x.
    std::size_t i = std::max<std::size_t>(from, 1);
    while (i < curve_.size() && !(curve_[i].position >= x)) ++i;
    from = i;
    if (i == curve_.size()) return 0.0;
    const ControlPoint& p0 = curve_[i - 1];
    const ControlPoint& p1 = curve_[i];
    if (p0.position == 0.0 && p1.position == 1.0) {
        const ControlPoint& q0 = curve_[0];
        const ControlPoint& q1 = curve_[1];
        // With the first two points on one position this would be 0 / 0; the
        // segment p0..p1 is then used as any other.
        if (q1.position != q0.position)
            return (x - q0.position) / (q1.position - q0.position) * (q1.level - q0.level) + q0.level;
    } else if (p0.position == p1.position) {
        // In a sorted curve this happens when the first two points share a position and x is not
        // right of it. Levels 0.2 and 0.6 then give 0.4, where the formula below would divide by
        // 0.
        return (p0.level + p1.level) / 2.0;
    }
    // Left of the first point the level is held at that point's value and not extended along the
    // slope.
    const double t = std::max(x, p0.position);
    // Reached when the points are out of order and p0 lies right of p1.
    if (t > p1.position) return p1.level;
    return (t - p0.position) / (p1.position - p0.position) * (p1.level - p0.level) + p0.level;
}

double CNoNoise::GetLevelAt(double position) const {
    // A single query has no earlier position to continue from, so the search starts at the front.
    // Levels 0 to 1 become -1 to 1; with spline curves on, the result is -1 at any position.
    std::size_t from = 1;
    return useSplineCurves_ ? -1.0 : 2.0 * CurveLevel(position, from) - 1.0;
}

void CNoNoise::UpdateControlPointCurve() {
    // Goes by the allocated size, which is what bounds the table.
    const int half = record_.allocatedFFTSize / 2;
    if (!record_.curveTable || half < 2) return;
    // One cursor serves the whole pass: x rises with k, so the points are walked through once and
    // not searched again for each bin. Entry 0 is not written; GetCapturePlot starts at bin 1 too.
    std::size_t from = 1;
    for (int k = 1; k < half; ++k) {
        const double level = useSplineCurves_ ? -1.0 : 2.0 * CurveLevel(static_cast<double>(k) / half, from) - 1.0;
        record_.curveTable[k] = SaturatedFloat(level);
    }
}

bool CNoNoise::Save() {
    try {
        // Held by unique_ptr from the start, so an allocation failing further down frees what the
        // snapshot already has.
        auto snapshot = std::make_unique<Snapshot>();
        dsp::nonoise::CopyNoNoise(record_, snapshot->record, true);
        CopyProfile(profile_, snapshot->profile);
        snapshot->points = curve_;
        snapshots_.push_back(std::move(snapshot));
        return true;
    } catch (const std::bad_alloc&) {
        return false; // nothing was pushed
    }
}

void CNoNoise::Restore() {
    if (snapshots_.empty()) return;
    Snapshot& top = *snapshots_.back();
    // The snapshot is dropped right after, so the records trade places rather
    // than being copied (restoring cannot run out of memory), and the snapshot
    // releases the arrays of the state it replaces.
    std::swap(record_, top.record);
    CopyProfile(top.profile, profile_);
    curve_ = std::move(top.points);
    snapshots_.pop_back();
}

// Ends a Save whose changes are to be kept: the newest snapshot goes and the current state stays.
// On an empty stack it does nothing.
void CNoNoise::CleanUp() {
    if (!snapshots_.empty()) snapshots_.pop_back();
}

void CNoNoise::SaveProfileBeforeFavoriteEdit() {
    std::uint64_t size = 0;
    const unsigned char* blob = GetProfileSettings(size);
    // Copied into a buffer of the holder's own, so the saved bytes do not depend on the block
    // behind the returned pointer. There is one slot, and a second save overwrites the first.
    savedProfile_.assign(blob, blob + size);
    savedHasNoisePrint_ = HasNoisePrint();
    inFavoriteEdit_ = true;
}

void CNoNoise::RestoreProfileAfterFavoriteEdit() {
    if (!savedProfile_.empty()) (void)SetProfileSettings(savedProfile_.data(), savedProfile_.size());
    inFavoriteEdit_ = false;
    // Set after the profile is applied, so the saved flag has the last word over whatever
    // SetProfileSettings did to it.
    SetHasNoisePrint(savedHasNoisePrint_);
}

void CNoNoise::SaveControlPointsBeforeFavoriteEdit() { savedControlPoints_ = curve_; }

// Goes through SetControlPoints so that the curve table is rebuilt along with the points. It needs
// the matching save before it.
void CNoNoise::RestoreControlPointsAfterFavoriteEdit() { SetControlPoints(savedControlPoints_); }

void CNoNoise::GetCapturePlot(long channel, float top, float bottom, std::vector<CapturePlotPoint>& points) const {
    // Requiring top above bottom keeps the division in height from meeting 0 or turning the scale
    // over.
    if (!HasNoisePrint() || channel < 0 || channel >= record_.allocatedChannels || !(top > bottom)) {
        points.clear();
        return;
    }
    const int half = record_.allocatedFFTSize / 2;
    if (points.size() != static_cast<std::size_t>(half)) {
        points.clear();
        points.resize(static_cast<std::size_t>(half));
    }
    const zorcore::utility::LogTranslator<float> axis(2.0f, 0.0f, static_cast<float>(half));
    const float lo = axis.GetLo();
    const float fhalf = static_cast<float>(half);
    // With top 0 and bottom -120, a value of -60 dB lands at 0.5, 0 dB at 1 and anything at or
    // below -120 dB at 0. The lower limit of 1e-15 keeps the logarithm finite for zero and
    // negative values.
    const auto height = [top, bottom](double v) {
        float c = static_cast<float>(20.0 * std::log10(std::max(v, 1e-15)));
        if (c > top) c = top;
        if (c < bottom) c = bottom;
        return c / (top - bottom) + 1.0f;
    };
    const double* a = record_.tableA[channel];
    const double* b = record_.tableB[channel];
    const double* c = record_.tableC[channel];
    for (int i = 1; i < half; ++i) {
        CapturePlotPoint& point = points[static_cast<std::size_t>(i - 1)];
        const float fi = static_cast<float>(i);
        if (record_.logPlot) {
            // Counts octaves above 1 / 1024 of the axis, ten in total. With half = 2048, bin 64
            // gives log2(32) / 10 = 0.5, while bins 1 and 2 both end at 0 after the clamp.
            const float octaves = std::log2(std::max(fi * 1024.0f / fhalf, 1e-8f)) / 10.0f;
            point.x = (lo + (fhalf - lo) * std::clamp(octaves, 0.0f, 1.0f)) / fhalf;
        } else {
            point.x = fi / fhalf;
        }
        // The offset is added here and is not part of the table, which is why SetParameter can
        // change it without a rebuild.
        const double t = record_.curveTable[i] + record_.curveOffset;
        const double sign = t > 0.0 ? 1.0 : (t < 0.0 ? -1.0 : 0.0);
        const double v = sign * t * t * (4.0 * a[i] - c[i] - 3.0 * b[i]) + t * (2.0 * c[i] - 4.0 * a[i] + 2.0 * b[i]) + b[i];
        point.yB = height(b[i]);
        point.yC = height(c[i]);
        point.yCurve = height(v);
    }
}

} // namespace kwc::components::nonoise
