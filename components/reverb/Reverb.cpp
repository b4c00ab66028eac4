/*
 * Synthesizes a decaying noise impulse from the parameters and convolves the input with it by FFT,
 * mixing the result with a dry signal that is delayed by two blocks. A change to anything that
 * shapes the impulse marks it dirty, and the next Process or Resume runs UpdateImpulse, which
 * keeps the impulse in memory, loads it from a cache file, or calculates and saves it. Blocks then
 * pass through ExchangeFrames and Convolve, which use the spectra that update left. Locks nest in
 * the order cache, process, buffer, and methods holding them call others that take them again, so
 * all three mutexes must be recursive.
 */
#include "components/reverb/Reverb.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "components/common/ThreadRandom.h"
#include "components/reverb/ImpulseFFT.h"
#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ImpulseCacheMutex.h"
#include "framework/LibraryServices.h"
#include "framework/LoadTimeTables.h"
#include "vec/Vector.h"

namespace kwc::components {
namespace {

namespace cache = impulsecache;

// In parameter index order and in real units, not normalized, because the constructor copies them
// straight into parameterValues_.
constexpr float kDefaults[Reverb::kParameterCount] = {700.0f, 10.0f, 20.0f, 100.0f, 35.0f, 1812.0f, 1.0f, 100.0f, 0.0f};

// Rows set parameters 0 to 7; the value for 7 (a status) is ignored.
constexpr PresetRow<8> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.113712f, 0.05f, 0.1f, 0.5f, 0.07f, 0.451629f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/BigDrumRoom=Big Drum Room",
     {0.113712f, 0.05f, 1.0f, 0.2f, 0.08f, 0.498747f, 0.251256f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/BiggerRoomAmbience=Bigger Room Ambience",
     {0.16388f, 0.05f, 0.75f, 0.35f, 0.12f, 0.473684f, 0.251256f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/DepressingKaraokeBar=Depressing Karaoke Bar",
     {0.0301003f, 0.05f, 0.5f, 0.25f, 0.1f, 0.122807f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/Ethereal=Ethereal",
     {1.0f, 1.0f, 0.4f, 0.225f, 0.11f, 0.298246f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/LiquidSpeakers=Liquid Speakers",
     {0.0301003f, 1.0f, 0.2f, 0.25f, 0.1f, 0.047619f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/Megaphone=Megaphone",
     {0.000167224f, 0.0f, 0.255f, 0.175f, 0.31f, 0.0f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/PumpingReverb=Pumping Reverb",
     {0.0802676f, 1.0f, 0.75f, 0.25f, 0.1f, 0.0100251f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/ResonantRoomModes=Resonant Room Modes",
     {0.0301003f, 0.05f, 0.75f, 0.25f, 0.1f, 0.0100251f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/RoomAmbience=Room Ambience",
     {0.113712f, 0.05f, 0.25f, 0.4f, 0.11f, 0.451629f, 0.753769f, 0.01f}},
    {"$$$/AudioComponents/ReverbPresets/Thickener=Thickener",
     {0.0635452f, 0.1f, 0.4f, 0.5f, 0.07f, 0.298246f, 0.251256f, 0.01f}},
};

// Decay samples: trunc(Decay Time * rate / 1000) in double.
std::int64_t DecaySamplesFor(float decayMs, float rate) {
    // 700 ms at 44100 Hz gives 30870 samples.
    return static_cast<std::int64_t>(static_cast<double>(decayMs) * static_cast<double>(rate) / 1000.0);
}

// Samples per impulse channel for `decay` samples of decay.
std::int64_t ImpulseLengthFor(std::int64_t decay) {
    // The decay stretched by 1.68 and truncated: 30870 samples of decay give an impulse of 51861.
    // The cache key, the reported delay and the synthesis all take their length from here, so they
    // cannot disagree.
    return static_cast<std::int64_t>(static_cast<double>(decay) * 1.4 * 1.2);
}

double Sign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }

// |z / 32768|^power * 32768 with z's sign.
double Shaped(float z, double power) {
    // The sign is taken off before pow, which has no real result for a negative base with a
    // fractional exponent, and put back after. Powers above 1 push small values down more than
    // large ones: 16384 at power 1.8 becomes about 9410.
    const double x = static_cast<double>(z) / 32768.0;
    return std::pow(std::fabs(x), power) * 32768.0 * Sign(x);
}

// One pole-zero DC blocker over a channel of the interleaved impulse.
void BlockDC(float* samples, std::size_t frames, std::size_t stride) {
    // The filter's single state, carried from frame to frame and started at zero for each channel.
    // A constant input settles at about 0.4% of its level, the difference of the two output
    // coefficients divided by 1 - 0.99820796566444.
    double w = 0.0;
    for (std::size_t s = 0; s < frames; ++s) {
        float& x = samples[s * stride];
        const double next = static_cast<double>(x) + 0.99820796566444 * w;
        x = static_cast<float>(0.99910754994081 * next - 0.99910041572362 * w);
        w = next;
    }
}

} // namespace

Reverb::Reverb()
    : ConvolutionReverbBase(kReverbComponentID, LocalizeString("$$$/AudioComponents/ReverbTitle=Reverb"),
                            kMaxChannels, kParameterCount),
      temporaryFolder_(GetTempDir()) {
    AddParameter(LocalizeString("$$$/Effects/Reverb/ReverbTime=Decay Time"), "ms", kDecayTime, 20.0f, 6000.0f, false,
                 false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/AttackTime=Pre-Delay Time"), "ms", kPreDelayTime, 0.0f, 200.0f,
                 false, false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/Perception=Perception"), "", kPerception, 0.0f, 200.0f, false,
                 false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/OriginalMix=Dry Output Level"), "%", kDryOutputLevel, 0.0f,
                 200.0f, false, false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/ReverbMix=Wet Output Level"), "%", kWetOutputLevel, 0.0f, 500.0f,
                 false, false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/DissipateTime=Diffusion"), "ms", kDiffusion, 10.0f, 4000.0f,
                 false, false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/CombineChannels=Sum Inputs"), "", kSumInputs, -0.5f, 1.49f, false,
                 false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/CalculatingImpulse=Calculating Impulse"), "%",
                 kCalculatingImpulse, 0.0f, 100.0f, false, false);
    AddParameter(LocalizeString("$$$/Effects/Reverb/IsProcessing=Is Processing"), "", kIsProcessing, -0.5f, 1.49f,
                 false, false);
    std::copy(std::begin(kDefaults), std::end(kDefaults), parameterValues_.begin());
    SeedThreadRandom(2);
}

// The convolution job captures this and works on members of this class, so the worker must stop
// before they are destroyed; a base destructor would run too late.
Reverb::~Reverb() { StopWorker(); }

// ---------------------------------------------------------------------------
// Host operations

float Reverb::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    const ParameterInfoPtr info = GetParameterInfo(index);
    return info ? info->ToNormalized(Value(index)) : 0.0f;
}

void Reverb::SetParameter(int index, float normalized) {
    // These two report status and are written only from inside.
    if (index == kCalculatingImpulse || index == kIsProcessing) return;
    const ParameterInfoPtr info = GetParameterInfo(index);
    // A value that is not a number would reach the synthesis as a length.
    if (info && std::isfinite(normalized)) {
        float v = info->FromNormalized(std::clamp(normalized, 0.0f, 1.0f));
        // Snapped to exactly 0 or 1, so the comparisons with 0.0f elsewhere are exact.
        if (index == kSumInputs) v = v < 0.5f ? 0.0f : 1.0f;
        if (v != Value(index)) {
            parameterValues_[static_cast<std::size_t>(index)] = v;
            // The output levels are applied in ExchangeFrames on every exchange, so they take
            // effect without a new impulse. Setting a parameter to the value it already has does
            // not trigger a rebuild either.
            if (index != kDryOutputLevel && index != kWetOutputLevel) impulseDirty_ = true;
        }
    }
    AudioFilter::SetParameter(index, normalized);
}

int Reverb::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String Reverb::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void Reverb::SetFactoryPreset(int index) {
    if (IsFactoryPresetIndex(index, std::size(kPresets)))
        ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

// A preset changes parameters such as Decay Time and Diffusion, so the next Process call may have
// to calculate a new impulse.
bool Reverb::ArePresetsSafeForPlayback() { return false; }

int Reverb::GetInitialDelay() const {
    const float rate = GetSampleRate();
    // Written as a negation so that a NaN rate also returns 0. Zero fits what Process does without
    // an impulse: it passes the dry signal undelayed.
    if (!(rate >= kLowestRate)) return 0;
    const std::int64_t length = ImpulseLengthFor(DecaySamplesFor(Value(kDecayTime), rate));
    if (length < 1) return 0;
    // Two blocks of N - length + 1 samples, the number of new samples an FFT of size N can
    // convolve with this impulse without wrap-around. It is worked out from the parameters, so it
    // holds even before the impulse has been rebuilt.
    return static_cast<int>((static_cast<std::int64_t>(FFTSizeFor(length)) - length) * 2 + 2);
}

// Calculation runs with the locks held, so this and the progress are atomics that can be polled
// meanwhile without waiting.
bool Reverb::IsCalculatingImpulse() const { return calculating_.load(); }

float Reverb::GetImpulseProgress() const { return progress_.load(); }

void Reverb::ReleaseLayout() {
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    // Nulled under both locks so that no block runs on pointers into the old layout.
    // SelectBuffersA sets currentMixScratch_ again when the next impulse is configured.
    workerInput_.fill(nullptr);
    workerOutput_.fill(nullptr);
    audioInput_.fill(nullptr);
    audioOutput_.fill(nullptr);
    currentMixScratch_ = nullptr;
    // The impulse in memory no longer fits: the next update rebuilds it.
    keptKey_ = {};
    hasImpulse_ = false;
    resetRequest_ = true;
    impulseDirty_ = true;
}

void Reverb::OnNumberOfChannelsChanged(std::size_t channels) {
    channels = std::min<std::size_t>(channels, kMaxChannels);
    // An unchanged count, after limiting to kMaxChannels, keeps the impulse and the running audio.
    if (channels == channelCount_) return;
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    channelCount_ = channels;
    ReleaseLayout();
}

void Reverb::SetSampleRate(float rate) {
    if (rate == GetSampleRate()) return;
    ReleaseLayout();
    AudioFilter::SetSampleRate(rate);
    // Set again because a Process call between ReleaseLayout and the rate change could have
    // rebuilt the impulse at the old rate and cleared both flags.
    resetRequest_ = true;
    impulseDirty_ = true;
}

void Reverb::Resume() {
    AudioFilter::Resume();
    parameterValues_[kIsProcessing] = 1.0f;
    // UpdateImpulse clears the block buffers itself, so a pending reset is already served. It must
    // finish before BeginProcessing, which needs the geometry and spectra in place.
    resetRequest_ = false;
    UpdateImpulse(false);
    BeginProcessing();
}

void Reverb::Suspend() {
    AudioFilter::Suspend();
    parameterValues_[kIsProcessing] = 0.0f;
    StopWorker();
}

void Reverb::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard guard;
    if (frames <= 0) return;
    // One lock order everywhere: the cache lock before the process lock.
    std::unique_lock cacheLock(ImpulseCacheMutex(), std::defer_lock);
    // Taken only when an update is due, so blocks with an up-to-date impulse do not wait for a
    // calculation that holds the cache lock.
    if (impulseDirty_) cacheLock.lock();
    std::lock_guard lock(processMutex_);
    if (resetRequest_) resetRequest_ = false;
    // A due update runs right here, synthesis included. UpdateImpulse clears the flag even when no
    // impulse results, so a rate that is too low is not retried on every block.
    if (impulseDirty_) UpdateImpulse(true);
    if (!hasImpulse_ || !currentMixScratch_) {
        // No impulse (a rate too low for one): the dry signal alone, undelayed.
        PassDry(inputs, outputs, channelCount_, frames, Value(kDryOutputLevel) * 0.01f);
        return;
    }
    RunBlockLoop(inputs, outputs, frames);
}

void Reverb::SelectBuffersA() {
    std::lock_guard lock(bufferMutex_);
    ConvolutionReverbBase::SelectBuffersA();
    // The scratch pointer follows the base class's buffer set under the same lock. Null marks a
    // missing layout, and Process then falls back to the dry signal.
    currentMixScratch_ = mixScratchA_.empty() ? nullptr : mixScratchA_.data();
}

void Reverb::SelectBuffersB() {
    std::lock_guard lock(bufferMutex_);
    ConvolutionReverbBase::SelectBuffersB();
    currentMixScratch_ = mixScratchB_.empty() ? nullptr : mixScratchB_.data();
}

void Reverb::ExchangeFrames(std::size_t c, const float* in, float* out, int position, int frames) {
    // One scratch buffer serves both signals, wet in the first `frames` floats and dry in the
    // next, so it must hold 2 * frames; ConfigureFFT gives it twice the FFT size.
    float* wet = currentMixScratch_;
    float* dry = currentMixScratch_ + frames;
    vec::MultiplyByConstant(audioOutput_[c] + position, Value(kWetOutputLevel), wet, frames);
    // The dry sample is the one of two blocks ago, before the new one replaces it.
    vec::MultiplyByConstant(audioInput_[c] + position, Value(kDryOutputLevel), dry, frames);
    // Non-finite input is replaced here because a single NaN would spread through the transform to
    // every bin. The input is also read before `out` is first written, so `in` and `out` may be
    // the same buffer.
    dsp::CopyFinite(in, audioInput_[c] + position, frames);
    vec::Add(wet, dry, out, frames);
    // Both levels are still in percent up to here. With Dry 100 and Wet 35 the output is 1.0 * dry
    // + 0.35 * wet.
    vec::MultiplyByConstant(out, 0.01f, out, frames);
}

void Reverb::Convolve() {
    RunJob([this] {
        // The spectrum of a real signal of N samples is fully described by its first N / 2 + 1
        // bins.
        const std::size_t bins = GetFFTSize() / 2 + 1;
        const std::size_t k = channelCount_;
        // Uses the value latched by UpdateImpulse, not the live parameter: the cross spectra are
        // filled only for an impulse made with Sum Inputs off, so the choice must match the
        // spectra in memory.
        if (jobSumsInputs_) {
            // Every channel hears the mono sum of the inputs through its impulse.
            vec::Copy(inputRe_[0].data(), combinedRe_.data(), static_cast<vec::Length>(bins));
            vec::Copy(inputIm_[0].data(), combinedIm_.data(), static_cast<vec::Length>(bins));
            for (std::size_t c = 1; c < k; ++c) {
                vec::Add(combinedRe_.data(), inputRe_[c].data(), combinedRe_.data(), static_cast<vec::Length>(bins));
                vec::Add(combinedIm_.data(), inputIm_[c].data(), combinedIm_.data(), static_cast<vec::Length>(bins));
            }
            // Turns the sum into an average, so the level does not grow with the channel count:
            // inputs of 0.4 and 0.2 feed 0.3 to each impulse.
            const float scale = 1.0f / static_cast<float>(k);
            vec::MultiplyByConstant(combinedRe_.data(), scale, combinedRe_.data(), static_cast<vec::Length>(bins));
            vec::MultiplyByConstant(combinedIm_.data(), scale, combinedIm_.data(), static_cast<vec::Length>(bins));
            for (std::size_t c = 0; c < k; ++c)
                MultiplySpectra(combinedRe_.data(), combinedIm_.data(), impulseRe_[c].data(), impulseIm_[c].data(),
                                productRe_[c].data(), productIm_[c].data(), bins, false);
            return;
        }
        // The cross paths: right into left and left into right.
        const std::array<const float*, 2> intoLeft{crossSpectra_[2].data(), crossSpectra_[3].data()};
        // Impulse channel 2 lies in cross spectra 0 and 1 and carries left into right; channel 3
        // lies in 2 and 3 and carries right into left. MultiplyChannels reads these pointers only
        // for two channels.
        const std::array<const float*, 2> intoRight{crossSpectra_[0].data(), crossSpectra_[1].data()};
        MultiplyChannels(inputRe_, inputIm_, impulseRe_, impulseIm_, intoLeft, intoRight, productRe_, productIm_, k,
                         bins);
    });
}

// ---------------------------------------------------------------------------
// The impulse

int Reverb::GetImpulseChannelCount() const {
    // Stereo with Sum Inputs off needs four impulse channels: two direct and two cross paths. The
    // two extra are added for every channel count, and the data size in the cache key includes
    // them.
    return static_cast<int>(channelCount_) + (Value(kSumInputs) == 0.0f ? 2 : 0);
}

void Reverb::UpdateImpulse(bool /*fromProcess*/) {
    std::lock_guard cacheLock(ImpulseCacheMutex());
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    // Stays false unless the rate, the channel count, the length and the block buffers all allow
    // convolution, and Process relies on that.
    hasImpulse_ = false;
    if (GetSampleRate() >= kLowestRate && channelCount_ > 0) {
        if (!LoadCachedImpulse()) CalculateImpulse();
        // Latched together with the new spectra, so Convolve never pairs one mode with the other
        // mode's impulse.
        jobSumsInputs_ = Value(kSumInputs) != 0.0f;
        hasImpulse_ = impulseLength_ > 0 && HasBlockBuffers();
    }
    // Audio still in the block buffers belongs to the previous impulse or geometry.
    ClearBlockBuffers();
    impulseDirty_ = false;
}

void Reverb::SetImpulseLength(int length) {
    impulseLength_ = length;
    // impulseChannels_ must be set before this call, since it sizes the interleaved buffer. Both
    // callers do so.
    impulseSamples_.assign(static_cast<std::size_t>(impulseChannels_) * static_cast<std::size_t>(length), 0.0f);
    ConfigureFFT();
}

void Reverb::ConfigureFFT() {
    ConfigureGeometry(impulseLength_);
    const std::size_t n = GetFFTSize();
    // The geometry comes first because it determines the FFT size. Resizing can move the scratch
    // memory, so the buffers are selected again afterwards to refresh the pointer.
    mixScratchA_.resize(2 * n);
    mixScratchB_.resize(2 * n);
    SelectBuffersA();
}

void Reverb::ReportProgress(float progress) {
    progress_ = progress;
    parameterValues_[kCalculatingImpulse] = progress * 100.0f;
    BumpParameterDirtyCount();
}

void Reverb::CalculateImpulse() {
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    calculating_ = true;
    progress_ = 0.0f;
    parameterValues_[kCalculatingImpulse] = 0.0f;
    impulseChannels_ = GetImpulseChannelCount();

    const double rate = static_cast<double>(GetSampleRate());
    // At least 10 samples, because the envelope's growth divides by this count and Pre-Delay Time
    // may be 0. 10 ms at 44100 Hz gives 441.
    attackSamples_ = std::max<std::int32_t>(
        10, static_cast<std::int32_t>(static_cast<double>(Value(kPreDelayTime)) * rate / 1000.0));
    decaySamples_ = static_cast<std::int32_t>(DecaySamplesFor(Value(kDecayTime), GetSampleRate()));
    // Perception 0 to 200 gives 500 to 15500 entries; the default of 20 gives 2000. The table is
    // therefore never empty, which every modulo by its size relies on.
    tableSize_ = static_cast<std::int32_t>(static_cast<double>(Value(kPerception)) * 7500.0 / 100.0 + 500.0);
    // Larger tables and shorter decays spread more: 2000 entries and 30870 decay samples give
    // 2146. The cap keeps the conversion within 32 bits even for a decay of 0 samples, where the
    // quotient becomes infinite.
    rawSpread_ = static_cast<std::int32_t>(std::min(
        1e9, tableSize_ / std::exp(std::log(static_cast<double>(decaySamples_) / 25000.0) / 1.1) * 1.3));

    // Equal settings and rate give the same impulse.
    auto mix = [](double v, double k) { return static_cast<std::int64_t>(v * k); };
    // The products outgrow 32 bits (Diffusion 1812 gives 18120034428), so they are combined in 64
    // bits and only the low half is kept. Adding, removing or reordering random draws after
    // seeding changes the impulse for the same settings. Cache files are matched by settings and
    // kVersion, so such a change needs a new version number.
    const auto seed = static_cast<std::uint32_t>(
        mix(Value(kDiffusion), 10000019.0) ^ mix(Value(kPerception), 100003.0) ^ mix(tableSize_, 10007.0) ^
        mix(attackSamples_, 1000003.0) ^ static_cast<std::int64_t>(decaySamples_));
    SeedThreadRandom(seed);

    SetImpulseLength(static_cast<int>(ImpulseLengthFor(decaySamples_)));
    // One table is reused for all channels, since each refills the entries it reads.
    std::vector<float> table(2 * static_cast<std::size_t>(tableSize_) + 20, 0.0f);
    for (int c = 0; c < impulseChannels_; ++c) {
        // Synthesis covers progress 0.7 to 0.9: four channels report 0.7, 0.75, 0.8 and 0.85.
        ReportProgress(static_cast<float>(c) / static_cast<float>(impulseChannels_) * 0.2f + 0.7f);
        SynthesizeChannel(c, table);
    }
    ReportProgress(0.9f);
    ComputeImpulseSpectra();
    ReportProgress(1.0f);
    // Comes after the transform because the file stores the spectra along with the samples.
    SaveCachedImpulse();
    // The impulse in memory now answers to these settings.
    keptKey_ = BuildCacheKey();
    ++calculations_;
    calculating_ = false;
    // The value is unchanged; the call bumps the dirty count once more now that calculating_ is
    // false.
    ReportProgress(progress_);
}

void Reverb::SynthesizeChannel(int channel, std::vector<float>& table) {
    const int p = tableSize_;
    // The lower limit keeps `quarter` at 1 or more, so the modulo in `factor` never divides by
    // zero.
    const int spread = std::clamp(rawSpread_, 4, 45000);
    const int half = spread / 2;
    const int quarter = spread / 4;
    const int length = impulseLength_;
    const auto stride = static_cast<std::size_t>(impulseChannels_);
    float* samples = impulseSamples_.data() + channel;
    auto r = [] { return ThreadRandom(); };
    auto at = [&](int i) -> float& { return table[static_cast<std::size_t>(i)]; };

    // Raised to attackSamples_ this gives 65536, so the envelope climbs exponentially from 1/65536
    // to 1 in that many samples: a factor of about 1.0255 per sample for 441. It then stays at 1.
    const double growth = std::exp(std::log(65536.0) / attackSamples_);
    double envelope = 1.0 / 65536.0;
    for (int i = 0; i < p; ++i) {
        // Separate declarations fix the order of the two draws; inside one expression the compiler
        // could choose it, and the impulse would vary between builds.
        const int a = r(), b = r();
        at(i) = static_cast<float>(b % 32000) + static_cast<float>(a % 10000) / 10000.0f;
        if (r() & 1) at(i) = -at(i);
    }
    int position[3] = {0, 0, 0};
    position[1] = r() % p;
    position[2] = r() % p;
    int counter[3];
    for (int& k : counter) k = r() % 32;
    std::int16_t width[3];
    for (std::int16_t& w : width) w = static_cast<std::int16_t>(r() % 26 + 6);

    for (int s = 0; s < length; ++s) {
        for (int j = 0; j < 3; ++j) {
            counter[j] = (counter[j] + 1) % 16;
            for (int bit : {1, 2, 4, 8}) {
                if (!(counter[j] & bit)) continue;
                // Each set bit of the counter moves the width by -1, 0 or +1, so a count of 15
                // takes four steps and 0 takes none. The unsigned test below catches both ends at
                // once: 1 - 2 wraps to 65535, and 65 - 2 is 63.
                width[j] = static_cast<std::int16_t>(width[j] + (r() % 3) - 1);
                // Below 2 or above 64: a fresh width.
                if (static_cast<std::uint16_t>(width[j] - 2) > 62) width[j] = static_cast<std::int16_t>(r() % 50 + 2);
            }
            // Each read position wanders with a slight forward drift: width 6 moves it by -1 to 4.
            // The lowest move, at width 64, is -30, so adding p keeps the sum positive before the
            // modulo.
            position[j] = (p + 2 + (r() % width[j]) - width[j] / 2 + position[j]) % p;
        }
        // Diffuse the table around one random entry, most of the time.
        if (static_cast<int>((r() % 1000) / 1000.0 + 0.85) == 1) {
            // Reached for about 85 of 100 samples: a draw of 149 gives 0.999, which truncates to
            // 0, while 200 gives 1.05.
            const int m = r() % p;
            auto wrap = [&](int offset) { return (p + offset + m) % p; };
            // A random gain in ten-thousandths: a range of 2146 gives 7854 to 9999, a loss of up
            // to about 21%. This is how the table, and with it the tail, dies away.
            auto factor = [&](int range) { return static_cast<float>((r() % range) + (10000 - range)); };
            // Each entry becomes a weighted mean of itself and its neighbours, times a random gain
            // that varies most at the centre. The updates work in place and later ones read
            // entries already changed, so their order is part of the sound.
            at(wrap(-2)) = factor(quarter) * ((5 * at(wrap(-2)) + at(wrap(-3)) + at(wrap(-1))) / 7) / 10000;
            at(wrap(-1)) = factor(half) * ((3 * at(wrap(-1)) + at(wrap(-2)) + at(m)) / 5) / 10000;
            at(m) = factor(spread) * ((at(wrap(-1)) + at(m) + at(wrap(1))) / 3) / 10000;
            at(wrap(1)) = factor(half) * ((3 * at(wrap(1)) + at(m) + at(wrap(2))) / 5) / 10000;
            at(wrap(2)) = factor(quarter) * ((5 * at(wrap(2)) + at(wrap(1)) + at(wrap(3))) / 7) / 10000;
        }
        const double through = static_cast<double>(s) / length;
        // The second voice fades in and reaches full weight at about 92% of the length; the third
        // rises only to one sixth. The first plays at full weight throughout.
        const double ra = std::min(1.0, through * 1.3 / 1.2);
        const double rb = std::min(1.0, through * 0.2 / 1.2);
        envelope = std::min(1.0, envelope * growth);
        const double sample = (Shaped(at(position[1]), 1.3) * ra + Shaped(at(position[0]), 1.8) +
                               Shaped(at(position[2]), 1.0) * rb) *
                              envelope * static_cast<double>(0.06f) / 32768.0;
        samples[static_cast<std::size_t>(s) * stride] = static_cast<float>(sample);
    }

    // High frequencies fade faster as the tail grows older.
    const double step = length / static_cast<double>(static_cast<float>(GetSampleRate()) * Value(kDiffusion) / 1000.0f);
    double t = 0.0;
    double previous = 0.0;
    for (int j = 0; j + 1 < length; ++j) {
        float& x = samples[static_cast<std::size_t>(j) * stride];
        const double unsmoothed = x;
        t += step;
        // A mean of this sample and the one before, with weights that add up to 1, so low
        // frequencies keep their level. The earlier sample's share, t / (t + length), grows from
        // near 0 to about 0.39 in the example above.
        x = static_cast<float>((t * previous + unsmoothed * length) / static_cast<float>(t + length));
        // Keeps the unsmoothed value; feeding back the result would turn this into a recursive,
        // much stronger filter.
        previous = unsmoothed;
    }
    // Runs before the fade so that the filter's own output is faded too and the impulse still ends
    // near zero.
    BlockDC(samples, static_cast<std::size_t>(length), stride);
    // A linear fade over the last eighteenth.
    const int start = (17 * length) / 18;
    // For 51861 samples the fade starts at 48979 and lasts 2882, ending at a gain of about 1/2882.
    // It is at least 1 for any non-empty impulse, so the division below holds.
    const int fade = length - start;
    float f = 1.0f;
    for (int s = start; s < length; ++s) {
        samples[static_cast<std::size_t>(s) * stride] *= f;
        f -= 1.0f / static_cast<float>(fade);
    }
}

void Reverb::ComputeImpulseSpectra() {
    // Cross paths read impulse channels 2 and 3, which exist here because stereo with Sum Inputs
    // off is given four.
    TransformImpulseChannels(impulseSamples_, static_cast<std::size_t>(impulseChannels_),
                             static_cast<std::size_t>(impulseLength_), channelCount_,
                             Value(kSumInputs) == 0.0f && channelCount_ == 2, GetFFTSize(), impulseRe_, impulseIm_,
                             crossSpectra_, [this](auto... args) { ForwardTransformPair(args...); });
}

// ---------------------------------------------------------------------------
// The cache

cache::ReverbHeader Reverb::BuildCacheKey() const {
    // Depends only on the parameters, rate and channel count, so LoadCachedImpulse can ask for an
    // impulse that does not exist yet and CalculateImpulse can label the one it has just made.
    cache::ReverbHeader h;
    h.magic = cache::ReverbHeader::kMagic;
    h.headerSize = cache::ReverbHeader::kSize;
    h.version = cache::ReverbHeader::kVersion;
    // The length and channels these settings give, whatever is in memory.
    const std::int64_t length = ImpulseLengthFor(DecaySamplesFor(Value(kDecayTime), GetSampleRate()));
    h.length = static_cast<std::uint32_t>(std::max<std::int64_t>(length, 0));
    // Two impulse channels of 51861 samples give 414888 bytes.
    h.dataSize = static_cast<std::uint32_t>(static_cast<std::uint64_t>(GetImpulseChannelCount()) * h.length * 4u);
    h.sampleRate = static_cast<std::int32_t>(GetSampleRate());
    h.decay = Value(kDecayTime);
    h.preDelay = Value(kPreDelayTime);
    h.perception = Value(kPerception);
    // The levels are stored with the impulse but do not take part in matching.
    h.dry = Value(kDryOutputLevel);
    h.wet = Value(kWetOutputLevel);
    h.sumInputs = Value(kSumInputs) != 0.0f ? 1 : 0;
    h.diffusion = Value(kDiffusion);
    return h;
}

std::vector<float*> Reverb::SpectraInFileOrder(bool sumInputs) {
    return components::SpectraInFileOrder(impulseRe_, impulseIm_, crossSpectra_, channelCount_, sumInputs);
}

void Reverb::SaveCachedImpulse() {
    const int slot = cache::ChooseWriteSlot();
    const std::size_t n = GetFFTSize();
    std::vector<std::span<const float>> spectra;
    for (float* array : SpectraInFileOrder(Value(kSumInputs) != 0.0f)) spectra.emplace_back(array, n);
    cache::WriteReverbFile(cache::SlotPath(temporaryFolder_, cache::kReverbTag, slot), BuildCacheKey(),
                           impulseSamples_, spectra);
    // Only tells the next search where to start, so it does no harm if the write failed; the
    // impulse in memory is valid either way.
    lastSlot_ = slot;
}

bool Reverb::LoadCachedImpulse() {
    std::lock_guard processLock(processMutex_);
    std::lock_guard bufferLock(bufferMutex_);
    const cache::ReverbHeader key = BuildCacheKey();
    // The data size is compared here because the kept impulse may have been made for another
    // channel count. On a match nothing is read or changed.
    if (cache::Matches(key, keptKey_, true) && impulseLength_ > 0 && HasBlockBuffers()) return true;
    if (temporaryFolder_.empty() || key.length == 0) return false;
    calculating_ = true;
    progress_ = 0.0f;
    const auto impulseChannels = static_cast<std::uint32_t>(GetImpulseChannelCount());
    for (int slot : cache::SearchOrder(lastSlot_)) {
        const auto path = cache::SlotPath(temporaryFolder_, cache::kReverbTag, slot);
        std::error_code error;
        // The error_code overload reports failure as false instead of throwing, so an unreadable
        // slot is simply passed over.
        if (!std::filesystem::exists(path, error)) continue;
        // Ten existing files bring this to 0.5 at most.
        ReportProgress(progress_ + 0.05f);
        auto file = cache::ReadReverbFile(path, key, channelCount_, impulseChannels);
        if (!file) continue;
        // Complete and consistent: only now does it replace the impulse in memory.
        impulseChannels_ = static_cast<std::int32_t>(impulseChannels);
        // Must come before the arrays are listed: it sizes the spectra for the new FFT size and
        // may move them, which would leave earlier pointers dangling.
        SetImpulseLength(static_cast<int>(file->header.length));
        impulseSamples_ = std::move(file->impulse);
        const std::size_t n = GetFFTSize();
        const std::vector<float*> arrays = SpectraInFileOrder(file->header.sumInputs != 0);
        // The reader has checked the file's layout against this channel count and Sum Inputs
        // value, so its spectra pair up one to one with the arrays here.
        for (std::size_t a = 0; a < arrays.size(); ++a) std::copy_n(file->spectra[a].data(), n, arrays[a]);
        keptKey_ = key;
        lastSlot_ = slot;
        ReportProgress(1.0f);
        calculating_ = false;
        return true;
    }
    calculating_ = false;
    // The impulse in memory is untouched at this point, and UpdateImpulse goes on to calculate a
    // new one.
    return false;
}

} // namespace kwc::components
