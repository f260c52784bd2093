// The Windows entry: the single-instance toggle (platform/win32/single_instance.h) and
// the hidden control window. The first start from a path holds the path's mutex for its
// whole life, makes the window titled with the path, plays, and stops on the window's
// WM_DESTROY; a later start sends that WM_DESTROY and waits a few seconds at most for
// the answer. A GUI program with no C runtime: process_entry is the entry point.
#include "app/app.h"
#include "platform/win32/single_instance.h"

#include <windows.h>

void* app_instance;

namespace {
// The longest path the platform gives, with its terminating zero.
const DWORD path_capacity = 32768;
wchar_t module_path[path_capacity];

bool stopped;

// Answers a stop request (WM_DESTROY) with the asking start's exit code: SI_EXIT_DONE
// once obeyed, SI_EXIT_NO_ANSWER when too late (si_request_in_time).
__attribute__((force_align_arg_pointer)) LRESULT CALLBACK control_window_proc(HWND window,
                                                                              UINT message,
                                                                              WPARAM wparam,
                                                                              LPARAM lparam) {
    if (message != WM_DESTROY) return DefWindowProcW(window, message, wparam, lparam);
    if (!si_request_in_time(lparam)) return SI_EXIT_NO_ANSWER;
    // A second request while the first is being obeyed finds the sound stopped.
    if (!stopped) {
        stopped = true;
        stop_playback();
        PostQuitMessage(SI_EXIT_DONE);
    }
    return SI_EXIT_DONE;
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
    window_class.lpszClassName = si_window_class;
    RegisterClassExW(&window_class);
    if (!CreateWindowExW(0, si_window_class, module_path, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr))
        return SI_EXIT_FAILED;
    start_playback();

    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : SI_EXIT_FAILED;
}

int app_main(HINSTANCE instance) {
    const DWORD length = GetModuleFileNameW(instance, module_path, path_capacity);
    if (length == 0 || length >= path_capacity) return SI_EXIT_FAILED;
    int exit_code;
    return si_claim(module_path, &exit_code) ? run_instance(instance) : exit_code;
}
} // namespace

extern "C" __attribute__((force_align_arg_pointer)) void process_entry() {
    ExitProcess(static_cast<UINT>(app_main(GetModuleHandleA(nullptr))));
}
