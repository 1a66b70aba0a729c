// The replication schedule: a 32-bucket set with one node per game object that says how often
// the object sends its replicated state (every visit, a short burst after a change, or every
// 5000 ticks from a randomly spread first due tick), walked a budget of nodes per step.
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 BUCKETS = 32;
constexpr u32 BURST_NETWORKED = 5;
constexpr u32 BURST_LOCAL = 1;
constexpr u32 FIRST_DUE_MIN = 100;
constexpr u32 FIRST_DUE_SPREAD = 4901;
constexpr u32 PERIOD = 5000;
constexpr u32 NODE_LIMIT = 0x1000000;  // far above any schedule the game builds

u32 head_slot(u32 sched, u32 bucket) { return sched + 4 * bucket; }
u32 bucket_of(u32 id) { return id & (BUCKETS - 1); }
u32 object_id(u32 node) { return get(get(node, idset::object), oroot::id); }

bool networked() { return entry::net_session_networked.get() != 0; }

void mark(u32 node) {
    set(node, idset::mark, idset::MARK_BURST);
    set(node, idset::counter, networked() ? BURST_NETWORKED : BURST_LOCAL);
}

u32 find(u32 sched, u32 id) {
    LoopBound bound("replication schedule bucket", NODE_LIMIT);
    for (u32 n = rd32(head_slot(sched, bucket_of(id))); n != 0; n = get(n, idset::next)) {
        bound.step();
        if (object_id(n) == id) return n;
    }
    return 0;
}

// A node about to be visited: sends, counts down, or waits for its due tick.
void visit(CpuContext& ctx, u32 sched, u32 node, u32 now) {
    const u32 obj = get(node, idset::object);
    if (get(obj, oroot::flags) & oroot::REMOVING) return;
    const u32 m = get(node, idset::mark);
    if (m == idset::MARK_NONE) {
        gcall_virtual_at(ctx, obj, entry::game_object_replicate_slot.get());
        return;
    }
    if (m == idset::MARK_BURST) {
        const u32 before = get(node, idset::counter);
        set(node, idset::counter, before - 1);
        bool drop = false;
        if (before == 1) {
            if (networked()) {
                set(node, idset::mark, idset::MARK_PERIODIC);
                const u32 draw = game_rng_draw(entry::rng_second);
                set(node, idset::counter, now + FIRST_DUE_MIN + guest_remu(draw, FIRST_DUE_SPREAD));
            } else {
                drop = true;
            }
        }
        gcall_virtual_at(ctx, obj, entry::game_object_replicate_slot.get());
        if (drop) gcall<entry::objmgr_idset_erase_in>(ctx, sched, obj);
        return;
    }
    if (now < get(node, idset::counter)) return;
    set(node, idset::counter, get(node, idset::counter) + PERIOD);
    gcall_virtual_at(ctx, obj, entry::game_object_replicate_slot.get());
}
}  // namespace

// a0 set.
GUEST_ENTRY_RULE(idset32_clear, call objmgr_shutdown 3, call objmgr_shutdown -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_clear) {
    const u32 s = ctx.a0();
    for (u32 b = 0; b < BUCKETS; ++b) wr32(head_slot(s, b), 0);
    set(s, idset::members, 0u);
    set(s, idset::bucket_cursor, 0u);
    set(s, idset::node_cursor, 0u);
    set(s, idset::budget, 0);
}

// a0 set, a1 object: a new unmarked node at the head of the object's bucket.
GUEST_ENTRY_RULE(idset32_insert, call object_base_ctor 4, call object_base_ctor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_insert) {
    const u32 s = ctx.a0(), obj = ctx.a1();
    const u32 node = gcall<entry::cxx_operator_new>(ctx, idset::node_size);
    set(node, idset::object, obj);
    set(node, idset::counter, 0u);
    set(node, idset::mark, idset::MARK_NONE);
    const u32 head = head_slot(s, bucket_of(get(obj, oroot::id)));
    set(node, idset::next, rd32(head));
    wr32(head, node);
    set(s, idset::members, get(s, idset::members) + 1);
    ctx.v0() = node;
}

// a0 set, a1 id: v0 = node or 0.
GUEST_ENTRY_RULE(idset32_find, call objmgr_in_schedule -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_find) { ctx.v0() = find(ctx.a0(), ctx.a1()); }

// a0 set, a1 id: v0 = the node's mark, or -1 without a node.
GUEST_ENTRY_RULE(idset32_mark_of, call object_sets_save_and_leave 4, call object_sets_save_and_leave -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_mark_of) {
    const u32 n = find(ctx.a0(), ctx.a1());
    ctx.v0() = n != 0 ? get(n, idset::mark) : 0xFFFFFFFFu;
}

