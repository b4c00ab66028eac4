/*
 * Runs the offline passes that repair clicks in a selection. RunPass takes one of two paths: a
 * normal pass slides overlapping blocks over the selection and its surroundings, repairs them in
 * place and writes out the part inside the selection, while a fill pass loads one window and
 * repairs the selection as a single click. Settings are clamped on entry, and a changed one
 * rebuilds the threshold curves. The counts are kept apart from the settings and reset as a pass
 * begins. Both paths test IsRunning between steps, so a stopped run ends early.
 */
#include "components/restoration/ClickPopEliminatorDSP.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "dsp/core/FiniteSamples.h"

namespace kwc::components {

namespace {

OfflineEngineSettings EngineSettings() {
    OfflineEngineSettings settings;
    settings.blockSize = ClickPopEliminatorDSP::kBlockFrames;
    // The write loop gives up only when the running flag is cleared.
    settings.writeStopsOnStopRequest = false;
    return settings;
}

// Values at construction, in index order.
constexpr std::array<float, ClickPopEliminatorDSP::kParameterCount> kInitialValues = {
    30.0f, 12.0f, 15.0f, -12.0f, -50.0f, -24.0f, 40.0f, 18.0f, 28.0f, 32.0f, 12.0f, 10.0f, 8.0f, 60.0f,
    14.0f, 20.0f, 1.0f,  1.0f,   1.0f,   1.0f,   0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f};

constexpr float kSwitchOn = 0.5f;
constexpr std::int64_t kLowestAutoFillSize = 16;
constexpr std::int64_t kHighestAutoFillSize = 1024;
// Selections are kept this far inside the 64-bit range, so that no range,
// margin or buffer position computed from them can overflow.
constexpr std::int64_t kReach = std::int64_t{1} << 62;

} // namespace

// Plain-unit ranges in index order. They serve the clamp in SetParameter and the component's
// normalized scale, so altering one also alters what a given normalized value means.
const std::array<ClickPopEliminatorDSP::Bounds, ClickPopEliminatorDSP::kParameterCount>&
ClickPopEliminatorDSP::AllBounds() {
    static const std::array<Bounds, kParameterCount> bounds = {{
        {1, 150},    {1, 150},      {1, 150},     {-120, 10},   {-120, 10},   {-120, 10},   {1, 150},
        {1, 150},    {1, 150},      {8, 4096},    {0, 300},     {0, 1000},    {1, 32},      {30, 200},
        {4, 50},     {2, 100},      {-0.5f, 1.49f}, {-0.5f, 1.49f}, {-0.5f, 1.49f}, {-0.5f, 1.49f}, {-0.5f, 1.49f},
        {-0.5f, 1.49f}, {-0.5f, 1.49f}, {-0.5f, 1.49f}, {0, 1},   {0, 1000000}, {0, 1000000},
    }};
    return bounds;
}

ClickPopEliminatorDSP::ClickPopEliminatorDSP() : OfflineEngineCore(EngineSettings()) {
    // Uses Store because SetParameter refuses the processing index and would rebuild the curves
    // for each changed value; one rebuild after the loop is enough.
    for (int i = 0; i < kParameterCount; ++i) Store(i, kInitialValues[static_cast<std::size_t>(i)]);
    clicks_.reserve(kMaxClicks);
    BuildThresholdCurves();
}

// Called here, while the buffers and overrides of this class still exist; once the base destructor
// runs, RunPass no longer resolves to this class.
ClickPopEliminatorDSP::~ClickPopEliminatorDSP() { Shutdown(); }

void ClickPopEliminatorDSP::GetBounds(int index, float& lo, float& hi) const {
    if (index < 0 || index >= kParameterCount) return;
    lo = AllBounds()[static_cast<std::size_t>(index)].lo;
    hi = AllBounds()[static_cast<std::size_t>(index)].hi;
}

float ClickPopEliminatorDSP::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    if (index == kCorrectCount) return static_cast<float>(corrected_.load());
    if (index == kRejectCount) return static_cast<float>(rejected_.load());
    return Value(index);
}

void ClickPopEliminatorDSP::SetParameter(int index, float value) {
    // NaN has to be caught here: it compares false with both limits, so std::clamp would pass it
    // on. An infinity simply ends at a limit.
    if (index < 0 || index >= kParameterCount || index == kIsProcessing || std::isnan(value)) return;
    const Bounds b = AllBounds()[static_cast<std::size_t>(index)];
    const float clamped = std::clamp(value, b.lo, b.hi);
    if (clamped == Value(index)) return;
    Store(index, clamped);
    BuildThresholdCurves();
}

// Most switches turn on at 0.5, within their range of -0.5 to 1.49. Multiple pass is on for any
// value but 0, -0.5 included. Preview needs more than 0.5, so exactly 0.5 is off there.
bool ClickPopEliminatorDSP::IsOn(int index) const {
    const float v = Value(index);
    if (index == kMultiplePass) return v != 0.0f;
    if (index == kPreviewMode) return v > kSwitchOn;
    return v >= kSwitchOn;
}

