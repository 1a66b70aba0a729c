// Kind 1156: the pursuer. Given one object to chase, it steers the owner at the point the object
// offers to be aimed at, fires when the owner lines up with it (a timed state tells it when the
// aim has held long enough to announce), breaks away sideways after a close pass, turns on any
// threat to the brain's unit for a while, now and then heads back to its side's region, and
// plays a gesture whose end it waits for.
#include <cmath>
#include "game/entities/controllable/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/toolkit/conv.h"
#include "game/entities/companion/entries.h"
#include "game/weapons/entries.h"
#include "runtime/core/float_math.h"

namespace {
using ML = kind1156_set_target_label;
using SL = kind1156_set_state_label;

namespace k {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> timer;          // time in the current state
constexpr Field<float, 40> cooldown;       // a shot only while below 0
constexpr Field<float, 44> region_check;   // countdown to the next look at the side's region
constexpr Field<float, 48> threat_timer;   // wait before a threat check; time spent on a threat
constexpr Field<u32, 52> threat_id;        // kept for the threat search
constexpr Field<u32, 56> target_id;        // 999 = none
constexpr u32 aim = 60;                    // three floats
constexpr u32 move = 72;                   // three floats: sideways, or toward the region
constexpr Field<u32, 84> flags;            // F_* below
constexpr Field<u32, 88> timed;            // its TimedState, 0 = none
constexpr u32 size = 92;
static_assert(fields_fit(size, state, timer, cooldown, region_check, threat_timer, threat_id, target_id, flags, timed));
constexpr u32 F_AIMED = 1u, F_ANNOUNCED = 2u, F_MAY_FIRE = 4u;
}  // namespace k

constexpr u32 STATES = 8;
constexpr u32 S_IDLE = 1, S_PASSED = 2, S_GESTURE = 3, S_RETURN = 4, S_THREAT = 5, S_LOST = 6;
constexpr u16 MSG_GESTURE_DONE = 0x8052, MSG_GESTURE_CANCEL = 0x8051;
constexpr u32 GESTURE_DONE_PAYLOAD = 8;
constexpr u32 NO_THREAT_CHECK = 0x0030CFFAu;  // an owner class that never looks for threats
constexpr u32 ITEM_DEFINITION_KEY = 0xD0CDC21Cu;
constexpr u32 AIM_HELD_EVENT = 0x346994E9u;
constexpr u32 HIGH_ID_LIMIT = 99998;          // the highest id outside the high range's top
constexpr VOff AIM_POINT = 0x3C_vb;           // (out, 0, 1, from; f12..f16) the point to aim at
constexpr Field<float, 40> health;            // of an object's placement base
constexpr Field<i32, 32> id_range;            // of a table-K object
constexpr Field<u32, 164> announce_own;       // of a table-K object: words its pursuer announces
constexpr Field<u32, 168> announce_targeted;
namespace gesture {
constexpr Field<u32, 4> name;
}

u32 brain_id(u32 brain) { return get(brain, node_brain::unit_id); }
float draw(u32 rng, float scale) { return u32_to_f32(game_rng_draw(rng)) * scale; }
Vec3 forward_of(CpuContext& ctx, u32 obj) { return mat3_forward(owner_rotation(ctx, obj)); }
u32 find_k(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, id, 1u); }

void set_state(CpuContext& ctx, u32 node, u32 s, u32 object);

void exit_action(CpuContext& ctx, u32 node, u32 s) {
    switch (const SL at = GUEST_LABEL_AT(kind1156_set_state, entry::kind1156_exit_table, s)) {
    case SL::at_0899EDBC: gcall<entry::flyer_receiver_reroll_hold>(ctx, kind_c_brain(node)); break;
    case SL::at_0899EDCC: break;
    default: label_fatal(ctx, at);  // an enter action or the routine itself is no exit action
    }
}

