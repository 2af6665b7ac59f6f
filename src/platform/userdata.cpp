#include "platform/userdata.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (rc != 0 || !result || !pw.pw_dir) return {};
  return pw.pw_dir;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string UserDataFolderFor(const char* xdgDataHome, const char* home) {
  // Relative paths in the XDG variables are invalid and ignored.
  if (xdgDataHome && xdgDataHome[0] == '/') return WithSlash(xdgDataHome) + kAppFolder;
  std::string h = home && home[0] ? home : PasswdHome();
  if (h.empty()) return kAppFolder;
  return WithSlash(h) + ".local/share/" + kAppFolder;
}

std::string UserDataFolder() { return UserDataFolderFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

bool MakePrivateFolders(const std::string& Path) {
  if (Path.empty()) return false;
  for (std::size_t at = Path.find('/', 1); at != std::string::npos; at = Path.find('/', at + 1)) {
    const std::string part = Path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsFolder(Path);
}

}  // namespace platform
