// Pointer lists and the periodic-task scheduler that sits on them: ordering, changes asked for
// while tasks run, re-timing, and the time allowance that decides which tasks may run early.
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "game/math/dlist.h"
#include "game/math/fixed_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "tests/engine/engine_fixture.h"

namespace math_update_scheduler_test {

namespace {
// Runs the guest lists and scheduler against host functions registered at made-up guest addresses.
// The doubles take their arguments from a0 and a1, answer in v0, and leave their traces in the
// globals below, which the tests compare with what they expect. The scheduler's time is game_time
// plus the clock since the frame mark, so a test moves time by setting g_clock or by giving each
// run a cost. A scheduler test calls start before its first add and ends with
// update_scheduler_destroy; the list test needs neither.
constexpr u32 SCHED = 0x09000000u;
constexpr u32 LIST = 0x09000100u;
constexpr u32 ITER = 0x09000140u;
constexpr u32 CALLBACKS = 0x09000200u;  // 16-byte callback objects: table, tag, size
constexpr u32 CB_TABLE = 0x09100000u;
constexpr u32 FN_COPY = 0x09200000u, FN_RUN = 0x09200010u, FN_SIZE = 0x09200020u;
constexpr u32 FN_CMP = 0x09200030u, FN_NODE_NEW = 0x09200040u, FN_NODE_FREE = 0x09200050u;
constexpr u32 NODES = 0x09300000u;

float g_clock = 0;                               // seconds since the frame mark (mark 0, the system timer)
std::vector<u32> g_ran;                          // tags of the callbacks run, in order
std::function<void(CpuContext&, u32)> g_on_run;  // extra work of a run (tag)
float g_run_cost = 0;                            // clock advance per run
u32 g_next_node = NODES;
u32 g_nodes_freed = 0;

// The system's microsecond timer, g_clock after the frame mark.
void system_time(CpuContext& ctx) { ctx.v0() = (u32)std::llround((double)g_clock * 1.0e6); }
// Copies the whole 16-byte object from a0 to a1, so the tag and size travel with the copy and
// run_double can read the tag from it.
void copy_double(CpuContext& ctx, u32) {
    for (u32 i = 0; i < 16; i += 4) wr32(ctx.a1() + i, rd32(ctx.a0() + i));
    ctx.v0() = ctx.a1();
}
// The cost is added to the clock before the extra work, so g_on_run already sees the time at which
// this run ends.
void run_double(CpuContext& ctx, u32) {
    const u32 tag = rd32(ctx.a0() + 4);
    g_ran.push_back(tag);
    g_clock += g_run_cost;
    if (g_on_run) g_on_run(ctx, tag);
}
void size_double(CpuContext& ctx, u32) { ctx.v0() = rd32(ctx.a0() + 8); }
// Never answers 0: equal values compare as 1, and the list test relies on this to settle where a
// duplicate goes.
void cmp_double(CpuContext& ctx, u32) { ctx.v0() = (i32)ctx.a0() < (i32)ctx.a1() ? (u32)-1 : 1u; }
// Hands out 12-byte nodes, three words each, at rising addresses and never reuses one, so a node's
// address tells when it was made: the first is at NODES, the second at NODES + 12.
void node_new_double(CpuContext& ctx, u32) {
    ctx.v0() = g_next_node;
    g_next_node += 12;
}
void node_free_double(CpuContext&, u32) { ++g_nodes_freed; }

// The doubles' state lives in globals that outlast a test, so SetUp resets all of it, including
// the g_on_run hook, whose leftover work would otherwise run in the next test. It also fixes every
// scheduler setting the tests calculate with.
class Scheduler : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_clock = 0;
        g_ran.clear();
        g_on_run = nullptr;
        g_run_cost = 0;
        g_next_node = NODES;
        g_nodes_freed = 0;
        // The frame clock reads the system timer against its mark, in microseconds.
        import_double("sceKernelGetSystemTimeLow", system_time);
        entry::clock_mark_us.set(0);
        entry::ticks_per_second.set(1.0e6f);
        register_double(FN_COPY, copy_double);
        register_double(FN_RUN, run_double);
        register_double(FN_SIZE, size_double);
        register_double(FN_CMP, cmp_double);
        register_double(FN_NODE_NEW, node_new_double);
        register_double(FN_NODE_FREE, node_free_double);
        // The position in the table selects the function: slot 3 copies, slot 4 runs and slot 6
        // reports the size.
        put_vtable(CB_TABLE, {0, 0, 0, FN_COPY, FN_RUN, 0, FN_SIZE});
        put_words(entry::rng_main, {0xFFFFFFFFu, 0});
        put_float(entry::sched_budget.addr, 0.002f);
        put_float(entry::sched_interval_smoothing.addr, 0.1f);
        put_float(entry::sched_cost_margin.addr, 1.0f);
        put_float(entry::sched_early_share.addr, 0.5f);
        put_float(entry::sched_cost_rate_bias.addr, 0.1f);
        put_float(entry::sched_cost_rate_max.addr, 1.0f);
        put_float(entry::sched_spread_scale.addr, 0.0f);  // first runs due at once
        // A new task's cost estimate is this share of the budget: 0.1 * 0.002 = 0.0002 seconds,
        // the figure the budget test expects.
        put_float(entry::sched_initial_cost_share.addr, 0.1f);
        put_float(entry::game_time.addr, 100.0f);
    }
    // The callback object with this tag and reported size.
    static u32 callback(u32 tag, u32 size = 12) {
        const u32 obj = CALLBACKS + 16 * tag;
        wr32(obj, CB_TABLE);
        wr32(obj + 4, tag);
        wr32(obj + 8, size);
        return obj;
    }
    static i32 add(CpuContext& ctx, u32 tag, float period) { return (i32)gcall<entry::update_scheduler_add>(ctx, SCHED, callback(tag), period); }
    // Sets up the task pools before the scheduler that draws on them. sched_pools_init_fini is
    // called directly, so its two arguments are placed in the registers by hand.
    static void start(CpuContext& ctx) {
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        sched_pools_init_fini(ctx, 0);
        gcall<entry::update_scheduler_init>(ctx, SCHED);
    }
    // The list starts 12 bytes into the scheduler and its count lies 16 bytes into the list.
    static u32 tasks() { return rd32(SCHED + 12 + 16); }
    // Finds a listed task by its id, the first word of the task, and returns 0 if no task has it.
    // In the task, offset 8 is the period, 16 the due time and 20 the cost estimate.
    static u32 task_with(u32 id) {
        for (u32 n = rd32(SCHED + 12); n != 0; n = get(n, dlist_node::next))
            if (rd32(get(n, dlist_node::value)) == id) return get(n, dlist_node::value);
        return 0;
    }
    static std::vector<i32> list_values(u32 list) {
        std::vector<i32> v;
        // The cap of 100 ends the walk if broken links form a ring, so the test fails instead of
        // hanging.
        for (u32 n = get(list, dlist::head); n != 0 && v.size() < 100; n = get(n, dlist_node::next)) v.push_back((i32)get(n, dlist_node::value));
        return v;
    }
};

