/*
 * Keeps the stretch engine's values and the rules between them, and maps positions between input
 * and output. SetParameter limits a value, stores it and lets Link derive the values that depend
 * on it, then marks the change for the processing side. Link and its helpers store directly
 * instead of calling SetParameter, so one change cannot set off a chain of others. The position
 * functions read the same values, together with a selection length that is held still while a run
 * is going on.
 */
#include "components/pitch/StretchDSP.h"

#include <algorithm>
#include <cmath>

#include "framework/PreviewQuality.h"
#include "xstretch/OutsideEngine.h"

namespace kwc::components {

namespace {

// The starting value and the limits in natural units, at the position of the value's index. The
// constructor stores the starting value without limiting it, which the spectral row relies on.
struct Row {
    float value, lo, hi;
};
// On/off values lie in -0.5 .. 1.49 and count as on from 0.5.
constexpr Row kRows[StretchDSP::kValueCount] = {
    {100.0f, 12.5f, 800.0f}, // stretch
    {100.0f, 12.5f, 800.0f}, // final stretch
    {1.0f, -0.5f, 1.49f},    // preserve pitch
    {0.0f, -0.5f, 1.49f},    // gliding
    {52.0f, 5.0f, 4000.0f},  // splicing frequency
    {34.0f, 0.0f, 50.0f},    // overlapping
    {0.0f, -0.5f, 1.49f},    // choose appropriate defaults
    {2.0f, 0.0f, 2.0f},      // precision
    {0.0f, -0.5f, 1.49f},    // constant vowels
    {0.0f, -0.5f, 1.49f},    // solo instrument or voice
    {1.0f, -0.5f, 1.49f},    // preserve speech characteristics
    {0.0f, -36.0f, 36.0f},   // formant shift
    {0.0f, -36.0f, 36.0f},   // pitch shift
    {1.0f, -0.5f, 1.49f},    // use outside engine
    {100.0f, 12.5f, 800.0f}, // new duration
    {0.0f, -0.5f, 1.49f},    // lock stretch and pitch shift
    {0.0f, -36.0f, 36.0f},   // final pitch shift
    {1.0f, 0.0f, 4.0f},      // pitch coherence
    {0.0f, -0.5f, 1.49f},    // lock duration
    {-2.5f, -0.5f, 1.49f},   // spectral: a latch that has received nothing yet
    {0.0f, -0.5f, 1.49f},    // is processing
    {0.0f, 0.0f, 1.0f},      // preview mode
    {1.0f, -0.5f, 1.49f},    // vocoder mode
    {1.0f, 0.3f, 2.0f},      // outside option A
    {37.0f, 10.0f, 100.0f},  // outside option B
};

// Both latch states lie below the spectral row's lower limit of -0.5, so a limited value can never
// be mistaken for one of them.
constexpr float kLatchEmpty = -2.5f;
constexpr float kLatchArmed = -1.0f;

bool On(float v) { return v >= 0.5f; }
bool ValidIndex(int index) { return index >= 0 && index < StretchDSP::kValueCount; }
// Semitones of a duration ratio: a stretch to percent lowers the pitch by this under the lock.
double SemitonesOf(double percent) { return 12.0 * std::log(100.0 / percent) / std::log(2.0); }
// Frequency ratio of a pitch shift: 12 semitones give 2, -12 give 0.5. 100 / Ratio undoes
// SemitonesOf, so 12 semitones correspond to a stretch of 50 percent.
double Ratio(double semitones) { return std::exp(semitones * std::log(2.0) / 12.0); }

} // namespace

StretchDSP::StretchDSP() {
    for (int i = 0; i < kValueCount; ++i) {
        values_[i].store(kRows[i].value);
        loBounds_[i] = kRows[i].lo;
        hiBounds_[i] = kRows[i].hi;
    }
}

StretchDSP::~StretchDSP() {
    // Called here because the members of this class are gone by the time the base destructor runs.
    Shutdown();
    std::lock_guard lock(streamMutex_);
    if (outside_) {
        // The stream is released through the engine, so it has to go before the engine is
        // destroyed.
        if (outsideStream_) outside_->FreeStream(outsideStream_);
        xstretch_v1_2::OutsideEngine::Destroy(outside_);
    }
    outsideStream_ = nullptr;
    outside_ = nullptr;
}

float StretchDSP::GetParameter(int index) const { return ValidIndex(index) ? V(index) : 0.0f; }

void StretchDSP::GetParameterBounds(int index, float& lo, float& hi) const {
    // Leaves lo and hi untouched for an unknown index; the caller has to set them beforehand.
    if (!ValidIndex(index)) return;
    lo = loBounds_[index];
    hi = hiBounds_[index];
}

void StretchDSP::SetPreviewQuality(float quality) { SetStretchPreviewQuality(quality); }

void StretchDSP::SetParameter(int index, float value) {
    // NaN would pass both limit tests below and be stored, so it is refused here.
    if (!ValidIndex(index) || !std::isfinite(value)) return;
    if (loBounds_[index] > value)
        value = loBounds_[index];
    else if (value > hiBounds_[index])
        value = hiBounds_[index];
    if (index == kSpectral) {
        // A latch: the first value is discarded, the second kept, and while it
        // is on every later call resets the stretch and the pitch handling.
        const float stored = V(kSpectral);
        if (stored == kLatchEmpty) {
            Store(kSpectral, kLatchArmed);
            return;
        }
        if (On(stored)) {
            ResetForSpectral();
            return;
        }
        // A second value that was off leaves the latch off for good: later calls end here. Only
        // the armed state goes on to store a value.
        if (stored != kLatchArmed) return;
    }
    // Previewing is switched only between runs.
    if (index == kPreviewMode && !IsFinished()) return;
    // An unchanged value stops here and sets off no links. The processing flag belongs to OnResume
    // and Suspend and cannot be set from outside.
    if (value == V(index) || index == kIsProcessing) return;
    const float previous = V(index);
    Store(index, value);
    Link(index, previous);
    parametersChanged_.store(true);
    // While a preparation is pending the values are not applied here; the change flag above stays
    // set.
    if (!needsPrepare_.load()) ApplyParameters();
}

void StretchDSP::ResetForSpectral() {
    Store(kStretch, 100.0);
    Store(kFinalStretch, 100.0);
    Store(kPreservePitch, 0.0);
    Store(kLock, 0.0);
}

void StretchDSP::Auto(double a, double b) {
    if (On(V(kAppropriateDefaults))) AutomaticDefaults(a, b);
}

// Takes speeds, so a stretch to 50 percent counts as 2. The limits of 12.5 to 800 percent and of
// 36 semitones either way both keep x between 0.125 and 8, so the logarithms get positive
// arguments. A speed of 1 gives an overlap of about 28.7 and a frequency of 48; a speed of 8
// reaches the cap of 50.
void StretchDSP::AutomaticDefaults(double a, double b) {
    // Splicing defaults for a mean speed x (input frames per output frame).
    const double x = (a + b) / 2.0;
    Store(kOverlapping, std::min(27.0 + 27.0 * std::log10((1.4 - x) * (1.4 - x) + 1.0), 50.0));
    Store(kSplicingFrequency, x < 1.4 ? 48.0 - 35.0 * std::log10(x) : 35.0 + 118.0 * std::log10(x / 1.2));
}

// Runs after the new value is stored, so V(index) is already the new one. The previous value is
// needed only to tell whether gliding has just been switched off.
void StretchDSP::Link(int index, float previous) {
    const bool locked = On(V(kLock));
    const bool gliding = On(V(kGliding));
    const auto speedsAuto = [&] {
        Auto(100.0 / V(kStretch), gliding ? 100.0 / V(kFinalStretch) : 100.0 / V(kStretch));
    };
    // A shift of 12 semitones up counts as speed 0.5, the same as a stretch to 200 percent.
    const auto pitchAuto = [&] {
        Auto(1.0 / Ratio(V(kPitchShift)), gliding ? 1.0 / Ratio(V(kFinalPitchShift)) : 1.0 / Ratio(V(kPitchShift)));
    };
    switch (index) {
    case kStretch:
        Store(kNewDuration, V(kStretch));
        if (locked) Store(kPitchShift, SemitonesOf(V(kStretch)));
        speedsAuto();
        break;
    case kFinalStretch:
        if (locked) Store(kFinalPitchShift, SemitonesOf(V(kFinalStretch)));
        speedsAuto();
        break;
    case kGliding:
        // Switched off, the final amount follows the initial one.
        if (!gliding && On(previous)) Store(kFinalStretch, V(kStretch));
        break;
    case kAppropriateDefaults:
        if (On(V(kAppropriateDefaults))) {
            double a = 100.0 / V(kStretch), b = 100.0 / V(kFinalStretch);
            // With the pitch preserved the stretch determines the speed; otherwise the pitch shift
            // does.
            if (!On(V(kPreservePitch))) {
                a = 1.0 / Ratio(V(kPitchShift));
                b = 1.0 / Ratio(V(kFinalPitchShift));
            }
            if (!gliding) b = a;
            AutomaticDefaults(a, b);
        }
        break;
    case kPitchShift:
        if (locked) {
            // Under the lock a pitch of 12 semitones sets the stretch to 50 percent, and the new
            // duration has to follow because it mirrors the stretch.
            Store(kStretch, 100.0 / Ratio(V(kPitchShift)));
            Store(kNewDuration, V(kStretch));
        }
        pitchAuto();
        break;
    case kUseOutsideEngine:
        // Set before the restart is requested. It also keeps SetParameter from applying values
        // right after this returns.
        needsPrepare_.store(true);
        SetRunning(false);
        RequestRestart();
        break;
    case kNewDuration:
        Store(kStretch, V(kNewDuration));
        if (locked) Store(kPitchShift, SemitonesOf(V(kNewDuration)));
        speedsAuto();
        break;
    case kLock:
        // Switching the lock on makes one amount follow the other: the stretch follows the pitch
        // when the pitch is not preserved, and the pitch follows the stretch when it is. The final
        // amounts stay as they are until one of them is set.
        if (locked && !On(V(kPreservePitch))) {
            Store(kStretch, 100.0 / Ratio(V(kPitchShift)));
            Store(kNewDuration, V(kStretch));
        } else if (locked) {
            Store(kPitchShift, SemitonesOf(V(kStretch)));
        }
        break;
    case kFinalPitchShift:
        if (locked) Store(kFinalStretch, 100.0 / Ratio(V(kFinalPitchShift)));
        pitchAuto();
        break;
    case kSpectral:
        if (On(V(kSpectral))) ResetForSpectral();
        break;
    default:
        break;
    }
}

// The outside engine takes precedence: with it on, the mapping is constant even if gliding is set.
bool StretchDSP::Gliding() const { return !On(V(kUseOutsideEngine)) && On(V(kGliding)); }

// The half added lets the caller round by truncating. A glide from 100 to 200 percent over 1000
// frames maps frame 1000 to 1500.5. With no length yet there is no glide to compute, and the
// position comes back unchanged.
double StretchDSP::GetProcessedPosition(double x) const {
    const double r0 = V(kStretch) / 100.0, r1 = V(kFinalStretch) / 100.0;
    if (!Gliding()) return r0 * x + 0.5;
    const auto d = static_cast<double>(mappingDuration_.load());
    if (d == 0.0) return x;
    return (r1 - r0) * 0.5 * x * x / d + r0 * x + 0.5;
}

double StretchDSP::GetOriginalPosition(double y) const {
    const double r0 = V(kStretch) / 100.0, r1 = V(kFinalStretch) / 100.0;
    if (!Gliding()) return y * 100.0 / V(kStretch) + 0.5;
    // Equal amounts would make a zero below and divide by it.
    if (r0 == r1) return y / r0 + 0.5;
    const auto d = static_cast<double>(mappingDuration_.load());
    if (d == 0.0) return y;
    // Solves the quadratic of GetProcessedPosition for the input. In the glide from 100 to 200
    // percent over 1000 frames, y = 1500 gives (sqrt(1 + 3) - 1) / 0.001 = 1000.
    const double a = (r1 - r0) / d * 0.5;
    // Past the output end of a falling glide the law has no input position:
    // the position stays at the one the law reaches last.
    return (std::sqrt(std::max(r0 * r0 + 4.0 * a * y, 0.0)) - r0) / (2.0 * a) + 0.5;
}

double StretchDSP::GetProcessedScale() const {
    const double r0 = V(kStretch) / 100.0, r1 = V(kFinalStretch) / 100.0;
    if (On(V(kUseOutsideEngine)) || !On(V(kGliding))) return r0;
    return (r1 + r0) * 0.5;
}

void StretchDSP::Suspend() {
    Store(kIsProcessing, 0.0);
    OfflineEngineCore::Suspend();
}

void StretchDSP::OnResume() {
    Store(kIsProcessing, 1.0);
    // Must be stored before the next line, which reads it through GetProcessedPosition.
    mappingDuration_.store(GetDuration());
    const double end = std::trunc(GetProcessedPosition(static_cast<double>(GetDuration())));
    // The limit lies just under 2^53, up to which a double holds whole numbers exactly. A length
    // outside the range becomes 0.
    outputFrames_.store(std::isfinite(end) && end > 0.0 && end < 9.0e15 ? static_cast<std::int64_t>(end) : 0);
}

void StretchDSP::OnDurationChanged(std::int64_t duration) {
    // A change during a run is left out, so positions keep referring to the length the run started
    // with; OnResume picks up the new one.
    if (IsFinished()) mappingDuration_.store(duration);
}

// Stores the values raw, without limits, links or latch handling, so the latch states survive too.
// The flags then make the copy prepare again.
void StretchDSP::CopyValuesFrom(const StretchDSP& other) {
    for (int i = 0; i < kValueCount; ++i) Store(i, other.V(i));
    needsPrepare_.store(true);
    parametersChanged_.store(true);
}

// Collects the values one after another in their natural units, percent and semitones. Gliding is
// passed as set, without regard to the outside engine, and previewing counts from anything above 0
// instead of from 0.5.
SpliceSettings StretchDSP::OwnSettings() const {
    SpliceSettings s;
    s.initialStretch = V(kStretch);
    s.finalStretch = V(kFinalStretch);
    s.gliding = On(V(kGliding));
    s.precision = V(kPrecision);
    s.constantVowels = On(V(kConstantVowels));
    s.previewing = V(kPreviewMode) > 0.0f;
    s.selectionStart = GetSelectionStart();
    s.duration = GetDuration();
    s.preservePitch = On(V(kPreservePitch));
    s.splicingFrequency = V(kSplicingFrequency);
    s.overlapping = V(kOverlapping);
    s.pitchShift = V(kPitchShift);
    s.finalPitchShift = V(kFinalPitchShift);
    s.sampleRate = GetSampleRate();
    return s;
}

} // namespace kwc::components
