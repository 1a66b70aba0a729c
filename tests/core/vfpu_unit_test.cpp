// VFPU interpreter tests: one table per instruction family. Each row is an instruction word,
// the registers it starts from and the registers it must change. Every register that a row
// does not list must keep its starting value, so stray writes (wrong layout, ignored write
// masks) fail as well. Expected values are worked out by hand from the instruction
// definitions; transcendental results are the FloatMath golden values.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/vfpu.h"
#include "tests/support/guest_fixture.h"

namespace core_vfpu_unit_test {

namespace {

// ---- values and register names ----------------------------------------------------------------

// A register value: a float, an integer converted to float, or raw bits via raw().
struct V {
    // The tables compare these bits, never the float value, so NaN payloads and the sign of a zero
    // count as part of the expected result.
    u32 bits;
    V(float f) : bits(std::bit_cast<u32>(f)) {}
    // Decimal literals such as 0.25 or -0.0 are doubles and arrive here, rounded to float. A
    // negative zero must be written -0.0, because the integer literal -0 is plain 0 and would give
    // the bits 0x00000000 instead of 0x80000000.
    V(double d) : bits(std::bit_cast<u32>(static_cast<float>(d))) {}
    // An integer means its numeric value, not its bits: 3 becomes 0x40400000. Rows that want the
    // integer pattern 3 in a register must write raw(3).
    V(int i) : bits(std::bit_cast<u32>(static_cast<float>(i))) {}
    // The V(0) is a throwaway start value, whose bits are then overwritten without any float
    // conversion.
    static V from_bits(u32 b) { V v(0); v.bits = b; return v; }
};
// A bare u32 cannot be turned into a V directly, because the float, double and int constructors
// would be equally good matches. This wrapper keeps bit patterns explicit in the tables.
V raw(u32 b) { return V::from_bits(b); }

// Exponent field all ones with a zero fraction; the two differ in the sign bit alone.
constexpr u32 kInf = 0x7F800000u, kNegInf = 0xFF800000u;
constexpr u32 kNan = 0x7FC00001u;   // a quiet NaN with a payload, for values only moved around

// Register index of the element at (row, col) of matrix m.
constexpr u32 R(u32 m, u32 row, u32 col) { return 32 * row + 4 * m + col; }
// Operand fields: column c of matrix m (hi: start at row 2 for pairs/quads, row 1 for
// triples), row r of matrix m (hi: start at column 2 / 1), whole and transposed matrices.
constexpr u32 COL(u32 m, u32 c, bool hi = false) { return m << 2 | c | (hi ? 0x40 : 0); }
// Bit 5 (0x20) selects a row instead of a column and bit 6 (0x40) the later start. ROW(1, 2, true)
// is 4 | 2 | 0x20 | 0x40 = 0x66. For a single none of this applies: its field is the plain index
// from R().
constexpr u32 ROW(u32 m, u32 r, bool hi = false) { return m << 2 | r | 0x20 | (hi ? 0x40 : 0); }
// Same number as COL(m, 0): a matrix operand is named by its first column, so an offset block can
// be named with COL() directly, as the vmmov.t row does with COL(3, 1, true).
constexpr u32 MAT(u32 m) { return m << 2; }
// Same number as ROW(m, 0). With bit 5 set, the matrix is taken row by row where MAT() would take
// it column by column, which is how the transform rows below get the dot product of a matrix row
// with the vector.
constexpr u32 TMAT(u32 m) { return m << 2 | 0x20; }

// Indices beyond the 128 elements: control words and general registers.
constexpr u32 CTRL(u32 k) { return 128 + k; }
// General registers start at 256, leaving a gap after the 16 control words at 128 to 143. slot()
// undoes both offsets and expect_same() steps over the gap.
constexpr u32 GPR(u32 n) { return 256 + n; }
// These follow the numbering that mfv and mtv use in their k field, where 129 is the T prefix and
// 131 the condition word, so the same numbers serve in register lists and in those two
// instructions.
constexpr u32 PFXS = CTRL(0), PFXT = CTRL(1), PFXD = CTRL(2), CC = CTRL(3);

// The size is two separate bits, 7 and 15, already in place to be ORed into a word. They sit just
// above the 7-bit vd and vs fields.
constexpr u32 SZ_S = 0, SZ_P = 0x80, SZ_T = 0x8000, SZ_Q = 0x8080;

// Instruction words.
constexpr u32 vop(u32 op, u32 sub, u32 size, u32 vd, u32 vs, u32 vt) {
    // The fields are ORed without masking, so operands must stay below 0x80 and sub below 8; a
    // larger vd or vs would spill into a size bit. The vadd.q row, vop(24, 0, SZ_Q, 0, 1, 2),
    // gives 0x60000000 | 0x20000 | 0x8080 | 0x100 = 0x60028180.
    return op << 26 | sub << 23 | vt << 16 | size | vs << 8 | vd;
}
// Group 52 has no second source. The ten bits above bit 15 are split into two 5-bit selectors
// instead: e picks the family, and f picks the operation or carries a parameter such as the scale
// of a conversion or the number of a constant.
constexpr u32 v52(u32 e, u32 f, u32 size, u32 vd, u32 vs) {
    return 52u << 26 | e << 21 | f << 16 | size | vs << 8 | vd;
}
// A compare writes the condition word and no vector register, so its condition number takes the
// place of vd.
constexpr u32 vcmp(u32 cond, u32 size, u32 vs, u32 vt) { return vop(27, 0, size, cond, vs, vt); }
// Here f packs two things: bit 3 inverts the test and the low three bits are k. Values 0 to 5 of k
// test that one bit of CC for the whole vector, 6 tests bit i for element i, and 7 moves nothing.
// Testing bit 2 for false gives f = 8 | 2 = 10.
constexpr u32 vcmov(bool on_false, u32 k, u32 size, u32 vd, u32 vs) {
    return v52(21, (on_false ? 8u : 0u) | k, size, vd, vs);
}
// The five bits from bit 16 describe the layout of the result: cosine position in bits 16 and 17,
// sine position in bits 18 and 19, negated sine in bit 20. vs is a single register holding the
// angle, whatever the size of the result.
constexpr u32 vrot(u32 sin_pos, u32 cos_pos, bool neg, u32 size, u32 vd, u32 vs) {
    return 60u << 26 | 7u << 23 | 1u << 21 | (neg ? 1u << 20 : 0u) | sin_pos << 18 |
           cos_pos << 16 | size | vs << 8 | vd;
}
// The size counts both rows and columns of the block written. The forms that fill with constants
// have no source, so their rows pass 0 as vs.
constexpr u32 vmfill(u32 kind, u32 size, u32 vd, u32 vs) {   // vmmov/vmidt/vmone/vmzero
    return 60u << 26 | 7u << 23 | kind << 16 | size | vs << 8 | vd;
}
// k below 128 names a vector element and k from 128 a control word, the same numbering as the
// register lists. mfv(8, 5) is 0x48680005.
constexpr u32 mfv(u32 rt, u32 k) { return 18u << 26 | 3u << 21 | rt << 16 | k; }
constexpr u32 mtv(u32 rt, u32 k) { return 18u << 26 | 7u << 21 | rt << 16 | k; }
// vt is a 7-bit single register index that sits directly above the immediate, so the mask stops a
// negative number passed as imm from overwriting it. The immediate is signed: 0xFFFD stands for
// -3.
constexpr u32 viim(u32 vt, u32 imm) { return 0xDF000000u | vt << 16 | (imm & 0xFFFF); }
// Differs from viim in bit 23. The immediate is a half float here, so 0x3C00 is 1.0 and not 15360.
constexpr u32 vfim(u32 vt, u32 imm) { return 0xDF800000u | vt << 16 | (imm & 0xFFFF); }

// ---- register lists -----------------------------------------------------------------------

struct Reg {
    // Position in the combined numbering that slot() resolves: vector elements, then control
    // words, then general registers.
    u32 idx;
    u32 bits;
};
using Regs = std::vector<Reg>;

// Takes a by value so that a chain of lists can be built from shared constants without changing
// them. Duplicates are kept; the runner applies entries in order, so the last one for a register
// wins.
Regs operator+(Regs a, const Regs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Consecutive elements of column c of matrix m from row row0 (wrapping).
Regs col(u32 m, u32 c, u32 row0, std::initializer_list<V> vals) {
    Regs out;
    u32 i = 0;
    // The mask makes the run wrap inside its column. col(1, 0, 2, {1, 2, 3, 4}) fills rows 2, 3, 0
    // and 1, the order in which a quad that starts at row 2 is read.
    for (V v : vals) out.push_back({R(m, (row0 + i++) & 3, c), v.bits});
    return out;
}
// Consecutive elements of row r of matrix m from column col0 (wrapping).
Regs row(u32 m, u32 r, u32 col0, std::initializer_list<V> vals) {
    Regs out;
    u32 i = 0;
    // Without the mask a run that passes column 3 would continue in column 0 of the next matrix,
    // since the column is the lowest part of the index.
    for (V v : vals) out.push_back({R(m, r, (col0 + i++) & 3), v.bits});
    return out;
}
// For a single element, control word or general register, whose place is not described by a
// matrix, row and column.
Regs one(u32 idx, V v) { return {{idx, v.bits}}; }
// A whole 4x4 matrix m given row by row.
Regs matrix(u32 m, std::initializer_list<std::initializer_list<V>> rows) {
    Regs out;
    u32 r = 0;
    for (auto& rv : rows) {
        u32 c = 0;
        // Nothing wraps here, so the lists must not exceed four rows of four values. A fifth value
        // in a row would have index R(m, r, 4), which is column 0 of matrix m + 1.
        for (V v : rv) out.push_back({R(m, r, c++), v.bits});
        ++r;
    }
    return out;
}

// One row of a table. in holds what differs from fresh_context() before the instruction and out
// what differs from that state afterwards, so an empty out means that the instruction changes
// nothing beyond a prefix reset.
struct Case {
    const char* name;
    // The full instruction word, made by the builders above or written as a literal.
    u32 word;
    Regs in;
    Regs out;
};

// ---- runner ---------------------------------------------------------------------------------

u32* slot(CpuContext& ctx, u32 idx) {
    // Returning a pointer into the context lets the same numbering set inputs, patch the expected
    // state and read results. There is no range check: callers must stay out of 144 to 255 and
    // below 288.
    if (idx < 128) return &ctx.v[idx];
    if (idx < 256) return &ctx.vfpu_ctrl[idx - 128];
    return &ctx.r[idx - 256];
}

// Every register starts from a distinct recognisable pattern.
CpuContext fresh_context() {
    // Value initialisation zeroes whatever is not set below, so two contexts built here start out
    // equal.
    CpuContext ctx{};
    // The low bits carry the index, so a wrong value in a failure often tells where it came from:
    // 0xBAD00005 is the untouched content of element 5.
    for (u32 i = 0; i < 128; ++i) ctx.v[i] = 0xBAD00000u | i;
    // Control words 4 to 15 get their own number too. The transfer test relies on this when it
    // expects 0xC000000F from control word 143, which is k = 15.
    for (u32 k = 4; k < 16; ++k) ctx.vfpu_ctrl[k] = 0xC0000000u | k;
    // 0xE4 is binary 11 10 01 00: element 0 takes source 0, element 1 source 1 and so on, with no
    // abs, constant or negate bits. An operand therefore passes unchanged.
    ctx.vfpu_ctrl[VFPU_SPFX] = 0xE4;
    ctx.vfpu_ctrl[VFPU_TPFX] = 0xE4;
    // Zero means no saturation and no masked element, so results are stored as computed.
    ctx.vfpu_ctrl[VFPU_DPFX] = 0;
    ctx.vfpu_ctrl[VFPU_CC] = 0;
    // Starts at 1 because r0 must stay 0. The values are relied upon as well: control word 143 is
    // expected to receive 0x09000000 from r9.
    for (u32 n = 1; n < 32; ++n) ctx.r[n] = 0x01000000u * n;
    return ctx;
}

// The reverse of R(), for failure messages. Index 71 is printed as v[71] (m1 r2 c3), because 71 =
// 32 * 2 + 4 * 1 + 3.
std::string reg_name(u32 idx) {
    char buf[32];
    if (idx < 128) std::snprintf(buf, sizeof buf, "v[%u] (m%u r%u c%u)", idx, (idx >> 2) & 7, idx >> 5, idx & 3);
    else if (idx < 256) std::snprintf(buf, sizeof buf, "ctrl %u", idx);
    else std::snprintf(buf, sizeof buf, "r%u", idx - 256);
    return buf;
}

// Neither context is modified; the references are non-const because slot() hands out writable
// pointers.
void expect_same(CpuContext& want, CpuContext& got) {
    // Covers the 128 elements, the 16 control words and the 32 general registers, so a change to
    // the prefixes, the condition word or a general register is noticed as well.
    for (u32 idx = 0; idx < 256 + 32; ++idx) {
        // Indices 144 to 255 name no register in this numbering and must not reach slot().
        if (idx >= 144 && idx < 256) continue;
        u32 w = *slot(want, idx), g = *slot(got, idx);
        // Compared as integers. With floats, a correct NaN would never equal itself, and +0 and -0
        // would pass for each other.
        if (w != g) {
            // A non-fatal failure, so one run lists every register that differs. The float shown
            // next to the bits makes a wrong arithmetic result easy to recognise.
            ADD_FAILURE() << reg_name(idx) << std::hex << ": expected 0x" << w << " ("
                          << std::bit_cast<float>(w) << "), got 0x" << g << " ("
                          << std::bit_cast<float>(g) << ")";
        }
    }
}

// computes: after such an instruction the prefixes are back to S = T = 0xE4, D = 0.
void run_cases(const std::vector<Case>& table, bool computes) {
    for (const Case& c : table) {
        // The trace lasts for one pass of the loop, so a failure raised inside expect_same() still
        // names the row and its instruction word.
        SCOPED_TRACE(::testing::Message() << c.name << " (word 0x" << std::hex << c.word << ")");
        CpuContext ctx = fresh_context();
        for (const Reg& r : c.in) *slot(ctx, r.idx) = r.bits;
        // The copy must come after the inputs are written and before the instruction runs. That
        // way the source registers are also expected to survive.
        CpuContext want = ctx;
        // Overrides even a prefix that the row set as an input: a row with PFXS in its in list
        // still expects 0xE4 afterwards. Transfer rows pass false and so check that odd prefixes
        // are left in place.
        if (computes) {
            want.vfpu_ctrl[VFPU_SPFX] = 0xE4;
            want.vfpu_ctrl[VFPU_TPFX] = 0xE4;
            want.vfpu_ctrl[VFPU_DPFX] = 0;
        }
        // Applied after the prefix reset, so a prefix named in an out list takes precedence. The
        // vpfxs rows and mtvc to the T prefix need such entries.
        for (const Reg& r : c.out) *slot(want, r.idx) = r.bits;
        vfpu_exec(ctx, c.word);
        expect_same(want, ctx);
    }
}

// Common operand places: results in column 0, sources in columns 1 and 2 of a matrix.
constexpr u32 D0 = COL(0, 0), S0 = COL(0, 1), T0 = COL(0, 2);

// ---- arithmetic: groups 24, 25 and 27 -----------------------------------------------------------

TEST(VfpuArithmetic, VectorOperations) {
    // Some results need a closer look. vsbn reads T as an integer exponent: 3 * 2^4 = 48, while
    // the bits of 1.0f are a huge integer and give infinity. vhdp treats the last S element as 1:
    // 5 + 12 + 21 + 8 = 46. vcrs gives half a cross product: 2 * 6, 3 * 4, 1 * 5. In the vdot.p
    // row both products are -0, and starting the sum from +0 makes the result +0. vmin and vmax
    // take T whenever the comparison is false, so a NaN in S gives T and a NaN in T stays.
    run_cases({
        {"vadd.q", vop(24, 0, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3, 4}) + col(0, 2, 0, {10, 20, 30, 40}),
         col(0, 0, 0, {11, 22, 33, 44})},
        {"vsub.t on rows, hi start", vop(24, 1, SZ_T, ROW(1, 0), ROW(1, 1), ROW(1, 2, true)),
         row(1, 1, 0, {5, 5, 5}) + row(1, 2, 1, {1, 2, 3}),
         row(1, 0, 0, {4, 3, 2})},
        {"vsbn.s by 4", vop(24, 2, SZ_S, R(0, 0, 0), R(0, 0, 1), R(0, 0, 2)),
         one(R(0, 0, 1), 3) + one(R(0, 0, 2), raw(4)),
         one(R(0, 0, 0), 48)},
        {"vsbn.s by -2", vop(24, 2, SZ_S, R(0, 0, 0), R(0, 0, 1), R(0, 0, 2)),
         one(R(0, 0, 1), 3) + one(R(0, 0, 2), raw(0xFFFFFFFE)),
         one(R(0, 0, 0), 0.75)},
        {"vsbn.s by float bits: huge exponent", vop(24, 2, SZ_S, R(0, 0, 0), R(0, 0, 1), R(0, 0, 2)),
         one(R(0, 0, 1), 1) + one(R(0, 0, 2), 1.0f),
         one(R(0, 0, 0), raw(kInf))},
        {"vdiv.p", vop(24, 7, SZ_P, COL(2, 0), COL(2, 1), COL(2, 2)),
         col(2, 1, 0, {1, 3}) + col(2, 2, 0, {4, 0}),
         col(2, 0, 0, {0.25, raw(kInf)})},
        {"vmul.q", vop(25, 0, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, -2, 0.5, 3}) + col(0, 2, 0, {2, 2, 2, -1}),
         col(0, 0, 0, {2, -4, 1, -3})},
        {"vdot.q into a single", vop(25, 1, SZ_Q, R(3, 1, 2), S0, T0),
         col(0, 1, 0, {1, 2, 3, 4}) + col(0, 2, 0, {5, 6, 7, 8}),
         one(R(3, 1, 2), 70)},
        {"vdot.p sum starts from +0", vop(25, 1, SZ_P, R(3, 1, 2), S0, T0),
         col(0, 1, 0, {-1, -1}) + col(0, 2, 0, {0, 0}),
         one(R(3, 1, 2), raw(0))},
        {"vscl.t", vop(25, 2, SZ_T, D0, S0, R(4, 0, 0)),
         col(0, 1, 0, {1, 2, 3}) + one(R(4, 0, 0), 2),
         col(0, 0, 0, {2, 4, 6})},
        {"vhdp.q ignores the last S element", vop(25, 4, SZ_Q, R(3, 0, 0), S0, T0),
         col(0, 1, 0, {1, 2, 3, 100}) + col(0, 2, 0, {5, 6, 7, 8}),
         one(R(3, 0, 0), 46)},
        {"vcrs.t", vop(25, 5, SZ_T, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3}) + col(0, 2, 0, {4, 5, 6}),
         col(0, 0, 0, {12, 12, 5})},
        {"vdet.p", vop(25, 6, SZ_P, R(3, 0, 0), S0, T0),
         col(0, 1, 0, {1, 2}) + col(0, 2, 0, {3, 4}),
         one(R(3, 0, 0), -2)},
        {"vmin.q with NaN and signed zero", vop(27, 2, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 5, raw(kNan), -0.0}) + col(0, 2, 0, {2, 3, 1, 0.0}),
         col(0, 0, 0, {1, 3, 1, raw(0)})},
        {"vmax.q with NaN and signed zero", vop(27, 3, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 5, raw(kNan), -0.0}) + col(0, 2, 0, {2, 3, 1, 0.0}),
         col(0, 0, 0, {2, 5, 1, raw(0)})},
        {"vmin.s picks T when T is NaN", vop(27, 2, SZ_S, R(0, 0, 0), R(0, 0, 1), R(0, 0, 2)),
         one(R(0, 0, 1), 1) + one(R(0, 0, 2), raw(kNan)),
         one(R(0, 0, 0), raw(kNan))},
        {"vscmp.q", vop(27, 5, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3, raw(kNan)}) + col(0, 2, 0, {2, 2, 1, 0}),
         col(0, 0, 0, {-1, 0, 1, 0})},
        {"vsge.q", vop(27, 6, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3, raw(kNan)}) + col(0, 2, 0, {2, 2, 1, 0}),
         col(0, 0, 0, {0, 1, 1, 0})},
        {"vslt.q", vop(27, 7, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3, raw(kNan)}) + col(0, 2, 0, {2, 2, 1, 0}),
         col(0, 0, 0, {1, 0, 0, 0})},
    }, true);
}