TEST_F(Scheduler, ListKeepsOrderAndLinks) {
    run([](CpuContext& ctx) {
        dlist_init(LIST, FN_NODE_NEW, FN_NODE_FREE);
        for (u32 v : {2u, 1u, 2u, 3u}) gcall<entry::dlist_insert_sorted>(ctx, LIST, v, FN_CMP);
        EXPECT_EQ(list_values(LIST), (std::vector<i32>{1, 2, 2, 3}));
        const u32 head = get(LIST, dlist::head);
        EXPECT_EQ(get(get(head, dlist_node::next), dlist_node::value), 2u);
        EXPECT_EQ(get(head, dlist_node::next), NODES) << "the first 2 inserted comes first";
        EXPECT_EQ(gcall<entry::dlist_remove_value>(ctx, LIST, 7u), 0u);
        EXPECT_EQ(get(LIST, dlist::count), 4u);
        EXPECT_EQ(gcall<entry::dlist_remove_value>(ctx, LIST, 3u), 1u);
        EXPECT_EQ(get(get(LIST, dlist::tail), dlist_node::value), 2u);
        EXPECT_EQ(get(get(LIST, dlist::tail), dlist_node::next), 0u);
        dlist_push_front(ctx, LIST, 9u);
        EXPECT_EQ(list_values(LIST), (std::vector<i32>{9, 1, 2, 2}));
        EXPECT_EQ(get(get(get(LIST, dlist::head), dlist_node::next), dlist_node::prev), get(LIST, dlist::head));

        // Walk with the iterator, unlinking behind it.
        set(ITER, dlist_iter::list, LIST);
        set(ITER, dlist_iter::current, 0u);
        std::vector<u32> seen;
        gcall<entry::dlist_iter_next>(ctx, ITER);
        while (const u32 node = get(ITER, dlist_iter::current)) {
            seen.push_back(get(node, dlist_node::value));
            // The step has to come before the unlink: the iterator must already stand on the next
            // node when this one leaves the list.
            gcall<entry::dlist_iter_next>(ctx, ITER);
            gcall<entry::dlist_unlink>(ctx, LIST, node);
        }
        EXPECT_EQ(seen, (std::vector<u32>{9, 1, 2, 2}));
        EXPECT_EQ(get(LIST, dlist::head), 0u);
        EXPECT_EQ(get(LIST, dlist::tail), 0u);
        EXPECT_EQ(get(LIST, dlist::count), 0u);
        // One node was freed by removing the 3 and four by the walk, which makes five.
        EXPECT_EQ(g_nodes_freed, 5u);
        gcall<entry::dlist_clear>(ctx, LIST);
        EXPECT_EQ(g_nodes_freed, 5u) << "an empty list calls no callback";
    });
}

