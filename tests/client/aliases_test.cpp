// The aliases window: the aliases file read and written through the memo, the F1 help window
// and the years of an age.
#include <QApplication>
#include <QCloseEvent>

#include "client/aliases.h"
#include "client/main.h"
#include "client/program.h"
#include "platform/inifile.h"
#include "support/gui/gui_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Each test runs in a fresh temporary working directory, with the program's data folder pointed at
// its data subfolder.
class AliasesTest : public guitest::TempCwdTest {
 protected:
  void SetUp() override {
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/data/";
  }
  void TearDown() override {
    // Forms are destroyed and the override cleared before the base class removes the directory.
    program::DestroyForms();
    main_unit::ExePathOverride.clear();
    TempCwdTest::TearDown();
  }
  static aliases::Tfrm_aliases* Start() {
    // Creates every form as at start-up; the aliases form is made hidden.
    program::CreateForms();
    return aliases::frm_aliases;
  }
  static void Close(QWidget* w) {
    w->close();
    // Pumping lets the close's handling, which these tests expect to save the memo, finish before
    // the file is read.
    guitest::Pump();
  }
};

TEST_F(AliasesTest, TheFileLoadsAtStartUpToTheFirstMissingKey) {
  // Keys 0 and 1 exist and 2 does not, so loading stops there and key 3 is never read.
  PutFile("aliases.ini", "[aliases]\r\n0=/hi /say Hello $chan\r\n1=/x {\r\n3=/lost /say gone\r\n");
  aliases::Tfrm_aliases* a = Start();
  EXPECT_FALSE(a->isVisible());
  EXPECT_EQ(a->memo_aliases->Lines(), (Lines{"/hi /say Hello $chan", "/x {"}));
}

TEST_F(AliasesTest, SavingSkipsEmptyLinesAndKeepsTheKeysContiguous) {
  aliases::Tfrm_aliases* a = Start();
  a->ShowForm();
  // Bytes that are not UTF-8 come back as they were.
  const std::string latin1 = "/e /say caf\xe9";
  // Eight lines, of which three are empty or only spaces, so five are saved as keys 0 to 4.
  a->memo_aliases->SetLines({"/a /say one", "", "   ", "/b {", "/say two", "}", "", latin1});
  Close(a);
  inifile::TIniFile ini = aliases::AliasesFile();
  EXPECT_EQ(ini.ReadSection("aliases"), (Lines{"0", "1", "2", "3", "4"}));
  // Showing the window reloads the file: every line is there again, the empty ones left out.
  a->memo_aliases->SetLines({"unsaved"});
  a->ShowForm();
  EXPECT_EQ(a->memo_aliases->Lines(), (Lines{"/a /say one", "/b {", "/say two", "}", latin1}));
  // An empty memo erases the section.
  EXPECT_TRUE(a->isVisible());
  a->memo_aliases->Clear();
  Close(a);
  // The section is gone entirely and the old text no longer appears anywhere in the file.
  EXPECT_FALSE(aliases::AliasesFile().SectionExists("aliases"));
  const std::string file = GetFile("aliases.ini");
  EXPECT_EQ(file.find("/a /say"), std::string::npos) << file;
}

TEST_F(AliasesTest, F1OpensOneHelpWindowAndANewOneAfterItWasClosed) {
  aliases::Tfrm_aliases* a = Start();
  a->ShowForm();
  guitest::KeyPress(a->memo_aliases, Qt::Key_F1, "");
  QWidget* help = aliases::HelpScreen;
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), "AliasHelp");
  // 400 by 300 design pixels, scaled for the window as formscale does.
  EXPECT_EQ(help->size(), QSize(formscale::X(help, 400), formscale::Y(help, 300)));
  EXPECT_TRUE(help->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* memo = help->findChild<TMemo*>("memo_Help");
  ASSERT_NE(memo, nullptr);
  Lines shown;
  for (int i = 0; i < memo->Lines.Count(); ++i) shown.push_back(memo->Lines[i]);
  EXPECT_EQ(shown, aliases::HelpText());
  ASSERT_EQ(shown.size(), 18u);
  EXPECT_EQ(shown[11], "/hi {");
  EXPECT_EQ(shown[14], "}");

  guitest::KeyPress(a->memo_aliases, Qt::Key_F1, "");
  EXPECT_EQ(aliases::HelpScreen, help);
  // A second F1 while the help window exists reuses it: still only one child named HelpScreen.
  EXPECT_EQ(a->findChildren<QWidget*>("HelpScreen").size(), 1);

  help->close();
  guitest::Pump();
  // The closed window is deleted through deferred deletion, so posted DeferredDelete events are
  // flushed before checking that HelpScreen was cleared.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(aliases::HelpScreen, nullptr);
  EXPECT_EQ(a->findChildren<QWidget*>("HelpScreen").size(), 0);
  guitest::KeyPress(a->memo_aliases, Qt::Key_F1, "");
  ASSERT_NE(aliases::HelpScreen, nullptr);
  EXPECT_TRUE(aliases::HelpScreen->isVisible());
}

// An age under a year appends nothing; whole years append "N Years ".
TEST(CalculateAgeYears, AYearIsFiftyTwoWeeksAndEveryCarryIsStrictlyAboveItsLimit) {
  struct Case {
    double seconds;
    std::string appended;
  };
  const std::vector<Case> cases{
      {0, ""},
      {-5000, ""},
      {32054400, ""},  // exactly 53 weeks
      {32144460, ""},  // each unit at its limit: no year yet
      {32144461, "1 Years "},
      {820505229, "26 Years "},
  };
  for (const Case& c : cases) {
    std::string s = "age: ";
    // The years are appended to s, not written over it, which the "age: " prefix checks.
    aliases::CalculateAgeYears(c.seconds, s);
    EXPECT_EQ(s, "age: " + c.appended) << c.seconds;
  }
}

}  // namespace
