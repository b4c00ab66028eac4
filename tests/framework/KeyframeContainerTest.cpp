// The keyframe container's data model, queries, editing, copying,
// and the bad input it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/framework/KeyframeTestSupport.h"

namespace {

using namespace kwc_test;
using kwc::LessThanKeyframe;
using kwc::LogicalKeyframe;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The lowest time has no positive counterpart in 64 bits, so 0 - kMinTime overflows a signed
// value. The tests on extreme times use it for that.
constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

// ---------------------------------------------------------------------------
// Data model

TEST(Keyframe, ConstructorsAndEquality) {
    const Keyframe zero;
    EXPECT_EQ(zero.value, 0.0f);
    EXPECT_EQ(zero.time, 0);
    EXPECT_FALSE(zero.hold);
    EXPECT_FALSE(zero.userFlag);

    const Keyframe k(250, 0.5f, true, true); // time first
    EXPECT_EQ(k.time, 250);
    EXPECT_EQ(k.value, 0.5f);
    EXPECT_TRUE(k.hold);
    EXPECT_TRUE(k.userFlag);
    const Keyframe copy(k);
    EXPECT_EQ(copy, k);

    EXPECT_EQ(Keyframe(1, 0.5f, true, false), Keyframe(1, 0.5f, true, true)); // userFlag ignored
    EXPECT_NE(Keyframe(1, 0.5f, true, false), Keyframe(1, 0.5f, false, false));
    EXPECT_NE(Keyframe(1, 0.5f, false, false), Keyframe(2, 0.5f, false, false));
    EXPECT_NE(Keyframe(1, 0.5f, false, false), Keyframe(1, 0.25f, false, false));
    // The values are compared as floats and NaN equals nothing, so such a keyframe doesn't even
    // equal its own twin.
    EXPECT_NE(Keyframe(1, kNaN, false, false), Keyframe(1, kNaN, false, false));
}

TEST(Keyframe, TheSetOrdersByTimeAloneAndKeepsThePresentKeyframe) {
    LessThanKeyframe less;
    EXPECT_TRUE(less(Keyframe(1, 9.0f, false, false), Keyframe(2, 0.0f, false, false)));
    // Neither keyframe is less than the other, which makes them equivalent to the set: a second
    // insert at one time is dropped, whatever its value or flags. Overwriting therefore takes more
    // than a plain KeyframeSet insert.
    EXPECT_FALSE(less(Keyframe(2, 0.0f, false, false), Keyframe(2, 9.0f, true, false)));

    KeyframeSet s;
    s.insert(Keyframe(30, 0.3f, false, false));
    s.insert(Keyframe(10, 0.1f, false, false));
    s.insert(Keyframe(10, 0.9f, true, false)); // same time: the present one stays
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.begin()->time, 10);
    EXPECT_EQ(s.begin()->value, 0.1f);
    EXPECT_EQ(s.rbegin()->time, 30);
}

TEST(LogicalKeyframe, IsTwoFloats) {
    const LogicalKeyframe k(0.25f, 2.0f);
    EXPECT_EQ(k.position, 0.25f);
    EXPECT_EQ(k.value, 2.0f);
    // Two floats of four bytes each, with no virtual table or padding added.
    EXPECT_EQ(sizeof(LogicalKeyframe), 8u);
    EXPECT_EQ(k, LogicalKeyframe(0.25f, 2.0f));
    EXPECT_NE(k, LogicalKeyframe(0.25f, 1.0f));
}

TEST(KeyframeContainer, ANewCurveIsEmptyWithDefaultOne) {
    const auto c = MakeProbe();
    EXPECT_EQ(c->GetCount(), 0);
    EXPECT_TRUE(c->IsEmpty());
    EXPECT_EQ(c->GetDefaultValue(), 1.0f);
    EXPECT_FALSE(c->AreSplinesEnabled());
    EXPECT_FALSE(c->IsReadOnly());
    EXPECT_FALSE(c->IsModified());
    EXPECT_EQ(c->GetType(), 0u);
    EXPECT_TRUE(c->GetName().empty());
    EXPECT_EQ(c->GetSampleLeft(), 0);
    EXPECT_EQ(c->GetSampleWidth(), 0);
    EXPECT_EQ(c->GetBezier(), nullptr);
    // 77 and 7 are marks: a query that finds nothing has to leave the caller's variables as they
    // were.
    std::int64_t t = 77;
    float v = 7.0f;
    EXPECT_FALSE(c->GetFirstKeyframe(&t, &v));
    EXPECT_FALSE(c->GetLastKeyframe(&t, &v));
    EXPECT_EQ(t, 77);
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(c->Begin(), c->End());
    EXPECT_EQ(c->UseCount(), 1);
}

TEST(KeyframeContainer, PlainPropertiesStoreWhatTheyAreGiven) {
    const auto c = MakeCurve();
    c->SetName(u"Volume");
    c->SetType(7);
    c->SetReadOnly(true);
    EXPECT_EQ(c->GetName(), zorcore::UTF16String(u"Volume"));
    EXPECT_EQ(c->GetType(), 7u);
    EXPECT_TRUE(c->IsReadOnly());
    // Read-only is a flag for users; the container still accepts edits.
    c->InsertKeyframe(5, 0.5f, false, false);
    EXPECT_EQ(c->GetCount(), 1);
    c->SetModified();
    EXPECT_TRUE(c->IsModified());
}

