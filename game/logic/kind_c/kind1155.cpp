// Kind 1155: walks the owner along the spline of a path object of table G at a fixed speed. It
// takes the nearest path whose start lies within reach (or walks straight ahead when none does),
// and waits in timed states between the moves; the end of the owner's action ends one wait.
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
using UL = kind1155_update_label;
using SL = kind1155_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;      // time in the current state
constexpr Field<float, 40> speed;      // along the path, units per second
constexpr Field<float, 44> start_at;   // the distance along the record where the walk began
constexpr Field<u32, 48> record;
constexpr Field<u32, 52> path_id;      // 999 = none
constexpr u32 direction = 56;          // three floats
constexpr u32 size = 68;
static_assert(fields_fit(size, state, timer, speed, start_at, record, path_id));
}  // namespace k

constexpr u32 STATES = 8;
constexpr i32 S_FIRST = 1, S_WAIT_MESSAGE = 2, S_HELD = 3, S_AFTER_MESSAGE = 4, S_WALK = 5, S_WALKED = 6;
constexpr u16 MSG_ACTION_DONE = 0x8052;
constexpr u32 ACTION_HASH = 0xE7A3A175u;
constexpr u32 ACTION_PAYLOAD = 8;  // the name hash sits in the payload's second word
constexpr u32 B0 = 1u, B3 = 8u;
constexpr u32 OWNER_MARKS = 0xCu;  // the owner's word +292, its bits 2 and 3
constexpr u32 OWNER_WALKS = 4u;
constexpr Field<u16, 290> owner_flags_290;

void set_state(CpuContext& ctx, u32 node, u32 s);

u32 path_of(u32 node) { return path_walk::find(get(node, k::path_id)); }
u32 owner_of(u32 node) { return get(kind_c_brain(node), node_brain::owner); }

void clear_owner_bits(u32 owner, u32 bits) {
    if (owner != 0) set(owner, node_entity::word_292, get(owner, node_entity::word_292) & ~bits);
}

void move(CpuContext& ctx, u32 node, Vec3 v) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), v);
    gcall<entry::brain_move_vec>(ctx, kind_c_brain(node), frame.base(), 0u, 0u);
}

void choose_path(CpuContext& ctx, u32 node) {
    const u32 owner = owner_of(node);
    if (owner == 0) return;  // no position to search from
    const path_walk::Nearest n = path_walk::nearest_start(ctx, owner_position(ctx, owner), entry::k1155_search_start.get());
    if (n.object != 0 && entry::k1155_search_radius.get() > n.dist_sq) {
        set(node, k::record, 0u);
        set(node, k::path_id, get(n.object, path_object::id));
        set_state(ctx, node, S_WALK);
        return;
    }
    vec3_put(node + k::direction, path_walk::owner_forward(ctx, owner));
}

void start_walk(CpuContext& ctx, u32 node) {
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, kind_c_brain(node));
    if (owner == 0) return;  // nothing to walk
    clear_owner_bits(owner, OWNER_WALKS);
    if (get(owner, node_entity::object_692) != OBJECT_ID_NONE) set(node, k::speed, get(kind_c_brain(node), node_brain::speed_min));
    const u32 path = path_of(node);
    if (path == 0) return;
    const u32 r = get(node, k::record);
    const Vec3 p1 = path_walk::point_or_fallback(path, r, 1, 2), p2 = path_walk::point_or_fallback(path, r, 2, 3);
    vec3_put(node + k::direction, vec3_unit_or_zero(p2 - p1));
    set(path, path_object::use, path_object::USE_TAKEN);
    set(node, k::start_at, path_walk::distance_along(ctx, path, r, owner_position(ctx, owner)));
}

void exit_action(CpuContext& ctx, u32 node, u32 s) {
    switch (const SL at = GUEST_LABEL_AT(kind1155_set_state, entry::kind1155_exit_table, s)) {
    case SL::at_0899D214: path_walk::brain_flags(kind_c_brain(node), 0, B0 | B3); break;
    case SL::at_0899D23C: break;
    default: label_fatal(ctx, at);  // an entry action or the routine itself is no exit action
    }
}

