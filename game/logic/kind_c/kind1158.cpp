// Kind 1158: moves the owner in timed phases. It waits a random time, then walks along the path
// its target names, the nearest free path, or straight ahead along its facing; it can sink
// straight down, and it watches whether the owner is still inside the zone it started in.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/entries.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/toolkit/conv.h"

namespace {
using UL = kind1158_update_label;
using SL = kind1158_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;       // time in the current state
constexpr Field<float, 40> first_wait;
constexpr Field<float, 44> duration;    // of the current timed move
constexpr Field<float, 48> speed;
constexpr Field<float, 52> start_share; // where the path walk began, as a share of the record's length
constexpr Field<u32, 56> zone_id;       // the zone the owner stood in at start, 999 = none
constexpr Field<u32, 60> path_id;       // 999 = none
constexpr Field<u32, 64> record;
constexpr u32 direction = 68;           // three floats
constexpr u32 size = 80;
static_assert(fields_fit(size, state, timer, first_wait, duration, speed, start_share, zone_id, path_id, record));
}  // namespace k
// A zone object of its table: id +4, and the test whether a point lies inside it.
namespace zone {
constexpr Field<u32, 4> id;
constexpr VOff CONTAINS = 0x98_vb;  // (address of a point) -> non-zero inside
}  // namespace zone

constexpr u32 STATES = 10;
constexpr i32 S_WAITED = 2, S_HELD = 3, S_ROAM = 1, S_MOVE = 5, S_WALK = 6, S_LEFT_ZONE = 7, S_MOVED = 8;
constexpr u16 MSG_ACTION_DONE = 0x8052;
constexpr u32 ACTION_HASH = 0xE7A3A175u;
constexpr u32 ACTION_PAYLOAD = 8;  // the name hash sits in the payload's second word
constexpr u32 B0 = 1u, B2 = 4u, B3 = 8u, B5 = 0x20u;
constexpr u32 OWNER_MARKS = 0xCu;  // the owner's word +292, its bits 2 and 3
constexpr u32 TEAM_LETS_GO = 2u, TEAM_KEEPS = 8u;
constexpr u32 OWNER_192_BIT = 0x40u;
constexpr u32 NOTICE_CLASS = 0x3EC2F729u;  // the owner class whose stop is passed on
constexpr u32 NOTICE_CODE = 4;
constexpr Field<u16, 290> owner_flags_290;
constexpr Field<u32, 192> owner_word_192;

void set_state(CpuContext& ctx, u32 node, u32 s);

u32 path_of(u32 node) { return path_walk::find(get(node, k::path_id)); }
u32 brain_of(u32 node) { return kind_c_brain(node); }
float draw(GuestVar<float> base, GuestVar<float> scale) {
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    return 2.0f * (r * scale.get()) + base.get();
}
u32 team_of(CpuContext& ctx, u32 owner) { return gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u); }

void move(CpuContext& ctx, u32 node, Vec3 v) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), v);
    gcall<entry::brain_move_vec>(ctx, brain_of(node), frame.base(), 0u, 0u);
}
void move_ahead(CpuContext& ctx, u32 node) { move(ctx, node, vec3_at(node + k::direction) * get(node, k::speed)); }