// ---------------------------------------------------------------------------
// Queries

TEST(KeyframeContainer, FirstLastPrevNextAndExactQueries) {
    const auto c = MakeCurve();
    c->InsertKeyframe(100, 0.1f, false, false);
    c->InsertKeyframe(200, 0.2f, true, true);
    c->InsertKeyframe(300, 0.3f, false, false);

    std::int64_t t = 0;
    float v = 0;
    // A null pointer for either output makes the query fail, although the curve has keyframes.
    EXPECT_FALSE(c->GetFirstKeyframe(nullptr, &v));
    EXPECT_FALSE(c->GetFirstKeyframe(&t, nullptr));
    ASSERT_TRUE(c->GetFirstKeyframe(&t, &v));
    EXPECT_EQ(t, 100);
    EXPECT_EQ(v, 0.1f);
    ASSERT_TRUE(c->GetLastKeyframe(&t, &v));
    EXPECT_EQ(t, 300);
    EXPECT_EQ(v, 0.3f);

    Keyframe k;
    ASSERT_TRUE(c->GetPrevKeyframe(200, k)); // a keyframe at t itself counts
    EXPECT_EQ(k.time, 200);
    ASSERT_TRUE(c->GetNextKeyframe(200, k));
    EXPECT_EQ(k.time, 200);
    ASSERT_TRUE(c->GetPrevKeyframe(250, k));
    EXPECT_EQ(k.time, 200);
    ASSERT_TRUE(c->GetNextKeyframe(250, k));
    EXPECT_EQ(k.time, 300);
    EXPECT_FALSE(c->GetPrevKeyframe(99, k));
    EXPECT_FALSE(c->GetNextKeyframe(301, k));
    // The ends of the time range are asked for on purpose: a search that stepped to t + 1 or t - 1
    // would overflow here.
    ASSERT_TRUE(c->GetPrevKeyframe(kMaxTime, k));
    EXPECT_EQ(k.time, 300);
    ASSERT_TRUE(c->GetNextKeyframe(kMinTime, k));
    EXPECT_EQ(k.time, 100);

    ASSERT_TRUE(c->GetKeyframe(200, k)); // whole, flags included
    EXPECT_EQ(k.value, 0.2f);
    EXPECT_TRUE(k.hold);
    EXPECT_TRUE(k.userFlag);
    EXPECT_FALSE(c->GetKeyframe(201, k));

    // This overload matches time and value together and returns an iterator, with End() for no
    // match. The value must be equal exactly, so NaN can't match anything.
    EXPECT_EQ(c->GetKeyframe(200, 0.2f)->time, 200);
    EXPECT_EQ(c->GetKeyframe(200, 0.25f), c->End());
    EXPECT_EQ(c->GetKeyframe(201, 0.2f), c->End());
    EXPECT_EQ(c->GetKeyframe(200, kNaN), c->End());

    EXPECT_TRUE(c->HasKeyframeAt(300));
    EXPECT_FALSE(c->HasKeyframeAt(301));
    EXPECT_EQ(c->GetCount(), 3);
    EXPECT_FALSE(c->IsEmpty());

    std::vector<std::int64_t> reversed;
    for (auto it = c->RBegin(); it != c->REnd(); ++it) reversed.push_back(it->time);
    EXPECT_EQ(reversed, (std::vector<std::int64_t>{300, 200, 100}));
}

TEST(KeyframeContainer, GetKeyframesCopiesAddsOrTrims) {
    const auto c = MakeCurve();
    Fill(*c, {{10, 0.1f}, {20, 0.2f}, {30, 0.3f}, {40, 0.4f}});

    KeyframeSet all = Set({{5, 0.9f}});
    c->GetKeyframes(all); // replaces
    EXPECT_EQ(all, Set({{10, 0.1f}, {20, 0.2f}, {30, 0.3f}, {40, 0.4f}}));

    KeyframeSet some = Set({{5, 0.9f}, {20, 0.95f}});
    // The range takes in both ends, so 20 and 30 qualify. 20 is in the target already and keeps
    // 0.95, because adding follows the set's insert rule.
    c->GetKeyframes(some, 20, 30); // adds, the present keyframe at 20 stays
    EXPECT_EQ(some, Set({{5, 0.9f}, {20, 0.95f}, {30, 0.3f}}));

    KeyframeSet trimmed = Set({{5, 0.9f}});
    c->GetTrimmedKeyframes(15, 40, trimmed); // empties first, both ends inclusive
    EXPECT_EQ(trimmed, Set({{20, 0.2f}, {30, 0.3f}, {40, 0.4f}}));

    // A backwards range selects nothing.
    KeyframeSet none = Set({{5, 0.9f}});
    c->GetKeyframes(none, 30, 20);
    EXPECT_EQ(none, Set({{5, 0.9f}}));
    // The target is emptied even when the range selects nothing, unlike the ranged GetKeyframes
    // above, which leaves 5 in place.
    c->GetTrimmedKeyframes(30, 20, none);
    EXPECT_TRUE(none.empty());
}

