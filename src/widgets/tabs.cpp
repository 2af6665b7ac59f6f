/*
 * Tab pages, a tab row drawn by hand in the style's tab look, and the page control that owns both.
 * Each page adds itself to its control on construction; the control keeps FPages in tab order with
 * every page's FIndex equal to its position, renumbering after a removal or move. The row reads
 * the pages through the control and caches the row height and, in each page, that tab's width;
 * TabsChanged only marks the row dirty, and EnsureLayout later sums the widths into FEdges and
 * places the scroll buttons. SetCurrent is the one path that changes the active page: it shows the
 * new page, hides the old, emits currentChanged and, for user changes only, runs OnChange.
 */
#include "widgets/tabs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "platform/guard.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"
#include "widgets/tabs_accessible.h"

// ---------------------------------------------------------------- pages

namespace {
// A caption as the tab shows it: an "&" is a letter, not a mnemonic mark.
QString ShownCaption(const std::string& caption) {
  QString shown = guitext::ToQ(caption);
  // Doubling "&" makes Qt's mnemonic handling show one literal "&": "A&B" becomes "A&&B", drawn
  // and measured (with TextShowMnemonic) as "A&B".
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  return shown;
}
}  // namespace

TTabSheet::TTabSheet(TPageControl* pageControl, const std::string& caption)
    : QWidget(pageControl), FPageControl(pageControl) {
  // Caption and shown text are set before AddPage, so the page is complete when it is listed and,
  // if it is the first page, made current.
  FCaption = caption;
  FShown = ShownCaption(caption);
  pageControl->AddPage(this);
}

TTabSheet::~TTabSheet() {
  // While the control is being destroyed its destructor has already emptied FPages and deletes the
  // pages itself, so RemovePage, which would renumber and pick new current pages, is skipped.
  if (FPageControl && !FPageControl->FDestroying) FPageControl->RemovePage(this);
}

namespace {
// Marks the widgets whose accessible name follows their tab page's caption.
const char* const kNamedAfterSheet = "quiboNamedAfterSheet";
}  // namespace

void NameAfterSheet(QWidget* w, const QString& Pattern) {
  // A widget with its own name not set here keeps it; an unnamed widget, or one marked earlier,
  // gets a name from the pattern.
  if (!w->accessibleName().isEmpty() && !w->property(kNamedAfterSheet).isValid()) return;
  // Only the nearest enclosing TTabSheet counts; with none, the widget is left unnamed and
  // unmarked.
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* sheet = qobject_cast<TTabSheet*>(p)) {
      // The pattern is kept on the widget so SetCaption can recognise and rebuild the name later.
      w->setProperty(kNamedAfterSheet, Pattern);
      w->setAccessibleName(Pattern.arg(guitext::ToQ(sheet->Caption())));
      return;
    }
}

void TTabSheet::SetCaption(const std::string& caption) {
  // An unchanged caption costs nothing: no remeasure and no relayout.
  if (caption == FCaption) return;
  const QString was = guitext::ToQ(FCaption);
  FCaption = caption;
  FShown = ShownCaption(caption);
  // A negative width makes TabWidth measure the tab again; TabsChanged then has the row's edges
  // summed again.
  FTabWidth = -1;
  FPageControl->FBar->TabsChanged();
  TabsAccessible::NameChanged(this);
  // Widgets still named after the page follow it; one the program renamed since keeps its name.
  for (QWidget* w : findChildren<QWidget*>()) {
    const QVariant pattern = w->property(kNamedAfterSheet);
    // With pattern "Log of %1" and old caption "Main", a widget named "Log of Main" is renamed;
    // one the program renamed to anything else no longer matches and is left alone.
    if (pattern.isValid() && w->accessibleName() == pattern.toString().arg(was))
      w->setAccessibleName(pattern.toString().arg(guitext::ToQ(caption)));
  }
}

void TTabSheet::SetHighlighted(bool on) {
  if (on == FHighlighted) return;
  FHighlighted = on;
  // Only this tab's look changed, so only its place is repainted.
  FPageControl->FBar->TabChanged(FIndex);
}

