// The per-user folders: the data folder, where the program keeps what it writes for the user
// (chat logs, the feed reader's temporary file), and the config folder, where its settings files
// live. Never the executable's folder, which belongs to the build or the installation, nor the
// working directory, which may be a source checkout.
#pragma once

#include <string>

#include "platform/inifile.h"

namespace platform {

// "$XDG_DATA_HOME/QuiboIRC/", or "$HOME/.local/share/QuiboIRC/" when XDG_DATA_HOME is unset,
// empty or not an absolute path; the home folder comes from the password database when HOME is
// unset or empty. Ends in "/". "QuiboIRC/" (below the working directory) when no home is known.
std::string UserDataFolder();
// The same rule for given values of XDG_DATA_HOME and HOME (nullptr = unset).
std::string UserDataFolderFor(const char* xdgDataHome, const char* home);

// "$XDG_CONFIG_HOME/QuiboIRC/", or "$HOME/.config/QuiboIRC/" when XDG_CONFIG_HOME is unset,
// empty or not an absolute path; the home folder as for the data folder. Ends in "/".
// "QuiboIRC/" (below the working directory) when no home is known.
std::string UserConfigFolder();
// The same rule for given values of XDG_CONFIG_HOME and HOME (nullptr = unset).
std::string UserConfigFolderFor(const char* xdgConfigHome, const char* home);

// When not empty, the folder of the settings files instead of the config folder, ending in "/"
// (tests: "./", the working directory they run in).
extern std::string ConfigFolderOverride;

// One of the program's settings files ("settings.qcf", "aliases.ini", "rssfeed.ini") in the
// config folder, which is made (0700) the first time it is named. While the config folder has
// no file of that name, the file of that name in the working directory, where earlier versions
// kept it, is read in its place; writes always go to the config folder.
inifile::TIniFile ConfigFile(const std::string& Name);

// Creates Path and every missing parent with mode 0700 (as far as the umask allows); folders
// that exist keep their mode. True when Path is a folder afterwards.
bool MakePrivateFolders(const std::string& Path);

}  // namespace platform
