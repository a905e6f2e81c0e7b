// LibraryPage - the "Library of Materials" page without its window: the library file it edits,
// the list of recipes, the selected one and the recipe fields the operator edits. Every change
// to the list is saved at once; a damaged library is reported and kept aside. Applying a recipe
// to the machine is the workbench's (RecipeApply).
#pragma once

#include <string>

#include "core/Notifier.h"
#include "materials/MaterialLibrary.h"

namespace vorn {

class LibraryPage {
 public:
  LibraryPage(std::string libraryPath, Notifier& notifier)
      : libraryPath_(std::move(libraryPath)), ownPath_(libraryPath_), notifier_(notifier) {}

  // Reads the library file given at construction (at page start).
  void start() { open(libraryPath_); }
  // " Library File " "File...": this library becomes the one edited.
  bool open(const std::string& path);
  // " Library File " "Save...": writes a copy; the library edited stays where it was.
  bool saveCopy(const std::string& path);

  // A list entry was chosen: its recipe fills the fields. -1 clears the choice.
  void select(int index);
  // "Add": the fields become a new recipe named by the "Material:" edit (fields.name).
  bool add();
  // "Update": the selected recipe becomes the fields.
  bool update();
  // "Delete": removes the selected recipe.
  bool remove();
  // "Set Defaults": every field back to a new recipe's value.
  void setDefaults() { fields = MaterialRecipe(); }

  // Where an earlier version kept the library. While one waits there and the per-user library
  // (the one given at construction) does not exist, the page offers to move it; it is never
  // read where it is.
  void setOldPlace(std::string path) { oldPath_ = std::move(path); }
  const std::string& oldPlace() const { return oldPath_; }
  bool oldLibraryOffered() const;
  // Moves the old library to the per-user place and edits it there; the outcome is told.
  bool moveOldLibrary();

  const MaterialLibrary& library() const { return library_; }
  const std::string& libraryPath() const { return libraryPath_; }
  int selected() const { return selected_; }
  // The recipe being edited: the page's edits, boxes and "Material:".
  MaterialRecipe fields;

 private:
  bool save();
  void report(const std::string& text) { notifier_.messageBox(text); }

  std::string libraryPath_;
  std::string ownPath_;
  std::string oldPath_;
  Notifier& notifier_;
  MaterialLibrary library_;
  int selected_ = -1;
};

}  // namespace vorn
