// Shared set-up of the GUI tests: one QApplication for the program, a fresh temporary working
// directory per test (settings.qcf is relative to it), scripted dialogs and input helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <string>

#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "support/TestPeers.h"

namespace guitest {

// Gives each test a fresh QTemporaryDir as its working directory. The directory is made with the
// fixture and removed with it, after TearDown has moved back out of it, so the relative names used
// by PutFile, GetFile and FileExists all land inside it.
class TempCwdTest : public ::testing::Test {
 protected:
  // The old directory is saved before the chdir so that TearDown can return to it. The ini cache
  // is flushed after the change, once relative names already point at the new directory.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    FOldCwd = buf;
    ASSERT_EQ(chdir(FDir.path().toLocal8Bit().constData()), 0);
    inifile::FlushIniCache();
  }
  // FOldCwd stays empty when an assertion in SetUp returned early, and then nothing is restored.
  void TearDown() override {
    if (!FOldCwd.empty()) (void)chdir(FOldCwd.c_str());
  }
  std::string Dir() const { return FDir.path().toStdString(); }
  // Binary and truncating, so the file holds exactly the given text and replaces any earlier
  // content.
  static void PutFile(const std::string& name, const std::string& text) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << text;
  }
  static std::string GetFile(const std::string& name) { return testsupport::FileText(name); }
  static bool FileExists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

  QTemporaryDir FDir;
  std::string FOldCwd;
};

// Three rounds, so events posted while earlier ones are handled are also delivered.
inline void Pump() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

inline void MousePress(QWidget* w, Qt::MouseButton b, QPoint at = QPoint(5, 5)) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), b, b, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), b, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// A full click comes first, then the double-click event, with no release after it.
inline void MouseDoubleClick(QWidget* w, QPoint at = QPoint(5, 5)) {
  MousePress(w, Qt::LeftButton, at);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &dbl);
}

inline void KeyPress(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

}  // namespace guitest
