// The Linux single-instance endpoint: names, the judgement of stop requests, the
// private directory and its fallbacks, the claim with its deadline, and a running
// listener that ignores strangers, malformed and given-up requests, refuses other
// paths and obeys only a well-formed request for its own path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/single_instance.h"
#include "tests/stream_support.h"

namespace {
std::string name_of(const std::string& path) {
    char name[SI_NAME_LENGTH];
    si_socket_name(path.data(), path.size(), name);
    return std::string(name, SI_NAME_LENGTH);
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

// A private directory of this test, removed with all it holds.
struct TempDir : ScratchDir {
    int fd = si_open_private_directory(path.c_str(), false);
    TempDir() { EXPECT_GE(fd, 0); }
    ~TempDir() { close(fd); }
};

// Connects to a socket file, without waiting, and sends raw bytes (or nothing).
int send_raw(const std::string& socket_path, const std::string& bytes, bool send_anything = true) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, socket_path.data(), socket_path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    if (send_anything) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
}

// The instance's reply within a second: 'S', 'R', 0 when it closed, -1 when none came.
int reply_of(int fd) {
    pollfd p = {fd, POLLIN, 0};
    char reply = 0;
    int result = poll(&p, 1, 1000) <= 0 ? -1 : recv(fd, &reply, 1, 0) == 1 ? reply : 0;
    close(fd);
    return result;
}

std::string unique_path(const char* tag) {
    return "/nonexistent/bgloop-test-" + std::to_string(getpid()) + "-" + tag;
}

// The instance for a path in a directory of its own, served on a thread on demand
// until a stop request or the stop pipe.
struct Instance {
    TempDir dir;
    std::string path;
    std::string socket_path;
    SiInstance claimed = {-1, -1};
    int stop_pipe[2];
    int result = -2;
    std::thread server;
    explicit Instance(std::string p, bool serving = true) : path(std::move(p)) {
        socket_path = dir.path + "/" + name_of(path);
        EXPECT_EQ(si_claim(dir.fd, path.data(), path.size(), after_ms(1000), &claimed), SI_CLAIMED);
        EXPECT_EQ(pipe(stop_pipe), 0);
        if (serving) serve();
    }
    void serve() {
        server = std::thread([this] {
            result = si_wait_for_stop(claimed.listener, stop_pipe[0], path.data(), path.size());
        });
    }
    // A later start's claim for `for_path` (this path by default), given ms to end.
    SiClaim start(int ms, const std::string* for_path = nullptr) {
        const std::string& p = for_path ? *for_path : path;
        SiInstance other;
        SiClaim claim = si_claim(dir.fd, p.data(), p.size(), after_ms(ms), &other);
        if (claim == SI_CLAIMED) close(other.listener), close(other.lock);
        return claim;
    }
    // A later start for this path, served by the running instance, which then ends.
    void stop_by_a_start(SiClaim* stopped) {
        std::thread later([&] { *stopped = start(5000); });
        server.join();
        ASSERT_GE(result, 0);
        si_confirm_stop(result);
        close(result); // stands for the end of the stopped process
        later.join();
    }
    int finish() {
        if (server.joinable()) {
            EXPECT_EQ(write(stop_pipe[1], "x", 1), 1);
            server.join();
        }
        return result;
    }
    void end() {
        finish();
        if (claimed.listener >= 0) close(claimed.listener), close(claimed.lock);
        claimed = {-1, -1};
    }
    ~Instance() {
        end();
        close(stop_pipe[0]);
        close(stop_pipe[1]);
    }
};

// Runs fn in a child process as user `uid` and returns its exit code.
template <typename Fn> int as_user(uid_t uid, Fn fn) {
    pid_t child = fork();
    if (child == 0) {
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(99);
        _exit(fn());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

bool same_file(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}
} // namespace

TEST(SingleInstance, NamesAreAHashOfThePath) {
    EXPECT_EQ(name_of("/usr/bin/bgloop"), "MAVEK-SOUND-60712d1162efdc56");
    std::string a = "/" + std::string(5000, 'x') + "/a";
    EXPECT_EQ(name_of(a), name_of(a));
    EXPECT_NE(name_of(a), name_of(a.substr(0, a.size() - 1) + "b"));
    EXPECT_NE(name_of("/usr/bin/bgloop"), name_of("/usr/bin/bgloo"));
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

TEST(SingleInstance, OnlyAPrivateRealDirectoryIsTaken) {
    TempDir dir;
    auto taken = [](const std::string& path, bool create = false) {
        int fd = si_open_private_directory(path.c_str(), create);
        if (fd >= 0) close(fd);
        return fd >= 0;
    };
    EXPECT_TRUE(taken(dir.path));
    EXPECT_TRUE(taken(dir.path + "//"));
    EXPECT_FALSE(taken(""));
    EXPECT_FALSE(si_open_private_directory(nullptr, false) >= 0);
    EXPECT_FALSE(taken(dir.path.substr(1))) << "a relative path";
    std::string made = dir.path + "/made";
    EXPECT_FALSE(taken(made)) << "a missing directory";
    EXPECT_TRUE(taken(made, true));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string link = dir.path + "/link";
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    EXPECT_FALSE(taken(link));
    EXPECT_FALSE(taken(link + "/")) << "a trailing slash must not follow the link";
    EXPECT_FALSE(taken(link, true));
    for (mode_t mode : {0750, 0705, 0701, 0770}) {
        chmod(made.c_str(), mode);
        EXPECT_FALSE(taken(made)) << std::oct << mode;
    }
    std::string file = dir.path + "/file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0700));
    EXPECT_FALSE(taken(file));
    if (geteuid() == 0) {
        chmod(made.c_str(), 0700);
        ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(taken(made)) << "another user's directory";
    }
}

TEST(SingleInstance, EndpointDirectoryFallsBackToPrivateOnes) {
    // A user without a home in the password database goes to /tmp as a last resort.
    const uid_t user = 54321;
    if (geteuid() != 0 || getpwuid(user)) GTEST_SKIP() << "needs root and a free user id";
    TempDir dir;
    std::string runtime = dir.path + "/run";
    mkdir(runtime.c_str(), 0700);
    ASSERT_EQ(chown(dir.path.c_str(), user, user), 0);
    ASSERT_EQ(chown(runtime.c_str(), user, user), 0);
    const std::string last_resort = "/tmp/mavek-sound-" + std::to_string(user);
    std::filesystem::remove_all(last_resort);
    auto opened = [&](const char* xdg, const std::string& expected) {
        return as_user(user, [&] {
            if (xdg)
                setenv("XDG_RUNTIME_DIR", xdg, 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
            int fd = si_open_endpoint_directory();
            return expected.empty() ? fd < 0 ? 0 : 1 : same_file(fd, expected) ? 0 : 1;
        });
    };
    EXPECT_EQ(opened(runtime.c_str(), runtime), 0);
    EXPECT_EQ(opened(nullptr, last_resort), 0);
    chmod(runtime.c_str(), 0755);
    EXPECT_EQ(opened(runtime.c_str(), last_resort), 0) << "a runtime directory others can enter";
    chmod(runtime.c_str(), 0700);
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    EXPECT_EQ(opened(runtime.c_str(), last_resort), 0) << "another user's runtime directory";
    // Another user who made the /tmp directory first gets it refused.
    ASSERT_EQ(chown(last_resort.c_str(), 65534, 65534), 0);
    EXPECT_EQ(opened(nullptr, ""), 0);
    std::filesystem::remove_all(last_resort);
}

TEST(SingleInstance, ListenerObeysOnlyAValidRequestForItsPath) {
    Instance instance(unique_path("obey"));
    const std::string& socket_path = instance.socket_path;
    EXPECT_EQ(reply_of(send_raw(socket_path, "garbage")), 0);
    EXPECT_EQ(reply_of(send_raw(socket_path, request(instance.path).substr(0, 12))), 0);
    EXPECT_EQ(reply_of(send_raw(socket_path, std::string(SI_REQUEST_MAX + 100, 'S'))), 0);
    close(send_raw(socket_path, "", false));
    // A silent connection stays pending without blocking the others.
    int silent = send_raw(socket_path, "", false);
    // A request that reaches this socket for another path (as a path whose name only
    // hashes alike would) is refused and leaves the instance running.
    EXPECT_EQ(reply_of(send_raw(socket_path, request(instance.path + "-elsewhere"))), 'R');

    SiClaim stopped = SI_FAILED;
    instance.stop_by_a_start(&stopped);
    EXPECT_EQ(stopped, SI_STOPPED);
    close(silent);
}

TEST(SingleInstance, RequestsWhoseSenderGaveUpAreNotObeyed) {
    Instance instance(unique_path("given-up"), false);
    for (int i = 0; i < 3; ++i)
        close(send_raw(instance.socket_path, request(instance.path)));
    instance.serve();
    SiClaim stopped = SI_FAILED;
    instance.stop_by_a_start(&stopped);
    EXPECT_EQ(stopped, SI_STOPPED) << "the instance answered a request nobody waits for";
}

TEST(SingleInstance, AStartEndsByItsDeadline) {
    // An instance that never answers: first with room in its queue, then with a full one.
    Instance instance(unique_path("frozen"), false);
    std::vector<int> queued;
    for (int round = 0; round < 2; ++round) {
        timespec begin = after_ms(0);
        EXPECT_EQ(instance.start(300), SI_NO_ANSWER);
        double took = seconds_since(begin);
        EXPECT_GE(took, 0.25);
        EXPECT_LT(took, 1.5) << "round " << round;
        for (int i = 0; i < 20; ++i)
            queued.push_back(send_raw(instance.socket_path, request(instance.path)));
    }
    for (int fd : queued)
        close(fd);
    // A lock holder that has not bound its socket yet, or has left a stale one.
    instance.end();
    EXPECT_EQ(send_raw(instance.socket_path, ""), -1) << "nobody listens any more";
    std::string lock_path = instance.socket_path + ".lock";
    int holder = open(lock_path.c_str(), O_RDWR);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EQ(instance.start(200), SI_NO_ANSWER);
    close(holder);
    EXPECT_EQ(instance.start(200), SI_CLAIMED) << "a stale socket file kept the claim away";
}

TEST(SingleInstance, AnotherPathIsRefusedAndTheStopDescriptorEndsTheWait) {
    Instance instance(unique_path("signal"));
    // Two paths whose names collide share the lock: the later start is refused.
    std::string other = instance.path + "-other";
    rename((instance.socket_path).c_str(), (instance.dir.path + "/" + name_of(other)).c_str());
    rename((instance.socket_path + ".lock").c_str(),
           (instance.dir.path + "/" + name_of(other) + ".lock").c_str());
    EXPECT_EQ(instance.start(2000, &other), SI_REFUSED);
    EXPECT_EQ(instance.finish(), -1);
}

TEST(SingleInstance, PeerOfAnotherUserIsNotHeard) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    Instance instance(unique_path("stranger"));
    std::string message = request(instance.path);
    EXPECT_EQ(as_user(65534, [&] { return send_raw(instance.socket_path, message) < 0 ? 0 : 1; }),
              0)
        << "a stranger reached the socket in a private directory";
    // Even when the directory and the socket are opened to others, the stranger is not heard.
    chmod(instance.dir.path.c_str(), 0711);
    chmod(instance.socket_path.c_str(), 0777);
    EXPECT_EQ(as_user(65534,
                      [&] {
                          int fd = send_raw(instance.socket_path, message);
                          return fd < 0 ? 2 : reply_of(fd) == 'S' ? 1 : 0;
                      }),
              0);
    EXPECT_EQ(instance.finish(), -1) << "the listener obeyed a stranger";
}
