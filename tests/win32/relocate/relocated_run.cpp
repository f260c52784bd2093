// relocated_run ARGS...: loads the executable named by the environment variable
// BGLOOP_RELOCATED (a copy of one of ours whose file header says it is a library and
// whose entry point is cleared, so that the loader runs none) with its preferred
// address range reserved beforehand, so that the loader must relocate it; a 64-bit one
// also finds the free addresses below 4 GB reserved, so that it lands above. Then runs
// its entry, at the address BGLOOP_RELOCATED_ENTRY gives relative to the image, outside
// the loader's lock (so that the threads it starts run), which takes this program's
// command line (ARGS) as its own and ends the process with its exit code; exit code 3
// when the copy could not be placed or loaded. No C runtime.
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

// Makes [address, address + size) unusable to the loader: true when it was free and is
// now reserved, or was in use already (by this program, linked at our base).
bool reserve(uintptr_t address, uintptr_t size) {
    void* at = reinterpret_cast<void*>(address);
    if (VirtualAlloc(at, size, MEM_RESERVE, PAGE_NOACCESS) == at) return true;
    MEMORY_BASIC_INFORMATION region;
    return VirtualQuery(at, &region, sizeof region) && region.State != MEM_FREE;
}

#ifdef _WIN64
// Reserves every free range below 4 GB, in the allocation granularity's steps. Wine
// keeps some for itself, which its loader does not place images in either.
void reserve_low() {
    const uintptr_t granularity = 0x10000;
    MEMORY_BASIC_INFORMATION region;
    for (uintptr_t at = granularity; at < (uintptr_t(1) << 32);) {
        if (!VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region)) break;
        uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (end > (uintptr_t(1) << 32)) end = uintptr_t(1) << 32;
        if (region.State == MEM_FREE) {
            const uintptr_t first = (at + granularity - 1) & ~(granularity - 1);
            if (first < end) reserve(first, end - first);
        }
        at = end;
    }
}
#endif
} // namespace

extern "C" __attribute__((force_align_arg_pointer)) void relocated_entry() {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("BGLOOP_RELOCATED", path, sizeof path);
    if (length == 0 || length >= sizeof path) fail("BGLOOP_RELOCATED names no file");
    char text[16];
    const DWORD digits = GetEnvironmentVariableA("BGLOOP_RELOCATED_ENTRY", text, sizeof text);
    if (digits == 0 || digits >= sizeof text) fail("BGLOOP_RELOCATED_ENTRY gives no entry");
    uint32_t entry = 0;
    for (DWORD i = 0; i < digits; ++i)
        entry = entry * 10 + uint32_t(text[i] - '0');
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
    if (!reserve(static_cast<uintptr_t>(base), size))
        fail("the copy's preferred address range cannot be reserved");
#ifdef _WIN64
    reserve_low();
#endif
    const HMODULE image = LoadLibraryA(path);
    if (!image) fail("the copy did not load");
    reinterpret_cast<void (*)()>(reinterpret_cast<uintptr_t>(image) + entry)();
    fail("the copy's entry returned");
}
