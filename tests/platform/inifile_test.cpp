#include "platform/inifile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iostream>

#include "platform/dialogs.h"
#include "platform/guard.h"
#include "support/TestPeers.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.path().toStdString() + "/settings.qcf";
    inifile::FlushIniCache();
  }
  void Put(const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  std::string Get() const { return testsupport::FileText(path); }
  QTemporaryDir dir;
  std::string path;
};

const char* const kSample =
    "; settings of the client\n"
    "[Settings]\n"
    "NickName = bob \n"
    "quoted=\"  spaced  \"\n"
    "single='x'\n"
    "lonequote=\"abc\n"
    "empty=\n"
    "hex=$1F\n"
    "hex2=0x10\n"
    "bad=12abc\n"
    "neg= -7\n"
    "big=99999999999\n"
    "float=1.5\n"
    "badfloat=1,5\n"
    "flag=2\n"
    "path=C:\\Program Files\\x\n"
    "list=0,0\n"
    "dup=first\n"
    "dup=second\n"
    "\n"
    "[other]\n"
    "key=value\n"
    "[SETTINGS]\n"
    "late=ignored\n";

TEST_F(IniFileTest, ReadsFollowTheProfileRules) {
  Put(kSample);
  inifile::TIniFile ini(path);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  };
  const Case cases[] = {
      {"settings", "nickname", "def", "bob"},  // names ignore case, value trimmed
      {"SETTINGS", "NICKNAME", "def", "bob"},
      {"settings", "quoted", "def", "  spaced  "},  // quotes removed, inside kept
      {"settings", "single", "def", "x"},
      {"settings", "lonequote", "def", "\"abc"},  // unmatched quote stays
      {"settings", "empty", "def", ""},           // present but empty: not the default
      {"settings", "missing", "def", "def"},
      {"nosection", "nickname", "def", "def"},
      {"settings", "path", "", "C:\\Program Files\\x"},  // backslash is no escape
      {"settings", "list", "", "0,0"},                   // commas are no list
      {"settings", "dup", "", "first"},                  // first key wins
      {"settings", "late", "def", "def"},                // a repeated section is not read
      {"other", "key", "", "value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;

  struct IntCase {
    const char* key;
    int def;
    int expected;
  };
  const IntCase ints[] = {{"hex", 0, 31}, {"hex2", 0, 16}, {"bad", 5, 5},     {"neg", 0, -7},
                          {"big", 3, 3},  {"empty", 4, 4}, {"missing", 9, 9}, {"nickname", 1, 1}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("settings", c.key, c.def), c.expected) << c.key;

  EXPECT_TRUE(ini.ReadBool("settings", "flag", false));
  EXPECT_FALSE(ini.ReadBool("settings", "empty", false));
  EXPECT_TRUE(ini.ReadBool("settings", "bad", true));  // not a number: the default
  EXPECT_DOUBLE_EQ(ini.ReadFloat("settings", "float", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("settings", "badfloat", 7), 7);
  EXPECT_TRUE(ini.SectionExists("Other"));
  EXPECT_TRUE(ini.ValueExists("settings", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("settings", "nothing"));
  EXPECT_EQ(ini.ReadSection("other"), std::vector<std::string>{"key"});
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt0600) {
  inifile::TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("settings", "nickname", "QuiboIRC"), "QuiboIRC");
  EXPECT_EQ(ini.ReadInteger("settings", "x", 12), 12);
  ini.WriteString("settings", "nickname", "ann");
  EXPECT_EQ(Get(), "[settings]\nnickname=ann\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ini.ReadString("Settings", "NICKNAME", ""), "ann");
}

TEST_F(IniFileTest, WritesReplaceInPlaceAndPlaceNewKeysAndSections) {
  Put("; top comment\r\n"
      "[settings]\r\n"
      "Nickname=old\r\n"
      "; inner comment\r\n"
      "ident=x\r\n"
      "\r\n"
      "[screenpos]\r\n"
      "pos=1,2\r\n");
  ::chmod(path.c_str(), 0640);
  inifile::TIniFile ini(path);
  ini.WriteString("SETTINGS", "nickname", "new");  // in place, spelling of the file kept
  ini.WriteString("settings", "quitmsg", "bye");   // after the section's last key
  ini.WriteInteger("afterconnect", "count", -3);   // new section at the end
  ini.WriteBool("screenpos", "flag", true);
  ini.WriteFloat("screenpos", "rec", 2.5);
  ini.WriteString("settings", "evil", "a\r\n[x]\nb=c");  // one line, whatever it holds
  EXPECT_EQ(Get(),
            "; top comment\r\n"
            "[settings]\r\n"
            "Nickname=new\r\n"
            "; inner comment\r\n"
            "ident=x\r\n"
            "quitmsg=bye\r\n"
            "evil=a  [x] b=c\r\n"
            "\r\n"
            "[screenpos]\r\n"
            "pos=1,2\r\n"
            "flag=1\r\n"
            "rec=2.5\r\n"
            "[afterconnect]\r\n"
            "count=-3\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // an existing file keeps its mode
  EXPECT_EQ(ini.ReadString("x", "b", "none"), "none");
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
  Put("[s]\nk=one\n");
  inifile::TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("s", "k", ""), "one");
  // Same size, rewritten in place by another program.
  Put("[s]\nk=two\n");
  struct timespec ts[2] = {{0, UTIME_OMIT}, {1, 123}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
  EXPECT_EQ(ini.ReadString("s", "k", ""), "two");
  inifile::TIniFile other(path);
  other.WriteString("s", "k", "three");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "three");
}

TEST_F(IniFileTest, AFileReplacedAfterOurWriteIsReadAnew) {
  // A restore that keeps the times of the original (cp -p, rsync, tar) replaces the file with
  // one of the same size; the new file may get the inode number our write just freed.
  const std::string backup = dir.path().toStdString() + "/backup";
  for (int round = 0; round < 5; ++round) {
    inifile::FlushIniCache();
    Put("[s]\nk=one\n");
    struct stat original {};
    ASSERT_EQ(stat(path.c_str(), &original), 0);
    inifile::TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("s", "k", ""), "one");
    ini.WriteString("s", "k", "two");
    {
      std::ofstream f(backup, std::ios::binary | std::ios::trunc);
      f << "[s]\nk=six\n";
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, backup.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(backup.c_str(), path.c_str()), 0);
    EXPECT_EQ(ini.ReadString("s", "k", ""), "six") << "round " << round;
  }
}

TEST_F(IniFileTest, UnwritableFolderRaisesTheWriteErrorShownByTheGuard) {
  if (geteuid() == 0) {
    // root writes anywhere; a folder that does not exist fails the same way.
    path = dir.path().toStdString() + "/missing/settings.qcf";
  } else {
    ::chmod(dir.path().toLocal8Bit().constData(), 0500);
  }
  inifile::TIniFile ini(path);
  dialogs::TScriptedDialogs boxes;
  const bool ok = guard::Run([&] { ini.WriteString("settings", "nickname", "x"); });
  ::chmod(dir.path().toLocal8Bit().constData(), 0700);
  EXPECT_FALSE(ok);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Kind, dialogs::TDialogKind::ErrorBox);
  EXPECT_EQ(boxes.Requests()[0].Text, "Unable to write to " + path + ".");
  EXPECT_EQ(ini.ReadString("settings", "nickname", "QuiboIRC"), "QuiboIRC");
}

// Runs a write as an ordinary user would: when the tests run as root, in a child process that
// has dropped to "nobody", so the kernel checks permissions as it does for any user. Gives what
// the write threw ("" when it succeeded).
struct TUnprivileged {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  bool dropping = geteuid() == 0;
  TUnprivileged() {
    if (!dropping) return;
    const struct passwd* pw = getpwnam("nobody");
    uid = pw ? pw->pw_uid : 65534;
    gid = pw ? pw->pw_gid : 65534;
  }
  std::string Write(const std::string& path) const {
    auto attempt = [&]() -> std::string {
      try {
        inifile::FlushIniCache();
        inifile::TIniFile(path).WriteString("settings", "nickname", "changed");
        return "";
      } catch (const inifile::EIniFileException& e) {
        return e.what();
      }
    };
    if (!dropping) return attempt();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string r = "could not drop privileges";
      if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) r = attempt();
      const ssize_t n = ::write(fds[1], r.data(), r.size());
      _exit(n == static_cast<ssize_t>(r.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string r;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return r;
  }
};

TEST_F(IniFileTest, AFileWeMayNotWriteIsLeftAloneInAWritableFolder) {
  const TUnprivileged user;
  // The folder is open to the writer, so only the file's own permissions can stop the write.
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
  struct Case {
    const char* what;
    mode_t mode;
    bool ownedByWriter;
    bool writable;
  };
  const Case cases[] = {
      {"the writer's own file", 0644, true, true},  // shows the folder lets the writer in
      {"a read-only file", 0444, true, false},
      {"another user's file", 0644, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.ownedByWriter && !user.dropping) {
      std::cerr << "not tried without root (no other user's file to make): " << c.what << "\n";
      continue;
    }
    const std::string original = "[settings]\nnickname=kept\n";
    ::unlink(path.c_str());
    Put(original);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const uid_t owner = c.ownedByWriter ? user.uid : 0;
    const gid_t group = c.ownedByWriter ? user.gid : 0;
    if (user.dropping) {
      ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const std::string thrown = user.Write(path);

    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    if (c.writable) {
      EXPECT_EQ(thrown, "");
      EXPECT_EQ(Get(), "[settings]\nnickname=changed\n");
      continue;
    }
    EXPECT_EQ(thrown, "Unable to write to " + path);
    EXPECT_EQ(Get(), original);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Nothing is left behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"settings.qcf"});
  }
  ::chmod(dir.path().toLocal8Bit().constData(), 0700);
}

TEST_F(IniFileTest, InARunningLoopTheFileIsLookedAtOncePerTurn) {
  testsupport::EnsureQtApp();
  Put("[s]\nk=one\nother=x\n");
  inifile::TIniFile ini(path);
  std::vector<std::string> seen;
  QEventLoop loop;
  QTimer::singleShot(0, [&] {
    seen.push_back(ini.ReadString("S", "K", ""));
    Put("[s]\nk=second\nother=x\n");               // by hand, in the same turn
    seen.push_back(ini.ReadString("s", "k", ""));  // the turn's first look stands
    // A write starts from the file as it is now, and what it wrote is read back at once.
    ini.WriteString("s", "other", "y");
    seen.push_back(ini.ReadString("s", "k", ""));
    seen.push_back(ini.ReadString("s", "other", ""));
    Put("[s]\nk=third33\n");
    QTimer::singleShot(0, [&] {
      seen.push_back(ini.ReadString("s", "k", ""));  // the next turn sees the edit
      loop.quit();
    });
  });
  loop.exec();
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "one", "second", "y", "third33"}));
  // Outside a running loop every read looks at the file.
  Put("[s]\nk=4\n");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "4");
  Put("[s]\nk=fifth\n");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "fifth");
}

