// The trail beam node: its construction (from explicit values or from a definition's properties),
// copy and clone, its teardown, and the look of its two segment layers. The node's scale lives
// only in the record sizes and is read back against template B; colours of record B carry the
// beam's tint, with alpha always taken relative to the templates.
#include "game/gameplay/trail_beam.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/render/shapes.h"
#include "game/models/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
namespace tb = trail_beam;

constexpr u32 SCALE_HASH = 0xC3F1F774u;
constexpr u32 LENGTH_HASH = 0xBE0E3AE6u;
constexpr u32 COLOUR_HASH = 0xAF3EBDCCu;

void copy_words(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}
void put3(u32 at, float x, float y, float z) { vec3_put(at, Vec3{x, y, z}); }

// The fields every constructor starts from; `axis_z` is the query axis's z component.
void init_fields(u32 node, float axis_z) {
    set(node, tb::level, 0.0f);
    set(node, tb::flicker_timer, 0.0f);
    set(node, tb::hold_timer, 0.0f);
    set(node, tb::head, 0);
    set(node, tb::child_key, -1);
    set(node, tb::trail_mode, u8{0});
    set(node, tb::target_id, tb::NO_OBJECT);
    put3(node + tb::PREV_POSITION, 0.0f, 0.0f, 0.0f);
    copy_words(node + tb::PREV_ORIENTATION, entry::quat_identity, 4);
    put3(node + tb::QUERY_POSITION, 0.0f, 0.0f, 0.0f);
    put3(node + tb::QUERY_AXIS, 0.0f, 0.0f, axis_z);
    set(node, anode::vtable, entry::trail_beam_vtable);
}

void copy_templates(u32 node) {
    copy_words(node + tb::RECORD_A, entry::trail_beam_template_a, fxdef::size / 4);
    copy_words(node + tb::RECORD_B, entry::trail_beam_template_b, fxdef::size / 4);
    set(node, tb::view_byte, u8{255});
}

// A packed 0xAARRGGBB word as four floats (red, green, blue, alpha) in `out`, each byte times `scale`.
void unpack_colour(u32 out, u32 w, float scale) {
    const u32 bytes[4] = {(w >> 16) & 0xFFu, (w >> 8) & 0xFFu, w & 0xFFu, w >> 24};
    for (u32 k = 0; k < 4; ++k) wrf(out + 4 * k, u32_to_f32(bytes[k]) * scale);
}

// The tail every constructor shares: colour, scale, then a fresh ring.
void finish(CpuContext& ctx, u32 node, u32 colour, float scale) {
    gcall<entry::trail_beam_set_colour>(ctx, node, colour);
    gcall<entry::trail_beam_set_scale>(ctx, node, scale);
    gcall<entry::trail_beam_init_segments>(ctx, node);
}

u32 colour_byte(float v) {
    if (!(v >= 0.0f)) v = 0.0f;
    const float top = entry::trail_beam_colour_max.get();
    if (!(top >= v)) v = top;
    v *= entry::trail_beam_colour_range.get();
    const float r = entry::trail_beam_rounding.get();
    v = v > 0.0f ? v + r : v - r;
    return (u32)f32_to_i32(v);
}

void teardown(CpuContext& ctx, u32 node) {
    set(node, anode::vtable, entry::trail_beam_vtable);
    gcall<entry::trail_beam_release_segments>(ctx, node);
    set(node, anode::vtable, entry::animnode_vtable);
}
}  // namespace

// a0 = node memory, a1 = colour (four floats), a2 = attach id, a3 = child key, f12 = scale,
// f13 = length.
GUEST_FUNCTION(trail_beam_ctor, 0x089D030C) {
    const u32 node = ctx.a0(), colour = ctx.a1(), attach = ctx.a2();
    const i32 child = (i32)ctx.a3();
    const float scale = ctx.getf(12), len = ctx.getf(13);
    gcall<entry::animnode_construct>(ctx, node);
    const float rate = entry::trail_beam_initial_rate.get();
    init_fields(node, rate);
    set(node, tb::length, len);
    set(node, tb::rate, rate);
    set(node, tb::child_key, child);
    set(node, tb::box_flag, u8{0});
    set(node, tb::attach_id, attach);
    copy_templates(node);
    finish(ctx, node, colour, scale);
}