// ---- register layout ------------------------------------------------------------------------

TEST(VfpuLayout, OperandAddressing) {
    // Moves are used because the result shows directly which register each element came from. The
    // single field 0x7F is R(7, 3, 3) = 96 + 28 + 3 = 127, so its bits 5 and 6 are the row there,
    // not the row and start flags. The last row reads column 0 of matrix 1 in the order 2, 3, 0,
    // 1, since a quad with the start flag has nowhere to go but around.
    run_cases({
        {"single: the field is the register index", v52(0, 0, SZ_S, R(0, 0, 0), 0x7F),
         one(0x7F, 7), one(R(0, 0, 0), 7)},
        {"pair column from row 2 to a row from column 2",
         v52(0, 0, SZ_P, ROW(5, 1, true), COL(2, 3, true)),
         col(2, 3, 2, {1, 2}), row(5, 1, 2, {1, 2})},
        {"triple column from row 1 to a row from column 1",
         v52(0, 0, SZ_T, ROW(4, 2, true), COL(3, 0, true)),
         col(3, 0, 1, {1, 2, 3}), row(4, 2, 1, {1, 2, 3})},
        {"quad row to quad column", v52(0, 0, SZ_Q, COL(7, 3), ROW(6, 2)),
         row(6, 2, 0, {1, 2, 3, 4}), col(7, 3, 0, {1, 2, 3, 4})},
        {"quad starting at row 2 wraps around", v52(0, 0, SZ_Q, COL(7, 0), COL(1, 0, true)),
         col(1, 0, 2, {1, 2, 3, 4}), col(7, 0, 0, {1, 2, 3, 4})},
    }, true);
}

