// The waypoint agent's choice of its next waypoint among the links of the current one, and the
// test a candidate has to pass: it must be usable now, and the object standing at it must not
// be reserved by anybody but this agent's own reservation.
#include <array>
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/game_rng.h"

namespace {
constexpr u32 MAX_LINKS = 256;  // the link count has eight bits

u32 find_waypoint(CpuContext& ctx, i32 id) {
    return gcall<entry::id_table_find_t>(ctx, entry::waypoint_table, id, 1u);
}
u32 find_object(CpuContext& ctx, i32 id) { return gcall<entry::id_table_find_a>(ctx, entry::object_table_a, id, 1u); }

bool acceptable(CpuContext& ctx, u32 a, u32 w) {
    if (gcall_virtual(ctx, w, waypoint::USABLE) == 0) return false;
    const u32 o = find_object(ctx, get(w, waypoint::object_id));
    if (o != 0 && (get(o, wobject::bits84) & wobject::RESERVED) != 0 &&
        get(o, wobject::id) != get(a, wagent::reserved_object_id))
        return false;
    if ((get(w, waypoint::flags) & waypoint::F_PREFERRED) != 0)
        return gcall_virtual(ctx, a, wagent::ACCEPTS_PREFERRED, 0u) != 0;
    return true;
}

// The link ids of the current waypoint, or an empty view when its array would run off guest
// memory.
u32 links_of(u32 w, u32& count) {
    count = w != 0 ? waypoint::link_count(w) : 0u;
    const u32 at = get(w, waypoint::links);
    if (guest_clip_len(at, 4ull * count) < 4u * count) count = 0;
    return at;
}

u32 choose(CpuContext& ctx, u32 a) {
    const i32 forced = get(a, wagent::forced_destination_id);
    if (forced != wagent::ID_NONE) {
        GuestFrame frame(ctx, 8);
        const u32 result = frame.base();
        wr32(result, (u32)wagent::ID_NONE);
        if (gcall<entry::route_search>(ctx, get(a, wagent::current_waypoint), forced, result, 0u) == 0) {
            set(a, wagent::forced_destination_id, wagent::ID_NONE);
            return 0;
        }
        const u32 w = find_waypoint(ctx, (i32)rd32(result));
        return w != 0 && acceptable(ctx, a, w) ? w : 0u;
    }
    // One bit per link: every link the random pick may land on passed the test (a 32-bit mask
    // would let link i + 32 share the bit of link i).
    std::array<bool, MAX_LINKS> candidate{};
    u32 count = 0;
    const u32 links = links_of(get(a, wagent::current_waypoint), count);
    u32 n = 0;
    i32 pick = wagent::ID_NONE;
    bool picked = false;
    for (u32 i = 0; i < count; ++i) {
        const i32 id = (i32)rd32(links + 4 * i);
        const u32 w = find_waypoint(ctx, id);
        if (w == 0 || !acceptable(ctx, a, w)) continue;
        ++n;
        candidate[i] = true;
        if ((get(w, waypoint::flags) & waypoint::F_PREFERRED) != 0 || id == get(a, wagent::preferred_waypoint_id)) {
            pick = id;
            picked = true;
        }
    }
    if (n == 0) return 0;
    if (!picked) {
        const u32 r = game_rng_below(entry::rng_main, n);
        u32 seen = 0;
        for (u32 i = 0; i < count && !picked; ++i) {
            if (!candidate[i]) continue;
            if (seen++ == r) {
                pick = (i32)rd32(links + 4 * i);
                picked = true;
            }
        }
    }
    return picked ? find_waypoint(ctx, pick) : 0u;
}

bool no_link_acceptable(CpuContext& ctx, u32 a) {
    u32 count = 0;
    const u32 links = links_of(get(a, wagent::current_waypoint), count);
    for (u32 i = 0; i < count; ++i) {
        const u32 w = find_waypoint(ctx, (i32)rd32(links + 4 * i));
        if (w != 0 && acceptable(ctx, a, w)) return false;
    }
    return true;
}

void reserve_for(CpuContext& ctx, u32 a, u32 w) {
    const bool none = (get(w, waypoint::flags) & waypoint::F_NO_OBJECT) != 0;
    const u32 f = get(a, wagent::flags);
    set(a, wagent::flags, none ? f | wagent::F_NO_OBJECT_AHEAD : f & ~wagent::F_NO_OBJECT_AHEAD);
    if (none) {
        gcall<entry::agent_release_reserved>(ctx, a);
        return;
    }
    gcall<entry::agent_reserve_object>(ctx, a, find_object(ctx, get(w, waypoint::object_id)));
}

bool has(u32 a, u32 bits) { return (get(a, wagent::flags) & bits) != 0; }

bool pick_and_reserve(CpuContext& ctx, u32 a, u32 out) {
    const u32 cur = get(a, wagent::current_waypoint);
    if (cur == 0 || waypoint::link_count(cur) == 0) return false;
    if (acceptable(ctx, a, cur) && !has(a, wagent::F_LEG_DONE) && get(a, wagent::forced_destination_id) == wagent::ID_NONE)
        return false;  // the agent stays
    const u32 w = choose(ctx, a);
    wr32(out, w);
    if (w == 0) return false;
    gcall<entry::agent_release_reserved>(ctx, a);
    reserve_for(ctx, a, w);
    return true;
}
}  // namespace

// a0 agent, a1 waypoint; v0 = whether the agent may choose it.
GUEST_FUNCTION(agent_waypoint_acceptable, 0x0895D560) { ctx.v0() = acceptable(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 agent; v0 = the next waypoint (towards the forced destination, else a preferred or random
// acceptable link), or 0.
GUEST_FUNCTION(agent_choose_next_waypoint, 0x0895D2BC) { ctx.v0() = choose(ctx, ctx.a0()); }

// a0 agent; v0 = no link of the current waypoint is acceptable.
GUEST_FUNCTION(agent_no_link_acceptable, 0x0895D9C0) { ctx.v0() = no_link_acceptable(ctx, ctx.a0()) ? 1u : 0u; }

// a0 agent, a1 out word; v0 = a waypoint was chosen, because the leg is done, leaving was asked
// for or a destination is forced.
GUEST_FUNCTION(agent_pick_next_if_due, 0x0895D618) {
    const u32 a = ctx.a0(), out = ctx.a1();
    if (has(a, wagent::F_NEXT_CHOSEN)) {
        ctx.v0() = 0;
        return;
    }
    if (!has(a, wagent::F_LEG_DONE | wagent::F_LEAVE_REQUESTED) && get(a, wagent::forced_destination_id) == wagent::ID_NONE) {
        ctx.v0() = 0;
        return;
    }
    const u32 w = choose(ctx, a);
    wr32(out, w);
    ctx.v0() = w != 0 ? 1u : 0u;
}

// a0 agent, a1 out word; v0 = a next waypoint was chosen and its object reserved.
GUEST_FUNCTION(agent_pick_and_reserve_next, 0x0895D67C) { ctx.v0() = pick_and_reserve(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 agent, a1 waypoint: reserves the object standing there (or nothing, for a waypoint
// without one).
GUEST_FUNCTION(agent_reserve_for_waypoint, 0x0895D4F0) { reserve_for(ctx, ctx.a0(), ctx.a1()); }

// a0 agent; v0 = movement is held (halted, leg stop, or motion mode 1).
GUEST_FUNCTION(agent_movement_blocked, 0x0895DBB4) {
    const u32 a = ctx.a0();
    ctx.v0() = has(a, wagent::F_HALTED | wagent::F_LEG_STOP) || get(a, wagent::motion_mode) == 1 ? 1u : 0u;
}
