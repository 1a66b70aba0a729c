// The combat action base and the services its kinds share: the constructor, the begin every
// kind's enter ends with, the frame step with its impact latch and swing sound, the once-per-start
// hit, the exit and on-finished that hand the held nodes back, the held item's effect and
// parameters, the focus point of combat effects and the placement of two soldiers face to face.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/weapons/entries.h"

namespace sa = soldier_action;
namespace ca = combat_action;

namespace {
namespace vs = controllable::vslot;
constexpr VOff HELD_ITEM = 472_vb;       // on the soldier: () -> the held item, 0: none
constexpr VOff RELATED_ITEM = 300_vb;    // on the soldier: () -> an item record to reset, 0: none
constexpr u32 FIXED_STRIKE_A = 0x9A8BEDCFu;  // its hit runs the strike's own effect
constexpr u32 COMBAT_EFFECT = 0x67139477u;
constexpr u32 COMBAT_EFFECT_FLAGS = 15;
constexpr u32 POSE_SIZE = 64;
constexpr u32 CARRIER_POSE = 1;
// The held item's words read here.
constexpr Field<u32, 204> item_swing_sound;
constexpr Field<u32, 440> item_effect_key;
constexpr Field<u32, 444> item_params;   // key of its parameter definition, 0: none

u32 soldier_id(u32 s) { return root_id(s, Flavour::id_vbase); }

// Calls fn(node) for each node of the override list the soldier's model holds.
template <class Fn>
void each_override_node(CpuContext& ctx, u32 component, Fn fn) {
    LoopBound bound("combat action: override node list", 4096);
    for (u32 at = entry::strike_attachment_keys; rd32(at) != 0; at += 4) {
        bound.step();
        if (const u32 node = gcall<entry::combat_action_find_node>(ctx, component, rd32(at))) fn(node);
    }
}

u32 item_with_params(CpuContext& ctx, u32 component, u32& soldier) {
    soldier = ca::live_soldier(component);
    if (soldier == 0) return 0;
    const u32 item = gcall_virtual(ctx, soldier, HELD_ITEM);
    return item != 0 && get(item, item_params) != 0 ? item : 0u;
}
}  // namespace

namespace combat_action {
u32 model_of(u32 entity) { return mobj::instance_of(controllable::model_base_of(entity)); }
u32 anim_key(CpuContext& ctx, u32 soldier, u32 table, u32 column) {
    return soldier::anim_table_key(table, gcall_virtual(ctx, soldier, soldier::vslot::anim_row), column);
}
float held_item_float(CpuContext& ctx, u32 component, float fallback) {
    const u32 s = live_soldier(component);
    const u32 item = s != 0 ? gcall_virtual(ctx, s, HELD_ITEM) : 0u;
    return item != 0 ? rdf(item + 496) : fallback;
}
u32 find_soldier(u32 id) {
    return id != OBJECT_ID_NONE ? lod_entity_find(id) : 0u;
}
}  // namespace combat_action

// a0 block (236 bytes or more), a1 the owning component set, a2 component id.
GUEST_FUNCTION(combat_action_init, 0x08A3C8A8) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), ctx.a2());
    set(c, sa::vtable, u32{entry::combat_action_vtable});
    set(c, ca::elapsed, 0.0f);
    set(c, ca::pair_distance, entry::combat_pair_distance_default.get());
    set(c, ca::impact_fired, u8{0});
    set(c, ca::impact_seen, u8{0});
    set(c, ca::hit_done, u8{0});
    set(c, ca::end_request, u8{0});
    set(c, ca::partner_id, OBJECT_ID_NONE);
    vec3_put(c + ca::anchor, vec3_at(entry::vec3_zero));
    set(c, ca::facing_x, rdf(entry::vec2_zero));
    set(c, ca::facing_z, rdf(entry::vec2_zero + 4));
    set(c, ca::effect, 0u);
    set(c, ca::word208, 0u);
    set(c, ca::facing_taken, u8{0});
    set(c, ca::reaction_slot, 0u);
    set(c, ca::target, 0u);
    set(c, ca::word224, 0u);
    set(c, ca::direction_x, rdf(entry::vec2_zero));
    set(c, ca::direction_z, rdf(entry::vec2_zero + 4));
    set(c, sa::flags, get(c, sa::flags) | ca::HOLDS_NODES);
}

