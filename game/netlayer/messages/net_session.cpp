// The network session: its start and end, the level begin, and the two phases of every frame
// (receive: transport service, join and clock synchronisation, delivery of the queued messages;
// send: the host's replication pass, the network tick's flush, the transport's poll). A local
// game runs through the same calls without a transport.
#include <cstdio>

#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "runtime/core/log.h"

using namespace netmsg;

namespace {
constexpr u32 FIRST_HOST_ID = 1000;
constexpr u32 PLAYER_IDS_MAX = 68;  // the player-id array
constexpr u32 ID_RECYCLE_SIZE = 260;
constexpr u32 ID_RECYCLE_COUNT = 256;
constexpr u32 NODE_LIMIT = 1u << 20;

bool is_host() { return entry::net_is_host.get() != 0; }
bool networked() { return entry::net_session_networked.get() != 0; }

u32 layer_alloc(CpuContext& ctx, u32 size) {
    if (const u32 hook = entry::net_alloc_hook.get()) return gcall_addr(ctx, hook, size);
    return gcall<entry::cxx_operator_new>(ctx, size);
}
void layer_free(CpuContext& ctx, u32 block) {
    if (const u32 hook = entry::net_free_hook.get()) gcall_addr(ctx, hook, block);
    else gcall<entry::cxx_operator_delete>(ctx, block);
}

// Every record becomes free again: record i links to i + 1, the last to 0.
void pool_rebuild() {
    const u32 p = entry::net_msg_pool_record;
    const u32 base = get(p, netpool::storage);
    u32 cap = get(p, netpool::capacity);
    if (cap > netpool::RECORDS) cap = netpool::RECORDS;
    set(p, netpool::free_head, cap != 0 ? base : 0u);
    if (base != 0)
        for (u32 i = 0; i < cap; ++i)
            set(base + i * netmsg::record_size, route, i + 1 < cap ? base + (i + 1) * netmsg::record_size : 0u);
    set(p, netpool::in_use, 0u);
}

void slot_records_clear() {
    const u32 slots = rd32(entry::peer_slots_word);
    for (u32 i = 0; i < peerslot::SLOTS; ++i) {
        set(slots + i * peerslot::record_size, peerslot::capacity, 0u);
        set(slots + i * peerslot::record_size, peerslot::count, 0u);
    }
}

// Back to the static array of slot numbers, entry i = i, none in use.
void slot_list_reset(CpuContext& ctx, u32 capacity) {
    const u32 list = rd32(entry::peer_slot_list_word);
    if (get(list, peerlist::owns) != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, get(list, peerlist::numbers));
        set(list, peerlist::owns, u8{0});
    }
    set(list, peerlist::numbers, entry::peer_slot_numbers);
    if (capacity != 0) set(list, peerlist::capacity, capacity);
    set(list, peerlist::used, 0u);
    for (u32 i = 0; i < peerslot::SLOTS; ++i) wr32(entry::peer_slot_numbers + 4 * i, i);
}

// Frees every node of a NodeList (its free hook, else operator delete) and empties it.
void nodelist_clear(CpuContext& ctx, u32 list, void (*per_value)(CpuContext&, u32) = nullptr) {
    LoopBound bound("network node list", NODE_LIMIT);
    const u32 hook = get(list, nodelist::free_hook);
    for (u32 n = get(list, nodelist::first); n != 0;) {
        bound.step();
        const u32 next = get(n, nodelist::node_next);
        if (per_value != nullptr) per_value(ctx, get(n, nodelist::node_value));
        if (hook != 0) gcall_addr(ctx, hook, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        n = next;
    }
    set(list, nodelist::first, 0u);
    set(list, nodelist::last, 0u);
}

void join_record_free(CpuContext& ctx, u32 record) {
    if (record == 0) return;
    nodelist_clear(ctx, record + joinsync::ids_list);
    gcall<entry::cxx_operator_delete>(ctx, record);
}

// The receive phase hands each queued message here. On the host, a message that came from a
// link may only use the routes a client's own traffic uses (0, 3 and object ids): anything else
// would run as the host's own message or be relayed to every peer.
void deliver_queued(CpuContext& ctx, u32 m) {
    const u32 r = get(m, route);
    const bool client_may_use = r == ROUTE_HOST || r == ROUTE_OWNER || r > ROUTE_LAST;
    if (is_host() && get(m, spare) != SOURCE_LOCAL && !client_may_use) {
        gcall<entry::netmsg_release>(ctx, m);
        return;
    }
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 0u);
}

