// OldLibrary - a materials library that an earlier version kept in the installed data folder.
// That folder is read-only data shared by every user, so the library now lives in the per-user
// data folder; one found in the old place is offered for moving, never used where it is.
#pragma once

#include <string>

namespace vorn {

// True when a library waits in the old place and the per-user one does not exist yet (once it
// does, the old one is the operator's business and nothing is offered again).
bool OldLibraryWaiting(const std::string& oldPath, const std::string& newPath);

struct OldLibraryMove {
  bool moved = false;       // the per-user library now holds the old one's recipes
  bool oldRemoved = false;  // the old file is gone (a read-only folder keeps it)
  std::string message;      // what happened, for the operator
};

// Reads the old library (left untouched when it is damaged), writes it to `newPath` and removes
// the old file where the folder allows it. Refuses when `newPath` exists already.
OldLibraryMove MoveOldLibrary(const std::string& oldPath, const std::string& newPath);

}  // namespace vorn
