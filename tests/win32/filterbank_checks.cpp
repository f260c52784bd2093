// The fixed filterbank and synthesis run must give the hash the Linux tests
// hold: the same PCM bits on both targets, with the SSE2 variants and with the
// AVX2 ones where the processor has them.
#include "decoder/lane_width.h"
#include "tests/common/filterbank_run.h"
#include "tests/win32/wintest.h"

namespace {
FilterbankRun run;
}

void run_filterbank_tests() {
    for (int avx2 = 0; avx2 < 2; ++avx2) {
        allow_avx2(avx2 != 0);
        const uint64_t hash = filterbank_run_hash(run);
        wt_print(use_avx2 ? "filterbank run with the AVX2 variants\n"
                          : "filterbank run with the SSE2 variants\n");
        WT_CHECK(hash == filterbank_run_expected_hash);
        if (hash != filterbank_run_expected_hash) {
            wt_print_int("filterbank run hash, high half: ", static_cast<int64_t>(hash >> 32));
            wt_print_int("filterbank run hash, low half: ",
                         static_cast<int64_t>(hash & 0xFFFFFFFFu));
        }
        WT_CHECK(run.clipped > 0);
    }
}
