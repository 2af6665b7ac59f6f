/*
 * Runs the aliases window, its byte-preserving editor, the F1 help window and a seconds-to-years
 * helper. The window loads "aliases.ini" into TAliasMemo when it is built and on each show the
 * program asks for, and writes the memo back whenever it closes, so closing is saving. SetLines
 * records the bytes of lines that are not UTF-8 so that Lines can return them unchanged while
 * their text is untouched. The help window is built on the first F1 and reused while open, and its
 * destroyed signal resets HelpScreen so the next F1 builds a fresh one.
 */
#include "client/aliases.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

#include "client/main.h"
#include "client/uCommon.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "widgets/formscale.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"
#include "widgets/memo.h"

namespace aliases {

Tfrm_aliases* frm_aliases = nullptr;
QWidget* HelpScreen = nullptr;

// The text is built once, on the first call, and the same vector is returned after that.
const std::vector<std::string>& HelpText() {
  static const std::vector<std::string> text{
      "Aliases simply are shortcuts to commands or messages you say often. To create one simply type the shortcut "
      "after a '/' follwed by the command it needs to execute:",
      "",
      "Example:",
      "/hi /say Hello world",
      "",
      "you can also use /msg [#channelname] [msg] - if you want to send the message to the active channel replace the "
      "channelname with $chan. You can ofcorse also use any other command such as /me /notice etc. the message after "
      "the command can be anything.",
      "",
      "",
      "You can also create a list of commands that will be executed in order one after the other. To do this type the "
      "shortcut and add a '{' and go to the next line on this line you can type any command as you can with a single "
      "line alias. To make the list end simply go to an empty line and add a '}'",
      "",
      "Example:",
      "/hi {",
      "/say how are",
      "/say you all?",
      "}",
      "",
      "",
      "More functions for the aliases will be added in later releases. I am still testing stuff for it and i do not "
      "know what will work and what won't",
  };
  return text;
}

// ---------------------------------------------------------------- TAliasMemo

TAliasMemo::TAliasMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

std::vector<std::string> TAliasMemo::Lines() const {
  std::vector<std::string> r;
  const QTextDocument* doc = document();
  // An empty editor has one empty block and no lines.
  if (doc->characterCount() <= 1) return r;
  r.reserve(static_cast<std::size_t>(doc->blockCount()));
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const QString shown = b.text();
    // Each block is one line. A block whose text still equals the shown form of a loaded non-UTF-8
    // line gives back that line's stored bytes, and any other block is converted from the widget's
    // text; either result then passes through uCommon::CleanOwnText.
    const auto loaded = FLoaded.constFind(shown);
    r.push_back(uCommon::CleanOwnText(loaded != FLoaded.cend() ? *loaded : guitext::FromQ(shown)));
  }
  return r;
}

// Only lines that are not valid UTF-8 are remembered, since valid ones come back unchanged through
// the conversion. Joining with line feeds makes each entry one block, and an empty list leaves the
// editor empty.
void TAliasMemo::SetLines(const std::vector<std::string>& lines) {
  FLoaded.clear();
  QStringList shown;
  shown.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& l : lines) {
    const QString q = guitext::ToQ(l);
    if (!guitext::IsValidUtf8(l)) FLoaded.insert(q, l);
    shown.push_back(q);
  }
  setPlainText(shown.join(QLatin1Char('\n')));
}

void TAliasMemo::Clear() {
  // The byte mappings are dropped with the text so that later typing cannot match a line that is
  // gone.
  FLoaded.clear();
  clear();
}

// Builds the whole line list to count it, so an empty editor counts 0, not 1.
int TAliasMemo::Count() const { return static_cast<int>(Lines().size()); }

void TAliasMemo::keyReleaseEvent(QKeyEvent* e) {
  QPlainTextEdit::keyReleaseEvent(e);
  // The base handler has already run. Auto-repeated releases are skipped, so a key held down is
  // reported once.
  if (OnKeyUp && !e->isAutoRepeat()) {
    const int key = e->key();
    guard::Run([&] { OnKeyUp(key); });
  }
}

// ---------------------------------------------------------------- Tfrm_aliases

Tfrm_aliases::Tfrm_aliases(QWidget* parent) : QWidget(parent, Qt::Window) {
  // Set before FormCreate so the global points at this window while the file loads.
  frm_aliases = this;
  setObjectName("frm_aliases");
  setWindowTitle("Aliases - Press F1 for help!");
  formscale::SetClientSize(this, 467, 391);
  memo_aliases = new TAliasMemo(this);
  memo_aliases->setObjectName("memo_aliases");
  memo_aliases->setAccessibleName("Aliases");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(memo_aliases);
  memo_aliases->OnKeyUp = [this](int Key) { memo_aliasesKeyUp(Key); };
  // Escape closes the window as its close button does, which saves the aliases.
  CancelOnEscape(this, [this] { close(); });
  // Loads the file at construction, so the memo holds the aliases even while the window is hidden.
  guard::Run([this] { FormCreate(); });
}

