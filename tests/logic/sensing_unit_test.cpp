// The stimulus board, the logic module's engine hooks and the sensing frame step, with a test
// module object standing where the logic module's class (not built here) would be.
#include <functional>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/match_events/entries.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/entries.h"
#include "game/math/fixed_pool.h"
#include "runtime/kernel/kernel_internal.h"
#include "tests/logic/logic_fixture.h"
#include "tests/support/stub_table.h"

namespace logic_sensing_unit_test {
namespace {
using namespace logic_test;

constexpr u32 POS = 0x09808000u;     // a position handed to posts
constexpr u32 MOD = 0x09808100u;  // a word standing for the module object
constexpr u32 CB = 0x09808300u;      // a callback for the second timer queue
// The six stubs run from FN + 0xB00 to FN + 0xB50, so they end before STEP_FN at FN + 0xC00. A
// stub added here must stay below that address.
constexpr u32 MOD_FN = FN + 0xB00;   // the test module's methods, 16 bytes apart
constexpr u32 STEP_FN = FN + 0xC00;  // the test receivers' frame step
constexpr u32 TICK_FN = FN + 0xC10;  // the method the timers run


// Adds a bare name to the shared call log. The expectations below compare what joined() returns
// with just the calls made since the last joined(), so its return value is dropped where a test
// wants to start from an empty log.
void note_only(const char* what) { g_calls.push_back(what); }

// Drives one stimulus board through its guest entry points and reads the results straight from
// guest memory, so the checks cover the list links and pool words as well as the visible outcome.
class Sensing : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        // The entries stand in slot order, and gcall_virtual finds SHUTDOWN and DELETE through
        // this table. Reordering them would make the tests call the wrong method.
        put_vtable(entry::stimulus_board_vtable,
                   {guest_entry_address(entry::stimulus_board_dtor), guest_entry_address(entry::stimulus_board_delete),
                    guest_entry_address(entry::stimulus_board_init), guest_entry_address(entry::stimulus_board_update),
                    guest_entry_address(entry::stimulus_board_shutdown)});
        // Small, exact numbers keep the expectations simple: with four elements to a chunk, six
        // posts need a second chunk, and a lifetime of 2.0 loses 0.5 to give exactly 1.5. The
        // three coordinates differ, so a swapped axis would show.
        entry::stimulus_pool_chunk.set(4);
        entry::stimulus_lifetime.set(2.0f);
        put_floats(POS, {1.5f, -2.0f, 3.25f});
    }
    void put_floats(u32 at, std::initializer_list<float> fs) {
        for (float f : fs) {
            put_float(at, f);
            at += 4;
        }
    }

