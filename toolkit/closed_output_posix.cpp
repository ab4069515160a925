#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "toolkit/closed_output.h"

void keepClosedOutputsUnwritable() {
    // In order, so that each open, which takes the lowest free descriptor, takes this one.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // Opened for reading only: a write to it fails with EBADF, as before.
            open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
    }
}
