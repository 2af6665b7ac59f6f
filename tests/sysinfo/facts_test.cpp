// The remaining machine facts: the ones with a Linux source against fixture
// trees, the decisions under them, and the answers of the facts without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/datetime.h"
#include "platform/machinefacts.h"
#include "platform/sysfacts.h"
#include "sysinfo/CiAppStorage.h"
#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/CiUtils.h"
#include "sysinfo/Lib8087.h"
#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibRTTI.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/LibShell.h"
#include "sysinfo/LibSysInfo.h"
#include "sysinfo/LibSysUtils.h"
#include "sysinfo/LibUnitVersioning.h"
#include "sysinfo/LibWin32.h"
#include "sysinfo/SysInfoUnits.h"

using namespace CiComputerInfoEx;

namespace {

std::string Fixture(const std::string& sub) { return std::string(QUIBO_FIXTURES) + "/sysinfo/" + sub; }

// Runs write and requires it to throw ECiComputerInfoEx with the read-only message. No exception
// is reported as a failure, and an exception of another type is not caught here but passes up to
// gtest.
void ExpectReadOnly(const std::function<void()>& write, const char* what) {
  try {
    write();
    ADD_FAILURE() << "no exception: " << what;
  } catch (const ECiComputerInfoEx& e) {
    EXPECT_STREQ(e.what(), "This value is read-only and cannot be changed.") << what;
  }
}

// Sets an environment variable for a scope (unset when value is null).
class ScopedEnv {
 public:
  // Saves any current value first so that the destructor can put it back. A null value removes the
  // variable for the scope instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores the saved value, or removes the variable if it was unset before. Several scopes on
  // the same name unwind correctly because locals are destroyed in reverse order.
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Makes a unique folder under /tmp and removes it, with everything inside it, when the scope ends.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/quibo-facts-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place and returns tmpl, so the path is copied out
    // before tmpl goes away.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner full rights on the folder before removing it, so a test that restricted the
    // folder cannot block the cleanup. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

TEST(PointAndRect, OneNotificationPerChangeAndPerAssign) {
  CiUtils::TCiPoint p;
  int calls = 0;
  TObject* sender = nullptr;
  // The callback receives the changed object as its sender, one call per setter.
  p.OnChange = [&](TObject* s) {
    ++calls;
    sender = s;
  };
  p.SetX(3);
  p.SetY(4);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sender, &p);
  CiUtils::TCiPoint q;
  q.SetX(10);
  q.SetY(20);
  // Assign notifies once for the whole copy rather than once per coordinate, so calls goes from 2
  // to 3.
  p.Assign(q);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(p.X(), 10);
  EXPECT_EQ(p.Y(), 20);
  CiUtils::TCiPoint silent;  // no notification assigned
  silent.SetX(1);
  EXPECT_EQ(silent.X(), 1);

  CiUtils::TCiRect r;
  int rectCalls = 0;
  r.OnChange = [&](TObject* s) {
    ++rectCalls;
    EXPECT_EQ(s, &r);
  };
  r.SetLeft(1);
  r.SetTop(2);
  r.SetRight(30);
  r.SetBottom(40);
  EXPECT_EQ(rectCalls, 4);
  r.TopLeft().SetX(5);  // a change through the point reaches the rectangle too
  EXPECT_EQ(rectCalls, 5);
  EXPECT_EQ(r.Left(), 5);
  CiUtils::TCiRect other;
  other.SetLeft(-1);
  other.SetTop(-2);
  other.SetRight(7);
  other.SetBottom(8);
  // Assigning a whole rectangle raises two notifications, taking the count from 5 to 7.
  r.Assign(other);
  EXPECT_EQ(rectCalls, 7);  // one per point
  EXPECT_EQ(r.Left(), -1);
  EXPECT_EQ(r.Top(), -2);
  EXPECT_EQ(r.Right(), 7);
  EXPECT_EQ(r.Bottom(), 8);
}

TEST(UnitStartUp, RunsInOrderAndShutsDownInReverse) {
  const auto names = SysInfoUnits::UnitNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "LibUnitVersioning");
  // Gives the position of a unit in the start-up list. A name that is not there yields the list
  // size, which makes the ordering checks fail.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // The units a later one rests on come first.
  EXPECT_LT(pos("LibWin32"), pos("LibFileUtils"));
  EXPECT_LT(pos("LibStrings"), pos("LibSysInfo"));
  EXPECT_LT(pos("LibRegistry"), pos("LibSysInfo"));
  EXPECT_LT(pos("LibSysInfo"), pos("CiComputerInfoEx"));

  // The test program started the units; stop and start them again while
  // following the order.
  std::vector<std::string> trace;
  // The trace receives entries "fin <name>" and "init <name>", which are collected here to check
  // their order.
  SysInfoUnits::SetUnitTrace([&](const std::string& e) { trace.push_back(e); });
  SysInfoUnits::FinalizeUnits();
  SysInfoUnits::FinalizeUnits();  // a second shutdown does nothing
  EXPECT_EQ(CiAppStorage::PropertyEngineList(), nullptr);
  EXPECT_EQ(LibSysUtils::GlobalMMFHandleListCS(), nullptr);
  SysInfoUnits::InitializeUnits();
  SysInfoUnits::InitializeUnits();  // nor does a second start-up
  SysInfoUnits::SetUnitTrace(nullptr);
  // There is exactly one entry per unit in each direction, so the repeated calls added nothing.
  // Finalization ran in reverse list order and initialization in list order.
  ASSERT_EQ(trace.size(), 2 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(trace[i], "fin " + names[names.size() - 1 - i]);
    EXPECT_EQ(trace[names.size() + i], "init " + names[i]);
  }
  // Started again, every library unit is registered once more.
  auto* mod = LibUnitVersioning::GetUnitVersioning()->FindModule(LibUnitVersioning::MainModule());
  ASSERT_NE(mod, nullptr);
  EXPECT_GE(mod->Count(), 19);
  EXPECT_NE(CiAppStorage::PropertyEngineList(), nullptr);
  EXPECT_GT(LibSysInfo::ProcessorCount, 0);
}

