// The effect beam node: a weapon's beam shown as one effect instance that rides on a bone of the
// holder's model and points along the node's forward axis. The node keeps the effect at its
// attach point, and its trace tells the weapon what the beam touches: a ray first, then, when
// the ray met no object, the beam's box against the replicated objects.
#include <cmath>
#include "game/effects/impacts/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/effects/effect_instance.h"
#include "game/effects/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/beam_candidates.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/effect_beam.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace eb = effect_beam;

constexpr u32 NO_HOLDER = 999;
constexpr u32 EFFECT_FLAGS = 0x030F;  // all four views, layer 1, keep after the end
// The effect instance's move to a new place: (position, rotation, 0).
constexpr VOff VT_EFFECT_SET_TRANSFORM = 0x20_vb;
// The soldier's own orientation: a reference to nine floats, row by row.
constexpr VOff VT_SOLDIER_ROTATION = 104_vb;

void copy_rotation(u32 dst, u32 src) {
    for (u32 i = 0; i < 9; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}

void put_defaults(u32 pos, u32 rot) {
    copy_rotation(rot, entry::effect_beam_rotation);
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(entry::effect_beam_origin + 4 * i));
}

u32 live_instance(CpuContext& ctx, u32 node) {
    return gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, get(node, eb::effect));
}

// The instance (any state) that the node's handle names, for the constructor and the destructor.
u32 any_instance(CpuContext& ctx, u32 node) {
    return gcall<entry::keyed_table_get>(ctx, u32{entry::effect_table}, get(node, eb::effect));
}

void teardown(CpuContext& ctx, u32 node) {
    set(node, anode::vtable, entry::effect_beam_vtable);
    if (get(node, eb::effect) != 0)
        if (const u32 inst = any_instance(ctx, node)) set(inst, fxbase::state, fxbase::DEAD);
    set(node, anode::vtable, entry::animnode_vtable);
}

void put_found(u32 out_point, u32 out_id, u32 out_a, u32 out_b, u32 out_flag, u32 out_part, Vec3 at, u32 id, u16 part) {
    if (out_point != 0) vec3_put(out_point, at);
    if (out_id != 0) wr32(out_id, id);
    if (out_a != 0) wr32(out_a, 0xFFFFFFFFu);
    if (out_b != 0) wr32(out_b, 0xFFFFFFFFu);
    if (out_flag != 0) wr8(out_flag, 0);
    if (out_part != 0) wr16(out_part, part);
}
}  // namespace

// a0 = node memory (112 bytes), a1 = effect id, a2 = holder id, a3 = weapon definition hash.
// Without an effect the box and the reach stay 0.
GUEST_FUNCTION(effect_beam_ctor, 0x089D31B4) {
    const u32 node = ctx.a0(), effect_id = ctx.a1(), holder = ctx.a2(), def = ctx.a3();
    gcall<entry::owner_bound_node_ctor>(ctx, node, holder);
    set(node, anode::vtable, entry::effect_beam_vtable);
    set(node, eb::impact_def, def);
    set(node, eb::refresh_pending, u8{0});
    set(node, eb::reach, 0.0f);
    // A node without an effect keeps an empty box, which the trace still reads.
    for (u32 i = 0; i < 6; ++i) wrf(node + eb::BOX + 4 * i, 0.0f);
    const u32 handle = gcall<entry::effect_create>(ctx, u32{entry::effect_beam_origin}, u32{entry::effect_beam_rotation},
                                                   effect_id, 0u, EFFECT_FLAGS);
    set(node, eb::effect, handle);
    if (handle == 0) return;
    const u32 inst = any_instance(ctx, node);
    if (inst == 0) return;
    float b[6];
    for (u32 i = 0; i < 6; ++i) b[i] = rdf(inst + fxinst::bounds + 4 * i);
    const float wide = entry::effect_beam_box_scale.get(), along = entry::effect_beam_length_scale.get();
    const float offset = entry::effect_beam_length_offset.get();
    const float box[6] = {b[0] * wide, b[1] * wide, b[2] * wide, b[3] * wide, offset + b[4] * along, offset + b[5] * along};
    for (u32 i = 0; i < 6; ++i) wrf(node + eb::BOX + 4 * i, box[i]);
    float most = box[1] - box[0];
    if (box[3] - box[2] > most) most = box[3] - box[2];
    if (box[5] - box[4] > most) most = box[5] - box[4];
    set(node, eb::reach, most);
}