// ---- source and destination prefixes ----------------------------------------------------------

constexpr u32 VMOV_Q = v52(0, 0, SZ_Q, D0, S0);

// S and T prefixes hold, per element, a 2-bit selector from bit 0, an abs bit from bit 8, a
// constant bit from bit 12 and a negate bit from bit 16. The D prefix holds a 2-bit saturation
// mode per element from bit 0 and a write mask from bit 8, where a set bit blocks the write.
TEST(VfpuPrefix, SourceTargetAndDestination) {
    // Traced examples: 0x1B is 00 01 10 11, so element 0 reads source 3 and the vector is
    // reversed. 0x110E7 gives element 0 selector 3, constant and negate, hence -1/2. In the vdot.t
    // row selector 3 lies beyond the triple and reads 0, leaving 0 + 2 + 3 = 5. 0xA00 blocks
    // elements 1 and 3. 0x104 blocks element 0 and clamps element 1 from 5 to 1. A
    // float-to-integer result obeys the mask but is not clamped, as integer bits would lose their
    // meaning.
    run_cases({
        {"identity S prefix passes the operand", VMOV_Q,
         col(0, 1, 0, {1, 2, 3, 4}) + one(PFXS, raw(0xE4)), col(0, 0, 0, {1, 2, 3, 4})},
        {"reversed swizzle", VMOV_Q,
         col(0, 1, 0, {1, 2, 3, 4}) + one(PFXS, raw(0x1B)), col(0, 0, 0, {4, 3, 2, 1})},
        {"swizzle 3 on a pair reads 0", v52(0, 0, SZ_P, D0, S0),
         col(0, 1, 0, {1, 2}) + one(PFXS, raw(0xE7)), col(0, 0, 0, {0, 2})},
        {"abs on element 0, negate on element 1", VMOV_Q,
         col(0, 1, 0, {-5, 6, -7, 8}) + one(PFXS, raw(0x200E4 | 0x100)),
         col(0, 0, 0, {5, -6, -7, 8})},
        {"constants 0, 1, 2, 1/2", VMOV_Q,
         col(0, 1, 0, {9, 9, 9, 9}) + one(PFXS, raw(0xF0E4)), col(0, 0, 0, {0, 1, 2, 0.5})},
        {"constants 3, 1/3, 1/4, 1/6 (abs bit)", VMOV_Q,
         col(0, 1, 0, {9, 9, 9, 9}) + one(PFXS, raw(0xFFE4)),
         col(0, 0, 0, {3, raw(0x3EAAAAAB), 0.25, raw(0x3E2AAAAB)})},
        {"negated constant 1/2", v52(0, 0, SZ_S, R(0, 0, 0), R(0, 0, 1)),
         one(R(0, 0, 1), 9) + one(PFXS, raw(0x110E7)), one(R(0, 0, 0), -0.5)},
        {"negated T prefix turns vadd into a difference", vop(24, 0, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {5, 5, 5, 5}) + col(0, 2, 0, {1, 2, 3, 4}) + one(PFXT, raw(0xF00E4)),
         col(0, 0, 0, {4, 3, 2, 1})},
        {"S swizzle with T constants", vop(25, 0, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3, 4}) + col(0, 2, 0, {7, 7, 7, 7}) + one(PFXS, raw(0x1B)) +
             one(PFXT, raw(0xF055)),
         col(0, 0, 0, {4, 3, 2, 1})},
        {"vscl T prefix on its single scalar", vop(25, 2, SZ_T, D0, S0, R(4, 0, 0)),
         col(0, 1, 0, {1, 2, 3}) + one(R(4, 0, 0), 100) + one(PFXT, raw(0x10E6)),
         col(0, 0, 0, {2, 4, 6})},
        {"vdot.t with swizzle from beyond the triple", vop(25, 1, SZ_T, R(3, 0, 0), S0, T0),
         col(0, 1, 0, {1, 2, 3}) + col(0, 2, 0, {1, 1, 1}) + one(PFXS, raw(0xE7)),
         one(R(3, 0, 0), 5)},
        {"D write mask keeps elements 1 and 3", VMOV_Q,
         col(0, 1, 0, {1, 2, 3, 4}) + one(PFXD, raw(0xA00)), one(R(0, 0, 0), 1) + one(R(0, 2, 0), 3)},
        {"D saturation 1: [0, 1], NaN to +0", VMOV_Q,
         col(0, 1, 0, {-2, 0.5, 2, raw(kNan)}) + one(PFXD, raw(0x55)),
         col(0, 0, 0, {0, 0.5, 1, raw(0)})},
        {"D saturation 3: [-1, 1], NaN kept", VMOV_Q,
         col(0, 1, 0, {-2, 0.5, 2, raw(kNan)}) + one(PFXD, raw(0xFF)),
         col(0, 0, 0, {-1, 0.5, 1, raw(kNan)})},
        {"D saturation 0 and 2 leave values", VMOV_Q,
         col(0, 1, 0, {-2, 2, -3, 3}) + one(PFXD, raw(0xA0)), col(0, 0, 0, {-2, 2, -3, 3})},
        {"D mask and saturation together", v52(0, 0, SZ_P, D0, S0),
         col(0, 1, 0, {5, 5}) + one(PFXD, raw(0x104)), one(R(0, 1, 0), 1)},
        {"masked integer write ignores saturation", v52(17, 0, SZ_S, R(0, 0, 0), R(0, 0, 1)),
         one(R(0, 0, 1), -3) + one(PFXD, raw(0x1)), one(R(0, 0, 0), raw(0xFFFFFFFD))},
        {"vf2iz honours the write mask", v52(17, 0, SZ_P, D0, S0),
         col(0, 1, 0, {1.5, 2.5}) + one(PFXD, raw(0x200)), one(R(0, 0, 0), raw(1))},
    }, true);
}

// ---- condition word: vcmp and vcmov -----------------------------------------------------------