// a0 component, a1 start request or 0; v0 the soldier action's enter. The latch and the clock
// start again, a request may name the clip when the kind chose none, and the listed nodes are
// taken over.
GUEST_FUNCTION(combat_action_begin, 0x08A3CCE4) {
    const u32 c = ctx.a0(), request = ctx.a1();
    set(c, ca::impact_fired, u8{0});
    set(c, ca::impact_seen, u8{0});
    set(c, ca::elapsed, 0.0f);
    if (get(c, sa::anim_key) == 0 && request != 0) set(c, sa::anim_key, rd32(request + 12));
    each_override_node(ctx, c, [&](u32 node) {
        wr8(node + 96, 1);
        gcall<entry::trail_beam_aim_along_axis>(ctx, node);
    });
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, request);
}

// a0 component; v0 the component current after this frame. An impact event seen in one frame's
// walk becomes the fired one in the next.
GUEST_FUNCTION(combat_action_update, 0x08A3CE00) {
    const u32 c = ctx.a0();
    set(c, ca::elapsed, get(c, ca::elapsed) + entry::game_delta.get());
    if (const u32 s = ca::live_soldier(c)) {
        if (get(c, ca::impact_seen) != 0) {
            set(c, ca::impact_fired, u8{1});
            set(c, ca::impact_seen, u8{0});
        }
        if (const u32 model = ca::model_of(s)) {
            if ((gcall<entry::model_instance_visit_entries>(ctx, model) & ca::IMPACT_EVENT) != 0) set(c, ca::impact_seen, u8{1});
        }
        gcall<entry::combat_action_swing_sound>(ctx, c);
    }
    ctx.v0() = gcall<entry::component_next>(ctx, c);
}

// a0 component: the strike's one hit of this start, on whatever it finds in reach. A second call
// within the same start does nothing, so a repeated impact never hits twice.
GUEST_FUNCTION(combat_action_resolve_hit, 0x08A3EB24) {
    const u32 c = ctx.a0();
    if (get(c, ca::hit_done) != 0) return;
    set(c, ca::hit_done, u8{1});
    const u32 s = ca::live_soldier(c);
    if (s == 0) return;
    const u32 victim = gcall<entry::strike_acquire_target>(ctx, c, s);
    if (victim == 0) return;
    if (get(controllable::id_base_of(victim), oroot::type_id) == soldier::TYPE_ID) {
        if (gcall<entry::soldier_component_kind_test>(ctx, victim) != 0 && gcall<entry::soldier_active_component_test>(ctx, s) != 0)
            gcall<entry::strike_hit_soldier_takeover>(ctx, c, s, victim);
        else
            gcall<entry::strike_hit_soldier>(ctx, c, s, victim);
    } else {
        gcall<entry::strike_hit_object>(ctx, c, s, victim);
    }
    if (get(c, sa::id) == FIXED_STRIKE_A)
        gcall<entry::strike_item_effect_alt>(ctx, c);
    else
        gcall<entry::combat_action_item_effect>(ctx, c);
}

// a0 component; v0 the base exit's answer. The held nodes go back.
GUEST_COPIES(combat_action_exit, 0x08A3CFAC, 0x08A37FC4, 0x08A3BCEC) {
    const u32 c = ctx.a0();
    const u32 r = gcall<entry::component_release>(ctx, c, 0u);
    gcall<entry::combat_action_release_nodes>(ctx, c);
    ctx.v0() = r;
}

GUEST_COPIES(combat_action_on_finished, 0x08A3CFEC, 0x08A37FE0, 0x08A3BD08) {
    const u32 c = ctx.a0();
    gcall<entry::component_finish>(ctx, c);
    gcall<entry::combat_action_release_nodes>(ctx, c);
}