TEST_F(Scheduler, IdsCountOnAndOversizedCallbacksAreRefused) {
    run([](CpuContext& ctx) {
        start(ctx);
        EXPECT_EQ(add(ctx, 1, 1.0f), 0);
        EXPECT_EQ(add(ctx, 2, 1.0f), 1);
        gcall<entry::update_scheduler_remove>(ctx, SCHED, 0u);
        gcall<entry::update_scheduler_remove>(ctx, SCHED, 55u);
        EXPECT_EQ(tasks(), 1u);
        // A size of 16 is still accepted below, so 17 is the smallest size refused.
        for (u32 size : {17u, 24u, 25u}) {
            EXPECT_EQ((i32)gcall<entry::update_scheduler_add>(ctx, SCHED, callback(3, size), 1.0f), -1) << size;
        }
        EXPECT_EQ((i32)gcall<entry::update_scheduler_add>(ctx, SCHED, callback(4, 16), 1.0f), 2) << "the counter was not advanced by refusals";
        gcall<entry::update_scheduler_destroy>(ctx, SCHED);
        EXPECT_EQ(tasks(), 0u);
        EXPECT_EQ(get(entry::sched_task_pool, fpool::first_chunk), 0u) << "every task went back to its pool";
    });
}

TEST_F(Scheduler, DueTasksRunInOrderAndChangesWaitForTheRunToEnd) {
    run([](CpuContext& ctx) {
        start(ctx);
        for (u32 tag = 1; tag <= 3; ++tag) add(ctx, tag, 0.5f);
        // This hook is called from run_double, so its remove and add reach the scheduler in the
        // middle of update_scheduler_run. Ids count from 0 and tags from 1, so tag 2 has id 1.
        g_on_run = [](CpuContext& c, u32 tag) {
            if (tag == 2) {
                gcall<entry::update_scheduler_remove>(c, SCHED, 1u);  // itself
                EXPECT_NE(task_with(1), 0u) << "still listed while the run goes on";
                EXPECT_EQ(add(c, 9, 0.5f), 3);
            }
        };
        g_clock = 0.0001f;  // all three are overdue
        gcall<entry::update_scheduler_run>(ctx, SCHED);
        // Tag 9 is missing here: a task added during a run gets its id at once but does not take
        // part in that run.
        EXPECT_EQ(g_ran, (std::vector<u32>{1, 2, 3}));
        EXPECT_EQ(task_with(1), 0u);
        EXPECT_NE(task_with(3), 0u) << "the addition joined the list";
        // Three tasks, less the one removed, plus the one added.
        EXPECT_EQ(tasks(), 3u);
        EXPECT_EQ(rd8(SCHED + 8), 0u);
        // The new due time counts from the time of the run, 100.0001, and not from the old due
        // time of 100; the float comparison is fine enough to tell the two apart.
        EXPECT_FLOAT_EQ(rdf(task_with(0) + 16), 100.0001f + 0.5f) << "run again one period later";

        // Re-timing: a shorter period pulls the due time in, a longer one leaves it.
        gcall<entry::update_scheduler_set_period>(ctx, SCHED, 0u, 0.2f);
        // The due time moves from 100.5001 in to 100.3001. The period of 0.9 set next would give
        // 101.0001, which is later, so only the stored period changes.
        EXPECT_FLOAT_EQ(rdf(task_with(0) + 16), 100.0001f + 0.2f);
        gcall<entry::update_scheduler_set_period>(ctx, SCHED, 0u, 0.9f);
        EXPECT_FLOAT_EQ(rdf(task_with(0) + 16), 100.0001f + 0.2f);
        EXPECT_FLOAT_EQ(rdf(task_with(0) + 8), 0.9f);
        gcall<entry::update_scheduler_destroy>(ctx, SCHED);
    });
}