void enter_action(CpuContext& ctx, u32 node, u32 s, u32 object) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1156_set_state, entry::kind1156_enter_table, s)) {
    case SL::at_0899EDF8: {
        // Sideways to the object's motion, in the ground plane.
        const Vec3 v = vec3_at(gcall_virtual(ctx, object, node_entity::VELOCITY));
        vec3_put(node + k::move, vec3_unit_or_zero(Vec3{v.z, 0.0f, -v.x}));
        break;
    }
    case SL::at_0899EF24: node_send_gesture(ctx, brain); break;
    case SL::at_0899EFFC: set(node, k::threat_timer, 0.0f); break;
    case SL::at_0899F004: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_0899F014: set(node, k::threat_timer, gcall_f<entry::session_pick_reengage_wait>(ctx)); break;
    case SL::at_0899EDCC:
    case SL::at_0899EF0C:
    case SL::at_0899EF10: break;
    default: label_fatal(ctx, at);  // an exit action, a step inside an action or the routine itself
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s, u32 object) {
    const u32 old = get(node, k::state);
    if (old < STATES) exit_action(ctx, node, old);
    set(node, k::state, s);
    set(node, k::timer, 0.0f);
    if (s < STATES) enter_action(ctx, node, s, object);
}

void region_return(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    const SideRegionPull r =
        side_region_pull(ctx, brain, owner, entry::k1156_extent_side.get(), entry::k1156_extent_height.get());
    if (!(r.pull > draw(entry::rng_main, entry::k1156_region_draw.get()))) return;
    vec3_put(node + k::move, r.centre - owner_position(ctx, owner));
    set_state(ctx, node, S_RETURN, 0u);
}

void aim(CpuContext& ctx, u32 node, u32 target) {
    const u32 from = gcall_virtual(ctx, owner_body(kind_c_entity(node)), node_entity::POSITION);
    gcall_virtual(ctx, target, AIM_POINT, node + k::aim, 0u, 1u, from, 0.0f, 0.0f, 0.0f, entry::logic_tuning_word.get(), 0.0f);
    set(node, k::flags, get(node, k::flags) | k::F_AIMED);
}

float pursuit_speed(CpuContext& ctx, u32 node, u32 target) {
    const u32 brain = kind_c_brain(node);
    // The target's position, then the owner's.
    const Vec3 target_at = owner_position(ctx, target);
    const Vec3 owner_at = owner_position(ctx, get(brain, node_brain::owner));
    const Vec3 d = target_at - owner_at;
    const Vec3 w = vec3_at(gcall_virtual(ctx, target, node_entity::VELOCITY));
    const float top = get(brain, node_brain::speed_max);
    float s = (std::sqrt(dot3(d, d)) - entry::k1156_speed_offset.get()) * entry::k1156_speed_gain.get() * top + std::sqrt(dot3(w, w));
    if (s < get(brain, node_brain::speed_min)) s = get(brain, node_brain::speed_min);
    if (s > top) s = top;
    return s;
}

// ---- The main methods ---------------------------------------------------------------------------

// The word a table-K object's pursuer announces when it takes the object on, 0 for none.
u32 announced_word(CpuContext& ctx, u32 obj) {
    const u32 v = gcall_virtual(ctx, obj, node_entity::TARGET_GET);
    const u32 targeted = get(obj, announce_targeted);
    if (v != OBJECT_ID_NONE && targeted != 0) {
        if (get(obj, id_range) <= (i32)HIGH_ID_LIMIT) return targeted;
        const u32 t = find_k(ctx, v);
        return t != 0 && get(t, id_range) <= (i32)HIGH_ID_LIMIT ? targeted : 0u;
    }
    return get(obj, announce_own);
}

void set_target(CpuContext& ctx, u32 node, u32 id) {
    const u32 brain = kind_c_brain(node);
    const u32 obj = find_k(ctx, id);
    if (id != get(node, k::target_id)) {
        if (obj != 0)
            if (const u32 w = announced_word(ctx, obj))
                gcall<entry::net_event_send_809d>(ctx, gcall<entry::kind_c_owner_get>(ctx, brain), w, id, 0u);
        set(node, k::flags, get(node, k::flags) & ~k::F_ANNOUNCED);
    }
    set(node, k::target_id, id);
    gcall<entry::receiver_c_link_object>(ctx, brain, id);
    gcall_virtual(ctx, get(brain, node_brain::owner), node_entity::TARGET_SET, id);
    if (obj == 0 || gcall<entry::id_in_high_range>(ctx, obj) != 0) return;
    const u32 scan = gcall<entry::team_mode_object_scan>(ctx, obj);
    const float chance = rdf(entry::kind1156_fire_chance + (scan != 0 ? 4u : 0u));
    const u32 f = get(node, k::flags);
    set(node, k::flags, draw(entry::rng_second, entry::k1156_chance_draw.get()) <= chance ? f | k::F_MAY_FIRE : f & ~k::F_MAY_FIRE);
}

