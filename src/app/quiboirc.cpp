#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("QuiboIRC");
  QMainWindow w;
  w.setWindowTitle("QuiboIRC - V0.2.3");
  w.show();
  return app.exec();
}
