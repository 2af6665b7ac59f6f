// Reading and driving the running client through the AT-SPI accessibility bus, as a screen
// reader does: scripts/atspi-read walks the program's objects, scripts/atspi-keys presses keys
// (real key presses of the X server) and follows the focus. Both run as child processes while
// this program's event loop answers the bus.
#pragma once

#include <QProcess>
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

// The keyboard of the X server this program's windows are on.
class TKeyboard {
 public:
  TKeyboard();
  ~TKeyboard();
  TKeyboard(const TKeyboard&) = delete;
  TKeyboard& operator=(const TKeyboard&) = delete;
  // Whether scripts/atspi-keys found this program on the bus.
  bool Ready() const { return FReady; }
  // Presses Keys ("Tab", "shift+F10", "ctrl+Page_Down", ...; see scripts/atspi-keys) and, once
  // the program has reacted, returns the object that has the focus as the bus last told it
  // (an empty role when none was told).
  TNode Press(const std::string& Keys);

 private:
  QProcess FHelper;
  bool FReady = false;
};

}  // namespace a11ytest