void entry_action(CpuContext& ctx, u32 node, u32 s) {
    switch (const SL at = GUEST_LABEL_AT(kind1155_set_state, entry::kind1155_entry_table, s)) {
    case SL::at_0899D268:
        if (const u32 owner = owner_of(node)) gcall<entry::companion_vehicle_post_806f>(ctx, owner);
        break;
    case SL::at_0899D2A4: clear_owner_bits(owner_of(node), OWNER_MARKS); break;
    case SL::at_0899D2C8: choose_path(ctx, node); break;
    case SL::at_0899D610: start_walk(ctx, node); break;
    case SL::at_0899D890:
        path_walk::brain_flags(kind_c_brain(node), B0, 0);
        node_flags_set(node, logic_node::FLAG_DONE);
        break;
    case SL::at_0899D278:
    case SL::at_0899D27C: break;
    default: label_fatal(ctx, at);  // an exit action or the routine itself is no entry action
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    const u32 old = (u32)get(node, k::state);
    if (old < STATES) exit_action(ctx, node, old);
    set(node, k::state, (i32)s);
    set(node, k::timer, 0.0f);
    if (s < STATES) entry_action(ctx, node, s);
}

// One step along the path: the point at the distance reached, the owner steered toward it.
void walk_path(CpuContext& ctx, u32 node) {
    const u32 path = path_of(node);
    if (path == 0) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        set_state(ctx, node, S_WALKED);
        return;
    }
    const u32 r = get(node, k::record);
    const float l = path_record_length(path, r);  // 0 for a record that cannot be walked
    const float t = get(node, k::timer), v = get(node, k::speed);
    const float time_needed = l / v;
    const float p = get(node, k::start_at) + t / time_needed * l;
    if (t > time_needed || !(l > p)) {
        set_state(ctx, node, S_WALKED);
        return;
    }
    const u32 owner = owner_of(node);
    if (owner == 0) return;  // nothing to steer
    const Vec3 target = path_point_at(ctx, path, r, p);
    const Vec3 d = vec3_unit_or_zero(target - owner_position(ctx, owner));
    vec3_put(node + k::direction, d);
    move(ctx, node, d * v);
}

void wait_for_object(CpuContext& ctx, u32 node) {
    const u32 obj = id_table_find(entry::vehicle_state_table, get(kind_c_brain(node), node_brain::unit_id), true, Flavour::id_vbase);
    if (!(get(node, k::timer) >= entry::k1155_object_wait.get())) return;
    if (obj != 0 && gcall<entry::part64_active>(ctx, obj) != 0) return;
    set_state(ctx, node, S_AFTER_MESSAGE);
}

void update(CpuContext& ctx, u32 node, float dt) {
    set(node, k::timer, get(node, k::timer) + dt);
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) return;
    switch (const UL at = GUEST_LABEL_AT(kind1155_update, entry::kind1155_update_table, s)) {
    case UL::at_0899CC64:
        if (get(node, k::timer) > entry::k1155_first_wait.get()) set_state(ctx, node, S_WAIT_MESSAGE);
        break;
    case UL::at_0899CCB8: wait_for_object(ctx, node); break;
    case UL::at_0899CD88: node_flags_set(node, logic_node::FLAG_DONE); break;
    case UL::at_0899CD94:
        if (get(node, k::timer) > entry::k1155_object_wait.get()) {
            set_state(ctx, node, S_WALKED);
        } else {
            move(ctx, node, vec3_at(node + k::direction) * get(node, k::speed));
        }
        break;
    case UL::at_0899CE10: walk_path(ctx, node); break;
    case UL::at_0899CC84: break;
    case UL::at_0899CC00:
    case UL::at_0899D074: label_fatal(ctx, at);  // the routine and a step inside a case are no cases
    }
}

