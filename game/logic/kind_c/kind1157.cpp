// Kind 1157: the idle roam that busier nodes keep as their child. The owner wanders along a heading
// drawn now and then (at random, or back toward its side's region), plays a gesture when the
// brain's wander countdown runs out, walks to a point another object offers, and shadows any
// object that threatens the brain's unit for a while.
#include <cmath>
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/toolkit/conv.h"

namespace {
using UL = kind1157_update_label;
using SL = kind1157_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;          // time in the current state
constexpr Field<float, 40> next_turn;      // countdown to the next heading
constexpr Field<float, 44> offer_speed;    // walking speed toward an offered point
constexpr Field<float, 48> threat_timer;   // wait before the next threat check; time shadowing
constexpr u32 heading = 52;                // three floats
constexpr u32 offer_point = 64;            // three floats
constexpr Field<u32, 76> offer_id;         // the object that offered the point, 999 = none
constexpr Field<u32, 80> threat_id;        // kept for the threat search
constexpr Field<u8, 84> toward_centre;
constexpr u32 size = 88;
static_assert(fields_fit(size, state, timer, next_turn, offer_speed, threat_timer, offer_id, threat_id, toward_centre));
}  // namespace k

constexpr u32 STATES = 6;
constexpr i32 S_ROAM = 1, S_OFFER = 2, S_GESTURE = 3, S_SHADOW = 4;
constexpr u16 MSG_OFFER = 63, MSG_GESTURE_DONE = 0x8052, MSG_GESTURE_CANCEL = 0x8051;
constexpr u16 MSG_STOPPED = 0x80B6, MSG_FAST = 0x80B5, MSG_ARRIVED = 65;
constexpr u32 NO_THREAT_CHECK = 0x0030CFFAu;  // an owner class that never looks for threats
constexpr u32 LINK_ARRIVED = 11;
constexpr u32 OFFER_PAYLOAD = 28, GESTURE_DONE_PAYLOAD = 8;
constexpr VOff BRAIN_POSITION = 0x50_vb;  // (address of three floats)
constexpr Field<u32, 16> brain_word_16;
constexpr Field<float, 152> wander_left = flyer_receiver::hold_time;  // of the brain: until the next gesture
constexpr u32 BRAIN_ANNOUNCES = 4u;  // of word +16: the stop tells the others
constexpr Field<u32, 36> taken_by;    // of an offering object: the brain that took its point
constexpr u32 offer_base_point = 64;  // of an offering object's base: three floats
namespace offer {
constexpr Field<u32, 4> object_id;
constexpr Field<float, 24> speed;
}  // namespace offer
namespace gesture {
constexpr Field<u32, 4> name;
}  // namespace gesture

u32 brain_id(u32 brain) { return get(brain, node_brain::unit_id); }

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::k1157_draw_scale.get(); }

void set_state(CpuContext& ctx, u32 node, u32 s);

void exit_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1157_set_state, entry::kind1157_exit_table, s)) {
    case SL::at_089A31C4: gcall<entry::flyer_receiver_reroll_hold>(ctx, brain); break;
    case SL::at_089A3354: node_send_plain(ctx, brain, MSG_STOPPED); break;
    case SL::at_089A339C: set(node, k::threat_timer, gcall_f<entry::session_pick_reengage_wait>(ctx)); break;
    case SL::at_089A31D4:
    case SL::at_089A31D8: break;
    default: label_fatal(ctx, at);  // an enter action or the routine itself is no exit action
    }
}

void enter_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1157_set_state, entry::kind1157_enter_table, s)) {
    case SL::at_089A3200:
        if (get(node, k::offer_speed) > get(brain, node_brain::speed_max)) node_send_plain(ctx, brain, MSG_FAST);
        break;
    case SL::at_089A327C: node_send_gesture(ctx, brain); break;
    case SL::at_089A334C: set(node, k::threat_timer, 0.0f); break;
    case SL::at_089A3220:
    case SL::at_089A3224: break;
    default: label_fatal(ctx, at);  // an exit action or the routine itself is no enter action
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    const u32 old = (u32)get(node, k::state);
    if (old < STATES) exit_action(ctx, node, old);
    set(node, k::state, (i32)s);
    set(node, k::timer, 0.0f);
    if (s < STATES) enter_action(ctx, node, s);
}

void choose_heading(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    const SideRegionPull r =
        side_region_pull(ctx, brain, owner, entry::k1157_extent_side.get(), entry::k1157_extent_height.get());
    const Vec3 c = r.centre;
    const float pull = r.pull;
    Vec3 h;
    if (draw() < pull) {
        h = c - owner_position(ctx, owner);
        set(node, k::toward_centre, u8{1});
    } else {
        const float o = entry::k1157_draw_offset.get();
        const float x = 2.0f * draw() + o;
        const float y = 2.0f * draw() + o;
        const float z = 2.0f * draw() + o;
        h = Vec3{x, y, z};
        set(node, k::toward_centre, u8{0});
    }
    vec3_put(node + k::heading, vec3_unit_or_zero(h));
}

