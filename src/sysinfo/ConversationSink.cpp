/*
 * Keeps the registered sink in a plain global pointer, owning nothing.
 */
#include "sysinfo/ConversationSink.h"

namespace SystemInfo {

namespace {
ConversationSink* g_sink = nullptr;
}

ConversationSink* Sink() { return g_sink; }
void SetSink(ConversationSink* sink) { g_sink = sink; }

}  // namespace SystemInfo