u32 handle_message(CpuContext& ctx, u32 node, u32 m) {
    if (get(m, netmsg::kind) != MSG_GESTURE_DONE) return 0;
    // From the network: a payload too short to hold the gesture's name is not taken.
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < GESTURE_DONE_PAYLOAD) return 0;
    if (!node_is_gesture(get(body, gesture::name)) || get(node, k::state) != S_GESTURE) return 0;
    set_state(ctx, node, S_IDLE, 0u);
    return 1;
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    const u32 t = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    if (t != 0)
        gcall<entry::timed_state_ex_ctor>(ctx, t, brain, 0u, entry::k1156_timed_range.get(), entry::k1156_timed_half_angle.get());
    set(node, k::timed, t);
    const u32 id = brain_id(brain);
    if (t != 0 && id != OBJECT_ID_NONE) {
        if (const u32 obj = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u)) {
            const u32 ref = gcall<entry::class_ref_query>(ctx, obj);
            GuestFrame frame(ctx, 4);
            wr32(frame.at(0), 0);
            if (gcall<entry::registry_find>(ctx, ITEM_DEFINITION_KEY, ref, frame.at(0)) != 0)
                gcall_virtual(ctx, t, timed_state::CONFIGURE, rd32(frame.at(0)));
        }
    }
    const float drawn = draw(entry::rng_main, entry::k1156_start_cooldown.get());
    set(node, k::cooldown, drawn * entry::pilot_skill_value.get());
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    if (const u32 t = get(node, k::timed)) gcall_virtual(ctx, t, timed_state::DELETE);
    set(node, k::timed, 0u);
    if (get(node, k::state) == S_GESTURE) {
        node_send_plain(ctx, brain, MSG_GESTURE_CANCEL);
        gcall<entry::flyer_receiver_reroll_hold>(ctx, brain);
    }
    gcall<entry::receiver_c_unlink_object>(ctx, brain);
    gcall_virtual(ctx, get(brain, node_brain::owner), node_entity::TARGET_SET, OBJECT_ID_NONE);
}

void track(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    // A node that was never started (or is stopped) has no timed state to step.
    const u32 t = get(node, k::timed);
    if (t == 0) return;
    const u32 owner = kind_c_entity(node);
    GuestFrame frame(ctx, 24);
    vec3_put(frame.at(0), forward_of(ctx, owner));
    const Vec3 aim = vec3_at(node + k::aim);
    vec3_put(frame.at(12), aim - owner_position(ctx, owner));
    gcall<entry::timed_state_step>(ctx, t, dt, frame.at(0), frame.at(12), get(node, k::flags) & k::F_AIMED);
}

float cone_cos() {
    if (entry::k1156_cone_ready.get() == 0) {
        entry::k1156_cone_cos.set(FloatMath::float_cos(entry::k1156_cone_a.get() * entry::k1156_cone_b.get()));
        entry::k1156_cone_ready.set(1);
    }
    return entry::k1156_cone_cos.get();
}

