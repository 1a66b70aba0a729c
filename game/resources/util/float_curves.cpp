// FloatCurve: evaluation through the key list (Catmull-Rom between keys, linear next to the
// ends), sampling and integrating the table, and the curve's stream form.
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/util/table_curves.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 MODE_KEY_LIST = 0, MODE_BAKED = 1;

u32 key_list_first(u32 curve) {
    const u32 holder = get(curve, table_curve::keys);
    return holder != 0 ? get(holder, float_key_list::first) : 0u;
}

// The keys from the first, in order (a corrupt chain that loops ends the run).
std::vector<u32> key_nodes(u32 first) {
    std::vector<u32> nodes;
    LoopBound bound("float curve keys", 0x100000);
    for (u32 k = first; k != 0; k = get(k, float_key::next)) {
        bound.step();
        nodes.push_back(k);
    }
    return nodes;
}

float stored_max(CpuContext& ctx, float value, float floor) {
    GuestFrame frame(ctx, 4);
    wrf(frame.at(0), value);
    gcall<entry::float_store_max>(ctx, 0u, frame.at(0), floor);
    return rdf(frame.at(0));
}
float stored_min(CpuContext& ctx, float value, float ceiling) {
    GuestFrame frame(ctx, 4);
    wrf(frame.at(0), value);
    gcall<entry::float_store_min>(ctx, 0u, frame.at(0), ceiling);
    return rdf(frame.at(0));
}

float table_sample(u32 curve, float t) {
    const u32 count = get(curve, table_curve::count), values = get(curve, table_curve::values);
    // An empty table has no sample to give; 0 stands for it.
    if (count == 0) return 0.0f;
    const i32 n = (i32)(count - 1);
    const float t0 = get(curve, table_curve::t0), t1 = get(curve, table_curve::t1);
    const float f = i32_to_f32(n) * ((t - t0) / (t1 - t0));
    const i32 i = f32_to_i32(f);
    if (i < 0) return rdf(values);
    if (i < n) {
        const float r = f - i32_to_f32(i);
        return (1.0f - r) * rdf(values + 4u * (u32)i) + r * rdf(values + 4u * (u32)i + 4u);
    }
    return rdf(values + 4u * (u32)n);
}

float curve_eval(CpuContext& ctx, u32 curve, float t) {
    const u32 holder = get(curve, table_curve::keys);
    const u32 first = key_list_first(curve);
    if (first == 0) return table_sample(curve, t);
    u32 k = first;
    LoopBound bound("float curve segment", 0x100000);
    for (u32 n = get(k, float_key::next); n != 0 && t > get(n, float_key::time); n = get(k, float_key::next)) {
        bound.step();
        k = n;
    }
    const u32 n = get(k, float_key::next);
    if (n == 0) return get(k, float_key::value);
    const float p1 = get(k, float_key::value), p2 = get(n, float_key::value);
    const float s = (t - get(k, float_key::time)) / (get(n, float_key::time) - get(k, float_key::time));
    const u32 before = get(k, float_key::prev), after = get(n, float_key::next);
    if (before == 0 || after == 0) return (1.0f - s) * p1 + s * p2;
    const float p0 = get(before, float_key::value), p3 = get(after, float_key::value);
    const float k3 = entry::float_curve_k3.get(), k5 = entry::float_curve_k5.get();
    const float k4 = entry::float_curve_k4.get(), half = entry::float_curve_half.get();
    // The guest forms the products in exactly this grouping; keeping it keeps the bits.
    const float cube = ((k3 * p1 - k3 * p2) + p3) - p0;
    const float square = ((k4 * p2 + (p0 + p0)) - k5 * p1) - p3;
    const float line = p2 - p0;
    const float s2 = s * s, s3 = s2 * s;
    float value = ((cube * s3 + square * s2) + line * s) * half + p1;
    const u32 flags = get(holder, float_key_list::flags);
    if (flags & float_key_list::clamp_below) value = stored_max(ctx, value, get(holder, float_key_list::min));
    if (flags & float_key_list::clamp_above) value = stored_min(ctx, value, get(holder, float_key_list::max));
    return value;
}

float table_integral(u32 curve, float x) {
    const u32 count = get(curve, table_curve::count), values = get(curve, table_curve::values);
    const float t0 = get(curve, table_curve::t0), t1 = get(curve, table_curve::t1);
    if (count == 0) return 0.0f;
    if (count == 1) return (x - t0) * rdf(values);
    const float step = (t1 - t0) / u32_to_f32(count - 1);
    float sum = 0.0f;
    for (u32 b = 1; b < count; ++b) {
        const float p = u32_to_f32(b) * step + t0;
        const float a = rdf(values + 4u * (b - 1)), c = rdf(values + 4u * b);
        if (x >= p) {
            sum += step * (a + c) * 0.5f;
            continue;
        }
        // The last, partial interval: the line between the two samples, integrated up to x. The
        // slope is measured against the sample spacing, so any domain gives the true area.
        const float dx = x - (p - step);
        return sum + (a + 0.5f * (c - a) * (dx / step)) * dx;
    }
    return sum;
}

