/*
 * Learns a print from a recording and gives it to one of two component types. AdoptNoisePrint
 * checks the type, reads the file and compares its channels and rate with the component's, then
 * calls the matching capture function. Each of those copies settings from the component into a
 * capture core, makes an analyzer by name, feeds it the recording and has the core copy the result
 * before the component receives it. The component is changed only in that last step, so a reported
 * failure leaves it with the print it had.
 */
#include "NoisePrint.h"

#include <limits>
#include <memory>
#include <vector>

#include "AudioFile.h"
#include "components/restoration/CaptureCore.h"
#include "components/restoration/DynamicNoiseRemoval.h"
#include "components/restoration/NoNoise.h"
#include "dsp/restoration/CaptureNoisePrint.h"
#include "dsp/restoration/DNZNoisePrint.h"
#include "framework/DSPKernelFactory.h"

namespace kwchost {

namespace {

using kwc::components::DynamicNoiseRemoval;
using kwc::components::NoNoise;
using kwc::components::nonoise::CNoNoise;

bool CaptureForNoNoise(NoNoise& component, const AudioBuffer& noise, std::string& error) {
    const kwc::components::nonoise::CNoNoisePtr core = kwc::components::nonoise::GetInstance();
    if (!core) {
        error = "the library has no noise-print capture core";
        return false;
    }
    // The print is captured at the component's FFT size, so that handing it
    // over does not reallocate it away.
    core->SetParameter(CNoNoise::kFFTSize, component.GetParameter(CNoNoise::kFFTSize));
    const int channels = noise.ChannelCount();
    // The settings go into the core before the analyzer is made, because its FFT size is read
    // straight afterwards to judge the recording's length.
    std::unique_ptr<dsp::DSPAnalyzer> made(kwc::DSPKernelFactory::CreateAnalyzer(
        kwc::components::nonoise::kCaptureNoisePrintAnalyzerName, static_cast<float>(noise.sampleRate), channels));
    // The cast gives null both for an analyzer of another type and for none at all, so one test
    // covers the two. `made` keeps ownership and frees the analyzer on return.
    auto* capture = dynamic_cast<dsp::nonoise::CaptureNoisePrint*>(made.get());
    if (!capture || capture->GetFFTSize() < 1) {
        error = "the noise-print capture analyzer is not available for " + std::to_string(channels) + " channel(s)";
        return false;
    }
    if (noise.FrameCount() < capture->GetFFTSize()) {
        error = "the noise print is shorter than one analysis frame (" + std::to_string(capture->GetFFTSize()) +
                " frames)";
        return false;
    }
    std::vector<const float*> in;
    for (const auto& c : noise.channels) in.push_back(c.data());
    constexpr std::int64_t kChunk = 1 << 16;
    for (std::int64_t start = 0; start < noise.FrameCount(); start += kChunk) {
        // Analyze takes an int count, so the recording goes in pieces: 150000 frames are passed as
        // 65536, 65536 and 18928.
        const int n = static_cast<int>(std::min(kChunk, noise.FrameCount() - start));
        std::vector<const float*> at;
        for (const float* p : in) at.push_back(p + start);
        capture->Analyze(at.data(), n);
    }
    // One entry per channel, all 1, so no channel is singled out when the result is copied.
    const std::vector<int> mask(static_cast<std::size_t>(channels), 1);
    core->CopyCaptureResult(mask.data(), channels);
    component.SetNoNoise(core);
    return true;
}

// The sound print is learned from the whole recording at once, with the
// component's own settings (frame size, interval, template counts, power).
bool CaptureForSoundRemover(DynamicNoiseRemoval& component, const AudioBuffer& sound, std::string& error) {
    namespace core = kwc::components::DynamicNoiseRemovalCore;
    const kwc::components::DynamicNoiseRemovalCorePtr capture = core::GetInstance();
    // Every parameter is copied as read, with no conversion, before the analyzer is created.
    for (int i = 0; i < DynamicNoiseRemoval::kParameterCount; ++i) capture->SetParameter(i, component.GetParameter(i));
    const int channels = sound.ChannelCount();
    std::unique_ptr<dsp::DSPAnalyzer> made(kwc::DSPKernelFactory::CreateAnalyzer(
        core::kCaptureNoisePrintAnalyzerName, static_cast<float>(sound.sampleRate), channels));
    auto* analyzer = dynamic_cast<dsp::dnz::DNZNoisePrint*>(made.get());
    if (!analyzer || analyzer->GetFFTSize() < 1) {
        error = "the sound-print capture analyzer is not available for " + std::to_string(channels) + " channel(s)";
        return false;
    }
    // The upper bound exists because the whole recording goes to Analyze in one call, whose frame
    // count is an int.
    if (sound.FrameCount() < analyzer->GetFFTSize() ||
        sound.FrameCount() > std::numeric_limits<int>::max()) {
        error = "the sound print must be between one analysis frame (" + std::to_string(analyzer->GetFFTSize()) +
                " frames) and 2^31 frames long";
        return false;
    }
    std::vector<const float*> in;
    for (const auto& c : sound.channels) in.push_back(c.data());
    analyzer->Analyze(in.data(), static_cast<int>(sound.FrameCount()));
    // Whether anything was learned shows only after the analysis. Stopping here keeps an empty
    // print from replacing the one the component holds.
    if (capture->GetNoiseLength() == 0) {
        error = "no sound print could be learned from the recording";
        return false;
    }
    const std::vector<int> mask(static_cast<std::size_t>(channels), 1);
    capture->CopyCaptureResult(mask.data(), channels);
    component.SetDynamicNoiseRemoval(capture);
    return true;
}

} // namespace

bool AdoptNoisePrint(kwc::AudioFilter& component, const std::string& path, std::string& error) {
    auto* noNoise = dynamic_cast<NoNoise*>(&component);
    auto* soundRemover = dynamic_cast<DynamicNoiseRemoval*>(&component);
    // Checked before the file is opened, so a component of the wrong type is refused without
    // reading a possibly long recording.
    if (!noNoise && !soundRemover) {
        error = "--noise-print: the component takes no noise print";
        return false;
    }
    AudioBuffer noise;
    if (!ReadAudioFile(path, noise, error)) {
        error = "--noise-print: " + error;
        return false;
    }
    if (noise.ChannelCount() != component.GetNumberOfInputChannels()) {
        error = "--noise-print: " + path + " has " + std::to_string(noise.ChannelCount()) +
                " channel(s), the input " + std::to_string(component.GetNumberOfInputChannels());
        return false;
    }
    // A print is tied to its rate: bin k of an FFT of size N lies at k * rate / N Hz, so at
    // another rate the same bins would stand for other frequencies.
    if (static_cast<float>(noise.sampleRate) != component.GetSampleRate()) {
        error = "--noise-print: " + path + " is at " + std::to_string(noise.sampleRate) + " Hz, the input at " +
                std::to_string(static_cast<int>(component.GetSampleRate())) + " Hz";
        return false;
    }
    // When noNoise is null, the test above guarantees that soundRemover is not, so the dereference
    // in the second branch holds.
    if (noNoise ? !CaptureForNoNoise(*noNoise, noise, error) : !CaptureForSoundRemover(*soundRemover, noise, error)) {
        error = "--noise-print: " + error;
        return false;
    }
    return true;
}

} // namespace kwchost
