#include "widgets/toolbar.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <algorithm>

#include "widgets/formscale.h"

namespace {

// Design pixels: the row's margin and the width of a divider.
constexpr int kMargin = 2;
constexpr int kDividerWidth = 4;

// A tool button that the keyboard reaches: Tab stops on it (a click leaves the focus where it
// was), and Enter clicks it as Space does.
class TToolButton : public QToolButton {
 public:
  explicit TToolButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      e->accept();
      click();
      return;
    }
    QToolButton::keyPressEvent(e);
  }
};

}  // namespace

TToolBar::TToolBar(QWidget* parent) : QWidget(parent) {
  FChevron = new TToolButton(this);
  FChevron->setObjectName("ToolBarChevron");
  FChevron->setText(QStringLiteral("\u00BB"));
  FChevron->setToolTip(QStringLiteral("More buttons"));
  FChevron->setAccessibleName(QStringLiteral("More buttons"));
  FMenu = new QMenu(FChevron);
  FMenu->setObjectName("ToolBarChevronMenu");
  // The menu opens below the chevron (a menu set on the button would add an arrow beside it).
  connect(FChevron, &QToolButton::clicked, this, [this] {
    FillMenu();
    FMenu->popup(FChevron->mapToGlobal(QPoint(0, FChevron->height())));
  });
  FChevron->hide();
}

QToolButton* TToolBar::AddButton(const char* name, const QString& caption, const QString& hint) {
  auto* b = new TToolButton(this);
  b->setObjectName(name);
  b->setText(caption);
  if (!hint.isEmpty()) b->setToolTip(hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The chevron comes after the buttons in the Tab order.
  QWidget::setTabOrder(b, FChevron);
  // A hidden button's own mnemonic does not fire: while the button is out of the row, a
  // shortcut of the row (which is shown) clicks it instead.
  QShortcut* mnemonic = nullptr;
  const QKeySequence keys = QKeySequence::mnemonic(caption);
  if (!keys.isEmpty()) {
    mnemonic = new QShortcut(keys, this);
    mnemonic->setContext(Qt::WindowShortcut);
    mnemonic->setEnabled(false);
    QPointer<QToolButton> target(b);
    connect(mnemonic, &QShortcut::activated, this, [target] {
      if (target && target->isEnabled()) target->click();
    });
  }
  FItems.push_back({b, true, mnemonic});
  Relayout();
  return b;
}

void TToolBar::AddSeparator() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  FItems.push_back({line, false});
  Relayout();
}

void TToolBar::SetBounds(int left, int top, int width, int height) {
  formscale::SetBounds(this, left, top, width, height);
}

std::vector<QToolButton*> TToolBar::HiddenButtons() const { return FHidden; }

void TToolBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}

bool TToolBar::event(QEvent* e) {
  const bool r = QWidget::event(e);
  switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutRequest: Relayout(); break;
    default: break;
  }
  return r;
}

void TToolBar::Relayout() {
  if (FInLayout) return;
  FInLayout = true;
  const int margin = formscale::X(this, kMargin), vmargin = formscale::Y(this, kMargin);
  const int rowHeight = std::max(0, height() - 2 * vmargin);
  auto sizeOf = [&](const TItem& it) {
    if (!it.Button) return QSize(formscale::X(this, kDividerWidth), rowHeight);
    const QWidget* w = it.Widget;
    QSize s = w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    // A button without a fixed height fills the row.
    if (w->minimumHeight() == 0) s.setHeight(std::max(s.height(), rowHeight));
    return s;
  };
  int total = margin;
  for (const TItem& it : FItems) total += sizeOf(it).width();
  const bool overflow = total > width() - margin;
  const int end = width() - margin - (overflow ? FChevron->sizeHint().width() : 0);

  FHidden.clear();
  int x = margin;
  bool out = false;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const TItem& it = FItems[i];
    const QSize s = sizeOf(it);
    if (!out && x + s.width() > end) out = true;
    // A divider stays only between two buttons of the row.
    if (!out && !it.Button) {
      const bool nextFits = i + 1 < FItems.size() && x + s.width() + sizeOf(FItems[i + 1]).width() <= end;
      if (!nextFits) out = true;
    }
    if (it.Mnemonic) it.Mnemonic->setEnabled(out);
    if (out) {
      it.Widget->hide();
      if (it.Button) FHidden.push_back(static_cast<QToolButton*>(it.Widget));
      continue;
    }
    it.Widget->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
    it.Widget->show();
    x += s.width();
  }
  if (overflow) {
    const QSize c = FChevron->sizeHint();
    const int h = std::max(c.height(), rowHeight);
    FChevron->setGeometry(width() - margin - c.width(), (height() - h) / 2, c.width(), h);
  }
  FChevron->setVisible(!FHidden.empty());
  FInLayout = false;
}

void TToolBar::FillMenu() {
  FMenu->clear();
  for (QToolButton* b : FHidden) {
    QAction* a = FMenu->addAction(b->icon(), b->text().isEmpty() ? b->toolTip() : b->text());
    a->setToolTip(b->toolTip());
    QPointer<QToolButton> target(b);
    connect(a, &QAction::triggered, this, [target] {
      if (target) target->click();
    });
  }
}
