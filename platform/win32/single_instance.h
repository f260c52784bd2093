// One running player per executable path on Windows. The first start from a path
// holds a mutex named after the path for its whole life and makes a hidden control
// window of class si_window_class titled with the path; a later start finds that
// window and asks it to stop (WM_DESTROY carrying the tick at which the start gives up).
#pragma once

#include <windows.h>

// Other copies of the player rely on the class, the title and the stop message.
extern const wchar_t si_window_class[];

// A start's exit code, which is also the control window's answer to a stop request.
enum SiExit { SI_EXIT_DONE = 0, SI_EXIT_FAILED = 1, SI_EXIT_NO_ANSWER = 2 };

// Becomes the instance for `path` (true: the path's mutex is held until the process
// ends), or asks the running instance to stop, waiting 4 s at most, and stores the
// start's exit code: an SiExit, or what the running instance answered (false).
bool si_claim(const wchar_t* path, int* exit_code);

// Whether the control window obeys a stop request whose WM_DESTROY carried `lparam`:
// not when its sender will have given up before the stop is done, so that it cannot
// act unseen. 0 (older copies, and the system destroying the window) is always obeyed.
bool si_request_in_time(LPARAM lparam);
