#pragma once
// Draws a picture as a PNG of width x height pixels: the panels one above the
// other, each with labelled axes (a log scale in Hz reads 20, 50, 100, ... 1k,
// 2k), a grid, its series in distinct colours and a legend, under the title.
#include <string>

#include "Picture.h"

namespace kwchost {

constexpr int kSmallestPicture = 200;
constexpr int kLargestPicture = 8192;

// Writes `path` ("-" is standard output) without losing the file it replaces.
// Throws Failure.
void DrawPicture(const Picture& picture, int width, int height, const std::string& path);

} // namespace kwchost
