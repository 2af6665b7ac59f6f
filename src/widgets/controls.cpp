#include "widgets/controls.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "widgets/guitext.h"
#include "platform/guard.h"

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

void CentreOnScreen(QWidget* w) {
  if (const QScreen* s = QGuiApplication::primaryScreen()) CentreOver(w, s->availableGeometry());
}

void CentreOver(QWidget* w, const QRect& area) {
  // The frame, where the window manager has put one already, is part of what must fit.
  const QSize size = w->isVisible() ? w->frameGeometry().size() : w->size();
  QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
  const QScreen* s = QGuiApplication::screenAt(area.center());
  if (!s) s = QGuiApplication::primaryScreen();
  if (s) {
    const QRect work = s->availableGeometry();
    at.setX(std::max(work.left(), std::min(at.x(), work.right() + 1 - size.width())));
    at.setY(std::max(work.top(), std::min(at.y(), work.bottom() + 1 - size.height())));
  }
  w->move(at);
}

void ShowCentred(QWidget* w) {
  if (!w->isVisible()) CentreOnScreen(w);
  w->show();
  w->raise();
  w->activateWindow();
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
