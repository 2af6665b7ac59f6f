// The desktop's info objects on Qt's offscreen platform, and the write rules
// of the settings against a recording stand-in for the settings call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/desktopfacts.h"

using namespace CiComputerInfoEx;
namespace df = desktopfacts;

namespace {

// A settings store the recording handler answers from, and the writes it saw.
struct SpiCall {
  // One recorded write: the action, uiParam and winIni as passed, plus whether pv was null.
  uint32_t action, uiParam, winIni;
  std::vector<unsigned char> data;  // the structure or value passed, when there is one
  bool nullPv;
};
// Stored answers keyed by get action. Tests fill it, and each recorded write to a paired set
// action replaces the entry for its get action.
std::map<uint32_t, std::vector<unsigned char>> g_store;  // by get action
std::vector<SpiCall> g_writes;

bool RecordingSpi(uint32_t action, uint32_t uiParam, void* pv, uint32_t winIni) {
  static const std::map<uint32_t, uint32_t> kSetToGet = {{61, 60}, {51, 50}, {67, 66}, {46, 45}, {44, 43},
                                                         {55, 54}, {42, 41}, {63, 62}, {65, 64}};
  static const std::set<uint32_t> kStructureGets = {60, 50, 66, 45, 43, 54, 41, 62, 64};
  // Reads answer from the store; a structure keeps the size field its reader set.
  if (winIni == 0 && pv && !kSetToGet.count(action)) {
    auto it = g_store.find(action);
    if (it == g_store.end()) return false;
    // For structure gets, the first four bytes (the size field the caller put in) are left alone
    // and the rest of the stored bytes are copied. The stored vector must not be longer than the
    // caller's buffer.
    const std::size_t skip = kStructureGets.count(action) ? 4 : 0;
    std::memcpy(static_cast<unsigned char*>(pv) + skip, it->second.data() + skip, it->second.size() - skip);
    return true;
  }
  SpiCall c{action, uiParam, winIni, {}, pv == nullptr};
  // Bytes recorded: uiParam when it lies in 4..512 (a 24-byte FilterKeys structure gives 24), else
  // 4. A null pv, as with a Boolean passed by value, records none.
  const std::size_t n = pv ? (uiParam >= 4 && uiParam <= 512 ? uiParam : 4) : 0;
  if (pv) c.data.assign(static_cast<unsigned char*>(pv), static_cast<unsigned char*>(pv) + n);
  g_writes.push_back(c);
  // Mirroring a set into its get lets a test read back the value just written, e.g. DelayMSec 750
  // after action 51.
  if (auto it = kSetToGet.find(action); it != kSetToGet.end()) g_store[it->second] = c.data;
  return true;
}

// Installs RecordingSpi for its lifetime and empties the store and the log. The previous handler
// is put back on destruction.
class ScopedSpi {
 public:
  ScopedSpi() : old_(df::SetSpiHandler(&RecordingSpi)) {
    g_store.clear();
    g_writes.clear();
  }
  ~ScopedSpi() { df::SetSpiHandler(old_); }

 private:
  df::SpiHandler old_;
};

// Builds a structure of size bytes with the size in its first four, then each (offset, value) as a
// native 32-bit integer. Structure(24, {{8, 1000}}) gives 24 bytes, with 24 at offset 0 and 1000
// at offset 8.
std::vector<unsigned char> Structure(uint32_t size, std::initializer_list<std::pair<int, int32_t>> fields) {
  std::vector<unsigned char> d(size, 0);
  std::memcpy(d.data(), &size, 4);
  for (auto [off, v] : fields) std::memcpy(d.data() + off, &v, 4);
  return d;
}

// Reads the 32-bit integer at off. off + 4 must not exceed the vector's size.
int32_t At(const std::vector<unsigned char>& d, int off) {
  int32_t v;
  std::memcpy(&v, d.data() + off, 4);
  return v;
}

// One QApplication for the suite, on the offscreen platform unless another is already chosen. It
// is deleted after the last test.
class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_sysinfo";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static QApplication* app_;
};
QApplication* Desktop::app_ = nullptr;

}  // namespace

