// Fuzz target: the resource section writer on arbitrary images. The image and the
// output each lie in a block of their exact size, so that any access past either is
// caught. An accepted image must come out longer, with its sections' raw data as they
// were, and the output must then be refused for having resources.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bgloop-make/pe_resources.h"

namespace {

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x1000000) return 0;
    uint8_t* image = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(image, data, size);
    // An odd size, an empty resource and a larger one: the alignments between them.
    const PeResource resources[] = {
        {1, data, uint32_t(size < 3 ? size : 3)}, {2, nullptr, 0}, {900, data, uint32_t(size)}};
    const uint32_t count = sizeof resources / sizeof resources[0];
    PeStatus status;
    const uint32_t out_size =
        pe_resources_size(image, uint32_t(size), "rc_rtdata", resources, count, &status);
    if ((out_size != 0) != (status == pe_ok) || !pe_status_text(status)) abort();
    if (status == pe_ok) {
        uint8_t* out = static_cast<uint8_t*>(malloc(out_size));
        if (out_size <= size ||
            pe_add_resources(image, uint32_t(size), "rc_rtdata", resources, count, out) != pe_ok)
            abort();
        // SizeOfHeaders, in the optional header: past it lie the sections' raw data.
        const uint32_t headers = load32(image + load32(image + 0x3C) + 24 + 60);
        if (memcmp(out + headers, image + headers, size - headers) != 0) abort();
        if (pe_resources_size(out, out_size, "rc_rtdata", resources, count, &status) != 0 ||
            status != pe_has_resources)
            abort();
        free(out);
    }
    free(image);
    return 0;
}
