#pragma once
// The `--noise-print FILE` option of `kwc-host process`: FILE is a recording
// of the noise alone (for Noise Reduction) or of the sound to remove (for
// Sound Remover). Its print is captured with the component's own capture
// analyzer and handed to the component before processing.
#include <string>

#include "framework/Types.h"

namespace kwchost {

// Captures the print of FILE into the capture core and gives it to the
// component, which must already have its buses, sample rate and settings.
// False, with a message, when the component takes no noise print, FILE cannot
// be read, has another channel count or sample rate than the input, or is
// shorter than one analysis frame.
bool AdoptNoisePrint(kwc::AudioFilter& component, const std::string& path, std::string& error);

} // namespace kwchost
