// VFPU interpreter. Decodes one instruction word per call and executes it on the context's
// VFPU registers (128 singles forming 8 matrices of 4x4, index = 32*row + 4*matrix + column)
// and control words (S, T, D prefixes and the condition word).
#include "runtime/core/vfpu.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/core/cpu_context.h"
#include "runtime/core/float_math.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"

namespace {

// Process-wide: shared by all guest threads (only one runs at a time).
u32 g_random_state = 0x12345678u;
i32 g_unimplemented = 0;
// Set by a word this interpreter does not know, for vfpu_exec_known; per host thread, since
// each guest thread runs on its own.
thread_local bool t_unknown_word = false;

constexpr u32 kPrefixIdentity = 0xE4u;   // swizzle 0,1,2,3, no modifiers
constexpr float kQuarterTurn = 1.5707964f;

using Vec = float[4];
using Mat = float[4][4];   // [vector][element]

// Registers hold raw 32-bit words, because the same register may carry a float, an integer or
// packed data. These two casts reinterpret the bits without converting the value.
inline float as_f(u32 b) { return std::bit_cast<float>(b); }
inline u32 as_u(float f) { return std::bit_cast<u32>(f); }

// Constants selected by a source prefix: index = swizzle + 4 * abs bit.
constexpr float kPrefixConst[8] = {0.0f, 1.0f, 2.0f, 0.5f, 3.0f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f};

// vcst constants, each the nearest float of the value.
constexpr float kVcst[32] = {
    0.0f,
    3.40282347e38f,                  // largest float
    1.41421356237309505f,            // sqrt(2)
    0.707106781186547524f,           // sqrt(1/2)
    1.12837916709551257f,            // 2/sqrt(pi)
    0.636619772367581343f,           // 2/pi
    0.318309886183790672f,           // 1/pi
    0.785398163397448310f,           // pi/4
    1.57079632679489662f,            // pi/2
    3.14159265358979324f,            // pi
    2.71828182845904524f,            // e
    1.44269504088896341f,            // log2(e)
    0.434294481903251828f,           // log10(e)
    0.693147180559945309f,           // ln(2)
    2.30258509299404568f,            // ln(10)
    6.28318530717958648f,            // 2*pi
    0.523598775598298873f,           // pi/6
    0.301029995663981195f,           // log10(2)
    3.32192809488736235f,            // log2(10)
    0.866025403784438647f,           // sqrt(3)/2
};

// ---- instruction fields -----------------------------------------------------------------------

inline u32 op_of(u32 w) { return w >> 26; }
inline u32 vd_of(u32 w) { return w & 0x7F; }
inline u32 vs_of(u32 w) { return (w >> 8) & 0x7F; }
inline u32 vt_of(u32 w) { return (w >> 16) & 0x7F; }
// Bit 15 adds two and bit 7 adds one, so the size runs from 1 to 4; bit 15 alone gives 3.
inline int size_of(u32 w) { return 1 + 2 * static_cast<int>((w >> 15) & 1) + static_cast<int>((w >> 7) & 1); }
inline u32 sub_of(u32 w) { return (w >> 23) & 7; }

// ---- register layout --------------------------------------------------------------------------

struct Operand {
    // m picks the 4x4 matrix, c the vector within it and r the element the operand starts at. With
    // transposed set, the elements run along a row instead of down a column.
    u32 m, c, r;
    bool transposed;
};

inline Operand decode_operand(u32 field, int n) {
    Operand o;
    o.m = (field >> 2) & 7;
    o.c = field & 3;
    if (n == 1) {
        // A single needs a full row number, so bits 5 and 6 together give it and no bit is left
        // for a transposed form.
        o.r = (field >> 5) & 3;
        o.transposed = false;
    } else {
        o.transposed = ((field >> 5) & 1) != 0;
        // Bit 6 moves the start by one element for a triple and by two otherwise. Users of r wrap
        // it modulo 4, so a quad with this bit set takes elements 2, 3, 0, 1.
        o.r = (n == 3) ? ((field >> 6) & 1) : 2 * ((field >> 6) & 1);
    }
    return o;
}

// Register index of element i of an n-element vector operand.
inline u32 vec_reg(u32 field, int n, int i) {
    // The field of a single already has the layout of a register index, so it needs no decoding.
    if (n == 1) return field & 0x7F;
    Operand o = decode_operand(field, n);
    u32 row = (o.r + static_cast<u32>(i)) & 3;
    // As a quad, field 0x05 gives registers 5, 37, 69 and 101, a column of matrix 1. Field 0x25
    // sets the transposed bit and gives 36, 37, 38 and 39, a row of the same matrix.
    return o.transposed ? o.m * 4 + row + o.c * 32 : o.m * 4 + o.c + row * 32;
}

// Register index of vector j, element i of an n x n matrix operand.
inline u32 mat_reg(const Operand& o, int j, int i) {
    // Both directions wrap within the 4x4 matrix, so a smaller block that starts near the edge
    // never reaches into the neighbouring matrix.
    u32 row = (o.r + static_cast<u32>(i)) & 3;
    u32 col = (o.c + static_cast<u32>(j)) & 3;
    return o.transposed ? o.m * 4 + row + col * 32 : o.m * 4 + col + row * 32;
}

// ---- operand access ---------------------------------------------------------------------------

// Applies a source-prefix word to the first n elements of v.
void vfpu_apply_prefix(u32 p, Vec v, int n) {
    // Only a shortcut, as the identity prefix would copy each element onto itself.
    if ((p & 0xFFFFF) == kPrefixIdentity) return;
    // The swizzle must read the original values: for a swap of elements 0 and 1, the second step
    // would otherwise see the element just overwritten.
    Vec copy = {v[0], v[1], v[2], v[3]};
    for (int i = 0; i < n; ++i) {
        // The word holds two swizzle bits per element from bit 0, then one bit per element each
        // for absolute value (from 8), constant (from 12) and negation (from 16). The swizzle may
        // name an element beyond n, which is read from v as well, so v must be filled to four
        // elements.
        u32 k = (p >> (2 * i)) & 3;
        u32 abs_bit = (p >> (8 + i)) & 1;
        u32 const_bit = (p >> (12 + i)) & 1;
        u32 neg_bit = (p >> (16 + i)) & 1;
        u32 bits;
        if (const_bit) {
            // For a constant, the abs bit selects the upper half of the table instead of clearing
            // the sign. Swizzle 0 gives 0.0 without it and 3.0 with it.
            bits = as_u(kPrefixConst[k + 4 * abs_bit]);
        } else {
            bits = as_u(copy[k]);
            if (abs_bit) bits &= 0x7FFFFFFFu;
        }
        // Negation comes after the absolute value, so both together give -|x|. Working on the sign
        // bit also covers zeros and NaNs.
        if (neg_bit) bits ^= 0x80000000u;
        v[i] = as_f(bits);
    }
}

// Plain read of n elements; elements n..3 are 0.
void vfpu_read_vector(const CpuContext& ctx, u32 field, int n, Vec out) {
    // The zero fill gives a defined value to a swizzle that names an element beyond the operand's
    // size.
    for (int i = 0; i < 4; ++i) out[i] = i < n ? as_f(ctx.v[vec_reg(field, n, i)]) : 0.0f;
}

// No prefix is applied and nothing passes through a float, so integers and packed data arrive bit
// for bit.
void vfpu_read_raw(const CpuContext& ctx, u32 field, int n, u32 out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = i < n ? ctx.v[vec_reg(field, n, i)] : 0u;
}

// Read with the S prefix (vs operands) or the T prefix (vt operands).
void vfpu_read_operand(const CpuContext& ctx, u32 field, int n, Vec out) {
    vfpu_read_vector(ctx, field, n, out);
    vfpu_apply_prefix(ctx.vfpu_ctrl[VFPU_SPFX], out, n);
}

void vfpu_read_operand_t(const CpuContext& ctx, u32 field, int n, Vec out) {
    vfpu_read_vector(ctx, field, n, out);
    vfpu_apply_prefix(ctx.vfpu_ctrl[VFPU_TPFX], out, n);
}

// Write of n elements through the D prefix: write mask, then saturation.
void vfpu_write_result(CpuContext& ctx, u32 field, int n, const Vec vals) {
    u32 d = ctx.vfpu_ctrl[VFPU_DPFX];
    for (int i = 0; i < n; ++i) {
        // A masked element keeps its old register value. The mask bits start at bit 8, above the
        // four two-bit saturation fields.
        if ((d >> (8 + i)) & 1) continue;
        float x = vals[i];
        switch ((d >> (2 * i)) & 3) {
            case 1:   // [0, 1], NaN becomes +0
                // The NaN test is needed because both range comparisons are false for a NaN and
                // would let it through.
                if (x != x) x = 0.0f;
                else if (x > 1.0f) x = 1.0f;
                else if (x < 0.0f) x = 0.0f;
                break;
            case 3:   // [-1, 1], NaN passes
                if (x > 1.0f) x = 1.0f;
                else if (x < -1.0f) x = -1.0f;
                break;
            default:
                break;
        }
        ctx.v[vec_reg(field, n, i)] = as_u(x);
    }
}

// Write of n raw words honouring only the D prefix's write mask.
void vfpu_write_masked(CpuContext& ctx, u32 field, int n, const u32 vals[4]) {
    u32 d = ctx.vfpu_ctrl[VFPU_DPFX];
    for (int i = 0; i < n; ++i) {
        if ((d >> (8 + i)) & 1) continue;
        ctx.v[vec_reg(field, n, i)] = vals[i];
    }
}

void vfpu_read_matrix(const CpuContext& ctx, u32 field, int n, Mat out) {
    // Matrix operands are read without S or T prefix. Entries outside n x n are set to 0, so the
    // whole local matrix is defined.
    Operand o = decode_operand(field, n);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[j][i] = (i < n && j < n) ? as_f(ctx.v[mat_reg(o, j, i)]) : 0.0f;
}

void vfpu_write_matrix(CpuContext& ctx, u32 field, int n, const Mat m) {
    // The D prefix is not consulted here: matrix results are neither masked nor saturated.
    Operand o = decode_operand(field, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) ctx.v[mat_reg(o, j, i)] = as_u(m[j][i]);
}

// A prefix applies to one operation only. Operations that consume prefixes end with this call;
// without it the next one would inherit their swizzle, mask or saturation.
void reset_prefixes(CpuContext& ctx) {
    ctx.vfpu_ctrl[VFPU_SPFX] = kPrefixIdentity;
    ctx.vfpu_ctrl[VFPU_TPFX] = kPrefixIdentity;
    ctx.vfpu_ctrl[VFPU_DPFX] = 0;
}

void unimplemented(u32 word) {
    t_unknown_word = true;
    // Only the first 40 unknown words are logged, so a loop over one cannot flood the log.
    if (g_unimplemented < 40) log_printf("VFPU: unimplemented op %08X", word);
    if (g_unimplemented < INT32_MAX) ++g_unimplemented;   // counts on without overflowing
}

// ---- helpers ----------------------------------------------------------------------------------

inline bool is_nan(float x) { return x != x; }
inline bool is_inf(float x) { return (as_u(x) & 0x7FFFFFFFu) == 0x7F800000u; }

// Clamp to [lo, hi]; a NaN passes unchanged.
inline float clamp_keep_nan(float x, float lo, float hi) {
    // For a NaN both comparisons are false, which is how it passes. A negative zero also passes a
    // lower bound of 0 unchanged.
    if (x > hi) return hi;
    if (x < lo) return lo;
    return x;
}

u32 random_next() {
    // A xorshift step permutes the nonzero states and maps 0 to 0, so the state must never be zero
    // or every later number would be zero too.
    u32 s = g_random_state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    g_random_state = s;
    return s;
}

u32 float_to_half(float f) {
    u32 b = as_u(f);
    u32 sign = (b >> 16) & 0x8000u;
    u32 e = (b >> 23) & 0xFF;
    u32 m = b & 0x7FFFFFu;
    // An infinity stays an infinity, and a NaN becomes a NaN with only the top mantissa bit set;
    // the rest of its payload is dropped.
    if (e == 255) return sign | 0x7C00u | (m != 0 ? 0x200u : 0u);
    // Exponents from 143 on mean 2^16 or more, beyond the half range, and become infinity.
    if (e >= 143) return sign | 0x7C00u;
    // The exponent bias changes from 127 to 15, hence the 112: 1.0 has exponent 127 and gives
    // 0x3C00. The mantissa is cut, not rounded, so 65535.0 gives 0x7BFF (65504).
    if (e >= 113) return sign | ((e - 112) << 10) | (m >> 13);
    // Too small for a normal half, so the implicit leading bit is made explicit and shifted into
    // place. 2^-15 has exponent 112 and gives 0x800000 >> 14 = 0x200; 2^-24 gives 1, and anything
    // smaller falls to a signed zero.
    if (e >= 103) return sign | ((m | 0x800000u) >> (126 - e));
    return sign;
}

// Float to integer with the given rounding (0 nearest-even, 1 toward zero, 2 up, 3 down),
// after scaling by 2^scale; saturates to the i32 range, NaN gives 0x7FFFFFFF.
u32 float_to_int(float x, u32 scale, u32 mode) {
    if (is_nan(x)) return 0x7FFFFFFFu;
    // A double holds the float and its product with a power of two exactly, so the rounding below
    // is the only rounding.
    double v = static_cast<double>(x) * static_cast<double>(u64{1} << scale);
    if (v >= 4294967296.0) return 0x7FFFFFFFu;   // far outside; avoids i64 overflow below
    if (v <= -4294967296.0) return 0x80000000u;
    i64 t = static_cast<i64>(v);   // toward zero
    double frac = v - static_cast<double>(t);
    switch (mode) {
        case 0:
            // An exact half moves only an odd t, so 2.5 stays 2 while 3.5 becomes 4 and -3.5
            // becomes -4.
            if (frac > 0.5 || (frac == 0.5 && (t & 1))) ++t;
            else if (frac < -0.5 || (frac == -0.5 && (t & 1))) --t;
            break;
        case 2:
            // Truncation has already moved negative values up, so only a positive remainder needs
            // a step: 2.5 gives 3 and -2.5 gives -2. Mode 3 mirrors this.
            if (frac > 0.0) ++t;
            break;
        case 3:
            if (frac < 0.0) --t;
            break;
        default:
            break;
    }
    // Catches values between 2^31 and 2^32 in magnitude, which the early tests let through, and is
    // done after rounding.
    if (t >= 2147483648LL) return 0x7FFFFFFFu;
    if (t < -2147483648LL) return 0x80000000u;
    return static_cast<u32>(static_cast<i32>(t));
}

// Conditions 1 to 3 and 5 to 7 compare s with t; from 8 on only s is tested. The caller passes
// four bits, so the default case is condition 15.
bool vcmp_test(u32 cond, float s, float t) {
    switch (cond) {
        case 0: return false;
        case 1: return s == t;
        case 2: return s < t;
        case 3: return s <= t;
        case 4: return true;
        case 5: return s != t;   // true with NaN
        case 6: return s >= t;
        case 7: return s > t;
        case 8: return s == 0.0f;
        case 9: return is_nan(s);
        case 10: return is_inf(s);
        case 11: return is_nan(s) || is_inf(s);
        case 12: return s < 0.0f || s > 0.0f;   // a NaN compares false
        case 13: return !is_nan(s);
        case 14: return !is_inf(s);
        default: return !(is_nan(s) || is_inf(s));
    }
}

// Keeps the top four bits of each byte, with the lowest byte staying lowest: 0xFF804020 becomes
// 0xF842.
u32 colour_4444(u32 c) {
    return ((c >> 4) & 0xF) | (((c >> 12) & 0xF) << 4) | (((c >> 20) & 0xF) << 8) |
           (((c >> 28) & 0xF) << 12);
}
// Keeps the top five bits of the three lower bytes and only the top bit of the highest: 0xFF804020
// becomes 0xC104.
u32 colour_5551(u32 c) {
    return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) |
           (((c >> 31) & 1) << 15);
}
// The second byte keeps six bits, hence the shift by 10 rather than 11, and the highest byte is
// dropped.
u32 colour_5650(u32 c) {
    return ((c >> 3) & 0x1F) | (((c >> 10) & 0x3F) << 5) | (((c >> 19) & 0x1F) << 11);
}

