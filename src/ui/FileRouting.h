// FileRouting - which page a file belongs to, told by its name: G-code programs go to the
// G-code page, DXF drawings to the import page, pictures to the raster page, and anything else
// is read as a settings file. File > Open, the recent-file list and a file dropped on the
// window all route through here.
#pragma once

#include <QString>

namespace vorn::ui {

enum class FileKind { Program, Drawing, Picture, Settings };

FileKind fileKindOf(const QString& path);

// The raster page's file-dialog filter a picture would be chosen with (1 bmp, 2 jpg, 3 gif).
int pictureFilterOf(const QString& path);

// The filters File > Open offers, the first one holding every kind it opens.
QStringList openFileFilters();

}  // namespace vorn::ui
