// The whole client under a burst: the real main window on the offscreen platform, connected
// to a scripted server on loopback that sends the welcome, the own JOIN of #bench, a NAMES
// reply of N nicks, then a second part, each part followed by a PING. Times run from the
// first byte of a part until its PONG is back: the client handles lines on its one thread, in
// order, so the PONG proves every line before it was shown, logged and scanned. Logging and
// the mention and link scan are on; the whole scrollback is kept.
//
// The second part is either M channel messages from 500 senders (some with a link, some
// naming the own nick), or the traffic of a big channel's members: op and voice changes
// mixed with joins and parts.
//
// Reported per run: wall and CPU time of the NAMES part and of the second part, microseconds
// per line of the second part, and the process's peak resident size (VmHWM, reset before the
// run).
//
// BM_ClientPrivateTabs: thousands of private conversations opened at once, then blinking.
//
// BM_ClientFloodScreenReader compares the full load with a screen reader listening against the
// same load without: it runs the full load twice in child processes, both under an X server
// (scripts/with-x-server), the second with the AT-SPI accessibility bus on and a listener
// registered for the events a screen reader follows (scripts/atspi-listen), so the client
// sends its text-inserted events for real. Each side runs three times, alternating; reported
// are the middle runs' flood times, their ratio, and what the listener received.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/main.h"
#include "client/program.h"
#include "client/uCommon.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "support_bench.h"

