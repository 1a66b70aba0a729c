// Playback nodes: construction, seek and finish through the node's own table, what children
// and items hear, where playback ends under rate items, fading, the rectangle, the owned-block
// releases and the tiny methods.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace engine_playback_node_unit_test {

namespace {
constexpr u32 NODE = 0x09000000u;
// The node's area ends exactly here: SetUp zeroes 0x400 bytes from NODE, so children and items
// placed beside the node are cleared too while the table is kept.
constexpr u32 TABLE = 0x09000400u;
constexpr u32 FN = 0x09100000u;  // table operations, 0x10 apart by slot
constexpr u32 LISTS = 0x09000800u;
// The items' class table: their notice (slot 0x1C) belongs to the event classes, not built.
constexpr u32 ITEM_TABLE = 0x09000A00u, ITEM_NOTIFY = 0x08920300u;

// Shared by the doubles below, which append one line per call. Tests compare the whole vector, so
// an extra call, a missing one or a changed order fails; each case has to clear it first.
std::vector<std::string> g_log;

// Both doubles are passed whatever the format uses, since printf ignores surplus arguments.
// Formats may therefore hold at most two conversions, each for a double; integers are cast by the
// callers.
std::string fmt(const char* f, double a = 0, double b = 0) {
    char s[96];
    std::snprintf(s, sizeof s, f, a, b);
    return s;
}
// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

// The node's table: stop (slot 4) and restart (slot 3, back to time 0), done (7), advance (8,
// moves the time and notes whether a seek is running), and the two child operations (10, 11).
void op_restart(CpuContext& ctx, u32) {
    g_log.push_back("restart");
    // Field 160 is the time that at() sets. With it back at 0, a seek from 5 to 2 becomes an
    // advance of 2.
    wrf(ctx.a0() + 160, 0.0f);
}
void op_stop(CpuContext&, u32) { g_log.push_back("stop"); }
void op_done(CpuContext&, u32) { g_log.push_back("done"); }
void op_advance(CpuContext& ctx, u32) {
    const u32 n = ctx.a0();
    // Byte 181 is read at the moment of the call, because the seek has cleared it again by the
    // time a test could look.
    g_log.push_back(fmt(rd8(n + 181) ? "advance %g seeking" : "advance %g", ctx.getf(12)));
    // The time has to move as a real advance would move it: a settling seek from 2 to 5 first logs
    // 3 and then 0, as nothing is left to cover.
    wrf(n + 160, rdf(n + 160) + ctx.getf(12));
}
void op_child_a(CpuContext& ctx, u32) { g_log.push_back(fmt("child a %g", (double)(ctx.a0() - NODE))); }
void op_child_b(CpuContext& ctx, u32) {
    // The node and its children share one table, so slot 11 arrives here for both. The object
    // tells them apart: the node itself means a fade, with the target's value in a1 and the level
    // in f12, and another object is a child, logged by its offset.
    g_log.push_back(ctx.a0() == NODE ? fmt("fade %g level %g", (double)ctx.a1(), ctx.getf(12)) : fmt("child b %g", (double)(ctx.a0() - NODE)));
}
void notify(CpuContext& ctx, u32) { g_log.push_back(fmt("notify %g by %g", (double)(ctx.a0() - NODE), (double)(ctx.a1() - NODE))); }

class PlaybackNodeTest : public GuestFixture {
protected:
    // Order matters: the heap is set up before the named tables and the operation table is filled
    // before NODE points to it. Tests then start with an active node at time 0 and an empty log.
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        register_double(ITEM_NOTIFY, notify);
        // The level's named tables, filled as their loader fills them: the fade targets' group holds
        // item 0x77; item 0x78 is only in another group.
        gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
        // The fade tests see this value, not the item hash: 0x99 is the 153 in their expected
        // lines.
        const u32 fades = gcall<entry::named_table_add_group>(ctx, 0x25C2AF8Au, 4u, 16u);
        gcall<entry::named_group_set_value>(ctx, fades, 0x77u, 0x99u);
        // Item 0x78 exists, but under another group hash, so a fade that searched the wrong group
        // would find it and log a line.
        const u32 other = gcall<entry::named_table_add_group>(ctx, 0x25C2AF8Bu, 4u, 16u);
        gcall<entry::named_group_set_value>(ctx, other, 0x78u, 0xAAu);
        const std::pair<u32, GuestFn> ops[] = {{3, op_restart}, {4, op_stop}, {7, op_done}, {8, op_advance}, {10, op_child_a}, {11, op_child_b}};
        // Slots without a double stay 0; the loop below fills six of the twelve.
        for (u32 i = 0; i < 12; ++i) put_word(TABLE + 4 * i, 0);
        for (auto [slot, fn] : ops) {
            register_double(FN + 0x10 * slot, fn);
            put_word(TABLE + 4 * slot, FN + 0x10 * slot);
        }
        guest_fill(NODE, 0, 0x400);
        put_word(NODE, TABLE);
        // The word write sets byte 156 to 1 and the three bytes after it to 0; later tests change
        // just that byte.
        put_word(NODE + 156, 1);  // active
        put_float(entry::playback_base_rate.addr, 1.0f);
    }
    void at(float time) { put_float(NODE + 160, time); }
};

