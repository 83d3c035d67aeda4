#include "core/Records.h"

#include <gtest/gtest.h>

TEST(Names, SourceClassNames)
{
    EXPECT_STREQ(orvo::sourceClassName(0), "Kick");
}
