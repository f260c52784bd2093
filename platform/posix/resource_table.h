// The executable's resource table on Linux: the build puts one record per embedded
// file into the section "bgloop_resources" (see resources/stream_elf.cpp), and the
// linker brackets the section with __start_ and __stop_ symbols.
#pragma once

#include <stdint.h>

struct ResourceRecord {
    const char* type;
    uint32_t id;
    const uint8_t* begin;
    const uint8_t* end;
};

#define BGLOOP_RESOURCE_SECTION "bgloop_resources"
