// Every window of the client on a real X server with a window manager, at the scale the program
// runs at (QT_SCALE_FACTOR; CTest runs this test at 1, 1.5 and 2 on a 1280x1024 screen): the
// window with its frame lies inside the work area, and so does each of its buttons and fields,
// none cut by the window or by the control it sits on. Positions are read from the X server.
#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <functional>
#include <sstream>

#include "client/ChanStatus.h"
#include "client/aliases.h"
#include "client/chatmsgs.h"
#include "client/main.h"
#include "client/msgdialog.h"
#include "client/options.h"
#include "client/program.h"
#include "rss/rssfeed.h"
#include "support/TestPeers.h"
#include "x11_test.h"

namespace {

std::string Text(const QRectF& r) {
  std::ostringstream s;
  s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return s.str();
}

// Waits until the window manager has framed a shown window and it has come to rest.
void WaitPlaced(QWidget* w) {
  ASSERT_TRUE(testsupport::WaitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }))
      << w->objectName().toStdString() << " was never shown";
  ASSERT_TRUE(testsupport::WaitUntil([w] {
    return x11test::WindowProperty(w->winId(), "_NET_FRAME_EXTENTS").size() == 4;
  })) << w->objectName().toStdString()
      << " was never framed";
  QRect last;
  int still = 0;
  testsupport::WaitUntil([&] {
    const QRect now = x11test::FrameOnScreen(w->winId());
    still = now == last ? still + 1 : 0;
    last = now;
    testsupport::PumpFor(30);
    return still >= 5;
  });
}

// Whether a control is shown whole: not cut by any control it sits on, nor by its window.
bool Whole(const QWidget* c) {
  for (const QWidget* a = c->parentWidget(); a; a = a->parentWidget()) {
    if (!a->rect().contains(QRect(c->mapTo(a, QPoint(0, 0)), c->size()))) return false;
    if (a->isWindow()) break;
  }
  return true;
}

// What lies outside the work area or is cut, in a window as it is shown now.
std::vector<std::string> Problems(QWidget* window) {
  std::vector<std::string> problems;
  const std::string name = window->objectName().toStdString();
  const QRect work = x11test::WorkArea();
  const QRect frame = x11test::FrameOnScreen(window->winId());
  if (!work.contains(frame)) problems.push_back(name + " at " + Text(frame) + " on " + Text(work));
  const QRect client = x11test::ClientOnScreen(window->winId());
  const double scale = window->devicePixelRatioF();
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (!c->isVisible() ||
        !(qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c)))
      continue;
    std::string what = name + "/" + c->objectName().toStdString();
    if (const auto* b = qobject_cast<QAbstractButton*>(c)) what += " \"" + b->text().toStdString() + "\"";
    const QRectF at(client.topLeft() + QPointF(c->mapTo(window, QPoint(0, 0))) * scale, QSizeF(c->size()) * scale);
    // Half a pixel for the rounding of a fractional scale.
    if (!QRectF(work).adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
      problems.push_back(what + " at " + Text(at) + " on " + Text(work));
    if (!Whole(c)) problems.push_back(what + " is cut");
  }
  return problems;
}

class ScreenFitTest : public x11test::X11Test {
 protected:
  dialogs::TScriptedDialogs FBoxes;
};

TEST_F(ScreenFitTest, EveryWindowFitsTheWorkArea) {
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  SCOPED_TRACE(std::string("scale ") + (scale ? scale : "1"));
  // A first start: the main window takes its default size.
  program::CreateForms();
  main_unit::Tfrm_main* f = main_unit::frm_main;
  f->show();
  uCommon::OpenChannelWindow("#quibo");
  f->PageControl1->SetActivePageIndex(1);
  struct Case {
    const char* what;
    std::function<QWidget*()> open;
  } cases[] = {
      {"the main window", [f] { return f; }},
      {"Channel Status",
       [f] {
         f->MemoDblClick();
         return chanstatus::frm_ChanStatus;
       }},
      {"Options",
       [f] {
         f->Tbtn_options->click();
         return options::frm_options;
       }},
      {"Chat msgs",
       [f] {
         f->tbtn_chatmsgs->click();
         return chatmsgs::frm_Chatmsgs;
       }},
      {"RSS Feeds",
       [f] {
         f->tbtn_rssfeeds->click();
         return rssfeed::frm_rssfeed;
       }},
      {"Aliases",
       [f] {
         f->tbtn_aliases->click();
         return aliases::frm_aliases;
       }},
      {"the alias help",
       [] {
         QTest::keyClick(aliases::frm_aliases->memo_aliases, Qt::Key_F1);
         return aliases::frm_aliases->findChild<QWidget*>("HelpScreen");
       }},
      {"the input box",
       [f] {
         f->SetNewKey1Click();
         return msgdialog::kickmsg;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* w = c.open();
    ASSERT_NE(w, nullptr);
    WaitPlaced(w);
    for (const std::string& p : Problems(w)) ADD_FAILURE() << p;
  }
}

}  // namespace