TEST(KeyframeContainer, HasSameKeyframesComparesTimeValueAndHoldOnly) {
    const auto a = MakeCurve();
    const auto b = MakeCurve();
    EXPECT_TRUE(a->HasSameKeyframes(*b));
    EXPECT_TRUE(a->HasSameKeyframes(*a));
    a->InsertKeyframe(10, 0.5f, false, false);
    b->InsertKeyframe(10, 0.5f, false, true);
    EXPECT_TRUE(a->HasSameKeyframes(*b)); // userFlag ignored
    // Inserting at 10 again overwrites in place, so both curves still have one keyframe and only
    // hold differs.
    b->InsertKeyframe(10, 0.5f, true, true);
    EXPECT_FALSE(a->HasSameKeyframes(*b)); // hold counts
    // Puts hold back to false, so that the extra keyframe at 20 is the only difference left.
    b->InsertKeyframe(10, 0.5f, false, false);
    b->InsertKeyframe(20, 0.5f, false, false);
    EXPECT_FALSE(a->HasSameKeyframes(*b)); // count counts
    // Both curves now have two keyframes of equal value; only the times 21 and 20 differ.
    a->InsertKeyframe(21, 0.5f, false, false);
    EXPECT_FALSE(a->HasSameKeyframes(*b)); // time counts
}

// ---------------------------------------------------------------------------
// Editing

TEST(KeyframeContainer, InsertingAtAnOccupiedTimeOverwritesValueAndBothFlags) {
    const auto c = MakeProbe();
    c->InsertKeyframe(50, 0.25f, false, false);
    EXPECT_TRUE(c->IsModified());
    // The container overwrites where a bare KeyframeSet would keep the present keyframe. The count
    // stays 1 and the flags are replaced, not combined.
    c->InsertKeyframe(Keyframe(50, 0.75f, true, true));
    ASSERT_EQ(c->GetCount(), 1);
    Keyframe k;
    ASSERT_TRUE(c->GetKeyframe(50, k));
    EXPECT_EQ(k.value, 0.75f);
    EXPECT_TRUE(k.hold);
    EXPECT_TRUE(k.userFlag);
    c->InsertKeyframe(50, 0.5f, false, false);
    ASSERT_TRUE(c->GetKeyframe(50, k));
    EXPECT_FALSE(k.hold);
    EXPECT_FALSE(k.userFlag);
}

TEST(KeyframeContainer, InsertKeyframeAtTakesThePresentValue) {
    const auto c = MakeCurve();
    c->InsertKeyframeAt(5, false, false); // empty: the default
    Keyframe k;
    ASSERT_TRUE(c->GetKeyframe(5, k));
    EXPECT_EQ(k.value, 1.0f);
    c->InsertKeyframe(15, 0.0f, false, false);
    c->InsertKeyframeAt(10, true, true);
    ASSERT_TRUE(c->GetKeyframe(10, k));
    // The keyframe at 5 has 1.0 and the one at 15 has 0.0, so half way between them the curve
    // stands at 0.5.
    EXPECT_FLOAT_EQ(k.value, 0.5f);
    EXPECT_TRUE(k.hold);
    EXPECT_TRUE(k.userFlag);
}

TEST(KeyframeContainer, RemoveKeyframeByTimeWhateverItsValue) {
    const auto c = MakeProbe();
    Fill(*c, {{10, 0.1f}, {20, 0.2f}});
    c->AdjustForBezier(); // splines off: modified stays
    // Value and hold differ from the stored keyframe, yet it goes: the time alone identifies it.
    // The next call fails because 10 is already gone, even with the matching value.
    EXPECT_TRUE(c->RemoveKeyframe(Keyframe(10, 0.9f, true, false)));
    EXPECT_FALSE(c->RemoveKeyframe(Keyframe(10, 0.1f, false, false)));
    EXPECT_TRUE(c->RemoveKeyframeAt(20));
    EXPECT_FALSE(c->RemoveKeyframeAt(20));
    EXPECT_TRUE(c->IsEmpty());
}

TEST(KeyframeContainer, RemoveKeyframesWithShiftMovesLaterOnesByToMinusFrom) {
    const auto c = MakeCurve();
    Fill(*c, {{50, 0.5f}, {100, 0.1f}, {150, 0.15f}, {200, 0.2f}, {250, 0.25f}});
    c->RemoveKeyframes(100, 200, true);
    // Both ends belong to the range, so 100, 150 and 200 go. The amount is 200 - 100 = 100, which
    // takes 250 to 150; 50 lies before the range and stays.
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{50, 150}));
    EXPECT_EQ(Values(*c), (std::vector<float>{0.5f, 0.25f}));

    const auto d = MakeCurve();
    Fill(*d, {{10, 0.1f}, {20, 0.2f}, {21, 0.21f}, {40, 0.4f}});
    d->RemoveKeyframes(10, 20, true); // 21 lands at from + 1
    // The amount is 20 - 10 = 10 and not the 11 time units the inclusive range covers, so 21 moves
    // to 11 and 40 to 30. No survivor can land on from itself.
    EXPECT_EQ(Times(*d), (std::vector<std::int64_t>{11, 30}));

    const auto e = MakeCurve();
    Fill(*e, {{10, 0.1f}, {20, 0.2f}, {30, 0.3f}});
    e->RemoveKeyframes(15, 25, false);
    EXPECT_EQ(Times(*e), (std::vector<std::int64_t>{10, 30}));
}