void walk(CpuContext& ctx, u32 node, u32 brain, float dt) {
    const float fast = get(brain, node_brain::speed_max), slow = get(brain, node_brain::speed_min);
    const float s = fast - entry::k1157_speed_fraction.get() * (fast - slow);
    const float left = get(brain, wander_left) - dt;
    set(brain, wander_left, left);
    if (left <= 0.0f) set_state(ctx, node, S_GESTURE);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), vec3_at(node + k::heading) * s);
    gcall<entry::brain_move_vec>(ctx, brain, frame.base(), 0u, 0u);
}

void approach(CpuContext& ctx, u32 node, u32 brain) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, brain, BRAIN_POSITION, frame.base());
    const Vec3 d = vec3_at(node + k::offer_point) - vec3_at(frame.base());
    if (dot3(d, d) < entry::k1157_arrive_sq.get()) {
        vec3_put(node + k::offer_point, vec3_at(entry::vec3_zero));
        const u32 id = get(node, k::offer_id);
        if (id != OBJECT_ID_NONE) {
            if (const u32 obj = id_table_find(entry::offer_arrival_table, id, true, Flavour::shared)) {
                gcall<entry::object_fire_links>(ctx, object_root_of(obj + 40, Flavour::id_vbase), LINK_ARRIVED);
                node_send_plain(ctx, brain, MSG_ARRIVED, id);
            }
        }
        set(node, k::offer_id, OBJECT_ID_NONE);
        node_flags_set(node, logic_node::FLAG_DONE);
        return;
    }
    vec3_put(frame.base(), d);
    gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 1u, 1u, get(node, k::offer_speed));
}

// Whether the brain's unit is still busy with what it does when the node starts.
void first_wait(CpuContext& ctx, u32 node, u32 brain) {
    if (get(node, k::timer) < entry::k1157_first_wait.get()) return;
    const u32 obj = id_table_find(entry::flyer_table, brain_id(brain), true, Flavour::id_vbase);
    if (obj != 0 && gcall<entry::part64_active>(ctx, obj) != 0) return;
    set_state(ctx, node, S_ROAM);
}

void shadow(CpuContext& ctx, u32 node, u32 brain, u32 threat, float dt) {
    const float t = get(node, k::threat_timer) + dt;
    set(node, k::threat_timer, t);
    if (threat == 0 || t >= gcall_f<entry::session_pick_chase_limit>(ctx)) {
        set_state(ctx, node, S_ROAM);
        return;
    }
    GuestFrame frame(ctx, 24);
    const u32 axis = frame.at(0), dir = frame.at(12);
    vec3_put(dir, vec3_at(node + k::heading));
    const float s = gcall_f<entry::brain_chase_speed>(ctx, brain, threat);
    const u32 m = gcall_virtual(ctx, object_root_of(threat, Flavour::shared), node_entity::ROTATION);
    const Mat3 r = mat3_at(m);
    vec3_put(axis, vec3_unit_or_zero(Vec3{r.m[2], r.m[5], r.m[8]}));

    gcall<entry::dir_clamp_to_axis>(ctx, axis, dir);
    gcall<entry::brain_move_dir>(ctx, brain, dir, 0u, 0u, s);
    const float left = get(brain, wander_left) - entry::k1157_shadow_rate.get() * dt;
    set(brain, wander_left, left);
    if (left <= 0.0f) set_state(ctx, node, S_GESTURE);
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    const u32 brain = kind_c_brain(node);
    set(node, k::timer, get(node, k::timer) + dt);
    const bool shadowing = get(node, k::state) == S_SHADOW;
    if (!shadowing && !(get(node, k::threat_timer) < 0.0f)) set(node, k::threat_timer, get(node, k::threat_timer) - dt);
    u32 threat = 0;
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    if (get(owner, node_entity::class_hash) != NO_THREAT_CHECK && (shadowing || get(node, k::threat_timer) <= 0.0f)) {
        threat = gcall<entry::brain_find_threat>(ctx, brain, k::threat_id.at(node));
        const i32 s = get(node, k::state);
        if (threat != 0 && s != S_SHADOW && s != S_OFFER) set_state(ctx, node, S_SHADOW);
    }
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) {
        set_state(ctx, node, S_ROAM);
        return;
    }
    switch (const UL at = GUEST_LABEL_AT(kind1157_update, entry::kind1157_update_table, s)) {
    case UL::at_089A2BF4: {
        const float left = get(node, k::next_turn) - dt;
        set(node, k::next_turn, left);
        if (left <= 0.0f) {
            set(node, k::next_turn, left + entry::k1157_interval.get());
            choose_heading(ctx, node);
        }
        walk(ctx, node, brain, dt);
        break;
    }
    case UL::at_089A2C14:
    case UL::at_089A2C20: walk(ctx, node, brain, dt); break;
    case UL::at_089A2D5C: approach(ctx, node, brain); break;
    case UL::at_089A2F3C: first_wait(ctx, node, brain); break;
    case UL::at_089A2FE8: set_state(ctx, node, S_ROAM); break;
    case UL::at_089A3014: shadow(ctx, node, brain, threat, dt); break;
    case UL::at_089A2CD0:
    case UL::at_089A2CD4: break;
    case UL::at_089A2AE0: label_fatal(ctx, at);  // the routine itself is no action
    }
}

