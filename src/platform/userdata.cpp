/*
 * Finds the per-user data and config folders from the XDG variables, HOME or the password
 * database, and opens settings files in the config folder. ConfigFolderOverride takes the config
 * folder's place. ConfigFile creates the chosen folder with mode 0700 only when the folder differs
 * from the last one tried.
 */
#include "platform/userdata.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

constexpr const char* kAppFolder = "QuiboIRC/";

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string PasswdHome() {
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* result = nullptr;
  int rc;
  // getpwuid_r answers ERANGE while the buffer is too small; it doubles from 4096 up to 1 MiB
  // (4096, 8192, ... 1048576) and then stops.
  while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (rc != 0 || !result || !pw.pw_dir) return {};
  return pw.pw_dir;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program's folder in an XDG base folder: the variable's value when it is an absolute path
// (relative ones are invalid and ignored), else the home folder's default below it.
std::string XdgFolderFor(const char* xdgValue, const char* home, const char* belowHome) {
  if (xdgValue && xdgValue[0] == '/') return WithSlash(xdgValue) + kAppFolder;
  std::string h = home && home[0] ? home : PasswdHome();
  // With no home at all the result is the relative "QuiboIRC/".
  if (h.empty()) return kAppFolder;
  return WithSlash(h) + belowHome + kAppFolder;
}

}  // namespace

std::string UserDataFolderFor(const char* xdgDataHome, const char* home) {
  return XdgFolderFor(xdgDataHome, home, ".local/share/");
}

std::string UserDataFolder() { return UserDataFolderFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

std::string UserConfigFolderFor(const char* xdgConfigHome, const char* home) {
  return XdgFolderFor(xdgConfigHome, home, ".config/");
}

std::string UserConfigFolder() { return UserConfigFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

std::string ConfigFolderOverride;

inifile::TIniFile ConfigFile(const std::string& Name) {
  const std::string folder = !ConfigFolderOverride.empty() ? WithSlash(ConfigFolderOverride) : UserConfigFolder();
  {
    // Tried once per folder: settings read for every chat line cost no folder check.
    static std::mutex lock;
    // Holds the last folder for which creation was attempted; the mutex guards it across
    // concurrent callers.
    static std::string tried;
    std::lock_guard<std::mutex> g(lock);
    if (folder != tried) {
      tried = folder;
      MakePrivateFolders(folder);
    }
  }
  const std::string older = "./" + Name;
  const std::string file = folder + Name;
  // With the override "./", file and older are both "./settings.qcf", so no separate fallback file
  // is passed.
  return inifile::TIniFile(file, file == older ? std::string() : older);
}

bool MakePrivateFolders(const std::string& Path) {
  if (Path.empty()) return false;
  // The search starts at index 1 so a leading "/" never yields mkdir(""); "/a/b/" creates "/a",
  // then "/a/b".
  for (std::size_t at = Path.find('/', 1); at != std::string::npos; at = Path.find('/', at + 1)) {
    const std::string part = Path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // mkdir also reports EEXIST when a non-folder has that name, so stat confirms a folder.
  return IsFolder(Path);
}

}  // namespace platform
