#include "widgets/tabs.h"

#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

#include "widgets/guitext.h"
#include "platform/guard.h"

// The tab row: tells the page control which page changes come from the user.
class TPageTabBar : public QTabBar {
 public:
  explicit TPageTabBar(TPageControl* pc) : QTabBar(pc), FPc(pc) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    ++FPc->FUserInput;
    QTabBar::mousePressEvent(e);
    --FPc->FUserInput;
    const auto p = mapTo(FPc, e->position().toPoint());
    FPc->MouseDown(e->button(), p.x(), p.y());
  }
  void keyPressEvent(QKeyEvent* e) override {
    ++FPc->FUserInput;
    QTabBar::keyPressEvent(e);
    --FPc->FUserInput;
  }
  void wheelEvent(QWheelEvent* e) override {
    ++FPc->FUserInput;
    QTabBar::wheelEvent(e);
    --FPc->FUserInput;
  }

 private:
  TPageControl* FPc;
};

TTabSheet::TTabSheet(TPageControl* pageControl, const std::string& caption)
    : QWidget(pageControl), FPageControl(pageControl), FCaption(caption) {
  // UpdateTab gives the tab its text and colour.
  pageControl->addTab(this, QString());
  pageControl->UpdateTab(this);
}

TTabSheet::~TTabSheet() = default;

void TTabSheet::SetCaption(const std::string& caption) {
  FCaption = caption;
  FPageControl->UpdateTab(this);
}

void TTabSheet::SetHighlighted(bool on) {
  FHighlighted = on;
  FPageControl->UpdateTab(this);
}

int TTabSheet::PageIndex() const { return FPageControl->indexOf(const_cast<TTabSheet*>(this)); }

void TTabSheet::SetPageIndex(int index) {
  const int from = PageIndex();
  if (index < 0 || index >= FPageControl->count() || index == from) return;
  FPageControl->tabBar()->moveTab(from, index);
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new TPageTabBar(this));
  FTabColour = palette().color(QPalette::WindowText);
  connect(this, &QTabWidget::currentChanged, this, [this](int) {
    if (FUserInput > 0 && OnChange) guard::Run(OnChange);
  });
}

TTabSheet* TPageControl::Pages(int i) const { return qobject_cast<TTabSheet*>(widget(i)); }

TTabSheet* TPageControl::ActivePage() const { return qobject_cast<TTabSheet*>(currentWidget()); }

std::string TPageControl::ActiveCaption() const {
  const TTabSheet* page = ActivePage();
  return page ? page->Caption() : std::string();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page) setCurrentWidget(page);
}

void TPageControl::SetActivePageIndex(int i) {
  if (i >= 0 && i < count()) setCurrentIndex(i);
}

void TPageControl::SetTabFontColour(const QColor& c) {
  FTabColour = c;
  for (int i = 0; i < count(); ++i)
    if (auto* s = Pages(i)) UpdateTab(s);
}

void TPageControl::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  if (auto* s = Pages(index)) UpdateTab(s);
}

void TPageControl::UpdateTab(TTabSheet* sheet) {
  const int i = indexOf(sheet);
  if (i < 0) return;
  QString shown = guitext::ToQ(sheet->FCaption);
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  setTabText(i, shown);
  tabBar()->setTabTextColor(i, sheet->FHighlighted ? palette().color(QPalette::Highlight) : FTabColour);
}

void TPageControl::MouseDown(Qt::MouseButton b, int x, int y) {
  if (OnMouseDown) guard::Run([&] { OnMouseDown(b, x, y); });
}

void TPageControl::mousePressEvent(QMouseEvent* e) {
  QTabWidget::mousePressEvent(e);
  const auto p = e->position().toPoint();
  MouseDown(e->button(), p.x(), p.y());
}

QRect TPageControl::PageArea() const {
  QStyleOptionTabWidgetFrame opt;
  initStyleOption(&opt);
  const QRect r = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &opt, this);
  return QStyle::visualRect(opt.direction, opt.rect, r);
}