u32 on_message(CpuContext& ctx, u32 node, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    const u32 body = get(m, netmsg::payload);
    if (kind == MSG_GESTURE_DONE) {
        // From the network: a payload too short to hold the gesture's name is not taken.
        if (body == 0 || get(m, netmsg::size) < GESTURE_DONE_PAYLOAD) return 0;
        const u32 name = get(body, gesture::name);
        if (!node_is_gesture(name) || get(node, k::state) != S_GESTURE) return 0;
        set_state(ctx, node, S_ROAM);
        return 1;
    }
    if (kind != MSG_OFFER) return 0;
    // From the network too: a missing or short offer is answered as one naming nobody.
    if (body == 0 || get(m, netmsg::size) < OFFER_PAYLOAD) return 1;
    const u32 id = get(body, offer::object_id);
    if (id == OBJECT_ID_NONE) return 1;
    const u32 obj = id_table_find(entry::beacon_table, id, true, Flavour::shared);
    if (obj == 0) return 1;
    const u32 brain = kind_c_brain(node);
    set(obj, taken_by, brain_id(brain));
    const u32 base = object_root_of(obj, Flavour::shared);
    vec3_put(node + k::offer_point, vec3_at(base + offer_base_point));
    set(node, k::offer_speed, get(body, offer::speed));
    set(node, k::offer_id, get(base, oroot::id));
    set_state(ctx, node, S_OFFER);
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    if ((get(brain, brain_word_16) & BRAIN_ANNOUNCES) == 0) return;
    if (get(node, k::state) == S_GESTURE) {
        node_send_plain(ctx, brain, MSG_GESTURE_CANCEL);
        gcall<entry::flyer_receiver_reroll_hold>(ctx, brain);
    }
    node_send_plain(ctx, brain, MSG_STOPPED);
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1157_ctor, 0x089A27F4) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1157u);
    set(node, logic_node::vtable, u32{entry::kind1157_vtable});
    set(node, k::timer, 0.0f);
    set(node, k::next_turn, 0.0f);
    set(node, k::offer_speed, 0.0f);
    set(node, k::threat_timer, 0.0f);
    vec3_put(node + k::heading, vec3_at(entry::vec3_zero));
    vec3_put(node + k::offer_point, vec3_at(entry::vec3_zero));
    set(node, k::offer_id, OBJECT_ID_NONE);
    set(node, k::threat_id, OBJECT_ID_NONE);
    set(node, k::toward_centre, u8{0});
    set(node, k::state, 0);
}

// a0 node, a1 message; v0 = 1 when taken.
GUEST_REGION(kind1157_on_message, 0x089A288C, 0x089A28B4, 0x089A2934, 0x089A2994) {
    const auto at = GUEST_LABEL(kind1157_on_message);
    if (at != kind1157_on_message_label::at_089A288C) label_fatal(ctx, at);  // the steps hold the payload in registers
    ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1());
}

// a0 node.
GUEST_REGION(kind1157_stop, 0x089A2A08, 0x089A2A48) {
    const auto at = GUEST_LABEL(kind1157_stop);
    if (at != kind1157_stop_label::at_089A2A08) label_fatal(ctx, at);  // the brain is held in a register
    stop(ctx, ctx.a0());
}

// a0 node, f12 frame time.
GUEST_REGION(kind1157_update, 0x089A2AE0, 0x089A2BF4, 0x089A2C14, 0x089A2C20, 0x089A2CD0, 0x089A2CD4, 0x089A2D5C, 0x089A2F3C, 0x089A2FE8, 0x089A3014) {
    const UL at = GUEST_LABEL(kind1157_update);
    if (at == UL::at_089A2CD0 || at == UL::at_089A2CD4) return;  // the states without an action
    if (at != UL::at_089A2AE0) label_fatal(ctx, at);  // the actions hold the node, brain and threat in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 state: the old state's exit action, the state stored, the new one's enter action.
GUEST_REGION(kind1157_set_state, 0x089A3184, 0x089A31C4, 0x089A31D4, 0x089A31D8, 0x089A3200, 0x089A3220, 0x089A3224, 0x089A327C, 0x089A334C, 0x089A3354, 0x089A339C) {
    const SL at = GUEST_LABEL(kind1157_set_state);
    if (at == SL::at_089A31D4 || at == SL::at_089A31D8 || at == SL::at_089A3220 || at == SL::at_089A3224) return;
    if (at != SL::at_089A3184) label_fatal(ctx, at);  // the other actions hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1());
}

// a0 node.
GUEST_REGION(kind1157_choose_heading, 0x089A33AC, 0x089A3498, 0x089A3590) {
    const auto at = GUEST_LABEL(kind1157_choose_heading);
    if (at != kind1157_choose_heading_label::at_089A33AC) label_fatal(ctx, at);  // the region is held in a register
    choose_heading(ctx, ctx.a0());
}
