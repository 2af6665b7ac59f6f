// The tab row as assistive technology sees it: a page tab list whose children are the tabs,
// each named by its caption, selected while its page is shown, and pressed to show its page.
// Nothing here costs anything while no assistive technology listens.
#pragma once

class TPageTabBar;
class TTabSheet;

namespace TabsAccessible {

// Registers the tab row's interface with Qt's accessibility (once per process).
void Install();
// Tabs came, went or moved.
void TabsChanged(TPageTabBar* bar);
// The tab of page left the row.
void TabRemoved(TPageTabBar* bar, TTabSheet* page);
// Page became the shown one.
void CurrentChanged(TPageTabBar* bar, TTabSheet* page);
// Page's caption changed.
void NameChanged(TTabSheet* page);

}  // namespace TabsAccessible
