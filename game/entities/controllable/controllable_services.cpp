// Small services of the steerable entity: the view it is looked at from (its camera record when
// it has one, refreshed once a frame), a view scale and a point ahead, the two eligibility
// answers (acting on someone else, being ready now), an effect at it, the gate over the running
// handler nodes, an item sound, taking its definition record once, and the three console flags.
#include "game/replicated/base/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "game/weapons/weapon_record.h"

using namespace controllable;

namespace {
constexpr u32 STARFIGHTER = 0x8004, SOLDIER = 0x8005, GROUND_VEHICLE = 0x801E;
constexpr u32 SPECIAL_ITEM = 0xDA0CAE3Bu;
constexpr VOff test_a = 16_vb, left_out = 112_vb, may_affect_others = 268_vb;
constexpr VOff own_item = 468_vb, other_item = 472_vb;
constexpr u32 VIEW_POSITION = 44, VIEW_ROTATION = 56;  // of the camera record +72
constexpr u32 MODEL_INSTANCE = 104, MODEL_TIME = 204;  // of the model object
constexpr u32 PLACE_FLAGS = 0x03000000u;
constexpr Field<u32, 1172> vehicle_flags_c;            // bit 0: the side this vehicle flies for
constexpr Field<u32, 128> component_flags;
constexpr u32 COMPONENT_ALLOWS_ACTING = 0x40000;
constexpr u32 EFFECT_FLAGS = 15;
constexpr Field<u32, 232> node_flags;
constexpr u32 NODE_BLOCKS = 0x2;


u32 type_of(u32 e) { return get(id_base_of(e), oroot::type_id); }
bool yes(CpuContext& ctx, u32 obj, VOff slot) { return gcall_virtual(ctx, obj, slot) != 0; }

bool may_affect(CpuContext& ctx, u32 self, u32 other) {
    if (!yes(ctx, self, may_affect_others)) return false;
    const u32 me = type_of(self), them = type_of(other);
    if (them == STARFIGHTER && me == SOLDIER) return false;
    if ((them == STARFIGHTER || them == GROUND_VEHICLE) && me == GROUND_VEHICLE &&
        ((get(self, vehicle_flags_c) ^ get(other, vehicle_flags_c)) & 1u) != 0)
        return false;
    const u32 it = gcall_virtual(ctx, other, other_item);
    if (it == 0) return gcall<entry::world_object_accepts_hit>(ctx, self, other) != 0;
    if (get(it, weapon::kind) == SPECIAL_ITEM && yes(ctx, self, test_a) && !yes(ctx, self, left_out)) return true;
    const u32 f = get(it, weapon::flags);
    if ((f & weapon::USABLE) == 0) return false;
    if ((f & weapon::NOT_FOR_SOLDIERS) != 0 && me == SOLDIER) return false;
    if ((f & weapon::SOLDIERS_ONLY) != 0 && me != SOLDIER) return false;
    if ((f & weapon::STARFIGHTERS_ONLY) != 0) {
        if (me != STARFIGHTER) return false;
    } else if ((get(it, weapon::flags_b) & weapon::NOT_FOR_STARFIGHTERS) != 0 && me == STARFIGHTER) {
        return false;
    }
    return gcall<entry::world_object_accepts_hit>(ctx, self, other) != 0;
}

bool ready(u32 self) {
    if (get(self, ready_countdown) > 0.0f) return false;
    if (const u32 h = get(self, components); h != 0) {
        const u32 c = get(h, compholder::current);
        if (c != 0 && (get(c, component_flags) & COMPONENT_ALLOWS_ACTING) == 0) return false;
    }
    const u32 p = get(self, part60);
    return p == 0 || get(p, carrier_device::meter) >= entry::part60_limit.get();
}

// The three console flags in the order they are registered: name, byte.
struct ConsoleFlag {
    u32 name, byte;
};
}  // namespace

// a0 entity, a1 position out, a2 rotation out (nine floats).
GUEST_FUNCTION(controllable_view_transform, 0x08A84AD0) {
    const u32 self = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    const u32 view = get(self, view_object);
    if (view == 0) {
        vec3_put(pos, vec3_at(gcall_virtual(ctx, self, vslot::position)));
        const u32 r = gcall_virtual(ctx, self, vslot::rotation);
        for (u32 i = 0; i < 9; ++i) wr32(rot + 4 * i, rd32(r + 4 * i));
        return;
    }
    if (get(self, view_refresh_frame) != entry::frame_count.get()) {
        const u32 model = model_base_of(self);
        if (const u32 inst = rd32(model + MODEL_INSTANCE); inst != 0) {
            const u32 at = gcall_virtual(ctx, self, vslot::position);
            const u32 rotation = gcall_virtual(ctx, self, vslot::rotation);
            const float time = rdf(model + MODEL_TIME);
            gcall<entry::model_instance_set_transform>(ctx, inst, at, rotation, PLACE_FLAGS, time);
        }
        gcall<entry::camera_update>(ctx, view);
        set(self, view_refresh_frame, entry::frame_count.get());
    }
    vec3_put(pos, vec3_at(view + VIEW_POSITION));
    for (u32 i = 0; i < 9; ++i) wr32(rot + 4 * i, rd32(view + VIEW_ROTATION + 4 * i));
}

