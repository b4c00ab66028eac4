// Reference counting and the typed property list of preset sections.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "zorcore/PropList.h"
#include "zorcore/RefCounted.h"
#include "support/Deadline.h"

namespace {

using zorcore::RefCountedObject;
using zorcore::UTF16String;
using zorcore::proplist::PropList;

// ---------------------------------------------------------------------------
// RefCountedObject

class Counted : public RefCountedObject {
public:
    // The counter is held by reference and must outlive every object. The tests therefore declare
    // it before their pointers, so that it is destroyed after them.
    explicit Counted(std::atomic<int>& destroyed, bool refInDestructor = false)
        : destroyed_(destroyed), refInDestructor_(refInDestructor) {}
    // With refInDestructor_ set, a reference is taken and dropped while the object is already
    // being destroyed. If that release deleted the object again, the destructor would run twice
    // and the counter would pass 1.
    ~Counted() override {
        // Code run from a destructor may hand `this` around briefly.
        if (refInDestructor_) boost::intrusive_ptr<Counted> self(this);
        destroyed_.fetch_add(1);
    }

private:
    std::atomic<int>& destroyed_;
    bool refInDestructor_;
};

TEST(RefCountedObject, IsDestroyedWhenTheLastReferenceGoes) {
    std::atomic<int> destroyed{0};
    boost::intrusive_ptr<Counted> a(new Counted(destroyed));
    // The intrusive_ptr adds a reference when it is built from a raw pointer, so a count of 1
    // means that a new object starts at 0.
    EXPECT_EQ(a->UseCount(), 1);
    {
        boost::intrusive_ptr<Counted> b = a;
        EXPECT_EQ(a->UseCount(), 2);
    }
    EXPECT_EQ(destroyed.load(), 0);
    a.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountedObject, ADestructorTakingAReferenceDoesNotDestroyAgain) {
    std::atomic<int> destroyed{0};
    boost::intrusive_ptr<Counted> p(new Counted(destroyed, true));
    p.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountedObject, ConcurrentReleasesDestroyExactlyOnce) {
    constexpr int kObjects = 200;
    constexpr int kThreads = 8;
    std::atomic<int> destroyed{0};
    std::vector<boost::intrusive_ptr<Counted>> objects;
    for (int i = 0; i < kObjects; ++i) objects.emplace_back(new Counted(destroyed));

    // Each thread takes its own references to every object, churns them, and
    // drops them; the main thread's references go while the threads run.
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The capture by value copies the vector in the main thread, so every object has gained
        // this thread's reference before the thread starts. The lambda is mutable because clear()
        // changes that captured copy.
        threads.emplace_back([objects, &started]() mutable {
            started.fetch_add(1);
            for (int round = 0; round < 20; ++round)
                for (auto& o : objects) boost::intrusive_ptr<Counted> extra = o;
            objects.clear();
        });
    }
    // Without this wait, the release below could be over before a slow thread has begun, and
    // nothing would overlap. A timeout is only noted here and reported after the joins, because
    // destroying a std::thread that is still joinable ends the process.
    const bool allStarted = kwctest::WaitUntil([&] { return started.load() == kThreads; });
    objects.clear();
    for (auto& t : threads) t.join();
    EXPECT_TRUE(allStarted);
    // A lost release would leave the total below 200, a double one would push it above.
    EXPECT_EQ(destroyed.load(), kObjects);
}

TEST(RefCountedObject, ACopyStartsWithACountOfItsOwn) {
    std::atomic<int> destroyed{0};
    boost::intrusive_ptr<Counted> a(new Counted(destroyed));
    boost::intrusive_ptr<Counted> extra = a;
    // The copy shares the counter, since the member is a reference, but not the reference count.
    // Had the 2 been copied as well, the new pointer would make it 3, and copy.reset() would not
    // destroy the object.
    boost::intrusive_ptr<Counted> copy(new Counted(*a));
    EXPECT_EQ(copy->UseCount(), 1);
    EXPECT_EQ(a->UseCount(), 2);
    copy.reset();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(a->UseCount(), 2);
}

// ---------------------------------------------------------------------------
// PropList

// One entry per value type: how to store a sample value and how to ask for it.
struct TypedAccess {
    const char* type;
    std::function<void(PropList&, const std::string&)> set;
    std::function<bool(const PropList&, const std::string&, bool expectValue)> get;
};

