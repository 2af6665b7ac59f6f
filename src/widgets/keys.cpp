/*
 * Gives windows an Escape shortcut that runs a cancel handler, turns Shift+F10 into a keyboard
 * context-menu event, and runs right-click handlers with a keyboard menu point. That point lives
 * in one file-level optional, set only while RightClickFromKeyboard's handler runs and read by
 * ContextMenuPoint and RightClickIsFromKeyboard.
 */
#include "widgets/keys.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>
#include <optional>

#include "platform/guard.h"

void CancelOnEscape(QWidget* Window, std::function<void()> Cancel) {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), Window);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, Window, [Cancel = std::move(Cancel)] { guard::Run(Cancel); });
}

bool ContextMenuKey(QWidget* w, QKeyEvent* e) {
  if (e->key() != Qt::Key_F10 || (e->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier) return false;
  e->accept();
  // The point is the control's business: it opens the menu at its current item.
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), w->mapToGlobal(QPoint()), e->modifiers());
  QCoreApplication::sendEvent(w, &menu);
  return true;
}

namespace {
std::optional<QPoint> gKeyboardMenuPoint;
}  // namespace

void RightClickFromKeyboard(const QPoint& At, const std::function<void()>& RightClick) {
  // Restores the point there was before, so nested calls unwind in order and a later mouse click
  // does not read a stale keyboard point.
  struct Scope {
    std::optional<QPoint> was;
    ~Scope() { gKeyboardMenuPoint = was; }
  } scope{gKeyboardMenuPoint};
  gKeyboardMenuPoint = At;
  guard::Run(RightClick);
}

QPoint ContextMenuPoint() { return gKeyboardMenuPoint ? *gKeyboardMenuPoint : QCursor::pos(); }

bool RightClickIsFromKeyboard() { return gKeyboardMenuPoint.has_value(); }
