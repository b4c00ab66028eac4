/*
 * Checks parameter indices in one place, so the kernel hooks are called from here only with 0 to
 * parameterCount_ - 1, and passes the host's render call on to ProcessOnCaller.
 */
#include "components/generators/GeneratorEngine.h"

namespace kwc::components {

namespace {
constexpr float kPreviewOn = 0.5f;
} // namespace

GeneratorEngine::GeneratorEngine(const OfflineEngineSettings& settings, int parameterCount, int previewIndex)
    : OfflineEngineCore(settings), parameterCount_(parameterCount), previewIndex_(previewIndex) {}

GeneratorEngine::~GeneratorEngine() = default;

void GeneratorEngine::SetParameter(int index, float value) {
    if (Known(index)) SetKernelParameter(index, value);
}

float GeneratorEngine::GetParameter(int index) const { return Known(index) ? KernelParameter(index) : 0.0f; }

void GeneratorEngine::GetBounds(int index, float& lo, float& hi) const {
    lo = hi = 0.0f;
    if (Known(index)) KernelBounds(index, lo, hi);
}

int GeneratorEngine::OfflineProcess(float** inputs, float** outputs, int frames) {
    if (!outputs || frames <= 0) return 0;
    ProcessOnCaller(inputs, outputs, frames);
    return frames;
}

// A preview index out of range reads as 0 and so means no looping; a value of exactly 0.5 counts
// as on.
bool GeneratorEngine::IsPreviewLooping() const { return GetParameter(previewIndex_) >= kPreviewOn; }

} // namespace kwc::components
