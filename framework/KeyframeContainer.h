#pragma once
// The library's keyframed control curve: a time-ordered
// set of keyframes, a default value for the curve without keyframes, an
// optional smoothing spline, two change signals and a recursive mutex.
//
// Behaviour worth knowing (see the class comments for each):
// - Values and defaults that are not finite are refused, so evaluation never
//   yields NaN or infinity; edits whose times would leave the 64-bit range are
//   refused whole, so no keyframe is lost or merged by an overflow.
// - BoostKeyframes changes only values above 0; RemoveKeyframes with from > to
//   does nothing.
// - The plain properties are written and read under the mutex (the audio thread
//   reads them in GetValues), and every signal is emitted after the mutex is
//   released, ShiftKeyframes included.
// - HasSameKeyframes never holds two containers' locks at once.
// - The spline's start point is added only when the range begins before the
//   first keyframe, its end point only when the range ends after the last one
//   (for keyframes within the range that is a point at each end the keyframes
//   do not reach; see AdjustForBezier for keyframes outside it).
#include <boost/intrusive_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Keyframe.h"
#include "zorcore/RefCounted.h"
#include "zorcore/Strings.h"

namespace dsp {
class CBezier;
}

namespace kwc {

// Always owned through an intrusive_ptr (the destructor is protected): the
// signals hand their slots a counted reference to the container, so a container
// whose count is still 0 would be destroyed by its own announcement.
class KeyframeContainer : public zorcore::RefCountedObject {
public:
    using Ptr = boost::intrusive_ptr<KeyframeContainer>;
    using KeyframesChangedSignal = boost::signals2::signal<void(Ptr, bool)>;
    using DefaultValueChangedSignal = boost::signals2::signal<void(Ptr)>;
    using const_iterator = KeyframeSet::const_iterator;
    using const_reverse_iterator = KeyframeSet::const_reverse_iterator;

    static constexpr float kInitialDefaultValue = 1.0f;

    KeyframeContainer();
    // The copy gets the source's keyframes and properties, no spline yet,
    // `modified` set, signals without slots and a mutex of its own. The source is
    // locked while it is read.
    KeyframeContainer(const KeyframeContainer& other);
    // Takes the source's keyframes and properties; keeps this container's signals,
    // their connections and its mutex; drops the spline and sets `modified`.
    KeyframeContainer& operator=(const KeyframeContainer& other);

    // Virtual operations in the host's slot order.
    virtual void Dispose();
    virtual bool GetFirstKeyframe(std::int64_t* time, float* value) const;
    virtual bool GetLastKeyframe(std::int64_t* time, float* value) const;
    virtual bool GetPrevKeyframe(std::int64_t t, Keyframe& out) const;
    virtual bool GetNextKeyframe(std::int64_t t, Keyframe& out) const;
    virtual bool RemoveKeyframe(Keyframe k);
    virtual bool RemoveKeyframeAt(std::int64_t t);
    // Nothing at all when from > to.
    virtual void RemoveKeyframes(std::int64_t from, std::int64_t to, bool shift);
    // A value that is not finite is refused: nothing changes.
    virtual void InsertKeyframe(std::int64_t time, float value, bool hold, bool userFlag);
    virtual void InsertKeyframe(const Keyframe& k);
    virtual void InsertKeyframeAt(std::int64_t t, bool hold, bool userFlag);
    virtual bool HasKeyframeAt(std::int64_t t) const;
    // A value that is not finite is refused.
    virtual void Flatten(float v);
    // Only values above 0 change; a dB that is not finite changes nothing.
    virtual void BoostKeyframes(float dB);
    // A delta that is not finite changes nothing.
    virtual void OffsetKeyframes(float delta, std::int64_t from, std::int64_t to);
    virtual void GetTrimmedKeyframes(std::int64_t from, std::int64_t to, KeyframeSet& out) const;
    // Refused (no change, no signal) when a moved time would leave the 64-bit range.
    virtual void ShiftKeyframes(std::int64_t position, std::int64_t delta);
    // All or nothing: refused when low or high or a resulting value is not
    // finite, or when a moved time would leave the 64-bit range.
    virtual void MergeKeyframes(const KeyframeSet& src, std::int64_t offset, float low, float high);
    virtual void CleanupKeyframes(std::int64_t from, std::int64_t to);
    virtual float GetValue(std::int64_t t) const;
    // False, writing nothing, for count ≤ 0 or a null out.
    virtual bool GetValues(std::int64_t start, std::int64_t count, float* out) const;
    virtual float InterpolateValue(const Keyframe& a, const Keyframe& b, const std::int64_t& t) const;