void TTabSheet::SetPageIndex(int index) {
  // Out-of-range or unchanged indexes are ignored, because MovePage assumes both indexes are
  // valid.
  if (index < 0 || index >= FPageControl->PageCount() || index == FIndex) return;
  FPageControl->MovePage(FIndex, index);
}

// ---------------------------------------------------------------- the tab row

namespace {

void InitTabOption(QStyleOptionTab* opt, const QWidget* bar, const QString& text) {
  opt->initFrom(bar);
  // initFrom copies the row's own focus and hover state; these are cleared so paintEvent can set
  // them for the one tab they belong to.
  opt->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  opt->shape = QTabBar::RoundedNorth;
  opt->text = text;
}

}  // namespace

TPageTabBar::TPageTabBar(TPageControl* pageControl) : QWidget(pageControl), FPc(pageControl) {
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  auto button = [this](Qt::ArrowType arrow, int step) {
    auto* b = new QToolButton(this);
    b->setAutoRaise(true);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    // The buttons never take focus, so keyboard focus stays on the row; they stay hidden until
    // PlaceButtons finds the tabs too wide.
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
    connect(b, &QToolButton::clicked, this, [this, step] { Scroll(step); });
    return b;
  };
  FLeft = button(Qt::LeftArrow, -1);
  FRight = button(Qt::RightArrow, 1);
  TabsAccessible::Install();
}

int TPageTabBar::count() const { return FPc->PageCount(); }

int TPageTabBar::currentIndex() const { return FPc->ActivePageIndex(); }

int TPageTabBar::TabHeight() const {
  // All tabs share one height, cached until a font or style change; a sample text with a tall
  // letter and a descender gives it, independent of any caption.
  if (FTabHeight < 0) {
    QStyleOptionTab opt;
    InitTabOption(&opt, this, QStringLiteral("Xg"));
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &opt, this);
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this);
    const QSize text(fontMetrics().size(Qt::TextShowMnemonic, opt.text).width() + hframe,
                     fontMetrics().height() + vframe);
    FTabHeight = style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, text, this).height();
  }
  return FTabHeight;
}

int TPageTabBar::TabWidth(TTabSheet* page) const {
  // Each page caches its tab's width until its caption, the font or the style changes.
  if (page->FTabWidth < 0) {
    QStyleOptionTab opt;
    InitTabOption(&opt, this, page->FShown);
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this);
    const QSize text(fontMetrics().size(Qt::TextShowMnemonic, page->FShown).width() + hframe, TabHeight());
    page->FTabWidth = style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, text, this).width();
  }
  return page->FTabWidth;
}

// Example: tab widths 50, 70 and 40 give FEdges {0, 50, 120, 160}; no tabs give {0}, so
// FEdges.back() always exists after this runs.
void TPageTabBar::EnsureLayout() const {
  if (!FDirty) return;
  FDirty = false;
  const int n = count();
  FEdges.resize(static_cast<std::size_t>(n) + 1);
  int x = 0;
  for (int i = 0; i < n; ++i) {
    FEdges[static_cast<std::size_t>(i)] = x;
    x += TabWidth(FPc->FPages[static_cast<std::size_t>(i)]);
  }
  FEdges[static_cast<std::size_t>(n)] = x;
  // Button visibility and the clamped offset depend on the total width just summed, so they are
  // refreshed here; the const_cast lets const callers trigger it.
  const_cast<TPageTabBar*>(this)->PlaceButtons();
}

void TPageTabBar::TabsChanged() {
  // Only marks the row dirty, so adding or renaming many tabs costs no summing until the row is
  // next measured or drawn.
  FDirty = true;
  update();
  updateGeometry();
  TabsAccessible::TabsChanged(this);
}