TEST(KeyframeContainer, RemoveKeyframesGivenBackwardsDoesNothing) {
    const auto c = MakeProbe();
    Fill(*c, {{50, 0.5f}, {100, 0.1f}, {250, 0.25f}});
    c->EnableSplines(true);
    // Building the spline clears the modified flag. From here the flag works as a detector: if it
    // is still clear after a call, the call changed no keyframe. Other tests below use the same
    // device.
    ASSERT_FALSE(c->IsModified()); // the spline was just built
    c->RemoveKeyframes(200, 100, true);
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{50, 100, 250}));
    EXPECT_FALSE(c->IsModified());
}

TEST(KeyframeContainer, RemoveKeyframesAtTheEndsOfTheTimeRange) {
    const auto c = MakeCurve();
    Fill(*c, {{kMinTime, 0.1f}, {-5, 0.2f}, {5, 0.3f}, {kMaxTime, 0.4f}});
    c->RemoveKeyframes(kMinTime, 0, true);
    // The amount is 0 − kMinTime = 2^63, one more than the largest time: the
    // keyframes after 0 land at kMinTime + their time.
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{kMinTime + 5, -1}));
    EXPECT_EQ(c->GetCount(), 2);

    const auto d = MakeCurve();
    Fill(*d, {{kMinTime, 0.1f}, {0, 0.2f}, {kMaxTime, 0.4f}});
    // Here to - from is 2^64 - 1, beyond any signed 64-bit value, but no keyframe lies after the
    // range and so none has to move.
    d->RemoveKeyframes(kMinTime, kMaxTime, true);
    EXPECT_TRUE(d->IsEmpty());
}

TEST(KeyframeContainer, MergeKeyframesMapsValuesIntoLowHigh) {
    const auto c = MakeCurve();
    c->InsertKeyframe(1010, 0.9f, true, true);
    // A value v becomes low + v * (high - low): 0.2 + 0.5 * 0.4 = 0.4 and 0.2 + 1.0 * 0.4 = 0.6.
    // The offset 1000 is added to the times, so 10 lands on the keyframe already at 1010.
    c->MergeKeyframes(Set({{10, 0.5f}, {20, 1.0f}}), 1000, 0.2f, 0.6f);
    Keyframe k;
    ASSERT_TRUE(c->GetKeyframe(1010, k));
    EXPECT_FLOAT_EQ(k.value, 0.4f);
    EXPECT_FALSE(k.hold); // overwritten, flags clear
    EXPECT_FALSE(k.userFlag);
    ASSERT_TRUE(c->GetKeyframe(1020, k));
    EXPECT_FLOAT_EQ(k.value, 0.6f);

    // Merging the curve into itself reads what it held before.
    KeyframeSet own;
    c->GetKeyframes(own);
    // The times 1010 and 1020 arrive as 1020 and 1030. 1020 is overwritten, 1010 stays, and 1030
    // comes from the old 1020 and not from the one just written.
    c->MergeKeyframes(own, 10, 0.0f, 1.0f);
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{1010, 1020, 1030}));
}

TEST(KeyframeContainer, BoostKeyframesInDecibelsCappedAtOne) {
    const auto c = MakeCurve();
    Fill(*c, {{0, 0.05f}, {1, 0.2f}, {2, 0.0f}});
    // 20 dB is a factor of 10: 0.05 becomes 0.5, 0.2 would become 2.0 and is cut to 1.0, and 0
    // stays 0.
    c->BoostKeyframes(20.0f);
    EXPECT_NEAR(Values(*c)[0], 0.5f, 1e-6f);
    EXPECT_EQ(Values(*c)[1], 1.0f);
    EXPECT_EQ(Values(*c)[2], 0.0f);

    // About -6.02 dB is a factor of one half. The capped keyframe goes from 1.0 to 0.5, so a boost
    // that hit the cap can't be undone by the opposite one.
    c->BoostKeyframes(-6.0206f); // a negative boost lowers
    EXPECT_NEAR(Values(*c)[0], 0.25f, 1e-5f);
    EXPECT_NEAR(Values(*c)[1], 0.5f, 1e-5f);
    EXPECT_EQ(Values(*c)[2], 0.0f);
}

TEST(KeyframeContainer, OffsetKeyframesClampsToZeroOneWithinTheRange) {
    const auto c = MakeProbe();
    Fill(*c, {{0, 0.8f}, {10, 0.3f}, {20, 0.8f}});
    // Only time 0 lies in 0..5, and 0.8 + 0.5 is clamped to 1.0. The next call has equal ends and
    // still selects the keyframe at 10, where 0.3 - 1.0 is clamped to 0.
    c->OffsetKeyframes(0.5f, 0, 5);
    c->OffsetKeyframes(-1.0f, 10, 10);
    EXPECT_EQ(Values(*c), (std::vector<float>{1.0f, 0.0f, 0.8f}));

    c->EnableSplines(true);
    ASSERT_FALSE(c->IsModified());
    c->OffsetKeyframes(0.0f, 0, 100); // delta 0 returns at once
    EXPECT_FALSE(c->IsModified());
    // The keyframe at 0 is in range, but 1.0 + 0.5 clamps back to 1.0. A result equal to the old
    // value doesn't count as an edit, so the spline remains valid.
    c->OffsetKeyframes(0.5f, 0, 0); // already at 1.0: nothing changes
    EXPECT_FALSE(c->IsModified());
    c->OffsetKeyframes(0.1f, 20, 5); // backwards range: nothing
    EXPECT_EQ(Values(*c), (std::vector<float>{1.0f, 0.0f, 0.8f}));
}