TEST(FactsWithASource, FixtureTree) {
  platform::ScopedFactRoot root(Fixture("facts/online"));
  // The same info object is queried under both roots, so its answers are read when called, not
  // captured at construction.
  TCiComputerInfoEx info;
  EXPECT_EQ(info.OS()->ProductName(), "Quibo Linux 12 (bookworm)");
  EXPECT_EQ(info.BIOS()->Name(), "Quibo Firmware Inc.");
  EXPECT_EQ(info.BIOS()->Date(), datetime::EncodeDate(2019, 8, 15));
  EXPECT_TRUE(info.Misc()->Online());
  EXPECT_EQ(info.Misc()->HardwareProfile()->GUID(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(info.Misc()->HardwareProfile()->DockInfo(), diDocked);
  EXPECT_EQ(info.Misc()->HardwareProfile()->Name(), "");
  EXPECT_TRUE(info.Keyboard()->CapsLock());
  EXPECT_FALSE(info.Keyboard()->NumLock());
  EXPECT_FALSE(info.Keyboard()->ScrollLock());

  // A nested root replaces the online tree until this object goes out of scope.
  platform::ScopedFactRoot offline(Fixture("facts/offline"));
  EXPECT_FALSE(info.Misc()->Online());                    // the default route is not up
  EXPECT_EQ(info.Misc()->HardwareProfile()->GUID(), "");  // a malformed machine id
  EXPECT_EQ(info.BIOS()->Date(), 0.0);                    // a date that parses neither way
  EXPECT_EQ(info.BIOS()->Name(), "");
  EXPECT_FALSE(info.Keyboard()->CapsLock());  // no LEDs at all
  // Under the offline tree the product name falls back to the plain text "Linux".
  EXPECT_EQ(info.OS()->ProductName(), "Linux");
}

TEST(FactsWithASource, ThisMachine) {
  TCiComputerInfoEx info;
  const auto v = platform::GetVersionEx();
  // The OS facts must match the platform's own version record and product name.
  EXPECT_EQ(info.OS()->VersionMajor(), v.dwMajorVersion);
  EXPECT_EQ(info.OS()->VersionBuild(), v.dwBuildNumber);
  EXPECT_EQ(info.OS()->ProductName(), platform::OsProductName(""));
  // The running time is the monotonic counter in whole seconds.
  const int64_t ms = info.Misc()->TimeRunning();
  EXPECT_GT(ms, 0);
  // A value divisible by 1000 shows that the milliseconds come from whole seconds.
  EXPECT_EQ(ms % 1000, 0);
  // The current folder, with and without its trailing delimiter.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  auto* folders = info.Folders();
  EXPECT_EQ(folders->Current(), cwd);
  // TrailingPathDelimiter is a public field read on each call, so setting it changes the very next
  // result.
  folders->TrailingPathDelimiter = true;
  EXPECT_EQ(folders->Current(), std::string(cwd) + "/");
}

TEST(FactsWithASource, FoldersFromTheEnvironment) {
  TempDir home;
  const std::string h = home.Path();
  std::filesystem::create_directories(h + "/config");
  {
    std::ofstream dirs(h + "/config/user-dirs.dirs");
    // Folder names in the user-dirs.dirs format, with $HOME replaced by the HOME set below.
    dirs << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         << "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n";
  }
  ScopedEnv envHome("HOME", h.c_str());
  ScopedEnv envConfig("XDG_CONFIG_HOME", (h + "/config").c_str());
  ScopedEnv envData("XDG_DATA_HOME", (h + "/data").c_str());
  ScopedEnv envCache("XDG_CACHE_HOME", (h + "/cache").c_str());
  // Of the two data folders listed, CommonAppData takes the last one, /usr/share.
  ScopedEnv envDataDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  ScopedEnv envTmp("TMP", h.c_str());
  TCiComputerInfoEx info;
  auto* f = info.Folders();
  EXPECT_EQ(f->Folder("Desktop"), h + "/Schreibtisch");
  EXPECT_EQ(f->Folder("DesktopDirectory"), h + "/Schreibtisch");
  EXPECT_EQ(f->Folder("Personal"), h + "/Dokumente");
  EXPECT_EQ(f->Folder("Templates"), h + "/Vorlagen");
  EXPECT_EQ(f->Folder("Profile"), h);
  EXPECT_EQ(f->Folder("AppData"), h + "/data");
  EXPECT_EQ(f->Folder("CommonAppData"), "/usr/share");
  EXPECT_EQ(f->Folder("InternetCache"), h + "/cache");
  // Programs and Startup are built from XDG_DATA_HOME and XDG_CONFIG_HOME with a fixed subfolder
  // added.
  EXPECT_EQ(f->Folder("Programs"), h + "/data/applications");
  EXPECT_EQ(f->Folder("Startup"), h + "/config/autostart");
  // Temp returns TMP as it is, with no slash, because the delimiter flag is still off at this
  // point.
  EXPECT_EQ(f->Temp(), h);
  f->TrailingPathDelimiter = true;
  EXPECT_EQ(f->Folder("Personal"), h + "/Dokumente/");
  EXPECT_EQ(f->Folder("Recent"), "");  // an empty folder stays empty
  // A folder name the component does not know raises ECiUnknownProperty instead of returning an
  // empty text.
  EXPECT_THROW(f->Folder("Attic"), ECiUnknownProperty);
  {
    // TMP wins over TEMP; with neither the folder is empty whatever the delimiter rule says.
    ScopedEnv noTmp("TMP", nullptr);
    ScopedEnv temp("TEMP", "/definitely/not/here");
    // With TMP removed, TEMP is used, and the delimiter flag set above adds the slash even though
    // that folder does not exist.
    EXPECT_EQ(f->Temp(), "/definitely/not/here/");
    ScopedEnv noTemp("TEMP", nullptr);
    EXPECT_EQ(f->Temp(), "");
    f->TrailingPathDelimiter = false;
    EXPECT_EQ(f->Temp(), "");
  }
  // The shell routine finds the same personal folder from the same environment, without any info
  // object.
  EXPECT_EQ(LibShell::GetSpecialFolderLocation(platform::CSIDL_PERSONAL), h + "/Dokumente");
}

TEST(FactsWithoutASource, AnswerAsTheFailingCall) {
  platform::ScopedFactRoot root(Fixture("facts/offline"));
  TCiComputerInfoEx info;
  struct Text {
    const char* what;
    std::function<std::string()> read;
  };
  // Each entry names a fact that has no Linux source, together with a reader for it. Every one of
  // them must read as the empty string.
  const Text texts[] = {
      {"OS.ProductID", [&] { return info.OS()->ProductID(); }},
      {"OS.VersionCSDString", [&] { return info.OS()->VersionCSDString(); }},
      {"BIOS.Copyright", [&] { return info.BIOS()->Copyright(); }},
      {"BIOS.ExtendedInfo", [&] { return info.BIOS()->ExtendedInfo(); }},
      {"Folders.CommonFiles", [&] { return info.Folders()->Folder("CommonFiles"); }},
      {"Folders.ProgramFiles", [&] { return info.Folders()->Folder("ProgramFiles"); }},
      {"Folders.Windows", [&] { return info.Folders()->Folder("Windows"); }},
      {"Folders.System", [&] { return info.Folders()->Folder("System"); }},
      {"Folders.Favorites", [&] { return info.Folders()->Folder("Favorites"); }},
      {"Folders.SendTo", [&] { return info.Folders()->Folder("SendTo"); }},
      {"Folders.Nethood", [&] { return info.Folders()->Folder("Nethood"); }},
      {"Folders.Printhood", [&] { return info.Folders()->Folder("Printhood"); }},
      {"Folders.Cookies", [&] { return info.Folders()->Folder("Cookies"); }},
      {"Folders.History", [&] { return info.Folders()->Folder("History"); }},
      {"Folders.CommonDesktopDirectory", [&] { return info.Folders()->Folder("CommonDesktopDirectory"); }},
      {"Folders.CommonFavorites", [&] { return info.Folders()->Folder("CommonFavorites"); }},
      {"AppVersions.ADO", [&] { return info.Misc()->Versions()->ADO(); }},
      {"AppVersions.BDE", [&] { return info.Misc()->Versions()->BDE(); }},
      {"AppVersions.DirectX", [&] { return info.Misc()->Versions()->DirectX(); }},
      {"AppVersions.InternetExplorer", [&] { return info.Misc()->Versions()->InternetExplorer(); }},
      {"AppVersions.OpenGL", [&] { return info.Misc()->Versions()->OpenGL(); }},
      {"Misc.CurrentColorScheme", [&] { return info.Misc()->CurrentColorScheme(); }},
      {"Misc.Pattern", [&] { return info.Misc()->Pattern(); }},
      {"Misc.ScreenSaver", [&] { return info.Misc()->ScreenSaver(); }},
      {"Misc.Wallpaper", [&] { return info.Misc()->Wallpaper(); }},
      {"Identification.Comment", [&] { return info.Identification()->Comment(); }},
      {"Identification.RegisteredCompany", [&] { return info.Identification()->RegisteredCompany(); }},
      {"System.DeskWallpaper", [&] { return info.System()->DeskWallpaper(); }},
  };
  for (const auto& t : texts) EXPECT_EQ(t.read(), "") << t.what;
  // The facts that are not texts give their neutral values: unknown version and product type,
  // service pack 0, DVD region -1, no color schemes, and centred wallpaper.
  EXPECT_EQ(info.OS()->OSVersion(), LibSysInfo::TWindowsVersion::wvUnknown);
  EXPECT_EQ(info.OS()->ProductType(), LibSysInfo::TNtProductType::ptUnknown);
  EXPECT_EQ(info.OS()->ServicePackVersion(), 0);
  EXPECT_EQ(info.Misc()->DVDRegion(), -1);
  EXPECT_TRUE(info.Misc()->ColorSchemes().empty());
  EXPECT_FALSE(info.Misc()->NetBIOS());
  EXPECT_FALSE(info.Misc()->WallpaperTiled());
  EXPECT_EQ(info.Misc()->WallpaperStyle(), TCiWallpaperStyle::wsCenter);

  // Without a GUI application the desktop facts fail as their calls do.
  EXPECT_EQ(info.Screen()->Width(), 0u);
  // Hz reads 60 with no screen, in line with HzOf, which maps both 0 and 1 to 60.
  EXPECT_EQ(info.Screen()->Hz(), 60u);
  EXPECT_EQ(info.Metrics()->Integer("ScreenWidth"), 0);
  EXPECT_FALSE(info.Metrics()->Boolean("MousePresent"));
  EXPECT_EQ(info.Metrics()->CaretX(), -1);  // there is no system caret
  EXPECT_EQ(info.Metrics()->CursorY(), -1);
  EXPECT_EQ(info.Metrics()->CleanBoot(), TCiCleanBoot::cbNormal);
  EXPECT_EQ(info.Colors()->Color("ColorWindow"), 0u);
  EXPECT_EQ(info.System()->Integer("WheelScrollLines"), 0);
  EXPECT_EQ(info.System()->NonClientMetrics()->Integer("ScrollWidth"), 0);
  EXPECT_EQ(info.System()->WorkArea()->Right(), 0);
}

TEST(Decisions, BiosDateProductTypeAndServicePack) {
  struct DateCase {
    const char* text;
    int y, m, d;  // 0: no date
  };
  // Month/day/year with a four- or two-digit year and year/month/day are both accepted, and
  // surrounding spaces are trimmed. An out-of-range month or day, other separators, an empty text,
  // trailing characters or an over-long year all give 0.
  const DateCase dates[] = {
      {"08/15/2019", 2019, 8, 15}, {"08/15/07", 2007, 8, 15},  {"12/31/99", 1999, 12, 31},
      {"2019/08/15", 2019, 8, 15}, {" 1/2/2003 ", 2003, 1, 2}, {"13/01/2019", 0, 0, 0},
      {"2019/13/45", 0, 0, 0},     {"08-15-2019", 0, 0, 0},    {"", 0, 0, 0},
      {"08/15/2019x", 0, 0, 0},    {"99999/1/1", 0, 0, 0},
  };
  for (const auto& c : dates) {
    const double want = c.y ? datetime::EncodeDate(c.y, c.m, c.d) : 0.0;
    // The second argument is passed as the current year. With 2026, the two-digit year 07 reads as
    // 2007 and 99 as 1999.
    EXPECT_EQ(LibSysInfo::BiosDateOf(c.text, 2026), want) << c.text;
  }

  using P = LibSysInfo::TNtProductType;
  struct TypeCase {
    bool extended;
    uint8_t type;
    uint16_t suite;
    uint32_t major;
    const char* reg;
    P want;
  };
  // With extended set, the result comes from the type, the suite mask and the major version. Type
  // 1 with suite 0 is Professional on major 5 but WorkStation on major 4. Type 3 with suite 0x02
  // is AdvancedServer on major 4. Without extended, the registry text decides, and an empty text
  // is unknown.
  const TypeCase types[] = {
      {true, 1, 0x200, 5, "", P::ptPersonal},    {true, 1, 0, 5, "", P::ptProfessional},
      {true, 1, 0, 4, "", P::ptWorkStation},     {true, 3, 0x80, 5, "", P::ptDatacenter},
      {true, 2, 0x02, 5, "", P::ptEnterprise},   {true, 3, 0x02, 4, "", P::ptAdvancedServer},
      {true, 3, 0x400, 5, "", P::ptWebEdition},  {true, 3, 0, 5, "", P::ptServer},
      {true, 0, 0, 5, "WINNT", P::ptUnknown},    {false, 0, 0, 4, "WinNT", P::ptWorkStation},
      {false, 0, 0, 4, "LANMANNT", P::ptServer}, {false, 0, 0, 4, "SERVERNT", P::ptAdvancedServer},
      {false, 0, 0, 4, "", P::ptUnknown},
  };
  for (const auto& c : types)
    EXPECT_EQ(LibSysInfo::NtProductTypeOf(c.extended, c.type, c.suite, c.major, c.reg), c.want) << c.reg << int(c.type);

  // The number is the run of digits after "Service Pack", so the letter in "6a" is dropped, and an
  // empty text gives 0.
  EXPECT_EQ(LibSysInfo::ServicePackNumberOf("Service Pack 6a"), 6);
  EXPECT_EQ(LibSysInfo::ServicePackNumberOf("Service Pack 12"), 12);
  EXPECT_EQ(LibSysInfo::ServicePackNumberOf(""), 0);
}

TEST(Decisions, LongPathFallback) {
  struct Fake {
    static bool Found(const std::string& p, std::string& out) {
      out = p + "-long";
      return true;
    }
    static bool Missing(const std::string&, std::string& out) {
      out.clear();
      return false;
    }
    static bool Empty(const std::string&, std::string& out) {
      out.clear();
      return true;
    }
    static bool TooLong(const std::string&, std::string& out) {
      out.assign(300, 'x');
      return true;
    }
  };
  // The routine's output is used only when it succeeds with a result that is neither empty nor too
  // long. Otherwise, or when the routine is null, the path comes back unchanged.
  EXPECT_EQ(LibFileUtils::LongPathFrom("/a/b", &Fake::Found), "/a/b-long");
  EXPECT_EQ(LibFileUtils::LongPathFrom("/a::b", &Fake::Found), "/a::b");  // the shell form, which keeps it
  EXPECT_EQ(LibFileUtils::LongPathFrom("/a/b", nullptr), "/a/b");
  EXPECT_EQ(LibFileUtils::LongPathFrom("/a/b", &Fake::Missing), "/a/b");
  EXPECT_EQ(LibFileUtils::LongPathFrom("/a/b", &Fake::Empty), "/a/b");
  EXPECT_EQ(LibFileUtils::LongPathFrom("/a/b", &Fake::TooLong), "/a/b");
  // The platform's own routine: an existing path is already long, a missing one comes back as given.
  EXPECT_EQ(LibFileUtils::PathGetLongName("/tmp"), "/tmp");
  EXPECT_EQ(LibFileUtils::PathGetLongName("/no/such/path"), "/no/such/path");
}

TEST(Decisions, SmallRules) {
  EXPECT_EQ(TCiScreenInfo::HzOf(0), 60u);
  EXPECT_EQ(TCiScreenInfo::HzOf(1), 60u);
  EXPECT_EQ(TCiScreenInfo::HzOf(2), 2u);
  EXPECT_EQ(TCiScreenInfo::HzOf(75), 75u);

  // 8|4 hides the arrangement, 4 alone gives up and left, and 0 gives start top-left together with
  // left.
  EXPECT_EQ(TCiMetricsInfo::ArrangeOf(8 | 4), waHide);
  EXPECT_EQ(TCiMetricsInfo::ArrangeOf(4), waUp | waLeft);
  EXPECT_EQ(TCiMetricsInfo::ArrangeOf(0), waStartTopLeft | waLeft);

  // 25 hours: one day and one o'clock.
  EXPECT_EQ(TCiMiscInfo::TimeRunningText(25LL * 3600 * 1000),
            "1 " + datetime::FormatDateTime(datetime::FormatSettings().LongTimeFormat, 1.0 / 24));
  // This line pins the text of the default long time format, so it depends on the default
  // FormatSettings.
  EXPECT_EQ(TCiMiscInfo::TimeRunningText(25LL * 3600 * 1000), "1 1:00:00 AM");

  EXPECT_EQ(TCiMiscInfo::WallpaperStyleOf("2"), TCiWallpaperStyle::wsStretch);
  EXPECT_EQ(TCiMiscInfo::WallpaperStyleOf("1"), TCiWallpaperStyle::wsUnused);
  // "2" maps to stretch and "1" to wsUnused, and a text that is not recognised falls back to
  // centred.
  EXPECT_EQ(TCiMiscInfo::WallpaperStyleOf("junk"), TCiWallpaperStyle::wsCenter);

  EXPECT_EQ(TCiFileInfo::ExeTypeOf(0), TCiExeType::etNone);
  EXPECT_EQ(TCiFileInfo::ExeTypeOf(0x5A4D), TCiExeType::etMSDos);
  EXPECT_EQ(TCiFileInfo::ExeTypeOf(0x0300454E), TCiExeType::etWin16);
  EXPECT_EQ(TCiFileInfo::ExeTypeOf(0x04000000 | 0x4550), TCiExeType::etWin32);
  // A non-zero value matching none of the other patterns gives etConsole here.
  EXPECT_EQ(TCiFileInfo::ExeTypeOf(0x1234), TCiExeType::etConsole);
  EXPECT_EQ(TCiFileInfo::AttrStringOf(platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_READONLY), "HR");
  // Letters come out in the fixed order A, C, D, H, R, S, whatever bits are set, and
  // FILE_ATTRIBUTE_NORMAL gives no letter at all.
  EXPECT_EQ(TCiFileInfo::AttrStringOf(0x3F | 0x800), "ACDHRS");
  EXPECT_EQ(TCiFileInfo::AttrStringOf(platform::FILE_ATTRIBUTE_NORMAL), "");
  // Without a shell type name, the text is the upper-cased part after the last dot plus " file",
  // and a name with no dot leaves just " file".
  EXPECT_EQ(TCiFileInfo::TypeStringOf("", "/x/report.final.qcf"), "QCF file");
  EXPECT_EQ(TCiFileInfo::TypeStringOf("", "/x/noext"), " file");
  EXPECT_EQ(TCiFileInfo::TypeStringOf("PNG image", "/x/a.png"), "PNG image");

  // 32 hex digits, with a trailing newline allowed, become an upper-case GUID in 8-4-4-4-12 groups
  // inside braces. A digit that is not hex, or an id that is too short, gives an empty text.
  EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789abcdef\n"),
            "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789abcdeg"), "");
  EXPECT_EQ(platform::GuidFromMachineId("short"), "");
}

