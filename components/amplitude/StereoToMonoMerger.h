#pragma once
#include "framework/Types.h"

namespace kwc::components {

// Mixes a stereo input down to one channel at half the sum.
class StereoToMonoMerger : public AudioFilter {
public:
    StereoToMonoMerger();
    ~StereoToMonoMerger() override;
    void Process(float** inputs, float** outputs, int frames) override;
};

} // namespace kwc::components