void chase(CpuContext& ctx, u32 node, u32 target, Vec3 p) {
    const u32 brain = kind_c_brain(node);
    const u32 owner = get(brain, node_brain::owner);
    const u32 flags = get(node, k::flags);
    const Vec3 a = (flags & k::F_AIMED) != 0 ? vec3_at(node + k::aim) : owner_position(ctx, target);
    {
        GuestFrame frame(ctx, 12);
        vec3_put(frame.at(0), a - p);
        gcall<entry::brain_move_dir>(ctx, brain, frame.at(0), 0u, 0u, pursuit_speed(ctx, node, target));
    }
    const Vec3 d = a - p;
    float limit;
    if (gcall<entry::part200_node_has_kind_5>(ctx, target) != 0) limit = entry::k1156_pass_marked_sq.get();
    else {
        // The target's forward axis, then the owner's.
        const Vec3 target_forward = forward_of(ctx, target);
        const Vec3 owner_forward = forward_of(ctx, owner);
        limit = dot3(target_forward, owner_forward) < 0.0f ? entry::k1156_pass_facing_sq.get() : entry::k1156_pass_other_sq.get();
    }
    if (dot3(d, d) < limit) set_state(ctx, node, S_PASSED, target);
    if ((get(node, k::flags) & k::F_MAY_FIRE) != 0 && get(node, k::cooldown) < 0.0f) {
        const Vec3 to_aim = vec3_at(node + k::aim) - p;
        const float l = std::sqrt(dot3(to_aim, to_aim));
        const Vec3 u = l != 0.0f ? to_aim * (1.0f / l) : to_aim;
        // The cone's cosine is settled before the owner's forward axis is asked for.
        const auto lined_up = [&] {
            const float c = cone_cos();
            return dot3(forward_of(ctx, owner), u) > c;
        };
        if (l >= entry::k1156_shot_min_distance.get() && lined_up()) {
            gcall<entry::net_event_send_807e>(ctx, 1u, 1u, brain_id(brain));
            const float g = entry::pilot_skill_value.get();
            set(node, k::cooldown, g);
            if (g > 0.0f) {
                const float spread = entry::k1156_shot_spread.get();
                const float r = draw(entry::rng_main, entry::k1156_shot_draw.get());
                set(node, k::cooldown, g * (1.0f - spread) + r * (2.0f * spread * g));
            }
        }
    }
    // Once the timed state holds the aim, the owner tells its side (once for each target). A node
    // that was never started has none.
    const u32 t = get(node, k::timed);
    if (t != 0 && get(t, timed_state::state) == timed_state::ACTIVE && (get(node, k::flags) & k::F_ANNOUNCED) == 0) {
        gcall<entry::net_event_send_809d>(ctx, gcall<entry::kind_c_owner_get>(ctx, brain), AIM_HELD_EVENT, 1u, 1u);
        set(node, k::flags, get(node, k::flags) | k::F_ANNOUNCED);
    }
}

void engage(CpuContext& ctx, u32 node, u32 target, u32 threat, Vec3 p, float dt) {
    const u32 brain = kind_c_brain(node);
    const float t = get(node, k::threat_timer) + dt;
    set(node, k::threat_timer, t);
    if (threat == 0 || t >= gcall_f<entry::session_pick_chase_limit>(ctx)) {
        set_state(ctx, node, S_IDLE, 0u);
        return;
    }
    const Vec3 a = (get(node, k::flags) & k::F_AIMED) != 0 ? vec3_at(node + k::aim) : owner_position(ctx, target);
    GuestFrame frame(ctx, 24);
    const u32 axis = frame.at(0), dir = frame.at(12);
    vec3_put(dir, vec3_unit_or_zero(a - p));
    const float s = gcall_f<entry::brain_chase_speed>(ctx, brain, threat);
    vec3_put(axis, vec3_unit_or_zero(forward_of(ctx, threat)));
    gcall<entry::dir_clamp_to_axis>(ctx, axis, dir);
    gcall<entry::brain_move_dir>(ctx, brain, dir, 0u, 0u, s);
}

bool region_return_off() {
    const i32 mode = entry::session_game_type.get();
    return mode == 1 || mode == 2 || mode == 3;
}