GUEST_ENTRY_RULE(effect_beam_dtor, slot effect_beam_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_dtor) { teardown(ctx, ctx.a0()); }

GUEST_ENTRY_RULE(effect_beam_delete, slot effect_beam_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_delete) {
    const u32 node = ctx.a0();
    teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node, a1 = position (three floats), a2 = rotation (nine floats), both already holding the
// caller's defaults. The bone's transform comes first; without it a controllable holder lends
// its own place (raised by the holder height) and turn; a soldier holder always lends its turn.
GUEST_ENTRY_RULE(effect_beam_attach_transform, call effect_beam_trace 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_attach_transform) {
    const u32 node = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    const bool placed = gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot) != 0;
    const u32 id = get(node, owner_bound::owner_id);
    if (id == NO_HOLDER) return;
    if (!placed) {
        if (const u32 c = id_table_find(entry::render_object_table, id, true, CONTROLLABLE_ROOT)) {
            const Vec3 p = vec3_at(gcall_virtual(ctx, c, VT_CTRL_POSITION));
            vec3_put(pos, Vec3{p.x, p.y + entry::effect_beam_holder_height.get(), p.z});
            copy_rotation(rot, gcall_virtual(ctx, c, VT_CTRL_ROTATION));
        }
    }
    if (const u32 s = lod_entity_find(id))
        copy_rotation(rot, gcall_virtual(ctx, s, VT_SOLDIER_ROTATION));
}

// a0 = node: the effect follows the attach point; a pending refresh runs once.
GUEST_ENTRY_RULE(effect_beam_sync_effect, slot effect_beam_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_sync_effect) {
    const u32 node = ctx.a0();
    if (get(node, eb::effect) == 0) return;
    const u32 inst = live_instance(ctx, node);
    if (inst == 0) return;
    GuestFrame frame(ctx, 12 + 36);
    const u32 pos = frame.at(0), rot = frame.at(12);
    put_defaults(pos, rot);
    gcall<entry::effect_beam_attach_transform>(ctx, node, pos, rot);
    gcall_virtual(ctx, inst, VT_EFFECT_SET_TRANSFORM, pos, rot, 0u);
    if (get(node, eb::refresh_pending) != 0) {
        gcall<entry::effect_refresh_children>(ctx, inst);
        set(node, eb::refresh_pending, u8{0});
    }
}

// a0 = node (f12, the weapon's float, is not read).
GUEST_ENTRY_RULE(effect_beam_refresh_effect, slot effect_beam_vtable 0x54)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_refresh_effect) {
    if (const u32 inst = live_instance(ctx, ctx.a0())) gcall<entry::effect_refresh_children>(ctx, inst);
}

// a0 = node: the effect winds down by itself.
GUEST_ENTRY_RULE(effect_beam_stop_effect, slot effect_beam_vtable 0x58)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_stop_effect) {
    if (const u32 inst = live_instance(ctx, ctx.a0())) gcall<entry::effect_stop>(ctx, inst, 0u);
}

