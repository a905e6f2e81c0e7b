#include "ui/FileRouting.h"

#include <QFileInfo>
#include <QStringList>

namespace vorn::ui {

namespace {
const QStringList kProgramSuffixes = {"gcode", "dgcode", "cnc", "txt", "tap", "dnc"};
const QStringList kDrawingSuffixes = {"dxf"};
const QStringList kPictureSuffixes = {"bmp", "jpg", "jpeg", "gif"};

QString patterns(const QStringList& suffixes) {
  QStringList out;
  for (const QString& s : suffixes) out << "*." + s;
  return out.join(' ');
}
}  // namespace

FileKind fileKindOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (kProgramSuffixes.contains(suffix)) return FileKind::Program;
  if (kDrawingSuffixes.contains(suffix)) return FileKind::Drawing;
  if (kPictureSuffixes.contains(suffix)) return FileKind::Picture;
  return FileKind::Settings;
}

int pictureFilterOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "gif") return 3;
  if (suffix == "jpg" || suffix == "jpeg") return 2;
  return 1;
}

QStringList openFileFilters() {
  const QString programs = patterns(kProgramSuffixes), drawings = patterns(kDrawingSuffixes),
                pictures = patterns(kPictureSuffixes);
  return {QString("Programs, drawings and pictures (%1 %2 %3)").arg(programs, drawings, pictures),
          QString("G-code programs (%1)").arg(programs),
          QString("DXF drawings (%1)").arg(drawings),
          QString("Pictures (%1)").arg(pictures),
          "Settings files (*.settings)",
          "All files (*)"};
}

}  // namespace vorn::ui
