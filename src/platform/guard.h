// The exception guard: every slot, timer and engine-event entry runs inside it, so that no
// exception crosses the event loop. An error ends the handler and its text is shown in the
// application's error box.
#pragma once

#include <functional>
#include <utility>

namespace guard {

// Runs f; an exception is reported and swallowed. Returns false when f threw.
bool Run(const std::function<void()>& f) noexcept;

// Wraps a callable so that every call runs inside the guard (for signal connections and
// engine events). The wrapped callable returns nothing.
template <typename F>
auto Guarded(F f) {
  return [f = std::move(f)](auto&&... args) { Run([&] { f(std::forward<decltype(args)>(args)...); }); };
}

}  // namespace guard
