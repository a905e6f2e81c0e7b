#include "import/GcodeWriter.h"

#include <locale.h>

#include <cmath>
#include <cstdarg>
#include <utility>

#include "core/Format.h"

namespace vorn {

GcodeOutput GcodeOutput::create(const std::string& path) {
  GcodeOutput out;
  out.file_ = std::fopen(path.c_str(), "w");
  out.owned_ = out.file_ != nullptr;
  // Programs run to millions of short lines; write them in large pieces.
  if (out.file_) std::setvbuf(out.file_, nullptr, _IOFBF, size_t{1} << 16);
  return out;
}

GcodeOutput GcodeOutput::borrow(FILE* file) {
  GcodeOutput out;
  out.file_ = file;
  return out;
}

GcodeOutput::GcodeOutput(GcodeOutput&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      failed_(other.failed_) {}

GcodeOutput& GcodeOutput::operator=(GcodeOutput&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    failed_ = other.failed_;
  }
  return *this;
}

GcodeOutput::~GcodeOutput() { close(); }

void GcodeOutput::write(std::string_view text) {
  if (!file_) {
    failed_ = true;
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

namespace {

// Programs always use '.', whatever the operator's locale says (the desktop program takes the
// operator's locale at start-up).
locale_t programLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace

void GcodeOutput::print(const char* fmt, ...) {
  if (!file_) {
    failed_ = true;
    return;
  }
  const locale_t previous = uselocale(programLocale());
  va_list args;
  va_start(args, fmt);
  if (std::vfprintf(file_, fmt, args) < 0) failed_ = true;
  va_end(args);
  uselocale(previous);
}

bool GcodeOutput::flush() {
  if (file_ && (std::fflush(file_) != 0 || std::ferror(file_))) failed_ = true;
  return !failed_;
}

bool GcodeOutput::close() {
  if (!file_) return !failed_;
  flush();
  if (owned_ && std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  owned_ = false;
  return !failed_;
}

void PreviewLists::clear() {
  std::fill(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
  std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
  count = 0;
  dropped = 0;
}

void PreviewLists::add(double px, double py) {
  if (count >= x.size() || count >= y.size()) {
    ++dropped;
    return;
  }
  x[count] = px;
  y[count] = py;
  ++count;
}

namespace {

constexpr double kRadiansToDegrees = 57.29577791868204;
constexpr double kDegreesToRadians = 0.017453293005625408;
constexpr double kHundredth = 0.009999999776482582;  // 0.01 as a single float

// Writes an arc as 101 points, 100 straight cuts, from the cut's start to its end.
void writeArc(GcodeOutput& out, const CutEntity& e, PreviewLists& preview) {
  const float a = static_cast<float>(e.startAngle * kRadiansToDegrees);
  double b = e.endAngle * kRadiansToDegrees;
  if (b < a) b += 360;
  const float step = static_cast<float>(std::fabs(b - a) * kHundredth);
  for (int j = 0; j <= 100; ++j) {
    const double degrees = e.forward ? a + j * static_cast<double>(step)
                                     : b - j * static_cast<double>(step);
    const double radians = degrees * kDegreesToRadians;
    const double x = e.x1 + e.radius * std::cos(radians);
    const double y = e.y1 + e.radius * std::sin(radians);
    out.print("G01 X%.4f Y%.4f\n", x, y);
    preview.add(x, y);
  }
}

}  // namespace

void WritePriorityBlock(GcodeOutput& out, const EntityStore& store,
                        const std::vector<DrawingLayer>& layers, unsigned priorityNumber,
                        const CutPriority& priority, const LayerRows& rows,
                        const ConvertOptions& options, WriterState& writer, PreviewLists& preview,
                        ConversionStatus& status) {
  static const DrawingLayer kNoLayer{};
  static const LayerRow kNoRow{};
  const std::vector<CutEntity>& records = store.records();
  const size_t n = records.size();
  const double safeHeight = priority.safeHeight;
  const double joinTolerance = priority.joinTolerance;
  CutPoint c;
  char axis = 'Z';
  for (size_t t = 0; t < n; ++t) {
    const CutEntity& r = records[t];
    const bool known = r.layer >= 0 && static_cast<size_t>(r.layer) < layers.size();
    const DrawingLayer& layer = known ? layers[static_cast<size_t>(r.layer)] : kNoLayer;
    const bool hasRow = r.layer >= 0 && static_cast<size_t>(r.layer) < rows.size();
    const LayerRow& row = hasRow ? rows[static_cast<size_t>(r.layer)] : kNoRow;
    const CutPoint s = CutStartPoint(r);
    const CutPoint e = CutEndPoint(r);
    if (t == 0) {
      c = s;
      axis = layer.depthAxis;
    }
    if ((t + 1) % 100 == 0) {
      const long long percent = 100LL * static_cast<long long>(t + 1) / static_cast<long long>(n);
      status.set(format("Writing Priority. %u, %d%% Complete", priorityNumber,
                        static_cast<int>(percent)));
      status.publish();
    }
    const double gx = s.x - c.x, gy = s.y - c.y;
    const double gap = std::sqrt(gx * gx + gy * gy);
    const bool continues =
        t > 0 && gap <= joinTolerance && r.kind != kKindPoint && layer.depthAxis == axis;
    if (!continues) {
      if (t == 0) {
        if (writer.firstBlock) {
          writer.firstBlock = false;
        } else {
          out.print(" 1 G00 Z%.4f\n", safeHeight);
          if (options.liftExtraAxes) {
            out.print("2 G00 W%.4f\n", safeHeight);
            out.print("3 G00 A%.4f\n", safeHeight);
            out.print("4 G00 C%.4f\n", safeHeight);
          }
        }
      } else if (layer.depthAxis == axis) {
        out.print("G00 %c%.4f\n", axis, safeHeight);
      } else {
        out.print("5 G00 %c%.4f\n", axis, safeHeight);
        axis = layer.depthAxis;
      }
      out.print("G00 X%.4f Y%.4f\n", s.x, s.y);
      out.print("// (layer %d, '%s')\n", r.layer, row.caption.c_str());
      out.print("P%2.2f\n", row.watts);
      out.print("F%2.2f\n", row.xyVelocity);
      out.print("G01 %c%.4f\n", layer.depthAxis, s.z);
    }
    // A short gap inside the join tolerance, or a new depth, is bridged with a cut.
    const bool newDepth = std::fabs(s.z - c.z) > 0.0001;
    if ((0.0001 < gap && gap <= joinTolerance) || newDepth) {
      if (newDepth) {
        out.print("G01 X%.3f Y%.3f %c%.4f\n", s.x, s.y, layer.depthAxis, s.z);
      } else {
        out.print("G01 X%.3f Y%.3f\n", s.x, s.y);
      }
    }
    c = e;
    if (r.kind == kKindLine) {
      preview.add(s.x, s.y);
      out.print("G01 X%.4f Y%.4f\n", e.x, e.y);
    } else if (r.kind == kKindArc) {
      writeArc(out, r, preview);
    }
  }
  if (n > 0) {
    out.print("G00 Z%.4f\n", safeHeight);
    out.print("G00 X0.0 Y0.0\n");
    out.print("M05\n");
  }
}

}  // namespace vorn
