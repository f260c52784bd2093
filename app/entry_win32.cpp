// The Windows entry: the single-instance toggle by window class and title, and the
// hidden control window whose creation starts the playback and whose destruction
// stops it. A GUI program with no C runtime: process_entry is the entry point.
#include "app/app.h"

#include <windows.h>

void* app_instance;

namespace {
char module_path[512];
HWND control_window;

const char class_name[] = "MAVEK-SOUND";

LRESULT CALLBACK control_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        // The title is what a later start from the same path looks for.
        SetWindowTextA(window, module_path);
        start_playback(APP_STREAM_ID);
        return 0;
    case WM_DESTROY:
        stop_playback();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int app_main(HINSTANCE instance) {
    GetModuleFileNameA(instance, module_path, sizeof module_path);
    HWND running = FindWindowA(class_name, module_path);
    if (running) return static_cast<int>(SendMessageA(running, WM_DESTROY, 0, 0));

    app_instance = instance;
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = control_window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    RegisterClassExA(&window_class);
    control_window = CreateWindowExA(0, class_name, class_name, WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, instance, nullptr);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
} // namespace

extern "C" __attribute__((force_align_arg_pointer)) void process_entry() {
    app_main(GetModuleHandleA(nullptr));
    ExitProcess(0);
}
