// Program start: the application object, the forms made at start-up and the message loop.
#pragma once

namespace program {

// Creates the forms made at start-up, in their order; only the main form is shown later.
void CreateForms();
// Frees the forms in reverse order.
void DestroyForms();

// From now on SIGTERM, SIGINT and SIGHUP close the program as closing its window does. Nobody
// may be there to answer a box then (a logout): what that close would show in a box is written
// to standard error instead.
void CloseOnTerminationSignals();

// The program's entry: returns when the message loop ends.
int ProgramMain(int argc, char** argv);

}  // namespace program
