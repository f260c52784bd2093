// The Linux entry: the single-instance toggle keyed on the executable's full path
// (platform/posix/single_instance.h) and the control loop. A first start detaches,
// plays and waits for a stop request or SIGTERM, SIGINT or SIGHUP, which all take
// the same road. A later start from the same path stops it within a few seconds:
// exit 0 when it played or stopped the instance, 1 when refused (another path) or
// unable to claim, 2 when the running instance did not answer in time.
#include "app/app.h"
#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

void* app_instance;

namespace {
char module_path[SI_PATH_MAX + 1];
// How long a start may take to claim the instance or to have the running one stop.
const int start_seconds = 3;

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
} // namespace

int main() {
    // One deadline for the whole start: every wait of the toggle is bounded by it.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += start_seconds;
    ssize_t path_length = readlink("/proc/self/exe", module_path, sizeof module_path);
    if (path_length <= 0 || path_length > SI_PATH_MAX) return 1;
    signal(SIGPIPE, SIG_IGN);

    int dir = si_open_endpoint_directory();
    if (dir < 0) return 1;
    SiInstance instance;
    switch (si_claim(dir, module_path, static_cast<size_t>(path_length), deadline, &instance)) {
    case SI_CLAIMED:
        break;
    case SI_STOPPED:
        return 0;
    case SI_NO_ANSWER:
        return 2;
    case SI_REFUSED:
    case SI_FAILED:
        return 1;
    }
    close(dir);

    // Only the instance blocks the stop signals (in every thread) and reads them from
    // a descriptor instead; a start that is still asking stays interruptible.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (signal_fd < 0) return 1;

    // The child shares the lock's open file description, so it holds the lock on.
    detach();
    start_playback();
    int requester = si_wait_for_stop(instance.listener, signal_fd, module_path,
                                     static_cast<size_t>(path_length));
    stop_playback();
    si_confirm_stop(requester);
    // Ends every thread at once, as the process exit does on Windows.
    _exit(0);
}