TEST(VfpuCondition, CompareSetsConditionBits) {
    // Elements 0 and 2 are equal, element 1 differs and element 3 is NaN on both sides. EQ is
    // therefore 0101 and NE is 1010, because NaN is unequal even to the same NaN.
    const Regs st = col(0, 1, 0, {1, 2, 3, raw(kNan)}) + col(0, 2, 0, {1, 0, 3, raw(kNan)});
    // One pair each of less, equal and greater, then a NaN. The four ordered conditions differ in
    // the first three elements and agree that the NaN compares false.
    const Regs ord = col(0, 1, 0, {1, 2, 3, raw(kNan)}) + col(0, 2, 0, {2, 2, 1, 0});
    // Both zeros must count as zero. The NaN shows that NZ is not simply the opposite of EZ: both
    // are false for it.
    const Regs zeros = col(0, 1, 0, {0, -0.0, 1, raw(kNan)});
    // A NaN, a finite number, an infinity and a zero, so the conditions that test for NaN, for
    // infinity or for either can be told apart by their bits.
    const Regs classes = col(0, 1, 0, {raw(kNan), 1, raw(kNegInf), 0});
    // Bits 0 to 3 receive the element results, bit 4 is set if any is true and bit 5 if all are.
    // EQ gives 0101 plus the any bit, 0x15, and with CC starting at 0xFFFFFFFF the bits from 6 up
    // stay, giving 0xFFFFFFD5. A triple leaves bit 3 clear: 7 | 0x30 = 0x37. In the last row
    // selector byte 0xE1 swaps the first two S elements, so {2, 1} meets {2, 1} and both bits and
    // both summary bits are set.
    run_cases({
        {"EQ keeps the high bits of CC", vcmp(1, SZ_Q, S0, T0), st + one(CC, raw(0xFFFFFFFF)),
         one(CC, raw(0xFFFFFFD5))},
        {"NE is true with NaN", vcmp(5, SZ_Q, S0, T0), st, one(CC, raw(0x1A))},
        {"FL clears bits 0-5", vcmp(0, SZ_Q, S0, T0), st + one(CC, raw(0x13F)), one(CC, raw(0x100))},
        {"TR on a triple sets any and all", vcmp(4, SZ_T, S0, T0), st, one(CC, raw(0x37))},
        {"LT", vcmp(2, SZ_Q, S0, T0), ord, one(CC, raw(0x11))},
        {"LE", vcmp(3, SZ_Q, S0, T0), ord, one(CC, raw(0x13))},
        {"GE", vcmp(6, SZ_Q, S0, T0), ord, one(CC, raw(0x16))},
        {"GT", vcmp(7, SZ_Q, S0, T0), ord, one(CC, raw(0x14))},
        {"LE all true on a pair", vcmp(3, SZ_P, S0, T0), ord, one(CC, raw(0x33))},
        {"EZ", vcmp(8, SZ_Q, S0, T0), zeros, one(CC, raw(0x13))},
        {"NZ is false for NaN", vcmp(12, SZ_Q, S0, T0), zeros, one(CC, raw(0x14))},
        {"EN", vcmp(9, SZ_Q, S0, T0), classes, one(CC, raw(0x11))},
        {"EI", vcmp(10, SZ_Q, S0, T0), classes, one(CC, raw(0x14))},
        {"ES", vcmp(11, SZ_Q, S0, T0), classes, one(CC, raw(0x15))},
        {"NN", vcmp(13, SZ_Q, S0, T0), classes, one(CC, raw(0x1E))},
        {"NI", vcmp(14, SZ_Q, S0, T0), classes, one(CC, raw(0x1B))},
        {"NS", vcmp(15, SZ_Q, S0, T0), classes, one(CC, raw(0x1A))},
        {"EQ single", vcmp(1, SZ_S, R(0, 0, 1), R(0, 0, 2)),
         one(R(0, 0, 1), 1) + one(R(0, 0, 2), 1), one(CC, raw(0x31))},
        {"prefixes apply to vcmp", vcmp(1, SZ_P, S0, T0),
         col(0, 1, 0, {1, 2}) + col(0, 2, 0, {2, 1}) + one(PFXS, raw(0xE1)), one(CC, raw(0x33))},
    }, true);
}

// The whole-vector forms are tried with the chosen bit alone set and with the other five condition
// bits set (0x3B), so testing the wrong bit would show up.
TEST(VfpuCondition, ConditionalMove) {
    const u32 vd = COL(1, 0), vs = COL(1, 1);
    // Old values are tens and new values are units, so a result such as {1, 20, 3, 40} shows at
    // once which elements were replaced.
    const Regs base = col(1, 0, 0, {10, 20, 30, 40}) + col(1, 1, 0, {1, 2, 3, 4});
    // A move that does not happen still rewrites the old values through the D prefix. In that row
    // CC = 1 replaces element 0 alone, yet saturation mode 1 on element 1 turns its old 20 into 1.
    // Rows with an empty out still expect the prefixes to be reset, because the instruction counts
    // as executed even when the condition fails.
    run_cases({
        {"vcmovt on bit 2 set", vcmov(false, 2, SZ_Q, vd, vs), base + one(CC, raw(0x4)),
         col(1, 0, 0, {1, 2, 3, 4})},
        {"vcmovt on bit 2 clear", vcmov(false, 2, SZ_Q, vd, vs), base + one(CC, raw(0x3B)), {}},
        {"vcmovf on bit 2 clear", vcmov(true, 2, SZ_Q, vd, vs), base + one(CC, raw(0x3B)),
         col(1, 0, 0, {1, 2, 3, 4})},
        {"vcmovt on bit 5", vcmov(false, 5, SZ_Q, vd, vs), base + one(CC, raw(0x20)),
         col(1, 0, 0, {1, 2, 3, 4})},
        {"vcmovt per element", vcmov(false, 6, SZ_Q, vd, vs), base + one(CC, raw(0x5)),
         col(1, 0, 0, {1, 20, 3, 40})},
        {"vcmovf per element", vcmov(true, 6, SZ_Q, vd, vs), base + one(CC, raw(0x5)),
         col(1, 0, 0, {10, 2, 30, 4})},
        {"k = 7 replaces nothing", vcmov(false, 7, SZ_Q, vd, vs), base + one(CC, raw(0x3F)), {}},
        {"old values pass through the D prefix", vcmov(false, 6, SZ_Q, vd, vs),
         base + one(CC, raw(0x1)) + one(PFXD, raw(0x4)), col(1, 0, 0, {1, 1, 30, 40})},
        {"S prefix applies to the moved values", vcmov(false, 0, SZ_Q, vd, vs),
         base + one(CC, raw(0x1)) + one(PFXS, raw(0xF00E4)), col(1, 0, 0, {-1, -2, -3, -4})},
    }, true);
}

// ---- one-operand functions (group 52, e = 0) ----------------------------------------------------

TEST(VfpuUnary, ElementFunctions) {
    const u32 d = COL(2, 0), s = COL(2, 1);
    // These two lambdas fix the places of source and result, so that the rows read as plain lists
    // of values. They must agree with s and d above.
    auto in = [](std::initializer_list<V> v) { return col(2, 1, 0, v); };
    auto out = [](std::initializer_list<V> v) { return col(2, 0, 0, v); };
    // vabs and vneg touch the sign bit alone, so a NaN keeps its payload. vsat0 and vsat1 also
    // keep NaN, unlike D saturation mode 1, which turns it into +0. vidt places its 1 by the low
    // bits of vd: column 2 of a quad gives element 2, a pair uses one bit, and a triple at column
    // 3 has no element for it. Angles count quarter turns, so 1 is 90 degrees. Sine of 2 and
    // cosine of 1 are tiny non-zero values, because pi is rounded to float.
    run_cases({
        {"vabs", v52(0, 1, SZ_Q, d, s), in({-1, -0.0, raw(0xFFC00001), 2}),
         out({1, 0, raw(0x7FC00001), 2})},
        {"vneg", v52(0, 2, SZ_Q, d, s), in({1, 0, -2, raw(kNan)}),
         out({-1, -0.0, 2, raw(0xFFC00001)})},
        {"vidt.q at element 2", v52(0, 3, SZ_Q, COL(2, 2), s), {}, col(2, 2, 0, {0, 0, 1, 0})},
        {"vidt.p uses vd & 1", v52(0, 3, SZ_P, COL(2, 1, true), s), {}, col(2, 1, 2, {0, 1})},
        {"vidt.t with vd & 3 = 3 has no 1", v52(0, 3, SZ_T, COL(2, 3), s), {}, col(2, 3, 0, {0, 0, 0})},
        {"vidt.s at column 0", v52(0, 3, SZ_S, R(2, 0, 0), s), {}, one(R(2, 0, 0), 1)},
        {"vidt.s at column 1", v52(0, 3, SZ_S, R(2, 0, 1), s), {}, one(R(2, 0, 1), 0)},
        {"vsat0 keeps NaN", v52(0, 4, SZ_Q, d, s), in({-1, 0.5, 2, raw(kNan)}),
         out({0, 0.5, 1, raw(kNan)})},
        {"vsat1 keeps NaN", v52(0, 5, SZ_Q, d, s), in({-2, -0.5, 2, raw(kNan)}),
         out({-1, -0.5, 1, raw(kNan)})},
        {"vzero.t", v52(0, 6, SZ_T, d, s), {}, out({0, 0, 0})},
        {"vone.p", v52(0, 7, SZ_P, d, s), {}, out({1, 1})},
        {"vrcp", v52(0, 16, SZ_Q, d, s), in({4, 3, -0.5, 0}),
         out({0.25, raw(0x3EAAAAAB), -2, raw(kInf)})},
        {"vrsq", v52(0, 17, SZ_P, d, s), in({4, 0.25}), out({0.5, 2})},
        {"vsin in quarter turns", v52(0, 18, SZ_Q, d, s), in({1, 0.5, -0.5, 2}),
         out({1, raw(0x3F3504F3), raw(0xBF3504F3), raw(0xB3BBBD2E)})},
        {"vcos in quarter turns", v52(0, 19, SZ_P, d, s), in({1, 0}), out({raw(0xB33BBD2E), 1})},
        {"vexp2", v52(0, 20, SZ_T, d, s), in({3, -1.5, 128.5}), out({8, raw(0x3EB504F3), raw(kInf)})},
        {"vlog2", v52(0, 21, SZ_T, d, s), in({8, 10, 0}), out({3, raw(0x40549A78), raw(kNegInf)})},
        {"vsqrt of the absolute value", v52(0, 22, SZ_P, d, s), in({-4, 9}), out({2, 3})},
        {"vasin in quarter turns", v52(0, 23, SZ_T, d, s), in({1, 0.5, -1}),
         out({1, raw(0x3EAAAAAB), -1})},
        {"vnrcp", v52(0, 24, SZ_S, R(2, 0, 0), R(2, 0, 1)), one(R(2, 0, 1), 4), one(R(2, 0, 0), -0.25)},
        {"vnsin", v52(0, 26, SZ_S, R(2, 0, 0), R(2, 0, 1)), one(R(2, 0, 1), 1), one(R(2, 0, 0), -1)},
        {"vrexp2", v52(0, 28, SZ_P, d, s), in({2, -1}), out({0.25, 2})},
    }, true);
}

// ---- conversions (group 52, e = 1, 3, 16 to 20) -------------------------------------------------

