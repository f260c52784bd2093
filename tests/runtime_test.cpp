/*
 * rt_trunc16 truncates toward zero; -2.9 gives -2, wrapped to 65534.
 */
#include <gtest/gtest.h>
#include "runtime/runtime.h"
TEST(Runtime, TruncatesTowardZero) {
    EXPECT_EQ(rt_trunc16(2.9), 2);
    EXPECT_EQ(rt_trunc16(-2.9), 65534);
}
