// The host's side of a side (team) request: whether the asking player may switch now (its entity
// neither busy, dead nor in a ring with a busy player), the spawn region it names, the player
// objects' own look at the request, the store's refresh, the reply, and the player's new team.
#include "game/entities/companion/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/session_player.h"
#include "game/replicated/level/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/side_message.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/case_table.h"

namespace {
using namespace sidemsg;

namespace member {  // a companion in a ring
constexpr Field<u32, 32> owner;  // the owning player's id
}  // namespace member
namespace flyer {
constexpr Field<u32, 192> state;
constexpr u32 STATE_BUSY = 1u;
}  // namespace flyer
namespace entity {
constexpr Field<float, 40> health;  // of the second base
}  // namespace entity
namespace spawn_b {  // of the base found through the second offset
constexpr Field<u32, 76> has_bounds;
constexpr Field<u32, 80> bounds;
}  // namespace spawn_b

constexpr VOff VT_TAKE_REQUEST = 0x40_vb;  // player: (player, request)
constexpr VOff VT_SET_ENTITY = 0x84_vb;    // player: (player, entity id)
constexpr VOff VT_BUSY = 0x98_vb;          // player: true while it may not act
constexpr VOff VT_RELEASE = 0xB4_vb;       // entity: (entity, player id)
constexpr VOff VT_FLYER_BUSY = 0x100_vb;   // starfighter
constexpr u32 BOUND_WORDS = 6;
constexpr i32 TAG_SOLDIER_REFUSED = 4;
constexpr u32 ALL = 0xFFFFFFFFu;
constexpr u32 FIRST_CASE_TYPE = 0x8004, TYPE_CASES = 27;  // the types the image's table of cases covers

u32 find_player(u32 id) {
    return id == netmsg::ID_NONE ? 0u : id_table_find(entry::player_table_e, id, true, Flavour::game);
}
u32 find_in(u32 table, u32 id) { return id == netmsg::ID_NONE ? 0u : id_table_find(table, id, true, Flavour::id_vbase); }
float health_of(u32 e) { return get(object_root_of(e, Flavour::shared), entity::health); }
u32 id_of(u32 e) { return get(object_root_of(e, Flavour::id_vbase), oroot::id); }
bool player_busy(CpuContext& ctx, u32 p) { return gcall_virtual(ctx, p, VT_BUSY) != 0; }
u32 local_players() { return (u32)entry::local_player_count.get(); }

// The player's entity lets the switch go ahead.
bool entity_allows(CpuContext& ctx, u32 e, u32 body, bool alt) {
    if (e == netmsg::ID_NONE) return true;
    if (const u32 f = find_in(entry::flyer_companions_by_id, e)) {
        return gcall_virtual(ctx, f, VT_FLYER_BUSY) == 0 && (get(f, flyer::state) & flyer::STATE_BUSY) == 0 &&
               health_of(f) > 0.0f && gcall<entry::linked_players_blocked>(ctx, f) == 0;
    }
    if (const u32 g = find_in(entry::ground_vehicle_companions_by_id, e))
        if (gcall<entry::linked_players_blocked>(ctx, g) != 0) return false;
    if (find_in(entry::member_table, e) != 0 && !alt &&
        (i32)gcall<entry::mode_bit_parse>(ctx, tag_0.at(body)) == TAG_SOLDIER_REFUSED)
        return false;
    return true;
}

// The region of the spawn object the request names; marked invalid when there is none.
void spawn_region_record(CpuContext& ctx, u32 sid) {
    const u32 region = entry::spawn_region_bounds;
    if (sid != netmsg::ID_NONE) {
        if (const u32 a = id_table_find(entry::type8032_objects_by_id, sid, true, Flavour::game)) {
            gcall<entry::region_shape_bounds>(ctx, a, region);
            entry::spawn_region_valid.set(1);
            return;
        }
        if (const u32 b = id_table_find(entry::type801f_objects_by_id, sid, true, Flavour::shared)) {
            const u32 base = object_root_of(b, Flavour::shared);
            const u32 from = get(base, spawn_b::bounds);
            if (get(base, spawn_b::has_bounds) != 0 && from != 0) {
                for (u32 i = 0; i < BOUND_WORDS; ++i) wr32(region + 4 * i, rd32(from + 4 * i));
                entry::spawn_region_valid.set(1);
                return;
            }
        }
    }
    entry::spawn_region_valid.set(0);
}

void others_take(CpuContext& ctx, u32 except, u32 m) {
    level::id_table_walk_with(ctx, entry::player_table_e, id_table_purge_deleted, [&](u32 p) {
        if (p != except && !root_removing(p, Flavour::game)) gcall_virtual(ctx, p, VT_TAKE_REQUEST, m);
        return false;
    });
}
}  // namespace