    // With started false the board has its table but no pools, the state in which posts are
    // dropped. The caller ends the board's life itself: shutdown first, then delete.
    u32 new_board(bool started = true) {
        const u32 b = gcall<entry::stimulus_board_new>(ctx, 0u);
        if (started) gcall<entry::stimulus_board_init>(ctx, b);
        return b;
    }
    // Only the source id and the kind vary; position, tags and strength are fixed so that one case
    // can check them all. The new stimulus takes its time_left from stimulus_lifetime as it stands
    // at the post, so a test must change the lifetime before posting.
    void post(u32 board, u32 id, u32 kind = 7) {
        gcall<entry::stimulus_board_post>(ctx, board, id, kind, POS, 0xAAu, 0xBBu, 0.75f);
    }
    // The list lies inside the board, so this is plain address arithmetic and works before the
    // start too. The pools are different: the board holds pointers to them, which are 0 until the
    // start.
    static u32 list(u32 board) { return board + stimulus_board::stimuli; }
    static u32 count(u32 board) { return get(list(board), dlist::count); }
    // Source ids from the head, checked against the walk from the tail.
    static std::vector<u32> ids(u32 board) {
        // The tail walk inserts at the front, so both vectors end up in head order and can be
        // compared directly. A removal that mends only next or only prev makes them differ, and a
        // forgotten count fails the size check.
        std::vector<u32> out, back;
        for (u32 n = get(list(board), dlist::head); n != 0; n = get(n, dlist_node::next))
            out.push_back(get(get(n, dlist_node::value), stimulus::source_id));
        for (u32 n = get(list(board), dlist::tail); n != 0; n = get(n, dlist_node::prev))
            back.insert(back.begin(), get(get(n, dlist_node::value), stimulus::source_id));
        EXPECT_EQ(out, back) << "the links disagree";
        EXPECT_EQ(count(board), (u32)out.size());
        return out;
    }
    // The stimulus posted with `id`, or 0.
    static u32 find(u32 board, u32 id) {
        // The search starts at the head, where new posts go, so if an id was posted twice the
        // newest one is found.
        for (u32 n = get(list(board), dlist::head); n != 0; n = get(n, dlist_node::next))
            if (get(get(n, dlist_node::value), stimulus::source_id) == id) return get(n, dlist_node::value);
        return 0;
    }
    // The update takes its time step from the global game_delta, which keeps this value
    // afterwards. A step of 0 ages nothing but still removes stimuli whose time is already below
    // 0.
    void age(u32 board, float dt) {
        entry::game_delta.set(dt);
        gcall<entry::stimulus_board_update>(ctx, board);
    }
    // Despite its name this gives the first chunk's address, not a number of chunks; 0 means the
    // pool holds none. The board must be started, as the pool pointer is followed without a check.
    static u32 pool_chunks(u32 board) { return get(get(board, stimulus_board::stimulus_pool), fpool::first_chunk); }
};

