// Small widgets with the classic component surface: byte-string texts, bounds set in design
// pixels (grown with the form font, see formscale.h), and handlers that run inside the
// exception guard. Handlers fire for the user's actions only, never for changes the program
// makes.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "widgets/formscale.h"

// Key code of a key press the way a character message carries it: the typed character, or
// 8 (Backspace), 9 (Tab), 13 (Enter), 27 (Escape), 127 (Delete); 0 for keys without one.
int KeyPressCode(const class QKeyEvent* e);

// Hands the key code of e to OnKeyPress (when it has one and the handler is set); true when
// the handler set it to 0: e is then accepted and must go no further.
bool SwallowedByKeyPress(class QKeyEvent* e, const std::function<void(int& Key)>& OnKeyPress);

// Puts the frame of window w at FrameAt (screen coordinates), kept with the whole window inside
// the work area of the screen there: a window larger than the work area is made smaller (never
// below its minimum size; for a window that lays its controls out to its size), then moved in
// where it sticks out. Before the window manager has framed w, its frame is taken to be like
// that of the program's other windows; once the real frame is known, w is placed again where
// that one does not fit.
void PlaceInWorkArea(QWidget* w, QPoint FrameAt);
// Moves w to the centre of the primary screen's work area.
void CentreOnScreen(QWidget* w);
// Moves w so that its centre, frame included, is over the centre of area (in screen
// coordinates), kept inside the work area of the screen there as PlaceInWorkArea keeps it, but
// never made smaller: a window centred on a small one near the screen's edge is not cut by the
// edge. One larger than the work area starts at its top left.
void CentreOver(QWidget* w, const QRect& area);
// Shows a window and brings it to the front; one that was hidden is centred first.
void ShowCentred(QWidget* w);
// Gives the keyboard to the first control inside Container that Tab stops at (in the Tab
// order of its window), also while the window is not yet active: it has it once the window
// is. False when Container holds none.
bool FocusFirstField(QWidget* Container);

class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);
  std::string Text() const;
  void SetText(const std::string& text);
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  // Password fields show bullets and keep their text out of the clipboard.
  void SetPasswordChar(bool on) { setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }

  // A key press that carries a character (see KeyPressCode). Setting Key to 0 swallows it.
  std::function<void(int& Key)> OnKeyPress;
  // Every key press, before OnKeyPress. Setting Key to 0 swallows it.
  std::function<void(int& Key, Qt::KeyboardModifiers Shift)> OnKeyDown;
  // The input line of a chat: it takes text of any length (a QLineEdit stops at 32,767
  // characters), keeps a block put in at once (pasted, dropped) whole with its line breaks
  // until its owner takes the text, and drops a NUL where it is put in.
  void SetTakesBlocks(bool on);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void TextEdited(const QString& text);
  bool FTakesBlocks = false;
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(const QString& caption, QWidget* parent = nullptr);
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  std::function<void()> OnClick;
};

class TCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TCheckBox(const QString& caption, QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }
  // Sets the tick without running OnClick.
  void SetChecked(bool value) { setChecked(value); }
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  // The user toggled the box (mouse or keyboard).
  std::function<void()> OnClick;
  // A mouse button went down on the box.
  std::function<void(Qt::MouseButton Button)> OnMouseDown;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  int ItemIndex() const { return currentIndex(); }
  // An index outside the list selects nothing (-1).
  void SetItemIndex(int index);
  std::string Text() const;
  void AddItem(const std::string& item);
  void ClearItems() { clear(); }
  int Count() const { return count(); }
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  // The user chose an entry.
  std::function<void()> OnChange;
};

class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(const QString& caption, QWidget* parent = nullptr);
  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
};
