// SvgReader - reads an SVG drawing as a viewer would draw it: Qt SVG renders the document onto a
// paint engine of ours that records every path, shape, line and text outline with the transform
// in force, and the recording becomes polylines in inches (curves within 0.001 in), the page's
// bottom-left corner at X0 Y0 and Y up. Each polyline sits on the layer of its stroke colour
// (its fill colour when it has no stroke), named by the colour's hex text, "#rrggbb".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn {

struct SvgPoint {
  double x = 0, y = 0;  // inches
};

struct SvgPolyline {
  int layer = 0;  // index into SvgDrawing::layers
  std::vector<SvgPoint> points;
};

struct SvgDrawing {
  double width = 0, height = 0;     // inches, the page
  bool millimetres = false;         // the page's size was given in a metric unit
  std::vector<std::string> layers;  // colour names in order of first use
  std::vector<SvgPolyline> polylines;
};

struct SvgReadResult {
  std::optional<SvgDrawing> drawing;  // nothing when unreadable or empty
  std::string error;                  // why, naming the file
};

// Largest distance between a curve and the polyline that stands for it.
inline constexpr double kSvgCurveTolerance = 0.001;  // inches

SvgReadResult readSvg(const std::string& path);
// The same from the document's bytes; `name` stands for the file in messages.
SvgReadResult readSvgData(const std::string& data, const std::string& name);

// The drawing as DXF text: its units ($INSUNITS: millimetres when its size was given in a
// metric unit, else inches), a layer table and one LWPOLYLINE per polyline in those units.
std::string svgDrawingToDxf(SvgDrawing drawing);

}  // namespace vorn
