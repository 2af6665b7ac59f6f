/*
 * Finds MPRIS media players on the session bus and reports the track of one of them. QueryPlayer
 * lists the bus names, keeps those with the player prefix in sorted order and asks each for its
 * playback status. It then reads the chosen player's metadata and position. Every call blocks for
 * at most kCallTimeoutMs, and a failed call yields empty or zero facts rather than an error.
 */
#include "sysinfo/NowPlaying.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace NowPlaying {

namespace {

const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");

std::string Bytes(const QString& s) { return s.toUtf8().toStdString(); }

// One property of the player, or an invalid variant when the call fails or times out.
QVariant Property(const QDBusConnection& bus, const QString& service, const QString& name) {
  // Properties are read through the standard Get method with the player interface and the property
  // name; the value comes wrapped in a variant, which is unwrapped below.
  QDBusMessage m = QDBusMessage::createMethodCall(service, kPlayerPath, kPropsIface, QStringLiteral("Get"));
  m << kPlayerIface << name;
  const QDBusMessage reply = bus.call(m, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  QVariant v = reply.arguments().first();
  if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  return v;
}

QVariantMap Metadata(const QVariant& v) {
  QVariantMap map;
  // When the map arrives as an undecoded D-Bus argument it is demarshalled; otherwise the value is
  // read as a map.
  if (v.canConvert<QDBusArgument>()) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg >> map;
  } else {
    map = v.toMap();
  }
  return map;
}

QString Text(const QVariant& v) {
  // xesam:artist is a list of strings, so the artists are joined; a missing key gives an invalid
  // variant and an empty string.
  if (v.canConvert<QDBusArgument>()) {
    QStringList list;
    v.value<QDBusArgument>() >> list;
    return list.join(QStringLiteral(", "));
  }
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
  return v.toString();
}

// The session bus named by the environment now: a bus that was started (or changed) after the
// program gets used too. A connection that failed is dropped so the next report tries again.
QDBusConnection SessionBus() {
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty()) return QDBusConnection::sessionBus();
  const QString name = QStringLiteral("quibo-player-bus:") + address;
  // Asked again with the same name, Qt hands back the open connection, so each report does not
  // open a new one.
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  if (!bus.isConnected()) QDBusConnection::disconnectFromBus(name);
  return bus;
}

}  // namespace

TPlayerFacts QueryPlayer() {
  TPlayerFacts none;
  QDBusConnection bus = SessionBus();
  if (!bus.isConnected()) return none;
  QDBusMessage list =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  const QDBusMessage names = bus.call(list, QDBus::Block, kCallTimeoutMs);
  if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) return none;
  QStringList players;
  // The reply's first argument holds the string list of all bus names; only names with the player
  // prefix count.
  for (const QString& n : names.arguments().first().toStringList())
    if (n.startsWith(QStringLiteral("org.mpris.MediaPlayer2."))) players << n;
  // Sorted so the choice is stable: among several playing players the alphabetically first wins.
  players.sort();

  QString chosen;
  int state = kNotRunning;
  for (const QString& p : players) {
    // A player that fails to answer gives an empty status and is passed over; Stopped is never
    // chosen.
    const QString status = Property(bus, p, QStringLiteral("PlaybackStatus")).toString();
    if (status == QStringLiteral("Playing")) {
      chosen = p;
      state = kPlaying;
      break;
    }
    // Only the first paused player is kept, and a later Playing one still replaces it.
    if (status == QStringLiteral("Paused") && state == kNotRunning) {
      chosen = p;
      state = kPaused;
    }
  }
  if (state == kNotRunning) return none;

  TPlayerFacts f;
  f.State = state;
  const QVariantMap md = Metadata(Property(bus, chosen, QStringLiteral("Metadata")));
  f.Artist = Bytes(Text(md.value(QStringLiteral("xesam:artist"))));
  f.Title = Bytes(Text(md.value(QStringLiteral("xesam:title"))));
  // MPRIS times are in microseconds, so 215000000 becomes 215 seconds; a missing length gives 0.
  f.LengthSeconds = md.value(QStringLiteral("mpris:length")).toLongLong() / 1000000;
  f.PositionSeconds = Property(bus, chosen, QStringLiteral("Position")).toLongLong() / 1000000;
  return f;
}

}  // namespace NowPlaying