void TPageTabBar::TabChanged(int index) {
  // While dirty, the whole row is repainted instead of computing a tab's place; otherwise only the
  // tab's rectangle, and nothing for index -1, whose rectangle is empty.
  if (FDirty) {
    update();
  } else {
    const QRect r = tabRect(index);
    if (r.intersects(rect())) update(r);
  }
}

int TPageTabBar::Visible() const {
  EnsureLayout();
  // EnsureLayout runs first because it decides whether the buttons show; when they do, tabs show
  // only up to the left button.
  return FLeft->isVisibleTo(this) ? FLeft->x() : width();
}

void TPageTabBar::PlaceButtons() {
  const int total = FEdges.empty() ? 0 : FEdges.back();
  const bool scroll = FScrollButtons && total > width();
  if (scroll) {
    // Example: height 24 gives buttons 16 pixels wide, 32 pixels in all at the right end.
    const int h = height(), w = std::max(12, h * 2 / 3);
    FLeft->setGeometry(width() - 2 * w, 0, w, h);
    FRight->setGeometry(width() - w, 0, w, h);
  }
  FLeft->setVisible(scroll);
  FRight->setVisible(scroll);
  const int avail = scroll ? width() - 2 * std::max(12, height() * 2 / 3) : width();
  // Example: tabs 500 wide in a row 300 wide and 24 high leave 268 pixels, so the offset stays
  // within 0 to 232.
  FOffset = std::clamp(FOffset, 0, std::max(0, total - avail));
  FLeft->setEnabled(FOffset > 0);
  FRight->setEnabled(FOffset < total - avail);
}

QRect TPageTabBar::tabRect(int index) const {
  if (index < 0 || index >= count()) return {};
  EnsureLayout();
  const int left = FEdges[static_cast<std::size_t>(index)];
  // The left edge is shifted by the scroll offset, so a tab scrolled out of sight gets a negative
  // or too large x.
  return QRect(left - FOffset, 0, FEdges[static_cast<std::size_t>(index) + 1] - left, TabHeight());
}

int TPageTabBar::tabAt(const QPoint& pos) const {
  // Points beyond the tab area, including the scroll buttons, hit no tab; Visible also brings
  // FEdges up to date.
  if (pos.y() < 0 || pos.y() >= height() || pos.x() < 0 || pos.x() >= Visible()) return -1;
  const int x = pos.x() + FOffset;
  const auto it = std::upper_bound(FEdges.begin(), FEdges.end(), x);
  // upper_bound finds the first edge past x; the tab before it holds x. With edges {0, 50, 120,
  // 160}, x 60 gives tab 1; x 170 gives 3, which equals count and yields -1.
  const int i = static_cast<int>(it - FEdges.begin()) - 1;
  return i >= 0 && i < count() ? i : -1;
}

QString TPageTabBar::tabText(int index) const {
  const TTabSheet* page = FPc->Pages(index);
  return page ? page->FShown : QString();
}

QColor TPageTabBar::tabTextColor(int index) const {
  const TTabSheet* page = FPc->Pages(index);
  if (!page) return {};
  // A highlighted tab takes the control's Highlight colour; others the colour set by
  // SetTabFontColour.
  return page->FHighlighted ? FPc->palette().color(QPalette::Highlight) : FPc->FTabColour;
}

void TPageTabBar::setUsesScrollButtons(bool on) {
  FScrollButtons = on;
  // Marking the row dirty makes the next EnsureLayout run PlaceButtons with the new setting.
  FDirty = true;
  updateGeometry();
  update();
}

QSize TPageTabBar::sizeHint() const {
  EnsureLayout();
  return QSize(FEdges.back(), TabHeight());
}

QSize TPageTabBar::minimumSizeHint() const {
  if (!FScrollButtons) return sizeHint();
  // With scroll buttons the row may shrink to four tab heights, or to all its tabs when they are
  // narrower.
  return QSize(std::min(sizeHint().width(), 4 * TabHeight()), TabHeight());
}