void release_queued(CpuContext& ctx, u32 m) { gcall<entry::netmsg_release>(ctx, m); }
}  // namespace

// net_session_start. a0 networked, a1 host, a2 host message handler, a3 game message handler,
// t0 local players, t1 players, t2 slots, t3 join address text (a client's).
GUEST_FUNCTION(net_session_create, 0x088E008C) {
    const bool net = (ctx.a0() & 0xFFu) != 0, host = (ctx.a1() & 0xFFu) != 0;
    const u32 host_handler = ctx.a2(), game_handler = ctx.a3();
    const u32 local = ctx.t0(), players = ctx.t1(), slots_arg = ctx.t2(), join_text = ctx.t3();

    entry::net_leave_byte.set(0);
    entry::net_tick_timer.set(0.0f);
    entry::net_leave_flag.set(0);
    entry::net_client_has_id.set(0);
    entry::net_queue_head.set(0);
    entry::net_queue_tail.set(0);
    entry::net_slots_in_use.set(0);
    entry::net_step_word.set(0);
    entry::net_local_players.set((i32)local);

    const u32 first_id = host ? FIRST_HOST_ID : ID_NONE;
    entry::net_local_player_id.set(first_id);
    entry::net_next_local_id.set(first_id);
    entry::net_next_net_id.set(host ? FIRST_HOST_ID + local : ID_NONE);

    entry::net_no_local_player.set(local == 0 ? 1 : 0);
    entry::net_session_networked.set(net ? 1 : 0);
    entry::net_is_host.set(host ? 1 : 0);

    // Only 17 peer slot records exist, whatever the image's limit says.
    u32 slots = 1;
    if (net) {
        slots = (slots_arg > 1 ? slots_arg : 1u) + (local == 0 ? 1u : 0u);
        if (slots > entry::net_max_slots.get()) slots = entry::net_max_slots.get();
        if (slots > peerslot::SLOTS) slots = peerslot::SLOTS;
    }
    entry::net_slot_count.set(slots);
    u32 max_players = local > players ? local : players;
    if (max_players > PLAYER_IDS_MAX) max_players = PLAYER_IDS_MAX;
    entry::online_report_word.set(max_players);

    entry::net_player_array_word.set(entry::net_player_ids);
    entry::net_msg_pool.set(entry::net_msg_pool_record);
    pool_rebuild();

    slot_records_clear();
    slot_list_reset(ctx, slots);
    gcall<entry::peer_slot_open>(ctx, local);

    if (host) {
        const u32 slot0 = rd32(entry::peer_slots_word);
        char text[96];
        for (u32 i = 0; i < local && i < PLAYER_IDS_MAX; ++i) {
            const u32 pid = FIRST_HOST_ID + i;
            const u32 count = get(slot0, peerslot::count);
            if (count < get(slot0, peerslot::capacity) && count < peerslot::IDS) {
                wr32(peerslot::ids.at(slot0) + 4 * count, pid);
                set(slot0, peerslot::count, count + 1);
            } else {
                std::snprintf(text, sizeof text, "net: peer slot full, player %u not added (%u players)", pid, count);
                net_console_line(ctx, text);
            }
            wr32(entry::net_player_ids + 4 * i, pid);
        }
    }

    entry::net_host_handler.set(host_handler);
    entry::objspatial_in_use.set(game_handler);

    if (net) {
        gcall<entry::net_replication_start>(ctx);
        const u32 count = host ? slots : 1u;
        u32 table;
        if (const u32 alloc = entry::net_alloc_hook.get()) {
            table = gcall_addr(ctx, alloc, peerbuffers::record_size);
            gcall<entry::peer_buffers_construct_hooks>(ctx, table, count, alloc, entry::net_free_hook.get());
        } else {
            table = gcall<entry::cxx_operator_new>(ctx, peerbuffers::record_size);
            gcall<entry::peer_buffers_construct>(ctx, table, count);
        }
        entry::net_peer_buffers.set(table);
        gcall<entry::netplat_transport_start>(ctx);
        if (host) {
            gcall<entry::net_host_start_step>(ctx);
            const u32 queue = layer_alloc(ctx, ID_RECYCLE_SIZE);
            if (queue != 0) wr32(queue + ID_RECYCLE_COUNT, 0u);
            entry::net_id_recycle.set(queue);
        } else {
            entry::net_connecting.set(0);
            gcall<entry::net_client_connect_step>(ctx, join_text);
        }
    }
    if (host) {
        entry::net_connected.set(1);
        entry::net_connecting.set(0);
    }
}

