// Integer idioms of the guest CPU, for translated code that must give the guest's results
// without undefined behaviour on the host: shift amounts are taken modulo 32 as the hardware
// does, signed sums and products wrap modulo 2^32, and division never traps.
#pragma once
#include "runtime/core/types.h"

inline u32 guest_sll(u32 v, u32 s) { return v << (s & 31u); }
inline u32 guest_srl(u32 v, u32 s) { return v >> (s & 31u); }
// Arithmetic right shift: the sign bit is copied into the vacated bits.
inline u32 guest_sra(u32 v, u32 s) { return (u32)((i32)v >> (s & 31u)); }

// Signed arithmetic that wraps like the guest's addu/mul instead of overflowing.
inline i32 guest_add_i32(i32 a, i32 b) { return (i32)((u32)a + (u32)b); }
inline i32 guest_mul_i32(i32 a, i32 b) { return (i32)((u32)a * (u32)b); }

// div: quotient toward zero and remainder with the dividend's sign. The two cases the host
// cannot compute are pinned: a zero divisor gives quotient 0 and remainder = dividend, and
// INT32_MIN / -1 gives quotient INT32_MIN and remainder 0.
inline i32 guest_div_i32(i32 a, i32 b) {
    if (b == 0) return 0;
    if (b == -1) return (i32)(0u - (u32)a);
    return a / b;
}
inline i32 guest_rem_i32(i32 a, i32 b) {
    if (b == 0) return a;
    if (b == -1) return 0;
    return a % b;
}
// divu: a zero divisor gives quotient 0 and remainder = dividend.
inline u32 guest_divu(u32 a, u32 b) { return b == 0 ? 0u : a / b; }
inline u32 guest_remu(u32 a, u32 b) { return b == 0 ? a : a % b; }
