#include "platform/filebytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace filebytes {

namespace {

[[noreturn]] void Fail(const std::string& fileName, int err) {
  throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(err));
}

}  // namespace

void ReadFileBytes(const std::string& fileName, std::string& data) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(fileName, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    Fail(fileName, err);
  }
  std::string buf;
  // The size is a hint: a file that grows while it is read is read to its end.
  std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  buf.resize(want);
  std::size_t have = 0;
  for (;;) {
    if (have == buf.size()) buf.resize(buf.size() * 2);
    const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail(fileName, err);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(have);
  data.swap(buf);
}

}  // namespace filebytes