void write_u32(CpuContext& ctx, u32 s, u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); }
void write_f32(CpuContext& ctx, u32 s, float v) { gcall<entry::stream_write_f32>(ctx, s, v); }

void curve_write(CpuContext& ctx, u32 curve, u32 s, bool bake, bool integral) {
    const u32 holder = get(curve, table_curve::keys), first = key_list_first(curve);
    const u32 count = get(curve, table_curve::count), values = get(curve, table_curve::values);
    const float t0 = get(curve, table_curve::t0), t1 = get(curve, table_curve::t1);
    const std::vector<u32> keys = key_nodes(first);
    write_u32(ctx, s, CURVE_STREAM_CURRENT);
    if (!bake) {
        write_u32(ctx, s, MODE_KEY_LIST);
        write_u32(ctx, s, (u32)keys.size());
        for (u32 k : keys) {
            write_f32(ctx, s, get(k, float_key::value));
            write_f32(ctx, s, get(k, float_key::time));
        }
        write_f32(ctx, s, holder != 0 ? get(holder, float_key_list::min) : 0.0f);
        write_f32(ctx, s, holder != 0 ? get(holder, float_key_list::max) : 0.0f);
        write_u32(ctx, s, holder != 0 ? get(holder, float_key_list::flags) : 0u);
        write_u32(ctx, s, count);
        write_f32(ctx, s, t0);
        write_f32(ctx, s, t1);
        return;
    }
    write_u32(ctx, s, MODE_BAKED);
    bool constant = true;
    float c = 0.0f;
    if (first != 0) {
        c = curve_eval(ctx, curve, t0);
        for (u32 k : keys) constant = constant && get(k, float_key::value) == c;
    } else {
        for (u32 i = 1; i < count; ++i) constant = constant && rdf(values + 4u * i) == rdf(values);
    }
    if (constant && !integral) {
        write_u32(ctx, s, 1u);
        write_f32(ctx, s, first != 0 ? c : table_sample(curve, t0));
    } else if (constant) {
        write_u32(ctx, s, 2u);
        write_f32(ctx, s, gcall_f<entry::float_table_integral>(ctx, curve, t0));
        write_f32(ctx, s, gcall_f<entry::float_table_integral>(ctx, curve, t1));
    } else if (keys.size() == 4 && !integral) {
        write_u32(ctx, s, 2u);
        write_f32(ctx, s, curve_eval(ctx, curve, t0));
        write_f32(ctx, s, curve_eval(ctx, curve, t1));
    } else {
        write_u32(ctx, s, count);
        for (u32 i = 0; i < count; ++i) {
            if (!integral) {
                write_f32(ctx, s, rdf(values + 4u * i));
                continue;
            }
            const float u = u32_to_f32(i) / u32_to_f32(count - 1);
            const float x = u <= 0.0f ? t0 : u >= 1.0f ? t1 : t1 * u + (1.0f - u) * t0;
            write_f32(ctx, s, gcall_f<entry::float_table_integral>(ctx, curve, x));
        }
    }
}

void key_list_delete(CpuContext& ctx, u32 curve) {
    const u32 holder = get(curve, table_curve::keys);
    if (holder != 0) {
        curve_key_chain_delete(ctx, get(holder, float_key_list::first), float_key::next.offset);
        gcall<entry::cxx_operator_delete>(ctx, holder);
    }
    set(curve, table_curve::keys, 0u);
}

// Skips the keys of a record older than the baked layout whose first word `w` was read already.
bool skip_legacy_keys(CpuContext& ctx, u32 s, u32 w, u32 key_size) {
    const u32 keys = w < CURVE_STREAM_V0 ? w : stream_word(ctx, s);
    if (keys > table_curve::MAX_STREAM_COUNT) return false;
    const u32 skip = keys * key_size + (w == CURVE_STREAM_V1 ? 12u : 0u);
    if (skip != 0) gcall_virtual(ctx, s, stream_slot::skip, skip);
    return true;
}

u32 new_zeroed(CpuContext& ctx, u32 bytes) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, bytes);
    guest_fill(p, 0, bytes);
    return p;
}