void ClickPopEliminatorDSP::Suspend() {
    Store(kIsProcessing, 0.0f);
    OfflineEngineCore::Suspend();
}

void ClickPopEliminatorDSP::OnStart(std::int64_t start, std::int64_t length) { SetSelection(start, length); }

void ClickPopEliminatorDSP::OnResume() { Store(kIsProcessing, 1.0f); }

bool ClickPopEliminatorDSP::SelectionInReach(std::int64_t start, std::int64_t duration) const {
    return start > -kReach && start < kReach && duration >= 0 && duration < kReach;
}

// Channels lie one after another in storage, frames floats apart: with 1000 frames and first at
// 200, channel 1 starts at float 1200.
void ClickPopEliminatorDSP::Point(std::vector<float>& storage, std::size_t frames, std::int64_t first,
                                  std::array<float*, kMaxChannels>& out) const {
    for (std::int32_t c = 0; c < activeChannels_; ++c)
        out[static_cast<std::size_t>(c)] = storage.data() + static_cast<std::size_t>(c) * frames + first;
}

void ClickPopEliminatorDSP::RunPass() {
    activeChannels_ = GetRunChannels();
    const std::int64_t start = GetSelectionStart();
    const std::int64_t duration = GetDuration();
    if (!SelectionInReach(start, duration)) {
        Fail("the selection lies beyond the positions a pass can address");
        return;
    }
    if (GetFillSingleClick())
        FillPass(start, duration);
    else
        NormalPass(start, duration);
    EndPass();
}

// Number of extra samples read on each side of the selection. A fixed FFT size of 4096 asks for
// 4097, and a result below kMinContext is raised to it.
std::int64_t ClickPopEliminatorDSP::ContextMargin() const {
    const std::int64_t contextFFT =
        IsOn(kAutoFFT) ? kAutoContextFFTSize : static_cast<std::int64_t>(std::trunc(Value(kFFTSize)));
    return std::max(kMinContext, contextFFT + 1);
}

void ClickPopEliminatorDSP::PrepareSearch() {
    ResetSearch();
    crackleMinimum_ = IsOn(kIgnoreLightCrackle) ? 1 : 0;
    BuildThresholdCurves();
    corrected_.store(0);
    rejected_.store(0);
}

// Moves a window over the inclusive range, calling search on it and then hand for the samples that
// are finished. Were a block 100 samples and the overlap 20, a range of 150 would be read as 100
// and 50, and handed on as 80, 50 and a last 20. The calls to hand come in order and without gaps,
// which NormalPass relies on.
void ClickPopEliminatorDSP::ForEachBlock(std::int64_t rangeStart, std::int64_t rangeEnd, bool scan,
                                         const std::function<void(std::int32_t, std::int64_t)>& search,
                                         const std::function<void(std::int32_t, std::int32_t)>& hand) {
    const std::int32_t channels = activeChannels_;
    const auto bufferFloats = static_cast<std::size_t>(channels) * kBlockFrames;
    audio_.assign(bufferFloats, 0.0f);
    detection_.assign(bufferFloats, 0.0f);
    levels_.assign(bufferFloats, 0.0f);
    repair_.Reserve(kAutoContextFFTSize, kBlockFrames);

    std::int64_t remaining = rangeEnd - rangeStart + 1;
    std::int64_t next = rangeStart;
    std::int64_t blockOffset = rangeStart;
    std::int32_t fill = 0;
    while (remaining > 0) {
        clicks_.clear();
        const auto frames = static_cast<std::int32_t>(
            std::min<std::int64_t>(remaining, fill == 0 ? kBlockFrames : kBlockFrames - kBlockOverlap));
        Point(audio_, kBlockFrames, fill, channels_);
        if (scan)
            ScanRead(channels_.data(), next, frames);
        else
            ReadStep(channels_.data(), next, frames);
        for (std::int32_t c = 0; c < channels; ++c) dsp::CopyFinite(channels_[c], channels_[c], frames);
        next += frames;
        remaining -= frames;
        const std::int32_t length = fill + frames;
        search(length, blockOffset);

        // The last samples of a block stay for the next one, where they give
        // context to its search and may still be repaired.
        const std::int32_t kept = std::min(length, kBlockOverlap);
        const std::int32_t done = length - kept;
        // Has to come before the shift below, which overwrites these samples.
        hand(0, done);
        // With nothing done, the copy's source and destination would start at the same place,
        // which std::copy does not permit; moving data towards the front over an overlap is
        // allowed.
        if (done > 0)
            for (std::int32_t c = 0; c < channels; ++c) {
                float* buffer = audio_.data() + static_cast<std::size_t>(c) * kBlockFrames;
                std::copy(buffer + done, buffer + length, buffer);
            }
        fill = kept;
        blockOffset += done;
        if (!IsRunning()) break;
    }
    if (IsRunning()) hand(0, fill);

    for (std::vector<float>* buffer : {&audio_, &detection_, &levels_}) {
        buffer->clear();
        buffer->shrink_to_fit();
    }
    clicks_.clear();
}

