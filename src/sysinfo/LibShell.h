// Shell support: the paths of the special folders.
#pragma once

#include <string>

namespace LibShell {

// The folder's path for a shell folder identifier (platform::CSIDL_*), cut
// at its first NUL and at most 259 characters; empty when the desktop has no
// such folder.
std::string GetSpecialFolderLocation(int csidl);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibShell
