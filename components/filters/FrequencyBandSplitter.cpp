/*
 * Splits a selection into frequency bands, each rendered by its own Bander with its own writer.
 * Parameters are kept normalized in values_ and passed on to the bands as real values, except
 * during a settings load, when they are only stored and then replayed by FinishLoadingSettings.
 * EnabledBands decides which bands take part, and its order links writers, names and the band
 * numbers a host asks about. A run needs the reader and writers set first; OfflineRun then starts
 * the bands and notes them in started_, which the finished queries consult.
 */
#include "components/filters/FrequencyBandSplitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

// Slack for comparing normalized values, so that a switch position or an edge at Nyquist survives
// float rounding.
constexpr float kTolerance = FLT_EPSILON;

bool IsIndex(int index) { return index >= 0 && index < FrequencyBandSplitter::kParameterCount; }

int HoldIndex(int band) { return FrequencyBandSplitter::kHold + FrequencyBandSplitter::kBandStride * band; }
int LowerIndex(int band) { return FrequencyBandSplitter::kLowerEdge + FrequencyBandSplitter::kBandStride * band; }
int UpperIndex(int band) { return FrequencyBandSplitter::kUpperEdge + FrequencyBandSplitter::kBandStride * band; }

// A band edge in whole hertz for its name, within 0 .. `highest`.
std::string WholeHz(float hz, float highest) {
    // A value that is not finite shows as 0. The clamp also keeps the conversion to an unsigned
    // integer defined; it cuts off the fraction, so 1999.7 shows as 1999.
    const float shown = std::clamp(std::isfinite(hz) ? hz : 0.0f, 0.0f, std::max(highest, 0.0f));
    return std::to_string(static_cast<unsigned long>(shown));
}

} // namespace

FrequencyBandSplitter::FrequencyBandSplitter()
    : MultiChannelOfflineComponent(
          kFrequencyBandSplitterComponentID,
          LocalizeString("$$$/AudioComponents/FrequencyBandSplitterTitle=Frequency Band Splitter"), kOfflineMaxChannels) {
    // The count is read here because OnNumberOfChannelsChanged of this class cannot be reached
    // while the base is still being constructed.
    channelCount_ = static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0));
    for (Bander& band : bands_) band.SetChannelCount(static_cast<std::int32_t>(channelCount_));
    // Has to precede the preset: SetParameter looks up infos_ to turn normalized values into real
    // ones.
    SetupParameterInfos();
    // A new splitter splits as its "(Default)" preset does, at 2 kHz; with
    // every value 0 it would have no band to render.
    SetFactoryPreset(0);
}

FrequencyBandSplitter::~FrequencyBandSplitter() = default;

void FrequencyBandSplitter::SetupParameterInfos() {
    infos_.assign(kParameterCount, ParameterInfoPtr());
    auto describe = [&](int index, const UTF16String& name, float lo, float hi) {
        infos_[static_cast<std::size_t>(index)] = ParameterInfoPtr(new GenericParameterInfo(
            name, UTF16String(), zoraudiofilterhost::kParameterUnitPlain, index, lo, hi, true, false, 1, 6));
    };
    for (int b = 0; b < kBands; ++b) {
        const std::string n = std::to_string(b + 1);
        describe(HoldIndex(b), AsciiToUTF16String(("Hold" + n + "ButtonID").c_str()), 0.0f, 2.0f);
        describe(LowerIndex(b), AsciiToUTF16String(("Band" + n + "_min").c_str()), 0.0f, kFrequencyScale);
        describe(UpperIndex(b), AsciiToUTF16String(("Band" + n + "_max").c_str()), 0.0f, kFrequencyScale);
    }
    describe(kMaxFIRSize, LocalizeString("$$$/FreqBandSplitterXML/MaxFIR=Max FIR Filter Size:"),
             static_cast<float>(Bander::kShortestFIR), static_cast<float>(Bander::kLongestFIR));
}

