// The segment beam node: a weapon's beam drawn as two registry segments that start at the node's
// attach point and run along its forward axis. Its look (colour and size) comes from the weapon
// definition's properties; its length is set by the last trace, a ray cast up to the first hit or
// over the whole range. A segment the registry has dropped makes the next update build both anew.
#include "game/effects/impacts/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameplay/segment_beam.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
namespace fb = fx_beam;

constexpr u32 WEAPON_DEFINITIONS = 0x8B251982u;
constexpr u32 SCALE_HASH = 0xC3F1F774u;
constexpr u32 COLOUR_HASH = 0xAF3EBDCCu;
constexpr u32 DEFAULT_COLOUR = 0xFFFF0000u;  // opaque red

void copy_words(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}

// Both records' sizes from their templates times `s`.
void size_records(u32 node, float s) {
    for (const auto& [rec, tpl] : {std::pair{node + fb::RECORD_A, entry::fx_beam_template_a},
                                   std::pair{node + fb::RECORD_B, entry::fx_beam_template_b}}) {
        set(rec, fxdef::width_live, get(tpl, fxdef::width_live) * s);
        set(rec, fxdef::width_dead, get(tpl, fxdef::width_dead) * s);
    }
}

u32 add_segment(CpuContext& ctx, u32 pos, u32 fwd, u32 record, float length) {
    const u32 e = gcall<entry::fxreg_add_segment>(ctx, pos, fwd, record);
    if (e == 0) return 0;
    gcall<entry::fxreg_entry_set_points>(ctx, e, pos, fwd, length);
    return get(e, fxent::serial);
}

void put_forward(u32 out, u32 rot) {
    for (u32 i = 0; i < 3; ++i) wr32(out + 4 * i, rd32(rot + 4 * (3 * i + 2)));
}

void teardown(CpuContext& ctx, u32 node) {
    set(node, anode::vtable, entry::fx_beam_vtable);
    gcall<entry::fx_beam_release_segments>(ctx, node);
    set(node, anode::vtable, entry::animnode_vtable);
}
}  // namespace

// a0 = node memory (296 bytes), a1 = weapon definition hash, a2 = holder id, f12 = length.
// Neither colour nor scale reaches the records yet, and no segment is made.
GUEST_FUNCTION(fx_beam_ctor, 0x089D42B4) {
    const u32 node = ctx.a0(), def_hash = ctx.a1(), holder = ctx.a2();
    const float len = ctx.getf(12);
    gcall<entry::owner_bound_node_ctor>(ctx, node, holder);
    set(node, fb::length, len);
    set(node, anode::vtable, entry::fx_beam_vtable);
    const float unit = 255.0f * entry::fx_beam_colour_scale.get();
    for (u32 i = 0; i < 4; ++i) wrf(node + fb::COLOUR + 4 * i, unit);
    set(node, fb::scale, unit);
    set(node, fb::definition, def_hash);
    set(node, fb::serial_a, 0u);
    set(node, fb::serial_b, 0u);
    copy_words(node + fb::RECORD_A, entry::fx_beam_template_a, fxdef::size / 4);
    copy_words(node + fb::RECORD_B, entry::fx_beam_template_b, fxdef::size / 4);
    gcall<entry::fxrec_resolve_bank_indices>(ctx, node + fb::RECORD_A, 1u);
    gcall<entry::fxrec_resolve_bank_indices>(ctx, node + fb::RECORD_B, 1u);
    GuestFrame frame(ctx, 8);
    gcall<entry::registry_find>(ctx, WEAPON_DEFINITIONS, def_hash, frame.at(0));
    const u32 def = rd32(frame.at(0));
    set(node, fb::scale, gcall_f<entry::param_get_float>(ctx, def, SCALE_HASH, entry::fx_beam_scale_default.get()) *
                             entry::fx_beam_scale_factor.get());
    const u32 w = gcall<entry::param_get_word>(ctx, def, COLOUR_HASH, DEFAULT_COLOUR);
    const u32 bytes[4] = {(w >> 16) & 0xFFu, (w >> 8) & 0xFFu, w & 0xFFu, w >> 24};
    for (u32 i = 0; i < 4; ++i) wrf(node + fb::COLOUR + 4 * i, u32_to_f32(bytes[i]) * entry::fx_beam_colour_scale.get());
}

GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_dtor) { teardown(ctx, ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_delete) {
    const u32 node = ctx.a0();
    teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node: both registry entries go, and the serials with them.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_release_segments) {
    const u32 node = ctx.a0();
    for (const u32 word : {fb::serial_a.at(node), fb::serial_b.at(node)}) {
        if (rd32(word) == 0) continue;
        gcall<entry::fxreg_remove>(ctx, rd32(word));
        wr32(word, 0);
    }
}

// a0 = node: the stored colour into record B, the stored scale into both sizes.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_apply_settings) {
    const u32 node = ctx.a0();
    gcall<entry::fx_beam_copy_colour>(ctx, node, node + fb::COLOUR);
    size_records(node, get(node, fb::scale));
}

// a0 = node, a1 = colour (four floats): all four colours of record B.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_copy_colour) {
    const u32 node = ctx.a0(), c = ctx.a1();
    for (u32 k = 0; k < 4; ++k) copy_words(node + fb::RECORD_B + fxdef::COLOUR_A_LIVE + 16 * k, c, 4);
}

// a0 = node, f12 = scale: the sizes only; the stored scale stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_set_scale) { size_records(ctx.a0(), ctx.getf(12)); }

// a0 = node, a1 = position, a2 = rotation: both segments, unless the first is already there.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_create_segments) {
    const u32 node = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    if (get(node, fb::serial_a) != 0) return;
    set(node, fb::serial_b, 0u);
    GuestFrame frame(ctx, 16);
    const u32 fwd = frame.at(0);
    put_forward(fwd, rot);
    const float len = get(node, fb::length);
    set(node, fb::serial_a, add_segment(ctx, pos, fwd, node + fb::RECORD_A, len));
    set(node, fb::serial_b, add_segment(ctx, pos, fwd, node + fb::RECORD_B, len));
}

// a0 = node: each live segment follows the attach point; a lost one has both made anew.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_update) {
    const u32 node = ctx.a0();
    GuestFrame frame(ctx, 12 + 36 + 12);
    const u32 pos = frame.at(0), rot = frame.at(12), fwd = frame.at(48);
    for (const u32 word : {fb::serial_a.at(node), fb::serial_b.at(node)}) {
        const u32 e = gcall<entry::fxreg_find_index>(ctx, rd32(word));
        if (gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot) == 0) continue;
        if (e != 0) {
            set(e, fxent::life, entry::fx_beam_refresh_value.get());
            put_forward(fwd, rot);
            gcall<entry::fxreg_entry_set_points>(ctx, e, pos, fwd, get(node, fb::length));
            continue;
        }
        gcall<entry::fx_beam_release_segments>(ctx, node);
        wr32(word, 0);
        gcall<entry::fx_beam_create_segments>(ctx, node, pos, rot);
    }
}

// a0 = node, f12 = range: the next trace casts this far; the beam starts with no length.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_set_range) {
    set(ctx.a0(), fb::range, ctx.getf(12));
    set(ctx.a0(), fb::length, 0.0f);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_reset_length) { set(ctx.a0(), fb::length, 0.0f); }

