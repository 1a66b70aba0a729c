// The peer table: which machine of the session (a peer slot, also the index of its link) carries
// which players, the session-wide player list, and the network ids handed to new players with
// the host's recycling of ids that left. Apart from opening a slot, everything acts only on the
// host (the host message handler is set); on a client queries answer as for an empty table.
#include <cstdio>

#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/effects/render/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/session/online/entries.h"

namespace {
constexpr u32 NO_PLAYER = netmsg::ID_NONE;
constexpr u32 PLAYER_IDS_MAX = 68;      // words of the player-id array
constexpr u32 RECYCLE_ENTRIES = 32;     // {id, release time} pairs of the recycle queue
constexpr u32 RECYCLE_COUNT = 256;      // offset of the queue's count word
constexpr u32 RECYCLE_BELOW = 1032;     // ids from here up are never reused
constexpr u32 RECYCLE_DELAY_MS = 30000;
// One entry of the recycle queue: the id and when it was released.
namespace recycle_entry {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> released;
constexpr u32 size = 8;
static_assert(fields_fit(size, id, released) && RECYCLE_ENTRIES * size == RECYCLE_COUNT);
}  // namespace recycle_entry

bool host() { return entry::net_host_handler.get() != 0; }
u32 slot_record(u32 slot) { return rd32(entry::peer_slots_word) + peerslot::record_size * slot; }
u32 slot_list() { return rd32(entry::peer_slot_list_word); }
// The slot's registered ids, never more than the record holds.
u32 slot_count(u32 rec) {
    const u32 c = get(rec, peerslot::count);
    return c < peerslot::IDS ? c : peerslot::IDS;
}
u32 players() { return entry::net_player_array_word.get(); }
u32 player_count() {
    const u32 c = (u32)entry::net_local_players.get();
    return c < PLAYER_IDS_MAX ? c : PLAYER_IDS_MAX;
}

// Takes `id` out of the player list: the last id moves into its place.
void player_list_drop(u32 id) {
    const u32 arr = players();
    if (arr == 0) return;
    const u32 n = player_count();
    for (u32 i = 0; i < n; ++i) {
        if (rd32(arr + 4 * i) != id) continue;
        wr32(arr + 4 * i, rd32(arr + 4 * (n - 1)));
        entry::net_local_players.set((i32)(n - 1));
        return;
    }
}

// Appends {id, now} to the recycle queue when the id may be reused and the queue has room.
void recycle_push(u32 queue, u32 id) {
    const u32 n = rd32(queue + RECYCLE_COUNT);
    if (id >= RECYCLE_BELOW || n >= RECYCLE_ENTRIES) return;
    set(queue + recycle_entry::size * n, recycle_entry::id, id);
    set(queue + recycle_entry::size * n, recycle_entry::released, entry::unit_count.get());
    wr32(queue + RECYCLE_COUNT, n + 1);
}
}  // namespace

// ---- Slots ---------------------------------------------------------------------------------------

// a0 capacity: v0 = the next free slot number, now open with no players, or -1.
GUEST_FUNCTION_DIRECT(peer_slot_open) {
    const u32 capacity = ctx.a0();
    const u32 list = slot_list();
    const u32 used = get(list, peerlist::used);
    u32 cap = get(list, peerlist::capacity);
    if (cap > peerslot::SLOTS) cap = peerslot::SLOTS;  // only 17 records exist
    if (used >= cap) {
        ctx.v0() = (u32)-1;
        return;
    }
    const u32 n = rd32(get(list, peerlist::numbers) + 4 * used);
    if (n >= peerslot::SLOTS) {  // a corrupt number list: no record to open
        ctx.v0() = (u32)-1;
        return;
    }
    set(list, peerlist::used, used + 1);
    set(slot_record(n), peerslot::capacity, capacity);
    set(slot_record(n), peerslot::count, 0u);
    entry::net_slots_in_use.set(entry::net_slots_in_use.get() + 1);
    ctx.v0() = n;
}

// a0 player id, a1 slot. A full slot keeps its ids (and says so on the console); the id still
// joins the session's player list.
GUEST_FUNCTION_DIRECT(peer_slot_add_player) {
    const u32 id = ctx.a0(), slot = ctx.a1();
    const u32 limit = entry::online_report_word.get() < PLAYER_IDS_MAX ? entry::online_report_word.get() : PLAYER_IDS_MAX;
    if (!host() || slot >= entry::net_slot_count.get() || slot >= peerslot::SLOTS || player_count() >= limit) return;
    const u32 rec = slot_record(slot);
    const u32 count = get(rec, peerslot::count);
    if (count < get(rec, peerslot::capacity) && count < peerslot::IDS) {
        wr32(peerslot::ids.at(rec) + 4 * count, id);
        set(rec, peerslot::count, count + 1);
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "net: peer slot full, player %u not added (%u players)", id, count);
        net_console_line(ctx, text);
    }
    const u32 arr = players();
    if (id != NO_PLAYER && arr != 0) {
        const u32 n = player_count();
        wr32(arr + 4 * n, id);
        entry::net_local_players.set((i32)(n + 1));
    }
}