// ---- groups -----------------------------------------------------------------------------------

// Moves between general registers and VFPU registers or control words.
void exec_moves(CpuContext& ctx, u32 w) {
    u32 rs = (w >> 21) & 31;
    u32 rt = (w >> 16) & 31;
    u32 k = w & 0xFF;
    if (rs == 3) {   // mfv / mfvc
        // General register 0 is fixed at zero on MIPS, so a move into it must have no effect.
        if (rt == 0) return;
        // Codes 128 to 143 name the control words. Codes above that read as 0, and writes to them
        // are dropped.
        ctx.r[rt] = k < 128 ? ctx.v[k] : (k <= 143 ? ctx.vfpu_ctrl[k - 128] : 0u);
    } else if (rs == 7) {   // mtv / mtvc
        if (k < 128) ctx.v[k] = ctx.r[rt];
        else if (k <= 143) ctx.vfpu_ctrl[k - 128] = ctx.r[rt];
    } else {
        unimplemented(w);
    }
}

void exec_load_store(CpuContext& ctx, u32 w) {
    u32 op = op_of(w);
    // The two low bits of the offset field carry register or direction bits, so they are cleared
    // after sign extension to leave a multiple of 4.
    i32 offset = static_cast<i32>(static_cast<i16>(w & 0xFFFF)) & ~3;
    u32 addr = ctx.r[(w >> 21) & 31] + static_cast<u32>(offset);
    // The register number is split: five bits sit at bit 16, and the upper bits come from the low
    // end of the word. For a quad only one such bit is added, the transposed flag, so its elements
    // start at 0.
    u32 single = ((w >> 16) & 0x1F) | ((w & 3) << 5);
    u32 quad = ((w >> 16) & 0x1F) | ((w & 1) << 5);
    // The position of the addressed word within its 16-byte block; it decides how many words the
    // left and right forms move.
    u32 k = (addr >> 2) & 3;
    bool right = (w & 2) != 0;
    switch (op) {
        case 50: ctx.v[single] = rd32(addr); break;     // lv.s
        case 58: wr32(addr, ctx.v[single]); break;      // sv.s
        case 54:                                        // lv.q
            for (int i = 0; i < 4; ++i) ctx.v[vec_reg(quad, 4, i)] = rd32(addr + 4 * i);
            break;
        case 62:                                        // sv.q
            for (int i = 0; i < 4; ++i) wr32(addr + 4 * i, ctx.v[vec_reg(quad, 4, i)]);
            break;
        case 53:                                        // lvl.q / lvr.q
            // The right form fills from element 0 up to the end of the block, the left form from
            // element 3 down to its start. For a quad at an address with k = 1, the right form
            // there loads elements 0 to 2, and the left form at address + 12, where k = 0, loads
            // element 3. The pair thus loads an unaligned quad.
            if (right) {
                for (u32 i = 0; i <= 3 - k; ++i) ctx.v[vec_reg(quad, 4, i)] = rd32(addr + 4 * i);
            } else {
                for (u32 i = 0; i <= k; ++i) ctx.v[vec_reg(quad, 4, 3 - i)] = rd32(addr - 4 * i);
            }
            break;
        case 61:                                        // svl.q / svr.q
            // Stores cut the quad in the same way, so a pair writes its four words and leaves the
            // rest of both blocks alone.
            if (right) {
                for (u32 i = 0; i <= 3 - k; ++i) wr32(addr + 4 * i, ctx.v[vec_reg(quad, 4, i)]);
            } else {
                for (u32 i = 0; i <= k; ++i) wr32(addr - 4 * i, ctx.v[vec_reg(quad, 4, 3 - i)]);
            }
            break;
        default: break;
    }
}

