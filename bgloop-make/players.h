// The players that bgloop-make writes out with a tune, built into it without one.
#pragma once

#include <stdint.h>

struct Player {
    const uint8_t* data; // null when this build does not carry it
    uint32_t size;
};

// The Windows player (a PE image without resources), which every build carries.
Player windows_player();
// The Linux player (an ELF executable), which only the Linux build carries.
Player linux_player();
