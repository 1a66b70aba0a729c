// Join synchronisation on the host: players that join a running session are queued; up to four
// at a time get a record listing every object that wants to be sent, and at each tick of the
// service's timer up to ten of those objects per player send their state to that player.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 ACTIVE_MAX = 4;
constexpr u32 SENDS_PER_ROUND = 10;
constexpr u32 LIST_LIMIT = 1u << 20;
constexpr VOff VT_JOIN_WANTED = 0x68_vb;   // first test: the object is to be sent to joining players
constexpr VOff VT_JOIN_READY = 0x3C_vb;    // second test
constexpr VOff VT_JOIN_SEND = 0x6C_vb;     // (player id, 1): send the state to that player
constexpr u32 NO_ID = netmsg::ID_NONE;
constexpr Flavour G = Flavour::game;

u32 first_of(u32 list) { return get(list, nodelist::first); }
u32 value_of(u32 node) { return get(node, nodelist::node_value); }
u32 ids_of(u32 record) { return record + joinsync::ids_list; }

u32 node_count(u32 list) {
    LoopBound bound("join list", LIST_LIMIT);
    u32 n = 0;
    for (u32 node = first_of(list); node != 0; node = get(node, nodelist::node_next)) {
        bound.step();
        ++n;
    }
    return n;
}

// The first node whose value satisfies `match`, or 0.
template <typename Match>
u32 find_node(u32 list, Match&& match) {
    LoopBound bound("join list", LIST_LIMIT);
    for (u32 node = first_of(list); node != 0; node = get(node, nodelist::node_next)) {
        bound.step();
        if (match(value_of(node))) return node;
    }
    return 0;
}

// Ends a synchronisation: its node leaves the active list, the completion hook hears of it and
// the record goes with its remaining ids.
void finish(CpuContext& ctx, u32 node, u32 record) {
    const u32 player = get(record, joinsync::player);
    gcall<entry::nodelist_unlink>(ctx, entry::net_join_active, node);
    if (const u32 hook = entry::net_join_done.get()) gcall_addr(ctx, hook, player);
    gcall<entry::slist_free_all>(ctx, ids_of(record));
    gcall<entry::cxx_operator_delete>(ctx, record);
}

void push_front_active(CpuContext& ctx, u32 record) {
    const u32 list = entry::net_join_active;
    const u32 old = first_of(list);
    u32 node;
    if (const u32 hook = get(list, nodelist::alloc_hook)) {
        node = gcall_addr(ctx, hook);
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), record);
        gcall<entry::nodelist_insert>(ctx, node, frame.base(), old, 0u);
    } else {
        node = gcall<entry::cxx_operator_new>(ctx, 12u);
        set(node, nodelist::node_next, old);
        set(node, nodelist::node_prev, 0u);
        set(node, nodelist::node_value, record);
        if (old != 0) set(old, nodelist::node_prev, node);
    }
    set(list, nodelist::first, node);
    if (get(list, nodelist::last) == 0) set(list, nodelist::last, node);
}

// Up to ten objects of the record send their state; v0 = true when its list is empty.
bool serve(CpuContext& ctx, u32 record) {
    const u32 ids = ids_of(record);
    const u32 player = get(record, joinsync::player);
    for (u32 round = 0; round < SENDS_PER_ROUND && first_of(ids) != 0; ++round) {
        const u32 id = value_of(first_of(ids));
        if (id != NO_ID)
            if (const u32 obj = id_table_find(entry::game_objects_by_id, id, true, G)) gcall_virtual(ctx, obj, VT_JOIN_SEND, player, 1u);
        gcall<entry::nodelist_unlink>(ctx, ids, first_of(ids));
    }
    return first_of(ids) == 0;
}
}  // namespace

// a0 list, a1 node: v0 = 1 when a node was given; it leaves the list and is freed.
GUEST_FUNCTION(nodelist_unlink, 0x08BBA44C) {
    const u32 list = ctx.a0(), node = ctx.a1();
    if (node == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 next = get(node, nodelist::node_next), prev = get(node, nodelist::node_prev);
    if (next != 0) set(next, nodelist::node_prev, prev);
    else set(list, nodelist::last, prev);
    if (prev != 0) set(prev, nodelist::node_next, next);
    else set(list, nodelist::first, next);
    if (const u32 hook = get(list, nodelist::free_hook)) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
    ctx.v0() = 1;
}

// a0 node, a1 address of the value word, a2 next, a3 previous: links the node between them.
GUEST_FUNCTION_DIRECT(nodelist_insert) {
    const u32 node = ctx.a0(), next = ctx.a2(), prev = ctx.a3();
    set(node, nodelist::node_prev, prev);
    set(node, nodelist::node_value, rd32(ctx.a1()));
    set(node, nodelist::node_next, next);
    if (next != 0) set(next, nodelist::node_prev, node);
    if (prev != 0) set(prev, nodelist::node_next, node);
}

// a0 NodeList: the id of every object that is to be sent to a joining player, in the object
// manager's order.
GUEST_FUNCTION_DIRECT(join_sync_collect) {
    const u32 list = ctx.a0();
    keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) {
        if (gcall_virtual(ctx, obj, VT_JOIN_WANTED) == 0 || gcall_virtual(ctx, obj, VT_JOIN_READY) == 0) return;
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), get(obj, oroot::id));
        gcall<entry::nodelist_push_back>(ctx, list, frame.base());
    });
}

// Once per frame on the host.
GUEST_FUNCTION_DIRECT(join_sync_service) {
    const u32 queue = entry::net_join_queue, active = entry::net_join_active;
    LoopBound starts("join queue", LIST_LIMIT);
    while (first_of(queue) != 0 && node_count(active) < ACTIVE_MAX) {
        starts.step();
        const u32 record = gcall<entry::cxx_operator_new>(ctx, joinsync::record_size);
        for (u32 i = 0; i < joinsync::record_size; i += 4) wr32(record + i, 0u);
        set(record, joinsync::player, value_of(first_of(queue)));
        gcall<entry::join_sync_collect>(ctx, ids_of(record));
        push_front_active(ctx, record);
        gcall<entry::nodelist_unlink>(ctx, queue, first_of(queue));
    }
    const float timer = entry::net_join_timer.get() - entry::frame_time.get();
    entry::net_join_timer.set(timer);
    if (timer > 0.0f) return;
    entry::net_join_timer.set(entry::net_join_interval.get());
    LoopBound bound("join synchronisations", LIST_LIMIT);
    for (u32 node = first_of(active); node != 0;) {
        bound.step();
        const u32 next = get(node, nodelist::node_next);
        const u32 record = value_of(node);
        if (serve(ctx, record)) finish(ctx, node, record);
        node = next;
    }
}

// a0 player id: takes the player out of the queue, out of the list of joining players and ends
// its synchronisation when one runs.
GUEST_FUNCTION_DIRECT(join_sync_cancel) {
    const u32 id = ctx.a0();
    const auto is_id = [id](u32 v) { return v == id; };
    gcall<entry::nodelist_unlink>(ctx, entry::net_join_queue, find_node(entry::net_join_queue, is_id));
    gcall<entry::nodelist_unlink>(ctx, entry::net_join_list, find_node(entry::net_join_list, is_id));
    const u32 node = find_node(entry::net_join_active, [id](u32 record) { return get(record, joinsync::player) == id; });
    if (node != 0) finish(ctx, node, value_of(node));
}
