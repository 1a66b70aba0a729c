// The starfighter's logic receiver: after its nodes have run each frame it flies the craft. The
// current speed moves toward the nodes' desired speed at a fixed acceleration; a craft that an
// animation definition drives spins and moves as the definition says; any other craft blends
// its steering behaviours (flock, two terrain probes, wander, the way back into its team's
// region) into one direction, turns toward it at a limited rate and is handed its speed along
// its forward axis. The pilot tunings all craft share, the queries the nodes ask and the
// receiver's message filter live here too.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/render/render_context.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/conv.h"
#include "runtime/core/float_math.h"

namespace {
using namespace flyer_receiver;

constexpr u32 NO_ID = 999;
constexpr u16 MSG_TO_NODES = 63;
constexpr u32 TEAM_REGION = 4u, TEAM_CAPPED = 8u;  // bits of the owner's team word
constexpr i32 KIND_DEFAULT = 1050, KIND_1159 = 1159;
constexpr u32 ROLE_WORD = 256;                      // the owner's role hash
constexpr u32 ALIGNED_NODE_WORD = 76;               // a kind-1159 node's third value
constexpr VOff COMPANION_TARGET_ID = 0xBC_vb;       // a flyer companion's id of what it serves
constexpr u32 ITER_LIMIT = 1u << 22;
constexpr u32 PROP_SPEED_CAP = 0x584780A7u, PROP_SPEED_B = 0x8FBF2335u, PROP_ACCEL = 0xBF8F289Du;

struct Role {
    u32 hash;
    i32 kind;
};
constexpr Role ROLES[] = {{0xCCC4F0BDu, 1053}, {0x716F0625u, 1053}, {0xAD8A26CFu, 1051},
                          {0x3EC2F729u, 1057}, {0x0030CFFAu, 1052}, {0xF5ECFC51u, 1054}};

// The main generator stepped once, giving [0, 1) through the image's scale.
float rng_unit(float scale) { return u32_to_f32(game_rng_step(entry::rng_main) >> 1) * scale; }

void reroll_hold(u32 r, float lo_k, float hi_k, float scale) {
    const float factor = entry::logic_cvar_g.get();
    const float lo = lo_k * factor, hi = hi_k * factor;
    set(r, hold_time, lo + rng_unit(scale) * (hi - lo));
}

u32 team_word(CpuContext& ctx, u32 o) { return o != 0 ? gcall<entry::object_team_get>(ctx, owner_record(o), 0u) : 0u; }

void apply_skill(float x) {
    entry::pilot_skill_cos.set(float_cos(entry::pilot_skill_c.get() * (entry::pilot_skill_b.get() + entry::pilot_skill_a.get() * x)));
    entry::logic_cvar_g.set(entry::pilot_skill_d.get() - entry::pilot_skill_slope.get() * x);
    entry::pilot_skill_value.set(entry::pilot_skill_e.get() - entry::pilot_skill_slope.get() * x);
}

// The craft an animation definition drives: spin by the definition's axis and rate, then move
// along the definition's offset plus the speed ahead. Nothing moves when the entity has no
// sub-object.
void definition_step(CpuContext& ctx, u32 r, u32 o, u32 entity, float dt) {
    const u32 sub = rd32(owner_body(entity) + ENTITY_SUB_OBJECT);
    if (sub == 0) return;
    gcall<entry::slot_apply_value>(ctx, sub);
    const u32 def = rd32(sub + SUB_OBJECT_DEFINITION);
    if (owner_spin_by_definition(ctx, o, def, dt)) set(r, bank_target, angles_of_rotation(owner_rotation(ctx, o)).bank);
    GuestFrame frame(ctx, 12);
    const u32 offset_at = frame.base();
    vec3_put(offset_at, image_vec3(entry::vec3_zero));
    Vec3 a{0.0f, 0.0f, get(r, speed)};
    if (gcall<entry::anim_layer_get_motion>(ctx, def, offset_at) != 0) a = vec3_at(offset_at) + a;
    vec3_put(r + velocity, mat3_apply(owner_rotation(ctx, o), a));
    gcall_virtual(ctx, o, receiver_c::OWNER_MOVE, r + velocity);
}

// A point to steer toward (from the flock or the wander record) turned into a direction away
// from the current movement vector; D stays when the two agree.
void toward_point(Vec3& d, Vec3 point, Vec3 vel) {
    const Vec3 v = point - vel;
    if (length_sq(v) != 0.0f) d = v * (1.0f / std::sqrt(length_sq(v)));
}

void steering_step(CpuContext& ctx, u32 r, u32 o, float dt) {
    const u32 bits = get(r, behaviour_flags);
    if ((bits & STEERING_OFF) != 0) return;
    const Vec3 vel = vec3_at(r + velocity);
    const Vec3 zero = image_vec3(entry::vec3_zero);
    Vec3 d = vel;
    GuestFrame frame(ctx, 32);
    const u32 point_at = frame.at(0), danger_at = frame.at(12), dir_at = frame.at(16);
    wr8(danger_at, 0);
    if ((bits & FLOCK) != 0 && gcall<entry::flock_query>(ctx, r + flock, r, point_at, dt) != 0) toward_point(d, vec3_at(point_at), vel);
    const auto probe = [&](u32 mode, float reach, float limit) {
        vec3_put(point_at, zero);
        gcall<entry::flyer_terrain_probe>(ctx, r, point_at, danger_at, mode, reach, limit);
        const Vec3 out = vec3_at(point_at);
        if (length_sq(out - zero) >= entry::flyer_push_min_sq.get()) d = vec3_unit_or_zero(Vec3{d.x, out.y, d.z});
    };
    if ((bits & PROBE_A) != 0) probe(1u, entry::flyer_probe_a_reach.get(), entry::flyer_probe_a_limit.get());
    if ((bits & PROBE_B) != 0) probe(0u, entry::flyer_probe_b_reach.get(), entry::flyer_probe_b_limit.get());
    if ((bits & WANDER) != 0 && gcall<entry::threat_scan_update>(ctx, r + wander, r, point_at, dt) != 0) toward_point(d, vec3_at(point_at), vel);
    if ((bits & PROBE_B) != 0 || (team_word(ctx, o) & TEAM_REGION) != 0) {
        vec3_put(point_at, Vec3{0.0f, 0.0f, 0.0f});
        gcall<entry::flyer_region_return>(ctx, r, point_at);
        const Vec3 back = vec3_at(point_at);
        if (length_sq(back - zero) >= entry::flyer_push_min_sq.get()) d = vec3_unit_or_zero(d + back);
    }
    if (length_sq(d) > 0.0f) {
        vec3_put(dir_at, d);
        const float turn_dt = rd8(danger_at) != 0 ? dt * entry::flyer_danger_time_scale.get() : dt;
        gcall<entry::flyer_turn_toward>(ctx, r, dir_at, turn_dt);
    }
    const Vec3 forward = mat3_forward(owner_rotation(ctx, o));
    owner_move(ctx, o, forward * get(r, speed));
    if (get(r, mode) != 0) return;
    const float t = get(r, repick_countdown) - dt;
    set(r, repick_countdown, t);
    // Only a countdown at or below zero draws again (a NaN one does not).
    if (!(t <= 0.0f)) return;
    const float k = entry::flyer_repick_rng_scale.get();
    const float r1 = rng_unit(k), r2 = rng_unit(k);
    const float lo = entry::flyer_repick_lo.get(), hi = entry::flyer_repick_hi.get();
    set(r, repick_countdown, t + lo + r1 * (hi - lo));
    const float blo = entry::flyer_bank_lo.get(), bhi = entry::flyer_bank_hi.get();
    set(r, bank_target, blo + r2 * (bhi - blo));
}

void update(CpuContext& ctx, u32 r, float dt) {
    gcall<entry::msg_receiver_update>(ctx, r, dt);
    if ((get(r, msg_receiver::flags) & (msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED)) != msg_receiver::FLAG_RUNNING) return;
    entry::pilot_cone_cos.set(float_cos(entry::logic_cvar_f.get()));
    const u32 o = get(r, receiver_c::owner);
    const float a = get(r, acceleration) * dt;
    float gap = get(r, desired_speed) - get(r, speed);
    gap = gap < -a ? -a : gap > a ? a : gap;
    float v = get(r, speed) + gap;
    if ((team_word(ctx, o) & TEAM_CAPPED) != 0) {
        const float cap = get(r, speed_cap) * entry::flyer_capped_speed_share.get();
        if (v > cap) v = cap;
    }
    set(r, speed, v);
    // Nothing to fly without an owner.
    if (o == 0) return;
    if (get(r, msg_receiver::owner_id) != NO_ID) {
        const u32 entity = receiver_c_state_object(r);
        if (entity != 0 && gcall<entry::part64_active>(ctx, entity) != 0) {
            definition_step(ctx, r, o, entity, dt);
            return;
        }
    }
    steering_step(ctx, r, o, dt);
}

void push_kind(CpuContext& ctx, u32 r, i32 kind) { gcall<entry::msg_receiver_push>(ctx, r, (u32)kind, 0u); }

bool top_has_1159(u32 r) {
    const u32 top = get(r, msg_receiver::stack_top);
    if (top == 0) return false;
    LoopBound bound("flyer receiver child list", logic_node::WALK_LIMIT);
    for (u32 c = get(top, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling)) {
        bound.step();
        if (get(c, logic_node::kind) == KIND_1159) return true;
    }
    return false;
}

// Walks the flyer companions' table for one that serves the receiver's owner. The walk counter
// goes up before the first advance and comes back down on every way out; the last walk out
// purges what was removed meanwhile.
bool is_referenced(CpuContext& ctx, u32 r) {
    const u32 table = entry::flyer_companions_by_id;
    const u32 want = get(r, msg_receiver::owner_id);
    bool found = false;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    {
        GuestFrame frame(ctx, idtab_iter::size);
        const u32 it = frame.base();
        set(it, idtab_iter::table, table);
        set(it, idtab_iter::bucket, 0u);
        set(it, idtab_iter::entry, 0u);
        gcall<entry::id_table_iter_next_k>(ctx, it, 1u);
        LoopBound bound("flyer companion table walk", ITER_LIMIT);
        while (const u32 node = get(it, idtab_iter::entry)) {
            bound.step();
            const u32 obj = get(node, idnode::item);
            gcall<entry::id_table_iter_next_k>(ctx, it, 1u);
            if (gcall<entry::id_in_high_range>(ctx, obj) == 0) continue;
            if (gcall_virtual(ctx, obj, COMPANION_TARGET_ID) == want) {
                found = true;
                break;
            }
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) gcall<entry::id_table_purge_deleted_k>(ctx, table);
    return found;
}

bool read_float(CpuContext& ctx, u32 table, u32 key, float& out) { return receiver_table_float(ctx, table, key, out); }
}  // namespace

// a0 receiver, a1 owner: the base part, the flock and wander records, a first hold time, the
// defaults, the pilot tunings for the session's skill and the owner's team bit.
GUEST_REGION(flyer_receiver_ctor, 0x089B4738, 0x089B4870) {
    using L = flyer_receiver_ctor_label;
    switch (const L at = GUEST_LABEL(flyer_receiver_ctor)) {
    case L::at_089B4738: {
        const u32 r = ctx.a0(), o = ctx.a1();
        gcall<entry::receiver_c_ctor>(ctx, r, o);
        set(r, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        gcall<entry::flock_record_ctor>(ctx, r + flock);
        gcall<entry::threat_scan_state_init>(ctx, r + wander);
        reroll_hold(r, entry::flyer_hold_lo.get(), entry::flyer_hold_hi.get(), entry::flyer_hold_rng_scale.get());
        set(r, repick_countdown, 0.0f);
        set(r, bank_target, 0.0f);
        set(r, turn_rate, 0.0f);
        set(r, speed, 0.0f);
        set(r, desired_speed, 0.0f);
        set(r, speed_cap, entry::flyer_speed_cap_default.get());
        set(r, speed_b, entry::flyer_speed_b_default.get());
        set(r, acceleration, entry::flyer_accel_default.get());
        vec3_put(r + velocity, image_vec3(entry::vec3_zero));
        set(r, behaviour_flags, FLOCK | WANDER);
        set(r, mode, 2);
        const u32 v = gcall<entry::session_value_select>(ctx);
        apply_skill(v == 2 ? entry::flyer_skill_session2.get() : entry::flyer_skill_normal.get());
        if ((team_word(ctx, o) & TEAM_REGION) != 0) set(r, behaviour_flags, get(r, behaviour_flags) | TEAM_AT_START);
        break;
    }
    case L::at_089B4870:  // inside the construction: which registers hold the receiver is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, f12 dt: the nodes, then (while running and not suspended) the flight.
GUEST_REGION(flyer_receiver_update, 0x089B48C8, 0x089B4910, 0x089B4A6C, 0x089B4AC0, 0x089B4C24, 0x089B52A0, 0x089B52AC, 0x089B52B8, 0x089B52C4) {
    using L = flyer_receiver_update_label;
    switch (const L at = GUEST_LABEL(flyer_receiver_update)) {
    case L::at_089B48C8:
        update(ctx, ctx.a0(), ctx.getf(12));
        break;
    case L::at_089B4910:  // steps inside the flight: the working values live in registers nothing names
    case L::at_089B4A6C:
    case L::at_089B4AC0:
    case L::at_089B4C24:
    case L::at_089B52A0:
    case L::at_089B52AC:
    case L::at_089B52B8:
    case L::at_089B52C4:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 message; v0 = handled. Kind 63 goes to the node tree only.
GUEST_REGION(flyer_receiver_on_message, 0x089B7B8C, 0x089B7BB0) {
    using L = flyer_receiver_on_message_label;
    switch (const L at = GUEST_LABEL(flyer_receiver_on_message)) {
    case L::at_089B7B8C: {
        const u32 r = ctx.a0(), message = ctx.a1();
        if (get(message, netmsg::kind) != MSG_TO_NODES) {
            ctx.v0() = gcall<entry::receiver_c_on_message>(ctx, r, message);
            break;
        }
        const u32 top = get(r, msg_receiver::stack_top);
        ctx.v0() = top != 0 ? gcall<entry::node_walk>(ctx, top, message, 0u) : 0u;
        break;
    }
    case L::at_089B7BB0:  // between the kind test and the walk: the message's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 property table: the base's load, then the three speeds the table names.
GUEST_FUNCTION(flyer_receiver_load, 0x089B6050) {
    const u32 r = ctx.a0(), table = ctx.a1();
    gcall<entry::receiver_c_load>(ctx, r, table);
    float v = 0.0f;
    if (read_float(ctx, table, PROP_SPEED_CAP, v)) set(r, speed_cap, v);
    if (read_float(ctx, table, PROP_SPEED_B, v)) set(r, speed_b, v);
    if (read_float(ctx, table, PROP_ACCEL, v)) set(r, acceleration, v);
}

// a0 receiver: on an empty stack, the first node the owner's role asks for (none for other roles).
GUEST_REGION(flyer_receiver_start_by_role, 0x089B5F1C, 0x089B5FA8) {
    using L = flyer_receiver_start_by_role_label;
    switch (GUEST_LABEL(flyer_receiver_start_by_role)) {
    case L::at_089B5F1C: {
        const u32 r = ctx.a0();
        if (get(r, msg_receiver::stack_top) != 0) break;
        const u32 role = rd32(get(r, receiver_c::owner) + ROLE_WORD);
        for (const Role& x : ROLES)
            if (x.hash == role) {
                push_kind(ctx, r, x.kind);
                break;
            }
        break;
    }
    case L::at_089B5FA8:  // after the push: the push is done and nothing is returned
        break;
    }
}

// a0 receiver: kind 1050 on an empty stack.
GUEST_FUNCTION(flyer_receiver_start_default, 0x089B5FC0) {
    const u32 r = ctx.a0();
    if (get(r, msg_receiver::stack_top) == 0) push_kind(ctx, r, KIND_DEFAULT);
}

// a0 receiver, a1 x, a2 y, a3 z; v0 = a kind-1159 node pushed and set up with the three values, or 0.
GUEST_REGION(flyer_receiver_push_1159, 0x089B5FE0, 0x089B6024) {
    using L = flyer_receiver_push_1159_label;
    switch (const L at = GUEST_LABEL(flyer_receiver_push_1159)) {
    case L::at_089B5FE0: {
        const u32 r = ctx.a0(), x = ctx.a1(), y = ctx.a2(), z = ctx.a3();
        const u32 node = gcall<entry::msg_receiver_push>(ctx, r, (u32)KIND_1159, 0u);
        if (node != 0) {
            gcall<entry::kind_c_node_setup>(ctx, node, x, y);
            wr32(node + ALIGNED_NODE_WORD, z);
        }
        ctx.v0() = node;
        break;
    }
    case L::at_089B6024:  // after the push: which registers keep the three values is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 id.
GUEST_FUNCTION(flyer_receiver_set_flock_id, 0x089B6DD0) { set(ctx.a0(), flock_id, ctx.a1()); }

// a0 receiver: a new hold time.
GUEST_FUNCTION(flyer_receiver_reroll_hold, 0x089B6DD8) {
    reroll_hold(ctx.a0(), entry::flyer_reroll_lo.get(), entry::flyer_reroll_hi.get(), entry::flyer_reroll_rng_scale.get());
}

// a0 receiver; v0 = 1 when a direct child of the top node is of kind 1159.
GUEST_FUNCTION(receiver_top_has_1159, 0x089B5C40) { ctx.v0() = top_has_1159(ctx.a0()) ? 1u : 0u; }

// f12 skill: the three tunings that follow it.
GUEST_FUNCTION(pilot_skill_apply, 0x089B7DBC) { apply_skill(ctx.getf(12)); }

// a0 receiver; v0 = 1 when a flyer companion serves the receiver's owner.
GUEST_REGION(flyer_is_referenced, 0x089B7238, 0x089B7284, 0x089B7298) {
    using L = flyer_is_referenced_label;
    switch (const L at = GUEST_LABEL(flyer_is_referenced)) {
    case L::at_089B7238:
        ctx.v0() = is_referenced(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_089B7284:  // inside the walk: the iterator's stack slot is not known
    case L::at_089B7298:
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(flyer_receiver_statics, 0x089B7E3C, 0x089B7EFC, -) {
    if (!construct) return;
    store_scaled_colours(entry::flyer_colours, entry::flyer_colour_scale);
}
