#pragma once
// Process-wide registry of named creators of DSP kernels: analyzers (which look
// at audio) and processors (which change it). The host asks it for a kernel by
// name, for a sample rate and channel count.
#include <boost/function.hpp>

#include "dsp/core/DSPAnalyzer.h"
#include "dsp/core/DSPProcess.h"
#include "framework/Types.h"

namespace kwc::DSPKernelFactory {

using AnalyzerCreator = boost::function<dsp::DSPAnalyzer*(float sampleRate, int channels)>;
using ProcessorCreator = boost::function<dsp::DSPProcess*(float sampleRate, int channels)>;

// Adding under a name already present replaces its creator.
void AddAnalyzerCreator(const UTF8String& name, const AnalyzerCreator& creator);
void AddProcessorCreator(const UTF8String& name, const ProcessorCreator& creator);

// Null for an unknown name. A creator stored empty throws boost::bad_function_call.
// The caller owns the kernel.
dsp::DSPAnalyzer* CreateAnalyzer(const UTF8String& name, float sampleRate, int channels);
dsp::DSPProcess* CreateProcessor(const UTF8String& name, float sampleRate, int channels);

// Removes the name from both maps.
void RemoveCreator(const UTF8String& name);

} // namespace kwc::DSPKernelFactory
