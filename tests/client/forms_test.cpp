// Every form and dialog of the client, shown at the default font and at fonts 1.5 and 2 times
// as large: each visible text fits its control, each control lies inside its parent, no two
// controls side by side overlap, and the toolbar offers every button, in its row or in the
// menu of its chevron.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "client/ChanStatus.h"
#include "client/aliases.h"
#include "client/chatmsgs.h"
#include "client/main.h"
#include "client/msgdialog.h"
#include "client/options.h"
#include "client/program.h"
#include "client/qtdialogs.h"
#include "rss/rssfeed.h"
#include "support/gui/gui_fixture.h"
#include "widgets/tabs.h"
#include "widgets/toolbar.h"

namespace {

using namespace guitest;

// ---------------------------------------------------------------- what a form must satisfy

std::string Describe(const QWidget* w) {
  std::string name = w->objectName().toStdString();
  if (name.empty()) name = w->metaObject()->className();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) name += " \"" + b->text().toStdString() + "\"";
  else if (const auto* l = qobject_cast<const QLabel*>(w)) name += " \"" + l->text().toStdString() + "\"";
  else if (const auto* g = qobject_cast<const QGroupBox*>(w)) name += " \"" + g->title().toStdString() + "\"";
  return w->window()->objectName().toStdString() + "/" + name;
}

std::string Rect(const QRect& r) {
  std::ostringstream s;
  s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return s.str();
}

int TextWidth(const QWidget* w, const QString& text) {
  return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// Where the style draws the text of a control, and the text it draws there.
struct TTextPlace {
  QRect Area;
  QString Text;
};

std::vector<TTextPlace> TextPlaces(const QWidget* w) {
  const QStyle* st = w->style();
  if (const auto* b = qobject_cast<const QPushButton*>(w)) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    if (b->isDefault()) o.features |= QStyleOptionButton::DefaultButton;
    if (b->autoDefault()) o.features |= QStyleOptionButton::AutoDefaultButton;
    return {{st->subElementRect(QStyle::SE_PushButtonContents, &o, b), b->text()}};
  }
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
    const auto* b = static_cast<const QAbstractButton*>(w);
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    const bool check = qobject_cast<const QCheckBox*>(w);
    return {
        {st->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &o, b), b->text()}};
  }
  if (const auto* c = qobject_cast<const QComboBox*>(w)) {
    QStyleOptionComboBox o;
    o.initFrom(c);
    o.editable = c->isEditable();
    o.frame = c->hasFrame();
    const QRect field = st->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
    std::vector<TTextPlace> r;
    for (int i = 0; i < c->count(); ++i) r.push_back({field, c->itemText(i)});
    return r;
  }
  if (const auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty() || l->wordWrap()) return {};
    return {{l->contentsRect(), l->text()}};
  }
  return {};
}

