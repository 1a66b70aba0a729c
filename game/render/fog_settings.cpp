// Fog settings of the 3D scene: a block of globals (enabled byte, colour, near and far with the
// derived inverse range, per-view density and limit) plus an optional fog curve that is built and
// freed here. The render device reads the block itself; every setter only stores and then runs
// the device's settings hook. The key-list helpers the curve builder uses live here as well.
#include "game/libcxx/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/engine/fog_settings.h"
#include "game/resources/util/entries.h"
#include "game/render/shapes.h"
#include "game/math/curve_records.h"
#include "game/toolkit/toolkit.h"

namespace {
// Slots of the per-view arrays (the densities of the fog settings record, the limits at
// fog_view_limits).
constexpr u32 FOG_VIEWS = 4;
constexpr u32 FOG_CURVE_SAMPLES = 2;

void settings_changed(CpuContext& ctx) { gcall<entry::gfx_fog_changed_hook>(ctx); }

// The slot of the current view in a per-view array, or 0 when the view index does not name one
// of the four slots (the store is then skipped).
u32 view_slot(u32 base) {
    const u32 v = entry::view_index.get();
    return v < FOG_VIEWS ? base + 4u * v : 0u;
}

void update_inverse_range() {
    const float k = entry::fog_range_scale.get();
    const float d = entry::fog_far.get() - entry::fog_near.get();
    // A NaN difference divides as well; only an exact zero keeps the plain scale.
    entry::fog_inverse_range.set(d != 0.0f || d != d ? k / d : k);
}

u32 new_zeroed(CpuContext& ctx, u32 bytes) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, bytes);
    guest_fill(p, 0, bytes);
    return p;
}

// Frees every key of a curve and its list header; the curve then has no keys.
void free_keys(CpuContext& ctx, u32 curve) {
    const u32 header = get(curve, table_curve::keys);
    if (header == 0) return;
    LoopBound bound("fog curve keys", 0x100000);
    for (u32 k = get(header, float_key_list::first); k != 0;) {
        bound.step();
        const u32 next = get(k, float_key::next);
        gcall<entry::cxx_operator_delete>(ctx, k);
        k = next;
    }
    gcall<entry::cxx_operator_delete>(ctx, header);
    set(curve, table_curve::keys, 0u);
}

void free_samples(CpuContext& ctx, u32 curve) {
    if (const u32 s = get(curve, table_curve::values)) gcall<entry::cxx_operator_delete_array>(ctx, s);
    set(curve, table_curve::values, 0u);
}

float curve_value(CpuContext& ctx, u32 curve, float at) { return gcall_f<entry::float_curve_eval>(ctx, curve, at); }

float sample_position(float t, float start, float end) {
    const float span = entry::fog_sample_span.get();
    if (t <= 0.0f) return start;
    if (t >= span) return end;
    return t * end + (span - t) * start;
}

void insert_key(CpuContext& ctx, u32 curve, float value, float key) {
    gcall<entry::float_keylist_insert>(ctx, curve, value, key);
}

// The user's extra key joins the current curve and both phantom ends follow it.
void add_extra_key(CpuContext& ctx, u32 curve) {
    insert_key(ctx, curve, entry::fog_extra_value.get(), entry::fog_extra_key.get());
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
}

void curve_free(CpuContext& ctx) {
    const u32 curve = entry::fog_curve.get();
    if (curve == 0) return;
    free_samples(ctx, curve);
    free_keys(ctx, curve);
    gcall<entry::cxx_operator_delete>(ctx, curve);
    entry::fog_curve.set(0u);
}

// A new curve over [0, span] through (−A, −span), (0, 0), (A, span), (2A, 2·span), baked into
// two samples, then with the extra key added.
void curve_build(CpuContext& ctx) {
    const float a = rdf(entry::fog_settings + fog::density_of(0));
    const float span = entry::fog_curve_span.get();
    const u32 curve = gcall<entry::cxx_operator_new>(ctx, table_curve::size);
    set(curve, table_curve::keys, new_zeroed(ctx, float_key_list::size));
    set(curve, table_curve::count, FOG_CURVE_SAMPLES);
    set(curve, table_curve::values, gcall<entry::cxx_operator_new_array>(ctx, 4u * FOG_CURVE_SAMPLES));
    set(curve, table_curve::t0, 0.0f);
    set(curve, table_curve::t1, span);
    insert_key(ctx, curve, -a, -span);
    insert_key(ctx, curve, 0.0f, 0.0f);
    insert_key(ctx, curve, a, span);
    insert_key(ctx, curve, a + a, span + span);
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
    const u32 n = get(curve, table_curve::count), s = get(curve, table_curve::values);
    if (n == 1) {
        wrf(s, curve_value(ctx, curve, 0.0f));
    } else {
        for (u32 i = 0; i < n; ++i) {
            const float t = u32_to_f32(i) * span / u32_to_f32(n - 1);
            wrf(s + 4u * i, curve_value(ctx, curve, sample_position(t, get(curve, table_curve::t0), get(curve, table_curve::t1))));
        }
    }
    entry::fog_curve.set(curve);
    add_extra_key(ctx, curve);
}
}  // namespace