bool zone_holds(CpuContext& ctx, u32 z, Vec3 p) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), p);
    return gcall_virtual(ctx, z, zone::CONTAINS, frame.base()) != 0;
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = brain_of(node), owner = get(brain, node_brain::owner);
    if (owner == 0) return 0;
    u32 first = S_MOVE;
    if ((get(owner, owner_flags_290) & 1u) != 0) {
        first = S_HELD;
    } else if (get(owner, node_entity::object_692) == OBJECT_ID_NONE) {
        first = S_ROAM;
    } else {
        set(owner, node_entity::word_292, get(owner, node_entity::word_292) & ~OWNER_MARKS);
    }
    set_state(ctx, node, first);
    path_walk::brain_flags(brain, 0, B0 | B3);
    set(node, k::zone_id, OBJECT_ID_NONE);
    const Vec3 o = owner_position(ctx, owner);
    IdTableWalk walk(ctx, entry::zone_object_table, entry::id_table_iter_next_y);
    while (const u32 z = walk.next()) {
        if (zone_holds(ctx, z, o)) {
            set(node, k::zone_id, get(z, zone::id));
            break;
        }
    }
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = brain_of(node);
    const u32 owner = brain != 0 ? get(brain, node_brain::owner) : 0u;
    const u32 team = owner != 0 ? team_of(ctx, owner) : 0u;
    if (brain != 0) {
        path_walk::brain_flags(brain, B0, 0);
        path_walk::brain_flags(brain, B3, 0);
        if ((team & (TEAM_LETS_GO | TEAM_KEEPS)) != 0) path_walk::brain_flags(brain, B2, 0);
        path_walk::brain_flags(brain, B5, 0);
    }
    if (get(node, k::path_id) != OBJECT_ID_NONE) {
        if (const u32 path = path_of(node)) {
            set(path, path_object::user_id, OBJECT_ID_NONE);
            set(path, path_object::use, path_object::USE_FREE);
        }
    }
    if (owner == 0 || (team & TEAM_KEEPS) == 0 || (get(owner, owner_flags_290) & 1u) != 0 || !node_has(node, logic_node::FLAG_DONE)) return;
    set(owner, owner_word_192, get(owner, owner_word_192) | OWNER_192_BIT);
    if (get(owner, node_entity::class_hash) == NOTICE_CLASS) gcall<entry::owner_stop_notice>(ctx, node_entity_id(owner), NOTICE_CODE);
}

void choose_path(CpuContext& ctx, u32 node, u32 owner) {
    const path_walk::Nearest n = path_walk::nearest_start(ctx, owner_position(ctx, owner), entry::k1158_search_start.get());
    if (n.object != 0 && entry::k1158_search_radius.get() > n.dist_sq) {
        set(node, k::record, 0u);
        set(node, k::path_id, get(n.object, path_object::id));
        set_state(ctx, node, S_WALK);
        return;
    }
    vec3_put(node + k::direction, path_walk::owner_forward(ctx, owner));
    set(node, k::duration, entry::k1158_straight_time.get());
}

void take_target_path(CpuContext& ctx, u32 node, u32 owner) {
    const u32 target = get(owner, node_entity::object_692);
    if (target != OBJECT_ID_NONE) {
        if (path_walk::find(target) != 0) {
            set(node, k::path_id, target);
            set(node, k::record, 0u);
            set_state(ctx, node, S_WALK);
            return;
        }
        set_state(ctx, node, S_HELD);
    }
    choose_path(ctx, node, owner);
}

void start_walk(CpuContext& ctx, u32 node, u32 owner) {
    if (get(owner, node_entity::object_692) != OBJECT_ID_NONE) set(node, k::speed, get(brain_of(node), node_brain::speed_min));
    const u32 path = path_of(node);
    if (path == 0) return;
    const u32 r = get(node, k::record);
    const float l = path_record_length(path, r);  // 0 for a record that cannot be walked
    set(node, k::duration, l / get(node, k::speed));
    const Vec3 p1 = path_walk::point_or_fallback(path, r, 1, 2), p2 = path_walk::point_or_fallback(path, r, 2, 3);
    vec3_put(node + k::direction, vec3_unit_or_zero(p2 - p1));
    set(path, path_object::use, path_object::USE_TAKEN);
    const float d = path_walk::distance_along(ctx, path, r, owner_position(ctx, owner));
    set(node, k::start_share, (d + entry::k1158_start_offset.get()) / l);
}

