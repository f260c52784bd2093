// The Windows entry: the single-instance toggle and the hidden control window. The
// first start from a path holds a mutex named after that path for its whole life,
// makes the window titled with the path, plays, and stops on the window's WM_DESTROY;
// a later start sends that WM_DESTROY and waits a few seconds at most for the answer.
// A GUI program with no C runtime: process_entry is the entry point.
#include "app/app.h"

#include <windows.h>

void* app_instance;

namespace {
// A start's exit code.
enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_NO_ANSWER = 2 };

// The longest path the platform gives, with its terminating zero.
const DWORD path_capacity = 32768;
wchar_t module_path[path_capacity];

// Other copies of the player rely on the class, the title and the stop message.
const wchar_t class_name[] = L"MAVEK-SOUND";

// How long a start waits for the running instance in all, how much of that the
// instance needs to stop the sound (stop_playback waits up to 800 ms), and how often
// a start looks again for an instance that is still making its window or ending.
const DWORD answer_wait_ms = 4000;
const DWORD stop_budget_ms = 1500;
const DWORD retry_ms = 20;

bool stopped;

// Milliseconds from now to the tick count `deadline`; negative once it has passed.
LONG ms_until(DWORD deadline) {
    return static_cast<LONG>(deadline - GetTickCount());
}

// WM_DESTROY carries the sender's give-up tick in lParam; 0 (older copies, and the
// system destroying the window) is always obeyed. A request its sender will have
// given up on before the stop is done is refused, so that it cannot act unseen.
__attribute__((force_align_arg_pointer)) LRESULT CALLBACK control_window_proc(HWND window,
                                                                              UINT message,
                                                                              WPARAM wparam,
                                                                              LPARAM lparam) {
    if (message != WM_DESTROY) return DefWindowProcW(window, message, wparam, lparam);
    const DWORD deadline = static_cast<DWORD>(lparam);
    if (deadline && ms_until(deadline) < static_cast<LONG>(stop_budget_ms)) return EXIT_NO_ANSWER;
    // A second request while the first is being obeyed finds the sound stopped.
    if (!stopped) {
        stopped = true;
        stop_playback();
        PostQuitMessage(EXIT_DONE);
    }
    return EXIT_DONE;
}

// The mutex name for the module path: a hash of the path folded to upper case (a
// title matches without regard to case), since a name cannot hold backslashes.
void make_mutex_name(wchar_t (&name)[29]) {
    const wchar_t prefix[] = L"MAVEK-SOUND-";
    uint64_t hash = 14695981039346656037ull;
    for (const wchar_t* p = module_path; *p; ++p) {
        const wchar_t upper = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(
            CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(*p)))));
        hash = (hash ^ upper) * 1099511628211ull;
    }
    for (int i = 0; i < 12; ++i)
        name[i] = prefix[i];
    for (int i = 0; i < 16; ++i)
        name[12 + i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    name[28] = 0;
}

// Asks the instance owning `window` to stop, waiting until `deadline`. Returns the
// start's exit code, or -1 when the window went away unanswered (its instance ended).
int send_stop(HWND window, DWORD deadline) {
    const LONG left = ms_until(deadline);
    if (left <= 0) return EXIT_NO_ANSWER;
    DWORD_PTR answer = EXIT_NO_ANSWER;
    if (SendMessageTimeoutW(window, WM_DESTROY, 0, static_cast<LPARAM>(deadline), SMTO_ABORTIFHUNG,
                            static_cast<UINT>(left), &answer))
        return static_cast<int>(answer);
    return IsWindow(window) ? EXIT_NO_ANSWER : -1;
}

// Plays until stopped, as the instance (the caller holds the path's mutex). Playback
// starts only once the window exists, so that a later start can always stop it.
int run_instance(HINSTANCE instance) {
    app_instance = instance;
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = control_window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    RegisterClassExW(&window_class);
    if (!CreateWindowExW(0, class_name, module_path, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr))
        return EXIT_FAILED;
    start_playback();

    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : EXIT_FAILED;
}

// The creator of the path's mutex is the instance; any other start stops the instance.
// Until the deadline it looks again while the instance is still making its window,
// or is ending and about to let the mutex go.
int app_main(HINSTANCE instance) {
    const DWORD length = GetModuleFileNameW(instance, module_path, path_capacity);
    if (length == 0 || length >= path_capacity) return EXIT_FAILED;
    wchar_t mutex_name[29];
    make_mutex_name(mutex_name);
    DWORD deadline = GetTickCount() + answer_wait_ms;
    if (deadline == 0) deadline = 1; // 0 means "no deadline" to the instance
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name);
        if (!mutex) return EXIT_FAILED;
        // Held, never closed: the process's end lets it go.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return run_instance(instance);
        CloseHandle(mutex);
        if (HWND running = FindWindowW(class_name, module_path)) {
            const int result = send_stop(running, deadline);
            if (result >= 0) return result;
        }
        if (ms_until(deadline) <= 0) return EXIT_NO_ANSWER;
        Sleep(retry_ms);
    }
}
} // namespace

extern "C" __attribute__((force_align_arg_pointer)) void process_entry() {
    ExitProcess(static_cast<UINT>(app_main(GetModuleHandleA(nullptr))));
}