Tfrm_aliases::~Tfrm_aliases() {
  // Deleting the help window also fires its destroyed signal, which clears HelpScreen through
  // HelpDestroy.
  if (HelpScreen) {
    delete HelpScreen;
    HelpScreen = nullptr;
  }
  if (frm_aliases == this) frm_aliases = nullptr;
}

void Tfrm_aliases::FormCreate() { FormShow(); }

void Tfrm_aliases::FormShow() {
  inifile::TIniFile ini = AliasesFile();
  std::vector<std::string> lines;
  // Keys "0", "1", and so on are read until the first missing or empty value, so a gap in the
  // numbering ends the list.
  for (int i = 0;; ++i) {
    std::string v = ini.ReadString("aliases", rtl::IntToStr(i), "");
    if (v.empty()) break;
    lines.push_back(std::move(v));
  }
  memo_aliases->SetLines(lines);
}

void Tfrm_aliases::FormClose() {
  inifile::TIniFile ini = AliasesFile();
  // The section is erased first so that keys left from a longer earlier list do not survive the
  // save.
  ini.EraseSection("aliases");
  // A line that would read back empty (nothing but blanks) would end the list when it is
  // loaded: such lines are left out and the keys stay contiguous.
  int key = 0;
  for (const std::string& line : memo_aliases->Lines()) {
    if (rtl::Trim(line).empty()) continue;
    ini.WriteString("aliases", rtl::IntToStr(key++), line);
  }
}

void Tfrm_aliases::memo_aliasesKeyUp(int Key) {
  if (Key != Qt::Key_F1) return;
  // A second F1 while the help is open only brings the existing window forward.
  if (HelpScreen) {
    HelpScreen->show();
    HelpScreen->raise();
    HelpScreen->activateWindow();
    return;
  }
  CreateHelpScreen();
}

void Tfrm_aliases::CreateHelpScreen() {
  auto* w = new QWidget(this, Qt::Window | Qt::WindowStaysOnTopHint);
  w->setObjectName("HelpScreen");
  w->setWindowTitle("AliasHelp");
  formscale::SetClientSize(w, 400, 300);
  // Closing the window deletes it once its close event is over.
  w->setAttribute(Qt::WA_DeleteOnClose);
  auto* memo = new TMemo(w);
  memo->setObjectName("memo_Help");
  memo->setAccessibleName("Alias help");
  memo->setReadOnly(true);
  memo->SetChatColours();
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (const auto& line : HelpText()) memo->Lines.Add(line);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(memo);
  CancelOnEscape(w, [w] { w->close(); });
  HelpScreen = w;
  // Clears HelpScreen when the window goes, whether it is closed or deleted along with this
  // window.
  connect(w, &QObject::destroyed, this, [this] { HelpDestroy(); });
  CentreOnMain(w);
  w->show();
  w->raise();
}

void Tfrm_aliases::HelpDestroy() { HelpScreen = nullptr; }

void Tfrm_aliases::ShowForm() {
  // A window already on screen keeps its place; only a hidden one is centred.
  if (!isVisible()) CentreOnMain(this);
  show();
  raise();
  activateWindow();
}

void Tfrm_aliases::CentreOnMain(QWidget* w) {
  const main_unit::Tfrm_main* m = main_unit::frm_main;
  // Without the main window the position is left as it is.
  if (!m) return;
  CentreOver(w, m->frameGeometry());
}

void Tfrm_aliases::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Only shows that the program causes reload the file; a spontaneous show from the window system
  // keeps the memo's edits.
  if (!e->spontaneous()) guard::Run([this] { FormShow(); });
}

void Tfrm_aliases::closeEvent(QCloseEvent* e) {
  // The close is always accepted, and the memo is then saved.
  e->accept();
  guard::Run([this] { FormClose(); });
}

// ---------------------------------------------------------------- age

namespace {

// Carries Value into whole units of Limit, each carry strictly above the limit, so the
// remainder stays from just above 0 up to Limit inclusive. Returns the carried count.
double Carry(double& Value, double Limit) {
  // Example: Value 125 with Limit 60 gives ceil(2.08) - 1 = 2 carried and leaves 5. Value 120
  // carries only 1 and leaves 60, because the remainder may equal the limit.
  if (!(Value > Limit)) return 0;
  const double n = std::ceil(Value / Limit) - 1;
  Value -= n * Limit;
  return n;
}

}  // namespace

void CalculateAgeYears(double Seconds, std::string& S) {
  double seconds = Seconds;
  // Each remainder is carried into the next unit in turn: seconds, minutes, hours, days, weeks,
  // then 52-week years. Only the year count is used, and it is whole because Carry returns a
  // ceiling minus one.
  double minutes = Carry(seconds, 60);
  double hours = Carry(minutes, 60);
  double days = Carry(hours, 24);
  double weeks = Carry(days, 7);
  const double years = Carry(weeks, 52);
  if (years >= 1) S += rtl::FloatToStr(years) + " Years ";
}

}  // namespace aliases