TEST(FileInfo, RealFiles) {
  TempDir dir;
  const std::string hidden = dir.Path() + "/.secret.txt";
  { std::ofstream(hidden) << "hello\n"; }
  // The file is read-only for everyone, so AttrString reports R, and its leading dot gives H.
  ASSERT_EQ(chmod(hidden.c_str(), 0444), 0);
  // A tiny DOS program with a PE header for a window program, subsystem version 4.0.
  const std::string exe = dir.Path() + "/tool.exe";
  {
    // 0x200 zero bytes leave room for both headers at the offsets written below.
    std::string b(0x200, '\0');
    // Byte 60 holds 0x80, the offset at which the second header is written.
    b[0] = 'M', b[1] = 'Z', b[60] = static_cast<char>(0x80);
    b[0x80] = 'P', b[0x81] = 'E';
    b[0x80 + 24 + 48] = 4;  // major subsystem version
    b[0x80 + 24 + 68] = 2;  // window subsystem
    std::ofstream(exe, std::ios::binary) << b;
  }
  TCiComputerInfoEx info;
  auto* fi = info.FileInfo();
  // FileInfo starts out read-only, so even choosing a file raises the error until its own flag is
  // cleared.
  ExpectReadOnly([&] { fi->SetFileName(hidden); }, "FileInfo keeps its own read-only flag");
  fi->ReadOnly = false;
  fi->SetFileName(hidden);
  EXPECT_EQ(fi->FileName(), hidden);
  EXPECT_EQ(fi->DisplayName(), ".secret.txt");
  if (geteuid() != 0) {
    EXPECT_EQ(fi->AttrString(), "HR");  // root may write anything
  }
  EXPECT_EQ(fi->ExeType(), TCiExeType::etNone);
  EXPECT_FALSE(fi->TypeString().empty());
  fi->SetFileName(exe);
  EXPECT_EQ(fi->ExeType(), TCiExeType::etWin32);
  // The raw value equals 0x04000000 | 0x4550, the same value that SmallRules maps to etWin32.
  EXPECT_EQ(platform::ExecutableType(exe), 0x04004550u);
  fi->SetFileName(dir.Path());
  // A folder gives only the D letter.
  EXPECT_EQ(fi->AttrString(), "D");
  fi->SetFileName("/bin/sh");
  EXPECT_EQ(fi->ExeType(), TCiExeType::etNone);  // ELF programs are not of the kinds the shell names
  fi->SetModifiers(imSmall);
  // Setting imSmall also leaves imNormal in the set.
  EXPECT_EQ(fi->Modifiers(), imSmall | imNormal);
  // DisplayName is computed, so writing it raises the read-only error even with the flag cleared.
  ExpectReadOnly([&] { fi->SetValue("DisplayName"); }, "DisplayName");
}

