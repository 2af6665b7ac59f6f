// The window tests' fixture, and what the X server and the window manager say about the
// program's windows, read with the X tools (xprop, xwininfo) the way any other client of the
// server reads it.
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "client/main.h"
#include "client/program.h"
#include "support/gui/gui_fixture.h"

namespace x11test {

// A test of the program's windows under the X server and window manager that
// scripts/with-x-server starts, in a fresh working folder; the forms it made are destroyed after.
class X11Test : public guitest::TempCwdTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x-server";
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/data/";
  }
  void TearDown() override {
    if (main_unit::frm_main) program::DestroyForms();
    main_unit::ExePathOverride.clear();
    TempCwdTest::TearDown();
  }
};

// The standard output of an X tool; empty when it fails.
inline QString Tool(const QString& Program, const QStringList& Args) {
  QProcess p;
  p.start(Program, Args);
  if (!p.waitForFinished(5000) || p.exitCode() != 0) return {};
  return QString::fromLatin1(p.readAllStandardOutput());
}

// The values of a property as xprop prints it ("NAME(TYPE) = 1, 2" or "NAME(WINDOW): window id
// # 0x1, 0x2"); none when it is not set.
inline std::vector<qulonglong> PropertyValues(const QString& Printed) {
  const qsizetype at = Printed.indexOf(QRegularExpression("[=#]"));
  if (at < 0) return {};
  std::vector<qulonglong> values;
  for (const QString& part : Printed.mid(at + 1).split(',')) {
    bool ok = false;
    const qulonglong v = part.trimmed().toULongLong(&ok, 0);
    if (ok) values.push_back(v);
  }
  return values;
}

inline std::vector<qulonglong> RootProperty(const char* Name) { return PropertyValues(Tool("xprop", {"-root", Name})); }

inline std::vector<qulonglong> WindowProperty(WId Id, const char* Name) {
  return PropertyValues(Tool("xprop", {"-id", QString::number(Id), Name}));
}

// The window the window manager announces as active; 0 when none.
inline WId ActiveWindow() {
  const auto v = RootProperty("_NET_ACTIVE_WINDOW");
  return v.empty() ? 0 : v.front();
}

// The work area the window manager leaves to windows, in screen pixels.
inline QRect WorkArea() {
  const auto v = RootProperty("_NET_WORKAREA");
  return v.size() < 4 ? QRect() : QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
}

// A window's client area on the screen, in screen pixels.
inline QRect ClientOnScreen(WId Id) {
  const QString info = Tool("xwininfo", {"-id", QString::number(Id)});
  auto field = [&](const char* label) {
    const QRegularExpressionMatch m = QRegularExpression(QString(label) + ":\\s*(-?\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// A window with the frame the window manager put around it, in screen pixels; the client area
// alone while it has no frame.
inline QRect FrameOnScreen(WId Id) {
  const QRect client = ClientOnScreen(Id);
  const auto e = WindowProperty(Id, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  if (e.size() < 4) return client;
  return client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
}

}  // namespace x11test