void FrequencyBandSplitter::SetSampleRate(float rate) {
    // Refused rates, NaN among them, leave the splitter and its bands on the old rate. An
    // unchanged rate returns early too, so the bands are not set again for nothing.
    if (!std::isfinite(rate) || rate < 1.0f || rate > dsp::kHighestSampleRate || rate == GetSampleRate()) return;
    MultiChannelOfflineComponent::SetSampleRate(rate);
    // The bands take whole hertz, so a fraction is dropped here, while the base keeps the rate as
    // given.
    for (Bander& band : bands_) band.SetSampleRate(static_cast<std::int32_t>(rate));
}

bool FrequencyBandSplitter::IsOfflineProcess() const { return true; }
bool FrequencyBandSplitter::IsGenerator() const { return false; }

void FrequencyBandSplitter::SetSelectionLeft(double left) {
    MultiChannelOfflineComponent::SetSelectionLeft(left);
    for (Bander& band : bands_) band.SetSelectionLeft(left);
}

void FrequencyBandSplitter::SetCurrentDuration(double duration) {
    MultiChannelOfflineComponent::SetCurrentDuration(duration);
    for (Bander& band : bands_) band.SetCurrentDuration(duration);
    // Only the first usable duration becomes the reference for mapping positions: after 10 and
    // then 4 it is still 10. A negative or non-finite one is passed on but does not use up the
    // first place.
    if (awaitingFirstDuration_ && std::isfinite(duration) && duration >= 0.0) {
        referenceDuration_ = duration;
        awaitingFirstDuration_ = false;
    }
}

// Band 0 speaks for the whole splitter, even when it is switched off.
double FrequencyBandSplitter::GetProcessedDuration() { return static_cast<double>(bands_[0].GetDuration()); }

// Scales by processed over reference duration: with 1000 in and 500 out, position 200 becomes 100.
// A reference of 0 cannot be divided by and gives the processed duration itself.
double FrequencyBandSplitter::GetProcessedPosition(double position) {
    const double processed = GetProcessedDuration();
    return referenceDuration_ == 0.0 ? processed : processed * position / referenceDuration_;
}

double FrequencyBandSplitter::GetOriginalPosition(double position) {
    const double processed = GetProcessedDuration();
    // Nothing to be rendered maps every position to the start.
    if (referenceDuration_ == 0.0 || processed == 0.0) return 0.0;
    // The inverse of GetProcessedPosition: with 1000 in and 500 out, 100 goes back to 200.
    return referenceDuration_ * position / processed;
}

double FrequencyBandSplitter::GetProcessedScale() { return 0.0; }
int FrequencyBandSplitter::GetMaxOutputBlockSize(int frames) { return frames; }
// Delivers no frames, as the bands render through their own readers and writers once OfflineRun
// has started them.
int FrequencyBandSplitter::OfflineProcess(float**, float**, int) { return 0; }
bool FrequencyBandSplitter::OfflineProcessFinished() {
    // Only once every band has: a host that polls the whole run must not stop
    // it while a band is still rendering.
    const unsigned started = started_.load();
    // started_ has one bit per band, so a band outside the last run cannot hold up the answer.
    // With no bit set the run counts as finished.
    for (int b = 0; b < kBands; ++b)
        if ((started >> b & 1u) != 0 && !bands_[static_cast<std::size_t>(b)].IsFinished()) return false;
    return true;
}

bool FrequencyBandSplitter::OfflineProcessFinished(int band) {
    // `band` counts the enabled bands, not the raw ones: with bands 0 and 2 enabled, 1 means band
    // 2. A number outside that list counts as finished.
    const std::vector<int> enabled = EnabledBands();
    if (band < 0 || band >= static_cast<int>(enabled.size())) return true;
    const int b = enabled[static_cast<std::size_t>(band)];
    // A band the last run did not start has nothing to finish.
    return (started_.load() >> b & 1u) == 0 || bands_[static_cast<std::size_t>(b)].IsFinished();
}

void FrequencyBandSplitter::Suspend() {
    MultiChannelOfflineComponent::Suspend();
    // Every band, so that one switched off during its run is stopped too; an
    // idle band returns at once.
    for (Bander& band : bands_) band.Suspend();
}

