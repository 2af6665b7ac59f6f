#include "client/apphints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

namespace apphints {

namespace {

int HidePause = -1;
int Pause = -1;

// The program's style: the platform's own, with the tool-tip delays of the program.
class THintStyle : public QProxyStyle {
 public:
  explicit THintStyle(const QString& base) : QProxyStyle(base) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ToolTip_WakeUpDelay && Pause >= 0) return Pause;
    // A tip shown keeps the next one awake for as long as a tip stays up.
    if (hint == SH_ToolTip_FallAsleepDelay && HidePause >= 0) return HidePause;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// No style hint says how long a tip stays: Qt takes it from the widget's tool-tip duration and
// otherwise from the text's length. Tips of widgets without a duration of their own are shown
// here with the program's.
class TTipDuration : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !o->isWidgetType() || HidePause < 0) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w->toolTip().isEmpty() || w->toolTipDuration() >= 0) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), w->toolTip(), w, QRect(), HidePause);
    return true;
  }
};

QPointer<TTipDuration> Filter;

}  // namespace

void SetHintTiming(int HintHidePause, int HintPause) {
  HidePause = HintHidePause;
  Pause = HintPause;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  if (!dynamic_cast<THintStyle*>(QApplication::style()))
    QApplication::setStyle(new THintStyle(QApplication::style()->name()));
  if (!Filter) {
    Filter = new TTipDuration(app);
    app->installEventFilter(Filter);
  }
}

}  // namespace apphints