// a0 set, a1 object. An unmarked node already sends at every visit and stays so.
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_idset_mark) {
    const u32 s = ctx.a0(), obj = ctx.a1();
    u32 node = find(s, get(obj, oroot::id));
    if (node == 0) {
        node = gcall<entry::idset32_insert>(ctx, s, obj);
        mark(node);
    } else if (get(node, idset::mark) != idset::MARK_NONE) {
        mark(node);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_idset_add) { gcall<entry::objmgr_idset_mark>(ctx, entry::replication_schedule, ctx.a0()); }

// a0 set, a1 object, a2 low byte: set = back to unmarked, clear = marked.
GUEST_ENTRY_RULE(idset32_add, call object_sets_restore 2, call object_sets_restore -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_add) {
    const u32 s = ctx.a0(), obj = ctx.a1();
    const bool unmarked = (ctx.a2() & 0xFFu) != 0;
    u32 node = find(s, get(obj, oroot::id));
    if (node == 0) node = gcall<entry::idset32_insert>(ctx, s, obj);
    if (unmarked) {
        set(node, idset::counter, 0u);
        set(node, idset::mark, idset::MARK_NONE);
    } else {
        mark(node);
    }
}

// The value signal's constructor makes two calls, the base constructor and then this one.
GUEST_ENTRY_RULE(objmgr_schedule_restore, call value_signal_ctor 2, call value_signal_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_schedule_restore) {
    gcall<entry::idset32_add>(ctx, entry::replication_schedule, ctx.a0(), ctx.a1() & 0xFFu);
}

// a0 set, a1 object: v0 = 1 when its node was found and freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_idset_erase_in) {
    const u32 s = ctx.a0(), obj = ctx.a1();
    const u32 id = get(obj, oroot::id);
    u32 link = head_slot(s, bucket_of(id));
    LoopBound bound("replication schedule bucket", NODE_LIMIT);
    for (u32 n = rd32(link); n != 0; link = idset::next.at(n), n = rd32(link)) {
        bound.step();
        if (object_id(n) != id) continue;
        if (get(s, idset::node_cursor) == n) set(s, idset::node_cursor, get(n, idset::next));
        wr32(link, get(n, idset::next));
        gcall<entry::cxx_operator_delete>(ctx, n);
        set(s, idset::members, get(s, idset::members) - 1);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = 0;
}

GUEST_ENTRY_RULE(objmgr_idset_erase, call event_map_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_idset_erase) {
    ctx.v0() = gcall<entry::objmgr_idset_erase_in>(ctx, entry::replication_schedule, ctx.a0());
}

// a0 set: v0 = the number of nodes one step visits, stored as the set's budget.
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_budget) {
    const u32 s = ctx.a0();
    const float q = u32_to_f32(get(s, idset::members)) /
                    (entry::ticks_per_second.get() * entry::schedule_budget_factor.get());
    const float r = entry::schedule_budget_rounding.get();
    const i32 budget = f32_to_i32(q > 0.0f ? q + r : q - r);
    set(s, idset::budget, budget);
    ctx.v0() = (u32)budget;
}

// a0 set: visits up to the budget from where the last run stopped. Buckets are not wrapped: a
// finished sweep stays at bucket 32 until the cursors are rewound.
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_run) {
    const u32 s = ctx.a0();
    i32 remaining = get(s, idset::budget);
    const u32 now = entry::unit_count.get();
    u32 b = get(s, idset::bucket_cursor);
    u32 current = 0;
    LoopBound bound("replication schedule run", NODE_LIMIT);
    for (; b < BUCKETS; ++b) {
        current = get(s, idset::node_cursor);
        if (current != 0) set(s, idset::node_cursor, 0u);
        else current = rd32(head_slot(s, b));
        while (remaining > 0 && current != 0) {
            bound.step();
            --remaining;
            set(s, idset::node_cursor, get(current, idset::next));
            visit(ctx, s, current, now);
            current = get(s, idset::node_cursor);
        }
        if (remaining <= 0 && current != 0) break;
    }
    set(s, idset::bucket_cursor, b);
    set(s, idset::node_cursor, current);
}

// a0 set.
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_step) {
    const u32 s = ctx.a0();
    if (get(s, idset::budget) == 0) gcall<entry::idset32_budget>(ctx, s);
    gcall<entry::idset32_run>(ctx, s);
}

// a0 set: the rest of the current sweep in one go, then the cursors go back to the start.
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_full_pass) {
    const u32 s = ctx.a0();
    set(s, idset::budget, (i32)get(s, idset::members));
    gcall<entry::idset32_run>(ctx, s);
    set(s, idset::node_cursor, 0u);
    set(s, idset::budget, 0);
    set(s, idset::bucket_cursor, 0u);
}

// a0 address of a node pointer: v0 = that node's counter.
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_node_counter) { ctx.v0() = get(rd32(ctx.a0()), idset::counter); }

// The schedule file's colour copies; only (1, 0xFFFF) acts.
GUEST_FUNCTION_ENTRY_UNKNOWN(schedule_unit_constants_init) {
    if (ctx.a0() != 1u || ctx.a1() != STATIC_INIT_PRIORITY) return;
    store_scaled_colours(entry::schedule_colours, entry::schedule_colour_scale);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(schedule_unit_constants_entry) { guest_static_wrapper(ctx, &schedule_unit_constants_init, 1u); }
