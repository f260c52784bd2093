// mp3wav.exe [--gapless] IN OUT.wav (or --check IN, which passes a RIFF file) on Windows, without a
// C runtime: reads the file with the Win32 file API, converts it with the player's own converter,
// writes the WAVE image through a temporary file and reports on the loop point.
// On failure one line on standard error, exit code 1.
#include <windows.h>

#include "convert/convert.h"
#include "runtime/runtime.h"
#include "mp3wav/report.h"

namespace {

// Writes the parts, then a line end, to standard error.
void print(const char* a, const char* b = nullptr, const char* c = nullptr) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const char* parts[] = {a, b, c, "\n"};
    for (const char* s : parts) {
        if (!s) continue;
        DWORD len = 0, written;
        while (s[len])
            ++len;
        WriteFile(err, s, len, &written, nullptr);
    }
}

// Prints the parts as one line and ends the process with code 1.
[[noreturn]] void fail(const char* a, const char* b = nullptr, const char* c = nullptr) {
    print(a, b, c);
    ExitProcess(1);
}

// Splits the command line in place by the rules of the Microsoft C startup code:
// blanks separate arguments, double quotes group, backslashes escape only quotes.
int split_command_line(char* line, char** argv, int max_args) {
    int argc = 0;
    char* src = line;
    while (*src) {
        while (*src == ' ' || *src == '\t')
            ++src;
        if (!*src) break;
        char* dst = src;
        if (argc < max_args) argv[argc] = dst;
        ++argc;
        bool quoted = false;
        while (*src && (quoted || (*src != ' ' && *src != '\t'))) {
            int slashes = 0;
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
                for (int i = 0; i < slashes; ++i)
                    *dst++ = '\\';
                if (*src && (quoted || (*src != ' ' && *src != '\t'))) *dst++ = *src++;
            }
        }
        if (*src) ++src;
        *dst = 0;
    }
    return argc;
}

uint8_t* read_file(const char* path, uint32_t* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    uint8_t* data = nullptr;
    if (low != INVALID_FILE_SIZE && high == 0 && low <= 0xFFFFFFF0u) {
        data = static_cast<uint8_t*>(rt_alloc(low ? low : 1));
        DWORD done = 0;
        while (data && done < low) {
            DWORD n = 0;
            if (!ReadFile(file, data + done, low - done, &n, nullptr) || n == 0) {
                rt_free(data);
                data = nullptr;
            }
            done += n;
        }
        *size = low;
    }
    CloseHandle(file);
    return data;
}

// Writes the image to PATH.tmp and moves it over PATH; false leaves no file behind.
bool write_file(const char* path, const uint8_t* data, uint32_t size) {
    uint32_t len = 0;
    while (path[len])
        ++len;
    char* tmp = static_cast<char*>(rt_alloc(len + 5));
    if (!tmp) return false;
    rt_memcpy(tmp, path, len);
    rt_memcpy(tmp + len, ".tmp", 5);
    HANDLE file =
        CreateFileA(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    for (uint32_t done = 0; ok && done < size;) {
        DWORD n = 0;
        ok = WriteFile(file, data + done, size - done, &n, nullptr) && n > 0;
        done += n;
    }
    if (file != INVALID_HANDLE_VALUE) ok = CloseHandle(file) && ok;
    if (ok) ok = MoveFileExA(tmp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileA(tmp);
    rt_free(tmp);
    return ok;
}

} // namespace

extern "C" void mp3wav_entry() {
    const char* line = GetCommandLineA();
    uint32_t len = 0;
    while (line[len])
        ++len;
    char* copy = static_cast<char*>(rt_alloc(len + 1));
    if (!copy) fail("mp3wav: out of memory");
    rt_memcpy(copy, line, len + 1);
    char* argv[5];
    const int argc = split_command_line(copy, argv, 5);
    mp3wav::Options options;
    if (argc > 5 || !mp3wav::parse_options(argc, argv, &options)) fail(mp3wav::usage);
    const char* const* paths = options.paths;

    uint32_t size = 0;
    const uint8_t* stream = read_file(paths[0], &size);
    if (!stream) fail("mp3wav: cannot read ", paths[0]);
    // A check asks what the player would do with the file: it plays a WAVE file as it is.
    if (options.check && mp3wav::is_riff(stream, size)) ExitProcess(0);
    ConvertReport report;
    const uint8_t* image =
        convert_mp3_report(stream, size, options.gapless ? convert_gapless : 0, &report);
    mp3wav::Line lines[2];
    if (!image) {
        mp3wav::failure_line(report, &lines[0]);
        fail(lines[0].text);
    }
    if (!options.check && !write_file(paths[1], image, mp3wav::image_bytes(image)))
        fail("mp3wav: cannot write ", paths[1]);
    const int count = mp3wav::seam_lines(report, options.gapless, lines);
    for (int i = 0; i < count; ++i)
        print(lines[i].text);
    ExitProcess(0);
}
