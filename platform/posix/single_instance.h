// One running player per user and executable path on Linux. The running instance
// listens on an abstract-namespace Unix socket named from "MAVEK-SOUND", the user
// and the path; a later start from the same path connects, asks it to stop and
// waits until it has ended. Only peers of the same user are heard, and the path is
// compared in full.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Longest abstract socket name (the socket path less its leading zero byte).
enum { SI_NAME_MAX = 107 };
// Longest executable path a request carries.
enum { SI_PATH_MAX = 4096 };
// Longest request: a four-byte tag, the path's length and the path.
enum { SI_REQUEST_MAX = 8 + SI_PATH_MAX };

// The socket name for user and path: "MAVEK-SOUND:<user>:<path>", or
// "MAVEK-SOUND:<user>#<hash of path>" when that would be too long. Returns its length.
size_t si_socket_name(const char* path, size_t path_length, uid_t user, char name[SI_NAME_MAX]);

// Writes the stop request for path (at most SI_PATH_MAX bytes); returns its length.
size_t si_make_request(const char* path, size_t path_length, uint8_t message[SI_REQUEST_MAX]);

enum SiVerdict { SI_IGNORE, SI_REFUSE, SI_STOP };
// A request from a peer of user `peer` to the instance of user `own` running from
// path: SI_STOP when it is well formed, from the same user and names exactly this
// path; SI_REFUSE when it is well formed but names another path; else SI_IGNORE.
SiVerdict si_judge(const uint8_t* message, size_t length, uid_t peer, uid_t own, const char* path,
                   size_t path_length);

// Claims the name of this user and path: a listening socket, or -1 with errno set
// (EADDRINUSE when another process holds the name).
int si_listen(const char* path, size_t path_length);

// Serves the listening socket until a valid stop request arrives, returning the
// requester's connection, or until stop_fd is readable, returning -1. Peers of
// other users and malformed requests are dropped; other paths are refused.
int si_wait_for_stop(int listener, int stop_fd, const char* path, size_t path_length);

// Tells the requester that this instance has stopped; it then waits for the
// connection to close, which happens when this process ends.
void si_confirm_stop(int connection);

enum SiAnswer {
    SI_STOPPED,   // it confirmed the stop and has ended
    SI_CLOSED,    // it closed the connection without an answer: it ended on its own, or ignored us
    SI_REFUSED,   // it runs from another path
    SI_NO_ANSWER, // nobody accepted the request, or no answer came in time
};
// Asks the process listening on `name` to stop for path, and waits until it has ended.
SiAnswer si_request_stop(const char* name, size_t name_length, const char* path,
                         size_t path_length);
