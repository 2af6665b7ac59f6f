// The socket layer's receive line splitter, set up as the IRC engine sets it (line mode, LF line
// ends), with the real 64 KB line limit or a small one, fed in pieces by a peer that then
// closes. The lines delivered are the lines sent, in order and whole (the last may lack its LF
// at the close); a line longer than the limit may be dropped, whole, and nothing else; the
// limit is reported only when a line is longer than it.
//
// Input: the limit (first byte; 0 is the real one), then pieces: a repeat count, a length and
// that many bytes, sent that many times in a row.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/AsyncSocket.h"
#include "support/fuzzsupport.h"

namespace {

using fuzzsupport::Fail;

// The stream's lines, each with its LF; the last one may have none.
std::vector<std::string> StreamLines(const std::string& Stream) {
  std::vector<std::string> r;
  for (std::size_t start = 0; start < Stream.size();) {
    const std::size_t lf = Stream.find('\n', start);
    const std::size_t end = lf == std::string::npos ? Stream.size() : lf + 1;
    r.push_back(Stream.substr(start, end - start));
    start = end;
  }
  return r;
}

void SendAll(int Fd, const std::string& Bytes) {
  for (std::size_t done = 0; done < Bytes.size();) {
    const ssize_t n = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // The socket's buffer is full: the splitter takes its share first.
    QCoreApplication::processEvents();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool app = (fuzzsupport::EnsureApp(), true);
  (void)app;
  if (size == 0) return 0;
  const int limit = data[0] == 0 ? 65536 : data[0];

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Fail("no socket pair");
  AsyncSocket::TSocketPtr<AsyncSocket::TAsyncSocket> s(new AsyncSocket::TAsyncSocket());
  std::vector<std::string> got;
  int limitReports = 0;
  bool closed = false;
  s->OnDataAvailable = [&](TObject*, uint16_t) {
    std::string line;
    s->ReceiveString(line);
    got.push_back(line);
  };
  s->OnLineLimitExceeded = [&](TObject*, int, bool&) { ++limitReports; };
  s->OnSessionClosed = [&](TObject*, uint16_t) { closed = true; };
  s->SetLineMode(true);
  s->LineEnd = "\n";
  s->LineLimit = limit;
  s->Dup(fds[0]);

  std::string stream;
  for (std::size_t at = 1; at + 2 <= size;) {
    // With the real limit a piece may be sent up to 255 times, so lines pass 64 KB.
    const int times = limit == 65536 ? 1 + data[at] : 1 + data[at] % 4;
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::string piece(reinterpret_cast<const char*>(data + at + 2), length);
    at += 2 + length;
    std::string bytes;
    for (int i = 0; i < times; ++i) bytes += piece;
    SendAll(fds[1], bytes);
    stream += bytes;
    QCoreApplication::processEvents();
  }
  ::close(fds[1]);
  if (!fuzzsupport::PumpUntil([&] { return closed; }, 10000)) Fail("the close was not reported");

  // The lines delivered are the stream's lines in order, each whole; only a line longer than
  // the limit may be missing (dropped whole, tail and all).
  const std::vector<std::string> sent = StreamLines(stream);
  const std::set<std::string> whole(sent.begin(), sent.end());
  for (const std::string& line : got)
    if (!whole.count(line)) Fail("a line delivered is no whole line of what was sent", line);
  std::size_t next = 0;
  bool overlong = false;
  for (const std::string& line : sent) {
    const bool over = line.size() > static_cast<std::size_t>(limit);
    overlong = overlong || over;
    if (next < got.size() && got[next] == line) {
      ++next;
      continue;
    }
    if (!over) Fail("a line within the limit was lost", line);
  }
  if (next < got.size()) Fail("the lines delivered came in another order", got[next]);
  if (limitReports > 0 && !overlong) Fail("the limit was reported without a line over it");
  return 0;
}
