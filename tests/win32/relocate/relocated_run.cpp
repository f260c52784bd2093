// relocated_run ARGS...: loads the executable named by the environment variable
// BGLOOP_RELOCATED (a copy of one of ours whose file header says it is a library)
// with its preferred address range reserved beforehand, so that the loader must
// relocate it. Loading runs its entry, which takes this program's command line (ARGS)
// as its own and ends the process with its exit code; exit code 3 when the copy could
// not be placed or loaded. No C runtime.
#include <stdint.h>
#include <windows.h>

#include "runtime/little_endian.h"

namespace {
[[noreturn]] void fail(const char* why) {
    DWORD len = 0, written;
    while (why[len])
        ++len;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    WriteFile(err, "relocated_run: ", 15, &written, nullptr);
    WriteFile(err, why, len, &written, nullptr);
    WriteFile(err, "\n", 1, &written, nullptr);
    ExitProcess(3);
}
} // namespace

extern "C" __attribute__((force_align_arg_pointer)) void relocated_entry() {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("BGLOOP_RELOCATED", path, sizeof path);
    if (length == 0 || length >= sizeof path) fail("BGLOOP_RELOCATED names no file");
    uint8_t headers[1024];
    DWORD got = 0;
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, headers, sizeof headers, &got, nullptr))
        fail("cannot read the copy");
    CloseHandle(file);
    const uint32_t pe = got >= 64 ? load_le32(headers + 0x3C) : got;
    if (pe + 24 + 64 > got) fail("the copy has no PE headers");
    const uint8_t* optional = headers + pe + 24;
    // PE32 keeps a 32-bit image base at 28, PE32+ a 64-bit one at 24.
    const uint64_t base = optional[1] == 2
                              ? load_le32(optional + 24) | uint64_t(load_le32(optional + 28)) << 32
                              : load_le32(optional + 28);
    const uint32_t size = load_le32(optional + 56);
    void* preferred = reinterpret_cast<void*>(static_cast<uintptr_t>(base));
    if (VirtualAlloc(preferred, size, MEM_RESERVE, PAGE_NOACCESS) != preferred)
        fail("the copy's preferred address range is not free");
    LoadLibraryA(path);
    fail("the copy did not load");
}
