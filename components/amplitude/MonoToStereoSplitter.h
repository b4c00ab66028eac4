#pragma once
#include "framework/Types.h"

namespace kwc::components {

// Copies a mono input to both channels of a stereo output.
class MonoToStereoSplitter : public AudioFilter {
public:
    MonoToStereoSplitter();
    ~MonoToStereoSplitter() override;
    void Process(float** inputs, float** outputs, int frames) override;
};

} // namespace kwc::components
