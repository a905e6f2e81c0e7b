#include "materials/LibraryPage.h"

#include "materials/OldLibrary.h"

namespace vorn {

bool LibraryPage::open(const std::string& path) {
  const LibraryLoadResult loaded = LoadMaterialLibrary(path, library_);
  libraryPath_ = path;
  selected_ = -1;
  if (!loaded.message.empty()) report(loaded.message);
  return loaded.status == LibraryLoad::Loaded || loaded.status == LibraryLoad::Missing;
}

bool LibraryPage::oldLibraryOffered() const {
  return !oldPath_.empty() && OldLibraryWaiting(oldPath_, ownPath_);
}

bool LibraryPage::moveOldLibrary() {
  if (!oldLibraryOffered()) return false;
  const OldLibraryMove move = MoveOldLibrary(oldPath_, ownPath_);
  report(move.message);
  if (move.moved) open(ownPath_);
  return move.moved;
}

bool LibraryPage::saveCopy(const std::string& path) {
  const Outcome saved = SaveMaterialLibrary(path, library_);
  if (!saved.ok()) report(saved.reason());
  return saved.ok();
}

void LibraryPage::select(int index) {
  if (index < 0 || index >= static_cast<int>(library_.recipes().size())) {
    selected_ = -1;
    return;
  }
  selected_ = index;
  fields = library_.recipes()[static_cast<size_t>(index)];
}

bool LibraryPage::add() {
  if (fields.name.empty()) {
    report("Give the new material a name first.");
    return false;
  }
  if (!library_.add(fields)) {
    report("The library already holds a material called \"" + fields.name + "\".");
    return false;
  }
  selected_ = static_cast<int>(library_.recipes().size()) - 1;
  return save();
}

bool LibraryPage::update() {
  if (selected_ < 0) {
    report("Select the material to update first.");
    return false;
  }
  const std::string name = library_.recipes()[static_cast<size_t>(selected_)].name;
  if (!library_.update(name, fields)) {
    report(fields.name.empty() ? "A material needs a name."
                               : "The library already holds a material called \"" +
                                     fields.name + "\".");
    return false;
  }
  return save();
}

bool LibraryPage::remove() {
  if (selected_ < 0) {
    report("Select the material to delete first.");
    return false;
  }
  library_.remove(library_.recipes()[static_cast<size_t>(selected_)].name);
  selected_ = -1;
  return save();
}

bool LibraryPage::save() {
  // Not while a "vorn materials" changes the library.
  MaterialLibraryLock lock(libraryPath_, 2000);
  if (!lock.held()) {
    report(lock.error());
    return false;
  }
  const Outcome saved = SaveMaterialLibrary(libraryPath_, library_);
  if (!saved.ok()) report(saved.reason());
  return saved.ok();
}

}  // namespace vorn
