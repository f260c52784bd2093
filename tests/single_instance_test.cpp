// The Linux single-instance socket: names, the judgement of stop requests, and a
// running listener that ignores strangers and malformed requests, refuses other
// paths and obeys only a well-formed request for its own path.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/single_instance.h"

namespace {
std::string name_of(const std::string& path) {
    char name[SI_NAME_MAX];
    return std::string(name, si_socket_name(path.data(), path.size(), geteuid(), name));
}

SiVerdict judge(const std::string& message, const std::string& path, uid_t peer = 1000) {
    return si_judge(reinterpret_cast<const uint8_t*>(message.data()), message.size(), peer, 1000,
                    path.data(), path.size());
}

std::string request(const std::string& path) {
    uint8_t message[SI_REQUEST_MAX];
    return std::string(reinterpret_cast<char*>(message),
                       si_make_request(path.data(), path.size(), message));
}

// Connects to a name and sends raw bytes (or nothing); returns the connection.
int send_raw(const std::string& name, const std::string& bytes, bool send_anything = true) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), length), 0);
    if (send_anything) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
}

// True when the listener has closed the connection without answering.
bool dropped(int fd) {
    char reply;
    bool closed = recv(fd, &reply, 1, 0) == 0;
    close(fd);
    return closed;
}

std::string unique_path(const char* tag) {
    return "/nonexistent/bgloop-test-" + std::to_string(getpid()) + "-" + tag;
}

// A listener for path, served on its own thread until a stop or the stop pipe.
struct Listener {
    std::string path;
    int fd;
    int stop_pipe[2];
    int result = -2;
    std::thread server;
    explicit Listener(std::string p) : path(std::move(p)) {
        fd = si_listen(path.data(), path.size());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(pipe(stop_pipe), 0);
        server = std::thread(
            [this] { result = si_wait_for_stop(fd, stop_pipe[0], path.data(), path.size()); });
    }
    int finish() {
        if (server.joinable()) {
            EXPECT_EQ(write(stop_pipe[1], "x", 1), 1);
            server.join();
        }
        return result;
    }
    ~Listener() {
        finish();
        close(fd);
        close(stop_pipe[0]);
        close(stop_pipe[1]);
    }
};
} // namespace

TEST(SingleInstance, NamesCarryTheUserAndThePathOrItsHash) {
    auto name = [](const std::string& path, uid_t user) {
        char text[SI_NAME_MAX];
        return std::string(text, si_socket_name(path.data(), path.size(), user, text));
    };
    EXPECT_EQ(name("/usr/bin/bgloop", 1000), "MAVEK-SOUND:1000:/usr/bin/bgloop");
    EXPECT_EQ(name("/usr/bin/bgloop", 0), "MAVEK-SOUND:0:/usr/bin/bgloop");
    std::string longest_plain(SI_NAME_MAX - 14, 'a');
    EXPECT_EQ(name(longest_plain, 0), "MAVEK-SOUND:0:" + longest_plain);
    std::string hashed = name(longest_plain + "a", 0);
    EXPECT_EQ(hashed.compare(0, 14, "MAVEK-SOUND:0#"), 0);
    EXPECT_EQ(hashed.size(), 14u + 16u);
    std::string a = "/" + std::string(SI_NAME_MAX, 'x') + "/a";
    std::string b = "/" + std::string(SI_NAME_MAX, 'x') + "/b";
    EXPECT_EQ(name(a, 4294967295u).compare(0, 23, "MAVEK-SOUND:4294967295#"), 0);
    EXPECT_LE(name(a, 4294967295u).size(), static_cast<size_t>(SI_NAME_MAX));
    EXPECT_EQ(name(a, 7), name(a, 7));
    EXPECT_NE(name(a, 7), name(b, 7));
    EXPECT_NE(name(a, 7), name(a, 8));
}

TEST(SingleInstance, JudgesRequests) {
    const std::string path = "/opt/music/bgloop";
    std::string valid = request(path);
    EXPECT_EQ(judge(valid, path), SI_STOP);
    EXPECT_EQ(judge(valid, path, 0), SI_IGNORE) << "a peer of another user";
    EXPECT_EQ(judge(request("/opt/music/bgloox"), path), SI_REFUSE);
    EXPECT_EQ(judge(request("/opt/music/bgloop2"), path), SI_REFUSE);
    EXPECT_EQ(judge(request("/opt/music/bglo"), path), SI_REFUSE);
    EXPECT_EQ(judge("", path), SI_IGNORE);
    EXPECT_EQ(judge("STOP", path), SI_IGNORE);
    EXPECT_EQ(judge("garbage that is long enough", path), SI_IGNORE);
    EXPECT_EQ(judge("stop" + valid.substr(4), path), SI_IGNORE);
    EXPECT_EQ(judge(valid.substr(0, valid.size() - 3), path), SI_IGNORE) << "half a request";
    EXPECT_EQ(judge(valid + "xyz", path), SI_IGNORE) << "bytes beyond the declared path";
    std::string huge = valid;
    huge[4] = huge[5] = huge[6] = huge[7] = '\xff';
    EXPECT_EQ(judge(huge, path), SI_IGNORE);
}

TEST(SingleInstance, ListenerObeysOnlyAValidRequestForItsPath) {
    Listener listener(unique_path("obey"));
    const std::string name = name_of(listener.path);
    EXPECT_EQ(si_listen(listener.path.data(), listener.path.size()), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    EXPECT_TRUE(dropped(send_raw(name, "garbage")));
    EXPECT_TRUE(dropped(send_raw(name, request(listener.path).substr(0, 12))));
    EXPECT_TRUE(dropped(send_raw(name, std::string(SI_REQUEST_MAX + 100, 'S'))));
    close(send_raw(name, "", false));
    // A silent connection stays pending without blocking the others.
    int silent = send_raw(name, "", false);

    // A request that reaches this socket for another path (as a path whose name only
    // hashes alike would) is refused and leaves the instance running.
    std::string other = listener.path + "-elsewhere";
    EXPECT_EQ(si_request_stop(name.data(), name.size(), other.data(), other.size()), SI_REFUSED);

    SiAnswer stopped = SI_NO_ANSWER;
    std::thread client([&] {
        stopped =
            si_request_stop(name.data(), name.size(), listener.path.data(), listener.path.size());
    });
    listener.server.join();
    int requester = listener.result;
    ASSERT_GE(requester, 0);
    si_confirm_stop(requester);
    close(requester); // stands for the end of the stopped process
    client.join();
    EXPECT_EQ(stopped, SI_STOPPED);
    close(silent);
}

TEST(SingleInstance, StopDescriptorEndsTheWait) {
    Listener listener(unique_path("signal"));
    EXPECT_EQ(listener.finish(), -1);
    // Nobody is listening any more once the socket is closed.
    close(listener.fd);
    listener.fd = -1;
    std::string name = name_of(listener.path);
    EXPECT_EQ(si_request_stop(name.data(), name.size(), listener.path.data(), listener.path.size()),
              SI_NO_ANSWER);
}

TEST(SingleInstance, PeerOfAnotherUserIsNotHeard) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    Listener listener(unique_path("stranger"));
    std::string name = name_of(listener.path);
    pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0) _exit(2);
        SiAnswer answer =
            si_request_stop(name.data(), name.size(), listener.path.data(), listener.path.size());
        _exit(answer == SI_CLOSED || answer == SI_NO_ANSWER ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stranger got an answer";
    EXPECT_EQ(listener.finish(), -1) << "the listener obeyed a stranger";
}
