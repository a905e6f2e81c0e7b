/*
 * Rewrites an SVG document so that a plain renderer can draw what references would have drawn.
 * Each <use> becomes a group holding a copy of its target, and each nested <svg> or referenced
 * <symbol> becomes groups carrying the viewport transform. Elements drawn only by reference are
 * dropped where they stand. Clip paths and clipping viewports become a run of marker images around
 * the clip's shapes and the clipped content: begin, shapes, end, content, pop. needsRewriting
 * scans the raw text first, then parse builds a Node tree, and Rewriter writes it out through one
 * QXmlStreamWriter, within an element budget that scales with the document.
 */
#include "import/SvgStructure.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace vorn {

namespace {

// Attributes in this namespace are matched by Node::find like unprefixed ones, and run declares it
// on the root because every marker image is written with xlink:href.
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");

// `qualified` is the name as written, `local` the name without prefix, and `ns` the namespace URI,
// which is empty for unprefixed attributes.
struct Attribute {
  QString qualified, local, ns, value;
};

// One node of the parsed tree: a text node when `text` is set (only `characters` and `cdata`
// count), otherwise an element with its attributes and children in document order.
struct Node {
  bool text = false;
  bool cdata = false;
  QString characters;  // text nodes
  QString qualified, local;
  std::vector<Attribute> attributes;
  std::vector<Node> children;

  // Matches by local name with no namespace or the XLink one, so find("href") returns href or
  // xlink:href, whichever comes first. Namespace declarations carry the xmlns namespace and are
  // never matched.
  const Attribute* find(const QString& name) const {
    for (const Attribute& a : attributes) {
      if (a.local == name && (a.ns.isEmpty() || a.ns == kXlink)) return &a;
    }
    return nullptr;
  }
  QString value(const QString& name) const {
    const Attribute* a = find(name);
    return a ? a->value : QString();
  }
};

// Builds the element tree with a stack of open elements: a start pushes, an end pops into the
// parent, and the last element closed is the root. Any XML error, or a document with no element,
// yields nothing.
std::optional<Node> parse(const QByteArray& data) {
  QXmlStreamReader xml(data);
  std::vector<Node> open;
  std::optional<Node> root;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement: {
        Node n;
        n.qualified = xml.qualifiedName().toString();
        n.local = xml.name().toString();
        // QXmlStreamReader reports namespace declarations apart from attributes, so they are kept
        // as xmlns attributes. The rewrite writes qualified names literally and needs these to
        // keep prefixes declared.
        for (const QXmlStreamNamespaceDeclaration& d : xml.namespaceDeclarations()) {
          const QString prefix = d.prefix().toString();
          n.attributes.push_back({prefix.isEmpty() ? "xmlns" : "xmlns:" + prefix,
                                  prefix.isEmpty() ? "xmlns" : prefix,
                                  "http://www.w3.org/2000/xmlns/", d.namespaceUri().toString()});
        }
        for (const QXmlStreamAttribute& a : xml.attributes()) {
          n.attributes.push_back({a.qualifiedName().toString(), a.name().toString(),
                                  a.namespaceUri().toString(), a.value().toString()});
        }
        open.push_back(std::move(n));
        break;
      }
      case QXmlStreamReader::EndElement: {
        Node n = std::move(open.back());
        open.pop_back();
        if (open.empty()) {
          root = std::move(n);
        } else {
          open.back().children.push_back(std::move(n));
        }
        break;
      }
      // Characters outside the root element have no node to belong to and are dropped.
      case QXmlStreamReader::Characters:
        if (!open.empty()) {
          Node t;
          t.text = true;
          t.cdata = xml.isCDATA();
          t.characters = xml.text().toString();
          open.back().children.push_back(std::move(t));
        }
        break;
      default:
        break;
    }
  }
  if (xml.hasError() || !root) return std::nullopt;
  return root;
}