// a0 = node memory, a1 = definition (PropertyTable or 0), a2 = child key.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_ctor_from_props) {
    const u32 node = ctx.a0(), def = ctx.a1();
    const i32 child = (i32)ctx.a2();
    gcall<entry::animnode_construct>(ctx, node);
    const float rate = entry::trail_beam_props_initial_rate.get();
    init_fields(node, rate);
    set(node, tb::rate, rate);
    set(node, tb::child_key, child);
    set(node, tb::box_flag, u8{0});
    set(node, tb::attach_id, tb::NO_OBJECT);
    copy_templates(node);
    const float scale = gcall_f<entry::param_get_float>(ctx, def, SCALE_HASH, entry::trail_beam_scale_default.get()) *
                        entry::trail_beam_scale_factor.get();
    set(node, tb::length, gcall_f<entry::param_get_float>(ctx, def, LENGTH_HASH, rate));
    const u32 w = gcall<entry::param_get_word>(ctx, def, COLOUR_HASH, 0xFFFFFFFFu);
    GuestFrame frame(ctx, 16);
    unpack_colour(frame.at(0), w, entry::trail_beam_props_colour_scale.get());
    finish(ctx, node, frame.at(0), scale);
}

// a0 = node memory, a1 = source node. The copy starts without segments, in steady mode.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_copy_ctor) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::animnode_copy_construct>(ctx, node, src);
    init_fields(node, entry::trail_beam_copy_axis_z.get());
    set(node, tb::length, get(src, tb::length));
    set(node, tb::level, get(src, tb::level));
    set(node, tb::rate, get(src, tb::rate));
    set(node, tb::box_flag, get(src, tb::box_flag));
    set(node, tb::attach_id, get(src, tb::attach_id));
    copy_templates(node);
    const u32 w = gcall<entry::trail_beam_colour_word>(ctx, src);
    GuestFrame frame(ctx, 16);
    unpack_colour(frame.at(0), w, entry::trail_beam_copy_colour_scale.get());
    finish(ctx, node, frame.at(0), gcall_f<entry::trail_beam_get_scale>(ctx, src));
}

// a0 = node. An empty ring, and both records' bank indices resolved from their texture keys.
GUEST_ENTRY_RULE(trail_beam_init_segments, calls fxrec_resolve_bank_indices fxrec_resolve_bank_indices)
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_init_segments) {
    const u32 node = ctx.a0();
    const float z = entry::trail_beam_sample_z.get();
    for (u32 i = 0; i < tb::RING; ++i) {
        put3(tb::sample_position(node, i), 0.0f, 0.0f, 0.0f);
        put3(tb::sample_direction(node, i), 0.0f, 0.0f, z);
        wr32(tb::serial_a(node, i), 0);
        wr32(tb::serial_b(node, i), 0);
    }
    gcall<entry::fxrec_resolve_bank_indices>(ctx, node + tb::RECORD_A, 1u);
    gcall<entry::fxrec_resolve_bank_indices>(ctx, node + tb::RECORD_B, 1u);
}

// a0 = node, a1 = colour (four floats). Only record B is tinted; its alpha stays relative to
// the template's.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_set_colour) {
    const u32 node = ctx.a0(), c = ctx.a1();
    for (u32 k = 0; k < tb::COLOURS; ++k) {
        const u32 dst = tb::record_colour(node + tb::RECORD_B, k);
        const u32 tpl = tb::record_colour(entry::trail_beam_template_b, k);
        for (u32 i = 0; i < 3; ++i) wrf(dst + 4 * i, rdf(c + 4 * i));
        set(dst, rgbaf::a, get(tpl, rgbaf::a) * get(c, rgbaf::a));

    }
}

// a0 = node; v0 = colour 0 of record B packed as 0xAARRGGBB, each component clamped.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_colour_word) {
    const u32 c = tb::record_colour(ctx.a0() + tb::RECORD_B, 0);
    u32 w = 0;
    for (const u32 i : {3u, 0u, 1u, 2u}) w = (w << 8) + colour_byte(rdf(c + 4 * i));
    ctx.v0() = w;
}

// a0 = node, f12 = scale.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_set_scale) {
    const u32 node = ctx.a0();
    const float s = ctx.getf(12);
    for (const auto& [rec, tpl] : {std::pair{node + tb::RECORD_A, entry::trail_beam_template_a},
                                   std::pair{node + tb::RECORD_B, entry::trail_beam_template_b}}) {
        set(rec, fxdef::width_live, get(tpl, fxdef::width_live) * s);
        set(rec, fxdef::width_dead, get(tpl, fxdef::width_dead) * s);
    }
}

