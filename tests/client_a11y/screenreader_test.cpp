// The client as a screen reader meets it: under a real X server with the AT-SPI accessibility
// bus switched on (scripts/with-x-server --atspi), a reader process (scripts/atspi-read, which
// walks the program's objects with libatspi as screen readers do) reads the chat text, the
// nick list, the URL list and the mention list back from the running client.
#include <QAccessible>
#include <QGuiApplication>
#include <fstream>

#include "client/chatmsgs.h"
#include "client_a11y/atspi_support.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"
#include "widgets/listview.h"
#include "widgets/memo.h"
#include "widgets/tabs.h"

namespace {

using namespace clienttest;
using a11ytest::Find;
using a11ytest::ReadThroughAtSpi;
using a11ytest::ScreenReaderTest;
using a11ytest::TNode;

// The names of the rows of the first list named Name that follow it in the tree.
std::vector<std::string> RowsOf(const std::vector<TNode>& nodes, const std::string& role, const std::string& name,
                                const std::string& rowRole) {
  std::vector<std::string> rows;
  bool in = false;
  for (const TNode& n : nodes) {
    if (!in) {
      in = n.role == role && n.name == name;
      continue;
    }
    if (n.role == rowRole) rows.push_back(n.name);
    else if (n.role == role || n.role == "text" || n.role == "page tab") break;
  }
  return rows;
}

// The text as a reader's line-by-line reading hears it: its lines (the rows of the view) one
// after another.
std::string ReadByLine(const TNode& n) {
  std::string r;
  for (const std::string& l : n.lines) r += l;
  return r;
}

bool HeardByLine(const TNode& n, const std::string& part) { return ReadByLine(n).find(part) != std::string::npos; }

// The server's welcome in the Status tab, a peer's line and the nick list in the channel tab,
// and the link and the mention the line carried in the URL and mention lists.
TEST_F(ScreenReaderTest, ReadsTheChatAsItArrives) {
  ClientSession S;
  {
    std::ofstream settings(S.WorkDir() + "/settings.qcf", std::ios::binary);
    settings << "[settings]\nMentionPresent=1\nURLHTTP=1\n";
  }
  ASSERT_NE(S.Start(), nullptr);
  const std::string me = Unique("reader");
  const std::string chan = "#" + Unique("spoken");
  RawPeer peer(Unique("talker"));
  ASSERT_TRUE(JoinedWithPeer(S, me, chan, peer));
  const std::string said = me + ": see http://www.example.org/r\xc3\xa9sum\xc3\xa9 for the caf\xc3\xa9";
  peer.Send("PRIVMSG " + chan + " :" + said);
  TMemo* memo = S.ChannelMemo(chan);
  ASSERT_NE(memo, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Contains(Unstamped(memo), "<" + peer.Nick() + "> " + said); }));
  ASSERT_TRUE(WaitUntil([&] { return S.ChannelList(chan)->Count() == 2; }));
  chatmsgs::frm_Chatmsgs->show();
  ASSERT_GT(chatmsgs::frm_Chatmsgs->lv_urltrack->Count(), 0);
  ASSERT_GT(chatmsgs::frm_Chatmsgs->memoMention->Lines.Count(), 0);

  const std::vector<TNode> nodes = ReadThroughAtSpi();
  ASSERT_FALSE(nodes.empty());

  // The chat views hold running text: to a reader they are terminals.
  const TNode* status = Find(nodes, "terminal", "Status");
  ASSERT_NE(status, nullptr) << "no terminal named Status";
  EXPECT_TRUE(status->Has("read-only") || !status->Has("editable"));
  EXPECT_TRUE(status->Has("multi-line"));
  EXPECT_TRUE(HeardByLine(*status, "Welcome to the Internet Relay Network")) << status->text;
  EXPECT_EQ(ReadByLine(*status), status->text) << "read line by line, the text is heard once";
  EXPECT_EQ(status->count, static_cast<int>(QString::fromStdString(status->text).size()));

  const TNode* channel = Find(nodes, "terminal", chan);
  ASSERT_NE(channel, nullptr) << "no terminal named " << chan;
  const std::string spoken = "<" + peer.Nick() + "> " + said;
  EXPECT_TRUE(HeardByLine(*channel, spoken)) << channel->text;
  EXPECT_EQ(ReadByLine(*channel), channel->text);
  EXPECT_NE(channel->text.find(spoken), std::string::npos);

  std::vector<std::string> nicks = RowsOf(nodes, "list", "Nick list of " + chan, "list item");
  std::sort(nicks.begin(), nicks.end());
  EXPECT_EQ(nicks, (std::vector<std::string>{"@" + me, peer.Nick()}));

  const TNode* mention = Find(nodes, "text", "User Mention");
  ASSERT_NE(mention, nullptr);
  EXPECT_TRUE(HeardByLine(*mention, said)) << mention->text;
  bool urlShown = false;
  for (const TNode& n : nodes) urlShown = urlShown || n.name.find("http://www.example.org/r\xc3\xa9sum\xc3\xa9") == 0;
  EXPECT_TRUE(urlShown) << "the URL list's row is not readable";
}

