// GrayPng - writes an 8-bit gray picture as a PNG file, fast enough for pictures of tens of
// megapixels that are mostly one shade (the burn picture of a machine's whole travel): the rows
// go unfiltered through zlib's run-length strategy, which finds the long runs of one shade in a
// single pass. The file is an OutputFile: written beside its name, synced and renamed when
// complete, so a failed write never leaves a broken picture behind, and a link, FIFO or device
// at the path is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn {

// `pixels` holds `height` rows of `width` bytes, each row `stride` bytes after the one before.
// False when the file cannot be written (the reason is the file system's; nothing is left).
bool writeGrayPng(const std::string& path, const uint8_t* pixels, int width, int height,
                  size_t stride);

}  // namespace vorn