// a0 = node; f0 = scale.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_get_scale) {
    const u32 node = ctx.a0();
    ctx.setf(0, get(node + tb::RECORD_B, fxdef::width_live) / get(entry::trail_beam_template_b, fxdef::width_live));
}

// a0 = node, f12 = alpha, applied to the templates' alphas of both records.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_set_alpha) {
    const u32 node = ctx.a0();
    const float a = ctx.getf(12);
    for (const auto& [rec, tpl] : {std::pair{node + tb::RECORD_A, entry::trail_beam_template_a},
                                   std::pair{node + tb::RECORD_B, entry::trail_beam_template_b}})
        for (u32 k = 0; k < tb::COLOURS; ++k) wrf(tb::record_colour(rec, k) + 12, rdf(tb::record_colour(tpl, k) + 12) * a);
}

// a0 = node. The serials stay; a later lookup simply finds nothing for them.
GUEST_ENTRY_RULE(trail_beam_release_segments, calls fxreg_remove fxreg_remove)
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_release_segments) {
    const u32 node = ctx.a0();
    for (u32 i = 0; i < tb::RING; ++i) {
        gcall<entry::fxreg_remove>(ctx, rd32(tb::serial_b(node, i)));
        gcall<entry::fxreg_remove>(ctx, rd32(tb::serial_a(node, i)));
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_dtor) { teardown(ctx, ctx.a0()); }

GUEST_ENTRY_RULE(trail_beam_delete, table trail_beam_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_delete) {
    const u32 node = ctx.a0();
    teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node, a1 = new owner; v0 = the copy, with the rest of the chain cloned behind it.
GUEST_ENTRY_RULE(trail_beam_clone, table trail_beam_image_table 0x24)
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_clone) {
    ctx.v0() = animnode_clone_as<entry::trail_beam_copy_ctor>(ctx, ctx.a0(), ctx.a1(), tb::size);
}

// Registers the module's developer flag with the console (once, from the server commands).
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_register_console_flag) {
    gcall<entry::console_add_bool>(ctx, u32{entry::trail_beam_console_name}, entry::trail_beam_console_flag.addr, 1u, 0u);
}

// ---- Switching and the axis -------------------------------------------------------------

namespace {
constexpr u32 SWITCH_ON_SOUND = 0x7F141B2Du;
constexpr u32 SWITCH_OFF_SOUND = 0x636F49E1u;

// The node's world position into `p`: the origin when the node has none. Asking may bring the
// owner's nodes up to date first.
void node_position(CpuContext& ctx, u32 node, u32 p) {
    put3(p, 0.0f, 0.0f, 0.0f);
    gcall<entry::animnode_get_world_transform>(ctx, node, p, 0u);
}

// Plays sound `id` of the default bank at `p`; `factor` gives the sound's factor, asked only for
// a sound that plays.
template <class Factor>
void play_at(CpuContext& ctx, u32 p, u32 id, Factor factor) {
    if (const u32 def = gcall<entry::sound_play_id>(ctx, id)) {
        const float f = factor();
        gcall<entry::sound_play_def>(ctx, def, 0u, p, f, f);
    }
}

bool sounds_wanted(bool immediate) { return !immediate && entry::sound_quiet_flag.get() == 0; }

// v0 = whether the node has a world transform; then `out` = a point along its axis at
// `factor` of the full length.
u32 axis_point(CpuContext& ctx, u32 node, u32 out, float factor) {
    GuestFrame frame(ctx, 48);
    const u32 p = frame.at(0), rot = frame.at(12);
    const u32 ok = gcall<entry::animnode_get_world_transform>(ctx, node, p, rot);
    if (ok == 0) return ok;
    const float k = get(node, tb::length) * factor;
    for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, rdf(p + 4 * i) + rdf(rot + 4 * (3 * i + 2)) * k);
    return ok;
}
}  // namespace

// a0 = node, a1 = immediate (byte). A fade in only starts below the switch-on value.
GUEST_ENTRY_RULE(trail_beam_switch_on, passes sound_play_id a0 0x7F141B2D, calls animnode_get_world_transform sound_play_id sound_play_def)
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_switch_on) {
    const u32 node = ctx.a0();
    const bool immediate = (u8)ctx.a1() != 0;
    const float on = entry::trail_beam_switch_on_value.get();
    if (immediate) {
        set(node, tb::rate, 0.0f);
        set(node, tb::level, on);
    } else if (on > get(node, tb::level)) {
        set(node, tb::rate, on);
    }
    // The switch on asks for the node's place every time, a sound or not; the handler nodes may
    // have asked for quiet.
    GuestFrame frame(ctx, 16);
    node_position(ctx, node, frame.at(0));
    if (sounds_wanted(immediate)) play_at(ctx, frame.at(0), SWITCH_ON_SOUND, [on] { return on; });
}

