// Seating in a vehicle's ring: the ring is laid out in one shared table (a row per member), a seat
// for the newcomer is chosen (or a switch planned) by marking rows, and the marks are carried out
// in three passes: occupants given back, occupants moved, the newcomer seated. Beside that, the
// seat tokens a player's seat clears, and the release of every occupant of a ring.
#include <algorithm>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"

using namespace vehicle_companion;

namespace {
// A row of the ring table.
namespace row {
constexpr Field<u8, 0> seat;     // the newcomer goes here
constexpr Field<u8, 1> release;  // this member's occupant is given back
constexpr Field<u32, 4> target;  // the row its occupant moves to (its own row: it stays)
constexpr Field<u32, 8> id;
constexpr Field<u32, 12> member; // 0: not found
constexpr u32 size = 16;
}  // namespace row
constexpr u32 ROWS = RING_CAPACITY;

constexpr VOff VT_ENTRY_CHECK = 260_vb, VT_ENTRY_THRESHOLD = 264_vb;
constexpr VOff VT_DELIVER = 4_vb;  // of an object: takes a message
constexpr Field<float, 40> hit_points;  // of the simulation part
constexpr Field<u32, 252> occupant_config;
constexpr u32 OCCUPANT_CONFIG_CLEARED = (1u << 5) | (1u << 6);
constexpr Field<u32, 668> seat_tokens;  // of an extra seat
constexpr u32 SEAT_TOKEN = 1u << 5;
constexpr u32 MSG_PLAYER_LEFT = 0x807C, MSG_FLYER_NOTICE = 0x8001, FLYER_NOTICE_SIZE = 32, FLYER_NOTICE_WORD = 28;
constexpr u32 ROUTE_PLAYER_LEFT = 3;

// The image keeps the class's type record right after the table's eighth row, so a ninth row there
// would overwrite it: the last row lives in a record of its own.
constexpr u32 IMAGE_ROWS = 8;
u32 row_at(u32 i) { return i < IMAGE_ROWS ? entry::ring_seat_table + row::size * i : u32{entry::ring_seat_last_row}; }
bool player_controlled(u32 m) { return get(m, companion::controller_id) - 1000u < 99000u; }
u32 rows_used(u32 c) { return std::min(get(c, ring_size), ROWS); }

// Lays the ring out from the companion (row 0) along the ring links. Rows the walk did not reach
// keep no member, so the passes below pass over them.
void build(CpuContext& ctx, u32 c) {
    const u32 own = own_id(c), n = rows_used(c);
    for (u32 i = 0; i < ROWS; ++i) set(row_at(i), row::member, 0u);
    set(row_at(0), row::id, own);
    set(row_at(0), row::member, c);
    u32 count = 1;
    u32 next = get(c, ring_next);
    if (next == own || get(c, ring_size) < 2) return;
    set(row_at(1), row::id, next);
    while (count < n) {
        const u32 m = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, get(row_at(count), row::id), 1u);
        set(row_at(count), row::member, m);
        ++count;
        if (m == 0) return;
        next = get(m, ring_next);
        if (next == own || count >= n) return;
        set(row_at(count), row::id, next);
    }
}

void clear_marks(u32 n) {
    for (u32 i = 0; i < n; ++i) {
        set(row_at(i), row::seat, u8{0});
        set(row_at(i), row::release, u8{0});
        set(row_at(i), row::target, i);
    }
}

bool accepts(CpuContext& ctx, u32 m, u32 candidate) {
    const i32 answer = (i32)gcall_virtual(ctx, m, VT_ENTRY_CHECK, candidate, 0u);
    return answer >= (i32)gcall_virtual(ctx, m, VT_ENTRY_THRESHOLD);
}
// Row i's member when it may take anyone: found, and not driven by a player.
u32 open_member(u32 i) {
    const u32 m = get(row_at(i), row::member);
    return m != 0 && !player_controlled(m) ? m : 0u;
}

bool choose(CpuContext& ctx, u32 c, u32 candidate) {
    const u32 n = rows_used(c);
    if (n == 0) return false;
    clear_marks(n);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = open_member(i);
        if (m == 0 || !accepts(ctx, m, candidate)) continue;
        set(row_at(i), row::seat, u8{1});
        if (get(m, occupant) != NONE) set(row_at(i), row::release, u8{1});
        return true;
    }
    return false;
}

