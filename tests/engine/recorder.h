// Binds every event of a TTamble to a recorder that writes one text per raised event,
// "Name(arg|arg|...)", so a test can compare what a line raised, in order.
#pragma once

#include <string>
#include <vector>

#include "engine/tamble.h"

struct EventRecorder {
  std::vector<std::string> events;
  std::vector<std::string> sent;

  void Attach(tamble::TTamble& t);
  void Clear() {
    events.clear();
    sent.clear();
  }
};
