// Finds an embedded resource by type name and identifier in the records the build
// placed in the executable's resource section.
#include "platform/platform.h"
#include "platform/posix/resource_table.h"

#include <string.h>

// Weak, so that a program without embedded resources links and finds none.
extern "C" const ResourceRecord __start_bgloop_resources[] __attribute__((weak));
extern "C" const ResourceRecord __stop_bgloop_resources[] __attribute__((weak));

const uint8_t* pf_resource_load(void*, const char* type, uint32_t id, uint32_t* size) {
    for (const ResourceRecord* r = __start_bgloop_resources; r < __stop_bgloop_resources; ++r) {
        if (r->id == id && strcmp(r->type, type) == 0) {
            *size = static_cast<uint32_t>(r->end - r->begin);
            return r->begin;
        }
    }
    return nullptr;
}