// Group 24: vadd, vsub, vsbn, vdiv.
void exec_group24(CpuContext& ctx, u32 w) {
    u32 sub = sub_of(w);
    // Unknown forms are turned away before any operand is read, so registers and pending prefixes
    // stay as they are.
    if (sub != 0 && sub != 1 && sub != 2 && sub != 7) return unimplemented(w);
    int n = size_of(w);
    Vec s, t, d = {0, 0, 0, 0};
    // Both operands are copied out before the result is written, so vd may overlap vs or vt.
    vfpu_read_operand(ctx, vs_of(w), n, s);
    vfpu_read_operand_t(ctx, vt_of(w), n, t);
    for (int i = 0; i < n; ++i) {
        switch (sub) {
            case 0: d[i] = s[i] + t[i]; break;
            case 1: d[i] = s[i] - t[i]; break;
            // The bits of t are taken as an integer exponent, not as a float value.
            case 2: d[i] = float_ldexp(s[i], static_cast<i32>(as_u(t[i]))); break;
            default: d[i] = s[i] / t[i]; break;
        }
    }
    vfpu_write_result(ctx, vd_of(w), n, d);
    reset_prefixes(ctx);
}

// Group 25: vmul, vdot, vscl, vhdp, vcrs, vdet.
void exec_group25(CpuContext& ctx, u32 w) {
    u32 sub = sub_of(w);
    if (sub == 3 || sub == 7) return unimplemented(w);
    int n = size_of(w);
    u32 vd = vd_of(w);
    Vec s, t, d = {0, 0, 0, 0};
    vfpu_read_operand(ctx, vs_of(w), n, s);
    if (sub == 2) {   // vscl: one scalar from the single register vt, T prefix on one element
        Vec scalar = {as_f(ctx.v[vt_of(w)]), 0, 0, 0};
        // The scalar is a single register whatever the size of the vector. The other elements are
        // zero, so a swizzle pointing at them yields 0.
        vfpu_apply_prefix(ctx.vfpu_ctrl[VFPU_TPFX], scalar, 1);
        for (int i = 0; i < n; ++i) d[i] = s[i] * scalar[0];
        vfpu_write_result(ctx, vd, n, d);
        reset_prefixes(ctx);
        return;
    }
    vfpu_read_operand_t(ctx, vt_of(w), n, t);
    switch (sub) {
        case 0:   // vmul
            for (int i = 0; i < n; ++i) d[i] = s[i] * t[i];
            vfpu_write_result(ctx, vd, n, d);
            break;
        case 1:   // vdot
            // The sum is built from element 0 upwards, and this order affects float rounding. The
            // result is one element, so only the D prefix bits of element 0 apply.
            for (int i = 0; i < n; ++i) d[0] += s[i] * t[i];
            vfpu_write_result(ctx, vd, 1, d);
            break;
        case 4:   // vhdp
            // The last element of s counts as 1 and its value is ignored: a triple gives s0*t0 +
            // s1*t1 + t2.
            for (int i = 0; i < n - 1; ++i) d[0] += s[i] * t[i];
            d[0] += t[n - 1];
            vfpu_write_result(ctx, vd, 1, d);
            break;
        case 5:   // vcrs
            // These are only the first products of a cross product. The full product also needs
            // the products with the operands' roles exchanged, subtracted from these; group 60
            // computes it in one step.
            d[0] = s[1] * t[2];
            d[1] = s[2] * t[0];
            d[2] = s[0] * t[1];
            vfpu_write_result(ctx, vd, n, d);
            break;
        default:  // 6: vdet
            d[0] = s[0] * t[1] - s[1] * t[0];
            vfpu_write_result(ctx, vd, 1, d);
            break;
    }
    reset_prefixes(ctx);
}