void update(CpuContext& ctx, u32 node, float dt) {
    const u32 brain = kind_c_brain(node);
    set(node, k::timer, get(node, k::timer) + dt);
    set(node, k::cooldown, get(node, k::cooldown) - dt);
    set(node, k::region_check, get(node, k::region_check) - dt);
    const u32 id = get(node, k::target_id);
    const u32 target = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, 1u);
    const u32 record = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
    if (target == 0 || !(get(owner_body(target), health) > 0.0f) || record == 0) {
        set_state(ctx, node, S_LOST, 0u);
        return;
    }
    const u32 owner = get(brain, node_brain::owner);
    const Vec3 p = owner_position(ctx, owner);
    gcall<entry::kind1156_aim>(ctx, node, target);
    if (get(node, k::state) != S_THREAT && !(get(node, k::threat_timer) < 0.0f))
        set(node, k::threat_timer, get(node, k::threat_timer) - dt);
    u32 threat = 0;
    if (get(owner, node_entity::class_hash) != NO_THREAT_CHECK &&
        (get(node, k::state) == S_THREAT || get(node, k::threat_timer) <= 0.0f)) {
        threat = gcall<entry::brain_find_threat>(ctx, brain, k::threat_id.at(node));
        if (threat != 0 && get(node, k::state) != S_THREAT) set_state(ctx, node, S_THREAT, 0u);
    }
    if (get(node, k::region_check) < 0.0f) {
        if (!region_return_off()) gcall<entry::kind1156_region_return>(ctx, node);
        set(node, k::region_check, entry::k1156_region_interval.get());
    }
    const u32 s = get(node, k::state);
    if (s >= STATES) {
        set_state(ctx, node, S_IDLE, 0u);
        return;
    }
    switch (const ML at = GUEST_LABEL_AT(kind1156_set_target, entry::kind1156_update_table, s)) {
    case ML::at_0899E5C4: chase(ctx, node, target, p); break;
    case ML::at_0899E3A8: engage(ctx, node, target, threat, p, dt); break;
    case ML::at_0899EB18: {
        GuestFrame frame(ctx, 12);
        vec3_put(frame.at(0), vec3_at(node + k::move));
        gcall<entry::brain_move_dir>(ctx, brain, frame.at(0), 0u, 0u, get(brain, node_brain::speed_max));
        const Vec3 d = p - owner_position(ctx, target);
        if (dot3(d, d) > entry::k1156_pass_marked_sq.get()) set_state(ctx, node, S_IDLE, 0u);
        break;
    }
    case ML::at_0899ECB8: {
        const float fast = get(brain, node_brain::speed_max), slow = get(brain, node_brain::speed_min);
        const float speed = fast - entry::k1156_return_fraction.get() * (fast - slow);
        GuestFrame frame(ctx, 12);
        vec3_put(frame.at(0), vec3_at(node + k::move) * speed);
        gcall<entry::brain_move_vec>(ctx, brain, frame.at(0), 0u, 0u);
        if (get(node, k::timer) >= entry::k1156_return_time.get()) set_state(ctx, node, S_IDLE, 0u);
        break;
    }
    case ML::at_0899EBF0: {
        if (get(node, k::timer) < entry::k1156_gesture_wait.get()) break;
        const u32 unit = id_table_find(entry::flyer_table, brain_id(brain), true, Flavour::id_vbase);
        if (unit == 0 || gcall<entry::part64_active>(ctx, unit) == 0) set_state(ctx, node, S_IDLE, 0u);
        break;
    }
    case ML::at_0899E5AC: set_state(ctx, node, S_IDLE, 0u); break;
    case ML::at_0899E560:
    case ML::at_0899E564: break;
    default: label_fatal(ctx, at);  // not one of the update's actions
    }
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1156_ctor, 0x0899D994) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1156u);
    set(node, k::timer, 0.0f);
    set(node, k::cooldown, entry::k1156_first_cooldown.get());
    set(node, k::region_check, 0.0f);
    set(node, k::threat_timer, 0.0f);
    set(node, k::threat_id, OBJECT_ID_NONE);
    set(node, k::target_id, OBJECT_ID_NONE);
    vec3_put(node + k::aim, vec3_at(entry::vec3_zero));
    vec3_put(node + k::move, vec3_at(entry::vec3_zero));
    set(node, k::flags, k::F_ANNOUNCED);
    set(node, k::timed, 0u);
    set(node, logic_node::vtable, u32{entry::kind1156_vtable});
    set(node, k::state, 0u);
    const float u = draw(entry::rng_main, entry::k1156_permit_draw.get()) * entry::k1156_permit_scale.get();
    const u32 f = get(node, k::flags);
    set(node, k::flags, gcall_f<entry::variant_tunable_e>(ctx) > u ? f | k::F_MAY_FIRE : f & ~k::F_MAY_FIRE);
}

