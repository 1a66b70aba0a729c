// Small routines of the entity: drawing on the reserve, the pose getters that let the current
// action component or the simulation body answer for the entity, leaving and re-entering the
// active world, and one-line queries.
#include "game/engine/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/effects/entries.h"
#include "game/gameplay/entries.h"
#include "game/sides/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

using namespace controllable;

namespace {
constexpr u32 COMPONENT_LEAVES_POSITION = 0x2;       // the body or model answers for the position
constexpr u32 COMPONENT_KEEPS_VELOCITY = 0x8000;
constexpr u32 COMPONENT_GIVES_ROTATION = 0x10000;
constexpr u32 PART72_NONE_STATE = 3;
constexpr u32 PART72_READY = 1;
constexpr Field<u32, 8> part72_word8;
constexpr Field<float, 12> part60_level;
constexpr Field<float, 84> model_pose_float;  // of the model object

// The holder's current action component, or 0.
u32 current_component(u32 self) {
    const u32 h = get(self, components);
    return h != 0 ? get(h, compholder::current) : 0u;
}
u32 component_flags(u32 c) { return get(c, action_comp::flags); }
u32 body_when_local(u32 self) {
    return (get(self, control_flags) & LOCAL_CONTROL) != 0 ? get(self, world_obj::sim_handle) : 0u;
}
}  // namespace

// a0 = entity, f12 = amount; v0 = 1 granted.
GUEST_FUNCTION(try_consume_reserve, 0x08A85468) {
    const u32 self = ctx.a0();
    const float amount = ctx.getf(12);
    if (entry::reserve_free.get() != 0) return void(ctx.v0() = 1);
    if (amount > 0.0f) set(self, control_flags, get(self, control_flags) | RESERVE_DRAWN);
    if (amount > get(self, reserve)) return void(ctx.v0() = 0);
    set(self, reserve, get(self, reserve) - amount);
    ctx.v0() = 1;
}

// a0 = entity; v0 = three floats.
GUEST_FUNCTION(controllable_position, 0x08A84568) {
    const u32 self = ctx.a0();
    if (const u32 c = current_component(self); c != 0 && (component_flags(c) & COMPONENT_LEAVES_POSITION) == 0)
        return void(ctx.v0() = get(self, components) + compholder::position);
    if (const u32 body = body_when_local(self)) return void(ctx.v0() = gcall<entry::simbody_get_position>(ctx, body));
    ctx.v0() = gcall<entry::stamped_cache_update_a>(ctx, model_base_of(self));
}

// a0 = entity; v0 = nine floats by rows.
GUEST_FUNCTION(controllable_rotation, 0x08A845E8) {
    const u32 self = ctx.a0();
    if (const u32 c = current_component(self); c != 0 && (component_flags(c) & COMPONENT_GIVES_ROTATION) != 0)
        return void(ctx.v0() = get(self, components) + compholder::rotation);
    if (const u32 body = body_when_local(self)) return void(ctx.v0() = gcall<entry::simbody_get_rotation>(ctx, body));
    ctx.v0() = gcall<entry::stamped_cache_update_b>(ctx, model_base_of(self));
}

// a0 = entity, a1 = out (three floats).
GUEST_FUNCTION(controllable_velocity, 0x08A84668) {
    const u32 self = ctx.a0(), out = ctx.a1();
    if (const u32 c = current_component(self);
        c != 0 && (component_flags(c) & (COMPONENT_LEAVES_POSITION | COMPONENT_KEEPS_VELOCITY)) == COMPONENT_LEAVES_POSITION)
        return vec3_put(out, vec3_at(get(self, components) + compholder::velocity));
    if (const u32 body = body_when_local(self))
        return vec3_put(out, vec3_at(gcall<entry::simbody_get_velocity>(ctx, body)));
    gcall<entry::placed_object_velocity>(ctx, model_base_of(self), out);
}

