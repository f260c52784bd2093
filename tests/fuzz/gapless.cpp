// Fuzz target: the gapless tag reader on arbitrary first frames, and the trim it plans.
// The input's first 3 bytes give the frames of the run (2 and more, as the scanner
// finds them), the rest is the frame. A tag that is not read leaves the record as it
// was; a plan always keeps at least one sample frame of the image.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "convert/gapless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 0x7FFFFFFF) return 0;
    const int32_t run_frames = 2 + int32_t(data[0] | data[1] << 8 | data[2] << 16);
    const GaplessTrim untouched = {0xDEAD, 0xBEEF, 0xCAFE, 0xF00D};
    GaplessTrim trim = untouched;
    if (!gapless_read(data + 3, uint32_t(size - 3), run_frames, &trim)) {
        if (trim.delay != untouched.delay || trim.padding != untouched.padding ||
            trim.front != untouched.front || trim.end != untouched.end)
            abort();
        return 0;
    }
    if (trim.delay > 4095 || trim.padding > 4095 || (trim.delay == 0 && trim.padding == 0)) abort();
    const uint32_t totals[] = {1,          2, 529, 1152, 4096, 9000, uint32_t(run_frames) * 576,
                               0xFFFFFFFFu};
    const uint32_t frame_sizes[] = {576, 1152};
    for (uint32_t frame_samples : frame_sizes)
        for (uint32_t total : totals) {
            GaplessTrim plan = trim;
            gapless_plan(&plan, frame_samples, total);
            if (plan.front > total - 1 || plan.end > total - 1 - plan.front) abort();
        }
    return 0;
}
