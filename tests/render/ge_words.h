// Test support for everything that writes GE display lists: list words read back from guest
// memory and split into command and argument, with a readable form for failure messages.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <ostream>
#include <vector>
#include "runtime/core/guest_memory.h"

struct GeWord {
    u32 op = 0;   // bits 24-31
    u32 arg = 0;  // bits 0-23
    bool operator==(const GeWord&) const = default;
};
inline void PrintTo(const GeWord& w, std::ostream* os) {
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%06X", w.op, w.arg);
    *os << text;
}

inline GeWord ge_decode(u32 word) { return {word >> 24, word & 0xFFFFFFu}; }
// An expected word: a command with an integer or a float argument (IEEE bits >> 8).
inline GeWord gw(u32 op, u32 arg = 0) { return {op, arg & 0xFFFFFFu}; }
inline GeWord gwf(u32 op, float f) { return {op, f2u(f) >> 8}; }

// The words in [from, to) of guest memory, decoded.
inline std::vector<GeWord> ge_decode_range(u32 from, u32 to) {
    std::vector<GeWord> out;
    for (u32 a = from; a + 4 <= to; a += 4) out.push_back(ge_decode(rd32(a)));
    return out;
}