    // Plain properties (under the mutex, see the file comment).
    zorcore::UTF16String GetName() const;
    void SetName(const zorcore::UTF16String& name);
    std::uint32_t GetType() const;
    void SetType(std::uint32_t type);
    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly);
    float GetDefaultValue() const;
    bool AreSplinesEnabled() const;
    std::int64_t GetSampleLeft() const;
    std::int64_t GetSampleWidth() const;
    std::int32_t GetCount() const;
    bool IsEmpty() const;
    void SetModified();
    bool IsModified() const; // ours, for tests

    // Unlocked: the caller keeps other threads from editing while it iterates.
    const_iterator Begin() const { return keyframes_.cbegin(); }
    const_iterator End() const { return keyframes_.cend(); }
    const_reverse_iterator RBegin() const { return keyframes_.crbegin(); }
    const_reverse_iterator REnd() const { return keyframes_.crend(); }

    KeyframesChangedSignal& GetKeyframesChangedSignal() { return keyframesChanged_; }
    DefaultValueChangedSignal& GetDefaultValueChangedSignal() { return defaultValueChanged_; }

    // Queries.
    bool GetKeyframe(std::int64_t t, Keyframe& out) const;
    const_iterator GetKeyframe(std::int64_t t, float v) const;
    bool HasSameKeyframes(const KeyframeContainer& other) const;
    void GetKeyframes(KeyframeSet& out) const;
    void GetKeyframes(KeyframeSet& out, std::int64_t from, std::int64_t to) const;

    // Edits.
    void Clear();
    // Refused whole (no change, no signal) when a keyframe's value is not finite.
    void SetKeyframes(const KeyframeSet& s, bool flag);
    // Exchanges all keyframes for s in one step under the lock, silently: for an
    // owner that rebuilds the whole curve and announces the change its own way.
    // An evaluating thread sees the old curve or the new one, never a curve
    // half cleared and refilled. Refused whole when a value is not finite.
    void ReplaceKeyframes(KeyframeSet s);
    // A value that is not finite is refused.
    void SetDefaultValue(float v);
    void EnableSplines(bool on);
    void SetSampleRange(std::int64_t left, std::int64_t width);

    bool CanShowSplines() const;

protected:
    ~KeyframeContainer() override;

    bool AdjustForBezier() const;
    const dsp::CBezier* GetBezier() const;
    void SendKeyframesChangedSignal(bool flag);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    // The linear block evaluation of GetValues; the caller holds the lock.
    void FillLinear(std::int64_t start, std::int64_t count, float* out) const;

    KeyframeSet keyframes_;
    zorcore::UTF16String name_;
    mutable std::unique_ptr<dsp::CBezier> bezier_;
    std::uint32_t type_ = 0;
    bool splinesEnabled_ = false;
    mutable bool modified_ = false;
    bool readOnly_ = false;
    float defaultValue_ = kInitialDefaultValue;
    KeyframesChangedSignal keyframesChanged_;
    DefaultValueChangedSignal defaultValueChanged_;
    std::int64_t sampleLeft_ = 0;
    std::int64_t sampleWidth_ = 0;
    mutable std::recursive_mutex mutex_;
    // Control points of the spline, kept so that a rebuild allocates only when
    // the number of keyframes grows.
    mutable std::vector<double> controlPoints_;
};

} // namespace kwc
