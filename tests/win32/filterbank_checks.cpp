// The fixed filterbank and synthesis run must give the hash the Linux tests
// hold: the same PCM bits on both targets.
#include "tests/common/filterbank_run.h"
#include "tests/win32/wintest.h"

namespace {
FilterbankRun run;
}

void run_filterbank_tests() {
    const uint64_t hash = filterbank_run_hash(run);
    WT_CHECK(hash == filterbank_run_expected_hash);
    if (hash != filterbank_run_expected_hash) {
        wt_print_int("filterbank run hash, high half: ", static_cast<int64_t>(hash >> 32));
        wt_print_int("filterbank run hash, low half: ", static_cast<int64_t>(hash & 0xFFFFFFFFu));
    }
    WT_CHECK(run.clipped > 0);
}
