#include "components/reverb/ButterworthFilter_impl.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace kwc::components {

ButterworthFilter::~ButterworthFilter() = default;

ButterworthFilter* ButterworthFilter::Create() { return new (std::nothrow) ButterworthFilter_impl(); }

ButterworthFilter_impl::ButterworthFilter_impl() = default;
ButterworthFilter_impl::~ButterworthFilter_impl() = default;

bool ButterworthFilter_impl::Designable(double& f, double f2, int type) {
    f = std::min(f, IIRFilter_impl::kHighestFrequency);
    if (!(f > 0.0)) return false; // NaN too
    if (type == kBandPass || type == kBandStop) return f2 > f && f2 <= 0.5;
    return true;
}

void ButterworthFilter_impl::Design(double f, double f2, int type, int order) {
    if (type < kLowPass || type > kBandStop) type = kLowPass;
    silent_ = !Designable(f, f2, type);
    order = std::max(order, 1); // an order of 0 or less is the first
    // An impossible design still fixes the type, order and sections; its
    // frequencies do not matter since it outputs silence.
    cascade_.Design(silent_ ? 0.25 : f, silent_ ? 0.375 : f2, type, order);
    designed_ = true;
}

void ButterworthFilter_impl::Redesign(double f, double f2, bool ramp, int rampSamples) {
    if (!designed_ || !Designable(f, f2, cascade_.GetType())) return;
    if (silent_) ramp = false; // nothing to glide from
    cascade_.SetFrequencies(f, f2, ramp, rampSamples);
    silent_ = false;
}

void ButterworthFilter_impl::Process(float* samples, int count, int stride) {
    if (!designed_ || samples == nullptr || count <= 0) return;
    if (silent_) {
        for (int n = 0; n < count; ++n) samples[static_cast<std::ptrdiff_t>(n) * stride] = 0.0f;
        return;
    }
    cascade_.ProcessBuffer(samples, count, stride);
}

double ButterworthFilter_impl::ProcessSample(double x) {
    if (!designed_ || silent_) return 0.0;
    return cascade_.ProcessSample(x);
}

} // namespace kwc::components