u32 on_message(CpuContext& ctx, u32 node, u32 m) {
    if (get(m, netmsg::kind) != MSG_ACTION_DONE) return 0;
    // From the network: a payload too short to hold the action's name is not taken.
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < ACTION_PAYLOAD || get(body, action_done::name_hash) != ACTION_HASH) return 0;
    if (get(node, k::state) != S_WAIT_MESSAGE) return 0;
    set_state(ctx, node, S_AFTER_MESSAGE);
    return 1;
}

void release_path(u32 node) {
    path_walk::brain_flags(kind_c_brain(node), B0, 0);
    path_walk::brain_flags(kind_c_brain(node), B3, 0);
    if (const u32 path = path_of(node)) {
        set(path, path_object::user_id, OBJECT_ID_NONE);
        set(path, path_object::use, path_object::USE_FREE);
    }
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1155_ctor, 0x0899CA04) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1155u);
    set(node, k::state, 0);
    set(node, k::timer, 0.0f);
    set(node, k::speed, entry::k1155_walk_speed.get());
    set(node, k::start_at, 0.0f);
    set(node, k::record, 0u);
    set(node, k::path_id, OBJECT_ID_NONE);
    vec3_put(node + k::direction, vec3_at(entry::vec3_zero));
    set(node, logic_node::vtable, u32{entry::kind1155_vtable});
}

// a0 node; v0 = 1. An owner that is held starts in the held state.
GUEST_FUNCTION(kind1155_start, 0x0899CA80) {
    const u32 node = ctx.a0();
    const u32 owner = owner_of(node);
    set_state(ctx, node, owner != 0 && (get(owner, owner_flags_290) & 1u) != 0 ? S_HELD : S_FIRST);
    ctx.v0() = 1;
}

// a0 node, a1 message; v0 = 1 when taken.
GUEST_REGION(kind1155_on_message, 0x0899CAD0, 0x0899CAEC) {
    const auto at = GUEST_LABEL(kind1155_on_message);
    if (at != kind1155_on_message_label::at_0899CAD0) label_fatal(ctx, at);  // the payload is held in a register
    ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1());
}

// a0 node: the brain told, the path object let go.
GUEST_REGION(kind1155_release_path, 0x0899CB30, 0x0899CBC8) {
    const auto at = GUEST_LABEL(kind1155_release_path);
    if (at != kind1155_release_path_label::at_0899CB30) label_fatal(ctx, at);  // the path is held in a register
    release_path(ctx.a0());
}

// a0 node, f12 time step; v0 = 1 once the node has failed.
GUEST_REGION(kind1155_update, 0x0899CC00, 0x0899CC64, 0x0899CC84, 0x0899CCB8, 0x0899CD88, 0x0899CD94, 0x0899CE10, 0x0899D074) {
    const UL at = GUEST_LABEL(kind1155_update);
    if (at == UL::at_0899CC84) return;  // the state without an action: nothing is left to do
    if (at != UL::at_0899CC00) label_fatal(ctx, at);  // the cases hold the node in a register
    const u32 node = ctx.a0();
    if (node_has(node, logic_node::FLAG_FAILED)) {
        ctx.v0() = 1;
        return;
    }
    update(ctx, node, ctx.getf(12));
}

// a0 node, a1 state: the old state's exit action, the state stored, the new one's entry action.
GUEST_REGION(kind1155_set_state, 0x0899D1BC, 0x0899D214, 0x0899D23C, 0x0899D268, 0x0899D278, 0x0899D27C, 0x0899D2A4, 0x0899D2C8, 0x0899D610, 0x0899D890) {
    const SL at = GUEST_LABEL(kind1155_set_state);
    if (at == SL::at_0899D23C || at == SL::at_0899D278 || at == SL::at_0899D27C) return;  // the actions that only return
    if (at != SL::at_0899D1BC) label_fatal(ctx, at);  // the other actions hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1());
}
