// FileRouting - which page a file belongs to: G-code programs go to the G-code page, drawings
// (DXF, SVG) to the import page, pictures to the raster page, settings files into the
// document. The name's extension decides when it is one vorn knows; a file of any other name is
// looked at (a settings file is exactly its size and carries this version's number; a program
// is text made of G-code words; drawings and pictures by their first bytes) and refused with
// the reason when it is none of them. Nothing is read as settings by default. File > Open, the
// recent-file list, a drop on the window and the command line all route through here.
#pragma once

#include <QString>
#include <QStringList>

namespace vorn::ui {

enum class FileKind { Program, Drawing, Picture, Settings, Unknown };

// The kind a file's name says, without reading it; Unknown for a name of no known kind.
FileKind fileKindByName(const QString& path);

// The kind of a file of no known name, from its first bytes; Unknown (with `why`) when it is
// none of them or cannot be read.
FileKind fileKindByContent(const QString& path, QString* why = nullptr);

// The name first, then the content.
FileKind fileKindOf(const QString& path, QString* why = nullptr);

// The extensions of each kind, lower case without the dot.
const QStringList& fileSuffixes(FileKind kind);

// The raster page's file-dialog filter a picture would be chosen with (1 bmp, 2 jpg, 3 gif).
int pictureFilterOf(const QString& path);

// The filters File > Open offers, the first one holding every kind it opens; the settings
// filter (settingsFilter()) reads the chosen file as settings whatever its name.
QStringList openFileFilters();
QString settingsFilter();

}  // namespace vorn::ui
