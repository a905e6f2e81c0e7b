#include "import/SvgReader.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <map>

#include "core/Angles.h"
#include "core/Units.h"
#include "import/SvgStructure.h"

namespace vorn {

namespace {

constexpr double kPxPerInch = 96;
// Half the tolerance: the other half covers rounding in the writer's four decimals and the
// cubics taken for arcs that only come close to one.
constexpr double kFlattenTolerance = kSvgCurveTolerance / 2;
constexpr long kMaxPiecesPerCurve = 1 << 16;

// Text outlines need the font database, which needs a QGuiApplication. Headless commands and
// tests have none; they get an offscreen one, and the C library's locale stays as it was
// (Qt would switch it to the environment's, and with it the decimal point of numbers written).
void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vorn";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  static QGuiApplication* app = new QGuiApplication(argc, argv);  // kept for the process's life
  (void)app;
  std::setlocale(LC_ALL, locale.c_str());
}

// A length of the root element in inches: mm, cm, in, pt, pc, px (96 per inch) or no unit
// (px). Nothing for a missing length, a percentage or an unknown unit.
std::optional<double> lengthInInches(const QString& text) {
  static const std::map<QString, double> kPerInch = {{"", kPxPerInch}, {"px", kPxPerInch},
                                                     {"in", 1},         {"mm", kMmPerInch},
                                                     {"cm", 2.54},      {"pt", 72},
                                                     {"pc", 6},         {"q", 4 * kMmPerInch}};
  const QString t = text.trimmed();
  qsizetype end = 0;
  while (end < t.size() && (t[end].isDigit() || t[end] == '.' || t[end] == '-' || t[end] == '+' ||
                            t[end] == 'e' || t[end] == 'E')) {
    // An 'e' only belongs to the number when a digit or sign follows ("1e2", not "1em").
    if ((t[end] == 'e' || t[end] == 'E') &&
        !(end + 1 < t.size() && (t[end + 1].isDigit() || t[end + 1] == '-' || t[end + 1] == '+'))) {
      break;
    }
    ++end;
  }
  bool ok = false;
  const double value = t.left(end).toDouble(&ok);
  const auto unit = kPerInch.find(t.mid(end).trimmed().toLower());
  if (!ok || unit == kPerInch.end() || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value / unit->second;
}

// Whether a length of the root element is given in a metric unit.
bool metricLength(const QString& text) {
  const QString t = text.trimmed().toLower();
  return t.endsWith("mm") || t.endsWith("cm") || t.endsWith("q");
}

struct RootSize {
  std::optional<double> width, height;  // inches
  bool metric = false;                  // the size is given in mm, cm or Q
  std::optional<QRectF> viewBox;
  QString aspect;  // preserveAspectRatio
  bool isSvg = false;
};

RootSize readRoot(const QByteArray& data) {
  RootSize root;
  QXmlStreamReader xml(data);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    root.isSvg = xml.name() == QLatin1String("svg");
    const QXmlStreamAttributes a = xml.attributes();
    root.width = lengthInInches(a.value("width").toString());
    root.height = lengthInInches(a.value("height").toString());
    root.metric = (root.width && metricLength(a.value("width").toString())) ||
                  (root.height && metricLength(a.value("height").toString()));
    const QStringList box =
        a.value("viewBox").toString().split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts);
    if (box.size() == 4) {
      bool ok[4];
      const QRectF r(box[0].toDouble(&ok[0]), box[1].toDouble(&ok[1]), box[2].toDouble(&ok[2]),
                     box[3].toDouble(&ok[3]));
      if (ok[0] && ok[1] && ok[2] && ok[3] && r.width() > 0 && r.height() > 0) root.viewBox = r;
    }
    root.aspect = a.value("preserveAspectRatio").toString().trimmed();
    break;
  }
  return root;
}

// Where the view box lands on a page of `page` size, as preserveAspectRatio says.
QRectF placeViewBox(const QRectF& viewBox, const QSizeF& page, const QString& aspect) {
  const QStringList words = aspect.split(' ', Qt::SkipEmptyParts);
  const QString align = words.value(0, "xMidYMid");
  if (align == "none") return QRectF(QPointF(0, 0), page);
  const bool slice = words.value(1) == "slice";
  const double sx = page.width() / viewBox.width(), sy = page.height() / viewBox.height();
  const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  const double w = viewBox.width() * s, h = viewBox.height() * s;
  const auto place = [](const QString& where, double room) {
    return where == "Min" ? 0.0 : where == "Max" ? room : room / 2;
  };
  return QRectF(place(align.mid(1, 3), page.width() - w), place(align.mid(5, 3), page.height() - h),
                w, h);
}