void FrequencyBandSplitter::Resume() {
    MultiChannelOfflineComponent::Resume();
    // The top band settled first, so that it is ready when it runs.
    for (int b : EnabledBands()) bands_[static_cast<std::size_t>(b)].Resume();
}

int FrequencyBandSplitter::GetParameterCount() const { return kParameterCount; }

float FrequencyBandSplitter::GetParameter(int index) const {
    return IsIndex(index) ? values_[static_cast<std::size_t>(index)] : 0.0f;
}

ParameterInfoPtr FrequencyBandSplitter::GetParameterInfo(int index) const {
    return IsIndex(index) ? infos_[static_cast<std::size_t>(index)] : ParameterInfoPtr();
}

UTF16String FrequencyBandSplitter::GetParameterString(int index) const {
    if (!IsIndex(index)) return {};
    const float v = infos_[static_cast<std::size_t>(index)]->FromNormalized(values_[static_cast<std::size_t>(index)]);
    return zorcore::NumberToString(v, 1, 2, 0, 31);
}

void FrequencyBandSplitter::SetParameter(int index, float normalized) {
    // Nothing is stored for an index without a description, nor a value
    // that is not a number.
    if (!IsIndex(index) || !std::isfinite(normalized)) return;
    values_[static_cast<std::size_t>(index)] = normalized;
    if (IsLoadingSettings()) {
        // The FIR size is the last value a load brings.
        if (index == kMaxFIRSize) AdjustParameters();
        return;
    }
    // A new hold or edge can change which band reaches Nyquist, so the next EnabledBands has to
    // look again.
    highestBandPending_.store(true);
    // values_ keeps the normalized number; the bands work with real hertz and filter lengths.
    const float real = infos_[static_cast<std::size_t>(index)]->FromNormalized(normalized);
    if (index == kMaxFIRSize) {
        for (Bander& band : bands_) band.SetParameter(Bander::kFIRLength, real);
    } else {
        // Each band's parameters lie kBandStride apart, so the quotient is the band and the
        // remainder says which of its values is meant. The FIR size belongs to no band and must be
        // handled before this.
        Bander& band = bands_[static_cast<std::size_t>(index / kBandStride)];
        switch (index % kBandStride) {
        case kLowerEdge: band.SetParameter(Bander::kLowerEdge, real); break;
        case kUpperEdge: band.SetParameter(Bander::kUpperEdge, real); break;
        // Only a normalized Hold of 1 enables a band here. Other non-zero values switch it off,
        // yet still let EnableHighestBand pick it.
        default: band.SetEnabled(std::fabs(normalized - 1.0f) < kTolerance); break;
        }
    }
    MultiChannelOfflineComponent::SetParameter(index, normalized);
}

// Fits the stored edges below the Nyquist frequency after a load. It changes values_ alone; the
// bands learn of it when FinishLoadingSettings replays the values.
void FrequencyBandSplitter::AdjustParameters() {
    const float nyquist = Nyquist();
    // Without a rate there is no Nyquist frequency to keep below.
    if (!(nyquist > 1.0f)) return;
    int top = -1;
    // Finds the highest band with a non-zero Hold; the loop ends as soon as `top` is set. With
    // none held, no edge is touched.
    for (int b = kBands - 1; b >= 0 && top < 0; --b)
        if (std::fabs(values_[static_cast<std::size_t>(HoldIndex(b))]) >= kTolerance) top = b;
    if (top < 0) return;
    auto edge = [&](int index) -> float& { return values_[static_cast<std::size_t>(index)]; };
    edge(UpperIndex(top)) = nyquist / kFrequencyScale;
    edge(LowerIndex(top)) = std::min(edge(LowerIndex(top)), (nyquist - 1.0f) / kFrequencyScale);
    // Each band further down gets a limit 1 Hz lower, so clipped bands do not collapse onto one
    // frequency. With Nyquist at 22050 and top = 2, upper edges stop at 22049 for band 1 and 22048
    // for band 0, lower edges 1 Hz below those.
    for (int b = 0; b < top; ++b) {
        const float below = static_cast<float>(top - b);
        edge(UpperIndex(b)) = std::min(edge(UpperIndex(b)), (nyquist - below) / kFrequencyScale);
        edge(LowerIndex(b)) = std::min(edge(LowerIndex(b)), (nyquist - below - 1.0f) / kFrequencyScale);
    }
}

