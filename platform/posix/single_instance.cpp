// The single-instance socket: naming, the stop request and its judgement, the
// listening instance's wait and the second start's request.
#include "platform/posix/single_instance.h"

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const char class_name[] = "MAVEK-SOUND";
const size_t class_length = sizeof class_name - 1;
const uint8_t request_tag[4] = {'S', 'T', 'O', 'P'};
const char stopped_reply = 'S';
const char refused_reply = 'R';
// Connections that have not yet sent their request.
const int max_pending = 8;
// How long a second start waits for each step of the first one's stop.
const int answer_timeout_ms = 5000;

socklen_t socket_address(const char* name, size_t name_length, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path + 1, name, name_length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_length);
}

bool peer_is_user(int fd, uid_t own) {
    ucred cred;
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == own;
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

// Waits up to the answer timeout for the connection to become readable.
bool wait_readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, answer_timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}
} // namespace

size_t si_socket_name(const char* path, size_t path_length, uid_t user, char name[SI_NAME_MAX]) {
    memcpy(name, class_name, class_length);
    size_t n = class_length;
    name[n++] = ':';
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + user % 10);
        user /= 10;
    } while (user);
    while (count)
        name[n++] = digits[--count];
    if (n + 1 + path_length <= SI_NAME_MAX) {
        name[n++] = ':';
        memcpy(name + n, path, path_length);
        return n + path_length;
    }
    // 64-bit FNV-1a; the instance compares the full path, so a collision is refused.
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < path_length; ++i) {
        hash ^= static_cast<uint8_t>(path[i]);
        hash *= 1099511628211ull;
    }
    name[n++] = '#';
    for (int shift = 60; shift >= 0; shift -= 4)
        name[n++] = "0123456789abcdef"[(hash >> shift) & 15];
    return n;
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

int si_listen(const char* path, size_t path_length) {
    char name[SI_NAME_MAX];
    sockaddr_un addr;
    socklen_t addr_length =
        socket_address(name, si_socket_name(path, path_length, geteuid(), name), &addr);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), addr_length) != 0 || listen(fd, 8) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int si_wait_for_stop(int listener, int stop_fd, const char* path, size_t path_length) {
    int pending[max_pending];
    int count = 0;
    for (;;) {
        pollfd fds[2 + max_pending];
        fds[0] = {listener, POLLIN, 0};
        fds[1] = {stop_fd, POLLIN, 0};
        for (int i = 0; i < count; ++i)
            fds[2 + i] = {pending[i], POLLIN, 0};
        if (poll(fds, 2 + count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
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
            if (verdict == SI_STOP) {
                for (int j = 0; j < count; ++j)
                    if (j != i) close(pending[j]);
                return fd;
            }
            if (verdict == SI_REFUSE) send(fd, &refused_reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
        }
        count = kept;
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && !peer_is_user(fd, geteuid())) {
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

SiAnswer si_request_stop(const char* name, size_t name_length, const char* path,
                         size_t path_length) {
    if (path_length > SI_PATH_MAX) return SI_NO_ANSWER;
    sockaddr_un addr;
    socklen_t addr_length = socket_address(name, name_length, &addr);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return SI_NO_ANSWER;
    SiAnswer answer = SI_NO_ANSWER;
    uint8_t message[SI_REQUEST_MAX];
    size_t length = si_make_request(path, path_length, message);
    char reply = 0;
    // A name held by another user's process is no instance of ours: it hears nothing.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_length) == 0 &&
        peer_is_user(fd, geteuid()) &&
        send(fd, message, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length) &&
        wait_readable(fd)) {
        ssize_t n = recv(fd, &reply, 1, 0);
        if (n == 0) {
            answer = SI_CLOSED;
        } else if (n == 1 && reply == refused_reply) {
            answer = SI_REFUSED;
        } else if (n == 1 && reply == stopped_reply) {
            // The connection closes when the stopped instance has ended.
            char rest;
            while (n > 0 && wait_readable(fd))
                n = recv(fd, &rest, 1, 0);
            if (n == 0) answer = SI_STOPPED;
        }
    }
    close(fd);
    return answer;
}