TEST_F(IniFileTest, SectionEditing) {
  Put("[a]\nx=1\ny=2\n[b]\nz=3\n");
  inifile::TIniFile ini(path);
  ini.DeleteKey("a", "X");
  ini.EraseSection("B");
  EXPECT_EQ(Get(), "[a]\ny=2\n");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"a"});
  EXPECT_EQ(ini.ReadSectionValues("a"), std::vector<std::string>{"y=2"});
}

// Whatever else stands at the name reads as a missing file, is refused by a write with the usual
// error, and stays as it was: a FIFO is never opened for reading (that waits for a writer) and
// nothing is renamed over a FIFO or a device, not even through a link.
TEST_F(IniFileTest, OnlyRegularFilesAreReadOrReplaced) {
  const std::string d = dir.path().toStdString();
  const std::string fifo = d + "/fifo", device = d + "/null", absent = d + "/absent";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A device node of our own (the null device's numbers) where we may make one, so a fault
  // replaces nothing of the system's.
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  auto typeOf = [](const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  struct Case {
    const char* what;
    std::function<int()> make;
    std::string target;  // what the name leads to; its type must not change
    mode_t targetType;
  };
  const Case cases[] = {
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0600); }, path, S_IFIFO},
      {"a link to a FIFO", [&] { return symlink(fifo.c_str(), path.c_str()); }, fifo, S_IFIFO},
      {"a link to a device", [&] { return symlink(device.c_str(), path.c_str()); }, device, S_IFCHR},
      {"a link to nothing", [&] { return symlink(absent.c_str(), path.c_str()); }, absent, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.targetType == S_IFCHR && !haveDevice) {
      std::cerr << "not tried without the right to make a device node: " << c.what << "\n";
      continue;
    }
    ::unlink(path.c_str());
    inifile::FlushIniCache();
    ASSERT_EQ(c.make(), 0);
    const mode_t nameType = typeOf(path);
    inifile::TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("settings", "nickname", "QuiboIRC"), "QuiboIRC");
    EXPECT_FALSE(ini.SectionExists("settings"));
    std::string thrown;
    try {
      ini.WriteString("settings", "nickname", "ann");
    } catch (const inifile::EIniFileException& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, "Unable to write to " + path);
    EXPECT_EQ(typeOf(path), nameType);
    EXPECT_EQ(typeOf(c.target), c.targetType);
    EXPECT_EQ(ini.ReadString("settings", "nickname", "QuiboIRC"), "QuiboIRC");
    // No temporary file is left behind.
    for (const QString& name :
         QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      EXPECT_FALSE(name.startsWith(".")) << name.toStdString();
  }
}