// The key-list form that the writer produces without baking: the keys rebuild the list (with
// its clamp fields), and the table of `count` samples over [t0, t1] is sampled from it again,
// as a table refresh would. A key count beyond what a curve may hold reads nothing more.
void key_form_read(CpuContext& ctx, u32 curve, u32 s) {
    const u32 n = stream_word(ctx, s);
    if (n > table_curve::MAX_STREAM_COUNT) return;
    const u32 holder = new_zeroed(ctx, float_key_list::size);
    set(curve, table_curve::keys, holder);
    u32 last = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 k = new_zeroed(ctx, float_key::size);
        gcall<entry::stream_read_u32>(ctx, s, float_key::value.at(k));
        gcall<entry::stream_read_u32>(ctx, s, float_key::time.at(k));
        set(k, float_key::prev, last);
        if (last != 0)
            set(last, float_key::next, k);
        else
            set(holder, float_key_list::first, k);
        last = k;
    }
    gcall<entry::stream_read_u32>(ctx, s, float_key_list::min.at(holder));
    gcall<entry::stream_read_u32>(ctx, s, float_key_list::max.at(holder));
    gcall<entry::stream_read_u32>(ctx, s, float_key_list::flags.at(holder));
    const u32 count = stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, table_curve::t0.at(curve));
    gcall<entry::stream_read_u32>(ctx, s, table_curve::t1.at(curve));
    if (count > table_curve::MAX_STREAM_COUNT) return;
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, 4u * count);
    set(curve, table_curve::count, count);
    set(curve, table_curve::values, values);
    const float t0 = get(curve, table_curve::t0), t1 = get(curve, table_curve::t1);
    for (u32 i = 0; i < count; ++i) {
        float x = 0.0f;
        if (count > 1) {
            const float u = u32_to_f32(i) / u32_to_f32(count - 1);
            x = u <= 0.0f ? t0 : u >= 1.0f ? t1 : t1 * u + (1.0f - u) * t0;
        }
        wrf(values + 4u * i, curve_eval(ctx, curve, x));
    }
}

void curve_read(CpuContext& ctx, u32 curve, u32 s) {
    if (const u32 old = get(curve, table_curve::values)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(curve, table_curve::values, 0u);
    key_list_delete(ctx, curve);
    set(curve, table_curve::count, 0u);
    const u32 w = stream_word(ctx, s);
    if (w >= CURVE_STREAM_BAKED) {
        if (stream_word(ctx, s) == MODE_KEY_LIST) return key_form_read(ctx, curve, s);
    } else if (!skip_legacy_keys(ctx, s, w, 8u)) {
        return;
    }
    const u32 count = stream_word(ctx, s);
    if (count > table_curve::MAX_STREAM_COUNT) return;
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, 4u * count);
    set(curve, table_curve::count, count);
    set(curve, table_curve::values, values);
    for (u32 i = 0; i < count; ++i) gcall<entry::stream_read_u32>(ctx, s, values + 4u * i);
}
}  // namespace

bool curve_stream_skip_header(CpuContext& ctx, u32 s, u32 key_size) {
    const u32 w = stream_word(ctx, s);
    if (w >= CURVE_STREAM_BAKED) {
        stream_word(ctx, s);  // the mode word: these readers take the table that follows
        return true;
    }
    return skip_legacy_keys(ctx, s, w, key_size);
}

void curve_key_chain_delete(CpuContext& ctx, u32 first, u32 next_offset) {
    std::vector<u32> nodes;
    LoopBound bound("curve key chain", 0x100000);
    for (u32 k = first; k != 0; k = rd32(k + next_offset)) {
        bound.step();
        nodes.push_back(k);
    }
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) gcall<entry::cxx_operator_delete>(ctx, *it);
}

// a0 curve, f12 t: f0 = the curve's value at t.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_curve_eval) { ctx.setf(0, curve_eval(ctx, ctx.a0(), ctx.getf(12))); }
// a0 curve, f12 t: f0 = the table's value at t (0 for an empty table).
GUEST_FUNCTION_ENTRY_UNKNOWN(float_table_sample) { ctx.setf(0, table_sample(ctx.a0(), ctx.getf(12))); }
// a0 curve, f12 x: f0 = the table's area from t0 to x.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_table_integral) { ctx.setf(0, table_integral(ctx.a0(), ctx.getf(12))); }
// a0 curve, a1 stream, a2 bake (low byte), a3 integral (low byte).
GUEST_ENTRY_RULE(float_curve_write, call curve_event_write 4, call curve_event_write -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(float_curve_write) {
    curve_write(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, (ctx.a3() & 0xFFu) != 0);
}
// a0 curve, a1 stream: the curve's keys and table are replaced by the stream's (a record in the
// key-list form brings its keys, clamp fields and domain too).
GUEST_FUNCTION_ENTRY_UNKNOWN(float_curve_read) { curve_read(ctx, ctx.a0(), ctx.a1()); }
