#include <QApplication>
#include <QMainWindow>

#include "sysinfo/SysInfoUnits.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("QuiboIRC");
  // The machine-information units start in their fixed order before any
  // window can ask them for facts, and stop after the message loop.
  SysInfoUnits::InitializeUnits();
  int rc;
  {
    QMainWindow w;
    w.setWindowTitle("QuiboIRC - V0.2.3");
    w.show();
    rc = app.exec();
  }
  SysInfoUnits::FinalizeUnits();
  return rc;
}