TEST(WriteRules, MachineChangesFailInsteadOfPretending) {
  TCiComputerInfoEx info;
  // In the running program with the component read-only, every write raises.
  ExpectReadOnly([&] { info.Keyboard()->SetCapsLock(true); }, "CapsLock");
  ExpectReadOnly([&] { info.Screen()->SetWidth(800); }, "Width");
  ExpectReadOnly([&] { info.Folders()->SetCurrent("/"); }, "Current");
  ExpectReadOnly([&] { info.Misc()->SetWallpaper("x"); }, "Wallpaper");
  ExpectReadOnly([&] { info.Misc()->SetWallpaperStyle(TCiWallpaperStyle::wsUnused); }, "WallpaperStyle");
  ExpectReadOnly([&] { info.Metrics()->SetCursorX(1); }, "CursorX");
  ExpectReadOnly([&] { info.OS()->SetValue("ProductName"); }, "ProductName");
  ExpectReadOnly([&] { info.BIOS()->SetValue("Date"); }, "Date");
  ExpectReadOnly([&] { info.Colors()->SetColor("ColorWindow", 0); }, "ColorWindow");
  ExpectReadOnly([&] { info.Folders()->SetFolder("Temp", "/tmp"); }, "Temp");
  // An unknown folder name fails as unknown, not as read-only, even while the component is
  // read-only.
  EXPECT_THROW(info.Folders()->SetFolder("Attic", "/tmp"), ECiUnknownProperty);

  // Allowed to write, the changes the platform cannot make still fail.
  info.SetReadOnly(false);
  // Once SetReadOnly(false) has cleared the component's flag, writes the platform cannot carry out
  // still raise the read-only error.
  ExpectReadOnly([&] { info.Keyboard()->SetCapsLock(true); }, "CapsLock allowed");
  ExpectReadOnly([&] { info.Screen()->SetHz(75); }, "Hz allowed");
  ExpectReadOnly([&] { info.Colors()->SetColor("ColorWindow", 0); }, "ColorWindow allowed");
  // The wallpaper and a real style change are registry writes, and here they fail with the
  // registry error.
  EXPECT_THROW(info.Misc()->SetWallpaper("x"), LibRegistry::ELibRegistryError);
  EXPECT_NO_THROW(info.Misc()->SetWallpaperStyle(TCiWallpaperStyle::wsUnused));  // writes nothing at all
  EXPECT_THROW(info.Misc()->SetWallpaperStyle(TCiWallpaperStyle::wsStretch), LibRegistry::ELibRegistryError);
  // Folders, Metrics and FileInfo keep their own flag.
  ExpectReadOnly([&] { info.Folders()->SetCurrent("/"); }, "Current after SetReadOnly");
  // Clearing the component flag leaves the Metrics flag set, so this write still raises.
  ExpectReadOnly([&] { info.Metrics()->SetCaretBlinkTime(500); }, "CaretBlinkTime after SetReadOnly");

  // The current folder is this process's own: allowed, it changes.
  TempDir dir;
  const std::string before = platform::GetCurrentDirectoryA();
  info.Folders()->ReadOnly = false;
  info.Folders()->SetCurrent(dir.Path());
  EXPECT_EQ(info.Folders()->Current(), dir.Path());
  EXPECT_THROW(info.Folders()->SetCurrent(dir.Path() + "/missing"), LibSysInfo::EOSError);
  // Restores the starting folder so that later tests run where they began.
  info.Folders()->SetCurrent(before);

  // Nothing maps the system ROM.
  std::string rom = "stale";
  // The output text is cleared even when the read fails, so "stale" cannot be mistaken for a
  // result.
  EXPECT_FALSE(platform::ReadBiosRomText(0xFE091, rom));
  EXPECT_EQ(rom, "");
}