// a0 component: the held item's impact effect, for an item that has parameters.
GUEST_FUNCTION(combat_action_item_effect, 0x08A3F348) {
    u32 s = 0;
    if (const u32 item = item_with_params(ctx, ctx.a0(), s))
        gcall<entry::def_read_common_params>(ctx, get(item, item_effect_key), soldier_id(s));
}

// The class's two constant queries (a strike and the reaction share the first).
GUEST_COPIES(combat_action_query_zero, 0x08A3CA04, 0x08A37C2C, 0x08A39664, 0x08A3BBE4) { ctx.v0() = 0; }
GUEST_FUNCTION(combat_action_query_one, 0x08A3CDF8) { ctx.v0() = 1; }

// a0 component, a1 node key; v0 that node of the soldier's model, 0 when there is none.
GUEST_FUNCTION(combat_action_find_node, 0x08A3D174) {
    const u32 s = ca::live_soldier(ctx.a0());
    const u32 model = s != 0 ? ca::model_of(s) : 0u;
    ctx.v0() = model != 0 ? gcall<entry::model_instance_find_child>(ctx, model, ctx.a1()) : 0u;
}

// a0 component: the soldier turns back to its own orientation, its related item resets, and the
// listed nodes are the model's own again (the list is walked even without a soldier).
GUEST_FUNCTION(combat_action_release_nodes, 0x08A3CEA4) {
    const u32 c = ctx.a0();
    if (const u32 s = ca::live_soldier(c)) {
        gcall<entry::soldier_set_heading_from>(ctx, s, gcall_virtual(ctx, s, vs::rotation));
        if (gcall_virtual(ctx, s, RELATED_ITEM) != 0) gcall<entry::weapon_repeat_reset>(ctx, gcall_virtual(ctx, s, RELATED_ITEM));
    }
    each_override_node(ctx, c, [](u32 node) { wr8(node + 96, 0); });
}

// a0 unread, a1 soldier or 0; v0 1 when its model's walk raises the impact event.
GUEST_FUNCTION(combat_action_event_test, 0x08A3CDB4) {
    const u32 s = ctx.a1();
    const u32 model = s != 0 ? ca::model_of(s) : 0u;
    ctx.v0() = model != 0 && (gcall<entry::model_instance_visit_entries>(ctx, model) & ca::IMPACT_EVENT) != 0 ? 1u : 0u;
}

// a0 component (its soldier live): the held item's swing sound when the walk raises the event.
GUEST_FUNCTION(combat_action_swing_sound, 0x08A3D548) {
    const u32 s = ca::live_soldier(ctx.a0());
    const u32 model = s != 0 ? ca::model_of(s) : 0u;
    if (model == 0 || (gcall<entry::model_instance_visit_entries>(ctx, model) & ca::SWING_EVENT) == 0) return;
    const u32 item = gcall_virtual(ctx, s, HELD_ITEM);
    if (item == 0) return;
    GuestFrame frame(ctx, POSE_SIZE);
    gcall<entry::item_carrier_pose_query>(ctx, frame.base(), item, CARRIER_POSE);
    gcall<entry::weapon_sound_play>(ctx, item, get(item, item_swing_sound), frame.base(), 0u, entry::combat_swing_level.get());
}