// a0 request message (kind 0x8024 or 0x80BB) whose id word names the asking player.
GUEST_FUNCTION_DIRECT(side_request_host_handle) {
    const u32 m = ctx.a0();
    if (gcall<entry::has_local_authority>(ctx, (u32)entry::session_game_type.get()) == 0) return;
    const u32 body = get(m, netmsg::payload);
    if (body == 0) return;
    const bool applies = (gcall<entry::mode_flags_get>(ctx) & 1u) == 0;
    const bool alt = get(m, netmsg::kind) == KIND_REQUEST_ALT;
    const u32 p = find_player(get(m, netmsg::id));
    if (p == 0 || player_busy(ctx, p)) return;
    if (!entity_allows(ctx, get(p, prb::controlled), body, alt)) return;
    if (applies) {
        entry::level_variant_b.set(1);
        entry::level_variant_a.set(0);
    }
    spawn_region_record(ctx, get(body, object_id));
    const bool pair = local_players() >= 2;
    if (pair) gcall<entry::side_request_pair_apply>(ctx, m, p);
    gcall_virtual(ctx, p, VT_TAKE_REQUEST, m);
    if (pair) others_take(ctx, p, m);
    const u32 pid = get(p, oroot::id);
    if (applies) {
        entry::spawn_reserved_id.set(gcall<entry::object_id_next>(ctx));
        if (const u32 store = entry::session_msg_manager.get()) {
            gcall<entry::store_refresh_player_streams>(ctx, store, m, 1u);
            gcall<entry::store_refresh_mode_stream>(ctx, store);
            gcall<entry::side_request_late_notify>(ctx, pid, m);
        }
    }
    gcall<entry::side_reply_send>(ctx, m, pid);
    gcall<entry::object_team_set>(ctx, p, gcall<entry::mode_bit_parse>(ctx, tag_0.at(body)) | 1u);
    if (applies) gcall<entry::flow_restart_request>(ctx);
}

// a0 entity (a ring companion): v0 1 when its ring has two or more occupied members and one
// member's owning player is busy.
GUEST_FUNCTION_DIRECT(linked_players_blocked) {
    const u32 e = ctx.a0();
    const auto blocked = [&] {
        if (e == 0 || gcall<entry::companion_ring_count_occupants>(ctx, e, ALL) < 2) return false;
        const u32 own = id_of(e);
        LoopBound ring("side request companion ring", 0x10000);
        for (u32 cur = e;;) {
            ring.step();
            const u32 next = gcall<entry::word304_get>(ctx, cur);
            if (next == own) return false;
            const u32 n = find_in(entry::vehicle_table, next);
            if (n == 0) return false;
            const u32 owner = get(n, member::owner);
            if (const u32 p = find_player(owner); owner != netmsg::ID_NONE && p != 0 && player_busy(ctx, p)) return true;
            cur = n;
        }
    };
    ctx.v0() = blocked() ? 1u : 0u;
}

// a0 player id, a1 request: the late game files' look at an applied request.
GUEST_FUNCTION_DIRECT(side_request_late_notify) {
    if (gcall<entry::late_side_request_hook>(ctx, ctx.a0(), ctx.a1()) != 0) gcall<entry::late_side_request_follow_up>(ctx);
}

// a0 request, a1 the asking player (two local players): the entities of both players; a dead one
// is released from its player and removed. What happens to a live one depends on its type: the
// image's routine jumps through its table of 27 case labels (entry::side_pair_type_cases, a case
// per type 0x8004..0x801E), and those cases are not built. A live entity of a type the table
// covers stops the run with the fatal that names its case; one of another type stops too, with
// its type, as nothing says what the image does for it. (The local-player count is held at 1, so
// a run does not come here.)
GUEST_FUNCTION_DIRECT(side_request_pair_apply) {
    const u32 p = ctx.a1();
    u32 other = 0;
    level::id_table_walk_with(ctx, entry::player_table_e, id_table_purge_deleted, [&](u32 q) {
        if (q == p || root_removing(q, Flavour::game)) return false;
        other = q;
        return true;
    });
    if (p == 0 || other == 0) return;
    for (const u32 owner : {p, other}) {
        const u32 e = find_in(entry::entity_id_table, get(owner, prb::controlled));
        if (e == 0) continue;
        if (health_of(e) > 0.0f) {
            const u32 type = get(object_root_of(e, Flavour::id_vbase), oroot::type_id);
            if (type - FIRST_CASE_TYPE < TYPE_CASES) guest_case_fatal(entry::side_pair_type_cases, type - FIRST_CASE_TYPE, "side_request_pair_apply");
            runtime_fatal("side_request_pair_apply: the live entity at %08X has type %04X, which the image's table of cases does not cover", e, type);
        }
        gcall_virtual(ctx, e, VT_RELEASE, netmsg::ID_NONE);
        gcall_virtual(ctx, owner, VT_SET_ENTITY, netmsg::ID_NONE);
        gcall<entry::object_msg2_apply_and_post>(ctx, object_root_of(e, Flavour::id_vbase));
    }
}
