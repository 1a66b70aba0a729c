// Pooled network messages: the 1000-record pool with its one static payload buffer, routing of a
// message by its route word to local handlers and objects or onto the send buffers of peer slots,
// and the incoming queue that the receive phase drains (kind-110 bundles are split on the way in).
#include <cstdio>
#include <initializer_list>

#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/session/online/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "runtime/core/log.h"

using namespace netmsg;

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_no_queue_node_log("net: no queue node");
}  // namespace

namespace {
constexpr u32 DIAG_INTERVAL_MS = 300000;
constexpr u32 QUEUE_LIMIT = 1u << 20;

bool is_host() { return entry::net_is_host.get() != 0; }
bool networked() { return entry::net_session_networked.get() != 0; }
u32 game_handler() { return entry::objspatial_in_use.get(); }
u32 pool() { return entry::net_msg_pool.get(); }
u32 clock_stamp() { return rd32(entry::sync_time.addr); }

// A block from the layer's allocation hook, else from the game heap or operator new.
u32 hook_alloc(CpuContext& ctx, u32 size, bool heap) {
    if (const u32 hook = entry::net_alloc_hook.get()) return gcall_addr(ctx, hook, size);
    return heap ? gcall<entry::mem_alloc_checked>(ctx, size) : gcall<entry::cxx_operator_new>(ctx, size);
}
}  // namespace

// ---- Peer slots as routing reads them ------------------------------------------------------------
namespace netroute {
u32 slot_list() { return rd32(entry::peer_slot_list_word); }
u32 slot_record(u32 slot) { return rd32(entry::peer_slots_word) + peerslot::record_size * slot; }

// Open slots of the list, most recent first; the walk never leaves the 17 records.
template <class F> void for_open_slots(F&& f) {
    const u32 list = slot_list();
    if (list == 0) return;
    u32 used = get(list, peerlist::used);
    if (used > peerslot::SLOTS) used = peerslot::SLOTS;
    const u32 numbers = get(list, peerlist::numbers);
    for (u32 i = used; i-- > 0;) {
        const u32 n = rd32(numbers + 4 * i);
        if (n < peerslot::SLOTS && !f(n)) return;
    }
}

u32 slot_id_count(u32 slot) {
    const u32 c = get(slot_record(slot), peerslot::count);
    return c < peerslot::IDS ? c : peerslot::IDS;
}

bool slot_lists(u32 slot, u32 id) {
    const u32 rec = slot_record(slot);
    for (u32 i = 0, c = slot_id_count(slot); i < c; ++i)
        if (peerslot::id_at(rec, i) == id) return true;
    return false;
}

i32 owner_slot(u32 id) {
    i32 found = -1;
    for_open_slots([&](u32 n) {
        if (!slot_lists(n, id)) return true;
        found = (i32)n;
        return false;
    });
    return found;
}
}  // namespace netroute

// ---- Payload buffers -----------------------------------------------------------------------------

// a0 size: v0 = a buffer (the static one when it is free and big enough), or 0.
GUEST_FUNCTION_DIRECT(netmsg_payload_alloc) {
    const u32 size = ctx.a0();
    if (size <= netpool::PAYLOAD_BUFFER_SIZE && entry::net_payload_claim.get() == 0) {
        entry::net_payload_claim.set(entry::net_payload_buffer);
        ctx.v0() = entry::net_payload_buffer;
        return;
    }
    ctx.v0() = hook_alloc(ctx, size, true);
}

// a0 buffer.
GUEST_FUNCTION_DIRECT(netmsg_payload_free) {
    const u32 p = ctx.a0();
    if (p == entry::net_payload_claim.get()) {
        entry::net_payload_claim.set(0);
        return;
    }
    if (const u32 hook = entry::net_free_hook.get()) gcall_addr(ctx, hook, p);
    else gcall<entry::mem_free>(ctx, p);
}

// ---- Records -------------------------------------------------------------------------------------

