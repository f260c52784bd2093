// Takes an executable's path and gives the Windows single-instance toggle's parts: the
// mutex name, the claim of the instance or the stop request to the running one within
// one deadline, and the control window's judgement of a request's deadline (USER32).
#include "platform/win32/single_instance.h"

#include <stdint.h>

const wchar_t si_window_class[] = L"MAVEK-SOUND";

namespace {
// How long a start waits for the running instance in all, how much of that the
// instance needs to stop the sound (stop_playback waits up to 800 ms), and how often
// a start looks again for an instance that is still making its window or ending.
const DWORD answer_wait_ms = 4000;
const DWORD stop_budget_ms = 1500;
const DWORD retry_ms = 20;

// "MAVEK-SOUND-" and sixteen hexadecimal digits.
const int mutex_name_length = 28;

// Milliseconds from now to the tick count `deadline`; negative once it has passed.
LONG ms_until(DWORD deadline) {
    return static_cast<LONG>(deadline - GetTickCount());
}

// Asks the instance owning `window` to stop, waiting until `deadline`. Returns the
// start's exit code, or -1 when the window went away unanswered (its instance ended).
int send_stop(HWND window, DWORD deadline) {
    const LONG left = ms_until(deadline);
    if (left <= 0) return SI_EXIT_NO_ANSWER;
    DWORD_PTR answer = SI_EXIT_NO_ANSWER;
    if (SendMessageTimeoutW(window, WM_DESTROY, 0, static_cast<LPARAM>(deadline), SMTO_ABORTIFHUNG,
                            static_cast<UINT>(left), &answer))
        return static_cast<int>(answer);
    return IsWindow(window) ? SI_EXIT_NO_ANSWER : -1;
}

// The mutex name for `path`: a hash of the path folded to upper case (a title matches
// without regard to case), since a name cannot hold backslashes.
void mutex_name(const wchar_t* path, wchar_t (&name)[mutex_name_length + 1]) {
    const wchar_t prefix[] = L"MAVEK-SOUND-";
    uint64_t hash = 14695981039346656037ull;
    for (const wchar_t* p = path; *p; ++p) {
        const wchar_t upper = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(
            CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(*p)))));
        hash = (hash ^ upper) * 1099511628211ull;
    }
    for (int i = 0; i < 12; ++i)
        name[i] = prefix[i];
    for (int i = 0; i < 16; ++i)
        name[12 + i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    name[mutex_name_length] = 0;
}
} // namespace

// The creator of the path's mutex is the instance; any other start stops the instance.
// Until the deadline it looks again while the instance is still making its window,
// or is ending and about to let the mutex go.
bool si_claim(const wchar_t* path, int* exit_code) {
    wchar_t name[mutex_name_length + 1];
    mutex_name(path, name);
    DWORD deadline = GetTickCount() + answer_wait_ms;
    if (deadline == 0) deadline = 1; // 0 means "no deadline" to the instance
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        if (!mutex) {
            *exit_code = SI_EXIT_FAILED;
            return false;
        }
        // Held, never closed: the process's end lets it go.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
        CloseHandle(mutex);
        if (HWND running = FindWindowW(si_window_class, path)) {
            const int result = send_stop(running, deadline);
            if (result >= 0) {
                *exit_code = result;
                return false;
            }
        }
        if (ms_until(deadline) <= 0) {
            *exit_code = SI_EXIT_NO_ANSWER;
            return false;
        }
        Sleep(retry_ms);
    }
}

bool si_request_in_time(LPARAM lparam) {
    const DWORD deadline = static_cast<DWORD>(lparam);
    return !deadline || ms_until(deadline) >= static_cast<LONG>(stop_budget_ms);
}
