/*
 * Turns a drawing path into DXF text or a tokenizer over it. An SVG document goes through readSvg
 * and svgDrawingToDxf. A DXF file is read whole, or opened directly by DxfTokenizer.
 */
#include "import/DrawingFile.h"

#include <cctype>
#include <cstdio>

#include "import/SvgReader.h"

namespace vorn {

bool isSvgPath(const std::string& path) {
  // Only the last four characters are compared, so "a.SVG" matches and any path shorter than four
  // characters does not.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".svg";
}

std::optional<std::string> readDrawingText(const std::string& path, std::string* error) {
  if (isSvgPath(path)) {
    SvgReadResult svg = readSvg(path);
    if (!svg.drawing) {
      if (error) *error = svg.error;
      return std::nullopt;
    }
    return svgDrawingToDxf(std::move(*svg.drawing));
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (error) *error = "cannot open '" + path + "'";
    return std::nullopt;
  }
  std::string data;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, n);
  // fread returns 0 both at end of file and on error, so ferror is what tells the two apart.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    if (error) *error = "cannot read '" + path + "'";
    return std::nullopt;
  }
  return data;
}

std::optional<DxfTokenizer> openDrawing(const std::string& path, std::string* error) {
  if (!isSvgPath(path)) {
    // A DXF file is opened by the tokenizer itself; only the reason text is added here.
    std::optional<DxfTokenizer> in = DxfTokenizer::open(path);
    if (!in && error) *error = "cannot read '" + path + "'";
    return in;
  }
  std::optional<std::string> text = readDrawingText(path, error);
  if (!text) return std::nullopt;
  return DxfTokenizer(std::move(*text));
}

}  // namespace vorn
