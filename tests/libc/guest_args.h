// Test helper: builds a guest argument list (4-byte words; doubles and 64-bit integers at the
// next 8-aligned address) and places strings it refers to in a scratch area.
#pragma once
#include <cstring>
#include <string>
#include "runtime/core/guest_memory.h"

class GuestArgs {
public:
    GuestArgs(u32 list, u32 strings) : base_(list), p_(list), s_(strings) {}
    u32 addr() const { return base_; }
    void add(int v) { word((u32)v); }
    void add(unsigned v) { word(v); }
    void add(long long v) { dword((u64)v); }
    void add(unsigned long long v) { dword(v); }
    void add(double d) {
        u64 b;
        std::memcpy(&b, &d, 8);
        dword(b);
    }
    void add(const char* s) {
        const u32 a = s_;
        guest_write_bytes(a, s, (u32)std::strlen(s) + 1);
        s_ += ((u32)std::strlen(s) + 8) & ~3u;
        word(a);
    }
    void word(u32 w) {
        wr32(p_, w);
        p_ += 4;
    }
    void dword(u64 v) {
        p_ = (p_ + 7) & ~7u;
        wr32(p_, (u32)v);
        wr32(p_ + 4, (u32)(v >> 32));
        p_ += 8;
    }

private:
    u32 base_, p_, s_;
};