TEST(KeyframeContainer, FlattenClearsAndSetsTheDefaultWithoutItsSignal) {
    const auto c = MakeProbe();
    int defaults = 0;
    c->GetDefaultValueChangedSignal().connect([&](KeyframeContainer::Ptr) { ++defaults; });
    Fill(*c, {{0, 0.2f}, {10, 0.4f}});
    // The slot is connected before this call, so a count of 0 shows that the default changed
    // without being announced. Code that follows the default through the signal alone won't hear
    // of a Flatten.
    c->Flatten(0.3f);
    EXPECT_TRUE(c->IsEmpty());
    EXPECT_EQ(c->GetDefaultValue(), 0.3f);
    EXPECT_EQ(defaults, 0);

    // Enabling splines leaves the flag clear even on an empty curve, which lets the check after
    // the next call tell whether it did any work.
    c->EnableSplines(true);
    ASSERT_FALSE(c->IsModified());
    c->Flatten(0.3f); // already empty with this default: nothing
    EXPECT_FALSE(c->IsModified());
}

TEST(KeyframeContainer, ClearDisposeAndCleanup) {
    const auto c = MakeProbe();
    Fill(*c, {{0, 0.2f}, {10, 0.4f}, {20, 0.1f}});
    c->CleanupKeyframes(0, 100);
    EXPECT_EQ(c->GetCount(), 3);
    c->EnableSplines(true);
    ASSERT_NE(c->GetBezier(), nullptr);
    // Dispose drops the keyframes and the built spline together, and sets the modified flag. The
    // curve can still be used, as the fill and Clear below show.
    c->Dispose();
    EXPECT_TRUE(c->IsEmpty());
    EXPECT_TRUE(c->IsModified());
    EXPECT_EQ(c->GetBezier(), nullptr);
    Fill(*c, {{0, 0.2f}});
    c->Clear();
    EXPECT_TRUE(c->IsEmpty());
}

TEST(KeyframeContainer, SetKeyframesReplacesAll) {
    const auto c = MakeCurve();
    Fill(*c, {{0, 0.2f}});
    c->SetKeyframes(Set({{5, 0.5f}, {6, 0.6f}}), false);
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{5, 6}));
}

// A derived curve's overrides take effect where one operation uses another.
class CountingCurve : public KeyframeContainer {
public:
    // Overriding one overload hides the others of that name, so the using-declaration after it is
    // needed for InsertKeyframe(Keyframe) to be callable on this class.
    void InsertKeyframe(std::int64_t time, float value, bool hold, bool userFlag) override {
        ++inserts;
        KeyframeContainer::InsertKeyframe(time, value, hold, userFlag);
    }
    using KeyframeContainer::InsertKeyframe;
    bool RemoveKeyframe(Keyframe k) override {
        ++removes;
        return KeyframeContainer::RemoveKeyframe(k);
    }
    // The constant 0.125 can't be mistaken for a linear result at the times asked for below, so
    // finding it proves that this override was used.
    float InterpolateValue(const Keyframe&, const Keyframe&, const std::int64_t&) const override {
        ++interpolations;
        return 0.125f;
    }
    int inserts = 0;
    int removes = 0;
    // Mutable because InterpolateValue is const and still has to count.
    mutable int interpolations = 0;
};

TEST(KeyframeContainer, InternalCallsGoThroughTheVirtualInterface) {
    const boost::intrusive_ptr<CountingCurve> c(new CountingCurve());
    c->InsertKeyframe(Keyframe(0, 0.0f, false, false));
    c->InsertKeyframe(Keyframe(10, 1.0f, false, false));
    // Both calls used the Keyframe overload, so the count shows that it forwards to the
    // four-argument virtual method.
    EXPECT_EQ(c->inserts, 2);
    c->InsertKeyframeAt(5, false, false);
    // InsertKeyframeAt asks InterpolateValue once for the value at 5 and then stores it through
    // InsertKeyframe, so each counter goes up by one. A derived class that changes either method
    // changes this operation too.
    EXPECT_EQ(c->inserts, 3);
    EXPECT_EQ(c->interpolations, 1);
    Keyframe k;
    ASSERT_TRUE(c->GetKeyframe(5, k));
    EXPECT_EQ(k.value, 0.125f);
    c->MergeKeyframes(Set({{1, 0.5f}, {2, 0.5f}}), 100, 0.0f, 1.0f);
    // The two merged keyframes went through the override one at a time: 3 + 2 = 5.
    EXPECT_EQ(c->inserts, 5);
    EXPECT_TRUE(c->RemoveKeyframeAt(5));
    EXPECT_EQ(c->removes, 1);
    // Time 7 lies between the keyframes at 5 and 10, so GetValue has to interpolate. The linear
    // answer would be 0.125 + 0.875 * 0.4 = 0.475.
    EXPECT_EQ(c->GetValue(7), 0.125f);
}