// Takes the message kind, the payload's size, the flag bits and, in a3, a caller-owned payload
// (0 means the message allocates one itself).
// v0 = the message, or 0 (no session, pool exhausted, no payload memory).
GUEST_FUNCTION(netmsg_acquire, 0x088E1660) {
    const u16 new_kind = (u16)ctx.a0(), new_flags = (u16)ctx.a2();
    const u32 new_size = ctx.a1(), external = ctx.a3();
    ctx.v0() = 0;
    const u32 p = pool();
    if (p == 0) return;
    const u32 m = get(p, netpool::free_head);
    if (m == 0) return;
    set(p, netpool::free_head, get(m, route));
    set(p, netpool::in_use, get(p, netpool::in_use) + 1);
    set(m, route, ID_NONE);
    set(m, id, ID_NONE);
    set(m, spare, SOURCE_LOCAL);
    set(m, bits, get(m, bits) & ~BIT_OWNS_PAYLOAD);
    set(m, kind, new_kind);
    set(m, netmsg::flags, new_flags);
    set(m, netmsg::size, new_size);
    if (new_size == 0) {
        set(m, payload, 0u);
    } else if (external != 0) {
        set(m, payload, external);
    } else {
        const u32 buf = gcall<entry::netmsg_payload_alloc>(ctx, new_size);
        set(m, payload, buf);
        if (buf == 0) {
            gcall<entry::netmsg_release>(ctx, m);
            return void(ctx.v0() = 0);
        }
        set(m, bits, get(m, bits) | BIT_OWNS_PAYLOAD);
    }
    set(m, bits, get(m, bits) & ~(BIT_RELIABLE | BIT_CLONE_SENT));
    ctx.v0() = m;
}

// a0 message.
GUEST_FUNCTION(netmsg_release, 0x088E1734) {
    const u32 m = ctx.a0();
    const bool owns = (get(m, bits) & BIT_OWNS_PAYLOAD) != 0;
    const u32 p = pool();
    if (p == 0) {
        // Kept across the session's end: the records were all freed then, so only the payload
        // that the message owns goes back.
        log_printf("netmsg_release: message 0x%08x released while no session exists", m);
        if (owns) {
            gcall<entry::netmsg_payload_free>(ctx, get(m, payload));
            set(m, bits, get(m, bits) & ~BIT_OWNS_PAYLOAD);
        }
        return;
    }
    if (owns) gcall<entry::netmsg_payload_free>(ctx, get(m, payload));
    set(m, route, get(p, netpool::free_head));
    set(p, netpool::free_head, m);
    set(p, netpool::in_use, get(p, netpool::in_use) - 1);
}

// a0 source, a1 low byte: share the source's payload instead of copying it. v0 = the copy or 0.
GUEST_FUNCTION(netmsg_clone, 0x088E1484) {
    const u32 src = ctx.a0();
    const bool share = (ctx.a1() & 0xFFu) != 0;
    const u32 size = get(src, netmsg::size);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, get(src, kind), size, get(src, netmsg::flags),
                                               share ? get(src, payload) : 0u);
    if (m == 0) {
        ctx.v0() = 0;
        return;
    }
    set(m, route, get(src, route));
    set(m, id, get(src, id));
    set(m, time, get(src, time));
    set(m, spare, get(src, spare));
    set(m, bits, (get(m, bits) & ~BIT_RELIABLE) | (get(src, bits) & BIT_RELIABLE));
    if (size != 0 && !share) gcall<entry::vfpu_block_copy>(ctx, get(m, payload), get(src, payload), size);
    ctx.v0() = m;
}

