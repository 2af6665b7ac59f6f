// The application's tool-tip timing: how soon a tip appears over a control and how long it
// stays. Applied to every widget of the program through the application's style and one
// application-wide event filter.
#pragma once

namespace apphints {

// HintPause: milliseconds the mouse rests on a control before its tip appears. HintHidePause:
// milliseconds a tip stays up (unless the mouse moves away first); while a tip is up, moving
// to another control shows that control's tip at once. Widgets that set their own tool-tip
// duration keep it. May be called again to change the timing.
void SetHintTiming(int HintHidePause, int HintPause);

}  // namespace apphints
