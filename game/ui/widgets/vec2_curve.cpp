// The two-dimensional curves: evaluation of either form, the table a layout record gives, and
// the release of the keys and samples.
#include "game/ui/widgets/vec2_curve.h"
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/core/log.h"

namespace {
// The record's first word: a key count alone in the old form, else a format number (from 10002
// on, a word follows that is passed over and no keys).
constexpr u32 FIRST_FORMAT = 10000, FORMAT_EXTRA_KEY = 10001;
constexpr u32 OLD_KEY_BYTES = 12;  // each old key the record still carries and we pass over
constexpr u32 SAMPLE_BYTES = 8;

struct Pair {
    float x, y;
};
Pair at(u32 p) { return {rdf(p), rdf(p + 4)}; }
u32 put(u32 out, Pair v) {
    wrf(out, v.x);
    wrf(out + 4, v.y);
    return out;
}
Pair key_value(u32 k) { return {get(k, vec2_key::x), get(k, vec2_key::y)}; }

// The truncated sample index, saturated as a float-to-word conversion saturates (NaN to the top).
i32 sample_index(float g) {
    if (std::isnan(g) || g >= 2147483648.0f) return 2147483647;
    if (g < -2147483648.0f) return (-2147483647 - 1);
    return (i32)g;
}

Pair table_sample(u32 c, float t) {
    const u32 n = get(c, vec2_curve::count), v = get(c, vec2_curve::values);
    if (n == 0 || v == 0) return {0.0f, 0.0f};  // an empty table has no value to give
    const float t0 = get(c, vec2_curve::t0), t1 = get(c, vec2_curve::t1);
    // An empty range has no inside: the last sample from its parameter on, the first before it.
    if (t1 == t0) return at(v + SAMPLE_BYTES * (t < t0 ? 0u : n - 1));
    const float g = (t - t0) / (t1 - t0) * (float)(n - 1);
    const i32 i = sample_index(g);
    if (i < 0) return at(v);
    if ((u32)i >= n - 1) return at(v + SAMPLE_BYTES * (n - 1));
    const float f = g - (float)i;
    const Pair a = at(v + SAMPLE_BYTES * (u32)i), b = at(v + SAMPLE_BYTES * ((u32)i + 1));
    return {a.x * (1.0f - f) + b.x * f, a.y * (1.0f - f) + b.y * f};
}

float spline(float p, float s, float e, float q, float u) {
    return s + 0.5f * ((e - p) * u + (2.0f * p - 5.0f * s + 4.0f * e - q) * u * u + (3.0f * s - 3.0f * e + q - p) * u * u * u);
}

Pair keys_eval(u32 list, float t) {
    LoopBound bound("ui vec2 curve keys", 1u << 20);
    u32 s = get(list, vec2_keys::first);
    if (const u32 nx = get(s, vec2_key::next); nx != 0 && get(nx, vec2_key::t) < t) {
        while (get(s, vec2_key::next) != 0 && t > get(get(s, vec2_key::next), vec2_key::t)) {
            bound.step();
            s = get(s, vec2_key::next);
        }
    }
    const u32 e = get(s, vec2_key::next);
    if (e == 0) return key_value(s);
    const float ts = get(s, vec2_key::t);
    // Two keys at one parameter: the later key from there on, the earlier before it.
    const float te = get(e, vec2_key::t);
    const float u = te == ts ? (t < ts ? 0.0f : 1.0f) : (t - ts) / (te - ts);
    const Pair a = key_value(s), b = key_value(e);
    const u32 p = get(s, vec2_key::prev), q = get(e, vec2_key::next);
    if (p == 0 || q == 0) return {a.x * (1.0f - u) + b.x * u, a.y * (1.0f - u) + b.y * u};
    const Pair pp = key_value(p), qq = key_value(q);
    Pair r{spline(pp.x, a.x, b.x, qq.x, u), spline(pp.y, a.y, b.y, qq.y, u)};
    const u32 clamp = get(list, vec2_keys::clamp);
    if (clamp & vec2_keys::CLAMP_LOW) {
        const float lo = get(list, vec2_keys::lower);
        if (r.x < lo) r.x = lo;
        if (r.y < lo) r.y = lo;
    }
    if (clamp & vec2_keys::CLAMP_HIGH) {
        const float hi = get(list, vec2_keys::upper);
        if (r.x > hi) r.x = hi;
        if (r.y > hi) r.y = hi;
    }
    return r;
}

// Frees every key after `node`.
void free_after(CpuContext& ctx, u32 node) {
    LoopBound bound("ui vec2 curve keys", 1u << 20);
    for (u32 k = get(node, vec2_key::next); k != 0;) {
        bound.step();
        const u32 next = get(k, vec2_key::next);
        gcall<entry::cxx_operator_delete>(ctx, k);
        k = next;
    }
    set(node, vec2_key::next, 0u);
}

void free_keys(CpuContext& ctx, u32 c) {
    const u32 list = get(c, vec2_curve::keys);
    if (list == 0) return;
    if (const u32 first = get(list, vec2_keys::first)) {
        free_after(ctx, first);
        gcall<entry::cxx_operator_delete>(ctx, first);
    }
    gcall<entry::cxx_operator_delete>(ctx, list);
    set(c, vec2_curve::keys, 0u);
}

void free_values(CpuContext& ctx, u32 c) {
    if (const u32 v = get(c, vec2_curve::values)) gcall<entry::cxx_operator_delete_array>(ctx, v);
    set(c, vec2_curve::values, 0u);
}

// Whether `bytes` more fit in the record; a curve that would read past it is refused (said once).
bool fits(CpuContext& ctx, u32 s, u64 bytes) {
    if (bytes <= stream_record_left(ctx, s)) return true;
    static LogOnce said;
    if (!said) log_printf("ui vec2 curve: the record ends before the %llu bytes it names; the curve is not read", (unsigned long long)bytes);
    said = true;
    return false;
}
bool take_word(CpuContext& ctx, u32 s, u32& out) {
    if (!fits(ctx, s, 4)) return false;
    out = stream_word(ctx, s);
    return true;
}
}  // namespace

