// A month's log of 50 MB (about 400,000 lines) read back through the real windows: the log
// viewer puts it above a channel's text, and the chat-messages window searches it ("Logfile").
// The search is compared with `grep -F -c` on the same file in the same run.
//
// A log holding one line of 8 MB (a damaged log, a hostile peer) opened by the log viewer and
// shown: the line without a blank beside the same line with blanks.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "client/chatmsgs.h"
#include "client/main.h"
#include "client/program.h"
#include "client/uCommon.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "support_bench.h"

extern char** environ;

namespace {
using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLogBytes = 50u * 1024 * 1024;
// Found in about one line in 200, always in this letter case, so grep and the search agree.
constexpr const char* kNeedle = "needle-word";

// Lines as the client logs them: "[hh:nn] <nick> text" with CR LF.
void WriteLog(const std::string& path) {
  static const char* const words[] = {"hello",   "there", "what",     "do",    "you",  "think",  "about", "the", "new",
                                      "release", "it",    "works",    "fine",  "for",  "me",     "but",   "not", "on",
                                      "windows", "again", "tomorrow", "maybe", "sure", "thanks", "lol"};
  std::mt19937 rnd(11);
  std::string all;
  all.reserve(kLogBytes + 4096);
  all += "[00:00] *J* Now talking in #bench\r\n";
  while (all.size() < kLogBytes) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02u:%02u] ", static_cast<unsigned>(rnd() % 24),
                  static_cast<unsigned>(rnd() % 60));
    all += stamp;
    all += "<sender" + std::to_string(rnd() % 500) + "> ";
    const std::size_t len = 40 + rnd() % 161;
    std::string text;
    if (rnd() % 200 == 0) text = std::string(kNeedle) + " ";
    while (text.size() < len) {
      text += words[rnd() % (sizeof words / sizeof *words)];
      text += ' ';
    }
    text.resize(len);
    all += text;
    all += "\r\n";
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << all;
}

// Runs grep -F -c on the file; gives the seconds it took and its count.
double TimeGrep(const std::string& path, long& count) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const char* argv[] = {"grep", "-F", "-c", kNeedle, path.c_str(), nullptr};
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "grep", &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  ::close(out[1]);
  std::string text;
  char buf[64];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(out[0]);
  posix_spawn_file_actions_destroy(&fa);
  count = std::strtol(text.c_str(), nullptr, 10);
  return s;
}

struct TSession {
  QTemporaryDir dir;
  std::string old;
  std::string logPath;
  dialogs::TScriptedDialogs boxes;

  TSession() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old = buf;
    (void)chdir(dir.path().toLocal8Bit().constData());
    inifile::FlushIniCache();
    main_unit::ExePathOverride = dir.path().toStdString() + "/bin/";
    platform::ConfigFolderOverride = "./";
    program::CreateForms();
    main_unit::frm_main->show();
    QCoreApplication::processEvents();
    OpenChannelTab("#bench");
    TMemo* memo = main_unit::ChannelMemos.back();
    for (int i = 0; i < 1000; ++i) memo->Lines.Add("[12:00] <someone> what the tab held before " + std::to_string(i));
    QCoreApplication::processEvents();
    logPath = uCommon::LogFolder() + uCommon::LogFileName("#bench");
    WriteLog(logPath);
  }
  ~TSession() {
    program::DestroyForms();
    main_unit::ExePathOverride.clear();
    (void)chdir(old.c_str());
  }
};

void BM_LogViewer(benchmark::State& state) {
  EnsureGuiApp();
  TSession s;
  TMemo* memo = main_unit::ChannelMemos.back();
  int lines = 0;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memo->Lines.Clear();
    for (int i = 0; i < 1000; ++i) memo->Lines.Add("[12:00] <someone> what the tab held before " + std::to_string(i));
    QCoreApplication::processEvents();
    ResetPeak();
    s.boxes.Answer(dialogs::mrOk);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    main_unit::frm_main->tbtn_loadlogClick();
    QCoreApplication::processEvents();  // the view's one update and repaint
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    lines = memo->Lines.Count();
    peak = StatusKiB("VmHWM");
  }
  state.counters["memo_lines"] = lines;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(kLogBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LogViewer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The month's log: the join line, a few messages, one message of 8 MB (state.range(0): 0 one
// run without a blank, 1 words of 7 letters and a blank), and a few messages after it, so the
// long line stands in view when the log is shown.
void BM_LogViewerLongLine(benchmark::State& state) {
  EnsureGuiApp();
  TSession s;
  constexpr std::size_t kLineBytes = 8u * 1024 * 1024;
  const bool blanks = state.range(0) != 0;
  {
    std::string all = "[00:00] *J* Now talking in #bench\r\n";
    for (int i = 0; i < 5; ++i) all += "[00:01] <peer> before " + std::to_string(i) + "\r\n";
    all += "[00:02] <peer> ";
    std::string text(kLineBytes, 'x');
    if (blanks)
      for (std::size_t i = 7; i < text.size(); i += 8) text[i] = ' ';
    all += text;
    all += "\r\n[00:03] <peer> after\r\n";
    std::ofstream(s.logPath, std::ios::binary | std::ios::trunc) << all;
  }
  TMemo* memo = main_unit::ChannelMemos.back();
  for (auto _ : state) {
    state.PauseTiming();
    memo->Lines.Clear();
    memo->Lines.Add("[12:00] <someone> what the tab held before");
    QCoreApplication::processEvents();
    s.boxes.Answer(dialogs::mrOk);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    main_unit::frm_main->tbtn_loadlogClick();
    QCoreApplication::processEvents();  // the view's update
    memo->repaint();                    // and its paint, with the long line in sight
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.counters["line_MiB"] = static_cast<double>(kLineBytes) / (1024.0 * 1024.0);
  state.counters["memo_lines"] = memo->Lines.Count();
}
BENCHMARK(BM_LogViewerLongLine)
    ->ArgName("blanks")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LogSearch(benchmark::State& state) {
  EnsureGuiApp();
  TSession s;
  chatmsgs::Tfrm_Chatmsgs* w = chatmsgs::frm_Chatmsgs;
  w->ed_searchfield->SetText(kNeedle);
  w->cb_SearchLocation->SetItemIndex(2);  // "Logfile"
  w->cb_SearchLocationChange();
  w->ed_LogFileLocation->SetText(s.logPath);
  double ours = 0, grep = 0;
  long grepCount = 0;
  int found = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    w->btn_filesearchClick();
    ours = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(ours);
    found = w->memo_SearchResults->Lines.Count();
    state.PauseTiming();
    grep = TimeGrep(s.logPath, grepCount);
    state.ResumeTiming();
  }
  if (grepCount != found) state.SkipWithError("the search and grep found different counts");
  state.counters["found"] = found;
  state.counters["grep_ms"] = grep * 1e3;
  state.counters["search_ms"] = ours * 1e3;
  // At least 0.5: the search runs at half grep's speed or better.
  state.counters["grep_over_search"] = grep / ours;
}
BENCHMARK(BM_LogSearch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
