// Which page a file goes to: by the extension when it is one vorn knows, by what the file holds
// when it is not, and never to the settings reading by default.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "config/MachineSettings.h"
#include "support/ScratchDir.h"
#include "ui/FileRouting.h"

namespace vorn::ui {
namespace {

std::string settingsBytes(float version) {
  MachineSettings settings;
  std::vector<uint8_t> bytes = encodeSettings(settings);
  std::memcpy(bytes.data(), &version, sizeof version);  // the version is the first field
  return std::string(bytes.begin(), bytes.end());
}

std::string pictureBytes(const char* format) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes.toStdString();
}

const char* kProgram =
    "%\n(a square)\nG20 G90\nN10 G00 X0 Y0\nM04\nG01 X1 Y0 F0.5\nX1 Y1\nX0 Y1 ; back\nX0 Y0\n"
    "M05\nM30\n%\n";

TEST(FileRouting, KnownExtensionsDecideWithoutReading) {
  struct Case {
    const char* name;
    FileKind kind;
  };
  const Case cases[] = {
      {"part.ngc", FileKind::Program},
      {"part.nc", FileKind::Program},
      {"part.gcode", FileKind::Program},
      {"part.gc", FileKind::Program},
      {"part.g", FileKind::Program},
      {"part.tap", FileKind::Program},
      {"part.cnc", FileKind::Program},
      {"part.txt", FileKind::Program},
      {"part.dgcode", FileKind::Program},
      {"part.dnc", FileKind::Program},
      {"PART.NGC", FileKind::Program},
      {"sign.dxf", FileKind::Drawing},
      {"sign.svg", FileKind::Drawing},
      {"Sign.SVG", FileKind::Drawing},
      {"photo.png", FileKind::Picture},
      {"photo.bmp", FileKind::Picture},
      {"photo.jpg", FileKind::Picture},
      {"photo.jpeg", FileKind::Picture},
      {"photo.gif", FileKind::Picture},
      {"machine.settings", FileKind::Settings},
      {"vorn V 4.settings", FileKind::Settings},
      {"notes.job", FileKind::Unknown},
      {"README", FileKind::Unknown},
  };
  for (const Case& c : cases) {
    // The files do not exist: a known name is enough.
    EXPECT_EQ(fileKindByName(QString("/nowhere/") + c.name), c.kind) << c.name;
  }
  // Every extension File > Open offers routes to a kind, and the kinds share none.
  for (FileKind kind :
       {FileKind::Program, FileKind::Drawing, FileKind::Picture, FileKind::Settings}) {
    for (const QString& suffix : fileSuffixes(kind)) {
      EXPECT_EQ(fileKindByName("x." + suffix), kind) << suffix.toStdString();
      EXPECT_TRUE(openFileFilters().join(' ').contains("*." + suffix)) << suffix.toStdString();
    }
  }
}

TEST(FileRouting, AFileOfNoKnownNameIsToldByWhatItHolds) {
  test::ScratchDir dir("vorn-routing");
  struct Case {
    const char* name;
    std::string bytes;
    FileKind kind;
    const char* why;  // for Unknown: part of the reason
  };
  const Case cases[] = {
      {"square.job", kProgram, FileKind::Program, ""},
      {"lower-case", "g0 x1 y2\ng1 x3 y4 f10\nm30\n", FileKind::Program, ""},
      {"crlf.prg", "G00 X1\r\nG01 X2 Y3\r\n", FileKind::Program, ""},
      {"machine.cfg", settingsBytes(kProgramVersion), FileKind::Settings, ""},
      {"old.cfg", settingsBytes(3.5f), FileKind::Unknown, "neither"},
      {"picture.img", pictureBytes("PNG"), FileKind::Picture, ""},
      {"picture.dib", pictureBytes("BMP"), FileKind::Picture, ""},
      {"picture.jfif", pictureBytes("JPG"), FileKind::Picture, ""},
      {"drawing.xml",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" "
       "height=\"10mm\"><rect x=\"1\" y=\"1\" width=\"8\" height=\"8\"/></svg>\n",
       FileKind::Drawing, ""},
      {"drawing.r12", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n", FileKind::Drawing,
       ""},
      {"letter.doc", "Dear operator,\nthe laser is ready.\nRegards\n", FileKind::Unknown,
       "text, but not G-code"},
      {"mostly.prose", "G00 X1\nThis is a note about the job.\nSee the drawing.\n",
       FileKind::Unknown, "text, but not G-code"},
      {"noise.bin", std::string("\x01\x02\x00\xff\xfe", 5), FileKind::Unknown, "neither"},
      {"empty.job", "", FileKind::Unknown, "empty"},
  };
  for (const Case& c : cases) {
    const QString path = QString::fromStdString(dir.write(c.name, c.bytes));
    QString why;
    EXPECT_EQ(fileKindOf(path, &why), c.kind) << c.name << ": " << why.toStdString();
    if (c.kind == FileKind::Unknown) {
      EXPECT_TRUE(why.contains(c.why)) << c.name << ": " << why.toStdString();
    }
  }
  // A settings file's size alone is not enough; nor is a missing file anything.
  QString why;
  EXPECT_EQ(fileKindOf(QString::fromStdString(dir.path("gone.job")), &why), FileKind::Unknown);
  EXPECT_TRUE(why.contains("does not exist")) << why.toStdString();
  EXPECT_EQ(fileKindOf(QString::fromStdString(dir.dir().string()), &why), FileKind::Unknown);
}

TEST(FileRouting, TheNameWinsOverTheContent) {
  // A program named as one is a program even when it holds settings bytes, and the reverse:
  // the operator's naming is what File > Open and a file manager go by.
  test::ScratchDir dir("vorn-routing");
  EXPECT_EQ(
      fileKindOf(QString::fromStdString(dir.write("odd.ngc", settingsBytes(kProgramVersion)))),
      FileKind::Program);
  EXPECT_EQ(fileKindOf(QString::fromStdString(dir.write("odd.settings", kProgram))),
            FileKind::Settings);
}

}  // namespace
}  // namespace vorn::ui
