// A desktop session ends a program with SIGTERM (and a terminal with SIGINT or SIGHUP). The
// signal is turned into a call on the event loop's thread, so the program closes the way the
// user closing its window would: goodbye to the server, position saved.
#pragma once

#include <functional>

namespace termsignals {

// Calls Handler on the GUI thread when SIGTERM, SIGINT or SIGHUP arrives. Needs a running
// QCoreApplication to deliver; a second call replaces the handler. An empty handler restores
// the default actions.
void OnTermination(std::function<void()> Handler);

}  // namespace termsignals
