// TPageControl and TTabSheet: a tab widget whose pages keep their caption as bytes beside the
// shown text ("&" is shown as it is, never as a mnemonic), with a per-page highlighted mark.
// OnChange fires only when the user changes the page, never for a change the program makes.
#pragma once

#include <QColor>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <string>

class TPageControl;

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
  int PageIndex() const;
  // Moves the page to another position.
  void SetPageIndex(int index);
  TPageControl* PageControl() const { return FPageControl; }

 private:
  friend class TPageControl;
  TPageControl* FPageControl;
  std::string FCaption;
  bool FHighlighted = false;
};

class TPageControl : public QTabWidget {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  int PageCount() const { return count(); }
  TTabSheet* Pages(int i) const;
  TTabSheet* ActivePage() const;
  // The active page's caption; "" when there is no page.
  std::string ActiveCaption() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return currentIndex(); }
  void SetActivePageIndex(int i);
  void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
  void SetTabFontColour(const QColor& c);
  // The area a page takes, in the page control's coordinates, as it is now: computed from the
  // control's size, so it is current even for pages that are not shown (Qt resizes a page only
  // while it is the current one).
  QRect PageArea() const;

  // The user made another page active.
  std::function<void()> OnChange;
  // A mouse button went down on the page control's own area (the tab row included).
  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseDown;

 protected:
  void tabInserted(int index) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  friend class TTabSheet;
  friend class TPageTabBar;
  void UpdateTab(TTabSheet* sheet);
  void MouseDown(Qt::MouseButton b, int x, int y);
  QColor FTabColour;
  int FUserInput = 0;
};
