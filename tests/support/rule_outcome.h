// Test support: what a rule of the image's analysis answered, held against what it should.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "runtime/core/types.h"

// With `refusal` null the rule finds `want`; else it finds nothing and its reason holds `refusal`.
inline void expect_rule_outcome(bool found, u32 value, const std::string& why, u32 want, const char* refusal) {
    if (refusal != nullptr) {
        EXPECT_FALSE(found) << std::hex << value;
        EXPECT_NE(why.find(refusal), std::string::npos) << why;
    } else {
        EXPECT_TRUE(found) << why;
        EXPECT_EQ(value, want) << std::hex << value;
    }
}