// Each case gets a fresh, started board, so no case depends on what another one left behind.
TEST_F(Sensing, StimulusBoardPostsAgesAndRemoves) {
    struct Case {
        const char* what;
        std::function<void(u32)> run;
    };
    const Case cases[] = {
        {"a post fills every field and the list runs newest first",
         [this](u32 b) {
             post(b, 1);
             post(b, 2);
             post(b, 3, 9);
             EXPECT_EQ(ids(b), (std::vector<u32>{3, 2, 1}));
             const u32 s = find(b, 3);
             EXPECT_EQ(get(s, stimulus::kind), 9u);
             EXPECT_EQ(get(s, stimulus::x), 1.5f);
             EXPECT_EQ(get(s, stimulus::y), -2.0f);
             EXPECT_EQ(get(s, stimulus::z), 3.25f);
             EXPECT_EQ(get(s, stimulus::strength), 0.75f);
             EXPECT_EQ(get(s, stimulus::tag_a), 0xAAu);
             EXPECT_EQ(get(s, stimulus::tag_b), 0xBBu);
             EXPECT_EQ(get(s, stimulus::time_left), 2.0f);
         }},
        {"a time of exactly 0 stays a frame more; one below 0 goes in the same update",
         [this](u32 b) {
             // Both are posted with 1.0 left. After a step of 1.0 the first stands at 0.0 and
             // stays, while the second, lowered to 0.9999, falls just below 0 and goes. The next
             // step takes the first to -1.0.
             entry::stimulus_lifetime.set(1.0f);
             post(b, 1);
             post(b, 2);
             set(find(b, 2), stimulus::time_left, 0.9999f);
             age(b, 1.0f);
             EXPECT_EQ(ids(b), std::vector<u32>{1});
             EXPECT_EQ(get(find(b, 1), stimulus::time_left), 0.0f);
             age(b, 1.0f);
             EXPECT_EQ(ids(b), std::vector<u32>{});
         }},
        {"the oldest going moves the tail, the newest going moves the head",
         [this](u32 b) {
             // The list now runs 3, 2, 1, so id 1 is the tail. The step of 0 leaves the others at
             // 2.0 and removes just the one set below 0.
             for (u32 id : {1u, 2u, 3u}) post(b, id);
             set(find(b, 1), stimulus::time_left, -1.0f);
             age(b, 0.0f);
             EXPECT_EQ(ids(b), (std::vector<u32>{3, 2}));
             EXPECT_EQ(get(get(get(list(b), dlist::tail), dlist_node::value), stimulus::source_id), 2u);
             set(find(b, 3), stimulus::time_left, -1.0f);
             // Taking the head off the list 3, 2 leaves a single node, which must then be both
             // head and tail.
             age(b, 0.0f);
             EXPECT_EQ(ids(b), std::vector<u32>{2});
             EXPECT_EQ(get(list(b), dlist::head), get(list(b), dlist::tail));
         }},
        {"the only stimulus going leaves an empty list and gives its element back",
         [this](u32 b) {
             post(b, 1);
             EXPECT_NE(pool_chunks(b), 0u);
             // A step of 5.0 takes the time from 2.0 to -3.0, so the stimulus goes in this one
             // update.
             age(b, 5.0f);
             EXPECT_EQ(ids(b), std::vector<u32>{});
             EXPECT_EQ(get(list(b), dlist::head) | get(list(b), dlist::tail), 0u);
             EXPECT_EQ(pool_chunks(b), 0u) << "the pool's only chunk emptied and went";
         }},
        {"clear empties an empty board without effect and a full one back into the pool",
         [this](u32 b) {
             gcall<entry::stimulus_board_clear>(ctx, b);
             EXPECT_EQ(ids(b), std::vector<u32>{});
             for (u32 id = 1; id <= 6; ++id) post(b, id);  // two chunks of four
             gcall<entry::stimulus_board_clear>(ctx, b);
             EXPECT_EQ(ids(b), std::vector<u32>{});
             EXPECT_EQ(pool_chunks(b), 0u);
         }},
        {"shutdown leaves no pools and no list, and a post after it takes nothing",
         [this](u32 b) {
             post(b, 1);
             post(b, 2);
             gcall_virtual(ctx, b, stimulus_board::SHUTDOWN);
             EXPECT_EQ(get(b, stimulus_board::stimulus_pool), 0u);
             EXPECT_EQ(get(b, stimulus_board::small_pool), 0u);
             EXPECT_EQ(ids(b), std::vector<u32>{});
             post(b, 3);
             EXPECT_EQ(ids(b), std::vector<u32>{});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case because one of them lowers the lifetime to 1.0.
        entry::stimulus_lifetime.set(2.0f);
        const u32 b = new_board();
        c.run(b);
        // For the case that shuts its board down itself this is a second shutdown, so the method
        // has to cope with pools that are already gone.
        gcall_virtual(ctx, b, stimulus_board::SHUTDOWN);
        gcall_virtual(ctx, b, stimulus_board::DELETE);
    }
}

TEST_F(Sensing, ABoardBeforeItsStartTakesNoPostAndItsBaseClassOnlySwapsTables) {
    const u32 b = new_board(false);
    EXPECT_EQ(rd32(b), u32{entry::stimulus_board_vtable});
    // Every word after the table pointer must start as 0: the zero pool pointers mark the board as
    // not started, and the zero list words make the walks end at once.
    for (u32 off = 4; off < stimulus_board::size; off += 4) EXPECT_EQ(rd32(b + off), 0u) << off;
    post(b, 1);
    EXPECT_EQ(ids(b), std::vector<u32>{});
    EXPECT_EQ(get(b, stimulus_board::stimulus_pool), 0u);
    gcall<entry::stimulus_board_init>(ctx, b);
    const u32 small = get(b, stimulus_board::small_pool);
    EXPECT_EQ(get(small, fpool::per_chunk), 4u);
    EXPECT_EQ(get(small, fpool::elem_size), 4u);
    EXPECT_EQ(get(get(b, stimulus_board::stimulus_pool), fpool::elem_size), stimulus::size);
    // The base destructor hands back the object's address and leaves the base class's table in
    // place, so the board's own methods can no longer be reached through its table.
    EXPECT_EQ(gcall<entry::stimulus_board_base_dtor>(ctx, b), b);
    EXPECT_EQ(rd32(b), u32{entry::stimulus_board_base_vtable});
}

// ---- The module's hooks and the sensing step ------------------------------------------------------

void mod_delete(CpuContext&, u32) { note_only("delete"); }
// Logs first, then runs the real start, which is what makes the stimulus board. Without that call
// the global board would stay 0 and the tests that post to it would have nothing to post to.
void mod_setup(CpuContext& ctx, u32) {
    note_only("setup");
    gcall<entry::sense_system_start>(ctx);
}
void mod_frame(CpuContext& ctx, u32) {
    note_only("frame");
    gcall<entry::sense_system_frame>(ctx);
}
// The stop needs the module object, which the hook received in a0. The log call before it does not
// touch the registers, so a0 still holds it.
void mod_teardown(CpuContext& ctx, u32) {
    note_only("teardown");
    gcall<entry::sense_system_stop>(ctx, ctx.a0());
}
void mod_world(CpuContext&, u32) { note_only("world"); }
void mod_level(CpuContext&, u32) { note_only("level"); }
// The frame step arrives in float register 12 and is logged in whole hundredths, so 0.5 reads as
// 50 and the log text needs no float formatting.
void receiver_step(CpuContext& ctx, u32) {
    g_calls.push_back("step " + std::string(ctx.a0() == RECV ? "R" : "R2") + " " + std::to_string((int)(ctx.getf(12) * 100)));
}
void tick(CpuContext& ctx, u32) { g_calls.push_back(std::string("tick ") + (ctx.a0() == RECV ? "R" : "R2")); }

// Adds a test module, two receivers and two running timers to the board fixture, so one call of
// the frame hook leaves a log showing which steps ran and in what order.
class Hooks : public Sensing {
protected:
    void SetUp() override {
        Sensing::SetUp();
        // The order must match slots 1 to 6 of the module's table below: stub i sits at MOD_FN +
        // 16 * i. The loop bound of 6 is the length of this array.
        const GuestFn fns[] = {mod_delete, mod_setup, mod_frame, mod_teardown, mod_world, mod_level};
        for (u32 i = 0; i < 6; ++i) register_double(MOD_FN + 16 * i, fns[i]);
        // Slot 0 stays empty. The last two slots hold the real functions that make and release a
        // board, so the tests see a real board although the module's other methods are doubles.
        put_vtable(entry::logic_module_vtable, {0, MOD_FN, MOD_FN + 16, MOD_FN + 32, MOD_FN + 48, MOD_FN + 64, MOD_FN + 80,
                            guest_entry_address(entry::stimulus_board_new), guest_entry_address(entry::stimulus_board_release)});
        register_double(STEP_FN, receiver_step);
        // Byte 20 is the sixth word of the receivers' table, the slot the frame step is called
        // through.
        put_word(RECV_VT + 20, STEP_FN);
        put_string(entry::logic_cvar_name, "ai_think_rate");
        entry::logic_cvar_min.set(0.0f);
        entry::logic_cvar_max.set(10.0f);
        timers();
    }
    // Both queues, made as at program start, with a timer each: the receiver's own in the first,
    // a method callback on the second receiver in the other. The frame clock reads as 0 inside a
    // frame, and each frame below moves the game time on by a second.
    void timers() {
        // The queues must exist before any timer is added to them below.
        start_timer_queues();
        register_double(TICK_FN, tick);
        put_words(entry::receiver_timer_method, {TICK_FN, 0});
        entry::receiver_timer_first_delay.set(0.5f);
        entry::receiver_timer_period.set(0.25f);
        // The order matters for the logs: the receiver made last is stepped first, so a frame
        // shows "step R2" before "step R". The ticks follow the queues instead, the first queue's
        // R before R2.
        make_receiver(RECV);
        make_receiver(RECV2);
        gcall<entry::msg_receiver_timer_start>(ctx, RECV);
        // The callback is four words: its table, the object to call on, and a method given as an
        // address and a 0, the same two-word form as receiver_timer_method above.
        put_words(CB, {entry::method_callback_vtable, RECV2, TICK_FN, 0});
        gcall<entry::update_scheduler_add>(ctx, u32{entry::logic_timer_queue_b}, CB, 0.25f);
    }
    // Game time always moves by 1.0, whatever dt is, which is past the 0.5 and 0.25 delays, so
    // both timers are due in each frame. The dt only reaches the receivers' step and the ageing of
    // stimuli.
    void frame(float dt = 0.5f) {
        entry::game_time.set(entry::game_time.get() + 1.0f);
        entry::game_delta.set(dt);
        gcall<entry::logic_frame_update>(ctx);
    }
    // Read afresh at each call, since the global is 0 before the start and again after the
    // shutdown.
    static u32 board() { return entry::g_stimulus_board.get(); }
};

TEST_F(Hooks, InitMakesTheModuleOnceAndStartsItEachTime) {
    gcall<entry::logic_core_init>(ctx);
    const u32 module = entry::g_logic_module.get();
    ASSERT_NE(module, 0u);
    EXPECT_EQ(rd32(module), u32{entry::logic_module_vtable});
    EXPECT_EQ(joined(), "setup");
    ASSERT_NE(board(), 0u);
    EXPECT_EQ(rd32(board()), u32{entry::stimulus_board_vtable});
    EXPECT_NE(get(board(), stimulus_board::stimulus_pool), 0u) << "the board was started";
    // The variable was registered in lower case, so finding it by this spelling also shows that
    // the lookup ignores case.
    put_string(0x09808400u, "AI_THINK_RATE");
    EXPECT_NE(console::find_variable(ctx, 0x09808400u), 0u);
    gcall<entry::logic_core_init>(ctx);
    EXPECT_EQ(entry::g_logic_module.get(), module);
    EXPECT_EQ(joined(), "setup") << "the existing module is set up again";
}

// The receivers and timers are already in place here, so the empty log shows that without a module
// the frame does not even run the queues.
TEST_F(Hooks, WithoutAModuleEveryHookIdles) {
    EXPECT_EQ(entry::g_logic_module.get(), 0u);
    frame();
    gcall<entry::logic_root_reset>(ctx);
    gcall<entry::logic_level_start>(ctx);
    gcall<entry::logic_core_shutdown>(ctx);
    EXPECT_EQ(joined(), "");
}

TEST_F(Hooks, TheFrameRunsEverythingExceptOnANetworkClient) {
    gcall<entry::logic_core_init>(ctx);
    joined();
    // Only a session without the server flag holds the frame back. The module's own frame method
    // still runs then, and the parity still flips, but receivers, timers and stimuli stand still.
    struct Case {
        u8 session, server;
        bool runs;
    } cases[] = {{0, 0, true}, {0, 1, true}, {1, 1, true}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "session " << (int)c.session << " server " << (int)c.server);
        entry::level_variant_b.set(c.session);
        entry::net_no_local_player.set(c.server);
        post(board(), 5);
        const u8 parity = entry::g_sense_frame_parity.get();
        frame(0.5f);
        EXPECT_EQ(entry::g_sense_frame_parity.get(), parity == 0 ? 1 : 0);
        EXPECT_EQ(joined(), c.runs ? "frame,step R2 50,step R 50,tick R,tick R2" : "frame");
        EXPECT_EQ(get(find(board(), 5), stimulus::time_left), c.runs ? 1.5f : 2.0f);
        // Clearing between rounds keeps find() from meeting an id 5 left over from the round
        // before.
        gcall<entry::stimulus_clear_all>(ctx);
        EXPECT_EQ(count(board()), 0u);
    }
}

TEST_F(Hooks, AnEmptyReceiverListStillRunsTheQueuesAndTheBoard) {
    gcall<entry::logic_core_init>(ctx);
    joined();
    // Empties the list without touching the receivers, so their timers stay queued: no step is
    // logged but both ticks are. The stimulus goes from 2.0 to 1.75.
    gcall<entry::dlist_clear>(ctx, u32{entry::receiver_list});
    post(board(), 5);
    frame(0.25f);
    EXPECT_EQ(joined(), "frame,tick R,tick R2");
    EXPECT_EQ(get(find(board(), 5), stimulus::time_left), 1.75f);
}

TEST_F(Hooks, ShutdownStopsAndDeletesTheModuleAndLaterHooksDoNothing) {
    gcall<entry::logic_core_init>(ctx);
    gcall<entry::logic_root_reset>(ctx);
    gcall<entry::logic_level_start>(ctx);
    EXPECT_EQ(joined(), "setup,world,level");
    // Gives the shutdown something to free, so the zero count and pointer checked below are its
    // work and not just the starting state.
    const u32 seqs = gcall<entry::anim_registry_alloc>(ctx, 2u);
    EXPECT_NE(seqs, 0u);
    gcall<entry::logic_core_shutdown>(ctx);
    EXPECT_EQ(joined(), "teardown,delete");
    EXPECT_EQ(entry::g_logic_module.get(), 0u) << "no stale module is left behind";
    EXPECT_EQ(board(), 0u);
    EXPECT_EQ(entry::anim_registry_count.get(), 0u);
    EXPECT_EQ(entry::anim_registry_items.get(), 0u);
    frame();
    gcall<entry::logic_root_reset>(ctx);
    gcall<entry::logic_level_start>(ctx);
    gcall<entry::logic_core_shutdown>(ctx);
    EXPECT_EQ(joined(), "");
    gcall<entry::stimulus_clear_all>(ctx);  // no board: nothing to clear
}

TEST_F(Hooks, TheStaticsActOnlyForTheirTwoCalls) {
    const u32 list = entry::receiver_list;
    const u32 before = get(list, dlist::count);
    // Needed for the loop to prove anything: with an empty list, a call that wrongly cleared it
    // would leave the count unchanged.
    ASSERT_EQ(before, 2u);
    // Each pair must do nothing. The first has an accepted first value with a second one short of
    // 0xFFFF, the second has 0xFFFF with a first value of 2, and the last has 0 with 0.
    for (const auto& [a0, a1] : {std::pair<u32, u32>{1, 0xFFFE}, {2, 0xFFFF}, {0, 0}}) {
        gcall<entry::sense_statics>(ctx, a0, a1);
        EXPECT_EQ(get(list, dlist::count), before) << a0 << " " << a1;
    }
    gcall<entry::sense_statics_dtor>(ctx);
    EXPECT_EQ(get(list, dlist::head) | get(list, dlist::tail) | get(list, dlist::count), 0u);
    EXPECT_EQ(get(entry::logic_timer_queue + 12, dlist::count), 0u) << "the first queue's tasks are gone";
    gcall<entry::sense_statics_ctor>(ctx);
    EXPECT_EQ(rdf(entry::logic_timer_queue), 1.0f) << "the queue's budget is set again";
    // The receivers stay; they only left the list.
    EXPECT_EQ(get(RECV, msg_receiver::owner_id), 77u);
}

// The release takes the address of the word that holds the board, not the board itself, so it can
// set that word to 0. The word lies at CB + 0x40, beyond the four words of the timer callback at
// CB.
TEST_F(Hooks, ReleasingTheBoardThroughAnEmptyWordOnlyClearsIt) {
    put_word(CB + 0x40, 0);
    gcall<entry::stimulus_board_release>(ctx, MOD, CB + 0x40);
    EXPECT_EQ(rd32(CB + 0x40), 0u);
    // A board that was never started has no pools, so the release has to manage with both pool
    // pointers at 0.
    const u32 b = new_board(false);
    put_word(CB + 0x40, b);
    gcall<entry::stimulus_board_release>(ctx, MOD, CB + 0x40);
    EXPECT_EQ(rd32(CB + 0x40), 0u);
}
}  // namespace
}  // namespace logic_sensing_unit_test
