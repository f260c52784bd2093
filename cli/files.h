// The file and console services of our commands (mp3wav, bgloop-make), over the C
// library on Linux and over the Win32 API without a C runtime on Windows: whole files
// read into memory, files written whole or not at all, one-line messages.
#pragma once

#include <stdint.h>

// A piece of a file to write.
struct FilePiece {
    const uint8_t* data;
    uint32_t size;
};

// The command itself, which each command defines: its exit code for its arguments
// (argv[0] included). On Windows they come from the process's command line, split by
// the Microsoft C startup code's rules, and the entry point is cli_entry.
int cli_main(int argc, char** argv);

// Reads the whole regular file into a block from rt_alloc; null on failure, with the
// reason in cli_error.
uint8_t* cli_read_file(const char* path, uint32_t* size);

// Writes the pieces one after another into a temporary file beside path, then puts it
// in path's place; false (cli_error telling why) leaves no file behind. An executable
// file gets the permission to run where the platform has one.
bool cli_write_file(const char* path, const FilePiece* pieces, int count, bool executable);

// True when both paths name one existing file (by any name, link or case).
bool cli_same_file(const char* a, const char* b);

// The system's reason for the last failure of the calls above, or null when it gives none.
const char* cli_error();

// Writes the parts (nulls skipped) and a line end to standard error, or to standard
// output with cli_print_out.
void cli_print(const char* a, const char* b = nullptr, const char* c = nullptr,
               const char* d = nullptr);
void cli_print_out(const char* a, const char* b = nullptr);