// The class's main methods share one region; each is entered at its own address:
// set_target (a0 node, a1 object id), handle_message (a0 node, a1 message; v0 = 1 when taken),
// start (a0 node; v0 = 1), stop (a0 node), track (a0 node, f12 frame time) and update (a0 node,
// f12 frame time; v0 = 1 once the node has ended).
GUEST_REGION(kind1156_set_target, 0x0899DAB8, 0x0899DB54, 0x0899DBF0, 0x0899DC58, 0x0899DC90, 0x0899DCE8, 0x0899DD38, 0x0899DD54, 0x0899DDBC, 0x0899DE88, 0x0899DEB8, 0x0899DF4C, 0x0899DF6C, 0x0899DF88, 0x0899E028, 0x0899E060, 0x0899E130, 0x0899E210, 0x0899E3A8, 0x0899E560, 0x0899E564, 0x0899E5AC, 0x0899E5C4, 0x0899EB18, 0x0899EBF0, 0x0899ECB8) {
    switch (const ML at = GUEST_LABEL(kind1156_set_target)) {
    case ML::at_0899DAB8: set_target(ctx, ctx.a0(), ctx.a1()); break;
    case ML::at_0899DD38: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case ML::at_0899DDBC: ctx.v0() = start(ctx, ctx.a0()); break;
    case ML::at_0899DF4C: stop(ctx, ctx.a0()); break;
    case ML::at_0899E028: track(ctx, ctx.a0(), ctx.getf(12)); break;
    case ML::at_0899E130:
        if (node_has(ctx.a0(), logic_node::FLAG_ENDED)) {
            ctx.v0() = 1;
            break;
        }
        update(ctx, ctx.a0(), ctx.getf(12));
        ctx.v0() = 0;
        break;
    case ML::at_0899E560:
    case ML::at_0899E564: break;  // the states without an action: the update is over
    // Steps inside the methods: the node, brain, target and threat are held in registers.
    case ML::at_0899DB54:
    case ML::at_0899DBF0:
    case ML::at_0899DC58:
    case ML::at_0899DC90:
    case ML::at_0899DCE8:
    case ML::at_0899DD54:
    case ML::at_0899DE88:
    case ML::at_0899DEB8:
    case ML::at_0899DF6C:
    case ML::at_0899DF88:
    case ML::at_0899E060:
    case ML::at_0899E210:
    case ML::at_0899E3A8:
    case ML::at_0899E5AC:
    case ML::at_0899E5C4:
    case ML::at_0899EB18:
    case ML::at_0899EBF0:
    case ML::at_0899ECB8: label_fatal(ctx, at);
    }
}

// a0 node, a1 state, a2 object (the one passed closely, for the sideways break-away).
GUEST_REGION(kind1156_set_state, 0x0899ED74, 0x0899EDBC, 0x0899EDCC, 0x0899EDF8, 0x0899EF0C, 0x0899EF10, 0x0899EF24, 0x0899EFC4, 0x0899EFFC, 0x0899F004, 0x0899F014) {
    const SL at = GUEST_LABEL(kind1156_set_state);
    if (at == SL::at_0899EDCC || at == SL::at_0899EF0C || at == SL::at_0899EF10) return;  // actions that do nothing
    if (at != SL::at_0899ED74) label_fatal(ctx, at);  // the other actions hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 node: by chance, heads back toward the side's region.
GUEST_REGION(kind1156_region_return, 0x0899F024, 0x0899F110, 0x0899F164) {
    const auto at = GUEST_LABEL(kind1156_region_return);
    if (at != kind1156_region_return_label::at_0899F024) label_fatal(ctx, at);  // the pull is held in a register
    region_return(ctx, ctx.a0());
}

// a0 node, a1 target: the target writes the point to aim at.
GUEST_FUNCTION(kind1156_aim, 0x0899F214) { aim(ctx, ctx.a0(), ctx.a1()); }

// a0 node, a1 target; f0 = the speed to pursue it with.
GUEST_FUNCTION(kind1156_pursuit_speed, 0x0899F2A8) { ctx.setf(0, pursuit_speed(ctx, ctx.a0(), ctx.a1())); }
