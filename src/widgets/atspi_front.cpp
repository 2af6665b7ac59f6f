#include "widgets/atspi_front.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "widgets/memo_accessible.h"

namespace atspifront {

namespace {

// Where Qt's bridge puts its adaptor: the connection to the accessibility bus it opens, and
// the path under which every accessible object of the program is answered.
const char* const kConnection = "a11y";
const char* const kAccessiblePath = "/org/a11y/atspi/accessible";
// Of a text that is not the chat view, the most offsets measured for one range: a range over
// more is measured at as many offsets spread over it.
constexpr int kMeasuredAtMost = 4096;
// AT-SPI's coordinate types: relative to the screen, or to the window.
constexpr uint kCoordWindow = 1;

// The object a path names, as Qt's adaptor finds it: "<kAccessiblePath>/<id>".
QAccessibleInterface* InterfaceOf(const QString& path) {
  const QString prefix = QLatin1String(kAccessiblePath) + QLatin1Char('/');
  if (!path.startsWith(prefix)) return nullptr;
  bool ok = false;
  const QAccessible::Id id = path.mid(prefix.size()).toUInt(&ok);
  return ok ? QAccessible::accessibleInterface(id) : nullptr;
}

// The window that holds an object, as Qt's adaptor finds it for window coordinates (none: the
// screen's).
QRect WindowRect(QAccessibleInterface* i) {
  for (QAccessibleInterface* p = i; p; p = p->parent())
    if (p->role() == QAccessible::Window) return p->rect();
  return {};
}

QRect RangeExtents(QAccessibleInterface* i, int start, int end) {
  if (auto* memo = dynamic_cast<TMemoAccessible*>(i)) return memo->RangeRect(start, end);
  QAccessibleTextInterface* t = i->textInterface();
  const int count = t->characterCount();
  if (end == -1) end = count;
  start = std::clamp(start, 0, count);
  end = std::clamp(end, 0, count);
  if (end <= start) return {};
  // Every offset from the first to the last, as Qt measures them; of a longer range, as many
  // offsets spread evenly over it, and the last.
  const int64_t span = int64_t{end} - start;
  const int64_t step = std::max<int64_t>(1, span / kMeasuredAtMost);
  QRect r;
  for (int64_t o = start; o <= end; o += step) r |= t->characterRect(static_cast<int>(o));
  return r | t->characterRect(end);
}

class TFront : public QDBusVirtualObject {
 public:
  explicit TFront(QDBusVirtualObject* Adaptor) : FAdaptor(Adaptor) {}

  QString introspect(const QString& path) const override { return FAdaptor ? FAdaptor->introspect(path) : QString(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() == QDBusMessage::MethodCallMessage && message.member() == QLatin1String("GetRangeExtents") &&
        message.interface() == QLatin1String("org.a11y.atspi.Text") && message.arguments().size() == 3) {
      QAccessibleInterface* i = InterfaceOf(message.path());
      if (i && i->isValid() && i->textInterface()) {
        const QList<QVariant> args = message.arguments();
        QRect r = RangeExtents(i, args[0].toInt(), args[1].toInt());
        if (args[2].toUInt() == kCoordWindow && !r.isNull()) r.translate(-WindowRect(i).topLeft());
        connection.send(message.createReply(QList<QVariant>{r.x(), r.y(), r.width(), r.height()}));
        return true;
      }
    }
    return FAdaptor && FAdaptor->handleMessage(message, connection);
  }

 private:
  QPointer<QDBusVirtualObject> FAdaptor;
};

// Puts a front before the adaptor on the bus, unless one is there; false while the adaptor is
// not (yet) there.
bool PutInFront() {
  QDBusConnection bus{QLatin1String(kConnection)};
  if (!bus.isConnected()) return false;
  QObject* there = bus.objectRegisteredAt(QLatin1String(kAccessiblePath));
  if (dynamic_cast<TFront*>(there)) return true;
  auto* adaptor = qobject_cast<QDBusVirtualObject*>(there);
  if (!adaptor) return false;
  auto* front = new TFront(adaptor);
  front->setParent(adaptor);  // goes with the adaptor
  bus.unregisterObject(QLatin1String(kAccessiblePath));
  if (bus.registerVirtualObject(QLatin1String(kAccessiblePath), front, QDBusConnection::SubPath)) return true;
  // The path could not be taken: the adaptor answers as before.
  delete front;
  bus.registerVirtualObject(QLatin1String(kAccessiblePath), adaptor, QDBusConnection::SubPath);
  return false;
}

// Tries once the turn is over (the bridge makes its adaptor after telling that it is on), and
// a few times more while the adaptor is not there.
void PutInFrontSoon(int Tries) {
  QTimer::singleShot(Tries == 0 ? 0 : 200, QCoreApplication::instance(), [Tries] {
    if (!QAccessible::isActive() || PutInFront() || Tries >= 25) return;
    PutInFrontSoon(Tries + 1);
  });
}

class TObserver : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (active) PutInFrontSoon(0);
  }
};

}  // namespace

void Install() {
  if (!QCoreApplication::instance()) return;
  static TObserver observer;
  static const bool installed = (QAccessible::installActivationObserver(&observer), true);
  (void)installed;
  if (QAccessible::isActive()) PutInFrontSoon(0);
}

}  // namespace atspifront