// The problems of one window as it is shown now.
void CheckWindow(QWidget* window, std::set<std::string>& problems) {
  auto problem = [&](const QWidget* w, const std::string& what) { problems.insert(Describe(w) + ": " + what); };
  // A window that fits the screen's work area is shown wholly on it.
  if (const QScreen* screen = window->screen()) {
    const QRect work = screen->availableGeometry(), frame = window->frameGeometry();
    if (frame.width() <= work.width() && frame.height() <= work.height() && !work.contains(frame))
      problem(window, "lies partly off the screen: " + Rect(frame) + " on " + Rect(work));
  }
  QList<QWidget*> all = window->findChildren<QWidget*>();
  all.prepend(window);
  for (QWidget* w : all) {
    if (!w->isVisible() || (w->isWindow() && w != window)) continue;

    for (const TTextPlace& p : TextPlaces(w)) {
      const int need = TextWidth(w, p.Text);
      if (need > p.Area.width() || w->fontMetrics().height() > p.Area.height())
        problem(w, "\"" + p.Text.toStdString() + "\" needs " + std::to_string(need) + "x" +
                       std::to_string(w->fontMetrics().height()) + ", has " + Rect(p.Area));
    }
    if (const auto* l = qobject_cast<const QLabel*>(w); l && l->wordWrap() && !l->text().isEmpty()) {
      if (l->heightForWidth(l->contentsRect().width()) > l->contentsRect().height()) problem(w, "wrapped text cut");
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w); e && e->minimumSizeHint().height() > e->height())
      problem(w, "a line of text needs " + std::to_string(e->minimumSizeHint().height()) + " high, has " +
                     std::to_string(e->height()));
    if (const auto* t = qobject_cast<const QToolButton*>(w)) {
      const bool textShown = t->toolButtonStyle() != Qt::ToolButtonIconOnly || t->icon().isNull();
      const QSize need = t->sizeHint();
      if (textShown && (need.width() > t->width() || need.height() > t->height()))
        problem(w, "needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
                       Rect(t->geometry()));
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w); g && !g->title().isEmpty()) {
      QStyleOptionGroupBox o;
      o.initFrom(g);
      o.text = g->title();
      o.lineWidth = 1;
      o.textAlignment = g->alignment();
      o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
      const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
      const int need = g->fontMetrics().boundingRect(g->title()).width();
      if (!g->rect().contains(label) || label.width() < need)
        problem(w, "title needs " + std::to_string(need) + ", has " + Rect(label));
      for (const QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible() && c->geometry().intersects(label)) problem(c, "covers the title of its group");
    }
    if (const auto* tb = qobject_cast<const TPageTabBar*>(w)) {
      // Every tab is in sight in the row, whole (a tab is as wide as its caption needs).
      const QRect row = tb->rect();
      for (int i = 0; i < tb->count(); ++i)
        if (!row.contains(tb->tabRect(i)) || tb->tabAt(tb->tabRect(i).topRight()) != i)
          problem(w, "tab \"" + tb->tabText(i).toStdString() + "\" is " + Rect(tb->tabRect(i)) + " in " + Rect(row));
    }

    // The controls a form places itself: those on the window, on a tab page, in a group or in
    // a toolbar (the parts of compound widgets, such as a page control's tab row, are laid out
    // by those widgets).
    const bool container =
        w == window || qobject_cast<TTabSheet*>(w) || qobject_cast<QGroupBox*>(w) || qobject_cast<TToolBar*>(w);
    if (!container) continue;
    std::vector<QWidget*> controls;
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (c->isVisible() && !c->isWindow()) controls.push_back(c);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (!w->rect().contains(controls[i]->geometry()))
        problem(controls[i], "reaches out of its parent: " + Rect(controls[i]->geometry()) + " in " + Rect(w->rect()));
      for (std::size_t j = i + 1; j < controls.size(); ++j)
        if (controls[i]->geometry().intersects(controls[j]->geometry()))
          problem(controls[i], "overlaps " + Describe(controls[j]));
    }
  }
}

// Checks a shown window with each page of each of its page controls in front.
void CheckShown(QWidget* window, std::set<std::string>& problems, const std::function<void()>& eachPage = {}) {
  Pump();
  CheckWindow(window, problems);
  for (TPageControl* pc : window->findChildren<TPageControl*>()) {
    const int was = pc->ActivePageIndex();
    for (int i = 0; i < pc->PageCount(); ++i) {
      pc->SetActivePageIndex(i);
      Pump();
      CheckWindow(window, problems);
      if (eachPage) eachPage();
    }
    pc->SetActivePageIndex(was);
  }
}

// The application font, grown by a factor while it lives.
class TFontFactor {
 public:
  explicit TFontFactor(double factor) : FWas(QApplication::font()) {
    QFont f = FWas;
    f.setPointSizeF(FWas.pointSizeF() * factor);
    QApplication::setFont(f);
  }
  ~TFontFactor() { QApplication::setFont(FWas); }

 private:
  QFont FWas;
};

class FormsTest : public TempCwdTest {
 protected:
  void SetUp() override {
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/bin/";
  }
  void TearDown() override {
    if (FStarted) program::DestroyForms();
    main_unit::ExePathOverride.clear();
    TempCwdTest::TearDown();
  }
  main_unit::Tfrm_main* Start() {
    program::CreateForms();
    FStarted = true;
    main_unit::frm_main->show();
    Pump();
    return main_unit::frm_main;
  }
  void Stop() {
    program::DestroyForms();
    FStarted = false;
  }
  bool FStarted = false;
};

// Runs Open, which shows a popup or a modal window (a modal one waits in an event loop of its
// own); Step runs, in that loop if there is one, until it returns true (it found the window and
// closed it).
void WhileOpen(const std::function<void()>& open, const std::function<bool()>& step) {
  bool done = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!step()) return;
    done = true;
    poll.stop();
  });
  poll.start(5);
  open();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return done; })) << "the window never showed";
  Pump();
}

