#pragma once
// Factory preset rows as the host expects them to act: a preset index is
// valid when 0 <= index < count (compared unsigned, so negatives are out), and
// a row's values reach the component through SetParameterAutomated in index
// order, exactly as if the host had moved each control.
#include <cstddef>

#include "framework/Types.h"

namespace kwc::components {

inline bool IsFactoryPresetIndex(int index, std::size_t count) {
    return static_cast<std::size_t>(static_cast<unsigned>(index)) < count;
}

// The localized name of rows[index], or an empty string. Rows have a `nameKey`.
template <class Rows>
UTF16String FactoryPresetName(const Rows& rows, int index) {
    if (!IsFactoryPresetIndex(index, std::size(rows))) return {};
    return LocalizeString(rows[static_cast<std::size_t>(index)].nameKey);
}

// A preset saved by name: `apply` gets, in index order, every factory preset
// whose localized name equals `name` as UTF-16. True when any matched.
template <class Apply>
bool ApplyFactoryPresetsNamed(AudioFilter& component, const UTF16String& name, Apply apply) {
    bool found = false;
    const int count = component.GetNumFactoryPresets();
    for (int i = 0; i < count; ++i) {
        if (component.GetFactoryPresetName(i) != name) continue;
        apply(i);
        found = true;
    }
    return found;
}

template <class Values>
void ApplyFactoryPresetValues(AudioFilter& component, const Values& values) {
    int index = 0;
    for (float value : values) component.SetParameterAutomated(index++, value);
}

} // namespace kwc::components
