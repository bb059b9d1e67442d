// Frames as PNG files, for screenshots.
#pragma once

#include <span>
#include <string>

#include "pc/render.h"

namespace host {

// The pixels as the bytes of a PNG file (with their alpha, for an icon, if asked); empty if the
// PNG library failed.
std::string EncodePng(std::span<const pc::Pixel> pixels, int width, int height,
                      bool with_alpha = false);
// Writes the pixels as a PNG file (an output, as OutputFile::Open takes it); false with the
// reason in error when it cannot.
bool WritePng(const std::string& path, std::span<const pc::Pixel> pixels, int width, int height,
              std::string& error);

}  // namespace host