TEST_F(FormsTest, EveryFormFitsItsFont) {
  for (const double factor : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE("font factor " + std::to_string(factor));
    TFontFactor font(factor);
    dialogs::TScriptedDialogs boxes;
    main_unit::Tfrm_main* f = Start();
    std::set<std::string> problems;

    uCommon::OpenChannelWindow("#quibo");
    uCommon::OpenPMWindow("peer", "", "");
    f->PageControl1->SetActivePageIndex(1);
    CheckShown(f, problems);

    options::Tfrm_options* o = options::frm_options;
    o->ShowOptions();
    CheckShown(o, problems);
    // The pages as they are after a save, "Settings saved!" shown.
    o->btn_saveircoptionsClick();
    o->btn_statsstatsClick();
    o->btn_savemsgsClick();
    o->btn_saveotherClick();
    CheckShown(o, problems);
    o->hide();

    chatmsgs::Tfrm_Chatmsgs* c = chatmsgs::frm_Chatmsgs;
    c->ShowForm();
    for (int location = 0; location < c->cb_SearchLocation->Count(); ++location) {
      c->cb_SearchLocation->SetItemIndex(location);
      c->cb_SearchLocationChange();
      CheckShown(c, problems);
    }
    c->hide();

    rssfeed::frm_rssfeed->ShowForm();
    CheckShown(rssfeed::frm_rssfeed, problems);
    rssfeed::frm_rssfeed->hide();

    msgdialog::kickmsg->SetLabel("Enter message to decrypt:");
    msgdialog::kickmsg->ShowDialog();
    CheckShown(msgdialog::kickmsg, problems);
    msgdialog::kickmsg->hide();

    aliases::frm_aliases->ShowForm();
    CheckShown(aliases::frm_aliases, problems);
    KeyPress(aliases::frm_aliases->memo_aliases, Qt::Key_F1, "");
    ASSERT_NE(aliases::HelpScreen, nullptr);
    CheckShown(aliases::HelpScreen, problems);
    aliases::HelpScreen->close();
    aliases::frm_aliases->hide();

    f->PageControl1->SetActivePageIndex(1);
    chanstatus::frm_ChanStatus->ShowStatus();
    CheckShown(chanstatus::frm_ChanStatus, problems);
    chanstatus::frm_ChanStatus->hide();

    // A question box of the program.
    qtdialogs::Install();
    bool asked = false;
    WhileOpen(
        [] {
          dialogs::MessageDlg("Close window: #quibo?", dialogs::TMsgDlgType::mtConfirmation,
                              dialogs::mbOK | dialogs::mbCancel);
        },
        [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!box || !box->isVisible()) return false;
          asked = true;
          CheckShown(box, problems);
          box->button(QMessageBox::Cancel)->click();
          return true;
        });
    EXPECT_TRUE(asked);

    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
    Stop();
  }
}

// Every toolbar button is at hand: at the default font all of them are in the row of a
// window of the default width; where a larger font leaves too little room, the chevron at the
// row's end opens a menu of the buttons left out, and choosing one clicks it.
TEST_F(FormsTest, ToolbarOffersEveryButton) {
  for (const double factor : {1.0, 2.0}) {
    SCOPED_TRACE("font factor " + std::to_string(factor));
    TFontFactor font(factor);
    dialogs::TScriptedDialogs boxes;
    main_unit::Tfrm_main* f = Start();
    QWidget* bar = f->ToolBar;
    const std::vector<QToolButton*> buttons = {f->tbtn_connect,  f->Tbtn_options,  f->tbtn_loadlog,
                                               f->tbtn_rssfeeds, f->tbtn_chatmsgs, f->tbtn_aliases};
    QStringList left;
    for (QToolButton* b : buttons) {
      if (!b->isVisible()) left << b->text();
      else EXPECT_TRUE(bar->rect().contains(b->geometry())) << b->text().toStdString();
    }
    QToolButton* chevron = nullptr;
    for (QToolButton* b : bar->findChildren<QToolButton*>())
      if (b->isVisible() && std::find(buttons.begin(), buttons.end(), b) == buttons.end()) chevron = b;
    if (factor == 1.0) {
      EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
      EXPECT_EQ(chevron, nullptr);
      Stop();
      continue;
    }
    ASSERT_FALSE(left.isEmpty());
    ASSERT_NE(chevron, nullptr);
    // The chevron's menu, opened with the mouse, lists the buttons left out; its last entry
    // is chosen with the mouse.
    QStringList offered;
    WhileOpen([chevron] { QTest::mouseClick(chevron, Qt::LeftButton); },
              [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible()) return false;
                for (QAction* a : menu->actions()) offered << a->text();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().last()).center());
                return true;
              });
    EXPECT_EQ(offered.join(", ").toStdString(), left.join(", ").toStdString());
    // "Aliasses", the last button, is always among those left out.
    EXPECT_TRUE(aliases::frm_aliases->isVisible());
    Stop();
  }
}

}  // namespace
