// Name hashes: the 32-bit keys under which the game files resources, objects, properties and
// console items, plus the five small float routines that share their source file.
#include "game/engine/entries.h"
#include "game/engine/name_hashes.h"
#include "game/toolkit/toolkit.h"

namespace {
// The bytes of the string at `addr` up to (not including) its zero, never past guest memory.
struct GuestText {
    const u8* p;
    u32 n;
};
GuestText text_at(u32 addr) { return GuestText{gptr(addr), guest_strnlen(addr, GUEST_MEM_SIZE)}; }

u32 fold_run(u32 h, const u8* p, u32 n) {
    for (u32 i = 0; i < n; ++i) h = name_hash_step(h, p[i]);
    return h;
}
}  // namespace

u32 name_hash_host(const char* s, u32 seed) {
    u32 h = seed;
    for (; *s; ++s) h = name_hash_step(h, (u8)*s);
    return h;
}

// a0 = string or 0; v0 = hash (0 for null or empty).
GUEST_FUNCTION(hash_path, 0x08849BC0) {
    const u32 s = ctx.a0();
    if (s == 0) {
        ctx.v0() = 0;
        return;
    }
    const GuestText t = text_at(s);
    ctx.v0() = fold_run(0, t.p, t.n);
}

// a0 = seed, a1 = string or 0; a null or empty string gives the seed back.
GUEST_FUNCTION(hash_path_seeded, 0x08849B58) {
    const u32 seed = ctx.a0(), s = ctx.a1();
    if (s == 0) {
        ctx.v0() = seed;
        return;
    }
    const GuestText t = text_at(s);
    ctx.v0() = fold_run(seed, t.p, t.n);
}

// a0 = string or 0; hashes the text before the last dot (the whole text when it has none,
// 0 when the last dot is its first character).
GUEST_FUNCTION(hash_path_stem, 0x08849BF8) {
    const u32 s = ctx.a0();
    if (s == 0) {
        ctx.v0() = 0;
        return;
    }
    const GuestText t = text_at(s);
    u32 stem = t.n;
    for (u32 i = t.n; i-- > 0;) {
        if (t.p[i] == '.') {
            stem = i;
            break;
        }
    }
    ctx.v0() = fold_run(0, t.p, stem);
}

// a0 = bytes or 0, a1 = length; raw bytes, no folding, starting from the golden-ratio word.
GUEST_FUNCTION(hash_bytes, 0x08849CB0) {
    const u32 data = ctx.a0(), len = ctx.a1();
    u32 h = NAME_HASH_BYTES_START;
    if (data != 0 && len != 0) {
        const u32 n = guest_clip_len(data, len);
        const u8* p = gptr(data);
        for (u32 i = 0; i < n; ++i) h = h * 31u + p[i];
    }
    ctx.v0() = h;
}

// ---- Float routines: address in a1, value in f12 (a0 is the caller's object, unused) ------------
namespace {
// Keeps *p when the ordered test holds; a NaN on either side fails the test and v is stored.
float keep_max(float cur, float v) { return cur >= v ? cur : v; }
float keep_min(float cur, float v) { return cur <= v ? cur : v; }

// The single form: the kept value is stored and returned in f0.
void store_one(CpuContext& ctx, float (*keep)(float, float)) {
    const u32 p = ctx.a1();
    const float r = keep(rdf(p), ctx.getf(12));
    wrf(p, r);
    ctx.setf(0, r);
}
// The two floats the pair form updates.
namespace fpair {
constexpr Field<float, 0> first;
constexpr Field<float, 4> second;
constexpr u32 size = 8;
static_assert(fields_fit(size, first, second));
}  // namespace fpair
// The pair form: both floats against the same v; f1 = new p[0], f0 = new p[1].
void store_pair(CpuContext& ctx, float (*keep)(float, float)) {
    const u32 p = ctx.a1();
    const float v = ctx.getf(12);
    const float r0 = keep(get(p, fpair::first), v), r1 = keep(get(p, fpair::second), v);
    set(p, fpair::first, r0);
    set(p, fpair::second, r1);
    ctx.setf(1, r0);
    ctx.setf(0, r1);
}
}  // namespace

GUEST_FUNCTION(float_return_zero, 0x08849AAC) { ctx.setf(0, 0.0f); }

GUEST_FUNCTION(float_store_max, 0x08849AB8) { store_one(ctx, keep_max); }
GUEST_FUNCTION(float_store_min, 0x08849AD4) { store_one(ctx, keep_min); }
GUEST_FUNCTION(float_pair_store_max, 0x08849AF0) { store_pair(ctx, keep_max); }
GUEST_FUNCTION(float_pair_store_min, 0x08849B24) { store_pair(ctx, keep_min); }
