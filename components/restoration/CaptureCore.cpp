#include "components/restoration/CaptureCore.h"

#include <mutex>
#include <new>

#include "dsp/restoration/CaptureNoisePrint.h"
#include "framework/DSPKernelFactory.h"

namespace kwc::components::nonoise {

namespace {

struct CaptureCoreState {
    std::mutex mutex;
    CNoNoisePtr core; // released when the library unloads, if still set
};

CaptureCoreState& State() {
    static CaptureCoreState state;
    return state;
}

// The analyzer holds a reference to the core whose record it writes into, so
// that releasing the capture core while a capture runs cannot free the record
// under it. The reference goes before the base is destroyed, which is safe:
// the base never touches the record on its way out.
class CoreCaptureNoisePrint : public dsp::nonoise::CaptureNoisePrint {
public:
    explicit CoreCaptureNoisePrint(const CNoNoisePtr& core)
        : dsp::nonoise::CaptureNoisePrint(core->GetNoNoise()), core_(core) {}

private:
    CNoNoisePtr core_;
};

} // namespace

CNoNoisePtr GetInstance() {
    CaptureCoreState& s = State();
    std::lock_guard lock(s.mutex);
    return s.core;
}

} // namespace kwc::components::nonoise

namespace kwc {

using components::nonoise::CNoNoise;
using components::nonoise::CNoNoisePtr;

bool RegisterNoNoiseAnalyzer() {
    CNoNoisePtr fresh(new CNoNoise);
    CNoNoisePtr previous;
    {
        auto& s = components::nonoise::State();
        std::lock_guard lock(s.mutex);
        previous.swap(s.core);
        s.core = fresh;
    }
    DSPKernelFactory::AddAnalyzerCreator(components::nonoise::kCaptureNoisePrintAnalyzerName,
                                         &CreateCaptureNoisePrintAnalyzer);
    return true;
}

void ReleaseNoNoiseInstance() {
    CNoNoisePtr previous;
    auto& s = components::nonoise::State();
    std::lock_guard lock(s.mutex);
    previous.swap(s.core);
}

dsp::DSPAnalyzer* CreateCaptureNoisePrintAnalyzer(float, int channels) {
    if (channels < 1 || channels > CNoNoise::kMaxChannels) return nullptr;
    const CNoNoisePtr core = components::nonoise::GetInstance();
    if (!core) return nullptr;
    try {
        core->SetChannelCount(static_cast<short>(channels));
        return new components::nonoise::CoreCaptureNoisePrint(core);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace kwc
