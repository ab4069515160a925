#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "toolkit/unwritable_output.h"

void failWritesToUnwritableOutput() {
    // In order, so that each open, which takes the lowest free descriptor, takes this one.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // Opened for reading only: a write to it fails with EBADF.
            open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
    }
    signal(SIGPIPE, SIG_IGN);
}