TEST(VfpuConvert, PackingAndIntegerConversions) {
    // Packed results put the first element in the lowest bits: 1 and 65536 become 0x3C00 and
    // infinity 0x7C00, stored as 0x7C003C00. vuc2i repeats the byte and shifts right once, so 0x80
    // gives 0x40404040; vi2uc clamps negatives to 0 and shifts right by 23. For the float
    // conversions e picks the rounding and f is a power of two: -0.75 at scale 1 is -1.5, a tie
    // that goes to -2. Out-of-range values saturate and NaN becomes 0x7FFFFFFF. In the last row
    // saturation covers element 0 alone, so element 1 keeps the largest float.
    run_cases({
        {"vf2h.q: infinity on overflow, truncated mantissa", v52(1, 18, SZ_Q, COL(3, 0), COL(3, 1)),
         col(3, 1, 0, {1, 65536, raw(0x3F801FFF), -2}),
         col(3, 0, 0, {raw(0x7C003C00), raw(0xC0003C00)})},
        {"vf2h.p: NaN and the smallest denormal", v52(1, 18, SZ_P, R(3, 0, 2), COL(3, 1)),
         col(3, 1, 0, {raw(0x7FC00000), raw(0x33800000)}), one(R(3, 0, 2), raw(0x00017E00))},
        {"vf2h.p: signed zero and negative overflow", v52(1, 18, SZ_P, R(3, 0, 2), COL(3, 1)),
         col(3, 1, 0, {raw(0xB3000000), -70000}), one(R(3, 0, 2), raw(0xFC008000))},
        {"vh2f.p gives a quad", v52(1, 19, SZ_P, COL(3, 3), COL(3, 2)),
         col(3, 2, 0, {raw(0x7C003C00), raw(0x00018000)}),
         col(3, 3, 0, {1, raw(kInf), raw(0x80000000), raw(0x33800000)})},
        {"vh2f.s gives a pair", v52(1, 19, SZ_S, COL(3, 3), R(3, 0, 2)),
         one(R(3, 0, 2), raw(0xC0003C00)), col(3, 3, 0, {1, -2})},
        {"vuc2i", v52(1, 24, SZ_S, COL(4, 1), R(4, 0, 0)), one(R(4, 0, 0), raw(0x80FF0001)),
         col(4, 1, 0, {raw(0x00808080), raw(0), raw(0x7FFFFFFF), raw(0x40404040)})},
        {"vc2i", v52(1, 25, SZ_S, COL(4, 1), R(4, 0, 0)), one(R(4, 0, 0), raw(0x80FF0001)),
         col(4, 1, 0, {raw(0x01000000), raw(0), raw(0xFF000000), raw(0x80000000)})},
        {"vus2i.s gives a pair", v52(1, 26, SZ_S, COL(4, 1), R(4, 0, 0)),
         one(R(4, 0, 0), raw(0xFFFF8001)), col(4, 1, 0, {raw(0x40008000), raw(0x7FFF8000)})},
        {"vs2i.p gives a quad", v52(1, 27, SZ_P, COL(4, 1), COL(4, 2)),
         col(4, 2, 0, {raw(0xFFFF8001), raw(0x12345678)}),
         col(4, 1, 0, {raw(0x80010000), raw(0xFFFF0000), raw(0x56780000), raw(0x12340000)})},
        {"vi2uc.q", v52(1, 28, SZ_Q, R(4, 0, 3), COL(4, 2)),
         col(4, 2, 0, {raw(0x7FFFFFFF), raw(0x3F800000), raw(0xFFFFFFFB), raw(0x00800000)}),
         one(R(4, 0, 3), raw(0x01007FFF))},
        {"vi2c.q", v52(1, 29, SZ_Q, R(4, 0, 3), COL(4, 2)),
         col(4, 2, 0, {raw(0x12345678), raw(0xFF000000), raw(0x80000000), raw(0x7F000000)}),
         one(R(4, 0, 3), raw(0x7F80FF12))},
        {"vi2us.q gives a pair", v52(1, 30, SZ_Q, COL(5, 0), COL(4, 2)),
         col(4, 2, 0, {raw(0x7FFFFFFF), raw(0xFFFFFFFF), raw(0x00008000), raw(0x12345678)}),
         col(5, 0, 0, {raw(0x0000FFFF), raw(0x24680001)})},
        {"vi2us.s gives one word", v52(1, 30, SZ_S, R(5, 0, 1), R(4, 0, 2)),
         one(R(4, 0, 2), raw(0x00010000)), one(R(5, 0, 1), raw(0x00000002))},
        {"vi2s.q gives a pair", v52(1, 31, SZ_Q, COL(5, 0), COL(4, 2)),
         col(4, 2, 0, {raw(0x12345678), raw(0x9ABCDEF0), raw(0x0000FFFF), raw(0xFFFF0000)}),
         col(5, 0, 0, {raw(0x9ABC1234), raw(0xFFFF0000)})},
        {"vi2s.p gives one word", v52(1, 31, SZ_P, R(5, 0, 1), COL(4, 2)),
         col(4, 2, 0, {raw(0x12345678), raw(0x9ABCDEF0)}), one(R(5, 0, 1), raw(0x9ABC1234))},
        {"vf2in: ties to even", v52(16, 0, SZ_Q, D0, S0), col(0, 1, 0, {2.5, 3.5, -2.5, -0.5}),
         col(0, 0, 0, {raw(2), raw(4), raw(0xFFFFFFFE), raw(0)})},
        {"vf2in: negative ties go to the even neighbour", v52(16, 0, SZ_Q, D0, S0), col(0, 1, 0, {-1.5, -3.5, 1.5, -4.5}),
         col(0, 0, 0, {raw(0xFFFFFFFE), raw(0xFFFFFFFC), raw(2), raw(0xFFFFFFFC)})},
        {"vf2in scale 1: -0.75 and -1.75 scale to ties", v52(16, 1, SZ_P, D0, S0), col(0, 1, 0, {-0.75, -1.75}),
         col(0, 0, 0, {raw(0xFFFFFFFE), raw(0xFFFFFFFC)})},
        {"vf2iz: toward zero", v52(17, 0, SZ_Q, D0, S0), col(0, 1, 0, {1.5, -1.5, 2.9, -2.9}),
         col(0, 0, 0, {raw(1), raw(0xFFFFFFFF), raw(2), raw(0xFFFFFFFE)})},
        {"vf2iu: up", v52(18, 0, SZ_Q, D0, S0), col(0, 1, 0, {1.1, -1.1, 2, -0.5}),
         col(0, 0, 0, {raw(2), raw(0xFFFFFFFF), raw(2), raw(0)})},
        {"vf2id: down", v52(19, 0, SZ_Q, D0, S0), col(0, 1, 0, {-0.5, 1.9, -1.1, 3}),
         col(0, 0, 0, {raw(0xFFFFFFFF), raw(1), raw(0xFFFFFFFE), raw(3)})},
        {"vf2iz scale 31: saturation and NaN", v52(17, 31, SZ_Q, D0, S0),
         col(0, 1, 0, {1.5, -1, -1.5, raw(kNan)}),
         col(0, 0, 0, {raw(0x7FFFFFFF), raw(0x80000000), raw(0x80000000), raw(0x7FFFFFFF)})},
        {"vf2in scale 16 and infinities", v52(16, 16, SZ_Q, D0, S0),
         col(0, 1, 0, {0.5, raw(kInf), raw(kNegInf), raw(0x37000000)}),
         col(0, 0, 0, {raw(32768), raw(0x7FFFFFFF), raw(0x80000000), raw(0)})},
        {"vf2iu reads through the S prefix", v52(18, 1, SZ_S, R(0, 0, 0), R(0, 0, 1)),
         one(R(0, 0, 1), 1.25) + one(PFXS, raw(0x100E4)), one(R(0, 0, 0), raw(0xFFFFFFFE))},
        {"vi2f", v52(20, 0, SZ_Q, D0, S0),
         col(0, 1, 0, {raw(1), raw(0xFFFFFFFE), raw(0x7FFFFFFF), raw(16)}),
         col(0, 0, 0, {1, -2, raw(0x4F000000), 16})},
        {"vi2f scaled by 2^-4", v52(20, 4, SZ_Q, D0, S0),
         col(0, 1, 0, {raw(16), raw(8), raw(0xFFFFFFFF), raw(0)}),
         col(0, 0, 0, {1, 0.5, -0.0625, 0})},
        {"vcst pi", v52(3, 9, SZ_Q, D0, S0), {}, col(0, 0, 0, {raw(0x40490FDB), raw(0x40490FDB), raw(0x40490FDB), raw(0x40490FDB)})},
        {"vcst through D saturation", v52(3, 1, SZ_P, D0, S0), one(PFXD, raw(0x1)),
         col(0, 0, 0, {1, raw(0x7F7FFFFF)})},
    }, true);
}

// Walks through every value of the 5-bit f field. The initialiser stops after 20 entries and the
// language fills the other 12 with zero, which is exactly what those rows expect.
TEST(VfpuConvert, ConstantTable) {
    // Nearest floats of 0, max float, sqrt 2, sqrt 1/2, 2/sqrt pi, 2/pi, 1/pi, pi/4, pi/2, pi,
    // e, log2 e, log10 e, ln 2, ln 10, 2 pi, pi/6, log10 2, log2 10, sqrt 3 / 2; then zeros.
    const u32 expected[32] = {
        0x00000000, 0x7F7FFFFF, 0x3FB504F3, 0x3F3504F3, 0x3F906EBB, 0x3F22F983, 0x3EA2F983,
        0x3F490FDB, 0x3FC90FDB, 0x40490FDB, 0x402DF854, 0x3FB8AA3B, 0x3EDE5BD9, 0x3F317218,
        0x40135D8E, 0x40C90FDB, 0x3F060A92, 0x3E9A209B, 0x40549A78, 0x3F5DB3D7,
    };
    for (u32 f = 0; f < 32; ++f) {
        // Rebuilt for each constant, so the target starts as 0xBAD00047 (index 71). For the
        // entries that expect 0, an instruction that wrote nothing would leave that pattern and
        // fail.
        CpuContext ctx = fresh_context();
        vfpu_exec(ctx, v52(3, f, SZ_S, R(1, 2, 3), 0));
        // A non-fatal check on the one target element, so a single run reports each wrong constant
        // with its number. Stray writes are not looked for here.
        EXPECT_EQ(expected[f], ctx.v[R(1, 2, 3)]) << "vcst " << f;
    }
}

