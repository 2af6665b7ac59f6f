// TAnnouncer: short texts told to assistive technology wherever the keyboard is, such as the
// new lines of the conversation in front while the user types in the input line. A screen
// reader (Orca) speaks a notification when it comes into view, flashes it on a braille display
// and keeps it in its list of notifications, whatever has the focus; text changed in another
// object it speaks only for the focused one. So the announcer is a notification of no size in
// its window, nothing of it to be seen, that is shown anew with a label holding each text.
//
// What is announced in one event-loop turn is told once, when the turn is over; a burst of
// more than anyone can listen to is told by its last lines. Nothing is done while no
// assistive technology listens.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

class TAnnouncer : public QWidget {
  Q_OBJECT

 public:
  explicit TAnnouncer(QWidget* parent);

  // The most characters told at once (spoken, about a minute): of a burst, the last lines that
  // fit, a last line longer than that by its end. A chat view read as a terminal tells what
  // arrives at its caret within the same amount.
  static constexpr qsizetype kToldAtMost = 1000;

  // Tells Text (one or more lines; line breaks at its end count for nothing) once this turn is
  // over, after what was announced before in the turn.
  void Announce(const QString& Text);
  // What was told last.
  QString Told() const;

 protected:
  bool event(QEvent* e) override;

 private:
  void Tell();

  QLabel* FLabel;
  QString FPending;
  bool FScheduled = false;
};
