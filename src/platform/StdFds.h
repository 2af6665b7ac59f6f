// Start-up helper: makes sure descriptors 0, 1 and 2 are open (on /dev/null when they
// were closed), so no socket or file the program opens later can land on them.
#pragma once

namespace platform {

// Returns the number of descriptors that had to be reopened.
int ReopenStdFdsOnDevNull();

}  // namespace platform