// ---- sorts, butterflies, sums, colour packing (group 52, e = 2) --------------------------------

TEST(VfpuMisc, SortButterflySumAndColour) {
    // Source and result are separate columns, so a wrong pairing of elements cannot be hidden by
    // values overwritten on the way.
    const u32 d = COL(5, 0), s = COL(5, 1);
    auto in = [](std::initializer_list<V> v) { return col(5, 1, 0, v); };
    auto out = [](std::initializer_list<V> v) { return col(5, 0, 0, v); };
    // vsrt1 and vsrt3 pair neighbours, vsrt2 and vsrt4 pair the ends and the middle; the first two
    // put the smaller value first, the others the larger. For {4, 1, 3, 2} vsrt2 gives min(4, 2),
    // min(1, 3), max(1, 3), max(4, 2) = {2, 1, 3, 4}. vsocp clamps to [0, 1]: 2 gives 1 - 2 = -1,
    // so 0, then 2, so 1. Colour packing keeps the top bits of each byte, lowest byte first:
    // 0x12345678 gives the nibbles 7, 5, 3, 1 from low to high, 0x1357. The second colour of a
    // pair goes to the upper half.
    run_cases({
        {"vsrt1", v52(2, 0, SZ_Q, d, s), in({4, 3, 1, 2}), out({3, 4, 1, 2})},
        {"vsrt2", v52(2, 1, SZ_Q, d, s), in({4, 1, 3, 2}), out({2, 1, 3, 4})},
        {"vsrt3", v52(2, 8, SZ_Q, d, s), in({1, 2, 4, 3}), out({2, 1, 4, 3})},
        {"vsrt4", v52(2, 9, SZ_Q, d, s), in({1, 2, 4, 3}), out({3, 4, 2, 1})},
        {"vbfy1.q", v52(2, 2, SZ_Q, d, s), in({1, 2, 3, 5}), out({3, -1, 8, -2})},
        {"vbfy1.p writes two", v52(2, 2, SZ_P, d, s), in({1, 2}), out({3, -1})},
        {"vbfy2.q", v52(2, 3, SZ_Q, d, s), in({1, 2, 3, 5}), out({4, 7, -2, -3})},
        {"vocp", v52(2, 4, SZ_Q, d, s), in({0.25, 2, -1, 0}), out({0.75, -1, 2, 1})},
        {"vsocp.s gives a pair", v52(2, 5, SZ_S, d, R(5, 0, 1)), one(R(5, 0, 1), 0.25), out({0.75, 0.25})},
        {"vsocp.p gives a quad, clamped", v52(2, 5, SZ_P, d, s), in({2, -0.5}), out({0, 1, 1, 0})},
        {"vfad", v52(2, 6, SZ_Q, R(6, 0, 0), s), in({1, 2, 3, 4}), one(R(6, 0, 0), 10)},
        {"vavg", v52(2, 7, SZ_T, R(6, 0, 0), s), in({1, 2, 4}), one(R(6, 0, 0), raw(0x40155555))},
        {"vsgn", v52(2, 10, SZ_Q, d, s), in({-3, -0.0, 2, raw(kNan)}), out({-1, 0, 1, 0})},
        {"vsrt1 with prefix", v52(2, 0, SZ_Q, d, s), in({1, 2, 3, 4}) + one(PFXS, raw(0x1B)),
         out({3, 4, 1, 2})},
        {"vt4444.q gives a pair", v52(2, 25, SZ_Q, d, s),
         in({raw(0x12345678), raw(0xF0E0D0C0), raw(0), raw(0xFFFFFFFF)}),
         out({raw(0xFEDC1357), raw(0xFFFF0000)})},
        {"vt4444.s", v52(2, 25, SZ_S, R(6, 0, 0), R(5, 0, 1)), one(R(5, 0, 1), raw(0x12345678)),
         one(R(6, 0, 0), raw(0x00001357))},
        {"vt5551.p", v52(2, 26, SZ_P, R(6, 0, 0), s), in({raw(0x80FF0008), raw(0)}),
         one(R(6, 0, 0), raw(0x0000FC01))},
        {"vt5650.p", v52(2, 27, SZ_P, R(6, 0, 0), s), in({raw(0x00FF0408), raw(0xFFFFFFFF)}),
         one(R(6, 0, 0), raw(0xFFFFF821))},
        {"colour packing honours the write mask", v52(2, 25, SZ_Q, d, s),
         in({raw(0x12345678), raw(0xF0E0D0C0), raw(0), raw(0xFFFFFFFF)}) + one(PFXD, raw(0x100)),
         col(5, 0, 1, {raw(0xFFFF0000)})},
    }, true);
}

// ---- matrices, transforms, products and rotation (group 60) -------------------------------------

TEST(VfpuMatrix, MatrixOperations) {
    // Simple rows make each transform result easy to follow. With {1, 2, 3, 4} they give 1 + 4 + 9
    // + 16 = 30, then 2, 2 * 3 = 6 and the plain sum 10.
    const Regs m1 = matrix(1, {{1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 2, 0}, {1, 1, 1, 1}});
    // All sixteen values differ, so a transposed or shifted copy cannot look right.
    const Regs counting = matrix(1, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const Regs ident2 = matrix(2, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // Each value is 10 * row + column, so the result of the offset copy, which begins with 11,
    // shows that it started at row 1, column 1.
    const Regs r3 = matrix(3, {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}});
    // The float quarter turn is not exact, so the cosine comes out slightly below zero. The
    // rotation rows compare bits and must expect this value, not 0.
    const u32 cosq = 0xB33BBD2E;   // float_cos of a quarter turn in float
    // In vmmul, element (r, c) is column r of S times column c of T: 1 * 5 + 2 * 6 = 17 at (0, 0)
    // and 3 * 5 + 4 * 6 = 39 at (1, 0). This is why a transposed S with an identity T comes out
    // unchanged. The homogeneous transforms read one element fewer and use 1 for the last: {1, 2,
    // 3, 1} gives 1 + 4 + 9 + 4 = 18. D prefix 0x803 clamps element 0 from 30 to 1 and blocks
    // element 3. vrot writes the sine first and the cosine after it, so with equal positions the
    // cosine takes that place and the sine fills the others.
    run_cases({
        {"vmmul.p", vop(60, 0, SZ_P, MAT(0), MAT(1), MAT(2)),
         col(1, 0, 0, {1, 2}) + col(1, 1, 0, {3, 4}) + col(2, 0, 0, {5, 6}) + col(2, 1, 0, {7, 8}),
         col(0, 0, 0, {17, 39}) + col(0, 1, 0, {23, 53})},
        {"vmmul.q with transposed S and identity T copies S", vop(60, 0, SZ_Q, MAT(0), TMAT(1), MAT(2)),
         counting + ident2,
         matrix(0, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}})},
        {"vtfm4", vop(60, 3, SZ_Q, COL(0, 0), TMAT(1), COL(2, 0)), m1 + col(2, 0, 0, {1, 2, 3, 4}),
         col(0, 0, 0, {30, 2, 6, 10})},
        {"vhtfm4 reads a triple and appends 1", vop(60, 3, SZ_T, COL(0, 0), TMAT(1), COL(2, 0, true)),
         m1 + col(2, 0, 0, {100, 1, 2, 3}), col(0, 0, 0, {18, 2, 6, 7})},
        {"vtfm3", vop(60, 2, SZ_T, COL(0, 0), TMAT(1), COL(2, 0)), m1 + col(2, 0, 0, {1, 2, 3}),
         col(0, 0, 0, {14, 2, 6})},
        {"vhtfm3", vop(60, 2, SZ_P, COL(0, 0), TMAT(1), COL(2, 0)), m1 + col(2, 0, 0, {1, 2}),
         col(0, 0, 0, {8, 2, 2})},
        {"vtfm2", vop(60, 1, SZ_P, COL(0, 0), TMAT(1), COL(2, 0)), m1 + col(2, 0, 0, {3, 4}),
         col(0, 0, 0, {11, 4})},
        {"vhtfm2", vop(60, 1, SZ_S, COL(0, 0), TMAT(1), R(2, 0, 0)), m1 + one(R(2, 0, 0), 3),
         col(0, 0, 0, {5, 1})},
        {"vtfm4 result through the D prefix", vop(60, 3, SZ_Q, COL(0, 0), TMAT(1), COL(2, 0)),
         m1 + col(2, 0, 0, {1, 2, 3, 4}) + one(PFXD, raw(0x803)), col(0, 0, 0, {1, 2, 6})},
        {"vmscl.t", vop(60, 4, SZ_T, MAT(0), MAT(1), R(3, 0, 0)), counting + one(R(3, 0, 0), 2),
         row(0, 0, 0, {2, 4, 6}) + row(0, 1, 0, {10, 12, 14}) + row(0, 2, 0, {18, 20, 22})},
        {"vcrsp.t", vop(60, 5, SZ_T, D0, S0, T0), col(0, 1, 0, {1, 2, 3}) + col(0, 2, 0, {4, 5, 6}),
         col(0, 0, 0, {-3, 6, -3})},
        {"vqmul i * j = k", vop(60, 5, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 0, 0, 0}) + col(0, 2, 0, {0, 1, 0, 0}), col(0, 0, 0, {0, 0, 1, 0})},
        {"vqmul general", vop(60, 5, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {1, 2, 3, 4}) + col(0, 2, 0, {5, 6, 7, 8}), col(0, 0, 0, {24, 48, 48, -6})},
        {"vqmul with S constants (0, 0, 0, 1)", vop(60, 5, SZ_Q, D0, S0, T0),
         col(0, 1, 0, {9, 9, 9, 9}) + col(0, 2, 0, {1, 2, 3, 4}) + one(PFXS, raw(0xF040)),
         col(0, 0, 0, {1, 2, 3, 4})},
        {"vrot.q sine at 1, cosine at 0", vrot(1, 0, false, SZ_Q, D0, R(3, 0, 0)), one(R(3, 0, 0), 1),
         col(0, 0, 0, {raw(cosq), 1, 0, 0})},
        {"vrot.q same positions: sine everywhere else", vrot(2, 2, false, SZ_Q, D0, R(3, 0, 0)),
         one(R(3, 0, 0), 1), col(0, 0, 0, {1, 1, raw(cosq), 1})},
        {"vrot.p negated sine", vrot(1, 0, true, SZ_P, D0, R(3, 0, 0)), one(R(3, 0, 0), 0.5),
         col(0, 0, 0, {raw(0x3F3504F3), raw(0xBF3504F3)})},
        {"vrot.t angle through the S prefix", vrot(0, 2, false, SZ_T, D0, R(3, 0, 0)),
         one(R(3, 0, 0), 0.5) + one(PFXS, raw(0x100E4)),
         col(0, 0, 0, {raw(0xBF3504F3), 0, raw(0x3F3504F3)})},
        {"vmmov.q ignores the D prefix", vmfill(0, SZ_Q, MAT(0), MAT(1)),
         counting + one(PFXD, raw(0xF55)),
         matrix(0, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}})},
        {"vmmov.t from an offset 3x3", vmfill(0, SZ_T, MAT(4), COL(3, 1, true)), r3,
         row(4, 0, 0, {11, 12, 13}) + row(4, 1, 0, {21, 22, 23}) + row(4, 2, 0, {31, 32, 33})},
        {"vmmov.p from a transposed matrix", vmfill(0, SZ_P, MAT(0), TMAT(1)), counting,
         row(0, 0, 0, {1, 5}) + row(0, 1, 0, {2, 6})},
        {"vmidt.q", vmfill(3, SZ_Q, MAT(0), 0), {},
         matrix(0, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"vmone.p", vmfill(7, SZ_P, MAT(5), 0), {}, row(5, 0, 0, {1, 1}) + row(5, 1, 0, {1, 1})},
        {"vmzero.t", vmfill(1, SZ_T, MAT(6), 0), {},
         row(6, 0, 0, {0, 0, 0}) + row(6, 1, 0, {0, 0, 0}) + row(6, 2, 0, {0, 0, 0})},
    }, true);
}

