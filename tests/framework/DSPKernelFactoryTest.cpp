/*
 * Checks that a kernel is built by the creator registered last under its name, and that analyzers
 * and processors are looked up apart from each other. The creators used here return kernels that
 * record the tag, rate and channel count they were given, and Take claims the raw pointer and
 * casts it back so that a test can read them. The registry is reached through free functions, so a
 * registration outlives the test that made it. The tests therefore use names of their own and
 * remove them again at the end.
 */
#include "framework/DSPKernelFactory.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <memory>

namespace {

namespace factory = kwc::DSPKernelFactory;
using kwc::UTF8String;

// The tag tells which registered creator built the kernel; rate and channels record the arguments
// as they arrived.
struct MadeAnalyzer : dsp::DSPAnalyzer {
    MadeAnalyzer(int tag, float rate, int channels) : tag(tag), rate(rate), channels(channels) {}
    int tag;
    float rate;
    int channels;
};

struct MadeProcess : dsp::DSPProcess {
    MadeProcess(float rate, int channels) : rate(rate), channels(channels) {}
    float rate;
    int channels;
};

factory::AnalyzerCreator AnalyzerTagged(int tag) {
    return [tag](float rate, int channels) -> dsp::DSPAnalyzer* { return new MadeAnalyzer(tag, rate, channels); };
}

factory::ProcessorCreator Processor() {
    return [](float rate, int channels) -> dsp::DSPProcess* { return new MadeProcess(rate, channels); };
}

// The caller owns what the factory returns, so the pointer goes straight into a unique_ptr. A null
// kernel, or one of another type, gives an empty pointer, which the ASSERT_TRUE after the call
// catches before any field is read.
template <class Made, class Base>
std::unique_ptr<Made> Take(Base* kernel) {
    return std::unique_ptr<Made>(dynamic_cast<Made*>(kernel));
}

TEST(DSPKernelFactory, AddingReplacesAndCreatorsGetRateAndChannels) {
    const UTF8String name = "Test.ReplacedAnalyzer";
    factory::AddAnalyzerCreator(name, AnalyzerTagged(1));
    factory::AddAnalyzerCreator(name, AnalyzerTagged(2));
    auto made = Take<MadeAnalyzer>(factory::CreateAnalyzer(name, 48000.0f, 6));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->tag, 2);
    EXPECT_EQ(made->rate, 48000.0f);
    EXPECT_EQ(made->channels, 6);
    factory::RemoveCreator(name);
}

TEST(DSPKernelFactory, TheTwoMapsAreSeparate) {
    const UTF8String processorOnly = "Test.ProcessorOnly";
    const UTF8String analyzerOnly = "Test.AnalyzerOnly";
    factory::AddProcessorCreator(processorOnly, Processor());
    factory::AddAnalyzerCreator(analyzerOnly, AnalyzerTagged(3));

    EXPECT_EQ(factory::CreateAnalyzer(processorOnly, 44100.0f, 2), nullptr);
    EXPECT_EQ(factory::CreateProcessor(analyzerOnly, 44100.0f, 2), nullptr);
    EXPECT_EQ(factory::CreateAnalyzer("Test.Unknown", 44100.0f, 2), nullptr);
    auto process = Take<MadeProcess>(factory::CreateProcessor(processorOnly, 44100.0f, 1));
    ASSERT_TRUE(process);
    EXPECT_EQ(process->channels, 1);
    // Names compare as bytes: a different case is a different name.
    EXPECT_EQ(factory::CreateProcessor("test.processoronly", 44100.0f, 2), nullptr);

    factory::RemoveCreator(processorOnly);
    factory::RemoveCreator(analyzerOnly);
}

TEST(DSPKernelFactory, RemoveCreatorRemovesTheNameFromBothMaps) {
    const UTF8String name = "Test.Both";
    factory::AddAnalyzerCreator(name, AnalyzerTagged(4));
    factory::AddProcessorCreator(name, Processor());
    factory::RemoveCreator(name);
    EXPECT_EQ(factory::CreateAnalyzer(name, 44100.0f, 2), nullptr);
    EXPECT_EQ(factory::CreateProcessor(name, 44100.0f, 2), nullptr);
    factory::RemoveCreator(name); // absent now: nothing changes
}

// Separates two cases: an unknown name answers nullptr, while a name whose stored boost::function
// is empty is found and called, and that call throws bad_function_call.
TEST(DSPKernelFactory, AnEmptyStoredCreatorThrowsInsteadOfAnsweringNull) {
    const UTF8String name = "Test.Empty";
    factory::AddAnalyzerCreator(name, factory::AnalyzerCreator());
    factory::AddProcessorCreator(name, factory::ProcessorCreator());
    EXPECT_THROW(factory::CreateAnalyzer(name, 44100.0f, 2), boost::bad_function_call);
    EXPECT_THROW(factory::CreateProcessor(name, 44100.0f, 2), boost::bad_function_call);
    factory::RemoveCreator(name);
}

TEST(DSPKernelFactory, ACreatorMayRegisterAnotherWhileItRuns) {
    const UTF8String outer = "Test.Outer";
    const UTF8String inner = "Test.Inner";
    // This lambda re-enters the factory while CreateAnalyzer(outer) is still on the stack, so the
    // factory can't hold a non-recursive lock across the creator call.
    factory::AddAnalyzerCreator(outer, [inner](float rate, int channels) -> dsp::DSPAnalyzer* {
        factory::AddAnalyzerCreator(inner, AnalyzerTagged(5));
        return new MadeAnalyzer(6, rate, channels);
    });
    auto first = Take<MadeAnalyzer>(factory::CreateAnalyzer(outer, 44100.0f, 2));
    auto second = Take<MadeAnalyzer>(factory::CreateAnalyzer(inner, 44100.0f, 2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->tag, 5);
    factory::RemoveCreator(outer);
    factory::RemoveCreator(inner);
}

} // namespace
