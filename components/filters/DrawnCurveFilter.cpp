/*
 * Carries parameter changes from the setters to a filter designed from a drawn curve. SetParameter
 * converts a normalized value to its own units, stores it and raises a flag; ServePendingChanges
 * later consumes the flags, reallocating before it redesigns. Redesign lays the stored pairs out
 * as points and hands over to the derived class's Design, which can read the curve back through
 * CurveAt. Derived classes supply the parameter layout, the buffers and the design itself.
 */
#include "components/filters/DrawnCurveFilter.h"

#include <cmath>

#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

constexpr float kOn = 0.5f;
constexpr float kPresetVersion = 1.0f;

} // namespace

// The vector of values gets its final length here, because atomics can be neither copied nor moved
// and it could not grow later. The layout's count must therefore cover each index a derived class
// uses.
DrawnCurveFilter::DrawnCurveFilter(const UTF16String& componentID, const UTF16String& title, int maxChannels,
                                   const DrawnCurveParameters& parameters, int size)
    : MultiChannelComponentBase(componentID, title, maxChannels), parameters_(parameters),
      values_(static_cast<std::size_t>(parameters.count)), size_(size) {
    drawncurve::ReserveSpline(spline_);
}

DrawnCurveFilter::~DrawnCurveFilter() = default;

int DrawnCurveFilter::GetParameterCount() const { return parameters_.count; }

// Converts the stored value back, so a switch that was snapped or a value changed by AdjustValue
// reads as what was stored, not as what the caller sent.
float DrawnCurveFilter::GetParameter(int index) const {
    const ParameterInfoPtr info = GetParameterInfo(index);
    if (index < 0 || index >= parameters_.count || !info) return 0.0f;
    return info->ToNormalized(Value(index));
}

void DrawnCurveFilter::AddFloatInfo(int index, const UTF16String& name, const char* unit,
                                    AudioFilterParameterInfoUnit kind, float lo, float hi) {
    AddParameterInfo(static_cast<std::uint64_t>(index),
                     ParameterInfoPtr(new GenericParameterInfo(name, AsciiToUTF16String(unit), kind, index, lo, hi,
                                                               false, false, 1, 6)));
}

void DrawnCurveFilter::AddSwitchInfo(int index, const UTF16String& name, const UTF16String& onText,
                                     const UTF16String& offText) {
    AddParameterInfo(static_cast<std::uint64_t>(index),
                     ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(), onText, offText, false)));
}

void DrawnCurveFilter::AddPairInfos(const char* countKey, const char* xKey, const char* yKey, float yLo, float yHi) {
    using zoraudiofilterhost::kParameterUnitPlain;
    AddFloatInfo(Curve().pairCount, LocalizeString(countKey), "", kParameterUnitPlain, 0.0f,
                 static_cast<float>(drawncurve::kMaxPairs));
    for (int i = 0; i < drawncurve::kMaxPairs; ++i) {
        AddFloatInfo(Curve().X(i), drawncurve::LocalizePairName(xKey, i + 1), "", kParameterUnitPlain, 0.0f, 1.0f);
        AddFloatInfo(Curve().Y(i), drawncurve::LocalizePairName(yKey, i + 1), "", kParameterUnitPlain, yLo, yHi);
    }
}

float DrawnCurveFilter::AdjustValue(int, float value) { return value; }

void DrawnCurveFilter::SetParameter(int index, float normalized) {
    const ParameterInfoPtr info = GetParameterInfo(index);
    // A value that is not a number would poison the curve for good.
    if (index < 0 || index >= parameters_.count || !info || !std::isfinite(normalized)) return;
    float v = info->FromNormalized(normalized);
    if (index == parameters_.splines || index == parameters_.lock) {
        // Snapping comes before the comparison below, so a switch going from 0.6 to 0.9 is 1 both
        // times and asks for no redesign.
        v = v >= kOn ? 1.0f : 0.0f;
    } else if (index == parameters_.fftSize) {
        // Even the size it has: the next block then starts afresh with it.
        reallocationPending_.store(true);
        size_.store(drawncurve::TruncatedInto(v, parameters_.smallestSize, parameters_.largestSize));
    } else if (index == Curve().pairCount) {
        drawncurve::TakePairCount(values_, Curve(), pairCount_, v);
    } else {
        v = AdjustValue(index, v);
    }
    // An unchanged value costs no redesign. The value is stored before the flag is raised, so
    // whoever sees the flag finds the new value. Switching Lock off also passes through here and
    // so requests a redesign itself.
    if (v != Value(index)) {
        values_[static_cast<std::size_t>(index)].store(v, std::memory_order_relaxed);
        rebuildPending_.store(true);
    }
    // The base receives the normalized value as it came, even when the stored one did not change.
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float DrawnCurveFilter::GetCurrentPresetVersion() { return kPresetVersion; }
bool DrawnCurveFilter::DoPresetsUseChunkData() { return true; }
bool DrawnCurveFilter::ArePresetsSafeForPlayback() { return false; }

bool DrawnCurveFilter::SaveChunkData(PresetData& preset) {
    return drawncurve::SaveCurveChunk(*this, preset, parameters_.chunk, pairCount_.load());
}

bool DrawnCurveFilter::LoadChunkData(const PresetData& preset) {
    return drawncurve::LoadCurveChunk(*this, preset, parameters_.chunk);
}

void DrawnCurveFilter::SetSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f || rate == GetSampleRate()) return;
    // Taken before the base learns the new rate, because the rescaling needs both.
    const float old = GetSampleRate();
    MultiChannelComponentBase::SetSampleRate(rate);
    drawncurve::RescaleFrequencyPoints(values_, Curve(), old, rate);
    // The rescaling is given the stored values but not this separate count, so the count is
    // derived again before the flags request a design that reads it.
    pairCount_.store(drawncurve::PairCountOf(Value(Curve().pairCount)));
    reallocationPending_.store(true);
    rebuildPending_.store(true);
}

// Only leaves a mark; the buffers stay as they are until ServePendingChanges or Resume reallocates
// them.
void DrawnCurveFilter::OnNumberOfChannelsChanged(std::size_t) { reallocationPending_.store(true); }

void DrawnCurveFilter::Suspend() { MultiChannelComponentBase::Suspend(); }

void DrawnCurveFilter::Resume() {
    MultiChannelComponentBase::Resume();
    // Buffers come first, so that Design finds them at the current size. Clearing the flag
    // afterwards spares the next ServePendingChanges a second reallocation.
    AllocateBuffers();
    reallocationPending_.store(false);
    Redesign();
}

void DrawnCurveFilter::Redesign() {
    // Cleared before the points are read: a value set while the design runs raises the flag again
    // and gets a design of its own. Clearing it at the end would lose that change.
    rebuildPending_.store(false);
    // CurveAt keeps using this copy, so a pair count set later cannot make it read points that
    // were not laid out for this design.
    designedPairs_ = pairCount_.load();
    Design(drawncurve::PreparePoints(values_, Curve(), designedPairs_, points_.data(), spline_));
}

void DrawnCurveFilter::ServePendingChanges() {
    // Returning before either flag is touched keeps the requests pending, and they are served once
    // Lock is off.
    if (IsOn(parameters_.lock)) return;
    // The exchange reads and clears in one step ahead of the allocation, so a request arriving
    // meanwhile stays for the next call.
    if (reallocationPending_.exchange(false)) {
        AllocateBuffers();
        // A reallocation always discards the filter.
        Redesign();
    }
    // Redesign has already cleared this flag after a reallocation, so a second design follows only
    // if another change came in since.
    if (rebuildPending_.load()) Redesign();
}

} // namespace kwc::components
