#include "widgets/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <utility>

#include "platform/guard.h"

namespace {

const QEvent::Type kTellEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("TAnnouncer") && object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
  return nullptr;
}

}  // namespace

TAnnouncer::TAnnouncer(QWidget* parent) : QWidget(parent), FLabel(new QLabel(this)) {
  static const bool installed = (QAccessible::installFactory(Factory), true);
  (void)installed;
  // The label keeps the text as it is ("<nick> ..." is no markup) and a screen reader reads it
  // as the notification's text.
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->setGeometry(0, 0, 0, 0);
  setGeometry(0, 0, 0, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Shown only to tell something.
  hide();
}

void TAnnouncer::Announce(const QString& Text) {
  if (!QAccessible::isActive()) return;
  qsizetype size = Text.size();
  while (size > 0 && Text[size - 1] == QLatin1Char('\n')) --size;
  if (size == 0) return;
  if (!FPending.isEmpty()) FPending += QLatin1Char('\n');
  FPending += QStringView(Text).left(size);
  // Of a burst only the end is told: what came before it is no longer needed (one character
  // more is kept, to see whether a line starts right after it).
  if (FPending.size() > 2 * kToldAtMost) FPending.remove(0, FPending.size() - kToldAtMost - 1);
  if (FScheduled) return;
  FScheduled = true;
  QCoreApplication::postEvent(this, new QEvent(kTellEvent));
}

QString TAnnouncer::Told() const { return FLabel->text(); }

bool TAnnouncer::event(QEvent* e) {
  if (e->type() == kTellEvent) {
    FScheduled = false;
    guard::Run([this] { Tell(); });
    return true;
  }
  return QWidget::event(e);
}

void TAnnouncer::Tell() {
  QString text = std::exchange(FPending, QString());
  if (text.isEmpty() || !QAccessible::isActive()) return;
  if (text.size() > kToldAtMost) {
    // From the first line that starts within the last kToldAtMost characters.
    const qsizetype from = text.size() - kToldAtMost;
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), from - 1);
    text.remove(0, lineBreak >= 0 ? lineBreak + 1 : from);
  }
  // A notification coming into view is what a screen reader speaks.
  hide();
  FLabel->setText(text);
  show();
}
