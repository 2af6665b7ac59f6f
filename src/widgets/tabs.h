// TPageControl and TTabSheet: pages with a row of tabs above them. A page keeps its caption as
// bytes beside the shown text ("&" is shown as it is, never as a mnemonic) and a highlighted
// mark that colours its tab. OnChange fires only when the user changes the page, never for a
// change the program makes; currentChanged is emitted for every change.
//
// The tab row is drawn here (in the style's own tab look), not by QTabBar, whose every insert
// lays out every tab: a window with thousands of conversations must open a tab, rename one or
// recolour one in time independent of how many there are. Each tab's width is measured once
// per caption; the positions are summed again, once, when the row is next drawn after tabs
// came, went or were renamed; only the tabs in sight are drawn.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "widgets/formscale.h"

class TPageControl;
class QToolButton;

// Names w, for assistive technology, after the tab page that holds it: Pattern with "%1" as
// the page's caption, now and whenever the caption changes. A widget the program names itself
// keeps its name; one named after its page takes the new pattern.
void NameAfterSheet(QWidget* w, const QString& Pattern = QStringLiteral("%1"));

class TTabSheet : public QWidget {
  Q_OBJECT
 public:
  // Makes the page and appends it to the page control.
  explicit TTabSheet(TPageControl* pageControl, const std::string& caption = {});
  ~TTabSheet() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  bool Highlighted() const { return FHighlighted; }
  void SetHighlighted(bool on);
  int PageIndex() const { return FIndex; }
  // Moves the page to another position.
  void SetPageIndex(int index);
  TPageControl* PageControl() const { return FPageControl; }

 private:
  friend class TPageControl;
  friend class TPageTabBar;
  TPageControl* FPageControl;
  std::string FCaption;
  QString FShown;  // the caption as its tab shows it
  bool FHighlighted = false;
  int FIndex = -1;
  int FTabWidth = -1;  // measured when first needed
};

// The row of tabs of a page control.
class TPageTabBar : public QWidget {
  Q_OBJECT
 public:
  explicit TPageTabBar(TPageControl* pageControl);

  int count() const;
  int currentIndex() const;
  // Where tab index stands in the row (scrolling included); empty when there is no such tab.
  QRect tabRect(int index) const;
  // The tab at a point of the row; -1 when none (or a scroll button) is there.
  int tabAt(const QPoint& pos) const;
  QString tabText(int index) const;
  QColor tabTextColor(int index) const;
  // With scroll buttons (the default) tabs that do not fit are scrolled into sight; without,
  // the row asks for the width of all its tabs.
  void setUsesScrollButtons(bool on);
  bool usesScrollButtons() const { return FScrollButtons; }
  // Tabs show their whole caption; the mode is kept for callers that set it.
  void setElideMode(Qt::TextElideMode mode) { FElideMode = mode; }
  Qt::TextElideMode elideMode() const { return FElideMode; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Scrolls the row so that tab index is in sight.
  void MakeVisible(int index);
  // The user picks tab index (a click, a key, assistive technology): its page is shown.
  void SelectByUser(int index);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class TPageControl;
  friend class TTabSheet;
  // Tabs came, went, moved or were renamed: their places are summed again when next needed.
  void TabsChanged();
  // The look of one tab changed (its colour): only its place is repainted.
  void TabChanged(int index);
  void EnsureLayout() const;
  int TabWidth(TTabSheet* page) const;
  int TabHeight() const;
  // Width of the part of the row where tabs show.
  int Visible() const;
  void PlaceButtons();
  void Scroll(int step);

  TPageControl* FPc;
  QToolButton* FLeft;
  QToolButton* FRight;
  bool FScrollButtons = true;
  Qt::TextElideMode FElideMode = Qt::ElideNone;
  int FOffset = 0;  // how far the row is scrolled
  int FHover = -1;
  mutable bool FDirty = true;
  mutable int FTabHeight = -1;
  mutable std::vector<int> FEdges;  // left edge of each tab, then the right edge of the last
};

class TPageControl : public QWidget {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr);
  ~TPageControl() override;

  int PageCount() const { return static_cast<int>(FPages.size()); }
  TTabSheet* Pages(int i) const;
  TTabSheet* ActivePage() const { return Pages(FCurrent); }
  // The active page's caption; "" when there is no page.
  std::string ActiveCaption() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return FCurrent; }
  void SetActivePageIndex(int i);
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  void SetTabFontColour(const QColor& c);
  // The area a page takes, in the page control's coordinates, as it is now: computed from the
  // control's size, so it is current even for pages that are not shown (only the shown page is
  // resized with the control).
  QRect PageArea() const;
  // The page whose tab is at a point of the page control; -1 when no tab is there.
  int PageAt(int x, int y) const;
  // Ctrl+Tab and Ctrl+PgDn show the next page, Ctrl+Shift+Tab and Ctrl+PgUp the one before
  // (round the row), as the user's choice. True when e was one of them (it is then accepted).
  // The page control answers them while it or a page has the focus; a window calls this for the
  // keys its other controls leave alone.
  bool SwitchPageKey(QKeyEvent* e);

  TPageTabBar* tabBar() const { return FBar; }
  QString tabText(int i) const { return FBar->tabText(i); }
  int count() const { return PageCount(); }
  QWidget* currentWidget() const { return ActivePage(); }
  // Without the frame around the pages, as a document's tabs.
  void setDocumentMode(bool on);

  // The user made another page active.
  std::function<void()> OnChange;
  // A mouse button went down on the page control's own area (the tab row included).
  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseDown;

 signals:
  // The active page changed, by the user or by the program.
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class TTabSheet;
  friend class TPageTabBar;
  void AddPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void MovePage(int from, int to);
  // Makes page i the shown one; fromUser: the user asked for it.
  void SetCurrent(int i, bool fromUser);
  void Renumber(int from, int to);
  void LayoutChildren();
  void MouseDown(Qt::MouseButton b, int x, int y);
  struct TFrame;
  TFrame Frame() const;

  TPageTabBar* FBar;
  std::vector<TTabSheet*> FPages;
  int FCurrent = -1;
  QColor FTabColour;
  bool FDocumentMode = false;
  bool FDestroying = false;
};