// net_session_end.
GUEST_FUNCTION(net_session_destroy, 0x088E0554) {
    entry::net_leave_flag.set(0);
    entry::net_leave_byte.set(0);
    entry::net_tick_timer.set(0.0f);
    const bool net = networked();
    if (net) {
        gcall<entry::net_server_step>(ctx);
        gcall<entry::net_replication_stop>(ctx);
        if (is_host()) gcall<entry::net_host_stop_step>(ctx);
        else gcall<entry::net_client_disconnect_step>(ctx);
        gcall<entry::netplat_transport_stop>(ctx);
    }
    net_queue_drain(ctx, release_queued);
    entry::net_queue_tail.set(0);
    pool_rebuild();
    entry::net_msg_pool.set(0);
    entry::net_player_array_word.set(0);
    slot_records_clear();
    slot_list_reset(ctx, 0);

    if (net) {
        if (const u32 table = entry::net_peer_buffers.get()) {
            gcall<entry::peer_buffers_destroy>(ctx, table);
            layer_free(ctx, table);
        }
        entry::net_peer_buffers.set(0);
    }
    if (const u32 queue = entry::net_id_recycle.get()) layer_free(ctx, queue);
    entry::net_id_recycle.set(0);
    entry::net_host_handler.set(0);
    entry::objspatial_in_use.set(0);

    nodelist_clear(ctx, entry::net_join_queue);
    nodelist_clear(ctx, entry::net_join_list);
    nodelist_clear(ctx, entry::net_join_active, join_record_free);

    entry::net_session_networked.set(0);
    entry::net_join_done.set(0);
    entry::net_join_timer.set(0.0f);
}

// The start and end steps of the transport; each does nothing without a network session.
GUEST_FUNCTION_DIRECT(net_host_start_step) {
    if (networked()) gcall<entry::netplat_host_begin>(ctx);
}
GUEST_FUNCTION_DIRECT(net_host_stop_step) {
    if (networked()) gcall<entry::netplat_host_end>(ctx);
}
// a0 join address text.
GUEST_FUNCTION_DIRECT(net_client_connect_step) {
    if (!networked()) return;
    const u32 text = ctx.a0();
    entry::net_connecting.set(1);
    entry::net_connected.set(0);
    gcall<entry::netplat_connect_text>(ctx, text);
}
GUEST_FUNCTION_DIRECT(net_client_disconnect_step) {
    if (networked()) gcall<entry::netplat_client_disconnect>(ctx);
}

// net_tick_prime: the next send phase is a tick.
GUEST_FUNCTION_DIRECT(net_tick_prime) {
    entry::net_tick_timer.set(entry::net_tick_prime_value.get());
    entry::net_leave_byte.set(1);
}

