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
  n.count = o.contains("count") ? o["count"].toInt() : -1;
  for (const auto& l : o["lines"].toArray()) n.lines.push_back(Str(l));
  for (const auto& s : o["states"].toArray()) n.states.push_back(Str(s));
  return n;
}

QString Script(const char* name) { return QString::fromStdString(testsupport::ScriptsDir() + "/" + name); }

// The next line the helper writes, read while the event loop runs; "" when none came in time.
std::string NextLine(QProcess& helper, int timeoutMs) {
  testsupport::WaitUntil(
      [&] { return helper.canReadLine() || helper.state() == QProcess::NotRunning; }, timeoutMs);
  return helper.canReadLine() ? helper.readLine().trimmed().toStdString() : std::string();
}

// Closes the helper's input, which ends it, and waits for it.
void Stop(QProcess& helper) {
  helper.closeWriteChannel();
  if (!testsupport::WaitUntil([&] { return helper.state() == QProcess::NotRunning; }, 5000)) {
    helper.kill();
    helper.waitForFinished(2000);
  }
}

}  // namespace

std::vector<TNode> ReadThroughAtSpi() {
  QProcess reader;
  reader.setProgram(Script("atspi-read"));
  reader.setArguments({QString::number(QCoreApplication::applicationPid())});
  reader.start();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000))
      << "the reader hangs";
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  std::vector<TNode> nodes;
  for (const QByteArray& line : reader.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) nodes.push_back(NodeOf(QJsonDocument::fromJson(line).object()));
  return nodes;
}

const TNode* Find(const std::vector<TNode>& nodes, const std::string& role, const std::string& name) {
  for (const TNode& n : nodes)
    if (n.role == role && n.name == name) return &n;
  return nullptr;
}

TKeyboard::TKeyboard() {
  FHelper.setProgram(Script("atspi-keys"));
  // What goes wrong in the helper shows in the test's output.
  FHelper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FHelper.setArguments({QString::number(QCoreApplication::applicationPid())});
  FHelper.start();
  FReady = NextLine(FHelper, 30000) == "ready";
  EXPECT_TRUE(FReady) << "scripts/atspi-keys did not start";
}

TKeyboard::~TKeyboard() { Stop(FHelper); }

TTextWatcher::TTextWatcher(const std::string& Name) {
  FHelper.setProgram(Script("atspi-watch"));
  FHelper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FHelper.setArguments({QString::number(QCoreApplication::applicationPid()), QString::fromStdString(Name)});
  FHelper.start();
}

TTextWatcher::~TTextWatcher() { Stop(FHelper); }

QJsonObject TTextWatcher::Next(int TimeoutMs) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(NextLine(FHelper, TimeoutMs))).object();
}

QJsonObject TTextWatcher::NextOf(const QString& Event) {
  for (QJsonObject o; !(o = Next(5000)).isEmpty();)
    if (o["event"].toString() == Event) return o;
  return {};
}

void ScreenReaderTest::SetUp() {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x-server --atspi";
  // The program joins the accessibility bus once the session bus has told it where it is.
  ASSERT_TRUE(testsupport::WaitUntil([] { return QAccessible::isActive(); }))
      << "no accessibility bus: run through scripts/with-x-server --atspi";
  ASSERT_GT(clienttest::ServerPort(), 0) << "ngircd did not start";
}

TNode TKeyboard::Press(const std::string& Keys) {
  FHelper.write((Keys + "\n").c_str());
  const std::string reply = NextLine(FHelper, 15000);
  EXPECT_FALSE(reply.empty()) << "no answer to " << Keys;
  const QJsonValue focus = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object()["focus"];
  return focus.isObject() ? NodeOf(focus.toObject()) : TNode{};
}

}  // namespace a11ytest
