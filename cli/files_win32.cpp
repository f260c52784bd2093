// The commands' file and console services on Windows, over the Win32 API without a C
// runtime.
#include "cli/files.h"
#include "runtime/runtime.h"

#include <windows.h>

namespace {
// Counts the bytes before the null, standing in for strlen since no C runtime is linked.
uint32_t length(const char* s) {
    uint32_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Splits the command line in place by the rules of the Microsoft C startup code:
// blanks separate arguments, double quotes group, backslashes escape only quotes.
int split_command_line(char* line, char** argv) {
    int argc = 0;
    char* src = line;
    while (*src) {
        while (*src == ' ' || *src == '\t')
            ++src;
        if (!*src) break;
        char* dst = src;
        // dst rewrites the same buffer behind src and never passes it, since each input character
        // yields at most one output character.
        argv[argc++] = dst;
        bool quoted = false;
        while (*src && (quoted || (*src != ' ' && *src != '\t'))) {
            int slashes = 0;
            // Example: three backslashes then a quote give one backslash and a literal quote; two
            // backslashes then a quote give one backslash and toggle quoting.
            while (*src == '\\') {
                ++slashes;
                ++src;
            }
            if (*src == '"') {
                for (int i = 0; i < slashes / 2; ++i)
                    *dst++ = '\\';
                if (slashes & 1)
                    *dst++ = '"';
                else
                    quoted = !quoted;
                ++src;
            } else {
                // Backslashes not followed by a quote are kept as they are.
                for (int i = 0; i < slashes; ++i)
                    *dst++ = '\\';
                if (*src && (quoted || (*src != ' ' && *src != '\t'))) *dst++ = *src++;
            }
        }
        // Steps past the blank that ended the argument before the null is written at dst, which
        // lies at or behind that blank.
        if (*src) ++src;
        *dst = 0;
    }
    return argc;
}

void print_to(DWORD stream, const char* const* parts, int count) {
    HANDLE out = GetStdHandle(stream);
    for (int i = 0; i < count; ++i) {
        DWORD written;
        if (parts[i]) WriteFile(out, parts[i], length(parts[i]), &written, nullptr);
    }
    DWORD written;
    WriteFile(out, "\n", 1, &written, nullptr);
}
} // namespace

// The attribute realigns the stack on entry, since no C startup code runs before this entry point
// to do it.
extern "C" __attribute__((force_align_arg_pointer)) void cli_entry() {
    const char* line = GetCommandLineA();
    const uint32_t len = length(line);
    // At most one argument per two characters, and the terminating null.
    char* copy = static_cast<char*>(rt_alloc(len + 1));
    char** argv = static_cast<char**>(rt_alloc((len / 2 + 2) * sizeof(char*)));
    if (!copy || !argv) {
        cli_print("out of memory");
        ExitProcess(1);
    }
    rt_memcpy(copy, line, len + 1);
    const int argc = split_command_line(copy, argv);
    // argv ends with a null pointer, as C's main receives it.
    argv[argc] = nullptr;
    ExitProcess(static_cast<UINT>(cli_main(argc, argv)));
}

uint8_t* cli_read_file(const char* path, uint32_t* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    uint8_t* data = nullptr;
    // Fails on INVALID_FILE_SIZE, on a nonzero high part, or above 0xFFFFFFF0 bytes, the same
    // limit as the Linux version, so the size fits the uint32_t result.
    if (low != INVALID_FILE_SIZE && high == 0 && low <= 0xFFFFFFF0u) {
        // One byte is allocated for an empty file, so a null return always means failure.
        data = static_cast<uint8_t*>(rt_alloc(low ? low : 1));
        if (!data) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        DWORD done = 0;
        while (data && done < low) {
            DWORD n = 0;
            // A failed read, or a read of 0 bytes before the end, drops the block; data becoming
            // null ends the loop.
            if (!ReadFile(file, data + done, low - done, &n, nullptr) || n == 0) {
                rt_free(data);
                data = nullptr;
            }
            done += n;
        }
        *size = low;
    } else {
        SetLastError(ERROR_FILE_TOO_LARGE);
    }
    // CloseHandle may overwrite the last error, so it is saved and restored for cli_error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return data;
}

// Windows has no permission to run a file, so the executable flag is not used.
bool cli_write_file(const char* path, const FilePiece* pieces, int count, bool) {
    const uint32_t len = length(path);
    // Room for the path, ".tmp" and the null.
    char* tmp = static_cast<char*>(rt_alloc(len + 5));
    if (!tmp) return false;
    rt_memcpy(tmp, path, len);
    rt_memcpy(tmp + len, ".tmp", 5);
    // Share mode 0 keeps others out while it is written; CREATE_ALWAYS truncates a temporary file
    // left behind earlier.
    HANDLE file =
        CreateFileA(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    for (int i = 0; ok && i < count; ++i) {
        for (uint32_t done = 0; ok && done < pieces[i].size;) {
            DWORD n = 0;
            ok =
                WriteFile(file, pieces[i].data + done, pieces[i].size - done, &n, nullptr) && n > 0;
            done += n;
        }
    }
    DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    // MOVEFILE_REPLACE_EXISTING puts the file in path's place; MOVEFILE_WRITE_THROUGH makes the
    // call return only once the move is flushed to disk.
    if (ok && !MoveFileExA(tmp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) DeleteFileA(tmp);
    rt_free(tmp);
    SetLastError(error);
    return ok;
}

bool cli_same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[] = {a, b};
    for (int i = 0; i < 2; ++i) {
        // Access 0 with full sharing opens files that others hold open, and
        // FILE_FLAG_BACKUP_SEMANTICS lets the same call open directories.
        HANDLE file =
            CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const BOOL got = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!got) return false;
    }
    // The volume serial number and file index name a file whatever path, link or letter case
    // reached it.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

const char* cli_error() {
    // The text lives in a static buffer that the next call overwrites.
    static char text[256];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, GetLastError(), 0, text, sizeof text, nullptr);
    if (n == 0) return nullptr;
    uint32_t end = n;
    // System messages end with a line break and sometimes a space; these are stripped so the
    // reason fits a one-line message.
    while (end && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' '))
        --end;
    text[end] = 0;
    return text;
}

void cli_print(const char* a, const char* b, const char* c, const char* d) {
    const char* parts[] = {a, b, c, d};
    print_to(STD_ERROR_HANDLE, parts, 4);
}

void cli_print_out(const char* a, const char* b) {
    const char* parts[] = {a, b};
    print_to(STD_OUTPUT_HANDLE, parts, 2);
}