bool plan_switch(CpuContext& ctx, u32 c, u32 candidate) {
    const u32 n = rows_used(c);
    if (n == 0) return false;
    clear_marks(n);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = open_member(i);
        if (m == 0 || !accepts(ctx, m, candidate)) continue;
        set(row_at(0), row::target, i);
        if (get(m, occupant) == NONE) return true;
        for (u32 j = i + 1; j < n; ++j) {
            const u32 e = get(row_at(j), row::member);
            if (e != 0 && get(e, occupant) == NONE && accepts(ctx, e, NONE)) {
                set(row_at(i), row::target, j);
                return true;
            }
        }
        set(row_at(i), row::release, u8{1});
        return true;
    }
    return false;
}

void apply(CpuContext& ctx, u32 c, u32 candidate) {
    const u32 n = rows_used(c);
    for (u32 i = 0; i < n; ++i)
        if (const u32 m = get(row_at(i), row::member); m != 0 && get(row_at(i), row::release) != 0)
            gcall<entry::resolve_id312>(ctx, m);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = get(row_at(i), row::member), t = get(row_at(i), row::target);
        if (m == 0 || t == i || t >= n) continue;
        if (const u32 to = get(row_at(t), row::member)) gcall<entry::companion_vehicle_move_occupant>(ctx, m, to);
    }
    for (u32 i = 0; i < n; ++i) {
        const u32 m = get(row_at(i), row::member);
        if (m == 0 || get(row_at(i), row::seat) == 0) continue;
        const u32 occ = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, candidate, 1u);
        gcall<entry::companion_vehicle_take_occupant>(ctx, m, occ);
    }
}

// The members after `c` found through the seats' table, until the ring comes round, a member is
// missing, or `visit` answers true.
template <class Visit>
void seat_walk(u32 c, Visit&& visit) {
    const u32 own = own_id(c);
    u32 id = get(c, ring_next);
    for (u32 seen = 1; id != own && seen < RING_CAPACITY; ++seen) {
        const u32 m = id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase);
        if (m == 0 || visit(m)) return;
        id = get(m, ring_next);
    }
}

void token_clear(u32 c) {
    seat_walk(c, [](u32 m) {
        if ((get(m, seat_tokens) & SEAT_TOKEN) != 0) set(m, seat_tokens, get(m, seat_tokens) & ~SEAT_TOKEN);
        return false;
    });
}

void head_refresh(u32 head) {
    seat_walk(head, [head](u32 m) {
        if (!player_controlled(m)) return false;
        token_clear(head);
        return true;
    });
}

// Every starfighter companion of the member's controller but the member hears that its vehicle
// went.
void tell_flyers(CpuContext& ctx, u32 member) {
    const u32 controller = get(member, companion::controller_id);
    HeldTable held(ctx, entry::flyer_companions_by_id);
    held.each(Flavour::id_vbase, [&](u32 o) {
        if (o == member || get(o, companion::controller_id) != controller) return;
        const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_FLYER_NOTICE, FLYER_NOTICE_SIZE, 0u, 0u);
        if (m == 0) return;
        if (const u32 p = get(m, netmsg::payload)) {
            // A pooled payload keeps what its last user left.
            guest_fill(p, 0, FLYER_NOTICE_SIZE);
            wr32(p + FLYER_NOTICE_WORD, rd32(p + FLYER_NOTICE_WORD) | 1u);
        }
        gcall_virtual(ctx, o, VT_DELIVER, m);
        gcall<entry::netmsg_release>(ctx, m);
    });
}

void release_all(CpuContext& ctx, u32 c) {
    u32 m = c;
    const u32 n = get(c, ring_size);
    for (u32 step = 0; step < n && step < RING_CAPACITY; ++step) {
        if (m == 0) continue;  // a missing member still counts
        const u32 controller = get(m, companion::controller_id);
        const bool spawned = (get(m, companion::flags) & companion::VEHICLE_SPAWNED) != 0;
        if (controller != NONE || spawned) {
            if (player_controlled(m)) {
                if (const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_PLAYER_LEFT, 0u, 0u, 0u)) {
                    set(msg, netmsg::route, ROUTE_PLAYER_LEFT);
                    set(msg, netmsg::id, controller);
                    gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);
                }
            }
            if (spawned && controller != NONE) tell_flyers(ctx, m);
            const u32 back = gcall<entry::resolve_id312>(ctx, m);
            if (back != NONE) {
                const u32 occ = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, back, 1u);
                if (occ != 0 && !player_controlled(occ))
                    set(occ, occupant_config, get(occ, occupant_config) & ~OCCUPANT_CONFIG_CLEARED);
            }
        }
        const u32 next = get(m, ring_next);
        m = next == NONE ? 0u : find_member(next);
    }
}