void FrequencyBandSplitter::EnableHighestBand() {
    // Reads and clears the flag in one step, so the search runs once after a change and not on
    // each query.
    if (!highestBandPending_.exchange(false)) return;
    const float nyquist = Nyquist() / kFrequencyScale;
    // A top band whose edge lies at or beyond Nyquist reaches it: the presets
    // store 96 kHz, which only a 192 kHz rate has as its Nyquist frequency.
    for (int b = kBands - 1; b >= 0; --b) {
        const float hold = values_[static_cast<std::size_t>(HoldIndex(b))];
        if (values_[static_cast<std::size_t>(UpperIndex(b))] > nyquist - kTolerance && std::fabs(hold) > kTolerance) {
            bands_[static_cast<std::size_t>(b)].SetEnabled(true);
            return;
        }
    }
}

// More than a query: it may first switch on the top band. Bands come in ascending order, which the
// writer list and the band names depend on.
std::vector<int> FrequencyBandSplitter::EnabledBands() {
    EnableHighestBand();
    std::vector<int> enabled;
    for (int b = 0; b < kBands; ++b)
        if (bands_[static_cast<std::size_t>(b)].IsEnabled()) enabled.push_back(b);
    return enabled;
}

int FrequencyBandSplitter::GetNumFactoryPresets() { return static_cast<int>(kFrequencyBandSplitterPresetCount); }

UTF16String FrequencyBandSplitter::GetFactoryPresetName(int index) {
    return FactoryPresetName(kFrequencyBandSplitterPresets, index);
}

void FrequencyBandSplitter::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kFrequencyBandSplitterPresets.size())) return;
    ApplyFactoryPresetValues(*this, kFrequencyBandSplitterPresets[static_cast<std::size_t>(index)].values);
}

int FrequencyBandSplitter::GetInitialDelay() const { return 0; }

AudioFilterPtr FrequencyBandSplitter::Clone() {
    AudioFilterPtr copy = MultiChannelOfflineComponent::Clone();
    if (!copy) return copy;
    const double left = GetSelectionLeft();
    const double offset = std::trunc(left);
    // The bounds lie just inside the 64-bit range, where the conversion is defined. NaN fails both
    // comparisons and gives 0.
    copy->SetCurrentOffset(offset >= -9.2e18 && offset <= 9.2e18 ? static_cast<std::int64_t>(offset) : 0);
    copy->SetSelectionLeft(left);
    copy->SetCurrentDuration(GetCurrentDuration());
    if (auto* splitter = dynamic_cast<FrequencyBandSplitter*>(copy.get())) {
        // Copied after SetCurrentDuration, which could otherwise leave the copy with the current
        // duration as its reference instead of this splitter's.
        splitter->awaitingFirstDuration_ = awaitingFirstDuration_;
        splitter->referenceDuration_ = referenceDuration_;
        // The values exactly as they are here: the settings load that copied
        // them moved edges above Nyquist.
        for (int k = 0; k < kParameterCount; ++k) splitter->SetParameter(k, values_[static_cast<std::size_t>(k)]);
        // Comes after the parameters, because setting a Hold also sets the band's switch and would
        // undo a top band that EnableHighestBand had turned on.
        for (int b = 0; b < kBands; ++b)
            splitter->bands_[static_cast<std::size_t>(b)].SetEnabled(bands_[static_cast<std::size_t>(b)].IsEnabled());
    }
    return copy;
}

