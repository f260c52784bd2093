// The players built without a tune, included byte for byte from the files the build
// names in BGLOOP_WINDOWS_PLAYER_FILE and, on Linux, BGLOOP_LINUX_PLAYER_FILE.
#include "bgloop-make/players.h"

#if defined(_WIN32)
// COFF's assembler has no section stack; every function goes to a section of its own.
#define PLAYERS_SECTION ".section .rdata,\"dr\"\n"
#define PLAYERS_END ".text\n"
#else
#define PLAYERS_SECTION ".pushsection .rodata.bgloop_players,\"a\",@progbits\n"
#define PLAYERS_END ".popsection\n"
#endif

#define INCLUDE_PLAYER(name, file)                                                                 \
    __asm__(PLAYERS_SECTION ".balign 16\n" name "_begin:\n"                                        \
                            ".incbin \"" file "\"\n" name "_end:\n" PLAYERS_END)

INCLUDE_PLAYER("bgloop_windows_player", BGLOOP_WINDOWS_PLAYER_FILE);
extern "C" const uint8_t windows_begin[] __asm__("bgloop_windows_player_begin");
extern "C" const uint8_t windows_end[] __asm__("bgloop_windows_player_end");

Player windows_player() {
    return {windows_begin, static_cast<uint32_t>(windows_end - windows_begin)};
}

#if defined(BGLOOP_LINUX_PLAYER_FILE)
INCLUDE_PLAYER("bgloop_linux_player", BGLOOP_LINUX_PLAYER_FILE);
extern "C" const uint8_t linux_begin[] __asm__("bgloop_linux_player_begin");
extern "C" const uint8_t linux_end[] __asm__("bgloop_linux_player_end");

Player linux_player() {
    return {linux_begin, static_cast<uint32_t>(linux_end - linux_begin)};
}
#else
Player linux_player() {
    return {nullptr, 0};
}
#endif