using Polyline = std::vector<QPointF>;

void addPoint(Polyline& line, const QPointF& p) {
  if (line.empty() || line.back() != p) line.push_back(p);
}

// A cubic as segments no farther than the tolerance from it: n pieces of a curve whose second
// derivative is at most 6·L stay within 0.75·L/n² of it. The points come by value: p0 is often
// the line's own last point, which growing the line moves.
void addCubic(Polyline& line, QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
  const QPointF d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
  const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
  const double pieces = std::ceil(std::sqrt(0.75 * bend / kFlattenTolerance));
  const long n = std::clamp<long>(std::isfinite(pieces) ? static_cast<long>(pieces) : 1, 1,
                                  kMaxPiecesPerCurve);
  for (long k = 1; k <= n; ++k) {
    const double t = static_cast<double>(k) / n, u = 1 - t;
    addPoint(line, u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
  }
}

// Qt SVG hands arcs and rounded corners over as cubics of at most a quarter turn each, which
// stray from the true arc by 0.027 % of its radius: more than the tolerance on large arcs. Such
// a cubic is the affine image of the standard cubic of a circular arc of angle θ: its handles
// point at the tangents' meeting point T, both at the fraction λ = 4/3·tan(θ/4)/tan(θ/2) of the
// way. For those the (elliptical) arc itself is flattened. The arc's centre and axes come from
// the chord's midpoint C and T: in the unit circle's frame C is (cos θ/2, 0) and T is
// (1/cos θ/2, 0).
bool addArcOfCubic(Polyline& line, QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
  const QPointF h0 = p1 - p0, h3 = p2 - p3;
  const double det = h0.x() * (-h3.y()) - h0.y() * (-h3.x());
  const double size = std::hypot(h0.x(), h0.y()) + std::hypot(h3.x(), h3.y());
  if (!(size > 0) || std::abs(det) < 1e-12 * size * size) return false;
  // p0 + a·h0 = p3 + b·h3
  const QPointF d = p3 - p0;
  const double a = (d.x() * (-h3.y()) - d.y() * (-h3.x())) / det;
  const double b = (h0.x() * d.y() - h0.y() * d.x()) / det;
  if (!(a > 0 && b > 0)) return false;
  const double lambda = 1 / a;
  if (std::abs(1 / b - lambda) > 1e-7 * lambda) return false;
  const auto fractionOf = [](double theta) {
    return 4.0 / 3.0 * std::tan(theta / 4) / std::tan(theta / 2);
  };
  constexpr double kLargest = kPi / 2 + 1e-3, kSmallest = 1e-3;
  if (lambda < fractionOf(kLargest) || lambda > fractionOf(kSmallest)) return false;
  double low = kSmallest, high = kLargest;  // the fraction falls as the angle grows
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (fractionOf(mid) > lambda ? low : high) = mid;
  }
  const double theta = (low + high) / 2, c = std::cos(theta / 2), s = std::sin(theta / 2);
  const QPointF tangents = p0 + a * h0;
  const QPointF chordMiddle = (p0 + p3) / 2;
  const QPointF u = (tangents - chordMiddle) / (1 / c - c);
  const QPointF v = (p3 - p0) / (2 * s);
  const QPointF centre = chordMiddle - c * u;
  const double reach = std::hypot(u.x(), u.y()) + std::hypot(v.x(), v.y());
  const double pieces = std::ceil(theta / std::sqrt(8 * kFlattenTolerance / reach));
  const long n = std::clamp<long>(static_cast<long>(pieces), 1, kMaxPiecesPerCurve);
  for (long k = 1; k <= n; ++k) {
    const double phi = -theta / 2 + theta * static_cast<double>(k) / n;
    addPoint(line, k == n ? p3 : centre + std::cos(phi) * u + std::sin(phi) * v);
  }
  return true;
}

