// The matrix library: four stacks of 4x4 matrices (projection, view, model, texture) in a buffer
// the caller gives, uploaded to the GE through gelib_set_matrix when they changed.
//
// Each 64-byte matrix holds its columns in order, the translation column last. The
// current matrix of a stack is its top level; push and pop stay within the depth given to
// matlib_init (a push on a full stack and a pop at level 0 do nothing).
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/sdk/gelib.h"

namespace {
namespace mctx {
constexpr Field<u32, 0> mode;
constexpr Field<u32, 4> changed;  // bit k: stack k differs from what the GE holds
constexpr u32 BASE = 8;           // four words: first level of each stack
constexpr u32 DEPTH = 24;         // four words
constexpr u32 TOP = 40;           // four words: current level
constexpr u32 size = 64;
static_assert(fields_fit(size, mode, changed) && TOP + 16 <= size);
}  // namespace mctx

constexpr u32 M = entry::matlib_context;
constexpr u32 MATRIX_BYTES = 64;
constexpr u32 MAX_DEPTH = 0x10000;  // keeps the layout's arithmetic far from wrapping

u32 stack_word(u32 table, u32 k) { return rd32(M + table + 4 * k); }
void set_stack_word(u32 table, u32 k, u32 v) { wr32(M + table + 4 * k, v); }

// Address of the current matrix of stack k, 0 when the stack is absent.
u32 top_matrix(u32 k) {
    if (stack_word(mctx::DEPTH, k) == 0) return 0;
    return stack_word(mctx::BASE, k) + MATRIX_BYTES * stack_word(mctx::TOP, k);
}
u32 current() { return top_matrix(get(M, mctx::mode)); }
void mark_changed() { set(M, mctx::changed, get(M, mctx::changed) | 1u << get(M, mctx::mode)); }

// Three floats x, y, z as the vector routines take them.
namespace vec3 {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
}  // namespace vec3

struct Mat {

    float v[16];  // column after column
};
Mat load(u32 a) {
    Mat m{};
    for (u32 i = 0; i < 16; ++i) m.v[i] = rdf(a + 4 * i);
    return m;
}
void store(u32 a, const Mat& m) {
    for (u32 i = 0; i < 16; ++i) wrf(a + 4 * i, m.v[i]);
}
// The product that transforms a point by b and then by a.
Mat product(const Mat& a, const Mat& b) {
    Mat r{};
    for (u32 col = 0; col < 4; ++col)
        for (u32 row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (u32 k = 0; k < 4; ++k) s += a.v[4 * k + row] * b.v[4 * col + k];
            r.v[4 * col + row] = s;
        }
    return r;
}
Mat identity() {
    Mat m{};
    for (u32 i = 0; i < 4; ++i) m.v[5 * i] = 1.0f;
    return m;
}
void multiply_current(const Mat& b) {
    const u32 cur = current();
    if (cur == 0) return;
    store(cur, product(load(cur), b));
    mark_changed();
}
}  // namespace

// a0 buffer, a1..a3 and t0 the depths of the projection, view, model and texture stacks. Every
// present stack starts at level 0 with the identity, to be uploaded by the next update.
GUEST_FUNCTION_DIRECT(matlib_init) {
    const u32 depths[mat_mode::COUNT] = {ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()};
    u32 at = ctx.a0(), changed = 0;
    for (u32 k = 0; k < mat_mode::COUNT; ++k) {
        const u32 depth = depths[k] < MAX_DEPTH ? depths[k] : MAX_DEPTH;
        set_stack_word(mctx::BASE, k, at);
        set_stack_word(mctx::DEPTH, k, depth);
        set_stack_word(mctx::TOP, k, 0);
        if (depth != 0) {
            store(at, identity());
            changed |= 1u << k;
        }
        at += depth * MATRIX_BYTES;
    }
    set(M, mctx::mode, 0);
    set(M, mctx::changed, changed);
}