TEST(SupportRoutines, BindingByName) {
  // Library names match whatever their case, but routine names do not, as the next two checks
  // show.
  EXPECT_TRUE(LibWin32::LibraryAvailable("KERNEL32.DLL"));
  EXPECT_NE(LibWin32::GetProcAddressByName("kernel32.dll", "GetLongPathNameA"), nullptr);
  EXPECT_EQ(LibWin32::GetProcAddressByName("kernel32.dll", "getlongpathnamea"), nullptr);  // routine names are exact
  // Requires RtdlLoad to throw ELibError whose message is exactly the given text.
  auto expectError = [](const char* lib, const char* fn, const char* text) {
    try {
      LibWin32::RtdlLoad(lib, fn);
      ADD_FAILURE() << "bound " << lib << "." << fn;
    } catch (const LibWin32::ELibError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectError("netapi32.dll", "Netbios", "Library not found: netapi32.dll");
  expectError("kernel32.dll", "Beep", "Function not found: kernel32.dll.Beep");
  std::string v, vendor;
  // The OpenGL version lookup raises the binding error instead of returning empty texts.
  EXPECT_THROW(LibSysInfo::GetOpenGLVersion(0, v, vendor), LibWin32::ELibError);

  // A library held in a variable: loaded once, looked up while held, cleared when freed.
  LibSysUtils::TModuleHandle h = 0;
  EXPECT_EQ(LibSysUtils::GetModuleSymbol(h, "GetLongPathNameA"), nullptr);
  ASSERT_TRUE(LibSysUtils::LoadModule(h, "kernel32.dll"));
  const auto held = h;
  // A handle already held is kept: loading another name succeeds but leaves h on the first
  // library, so symbols are looked up only there.
  EXPECT_TRUE(LibSysUtils::LoadModule(h, "advapi32.dll"));
  EXPECT_EQ(h, held);
  EXPECT_EQ(LibSysUtils::GetModuleSymbol(h, "GetLongPathNameA"),
            LibWin32::GetProcAddressByName("kernel32.dll", "GetLongPathNameA"));
  // A routine that is not in the held library cannot be found through it.
  EXPECT_EQ(LibSysUtils::GetModuleSymbol(h, "GetCurrentHwProfileA"), nullptr);
  LibSysUtils::UnloadModule(h);
  // Unloading sets the handle back to 0, and a failed load leaves it at 0.
  EXPECT_EQ(h, 0u);
  EXPECT_FALSE(LibSysUtils::LoadModule(h, "netapi32.dll"));
  EXPECT_EQ(h, 0u);
}

TEST(SupportRoutines, EnvironmentRegistryAndFloatingPoint) {
  ScopedEnv a("QUIBO_A", "alpha");
  ScopedEnv b("QUIBO_B", "%QUIBO_A%/x");
  ScopedEnv none("QUIBO_NONE", nullptr);
  // Only %NAME% for a defined variable is replaced. An undefined name, a lone percent sign and the
  // unclosed %QUIBO_A stay as written.
  std::string s = "[%QUIBO_A%] %QUIBO_NONE% 100% %QUIBO_A";
  LibSysInfo::ExpandEnvironmentVar(s);
  EXPECT_EQ(s, "[alpha] %QUIBO_NONE% 100% %QUIBO_A");
  std::string v;
  ASSERT_TRUE(LibSysInfo::GetEnvironmentVar("QUIBO_B", v));
  EXPECT_EQ(v, "alpha/x");
  // Passing false turns off expansion, so the raw text comes back.
  ASSERT_TRUE(LibSysInfo::GetEnvironmentVar("QUIBO_B", v, false));
  EXPECT_EQ(v, "%QUIBO_A%/x");
  // A missing variable returns false and empties v.
  EXPECT_FALSE(LibSysInfo::GetEnvironmentVar("QUIBO_NONE", v));
  EXPECT_EQ(v, "");

  EXPECT_EQ(LibSysInfo::RegCurrentVersionKey(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
  EXPECT_EQ(LibSysInfo::GetIPAddress("localhost"), "127.0.0.1");
  EXPECT_EQ(LibSysInfo::GetIPAddress("no-such-host.invalid"), "");
  EXPECT_EQ(LibSysInfo::GetUserDomainName(), "");

  // The root's own prefix is stripped, a key without a prefix is returned as is, and another
  // root's prefix throws.
  EXPECT_EQ(LibRegistry::RelativeKey(platform::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE\\Software\\X"), "Software\\X");
  EXPECT_EQ(LibRegistry::RelativeKey(platform::HKEY_LOCAL_MACHINE, "Software\\X"), "Software\\X");
  try {
    LibRegistry::RelativeKey(platform::HKEY_LOCAL_MACHINE, "HKEY_CURRENT_USER\\Software");
    ADD_FAILURE() << "another root's prefix passed";
  } catch (const LibRegistry::ELibRegistryError& e) {
    EXPECT_STREQ(e.what(), "\"HKEY_CURRENT_USER\\Software\" does not match RootKey");
  }
  // Any key name at all is reported as existing.
  EXPECT_TRUE(LibRegistry::RegKeyExists(platform::HKEY_LOCAL_MACHINE, "Anything"));
  {
    // A typed read never writes past the caller's buffer.
    platform::ScopedFactRoot root(Fixture("facts/online"));
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    char small[8];
    std::memset(small, '#', sizeof small);
    // The value is 25 bytes, "Quibo Linux 12 (bookworm)" without a terminator, so a 7-byte limit
    // gives -1 and the buffer is not touched.
    EXPECT_EQ(LibRegistry::RegReadBinaryDef(platform::HKEY_LOCAL_MACHINE, key, "ProductName", small, 7), -1);
    EXPECT_EQ(small[0], '#');
    char big[64] = {};
    // big starts zeroed, so the 25 copied bytes read as a terminated C string.
    EXPECT_EQ(LibRegistry::RegReadBinaryDef(platform::HKEY_LOCAL_MACHINE, key, "ProductName", big, sizeof big), 25);
    EXPECT_STREQ(big, "Quibo Linux 12 (bookworm)");
    EXPECT_EQ(LibRegistry::RegReadBinaryDef(platform::HKEY_LOCAL_MACHINE, key, "Missing", big, sizeof big), -1);
    EXPECT_EQ(LibRegistry::RegReadString(platform::HKEY_LOCAL_MACHINE, "Enum\\Root\\*PNP0C01\\0000", "BiosDate"),
              "08/15/2019");
  }
  // Outside the fixture root, reading a missing value throws instead of returning a default.
  EXPECT_THROW(LibRegistry::RegReadString(platform::HKEY_LOCAL_MACHINE, "Software", "Missing"),
               LibRegistry::ELibRegistryError);

  // The x87 control word: exceptions masked by default, and put back as it was.
  const uint16_t cw = Lib8087::Get8087ControlWord();
  // All six exception-mask bits are set.
  EXPECT_EQ(cw & 0x3F, 0x3F);
  // Set returns the previous word, which is what lets the test put the original back at the end.
  EXPECT_EQ(Lib8087::Set8087ControlWord(0x133F), cw);
  EXPECT_EQ(Lib8087::Get8087ControlWord(), 0x133F | 0x40);  // the reserved bit 6 always reads as set
  Lib8087::Set8087ControlWord(cw);
  EXPECT_EQ(Lib8087::Get8087ControlWord(), cw);
}

TEST(SupportRoutines, TypeRegistryReleasesWhatItWasMadeFrom) {
  auto base = std::make_unique<LibRTTI::TTypeInfo>();
  base->Kind = LibRTTI::TTypeKind::tkEnumeration;
  base->Name = "TBase";
  LibRTTI::TTypeInfo* basePtr = base.get();
  auto set = std::make_unique<LibRTTI::TTypeInfo>();
  set->Kind = LibRTTI::TTypeKind::tkSet;
  set->Name = "TBaseSet";
  set->CompType = basePtr;
  LibRTTI::TTypeInfo* setPtr = set.get();
  const int before = LibRTTI::TypeInfoCount();
  LibRTTI::AddTypeInfo(std::move(base));
  LibRTTI::AddTypeInfo(std::move(set));
  // Registering a type holds one reference, and AddRef makes two.
  LibRTTI::AddRef(setPtr);
  EXPECT_EQ(LibRTTI::RefCount(setPtr), 2);
  // The first release only lowers the count, so both types stay registered.
  LibRTTI::ReleaseTypeInfo(setPtr);
  EXPECT_EQ(LibRTTI::TypeInfoCount(), before + 2);
  LibRTTI::ReleaseTypeInfo(setPtr);  // the set goes, and with it the one hold on its element type
  EXPECT_EQ(LibRTTI::TypeInfoCount(), before);
  // The element type's count has dropped to 0, and it has left the registry along with the set.
  EXPECT_EQ(LibRTTI::RefCount(basePtr), 0);
  int dummy = 0;
  LibRTTI::ReleaseTypeInfo(reinterpret_cast<LibRTTI::TTypeInfo*>(&dummy));  // unknown: ignored

  // The property-engine list frees its items last first.
  std::vector<int> freed;
  // Records its number when destroyed, so the order in which the list frees its items can be
  // checked.
  struct Item : TObject {
    Item(std::vector<int>& f, int n) : f_(f), n_(n) {}
    ~Item() override { f_.push_back(n_); }
    std::vector<int>& f_;
    int n_;
  };
  {
    CiAppStorage::TCiAppStoragePropertyEngineList list;
    list.Add(std::make_unique<Item>(freed, 1));
    list.Add(std::make_unique<Item>(freed, 2));
    list.Add(std::make_unique<Item>(freed, 3));
  }
  // The list went out of scope at the closing brace, which freed 3, then 2, then 1.
  EXPECT_EQ(freed, (std::vector<int>{3, 2, 1}));
}

TEST(SupportRoutines, FontCopies) {
  // Bold, Italic and StrikeOut are set and Underline is not, as checked after the round trip.
  CiUtils::TCiFont f{"A face name that is much longer than thirty-one characters", -13, 1, true, true, false, true};
  CiUtils::LOGFONTA lf;
  CiUtils::FontToLogFont(f, lf);
  // Bold is written as weight 700.
  EXPECT_EQ(lf.lfWeight, 700);
  // The 58-character name is cut to 31 characters plus a terminator in the 32-byte field.
  EXPECT_EQ(lf.lfFaceName[31], '\0');
  CiUtils::TCiFont back;
  CiUtils::LogFontToFont(lf, back);
  EXPECT_EQ(back.Name, f.Name.substr(0, 31));
  EXPECT_EQ(back.Height, -13);
  EXPECT_TRUE(back.Bold && back.Italic && !back.Underline && back.StrikeOut);
  lf.lfWeight = 401;
  std::memset(lf.lfFaceName, 'x', sizeof lf.lfFaceName);  // no NUL: the name stops at the field's end
  CiUtils::LogFontToFont(lf, back);
  // A weight of 401 already counts as bold on the way back.
  EXPECT_TRUE(back.Bold);
  EXPECT_EQ(back.Name, std::string(32, 'x'));
}