void entry_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = brain_of(node);
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    switch (const SL at = GUEST_LABEL_AT(kind1158_set_state, entry::kind1158_entry_table, s)) {
    case SL::at_089A4524:
        if (owner != 0) gcall<entry::companion_vehicle_post_806f>(ctx, owner);
        break;
    case SL::at_089A4534: break;
    case SL::at_089A4560: {
        if (owner == 0) break;  // nothing to face
        set(owner, node_entity::word_292, get(owner, node_entity::word_292) & ~OWNER_MARKS);
        GuestFrame frame(ctx, 12);
        vec3_put(frame.base(), path_walk::owner_forward(ctx, owner));
        gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 1u, 1u, get(brain, node_brain::speed_min));
        break;
    }
    // Without an owner there is no target and no position to search from.
    case SL::at_089A4618:
        if (owner != 0) take_target_path(ctx, node, owner);
        break;
    case SL::at_089A4678:
        if (owner != 0) choose_path(ctx, node, owner);
        break;
    case SL::at_089A49C8:
        if (owner != 0) start_walk(ctx, node, owner);
        break;
    case SL::at_089A4CE4: set(node, k::duration, draw(entry::k1158_move_base, entry::k1158_move_scale)); break;
    case SL::at_089A4D3C: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_089A44CC:
    case SL::at_089A4538: label_fatal(ctx, at);  // the routine and its closing step are no actions
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    set(node, k::state, (i32)s);
    set(node, k::timer, 0.0f);
    if (s < STATES) entry_action(ctx, node, s);
}

void walk_path(CpuContext& ctx, u32 node, u32 owner) {
    const float t = get(node, k::timer), duration = get(node, k::duration);
    if (t > duration) {
        set_state(ctx, node, S_MOVED);
        return;
    }
    const float share = get(node, k::start_share) + t / duration;
    const u32 path = path_of(node);
    if (path == 0) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        set_state(ctx, node, S_MOVED);
        return;
    }
    if (owner == 0) return;  // nothing to steer
    const u32 r = get(node, k::record);
    const Vec3 target = path_point_at(ctx, path, r, share * path_record_length(path, r));
    vec3_put(node + k::direction, vec3_unit_or_zero(target - owner_position(ctx, owner)));
    move_ahead(ctx, node);
}

void wait_for_object(CpuContext& ctx, u32 node) {
    const u32 obj = id_table_find(entry::vehicle_state_table, get(brain_of(node), node_brain::unit_id), true, Flavour::id_vbase);
    if (!(get(node, k::timer) >= entry::k1158_object_wait.get())) return;
    if (obj != 0 && gcall<entry::part64_active>(ctx, obj) != 0) return;
    set_state(ctx, node, S_MOVE);
}

void update(CpuContext& ctx, u32 node, float dt) {
    set(node, k::timer, get(node, k::timer) + dt);
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) return;
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain_of(node));
    switch (const UL at = GUEST_LABEL_AT(kind1158_update, entry::kind1158_update_table, s)) {
    case UL::at_089A3E24:
        if (get(node, k::timer) > get(node, k::first_wait)) set_state(ctx, node, S_WAITED);
        break;
    case UL::at_089A3E40: break;
    case UL::at_089A3E74: wait_for_object(ctx, node); break;
    case UL::at_089A3F44: node_flags_set(node, logic_node::FLAG_DONE); break;
    case UL::at_089A3F50:
        if (get(node, k::timer) > entry::k1158_sink_time.get()) {
            set_state(ctx, node, S_MOVE);
        } else {
            move(ctx, node, Vec3{0.0f, -get(node, k::speed), 0.0f});
        }
        break;
    case UL::at_089A3FA4: {
        move_ahead(ctx, node);
        const u32 z = id_table_find(entry::zone_object_table, get(node, k::zone_id), true, Flavour::game);
        if (z != 0) {
            if (owner != 0 && !zone_holds(ctx, z, owner_position(ctx, owner))) set_state(ctx, node, S_LEFT_ZONE);
        } else if (get(node, k::timer) > get(node, k::duration)) {
            set_state(ctx, node, S_MOVED);
        }
        break;
    }
    case UL::at_089A40E0: walk_path(ctx, node, owner); break;
    case UL::at_089A4474:
        move_ahead(ctx, node);
        if (get(node, k::timer) > get(node, k::duration)) set_state(ctx, node, S_MOVED);
        break;
    case UL::at_089A3DC0: label_fatal(ctx, at);  // the routine itself is no case
    }
}