// a0 selects the stack (mat_mode numbers); anything past the texture stack is ignored.
GUEST_FUNCTION_DIRECT(matlib_matrix_mode) {
    if (ctx.a0() < mat_mode::COUNT) set(M, mctx::mode, ctx.a0());
}

GUEST_FUNCTION_DIRECT(matlib_load_identity) {
    const u32 cur = current();
    if (cur == 0) return;
    store(cur, identity());
    mark_changed();
}

// a0 source matrix.
GUEST_FUNCTION_DIRECT(matlib_load_matrix) {
    const u32 cur = current();
    if (cur == 0) return;
    store(cur, load(ctx.a0()));
    mark_changed();
}

// a0 destination.
GUEST_FUNCTION_DIRECT(matlib_store_matrix) {
    const u32 cur = current();
    if (cur != 0) store(ctx.a0(), load(cur));
}

// a0 matrix: current = current x matrix.
GUEST_FUNCTION_DIRECT(matlib_mult_matrix) { multiply_current(load(ctx.a0())); }

// a0 three floats x, y, z: current = current x translation.
GUEST_FUNCTION_DIRECT(matlib_translate) {
    const u32 cur = current(), v = ctx.a0();
    if (cur == 0) return;
    Mat m = load(cur);
    const float x = get(v, vec3::x), y = get(v, vec3::y), z = get(v, vec3::z);
    for (u32 row = 0; row < 4; ++row) m.v[12 + row] += x * m.v[row] + y * m.v[4 + row] + z * m.v[8 + row];
    store(cur, m);
    mark_changed();
}

// f12 full vertical field of view in radians, f13 aspect (width / height), f14 near, f15 far:
// current = current x the usual right-handed projection that maps near..far to -1..1 and looks
// down -z.
GUEST_FUNCTION_DIRECT(matlib_perspective) {
    const float fov = ctx.getf(12), aspect = ctx.getf(13), near = ctx.getf(14), far = ctx.getf(15);
    const float f = 1.0f / std::tan(fov * 0.5f);
    const float depth = near - far;
    Mat p{};
    p.v[0] = f / aspect;
    p.v[5] = f;
    p.v[10] = (far + near) / depth;
    p.v[11] = -1.0f;
    p.v[14] = 2.0f * far * near / depth;
    multiply_current(p);
}

GUEST_FUNCTION_DIRECT(matlib_push) {
    const u32 k = get(M, mctx::mode), top = stack_word(mctx::TOP, k);
    if (top + 1 >= stack_word(mctx::DEPTH, k)) return;  // full (or absent)
    const u32 cur = top_matrix(k);
    store(cur + MATRIX_BYTES, load(cur));
    set_stack_word(mctx::TOP, k, top + 1);
}

GUEST_FUNCTION_DIRECT(matlib_pop) {
    const u32 k = get(M, mctx::mode), top = stack_word(mctx::TOP, k);
    if (top == 0) return;
    set_stack_word(mctx::TOP, k, top - 1);
    mark_changed();
}

// Uploads every changed matrix and clears the marks.
GUEST_FUNCTION_DIRECT(matlib_update) {
    const u32 changed = get(M, mctx::changed);
    set(M, mctx::changed, 0);
    for (u32 k = 0; k < mat_mode::COUNT; ++k)
        if ((changed >> k & 1) != 0 && top_matrix(k) != 0) gcall<entry::gelib_set_matrix>(ctx, k, top_matrix(k));
}

// a0 primitive, a1 vertex type, a2 count, a3 indices, t0 vertices.
GUEST_FUNCTION_DIRECT(matlib_draw_array) {
    const u32 prim = ctx.a0(), vtype = ctx.a1(), count = ctx.a2(), indices = ctx.a3(), vertices = ctx.t0();
    gcall<entry::matlib_update>(ctx);
    gcall<entry::gelib_draw_array>(ctx, prim, vtype, count, indices, vertices);
}