// a0 message, a1 route, a2 id (999: keep the source's), a3 low byte: reliable (0: keep the
// source's). Dispatches a copy; the source stays with the caller.
GUEST_FUNCTION(netmsg_clone_send, 0x088E1538) {
    const u32 src = ctx.a0(), r = ctx.a1(), new_id = ctx.a2();
    const u32 reliable = ctx.a3() & 0xFFu;
    if (src == 0) return;
    const u32 m = gcall<entry::netmsg_clone>(ctx, src, 0u);
    if (m == 0) return;
    set(m, route, r);
    set(m, bits, get(m, bits) | BIT_CLONE_SENT);
    if (new_id != ID_NONE) set(m, id, new_id);
    if (reliable != 0) set(m, bits, (get(m, bits) & ~BIT_RELIABLE) | (reliable & 1u));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 message, a1 target player id (999: dispatch on the route already set). Always consumes it.
GUEST_FUNCTION(netmsg_send_to, 0x088E15CC) {
    const u32 m = ctx.a0(), target = ctx.a1();
    if (target == ID_NONE) {
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        return;
    }
    const i32 slot = (i32)gcall<entry::peer_slot_of_player>(ctx, target, 1u);
    if (slot >= 0) {
        set(m, time, clock_stamp());
        if (slot == 0) gcall<entry::object_message_receive>(ctx, m);
        else gcall<entry::net_slot_queue>(ctx, entry::net_peer_buffers.get(), m, (u32)slot);
    }
    gcall<entry::netmsg_release>(ctx, m);
}

// v0 = the local player id, 999 on a dedicated server.
GUEST_FUNCTION(net_local_id, 0x088E19C0) {
    ctx.v0() = entry::net_no_local_player.get() != 0 ? ID_NONE : entry::net_local_player_id.get();
}

// ---- Incoming queue ------------------------------------------------------------------------------

// a0 message that arrived on a channel: queued for the next receive phase; a bundle is split
// into its messages, which are queued one by one.
GUEST_FUNCTION_DIRECT(net_incoming_enqueue) {
    const u32 m = ctx.a0();
    if (get(m, kind) == KIND_BUNDLE) {
        net_bundle_split(ctx, m);
        gcall<entry::netmsg_release>(ctx, m);
        return;
    }
    const u32 node = hook_alloc(ctx, netqnode::record_size, false);
    if (node == 0) {
        g_no_queue_node_log.printf("net_incoming_enqueue: no memory for a queue node, message of kind %u dropped", get(m, kind));
        gcall<entry::netmsg_release>(ctx, m);
        return;
    }
    set(node, netqnode::message, m);
    set(node, netqnode::next, 0u);
    const u32 tail = entry::net_queue_tail.get();
    if (entry::net_queue_head.get() == 0 || tail == 0) entry::net_queue_head.set(node);
    else set(tail, netqnode::next, node);
    entry::net_queue_tail.set(node);
}

// Frees one queue node (the layer's free hook, else operator delete).
void net_queue_node_free(CpuContext& ctx, u32 node) {
    if (const u32 hook = entry::net_free_hook.get()) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
}

// Takes every node off the incoming queue, head first, and hands its message to `take` (which
// releases or dispatches it). A message's handler may queue more; those are taken too.
void net_queue_drain(CpuContext& ctx, void (*take)(CpuContext&, u32)) {
    LoopBound bound("network incoming queue", QUEUE_LIMIT);
    u32 node = entry::net_queue_head.get();
    while (node != 0) {
        bound.step();
        const u32 next = get(node, netqnode::next);
        const u32 m = get(node, netqnode::message);
        if (next == 0) entry::net_queue_tail.set(0);  // the handler may append behind the last one
        entry::net_queue_head.set(next);
        take(ctx, m);
        net_queue_node_free(ctx, node);
        node = entry::net_queue_head.get();
    }
    entry::net_queue_tail.set(0);
}

// ---- Building blocks of the routes ---------------------------------------------------------------

// a0 send-buffer table, a1 message, a2 slot: the slot's reliable or unreliable buffer takes a copy.
GUEST_FUNCTION_DIRECT(net_slot_queue) {
    const u32 table = ctx.a0(), m = ctx.a1(), slot = ctx.a2();
    if (table == 0 || slot >= get(table, peerbuffers::count)) return;
    const u32 array = (get(m, bits) & BIT_RELIABLE) != 0 ? get(table, peerbuffers::reliable) : get(table, peerbuffers::unreliable);
    const u32 slot_entry = array + 4 * slot;
    if (const u32 buffer = rd32(slot_entry)) gcall<entry::peer_buffer_queue>(ctx, buffer, m, slot_entry);
}

namespace {
// Unless reliable, the replicated-state intake may absorb the message; v0 != 0 when it did.
bool state_intake_took(CpuContext& ctx, u32 m) {
    return (get(m, bits) & BIT_RELIABLE) == 0 && gcall<entry::net_state_intake>(ctx, m) != 0;
}

// The host passes what a route delivered here on to every peer.
void forward_to_peers(CpuContext& ctx, u32 m) { gcall<entry::net_forward_to_peers>(ctx, m); }
}  // namespace

GUEST_FUNCTION_DIRECT(net_send_to_host) {
    const u32 m = ctx.a0();
    if (!state_intake_took(ctx, m)) gcall<entry::net_slot_queue>(ctx, entry::net_peer_buffers.get(), m, 0u);
}

GUEST_FUNCTION_DIRECT(net_send_to_peers) {
    const u32 m = ctx.a0();
    netroute::for_open_slots([&](u32 n) {
        if (n != 0) gcall<entry::net_slot_queue>(ctx, entry::net_peer_buffers.get(), m, n);
        return true;
    });
}

// a0 message, a1 slot.
GUEST_FUNCTION_DIRECT(net_send_to_slot) {
    const u32 m = ctx.a0(), slot = ctx.a1();
    if (slot == 0) gcall<entry::net_send_to_host>(ctx, m);
    else gcall<entry::net_slot_queue>(ctx, entry::net_peer_buffers.get(), m, slot);
}

GUEST_FUNCTION_DIRECT(net_host_deliver) {
    const u32 m = ctx.a0();
    if (get(m, kind) == KIND_HOST_RELAY) {
        gcall<entry::netmsg_clone_send>(ctx, m, ROUTE_ALL_BUT_OWNER, ID_NONE, 0u);
        return;
    }
    gcall<entry::netplat_host_message_hook>(ctx, m);
    if (const u32 handler = entry::net_host_handler.get()) gcall_addr(ctx, handler, m);
}

// a0 message, a1 player id: v0 = 1 when the player's slot may be sent the message.
GUEST_FUNCTION_DIRECT(net_player_may_receive) {
    const u32 m = ctx.a0(), player = ctx.a1();
    if (get(m, kind) == KIND_STATE_BATCH) {
        LoopBound bound("network join list", QUEUE_LIMIT);
        for (u32 n = get(entry::net_join_list, nodelist::first); n != 0; n = get(n, nodelist::node_next)) {
            bound.step();
            if (get(n, nodelist::node_value) == player) {
                ctx.v0() = 0;
                return;
            }
        }
    }
    ctx.v0() = gcall<entry::session_player_may_receive>(ctx, player) != 0 ? 1u : 0u;
}

// a0 PeerSlot of a machine that leaves: one "player removed" message per player id it carries.
GUEST_FUNCTION_DIRECT(net_player_leave_announce) {
    const u32 rec = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_PLAYER_REMOVED, 8u, 0u, 0u);
    if (m == 0) return;
    set(m, route, ROUTE_HOST);
    set(m, id, 0u);
    u32 count = get(rec, peerslot::count);
    if (count > peerslot::IDS) count = peerslot::IDS;
    for (u32 i = 0; i < count; ++i) {
        wr32(get(m, payload), peerslot::id_at(rec, i));
        wr32(get(m, payload) + 4, 3u);
        gcall<entry::netmsg_dispatch>(ctx, m, 0u, 1u);
    }
    gcall<entry::netmsg_release>(ctx, m);
}