// net_level_begin. A client waits here, pumping the network and the clock, for its player id;
// it also stops waiting when its link is gone (neither connecting nor connected) or the
// connection failed.
GUEST_FUNCTION(net_clock_resync, 0x088E0900) {
    gcall<entry::net_tick_prime>(ctx);
    if (!is_host()) {
        while (entry::net_client_has_id.get() == 0) {
            if ((entry::net_connecting.get() == 0 && entry::net_connected.get() == 0) || entry::net_step_word.get() != 0) {
                log_printf("net: link to the host lost before a player id arrived; the level begins without one");
                break;
            }
            gcall<entry::net_frame_update>(ctx);
            gcall<entry::clock_frame_update>(ctx);
        }
    }
    entry::net_leave_flag.set(1);
    gcall<entry::netplat_level_begin>(ctx);
}

// net_client_waiting: v0 = 1 on a client that has no player id yet.
GUEST_FUNCTION(net_session_pending, 0x088E08DC) {
    ctx.v0() = !is_host() && entry::net_client_has_id.get() == 0 ? 1u : 0u;
}

// net_set_discoverable: a0 low byte.
GUEST_FUNCTION(net_option_byte_set, 0x088E0970) { gcall<entry::netplat_set_discoverable>(ctx, ctx.a0() & 0xFFu); }

// net_local_ids_reset: locally allocated object ids start again from the local player id.
GUEST_FUNCTION_DIRECT(net_id_reset) { entry::net_next_local_id.set(entry::net_local_player_id.get()); }

// The receive phase, first in the frame.
GUEST_FUNCTION(net_frame_update, 0x088E0A10) {
    if (entry::net_msg_pool.get() == 0) return;
    const float timer = entry::net_tick_timer.get() + entry::frame_time.get();
    entry::net_tick_timer.set(timer);
    if (timer >= entry::net_tick_period.get()) entry::net_leave_byte.set(1);
    if (!networked()) return;
    gcall<entry::netplat_transport_service>(ctx);
    if (is_host()) gcall<entry::join_sync_service>(ctx);
    if (!is_host() && entry::net_queue_head.get() != 0) {
        const float start = entry::net_clock_min_start.get();
        float least = start;
        const bool synced = gcall<entry::clock_sync_locked>(ctx) != 0;
        LoopBound bound("network incoming queue", NODE_LIMIT);
        for (u32 n = entry::net_queue_head.get(); n != 0; n = get(n, netqnode::next)) {
            bound.step();
            const u32 m = get(n, netqnode::message);
            if (synced && (get(m, bits) & BIT_RELIABLE) != 0) continue;
            const float t = rdf(time.at(m));
            if (t < least) least = t;
        }
        if (least != start) {
            const float rtt = gcall_f<entry::net_host_round_trip>(ctx);
            gcall<entry::clock_sync_sample>(ctx, 0u, least, rtt);
        }
    }
    gcall<entry::netplat_deliver_begin>(ctx);
    net_queue_drain(ctx, deliver_queued);
    gcall<entry::netplat_deliver_end>(ctx);
}

// net_frame_send: the send phase, last in the frame.
GUEST_FUNCTION(net_session_leave, 0x088E0C10) {
    const bool net = networked(), host = is_host();
    if (entry::net_leave_byte.get() != 0) {
        entry::net_tick_timer.set(0.0f);
        if (host) {
            if (net) gcall<entry::net_state_frame_begin>(ctx);
            gcall<entry::net_session_transition>(ctx, 1u);
            if (net) gcall<entry::net_state_flush>(ctx);
        }
        gcall<entry::net_server_step>(ctx);
        entry::net_leave_byte.set(0);
    } else if (host) {
        if (net) gcall<entry::net_state_frame_begin>(ctx);
        gcall<entry::net_session_transition>(ctx, 0u);
    }
    gcall<entry::netplat_transport_poll>(ctx);
}

// net_objects_pass_begin and net_objects_pass_end: nothing to do around the object pass.
GUEST_FUNCTION(net_noop_a, 0x088E0CF8) {}
GUEST_FUNCTION_DIRECT(net_objects_pass_end) {}
