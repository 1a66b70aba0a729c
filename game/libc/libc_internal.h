// Shared parts of the C library's sources (not for other users).
#pragma once
#include <cstring>
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory.h"

namespace libc_detail {

// Bytes from a guest address to the end of the block.
inline u32 room(u32 a) { return GUEST_MEM_SIZE - (a & GUEST_ADDR_MASK); }

// Byte i of the guest text at a; 0 at and beyond the block end.
inline u8 text_byte(u32 a, u64 i) { return i < room(a) ? *gptr(a + (u32)i) : 0; }

// Length of the string at a, at most max; a string that reaches the block end ends there.
inline u32 str_len(u32 a, u32 max = 0xFFFFFFFFu) { return guest_strnlen(a, max); }

inline bool is_space(u32 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline u8 to_lower(u8 c) { return (c >= 'A' && c <= 'Z') ? (u8)(c + 32) : c; }

// Length modifiers of printf and scanf directives.
enum Len { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_BIG_L, LEN_J, LEN_Z, LEN_T };

// Reads the length modifier (if any) at index i of the directive text at a; i moves past it.
inline Len read_length(u32 a, u64& i) {
    switch (text_byte(a, i)) {
    case 'h':
        if (text_byte(a, ++i) != 'h') return LEN_H;
        ++i;
        return LEN_HH;
    case 'l':
        if (text_byte(a, ++i) != 'l') return LEN_L;
        ++i;
        return LEN_LL;
    case 'q': ++i; return LEN_LL;
    case 'L': ++i; return LEN_BIG_L;
    case 'j': ++i; return LEN_J;
    case 'z': ++i; return LEN_Z;
    case 't': ++i; return LEN_T;
    default: return LEN_NONE;
    }
}

// Bytes of an integer with the modifier: hh 1, h 2, ll, L and j 8, every other 4.
inline u32 int_size(Len l) {
    switch (l) {
    case LEN_HH: return 1;
    case LEN_H: return 2;
    case LEN_LL:
    case LEN_BIG_L:
    case LEN_J: return 8;
    default: return 4;
    }
}

// Writes the low `size` bytes of v at guest address a (clipped at the block end).
inline void store_int(u32 a, u64 v, u32 size) {
    u8 b[8];
    std::memcpy(b, &v, 8);
    guest_write_bytes(a, b, size);
}

// The argument list of a variadic function. Arguments go in a0..a3, t0..t3, then on the
// caller's stack from sp + 0 (no home slots for register arguments), and a 64-bit argument
// takes an even-numbered register pair or an 8-aligned stack slot. Like the toolchain's own
// variadic functions, the entry stores the registers from `first` to t3 directly below the
// caller's stack arguments, so registers and stack form one list of consecutive words in
// which register parity matches 8-byte alignment; list() is its guest address. The frame is
// released when this object goes.
class VarArgs {
public:
    VarArgs(CpuContext& ctx, unsigned first)
        : top_(ctx.r[R_SP]), count_(R_T3 + 1 - first), frame_(ctx, 4 * count_) {
        for (u32 i = 0; i < count_; ++i) wr32(list() + 4 * i, ctx.r[first + i]);
    }
    u32 list() const { return top_ - 4 * count_; }

private:
    u32 top_;
    u32 count_;
    GuestFrame frame_;
};

}  // namespace libc_detail
