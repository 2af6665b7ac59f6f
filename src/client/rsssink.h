// The chat client's side of the feed reader: posting into the active channel and the lookups
// the reader asks for, registered with the reader at start.
#pragma once

namespace rsssink {

// Registers the client as the feed reader's sink (and Unregister takes it back).
void Register();
void Unregister();

}  // namespace rsssink