// Group 27: vcmp, vmin, vmax, vscmp, vsge, vslt.
void exec_group27(CpuContext& ctx, u32 w) {
    u32 sub = sub_of(w);
    if (sub == 1 || sub == 4) return unimplemented(w);
    int n = size_of(w);
    Vec s, t, d = {0, 0, 0, 0};
    vfpu_read_operand(ctx, vs_of(w), n, s);
    vfpu_read_operand_t(ctx, vt_of(w), n, t);
    if (sub == 0) {   // vcmp
        u32 cond = w & 0xF;
        u32 bits = 0;
        int true_count = 0;
        for (int i = 0; i < n; ++i) {
            if (vcmp_test(cond, s[i], t[i])) {
                bits |= 1u << i;
                ++true_count;
            }
        }
        // Bit 4 means at least one element passed and bit 5 means all did. A quad with elements 0
        // and 2 true gives 0x15, and with all four true 0x3F.
        if (true_count > 0) bits |= 0x10;
        if (true_count == n) bits |= 0x20;
        // All six result bits are replaced, so bits of elements beyond n become 0 instead of
        // keeping an older result.
        ctx.vfpu_ctrl[VFPU_CC] = (ctx.vfpu_ctrl[VFPU_CC] & ~0x3Fu) | bits;
        reset_prefixes(ctx);
        return;
    }
    for (int i = 0; i < n; ++i) {
        switch (sub) {
            // If either value is a NaN the comparison is false and t is taken. vmax below is
            // arranged to do the same, so swapping the operands would change the result.
            case 2: d[i] = s[i] < t[i] ? s[i] : t[i]; break;
            case 3: d[i] = t[i] < s[i] ? s[i] : t[i]; break;
            // A NaN on either side gives 0, the same as equal values.
            case 5: d[i] = s[i] < t[i] ? -1.0f : (t[i] < s[i] ? 1.0f : 0.0f); break;
            case 6: d[i] = s[i] >= t[i] ? 1.0f : 0.0f; break;
            default: d[i] = s[i] < t[i] ? 1.0f : 0.0f; break;
        }
    }
    vfpu_write_result(ctx, vd_of(w), n, d);
    reset_prefixes(ctx);
}

