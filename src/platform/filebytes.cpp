#include "platform/filebytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace filebytes {

namespace {

[[noreturn]] void Fail(const std::string& fileName, const std::string& reason) {
  throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

[[noreturn]] void Fail(const std::string& fileName, int err) { Fail(fileName, std::strerror(err)); }

}  // namespace

void ReadFileBytes(const std::string& fileName, std::string& data, std::size_t maxBytes) {
  // Only regular files are read: a FIFO would block (it is opened without waiting for a
  // writer) and a device such as /dev/zero would never end.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Fail(fileName, errno);
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    Fail(fileName, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) Fail(fileName, EISDIR);
    Fail(fileName, "Not a regular file");
  }
  const auto tooLarge = [&] {
    ::close(fd);
    throw EFileTooLarge("The file \"" + fileName + "\" is larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) tooLarge();
  std::string buf;
  // The size is a hint: a file that grows while it is read is read to its end.
  std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  if (want > maxBytes && maxBytes < SIZE_MAX) want = maxBytes + 1;
  buf.resize(want);
  std::size_t have = 0;
  for (;;) {
    if (have == buf.size()) buf.resize(buf.size() * 2);
    const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      Fail(fileName, err);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > maxBytes) tooLarge();
  }
  ::close(fd);
  buf.resize(have);
  data.swap(buf);
}

}  // namespace filebytes
