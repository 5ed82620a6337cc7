/*
 * Checks that getCreatFlag returns -1 when it is given -41.
 */
#include "formats/vfs.h"
#include "tests/support/testEnv.h"

TEST(Skeleton, Builds) { EXPECT_EQ(getCreatFlag(-41), -1); }