void FrequencyBandSplitter::FinishLoadingSettings(bool fromLoadedSettings) {
    MultiChannelOfflineComponent::FinishLoadingSettings(fromLoadedSettings);
    // Replays a snapshot, since SetParameter writes to values_ itself. This relies on the base
    // call above having ended the load: while one is in progress, SetParameter stores values
    // without passing them to the bands.
    const std::array<float, kParameterCount> loaded = values_;
    for (int k = 0; k < kParameterCount; ++k) SetParameter(k, loaded[static_cast<std::size_t>(k)]);
    EmitChangedSignal();
}

void FrequencyBandSplitter::SetOfflineReader(OfflineReaderPtr reader) {
    MultiChannelOfflineComponent::SetOfflineReader(reader);
    // Every band, so that the top band still has it once it is settled.
    for (Bander& band : bands_) band.SetReader(reader);
}

void FrequencyBandSplitter::SetOfflineWriter(OfflineWriterPtr writer) {
    MultiChannelOfflineComponent::SetOfflineWriter(writer);
    writerPerBand_.store(false);
    // Band 0 holds the single writer even if it is off; OfflineRun hands it to the first enabled
    // band.
    bands_[0].SetWriter(writer);
}

void FrequencyBandSplitter::SetOfflineWriter(const std::vector<DefaultOfflineWriterPtr>& writers) {
    writerPerBand_.store(true);
    std::size_t k = 0;
    // Writer k goes to the k-th enabled band, so the bands must be chosen before the writers are
    // set. Surplus writers are ignored, and bands beyond the list keep what they had.
    for (int b : EnabledBands()) {
        if (k >= writers.size()) break;
        bands_[static_cast<std::size_t>(b)].SetWriter(writers[k++]);
    }
}

// Starts the enabled bands on the given range and returns false if one has no writer or fails to
// start. With no band enabled it returns true with nothing started, and the run counts as finished
// at once.
bool FrequencyBandSplitter::OfflineRun(std::int64_t start, std::int64_t length) {
    started_.store(0);
    std::vector<int> enabled = EnabledBands();
    // A host with a single writer gets the first enabled band alone (band 0,
    // unless it is switched off).
    if (!writerPerBand_.load() && !enabled.empty()) {
        const int first = enabled.front();
        enabled.assign(1, first);
        if (first != 0) bands_[static_cast<std::size_t>(first)].SetWriter(bands_[0].GetWriter());
    }
    // A band without a writer would render into nothing: nothing starts.
    for (int b : enabled)
        if (!bands_[static_cast<std::size_t>(b)].GetWriter()) return false;
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        if (!bands_[static_cast<std::size_t>(enabled[i])].Start(start, length)) {
            // All bands or none: the ones already started stop again.
            for (std::size_t j = 0; j < i; ++j) bands_[static_cast<std::size_t>(enabled[j])].Suspend();
            return false;
        }
        // Set only after a successful Start, so the finished queries wait for bands that really
        // began.
        started_.fetch_or(1u << enabled[i]);
    }
    return true;
}

void FrequencyBandSplitter::GetBandNames(std::vector<UTF16String>& names) {
    std::vector<UTF16String> list;
    // Caps the shown edges: a stored 96 kHz at a rate of 44100 reads 22050Hz. Without a rate the
    // full frequency scale is the limit.
    const float nyquist = Nyquist() > 0.0f ? Nyquist() : kFrequencyScale;
    for (int b : EnabledBands()) {
        const Bander& band = bands_[static_cast<std::size_t>(b)];
        std::string text = "(";
        text.append(WholeHz(band.GetParameter(Bander::kLowerEdge), nyquist));
        text.append("Hz - ");
        text.append(WholeHz(band.GetParameter(Bander::kUpperEdge), nyquist));
        text.append("Hz)");
        list.push_back(AsciiToUTF16String(text.c_str()));
    }
    // The caller's list is replaced in one go, so names from an earlier call do not remain.
    names.swap(list);
}

void FrequencyBandSplitter::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = channels;
    for (Bander& band : bands_) band.SetChannelCount(static_cast<std::int32_t>(channels));
}

} // namespace kwc::components
