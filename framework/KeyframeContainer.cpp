/*
 * Holds a control curve as keyframes sorted by time, edits it, and evaluates it at one sample or
 * over a block. Methods lock one mutex and call each other while holding it, so that mutex has to
 * be recursive. Edits set a modified flag; with splines on, the next evaluation goes through
 * AdjustForBezier, which rebuilds the spline from the keyframes and clears the flag. Where no
 * spline results, evaluation falls back to straight lines, and to the default value for an empty
 * curve. Change signals are sent by a few of the setters, after they unlock, so that slots can
 * call back in.
 */
#include "framework/KeyframeContainer.h"

#include <algorithm>
#include <boost/function.hpp>
#include <cmath>
#include <limits>

#include "dsp/core/CBezier.h"
#include "zorcore/Threads.h"

namespace kwc {

namespace {

// Time arithmetic is done one size up, so that no edit or evaluation overflows
// a 64-bit sample position.
using WideTime = __int128;

constexpr WideTime kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr WideTime kMaxTime = std::numeric_limits<std::int64_t>::max();

// Tells whether a time computed in 128 bits can be stored in a keyframe again.
bool FitsTime(WideTime t) { return t >= kMinTime && t <= kMaxTime; }

// Changes the non-key fields of the keyframe at `it` without allocating: the
// node is taken out and put back at its own place.
template <typename Change>
void ModifyInPlace(KeyframeSet& set, KeyframeSet::iterator it, Change change) {
    // The successor is taken first, since extracting the node invalidates `it`. It serves as the
    // hint for putting the node back, which is right as long as the change leaves the time alone.
    // Callers that loop must fetch their iterator anew afterwards.
    const auto next = std::next(it);
    auto node = set.extract(it);
    change(node.value());
    set.insert(next, std::move(node));
}

// Largest block handed to the spline at once (its count is a 32-bit int).
constexpr std::int64_t kMaxSplineBlock = std::int64_t{1} << 30;

} // namespace

// ---------------------------------------------------------------------------
// Lifetime and copying

KeyframeContainer::KeyframeContainer() = default;

// Copies the curve and its settings, but neither the slots connected to the other container nor
// its spline, which is built again when first needed.
KeyframeContainer::KeyframeContainer(const KeyframeContainer& other) : RefCountedObject(other) {
    Lock lock(other.mutex_);
    keyframes_ = other.keyframes_;
    name_ = other.name_;
    type_ = other.type_;
    splinesEnabled_ = other.splinesEnabled_;
    readOnly_ = other.readOnly_;
    defaultValue_ = other.defaultValue_;
    sampleLeft_ = other.sampleLeft_;
    sampleWidth_ = other.sampleWidth_;
    modified_ = true;
}

// Slots connected to this container stay connected, and no signal tells them of the new contents.
// Assigning a container to itself works, since the copy is complete before anything is replaced.
KeyframeContainer& KeyframeContainer::operator=(const KeyframeContainer& other) {
    // Copy the source under its lock, then exchange under ours: the two locks are
    // never held together, so two threads assigning crosswise cannot deadlock.
    KeyframeSet keyframes;
    zorcore::UTF16String name;
    std::uint32_t type;
    bool splinesEnabled;
    bool readOnly;
    float defaultValue;
    std::int64_t sampleLeft;
    std::int64_t sampleWidth;
    {
        Lock lock(other.mutex_);
        keyframes = other.keyframes_;
        name = other.name_;
        type = other.type_;
        splinesEnabled = other.splinesEnabled_;
        readOnly = other.readOnly_;
        defaultValue = other.defaultValue_;
        sampleLeft = other.sampleLeft_;
        sampleWidth = other.sampleWidth_;
    }
    Lock lock(mutex_);
    keyframes_.swap(keyframes);
    name_.swap(name);
    type_ = type;
    splinesEnabled_ = splinesEnabled;
    readOnly_ = readOnly;
    defaultValue_ = defaultValue;
    sampleLeft_ = sampleLeft;
    sampleWidth_ = sampleWidth;
    // The spline belongs to the old keyframes, so it is dropped and built again on demand.
    bezier_.reset();
    modified_ = true;
    return *this;
}

KeyframeContainer::~KeyframeContainer() {
    {
        Lock lock(mutex_);
        keyframes_.clear();
        bezier_.reset();
    }
    keyframesChanged_.disconnect_all_slots();
    defaultValueChanged_.disconnect_all_slots();
}

// Releases the keyframes and the spline but keeps the name, type, range, default value and
// connected slots, so the container then evaluates to its default value.
void KeyframeContainer::Dispose() {
    Lock lock(mutex_);
    keyframes_.clear();
    bezier_.reset();
    modified_ = true;
}

// ---------------------------------------------------------------------------
// Plain properties

zorcore::UTF16String KeyframeContainer::GetName() const {
    Lock lock(mutex_);
    return name_;
}

void KeyframeContainer::SetName(const zorcore::UTF16String& name) {
    Lock lock(mutex_);
    name_ = name;
}

std::uint32_t KeyframeContainer::GetType() const {
    Lock lock(mutex_);
    return type_;
}

void KeyframeContainer::SetType(std::uint32_t type) {
    Lock lock(mutex_);
    type_ = type;
}

bool KeyframeContainer::IsReadOnly() const {
    Lock lock(mutex_);
    return readOnly_;
}

void KeyframeContainer::SetReadOnly(bool readOnly) {
    Lock lock(mutex_);
    readOnly_ = readOnly;
}

float KeyframeContainer::GetDefaultValue() const {
    Lock lock(mutex_);
    return defaultValue_;
}

bool KeyframeContainer::AreSplinesEnabled() const {
    Lock lock(mutex_);
    return splinesEnabled_;
}

std::int64_t KeyframeContainer::GetSampleLeft() const {
    Lock lock(mutex_);
    return sampleLeft_;
}

std::int64_t KeyframeContainer::GetSampleWidth() const {
    Lock lock(mutex_);
    return sampleWidth_;
}

std::int32_t KeyframeContainer::GetCount() const {
    Lock lock(mutex_);
    const auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // A count beyond a 32-bit integer is reported as the largest such integer and does not wrap.
    return static_cast<std::int32_t>(std::min(keyframes_.size(), limit));
}

bool KeyframeContainer::IsEmpty() const {
    Lock lock(mutex_);
    return keyframes_.empty();
}

void KeyframeContainer::SetModified() {
    Lock lock(mutex_);
    modified_ = true;
}

// AdjustForBezier clears this flag when it rebuilds, so with splines on even a read such as
// GetValue can turn it back to false. With splines off it stays set.
bool KeyframeContainer::IsModified() const {
    Lock lock(mutex_);
    return modified_;
}

// ---------------------------------------------------------------------------
// Queries

bool KeyframeContainer::GetFirstKeyframe(std::int64_t* time, float* value) const {
    // On a null pointer or an empty curve the outputs are left as they were.
    if (time == nullptr || value == nullptr) return false;
    Lock lock(mutex_);
    if (keyframes_.empty()) return false;
    *time = keyframes_.begin()->time;
    *value = keyframes_.begin()->value;
    return true;
}

bool KeyframeContainer::GetLastKeyframe(std::int64_t* time, float* value) const {
    if (time == nullptr || value == nullptr) return false;
    Lock lock(mutex_);
    if (keyframes_.empty()) return false;
    *time = keyframes_.rbegin()->time;
    *value = keyframes_.rbegin()->value;
    return true;
}

bool KeyframeContainer::GetPrevKeyframe(std::int64_t t, Keyframe& out) const {
    Lock lock(mutex_);
    // A keyframe exactly at t counts as previous, and GetNextKeyframe counts it as next. With
    // keyframes at 100 and 200, time 150 gives 100 here and 200 there, while time 200 gives 200
    // from both.
    const auto it = keyframes_.upper_bound(t);
    if (it == keyframes_.begin()) return false;
    out = *std::prev(it);
    return true;
}

bool KeyframeContainer::GetNextKeyframe(std::int64_t t, Keyframe& out) const {
    Lock lock(mutex_);
    const auto it = keyframes_.lower_bound(t);
    if (it == keyframes_.end()) return false;
    out = *it;
    return true;
}

bool KeyframeContainer::GetKeyframe(std::int64_t t, Keyframe& out) const {
    Lock lock(mutex_);
    const auto it = keyframes_.find(t);
    if (it == keyframes_.end()) return false;
    out = *it;
    return true;
}

// The iterator is used after the lock is gone, so the caller must keep the curve from being edited
// for as long as it holds it. The value has to match exactly.
KeyframeContainer::const_iterator KeyframeContainer::GetKeyframe(std::int64_t t, float v) const {
    Lock lock(mutex_);
    // Times are unique, so the lookup by time finds what a walk from the first would.
    const auto it = keyframes_.find(t);
    if (it != keyframes_.end() && it->value == v) return it;
    return keyframes_.cend();
}

bool KeyframeContainer::HasKeyframeAt(std::int64_t t) const {
    Lock lock(mutex_);
    return keyframes_.find(t) != keyframes_.end();
}

bool KeyframeContainer::HasSameKeyframes(const KeyframeContainer& other) const {
    if (&other == this) return true;
    // A snapshot of the other container under its own lock, compared under ours.
    KeyframeSet theirs;
    other.GetKeyframes(theirs);
    Lock lock(mutex_);
    // Equality covers time, value and hold, and the two sets must have the same length. Name,
    // default value and range are not compared.
    return std::equal(keyframes_.begin(), keyframes_.end(), theirs.begin(), theirs.end());
}

void KeyframeContainer::GetKeyframes(KeyframeSet& out) const {
    if (&out == &keyframes_) return;
    Lock lock(mutex_);
    out = keyframes_;
}

void KeyframeContainer::GetKeyframes(KeyframeSet& out, std::int64_t from, std::int64_t to) const {
    if (&out == &keyframes_ || from > to) return;
    Lock lock(mutex_);
    // Adds to what `out` already holds, both ends included. Where `out` has a keyframe at the same
    // time, its own one stays, because a set insertion does not replace.
    out.insert(keyframes_.lower_bound(from), keyframes_.upper_bound(to));
}

void KeyframeContainer::GetTrimmedKeyframes(std::int64_t from, std::int64_t to, KeyframeSet& out) const {
    if (&out == &keyframes_) return; // a query never empties the curve itself
    Lock lock(mutex_);
    // Unlike the ranged GetKeyframes, this clears the output first, so a backwards range gives an
    // empty set and not an untouched one.
    out.clear();
    if (from > to) return;
    out.insert(keyframes_.lower_bound(from), keyframes_.upper_bound(to));
}

// ---------------------------------------------------------------------------
// Editing

void KeyframeContainer::InsertKeyframe(std::int64_t time, float value, bool hold, bool userFlag) {
    // NaN and infinity are refused here and in the other setters that take values, since one such
    // value would spread through interpolation to the samples around it.
    if (!std::isfinite(value)) return;
    Lock lock(mutex_);
    // A keyframe already at this time is overwritten, flags included, so the set keeps one
    // keyframe per position.
    const auto it = keyframes_.find(time);
    if (it != keyframes_.end()) {
        ModifyInPlace(keyframes_, it, [&](Keyframe& k) {
            k.value = value;
            k.hold = hold;
            k.userFlag = userFlag;
        });
    } else {
        keyframes_.emplace(time, value, hold, userFlag);
    }
    modified_ = true;
}

void KeyframeContainer::InsertKeyframe(const Keyframe& k) { InsertKeyframe(k.time, k.value, k.hold, k.userFlag); }

void KeyframeContainer::InsertKeyframeAt(std::int64_t t, bool hold, bool userFlag) {
    // The lock spans both the evaluation and the insertion, so the new keyframe lies on the curve
    // as it stood and no other thread's edit comes between.
    Lock lock(mutex_);
    InsertKeyframe(t, GetValue(t), hold, userFlag);
}

bool KeyframeContainer::RemoveKeyframe(Keyframe k) {
    Lock lock(mutex_);
    // The time alone decides; the value and flags passed in are ignored. RemoveKeyframeAt relies
    // on this when it passes a placeholder value.
    const auto it = keyframes_.find(k.time);
    if (it == keyframes_.end()) return false;
    keyframes_.erase(it);
    modified_ = true;
    return true;
}

bool KeyframeContainer::RemoveKeyframeAt(std::int64_t t) {
    Lock lock(mutex_);
    return RemoveKeyframe(Keyframe(t, -1.0f, false, false));
}

void KeyframeContainer::RemoveKeyframes(std::int64_t from, std::int64_t to, bool shift) {
    if (from > to) return; // a backwards range would otherwise move every later keyframe later
    Lock lock(mutex_);
    // Both ends are removed. With shift, later keyframes move back by to - from: for 100 to 200, a
    // keyframe at 201 goes to 101 and one at 300 goes to 200.
    keyframes_.erase(keyframes_.lower_bound(from), keyframes_.upper_bound(to));
    const WideTime amount = WideTime{to} - from;
    if (shift && amount != 0) {
        // Every later keyframe lands in (from, its old time]: in range, and after
        // everything that stays, so the nodes move without allocating.
        KeyframeSet moved;
        for (auto it = keyframes_.upper_bound(to); it != keyframes_.end();) {
            // The successor is saved before the node is extracted, because extraction invalidates
            // `it`.
            const auto next = std::next(it);
            auto node = keyframes_.extract(it);
            node.value().time = static_cast<std::int64_t>(WideTime{node.value().time} - amount);
            moved.insert(moved.end(), std::move(node));
            it = next;
        }
        keyframes_.merge(moved);
    }
    modified_ = true;
}

void KeyframeContainer::ShiftKeyframes(std::int64_t /*position: moves every keyframe*/, std::int64_t delta) {
    if (delta == 0) return;
    {
        Lock lock(mutex_);
        if (!keyframes_.empty()) {
            // Times keep their order, so the extremes tell whether all of them fit.
            if (!FitsTime(WideTime{keyframes_.begin()->time} + delta) ||
                !FitsTime(WideTime{keyframes_.rbegin()->time} + delta))
                return;
        }
        // The shifted set is built completely before the swap, so a failing allocation leaves the
        // curve unchanged. Each keyframe goes in at the end, which is its right place because a
        // common offset keeps the order.
        KeyframeSet shifted;
        for (const Keyframe& k : keyframes_) {
            Keyframe moved = k;
            moved.time += delta;
            shifted.insert(shifted.end(), moved);
        }
        keyframes_.swap(shifted);
        modified_ = true;
    }
    // What SetKeyframes(shifted, true) sends, after the lock is released.
    SendKeyframesChangedSignal(true);
}

void KeyframeContainer::MergeKeyframes(const KeyframeSet& src, std::int64_t offset, float low, float high) {
    if (!std::isfinite(low) || !std::isfinite(high)) return;
    Lock lock(mutex_);
    // Merging the curve into itself reads a snapshot, so it never meets its own insertions.
    const KeyframeSet* source = &src;
    KeyframeSet snapshot;
    if (&src == &keyframes_) {
        snapshot = src;
        source = &snapshot;
    }
    const float range = high - low;
    // Every result is checked before the first insertion, so one time or value out of range leaves
    // the curve untouched instead of half merged.
    for (const Keyframe& k : *source) {
        if (!FitsTime(WideTime{k.time} + offset) || !std::isfinite(low + k.value * range)) return;
    }
    // A source value of 0 maps to low and 1 to high: with low 0.2 and high 0.6, a value of 0.5
    // becomes 0.4. Existing keyframes at the same times are overwritten, and the source's hold and
    // user flags are dropped.
    for (const Keyframe& k : *source) InsertKeyframe(k.time + offset, low + k.value * range, false, false);
    modified_ = true;
}

void KeyframeContainer::BoostKeyframes(float dB) {
    if (!std::isfinite(dB)) return;
    Lock lock(mutex_);
    for (auto it = keyframes_.begin(); it != keyframes_.end(); ++it) {
        const float v = it->value;
        // The values are linear amplitudes: log10 has no answer at or below 0.
        if (!(v > 0.0f)) continue;
        // Adds decibels in the logarithmic domain: 0.5 at -20 dB becomes 0.05. At +20 dB it would
        // be 5, which the next line limits to 1.
        float boosted = std::pow(10.0f, std::log10(v) + dB / 20.0f);
        if (boosted > 1.0f) boosted = 1.0f;
        if (boosted == v) continue;
        const auto next = std::next(it);
        ModifyInPlace(keyframes_, it, [boosted](Keyframe& k) { k.value = boosted; });
        // ModifyInPlace has invalidated `it`. Stepping back from the saved successor finds the
        // changed keyframe again, so the loop's increment moves on to the next one.
        it = std::prev(next);
        modified_ = true;
    }
}

void KeyframeContainer::OffsetKeyframes(float delta, std::int64_t from, std::int64_t to) {
    if (delta == 0.0f) return;
    if (!std::isfinite(delta) || from > to) return;
    Lock lock(mutex_);
    // This end iterator stays valid through the loop, because the nodes taken out and put back all
    // lie before it.
    const auto last = keyframes_.upper_bound(to);
    for (auto it = keyframes_.lower_bound(from); it != last; ++it) {
        const float v = it->value;
        // Results are held to 0 to 1, so an offset cannot always be undone: 0.9 moved by 0.3
        // becomes 1, and moving that by -0.3 gives 0.7.
        const float moved = std::clamp(v + delta, 0.0f, 1.0f);
        if (moved == v) continue;
        const auto next = std::next(it);
        ModifyInPlace(keyframes_, it, [moved](Keyframe& k) { k.value = moved; });
        it = std::prev(next);
        modified_ = true;
    }
}

// Makes the curve constant by removing its keyframes and letting the default value stand for every
// sample. No signal is sent, not even for the changed default.
void KeyframeContainer::Flatten(float v) {
    if (!std::isfinite(v)) return;
    Lock lock(mutex_);
    if (keyframes_.empty() && defaultValue_ == v) return;
    keyframes_.clear();
    modified_ = true;
    defaultValue_ = v;
}

void KeyframeContainer::CleanupKeyframes(std::int64_t, std::int64_t) { Lock lock(mutex_); }

void KeyframeContainer::Clear() {
    Lock lock(mutex_);
    keyframes_.clear();
    modified_ = true;
}

void KeyframeContainer::SetKeyframes(const KeyframeSet& s, bool flag) {
    // One value that is not finite rejects the whole set, before the curve changes or a signal
    // goes out.
    for (const Keyframe& k : s) {
        if (!std::isfinite(k.value)) return;
    }
    {
        Lock lock(mutex_);
        if (&s != &keyframes_) keyframes_ = s;
        modified_ = true;
    }
    SendKeyframesChangedSignal(flag);
}

// Takes the set by value so that a caller can move it in, and swaps it under the lock; the old
// keyframes are freed after unlocking. Unlike SetKeyframes it sends no signal, so listeners have
// to be told separately.
void KeyframeContainer::ReplaceKeyframes(KeyframeSet s) {
    for (const Keyframe& k : s) {
        if (!std::isfinite(k.value)) return;
    }
    Lock lock(mutex_);
    keyframes_.swap(s);
    modified_ = true;
}

void KeyframeContainer::SetDefaultValue(float v) {
    if (!std::isfinite(v)) return;
    {
        Lock lock(mutex_);
        if (v == defaultValue_) return;
        defaultValue_ = v;
    }
    // Called directly on the caller's thread, whereas the keyframe signal may be posted to an
    // event loop. The modified flag stays as it was, because the default value is no part of the
    // spline.
    defaultValueChanged_(Ptr(this));
}

void KeyframeContainer::EnableSplines(bool on) {
    {
        Lock lock(mutex_);
        if (on == splinesEnabled_) return;
        // Switching off leaves the spline object in place; the readers test this flag before they
        // look at it.
        splinesEnabled_ = on;
        if (on) AdjustForBezier();
    }
    SendKeyframesChangedSignal(true);
}

void KeyframeContainer::SetSampleRange(std::int64_t left, std::int64_t width) {
    bool send = false;
    {
        Lock lock(mutex_);
        if (left == sampleLeft_ && width == sampleWidth_) return;
        sampleLeft_ = left;
        sampleWidth_ = width;
        modified_ = true;
        // The range matters to the spline alone, through its end points, so listeners are told of
        // a new range only while splines are on.
        if (splinesEnabled_) {
            AdjustForBezier();
            send = true;
        }
    }
    if (send) SendKeyframesChangedSignal(true);
}

// Call this without holding the lock: when there is no usable event loop, the slots run before it
// returns. Otherwise they run later, from the loop, and may find the curve edited again by then.
void KeyframeContainer::SendKeyframesChangedSignal(bool flag) {
    boost::shared_ptr<zorcore::threads::AsyncEventLoopAdaptor> adaptor =
        zorcore::threads::AdaptCurrentEventLoopAsExecutor(true);
    // The bound call holds a counted reference, so the container outlives a
    // release that comes before the event loop runs it.
    const Ptr self(this);
    const boost::function<void()> emit = [self, flag] { self->keyframesChanged_(self, flag); };
    if (adaptor && !adaptor->IsShuttingDown()) {
        adaptor->Post(emit, nullptr);
    } else {
        emit();
    }
    adaptor.reset();
}

// ---------------------------------------------------------------------------
// Evaluation

bool KeyframeContainer::AdjustForBezier() const {
    Lock lock(mutex_);
    // Returns before the modified flag is cleared, so edits made while splines are off are still
    // pending when they are switched on.
    if (!splinesEnabled_) return true;
    // A missing spline does not count as up to date: a curve that yields none is examined again at
    // each call.
    if (!modified_ && bezier_) return true;
    modified_ = false;

    const std::size_t n = keyframes_.size();
    std::size_t points = n;
    bool startPoint = false;
    bool endPoint = false;
    if (n > 1) {
        const Keyframe& first = *keyframes_.begin();
        const Keyframe& last = *keyframes_.rbegin();
        const bool allEqual = std::all_of(keyframes_.begin(), keyframes_.end(),
                                          [&](const Keyframe& k) { return k.value == first.value; });
        // Equal values make a flat line, which the straight-line path gives without a spline.
        if (allEqual) {
            bezier_.reset();
            return true;
        }
        // The range's ends lead into and out of the curve. Where a keyframe lies
        // outside the range, the end point on its
        // side would land among or on the keyframes and bend the curve away from
        // them, or give one x two values; such a point is left out. For keyframes
        // within the range the rule is simple: a point wherever the first or
        // last keyframe is not on the range's end.
        const WideTime end = WideTime{sampleLeft_} + sampleWidth_;
        if (sampleLeft_ < first.time) {
            startPoint = true;
            ++points;
        }
        if (end > last.time) {
            endPoint = true;
            ++points;
        }
    }
    // A spline needs at least three points. For a range of 0 to 1000, keyframes at 0 and 1000 give
    // just two and stay a straight line, while keyframes at 100 and 900 gain both end points and
    // give four. Callers learn the outcome from whether `bezier_` is null, not from the return
    // value, which is true either way.
    if (points < 3 || points > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        bezier_.reset();
        return true;
    }

    controlPoints_.clear();
    if (startPoint) {
        // Points are stored as x, y pairs. The added start point repeats the first keyframe's
        // value, as the end point does the last one's.
        controlPoints_.push_back(static_cast<double>(sampleLeft_));
        controlPoints_.push_back(keyframes_.begin()->value);
    }
    for (const Keyframe& k : keyframes_) {
        controlPoints_.push_back(static_cast<double>(k.time));
        controlPoints_.push_back(k.value);
    }
    if (endPoint) {
        controlPoints_.push_back(static_cast<double>(sampleWidth_) + static_cast<double>(sampleLeft_));
        controlPoints_.push_back(keyframes_.rbegin()->value);
    }
    if (!bezier_) bezier_ = std::make_unique<dsp::CBezier>();
    bezier_->SetPoints(static_cast<int>(points), controlPoints_.data());
    return true;
}

const dsp::CBezier* KeyframeContainer::GetBezier() const {
    Lock lock(mutex_);
    if (!splinesEnabled_) return nullptr;
    AdjustForBezier();
    // The spline still belongs to the container, and a later rebuild may refill or free it, so the
    // caller must not keep the pointer across edits. It is null when the curve is drawn with
    // straight lines.
    return bezier_.get();
}

bool KeyframeContainer::CanShowSplines() const {
    Lock lock(mutex_);
    if (!splinesEnabled_) return false;
    AdjustForBezier();
    return bezier_ != nullptr;
}

float KeyframeContainer::GetValue(std::int64_t t) const {
    Lock lock(mutex_);
    if (splinesEnabled_) {
        AdjustForBezier();
        // Once there is a spline, hold flags have no effect; they are read further down, on the
        // straight-line path.
        if (bezier_) return bezier_->GetBezier(static_cast<double>(t));
    }
    if (keyframes_.empty()) return defaultValue_;
    if (keyframes_.size() == 1) return keyframes_.begin()->value;
    // Finds the first keyframe at or after t. An exact hit returns its value even when the
    // keyframe before it holds, so a hold ends on the next keyframe and not one sample later.
    const auto next = keyframes_.lower_bound(t);
    if (next != keyframes_.end() && next->time == t) return next->value;
    if (next == keyframes_.begin()) return next->value;         // before the first
    if (next == keyframes_.end()) return keyframes_.rbegin()->value; // after the last
    const auto prev = std::prev(next);
    if (prev->hold) return prev->value;
    return InterpolateValue(*prev, *next, t);
}

float KeyframeContainer::InterpolateValue(const Keyframe& a, const Keyframe& b, const std::int64_t& t) const {
    const WideTime span = WideTime{b.time} - a.time;
    // Two keyframes at the same time would otherwise give 0/0.
    if (span == 0) return a.value;
    const double fraction = static_cast<double>(WideTime{t} - a.time) / static_cast<double>(span);
    const float difference = b.value - a.value;
    if (!std::isfinite(difference)) // values near the float limit: the same line, one size up
        return static_cast<float>(a.value + (static_cast<double>(b.value) - a.value) * fraction);
    // Between 0.2 at time 100 and 0.6 at time 200, time 150 gives a fraction of 0.5 and so 0.2 +
    // 0.4 * 0.5 = 0.4.
    return a.value + static_cast<float>(static_cast<double>(difference) * fraction);
}

bool KeyframeContainer::GetValues(std::int64_t start, std::int64_t count, float* out) const {
    if (count <= 0 || out == nullptr) return false;
    Lock lock(mutex_);
    if (splinesEnabled_) {
        AdjustForBezier();
        if (bezier_) {
            bool ok = true;
            for (std::int64_t done = 0; done < count;) {
                const std::int64_t n = std::min(count - done, kMaxSplineBlock);
                const WideTime first = WideTime{start} + done;
                // The call stands before `ok` in the condition, so a block that fails does not
                // keep the later blocks from being filled. The end passed is the block's last
                // sample, hence the - 1.
                ok = bezier_->GetBeziers(out + done, static_cast<double>(first),
                                         static_cast<double>(first + n - 1), static_cast<int>(n)) &&
                     ok;
                done += n;
            }
            return ok;
        }
    }
    FillLinear(start, count, out);
    return true;
}

// Walks from keyframe to keyframe, writing one run of samples per step, and expects the caller to
// hold the lock. It draws the line between two keyframes whatever their hold flag, unlike
// GetValue.
void KeyframeContainer::FillLinear(std::int64_t start, std::int64_t count, float* out) const {
    // The first keyframe at or after the block, found by binary search: the
    // cost does not grow with the keyframes before the playhead.
    auto k = keyframes_.lower_bound(start);
    // The default value reaches the output just for an empty curve; before the first keyframe, the
    // loop writes that keyframe's value.
    float level = k == keyframes_.begin() ? defaultValue_ : std::prev(k)->value;
    WideTime position = start;
    std::int64_t remaining = count;
    while (remaining > 0) {
        if (k == keyframes_.end()) {
            // Past the last keyframe its value continues to the end of the block.
            std::fill(out, out + remaining, level);
            return;
        }
        // The run: every sample up to and including k.
        const WideTime run = WideTime{k->time} - position + 1;
        const std::int64_t written = run < remaining ? static_cast<std::int64_t>(run) : remaining;
        if (k == keyframes_.begin()) {
            std::fill(out, out + written, k->value);
        } else if (run == 1) {
            // A one-sample run is k itself; its step would be 0/0.
            out[0] = k->value;
        } else {
            // The straight line from p to k, started exactly on it, one addition per sample.
            const auto p = std::prev(k);
            const double pv = p->value;
            const double kv = k->value;
            // A block may start in the middle of a line, so its first value is computed from p.
            // With keyframes 0 at 50 and 1 at 150 and a block from 100, the run is 51 samples, u
            // is 0.5 and the step is 0.5 / 50 = 0.01. The first 50 samples are the ramp, and the
            // 51st is the keyframe itself.
            const double u = (kv - pv) * static_cast<double>(position - p->time) /
                                 static_cast<double>(WideTime{k->time} - p->time) +
                             pv;
            const double step = (kv - u) / static_cast<double>(WideTime{k->time} - position);
            const std::int64_t ramp = std::min<std::int64_t>(written, static_cast<std::int64_t>(run - 1));
            if (step == 0.0) {
                std::fill(out, out + ramp, static_cast<float>(u));
            } else {
                double value = u;
                // The sum is kept in double and narrowed per sample, so rounding does not build up
                // at float precision over a long ramp.
                for (std::int64_t i = 0; i < ramp; ++i) {
                    out[i] = static_cast<float>(value);
                    value += step;
                }
            }
            // The join itself carries k's value exactly.
            if (written == run) out[written - 1] = k->value;
        }
        out += written;
        remaining -= written;
        position += written;
        level = k->value;
        ++k;
    }
}

} // namespace kwc