// a0 = address of a FloatCurve; sets the phantom first and last keys so that they continue the
// line through their two inner neighbours. A list of fewer than three keys has no such pair and
// is left as it is. f0 = the last key's new value (0 when nothing changed).
GUEST_FUNCTION(float_keylist_extrapolate_ends, 0x08BA935C) {
    ctx.setf(0, 0.0f);
    const u32 header = get(ctx.a0(), table_curve::keys);
    if (header == 0) return;
    const u32 first = get(header, float_key_list::first);
    const u32 second = first != 0 ? get(first, float_key::next) : 0u;
    const u32 third = second != 0 ? get(second, float_key::next) : 0u;
    if (third == 0) return;
    set(first, float_key::value, 2.0f * get(second, float_key::value) - get(third, float_key::value));
    u32 last = third;
    LoopBound bound("float key list end", 0x100000);
    for (u32 n = get(last, float_key::next); n != 0; n = get(last, float_key::next)) {
        bound.step();
        last = n;
    }
    const u32 prev = get(last, float_key::prev);
    const u32 before = get(prev, float_key::prev);
    const float end = 2.0f * get(prev, float_key::value) - get(before, float_key::value);
    set(last, float_key::value, end);
    ctx.setf(0, end);
}

// a0 = curve, f12 = value, f13 = key. The new key goes after every key whose key is not above its
// own (the first key of a list stays first); the list header is made on first use.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_keylist_insert) {
    const u32 curve = ctx.a0();
    const float value = ctx.getf(12), key = ctx.getf(13);
    u32 header = get(curve, table_curve::keys);
    if (header == 0) {
        header = new_zeroed(ctx, float_key_list::size);
        set(curve, table_curve::keys, header);
    }
    const u32 node = new_zeroed(ctx, float_key::size);
    set(node, float_key::value, value);
    set(node, float_key::time, key);
    u32 cursor = get(header, float_key_list::first);
    if (cursor == 0) {
        set(header, float_key_list::first, node);
        return;
    }
    LoopBound bound("float key insert", 0x100000);
    for (u32 n = get(cursor, float_key::next); n != 0 && key >= get(n, float_key::time); n = get(cursor, float_key::next)) {
        bound.step();
        cursor = n;
    }
    const u32 after = get(cursor, float_key::next);
    set(node, float_key::next, after);
    set(node, float_key::prev, cursor);
    if (after != 0) set(after, float_key::prev, node);
    set(cursor, float_key::next, node);
}

// a0 = curve, a1 = sample count, f12/f13 = values a and b, f14/f15 = keys k and l: the curve
// becomes the straight line from (k, a) to (l, b), with one extra key continuing it past each end,
// and its table is sampled again.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_curve_make_linear) {
    const u32 curve = ctx.a0(), count = ctx.a1();
    const float a = ctx.getf(12), b = ctx.getf(13), k = ctx.getf(14), l = ctx.getf(15);
    free_samples(ctx, curve);
    free_keys(ctx, curve);
    set(curve, table_curve::keys, new_zeroed(ctx, float_key_list::size));
    set(curve, table_curve::count, count);
    set(curve, table_curve::t0, k);
    set(curve, table_curve::t1, l);
    set(curve, table_curve::values, gcall<entry::cxx_operator_new_array>(ctx, 4u * count));
    insert_key(ctx, curve, 2.0f * a - b, 2.0f * k - l);
    insert_key(ctx, curve, a, k);
    insert_key(ctx, curve, b, l);
    insert_key(ctx, curve, 2.0f * b - a, 2.0f * l - k);
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
    gcall<entry::float_slot_refresh>(ctx, curve);
}

// a0 = enabled byte.
GUEST_FUNCTION(fog_set_enabled, 0x088FEF00) {
    set(entry::fog_settings, fog::on, (u8)ctx.a0());
    settings_changed(ctx);
}