// ---- Dispatch ------------------------------------------------------------------------------------
namespace {
// Local delivery once more: release (as the caller asked) and no new stamp.
void redispatch(CpuContext& ctx, u32 m, u32 release) { gcall<entry::netmsg_dispatch>(ctx, m, release, 0u); }

void owner_diagnostic(CpuContext& ctx, u32 m) {
    const u32 now = entry::unit_count.get();
    if (now - entry::net_last_diagnostic.get() <= DIAG_INTERVAL_MS) return;
    entry::net_last_diagnostic.set(now);
    // The lines are built here and handed to the console as finished texts.
    const auto line = [&](const char* text) { net_console_line(ctx, text); };
    char text[96];
    std::snprintf(text, sizeof text, "net: no machine owns id %u (%u slots in use)", get(m, id),
                  entry::net_slots_in_use.get());
    line(text);
    netroute::for_open_slots([&](u32 n) {
        if (netroute::slot_id_count(n) == 0) return true;
        std::snprintf(text, sizeof text, "net:   slot %u: first id %u", n, peerslot::id_at(netroute::slot_record(n), 0));
        line(text);
        return true;
    });
    line("net: end of slots");
}
}  // namespace

// a0 message, a1 low byte: release it afterwards, a2 low byte: stamp it with the game clock.
GUEST_FUNCTION(netmsg_dispatch, 0x088E0EF8) {
    const u32 m = ctx.a0();
    const u32 release = ctx.a1() & 0xFFu;
    if ((ctx.a2() & 0xFFu) != 0) set(m, time, clock_stamp());
    const u32 r = get(m, route);
    const u32 the_id = get(m, id);
    const bool host = is_host();
    if (r > ROUTE_LAST) {
        if (host) gcall<entry::game_object_deliver>(ctx, m);
        else gcall<entry::net_send_to_host>(ctx, m);
    } else {
        switch (r) {
        case ROUTE_HOST:
            if (host) gcall<entry::net_host_deliver>(ctx, m);
            else if (networked()) gcall<entry::net_send_to_host>(ctx, m);
            break;
        case ROUTE_LOCAL:
            gcall<entry::net_event_dispatch>(ctx, m);
            break;
        case ROUTE_OBJECTS:
            if (game_handler() != 0) gcall<entry::object_message_receive>(ctx, m);
            if (host && networked()) forward_to_peers(ctx, m);
            break;
        case ROUTE_OWNER:
            if (!host) {
                gcall<entry::net_send_to_host>(ctx, m);
            } else if (const i32 slot = netroute::owner_slot(the_id); slot == 0) {
                set(m, route, the_id);
                gcall<entry::replicated_deliver>(ctx, m);
            } else if (slot > 0) {
                set(m, route, ROUTE_OBJECT_LOCAL);
                gcall<entry::net_send_to_slot>(ctx, m, (u32)slot);
            }
            break;
        case ROUTE_OBJECT_LOCAL:
            set(m, route, the_id);
            gcall<entry::replicated_deliver>(ctx, m);
            break;
        case ROUTE_ALL_OBJECTS:
            gcall<entry::replicated_broadcast>(ctx, m);
            if (host && networked()) forward_to_peers(ctx, m);
            break;
        case ROUTE_OTHER_OBJECTS:
            gcall<entry::replicated_broadcast_others>(ctx, m);
            if (host && networked()) forward_to_peers(ctx, m);
            break;
        case ROUTE_HOST_THEN_ALL:
        case ROUTE_ALL:
            if (r == ROUTE_HOST_THEN_ALL) {
                set(m, route, ROUTE_HOST);
                gcall<entry::net_host_deliver>(ctx, m);
            }
            set(m, route, ROUTE_LOCAL);
            netroute::for_open_slots([&](u32 n) {
                if (n != 0) gcall<entry::net_send_to_slot>(ctx, m, n);
                return true;
            });
            if (game_handler() != 0) {
                redispatch(ctx, m, release);
                return;
            }
            break;
        case ROUTE_PEERS:
            set(m, route, ROUTE_LOCAL);
            if (networked()) gcall<entry::net_send_to_peers>(ctx, m);
            break;
        case ROUTE_ALL_BUT_OWNER:
            set(m, route, ROUTE_LOCAL);
            netroute::for_open_slots([&](u32 n) {
                if (n != 0 && !netroute::slot_lists(n, the_id)) gcall<entry::net_send_to_slot>(ctx, m, n);
                return true;
            });
            if (game_handler() != 0 && !netroute::slot_lists(0, the_id)) {
                redispatch(ctx, m, release);
                return;
            }
            break;
        case ROUTE_OWNER_MACHINE: {
            set(m, route, ROUTE_LOCAL);
            const i32 slot = netroute::owner_slot(the_id);
            if (slot == 0) {
                redispatch(ctx, m, release);
                return;
            }
            if (slot > 0) gcall<entry::net_send_to_slot>(ctx, m, (u32)slot);
            else owner_diagnostic(ctx, m);
            break;
        }
        }
    }
    if (release != 0) gcall<entry::netmsg_release>(ctx, m);
}