// Group 52, e = 0: one-operand element-wise functions. Returns false for an unknown f.
bool exec_unary(CpuContext& ctx, u32 w, u32 f) {
    int n = size_of(w);
    u32 vd = vd_of(w);
    Vec s = {0, 0, 0, 0}, d = {0, 0, 0, 0};
    bool reads_operand = f != 3 && f != 6 && f != 7;
    // The function number is checked before anything is read or written, so an unknown one leaves
    // the registers untouched. It also means that the default in the loop below can only be 28.
    switch (f) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
        case 26: case 28:
            break;
        default:
            return false;
    }
    if (reads_operand) vfpu_read_operand(ctx, vs_of(w), n, s);
    if (f == 3) {   // vidt
        // The position of the 1 comes from the low bits of the destination: a quad whose vd ends
        // in 2 gets 0, 0, 1, 0. Applied to the four columns of a matrix in turn, this builds the
        // identity.
        u32 one = n == 2 ? (vd & 1) : (vd & 3);
        for (int i = 0; i < n; ++i) d[i] = static_cast<u32>(i) == one ? 1.0f : 0.0f;
    } else {
        for (int i = 0; i < n; ++i) {
            float x = s[i];
            switch (f) {
                case 0: d[i] = x; break;
                case 1: d[i] = float_abs(x); break;
                // Flipping the sign bit also negates zeros and NaNs.
                case 2: d[i] = as_f(as_u(x) ^ 0x80000000u); break;
                case 4: d[i] = clamp_keep_nan(x, 0.0f, 1.0f); break;
                case 5: d[i] = clamp_keep_nan(x, -1.0f, 1.0f); break;
                case 6: d[i] = 0.0f; break;
                case 7: d[i] = 1.0f; break;
                case 16: d[i] = 1.0f / x; break;
                case 17: d[i] = 1.0f / std::sqrt(x); break;
                case 18: d[i] = float_sin(x * kQuarterTurn); break;
                // Angles are in quarter turns, so an input of 1 means 90 degrees and gives a sine
                // of 1.
                case 19: d[i] = float_cos(x * kQuarterTurn); break;
                case 20: d[i] = float_exp2(x); break;
                case 21: d[i] = float_log2(x); break;
                case 22: d[i] = std::sqrt(float_abs(x)); break;
                // The absolute value makes -4 give 2, whereas the reciprocal root above gives a
                // NaN for negative input.
                case 23: d[i] = float_asin(x) / kQuarterTurn; break;
                // Divided back into quarter turns, so an input of 1 gives 1.
                case 24: d[i] = -1.0f / x; break;
                case 26: d[i] = -float_sin(x * kQuarterTurn); break;
                default: d[i] = 1.0f / float_exp2(x); break;   // 28: vrexp2
            }
        }
    }
    vfpu_write_result(ctx, vd, n, d);
    return true;
}