void ClickPopEliminatorDSP::NormalPass(std::int64_t start, std::int64_t duration) {
    const std::int64_t margin = ContextMargin();
    // With start 10000, duration 500 and margin 4097 the range is 5903 to 14596: 4097 samples of
    // pre-roll, 500 to write and 4097 after them. A start smaller than the margin makes rangeStart
    // negative.
    const std::int64_t rangeStart = start - margin;
    const std::int64_t rangeEnd = start + duration - 1 + margin;
    PrepareSearch();

    std::int64_t preRollLeft = margin;
    std::int64_t handed = 0;
    std::array<float*, kMaxChannels> at{};
    // Hands buffer samples [from, to) on, past the pre-roll and never beyond the duration.
    const auto hand = [&](std::int32_t from, std::int32_t to) {
        // The pre-roll may span several calls, so what is left of it carries over; a call wholly
        // inside it writes nothing.
        const std::int64_t skip = std::min<std::int64_t>(preRollLeft, to - from);
        preRollLeft -= skip;
        const auto first = static_cast<std::int32_t>(from + skip);
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(to - first, duration - handed));
        if (count <= 0) return;
        Point(audio_, kBlockFrames, first, at);
        WriteStep(at.data(), count);
        handed += count;
    };
    const auto search = [&](std::int32_t length, std::int64_t blockOffset) {
        const int passes = IsOn(kMultiplePass) ? static_cast<int>(std::trunc(Value(kNumTimes))) : 1;
        for (int p = 0; p < passes; ++p) {
            // Later passes search audio that earlier ones have already repaired, and they end once
            // a pass returns fewer than two.
            const int repaired = SearchBlock(length, blockOffset, rangeStart, rangeEnd, p);
            if (repaired < 2 || !IsRunning()) break;
        }
    };
    ForEachBlock(rangeStart, rangeEnd, false, search, hand);
    SetFillSingleClick(false);
}

void ClickPopEliminatorDSP::FillPass(std::int64_t start, std::int64_t duration) {
    ResetSearch();
    BuildThresholdCurves();
    corrected_.store(0);
    rejected_.store(0);
    if (duration <= 0) return;
    std::int64_t spanStart = start;
    std::int64_t spanEnd = start + duration - 1;
    if (duration > kMaxFillSpan) {
        // A selection over the limit is cut to its middle. Were the limit 4, samples 10 to 19
        // would give middle 14 and the span 12 to 15.
        const std::int64_t middle = (spanStart + spanEnd) / 2;
        spanStart = middle - kMaxFillSpan / 2;
        spanEnd = spanStart + kMaxFillSpan - 1;
    }
    const std::int64_t span = spanEnd - spanStart + 1;

    int N = static_cast<int>(std::trunc(Value(kFFTSize)));
    if (IsOn(kAutoFFT)) {
        // The automatic size is 95 percent of the span, limited and then rounded down: 600 samples
        // give about 570, hence 512, while 10 give 9, which is raised to 16.
        const auto n = std::clamp(static_cast<std::int64_t>(0.95 * static_cast<double>(span)), kLowestAutoFillSize,
                                  kHighestAutoFillSize);
        // The largest power of two not above n.
        N = static_cast<int>(std::bit_floor(static_cast<std::uint64_t>(n)));
    }
    N = std::clamp(N, ClickPopRepair::kMinFFTSize, ClickPopRepair::kMaxFFTSize);

    const std::int32_t channels = activeChannels_;
    // The window reaches one and a half FFT sizes plus one sample past both ends of the span. For
    // a span of 1000 to 1099 and N of 64, first is 903 and count 293. As count is a distance, 294
    // samples are read, into a buffer of 301.
    const std::int64_t first = spanStart - N / 2 - N - 1;
    const std::int64_t count = spanEnd + N / 2 + N + 1 - first;
    const auto frames = static_cast<std::size_t>(count + 8);
    audio_.assign(static_cast<std::size_t>(channels) * frames, 0.0f);
    Point(audio_, frames, 0, channels_);
    const auto read = static_cast<std::int32_t>(count + 1);
    ReadStep(channels_.data(), first, read);
    for (std::int32_t c = 0; c < channels; ++c) dsp::CopyFinite(channels_[c], channels_[c], read);

    repair_.Reserve(N, span);
    for (std::int32_t c = 0; c < channels && IsRunning(); ++c)
        repair_.RepairClick(spanStart, spanEnd, N, false, 0.0, spanStart, spanEnd, channels_[c], first);
    if (IsRunning()) {
        std::array<float*, kMaxChannels> at{};
        // The span is a position in the audio, so first is subtracted to index the buffer: 1000 -
        // 903 = 97 with the numbers above.
        Point(audio_, frames, spanStart - first, at);
        WriteStep(at.data(), static_cast<std::int32_t>(span));
    }
    audio_.clear();
    audio_.shrink_to_fit();
}

} // namespace kwc::components