void TPageTabBar::MakeVisible(int index) {
  if (index < 0 || index >= count()) return;
  EnsureLayout();
  const int avail = Visible();
  const int left = FEdges[static_cast<std::size_t>(index)], right = FEdges[static_cast<std::size_t>(index) + 1];
  // The row scrolls only as far as needed: a tab to the left aligns with the row's start, one to
  // the right with its end. Example: offset 0, 268 pixels shown, tab at 300 to 360 gives offset
  // 92.
  if (left < FOffset) FOffset = left;
  else if (right > FOffset + avail) FOffset = right - avail;
  PlaceButtons();
  update();
}

void TPageTabBar::Scroll(int step) {
  EnsureLayout();
  const int avail = Visible();
  const int n = count();
  if (step < 0) {
    // The tab before the first one wholly in sight starts the row.
    int first = static_cast<int>(std::lower_bound(FEdges.begin(), FEdges.end() - 1, FOffset) - FEdges.begin());
    if (first > 0) FOffset = FEdges[static_cast<std::size_t>(first) - 1];
  } else {
    // The tab after the last one wholly in sight ends the row.
    int last =
        static_cast<int>(std::upper_bound(FEdges.begin() + 1, FEdges.end(), FOffset + avail) - FEdges.begin()) - 1;
    if (last < n) FOffset = FEdges[static_cast<std::size_t>(last) + 1] - avail;
  }
  PlaceButtons();
  update();
}

void TPageTabBar::SelectByUser(int index) {
  if (index < 0 || index >= count()) return;
  // An index of -1, as tabAt gives for empty space, is ignored; user selection makes OnChange
  // fire.
  FPc->SetCurrent(index, true);
}

void TPageTabBar::paintEvent(QPaintEvent* e) {
  EnsureLayout();
  const int n = count();
  if (n == 0) return;
  QStylePainter p(this);
  const int avail = Visible();
  // Clipping to the tab area keeps tabs from being drawn under the scroll buttons.
  p.setClipRect(QRect(0, 0, avail, height()).intersected(e->rect()));
  const int current = currentIndex();
  // The repainted area's left edge, counted no further left than the row's start, in the
  // unscrolled coordinates of FEdges.
  const int x0 = std::max(FOffset + e->rect().left(), FOffset);
  const int first =
      std::max(0, static_cast<int>(std::upper_bound(FEdges.begin(), FEdges.end(), x0) - FEdges.begin()) - 1);
  auto draw = [&](int i) {
    QStyleOptionTab opt;
    InitTabOption(&opt, this, FPc->FPages[static_cast<std::size_t>(i)]->FShown);
    opt.rect = tabRect(i);
    opt.position = n == 1       ? QStyleOptionTab::OnlyOneTab
                   : i == 0     ? QStyleOptionTab::Beginning
                   : i == n - 1 ? QStyleOptionTab::End
                                : QStyleOptionTab::Middle;
    opt.selectedPosition = i == current - 1   ? QStyleOptionTab::NextIsSelected
                           : i == current + 1 ? QStyleOptionTab::PreviousIsSelected
                                              : QStyleOptionTab::NotAdjacent;
    if (i == current) {
      opt.state |= QStyle::State_Selected;
      if (hasFocus()) opt.state |= QStyle::State_HasFocus;
    }
    if (i == FHover) opt.state |= QStyle::State_MouseOver;
    opt.documentMode = FPc->FDocumentMode;
    opt.palette.setColor(foregroundRole(), tabTextColor(i));
    p.drawControl(QStyle::CE_TabBarTab, opt);
  };
  const int right = FOffset + std::min(avail, e->rect().right() + 1);
  // Only tabs that start before the right end of both the shown part and the repainted area are
  // drawn, so the cost follows what is in sight, not the tab count.
  for (int i = first; i < n && FEdges[static_cast<std::size_t>(i)] < right; ++i)
    if (i != current) draw(i);
  // The active tab overlaps its neighbours: drawn last.
  if (current >= 0 && current < n) draw(current);
}

