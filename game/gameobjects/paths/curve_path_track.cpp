// The curve path track (type 64): a path track with a flag word, an owned float curve (flat at
// construction, clamped below) and two floats, listed in its own table. Construction, the
// destructors, the loader's factory, the record (versions 0 to 2), the kind test and the file's
// statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/resources/entries.h"
#include "game/resources/util/table_curves.h"
#include "game/render/entries.h"

namespace {
constexpr u32 SAVE_VERSION = 2;
constexpr u32 KEY_LIMIT = 0x100000;  // far above any curve the game builds
// A version-0 record's pair list: two floats each.
constexpr u32 PAIR_SIZE = 8;

u32 table() { return entry::curve_path_table; }

// Clamps the keys between the phantom ends by the list's limits.
void clamp_inner_keys(CpuContext& ctx, u32 list) {
    const u32 flags = get(list, float_key_list::flags);
    u32 count = 0;
    LoopBound bound("curve path keys", KEY_LIMIT);
    for (u32 k = get(list, float_key_list::first); k != 0; k = get(k, float_key::next)) bound.step(), ++count;
    if (count < 4) return;
    u32 k = get(get(list, float_key_list::first), float_key::next);
    for (u32 i = 1; i + 1 < count; ++i, k = get(k, float_key::next)) {
        if (flags & float_key_list::clamp_below)
            gcall<entry::float_store_max>(ctx, 0u, float_key::value.at(k), get(list, float_key_list::min));
        if (flags & float_key_list::clamp_above)
            gcall<entry::float_store_min>(ctx, 0u, float_key::value.at(k), get(list, float_key_list::max));
    }
}
}  // namespace

u32 path_curve_new(CpuContext& ctx, float t1) {
    const u32 c = gcall<entry::cxx_operator_new>(ctx, table_curve::size);
    table_curve_init(c, t1);
    return c;
}

