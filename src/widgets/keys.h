// Keys every window of the program honours the same way, so that nothing needs the mouse:
// Escape closes a window as its Cancel does, and a control's context menu opens from the
// keyboard (the Menu key, Shift+F10) as with a right click.
#pragma once

#include <QPoint>
#include <functional>

class QKeyEvent;
class QWidget;

// Escape anywhere in Window (a menu or a drop-down list open in it closes first) runs Cancel.
void CancelOnEscape(QWidget* Window, std::function<void()> Cancel);

// Shift+F10 asks for the context menu, as the Menu key does (Qt turns the Menu key into a
// context-menu event of reason Keyboard itself): sends w such an event. True when e was Shift+F10.
bool ContextMenuKey(QWidget* w, QKeyEvent* e);

// Runs a control's right-click handler for a context menu asked for from the keyboard; a menu
// the handler opens at ContextMenuPoint() opens at At (global coordinates), the place of the
// control's current item, not where the mouse pointer happens to be.
void RightClickFromKeyboard(const QPoint& At, const std::function<void()>& RightClick);
// Where a context menu opens: the point RightClickFromKeyboard names while its handler runs,
// otherwise the mouse pointer.
QPoint ContextMenuPoint();
// Whether the right click being handled came from the keyboard (RightClickFromKeyboard).
bool RightClickIsFromKeyboard();