void TPageTabBar::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // Only a left click selects, and it does so before the press is passed on, so an OnMouseDown
  // handler already sees the new page; every button is passed on in the control's coordinates.
  if (e->button() == Qt::LeftButton) SelectByUser(tabAt(at));
  e->accept();
  const QPoint p = mapTo(FPc, at);
  FPc->MouseDown(e->button(), p.x(), p.y());
}

void TPageTabBar::mouseMoveEvent(QMouseEvent* e) {
  const int hover = tabAt(e->position().toPoint());
  if (hover == FHover) return;
  // The old and the new hovered tab are both repainted; -1 repaints nothing.
  TabChanged(FHover);
  FHover = hover;
  TabChanged(FHover);
}

void TPageTabBar::leaveEvent(QEvent*) {
  TabChanged(FHover);
  FHover = -1;
}

void TPageTabBar::wheelEvent(QWheelEvent* e) {
  // The vertical wheel is used when it moved, else the horizontal one; turning away from the user
  // selects the previous tab, and the ends do not wrap.
  const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
  if (delta == 0) return;
  SelectByUser(std::clamp(currentIndex() + (delta > 0 ? -1 : 1), 0, count() - 1));
  e->accept();
}

void TPageTabBar::keyPressEvent(QKeyEvent* e) {
  if (ContextMenuKey(this, e)) return;
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
    // Left and Right stop at the ends, unlike Ctrl+Tab in SwitchPageKey, which wraps round.
    SelectByUser(std::clamp(currentIndex() + (e->key() == Qt::Key_Left ? -1 : 1), 0, count() - 1));
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TPageTabBar::contextMenuEvent(QContextMenuEvent* e) {
  // A right click has gone to the page control already. The Menu key and Shift+F10 go there
  // too, as a right click on the tab in front.
  if (e->reason() == QContextMenuEvent::Mouse || currentIndex() < 0) return e->ignore();
  const QPoint at = tabRect(currentIndex()).bottomLeft();
  const QPoint p = mapTo(FPc, at);
  // The control's MouseDown receives the active tab's bottom left corner, in the control's
  // coordinates, as if the tab had been right-clicked there.
  RightClickFromKeyboard(mapToGlobal(at), [&] { FPc->MouseDown(Qt::RightButton, p.x(), p.y()); });
  e->accept();
}

void TPageTabBar::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // Assistive technology follows the focus on to the tab in front, so that the row says which
  // it is; told once the row's own focus has been told, which comes after this event.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (TTabSheet* page = FPc->ActivePage()) TabsAccessible::CurrentChanged(this, page);
      },
      Qt::QueuedConnection);
}

void TPageTabBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  EnsureLayout();
  // A new width can show or hide the buttons and change the offset's limit; the active tab is then
  // kept in sight.
  PlaceButtons();
  MakeVisible(currentIndex());
}

void TPageTabBar::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    // A font or style change invalidates every cached size: the row height and each tab's width.
    FTabHeight = -1;
    for (TTabSheet* page : FPc->FPages) page->FTabWidth = -1;
    FDirty = true;
    updateGeometry();
    update();
  }
}

// ---------------------------------------------------------------- the page control

struct TPageControl::TFrame {
  // Rectangles the style computes for the row, the page contents and the frame, with the option
  // that gave them, reused by paintEvent.
  QRect bar, contents, panel;
  QStyleOptionTabWidgetFrame option;
};

TPageControl::TPageControl(QWidget* parent) : QWidget(parent) {
  FBar = new TPageTabBar(this);
  // The tab text colour starts as the control's window text colour.
  FTabColour = palette().color(QPalette::WindowText);
  setFocusPolicy(Qt::TabFocus);
  // Focus given to the control goes to the tab row.
  setFocusProxy(FBar);
}

TPageControl::~TPageControl() {
  // The pages go first, while the row and the list they leave are still whole.
  FDestroying = true;
  // Pages are deleted here, before QWidget's destructor deletes the remaining children, the tab
  // row among them.
  const std::vector<TTabSheet*> pages = FPages;
  FPages.clear();
  for (TTabSheet* page : pages) delete page;
}