std::vector<Polyline> flatten(const QPainterPath& path, const QTransform& transform) {
  std::vector<Polyline> lines;
  Polyline current;
  const auto finish = [&] {
    if (current.size() >= 2) lines.push_back(std::move(current));
    current.clear();
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    const QPointF p = transform.map(QPointF(e.x, e.y));
    if (e.type == QPainterPath::MoveToElement) {
      finish();
      current.push_back(p);
    } else if (e.type == QPainterPath::LineToElement) {
      addPoint(current, p);
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      if (current.empty()) current.push_back(p);
      const QPainterPath::Element& c2 = path.elementAt(i + 1);
      const QPainterPath::Element& end = path.elementAt(i + 2);
      const QPointF p0 = current.back(), p2 = transform.map(QPointF(c2.x, c2.y));
      const QPointF p3 = transform.map(QPointF(end.x, end.y));
      if (!addArcOfCubic(current, p0, p, p2, p3)) addCubic(current, p0, p, p2, p3);
      i += 2;
    }
  }
  finish();
  return lines;
}

// An ellipse exactly: c + a·cos t + b·sin t after the transform; a chord of dt stays within
// (|a| + |b|)·dt²/8 of it.
std::vector<Polyline> ellipse(const QRectF& rect, const QTransform& transform) {
  const QPointF c = transform.map(rect.center());
  const QPointF a = transform.map(rect.center() + QPointF(rect.width() / 2, 0)) - c;
  const QPointF b = transform.map(rect.center() + QPointF(0, rect.height() / 2)) - c;
  const double reach = std::hypot(a.x(), a.y()) + std::hypot(b.x(), b.y());
  if (!(reach > 0) || !std::isfinite(reach)) return {};
  const double step = std::sqrt(8 * kFlattenTolerance / reach);
  const long n = std::clamp<long>(static_cast<long>(std::ceil(2 * kPi / step)), 8, kMaxPiecesPerCurve);
  Polyline line;
  for (long k = 0; k <= n; ++k) {
    const double t = 2 * kPi * (k % n) / n;
    line.push_back(c + a * std::cos(t) + b * std::sin(t));
  }
  return {line};
}

// The area a clip path covers: its shapes together, each filled by its own rule.
struct ClipRegion {
  struct Polygon {
    Polyline corners;
    Qt::FillRule rule;
  };
  std::vector<Polygon> polygons;
};

bool insideClip(const QPointF& p, const ClipRegion& clip) {
  for (const ClipRegion::Polygon& polygon : clip.polygons) {
    const Polyline& c = polygon.corners;
    int winding = 0, crossings = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      const QPointF& a = c[i];
      const QPointF& b = c[(i + 1) % c.size()];
      // A point on the outline is inside: a cut along the clip's edge stays.
      const QPointF d = b - a;
      const double length2 = QPointF::dotProduct(d, d);
      const double t =
          length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0;
      const QPointF near = a + t * d - p;
      if (std::hypot(near.x(), near.y()) <= 1e-9) return true;
      if ((a.y() <= p.y()) != (b.y() <= p.y())) {
        const double x = a.x() + (p.y() - a.y()) / (b.y() - a.y()) * d.x();
        if (x > p.x()) {
          ++crossings;
          winding += b.y() > a.y() ? 1 : -1;
        }
      }
    }
    if (polygon.rule == Qt::OddEvenFill ? (crossings % 2) != 0 : winding != 0) return true;
  }
  return false;
}

// The parts of the lines inside the clip: each segment is split where it crosses the clip's
// outline and a piece is kept when its middle lies inside.
std::vector<Polyline> clipLines(const std::vector<Polyline>& lines, const ClipRegion& clip) {
  std::vector<Polyline> kept;
  for (const Polyline& line : lines) {
    Polyline current;
    const auto finish = [&] {
      if (current.size() >= 2) kept.push_back(std::move(current));
      current.clear();
    };
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const QPointF a = line[i], b = line[i + 1], d = b - a;
      std::vector<double> cuts = {0, 1};
      for (const ClipRegion::Polygon& polygon : clip.polygons) {
        const Polyline& c = polygon.corners;
        for (size_t j = 0; j < c.size(); ++j) {
          const QPointF p = c[j], e = c[(j + 1) % c.size()] - p;
          const double den = d.x() * e.y() - d.y() * e.x();
          if (den == 0) continue;
          const QPointF w = p - a;
          const double t = (w.x() * e.y() - w.y() * e.x()) / den;
          const double u = (w.x() * d.y() - w.y() * d.x()) / den;
          if (t > 0 && t < 1 && u >= 0 && u <= 1) cuts.push_back(t);
        }
      }
      std::sort(cuts.begin(), cuts.end());
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        if (cuts[k + 1] <= cuts[k]) continue;
        const QPointF from = a + cuts[k] * d, to = a + cuts[k + 1] * d;
        if (insideClip((from + to) / 2, clip)) {
          addPoint(current, from);
          addPoint(current, to);
        } else {
          finish();
        }
      }
    }
    finish();
  }
  return kept;
}

