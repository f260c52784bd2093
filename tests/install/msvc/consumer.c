/* A C program built the Microsoft way against an installed bgloop: compiled by clang-cl,
   linked by lld-link with its defaults, no C runtime. Plays the file named on its command
   line (at most 1 MB of it) until a byte (or the end) comes on standard input, then
   stops; prints bgloop's answer and exits with the error's number, 0 when it played
   (50 when the position it asks while playing is not the tune's). */
#include <bgloop.h>

/* The Win32 calls it makes, declared here: the SDK's headers are not at hand. */
#define IMPORT __declspec(dllimport)
#define WINAPI __stdcall
#define GENERIC_READ 0x80000000ul
#define FILE_SHARE_READ 1ul
#define OPEN_EXISTING 3ul
#define STD_INPUT_HANDLE ((unsigned long)-10)
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define INVALID_HANDLE_VALUE ((void*)-1)
IMPORT char* WINAPI GetCommandLineA(void);
IMPORT void* WINAPI GetStdHandle(unsigned long which);
IMPORT void* WINAPI CreateFileA(const char* name, unsigned long access, unsigned long share,
                                void* security, unsigned long disposition, unsigned long flags,
                                void* template_file);
IMPORT int WINAPI ReadFile(void* file, void* buffer, unsigned long size, unsigned long* got,
                           void* overlapped);
IMPORT int WINAPI WriteFile(void* file, const void* buffer, unsigned long size, unsigned long* put,
                            void* overlapped);
IMPORT int WINAPI CloseHandle(void* handle);
IMPORT int WINAPI lstrlenA(const char* text);
IMPORT void WINAPI ExitProcess(unsigned int code);

static unsigned char data[1 << 20];

static void say(const char* text) {
    unsigned long put;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (unsigned long)lstrlenA(text), &put, 0);
}

/* The command line past the program's name (quoted or not) and the blanks after it. */
static const char* argument(void) {
    const char* p = GetCommandLineA();
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

void __cdecl consumer_main(void) {
    const char* name = argument();
    unsigned long size = 0, got;
    void* file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    int err;
    if (file == INVALID_HANDLE_VALUE) {
        say("consumer: cannot open the file\n");
        ExitProcess(100);
    }
    while (size < sizeof data && ReadFile(file, data + size, sizeof data - size, &got, 0) &&
           got > 0)
        size += got;
    CloseHandle(file);

    err = bgloop_play(data, size, 0);
    if (err < 0) {
        say("consumer: ");
        say(bgloop_error_text(err));
        say("\n");
        ExitProcess((unsigned int)-err);
    }
    {
        /* The record as this compiler lays it out, as the library reads and fills it. */
        bgloop_position position;
        position.size = sizeof position;
        if (bgloop_get_position(&position) != 0 || position.length == 0 ||
            position.sample_rate < 8000 || position.loop_end != position.length) {
            say("consumer: the position is not the tune's\n");
            ExitProcess(50);
        }
    }
    say("consumer: playing; press Enter to stop\n");
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), data, 1, &got, 0);
    bgloop_stop();
    ExitProcess(0);
}