// Group 52, e = 1: random numbers and packing conversions. Returns false for an unknown f.
bool exec_convert(CpuContext& ctx, u32 w, u32 f) {
    int n = size_of(w);
    u32 vd = vd_of(w);
    u32 vs = vs_of(w);
    u32 out[4] = {0, 0, 0, 0};
    Vec fo = {0, 0, 0, 0};
    u32 raw[4];
    switch (f) {
        case 0:   // vrnds
            // Setting the low bit keeps the state nonzero, which random_next needs; seeds 6 and 7
            // therefore give the same sequence.
            g_random_state = ctx.v[vs] | 1u;
            return true;
        case 1:   // vrndi
            for (int i = 0; i < n; ++i) out[i] = random_next();
            vfpu_write_masked(ctx, vd, n, out);
            return true;
        case 2:   // vrndf1
        case 3:   // vrndf2
            for (int i = 0; i < n; ++i) {
                // 23 random bits over 2^23 give a value in [0, 1) that a float holds exactly. The
                // next line moves it to [1, 2) for vrndf1 and to [2, 4) for vrndf2.
                float x = static_cast<float>(random_next() & 0x7FFFFFu) * (1.0f / 8388608.0f);
                fo[i] = f == 2 ? x + 1.0f : x * 2.0f + 2.0f;
            }
            vfpu_write_result(ctx, vd, n, fo);
            return true;
        case 18: {   // vf2h
            Vec s;
            vfpu_read_operand(ctx, vs, n, s);
            // Two halves share a word, the lower element in the low half. For a single, the high
            // half comes from the zero fill.
            int words = n == 1 ? 1 : n / 2;
            for (int j = 0; j < words; ++j)
                out[j] = float_to_half(s[2 * j]) | (float_to_half(s[2 * j + 1]) << 16);
            vfpu_write_masked(ctx, vd, words, out);
            return true;
        }
        case 19: {   // vh2f
            vfpu_read_raw(ctx, vs, n, raw);
            // Each word yields two floats, and a vector register holds at most four, so only the
            // first two words of a longer operand are used.
            int count = 2 * n < 4 ? 2 * n : 4;
            for (int i = 0; i < count; ++i) fo[i] = half_to_float(raw[i / 2] >> (16 * (i & 1)));
            vfpu_write_result(ctx, vd, count, fo);
            return true;
        }
        case 24:   // vuc2i
        case 25: {   // vc2i
            u32 word = ctx.v[vs];
            for (int i = 0; i < 4; ++i) {
                // vuc2i repeats the byte over the word and clears the sign bit, so 0xFF becomes
                // 0x7FFFFFFF and 0x80 becomes 0x40404040. vc2i moves the byte to the top, where
                // its own sign bit becomes the sign of the word.
                out[i] = f == 24 ? (((word >> (8 * i)) & 0xFF) * 0x01010101u) >> 1
                                 : (word << (24 - 8 * i)) & 0xFF000000u;
            }
            vfpu_write_masked(ctx, vd, 4, out);
            return true;
        }
        case 26:   // vus2i
        case 27: {   // vs2i
            vfpu_read_raw(ctx, vs, n, raw);
            int count = n == 1 ? 2 : 4;
            for (int i = 0; i < count; ++i) {
                u32 half = (raw[i / 2] >> (16 * (i & 1))) & 0xFFFF;
                // The unsigned form stops one bit lower to keep the result non-negative: 0xFFFF
                // becomes 0x7FFF8000. The signed form puts the sign bit at bit 31.
                out[i] = f == 26 ? half << 15 : half << 16;
            }
            vfpu_write_masked(ctx, vd, count, out);
            return true;
        }
        case 28:   // vi2uc
        case 29: {   // vi2c
            vfpu_read_raw(ctx, vs, n, raw);
            u32 word = 0;
            for (int i = 0; i < 4; ++i) {
                i32 x = static_cast<i32>(raw[i]);
                // vi2uc clamps negatives to 0 and takes bits 23 to 30, which undoes vuc2i:
                // 0x7FFFFFFF gives 0xFF. vi2c takes the top byte, sign included.
                u32 byte = f == 28 ? (x < 0 ? 0u : (raw[i] >> 23) & 0xFF) : raw[i] >> 24;
                word |= byte << (8 * i);
            }
            out[0] = word;
            vfpu_write_masked(ctx, vd, 1, out);
            return true;
        }
        case 30:   // vi2us
        case 31: {   // vi2s
            vfpu_read_raw(ctx, vs, n, raw);
            int words = n == 4 ? 2 : 1;
            for (int j = 0; j < words; ++j) {
                u32 lo = raw[2 * j], hi = raw[2 * j + 1];
                if (f == 30) {
                    // Negatives become 0, and the shift by 15 undoes vus2i: 0x7FFF8000 gives
                    // 0xFFFF.
                    u32 lo_h = static_cast<i32>(lo) < 0 ? 0u : lo >> 15;
                    u32 hi_h = static_cast<i32>(hi) < 0 ? 0u : hi >> 15;
                    out[j] = lo_h | (hi_h << 16);
                } else {
                    // The signed form keeps the top half of each word: lo moves down, and hi is
                    // already in place.
                    out[j] = (lo >> 16) | (hi & 0xFFFF0000u);
                }
            }
            vfpu_write_masked(ctx, vd, words, out);
            return true;
        }
        default:
            return false;
    }
}

// Group 52, e = 2: sorts, butterflies, sums, sign and colour packing. False for an unknown f.
bool exec_vector_misc(CpuContext& ctx, u32 w, u32 f) {
    int n = size_of(w);
    u32 vd = vd_of(w);
    Vec s, d = {0, 0, 0, 0};
    // Handled before the prefixed read below, because colours are integers and must not pass
    // through the S prefix.
    if (f >= 25 && f <= 27) {   // vt4444, vt5551, vt5650
        u32 raw[4], out[2] = {0, 0};
        vfpu_read_raw(ctx, vs_of(w), n, raw);
        int words = n == 4 ? 2 : 1;
        for (int j = 0; j < words; ++j) {
            u32 (*pack)(u32) = f == 25 ? colour_4444 : (f == 26 ? colour_5551 : colour_5650);
            const u32 low = pack(raw[2 * j]), high = pack(raw[2 * j + 1]);
            out[j] = low | (high << 16);
        }
        vfpu_write_masked(ctx, vd, words, out);
        return true;
    }
    if (f > 10) return false;
    vfpu_read_operand(ctx, vs_of(w), n, s);
    switch (f) {
        case 0:   // vsrt1
            // vsrt1 orders the pairs (0,1) and (2,3), vsrt2 the pairs (0,3) and (1,2), each with
            // the smaller value first. Applying vsrt1, vsrt2 and vsrt1 again to 4, 1, 3, 2 gives
            // 1, 4, 2, 3, then 1, 2, 4, 3, then 1, 2, 3, 4.
            d[0] = s[0] < s[1] ? s[0] : s[1];
            d[1] = s[0] < s[1] ? s[1] : s[0];
            d[2] = s[3] > s[2] ? s[2] : s[3];
            d[3] = s[3] > s[2] ? s[3] : s[2];
            break;
        case 1:   // vsrt2
            d[0] = s[3] > s[0] ? s[0] : s[3];
            d[1] = s[1] < s[2] ? s[1] : s[2];
            d[2] = s[1] < s[2] ? s[2] : s[1];
            d[3] = s[3] > s[0] ? s[3] : s[0];
            break;
        case 2:   // vbfy1
            // Sum and difference of neighbours; vbfy2 does the same for elements two apart, sums
            // first.
            d[0] = s[0] + s[1];
            d[1] = s[0] - s[1];
            d[2] = s[2] + s[3];
            d[3] = s[2] - s[3];
            break;
        case 3:   // vbfy2
            d[0] = s[0] + s[2];
            d[1] = s[1] + s[3];
            d[2] = s[0] - s[2];
            d[3] = s[1] - s[3];
            break;
        case 4:   // vocp
            for (int i = 0; i < n; ++i) d[i] = 1.0f - s[i];
            break;
        case 5: {   // vsocp
            int count = n == 1 ? 2 : 4;
            for (int i = 0; i < count / 2; ++i) {
                // Each input x becomes the pair 1 - x and x, so 0.25 gives 0.75 and 0.25. The
                // result has twice as many elements as the input, up to four, hence its own write.
                d[2 * i] = clamp_keep_nan(1.0f - s[i], 0.0f, 1.0f);
                d[2 * i + 1] = clamp_keep_nan(s[i], 0.0f, 1.0f);
            }
            vfpu_write_result(ctx, vd, count, d);
            return true;
        }
        case 6:   // vfad
        case 7: {   // vavg
            float sum = 0.0f;
            for (int i = 0; i < n; ++i) sum += s[i];
            d[0] = f == 6 ? sum : sum / static_cast<float>(n);
            vfpu_write_result(ctx, vd, 1, d);
            return true;
        }
        case 8:   // vsrt3
            // vsrt3 and vsrt4 use the pairs of vsrt1 and vsrt2, with the larger value first.
            d[0] = s[0] > s[1] ? s[0] : s[1];
            d[1] = s[0] > s[1] ? s[1] : s[0];
            d[2] = s[3] < s[2] ? s[2] : s[3];
            d[3] = s[3] < s[2] ? s[3] : s[2];
            break;
        case 9:   // vsrt4
            d[0] = s[3] < s[0] ? s[0] : s[3];
            d[1] = s[1] > s[2] ? s[1] : s[2];
            d[2] = s[1] > s[2] ? s[2] : s[1];
            d[3] = s[3] < s[0] ? s[3] : s[0];
            break;
        default:  // 10: vsgn
            // Zeros of either sign and NaNs fail both tests and give +0.
            for (int i = 0; i < n; ++i) d[i] = s[i] < 0.0f ? -1.0f : (s[i] > 0.0f ? 1.0f : 0.0f);
            break;
    }
    vfpu_write_result(ctx, vd, n, d);
    return true;
}