// Lines that arrive in one turn of the event loop are told to assistive technology as one
// insertion at the end of the text, holding the lines as shown, each with its line break; a
// burst of more text than anyone can hear read out is told by its last lines, as many as a
// notification tells. Other changes are told as the old text's length removed and the new text
// inserted.
struct TSeen {
  QAccessible::Event type;
  int at;
  QString removed, inserted;
  bool operator==(const TSeen& o) const {
    return type == o.type && at == o.at && removed == o.removed && inserted == o.inserted;
  }
};
std::ostream& operator<<(std::ostream& os, const TSeen& s) {
  return os << s.type << " at " << s.at << " -" << s.removed.size() << " +\"" << s.inserted.toStdString() << '"';
}
QObject* gWatched = nullptr;
std::vector<TSeen> gSeen;
void Record(QAccessibleEvent* e) {
  if (e->object() != gWatched) return;
  if (e->type() == QAccessible::TextInserted) {
    const auto* i = static_cast<QAccessibleTextInsertEvent*>(e);
    gSeen.push_back({e->type(), i->changePosition(), QString(), i->textInserted()});
  } else if (e->type() == QAccessible::TextRemoved) {
    const auto* r = static_cast<QAccessibleTextRemoveEvent*>(e);
    gSeen.push_back({e->type(), r->changePosition(), r->textRemoved(), QString()});
  } else if (e->type() == QAccessible::TextUpdated) {
    const auto* u = static_cast<QAccessibleTextUpdateEvent*>(e);
    gSeen.push_back({e->type(), u->changePosition(), u->textRemoved(), u->textInserted()});
  }
}

TEST_F(ScreenReaderTest, ArrivingLinesAreToldOncePerTurn) {
  TPageControl pc;
  auto* sheet = new TTabSheet(&pc, "#events");
  auto* memo = new TMemo(sheet);
  pc.show();
  memo->Lines.Add("first");
  WaitUntil([] { return false; }, 50);
  gWatched = memo;
  gSeen.clear();
  const auto before = QAccessible::installUpdateHandler(Record);
  memo->Lines.Add("one");
  memo->AddKeepScroll("\x02two\x02");
  memo->Lines.Add("three\r\nfour");
  EXPECT_TRUE(gSeen.empty()) << "told before the turn ended";
  WaitUntil([] { return !gSeen.empty(); }, 2000);
  WaitUntil([] { return false; }, 50);
  EXPECT_EQ(gSeen, (std::vector<TSeen>{{QAccessible::TextInserted, 6, "", "one\ntwo\nthree\nfour\n"}}));

  gSeen.clear();
  memo->Lines.SetText("log\n");
  memo->Lines.Add("after");
  WaitUntil([] { return !gSeen.empty(); }, 2000);
  memo->Lines.Clear();
  WaitUntil([] { return gSeen.size() >= 2; }, 2000);
  WaitUntil([] { return false; }, 50);
  EXPECT_EQ(gSeen, (std::vector<TSeen>{{QAccessible::TextUpdated, 0, QString(25, ' '), "log\nafter\n"},
                                       {QAccessible::TextRemoved, 0, QString(10, ' '), ""}}));

  gSeen.clear();
  memo->Lines.Add("first");
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += "\nburst line " + std::to_string(i) + " with some words in it";
  memo->Lines.Add(burst.substr(1));
  WaitUntil([] { return !gSeen.empty(); }, 2000);
  WaitUntil([] { return false; }, 50);
  QAccessible::installUpdateHandler(before);
  gWatched = nullptr;
  QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(memo)->textInterface();
  ASSERT_EQ(gSeen.size(), 1u);
  const TSeen told = gSeen[0];
  EXPECT_EQ(told.type, QAccessible::TextInserted);
  EXPECT_EQ(told.at + told.inserted.size(), t->characterCount()) << "the burst's last lines";
  EXPECT_EQ(t->text(told.at - 1, told.at), "\n") << "from the start of a line";
  EXPECT_EQ(t->text(told.at, t->characterCount()), told.inserted);
  EXPECT_LE(told.inserted.size(), 1000 + 1) << "as much as a notification tells, and a line break";
  EXPECT_GT(told.inserted.size(), 950);
  EXPECT_TRUE(told.inserted.endsWith("\nburst line 1999 with some words in it\n"));
}

}  // namespace
