// One running player per user and executable path on Linux. The running instance
// holds an exclusive lock on a file in a directory only its user can enter and
// listens on a socket beside it; a later start from the same path asks it to stop
// and waits until it has ended, all within one deadline. Only peers of the same
// user are heard, and the path is compared in full.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

// Length of a socket name: "MAVEK-SOUND-" and sixteen hexadecimal digits.
enum { SI_NAME_LENGTH = 28 };
// Longest executable path a request carries.
enum { SI_PATH_MAX = 4096 };
// Longest request: a four-byte tag, the path's length and the path.
enum { SI_REQUEST_MAX = 8 + SI_PATH_MAX };

// The socket's file name for path: "MAVEK-SOUND-<64-bit hash of the path>"; the
// lock file beside it adds ".lock". Writes SI_NAME_LENGTH bytes, no terminator.
void si_socket_name(const char* path, size_t path_length, char name[SI_NAME_LENGTH]);

// Writes the stop request for path (at most SI_PATH_MAX bytes); returns its length.
size_t si_make_request(const char* path, size_t path_length, uint8_t message[SI_REQUEST_MAX]);

enum SiVerdict { SI_IGNORE, SI_REFUSE, SI_STOP };
// A request from a peer of user `peer` to the instance of user `own` running from
// path: SI_STOP when it is well formed, from the same user and names exactly this
// path; SI_REFUSE when it is well formed but names another path; else SI_IGNORE.
SiVerdict si_judge(const uint8_t* message, size_t length, uid_t peer, uid_t own, const char* path,
                   size_t path_length);

// Opens `dir` (made 0700 first when `create` and it is missing) if it is private to
// the effective user: an absolute path to a real directory, not a symbolic link,
// owned by that user, with no group or other permissions. A descriptor, or -1.
int si_open_private_directory(const char* dir, bool create);

// The directory of this user's endpoints, opened as above: $XDG_RUNTIME_DIR, else
// ~/.cache/mavek-sound of the user's home in the password database, else
// /tmp/mavek-sound-<uid>; each one is skipped unless private. -1 when none is.
int si_open_endpoint_directory();

struct SiInstance {
    int listener; // the listening socket
    int lock;     // the locked file; held until the process ends
};
enum SiClaim {
    SI_CLAIMED,   // this process is the instance now
    SI_STOPPED,   // the running instance stopped on request and has ended
    SI_REFUSED,   // the running instance runs from another path
    SI_NO_ANSWER, // the running instance did not answer, or did not end, before the deadline
    SI_FAILED,    // the lock or the socket cannot be made
};
// Becomes the instance for path in directory `dir`, or asks the running one to stop
// and waits until it has ended; gives up at `deadline` (CLOCK_MONOTONIC). Fills
// `instance` on SI_CLAIMED.
SiClaim si_claim(int dir, const char* path, size_t path_length, const timespec& deadline,
                 SiInstance* instance);

// Serves the listening socket until a valid stop request arrives from a peer that
// is still waiting, returning the requester's connection, or until stop_fd is
// readable, returning -1. Peers of other users and malformed requests are dropped;
// other paths are refused.
int si_wait_for_stop(int listener, int stop_fd, const char* path, size_t path_length);

// Tells the requester that this instance has stopped; it then waits for the
// connection to close, which happens when this process ends.
void si_confirm_stop(int connection);
