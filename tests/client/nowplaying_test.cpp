// The media player report against a fake MPRIS player on a private session bus (its own
// dbus-daemon), end to end to a peer on ngircd.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>
#include <QThread>
#include <QVariantMap>
#include <algorithm>
#include <mutex>

#include "client/uCommon.h"
#include "platform/rtl.h"
#include "support/client/ClientHarness.h"
#include "sysinfo/NowPlaying.h"

namespace {

using clienttest::RawPeer;
using clienttest::Unique;
// Single control byte placed on both sides of "Playing:" in every expected report, so the tests
// compare the exact bytes the client sends to the channel.
const std::string B = "\x02";

// What the fake player answers; set by the test, read on the player's thread.
struct PlayerState {
  // Guards every field below: the test thread writes them in Set while the adaptor reads them on
  // the player's thread when a D-Bus property request arrives.
  std::mutex m;
  QString status = "Stopped";
  QStringList artist;
  QString title;
  // Length in microseconds, as MPRIS metadata carries it; Set turns seconds into this unit.
  qlonglong lengthUs = 0;
};

// QObject registered on the bus: it carries the adaptor as its child and holds a reference to the
// fixture's state, which lives as long as the fixture does.
class FakePlayer : public QObject {
  Q_OBJECT
 public:
  explicit FakePlayer(PlayerState& s) : state(s) {}
  PlayerState& state;
};

// Exposes three read-only properties under the MPRIS player interface; registering the FakePlayer
// with ExportAdaptors makes them readable over D-Bus.
class FakePlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(qlonglong Position READ Position)
 public:
  // Parenting to the player means the adaptor moves with it to the player's thread and is
  // destroyed with it by the deleteLater in StopPlayer.
  explicit FakePlayerAdaptor(FakePlayer* p) : QDBusAbstractAdaptor(p), player(p) {}
  QString PlaybackStatus() const {
    std::lock_guard<std::mutex> l(player->state.m);
    return player->state.status;
  }
  // Builds a fresh map under the lock on each read: artist as a string list, title, and length in
  // microseconds, using the xesam and mpris keys.
  QVariantMap Metadata() const {
    std::lock_guard<std::mutex> l(player->state.m);
    QVariantMap m;
    m["xesam:artist"] = player->state.artist;
    m["xesam:title"] = player->state.title;
    m["mpris:length"] = player->state.lengthUs;
    return m;
  }
  // Fixed at 42 seconds; none of the expected reports depend on the position.
  qlonglong Position() const { return 42000000; }

 private:
  FakePlayer* player;
};

class NowPlayingTest : public clienttest::ConnectedClientTest {
 protected:
  NowPlayingTest() : ConnectedClientTest("np") {}
  // Runs once for the suite: the daemon prints its address as the first output line, and the
  // environment variable points the client's session bus at it. If the daemon fails to start,
  // address stays empty and each SetUp fails its first assertion.
  static void SetUpTestSuite() {
    bus = new QProcess;
    bus->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus->waitForStarted(5000) || !bus->waitForReadyRead(5000)) return;
    address = QString::fromUtf8(bus->readLine()).trimmed();
    savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  }
  static void TearDownTestSuite() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    if (bus) {
      // With --nofork the daemon stays a child process, so it is killed here.
      bus->kill();
      bus->waitForFinished(5000);
      delete bus;
      bus = nullptr;
    }
  }
  void SetUp() override {
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon did not start";
    ConnectedClientTest::SetUp();
    if (HasFatalFailure()) return;
    chan = Unique("#np");
    ASSERT_TRUE(S.JoinChannel(chan));
    ASSERT_TRUE(peer.Connect());
    ASSERT_TRUE(peer.Join(chan));
  }
  void TearDown() override { StopPlayer(); }

  // The fake player on its own connection and thread, so the client's blocking calls find it
  // answering.
  void StartPlayer() {
    // The thread runs before the player is moved to it, so the adaptor can answer while the
    // client's call blocks the test thread.
    thread = new QThread;
    thread->start();
    player = new FakePlayer(state);
    new FakePlayerAdaptor(player);
    player->moveToThread(thread);
    // A separate named connection owns the player's service; StopPlayer reaches it again by the
    // name "fake-player".
    QDBusConnection c = QDBusConnection::connectToBus(address, "fake-player");
    ASSERT_TRUE(c.isConnected());
    ASSERT_TRUE(c.registerService("org.mpris.MediaPlayer2.quibotest"));
    ASSERT_TRUE(c.registerObject("/org/mpris/MediaPlayer2", player, QDBusConnection::ExportAdaptors));
  }
  void StopPlayer() {
    // TearDown calls this in every test, including ones that never started the player or already
    // stopped it.
    if (!thread) return;
    {
      // The block ends the local connection handle before disconnectFromBus is called.
      QDBusConnection c("fake-player");
      c.unregisterObject("/org/mpris/MediaPlayer2");
      c.unregisterService("org.mpris.MediaPlayer2.quibotest");
    }
    QDBusConnection::disconnectFromBus("fake-player");
    // Queued deletion runs on the player's own thread while its event loop still runs; quit and
    // wait come after it.
    QMetaObject::invokeMethod(player, "deleteLater");
    thread->quit();
    thread->wait();
    delete thread;
    thread = nullptr;
    player = nullptr;
  }
  void Set(const QString& status, const QStringList& artist, const QString& title, qlonglong seconds) {
    std::lock_guard<std::mutex> l(state.m);
    state.status = status;
    state.artist = artist;
    state.title = title;
    state.lengthUs = seconds * 1000000;
  }
  // Triggers the menu item and returns the text after "PRIVMSG <chan> :" of the first such line
  // the peer gets after index from, or "<nothing>" after 3000 ms.
  std::string Report() {
    const std::string to = "PRIVMSG " + chan + " :";
    const std::size_t from = peer.Lines().size();
    f->MenuAction("PlayerPlaying1")->trigger();
    if (!peer.WaitFor(to, from, 3000)) return "<nothing>";
    const std::string line = peer.Find(to, from);
    return line.substr(line.find(to) + to.size());
  }

  static QProcess* bus;
  static QString address;
  static QByteArray savedAddress;
  std::string chan;
  RawPeer peer{Unique("npeer")};
  PlayerState state;
  FakePlayer* player = nullptr;
  QThread* thread = nullptr;
};