// a0 entity; f0 its camera's view scale, or the image's plain one without a camera.
GUEST_FUNCTION(controllable_view_scale, 0x08A84C9C) {
    const u32 view = get(ctx.a0(), view_object);
    ctx.setf(0, view != 0 ? gcall_f<entry::camera_fov_get>(ctx, view)
                          : entry::ctrl_view_scale_a.get() * entry::ctrl_view_scale_b.get());
}

// a0 entity, a1 out: its position moved a fixed distance along its forward axis.
GUEST_FUNCTION(controllable_point_ahead, 0x08A84D90) {
    const u32 self = ctx.a0();
    const u32 r = gcall_virtual(ctx, self, vslot::rotation);
    const float k = entry::ctrl_ahead_distance.get();
    const Vec3 p = vec3_at(gcall_virtual(ctx, self, vslot::position));
    vec3_put(ctx.a1(), Vec3{p.x + rdf(r + 8) * k, p.y + rdf(r + 20) * k, p.z + rdf(r + 32) * k});
}

// a0 entity, a1 other; v0 1 when the entity may act on the other, by their kinds and the
// other's item.
GUEST_FUNCTION(controllable_may_affect, 0x08A84EAC) { ctx.v0() = may_affect(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 entity; v0 1 when it is ready to act.
GUEST_FUNCTION(controllable_ready_check, 0x08A850B4) { ctx.v0() = ready(ctx.a0()) ? 1u : 0u; }

// a0 entity: its class's effect at it, when it names one.
GUEST_FUNCTION(controllable_spawn_effect204, 0x08A867D0) {
    const u32 self = ctx.a0();
    if (const u32 ref = get(self, spawn_effect_ref); ref != 0)
        gcall<entry::effect_spawn_on_object>(ctx, self, ref, 0u, 0u, EFFECT_FLAGS);
}

// a0 key, a1 the node's value address, a2 the answer byte; v0 0 ends the walk at a node that
// runs and blocks.
GUEST_FUNCTION(handler_node_block_cb, 0x08A8680C) {
    const u32 n = rd32(ctx.a1());
    if (n != 0 && gcall<entry::node_query_cached_state>(ctx, n) != 0 && (get(n, node_flags) & NODE_BLOCKS) != 0) {
        wr8(ctx.a2(), 0);
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = 1;
}

// a0 entity; v0 0 while the gate bit is set, input is held, and a running handler node blocks.
GUEST_FUNCTION(controllable_handler_gate, 0x08A86870) {
    GuestFrame frame(ctx, 4);
    wr8(frame.base(), 1);
    if ((get(ctx.a0(), control_flags) & HANDLER_GATE) != 0 && entry::draw_override.get() != 0)
        gcall<entry::handler_nodes_walk>(ctx, guest_entry_address(entry::handler_node_block_cb), frame.base(), 0u);
    ctx.v0() = rd8(frame.base());
}

// a0 entity, a1 argument: the sound of its current item.
GUEST_FUNCTION(item_sound_play, 0x08A87FA0) {
    const u32 it = gcall_virtual(ctx, ctx.a0(), own_item);
    if (it != 0)
        gcall<entry::weapon_sound_play>(ctx, it, get(it, weapon::use_sound), ctx.a1(), 0u, entry::ctrl_item_sound_level.get());
}

// a0 entity, a1 other: the definition record taken for the other's id, once, when the other is
// usable.
GUEST_FUNCTION(definition_record_take_once, 0x08A82F34) {
    const u32 self = ctx.a0(), other = ctx.a1();
    if ((get(self, control_flags) & DEFINITION_TAKEN) != 0 || !yes(ctx, other, vslot::usable)) return;
    if (const u32 key = get(self, definition_ref); key != 0) gcall<entry::def_read_common_params>(ctx, key, id_of(other));
    set(self, control_flags, get(self, control_flags) | DEFINITION_TAKEN);
}

// The three byte flags of the developer console, each added unless a variable of its name exists.
GUEST_FUNCTION(controllable_register_console, 0x08A87EDC) {
    const ConsoleFlag all[] = {{entry::reserve_free_name, entry::reserve_free.addr},
                               {entry::ctrl_console_flag_b_name, entry::ctrl_console_flag_b.addr},
                               {entry::ctrl_console_flag_c_name, entry::ctrl_console_flag_c.addr}};
    for (const ConsoleFlag& f : all)
        if (gcall<entry::console_find>(ctx, f.name) == 0) gcall<entry::console_add_bool>(ctx, f.name, f.byte, 1u, 0u);
}
