#pragma once
// The offline engine of a generator: the library's offline protocol around a
// generator kernel, which it forwards the parameters to and which decides,
// through its preview parameter, whether the passes loop.
#include <cstdint>

#include "framework/OfflineEngineCore.h"

namespace kwc::components {

class GeneratorEngine : public OfflineEngineCore {
public:
    ~GeneratorEngine() override;

    int GetParameterCount() const { return parameterCount_; }
    int GetPreviewIndex() const { return previewIndex_; }

    // Values in the kernel's own units. Indices outside 0 .. count - 1 are
    // ignored by the setter and read as 0 (bounds 0 to 0).
    void SetParameter(int index, float value);
    float GetParameter(int index) const;
    void GetBounds(int index, float& lo, float& hi) const;
    double GetProcessedDuration() const { return KernelProcessedDuration(); }
    // The kernel renders into the caller's buffers, one per configured
    // channel. Answers the frames rendered: 0 for no buffers or no frames.
    int OfflineProcess(float** inputs, float** outputs, int frames);

protected:
    GeneratorEngine(const OfflineEngineSettings& settings, int parameterCount, int previewIndex);

    // Passes loop while the kernel's preview switch is on.
    bool IsPreviewLooping() const override;

    virtual void SetKernelParameter(int index, float value) = 0;
    virtual float KernelParameter(int index) const = 0;
    virtual void KernelBounds(int index, float& lo, float& hi) const = 0;
    virtual double KernelProcessedDuration() const = 0;
    virtual void ProcessOnCaller(float* const* inputs, float* const* outputs, int frames) = 0;

private:
    bool Known(int index) const { return index >= 0 && index < parameterCount_; }

    const int parameterCount_;
    const int previewIndex_;
};

} // namespace kwc::components