// a0 = node, a1 = out point, a2 = out object id, a3 = out word A, t0 = out word B, t1 = out flag
// (byte), t2 = out part (u16); each may be 0 and nothing is written on a miss. v0 = 1 when the
// beam touches an object: the ray's object, else the first listed object whose box overlaps the
// visible part of the beam.
GUEST_ENTRY_RULE(effect_beam_trace, slot effect_beam_vtable 0x5C)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_beam_trace) {
    const u32 node = ctx.a0(), out_point = ctx.a1(), out_id = ctx.a2(), out_a = ctx.a3(), out_b = ctx.t0();
    const u32 out_flag = ctx.t1(), out_part = ctx.r[R_T2];
    GuestFrame frame(ctx, 12 + 36 + 16 + query::size + 12 + 2 * simobb::size);
    const u32 pos_at = frame.at(0), rot_at = frame.at(12), dir_at = frame.at(48), q = frame.at(64);
    const u32 hit_at = frame.at(64 + query::size), beam_box = frame.at(76 + query::size);
    const u32 object_box = beam_box + simobb::size;
    put_defaults(pos_at, rot_at);
    gcall<entry::effect_beam_attach_transform>(ctx, node, pos_at, rot_at);
    const Vec3 pos = vec3_at(pos_at);
    const Mat3 rot = mat3_at(rot_at);
    Vec3 dir{rot.m[2], rot.m[5], rot.m[8]};
    const float dd = dot3(dir, dir);
    if (dd != 0.0f) dir = dir * (1.0f / std::sqrt(dd));
    vec3_put(dir_at, dir);
    const u32 owner = get(node, owner_bound::owner_id);
    const float reach = get(node, eb::reach);
    gcall<entry::query_init_a>(ctx, q, pos_at, dir_at, owner, reach);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    const bool world = get(r, qresult::world_hit) != 0;
    const u32 hit_id = get(r, qresult::object_id);
    const float full = entry::effect_beam_full_fraction.get();
    float fraction = full;
    if (world || hit_id != 0) {
        const float d = get(r, qresult::distance);
        fraction = d * (full / reach);
        if (!(fraction >= 0.0f)) fraction = 0.0f;
        if (!(full >= fraction)) fraction = full;
        if (world) {
            vec3_put(hit_at, pos + dir * d);
            gcall<entry::impact_fx_by_surface>(ctx, hit_at, r + qresult::normal,
                                               (u32)(i32)(i16)get(r, qresult::surface_id), get(node, eb::impact_def));
        }
    }
    // The effect instance would be told the visible share here; its record has no known field
    // for it, so the share only shapes the box below.
    const float c = entry::effect_beam_centre_factor.get();
    const float n = reach * (c * fraction);
    const Vec3 middle = pos + dir * n;
    if (hit_id != 0) {
        put_found(out_point, out_id, out_a, out_b, out_flag, out_part, middle, hit_id, get(r, qresult::surface_attr));
        return void(ctx.v0() = 1);
    }
    float b[6];
    for (u32 i = 0; i < 6; ++i) b[i] = rdf(node + eb::BOX + 4 * i);
    const float k = c * fraction;
    const Vec3 half{(b[1] - b[0]) * k, (b[3] - b[2]) * k, (b[5] - b[4]) * k};
    const Vec3 axes[3] = {{rot.m[0], rot.m[3], rot.m[6]}, {rot.m[1], rot.m[4], rot.m[7]}, {rot.m[2], rot.m[5], rot.m[8]}};
    beam_box_put(beam_box, half, middle, axes);
    const u32 found = beam_first_overlap(ctx, BeamVolume{beam_box, object_box, middle, n, c, owner});
    if (found == 0) return void(ctx.v0() = 0);
    put_found(out_point, out_id, out_a, out_b, out_flag, out_part, middle, root_id(found, Flavour::id_vbase), 0);
    ctx.v0() = 1;
}

GUEST_IMAGE_SLOT(effect_beam_vtable, 0x00, effect_beam_dtor)
GUEST_IMAGE_SLOT(effect_beam_vtable, 0x04, effect_beam_delete)
GUEST_IMAGE_SLOT(effect_beam_vtable, 0x10, effect_beam_sync_effect)
GUEST_IMAGE_SLOT(effect_beam_vtable, 0x54, effect_beam_refresh_effect)
GUEST_IMAGE_SLOT(effect_beam_vtable, 0x58, effect_beam_stop_effect)
GUEST_IMAGE_SLOT(effect_beam_vtable, 0x5C, effect_beam_trace)

// The file's private colours.
GUEST_STATIC_INIT(effect_beam_statics) {
    if (!construct) return;
    store_scaled_colours(entry::effect_beam_colours, entry::effect_beam_colour_scale);
}
