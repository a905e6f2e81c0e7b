/*
 * Decides what kind of file a path holds and builds the file dialogs' filter strings. fileKindOf
 * trusts the suffix first, through fileSuffixes and fileKindByName, and only for an unknown suffix
 * reads up to 16 KiB of the file. The head is then tested in a fixed order: settings by exact size
 * and leading version, pictures by their leading signatures, then, if it decodes as text, drawings
 * and finally G-code by the share of word-only lines. A reason is written to `why` only when the
 * kind stays unknown.
 */
#include "ui/FileRouting.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>

#include "config/MachineSettings.h"

namespace vorn::ui {

namespace {
// Programs: what CAM tools and other controllers' programs commonly use, and vorn's own.
const QStringList kProgramSuffixes = {"ngc", "nc",  "gcode", "gc",     "g",
                                      "tap", "cnc", "txt",   "dgcode", "dnc"};
// A suffix is compared lowercased and without its dot.
const QStringList kDrawingSuffixes = {"dxf", "svg"};
const QStringList kPictureSuffixes = {"png", "bmp", "jpg", "jpeg", "gif"};
const QStringList kSettingsSuffixes = {"settings"};
const QStringList kNoSuffixes;

// Enough of a file to tell what it is; a program's first lines are all we look at.
constexpr qint64 kLookBytes = 16 * 1024;

// For example {"dxf", "svg"} gives "*.dxf *.svg".
QString patterns(const QStringList& suffixes) {
  QStringList out;
  for (const QString& s : suffixes) out << "*." + s;
  return out.join(' ');
}

bool startsWith(const QByteArray& bytes, const char* magic, qsizetype at = 0) {
  const qsizetype n = static_cast<qsizetype>(std::strlen(magic));
  // A head shorter than the signature at that offset never matches.
  return bytes.size() >= at + n && std::memcmp(bytes.constData() + at, magic, n) == 0;
}

bool isPicture(const QByteArray& head) {
  return startsWith(head, "\x89PNG\r\n\x1a\n") || startsWith(head, "BM") ||
         startsWith(head, "\xff\xd8\xff") || startsWith(head, "GIF87a") ||
         startsWith(head, "GIF89a");
}

bool isSettings(const QByteArray& head, qint64 size) {
  // Only a file of exactly the settings size is read as settings.
  if (size != static_cast<qint64>(kSettingsFileBytes) || head.size() < 4) return false;
  float version = 0;
  std::memcpy(&version, head.constData(), sizeof version);  // little-endian, as written
  // The first four bytes, read as a float, must equal the program version exactly.
  return version == kProgramVersion;
}

// Text lines of the head (a binary byte makes it no text at all).
QStringList textLines(const QByteArray& head) {
  // Any NUL byte, or bytes that are not valid UTF-8, make the head no text and the list empty.
  if (head.contains('\0')) return {};
  QString text = QString::fromUtf8(head);
  if (text.contains(QChar::ReplacementCharacter)) return {};
  return text.split(QRegularExpression("\r\n|\r|\n"));
}

bool isDrawingText(const QStringList& lines) {
  // SVG: an XML document whose root is <svg>; DXF: group code 0 followed by SECTION.
  for (const QString& line : lines) {
    // "<svg" anywhere in the head is taken as an SVG drawing.
    if (line.contains("<svg")) return true;
  }
  // The DXF pair must begin within the first eight lines.
  for (int i = 0; i + 1 < lines.size() && i < 8; ++i) {
    if (lines[i].trimmed() == "0" && lines[i + 1].trimmed() == "SECTION") return true;
  }
  return false;
}

// G-code: most lines that hold anything besides comments are made of words, a letter and a
// number ("G01 X1.5 Y-2", "N10 M05", "%" alone).
bool isProgramText(const QStringList& lines) {
  // Parenthesised comments and everything after a semicolon are removed before a line is judged.
  static const QRegularExpression comment(R"(\([^)]*\)|;.*$)");
  static const QRegularExpression words(
      R"(^\s*(?:[A-Za-z]\s*[-+]?(?:\d+\.?\d*|\.\d+|#\d+|\[[^\]]*\])\s*)+$)");
  int counted = 0, wordLines = 0;
  for (int i = 0; i < lines.size(); ++i) {
    // The last line may be cut where the look ended.
    if (i == lines.size() - 1 && lines.size() > 1) break;
    QString line = lines[i];
    line.remove(comment);
    line = line.trimmed();
    if (line.isEmpty() || line == "%") continue;
    ++counted;
    if (words.match(line).hasMatch()) ++wordLines;
  }
  // At least nine tenths of the counted lines must be words: 18 of 20 gives 180 >= 180 and passes,
  // 17 of 20 does not; a head with no counted line is no program.
  return counted > 0 && wordLines * 10 >= counted * 9;
}
}  // namespace

const QStringList& fileSuffixes(FileKind kind) {
  switch (kind) {
    case FileKind::Program:
      return kProgramSuffixes;
    case FileKind::Drawing:
      return kDrawingSuffixes;
    case FileKind::Picture:
      return kPictureSuffixes;
    case FileKind::Settings:
      return kSettingsSuffixes;
    case FileKind::Unknown:
      break;
  }
  return kNoSuffixes;
}

FileKind fileKindByName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Suffixes are tried in this order; a path without a suffix matches none and stays unknown.
  for (FileKind kind :
       {FileKind::Program, FileKind::Drawing, FileKind::Picture, FileKind::Settings}) {
    if (fileSuffixes(kind).contains(suffix)) return kind;
  }
  return FileKind::Unknown;
}