void path_curve_free(CpuContext& ctx, u32 c) {
    if (c == 0) return;
    gcall<entry::node_list_free>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

u32 path_flat_curve(CpuContext& ctx, float value, float last_key, float upper_limit) {
    const u32 c = gcall<entry::cxx_operator_new>(ctx, table_curve::size);
    set(c, table_curve::keys, 0u);
    set(c, table_curve::count, 0u);
    set(c, table_curve::values, 0u);
    gcall<entry::float_curve_make_linear>(ctx, c, cptrack::CURVE_SAMPLES, value, value, 0.0f, last_key);
    if (const u32 list = get(c, table_curve::keys)) {
        set(list, float_key_list::flags, (get(list, float_key_list::flags) | float_key_list::clamp_below) & ~float_key_list::clamp_above);
        set(list, float_key_list::max, upper_limit);
        set(list, float_key_list::min, 0.0f);
        clamp_inner_keys(ctx, list);
        gcall<entry::float_keylist_extrapolate_ends>(ctx, c);
        gcall<entry::float_slot_refresh>(ctx, c);
    }
    return c;
}

namespace {

void free_curve(CpuContext& ctx, u32 t) {
    path_curve_free(ctx, get(t, cptrack::curve));
    set(t, cptrack::curve, 0u);
}

void construct(CpuContext& ctx, u32 t, u32 id) {
    path_track_construct(ctx, t, id);
    set(t, oroot::vtable, entry::curve_path_vtable);
    set(t, pathtrack::path_vtable, entry::curve_path_path_vtable);
    set(t, pnode::type, cptrack::TYPE_ID);
    set(t, cptrack::flags, 0u);
    set(t, cptrack::curve, 0u);
    set(t, cptrack::param_a, 0.0f);
    set(t, cptrack::param_b, 0.0f);
    set(t, cptrack::curve,
        path_flat_curve(ctx, entry::curve_path_flat_value.get(), entry::curve_path_last_key.get(), entry::curve_path_upper_limit.get()));
    gcall<entry::curve_path_table_insert>(ctx, table(), t);
}

void destroy(CpuContext& ctx, u32 t, bool free_it) {
    set(t, oroot::vtable, entry::curve_path_vtable);
    set(t, pathtrack::path_vtable, entry::curve_path_path_vtable);
    free_curve(ctx, t);
    gcall<entry::curve_path_table_remove>(ctx, table(), t);
    path_track_teardown(ctx, t);
    if (free_it) gcall<entry::cxx_operator_delete>(ctx, t);
}

// The pairs of an old record are read and dropped; their count is bounded by the record's
// remaining bytes (64-bit arithmetic) and the list stops where the stream ends.
void skip_pairs(CpuContext& ctx, u32 s) {
    const u32 claimed = stream_word(ctx, s);
    const u64 fits = (u64)stream_bytes_left(s) / PAIR_SIZE;
    const u32 n = (u64)claimed <= fits ? claimed : (u32)fits;
    GuestFrame frame(ctx, PAIR_SIZE);
    for (u32 i = 0; i < n; ++i) {
        const u32 before = get(s, stream_base::transferred);
        gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
        gcall<entry::stream_read_u32>(ctx, s, frame.at(4));
        if (get(s, stream_base::transferred) - before != PAIR_SIZE) break;
    }
}

void load(CpuContext& ctx, u32 t, u32 s) {
    const u32 version = stream_word(ctx, s);
    gcall<entry::path_track_load>(ctx, t, s);
    if (version >= 3) return;
    gcall<entry::stream_read_u32>(ctx, s, cptrack::flags.at(t));
    if (version < 2) set(t, cptrack::flags, get(t, cptrack::flags) & ~cptrack::OLD_RECORD_CLEARS);
    free_curve(ctx, t);
    const u32 c = path_curve_new(ctx, entry::curve_path_loaded_t1.get());
    gcall<entry::float_curve_read>(ctx, c, s);
    set(t, cptrack::curve, c);
    gcall<entry::stream_read_u32>(ctx, s, cptrack::param_a.at(t));
    if (version >= 1) gcall<entry::stream_read_u32>(ctx, s, cptrack::param_b.at(t));
    else skip_pairs(ctx, s);
}

void save(CpuContext& ctx, u32 t, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::path_track_save>(ctx, t, s);
    gcall<entry::stream_write_u32>(ctx, s, get(t, cptrack::flags));
    gcall<entry::float_curve_write>(ctx, get(t, cptrack::curve), s, 1u, 0u);
    gcall<entry::stream_write_f32>(ctx, s, get(t, cptrack::param_a));
    gcall<entry::stream_write_f32>(ctx, s, get(t, cptrack::param_b));
}
}  // namespace

// a0 track, a1 id.
GUEST_REGION(curve_path_ctor, 0x08871828, 0x08871940, 0x08871954, 0x0887196C) {
    using L = curve_path_ctor_label;
    switch (const L at = GUEST_LABEL(curve_path_ctor)) {
    case L::at_08871828:
        construct(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the curve's set-up and the table insertion: the registers there are not known.
    case L::at_08871940:
    case L::at_08871954:
    case L::at_0887196C:
        label_fatal(ctx, at);
    }
}

// a0 track.
GUEST_REGION(curve_path_dtor, 0x088719D8, 0x08871A10) {
    using L = curve_path_dtor_label;
    switch (const L at = GUEST_LABEL(curve_path_dtor)) {
    case L::at_088719D8:
        destroy(ctx, ctx.a0(), false);
        break;
    case L::at_08871A10:  // after the curve: where the track is kept is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(curve_path_delete, 0x08871A50, 0x08871A88) {
    using L = curve_path_delete_label;
    switch (const L at = GUEST_LABEL(curve_path_delete)) {
    case L::at_08871A50:
        destroy(ctx, ctx.a0(), true);
        break;
    case L::at_08871A88:
        label_fatal(ctx, at);
    }
}

// a0 id, a1 the loader's argument, handed to the new track's record reader.
GUEST_REGION(curve_path_create, 0x08871AD0, 0x08871B14) {
    using L = curve_path_create_label;
    switch (const L at = GUEST_LABEL(curve_path_create)) {
    case L::at_08871AD0: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 t = gcall<entry::cxx_operator_new>(ctx, cptrack::size);
        construct(ctx, t, id);
        gcall_virtual(ctx, t, path_slot::read_stream, arg);
        break;
    }
    case L::at_08871B14:  // after the allocation: which register holds the track is not known
        label_fatal(ctx, at);
    }
}

// a0 track, a1 stream: the path track's record, then versions 0 to 2 of the own fields.
GUEST_REGION(curve_path_load, 0x08871B40, 0x08871B88, 0x08871BB4, 0x08871BC0) {
    using L = curve_path_load_label;
    switch (const L at = GUEST_LABEL(curve_path_load)) {
    case L::at_08871B40:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08871B88:
    case L::at_08871BB4:
    case L::at_08871BC0:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 stream: version 2.
GUEST_FUNCTION(curve_path_save, 0x08871C94) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 track, a1 type (low 16 bits).
GUEST_FUNCTION(curve_path_is_kind, 0x08871D10) {
    const u32 type = ctx.a1() & 0xFFFFu;
    ctx.v0() = type == cptrack::TYPE_ID || type == pathtrack::TYPE_ID || type == pnode::TYPE_ID ? 1u : 0u;
}

// The colour copies and the track table.
GUEST_STATIC_INIT(curve_path_file_init, 0x08871D48, 0x08871F00, 0x08871F20, 0x08871E8C, 0x08871EC4) {
    if (construct) store_scaled_colours(entry::curve_path_colours, entry::curve_path_colour_scale);
    path_file_statics<entry::curve_path_table_init>(ctx, construct, table());
}
