/*
 * Checks how the data and config folder paths are derived from an XDG value and a home folder, and
 * how MakePrivateFolders creates missing folders. The first test passes both inputs directly
 * instead of reading the environment. The second works in a temporary folder under a fixed umask
 * and reads the resulting permission bits through ModeOf.
 */
#include "platform/userdata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>

namespace {

// The data and config folders follow one rule, each from its own XDG variable.
TEST(UserDataFolder, FromTheEnvironment) {
  // An absolute XDG value is used as is, with or without a trailing slash, and the program folder
  // name is appended. An unset, empty or relative value falls back to .local/share or .config
  // under the home folder.
  struct Case {
    const char* xdg;
    const char* home;
    const char* data;
    const char* config;
  } cases[] = {
      {"/data/ann", "/home/ann", "/data/ann/QuiboIRC/", "/data/ann/QuiboIRC/"},
      {"/data/ann/", "/home/ann", "/data/ann/QuiboIRC/", "/data/ann/QuiboIRC/"},
      {nullptr, "/home/ann", "/home/ann/.local/share/QuiboIRC/", "/home/ann/.config/QuiboIRC/"},
      {"", "/home/ann/", "/home/ann/.local/share/QuiboIRC/", "/home/ann/.config/QuiboIRC/"},
      // Not absolute: ignored.
      {"relative/data", "/home/ann", "/home/ann/.local/share/QuiboIRC/", "/home/ann/.config/QuiboIRC/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(platform::UserDataFolderFor(c.xdg, c.home), c.data);
    EXPECT_EQ(platform::UserConfigFolderFor(c.xdg, c.home), c.config);
  }
  // Without HOME the password database names the home folder.
  const std::string fromPasswd = platform::UserDataFolderFor(nullptr, nullptr);
  // A null HOME and an empty HOME both fall back to the password database, so the two calls must
  // agree. Only the suffix is checked, because the home folder differs from one machine to
  // another.
  EXPECT_EQ(fromPasswd, platform::UserDataFolderFor("", ""));
  EXPECT_TRUE(fromPasswd.ends_with("/.local/share/QuiboIRC/")) << fromPasswd;
  EXPECT_TRUE(platform::UserConfigFolderFor(nullptr, nullptr).ends_with("/.config/QuiboIRC/"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  // Keeps the permission bits, including setuid, setgid and sticky; 0 stands for a path that
  // cannot be stat'ed.
  return st.st_mode & 07777;
}

TEST(UserDataFolder, MakesPrivateFoldersAndLeavesExistingOnesAlone) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string root = tmp.path().toStdString();
  // Under umask 022, a plain mkdir with 0755 gives 0755, so the 0700 checked below comes from
  // MakePrivateFolders itself.
  const mode_t oldMask = umask(022);
  ASSERT_EQ(mkdir((root + "/shared").c_str(), 0755), 0);
  EXPECT_TRUE(platform::MakePrivateFolders(root + "/shared/a/QuiboIRC/logs"));
  EXPECT_TRUE(platform::MakePrivateFolders(root + "/shared/a/QuiboIRC/logs/"));  // exists: fine
  umask(oldMask);
  // The existing parent keeps 0755; only the folders the call created become 0700.
  EXPECT_EQ(ModeOf(root + "/shared"), 0755u);
  for (const char* made : {"/shared/a", "/shared/a/QuiboIRC", "/shared/a/QuiboIRC/logs"})
    EXPECT_EQ(ModeOf(root + made), 0700u) << made;
  // A file where a folder should be.
  std::ofstream(root + "/file") << "x";
  // A regular file in the middle of the path, the file itself as the target, and an empty path all
  // return false.
  EXPECT_FALSE(platform::MakePrivateFolders(root + "/file/logs"));
  EXPECT_FALSE(platform::MakePrivateFolders(root + "/file"));
  EXPECT_FALSE(platform::MakePrivateFolders(""));
}

}  // namespace
