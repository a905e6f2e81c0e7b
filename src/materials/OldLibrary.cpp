#include "materials/OldLibrary.h"

#include <QFile>

#include "materials/MaterialLibrary.h"

namespace vorn {

bool OldLibraryWaiting(const std::string& oldPath, const std::string& newPath) {
  return oldPath != newPath && QFile::exists(QString::fromStdString(oldPath)) &&
         !QFile::exists(QString::fromStdString(newPath));
}

OldLibraryMove MoveOldLibrary(const std::string& oldPath, const std::string& newPath) {
  OldLibraryMove result;
  if (QFile::exists(QString::fromStdString(newPath))) {
    result.message =
        "the materials library '" + newPath + "' exists already; '" + oldPath + "' was not moved";
    return result;
  }
  QFile file(QString::fromStdString(oldPath));
  if (!file.open(QIODevice::ReadOnly)) {
    result.message = "the materials library '" + oldPath +
                     "' cannot be read: " + file.errorString().toStdString();
    return result;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  // Parsed, not loaded: a damaged file in a shared folder is not renamed aside from here.
  MaterialLibrary library;
  const LibraryLoadResult parsed = ParseMaterialLibrary(bytes.toStdString(), library);
  if (parsed.status != LibraryLoad::Loaded) {
    result.message = "the materials library '" + oldPath + "' is damaged (" + parsed.message +
                     "); it was left where it is";
    return result;
  }
  if (const Outcome saved = SaveMaterialLibrary(newPath, library); !saved.ok()) {
    result.message = saved.reason();
    return result;
  }
  result.moved = true;
  result.oldRemoved = QFile::remove(QString::fromStdString(oldPath));
  result.message = "the materials library was moved from '" + oldPath + "' to '" + newPath + "'";
  if (!result.oldRemoved) {
    result.message += "; the old file could not be removed and is no longer used";
  }
  return result;
}

}  // namespace vorn