// Indexes the ids of the elements; returns how many elements there are.
size_t indexIds(const Node& n, std::map<QString, const Node*>& ids) {
  // Preorder walk: emplace keeps the first element for an id, so with duplicates the earliest in
  // document order wins. Empty ids are never indexed, so a reference that names nothing never
  // resolves.
  if (n.text) return 0;
  if (const QString id = n.value("id"); !id.isEmpty()) ids.emplace(id, &n);
  size_t count = 1;
  for (const Node& c : n.children) count += indexIds(c, ids);
  return count;
}

// Together with four writes per element this makes the cap. For example, a 200-element document
// may write 1,000,800 elements.
constexpr size_t kBaseBudget = 1000000;

// A length in user units: a number, a unit of the CSS (96 px to the inch) or a percentage of
// `reference`.
std::optional<double> userLength(const QString& text, double reference) {
  static const QRegularExpression kLength(
      R"(^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*(px|in|cm|mm|pt|pc|q|%)?\s*$)",
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = kLength.match(text);
  if (!m.hasMatch()) return std::nullopt;
  // For example, "10mm" gives 10 × 96 / 25.4 ≈ 37.8 user units, and "50%" against a reference of
  // 300 gives 150. Empty or malformed text gives nothing, which callers turn into their own
  // default.
  const double value = m.captured(1).toDouble();
  const QString unit = m.captured(2).toLower();
  static const std::map<QString, double> kScale = {
      {"", 1},           {"px", 1},         {"in", 96},        {"cm", 96 / 2.54},
      {"mm", 96 / 25.4}, {"q", 96 / 101.6}, {"pt", 96.0 / 72}, {"pc", 16}};
  if (unit == "%") return value * reference / 100;
  const double result = value * kScale.at(unit);
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

// Accepts exactly four numbers separated by whitespace or commas, with width and height above
// zero. Anything else means the element has no view box.
std::optional<QRectF> viewBoxOf(const Node& n) {
  const QStringList box =
      n.value("viewBox").split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts);
  if (box.size() != 4) return std::nullopt;
  bool ok[4];
  const QRectF r(box[0].toDouble(&ok[0]), box[1].toDouble(&ok[1]), box[2].toDouble(&ok[2]),
                 box[3].toDouble(&ok[3]));
  if (!(ok[0] && ok[1] && ok[2] && ok[3] && r.width() > 0 && r.height() > 0)) return std::nullopt;
  return r;
}

// The id a "#id", "url(#id)" or "url('#id')" reference names.
QString referencedId(QString text) {
  text = text.trimmed();
  // For example, "url( '#a' )" becomes "  '#a' )", then "'#a'", and then "#a", so the id is "a".
  if (text.startsWith("url(")) {
    text = text.mid(4);
    if (const qsizetype close = text.indexOf(')'); close >= 0) text = text.left(close);
    text = text.trimmed();
    if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"'))
      text = text.mid(1, text.size() - 2);
  }
  // Text not starting with '#' gives an empty id, which indexIds never stores, so lookups fail.
  return text.startsWith('#') ? text.mid(1).trimmed() : QString();
}

// A property of the style attribute ("clip-path: url(#c)").
QString styleProperty(const Node& n, const QString& name) {
  // Splits the style attribute on ';' and returns the value of the first declaration whose trimmed
  // name matches exactly.
  for (const QString& declaration : n.value("style").split(';')) {
    const qsizetype colon = declaration.indexOf(':');
    if (colon > 0 && declaration.left(colon).trimmed() == name) {
      return declaration.mid(colon + 1).trimmed();
    }
  }
  return {};
}

// Drops every declaration with that name and every empty one, then rejoins the rest. An empty
// result means no style is left.
QString withoutStyleProperty(const QString& style, const QString& name) {
  QStringList kept;
  for (const QString& declaration : style.split(';')) {
    const qsizetype colon = declaration.indexOf(':');
    if (colon > 0 && declaration.left(colon).trimmed() == name) continue;
    if (!declaration.trimmed().isEmpty()) kept << declaration;
  }
  return kept.join(';');
}

// Where a view box lands in a viewport of `size`, as preserveAspectRatio says, as a transform.
QString viewBoxTransform(const QRectF& box, double width, double height, const QString& aspect) {
  const QStringList words = aspect.split(' ', Qt::SkipEmptyParts);
  const QString align = words.value(0, "xMidYMid");
  // With "none", x and y scale on their own and the box stays at the origin. Otherwise one scale
  // is shared: the smaller for meet, the larger for slice.
  double sx = width / box.width(), sy = height / box.height(), tx = 0, ty = 0;
  if (align != "none") {
    const bool slice = words.value(1) == "slice";
    sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
    const auto place = [](const QString& where, double room) {
      return where == "Min" ? 0.0 : where == "Max" ? room : room / 2;
    };
    // The align word is read as "x" + three letters + "Y" + three letters. For example, box 0 0
    // 100 50 in a 200 × 200 viewport with xMidYMid meet gives sx = sy = 2, tx = 0 and ty = (200 −
    // 100) / 2 = 50.
    tx = place(align.mid(1, 3), width - box.width() * sx);
    ty = place(align.mid(5, 3), height - box.height() * sy);
  }
  // Applied right to left: move the box origin to zero, scale, then place in the viewport.
  // Seventeen significant digits keep doubles exact.
  return QString("translate(%1,%2) scale(%3,%4) translate(%5,%6)")
      .arg(tx, 0, 'g', 17)
      .arg(ty, 0, 'g', 17)
      .arg(sx, 0, 'g', 17)
      .arg(sy, 0, 'g', 17)
      .arg(-box.x(), 0, 'g', 17)
      .arg(-box.y(), 0, 'g', 17);
}

// A fully transparent 1 × 1 PNG whose text chunk under kSvgClipMarkerKey names the marker, inlined
// as a data URI so it draws no visible pixels.
QString markerImage(const char* what) {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.fill(0);
  image.setText(kSvgClipMarkerKey, what);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// Elements never drawn where they stand: only what refers to them draws them.
bool neverDrawn(const QString& local) {
  return local == "symbol" || local == "clipPath" || local == "mask" || local == "marker" ||
         local == "pattern";
}

// Attributes of a viewport element that its group does not take.
bool viewportOnly(const QString& local) {
  return local == "x" || local == "y" || local == "width" || local == "height" ||
         local == "viewBox" || local == "preserveAspectRatio" || local == "id" ||
         local == "version" || local == "baseProfile" || local == "transform";
}

// A bound on references within references; deeper ones are taken for a cycle.
constexpr int kMaxUseDepth = 32;

// Walks the parsed tree from the root and writes the rewritten document to `out_`. `root_` and
// every Node pointer held must outlive the Rewriter.
class Rewriter {
 public:
  // indexIds fills `ids_` and counts elements for the budget, and each marker's data URI is built
  // once here.
  Rewriter(const Node& root, QXmlStreamWriter& out) : root_(root), out_(out) {
    budget_ = kBaseBudget + 4 * indexIds(root, ids_);
    for (const char* what : {kSvgClipBegin, kSvgClipEnd, kSvgClipPop})
      markers_[what] = markerImage(what);
  }

  // References can multiply a small file into a vast drawing: the rewrite stops at a bound
  // that grows with the document.
  bool tooLarge() { return ++written_ > budget_; }
  // Checked after run: once true, later elements were dropped, so the output is incomplete.
  bool overran() const { return written_ > budget_; }

  // Writes the root element with no XML declaration. Only its children pass through writeElement,
  // so the root's own attributes, a clip-path included, are copied as written.
  void run() {
    Context context;
    // The root's viewport, for percentages.
    const std::optional<QRectF> box = viewBoxOf(root_);
    // Percentages inside the root resolve against its view box, else against its width and height.
    // A percentage or missing size there gives 0.
    context.width = box ? box->width() : userLength(root_.value("width"), 0).value_or(0);
    context.height = box ? box->height() : userLength(root_.value("height"), 0).value_or(0);
    out_.writeStartElement(root_.qualified);
    bool xlinkDeclared = false;
    for (const Attribute& a : root_.attributes) {
      out_.writeAttribute(a.qualified, a.value);
      if (a.qualified == "xmlns:xlink") xlinkDeclared = true;
    }
    // Marker images need the xlink prefix declared.
    if (!xlinkDeclared) out_.writeAttribute("xmlns:xlink", kXlink);
    writeChildren(root_, context);
    out_.writeEndElement();
  }

 private:
  // Passed by value down the walk, so each flag holds only beneath the element that set it.
  struct Context {
    double width = 0, height = 0;  // the viewport, in user units
    bool copy = false;             // a copy made for a <use>: ids stay with the original
    bool clipShape = false;        // inside a clip path's shapes
    bool inText = false;
    // Number of <use> expansions enclosing the current element, bounded by kMaxUseDepth.
    int depth = 0;
  };

  void writeChildren(const Node& n, const Context& context) {
    for (const Node& c : n.children) {
      if (c.text) {
        if (c.cdata) {
          out_.writeCDATA(c.characters);
        } else {
          out_.writeCharacters(c.characters);
        }
      } else {
        writeElement(c, context);
      }
    }
  }

  // The clip path an element names, unless its shapes are given in the element's bounding box
  // (which is not known here; such a clip is not applied).
  const Node* clipOf(const Node& n) const {
    QString reference = n.value("clip-path");
    // A clip-path in the style attribute overrides the attribute of that name.
    if (const QString styled = styleProperty(n, "clip-path"); !styled.isEmpty()) reference = styled;
    const auto found = ids_.find(referencedId(reference));
    if (found == ids_.end() || found->second->local != "clipPath") return nullptr;
    if (found->second->value("clipPathUnits").trimmed() == "objectBoundingBox") return nullptr;
    return found->second;
  }

  // Every element written here counts against the budget. Once it is spent, each later element is
  // silently skipped.
  void writeElement(const Node& n, const Context& context) {
    if (neverDrawn(n.local) || tooLarge()) return;
    // Clip paths inside a clip's own shapes or inside text are ignored, and such elements are
    // written without a clip group.
    const Node* clip = context.clipShape || context.inText ? nullptr : clipOf(n);
    if (!clip) {
      writeBody(n, context, false);
      return;
    }
    // The clip's shapes are in the user space of the element, its own transform included.
    out_.writeStartElement("g");
    if (const QString t = n.value("transform"); !t.isEmpty()) out_.writeAttribute("transform", t);
    // The order begin, clip shapes, end, clipped content, pop is what the marker images encode.
    // The element's transform sits on the outer group so the shapes and the content share it.
    marker(kSvgClipBegin);
    out_.writeStartElement("g");
    // Shapes of a clip count by their area whatever their paint.
    out_.writeAttribute("fill", "#000");
    out_.writeAttribute("fill-opacity", "1");
    out_.writeAttribute("stroke", "none");
    out_.writeAttribute("opacity", "1");
    out_.writeAttribute("visibility", "visible");
    if (const QString t = clip->value("transform"); !t.isEmpty())
      out_.writeAttribute("transform", t);
    // Clip shapes are written with clipShape set, so their own paint is stripped and the forced
    // black fill on this group applies.
    Context shapes = context;
    shapes.clipShape = true;
    writeChildren(*clip, shapes);
    out_.writeEndElement();
    marker(kSvgClipEnd);
    // clipped = true keeps the body from repeating the transform or the clip-path the wrapper
    // already applied.
    writeBody(n, context, true);
    marker(kSvgClipPop);
    out_.writeEndElement();
  }

  // A 1 × 1 image at the origin, forced displayed and visible so hidden inherited state cannot
  // suppress it.
  void marker(const char* what) {
    out_.writeStartElement("image");
    out_.writeAttribute("x", "0");
    out_.writeAttribute("y", "0");
    out_.writeAttribute("width", "1");
    out_.writeAttribute("height", "1");
    out_.writeAttribute("display", "inline");
    out_.writeAttribute("visibility", "visible");
    out_.writeAttribute("xlink:href", markers_.at(what));
    out_.writeEndElement();
  }

  // Writes an attribute unless the element's place in the rewrite says otherwise.
  void writeAttribute(const Attribute& a, const Context& context, bool clipped) {
    // Copies keep no ids, so the output has no duplicates, and ids_ still points at the originals.
    if (a.local == "id" && context.copy) return;
    if (clipped && (a.local == "transform" || a.local == "clip-path")) return;
    if (context.clipShape) {
      static const std::set<QString> kPaint = {
          "fill",       "stroke", "opacity", "fill-opacity", "stroke-opacity",
          "visibility", "style",  "class",   "fill-rule",    "clip-path"};
      if (kPaint.count(a.local)) return;
      // A clip shape's clip-rule decides its area, so it becomes the fill-rule of the forced fill.
      if (a.local == "clip-rule") {
        out_.writeAttribute("fill-rule", a.value);
        return;
      }
    }
    // Only the clip-path declaration is removed from a clipped element's style. The attribute is
    // dropped when nothing is left.
    if (a.local == "style" && clipped) {
      if (const QString style = withoutStyleProperty(a.value, "clip-path"); !style.isEmpty()) {
        out_.writeAttribute(a.qualified, style);
      }
      return;
    }
    out_.writeAttribute(a.qualified, a.value);
  }

  void writeBody(const Node& n, const Context& context, bool clipped) {
    if (n.local == "use") {
      writeUse(n, context, clipped);
      return;
    }
    if (n.local == "svg") {
      // A nested <svg> becomes groups; its x, y and percentages resolve against the enclosing
      // viewport.
      const double x = userLength(n.value("x"), context.width).value_or(0);
      const double y = userLength(n.value("y"), context.height).value_or(0);
      writeViewport(n, n, x, y, n.value("width"), n.value("height"), context,
                    clipped ? QString() : n.value("transform"));
      return;
    }
    out_.writeStartElement(n.qualified);
    for (const Attribute& a : n.attributes) writeAttribute(a, context, clipped);
    Context inner = context;
    // Marks descendants of text so that clipOf is skipped for them.
    if (n.local == "text") inner.inText = true;
    writeChildren(n, inner);
    out_.writeEndElement();
  }

  void writeUse(const Node& use, const Context& context, bool clipped) {
    const Attribute* href = use.find("href");
    const auto found = href ? ids_.find(referencedId(href->value)) : ids_.end();
    // A missing or unknown href, or nesting past kMaxUseDepth, draws nothing.
    if (found == ids_.end() || context.depth >= kMaxUseDepth) return;
    const Node& target = *found->second;
    // A reference that leads back to itself is an error a viewer draws nothing of.
    if (!expandsFinitely(target, 0)) return;
    const double x = userLength(use.value("x"), context.width).value_or(0);
    const double y = userLength(use.value("y"), context.height).value_or(0);
    out_.writeStartElement("g");
    QString transform = clipped ? QString() : use.value("transform");
    // The use's own transform comes first, then the x, y translation inside it. The translation is
    // kept even when the wrapper already holds the transform.
    if (x != 0 || y != 0) {
      transform += QString(" translate(%1,%2)").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17);
    }
    if (!transform.trimmed().isEmpty()) out_.writeAttribute("transform", transform.trimmed());
    // Other attributes, paint among them, go on the group so the copy inherits them.
    for (const Attribute& a : use.attributes) {
      if (a.local == "x" || a.local == "y" || a.local == "width" || a.local == "height" ||
          a.local == "href" || a.local == "transform") {
        continue;
      }
      writeAttribute(a, context, clipped);
    }
    Context inner = context;
    inner.copy = true;
    ++inner.depth;
    // Symbols and nested svg elements become viewports. A symbol sits at 0, 0, while an svg keeps
    // its own x and y. The target's transform is not applied, since viewportOnly drops it.
    if (target.local == "symbol" || target.local == "svg") {
      // The use's own size wins over the referenced viewport's.
      const QString width = use.find("width") ? use.value("width") : target.value("width");
      const QString height = use.find("height") ? use.value("height") : target.value("height");
      const double tx =
          target.local == "svg" ? userLength(target.value("x"), context.width).value_or(0) : 0;
      const double ty =
          target.local == "svg" ? userLength(target.value("y"), context.height).value_or(0) : 0;
      writeViewport(target, target, tx, ty, width, height, inner, QString());
    } else {
      // Any other target goes through writeElement, so one drawn only by reference (clipPath,
      // mask, marker, pattern) still yields nothing.
      writeElement(target, inner);
    }
    out_.writeEndElement();
  }

  // A new viewport at (x, y) of the given size (100 % when not given) in the current user space:
  // its content through the view box, clipped to the viewport unless overflow is visible.
  void writeViewport(const Node& element, const Node& content, double x, double y,
                     const QString& widthText, const QString& heightText, const Context& context,
                     const QString& transform) {
    // An unparseable size becomes 0, so the viewport is skipped like one of zero size.
    const double width =
        userLength(widthText.isEmpty() ? "100%" : widthText, context.width).value_or(0);
    const double height =
        userLength(heightText.isEmpty() ? "100%" : heightText, context.height).value_or(0);
    if (!(width > 0 && height > 0)) return;  // a viewport of no size shows nothing
    const std::optional<QRectF> box = viewBoxOf(element);
    out_.writeStartElement("g");
    if (!transform.isEmpty()) out_.writeAttribute("transform", transform);
    for (const Attribute& a : element.attributes) {
      // Remaining attributes, such as paint, go on the outer group and reach the content by
      // inheritance.
      if (viewportOnly(a.local) || a.qualified.startsWith("xmlns")) continue;
      writeAttribute(a, context, false);
    }
    QString overflow = element.value("overflow");
    if (const QString styled = styleProperty(element, "overflow"); !styled.isEmpty())
      overflow = styled;
    // The overflow property in style overrides the attribute. Inside clip shapes no nested clip is
    // made.
    const bool clip = !context.clipShape && overflow != "visible" && overflow != "auto";
    if (clip) {
      // The clip rectangle lies in the enclosing user space, outside the translate(x, y) of the
      // inner group.
      marker(kSvgClipBegin);
      out_.writeStartElement("rect");
      out_.writeAttribute("x", QString::number(x, 'g', 17));
      out_.writeAttribute("y", QString::number(y, 'g', 17));
      out_.writeAttribute("width", QString::number(width, 'g', 17));
      out_.writeAttribute("height", QString::number(height, 'g', 17));
      out_.writeAttribute("fill", "#000");
      out_.writeAttribute("stroke", "none");
      out_.writeAttribute("opacity", "1");
      out_.writeAttribute("visibility", "visible");
      out_.writeEndElement();
      marker(kSvgClipEnd);
    }
    out_.writeStartElement("g");
    // For example, x 10, y 20, size 100 × 50 and view box 0 0 10 5 give translate(10,20) then a
    // scale of 10 in both axes.
    QString inside = QString("translate(%1,%2)").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17);
    if (box)
      inside += " " + viewBoxTransform(*box, width, height, element.value("preserveAspectRatio"));
    out_.writeAttribute("transform", inside);
    Context inner = context;
    // Percentages within resolve against the view box when there is one, else against the viewport
    // size.
    inner.width = box ? box->width() : width;
    inner.height = box ? box->height() : height;
    writeChildren(content, inner);
    out_.writeEndElement();
    // Pop follows the content inside the outer group, matching the begin marker above.
    if (clip) marker(kSvgClipPop);
    out_.writeEndElement();
  }

  // Whether the references within `target` end: none leads back into the chain that reached it
  // or nests deeper than the bound.
  bool expandsFinitely(const Node& target, int depth) {
    // Results are cached per node, so each target is walked at most once per Rewriter.
    if (const auto known = finite_.find(&target); known != finite_.end()) return known->second;
    // A node already on the chain being walked means a cycle. For example, a use whose href names
    // itself is found again here and fails.
    if (depth > kMaxUseDepth || !visiting_.insert(&target).second) return false;
    bool finite = true;
    // Visits the target and all its descendants, the target itself included when it is a use, and
    // recurses into each resolved href one level deeper. It stops at the first failure.
    const std::function<void(const Node&)> walk = [&](const Node& n) {
      if (!finite || n.text) return;
      if (n.local == "use") {
        const Attribute* href = n.find("href");
        const auto found = href ? ids_.find(referencedId(href->value)) : ids_.end();
        if (found != ids_.end() && !expandsFinitely(*found->second, depth + 1)) finite = false;
      }
      for (const Node& c : n.children) walk(c);
    };
    walk(target);
    // The node leaves the chain before its result is stored, so later references to it reuse the
    // cache.
    visiting_.erase(&target);
    finite_[&target] = finite;
    return finite;
  }

  const Node& root_;
  QXmlStreamWriter& out_;
  std::map<QString, const Node*> ids_;
  size_t written_ = 0, budget_ = 0;
  // Nodes on the reference chain being checked, for cycle detection.
  std::set<const Node*> visiting_;
  // Cached results of expandsFinitely by node.
  std::map<const Node*, bool> finite_;
  // Data URIs of the three marker images, keyed by marker name.
  std::map<std::string, QString> markers_;
};