// ---- The source file's static set-up -------------------------------------------------------------
namespace {
// Frees every node of a NodeList (its free hook, else operator delete); the values stay.
void join_nodes_free(CpuContext& ctx, u32 list) {
    LoopBound bound("network node list", QUEUE_LIMIT);
    const u32 hook = get(list, nodelist::free_hook);
    for (u32 n = get(list, nodelist::first); n != 0;) {
        bound.step();
        const u32 next = get(n, nodelist::node_next);
        if (hook != 0) gcall_addr(ctx, hook, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        n = next;
    }
    set(list, nodelist::first, 0u);
    set(list, nodelist::last, 0u);
}
}  // namespace

// What lives for the whole run: the pool's 1000 records (made free at start, their storage freed
// at exit), the 17 peer slot records, the slot-number list and the three join lists.
GUEST_STATIC_INIT(net_transport_file_init) {
    const u32 p = entry::net_msg_pool_record;
    const u32 list = entry::peer_slot_list_record;
    if (construct) {
        const u32 base = gcall<entry::cxx_operator_new_array>(ctx, netpool::RECORDS * netmsg::record_size);
        set(p, netpool::storage, base);
        set(p, netpool::free_head, base);
        set(p, netpool::element_size, netmsg::record_size);
        set(p, netpool::capacity, netpool::RECORDS);
        if (base != 0) {
            for (u32 i = 0; i < netpool::RECORDS; ++i) {
                const u32 next = i + 1 < netpool::RECORDS ? base + (i + 1) * netmsg::record_size : 0u;
                set(base + i * netmsg::record_size, route, next);
            }
            set(p, netpool::in_use, 0u);
        }
        for (u32 i = 0; i < peerslot::SLOTS; ++i) {
            set(entry::peer_slot_records + i * peerslot::record_size, peerslot::capacity, 0u);
            set(entry::peer_slot_records + i * peerslot::record_size, peerslot::count, 0u);
        }
        set(list, peerlist::vtable, entry::index_pool_vtable);
        set(list, peerlist::vtable, entry::index_stack_vtable);
        set(list, peerlist::numbers, entry::peer_slot_numbers);
        set(list, peerlist::capacity, peerslot::SLOTS);
        set(list, peerlist::used, 0u);
        set(list, peerlist::owns, u8{0});
        for (u32 i = 0; i < peerslot::SLOTS; ++i) wr32(entry::peer_slot_numbers + 4 * i, i);
        for (const u32 l : {entry::net_join_queue, entry::net_join_active, entry::net_join_list}) {
            set(l, nodelist::first, 0u);
            set(l, nodelist::last, 0u);
            set(l, nodelist::alloc_hook, 0u);
            set(l, nodelist::free_hook, 0u);
        }
        return;
    }
    join_nodes_free(ctx, entry::net_join_list);
    join_nodes_free(ctx, entry::net_join_active);  // the synchronisation records stay
    join_nodes_free(ctx, entry::net_join_queue);
    set(list, peerlist::vtable, entry::index_pool_vtable);
    if (get(list, peerlist::owns) != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, get(list, peerlist::numbers));
        set(list, peerlist::owns, u8{0});
    }
    if (const u32 base = get(p, netpool::storage)) {
        gcall<entry::cxx_operator_delete_array>(ctx, base);
        set(p, netpool::storage, 0u);
        set(p, netpool::free_head, 0u);
    }
}