// ---- immediates (group 55, viim/vfim) -----------------------------------------------------------

TEST(VfpuImmediate, IntegerAndHalfImmediates) {
    // The first row sets a reversing S prefix to show that it does not affect the immediate and is
    // still reset. 0xFFFD is sign-extended to -3. The half 0x0001 is the smallest denormal, 2^-24,
    // which is an ordinary normal number in float: 0x33800000.
    run_cases({
        {"viim -3", viim(R(1, 2, 3), 0xFFFD), one(PFXS, raw(0x1B)), one(R(1, 2, 3), -3)},
        {"viim 32767", viim(R(1, 2, 3), 0x7FFF), {}, one(R(1, 2, 3), 32767)},
        {"vfim 1.0", vfim(R(7, 3, 3), 0x3C00), {}, one(R(7, 3, 3), 1)},
        {"vfim -infinity", vfim(R(7, 3, 3), 0xFC00), {}, one(R(7, 3, 3), raw(kNegInf))},
        {"vfim denormal half", vfim(R(0, 0, 0), 0x0001), {}, one(R(0, 0, 0), raw(0x33800000))},
    }, true);
}

// ---- transfers and prefix instructions: the prefixes stay ----------------------------------------

TEST(VfpuTransfer, MovesPrefixesAndNops) {
    // Three prefixes that all differ from their reset values, so a reset by any of the
    // instructions using them would be seen.
    const Regs odd_prefixes = one(PFXS, raw(0x1B)) + one(PFXT, raw(0xF055)) + one(PFXD, raw(0x3));
    // Register numbers from 144 up read as 0, which is visible because r8 starts as 0x08000000,
    // and writes to 255 disappear. Prefix instructions keep just their low bits: 0xDCF12345 leaves
    // 0x12345 in the S prefix. Passing false to the runner is what makes it expect the prefixes to
    // stay.
    run_cases({
        {"mfv", mfv(8, 5), one(5, raw(0x12345678)) + odd_prefixes, one(GPR(8), raw(0x12345678))},
        {"mfvc of the condition word", mfv(8, 131), one(CC, raw(0x25)), one(GPR(8), raw(0x25))},
        {"mfvc of control word 143", mfv(8, 143), {}, one(GPR(8), raw(0xC000000F))},
        {"mfvc of control word 144 reads 0", mfv(8, 144), {}, one(GPR(8), raw(0))},
        {"mfvc of control word 255 reads 0", mfv(8, 255), {}, one(GPR(8), raw(0))},
        {"mfv into r0 writes nothing", mfv(0, 5), {}, {}},
        {"mtv", mtv(9, 127), one(GPR(9), raw(0xCAFEBABE)), one(127, raw(0xCAFEBABE))},
        {"mtvc to the T prefix", mtv(9, 129), one(GPR(9), raw(0xCAFEBABE)), one(PFXT, raw(0xCAFEBABE))},
        {"mtvc to control word 143", mtv(9, 143), {}, one(CTRL(15), raw(0x09000000))},
        {"mtvc to control word 255 is ignored", mtv(9, 255), {}, {}},
        {"vpfxs keeps 20 bits", 0xDCF12345u, {}, one(PFXS, raw(0x12345))},
        {"vpfxt keeps 20 bits", 0xDDF54321u, {}, one(PFXT, raw(0x54321))},
        {"vpfxd keeps 12 bits", 0xDEFFFFFFu, {}, one(PFXD, raw(0xFFF))},
        {"vnop", 0xFFFF0000u, odd_prefixes, {}},
        {"vsync", 0xFFFF0320u, odd_prefixes, {}},
        {"vflush", 0xFFFF040Du, odd_prefixes, {}},
    }, false);
}

// ---- loads and stores ---------------------------------------------------------------------------

class VfpuMemory : public GuestFixture {};

// The offset is a multiple of 4, so its two low bits are free for low2. For lv.s and sv.s they are
// the upper two bits of the register index: vt5 = 5 with low2 = 2 names element 5 + 64 = 69. For
// quads bit 0 selects a row, and for the unaligned forms bit 1 separates left (0) from right (1).
constexpr u32 lsword(u32 op, u32 rs, u32 vt5, u32 offset, u32 low2) {
    return op << 26 | rs << 21 | vt5 << 16 | (offset & 0xFFFC) | low2;
}

