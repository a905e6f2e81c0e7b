// DrawingFile - opens a drawing for the converters whatever its kind: a DXF file as it is, an SVG
// document as the DXF drawing it becomes (SvgReader), so that the layer table, the rows, the
// depth passes, the ordering and the writer treat both alike.
#pragma once

#include <optional>
#include <string>

#include "import/DxfTokenizer.h"

namespace vorn {

// Whether the path names an SVG document (".svg" in any case).
bool isSvgPath(const std::string& path);

// The drawing's DXF text; nothing when it cannot be read, with the reason in `error`.
std::optional<std::string> readDrawingText(const std::string& path, std::string* error = nullptr);

// A tokenizer over the drawing's DXF text; nothing, with the reason in `error`, when it cannot
// be read.
std::optional<DxfTokenizer> openDrawing(const std::string& path, std::string* error = nullptr);

}  // namespace vorn
