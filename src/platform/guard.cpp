/*
 * Runs a callable, reporting any exception it throws in the error box, or on stderr when the box
 * itself throws.
 */
#include "platform/guard.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/dialogs.h"

namespace guard {

bool Run(const std::function<void()>& f) noexcept {
  std::string text;
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown error";
  }
  // Reporting may throw too; catching it keeps the function noexcept, where an escape would end
  // the program through std::terminate.
  try {
    dialogs::ShowErrorBox(text);
  } catch (...) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  return false;
}

}  // namespace guard