// Extends the register check of run_cases() with guest memory, so it has its own loop. The
// prefixes are expected to stay, as for the other transfers.
TEST_F(VfpuMemory, LoadsAndStores) {
    // Aligned to 16 bytes, so that a0 = base + 4 * k gives the unaligned forms position k within
    // the quad.
    constexpr u32 base = 0x08900010u;   // (base >> 2) & 3 = 0
    struct MemCase {
        const char* name;
        u32 word;
        // Start value of the address register. It is kept apart from the word so that offsets,
        // including negative ones, can be shown to add up to the intended address.
        u32 a0;
        Regs in, out;
        // Words that must stay as they were can be listed too: the sv.s row checks that the word
        // below its target still holds 0x11111111.
        std::vector<std::pair<u32, u32>> mem_out;   // guest words expected after the store
    };
    // With k as the word position in the quad, the left forms move elements 3 - k to 3, ending at
    // the given address, and the right forms move elements 0 to 3 - k, starting there. lvl.q at k
    // = 2 thus puts words 0 to 2 into elements 1 to 3, and svr.q at k = 1 stores elements 0 to 2
    // from word 1 on. The offset 0xFFF0 is sign-extended to -16, so base + 0x10 leads back to
    // base.
    const std::vector<MemCase> table = {
        {"lv.s with the register's top bits in the word", lsword(50, R_A0, 5, 0x10, 2), base - 0x10,
         {}, one(5 | 2 << 5, raw(0x11111111)), {}},
        {"lv.s with a negative offset", lsword(50, R_A0, 31, 0xFFF0, 3), base + 0x10, {},
         one(0x7F, raw(0x11111111)), {}},
        {"lv.s through the uncached mirror", lsword(50, R_A0, 0, 0, 0), base | 0x40000000u, {},
         one(0, raw(0x11111111)), {}},
        {"lv.q into a column", lsword(54, R_A0, COL(1, 2) & 0x1F, 0, 0), base, {},
         col(1, 2, 0, {raw(0x11111111), raw(0x22222222), raw(0x33333333), raw(0x44444444)}), {}},
        {"lv.q into a row (bit 0), bit 1 ignored", lsword(54, R_A0, 1 << 2 | 2, 0, 3), base, {},
         row(1, 2, 0, {raw(0x11111111), raw(0x22222222), raw(0x33333333), raw(0x44444444)}), {}},
        {"lvl.q at k = 0 loads element 3 only", lsword(53, R_A0, COL(2, 0), 0, 0), base, {},
         col(2, 0, 3, {raw(0x11111111)}), {}},
        {"lvl.q at k = 2", lsword(53, R_A0, COL(2, 0), 0, 0), base + 8, {},
         col(2, 0, 1, {raw(0x11111111), raw(0x22222222), raw(0x33333333)}), {}},
        {"lvr.q at k = 0 loads all four", lsword(53, R_A0, COL(2, 0), 0, 2), base, {},
         col(2, 0, 0, {raw(0x11111111), raw(0x22222222), raw(0x33333333), raw(0x44444444)}), {}},
        {"lvr.q at k = 3 loads element 0", lsword(53, R_A0, COL(2, 0), 0, 2), base + 12, {},
         col(2, 0, 0, {raw(0x44444444)}), {}},
        {"sv.s", lsword(58, R_A0, 5, 4, 1), base, one(5 | 1 << 5, raw(0xAAAA0001)), {},
         {{base + 4, 0xAAAA0001}, {base, 0x11111111}}},
        {"sv.q from a row", lsword(62, R_A0, 1 << 2 | 2, 0, 1), base,
         row(1, 2, 0, {raw(0xA1), raw(0xA2), raw(0xA3), raw(0xA4)}), {},
         {{base, 0xA1}, {base + 4, 0xA2}, {base + 8, 0xA3}, {base + 12, 0xA4}}},
        {"svl.q at k = 1", lsword(61, R_A0, COL(2, 0), 0, 0), base + 4,
         col(2, 0, 0, {raw(0xA1), raw(0xA2), raw(0xA3), raw(0xA4)}), {},
         {{base, 0xA3}, {base + 4, 0xA4}, {base + 8, 0x33333333}}},
        {"svr.q at k = 1", lsword(61, R_A0, COL(2, 0), 0, 2), base + 4,
         col(2, 0, 0, {raw(0xA1), raw(0xA2), raw(0xA3), raw(0xA4)}), {},
         {{base, 0x11111111}, {base + 4, 0xA1}, {base + 8, 0xA2}, {base + 12, 0xA3},
          {base + 16, 0x55555555}}},
    };
    for (const MemCase& c : table) {
        SCOPED_TRACE(c.name);
        // Written again for each row, because the store rows change it. The fifth word lies just
        // past the quad and reveals a store that runs too far.
        put_words(base, {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
        CpuContext cx = fresh_context();
        cx.vfpu_ctrl[VFPU_SPFX] = 0x1B;   // loads and stores leave the prefixes alone
        // Blocks all four elements. A load that wrongly obeyed the D prefix would write nothing
        // and fail.
        cx.vfpu_ctrl[VFPU_DPFX] = 0xF00;
        cx.r[R_A0] = c.a0;
        for (const Reg& r : c.in) *slot(cx, r.idx) = r.bits;
        // Taken after a0, the prefixes and the row's inputs are set, so these are all expected
        // unchanged.
        CpuContext want = cx;
        for (const Reg& r : c.out) *slot(want, r.idx) = r.bits;
        vfpu_exec(cx, c.word);
        expect_same(want, cx);
        // A store row has an empty out list, so together with expect_same() this shows that memory
        // changed and the registers did not.
        for (auto [addr, value] : c.mem_out) EXPECT_EQ(value, rd32(addr)) << std::hex << "at " << addr;
    }
}

// ---- random numbers ---------------------------------------------------------------------------

TEST(VfpuRandom, SeedAndDraw) {
    // The whole test shares one context, because the order matters: every draw advances the
    // generator state left by the step before it.
    CpuContext ctx = fresh_context();
    ctx.v[R(0, 0, 1)] = 0;
    // Anything other than 0xE4 would do. It gives the check after vrnds something to detect.
    ctx.vfpu_ctrl[VFPU_SPFX] = 0x1B;
    // Without the step from 0 to 1, a xorshift generator seeded with 0 would return 0 for ever.
    vfpu_exec(ctx, v52(1, 0, SZ_S, 0, R(0, 0, 1)));   // vrnds: seed 0 becomes 1
    EXPECT_EQ(0xE4u, ctx.vfpu_ctrl[VFPU_SPFX]) << "vrnds resets the prefixes";

    // xorshift 13/17/5 from 1: 0x00042021, then 0x04080601.
    vfpu_exec(ctx, v52(1, 1, SZ_P, COL(0, 0), 0));   // vrndi.p
    // From 1: x ^= x << 13 gives 0x2001, x >> 17 is 0 and changes nothing, and x ^= x << 5 gives
    // 0x2001 ^ 0x40020 = 0x42021. The pair goes down column 0, so the second draw is in row 1.
    EXPECT_EQ(0x00042021u, ctx.v[R(0, 0, 0)]);
    EXPECT_EQ(0x04080601u, ctx.v[R(0, 1, 0)]);

    // Seed 0x00000002 | 1 = 3, so the draws restart from a known state.
    ctx.v[R(0, 0, 1)] = 2;
    vfpu_exec(ctx, v52(1, 0, SZ_S, 0, R(0, 0, 1)));
    vfpu_exec(ctx, v52(1, 2, SZ_S, R(1, 0, 0), 0));   // vrndf1: state 0x000C6063
    // The low 23 bits of the state act as a fraction over 2^23 = 8388608, which puts the result in
    // [1, 2). The state follows from seed 3: 0x6003, then 0x6003 ^ 0xC0060 = 0xC6063.
    EXPECT_EQ(1.0f + static_cast<float>(0x0C6063) / 8388608.0f, std::bit_cast<float>(ctx.v[R(1, 0, 0)]));
    vfpu_exec(ctx, v52(1, 3, SZ_S, R(1, 0, 1), 0));   // vrndf2 from the next state
    // Same fraction, doubled, for the range [2, 4). The low 23 bits of 0x0C088A03 are 0x088A03;
    // the bits above them do not take part.
    EXPECT_EQ(2.0f + 2.0f * static_cast<float>(0x088A03) / 8388608.0f,
              std::bit_cast<float>(ctx.v[R(1, 0, 1)]));   // state 0x0C088A03

    // The masked write of vrndi skips element 1.
    ctx.vfpu_ctrl[VFPU_DPFX] = 0x200;
    // A marker of its own for element 1, checked below against exactly this value.
    ctx.v[R(2, 1, 0)] = 0x5A5A5A5A;
    vfpu_exec(ctx, v52(1, 1, SZ_P, COL(2, 0), 0));
    EXPECT_EQ(0x5A5A5A5Au, ctx.v[R(2, 1, 0)]);
    // Shows that element 0 was written at all, which proves that the mask did not block the whole
    // instruction. The drawn number itself is not checked.
    EXPECT_NE(0xBAD00000u | R(2, 0, 0), ctx.v[R(2, 0, 0)]);
}

// ---- words without an implementation ------------------------------------------------------------

TEST(VfpuUnimplemented, LoggedAndPrefixRules) {
    // Capture must be running before the first word is executed, since each row reads its log line
    // back.
    log_capture_start();
    vfpu_reset_unimplemented_count();  // the count is process-wide; other tests may have run
    struct U {
        const char* name;
        u32 word;
        // Whether the prefixes go back to their reset values although nothing was computed. This
        // differs even within group 52: e = 0 with f = 8 leaves them, while the e = 1, 2, 5 and 22
        // rows reset them.
        bool resets;
    };
    const U table[] = {
        {"unknown group", 0x00000000u | 17u << 26, false},
        {"group 24 sub 3", vop(24, 3, SZ_Q, 0, 1, 2), false},
        {"group 25 sub 7", vop(25, 7, SZ_Q, 0, 1, 2), false},
        {"group 27 sub 4", vop(27, 4, SZ_Q, 0, 1, 2), false},
        {"group 18 rs 0", 18u << 26, false},
        {"group 52 e 0 f 8", v52(0, 8, SZ_Q, 0, 1), false},
        {"group 52 e 1 f 4", v52(1, 4, SZ_Q, 0, 1), true},
        {"group 52 e 2 f 11", v52(2, 11, SZ_Q, 0, 1), true},
        {"group 52 e 5", v52(5, 0, SZ_Q, 0, 1), true},
        {"group 52 e 22", v52(22, 0, SZ_Q, 0, 1), true},
        {"group 60 sub 6", vop(60, 6, SZ_Q, 0, 1, 2), true},
    };
    for (const U& u : table) {
        SCOPED_TRACE(u.name);
        // Removes the line of the row before, so that the count of one below holds for this word
        // alone.
        log_capture_clear();
        CpuContext ctx = fresh_context();
        // All three prefixes start away from their reset values, so a reset and the lack of one
        // are both visible.
        ctx.vfpu_ctrl[VFPU_SPFX] = 0x1B;
        ctx.vfpu_ctrl[VFPU_TPFX] = 0x1B;
        ctx.vfpu_ctrl[VFPU_DPFX] = 0x55;
        CpuContext want = ctx;
        if (u.resets) {
            want.vfpu_ctrl[VFPU_SPFX] = 0xE4;
            want.vfpu_ctrl[VFPU_TPFX] = 0xE4;
            want.vfpu_ctrl[VFPU_DPFX] = 0;
        }
        vfpu_exec(ctx, u.word);
        // Apart from the possible prefix reset, an unimplemented word must not touch any register.
        expect_same(want, ctx);
        char line[64];
        // Eight upper-case hex digits with leading zeros; the unknown group row, 17 << 26, is
        // logged as 44000000.
        std::snprintf(line, sizeof line, "VFPU: unimplemented op %08X", u.word);
        std::vector<std::string> lines = log_lines();
        // Fatal on purpose: without it, an empty log would make lines[0] read past the end of the
        // vector.
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(line, lines[0]);
    }

    // Only the first 40 unimplemented words of the run are logged: the table above logged
    // one line per row, so exactly 40 - rows more lines follow.
    constexpr size_t rows = sizeof table / sizeof table[0];
    CpuContext ctx = fresh_context();
    // Drops the line of the last table row. It clears the captured text but not the process-wide
    // count, which has to carry over.
    log_capture_clear();
    // 60 is more than the budget left, so the log must fall silent part of the way through the
    // loop.
    for (int i = 0; i < 60; ++i) vfpu_exec(ctx, 17u << 26);
    EXPECT_EQ(40 - rows, log_lines().size());
}

}  // namespace

}  // namespace core_vfpu_unit_test