// Collects what the renderer draws. Qt SVG draws a filled and stroked shape twice, the fill
// (without pen) and then the stroke (without brush): the fill waits to see whether the stroke
// of the same outline follows, which then gives the shape its colour.
class Recording {
 public:
  void draw(std::vector<Polyline> lines, const QPen& pen, const QBrush& brush, double opacity,
            Qt::FillRule rule) {
    if (collectingClip_) {
      // A clip's shapes count by their area, whatever their paint.
      for (Polyline& line : lines) {
        if (line.size() >= 3) clipShapes_.polygons.push_back({std::move(line), rule});
      }
      return;
    }
    // Paint that cannot be seen is not cut: no opacity, a transparent colour.
    const bool visible = opacity > 0;
    const bool stroked = visible && pen.style() != Qt::NoPen &&
                         pen.brush().style() != Qt::NoBrush && !transparent(pen.brush());
    const bool filled = visible && brush.style() != Qt::NoBrush && !transparent(brush);
    if (!stroked && !filled) return;
    if (stroked) {
      if (pendingFill_ && pendingFill_->lines == lines) pendingFill_.reset();
      flush();
      keep(lines, pen.color());
      return;
    }
    flush();
    pendingFill_ = Pending{std::move(lines), colourOf(brush)};
  }
  void flush() {
    if (pendingFill_) keep(pendingFill_->lines, pendingFill_->colour);
    pendingFill_.reset();
  }
  // The markers the structure's rewrite draws around a clipped element.
  void marker(const QString& what) {
    flush();
    if (what == kSvgClipBegin) {
      collectingClip_ = true;
      clipShapes_ = {};
    } else if (what == kSvgClipEnd && collectingClip_) {
      collectingClip_ = false;
      clips_.push_back(std::move(clipShapes_));
    } else if (what == kSvgClipPop && !clips_.empty()) {
      clips_.pop_back();
    }
  }
  SvgDrawing& drawing() { return drawing_; }

 private:
  struct Pending {
    std::vector<Polyline> lines;
    QColor colour;
  };
  static bool transparent(const QBrush& brush) {
    if (brush.gradient()) {
      const QGradientStops stops = brush.gradient()->stops();
      return std::all_of(stops.begin(), stops.end(),
                         [](const QGradientStop& s) { return s.second.alpha() == 0; });
    }
    return brush.style() == Qt::SolidPattern && brush.color().alpha() == 0;
  }
  static QColor colourOf(const QBrush& brush) {
    if (brush.gradient() && !brush.gradient()->stops().isEmpty()) {
      return brush.gradient()->stops().first().second;
    }
    return brush.color();
  }
  void keep(const std::vector<Polyline>& lines, const QColor& colour) {
    if (lines.empty()) return;
    const std::string name = colour.name(QColor::HexRgb).toStdString();
    auto found = std::find(drawing_.layers.begin(), drawing_.layers.end(), name);
    const int layer = static_cast<int>(found - drawing_.layers.begin());
    if (found == drawing_.layers.end()) drawing_.layers.push_back(name);
    // Only clipped lines are copied: a drawing's one long line is held once.
    std::vector<Polyline> clipped;
    const std::vector<Polyline>* kept = &lines;
    for (const ClipRegion& clip : clips_) {
      clipped = clipLines(*kept, clip);
      kept = &clipped;
    }
    for (const Polyline& line : *kept) {
      SvgPolyline out;
      out.layer = layer;
      out.points.reserve(line.size());
      for (const QPointF& p : line) out.points.push_back({p.x(), p.y()});
      drawing_.polylines.push_back(std::move(out));
    }
  }

  SvgDrawing drawing_;
  std::optional<Pending> pendingFill_;
  bool collectingClip_ = false;
  ClipRegion clipShapes_;
  std::vector<ClipRegion> clips_;  // every clip in force, outermost first
};