// a0 component (its soldier live), a1 three floats: where combat sounds and effects go. The mean
// of the listed nodes' points, or the held item's point (the soldier's without an item) when the
// model holds none of them.
GUEST_FUNCTION(combat_action_focus_point, 0x08A3D6A4) {
    const u32 c = ctx.a0(), out = ctx.a1();
    const u32 s = ca::live_soldier(c);
    if (s == 0) return;
    const u32 item = gcall_virtual(ctx, s, HELD_ITEM);
    if (item == 0) return vec3_put(out, vec3_at(gcall_virtual(ctx, s, vs::position)));
    GuestFrame frame(ctx, POSE_SIZE + 16);
    const u32 pose = frame.at(0), point = frame.at(POSE_SIZE);
    gcall<entry::item_carrier_pose_query>(ctx, pose, item, CARRIER_POSE);
    vec3_put(out, vec3_at(pose));
    const u32 model = ca::model_of(s);
    if (model == 0) return;
    const float w = entry::combat_focus_weight.get();
    Vec3 sum = vec3_at(entry::vec3_zero);
    float weight = 0.0f;
    LoopBound bound("combat action: override node list", 4096);
    for (u32 at = entry::strike_attachment_keys; rd32(at) != 0; at += 4) {
        bound.step();
        const u32 node = gcall<entry::model_instance_find_child>(ctx, model, rd32(at));
        if (node == 0) continue;
        weight += w;
        gcall<entry::trail_beam_axis_point_a>(ctx, node, point);
        sum = sum + vec3_at(point);
    }
    if (weight != 0.0f) vec3_put(out, sum * (w / weight));
}

// a0 component, a1 soldier (live): the combat effect at the focus point, unless the last one
// still runs.
GUEST_FUNCTION(combat_action_start_effect, 0x08A3D340) {
    const u32 c = ctx.a0(), s = ctx.a1();
    if (const u32 e = get(c, ca::effect); e != 0 && gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, e) != 0)
        return;
    GuestFrame frame(ctx, 16);
    const u32 pos = frame.base();
    gcall<entry::combat_action_focus_point>(ctx, c, pos);
    if (ca::model_of(s) != 0)
        set(c, ca::effect, gcall<entry::effect_create>(ctx, pos, u32{entry::mat3_identity}, COMBAT_EFFECT, 0u, COMBAT_EFFECT_FLAGS));
}

// a0 component: the held item's parameter definition is applied to the soldier (begin) or let go
// (end).
GUEST_FUNCTION(combat_action_item_params_begin, 0x08A3F3E0) {
    u32 s = 0;
    if (const u32 item = item_with_params(ctx, ctx.a0(), s))
        gcall<entry::def_read_common_params>(ctx, get(item, item_params), soldier_id(s));
}
GUEST_FUNCTION(combat_action_item_params_end, 0x08A3F474) {
    u32 s = 0;
    if (const u32 item = item_with_params(ctx, ctx.a0(), s)) gcall<entry::slot8_release_by_id>(ctx, soldier_id(s), get(item, item_params));
}

// a0 component, a1 soldier A, a2 soldier B, a3 A's place, t0 A's facing, t1 B's place, t2 B's
// facing: the two stand the component's pair distance apart about their midpoint, each facing
// the other, each moved only as far as its body can go.
GUEST_FUNCTION(combat_action_place_pair, 0x08A3CA0C) {
    const u32 c = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    const u32 pos_a = ctx.a3(), face_a = ctx.t0(), pos_b = ctx.t1(), face_b = ctx.t2();
    if (a == 0 || b == 0) return;
    const Vec3 pa = vec3_at(gcall_virtual(ctx, a, vs::position));
    const Vec3 pb = vec3_at(gcall_virtual(ctx, b, vs::position));
    const float h = entry::combat_pair_midpoint.get();
    const Vec3 mid = (pa + pb) * h;
    Vec3 d = mid - pa;
    if (entry::combat_pair_min_distance.get() > dot3(d, d)) d = Vec3{0.0f, 0.0f, entry::combat_pair_fallback_z.get()};
    const float sq = dot3(d, d);
    const Vec3 n = sq != 0.0f ? d * (1.0f / std::sqrt(sq)) : d;
    const float half = get(c, ca::pair_distance) * h;
    vec3_put(pos_a, mid - n * half);
    vec3_put(pos_b, mid + n * half);
    wrf(face_a, n.x);
    wrf(face_a + 4, n.z);
    wrf(face_b, -n.x);
    wrf(face_b + 4, -n.z);
    gcall<entry::object_sweep_probe>(ctx, a, pos_a, pos_a);
    gcall<entry::object_sweep_probe>(ctx, b, pos_b, pos_b);
}
