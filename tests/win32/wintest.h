// A minimal check harness for the Windows test program: checks print a line
// on failure, and the program's exit code is the number of failed checks.
#pragma once

#include <stdint.h>

void wt_print(const char* text);
void wt_print_int(const char* label, int64_t value);
void wt_check(bool ok, const char* what, const char* file, int line);

#define WT_CHECK(cond) wt_check((cond), #cond, __FILE__, __LINE__)
#define WT_EQ(a, b) wt_check((a) == (b), #a " == " #b, __FILE__, __LINE__)

// One function per test file; test_main.cpp calls each in turn.
void run_runtime_tests();
void run_bit_reader_tests();
void run_frame_header_tests();
void run_convert_tests();
void run_layer3_tests();
void run_filterbank_tests();
