// The Linux entry: the single-instance toggle keyed on the executable's full path
// (platform/posix/single_instance.h) and the control loop. A second start from the
// same path stops the running instance, waits until it has ended and exits 0; a
// first start detaches from the terminal, starts the playback and waits for a stop
// request or SIGTERM, SIGINT or SIGHUP, which all take the same road.
#include "app/app.h"
#include "platform/posix/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

void* app_instance;

namespace {
char module_path[SI_PATH_MAX + 1];

// Leaves the caller's terminal and session like a Windows GUI program: the
// starting process exits at once and the instance carries on in a new session.
void detach() {
    pid_t child = fork();
    if (child < 0) return;
    if (child > 0) _exit(0);
    setsid();
    // Keeps no directory busy; staying where it is would do no harm either.
    int moved = chdir("/");
    (void)moved;
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return;
    for (int fd = 0; fd < 3; ++fd)
        dup2(null_fd, fd);
    if (null_fd > 2) close(null_fd);
}

// Becomes the running instance (returns its socket), or stops the running one and
// exits: 0 once it has ended, 1 when it runs from another path or cannot be asked.
int claim_or_toggle(size_t path_length) {
    char name[SI_NAME_MAX];
    size_t name_length = si_socket_name(module_path, path_length, geteuid(), name);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Retrying covers an instance that is ending while this one starts.
    for (;;) {
        int listener = si_listen(module_path, path_length);
        if (listener >= 0) return listener;
        if (errno != EADDRINUSE) _exit(1);
        switch (si_request_stop(name, name_length, module_path, path_length)) {
        case SI_STOPPED:
        case SI_CLOSED:
            _exit(0);
        case SI_REFUSED:
            _exit(1);
        case SI_NO_ANSWER:
            break;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= 3) _exit(1);
        usleep(20000);
    }
}
} // namespace

int main() {
    ssize_t path_length = readlink("/proc/self/exe", module_path, sizeof module_path);
    if (path_length <= 0 || path_length > SI_PATH_MAX) return 1;

    // Blocked in every thread, the stop signals are read from a descriptor instead.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (signal_fd < 0) return 1;

    int listener = claim_or_toggle(static_cast<size_t>(path_length));
    detach();
    start_playback(APP_STREAM_ID);
    int requester =
        si_wait_for_stop(listener, signal_fd, module_path, static_cast<size_t>(path_length));
    stop_playback();
    si_confirm_stop(requester);
    // Ends every thread at once, as the process exit does on Windows.
    _exit(0);
}
