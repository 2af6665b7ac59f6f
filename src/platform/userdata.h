// The per-user data folder: where the program keeps what it writes for the user outside the
// working directory (chat logs, the feed reader's temporary file). Never the executable's
// folder, which belongs to the build or the installation.
#pragma once

#include <string>

namespace platform {

// "$XDG_DATA_HOME/QuiboIRC/", or "$HOME/.local/share/QuiboIRC/" when XDG_DATA_HOME is unset,
// empty or not an absolute path; the home folder comes from the password database when HOME is
// unset or empty. Ends in "/". "QuiboIRC/" (below the working directory) when no home is known.
std::string UserDataFolder();
// The same rule for given values of XDG_DATA_HOME and HOME (nullptr = unset).
std::string UserDataFolderFor(const char* xdgDataHome, const char* home);

// Creates Path and every missing parent with mode 0700 (as far as the umask allows); folders
// that exist keep their mode. True when Path is a folder afterwards.
bool MakePrivateFolders(const std::string& Path);

}  // namespace platform