namespace {
using namespace bench;

constexpr int kReadTimeoutMs = 120000;
constexpr const char* kNick = "Bench";

// The NAMES reply: 353 lines of about 400 bytes, then 366 and a PING.
std::string NamesPart(int nicks) {
  std::string all;
  std::string line;
  const std::string head = std::string(":irc.bench.example 353 ") + kNick + " = #bench :";
  std::mt19937 rnd(7);
  for (int i = 0; i < nicks; ++i) {
    std::string nick;
    const unsigned r = rnd() % 100;
    if (r < 3) nick = "@";
    else if (r < 10) nick = "+";
    nick += "member" + std::to_string(i);
    if (!line.empty() && head.size() + line.size() + nick.size() + 3 > 400) {
      all += head + line + "\r\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += nick;
  }
  if (!line.empty()) all += head + line + "\r\n";
  all += std::string(":irc.bench.example 366 ") + kNick + " #bench :End of /NAMES list.\r\n";
  all += "PING :names-done\r\n";
  return all;
}

// The flood: channel messages of 40 to 200 bytes of text from 500 senders; 5 % carry a link,
// 2 % name the own nick. Ends with a PING.
std::string FloodPart(int lines) {
  static const char* const words[] = {"hello",   "there", "what",     "do",    "you",  "think",  "about", "the", "new",
                                      "release", "it",    "works",    "fine",  "for",  "me",     "but",   "not", "on",
                                      "windows", "again", "tomorrow", "maybe", "sure", "thanks", "lol"};
  std::mt19937 rnd(42);
  std::string all;
  all.reserve(static_cast<std::size_t>(lines) * 190);
  for (int i = 0; i < lines; ++i) {
    const int sender = static_cast<int>(rnd() % 500);
    const std::size_t len = 40 + rnd() % 161;
    std::string text;
    const unsigned kind = rnd() % 100;
    if (kind < 5) text = "look at http://www.example.org/page/" + std::to_string(i) + " ";
    else if (kind < 7) text = std::string(kNick) + ": ";
    while (text.size() < len) {
      text += words[rnd() % (sizeof words / sizeof *words)];
      text += ' ';
    }
    text.resize(len);
    all += ":sender" + std::to_string(sender) + "!~u" + std::to_string(sender) + "@host" + std::to_string(sender % 97) +
           ".example.org PRIVMSG #bench :" + text + "\r\n";
  }
  all += "PING :flood-done\r\n";
  return all;
}

// The members' traffic: Modes MODE lines (+o, -o and +v of members of the names reply, in
// turn) and Joins JOIN and PART lines (a newcomer joins, or a member or an earlier newcomer
// leaves), the two kinds mixed in a random order; Nicks NICK lines of members of the names
// reply are spread evenly among them. Ends with a PING.
std::string MembersPart(int nicks, int modes, int joins, int nickChanges) {
  std::mt19937 rnd(11);
  std::string all;
  all.reserve(static_cast<std::size_t>(modes + joins + nickChanges) * 70);
  int modesLeft = modes, joinsLeft = joins, joined = 0, left = 0, renamed = 0;
  const int every = nickChanges > 0 ? std::max(1, (modes + joins) / nickChanges) : 0;
  static const char* const kinds[] = {"+o", "-o", "+v"};
  while (modesLeft + joinsLeft > 0) {
    if (every && renamed < nickChanges && (modesLeft + joinsLeft) % every == 0) {
      const std::string old = "member" + std::to_string(rnd() % static_cast<unsigned>(nicks));
      all += ":" + old + "!~n@nick.example.org NICK :renamed" + std::to_string(renamed++) + "\r\n";
    }
    const bool mode = joinsLeft == 0 || (modesLeft > 0 && rnd() % 2 == 0);
    if (mode) {
      const char* kind = kinds[(modes - modesLeft) % 3];
      all += ":op!~op@op.example.org MODE #bench " + std::string(kind) + " member" +
             std::to_string(rnd() % static_cast<unsigned>(nicks)) + "\r\n";
      --modesLeft;
    } else if (joined == left || rnd() % 2 == 0) {
      const std::string nick = "joiner" + std::to_string(joined++);
      all += ":" + nick + "!~j@join.example.org JOIN :#bench\r\n";
      --joinsLeft;
    } else {
      // Half the parts are newcomers leaving, half are members of the names reply.
      const std::string nick = rnd() % 2 == 0 ? "joiner" + std::to_string(left++)
                                              : "member" + std::to_string(rnd() % static_cast<unsigned>(nicks));
      all += ":" + nick + "!~p@part.example.org PART #bench :bye\r\n";
      --joinsLeft;
    }
  }
  all += "PING :flood-done\r\n";
  return all;
}

struct TRun {
  bool ok = false;
  double namesWall = 0, namesCpu = 0, floodWall = 0, floodCpu = 0;
  long baseKiB = 0, peakKiB = 0;
  int memoLines = 0;
  int nickList = 0;
};

// The script parts live in files and go out with sendfile, so the scripted server's bytes
// never count in the client's resident size.
std::string ScriptFile(const std::string& name, const std::string& text) {
  static QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

// The script file name holds Make(size); it is written again only when size changes.
const std::string& ScriptFor(const std::string& name, int size, std::string (*Make)(int)) {
  static std::map<std::string, std::pair<int, std::string>> made;
  auto& [was, path] = made[name];
  if (path.empty() || was != size) {
    path = ScriptFile(name, Make(size));
    was = size;
  }
  return path;
}

bool SendFile(int fd, const std::string& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  fstat(in, &st);
  off_t off = 0;
  bool ok = true;
  while (ok && off < st.st_size) {
    const ssize_t n = ::sendfile(fd, in, &off, static_cast<std::size_t>(st.st_size - off));
    if (n <= 0) ok = false;
  }
  ::close(in);
  return ok;
}

// The scripted server's welcome: registration, the own JOIN of #bench and a PING.
bool Welcome(int fd) {
  const std::string hello = std::string(":irc.bench.example 001 ") + kNick + " :Welcome\r\n:irc.bench.example 376 " +
                            kNick + " :End of MOTD\r\n:" + kNick + "!u@h JOIN :#bench\r\nPING :joined\r\n";
  return ReadUntil(fd, std::string("NICK "), kReadTimeoutMs) && WriteAll(fd, hello) &&
         ReadUntil(fd, "PONG", kReadTimeoutMs);
}

// The main window in a temporary working folder, logging and the mention and link scan on,
// the #bench tab open; closed and its folder left when it goes.
class TBenchWindow {
 public:
  TBenchWindow() {
    if (!getcwd(FOld, sizeof FOld) || chdir(FDir.path().toLocal8Bit().constData()) != 0) return;
    {
      std::ofstream s("settings.qcf", std::ios::binary);
      s << "[settings]\r\nnickname=" << kNick
        << "\r\nMentionAway=1\r\nMentionPresent=1\r\nURLFTP=1\r\nURLHTTP=1\r\nURLWWW=1\r\n";
    }
    inifile::FlushIniCache();
    main_unit::ExePathOverride = FDir.path().toStdString() + "/bin/";
    platform::ConfigFolderOverride = "./";
    program::CreateForms();
    Form = main_unit::frm_main;
    Form->show();
    QCoreApplication::processEvents();
    OpenChannelTab("#bench");
    QCoreApplication::processEvents();
  }
  ~TBenchWindow() {
    if (!Form) return;
    if (!FBoxes.Requests().empty()) std::fprintf(stderr, "message box: %s\n", FBoxes.Requests()[0].Text.c_str());
    Form->irc->Disconnect(true, "");
    program::DestroyForms();
    main_unit::ExePathOverride.clear();
    (void)chdir(FOld);
  }
  TBenchWindow(const TBenchWindow&) = delete;
  TBenchWindow& operator=(const TBenchWindow&) = delete;

  // Starts a scripted server on loopback, connects the client to it and runs the event loop,
  // as the program does, until the server is done: it welcomes the client (Welcome), then
  // runs script on the connection when the welcome was answered, then closes it.
  void Serve(const std::function<void(int fd)>& script) {
    Listener server;
    std::atomic<bool> done{false};
    std::thread peer([&] {
      const int fd = server.Accept();
      if (fd >= 0) {
        if (Welcome(fd)) script(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
      }
      done = true;
    });
    Form->irc->IrcOptions.ServerHost = "127.0.0.1";
    Form->irc->IrcOptions.ServerPort = std::to_string(server.port);
    Form->irc->SetMyNick(kNick);
    Form->irc->IrcOptions.UserName = "bench";
    Form->irc->Connect();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (done) loop.quit();
    });
    tick.start(5);
    loop.exec();
    peer.join();
  }

  main_unit::Tfrm_main* Form = nullptr;

 private:
  QTemporaryDir FDir;
  char FOld[4096] = {};
  dialogs::TScriptedDialogs FBoxes;
};

// One run with the names reply of nicks members, then the script file second.
TRun RunOnce(int nicks, const std::string& flood) {
  const std::string& names = ScriptFor("names", nicks, NamesPart);

  TRun run;
  TBenchWindow window;
  if (!window.Form) return run;
  ResetPeak();
  run.baseKiB = StatusKiB("VmRSS");
  window.Serve([&](int fd) {
    double mine = ThreadCpu();
    double cpu0 = ProcessCpu();
    auto t0 = std::chrono::steady_clock::now();
    if (SendFile(fd, names) && ReadUntil(fd, "names-done", kReadTimeoutMs)) {
      auto t1 = std::chrono::steady_clock::now();
      double cpu1 = ProcessCpu();
      double mine1 = ThreadCpu();
      run.namesWall = std::chrono::duration<double>(t1 - t0).count();
      run.namesCpu = std::max(0.0, (cpu1 - cpu0) - (mine1 - mine));
      if (SendFile(fd, flood) && ReadUntil(fd, "flood-done", kReadTimeoutMs)) {
        auto t2 = std::chrono::steady_clock::now();
        run.floodWall = std::chrono::duration<double>(t2 - t1).count();
        run.floodCpu = std::max(0.0, (ProcessCpu() - cpu1) - (ThreadCpu() - mine1));
        run.ok = true;
      }
    }
  });
  QCoreApplication::processEvents();
  run.peakKiB = StatusKiB("VmHWM");
  if (!main_unit::ChannelMemos.empty()) run.memoLines = main_unit::ChannelMemos[0]->Lines.Count();
  if (!main_unit::ChannelListBoxes.empty()) run.nickList = main_unit::ChannelListBoxes[0]->Count();
  return run;
}

// A screen reader's stand-in (scripts/atspi-listen) while the environment names it: started
// before the runs, it counts what the client tells the accessibility bus.
class TListener {
 public:
  TListener() {
    const char* path = std::getenv("QUIBO_FLOOD_LISTENER");
    if (!path || !*path) return;
    FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProc.start(QString::fromLocal8Bit(path), {});
    PumpUntil([&] { return FProc.canReadLine() || FProc.state() == QProcess::NotRunning; });
    FReady = FProc.readLine().startsWith("ready");
    // The registry tells the program of the new listener; give that a moment to arrive.
    QEventLoop wait;
    QTimer::singleShot(500, &wait, &QEventLoop::quit);
    wait.exec();
  }
  bool Ready() const { return FReady; }
  // Stops listening; what the listener received.
  QJsonObject Stop() {
    if (!FReady) return {};
    FProc.closeWriteChannel();
    PumpUntil([&] { return FProc.state() == QProcess::NotRunning; });
    return QJsonDocument::fromJson(FProc.readAllStandardOutput().trimmed()).object();
  }

 private:
  QProcess FProc;
  bool FReady = false;
};

// The flood script of lines channel messages, made once per size.
const std::string& FloodFile(int lines) { return ScriptFor("flood", lines, FloodPart); }

void WarmUp() {
  // The first window of the process loads fonts and builds caches: a small run outside the timing.
  static const bool warm = RunOnce(100, FloodFile(1000)).ok;
  (void)warm;
}

void BM_ClientFlood(benchmark::State& state) {
  EnsureGuiApp();
  TListener listener;
  if (std::getenv("QUIBO_FLOOD_LISTENER") && !listener.Ready()) {
    state.SkipWithError("the screen reader's stand-in did not start");
    return;
  }
  WarmUp();
  const int nicks = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  TRun last;
  for (auto _ : state) {
    last = RunOnce(nicks, FloodFile(lines));
    if (!last.ok) {
      state.SkipWithError("a PONG did not arrive");
      return;
    }
    state.SetIterationTime(last.namesWall + last.floodWall);
  }
  state.counters["names_ms"] = last.namesWall * 1e3;
  state.counters["names_cpu_ms"] = last.namesCpu * 1e3;
  state.counters["flood_ms"] = last.floodWall * 1e3;
  state.counters["flood_cpu_ms"] = last.floodCpu * 1e3;
  state.counters["us_per_line"] = last.floodWall * 1e6 / lines;
  state.counters["rss_start_MiB"] = static_cast<double>(last.baseKiB) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(last.peakKiB) / 1024.0;
  state.counters["memo_lines"] = last.memoLines;
  state.counters["nicklist_entries"] = last.nickList;
  if (listener.Ready()) {
    const QJsonObject heard = listener.Stop();
    state.counters["reader_events"] = heard["events"].toDouble();
    state.counters["reader_inserts"] = heard["inserts"].toDouble();
    state.counters["reader_characters"] = heard["characters"].toDouble();
  }
}

// Runs the full load of BM_ClientFlood in a child process of this program under an X server,
// with or without the accessibility bus and a listener; the child's counters, empty on failure.
QJsonObject FloodChild(bool screenReader) {
  const std::string scripts = std::string(QUIBO_SOURCE_DIR) + "/scripts/";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  if (screenReader) env.insert("QUIBO_FLOOD_LISTENER", QString::fromStdString(scripts + "atspi-listen"));
  else env.remove("QUIBO_FLOOD_LISTENER");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args;
  if (screenReader) args << "--atspi";
  args << QFileInfo("/proc/self/exe").canonicalFilePath() << "--benchmark_filter=^BM_ClientFlood/50000/200000/"
       << "--benchmark_format=json";
  child.start(QString::fromStdString(scripts + "with-x-server"), args);
  if (!child.waitForFinished(-1) || child.exitCode() != 0) return {};
  const QJsonArray runs = QJsonDocument::fromJson(child.readAllStandardOutput()).object()["benchmarks"].toArray();
  return runs.isEmpty() ? QJsonObject() : runs[0].toObject();
}

void BM_ClientFloodScreenReader(benchmark::State& state) {
  // Runs alternate, and each side counts its middle run, so a moment of load on the machine
  // does not decide the ratio.
  constexpr int kRounds = 3;
  std::vector<QJsonObject> plain, reader;
  auto middle = [](std::vector<QJsonObject> runs) {
    std::sort(runs.begin(), runs.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return a["flood_ms"].toDouble() < b["flood_ms"].toDouble();
    });
    return runs[runs.size() / 2];
  };
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      plain.push_back(FloodChild(false));
      reader.push_back(FloodChild(true));
      if (!plain.back().contains("flood_ms") || !reader.back().contains("flood_ms")) {
        state.SkipWithError(
            "a run failed (Xvfb, openbox, at-spi2-core and python3-gi are needed: "
            "scripts/install-deps test)");
        return;
      }
    }
    state.SetIterationTime(middle(reader)["flood_ms"].toDouble() / 1e3);
  }
  const QJsonObject off = middle(plain), on = middle(reader);
  state.counters["flood_ms_plain"] = off["flood_ms"].toDouble();
  state.counters["flood_ms_screen_reader"] = on["flood_ms"].toDouble();
  state.counters["ratio"] = on["flood_ms"].toDouble() / std::max(1e-9, off["flood_ms"].toDouble());
  state.counters["flood_cpu_ms_plain"] = off["flood_cpu_ms"].toDouble();
  state.counters["flood_cpu_ms_screen_reader"] = on["flood_cpu_ms"].toDouble();
  state.counters["reader_inserts"] = on["reader_inserts"].toDouble();
  state.counters["reader_characters"] = on["reader_characters"].toDouble();
  state.counters["reader_events"] = on["reader_events"].toDouble();
}
// NAMES nicks, flood lines: a quarter of the load, then the full load.
BENCHMARK(BM_ClientFlood)
    ->Args({12500, 50000})
    ->Args({50000, 200000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientFloodScreenReader)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The NAMES reply alone at four sizes: its time grows in step with the number of nicks.
BENCHMARK(BM_ClientFlood)
    ->Args({12500, 1000})
    ->Args({25000, 1000})
    ->Args({50000, 1000})
    ->Args({100000, 1000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A big channel's members at work: NAMES nicks, then op/voice lines and join/part lines. The
// part's time includes the PING after its last line, so it is also how long the window takes
// to answer a PING sent after that line.
void BM_ClientMemberTraffic(benchmark::State& state) {
  EnsureGuiApp();
  WarmUp();
  const int nicks = static_cast<int>(state.range(0));
  const int modes = static_cast<int>(state.range(1));
  const int joins = static_cast<int>(state.range(2));
  const int nickChanges = static_cast<int>(state.range(3));
  const std::string part = ScriptFile("members", MembersPart(nicks, modes, joins, nickChanges));
  TRun last;
  for (auto _ : state) {
    last = RunOnce(nicks, part);
    if (!last.ok) {
      state.SkipWithError("a PONG did not arrive");
      return;
    }
    state.SetIterationTime(last.floodWall);
  }
  state.counters["names_ms"] = last.namesWall * 1e3;
  state.counters["part_ms"] = last.floodWall * 1e3;
  state.counters["part_cpu_ms"] = last.floodCpu * 1e3;
  state.counters["us_per_line"] = last.floodWall * 1e6 / (modes + joins + nickChanges);
  state.counters["nicklist_entries"] = last.nickList;
}
// NAMES nicks, MODE lines, JOIN/PART lines, NICK lines.
BENCHMARK(BM_ClientMemberTraffic)
    ->Args({50000, 2000, 2000, 0})
    ->Args({12500, 2000, 2000, 0})
    ->Args({50000, 2000, 2000, 100})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Many private conversations: nicks distinct peers each send one private message (each opens
// a tab that is marked), with a PING after every 500 lines and one at the end. Then, while
// every tab blinks, a PING every 100 ms for 3 seconds. Reported: the burst's time (up to the
// last PONG, so also the longest any PING in it waited), each blink tick's cost (the tick and
// the tab row's repaint), and the longest a PING waited while the tabs blinked.
std::string PrivatePart(int nicks) {
  std::string all;
  for (int i = 0; i < nicks; ++i) {
    all += ":pm" + std::to_string(i) + "!~u" + std::to_string(i) + "@host" + std::to_string(i % 97) +
           ".example.org PRIVMSG " + kNick + " :hello from pm" + std::to_string(i) + "\r\n";
    if (i % 500 == 499) all += "PING :pm-" + std::to_string(i) + "\r\n";
  }
  all += "PING :pms-done\r\n";
  return all;
}

struct TTabsRun {
  bool ok = false;
  double burst = 0, pingMax = 0;
  std::vector<double> ticks;
  int tabs = 0, marked = 0;
};

TTabsRun RunPrivateBurst(int nicks) {
  const std::string& script = ScriptFor("private", nicks, PrivatePart);

  TTabsRun run;
  TBenchWindow window;
  if (!window.Form) return run;
  main_unit::Tfrm_main* f = window.Form;
  f->HighlightTimer->SetOnTimer([&] {
    const auto t0 = std::chrono::steady_clock::now();
    f->HighlightTimerTimer();
    f->PageControl1->tabBar()->repaint();
    run.ticks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  });

  window.Serve([&](int fd) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!SendFile(fd, script) || !ReadUntil(fd, "pms-done", kReadTimeoutMs)) return;
    run.burst = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.ok = true;
    for (int k = 0; k < 30 && run.ok; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::string mark = "blink-" + std::to_string(k);
      const auto sent = std::chrono::steady_clock::now();
      run.ok = WriteAll(fd, "PING :" + mark + "\r\n") && ReadUntil(fd, mark, kReadTimeoutMs);
      run.pingMax =
          std::max(run.pingMax, std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    }
  });
  run.tabs = f->PageControl1->PageCount();
  run.marked = static_cast<int>(main_unit::HighlightedPages.size());
  return run;
}

void BM_ClientPrivateTabs(benchmark::State& state) {
  EnsureGuiApp();
  WarmUp();
  TTabsRun last;
  for (auto _ : state) {
    last = RunPrivateBurst(static_cast<int>(state.range(0)));
    if (!last.ok) {
      state.SkipWithError("a PONG did not arrive");
      return;
    }
    state.SetIterationTime(last.burst);
  }
  double tickMax = 0, tickSum = 0;
  for (double t : last.ticks) {
    tickMax = std::max(tickMax, t);
    tickSum += t;
  }
  state.counters["burst_ms"] = last.burst * 1e3;
  state.counters["blink_ticks"] = static_cast<double>(last.ticks.size());
  state.counters["tick_max_ms"] = tickMax * 1e3;
  state.counters["tick_mean_ms"] = last.ticks.empty() ? 0 : tickSum * 1e3 / static_cast<double>(last.ticks.size());
  state.counters["ping_max_while_blinking_ms"] = last.pingMax * 1e3;
  state.counters["tabs"] = last.tabs;
  state.counters["marked"] = last.marked;
}
// Distinct private nicks: a fifth of the load, then the full load.
BENCHMARK(BM_ClientPrivateTabs)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// A server that flips its CASEMAPPING: tabs private conversations open, then flips 005 lines
// that announce ascii and rfc1459 in turn, and a PING. Reported: the time from the first byte
// of the flips until the PONG, the longest a PING can wait behind them.
std::string FlipsPart(int flips) {
  std::string all;
  for (int i = 0; i < flips; ++i)
    all += std::string(":irc.bench.example 005 ") + kNick +
           " CHANTYPES=# CASEMAPPING=" + (i % 2 == 0 ? "ascii" : "rfc1459") +
           " PREFIX=(ov)@+ :are supported by this server\r\n";
  all += "PING :flips-done\r\n";
  return all;
}

void BM_ClientCaseMappingFlips(benchmark::State& state) {
  EnsureGuiApp();
  WarmUp();
  const int tabs = static_cast<int>(state.range(0)), flips = static_cast<int>(state.range(1));
  const std::string& script = ScriptFor("flips", flips, FlipsPart);
  double wall = 0;
  for (auto _ : state) {
    TBenchWindow window;
    if (!window.Form) {
      state.SkipWithError("no window");
      return;
    }
    for (int i = 0; i < tabs; ++i) uCommon::OpenPMWindow("pal" + std::to_string(i), "", "");
    QCoreApplication::processEvents();
    bool ok = false;
    window.Serve([&](int fd) {
      const auto t0 = std::chrono::steady_clock::now();
      ok = SendFile(fd, script) && ReadUntil(fd, "flips-done", kReadTimeoutMs);
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    if (!ok) {
      state.SkipWithError("the PONG did not arrive");
      return;
    }
    state.SetIterationTime(wall);
  }
  state.counters["pong_ms"] = wall * 1e3;
}
// Open tabs, CASEMAPPING flips.
BENCHMARK(BM_ClientCaseMappingFlips)->Args({2000, 3000})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