// Whether the document holds anything the rewrite changes: an element it expands or takes out,
// or a document type with declarations of its own (entities may hold such elements). Read from
// the text, markup by markup, without building the document: a large drawing with none of them
// is given to the renderer as it is, not parsed and written out once more.
bool needsRewriting(std::string_view text) {
  static const std::set<std::string_view> kRewritten = {"use",  "symbol", "clipPath",
                                                        "mask", "marker", "pattern"};
  // Counts svg start tags: a second one means a nested viewport to rewrite.
  int documents = 0;
  // Each '<' is classed by what follows it. Comments and CDATA move `at` to their closing token so
  // their content is not scanned as markup.
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    const auto skipTo = [&](std::string_view end) {
      const size_t found = text.find(end, at);
      at = found == std::string_view::npos ? text.size() : found;
    };
    if (rest.rfind("<!--", 0) == 0) {
      skipTo("-->");
    } else if (rest.rfind("<![CDATA[", 0) == 0) {
      skipTo("]]>");
    } else if (rest.rfind("<!", 0) == 0) {
      // A '[' before the closing '>' of a declaration, or anywhere when there is no '>', marks an
      // internal subset and forces a rewrite.
      const size_t end = rest.find('>'), subset = rest.find('[');
      if (subset != std::string_view::npos && subset < end) return true;
    } else if (rest.size() > 1 && rest[1] != '/' && rest[1] != '?') {
      size_t end = 1;
      while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])) &&
             rest[end] != '/' && rest[end] != '>') {
        ++end;
      }
      std::string_view name = rest.substr(1, end - 1);
      // The prefix is dropped so that "svg:use" matches like "use".
      if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
      }
      if (kRewritten.count(name) || (name == "svg" && ++documents > 1)) return true;
    }
    // An unclosed comment or CDATA leaves `at` at the end of the text, which ends the scan.
    if (at >= text.size()) break;
  }
  return false;
}

}  // namespace

// Returns nothing, with `error` untouched, when the document needs no rewrite or fails to parse.
// `error` is set only when the budget runs out. Otherwise it returns the rewritten document.
std::optional<std::string> resolveSvgStructure(const std::string& document, std::string* error) {
  if (!needsRewriting(document)) return std::nullopt;
  // fromRawData does not copy: `document` must live until parse returns, which it does within this
  // call.
  const std::optional<Node> root =
      parse(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
  if (!root) return std::nullopt;
  QByteArray bytes;
  QXmlStreamWriter out(&bytes);
  Rewriter rewriter(*root, out);
  rewriter.run();
  // An overrun means elements were dropped, so the partial output is discarded.
  if (rewriter.overran()) {
    if (error) *error = "its references repeat its elements too many times to draw";
    return std::nullopt;
  }
  return bytes.toStdString();
}

}  // namespace vorn
