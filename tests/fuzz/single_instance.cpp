// Fuzz target: the Linux single-instance messages. The input is a message and the
// circumstances it arrives in: the first byte's low bit makes the peer another
// user, the second byte gives the length of the instance's path (taken from the
// input's end). The judgement must obey exactly the stop request for that path
// from the same user, and refuse only well-formed requests. Then the message is
// sent for real to a listening instance (bit 1: nothing is sent; bit 2: the sender
// gives up and closes before it is served), followed by a valid request on a second
// connection: the instance must answer the valid one, whatever the first held,
// after the first when that was itself the valid request from a waiting sender.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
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
    char name[SI_NAME_LENGTH];
    si_socket_name(path, path_length, name);
    if (memcmp(name, "MAVEK-SOUND-", 12) != 0) abort();
}

struct Instance {
    char path[64];
    size_t path_length;
    sockaddr_un addr;
    SiInstance claimed = {-1, -1};
    int stop_pipe[2];
};

// The instance lives in a private directory of its own (left behind in /tmp).
Instance& instance() {
    static Instance in;
    if (in.claimed.listener < 0) {
        in.path_length = size_t(snprintf(in.path, sizeof in.path, "/fuzz/bgloop-%d", getpid()));
        char dir[] = "/tmp/bgloop-fuzz-XXXXXX";
        int dir_fd = mkdtemp(dir) ? si_open_private_directory(dir, false) : -1;
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += 5;
        if (dir_fd < 0 ||
            si_claim(dir_fd, in.path, in.path_length, deadline, &in.claimed) != SI_CLAIMED ||
            pipe(in.stop_pipe) != 0)
            abort();
        char name[SI_NAME_LENGTH];
        si_socket_name(in.path, in.path_length, name);
        in.addr.sun_family = AF_UNIX;
        snprintf(in.addr.sun_path, sizeof in.addr.sun_path, "%s/%.*s", dir, SI_NAME_LENGTH, name);
        close(dir_fd);
    }
    return in;
}

int connect_to(const Instance& in) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&in.addr), sizeof in.addr) != 0)
        abort();
    return fd;
}

// True when fd has a byte waiting.
bool has_byte(int fd) {
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) == 1;
}

void check_listener(const uint8_t* message, size_t length, bool send_nothing, bool give_up) {
    Instance& in = instance();
    int first = connect_to(in);
    if (!send_nothing) send(first, message, length, MSG_NOSIGNAL);
    if (give_up) close(first);
    int second = connect_to(in);
    uint8_t valid[SI_REQUEST_MAX];
    size_t valid_length = si_make_request(in.path, in.path_length, valid);
    if (send(second, valid, valid_length, MSG_NOSIGNAL) != ssize_t(valid_length)) abort();
    bool first_valid =
        !send_nothing && !give_up && length == valid_length && memcmp(message, valid, length) == 0;
    // A valid first message is obeyed first; the second is then served in turn, so
    // that no request is left behind for the next input.
    const int answers[2] = {first_valid ? first : second, second};
    for (int answer : answers) {
        int requester =
            si_wait_for_stop(in.claimed.listener, in.stop_pipe[0], in.path, in.path_length);
        if (requester < 0) abort();
        si_confirm_stop(requester);
        if (!has_byte(answer)) abort();
        close(requester);
        if (answer == second) break;
    }
    if (!give_up) close(first);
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
    check_listener(message, length, data[0] & 2, data[0] & 4);
    return 0;
}
