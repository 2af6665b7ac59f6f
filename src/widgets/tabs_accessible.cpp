/*
 * Gives Qt's accessibility a view of a TPageTabBar: the installed factory wraps each such widget
 * in a page tab list whose children are one interface per page. Those tab interfaces are made on
 * first request, registered with Qt and remembered by page in a process-wide hash, so a tab always
 * answers with the same interface. They hold guarded pointers to bar and page and report
 * themselves invalid once either is gone or the page has a negative index. The TabsAccessible
 * functions post reorder, focus and name events only while accessibility is active, and TabRemoved
 * drops a page's id and deletes its interface.
 */
#include "widgets/tabs_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>
#include <mutex>

#include "widgets/guitext.h"
#include "widgets/tabs.h"

namespace {

// One tab: no widget of its own, so Qt knows it by the id it was registered under.
class TTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TTabAccessible(TPageTabBar* bar, TTabSheet* page) : FBar(bar), FPage(page) {}

  // Valid only while both guarded pointers still point at live objects and the page reports a
  // non-negative index; every other member checks this before touching FBar or FPage.
  bool isValid() const override { return FBar && FPage && FPage->PageIndex() >= 0; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return FBar ? FBar->window()->windowHandle() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // The bar's interface comes from the installed factory, so it is the TTabRowAccessible that
  // lists this tab.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FBar.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    // Only the Name text is answered; description, help and the rest come back empty.
    return t == QAccessible::Name && isValid() ? guitext::ToQ(FPage->Caption()) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = FBar->tabRect(FPage->PageIndex());
    // tabRect is in bar coordinates and Qt wants screen ones, so only the top-left is mapped and
    // the size kept: a tab at (10,0) in a bar whose origin is at (200,50) on screen starts at
    // (210,50).
    return QRect(FBar->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.selected = FPage->PageIndex() == FBar->currentIndex();
    const QRect r = FBar->tabRect(FPage->PageIndex());
    // A tab scrolled past the bar's edges, or any tab of a hidden bar, counts as invisible and
    // offscreen alike.
    s.invisible = !FBar->isVisible() || !r.intersects(FBar->rect());
    s.offscreen = s.invisible;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // Only the action interface is exposed; any other cast yields nullptr.
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // A press shows the page, as a click on the tab does.
    if (name == pressAction() && isValid()) FBar->SelectByUser(FPage->PageIndex());
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<TPageTabBar> FBar;
  QPointer<TTabSheet> FPage;
};

// The ids of the tabs' interfaces made so far, by page.
QHash<TTabSheet*, QAccessible::Id>& Ids() {
  // Function-local static: one hash for the process, built on first use; an entry stays until
  // TabRemoved erases it.
  static QHash<TTabSheet*, QAccessible::Id> ids;
  return ids;
}

class TTabRowAccessible : public QAccessibleWidget {
 public:
  explicit TTabRowAccessible(TPageTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

  TPageTabBar* Bar() const { return static_cast<TPageTabBar*>(widget()); }
  int childCount() const override { return Bar()->count(); }
  QAccessibleInterface* child(int index) const override {
    // Pages come from the TPageControl that is the bar's parent; a bar with any other parent, or
    // an index with no page, has no child.
    auto* pc = qobject_cast<TPageControl*>(Bar()->parentWidget());
    TTabSheet* page = pc ? pc->Pages(index) : nullptr;
    if (!page) return nullptr;
    auto it = Ids().find(page);
    // The first request for a page registers a new interface and stores its id; later requests
    // find that id, so indexOfChild can compare pointers.
    if (it == Ids().end())
      it = Ids().insert(page, QAccessible::registerAccessibleInterface(new TTabAccessible(Bar(), page)));
    return QAccessible::accessibleInterface(*it);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Linear search by pointer; asking child(i) registers interfaces for tabs not seen before.
    for (int i = 0; i < childCount(); ++i)
      if (this->child(i) == child) return i;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Qt passes screen coordinates, so they are mapped into the bar; tabAt gives -1 where there is
    // no tab.
    const int i = Bar()->tabAt(Bar()->mapFromGlobal(QPoint(x, y)));
    return i >= 0 ? child(i) : nullptr;
  }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  // Qt calls the factory with the class name; anything but a TPageTabBar widget gets nullptr, so
  // Qt uses its usual interfaces.
  if (key == QLatin1String("TPageTabBar") && object && object->isWidgetType())
    return new TTabRowAccessible(static_cast<TPageTabBar*>(object));
  return nullptr;
}

// Looks up without creating, so no interface is made just to announce a change.
QAccessibleInterface* ExistingTab(TTabSheet* page) {
  const auto it = Ids().find(page);
  return it == Ids().end() ? nullptr : QAccessible::accessibleInterface(*it);
}

}  // namespace

namespace TabsAccessible {

void Install() {
  static std::once_flag once;
  // call_once keeps repeated Install calls from adding the factory more than once.
  std::call_once(once, [] { QAccessible::installFactory(Factory); });
}

void TabsChanged(TPageTabBar* bar) {
  if (!QAccessible::isActive()) return;
  // ObjectReorder tells clients to read the bar's children again.
  QAccessibleEvent e(bar, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&e);
}

void TabRemoved(TPageTabBar*, TTabSheet* page) {
  const auto it = Ids().find(page);
  if (it == Ids().end()) return;
  const QAccessible::Id id = *it;
  // The hash entry goes first, then the interface is deleted, so no later lookup returns the
  // deleted id; this runs even when accessibility is inactive.
  Ids().erase(it);
  QAccessible::deleteAccessibleInterface(id);
}

void CurrentChanged(TPageTabBar* bar, TTabSheet* page) {
  // Focus is announced only while the bar itself has keyboard focus; setting the child to the
  // page's index puts it on that tab.
  if (!QAccessible::isActive() || !bar->hasFocus()) return;
  QAccessibleEvent e(bar, QAccessible::Focus);
  e.setChild(page->PageIndex());
  QAccessible::updateAccessibility(&e);
}

void NameChanged(TTabSheet* page) {
  if (!QAccessible::isActive()) return;
  // Only a tab whose interface already exists gets a NameChanged event.
  if (QAccessibleInterface* tab = ExistingTab(page)) {
    QAccessibleEvent e(tab, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
  }
}

}  // namespace TabsAccessible
