#include "widgets/controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <optional>

#include "platform/guard.h"
#include "widgets/guitext.h"

int KeyPressCode(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 127;
    default: break;
  }
  const QString t = e->text();
  if (t.isEmpty()) return 0;
  return t.at(0).unicode();
}

bool SwallowedByKeyPress(QKeyEvent* e, const std::function<void(int& Key)>& OnKeyPress) {
  int ch = KeyPressCode(e);
  if (ch == 0 || !OnKeyPress) return false;
  guard::Run([&] { OnKeyPress(ch); });
  if (ch != 0) return false;
  e->accept();
  return true;
}

namespace {

// The frame the window manager has put around w; none while it has none (or is not shown).
std::optional<QMargins> FrameOf(const QWidget* w) {
  if (!w->isVisible()) return std::nullopt;
  const QRect frame = w->frameGeometry(), inner = w->geometry();
  if (frame == inner) return std::nullopt;
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
}

// The frame w has or is going to have: its own, else that of another framed window of the
// program (the window manager frames them alike), else a title bar and borders as the style
// draws them.
QMargins ExpectedFrame(const QWidget* w) {
  if (const auto m = FrameOf(w)) return *m;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = other->windowType();
    if (other == w || (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)) continue;
    if (const auto m = FrameOf(other)) return *m;
  }
  const QStyle* st = w->style();
  const int border = st->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, w);
  return {border, st->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w) + border, border, border};
}

// The work area of the screen at a point (of the primary screen when none is there).
QRect WorkAreaAt(QPoint at) {
  const QScreen* s = QGuiApplication::screenAt(at);
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

bool FitsWorkArea(const QWidget* w) {
  const QRect frame = w->frameGeometry();
  return WorkAreaAt(frame.center()).contains(frame);
}

void KeepInWorkArea(QWidget* w, QPoint FrameAt, bool Shrink);

// Places a window again once the window manager has framed it, where the frame it was placed
// with was not the one it got and the window no longer fits.
class TFrameWatch : public QObject {
 public:
  static constexpr const char* kName = "FrameWatch";
  explicit TFrameWatch(QWidget* w) : QObject(w) {
    setObjectName(kName);
    w->installEventFilter(this);
  }
  static TFrameWatch* Of(QWidget* w) {
    auto* watch = static_cast<TFrameWatch*>(w->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
    return watch ? watch : new TFrameWatch(w);
  }
  bool Armed = false;
  bool Shrink = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Hide) Armed = false;
    if (!Armed || (e->type() != QEvent::Move && e->type() != QEvent::Resize)) return false;
    auto* w = static_cast<QWidget*>(o);
    if (!FrameOf(w)) return false;
    Armed = false;
    // Once the window system's move is over.
    QTimer::singleShot(0, w, [w, shrink = Shrink] {
      if (w->isVisible() && !FitsWorkArea(w)) KeepInWorkArea(w, w->frameGeometry().topLeft(), shrink);
    });
    return false;
  }
};

// Puts w's frame at FrameAt, moved into the work area of the screen there where it would stick
// out; with Shrink, w is first made no larger than the work area allows (not below its minimum).
void KeepInWorkArea(QWidget* w, QPoint FrameAt, bool Shrink) {
  const QMargins margins = ExpectedFrame(w);
  const QRect work = WorkAreaAt(QRect(FrameAt, w->size().grownBy(margins)).center());
  if (work.isEmpty()) return;
  if (Shrink) {
    const QSize size = w->size().boundedTo(work.size().shrunkBy(margins)).expandedTo(w->minimumSize());
    if (size != w->size()) w->resize(size);
  }
  const QSize frame = w->size().grownBy(margins);
  FrameAt.setX(std::max(work.left(), std::min(FrameAt.x(), work.right() + 1 - frame.width())));
  FrameAt.setY(std::max(work.top(), std::min(FrameAt.y(), work.bottom() + 1 - frame.height())));
  // Before its native window exists a move names the frame's place. After, it names the client
  // area's place as far as the frame is known, which it is not before the window manager has
  // framed the window: the native window is told that the frame goes there.
  w->move(FrameAt);
  if (w->testAttribute(Qt::WA_WState_Created))
    if (QWindow* handle = w->windowHandle()) handle->setFramePosition(FrameAt);
  if (!FrameOf(w)) {
    TFrameWatch* watch = TFrameWatch::Of(w);
    watch->Armed = true;
    watch->Shrink = Shrink;
  }
}

}  // namespace

void PlaceInWorkArea(QWidget* w, QPoint FrameAt) { KeepInWorkArea(w, FrameAt, true); }

void CentreOnScreen(QWidget* w) {
  if (const QScreen* s = QGuiApplication::primaryScreen()) CentreOver(w, s->availableGeometry());
}

void CentreOver(QWidget* w, const QRect& area) {
  const QSize frame = w->size().grownBy(ExpectedFrame(w));
  KeepInWorkArea(w, area.center() - QPoint(frame.width() / 2, frame.height() / 2), false);
}

void ShowCentred(QWidget* w) {
  if (!w->isVisible()) CentreOnScreen(w);
  w->show();
  w->raise();
  w->activateWindow();
}

bool FocusFirstField(QWidget* Container) {
  if (!Container) return false;
  const QWidget* window = Container->window();
  for (QWidget* w = Container->nextInFocusChain(); w && w != Container; w = w->nextInFocusChain()) {
    if (!Container->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() || !w->isVisibleTo(window)) continue;
    w->setFocus(Qt::OtherFocusReason);
    return true;
  }
  return false;
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  // Every way text gets in by the user's hand (keys, paste, middle click, drop, input method)
  // ends in textEdited; setText does not.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { TextEdited(text); });
}

void TEdit::SetTakesBlocks(bool on) {
  FTakesBlocks = on;
  setMaxLength(on ? std::numeric_limits<int>::max() : 32767);
}

void TEdit::TextEdited(const QString& text) {
  if (!FTakesBlocks || !text.contains(QChar(u'\0'))) return;
  const int caret = cursorPosition();
  const int before = static_cast<int>(text.left(caret).count(QChar(u'\0')));
  QString kept = text;
  kept.remove(QChar(u'\0'));
  setText(kept);
  setCursorPosition(caret - before);
}

std::string TEdit::Text() const { return guitext::FromQ(text()); }

void TEdit::SetText(const std::string& text) { setText(guitext::ToQ(text)); }

void TEdit::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  if (OnKeyDown) guard::Run([&] { OnKeyDown(key, e->modifiers()); });
  if (key == 0) {
    e->accept();
    return;
  }
  if (SwallowedByKeyPress(e, OnKeyPress)) return;
  QLineEdit::keyPressEvent(e);
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) guard::Run(OnClick);
  });
}

TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  connect(this, &QCheckBox::clicked, this, [this] {
    if (OnClick) guard::Run(OnClick);
  });
}

void TCheckBox::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) {
    const auto b = e->button();
    guard::Run([&] { OnMouseDown(b); });
  }
  QCheckBox::mousePressEvent(e);
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int) {
    if (OnChange) guard::Run(OnChange);
  });
}

void TComboBox::SetItemIndex(int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); }

std::string TComboBox::Text() const { return guitext::FromQ(currentText()); }

void TComboBox::AddItem(const std::string& item) { addItem(guitext::ToQ(item)); }

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}
