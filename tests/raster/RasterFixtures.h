// Small pictures made in the tests, and a recording host for the engraving runs.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Format.h"
#include "raster/Picture.h"
#include "raster/RasterHost.h"

namespace vorn::test {

// A picture whose gray levels are given row by row, BOTTOM row first (the engraving's order).
// Each pixel is (g, g, g), whose gray level is exactly g.
inline QImage grayImage(const std::vector<std::vector<int>>& rowsBottomFirst) {
  const int height = static_cast<int>(rowsBottomFirst.size());
  const int width = height ? static_cast<int>(rowsBottomFirst[0].size()) : 0;
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int g = rowsBottomFirst[static_cast<size_t>(y)][static_cast<size_t>(x)];
      image.setPixel(x, height - 1 - y, qRgb(g, g, g));
    }
  return image;
}

// A width x height picture of one gray level.
inline QImage flatImage(int width, int height, int gray) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(gray, gray, gray));
  return image;
}

inline QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

inline Picture pictureOf(const QImage& image) {
  const QByteArray bytes = encode(image, "BMP");
  Picture picture;
  picture.loadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
  return picture;
}

// A GIF with 9-bit codes and no compression (a clear code before the table would widen the
// codes), enough for the few pixels a test needs. Pixel indices row by row, TOP row first.
inline QByteArray gifOf(int width, int height, const std::vector<QRgb>& palette,
                        const std::vector<uint8_t>& indices, int transparentIndex = -1) {
  QByteArray out("GIF89a");
  auto word = [&](int v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
  };
  word(width);
  word(height);
  out.append(static_cast<char>(0xF7));  // global table of 256 entries
  out.append('\0');
  out.append('\0');
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
    out.append(static_cast<char>(qRed(c)));
    out.append(static_cast<char>(qGreen(c)));
    out.append(static_cast<char>(qBlue(c)));
  }
  if (transparentIndex >= 0) {
    out.append("\x21\xF9\x04\x01", 4);
    word(0);
    out.append(static_cast<char>(transparentIndex));
    out.append('\0');
  }
  out.append(',');
  word(0);
  word(0);
  word(width);
  word(height);
  out.append('\0');
  out.append(static_cast<char>(8));  // minimum code size

  std::vector<uint8_t> data;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      data.push_back(static_cast<uint8_t>(bits & 0xff));
      bits >>= 8;
      count -= 8;
    }
  };
  size_t sinceClear = 0;
  put(256);
  for (uint8_t index : indices) {
    if (sinceClear == 250) {
      put(256);
      sinceClear = 0;
    }
    put(index);
    ++sinceClear;
  }
  put(257);
  if (count > 0) data.push_back(static_cast<uint8_t>(bits & 0xff));
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    out.append(static_cast<char>(n));
    out.append(reinterpret_cast<const char*>(data.data() + i), static_cast<qsizetype>(n));
  }
  out.append('\0');
  out.append(';');
  return out;
}

// What the panel's host answers for the controller library's array download `status`: 0 and
// -2 (taken in part) accepted, -1 busy, anything else refused.
inline LineDownloadResult lineDownloadOf(int32_t status, uint32_t written) {
  LineDownloadResult result;
  result.outcome = status == 0 || status == -2 ? LineDownload::Accepted
                   : status == -1              ? LineDownload::Busy
                                               : LineDownload::Refused;
  if (result.outcome != LineDownload::Accepted) result.reason = format("status %d", status);
  result.status = status;
  result.written = written;
  return result;
}

// Records what the engraving sends, in the controller transcript's form: each command string
// on its own line; an array download as "QD NAME[],FIRST,LAST" followed by its text.
class RecordingHost : public RasterHost {
 public:
  void sendCommand(const std::string& text) override { transcript.push_back(text); }
  LineDownloadResult downloadArray(const char* name, uint16_t first, uint16_t last,
                                   const char* data, uint32_t bytes) override {
    transcript.push_back(format("QD %s[],%u,%u", name, first, last));
    transcript.emplace_back(data, bytes);
    downloadBytes.push_back(bytes);
    clock_.sleep(downloadTime);
    int32_t result = 0;
    if (!downloadResults.empty()) {
      result = downloadResults.front();
      downloadResults.erase(downloadResults.begin());
    }
    return lineDownloadOf(result, result == -1 ? 0 : bytes);
  }
  void logLine(const std::string& text) override { log.push_back(text); }
  Clock& clock() override { return clock_; }
  float countsPerInchX() const override { return cpiX; }
  float countsPerInchY() const override { return cpiY; }
  bool rasterActive() const override { return active; }
  void setRasterActive(bool on) override { active = on; }
  std::string startRefusal() const override { return refusal; }
  void markRunStart() override { ++runStarts; }
  void showLaser(bool on) override { laserLamp = on; }
  void goToXYHome() override { transcript.push_back("<go XY home>"); }

  std::vector<std::string> transcript;
  std::vector<std::string> log;
  std::vector<uint32_t> downloadBytes;
  std::vector<int32_t> downloadResults;  // results of the next downloads, 0 after them
  Clock::Duration downloadTime{0};       // virtual time each download takes
  float cpiX = 10000.0f;
  float cpiY = 10000.0f;
  bool active = false;
  bool laserLamp = false;
  std::string refusal;  // why a start is refused; empty: it may start
  int runStarts = 0;
  VirtualClock clock_;
};

}  // namespace vorn::test
