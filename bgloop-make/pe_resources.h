// The resource section writer: takes a Windows executable linked without resources
// (i386 PE32 or x86-64 PE32+) and resources of one named type, and gives the same
// executable with one more section, .rsrc, holding them as the resource compiler and
// the linker lay them out. The caller owns all memory; nothing is allocated.
#pragma once

#include <stdint.h>

// One resource: its identifier and its bytes.
struct PeResource {
    uint16_t id;
    const uint8_t* data;
    uint32_t size;
};

enum PeStatus : int32_t {
    pe_ok,
    pe_not_pe,         // no MZ or PE signature, or neither i386 PE32 nor x86-64 PE32+
    pe_truncated,      // the headers or a section's raw data run past the end of the file
    pe_bad_layout,     // alignments, data directories or the section table out of order
    pe_has_resources,  // a resource directory or a .rsrc section is there already
    pe_has_overlay,    // data behind the last section: overlay, certificate table, COFF symbols
    pe_no_header_room, // no unused room for one more section header within SizeOfHeaders
    pe_too_large,      // the file or its image in memory would reach 2 GiB
    pe_bad_resources,  // no resources, ids not ascending from 1, or an unusable type name
};

// The size of `image` with a resource section holding `resources` (ids ascending,
// distinct, from 1) under the type name `type` (1 to 255 printable ASCII characters, no
// space, not starting with '#'; stored in upper case), language neutral. 0 with *status
// set when the image cannot take them. Reads the image's headers, never the resources'
// data.
uint32_t pe_resources_size(const uint8_t* image, uint32_t image_size, const char* type,
                           const PeResource* resources, uint32_t count, PeStatus* status);

// Writes that executable into `out`, pe_resources_size bytes that do not overlap
// `image`; writes nothing unless it returns pe_ok.
PeStatus pe_add_resources(const uint8_t* image, uint32_t image_size, const char* type,
                          const PeResource* resources, uint32_t count, uint8_t* out);

// A short reason for a one-line error message.
const char* pe_status_text(PeStatus status);