// Ties a setter and a getter of PropList to one type, so that tests can treat all types alike. The
// lambdas capture by value and stay valid after the return. The values sample and untouched must
// differ, or the check on the output could not tell a written value from one left alone.
template <typename T>
TypedAccess Access(const char* type, void (PropList::*set)(const std::string&, T),
                   bool (PropList::*get)(const std::string&, T&) const, T sample, T untouched) {
    return {type, [=](PropList& p, const std::string& key) { (p.*set)(key, sample); },
            [=](const PropList& p, const std::string& key, bool expectValue) {
                T out = untouched;
                const bool found = (p.*get)(key, out);
                // A refused read leaves the output alone; a granted one gives the sample.
                EXPECT_TRUE(expectValue ? out == sample : out == untouched) << type;
                return found;
            }};
}

// The int64 sample is 2 to the power of 40, which does not fit in 32 bits, so it would not survive
// a detour through an int32.
std::vector<TypedAccess> AllTypes() {
    return {
        Access<float>("float", &PropList::SetFloat, &PropList::GetFloat, 0.25f, -1.0f),
        Access<double>("double", &PropList::SetDouble, &PropList::GetDouble, 0.125, -1.0),
        Access<bool>("bool", &PropList::SetBool, &PropList::GetBool, true, false),
        Access<std::int32_t>("int32", &PropList::SetInt32, &PropList::GetInt32, 7, -1),
        Access<std::int64_t>("int64", &PropList::SetInt64, &PropList::GetInt64, std::int64_t(1) << 40, -1),
        Access<std::vector<float>>("floats", &PropList::SetFloatVector, &PropList::GetFloatVector, {1.0f, 2.0f}, {9.0f}),
        Access<UTF16String>("string", &PropList::SetString, &PropList::GetString, u"text", u"none"),
        Access<std::vector<std::uint8_t>>("bytes", &PropList::SetBytes, &PropList::GetBytes, {1, 2, 3}, {}),
    };
}

TEST(PropList, EachTypedGetterAnswersOnlyForItsOwnType) {
    const auto types = AllTypes();
    for (const TypedAccess& stored : types) {
        PropList list;
        stored.set(list, "Key");
        for (const TypedAccess& asked : types) {
            // Compares the pointers, not the texts. Both entries come from the same vector, so the
            // pointers are equal just when an entry meets itself.
            const bool same = stored.type == asked.type;
            // Of the 8 x 8 = 64 pairs only the 8 with equal types may succeed. Nothing is
            // converted, not even float to double or int32 to int64.
            EXPECT_EQ(asked.get(list, "Key", same), same) << "stored " << stored.type << ", asked " << asked.type;
        }
    }
}

TEST(PropList, AbsentKeysAreRefused) {
    PropList list;
    // With an entry present, the refusals below are due to the key and not to an empty list. For
    // the float getter even the type would fit.
    list.SetFloat("Duration", 1.0f);
    for (const TypedAccess& asked : AllTypes()) {
        EXPECT_FALSE(asked.get(list, "duration", false)) << asked.type; // keys are case sensitive
        EXPECT_FALSE(asked.get(list, "", false)) << asked.type;
    }
}

TEST(PropList, ReplacingRemovingAndCopying) {
    PropList list;
    list.SetInt32("Quality", 1);
    list.SetFloat("Quality", 2.0f); // a key holds one value, of the last type set
    std::int32_t asInt = 0;
    float asFloat = 0;
    EXPECT_FALSE(list.GetInt32("Quality", asInt));
    EXPECT_TRUE(list.GetFloat("Quality", asFloat));
    EXPECT_EQ(asFloat, 2.0f);
    // The float took the place of the integer; had each type its own slot, the size would be 2.
    EXPECT_EQ(list.Size(), 1u);

    list.SetFloatVector("Splines", {0.0f, 1.0f});
    PropList copy = list;
    EXPECT_EQ(copy, list);
    // Shortens the vector in the copy only. The original must still hold both of its values, which
    // shows that the two lists share no storage.
    copy.SetFloatVector("Splines", {0.0f});
    EXPECT_NE(copy, list);
    std::vector<float> splines;
    ASSERT_TRUE(list.GetFloatVector("Splines", splines));
    EXPECT_EQ(splines.size(), 2u);

    list.Remove("Quality");
    // Removing an absent key is allowed and leaves the other entries alone, as the check for
    // Splines confirms.
    list.Remove("NotThere");
    EXPECT_FALSE(list.Has("Quality"));
    EXPECT_TRUE(list.Has("Splines"));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

} // namespace
