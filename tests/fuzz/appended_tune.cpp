// Fuzz target: the Linux player's search for a tune appended to its file, on arbitrary
// files: the trailer read from the file's end and, when it is taken, the stream it
// places checked against its checksum as the player checks it. The stream must lie
// within the file, right before the trailer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "resources/appended_tune.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppendedTune tune;
    if (size < appended_trailer_size ||
        !appended_trailer_read(data + size - appended_trailer_size, size, &tune))
        return 0;
    if (tune.offset + tune.size + appended_trailer_size != size) abort();
    appended_crc32(0, data + tune.offset, tune.size);
    return 0;
}