// a0 = entity: out of the active world.
GUEST_FUNCTION(entity_table_remove, 0x08A84434) {
    const u32 self = ctx.a0();
    gcall<entry::model_object_play_model_sound>(ctx, model_base_of(self));
    if (const u32 v = get(self, view_object)) gcall<entry::camera_set_mode>(ctx, v, 0u);
    gcall<entry::id_table_remove>(ctx, u32{entry::active_object_table}, self);
}

// a0 = entity.
GUEST_FUNCTION(controllable_detach, 0x08A84494) {
    const u32 self = ctx.a0();
    gcall<entry::effect_owner_release>(ctx, self, 0u);
    gcall<entry::shared_object_remove>(ctx, model_base_of(self));
}

// a0 = entity, a1, a2 = the class's re-entry arguments.
GUEST_FUNCTION(controllable_reenter, 0x08A844D0) {
    const u32 self = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    gcall<entry::slist_free_all>(ctx, self + target_history);
    gcall_virtual(ctx, self, vslot::reentry, a, b);
    if (gcall<entry::id_table_find_vbase>(ctx, u32{entry::active_object_table}, id_of(self), 1u) == 0)
        gcall<entry::id_table_insert_active>(ctx, u32{entry::active_object_table}, self);
}

// a0 = entity; v0 = 1 when it may be used here.
GUEST_FUNCTION(entity_usable_check, 0x08A84728) {
    const u32 self = ctx.a0();
    if (gcall_virtual(ctx, self, vslot::usable) == 0) return void(ctx.v0() = 0);
    const u32 flags = get(self, control_flags);
    if ((flags & LOCAL_CONTROL) != 0) return void(ctx.v0() = 1);
    ctx.v0() = entry::net_host_handler.get() != 0 && (flags & PLAYER_CONTROLLER) == 0 ? 1u : 0u;
}

GUEST_FUNCTION(part60_below_limit, 0x08A88418) {
    const u32 p = get(ctx.a0(), part60);
    ctx.v0() = p != 0 && !(get(p, part60_level) >= entry::part60_limit.get()) ? 1u : 0u;
}

GUEST_FUNCTION(entity_part72_ready, 0x08A85BA4) {
    const u32 v = get(ctx.a0(), view_object);
    ctx.v0() = v != 0 && get(v, part72_word8) == PART72_READY ? 1u : 0u;
}

GUEST_FUNCTION(part72_state, 0x08A867B8) {
    const u32 v = get(ctx.a0(), view_object);
    ctx.v0() = v != 0 ? get(v, part72_word8) : PART72_NONE_STATE;
}

GUEST_FUNCTION(word432_set, 0x08A8705C) { ctx.v0() = get(ctx.a0(), active_sequence_key) != -1 ? 1u : 0u; }

// a0 = entity, a1 and a2 = the two floats out.
GUEST_FUNCTION(controllable_pose_floats, 0x08A86518) {
    const u32 self = ctx.a0();
    wrf(ctx.a1(), get(model_base_of(self), model_pose_float));
    wrf(ctx.a2(), get(self, world_obj::max_health));
}

// a0 unread, a1 = object or 0, a2 = argument.
GUEST_FUNCTION(object_call_slot120, 0x08A86538) {
    const u32 obj = ctx.a1(), arg = ctx.a2();
    if (obj == 0) return;
    gcall_virtual(ctx, obj, vslot::aim_point, arg, 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

GUEST_FUNCTION(controllable_constant_b, 0x08A86658) { ctx.setf(0, entry::ctrl_constant_b.get()); }

// The two server-administration listings that do nothing (commands 33 and 34).
GUEST_FUNCTION(empty_debug_action_a, 0x08A87774) {}
GUEST_FUNCTION(empty_debug_action_b, 0x08A8777C) {}

// a0 entity; v0 1 while its holder runs a component.
GUEST_FUNCTION(part64_active, 0x08A85A74) { ctx.v0() = current_component(ctx.a0()) != 0 ? 1u : 0u; }

// a0 entity, a1 component id; v0 1 when the running component has that id.
GUEST_FUNCTION(component_current_is, 0x08A87B70) {
    const u32 c = current_component(ctx.a0());
    ctx.v0() = c != 0 && get(c, action_comp::id) == ctx.a1() ? 1u : 0u;
}