// a0 player id, a1 low byte: ask the session messages when no slot carries the id.
// v0 = the slot, most recently opened first, or -1.
GUEST_FUNCTION_DIRECT(peer_slot_of_player) {
    const u32 id = ctx.a0();
    const bool ask = (ctx.a1() & 0xFFu) != 0;
    ctx.v0() = (u32)-1;
    if (entry::net_msg_pool.get() == 0 || !host()) return;
    const u32 list = slot_list();
    u32 used = get(list, peerlist::used);
    if (used > peerslot::SLOTS) used = peerslot::SLOTS;
    const u32 numbers = get(list, peerlist::numbers);
    for (u32 i = used; i-- > 0;) {
        const u32 n = rd32(numbers + 4 * i);
        if (n >= peerslot::SLOTS) continue;
        const u32 rec = slot_record(n);
        for (u32 k = 0, c = slot_count(rec); k < c; ++k)
            if (peerslot::id_at(rec, k) == id) {
                ctx.v0() = n;
                return;
            }
    }
    const bool elsewhere = ask && gcall<entry::player_known_elsewhere>(ctx, id) != 0;
    ctx.v0() = elsewhere ? 0u : (u32)-1;
}

// a0 player id, a1 low byte as above: v0 = 1 when some slot carries it.
GUEST_FUNCTION_DIRECT(net_player_known) {
    ctx.v0() = (i32)gcall<entry::peer_slot_of_player>(ctx, ctx.a0(), ctx.a1() & 0xFFu) != -1 ? 1u : 0u;
}

// a0 index into the session's player list: v0 = that player's id, or 999.
GUEST_FUNCTION_DIRECT(net_player_id_at) {
    const u32 index = ctx.a0();
    const u32 arr = players();
    ctx.v0() = host() && arr != 0 && index < player_count() ? rd32(arr + 4 * index) : NO_PLAYER;
}

// a0 slot of a machine that leaves: its players leave the list and their join bookkeeping, the
// reusable ids go to the recycle queue, the leave is announced and the number freed.
// v0 = 1, or 0 on a client.
GUEST_FUNCTION_DIRECT(peer_slot_close) {
    const u32 slot = ctx.a0();
    if (!host() || slot >= peerslot::SLOTS) {
        ctx.v0() = 0;
        return;
    }
    const u32 rec = slot_record(slot);
    for (u32 i = 0; i < slot_count(rec); ++i) {  // the count is read again each round
        const u32 id = peerslot::id_at(rec, i);
        player_list_drop(id);
        gcall<entry::join_sync_cancel>(ctx, id);
    }
    if (const u32 queue = entry::net_id_recycle.get())
        for (u32 i = 0, c = slot_count(rec); i < c; ++i) recycle_push(queue, peerslot::id_at(rec, i));
    gcall<entry::net_player_leave_announce>(ctx, rec);
    set(rec, peerslot::capacity, 0u);
    set(rec, peerslot::count, 0u);
    const u32 list = slot_list();
    gcall_virtual(ctx, list, 0x08_vb, slot);
    entry::net_slots_in_use.set(entry::net_slots_in_use.get() - 1);
    ctx.v0() = 1;
}

// f0 = the round trip to the host in seconds (0 without a session).
GUEST_FUNCTION_DIRECT(net_host_round_trip) {
    ctx.setf(0, entry::net_msg_pool.get() == 0 ? 0.0f : gcall_f<entry::netplat_server_rtt>(ctx));
}

// net_peer_delay. a0 player id: v0 = the round trip in milliseconds of the link that carries
// the player, 0 on a client, without a networked session or for this machine's own players.
GUEST_FUNCTION(net_player_round_trip, 0x088E1EA0) {
    const u32 id = ctx.a0();
    if (entry::net_msg_pool.get() == 0 || entry::net_session_networked.get() == 0 || !host()) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall<entry::netplat_player_rtt>(ctx, id);
}

// ---- Network ids ---------------------------------------------------------------------------------

// a0 owner (0: this machine's own; else the peer slot of a new player), a1 requested id.
// v0 = the requested id when not 999, else a fresh id (999 when a client asks for a network id).
GUEST_FUNCTION_DIRECT(net_id_allocate) {
    const u32 owner = ctx.a0(), requested = ctx.a1();
    if (requested != NO_PLAYER) {
        if (entry::net_next_local_id.get() < requested + 1) entry::net_next_local_id.set(requested + 1);
        ctx.v0() = requested;
        return;
    }
    if (owner == 0) {
        const u32 id = entry::net_next_local_id.get();
        entry::net_next_local_id.set(id + 1);
        ctx.v0() = id;
        return;
    }
    if (!host()) {
        ctx.v0() = NO_PLAYER;
        return;
    }
    u32 id = NO_PLAYER;
    const u32 queue = entry::net_id_recycle.get();
    if (entry::net_next_net_id.get() >= RECYCLE_BELOW && queue != 0) id = gcall<entry::net_id_recycle_pop>(ctx, queue);
    if (id == NO_PLAYER) {
        id = entry::net_next_net_id.get();
        entry::net_next_net_id.set(id + 1);
    }
    ctx.v0() = id;
}

// a0 recycle queue: v0 = its oldest id once 30 s have passed since its release, else 999.
GUEST_FUNCTION_DIRECT(net_id_recycle_pop) {
    const u32 queue = ctx.a0();
    u32 n = rd32(queue + RECYCLE_COUNT);
    if (n > RECYCLE_ENTRIES) n = RECYCLE_ENTRIES;  // a count past the entries is never trusted
    if (n == 0 || entry::unit_count.get() - get(queue, recycle_entry::released) < RECYCLE_DELAY_MS) {
        ctx.v0() = NO_PLAYER;
        return;
    }
    const u32 id = get(queue, recycle_entry::id);
    for (u32 i = 0; i + 1 < n; ++i) {
        const u32 to = queue + recycle_entry::size * i, from = to + recycle_entry::size;
        set(to, recycle_entry::id, get(from, recycle_entry::id));
        set(to, recycle_entry::released, get(from, recycle_entry::released));
    }
    wr32(queue + RECYCLE_COUNT, n - 1);
    ctx.v0() = id;
}