FileKind fileKindByContent(const QString& path, QString* why) {
  auto unknown = [why](const QString& reason) {
    if (why) *why = reason;
    return FileKind::Unknown;
  };
  QFileInfo info(path);
  if (!info.exists()) return unknown("it does not exist");
  if (!info.isFile()) return unknown("it is not a file");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return unknown("it cannot be read: " + file.errorString());
  const QByteArray head = file.read(kLookBytes);
  if (head.isEmpty()) return unknown("it is empty");
  // Settings are checked before pictures and text because they are recognised by size and version
  // only.
  if (isSettings(head, info.size())) return FileKind::Settings;
  if (isPicture(head)) return FileKind::Picture;
  const QStringList lines = textLines(head);
  if (lines.isEmpty())
    return unknown("it is neither a settings file, a G-code program, a drawing nor a picture");
  if (isDrawingText(lines)) return FileKind::Drawing;
  if (isProgramText(lines)) return FileKind::Program;
  return unknown("it is text, but not G-code, a DXF or an SVG drawing");
}

FileKind fileKindOf(const QString& path, QString* why) {
  const FileKind byName = fileKindByName(path);
  // A known suffix decides without opening the file, so a .txt file is a program whatever it
  // holds.
  if (byName != FileKind::Unknown) return byName;
  return fileKindByContent(path, why);
}

// gif gives 3, jpg or jpeg 2, and every other suffix 1.
int pictureFilterOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "gif") return 3;
  if (suffix == "jpg" || suffix == "jpeg") return 2;
  return 1;
}

QString settingsFilter() {
  return QString("Settings files (%1)").arg(patterns(kSettingsSuffixes));
}

QStringList openFileFilters() {
  // The first filter joins the programs', drawings' and pictures' patterns; settings and "All
  // files (*)" follow the single kinds.
  const QString programs = patterns(kProgramSuffixes), drawings = patterns(kDrawingSuffixes),
                pictures = patterns(kPictureSuffixes);
  return {QString("Programs, drawings and pictures (%1 %2 %3)").arg(programs, drawings, pictures),
          QString("G-code programs (%1)").arg(programs),
          QString("Drawings (%1)").arg(drawings),
          QString("Pictures (%1)").arg(pictures),
          settingsFilter(),
          "All files (*)"};
}

}  // namespace vorn::ui