// a0 = node, a1 = immediate (byte). A fade out only starts above level 0.
GUEST_ENTRY_RULE(trail_beam_switch_off, passes sound_play_id a0 0x636F49E1, calls animnode_get_world_transform sound_play_id sound_play_def)
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_switch_off) {
    const u32 node = ctx.a0();
    const bool immediate = (u8)ctx.a1() != 0;
    if (immediate) {
        set(node, tb::level, 0.0f);
        set(node, tb::rate, 0.0f);
    } else if (get(node, tb::level) > 0.0f) {
        set(node, tb::rate, entry::trail_beam_switch_off_rate.get());
    }
    // The switch off asks for the node's place only for the sound it is about to play.
    if (!sounds_wanted(immediate)) return;
    GuestFrame frame(ctx, 16);
    node_position(ctx, node, frame.at(0));
    play_at(ctx, frame.at(0), SWITCH_OFF_SOUND, [] { return entry::trail_beam_switch_off_volume.get(); });
}

// a0 = node. The next full hit query sweeps from the node's present pose, and no target is held.
GUEST_FUNCTION(trail_beam_aim_along_axis, 0x089D1200) {
    const u32 node = ctx.a0();
    GuestFrame frame(ctx, 48);
    const u32 rot = frame.at(0);
    copy_words(rot, entry::mat3_identity, 9);
    gcall<entry::animnode_get_world_transform>(ctx, node, node + tb::QUERY_POSITION, rot);
    set(node, tb::target_id, tb::NO_OBJECT);
    for (u32 i = 0; i < 3; ++i) wr32(node + tb::QUERY_AXIS + 4 * i, rd32(rot + 4 * (3 * i + 2)));
}

// a0 = node, a1 = out point; v0 = non-zero when the node has a world transform.
GUEST_FUNCTION(trail_beam_axis_point_a, 0x089D1F54) {
    ctx.v0() = axis_point(ctx, ctx.a0(), ctx.a1(), entry::trail_beam_axis_factor_a.get());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_axis_point_b) {
    ctx.v0() = axis_point(ctx, ctx.a0(), ctx.a1(), entry::trail_beam_axis_factor_b.get());
}

// The class's own operations; the plain node class's attach, detach and resolve, and its other
// slots taken from the plain node class's table in the image.
GUEST_TABLE_SLOT(trail_beam_vtable, 0x00, trail_beam_dtor)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x04, trail_beam_delete)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x08, animnode_vtable)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x0C, animnode_attach)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x10, animnode_detach)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x14, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x18, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x1C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x20, animnode_vtable)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x24, trail_beam_clone)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x28, animnode_vtable)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x2C, trail_beam_update)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x30, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x34, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x38, animnode_vtable)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x3C, animnode_resolve_named_point)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x40, trail_beam_draw)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x44, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x48, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x4C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(trail_beam_vtable, 0x50, animnode_vtable)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x54, trail_beam_set_scale)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x58, trail_beam_get_scale)
GUEST_TABLE_SLOT(trail_beam_vtable, 0x5C, trail_beam_set_alpha)

// The file's colours and the texture key of both segment templates.
GUEST_STATIC_INIT(trail_beam_static_init) {
    if (!construct) return;
    store_scaled_colours(entry::trail_beam_colours, entry::trail_beam_colour_scale);
    // The texture's name is the image's text. This runs in every start-up, which goes on without
    // it: until a rule finds the name the templates keep no texture key, and the log says so.
    if (!entry::trail_beam_texture_name.known()) {
        log_printf("image: trail_beam_texture_name is not known; the beam templates keep no texture key");
        return;
    }
    // The templates are the image's records too: the key goes into them in place, once both are found.
    if (!entry::trail_beam_template_a.known() || !entry::trail_beam_template_b.known()) {
        log_printf("image: the trail beam templates are not known; no texture key is set in them");
        return;
    }
    const u32 key = gcall<entry::hash_path>(ctx, u32{entry::trail_beam_texture_name});
    set(entry::trail_beam_template_a, fxdef::texture_key, key);
    set(entry::trail_beam_template_b, fxdef::texture_key, key);
}
