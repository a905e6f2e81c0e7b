// InputFile - whether a path can be read as an input file and, when not, why, in one line for the
// operator: missing, unreadable, a folder. Readers call it before they open a file, so a folder
// never reaches a reader that would take its size or read it for ever.
#pragma once

#include <cstdio>
#include <string>

#include "core/Outcome.h"

namespace vorn {

// Done when `path` names something that can be opened for reading and is not a folder;
// otherwise the reason is "cannot read 'PATH': REASON" or "'PATH' is a folder, not a file".
Outcome checkInputFile(const std::string& path);

// Whether an open stream is a folder (fopen opens folders for reading on this system).
bool isFolder(std::FILE* file);

}  // namespace vorn
