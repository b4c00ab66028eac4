/*
 * Describes a parameter to the host and converts its values between the host's normalized form and
 * the engine's. The conversions and capability queries are virtual with working defaults, so a
 * subclass replaces just what differs. GetParameterString reads its value through FromNormalized,
 * which means a changed mapping also changes the text.
 */
#pragma once
#include "zorcore/RefCounted.h"
#include "zorcore/Strings.h"

namespace zoraudiofilterhost {

enum AudioFilterParameterInfoUnit {
    kParameterUnitPlain = 0,
    kParameterUnitHertz = 1,
    kParameterUnitDecibel = 2,
    kParameterUnitSwitch = 3,
    kParameterUnit4 = 4,
    kParameterUnit5 = 5,
};

// The host's description of one parameter: name, unit, exposure, and the
// mapping between normalized host values and the values the engine uses.
class AudioFilterParameterInfo : public zorcore::RefCountedObject {
public:
    AudioFilterParameterInfo(const zorcore::UTF16String& name, const zorcore::UTF16String& unitLabel,
                             AudioFilterParameterInfoUnit unit)
        : name_(name), unitLabel_(unitLabel), unit_(unit) {}
    ~AudioFilterParameterInfo() override = default;

    // The default mapping is the identity, so 0.25 stays 0.25 both ways; a subclass that overrides
    // one direction must override the other as its inverse, or values drift on a round trip.
    virtual float ToNormalized(float value) const { return value; }
    virtual float FromNormalized(float normalized) const { return normalized; }
    virtual bool CanRamp() const { return true; }
    virtual bool CanBeAutomated() const { return true; }
    virtual bool SupportsStringForArbitraryValues() const { return false; }
    virtual zorcore::UTF16String GetParameterString(float normalized) const;
    virtual int GetStepCount() const { return 0; }

    void SetExposed(bool exposed) { exposed_ = exposed; }
    bool IsExposed() const { return exposed_; }
    void SetName(const zorcore::UTF16String& name) { name_ = name; }
    const zorcore::UTF16String& GetName() const { return name_; }
    const zorcore::UTF16String& GetUnitLabel() const { return unitLabel_; }
    AudioFilterParameterInfoUnit GetUnit() const { return unit_; }

private:
    zorcore::UTF16String name_;
    zorcore::UTF16String unitLabel_;
    AudioFilterParameterInfoUnit unit_;
    bool exposed_ = true;
};

} // namespace zoraudiofilterhost