// Follows two tasks with a budget of 0.002 seconds. The first run of the scheduler executes one
// task and the second run the other, which leaves both due about one second later, near 101.
TEST_F(Scheduler, BudgetLimitsEarlyRunsButNotOverdueOnes) {
    run([](CpuContext& ctx) {
        start(ctx);
        add(ctx, 1, 1.0f);
        add(ctx, 2, 1.0f);
        // Every run takes longer than the whole budget: overdue tasks still all run.
        g_run_cost = 0.005f;
        g_clock = 0.0001f;
        gcall<entry::update_scheduler_run>(ctx, SCHED);
        EXPECT_EQ(g_ran.size(), 1u) << "the next head costs more than what is left";
        // Learned costs above the budget are ignored (the measurement is replaced by the estimate).
        EXPECT_FLOAT_EQ(rdf(task_with(0) + 20), 0.0002f);

        g_ran.clear();
        // The clock already stands at 0.0051, past the budget of 0.002, but task 2 has been due
        // since 100. Task 1 is now due at 101.0001 and stays out.
        gcall<entry::update_scheduler_run>(ctx, SCHED);
        EXPECT_EQ(g_ran, (std::vector<u32>{2})) << "an overdue task runs even with the budget spent";

        // Not yet due (both are a tenth of a second away): skipped while the cost estimate with
        // its margin exceeds what is left of the budget, run early once it does not.
        g_ran.clear();
        g_run_cost = 0;
        // The time is now 100.9002 and 0.0018 of the budget is left. With a margin of 20 the
        // estimate of 0.0002 counts as 0.004, which is too much; with a margin of 1 it fits. Runs
        // cost nothing here, so the margin is all that differs between the two calls.
        g_clock = 0.0002f;
        wrf(entry::game_time.addr, 100.9f);
        wrf(entry::sched_early_share.addr, 5.0f);
        wrf(entry::sched_cost_margin.addr, 20.0f);
        gcall<entry::update_scheduler_run>(ctx, SCHED);
        EXPECT_TRUE(g_ran.empty());
        wrf(entry::sched_cost_margin.addr, 1.0f);
        gcall<entry::update_scheduler_run>(ctx, SCHED);
        EXPECT_EQ(g_ran.size(), 2u) << "early runs once the budget and the frame allow";
        gcall<entry::update_scheduler_destroy>(ctx, SCHED);
    });
}
}  // namespace

}  // namespace math_update_scheduler_test