class RecordingEngine final : public QPaintEngine {
 public:
  explicit RecordingEngine(Recording& recording)
      : QPaintEngine(QPaintEngine::AllFeatures), recording_(recording) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override {
    recording_.flush();
    return true;
  }
  Type type() const override { return QPaintEngine::User; }
  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags dirty = state.state();
    if (dirty & DirtyTransform) transform_ = state.transform();
    if (dirty & DirtyPen) pen_ = state.pen();
    if (dirty & DirtyBrush) brush_ = state.brush();
    if (dirty & DirtyOpacity) opacity_ = state.opacity();
  }
  void drawPath(const QPainterPath& path) override {
    recording_.draw(flatten(path, transform_), pen_, brush_, opacity_, path.fillRule());
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    if (count < 1) return;
    path.moveTo(points[0]);
    for (int i = 1; i < count; ++i) path.lineTo(points[i]);
    if (mode != PolylineMode) path.closeSubpath();
    drawPath(path);
  }
  void drawEllipse(const QRectF& rect) override {
    recording_.draw(ellipse(rect, transform_), pen_, brush_, opacity_, Qt::OddEvenFill);
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  // Pictures are not cut; the structure's markers come as pictures.
  void drawImage(const QRectF&, const QImage& image, const QRectF&,
                 Qt::ImageConversionFlags) override {
    if (const QString what = image.text(kSvgClipMarkerKey); !what.isEmpty())
      recording_.marker(what);
  }

 private:
  Recording& recording_;
  QTransform transform_;
  QPen pen_;
  QBrush brush_;
  double opacity_ = 1;
};

// A page that is never shown: its size only bounds what painters expect.
class RecordingDevice final : public QPaintDevice {
 public:
  explicit RecordingDevice(Recording& recording) : engine_(recording) {}
  ~RecordingDevice() override = default;
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight: return 1 << 20;
      case PdmWidthMM:
      case PdmHeightMM: return 1 << 20;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 72;  // font sizes in points are then sizes in user units
      case PdmNumColors: return 1 << 24;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  mutable RecordingEngine engine_;
};

}  // namespace

namespace {

// The drawing with every reference to something other than a regular file taken out: the
// renderer would open a FIFO or a device named by an <image> and wait on it for ever.
std::string withoutIrregularReferences(std::string out) {
  for (size_t at = out.find("href"); at != std::string::npos; at = out.find("href", at + 4)) {
    size_t i = at + 4;
    while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) ++i;
    if (i >= out.size() || out[i] != '=') continue;
    ++i;
    while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) ++i;
    if (i >= out.size() || (out[i] != '"' && out[i] != '\'')) continue;
    const char quote = out[i];
    const size_t begin = i + 1, end = out.find(quote, begin);
    if (end == std::string::npos) break;
    std::string target = out.substr(begin, end - begin);
    if (target.empty() || target[0] == '#' || target.rfind("data:", 0) == 0) continue;
    if (target.rfind("file://", 0) == 0) target.erase(0, 7);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    out.replace(begin, end - begin, "#");
  }
  return out;
}

// The document's text is taken over and each copy of it let go as soon as the next is made: a
// large drawing is held as few times as it can be.
SvgReadResult readSvgText(std::string text, const std::string& name) {
  SvgReadResult result;
  std::string data = withoutIrregularReferences(std::move(text));
  ensureGuiApplication();
  std::string tooLarge;
  if (std::optional<std::string> plain = resolveSvgStructure(data, &tooLarge)) {
    data = std::move(*plain);
  } else if (!tooLarge.empty()) {
    result.error = "'" + name + "' cannot be read: " + tooLarge;
    return result;
  }
  // Qt reads the text where it lies; it keeps nothing of it once loaded.
  QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
  const RootSize root = readRoot(bytes);
  if (!root.isSvg) {
    result.error = "'" + name + "' is not an SVG document";
    return result;
  }
  ensureGuiApplication();
  QSvgRenderer renderer(bytes);
  bytes = QByteArray();
  std::string().swap(data);
  if (!renderer.isValid()) {
    result.error = "'" + name + "' is not a readable SVG document";
    return result;
  }
  // The page: width and height with their units; a missing one follows the view box.
  QRectF viewBox = root.viewBox.value_or(QRectF());
  double width = root.width.value_or(0), height = root.height.value_or(0);
  if (root.viewBox) {
    if (!root.width && !root.height) {
      width = viewBox.width() / kPxPerInch;
      height = viewBox.height() / kPxPerInch;
    } else if (!root.width) {
      width = height * viewBox.width() / viewBox.height();
    } else if (!root.height) {
      height = width * viewBox.height() / viewBox.width();
    }
  } else {
    if (!root.width || !root.height) {
      // Neither size nor view box: user units are pixels over what the drawing covers.
      const QRectF covered = renderer.viewBoxF();
      if (!root.width) width = (covered.right() > 0 ? covered.right() : 0) / kPxPerInch;
      if (!root.height) height = (covered.bottom() > 0 ? covered.bottom() : 0) / kPxPerInch;
    }
    viewBox = QRectF(0, 0, width * kPxPerInch, height * kPxPerInch);
  }
  if (!(width > 0 && height > 0 && viewBox.width() > 0 && viewBox.height() > 0)) {
    result.error = "'" + name + "' has no page size (width, height or viewBox)";
    return result;
  }

  Recording recording;
  {
    RecordingDevice page(recording);
    QPainter painter;
    if (!painter.begin(&page)) {
      result.error = "'" + name + "' could not be drawn";
      return result;
    }
    renderer.setViewBox(viewBox);
    renderer.render(&painter, placeViewBox(viewBox, QSizeF(width, height), root.aspect));
    painter.end();
  }
  SvgDrawing drawing = std::move(recording.drawing());
  drawing.width = width;
  drawing.millimetres = root.metric;
  drawing.height = height;
  // The viewer's page runs down from its top edge; the machine's Y runs up from the bottom.
  for (SvgPolyline& line : drawing.polylines) {
    for (SvgPoint& p : line.points) p.y = height - p.y;
  }
  if (drawing.polylines.empty()) {
    result.error = "'" + name + "' holds nothing to cut";
    return result;
  }
  result.drawing = std::move(drawing);
  return result;
}

}  // namespace

