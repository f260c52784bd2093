// The Linux counterpart of the resource script: embeds the file named by
// BGLOOP_STREAM_FILE in the executable and records it in the resource table under the
// stream's type name and identifier (see platform/posix/resource_table.h).
#include "platform/posix/resource_table.h"
#include "resources/stream_resource.h"

__asm__(".pushsection .rodata.bgloop_stream, \"a\", @progbits\n"
        ".balign 16\n"
        "bgloop_stream_begin:\n"
        ".incbin \"" BGLOOP_STREAM_FILE "\"\n"
        "bgloop_stream_end:\n"
        ".popsection\n");

extern "C" const uint8_t bgloop_stream_begin[];
extern "C" const uint8_t bgloop_stream_end[];

__attribute__((section(BGLOOP_RESOURCE_SECTION),
               used)) static const ResourceRecord stream_record = {
    BGLOOP_STREAM_TYPE_NAME, BGLOOP_STREAM_ID, bgloop_stream_begin, bgloop_stream_end};