// True when the candidate was seated: not already in the ring, the vehicle not wrecked, the
// candidate not a vehicle-spawned companion, and a seat chosen and taken.
bool seat_occupant(CpuContext& ctx, u32 c, u32 candidate) {
    if (gcall<entry::companion_ring_holds_occupant>(ctx, c, candidate) != 0) return false;
    if (!(get(companion::sim_part(c), hit_points) > 0.0f)) return false;
    if (const u32 p = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, candidate, 1u);
        p != 0 && (get(p, companion::flags) & companion::VEHICLE_SPAWNED) != 0)
        return false;
    build(ctx, c);
    if (!choose(ctx, c, candidate)) return false;
    apply(ctx, c, candidate);
    return true;
}
}  // namespace

// a0 vehicle companion, a1 the newcomer's id. v0 1 when it was seated.
GUEST_REGION(companion_ring_seat_occupant, 0x08A79580, 0x08A795D8) {
    using L = companion_ring_seat_occupant_label;
    if (const L at = GUEST_LABEL(companion_ring_seat_occupant); at != L::at_08A79580) label_fatal(ctx, at);
    const u32 c = ctx.a0(), candidate = ctx.a1();
    // The answer is set once at the end: each call on the way writes v0, so a refusal must not
    // leave a callee's answer behind as "seated".
    ctx.v0() = seat_occupant(ctx, c, candidate) ? 1u : 0u;
}

// a0 vehicle companion, a1 the id of the occupant that wants another seat.
GUEST_REGION(companion_ring_switch_seat, 0x08A798D4, 0x08A7990C) {
    using L = companion_ring_switch_seat_label;
    if (const L at = GUEST_LABEL(companion_ring_switch_seat); at != L::at_08A798D4) label_fatal(ctx, at);
    const u32 c = ctx.a0(), candidate = ctx.a1();
    build(ctx, c);
    if (!plan_switch(ctx, c, candidate)) return;
    apply(ctx, c, candidate);
    const u32 head = get(c, ring_head) == own_id(c) ? c : find_member(get(c, ring_head));
    if (head != 0) head_refresh(head);
}

GUEST_FUNCTION(companion_ring_table_build, 0x08A79028) { build(ctx, ctx.a0()); }

// a1 the newcomer's id; v0 1 when a seat was marked.
GUEST_REGION(companion_ring_choose_seat, 0x08A79110, 0x08A791A4) {
    using L = companion_ring_choose_seat_label;
    if (const L at = GUEST_LABEL(companion_ring_choose_seat); at != L::at_08A79110) label_fatal(ctx, at);
    ctx.v0() = choose(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
}

// a1 the id of the occupant that wants another seat; v0 1 when a plan was marked.
GUEST_REGION(companion_ring_plan_switch, 0x08A79228, 0x08A792D8) {
    using L = companion_ring_plan_switch_label;
    if (const L at = GUEST_LABEL(companion_ring_plan_switch); at != L::at_08A79228) label_fatal(ctx, at);
    ctx.v0() = plan_switch(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
}

// a1 the newcomer's id: the marked rows carried out.
GUEST_REGION(companion_ring_table_apply, 0x08A793F8, 0x08A79448, 0x08A79520) {
    using L = companion_ring_table_apply_label;
    if (const L at = GUEST_LABEL(companion_ring_table_apply); at != L::at_08A793F8) label_fatal(ctx, at);
    apply(ctx, ctx.a0(), ctx.a1());
}

GUEST_FUNCTION(companion_ring_token_clear, 0x08A78C5C) { token_clear(ctx.a0()); }

// a0 ring head: a player in any seat after it clears the ring's seat tokens.
GUEST_REGION(companion_ring_head_refresh, 0x08A78D00, 0x08A78D88) {
    using L = companion_ring_head_refresh_label;
    if (const L at = GUEST_LABEL(companion_ring_head_refresh); at != L::at_08A78D00) label_fatal(ctx, at);
    head_refresh(ctx.a0());
}

// a0 vehicle companion (a1 unused): every member's occupant is given back.
GUEST_REGION(companion_ring_release_all, 0x08A79978, 0x08A799FC, 0x08A79B18, 0x08A79B68, 0x08A79B88, 0x08A79B90) {
    using L = companion_ring_release_all_label;
    if (const L at = GUEST_LABEL(companion_ring_release_all); at != L::at_08A79978) label_fatal(ctx, at);
    release_all(ctx, ctx.a0());
}
