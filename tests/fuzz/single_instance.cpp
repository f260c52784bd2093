// Fuzz target: the Linux single-instance messages. The input is a message and the
// circumstances it arrives in: the first byte's low bit makes the peer another
// user, the second byte gives the length of the instance's path (taken from the
// input's end). The judgement must obey exactly the stop request for that path
// from the same user, and refuse only well-formed requests. Then the message is
// sent for real to a listening instance, followed by a valid request on a second
// connection: the instance must answer the valid one, whatever the first held,
// after the first when that was itself the valid request.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/single_instance.h"

namespace {

const uid_t own = 1000;

void check_judgement(const uint8_t* message, size_t length, uid_t peer, const char* path,
                     size_t path_length) {
    SiVerdict verdict = si_judge(message, length, peer, own, path, path_length);
    static uint8_t valid[SI_REQUEST_MAX];
    size_t valid_length = si_make_request(path, path_length, valid);
    bool exact = length == valid_length && memcmp(message, valid, length) == 0;
    if ((verdict == SI_STOP) != (exact && peer == own)) abort();
    if (verdict == SI_REFUSE) {
        uint32_t declared = length >= 8 ? message[4] | message[5] << 8 | message[6] << 16 |
                                              uint32_t(message[7]) << 24
                                        : 0;
        if (peer != own || length < 8 || memcmp(message, "STOP", 4) != 0 ||
            declared != length - 8 || declared > SI_PATH_MAX)
            abort();
    }
    char name[SI_NAME_MAX];
    size_t name_length = si_socket_name(path, path_length, peer, name);
    if (name_length > SI_NAME_MAX || memcmp(name, "MAVEK-SOUND:", 12) != 0) abort();
}

struct Instance {
    char path[64];
    size_t path_length;
    char name[SI_NAME_MAX];
    size_t name_length;
    int listener = -1;
    int stop_pipe[2];
};

Instance& instance() {
    static Instance in;
    if (in.listener < 0) {
        in.path_length = size_t(snprintf(in.path, sizeof in.path, "/fuzz/bgloop-%d", getpid()));
        in.name_length = si_socket_name(in.path, in.path_length, geteuid(), in.name);
        in.listener = si_listen(in.path, in.path_length);
        if (in.listener < 0 || pipe(in.stop_pipe) != 0) abort();
    }
    return in;
}

int connect_to(const Instance& in) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, in.name, in.name_length);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + in.name_length);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) abort();
    return fd;
}

// True when fd has a byte waiting.
bool has_byte(int fd) {
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) == 1;
}

void check_listener(const uint8_t* message, size_t length, bool send_nothing) {
    Instance& in = instance();
    int first = connect_to(in);
    if (!send_nothing) send(first, message, length, MSG_NOSIGNAL);
    int second = connect_to(in);
    uint8_t valid[SI_REQUEST_MAX];
    size_t valid_length = si_make_request(in.path, in.path_length, valid);
    if (send(second, valid, valid_length, MSG_NOSIGNAL) != ssize_t(valid_length)) abort();
    bool first_valid =
        !send_nothing && length == valid_length && memcmp(message, valid, length) == 0;
    // A valid first message is obeyed first; the second is then served in turn, so
    // that no request is left behind for the next input.
    const int answers[2] = {first_valid ? first : second, second};
    for (int answer : answers) {
        int requester = si_wait_for_stop(in.listener, in.stop_pipe[0], in.path, in.path_length);
        if (requester < 0) abort();
        si_confirm_stop(requester);
        if (!has_byte(answer)) abort();
        close(requester);
        if (answer == second) break;
    }
    close(first);
    close(second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uid_t peer = data[0] & 1 ? own + 1 : own;
    size_t path_length = data[1] < size - 2 ? data[1] : size - 2;
    const uint8_t* message = data + 2;
    size_t length = size - 2 - path_length;
    char* path = static_cast<char*>(malloc(path_length + 1));
    memcpy(path, data + size - path_length, path_length);
    check_judgement(message, length, peer, path, path_length);
    free(path);
    check_listener(message, length, data[0] & 2);
    return 0;
}
