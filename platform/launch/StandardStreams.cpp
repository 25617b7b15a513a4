#include "platform/launch/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// The lowest free number is `fd` itself when every lower one is open, as it
// is when 0, 1 and 2 are claimed in order; dup2 covers the rest.
void openOnDevNull(int fd) {
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0 || opened == fd) return;
    ::dup2(opened, fd);
    ::close(opened);
}

}  // namespace

StandardStreams claimStandardStreams() {
    StandardStreams streams;
    bool* closed[] = {&streams.inputWasClosed, &streams.outputWasClosed, &streams.errorWasClosed};
    for (int fd = 0; fd <= 2; ++fd) {
        *closed[fd] = isClosed(fd);
        if (*closed[fd]) openOnDevNull(fd);
    }
    return streams;
}
