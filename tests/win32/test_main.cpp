// Entry point of the Windows test program: runs every group of checks, prints a
// summary and exits with the number of failures.
#include "tests/win32/wintest.h"

#include <windows.h>

namespace {
// Counts start at zero; every WT_CHECK and WT_EQ adds to checks, only false ones to failures.
int failures;
int checks;

// Counts the bytes up to the terminator itself and writes them straight to standard output.
void write_text(const char* text) {
    DWORD len = 0, written;
    while (text[len])
        ++len;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, len, &written, nullptr);
}
} // namespace

void wt_print(const char* text) {
    write_text(text);
}

void wt_print_int(const char* label, int64_t value) {
    char buf[32];
    int n = 0;
    // Digits come out least significant first into buf and are copied back reversed behind any
    // minus sign.
    uint64_t v = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    char text[40];
    int k = 0;
    if (value < 0) text[k++] = '-';
    while (n)
        text[k++] = buf[--n];
    text[k++] = '\n';
    text[k] = 0;
    write_text(label);
    write_text(text);
}

// A failure prints one line, FAILED: the condition's text at file:line.
void wt_check(bool ok, const char* what, const char* file, int line) {
    ++checks;
    if (ok) return;
    ++failures;
    write_text("FAILED: ");
    write_text(what);
    write_text(" at ");
    write_text(file);
    wt_print_int(":", line);
}

// Exits with the failure count, so code 0 means every check passed.
extern "C" void test_entry() {
    run_runtime_tests();
    run_bit_reader_tests();
    run_frame_header_tests();
    run_convert_tests();
    run_layer3_tests();
    run_filterbank_tests();
    wt_print_int("checks: ", checks);
    wt_print_int("failures: ", failures);
    ExitProcess(static_cast<UINT>(failures));
}
