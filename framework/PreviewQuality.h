#pragma once
// The quality the Stretch and Pitch engine hands its time-stretching engine when
// it renders a preview. Process-wide, set from the console, never saved.

namespace kwc {

inline constexpr int kDefaultStretchPreviewQuality = 12;

int GetStretchPreviewQuality();
// Stores quality truncated toward zero; a value that is not finite or does not
// fit an int is refused and the previous quality stays.
void SetStretchPreviewQuality(float quality);

} // namespace kwc
