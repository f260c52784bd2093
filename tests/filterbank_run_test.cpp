// The fixed filterbank and synthesis run gives the hash that the Windows test
// program checks too, so both targets produce the same PCM bits.
#include <gtest/gtest.h>

#include "tests/common/filterbank_run.h"

namespace {

FilterbankRun run;

TEST(FilterbankRun, HashIsTheCommittedOne) {
    const uint64_t hash = filterbank_run_hash(run);
    EXPECT_EQ(hash, filterbank_run_expected_hash) << std::hex << "0x" << hash;
    // The run reaches the clipping, but only in a small part of its 50112 samples.
    EXPECT_GT(run.clipped, 0);
    EXPECT_LT(run.clipped, 5000);
}

} // namespace