QProcess* NowPlayingTest::bus = nullptr;
QString NowPlayingTest::address;
QByteArray NowPlayingTest::savedAddress;

TEST_F(NowPlayingTest, PlayingPausedStoppedAndNoPlayer) {
  // Lengths read as hours:minutes:seconds without padding: 185 s gives 3:5, 3725 s gives 1:2:5.
  // Artists are joined with ", ".
  EXPECT_EQ(Report(), B + "Playing:" + B + " MediaPlayer not running");
  StartPlayer();
  Set("Playing", {"Artist"}, "Song", 185);
  EXPECT_EQ(Report(), B + "Playing:" + B + " Artist - Song [3:5]");
  Set("Playing", {"A", "B"}, "Duet", 3725);
  EXPECT_EQ(Report(), B + "Playing:" + B + " A, B - Duet [1:2:5]");
  Set("Paused", {"Artist"}, "Song", 185);
  EXPECT_EQ(Report(), B + "Playing:" + B + " Artist - Song [Paused]");
  Set("Stopped", {"Artist"}, "Song", 185);
  EXPECT_EQ(Report(), B + "Playing:" + B + " MediaPlayer not running");
  StopPlayer();
  EXPECT_EQ(Report(), B + "Playing:" + B + " MediaPlayer not running");
}

TEST_F(NowPlayingTest, LineBreaksInATitleArriveAsOneMessage) {
  StartPlayer();
  // Each line-break byte becomes one space: "Band\r\nQUIT :x" shows as "Band  QUIT :x",
  // "Two\nLines" as "Two Lines", 61 s as [1:1].
  Set("Playing", {"Band\r\nQUIT :x"}, "Two\nLines", 61);
  const std::size_t from = peer.Lines().size();
  EXPECT_EQ(Report(), B + "Playing:" + B + " Band  QUIT :x - Two Lines [1:1]");
  const auto shown = clienttest::Unstamped(S.ChannelMemo(chan));
  EXPECT_NE(
      std::find(shown.begin(), shown.end(), "<" + Me + "> " + B + "Playing:" + B + " Band  QUIT :x - Two Lines [1:1]"),
      shown.end());
  // Nothing else arrived from the title's pieces.
  const std::string marker = Unique("marker");
  // The marker is sent after the report, so once it reaches the peer every line sent before it has
  // arrived as well.
  uCommon::SayToChannel(f->GetWindowIndex(rtl::LowerCase(chan), "Channel"), chan, Me, marker);
  ASSERT_TRUE(peer.WaitFor(marker, from));
  int messages = 0;
  for (std::size_t i = from; i < peer.Lines().size(); ++i)
    if (peer.Lines()[i].find(" PRIVMSG ") != std::string::npos) ++messages;
  // Two PRIVMSGs: the report and the marker, so no piece of the title went out as a command or
  // message of its own.
  EXPECT_EQ(messages, 2);
  EXPECT_TRUE(f->irc->IsConnected());
}

TEST_F(NowPlayingTest, ALongTitleArrivesWholeInPartsThatFitOneLine) {
  StartPlayer();
  std::string title;
  while (title.size() < 600) title += "Symphony No. " + std::to_string(title.size()) + " in \xc3\xa9 minor ";
  Set("Playing", {"Orchestra"}, QString::fromStdString(title), 61);
  const std::string report = B + "Playing:" + B + " Orchestra - " + title + " [1:1]";
  const std::size_t from = peer.Lines().size();
  f->MenuAction("PlayerPlaying1")->trigger();
  const std::string marker = Unique("marker");
  f->irc->PrivateMessage(chan, marker);
  ASSERT_TRUE(peer.WaitFor(" :" + marker, from));
  std::vector<std::string> parts;
  const std::string head = " PRIVMSG " + chan + " :";
  for (std::size_t i = from; i < peer.Lines().size(); ++i) {
    const std::string& l = peer.Lines()[i];
    // Each received line plus its CR LF must stay within the 512-byte IRC line limit.
    EXPECT_LE(l.size() + 2, 512u);
    const auto at = l.find(head);
    // Keeps the text of every channel PRIVMSG except the marker's.
    if (at != std::string::npos && l.find(marker) == std::string::npos) parts.push_back(l.substr(at + head.size()));
  }
  EXPECT_EQ(parts.size(), 2u);
  EXPECT_TRUE(clienttest::RebuildsText(report, parts));
  EXPECT_TRUE(f->irc->IsConnected());
}

}  // namespace

#include "nowplaying_test.moc"