// a0 result pair, a1 curve, f12 t: the curve's value at t in the pair; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(vec2_curve_eval) {
    const u32 out = ctx.a0(), c = ctx.a1();
    const float t = ctx.getf(12);
    const u32 list = get(c, vec2_curve::keys);
    if (list != 0 && get(list, vec2_keys::first) != 0) {
        ctx.v0() = put(out, keys_eval(list, t));
        return;
    }
    // Without keys the table alone answers.
    const u32 r = gcall<entry::vec2_table_sample>(ctx, out, c, t);
    ctx.v0() = r;
}

// a0 result pair, a1 curve, f12 t: the table's value at t; an empty table gives (0, 0). v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(vec2_table_sample) { ctx.v0() = put(ctx.a0(), table_sample(ctx.a1(), ctx.getf(12))); }

// a0 curve, a1 stream: the curve becomes the table of the record at the stream; its keys go and
// its parameter range stays. A record that names more than it holds leaves the curve as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(vec2_curve_load) {
    const u32 c = ctx.a0(), s = ctx.a1();
    u32 w = 0;
    if (!take_word(ctx, s, w)) return;
    if (w <= FORMAT_EXTRA_KEY) {
        u32 n = w;
        if (w >= FIRST_FORMAT && !take_word(ctx, s, n)) return;
        const u64 skip = (u64)n * OLD_KEY_BYTES + (w == FORMAT_EXTRA_KEY ? OLD_KEY_BYTES : 0u);
        if (!fits(ctx, s, skip)) return;
        // A stream's skip moves at most a word's worth; what fits the record fits that.
        if (skip != 0) gcall_virtual(ctx, s, stream_slot::skip, (u32)skip);
    } else {
        u32 ignored = 0;
        if (!take_word(ctx, s, ignored)) return;
    }
    u32 count = 0;
    if (!take_word(ctx, s, count)) return;
    if (!fits(ctx, s, (u64)count * SAMPLE_BYTES)) return;
    free_keys(ctx, c);
    free_values(ctx, c);
    const u32 v = count != 0 ? gcall<entry::cxx_operator_new_array>(ctx, count * SAMPLE_BYTES) : 0u;
    for (u32 i = 0; i < count && v != 0; ++i) gcall<entry::stream_read_vec2>(ctx, s, v + SAMPLE_BYTES * i);
    set(c, vec2_curve::values, v);
    set(c, vec2_curve::count, v != 0 ? count : 0u);
}

// a0 curve: its samples and its whole key list freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(vec2_curve_clear) {
    const u32 c = ctx.a0();
    free_values(ctx, c);
    free_keys(ctx, c);
}

// a0 key: every key after it freed (the key itself stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(vec2_keys_free) { free_after(ctx, ctx.a0()); }
