// The logic module's own methods: its making, its set-up (the sensing machinery, the node pool,
// the path pools, the shared percept pool, the two timer queues' budgets and the console items)
// and its teardown in the reverse order; the console command that spawns every owner's
// companions; the broadcast of the module's state byte to every receiver; and the file's colour
// constants.
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/pool/path_pools.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/flow/level/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// A timer queue's first word: the time budget it spends per run.
constexpr Field<float, 0> queue_budget;

// The state broadcast: kind 42 with an 8-byte payload {word 0, the state byte}.
constexpr u32 STATE_MESSAGE_KIND = 42;
namespace state_payload {
constexpr Field<u32, 0> zero;
constexpr Field<u8, 4> state;
constexpr u32 size = 8;
static_assert(fields_fit(size, zero, state));
}  // namespace state_payload

// An owner object's word whose bit 0 says it spawns no companions.
constexpr Field<u32, 140> owner_spawn_flags;
constexpr u32 NO_COMPANIONS = 1u;

constexpr u32 PERCEPT_SIZE = 60;

struct FloatItem {
    u32 name;
    u32 var;
    GuestVar<float> max;
};
}  // namespace

// v0 = the module object: no fields, the image's class table.
GUEST_FUNCTION(logic_module_new, 0x089BC078) {
    const u32 m = gcall<entry::cxx_operator_new>(ctx, 4u);
    wr32(m, u32{entry::logic_module_vtable});
    ctx.v0() = m;
}

// a0 module (its set-up slot).
GUEST_FUNCTION(logic_module_setup, 0x089BC0A0) {
    gcall<entry::sense_system_start>(ctx);
    entry::receivers_start_suspended.set(0);
    gcall<entry::node_pool_create>(ctx);
    gcall<entry::block_pools_create>(ctx);
    // A second start keeps the pool (and every percept in it).
    if (entry::percept_pool.get() == 0) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, fpool::size);
        set(p, fpool::first_chunk, 0u);
        set(p, fpool::per_chunk, entry::percept_pool_chunk.get());
        set(p, fpool::elem_size, PERCEPT_SIZE);
        entry::percept_pool.set(p);
    }
    set(u32{entry::logic_timer_queue}, queue_budget, entry::logic_queue_budget.get());
    set(u32{entry::logic_timer_queue_b}, queue_budget, entry::logic_queue_b_budget.get());

    gcall<entry::console_add_command_kind0>(ctx, u32{entry::companion_cmd_name}, guest_entry_address(entry::companion_spawn_all), 0u,
                                            0u);
    const FloatItem items[] = {
        {entry::logic_cvar_a_name, entry::logic_cvar_a.addr, entry::logic_cvar_limit_a},
        {entry::logic_cvar_b_name, entry::logic_cvar_b.addr, entry::logic_cvar_limit_a},
        {entry::logic_cvar_c_name, entry::logic_cvar_c.addr, entry::logic_cvar_limit_a},
        {entry::logic_cvar_d_name, entry::logic_cvar_d.addr, entry::logic_cvar_limit_a},
        {entry::logic_cvar_e_name, entry::logic_cvar_e.addr, entry::logic_cvar_limit_e},
        {entry::logic_cvar_f_name, entry::logic_cvar_f.addr, entry::logic_cvar_limit_f},
        {entry::logic_cvar_g_name, entry::logic_cvar_g.addr, entry::logic_cvar_limit_g},
    };
    for (const FloatItem& it : items) gcall<entry::console_add_float>(ctx, it.name, it.var, 0u, 0u, 0.0f, it.max.get());
}

// a0 module (its teardown slot): the set-up undone in reverse.
GUEST_FUNCTION(logic_module_teardown, 0x089BC890) {
    const u32 module = ctx.a0();
    if (const u32 p = entry::percept_pool.get()) {
        if (const u32 first = get(p, fpool::first_chunk)) gcall<entry::pool_release_all>(ctx, first);
        gcall<entry::cxx_operator_delete>(ctx, p);
        // From here a percept handed back finds no pool and is dropped.
        entry::percept_pool.set(0u);
    }
    gcall<entry::block_pools_destroy>(ctx);
    gcall<entry::node_pool_destroy>(ctx);
    gcall<entry::sense_system_stop>(ctx, module);
}

// The console command: every listed owner that may have companions gets them. v0 = 1.
GUEST_ENTRY_RULE(companion_spawn_all, arg logic_module_setup console_add_command_kind0 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_spawn_all) {
    const u32 table = entry::spawner_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("owner table walk", DLIST_WALK_LIMIT);
    for (id_table_iter_step(it, true, Flavour::game); it.node != 0; id_table_iter_step(it, true, Flavour::game)) {
        bound.step();
        const u32 owner = get(it.node, idnode::item);
        if ((get(owner, owner_spawn_flags) & NO_COMPANIONS) == 0) gcall<entry::companion_spawn_for_owner>(ctx, owner);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0 && get(table, idtab::size) != 0) id_table_purge_deleted(ctx, table);
    ctx.v0() = 1;
}

// a0 state byte: posted to every receiver, then remembered. Without a module or a free message
// nothing happens (the byte keeps its old value).
GUEST_ENTRY_RULE(logic_state_broadcast, calls netmsg_acquire msg_receiver_post netmsg_release)
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_state_broadcast) {
    const u8 value = (u8)(ctx.a0() & 0xFFu);
    if (entry::g_logic_module.get() == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, STATE_MESSAGE_KIND, state_payload::size, 0u, 0u);
    if (m == 0) return;
    if (const u32 body = get(m, netmsg::payload)) {
        set(body, state_payload::zero, 0u);
        set(body, state_payload::state, value);
    }
    LoopBound bound("receiver list", DLIST_WALK_LIMIT);
    for (u32 n = get(entry::receiver_list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        gcall<entry::msg_receiver_post>(ctx, get(n, dlist_node::value), m);
    }
    entry::receivers_start_suspended.set(value);
    gcall<entry::netmsg_release>(ctx, m);
}

// The file's colour constants.
GUEST_STATIC_INIT(logic_module_colours) {
    if (!construct) return;
    store_scaled_colours(entry::module_colour_a, entry::module_colour_b, entry::module_colour_c, entry::module_colour_scale);
}
