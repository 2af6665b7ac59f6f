#include "platform/StdFds.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int ReopenStdFdsOnDevNull() {
  int reopened = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is fd itself here.
    int nfd = open("/dev/null", O_RDWR);
    if (nfd < 0) return reopened;
    if (nfd != fd) {
      dup2(nfd, fd);
      close(nfd);
    }
    ++reopened;
  }
  return reopened;
}

}  // namespace platform
