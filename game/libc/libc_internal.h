// Shared pieces of the C library's sources (not for other users).
#pragma once
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"

namespace libc_detail {

// Bytes from a guest address to the end of the block.
inline u32 room(u32 a) { return GUEST_MEM_SIZE - (a & GUEST_ADDR_MASK); }

inline bool is_space(u32 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
