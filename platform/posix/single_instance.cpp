// The single-instance endpoint: naming, the stop request and its judgement, the
// private directory, the claim (a lock file and a socket beside it) with the later
// start's bounded request, and the running instance's wait.
#include "platform/posix/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const char class_name[] = "MAVEK-SOUND-";
const uint8_t request_tag[4] = {'S', 'T', 'O', 'P'};
const char stopped_reply = 'S';
const char refused_reply = 'R';
// Connections that have not yet sent their request.
const int max_pending = 8;
// How long the instance leaves its listener alone after accept() failed for want
// of descriptors or memory, instead of spinning on a listener that stays readable.
const int accept_pause_ms = 100;
// A later start's pause between attempts while the instance is busy or not yet bound.
const int retry_pause_ms = 20;

int64_t ms_between(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
}

// Milliseconds from now until `deadline`, 0 once it has passed.
int ms_left(const timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ms = ms_between(now, deadline);
    return ms < 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

timespec ms_from_now(int ms) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool peer_is_user(int fd, uid_t own) {
    ucred cred;
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == own;
}

// False once the peer has closed its end: a requester that gave up is not obeyed.
bool peer_still_waiting(int fd) {
    pollfd p = {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 0;
}

// Reads one request from a connection that polled readable and judges it.
SiVerdict read_request(int fd, const char* path, size_t path_length) {
    uint8_t message[SI_REQUEST_MAX];
    ucred cred;
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return SI_IGNORE;
    // MSG_TRUNC reports the full length of a longer packet, which is then ignored.
    ssize_t n = recv(fd, message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
    if (n <= 0 || static_cast<size_t>(n) > sizeof message) return SI_IGNORE;
    return si_judge(message, static_cast<size_t>(n), cred.uid, geteuid(), path, path_length);
}

// Waits until the connection is readable (or closed); false at the deadline.
bool wait_readable(int fd, const timespec& deadline) {
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, ms_left(deadline));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

enum Ask { ASK_AGAIN, ASK_STOPPED, ASK_CLOSED, ASK_REFUSED, ASK_TIMEOUT };

// One attempt to have the instance listening at addr stop. ASK_AGAIN when nobody
// listens yet (or any more) or its queue is full.
Ask ask_to_stop(const sockaddr_un& addr, const uint8_t* message, size_t length,
                const timespec& deadline) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return ASK_AGAIN;
    Ask result = ASK_AGAIN;
    char reply = 0;
    // A Unix socket connects at once or fails with EAGAIN when the backlog is full.
    // Only root could place another user's socket here; it hears nothing.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        peer_is_user(fd, geteuid()) &&
        send(fd, message, length, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(length)) {
        result = ASK_TIMEOUT;
        if (wait_readable(fd, deadline)) {
            ssize_t n = recv(fd, &reply, 1, MSG_DONTWAIT);
            if (n <= 0) {
                result = ASK_CLOSED;
            } else if (reply == refused_reply) {
                result = ASK_REFUSED;
            } else if (reply == stopped_reply) {
                // The connection closes when the stopped instance has ended.
                while (n > 0 && wait_readable(fd, deadline))
                    n = recv(fd, &reply, 1, MSG_DONTWAIT);
                if (n <= 0) result = ASK_STOPPED;
            }
        }
    }
    close(fd);
    return result;
}

// Sleeps a retry pause, or what is left of it before the deadline; false once it has passed.
bool pause_before(const timespec& deadline) {
    int ms = ms_left(deadline);
    if (ms == 0) return false;
    if (ms > retry_pause_ms) ms = retry_pause_ms;
    timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, nullptr);
    return true;
}
} // namespace

void si_socket_name(const char* path, size_t path_length, char name[SI_NAME_LENGTH]) {
    // 64-bit FNV-1a; the instance compares the full path, so a collision is refused.
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < path_length; ++i) {
        hash ^= static_cast<uint8_t>(path[i]);
        hash *= 1099511628211ull;
    }
    size_t n = sizeof class_name - 1;
    memcpy(name, class_name, n);
    for (int shift = 60; shift >= 0; shift -= 4)
        name[n++] = "0123456789abcdef"[(hash >> shift) & 15];
}

size_t si_make_request(const char* path, size_t path_length, uint8_t message[SI_REQUEST_MAX]) {
    memcpy(message, request_tag, 4);
    for (int i = 0; i < 4; ++i)
        message[4 + i] = static_cast<uint8_t>(path_length >> (8 * i));
    memcpy(message + 8, path, path_length);
    return 8 + path_length;
}

SiVerdict si_judge(const uint8_t* message, size_t length, uid_t peer, uid_t own, const char* path,
                   size_t path_length) {
    if (peer != own || length < 8 || memcmp(message, request_tag, 4) != 0) return SI_IGNORE;
    uint32_t declared = message[4] | (message[5] << 8) | (message[6] << 16) |
                        (static_cast<uint32_t>(message[7]) << 24);
    if (declared > SI_PATH_MAX || declared != length - 8) return SI_IGNORE;
    if (declared == path_length && memcmp(message + 8, path, path_length) == 0) return SI_STOP;
    return SI_REFUSE;
}