TEST_F(PlaybackNodeTest, ConstructorsBuildTheBaseWithTheirOwnConstant) {
    const u32 record = 0x09002000u, text = 0x09002010u;
    put_string(text, "intro");
    put_word(record, text);
    put_string(entry::playback_node_second_text, "none");
    put_float(entry::playback_node_const_a.addr, 0.25f);
    put_float(entry::playback_node_const_b.addr, 0.75f);
    const std::pair<const GuestEntry*, float> cases[] = {{&entry::playback_node_ctor, 0.25f}, {&entry::playback_node_ctor_b, 0.75f}};
    for (auto [ctor, k] : cases) {
        // Filling with 0xEE first proves that the constructor writes each field checked below, the
        // zero ones included. The 220 bytes end with the float at 216.
        guest_fill(NODE, 0xEE, 220);
        EXPECT_EQ(call_at(*ctor, {NODE, record}), NODE) << "the object comes back";
        EXPECT_EQ(rd32(NODE), u32{entry::playback_node_vtable});
        EXPECT_EQ(get_string(rd32(NODE + 4)), "intro");
        EXPECT_NE(rd32(NODE + 4), text) << "a private copy";
        // The length of "intro" without its terminator, followed by the size with it.
        EXPECT_EQ(rd32(NODE + 8), 5u);
        EXPECT_EQ(rd32(NODE + 12), 6u);
        EXPECT_EQ(get_string(rd32(NODE + 16)), "none");
        for (u32 off : {28u, 32u, 36u, 40u, 44u, 48u, 52u, 148u, 152u, 168u, 188u, 192u, 196u, 200u, 204u}) EXPECT_EQ(rd32(NODE + off), 0u) << off;
        for (u32 off : {56u, 144u, 184u, 208u}) EXPECT_EQ(rd32(NODE + off), 0xFFFFFFFFu) << off;
        EXPECT_EQ(rdf(NODE + 60), k);
        EXPECT_EQ(rdf(NODE + 216), k);
        // The same flags value that the finish test takes as its ordinary case.
        EXPECT_EQ(rd32(NODE + 72), 0x204u);
        EXPECT_EQ(rd16(NODE + 78), 0xFFFFu);
        // Four 16-byte headers at offsets 80, 96, 112 and 128. Each points just past a count word,
        // to eight elements of 12 bytes; the second check reads the last word of the last element,
        // at data + 92.
        for (u32 v = NODE + 80; v < NODE + 144; v += 16) {
            const u32 data = rd32(v);
            EXPECT_EQ(rd32(data - 4), 8u) << "element count in front";
            EXPECT_EQ(rd32(data + 8 * 12 - 4), 0u);
            EXPECT_EQ(rd32(v + 4), 0u);
            EXPECT_EQ(rd32(v + 8), 8u);
            EXPECT_EQ(rd8(v + 12), 1u);
        }
        EXPECT_EQ(rd8(NODE + 156), 0u);
        EXPECT_EQ(rdf(NODE + 160), 0.0f);
    }
}

