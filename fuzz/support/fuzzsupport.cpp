/*
 * Shared helpers of the fuzzers. Fail prints the rule that broke, with its detail passed through
 * Escaped, and aborts. TempFolder makes one private folder per process and removes it at exit
 * through RemoveTree; EmptyFolder and RemoveTree both walk with RemoveEntry. EnsureApp, PumpUntil
 * and ListenOnLoopback provide the offscreen application, the waits on the event loop and the
 * loopback server socket. TWireCheck collects the bytes a server received, across reads, and
 * checks each line once it is complete.
 */
#include "support/fuzzsupport.h"

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/dialogs.h"

// Leaks inside system libraries that the window brings in: fontconfig keeps what its first font
// look-up made, libdbus its read buffer when no bus answers. They belong to the libraries.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace fuzzsupport {

namespace {

// Called by nftw for every entry. Level 0 is the walked folder itself, which is skipped so
// EmptyFolder keeps it. With FTW_DEPTH a folder's contents come before the folder, so remove finds
// each subfolder already empty.
int RemoveEntry(const char* Path, const struct stat*, int, struct FTW* Ftw) {
  if (Ftw->level > 0) ::remove(Path);
  return 0;
}

// FTW_PHYS walks symbolic links without following them, so nothing outside Folder is removed; the
// folder itself goes last, with rmdir.
void RemoveTree(const std::string& Folder) {
  ::nftw(Folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  ::rmdir(Folder.c_str());
}

}  // namespace

std::string Escaped(std::string_view Bytes) {
  std::string r;
  for (const char ch : Bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped too, so a "\x0D" in the output can only stand for one byte: a CR in
    // the input prints as \x0D.
    if (c >= 32 && c < 127 && c != '\\') {
      r += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    }
  }
  return r;
}

void Fail(const std::string& What, std::string_view Detail) {
  std::fprintf(stderr, "\n==== FUZZ RULE BROKEN: %s\n", What.c_str());
  if (!Detail.empty()) std::fprintf(stderr, "==== %s\n", Escaped(Detail).c_str());
  std::fflush(stderr);
  std::abort();
}

const std::string& TempFolder() {
  static const std::string folder = [] {
    // Files are written and synced in every run: memory-backed storage where there is some.
    std::string t = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR")
                    : ::access("/dev/shm", W_OK) == 0               ? "/dev/shm"
                                                                    : "/tmp";
    // mkdtemp replaces the six X in place, so t.data() must point at writable storage, as a
    // std::string's does.
    t += "/quibo-fuzz-XXXXXX";
    if (!::mkdtemp(t.data())) Fail("cannot make a temporary folder", t);
    // The atexit callback cannot capture anything, so the path is kept in a static that it can
    // reach.
    static std::string made = t;
    std::atexit([] { RemoveTree(made); });
    return t + "/";
  }();
  return folder;
}

void EmptyFolder(const std::string& Folder) { ::nftw(Folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

void EnsureApp() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they must outlive the call; statics do.
  static int argc = 1;
  static char name[] = "quibo-fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the program
  // Set after QApplication is made, because its construction can take the locale from the
  // environment.
  std::setlocale(LC_NUMERIC, "C");
  // Closing a window never quits the application.
  QApplication::setQuitOnLastWindowClosed(false);
}

bool PumpUntil(const std::function<bool()>& Pred, int TimeoutMs, int Fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    // One turn of the loop comes before the first test, so a timeout of 0 still processes events
    // once.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (Pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // poll waits at most 1 ms but returns as soon as Fd is readable. Its result is not needed,
    // because Pred is tested on the next turn.
    if (Fd >= 0) {
      pollfd p{Fd, POLLIN, 0};
      ::poll(&p, 1, 1);
    } else {
      ::usleep(100);
    }
  }
}

int ListenOnLoopback(int& Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // sin_port stays 0, so bind takes a free port; getsockname then reads back which one it was.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Fail("cannot listen on loopback");
  Port = ntohs(a.sin_port);
  return fd;
}

void FailOnAnyBox() {
  dialogs::SetHandler([](const dialogs::TDialogRequest& r) -> dialogs::TDialogReply {
    static const char* const kKinds[] = {"a message box", "a plain box", "an error box", "a file dialog"};
    // Fail never returns, so no reply is ever made.
    Fail(std::string("the client opened ") + kKinds[static_cast<int>(r.Kind)], r.Text);
  });
}

void TWireCheck::Add(std::string_view Bytes) {
  for (const char c : Bytes) {
    // A NUL fails wherever it falls, whether or not it is inside a line that has ended.
    if (c == '\0') Fail("a NUL byte went to the server", FLine);
    // FLine persists between calls, so a line split over two reads is checked once it completes.
    if (c != '\n') {
      FLine += c;
      continue;
    }
    if (FLine.empty() || FLine.back() != '\r') Fail("a line went to the server without CR LF", FLine);
    FLine.pop_back();
    if (FLine.find('\r') != std::string::npos) Fail("a CR inside a line went to the server", FLine);
    // The length is counted after the CR is dropped: "PING :x\r\n" counts 7 bytes.
    if (FLine.size() > 510) Fail("a line longer than 510 bytes went to the server", FLine);
    FDone.push_back(std::move(FLine));
    // A moved-from string has an unspecified value; clear makes the next line start empty.
    FLine.clear();
  }
}

std::vector<std::string> TWireCheck::TakeLines() {
  std::vector<std::string> r;
  r.swap(FDone);
  return r;
}

}  // namespace fuzzsupport
