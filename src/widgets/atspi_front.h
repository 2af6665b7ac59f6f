// What Qt's AT-SPI bridge would answer a screen reader too slowly, answered by the program
// itself. Qt measures the extents of a range of text (GetRangeExtents) one offset at a time,
// from the first offset asked to the last, without looking at the text: a reader asking for
// -2147483648 to 2147483647 would hold the window for minutes. In front of Qt's adaptor on the
// accessibility bus, this answers that call from offsets taken within the text (the chat view
// from what it shows) and hands every other call on to Qt unchanged.
#pragma once

namespace atspifront {

// Puts the answers in front of Qt's adaptor once assistive technology is on (and again should
// Qt make it anew). Nothing is done while none listens.
void Install();

}  // namespace atspifront