// ---------------------------------------------------------------------------
// Copying

TEST(KeyframeContainer, ACopyEqualsItsSourceWithoutSplineOrConnections) {
    const auto src = MakeProbe();
    src->SetName(u"Pan");
    src->SetType(3);
    src->SetReadOnly(true);
    src->SetDefaultValue(0.25f);
    src->SetSampleRange(100, 1000);
    src->InsertKeyframe(100, 0.1f, true, true);
    src->InsertKeyframe(600, 0.9f, false, false);
    src->InsertKeyframe(1100, 0.4f, false, true);
    src->EnableSplines(true);
    ASSERT_NE(src->GetBezier(), nullptr);
    int sourceSignals = 0;
    src->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr, bool) { ++sourceSignals; });
    src->GetDefaultValueChangedSignal().connect([&](KeyframeContainer::Ptr) { ++sourceSignals; });

    const boost::intrusive_ptr<ProbeContainer> copy(new ProbeContainer(*src));
    EXPECT_TRUE(copy->HasSameKeyframes(*src));
    EXPECT_TRUE(src->HasSameKeyframes(*copy));
    EXPECT_EQ(copy->GetName(), src->GetName());
    EXPECT_EQ(copy->GetType(), 3u);
    EXPECT_TRUE(copy->IsReadOnly());
    EXPECT_EQ(copy->GetDefaultValue(), 0.25f);
    EXPECT_TRUE(copy->AreSplinesEnabled());
    EXPECT_EQ(copy->GetSampleLeft(), 100);
    EXPECT_EQ(copy->GetSampleWidth(), 1000);
    EXPECT_TRUE(copy->IsModified()); // no spline yet
    // The reference count belongs to the object and isn't copied: the new curve is held by this
    // one pointer, whatever the source's count.
    EXPECT_EQ(copy->UseCount(), 1);
    Keyframe k;
    ASSERT_TRUE(copy->GetKeyframe(100, k));
    EXPECT_TRUE(k.userFlag); // carried along
    // The times run from before the first keyframe at 100 to past the last one at 1100. Equality
    // is exact because the copy has to build its own spline from the same keyframes and reach the
    // same numbers.
    for (std::int64_t t = 0; t < 1300; t += 7) ASSERT_EQ(copy->GetValue(t), src->GetValue(t)) << t;

    // Both edits are of the kind that announces itself. The count stays 0 because the slots belong
    // to the source, and the source keeps its three keyframes because the copy has its own set.
    copy->SetKeyframes(Set({{1, 0.5f}}), true);
    copy->SetDefaultValue(0.75f);
    EXPECT_EQ(sourceSignals, 0);
    EXPECT_EQ(src->GetCount(), 3);
}

TEST(KeyframeContainer, AssignmentTakesTheSourceAndKeepsTheTargetsConnections) {
    const auto src = MakeProbe();
    src->SetName(u"Source");
    src->SetDefaultValue(0.5f);
    Fill(*src, {{0, 0.0f}, {50, 1.0f}, {100, 0.5f}});
    src->EnableSplines(true);
    int sourceSignals = 0;
    src->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr, bool) { ++sourceSignals; });

    const auto target = MakeProbe();
    Fill(*target, {{7, 0.7f}});
    target->EnableSplines(true);
    target->SetSampleRange(0, 10);
    int targetSignals = 0;
    KeyframeContainer* seen = nullptr;
    target->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr p, bool) {
        ++targetSignals;
        seen = p.get();
    });
    targetSignals = 0;

    *target = *src;
    EXPECT_TRUE(target->HasSameKeyframes(*src));
    EXPECT_EQ(target->GetName(), zorcore::UTF16String(u"Source"));
    EXPECT_EQ(target->GetDefaultValue(), 0.5f);
    // The target had a width of 10 and the source never set one, so 0 shows that the sample range
    // is taken over as well.
    EXPECT_EQ(target->GetSampleWidth(), 0);
    EXPECT_TRUE(target->IsModified());
    // Assignment replaces the contents only; the number of pointers holding the target is
    // unaffected.
    EXPECT_EQ(target->UseCount(), 1);
    EXPECT_EQ(src->GetCount(), 3); // the source is left as it was

    target->SetKeyframes(Set({{1, 0.1f}}), true);
    EXPECT_EQ(targetSignals, 1);
    // The signal hands out the curve that was edited, so after an assignment the target must still
    // announce itself and not the source.
    EXPECT_EQ(seen, target.get());
    EXPECT_EQ(sourceSignals, 0);

    *target = *target; // self-assignment keeps everything
    EXPECT_EQ(Times(*target), (std::vector<std::int64_t>{1}));
}

// ---------------------------------------------------------------------------
// Bad input: refused or handled, never NaN, a crash or a lost keyframe