// a0 = three floats red, green, blue.
GUEST_FUNCTION(fog_set_colour_from_vector, 0x088FEF20) {
    const u32 v = ctx.a0();
    gcall<entry::fog_set_colour>(ctx, get(v, rgbf::r), get(v, rgbf::g), get(v, rgbf::b));
}

// f12..f14 = red, green, blue; the alpha slot is always cleared.
GUEST_FUNCTION(fog_set_colour, 0x088FEF48) {
    const u32 c = entry::fog_colour;
    set(c, rgbaf::r, ctx.getf(12));
    set(c, rgbaf::g, ctx.getf(13));
    set(c, rgbaf::b, ctx.getf(14));
    set(c, rgbaf::a, 0.0f);
    settings_changed(ctx);
}

GUEST_FUNCTION(fog_set_near, 0x088FF0F0) {
    entry::fog_near.set(ctx.getf(12));
    update_inverse_range();
    settings_changed(ctx);
}

GUEST_FUNCTION(fog_set_far, 0x088FF110) {
    entry::fog_far.set(ctx.getf(12));
    update_inverse_range();
    settings_changed(ctx);
}

GUEST_FUNCTION(fog_update_inverse_range, 0x088FF1D0) {
    update_inverse_range();
    settings_changed(ctx);
}

// f12 = density of the current view.
GUEST_FUNCTION(fog_set_view_density, 0x088FF130) {
    if (const u32 slot = view_slot(entry::fog_settings + fog::DENSITY)) wrf(slot, ctx.getf(12));
    settings_changed(ctx);
}

// f12 = limit of the current view, kept within 0 .. the image's maximum.
GUEST_FUNCTION(fog_set_view_limit, 0x088FF164) {
    const float x = ctx.getf(12), top = entry::fog_limit_max.get();
    const float v = x > top ? top : x < 0.0f ? 0.0f : x;
    if (const u32 slot = view_slot(entry::fog_view_limits)) wrf(slot, v);
    settings_changed(ctx);
}

// a0 = enabled byte: 1 builds the curve (once), 0 frees it; any other value rebuilds it.
GUEST_FUNCTION(fog_curve_set_enabled, 0x088FF234) {
    const u8 e = (u8)ctx.a0();
    entry::fog_curve_enabled.set(e);
    const bool exists = entry::fog_curve.get() != 0;
    if (e != (exists ? 1u : 0u)) {
        curve_free(ctx);
        if (e != 0) curve_build(ctx);
    }
    settings_changed(ctx);
}

// a0 = two floats: key, value of the extra key. An existing curve is rebuilt around it.
namespace fog_key_pair {
constexpr Field<float, 0> key;
constexpr Field<float, 4> value;
}  // namespace fog_key_pair

GUEST_FUNCTION(fog_curve_set_extra_key, 0x088FF5F8) {
    const u32 pair = ctx.a0();
    entry::fog_extra_key.set(get(pair, fog_key_pair::key));
    entry::fog_extra_value.set(get(pair, fog_key_pair::value));
    if (entry::fog_curve.get() != 0) {
        curve_free(ctx);
        const u32 curve = gcall<entry::cxx_operator_new>(ctx, table_curve::size);
        set(curve, table_curve::keys, 0u);
        set(curve, table_curve::count, 0u);
        set(curve, table_curve::values, 0u);
        gcall<entry::float_curve_make_linear>(ctx, curve, FOG_CURVE_SAMPLES, 0.0f, rdf(entry::fog_settings + fog::density_of(0)), 0.0f,
                                              entry::fog_curve_rebuild_span.get());
        entry::fog_curve.set(curve);
        add_extra_key(ctx, curve);
    }
    settings_changed(ctx);
}

// f12 = t, f13 = start key, f14 = end key; f0 = where the curve's bake samples for t.
GUEST_FUNCTION(fog_curve_sample_position, 0x088FF704) { ctx.setf(0, sample_position(ctx.getf(12), ctx.getf(13), ctx.getf(14))); }

GUEST_FUNCTION(fog_curve_free, 0x088FEE0C) { curve_free(ctx); }
GUEST_FUNCTION(fog_module_shutdown, 0x088FEEE4) { curve_free(ctx); }
GUEST_FUNCTION(fog_module_init, 0x088FEE04) {}

// Start-up: both extra-key words take the image's default.
GUEST_FUNCTION(fog_statics_init, 0x088FF748) {
    const float d = entry::fog_extra_default.get();
    entry::fog_extra_key.set(d);
    entry::fog_extra_value.set(d);
}