int si_open_private_directory(const char* dir, bool create) {
    char copy[PATH_MAX];
    size_t length = dir ? strlen(dir) : 0;
    if (length == 0 || length >= sizeof copy || dir[0] != '/') return -1;
    // A trailing slash would make the kernel follow a symbolic link in the last step.
    memcpy(copy, dir, length + 1);
    while (length > 1 && copy[length - 1] == '/')
        copy[--length] = 0;
    if (create && mkdir(copy, 0700) != 0 && errno != EEXIST) return -1;
    int fd = open(copy, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int si_open_endpoint_directory() {
    int fd = si_open_private_directory(getenv("XDG_RUNTIME_DIR"), false);
    if (fd >= 0) return fd;
    char dir[PATH_MAX];
    const passwd* user = getpwuid(geteuid());
    if (user && user->pw_dir && user->pw_dir[0] == '/' &&
        snprintf(dir, sizeof dir, "%s/.cache/mavek-sound", user->pw_dir) < int(sizeof dir)) {
        // The home is the user's own: nobody else can make these before us.
        char* leaf = strrchr(dir, '/');
        *leaf = 0;
        mkdir(dir, 0700);
        *leaf = '/';
        fd = si_open_private_directory(dir, true);
        if (fd >= 0) return fd;
    }
    // Anybody can make this one first; it is refused then.
    snprintf(dir, sizeof dir, "/tmp/mavek-sound-%u", static_cast<unsigned>(geteuid()));
    return si_open_private_directory(dir, true);
}

SiClaim si_claim(int dir, const char* path, size_t path_length, const timespec& deadline,
                 SiInstance* instance) {
    if (path_length > SI_PATH_MAX) return SI_FAILED;
    char name[SI_NAME_LENGTH + sizeof ".lock"];
    si_socket_name(path, path_length, name);
    memcpy(name + SI_NAME_LENGTH, ".lock", sizeof ".lock");
    int lock = openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (lock < 0) return SI_FAILED;
    name[SI_NAME_LENGTH] = 0;
    // Through the open directory: no sun_path limit on its path, and no swap after the check.
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dir, name);
    uint8_t message[SI_REQUEST_MAX];
    size_t length = si_make_request(path, path_length, message);

    // Set when the instance closed our connection without an answer (it was ending,
    // or dropped us): its end shows as the lock becoming free.
    bool unanswered = false;
    for (;;) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            if (unanswered) break;
            // Whatever socket file is there was left by a process that has ended.
            unlinkat(dir, name, 0);
            int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                listen(fd, max_pending) == 0) {
                *instance = {fd, lock};
                return SI_CLAIMED;
            }
            if (fd >= 0) close(fd);
            close(lock);
            return SI_FAILED;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            close(lock);
            return SI_FAILED;
        }
        Ask answer = unanswered ? ASK_AGAIN : ask_to_stop(addr, message, length, deadline);
        if (answer == ASK_CLOSED) unanswered = true;
        if (answer == ASK_STOPPED || answer == ASK_REFUSED || answer == ASK_TIMEOUT ||
            !pause_before(deadline)) {
            close(lock);
            return answer == ASK_STOPPED   ? SI_STOPPED
                   : answer == ASK_REFUSED ? SI_REFUSED
                                           : SI_NO_ANSWER;
        }
    }
    close(lock);
    return SI_STOPPED;
}

int si_wait_for_stop(int listener, int stop_fd, const char* path, size_t path_length) {
    int pending[max_pending];
    int count = 0;
    bool accept_paused = false;
    timespec accept_again = {0, 0};
    for (;;) {
        int timeout = -1;
        if (accept_paused) {
            timeout = ms_left(accept_again);
            accept_paused = timeout > 0;
        }
        pollfd fds[2 + max_pending];
        // poll() leaves out a negative descriptor.
        fds[0] = {accept_paused ? -1 : listener, POLLIN, 0};
        fds[1] = {stop_fd, POLLIN, 0};
        for (int i = 0; i < count; ++i)
            fds[2 + i] = {pending[i], POLLIN, 0};
        if (poll(fds, 2 + count, accept_paused ? timeout : -1) < 0) {
            // Out of kernel memory, say: the sound plays on, and the wait is tried again.
            if (errno != EINTR) usleep(accept_pause_ms * 1000);
            continue;
        }
        if (fds[1].revents) break;
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            int fd = pending[i];
            if (!fds[2 + i].revents) {
                pending[kept++] = fd;
                continue;
            }
            SiVerdict verdict = read_request(fd, path, path_length);
            if (verdict == SI_STOP && peer_still_waiting(fd)) {
                // Those kept so far, and those not yet looked at; the rest are closed.
                for (int j = 0; j < kept; ++j)
                    close(pending[j]);
                for (int j = i + 1; j < count; ++j)
                    close(pending[j]);
                return fd;
            }
            if (verdict == SI_REFUSE) send(fd, &refused_reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
        }
        count = kept;
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                accept_paused = true;
                accept_again = ms_from_now(accept_pause_ms);
            } else if (fd >= 0 && !peer_is_user(fd, geteuid())) {
                close(fd);
            } else if (fd >= 0) {
                if (count == max_pending) {
                    close(pending[0]);
                    memmove(pending, pending + 1, sizeof pending[0] * --count);
                }
                pending[count++] = fd;
            }
        }
    }
    for (int i = 0; i < count; ++i)
        close(pending[i]);
    return -1;
}

void si_confirm_stop(int connection) {
    if (connection >= 0) send(connection, &stopped_reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}