TEST(KeyframeContainerBadInput, ValuesThatAreNotFiniteAreRefused) {
    const auto c = MakeCurve();
    int signals = 0;
    c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr, bool) { ++signals; });
    c->GetDefaultValueChangedSignal().connect([&](KeyframeContainer::Ptr) { ++signals; });
    c->InsertKeyframe(10, 0.5f, false, false);

    c->InsertKeyframe(10, kNaN, true, true); // does not overwrite the present keyframe
    c->InsertKeyframe(20, kInf, false, false);
    c->InsertKeyframe(Keyframe(30, -kInf, false, false));
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{10}));
    Keyframe k;
    // Neither the value nor the flags of the refused insert were taken: hold is still false
    // although the NaN keyframe came with true.
    ASSERT_TRUE(c->GetKeyframe(10, k));
    EXPECT_EQ(k.value, 0.5f);
    EXPECT_FALSE(k.hold);

    c->SetDefaultValue(kNaN);
    c->SetDefaultValue(kInf);
    EXPECT_EQ(c->GetDefaultValue(), 1.0f);

    KeyframeSet bad = Set({{1, 0.1f}, {2, kNaN}});
    // The set is judged before anything is replaced, so the good keyframe at 1 isn't stored either
    // and the old one at 10 survives.
    c->SetKeyframes(bad, true); // refused whole
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{10}));
    // Still 0 although the keyframe at 10 went in after the slots were connected: a single
    // InsertKeyframe doesn't announce itself, and refused calls are silent too.
    EXPECT_EQ(signals, 0);

    // Refused before it clears; had it emptied the curve first, the keyframe at 10 would be lost.
    c->Flatten(kNaN);
    EXPECT_EQ(c->GetCount(), 1);
    c->OffsetKeyframes(kNaN, 0, 100);
    c->OffsetKeyframes(kInf, 0, 100);
    c->BoostKeyframes(kNaN);
    c->BoostKeyframes(kInf);
    EXPECT_EQ(Values(*c), (std::vector<float>{0.5f}));

    c->MergeKeyframes(Set({{1, 0.5f}}), 0, kNaN, 1.0f);
    c->MergeKeyframes(Set({{1, 0.5f}}), 0, 0.0f, kInf);
    // The width is 6e38, so the keyframe at 2 would map to roughly 3e38 * 6e38, while the largest
    // float is about 3.4e38. The one at 1 would map to about 0, which fits, but it is held back as
    // well.
    c->MergeKeyframes(Set({{1, 0.5f}, {2, 3e38f}}), 0, -3e38f, 3e38f); // a result overflows: all refused
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{10}));
    EXPECT_EQ(signals, 0);
}

TEST(KeyframeContainerBadInput, BoostsOnlyPositiveValuesAndNeverMakesNaN) {
    const auto c = MakeCurve();
    Fill(*c, {{0, -0.5f}, {1, 0.0f}, {2, 0.5f}, {3, 1e-30f}, {4, 4.0f}});
    // -20 dB is a factor of 0.1, so 0.5 becomes 0.05 and 4.0 becomes 0.4. The stored 4.0 was above
    // 1, which shows that inserting doesn't clamp; the cap belongs to the boost.
    c->BoostKeyframes(-20.0f);
    const auto v = Values(*c);
    EXPECT_EQ(v[0], -0.5f); // a negative value has no level in dB: unchanged
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[2], 0.05f, 1e-7f);
    EXPECT_NEAR(v[4], 0.4f, 1e-6f);
    // The factors now leave the float range at both ends: -2000 dB is 1e-100, which is 0 as a
    // float, and 1e30 dB is infinite. Zero times infinity would be NaN, so values that have
    // reached 0 are the critical ones for the boosts that follow.
    c->BoostKeyframes(-2000.0f);
    c->BoostKeyframes(-1e30f);
    c->BoostKeyframes(200.0f);
    c->BoostKeyframes(1e30f);
    EXPECT_EQ(c->GetCount(), 5);
    for (float value : Values(*c)) EXPECT_TRUE(std::isfinite(value)) << value;
    EXPECT_EQ(Values(*c)[0], -0.5f);
    // Runs from before the first keyframe to after the last, so both outer stretches are checked
    // along with the values between keyframes.
    for (std::int64_t t = -2; t < 8; ++t) EXPECT_TRUE(std::isfinite(c->GetValue(t)));
}

TEST(KeyframeContainerBadInput, ShiftsAndMergesThatWouldOverflowTimesAreRefusedWhole) {
    const auto c = MakeCurve();
    int signals = 0;
    c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr, bool) { ++signals; });
    Fill(*c, {{-10, 0.1f}, {kMaxTime - 5, 0.2f}});
    // kMaxTime - 5 + 6 is one too far. The keyframe at -10 could have moved, but moving it alone
    // would change the distances between keyframes, so the whole shift is refused.
    c->ShiftKeyframes(0, 6);
    c->ShiftKeyframes(0, kMaxTime);
    // Here it is the keyframe at -10 that would fall below the lowest time, so the check is needed
    // in both directions.
    c->ShiftKeyframes(0, kMinTime);
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{-10, kMaxTime - 5}));
    EXPECT_EQ(signals, 0);
    c->ShiftKeyframes(0, 5); // fits exactly
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{-5, kMaxTime}));
    // The one shift that fitted was announced once; the fill and the refused shifts were not.
    EXPECT_EQ(signals, 1);

    // The keyframe at 0 would land on kMaxTime - 5, which is valid, but 10 would go past the end.
    // Neither is stored, so the keyframe count stays 2.
    c->MergeKeyframes(Set({{0, 0.5f}, {10, 0.5f}}), kMaxTime - 5, 0.0f, 1.0f);
    EXPECT_EQ(c->GetCount(), 2);
    c->MergeKeyframes(Set({{kMinTime, 0.5f}}), -1, 0.0f, 1.0f);
    EXPECT_EQ(c->GetCount(), 2);
}