u32 on_message(CpuContext& ctx, u32 node, u32 m) {
    if (get(m, netmsg::kind) != MSG_ACTION_DONE) return 0;
    // From the network: a payload too short to hold the action's name is not taken.
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < ACTION_PAYLOAD || get(body, action_done::name_hash) != ACTION_HASH) return 0;
    if (get(node, k::state) != S_WAITED) return 0;
    set_state(ctx, node, S_MOVE);
    return 1;
}
}  // namespace

// a0 node memory, a1 brain. The first wait is drawn at once.
GUEST_FUNCTION(kind1158_ctor, 0x089A378C) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1158u);
    set(node, k::first_wait, draw(entry::k1158_wait_base, entry::k1158_wait_scale));
    set(node, k::speed, entry::k1158_walk_speed.get());
    set(node, logic_node::vtable, u32{entry::kind1158_vtable});
    set(node, k::state, 0);
    set(node, k::timer, 0.0f);
    set(node, k::duration, 0.0f);
    set(node, k::start_share, 0.0f);
    set(node, k::zone_id, OBJECT_ID_NONE);
    set(node, k::path_id, OBJECT_ID_NONE);
    set(node, k::record, 0u);
    vec3_put(node + k::direction, vec3_at(entry::vec3_zero));
}

// a0 node; v0 = 1, or 0 without an owner.
GUEST_REGION(kind1158_start, 0x089A3868, 0x089A39F0, 0x089A3A6C) {
    const auto at = GUEST_LABEL(kind1158_start);
    if (at != kind1158_start_label::at_089A3868) label_fatal(ctx, at);  // the zone walk's iterator lives in a frame slot nothing describes
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node: the brain told, the path let go, the owner marked when the node had finished.
GUEST_REGION(kind1158_stop, 0x089A3B1C, 0x089A3B3C, 0x089A3BA0, 0x089A3C0C) {
    const auto at = GUEST_LABEL(kind1158_stop);
    if (at != kind1158_stop_label::at_089A3B1C) label_fatal(ctx, at);  // the brain and owner are held in registers
    stop(ctx, ctx.a0());
}

// a0 node, a1 message; v0 = 1 when taken.
GUEST_REGION(kind1158_on_message, 0x089A3D60, 0x089A3D7C) {
    const auto at = GUEST_LABEL(kind1158_on_message);
    if (at != kind1158_on_message_label::at_089A3D60) label_fatal(ctx, at);  // the payload is held in a register
    ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1());
}

// a0 node, f12 time step; v0 = 1 once the node has failed.
GUEST_REGION(kind1158_update, 0x089A3DC0, 0x089A3E24, 0x089A3E40, 0x089A3E74, 0x089A3F44, 0x089A3F50, 0x089A3FA4, 0x089A40E0, 0x089A4474) {
    const UL at = GUEST_LABEL(kind1158_update);
    if (at == UL::at_089A3E40) return;  // the state without an action: nothing is left to do
    if (at != UL::at_089A3DC0) label_fatal(ctx, at);  // the cases hold the node in a register
    const u32 node = ctx.a0();
    if (node_has(node, logic_node::FLAG_FAILED)) {
        ctx.v0() = 1;
        return;
    }
    update(ctx, node, ctx.getf(12));
}

// a0 node, a1 state: stored with the timer cleared, then the state's entry action.
GUEST_REGION(kind1158_set_state, 0x089A44CC, 0x089A4524, 0x089A4534, 0x089A4538, 0x089A4560, 0x089A4618, 0x089A4678, 0x089A49C8, 0x089A4CE4, 0x089A4D3C) {
    const SL at = GUEST_LABEL(kind1158_set_state);
    if (at == SL::at_089A4534) return;  // the action that only returns
    if (at != SL::at_089A44CC) label_fatal(ctx, at);  // the others hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1());
}

// a0 object id, a1 code: the game passes a finished unit's stop on here; the routine does nothing.
GUEST_FUNCTION(owner_stop_notice, 0x08B58CA8) {}
