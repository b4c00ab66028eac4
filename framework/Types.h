#pragma once
// The host types the library speaks in, under the library's own names.
#include <boost/intrusive_ptr.hpp>

#include "zoraudiofilterhost/AudioFilter.h"
#include "zoraudiofilterhost/AudioFilterBusDescription.h"
#include "zoraudiofilterhost/AudioFilterParameterInfo.h"
#include "zoraudiofilterhost/PresetData.h"
#include "zorcore/Strings.h"

namespace kwc {

using zorcore::UTF16String;
using zorcore::UTF8String;
using zoraudiofilterhost::AudioFilter;
using zoraudiofilterhost::AudioFilterBusDescription;
using zoraudiofilterhost::AudioFilterParameterInfo;
using zoraudiofilterhost::AudioFilterParameterInfoUnit;
using zoraudiofilterhost::ChannelLayout;
using zoraudiofilterhost::PresetData;
using AudioFilterPtr = boost::intrusive_ptr<AudioFilter>;
using ParameterInfoPtr = boost::intrusive_ptr<AudioFilterParameterInfo>;

// Resolves a "$$$/path=Default" key through the host's localizer.
UTF16String LocalizeString(const char* key);
// Resolves a numbered key: every "%d" of the pattern, in the path and in the
// default text alike, becomes `number` ("$$$/Effects/Echo/EQGain%d=EQ Band %d"
// with 3 is "$$$/Effects/Echo/EQGain3=EQ Band 3").
UTF16String LocalizeNumbered(const char* pattern, int number);
// Widens a zero-terminated ASCII text.
UTF16String AsciiToUTF16String(const char* text);

} // namespace kwc