TEST(KeyframeContainerBadInput, ExtremeTimesEvaluateFinitely) {
    const auto c = MakeCurve();
    Fill(*c, {{kMinTime, 0.0f}, {kMaxTime, 1.0f}});
    // The two times are 2^64 - 1 apart, which a signed 64-bit difference can't hold; a wrapped
    // span would give a wrong fraction. Time 0 is practically the middle, hence 0.5.
    EXPECT_NEAR(c->GetValue(0), 0.5f, 1e-6f);
    EXPECT_EQ(c->GetValue(kMinTime), 0.0f);
    EXPECT_EQ(c->GetValue(kMaxTime), 1.0f);
    float block[8];
    // The eighth sample falls exactly on kMaxTime, so block[7] must be that keyframe's value.
    ASSERT_TRUE(c->GetValues(kMaxTime - 7, 8, block));
    for (float v : block) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(block[7], 1.0f);
    ASSERT_TRUE(c->GetValues(kMinTime, 8, block));
    EXPECT_EQ(block[0], 0.0f);
    for (float v : block) EXPECT_TRUE(std::isfinite(v));

    // The block's end lies beyond the last representable time.
    ASSERT_TRUE(c->GetValues(kMaxTime - 3, 8, block));
    for (float v : block) EXPECT_TRUE(std::isfinite(v));

    c->EnableSplines(true);
    // This third keyframe lets the spline be shown, as the next line makes sure, so the same
    // extreme times now go through the spline as well.
    c->InsertKeyframe(0, 0.25f, false, false);
    ASSERT_TRUE(c->CanShowSplines());
    ASSERT_TRUE(c->GetValues(kMaxTime - 3, 8, block));
    for (float v : block) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(c->GetValue(kMinTime + 1)));
}

TEST(KeyframeContainerBadInput, ValuesNearTheFloatLimitInterpolateFinitely) {
    const auto c = MakeCurve();
    // The difference between the values is 6e38, more than a float can hold. Computed in float it
    // would be infinite, and so would the middle of the segment.
    Fill(*c, {{0, -3e38f}, {10, 3e38f}});
    EXPECT_TRUE(std::isfinite(c->GetValue(5)));
    // Adjacent floats near 3e38 are about 2e31 apart, so the tolerance of 1e32 allows only a few
    // rounding steps at that size.
    EXPECT_NEAR(c->GetValue(5), 0.0f, 1e32f);
    float block[11];
    ASSERT_TRUE(c->GetValues(0, 11, block));
    for (float v : block) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(block[10], 3e38f);
}

TEST(KeyframeContainerBadInput, InterpolatingBetweenKeyframesAtOneTimeGivesTheFirstValue) {
    const auto c = MakeCurve();
    const std::int64_t t = 5;
    // Called directly because a curve can't hold two keyframes at one time. The position within
    // the segment would be 0 / 0 here, which is NaN, so the first keyframe's value is returned
    // instead.
    EXPECT_EQ(c->InterpolateValue(Keyframe(5, 0.25f, false, false), Keyframe(5, 0.75f, false, false), t), 0.25f);
}

} // namespace

namespace {

TEST(KeyframeContainer, ReplaceKeyframesExchangesTheWholeSetSilently) {
    const auto c = MakeCurve();
    int announcements = 0;
    c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr, bool) { ++announcements; });
    Fill(*c, {{0, 0.1f}, {10, 0.9f}, {20, 0.4f}});
    c->EnableSplines(true);
    ASSERT_TRUE(c->CanShowSplines());
    // Counting starts anew, so that only what ReplaceKeyframes does can show up below.
    announcements = 0;

    c->ReplaceKeyframes(Set({{100, 0.0f}, {200, 1.0f}, {300, 0.0f}}));
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{100, 200, 300}));
    EXPECT_EQ(announcements, 0);
    // The old curve ended at time 20 with 0.4, so a spline kept from it couldn't give 1.0 here.
    // The replacement has to invalidate the spline even though it announces nothing.
    EXPECT_EQ(c->GetValue(200), 1.0f) << "the spline follows the new keyframes";

    // One value that is not finite refuses the whole set.
    for (float bad : {kNaN, kInf, -kInf}) {
        // The keyframe at 5 is valid, but taking it alone would leave a curve the caller never
        // asked for, so the earlier three must still be there.
        c->ReplaceKeyframes(Set({{5, 0.5f}, {6, bad}}));
        EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{100, 200, 300}));
    }
    // An empty set isn't bad input: it clears the curve, again without an announcement.
    c->ReplaceKeyframes({});
    EXPECT_TRUE(c->IsEmpty());
    EXPECT_EQ(announcements, 0);
}

} // namespace
