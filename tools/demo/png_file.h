#pragma once
// Reading and writing 8-bit RGBA PNG files with libpng.

#include "obs_host.h"

#include <string>

namespace orvane::demo {

// Any PNG (grey, palette, RGB, 16-bit) as 8-bit RGBA with straight alpha. Throws std::runtime_error
// naming the file when it cannot be read.
test::Picture readPng(const std::string& path);

// Writes the picture as an 8-bit RGBA PNG. Throws std::runtime_error naming the file on failure.
void writePng(const std::string& path, const test::Picture& picture);

} // namespace orvane::demo