SvgReadResult readSvgData(const std::string& text, const std::string& name) {
  return readSvgText(text, name);
}

SvgReadResult readSvg(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    SvgReadResult result;
    result.error = "cannot read '" + path + "': " + file.errorString().toStdString();
    return result;
  }
  // Read straight into the text the reader takes over (by way of a QByteArray it would be held
  // twice).
  std::string text;
  if (!file.isSequential()) {
    try {
      text.reserve(static_cast<size_t>(file.size()));
    } catch (const std::exception&) {
    }
  }
  char buffer[1 << 16];
  for (qint64 got; (got = file.read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  file.close();
  return readSvgText(std::move(text), path);
}

std::string svgDrawingToDxf(SvgDrawing drawing) {
  std::string out;
  // Room for the whole text at once (a vertex takes at most about 80 characters): grown by
  // doubling, a large drawing's text would be held twice while it moves. Room not written is
  // address space only.
  size_t vertices = 0;
  for (const SvgPolyline& polyline : drawing.polylines) vertices += polyline.points.size();
  try {
    out.reserve(4096 + 128 * drawing.layers.size() + 64 * drawing.polylines.size() + 80 * vertices);
  } catch (const std::exception&) {
  }
  const auto line = [&out](std::string_view text) {
    out.append(text);
    out.push_back('\n');
  };
  const auto number = [&out](double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::fixed, 12);
    out.append(buffer, ec == std::errc() ? end : buffer);
    out.push_back('\n');
  };
  // The drawing's units go with it: its program is in millimetres when its size was.
  const double scale = drawing.millimetres ? kMmPerInch : 1;
  line("0"), line("SECTION"), line("2"), line("HEADER"), line("9"), line("$INSUNITS"), line("70"),
      line(drawing.millimetres ? "4" : "1"), line("0"), line("ENDSEC");
  line("0"), line("SECTION"), line("2"), line("TABLES"), line("0"), line("TABLE"), line("2"),
      line("LAYER");
  for (const std::string& layer : drawing.layers) {
    line("0"), line("LAYER"), line("2"), line(layer), line("70"), line("0");
  }
  line("0"), line("ENDTAB"), line("0"), line("ENDSEC");
  line("0"), line("SECTION"), line("2"), line("ENTITIES");
  for (SvgPolyline& polyline : drawing.polylines) {
    line("0"), line("LWPOLYLINE"), line("8"), line(drawing.layers[static_cast<size_t>(polyline.layer)]);
    line("90"), line(std::to_string(polyline.points.size())), line("70"), line("0");
    for (const SvgPoint& p : polyline.points) {
      line("10"), number(p.x * scale), line("20"), number(p.y * scale);
    }
    // Written: the points go, so that the drawing and its text are not both held whole.
    std::vector<SvgPoint>().swap(polyline.points);
  }
  line("0"), line("ENDSEC"), line("0"), line("EOF");
  return out;
}

}  // namespace vorn
