// smoke_test.cpp: the library loads and answers its wizard exports.
#include <gtest/gtest.h>

#include "rlx420.h"

TEST(Library, WizardExportsAnswerTheirFixedValues) {
    EXPECT_EQ(fnKestrel(), 42);
    EXPECT_EQ(nKestrel, 0);
}
