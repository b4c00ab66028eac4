#pragma once
// A component's own parameter descriptions, one per index from 0, for the
// components that answer parameter questions from a list rather than from the
// base's map. Every lookup is bounds-checked: an index without a description
// gives an empty pointer and converts nothing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "framework/Types.h"

namespace kwc::components {

class ParameterList {
public:
    ParameterInfoPtr Find(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= list_.size()) return {};
        return list_[static_cast<std::size_t>(index)];
    }
    std::size_t Size() const { return list_.size(); }
    // Takes a list built aside, so the member never holds half a list.
    void Replace(std::vector<ParameterInfoPtr> list) { list_.swap(list); }

    // A host value as a value in the description's units. The normalized
    // value is limited to 0..1 first (into `normalized`), so nothing beyond
    // the described range gets through. False, with nothing converted, for an
    // index without a description or a value that is not a number.
    bool FromNormalized(int index, float& normalized, float& value) const {
        const ParameterInfoPtr info = Find(index);
        if (!info || std::isnan(normalized)) return false;
        normalized = std::clamp(normalized, 0.0f, 1.0f);
        value = info->FromNormalized(normalized);
        return true;
    }
    // 0 for an index without a description.
    float ToNormalized(int index, float value) const {
        const ParameterInfoPtr info = Find(index);
        return info ? info->ToNormalized(value) : 0.0f;
    }

private:
    std::vector<ParameterInfoPtr> list_;
};

} // namespace kwc::components