TTabSheet* TPageControl::Pages(int i) const {
  return i >= 0 && i < PageCount() ? FPages[static_cast<std::size_t>(i)] : nullptr;
}

std::string TPageControl::ActiveCaption() const {
  const TTabSheet* page = ActivePage();
  return page ? page->Caption() : std::string();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page of another control is ignored; a program change does not fire OnChange.
  if (page && page->FPageControl == this) SetCurrent(page->FIndex, false);
}

void TPageControl::SetActivePageIndex(int i) {
  if (i >= 0 && i < PageCount()) SetCurrent(i, false);
}

void TPageControl::SetTabFontColour(const QColor& c) {
  FTabColour = c;
  FBar->update();
}

void TPageControl::setDocumentMode(bool on) {
  FDocumentMode = on;
  LayoutChildren();
  update();
}

TPageControl::TFrame TPageControl::Frame() const {
  TFrame f;
  QStyleOptionTabWidgetFrame& o = f.option;
  o.initFrom(this);
  o.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  o.shape = QTabBar::RoundedNorth;
  QSize bar = FBar->sizeHint();
  // In document mode the row is as wide as the control.
  if (FDocumentMode) bar.setWidth(width());
  o.tabBarSize = bar;
  o.rect = rect();
  // visualRect mirrors each style rectangle for right-to-left layouts.
  f.bar = QStyle::visualRect(o.direction, o.rect, style()->subElementRect(QStyle::SE_TabWidgetTabBar, &o, this));
  o.tabBarRect = f.bar;
  QRect selected = FBar->tabRect(FCurrent);
  // The active tab's place is given in the control's coordinates, for styles that shape the frame
  // around it.
  selected.translate(f.bar.topLeft());
  o.selectedTabRect = selected;
  f.contents =
      QStyle::visualRect(o.direction, o.rect, style()->subElementRect(QStyle::SE_TabWidgetTabContents, &o, this));
  f.panel = QStyle::visualRect(o.direction, o.rect, style()->subElementRect(QStyle::SE_TabWidgetTabPane, &o, this));
  return f;
}

// Recomputed on every call from the current size; nothing is cached.
QRect TPageControl::PageArea() const { return Frame().contents; }

int TPageControl::PageAt(int x, int y) const {
  // The row's own coordinates are needed by tabAt, so the point is mapped from the control to the
  // row.
  const QPoint at = FBar->mapFrom(this, QPoint(x, y));
  return FBar->tabAt(at);
}

void TPageControl::LayoutChildren() {
  const TFrame f = Frame();
  // The row takes the control's width; tabs that do not fit scroll.
  FBar->setGeometry(f.bar.x(), f.bar.y(), width() - f.bar.x(), f.bar.height());
  // Only the shown page follows the control's size; SetCurrent sizes a page when it is shown.
  if (TTabSheet* page = ActivePage()) page->setGeometry(f.contents);
}

void TPageControl::AddPage(TTabSheet* page) {
  // A new page takes the next index and starts hidden; the first page added becomes the active
  // one.
  page->FIndex = PageCount();
  FPages.push_back(page);
  page->setVisible(false);
  FBar->TabsChanged();
  if (FCurrent < 0) SetCurrent(page->FIndex, false);
}

void TPageControl::RemovePage(TTabSheet* page) {
  const int i = page->FIndex;
  // A stale index or a page not in this list is ignored.
  if (i < 0 || i >= PageCount() || FPages[static_cast<std::size_t>(i)] != page) return;
  FPages.erase(FPages.begin() + i);
  page->FIndex = -1;
  Renumber(i, PageCount());
  FBar->TabsChanged();
  TabsAccessible::TabRemoved(FBar, page);
  if (i < FCurrent) {
    --FCurrent;  // the same page, one place to the left
    emit currentChanged(FCurrent);
  } else if (i == FCurrent) {
    // The tab to the right takes the place; the last tab's left neighbour when it was last.
    FCurrent = -1;
    if (PageCount() > 0) SetCurrent(std::min(i, PageCount() - 1), false);
    else emit currentChanged(-1);
  }
}