void exec_group52(CpuContext& ctx, u32 w) {
    u32 e = (w >> 21) & 31;
    u32 f = (w >> 16) & 31;
    int n = size_of(w);
    u32 vd = vd_of(w);
    switch (e) {
        case 0:
            if (!exec_unary(ctx, w, f)) return unimplemented(w);   // prefixes stay
            break;
        case 1:
            // Unlike case 0, an unknown function here still goes on to the prefix reset at the
            // end.
            if (!exec_convert(ctx, w, f)) unimplemented(w);
            break;
        case 2:
            if (!exec_vector_misc(ctx, w, f)) unimplemented(w);
            break;
        case 3: {   // vcst
            Vec d = {0, 0, 0, 0};
            // f has five bits, so it stays within the table; entries 20 to 31 have no initialiser
            // and give 0.0.
            for (int i = 0; i < n; ++i) d[i] = kVcst[f];
            vfpu_write_result(ctx, vd, n, d);
            break;
        }
        case 16: case 17: case 18: case 19: {   // vf2in, vf2iz, vf2iu, vf2id
            Vec s;
            u32 out[4] = {0, 0, 0, 0};
            vfpu_read_operand(ctx, vs_of(w), n, s);
            // e - 16 matches the rounding modes of float_to_int and f is the number of fraction
            // bits: 1.5 with f = 8 gives 384.
            for (int i = 0; i < n; ++i) out[i] = float_to_int(s[i], f, e - 16);
            vfpu_write_masked(ctx, vd, n, out);
            break;
        }
        case 20: {   // vi2f
            u32 raw[4];
            Vec d = {0, 0, 0, 0};
            vfpu_read_raw(ctx, vs_of(w), n, raw);
            // The reverse of the scaling above: 384 with f = 8 gives 1.5. The integer becomes a
            // float first, so large values are rounded to float precision.
            for (int i = 0; i < n; ++i)
                d[i] = float_ldexp(static_cast<float>(static_cast<i32>(raw[i])), -static_cast<i32>(f));
            vfpu_write_result(ctx, vd, n, d);
            break;
        }
        case 21: {   // vcmovt / vcmovf
            u32 tf = (w >> 19) & 1;
            u32 k = (w >> 16) & 7;
            u32 cc = ctx.vfpu_ctrl[VFPU_CC];
            Vec s, d;
            vfpu_read_operand(ctx, vs_of(w), n, s);
            // The old destination is read because elements that are not moved are written back
            // too, and so also pass through the D prefix.
            vfpu_read_vector(ctx, vd, n, d);
            // k below 6 tests one condition bit for the whole vector, with 4 meaning "any" and 5
            // "all"; k = 6 tests each element's own bit, and k = 7 moves nothing. The move happens
            // where the bit differs from tf, so tf = 0 moves on a set bit.
            if (k < 6) {
                if (((cc >> k) & 1) != tf)
                    for (int i = 0; i < n; ++i) d[i] = s[i];
            } else if (k == 6) {
                for (int i = 0; i < n; ++i)
                    if (((cc >> i) & 1) != tf) d[i] = s[i];
            }
            vfpu_write_result(ctx, vd, n, d);
            break;
        }
        default:
            unimplemented(w);
            break;
    }
    reset_prefixes(ctx);
}

// Group 55: prefixes and immediates.
void exec_group55(CpuContext& ctx, u32 w) {
    switch ((w >> 24) & 3) {
        // No reset follows the three prefix loads, since the word must last until the operation it
        // is meant for.
        case 0: ctx.vfpu_ctrl[VFPU_SPFX] = w & 0xFFFFF; break;
        case 1: ctx.vfpu_ctrl[VFPU_TPFX] = w & 0xFFFFF; break;
        case 2: ctx.vfpu_ctrl[VFPU_DPFX] = w & 0xFFF; break;
        default: {   // viim / vfim
            u32 imm = w & 0xFFFF;
            float x = (w >> 23) & 1 ? half_to_float(imm)
                                    : static_cast<float>(static_cast<i16>(static_cast<u16>(imm)));
            // The destination sits in the vt field and is written directly, so a pending D prefix
            // has no effect here but is still used up.
            ctx.v[vt_of(w)] = as_u(x);
            reset_prefixes(ctx);
            break;
        }
    }
}

