// InputFile - why a path cannot be read as an input file, in one line for the operator: missing,
// unreadable, a folder. Readers call it before they open a file, so a folder never reaches a
// reader that would take its size or read it for ever.
#pragma once

#include <cstdio>
#include <string>

namespace vorn {

// Empty when `path` names something that can be opened for reading and is not a folder;
// otherwise "cannot read 'PATH': REASON" or "'PATH' is a folder, not a file".
std::string inputFileProblem(const std::string& path);

// Whether an open stream is a folder (fopen opens folders for reading on this system).
bool isFolder(std::FILE* file);

}  // namespace vorn
