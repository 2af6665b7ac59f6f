/*
 * Runs helper scripts that read this test process's accessibility tree over AT-SPI, always passing
 * the process id as the first argument. ReadThroughAtSpi runs one reader to its end and turns each
 * non-empty stdout line, a JSON object, into a TNode. THelper keeps a script running: requests are
 * written to its stdin and replies are read back one line at a time through NextLine and
 * NextObject. TKeyboard, TTextAsker and TNoticeWatcher wait for a "ready" line before use.
 * ScreenReaderTest::SetUp checks the X platform, an active accessibility bus and a running server
 * before each test.
 */
#include "client_a11y/atspi_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"

namespace a11ytest {

namespace {

std::string Str(const QJsonValue& v) { return v.toString().toStdString(); }

TNode NodeOf(const QJsonObject& o) {
  TNode n;
  n.role = Str(o["role"]);
  n.name = Str(o["name"]);
  n.text = Str(o["text"]);
  // -1 marks a missing "count", so that a real count of 0 stays distinguishable.
  n.count = o.contains("count") ? o["count"].toInt() : -1;
  for (const auto& l : o["lines"].toArray()) n.lines.push_back(Str(l));
  for (const auto& s : o["states"].toArray()) n.states.push_back(Str(s));
  return n;
}

QString Script(const char* name) { return QString::fromStdString(testsupport::ScriptsDir() + "/" + name); }

}  // namespace

std::vector<TNode> ReadThroughAtSpi() {
  QProcess reader;
  reader.setProgram(Script("atspi-read"));
  reader.setArguments({QString::number(QCoreApplication::applicationPid())});
  reader.start();
  // The EXPECTs do not stop the test: after a hang or a non-zero exit, whatever output was read is
  // still parsed.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000))
      << "the reader hangs";
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  std::vector<TNode> nodes;
  for (const QByteArray& line : reader.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) nodes.push_back(NodeOf(QJsonDocument::fromJson(line).object()));
  return nodes;
}

// Returns the first match, pointing into nodes, so it is valid only while that vector lives and is
// unchanged; nullptr if none matches.
const TNode* Find(const std::vector<TNode>& nodes, const std::string& role, const std::string& name) {
  for (const TNode& n : nodes)
    if (n.role == role && n.name == name) return &n;
  return nullptr;
}

THelper::THelper(const char* Script, const QStringList& Args) {
  FHelper.setProgram(a11ytest::Script(Script));
  // What goes wrong in the helper shows in the test's output.
  FHelper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The pid comes before the caller's arguments, matching what ReadThroughAtSpi passes to its
  // reader.
  FHelper.setArguments(QStringList{QString::number(QCoreApplication::applicationPid())} + Args);
  FHelper.start();
}

THelper::~THelper() {
  // Closing stdin lets the script end on its own; if it is still running after 5 s it is killed,
  // with up to 2 s more to finish.
  FHelper.closeWriteChannel();
  if (!testsupport::WaitUntil([&] { return FHelper.state() == QProcess::NotRunning; }, 5000)) {
    FHelper.kill();
    FHelper.waitForFinished(2000);
  }
}

std::string THelper::NextLine(int TimeoutMs) {
  // Returns an empty string on timeout or when the process has ended without a whole line left;
  // trimmed() drops the newline.
  testsupport::WaitUntil([&] { return FHelper.canReadLine() || FHelper.state() == QProcess::NotRunning; }, TimeoutMs);
  return FHelper.canReadLine() ? FHelper.readLine().trimmed().toStdString() : std::string();
}

QJsonObject THelper::NextObject(int TimeoutMs) {
  // An empty or unparsable line yields an empty object, which callers treat as the end.
  return QJsonDocument::fromJson(QByteArray::fromStdString(NextLine(TimeoutMs))).object();
}

TKeyboard::TKeyboard() : THelper("atspi-keys", {}) {
  FReady = NextLine(30000) == "ready";
  EXPECT_TRUE(FReady) << "scripts/atspi-keys did not start";
}

TNode TKeyboard::Press(const std::string& Keys) {
  FHelper.write((Keys + "\n").c_str());
  const std::string reply = NextLine(15000);
  EXPECT_FALSE(reply.empty()) << "no answer to " << Keys;
  // A reply without a "focus" object gives a default TNode.
  const QJsonValue focus = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object()["focus"];
  return focus.isObject() ? NodeOf(focus.toObject()) : TNode{};
}

TTextWatcher::TTextWatcher(const std::string& Name) : THelper("atspi-watch", {QString::fromStdString(Name)}) {}

QJsonObject TTextWatcher::NextOf(const QString& Event) {
  // Skips events of other kinds; the first empty object, from a timeout or the helper's end, stops
  // the search with an empty result.
  for (QJsonObject o; !(o = Next(5000)).isEmpty();)
    if (o["event"].toString() == Event) return o;
  return {};
}

TTextAsker::TTextAsker(const std::string& Name) : THelper("atspi-text", {QString::fromStdString(Name)}) {
  FReady = NextLine(30000) == "ready";
  EXPECT_TRUE(FReady) << "scripts/atspi-text found no text named " << Name;
}

QJsonObject TTextAsker::Ask(const std::string& Call) {
  FHelper.write((Call + "\n").c_str());
  return NextObject(60000);
}

TNoticeWatcher::TNoticeWatcher() : THelper("atspi-notices", {}) {
  FReady = NextLine(30000) == "ready";
  EXPECT_TRUE(FReady) << "scripts/atspi-notices did not start";
}

std::string TNoticeWatcher::Next(int TimeoutMs) {
  const QJsonObject o = NextObject(TimeoutMs);
  QStringList read;
  // An empty name is left out, so a notice with only labels reads as just the labels, one per
  // line.
  if (!o["name"].toString().isEmpty()) read << o["name"].toString();
  for (const auto& l : o["labels"].toArray()) read << l.toString();
  return read.join('\n').toStdString();
}

void ScreenReaderTest::SetUp() {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x-server --atspi";
  // The program joins the accessibility bus once the session bus has told it where it is.
  ASSERT_TRUE(testsupport::WaitUntil([] { return QAccessible::isActive(); }))
      << "no accessibility bus: run through scripts/with-x-server --atspi";
  ASSERT_GT(clienttest::ServerPort(), 0) << "ngircd did not start";
}

}  // namespace a11ytest