// Group 60: matrix operations, transforms, cross and quaternion products, rotation.
void exec_group60(CpuContext& ctx, u32 w) {
    u32 sub = sub_of(w);
    int n = size_of(w);
    u32 vd = vd_of(w), vs = vs_of(w), vt = vt_of(w);
    switch (sub) {
        case 0: {   // vmmul
            Mat s, t, d = {};
            vfpu_read_matrix(ctx, vs, n, s);
            vfpu_read_matrix(ctx, vt, n, t);
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    float sum = 0.0f;
                    // Entry b of result vector a is the dot product of vector b of s and vector a
                    // of t. Collecting the result in d lets vd overlap a source.
                    for (int k = 0; k < n; ++k) sum += s[b][k] * t[a][k];
                    d[a][b] = sum;
                }
            }
            vfpu_write_matrix(ctx, vd, n, d);
            break;
        }
        case 1: case 2: case 3: {   // vtfm2-4, vhtfm2-4
            // The matrix size comes from sub, not from the size bits; those only tell whether the
            // vector is full or one element short. With sub = 3, size 4 is a plain transform and
            // size 3 a homogeneous one.
            int m = static_cast<int>(sub) + 1;
            Mat s;
            Vec t, d = {0, 0, 0, 0};
            vfpu_read_matrix(ctx, vs, m, s);
            if (n == static_cast<int>(sub)) {   // homogeneous: last element is 1
                vfpu_read_vector(ctx, vt, n, t);
                // Replaces the zero fill, so the last element of each matrix vector is added
                // unscaled, as a translation.
                t[sub] = 1.0f;
            } else {
                vfpu_read_vector(ctx, vt, m, t);
            }
            for (int r = 0; r < m; ++r) {
                float sum = 0.0f;
                for (int k = 0; k < m; ++k) sum += s[r][k] * t[k];
                d[r] = sum;
            }
            vfpu_write_result(ctx, vd, m, d);
            break;
        }
        case 4: {   // vmscl
            Mat s;
            // Read straight from the register, so a T prefix does not act on the scale.
            float scale = as_f(ctx.v[vt]);
            vfpu_read_matrix(ctx, vs, n, s);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) s[j][i] = s[j][i] * scale;
            vfpu_write_matrix(ctx, vd, n, s);
            break;
        }
        case 5: {   // vcrsp (triple) / vqmul (quad)
            Vec s, t, d = {0, 0, 0, 0};
            vfpu_read_operand(ctx, vs, n, s);
            vfpu_read_operand_t(ctx, vt, n, t);
            if (n == 4) {
                // Quaternion product s * t with the real part in element 3: (1,0,0,0) times
                // (0,1,0,0) gives (0,0,1,0).
                d[0] = s[0] * t[3] + s[1] * t[2] - s[2] * t[1] + s[3] * t[0];
                d[1] = -s[0] * t[2] + s[1] * t[3] + s[2] * t[0] + s[3] * t[1];
                d[2] = s[0] * t[1] - s[1] * t[0] + s[2] * t[3] + s[3] * t[2];
                d[3] = -s[0] * t[0] - s[1] * t[1] - s[2] * t[2] + s[3] * t[3];
            } else {
                d[0] = s[1] * t[2] - s[2] * t[1];
                d[1] = s[2] * t[0] - s[0] * t[2];
                d[2] = s[0] * t[1] - s[1] * t[0];
            }
            vfpu_write_result(ctx, vd, n, d);
            break;
        }
        case 7:
            if ((w >> 21) & 1) {   // vrot
                Vec a = {as_f(ctx.v[vs]), 0, 0, 0};
                // Only one element is read, but the S prefix can still negate it or replace it
                // with a constant.
                vfpu_apply_prefix(ctx.vfpu_ctrl[VFPU_SPFX], a, 1);
                float angle = a[0] * kQuarterTurn;
                float sine = float_sin(angle);
                if ((w >> 20) & 1) sine = -sine;
                float cosine = float_cos(angle);
                u32 sin_pos = (w >> 18) & 3, cos_pos = (w >> 16) & 3;
                Vec d = {0, 0, 0, 0};
                // Equal positions mean that the sine fills every element except the cosine's.
                // Otherwise the elements not named stay 0.
                if (sin_pos == cos_pos) {
                    for (float& x : d) x = sine;
                } else {
                    d[sin_pos] = sine;
                }
                // Written after the sine, because with equal positions the fill has already
                // covered this element.
                d[cos_pos] = cosine;
                vfpu_write_result(ctx, vd, n, d);
            } else {   // vmmov, vmidt, vmone, vmzero
                // Kind 0 copies, 3 gives the identity, 7 gives ones, and other values give zeros.
                u32 kind = (w >> 16) & 0xF;
                Mat d;
                if (kind == 0) {
                    vfpu_read_matrix(ctx, vs, n, d);
                } else {
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i)
                            d[j][i] = kind == 7 ? 1.0f : (kind == 3 && i == j ? 1.0f : 0.0f);
                }
                vfpu_write_matrix(ctx, vd, n, d);
            }
            break;
        default:   // 6
            unimplemented(w);
            break;
    }
    // Reached by the unknown sub 6 as well, so in this group even an unknown word uses up the
    // prefixes.
    reset_prefixes(ctx);
}

}  // namespace

// Prefixes pass between calls through the context. Moves, loads, stores and the no-effect words do
// not reset them, so such words may stand between a prefix and the operation that uses it.
void vfpu_exec(CpuContext& ctx, u32 word) {
    switch (op_of(word)) {
        case 18: exec_moves(ctx, word); break;
        case 24: exec_group24(ctx, word); break;
        case 25: exec_group25(ctx, word); break;
        case 27: exec_group27(ctx, word); break;
        case 50: case 53: case 54: case 58: case 61: case 62: exec_load_store(ctx, word); break;
        case 52: exec_group52(ctx, word); break;
        case 55: exec_group55(ctx, word); break;
        case 60: exec_group60(ctx, word); break;
        // Each word finishes within its call, so there is nothing to wait for or flush. These
        // words count as known.
        case 63: break;   // vnop, vsync, vflush
        default: unimplemented(word); break;
    }
}

// The word is really executed, with its effects on registers and memory; this is not a dry test.
// The flag is cleared first, so an earlier unknown word on this thread does not affect the answer.
bool vfpu_exec_known(CpuContext& ctx, u32 word) {
    t_unknown_word = false;
    vfpu_exec(ctx, word);
    return !t_unknown_word;
}

// This also lets the next 40 unknown words be logged again.
void vfpu_reset_unimplemented_count() { g_unimplemented = 0; }
