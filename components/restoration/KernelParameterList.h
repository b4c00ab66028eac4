#pragma once
// The parameter descriptions of a component that hands every change to one
// kernel per channel. Each description converts between the host's
// normalized value and the kernel's own units; the kernel may number its
// parameters differently from the component.
#include <cstddef>
#include <vector>

#include "framework/Types.h"

namespace kwc::components {

class KernelParameterList {
public:
    // The list is built aside and swapped in whole.
    void Assign(std::vector<ParameterInfoPtr>&& infos) { infos_.swap(infos); }
    int Count() const { return static_cast<int>(infos_.size()); }
    // Empty outside 0..Count() - 1.
    ParameterInfoPtr At(int index) const {
        if (index < 0 || index >= Count()) return {};
        return infos_[static_cast<std::size_t>(index)];
    }

    // Converts `normalized` with the description of `index` and gives it to
    // every kernel as parameter `number`. False for an index without one.
    template <class Kernel>
    bool Send(Kernel* kernels, std::size_t count, int index, int number, float normalized) const {
        const ParameterInfoPtr info = At(index);
        if (!info) return false;
        const float value = info->FromNormalized(normalized);
        for (std::size_t k = 0; k < count; ++k) kernels[k].SetParameter(number, value);
        return true;
    }

    // The first kernel's parameter `number`, normalized by the description of
    // `index`; 0 without a kernel or a description.
    template <class Kernel>
    float Read(const Kernel* kernels, std::size_t count, int index, int number) const {
        const ParameterInfoPtr info = At(index);
        if (!info || count == 0) return 0.0f;
        return info->ToNormalized(kernels[0].GetParameter(number));
    }

private:
    std::vector<ParameterInfoPtr> infos_;
};

} // namespace kwc::components
