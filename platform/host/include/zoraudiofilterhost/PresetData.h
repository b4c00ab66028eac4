/*
 * Holds one saved state of a filter in one of four forms, along with a version. The type says
 * which field a loader should read; the fields are independent, so setting one neither changes the
 * type nor clears the others. The custom section is owned through a unique pointer, and so copies
 * go through SetDataFromExistingPreset, which duplicates it. Clear, SetDataFromExistingPreset and
 * operator== each list all the fields, and a new field must be added to all three.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zorcore/PropList.h"
#include "zorcore/Strings.h"

namespace zoraudiofilterhost {

enum PresetType {
    kPresetTypeParamList = 0,
    kPresetTypeChunk = 1,
    kPresetTypeFactory = 2,
    kPresetTypeCustom = 3,
};

// A preset or saved settings: a parameter list, a chunk of bytes, a factory
// preset's name, or a custom property-list section.
class PresetData {
public:
    PresetData() = default;
    PresetData(const PresetData& other) { SetDataFromExistingPreset(other); }
    PresetData& operator=(const PresetData& other) {
        if (this != &other) SetDataFromExistingPreset(other);
        return *this;
    }
    PresetData(PresetData&&) noexcept = default;
    PresetData& operator=(PresetData&&) noexcept = default;

    const std::vector<float>& GetParamList() const { return params_; }
    void SetParamList(const std::vector<float>& params) { params_ = params; }
    float GetVersion() const { return version_; }
    void SetVersion(float version) { version_ = version; }
    int GetPresetType() const { return type_; }
    void SetPresetType(int type) { type_ = type; }
    const zorcore::UTF16String& GetFactoryPresetName() const { return factoryName_; }
    void SetFactoryPresetName(const zorcore::UTF16String& name) { factoryName_ = name; }

    const std::vector<std::uint8_t>& GetChunkData() const { return chunk_; }
    void SetChunkData(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // A null pointer empties the chunk whatever the size, since the end then equals the start;
        // data must not point into this preset's own chunk, which assign may overwrite while
        // reading.
        chunk_.assign(bytes, bytes + (bytes ? size : 0));
    }

    // The custom section; null when the preset has none.
    zorcore::proplist::PropList* GetCustomDataSection() const { return custom_.get(); }
    // Creates the custom section when missing and returns it.
    zorcore::proplist::PropList& EnsureCustomDataSection() {
        // An existing section is kept, so pointers from GetCustomDataSection stay good until the
        // section is removed, cleared or replaced by assignment.
        if (!custom_) custom_ = std::make_unique<zorcore::proplist::PropList>();
        return *custom_;
    }
    void RemoveCustomDataSection() { custom_.reset(); }

    void Clear() {
        params_.clear();
        version_ = 0;
        type_ = kPresetTypeParamList;
        factoryName_.clear();
        chunk_.clear();
        custom_.reset();
    }

    void SetDataFromExistingPreset(const PresetData& other) {
        params_ = other.params_;
        version_ = other.version_;
        type_ = other.type_;
        factoryName_ = other.factoryName_;
        chunk_ = other.chunk_;
        // The section gets its own PropList object, so the two presets never share or free the
        // same one.
        custom_ = other.custom_ ? std::make_unique<zorcore::proplist::PropList>(*other.custom_) : nullptr;
    }

    bool operator==(const PresetData& other) const {
        // Two missing sections are equal, but a missing one and an existing empty one are not.
        const bool customEqual = (!custom_ && !other.custom_) ||
                                 (custom_ && other.custom_ && *custom_ == *other.custom_);
        return params_ == other.params_ && version_ == other.version_ && type_ == other.type_ &&
               factoryName_ == other.factoryName_ && chunk_ == other.chunk_ && customEqual;
    }

private:
    std::vector<float> params_;
    float version_ = 0;
    int type_ = kPresetTypeParamList;
    zorcore::UTF16String factoryName_;
    std::vector<std::uint8_t> chunk_;
    std::unique_ptr<zorcore::proplist::PropList> custom_;
};

} // namespace zoraudiofilterhost
