// Reading and driving the running client through the AT-SPI accessibility bus, as a screen
// reader does: scripts/atspi-read walks the program's objects, scripts/atspi-keys presses keys
// (real key presses of the X server) and follows the focus, scripts/atspi-watch follows one
// text object's caret and insertions, scripts/atspi-text asks one text object and times the
// answers. They run as child processes while this program's event loop answers the bus.
#pragma once

#include <gtest/gtest.h>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <string>
#include <vector>

namespace a11ytest {

// One accessible object as the bus reported it.
struct TNode {
  std::string role, name, text;
  std::vector<std::string> lines, states;
  int count = -1;
  bool Has(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

// This program's objects, in tree order, as scripts/atspi-read walks them.
std::vector<TNode> ReadThroughAtSpi();
// The first object of the role and name; nullptr when none.
const TNode* Find(const std::vector<TNode>& nodes, const std::string& role, const std::string& name);

// A helper script (scripts/atspi-*) run as a child process for this program, given this
// program's process id and Args; its standard input is closed, which ends it, when it goes.
class THelper {
 public:
  THelper(const char* Script, const QStringList& Args);
  ~THelper();
  THelper(const THelper&) = delete;
  THelper& operator=(const THelper&) = delete;

 protected:
  // The next line it writes, read while the event loop runs; "" when none came in time.
  std::string NextLine(int TimeoutMs);
  // The next line as a JSON object; empty when none came in time.
  QJsonObject NextObject(int TimeoutMs);
  QProcess FHelper;
};

// The keyboard of the X server this program's windows are on.
class TKeyboard : private THelper {
 public:
  TKeyboard();
  // Whether scripts/atspi-keys found this program on the bus.
  bool Ready() const { return FReady; }
  // Presses Keys ("Tab", "shift+F10", "ctrl+Page_Down", ...; see scripts/atspi-keys) and, once
  // the program has reacted, returns the object that has the focus as the bus last told it
  // (an empty role when none was told).
  TNode Press(const std::string& Keys);

 private:
  bool FReady = false;
};

// What scripts/atspi-watch reports of the object named Name with a text interface: first what a
// reader finds when it comes to it, then its caret moves and insertions, one at a time.
class TTextWatcher : private THelper {
 public:
  explicit TTextWatcher(const std::string& Name);
  // The next report; empty when none came in time.
  QJsonObject Next(int TimeoutMs = 20000) { return NextObject(TimeoutMs); }
  // The next report of the event ("object:text-caret-moved", "object:text-changed:insert"),
  // passing over others; empty when none came in time.
  QJsonObject NextOf(const QString& Event);
};

// What scripts/atspi-text answers, as a screen reader's questions are answered, about the object
// named Name with a text interface, and how long each answer took.
class TTextAsker : private THelper {
 public:
  explicit TTextAsker(const std::string& Name);
  // Whether the helper found the object.
  bool Ready() const { return FReady; }
  // Asks Call ("range_extents -5 9 0", "line_at 12", ...; see scripts/atspi-text): the reply's
  // "result" (or "error") and "ms", the time the answer took; empty when none came in time.
  QJsonObject Ask(const std::string& Call);

 private:
  bool FReady = false;
};

// What scripts/atspi-notices reports of this program's notifications as they come into view:
// their name and the labels inside them, which a screen reader speaks.
class TNoticeWatcher : private THelper {
 public:
  TNoticeWatcher();
  // Whether the helper listens.
  bool Ready() const { return FReady; }
  // What a screen reader reads of the next notification: its name and its labels, one to a
  // line; "" when none came in time.
  std::string Next(int TimeoutMs = 10000);

 private:
  bool FReady = false;
};

// Tests of the client under a real X server with the accessibility bus switched on
// (scripts/with-x-server --atspi) and the program's ngircd.
class ScreenReaderTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace a11ytest
