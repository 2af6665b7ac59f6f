#include "client/program.h"

#include <QApplication>
#include <clocale>
#include <exception>

#include "client/ChanStatus.h"
#include "client/aliases.h"
#include "client/chatmsgs.h"
#include "client/main.h"
#include "client/msgdialog.h"
#include "client/options.h"
#include "client/qtdialogs.h"
#include "client/rsssink.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/termsignals.h"
#include "rss/rssfeed.h"
#include "sysinfo/SysInfoUnits.h"

namespace program {

namespace {

// The last line of defence: an exception that escaped a handler is shown, never carried
// through the event loop.
class TQuiboApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    bool result = false;
    guard::Run([&] { result = QApplication::notify(receiver, e); });
    return result;
  }
};

}  // namespace

void CreateForms() {
  new main_unit::Tfrm_main();
  new options::Tfrm_options();
  rsssink::Register();
  new rssfeed::Tfrm_rssfeed();
  new chatmsgs::Tfrm_Chatmsgs();
  new msgdialog::Tkickmsg();
  new aliases::Tfrm_aliases();
  new chanstatus::Tfrm_ChanStatus();
}

void DestroyForms() {
  delete chanstatus::frm_ChanStatus;
  delete aliases::frm_aliases;
  delete msgdialog::kickmsg;
  delete chatmsgs::frm_Chatmsgs;
  delete rssfeed::frm_rssfeed;
  rsssink::Unregister();
  delete options::frm_options;
  delete main_unit::frm_main;
}

void CloseOnTerminationSignals() {
  termsignals::OnTermination([] {
    // The default handler writes each box's text to standard error and answers at once.
    dialogs::SetHandler({});
    if (main_unit::frm_main) main_unit::frm_main->close();
    QCoreApplication::quit();
  });
}

int ProgramMain(int argc, char** argv) {
  TQuiboApplication app(argc, argv);
  // Numbers are written with "." whatever the user's locale says.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("QuiboIRC");
  QApplication::setQuitOnLastWindowClosed(false);
  dialogs::SetApplicationTitle("QuiboIRC");
  qtdialogs::Install();
  // The machine-information units start in their fixed order before any window can ask
  // them for facts, and stop after the message loop.
  SysInfoUnits::InitializeUnits();
  CreateForms();
  main_unit::frm_main->show();
  // Logging out or a kill ends the program as closing its window does.
  CloseOnTerminationSignals();
  const int rc = app.exec();
  termsignals::OnTermination({});
  DestroyForms();
  SysInfoUnits::FinalizeUnits();
  dialogs::SetHandler({});
  return rc;
}

}  // namespace program