void TPageControl::MovePage(int from, int to) {
  // Both indexes must be valid; SetPageIndex checks them. Only the pages between them are
  // renumbered.
  TTabSheet* page = FPages[static_cast<std::size_t>(from)];
  FPages.erase(FPages.begin() + from);
  FPages.insert(FPages.begin() + to, page);
  Renumber(std::min(from, to), std::max(from, to) + 1);
  // The active page stays the active page, wherever it moved.
  if (FCurrent == from) FCurrent = to;
  else if (from < FCurrent && FCurrent <= to) --FCurrent;
  else if (to <= FCurrent && FCurrent < from) ++FCurrent;
  FBar->TabsChanged();
}

void TPageControl::Renumber(int from, int to) {
  for (int i = from; i < to && i < PageCount(); ++i) FPages[static_cast<std::size_t>(i)]->FIndex = i;
}

void TPageControl::SetCurrent(int i, bool fromUser) {
  // An invalid or unchanged index does nothing and emits nothing.
  if (i < 0 || i >= PageCount() || i == FCurrent) return;
  TTabSheet* old = ActivePage();
  FCurrent = i;
  TTabSheet* page = ActivePage();
  // Hidden pages are not resized with the control, so the page is sized from PageArea before it
  // shows.
  page->setGeometry(PageArea());
  page->setVisible(true);
  if (old) {
    // Focus inside the page that goes moves to the page control, as a tab widget does.
    const bool hadFocus = old->isAncestorOf(QApplication::focusWidget());
    old->setVisible(false);
    if (hadFocus) FBar->setFocus();
  }
  FBar->MakeVisible(i);
  FBar->update();
  update();
  TabsAccessible::CurrentChanged(FBar, page);
  emit currentChanged(i);
  // OnChange fires only for user changes, after currentChanged.
  if (fromUser && OnChange) guard::Run(OnChange);
}

void TPageControl::paintEvent(QPaintEvent*) {
  // Document mode draws no frame around the pages.
  if (FDocumentMode) return;
  const TFrame f = Frame();
  QStylePainter p(this);
  QStyleOptionTabWidgetFrame o = f.option;
  o.rect = f.panel;
  p.drawPrimitive(QStyle::PE_FrameTabWidget, o);
}

void TPageControl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutChildren();
}

void TPageControl::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  LayoutChildren();
}

void TPageControl::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) LayoutChildren();
}

void TPageControl::mousePressEvent(QMouseEvent* e) {
  const auto p = e->position().toPoint();
  // The press is accepted so it does not travel on to the parent.
  e->accept();
  MouseDown(e->button(), p.x(), p.y());
}

bool TPageControl::SwitchPageKey(QKeyEvent* e) {
  if (!(e->modifiers() & Qt::ControlModifier)) return false;
  int step = 0;
  if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_PageDown) step = 1;
  if (e->key() == Qt::Key_Backtab || e->key() == Qt::Key_PageUp) step = -1;
  // Ctrl+Shift+Tab may arrive as Backtab or as Tab with Shift; both step back.
  if (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ShiftModifier)) step = -1;
  if (step == 0 || PageCount() == 0) return false;
  // Adding the count keeps the modulo positive: with five pages, stepping back from page 0 gives
  // (0 - 1 + 5) % 5 = 4, the last page.
  SetCurrent((FCurrent + step + PageCount()) % PageCount(), true);
  e->accept();
  return true;
}

void TPageControl::keyPressEvent(QKeyEvent* e) {
  if (!SwitchPageKey(e)) QWidget::keyPressEvent(e);
}

void TPageControl::MouseDown(Qt::MouseButton b, int x, int y) {
  // Runs the handler through guard::Run, and only when one is set.
  if (OnMouseDown) guard::Run([&] { OnMouseDown(b, x, y); });
}