TEST_F(Desktop, FactsFromTheScreenStyleAndPalette) {
  TCiComputerInfoEx info;
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(info.Metrics()->Integer("ScreenWidth"), screen->geometry().width());
  EXPECT_EQ(info.Metrics()->Integer("ScreenHeight"), screen->geometry().height());
  EXPECT_EQ(info.Metrics()->Integer("VScrollWidth"), QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  EXPECT_EQ(info.Metrics()->Integer("Monitors"), static_cast<int>(QGuiApplication::screens().size()));
  EXPECT_EQ(info.Metrics()->Integer("DragWidth"), QGuiApplication::styleHints()->startDragDistance());
  EXPECT_EQ(info.Metrics()->DoubleClickTime(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
  EXPECT_EQ(info.Metrics()->CaretBlinkTime(), QGuiApplication::styleHints()->cursorFlashTime() / 2);
  EXPECT_EQ(info.Metrics()->Integer("KanjiWindowHeight"), 0);
  EXPECT_THROW(info.Metrics()->Integer("MousePresent"), ECiUnknownProperty);  // a Boolean, not a number
  const int dbu = info.Metrics()->DialogBaseUnits();
  // DialogBaseUnits packs two sizes, one in the low 16 bits and one in the high 16 bits; both are
  // expected to be positive.
  EXPECT_GT(dbu & 0xFFFF, 0);
  EXPECT_GT(dbu >> 16, 0);

  // The info's screen width is in device pixels: the logical width scaled by devicePixelRatio and
  // rounded.
  EXPECT_EQ(info.Screen()->Width(),
            static_cast<uint32_t>(std::lround(screen->geometry().width() * screen->devicePixelRatio())));
  EXPECT_EQ(info.Screen()->BitsPerPixel(), static_cast<uint32_t>(screen->depth()));
  EXPECT_GE(info.Screen()->Hz(), 2u);

  const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
  // Colors pack red in the low byte, then green and blue, so pure red reads 0xFF.
  EXPECT_EQ(info.Colors()->Color("ColorWindow"),
            static_cast<uint32_t>(base.red() | (base.green() << 8) | (base.blue() << 16)));
  EXPECT_EQ(TCiSystemColorsInfo::Properties().size(), 30u);

  // Work area and the fonts and sizes of the non-client area.
  const QRect avail = screen->availableGeometry();
  auto* work = info.System()->WorkArea();
  EXPECT_EQ(work->Left(), avail.left());
  // QRect's right() and bottom() are inclusive, so a 1920-wide area at 0 has right() 1919, and the
  // info's Right is 1920.
  EXPECT_EQ(work->Right(), avail.right() + 1);
  EXPECT_EQ(work->Bottom(), avail.bottom() + 1);
  EXPECT_EQ(info.System()->Integer("WheelScrollLines"), QGuiApplication::styleHints()->wheelScrollLines());
  auto* ncm = info.System()->NonClientMetrics();
  EXPECT_EQ(ncm->Integer("ScrollWidth"), QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  EXPECT_EQ(ncm->Font("MessageFont").Name,
            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString());
  EXPECT_EQ(info.System()->IconTitleFont().Name,
            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString());
  // Settings without a desktop counterpart answer as a failed call.
  EXPECT_FALSE(info.System()->Boolean("Beep"));
  EXPECT_EQ(info.System()->AccessTimeOut()->Integer("TimeOutMS"), 0);
  EXPECT_EQ(info.System()->MouseThreshold1(), 0);
}

// FilterKeys is answered from action 50 and written with 51. MouseKeys has no stored structure, so
// its read fails.
TEST_F(Desktop, StructureWritesOnlyWhenTheValueDiffers) {
  ScopedSpi spi;
  TCiComputerInfoEx info;
  info.SetReadOnly(false);
  auto* sys = info.System();
  g_store[50] = Structure(24, {{4, 0x7E}, {8, 1000}, {12, 500}, {16, 30}, {20, 0}});
  g_store[64] = Structure(48, {{4, 1}, {8, 2}});

  EXPECT_EQ(sys->FilterKeys()->Integer("WaitMSec"), 1000);
  sys->FilterKeys()->SetInteger("WaitMSec", 1000);  // equal: nothing written
  EXPECT_TRUE(g_writes.empty());
  sys->FilterKeys()->SetInteger("DelayMSec", 750);
  ASSERT_EQ(g_writes.size(), 1u);
  EXPECT_EQ(g_writes[0].action, 51u);
  EXPECT_EQ(g_writes[0].winIni, 3u);
  ASSERT_EQ(g_writes[0].data.size(), 24u);
  EXPECT_EQ(At(g_writes[0].data, 0), 24);    // the size field
  EXPECT_EQ(At(g_writes[0].data, 8), 1000);  // the other fields as read
  EXPECT_EQ(At(g_writes[0].data, 12), 750);  // the changed one
  // Reads back 750 because RecordingSpi copied the write into the get entry.
  EXPECT_EQ(sys->FilterKeys()->Integer("DelayMSec"), 750);
  sys->FilterKeys()->SetInteger("DelayMSec", 750);  // now equal
  EXPECT_EQ(g_writes.size(), 1u);

  sys->SoundSentry()->SetInteger("TextEffect", 3);  // written without updating the profile
  ASSERT_EQ(g_writes.size(), 2u);
  EXPECT_EQ(g_writes[1].action, 65u);
  EXPECT_EQ(g_writes[1].winIni, 0u);

  // A structure that cannot be read reads as zeros: writing 0 changes nothing.
  EXPECT_EQ(sys->MouseKeys()->Integer("MaxSpeed"), 0);
  sys->MouseKeys()->SetInteger("MaxSpeed", 0);
  EXPECT_EQ(g_writes.size(), 2u);
  // A font is compared whole.
  CiUtils::TCiFont f = sys->IconMetrics()->Font("Font");
  sys->IconMetrics()->SetFont("Font", f);
  EXPECT_EQ(g_writes.size(), 2u);
  f.Name = "Quibo Sans";
  sys->IconMetrics()->SetFont("Font", f);
  ASSERT_EQ(g_writes.size(), 3u);
  EXPECT_EQ(sys->IconMetrics()->Font("Font").Name, "Quibo Sans");
  EXPECT_THROW(sys->FilterKeys()->SetInteger("Nonsense", 1), ECiUnknownProperty);

  // Read-only owners write nothing and raise.
  info.SetReadOnly(true);
  EXPECT_THROW(sys->FilterKeys()->SetInteger("DelayMSec", 1), ECiComputerInfoEx);
  EXPECT_EQ(g_writes.size(), 3u);
}

// SetActionOf maps a get action to its paired set action. It gives -1 for actions without one and
// for numbers out of range.
TEST_F(Desktop, SettingWritesTakeTheirPairedActionAndForm) {
  ScopedSpi spi;
  TCiComputerInfoEx info;
  info.SetReadOnly(false);
  auto* sys = info.System();
  EXPECT_EQ(TCiSystemParametersInfo::SetActionOf(1), 2);
  EXPECT_EQ(TCiSystemParametersInfo::SetActionOf(38), 37);
  EXPECT_EQ(TCiSystemParametersInfo::SetActionOf(114), -1);
  EXPECT_EQ(TCiSystemParametersInfo::SetActionOf(9999), -1);
  EXPECT_EQ(TCiSystemParametersInfo::SetActionOf(-1), -1);

  sys->SetBoolean("Beep", true);  // below 0x1000: the value itself, no address
  ASSERT_EQ(g_writes.size(), 1u);
  EXPECT_EQ(g_writes[0].action, 2u);
  EXPECT_EQ(g_writes[0].uiParam, 1u);
  EXPECT_TRUE(g_writes[0].nullPv);
  EXPECT_EQ(g_writes[0].winIni, 3u);
  sys->SetBoolean("MenuAnimation", true);  // from 0x1000 up: the value's address
  ASSERT_EQ(g_writes.size(), 2u);
  EXPECT_EQ(g_writes[1].action, 0x1003u);
  EXPECT_EQ(g_writes[1].uiParam, 0u);
  ASSERT_FALSE(g_writes[1].nullPv);
  EXPECT_EQ(At(g_writes[1].data, 0), 1);
  sys->SetInteger("ForegroundLockTimeout", 200000);
  EXPECT_EQ(g_writes.back().action, 0x2001u);
  EXPECT_EQ(At(g_writes.back().data, 0), 200000);
  const auto before = g_writes.size();
  EXPECT_THROW(sys->SetBoolean("ScreenSaverRunning", false), ECiComputerInfoEx);  // never written
  EXPECT_EQ(g_writes.size(), before);
  EXPECT_THROW(sys->SetInteger("Beep", 1), ECiUnknownProperty);  // a Boolean setting

  // Mouse thresholds are written back whole.
  g_store[3] = {6, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(sys->MouseThreshold1(), 6);
  // Only the second threshold changes, yet action 4 receives all three values, with the first
  // still 6.
  sys->SetMouseThreshold2(12);
  EXPECT_EQ(g_writes.back().action, 4u);
  EXPECT_EQ(At(g_writes.back().data, 0), 6);

  // The work area writes when its rectangle is changed, not when it is read.
  g_store[48] = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0};
  const auto beforeArea = g_writes.size();
  auto* work = sys->WorkArea();
  // Offset 8 of the stored rectangle holds the right edge, read here as 1920.
  EXPECT_EQ(work->Right(), 1920);
  EXPECT_EQ(g_writes.size(), beforeArea);
  // Changing one edge writes the whole rectangle with action 47.
  work->SetBottom(1000);
  ASSERT_EQ(g_writes.size(), beforeArea + 1);
  EXPECT_EQ(g_writes.back().action, 47u);
}

// No ScopedSpi here, so the default handler is used. Even with the owner writable, each desktop
// write below is expected to throw ECiComputerInfoEx.
TEST_F(Desktop, DesktopChangesFailWhenAllowed) {
  TCiComputerInfoEx info;
  info.SetReadOnly(false);
  auto expectCannot = [](const std::function<void()>& write, const char* what) {
    EXPECT_THROW(write(), ECiComputerInfoEx) << what;
  };
  expectCannot([&] { info.Screen()->SetWidth(640); }, "screen width");
  expectCannot([&] { info.System()->SetBoolean("Beep", true); }, "beep");
  expectCannot([&] { info.System()->WorkArea()->SetLeft(5); }, "work area");
  expectCannot([&] { info.System()->SetKeyboardLayoutName("00000407"); }, "layout");
  // Settings that the desktop answers still read.
  EXPECT_GT(info.System()->WorkArea()->Right(), 0);
  // CodePageOf maps an encoding name to a code page number and gives 0 for names it does not know.
  EXPECT_EQ(df::CodePageOf("UTF-8"), 65001u);
  EXPECT_EQ(df::CodePageOf("ISO-8859-1"), 28591u);
  EXPECT_EQ(df::CodePageOf("EBCDIC"), 0u);
}