// a0 = node, a1 = out point, a2 = out object id, a3 = out word A, t0 = out word B, t1 = out flag
// (byte), t2 = out part (u16); each may be 0. v0 = 1 when the ray hit the world or an object.
GUEST_ENTRY_RULE(fx_beam_trace, table fx_beam_image_table 0x5C)
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_beam_trace) {
    const u32 node = ctx.a0(), out_point = ctx.a1(), out_id = ctx.a2(), out_a = ctx.a3(), out_b = ctx.t0();
    const u32 out_flag = ctx.t1(), out_part = ctx.r[R_T2];
    GuestFrame frame(ctx, 12 + 36 + query::size + 12);
    const u32 pos = frame.at(0), rot = frame.at(12), q = frame.at(48), hit_at = frame.at(48 + query::size);
    if (gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot) == 0) return void(ctx.v0() = 0);
    const Mat3 rows = mat3_at(rot);
    const Vec3 dir{rows.m[2], rows.m[5], rows.m[8]};


    GuestFrame dir_frame(ctx, 16);
    vec3_put(dir_frame.at(0), dir);
    gcall<entry::query_init_b>(ctx, q, pos, dir_frame.at(0), get(node, owner_bound::owner_id), get(node, fb::range), 0u);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    const bool world = get(r, qresult::world_hit) != 0;
    const bool hit = get(r, qresult::object_id) != 0 || world;
    if (out_id != 0) wr32(out_id, get(r, qresult::object_id));
    if (out_flag != 0 && out_part != 0) {
        wr8(out_flag, world ? 1u : 0u);
        if (world) wr16(out_part, get(r, qresult::surface_attr));
    }
    if (out_a != 0) wr32(out_a, (u32)get(r, qresult::object_word_a));
    if (out_b != 0) wr32(out_b, (u32)get(r, qresult::object_word_b));
    if (hit) {
        const float d = get(r, qresult::distance);
        set(node, fb::length, d);
        vec3_put(hit_at, vec3_at(pos) + dir * d);
        if (out_point != 0) vec3_put(out_point, vec3_at(hit_at));
        if (world)
            gcall<entry::impact_fx_by_surface>(ctx, hit_at, r + qresult::normal, (u32)(i32)(i16)get(r, qresult::surface_id),
                                               get(node, fb::definition));
    } else {
        set(node, fb::length, get(node, fb::range));
    }
    ctx.v0() = hit ? 1u : 0u;
}

// The class's own operations; the owner-bound node's, which are the plain node class's: its
// attach, detach, clone and resolve, and its other slots taken from its table in the image.
GUEST_TABLE_SLOT(fx_beam_vtable, 0x00, fx_beam_dtor)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x04, fx_beam_delete)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x08, animnode_vtable)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x0C, animnode_attach)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x10, fx_beam_update)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x14, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x18, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x1C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x20, animnode_vtable)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x24, animnode_clone)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x28, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x2C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x30, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x34, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x38, animnode_vtable)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x3C, animnode_resolve_named_point)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x40, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x44, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x48, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x4C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(fx_beam_vtable, 0x50, animnode_vtable)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x54, fx_beam_set_range)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x58, fx_beam_reset_length)
GUEST_TABLE_SLOT(fx_beam_vtable, 0x5C, fx_beam_trace)

// The file's colours and the texture key of both segment templates.
GUEST_STATIC_INIT(fx_beam_statics) {
    if (!construct) return;
    store_scaled_colours(entry::fx_beam_colours, entry::fx_beam_statics_colour_scale);
    // The texture's name is the image's text. This runs in every start-up, which goes on without
    // it: until a rule finds the name the templates keep no texture key, and the log says so.
    if (!entry::fx_beam_texture_name.known()) {
        log_printf("image: fx_beam_texture_name is not known; the beam templates keep no texture key");
        return;
    }
    // The templates are the image's records too: the key goes into them in place, once both are found.
    if (!entry::fx_beam_template_a.known() || !entry::fx_beam_template_b.known()) {
        log_printf("image: the beam templates are not known; no texture key is set in them");
        return;
    }
    const u32 key = gcall<entry::hash_path>(ctx, u32{entry::fx_beam_texture_name});
    set(entry::fx_beam_template_a, fxdef::texture_key, key);
    set(entry::fx_beam_template_b, fxdef::texture_key, key);
}