TEST_F(PlaybackNodeTest, SeekAdvancesByTheDistanceAndRestartsWhenGoingBack) {
    struct Case {
        float time, target;
        u8 settle, active;
        std::vector<std::string> want;
    };
    // Columns are the current time, the target, the settle byte, the active byte and the expected
    // calls. An equal target still advances, by 0; only a target behind the current time causes
    // stop and restart. An inactive node does nothing.
    const Case cases[] = {
        {2, 5, 0, 1, {"advance 3 seeking"}},
        {5, 5, 0, 1, {"advance 0 seeking"}},
        {5, 2, 0, 1, {"stop", "restart", "advance 2 seeking"}},
        {2, 5, 1, 1, {"advance 3 seeking", "advance 0 seeking"}},
        {2, 5, 0, 0, {}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        at(c.time);
        // Shifting by 16 puts settle in byte 182 and clears byte 181, so the seeking mark starts
        // at 0 in each case.
        put_word(NODE + 180, (u32)c.settle << 16);
        wr8(NODE + 156, c.active);
        ctx.setf(12, c.target);
        call(playback_node_seek, entry::playback_node_seek, {NODE});
        EXPECT_EQ(g_log, c.want) << c.time << " -> " << c.target;
        EXPECT_EQ(rd8(NODE + 181), 0u);
    }
}

TEST_F(PlaybackNodeTest, FinishPlaysToTheEndOrStopsAndReportsDone) {
    put_float(entry::playback_finish_overshoot.addr, 0.5f);
    put_float(entry::playback_finish_step.addr, 0.125f);
    struct Case {
        float end;
        u32 flags;
        u8 hold;
        std::vector<std::string> want;
    };
    // From time 1 with end 4, the seek covers 4 + 0.5 - 1 = 3.5, and the 0.125 step follows as an
    // ordinary advance. An end of 0, or the extra bit 2 in 0x206, leads to a stop instead; the
    // hold byte then keeps done from being called.
    const Case cases[] = {
        {4, 0x204, 0, {"advance 3.5 seeking", "advance 0.125"}},
        {0, 0x204, 0, {"stop", "done"}},
        {4, 0x206, 0, {"stop", "done"}},
        {0, 0x204, 1, {"stop"}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        // The advance double moves the time, so it is set again for each case.
        at(1);
        put_float(NODE + 68, c.end);
        put_word(NODE + 72, c.flags);
        entry::playback_hold_done.set(c.hold);
        call(playback_node_finish, entry::playback_node_finish, {NODE});
        EXPECT_EQ(g_log, c.want) << c.end << " " << c.flags;
    }
}

TEST_F(PlaybackNodeTest, PropagationReachesNonZeroChildrenAndItemsInOrder) {
    // Children and the item live beside the node (their log names are offsets from it).
    put_words(LISTS, {NODE + 0x200, 0, NODE + 0x300});
    // Two items: the first active, the second not (only an active one hears the notice).
    put_words(LISTS + 0x20, {NODE + 0x380, NODE + 0x3C0});
    // Children use the node's own table, so their slots 10 and 11 reach the same doubles.
    for (u32 c : {0x200u, 0x300u}) put_word(NODE + c, TABLE);
    for (u32 c : {0x380u, 0x3C0u}) {
        guest_fill(NODE + c, 0, 0x40);
        put_word(NODE + c, ITEM_TABLE);
    }
    put_word(ITEM_TABLE + 0x1C, ITEM_NOTIFY);
    wr8(NODE + 0x380 + 64, 1);
    wr8(NODE + 0x3C0 + 64, 0);
    // Count and list pairs: children at 28 and 32, items at 36 and 40. The child count of 3
    // includes the zero entry, which has to be skipped.
    put_words(NODE + 28, {3, LISTS, 2, LISTS + 0x20});
    call(playback_node_propagate_a, entry::playback_node_propagate_a, {NODE});
    // The node itself advances by 0 before anyone is told, then come the children in list order,
    // then the active item (0x380 is 896).
    EXPECT_EQ(g_log, (std::vector<std::string>{"advance 0", "child a 512", "child a 768", "notify 896 by 0"}));

    g_log.clear();
    // This second pass makes no advance call and gives the items no notice, just the two children.
    wr8(NODE + 166, 1);
    call(playback_node_propagate_b, entry::playback_node_propagate_b, {NODE});
    EXPECT_EQ(g_log, (std::vector<std::string>{"child b 512", "child b 768"}));

    g_log.clear();
    wr8(NODE + 156, 0);
    call(playback_node_propagate_a, entry::playback_node_propagate_a, {NODE});
    call(playback_node_propagate_b, entry::playback_node_propagate_b, {NODE});
    EXPECT_TRUE(g_log.empty()) << "an inactive node tells nobody";
}

TEST_F(PlaybackNodeTest, EndPointFollowsTheRateItemsWithinReach) {
    const u32 items = 0x09003000u;
    // Pointers fill the start of the area and the items follow at 0x100 steps, so the list has
    // room for 64 pointers before it would run into item 0.
    auto item = [&](u32 i, u32 kind, float x, float rate) {
        const u32 it = items + 0x100 * (i + 1);
        put_word(it + 8, kind);
        put_float(it + 12, x);
        put_float(it + 72, rate);
        put_word(items + 4 * i, it);
    };
    struct Case {
        const char* what;
        std::vector<std::tuple<u32, float, float>> track;  // kind, position, rate from there
        bool has_list;
        float want;
    };
    // The start is 3 and the length 10, played at rate 1 until an item changes it. With two
    // changes, 3 to 5 uses 2 of the 10, 5 to 9 at rate 2 uses another 2, and the remaining 6 at
    // rate 4 end at 9 + 24 = 33.
    const Case cases[] = {
        {"no list", {}, false, 3 + 10},
        {"rate 2 from 7", {{1, 7, 2}}, true, 7 + 6 * 2},
        {"item beyond reach", {{1, 20, 2}}, true, 3 + 10},
        {"other kinds and gaps ignored", {{2, 5, 9}, {0, 0, 0}, {1, 5, 0.5f}}, true, 5 + 8 * 0.5f},
        {"two changes", {{1, 5, 2}, {1, 9, 4}}, true, 9 + 6 * 4},
    };
    for (const Case& c : cases) {
        guest_fill(items, 0, 0x1000);
        for (u32 i = 0; i < c.track.size(); ++i) {
            auto [kind, x, rate] = c.track[i];
            // Kind 0 leaves the list entry at zero, which makes the gap the fourth case needs.
            if (kind != 0) item(i, kind, x, rate);
        }
        put_float(NODE + 64, 3);
        put_words(NODE + 36, {(u32)c.track.size(), c.has_list ? items : 0u});
        ctx.setf(12, 10.0f);
        call(playback_node_set_end, entry::playback_node_set_end, {NODE});
        EXPECT_FLOAT_EQ(rdf(NODE + 68), c.want) << c.what;
    }
}

TEST_F(PlaybackNodeTest, FadeRisesHoldsAtTheCapAndFalls) {
    put_float(entry::playback_fade_gain.addr, 2.0f);
    put_float(entry::playback_fade_cap.addr, 1.0f);
    at(1);
    ctx.setf(12, 5.0f);
    // The start is taken from the node's current time, 1. The float is the time the fade ends, not
    // its length, as the falling side below shows.
    call(playback_node_fade_start, entry::playback_node_fade_start, {NODE, 0x77});
    EXPECT_EQ(rd32(NODE + 168), 0x77u);
    EXPECT_EQ(rdf(NODE + 172), 1.0f);
    EXPECT_EQ(rdf(NODE + 176), 5.0f);
    struct Case {
        float time;
        std::vector<std::string> want;
    };
    // The level is the smallest of the cap, gain times the time since the start, and gain times
    // the time left. At 1.25 that is 2 x 0.25 = 0.5, at 3 the 4 is capped to 1, and at 4.75 it is
    // 0.5 again. Time 5 still reports level 0; past it nothing is sent.
    const Case cases[] = {{1, {"fade 153 level 0"}},   {1.25f, {"fade 153 level 0.5"}}, {3, {"fade 153 level 1"}},
                          {4.75f, {"fade 153 level 0.5"}}, {5, {"fade 153 level 0"}},   {5.5f, {}}};
    for (const Case& c : cases) {
        g_log.clear();
        at(c.time);
        call(playback_node_fade_update, entry::playback_node_fade_update, {NODE});
        EXPECT_EQ(g_log, c.want) << c.time;
    }
    g_log.clear();
    at(3);
    put_word(NODE + 168, 0x78);  // a target the table does not hold
    call(playback_node_fade_update, entry::playback_node_fade_update, {NODE});
    put_word(NODE + 168, 0);
    call(playback_node_fade_update, entry::playback_node_fade_update, {NODE});
    EXPECT_TRUE(g_log.empty());
}

TEST_F(PlaybackNodeTest, AspectRectangleCapsItsSecondValue) {
    const u32 out = 0x09004000u;
    put_float(entry::aspect_rect_x.addr, 0.1f);
    put_float(entry::aspect_rect_w.addr, 0.2f);
    put_float(entry::aspect_rect_h.addr, 1.0f);
    put_float(entry::aspect_rect_numerator.addr, 16.0f);
    put_float(entry::aspect_rect_denominator.addr, 9.0f);
    put_float(entry::aspect_rect_l.addr, 1.0f);
    put_float(entry::aspect_rect_m.addr, 2.0f);
    // The uncapped value is 1 - 14/37 = 23/37, about 0.622, so 0.5 cuts it and 1.0 leaves it
    // alone.
    for (const float cap : {0.5f, 1.0f}) {
        put_float(entry::aspect_rect_max_y.addr, cap);
        call(aspect_rect_compute, entry::aspect_rect_compute, {out});
        EXPECT_EQ(rdf(out), 0.1f);
        EXPECT_EQ(rdf(out + 8), 0.2f);
        EXPECT_EQ(rdf(out + 12), 1.0f);
        // k = 2 (16/9 - 1) = 14/9 and p = k / (2k + 1) = 14/37.
        EXPECT_NEAR(rdf(out + 4), cap < 23.0f / 37.0f ? cap : 23.0f / 37.0f, 1e-6) << cap;
    }
}

TEST_F(PlaybackNodeTest, OwnedBlocksAndOneLineMethods) {
    const u32 word = 0x09005000u;
    for (const GuestEntry* release : {&entry::owned_block_release, &entry::owned_block_release_b}) {
        // Taken before the allocation, so the comparison at the end of the loop shows that the
        // second release on the emptied word changed nothing in the heap.
        const auto before = heap_live_blocks();
        const u32 block = gcall<entry::mem_alloc>(ctx, 16u);
        put_word(word, block);
        EXPECT_EQ(call_at(*release, {word}), 1u);
        EXPECT_EQ(rd32(word), 0u);
        EXPECT_FALSE(given_out(block)) << "the owned block went back";
        EXPECT_EQ(call_at(*release, {word}), 1u) << "an empty word";
        EXPECT_EQ(heap_live_blocks(), before);
    }
    put_float(entry::owned_block_float.addr, 0.375f);
    // Enters at a label of the second release routine rather than at its start; the result is a
    // float, so it is read from f0.
    call_at(static_cast<u32>(owned_block_release_b_label::at_08BA6BD0), {word});
    EXPECT_EQ(ctx.getf(0), 0.375f);

    // Two different values, so that a getter reading the other one's byte is caught.
    wr8(NODE + 164, 5);
    wr8(NODE + 165, 6);
    const std::pair<const GuestEntry*, u32> methods[] = {{&entry::playback_method_true, 1},
                                                         {&entry::playback_method_false, 0},
                                                         {&entry::playback_method_flag_a, 5},
                                                         {&entry::playback_method_flag_b, 6}};
    for (auto [m, want] : methods) EXPECT_EQ(call_at(*m, {NODE}), want);
}
}  // namespace

}  // namespace engine_playback_node_unit_test
