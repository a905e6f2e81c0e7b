#include "core/GrayPng.h"

#include <zlib.h>

#include <array>
#include <vector>

#include "core/OutputFile.h"

namespace vorn {

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One chunk: length, type, data and the CRC of type and data.
bool writeChunk(OutputFile& file, const char type[4], const uint8_t* data, size_t size) {
  std::vector<uint8_t> head;
  putBigEndian(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::vector<uint8_t> tail;
  putBigEndian(tail, static_cast<uint32_t>(crc));
  const auto put = [&](const uint8_t* bytes, size_t n) {
    return n == 0 || file.write(bytes, n);
  };
  return put(head.data(), head.size()) && put(data, size) && put(tail.data(), tail.size());
}

// The compressed rows, each after its filter byte (0: none), in chunks of the output buffer's size.
bool writeImageData(OutputFile& file, const uint8_t* pixels, int width, int height, size_t stride) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return false;
  std::vector<uint8_t> out(size_t{1} << 18);
  static constexpr uint8_t kNoFilter = 0;
  bool ok = true;
  // Feeds `size` bytes (none, with `finish`, to end the stream) and writes every full buffer.
  const auto feed = [&](const uint8_t* bytes, size_t size, bool finish) {
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = static_cast<uInt>(size);
    for (;;) {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      const int status = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) return false;
      const size_t produced = out.size() - zs.avail_out;
      if (produced > 0 && !writeChunk(file, "IDAT", out.data(), produced)) return false;
      if (finish ? status == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out > 0) return true;
    }
  };
  for (int y = 0; ok && y < height; ++y) {
    ok = feed(&kNoFilter, 1, false) &&
         feed(pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(width), false);
  }
  ok = ok && feed(nullptr, 0, true);
  deflateEnd(&zs);
  return ok;
}

}  // namespace

bool writeGrayPng(const std::string& path, const uint8_t* pixels, int width, int height,
                  size_t stride) {
  if (width <= 0 || height <= 0) return false;
  OutputFile file(path);
  if (!file.isOpen()) return false;
  static constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  putBigEndian(header, static_cast<uint32_t>(width));
  putBigEndian(header, static_cast<uint32_t>(height));
  // 8 bits of gray, deflate, filter method 0 (a filter byte leads each row), no interlacing.
  header.insert(header.end(), {8, 0, 0, 0, 0});
  const bool ok =
      file.write(kSignature.data(), kSignature.size()) &&
      writeChunk(file, "IHDR", header.data(), header.size()) &&
      writeImageData(file, pixels, width, height, stride) &&
      writeChunk(file, "IEND", nullptr, 0);
  return ok && file.commit();
}

}  // namespace vorn