TEST_F(IniFileTest, AWriteThroughALinkUpdatesTheFileItNames) {
  const std::string d = dir.path().toStdString();
  ASSERT_EQ(mkdir((d + "/real").c_str(), 0700), 0);
  const std::string real = d + "/real/settings.qcf";
  {
    std::ofstream f(real, std::ios::binary);
    f << "[settings]\nnickname=one\n";
  }
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/settings.qcf", path.c_str()), 0);
  inifile::TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("settings", "nickname", ""), "one");
  ini.WriteString("settings", "nickname", "two");
  EXPECT_EQ(testsupport::FileText(real), "[settings]\nnickname=two\n");
  char link[PATH_MAX] = {};
  ASSERT_GT(readlink(path.c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "real/settings.qcf");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ini.ReadString("settings", "nickname", ""), "two");
  EXPECT_EQ(QDir(QString::fromStdString(d + "/real")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"settings.qcf"});
}

// A file that an older version kept elsewhere is read while the file itself is missing; the
// first write makes the file from it, and from then on the older copy is neither read nor changed.
TEST_F(IniFileTest, AnOlderCopyIsReadUntilTheFileExists) {
  const std::string older = dir.path().toStdString() + "/older.qcf";
  {
    std::ofstream f(older, std::ios::binary);
    f << "[settings]\nnickname=old\nident=kept\n";
  }
  inifile::TIniFile ini(path, older);
  EXPECT_EQ(ini.ReadString("settings", "nickname", ""), "old");
  EXPECT_EQ(ini.ReadSection("settings"), (std::vector<std::string>{"nickname", "ident"}));
  EXPECT_EQ(inifile::TIniFile(path).ReadString("settings", "nickname", "none"), "none");
  ini.WriteString("settings", "nickname", "new");
  EXPECT_EQ(Get(), "[settings]\nnickname=new\nident=kept\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::FileText(older), "[settings]\nnickname=old\nident=kept\n");
  {
    std::ofstream f(older, std::ios::binary | std::ios::trunc);
    f << "[settings]\nnickname=edited\n";
  }
  EXPECT_EQ(ini.ReadString("settings", "nickname", ""), "new");
  // An empty file is a file: the older copy is not read in its place.
  Put("");
  EXPECT_EQ(ini.ReadString("settings", "nickname", "default"), "default");
}

}  // namespace
