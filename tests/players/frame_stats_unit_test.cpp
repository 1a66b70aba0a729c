// The frame-figure overlay's running statistics across draw steps, its reset, and the file next
// to it: its ten colours made at start-up from the game's bytes, and its two containers, which
// start empty and free what they hold at shutdown.
#include <bit>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/libcxx/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/ui_entry_pages.h"

namespace players_frame_stats_unit_test {
namespace {

std::vector<u32> g_freed;

class FrameStats : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_freed.clear();
        entry::frame_stats_lowest_start.set(1000.0f);
        entry::frame_stats_text_scale.set(1.0f);
        entry::frame_stats_weight_new.set(0.25f);
        entry::frame_stats_weight_old.set(0.75f);
        // The four line formats are plain texts here: the format engine's conversions come from
        // the image's own table.
        for (u32 f : {u32{entry::frame_stats_format_average}, u32{entry::frame_stats_format_current},
                      u32{entry::frame_stats_format_lowest}, u32{entry::frame_stats_format_highest}})
            put_string(f, "fps");
        entry::frame_stats_enabled.set(1);
    }
    void draw(float sample) {
        entry::frame_rate.set(sample);
        gcall<entry::spawner_info_draw>(ctx);
    }
    struct Figures {
        float average, last, lowest, highest;
    };
    static Figures figures() {
        return {entry::frame_stats_average.get(), entry::frame_stats_last.get(), entry::frame_stats_lowest.get(),
                entry::frame_stats_highest.get()};
    }
};

TEST_F(FrameStats, ResetThenSamplesMoveTheMeanAndTheExtremes) {
    entry::frame_stats_reset_request.set(1);
    struct Step {
        float sample;
        Figures after;
    };
    // Weights 1/4 for the new sample and 3/4 for the mean: the lowest value only follows when the
    // mean falls below it, and then it takes the sample itself.
    const Step steps[] = {
        {40.0f, {40.0f, 40.0f, 40.0f, 40.0f}},  // the reset takes the first sample as the mean
        {60.0f, {45.0f, 60.0f, 40.0f, 60.0f}},
        {20.0f, {38.75f, 20.0f, 20.0f, 60.0f}},
        {30.0f, {36.5625f, 30.0f, 20.0f, 60.0f}},
        {10.0f, {29.921875f, 10.0f, 20.0f, 60.0f}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sample);
        draw(s.sample);
        const Figures f = figures();
        EXPECT_FLOAT_EQ(f.average, s.after.average);
        EXPECT_FLOAT_EQ(f.last, s.after.last);
        EXPECT_FLOAT_EQ(f.lowest, s.after.lowest);
        EXPECT_FLOAT_EQ(f.highest, s.after.highest);
    }
    EXPECT_EQ(entry::frame_stats_reset_request.get(), 0);

    // A later reset request starts over from the sample of that frame.
    entry::frame_stats_reset_request.set(1);
    draw(50.0f);
    const Figures f = figures();
    EXPECT_FLOAT_EQ(f.average, 50.0f);
    EXPECT_FLOAT_EQ(f.lowest, 50.0f) << "the mean is below the start value, so the lowest takes the sample";
    EXPECT_FLOAT_EQ(f.highest, 50.0f);
}

TEST_F(FrameStats, NothingMovesWhileOffOrWhileTheFirstUsedEntryIsNotZero) {
    // One UI entry, as a one-player run has, with a page focused in it: the first used entry is 0.
    ui_entry_pages::start(ctx, 1, [&](u32 a, GuestFn f) { register_double(a, f); });
    const ui_entry_pages::Page page = ui_entry_pages::page(ctx, 0, 0x5C4EE000u);
    gcall<entry::ui_entry_screen_set>(ctx, page.id);
    ASSERT_EQ(gcall<entry::ui_first_used_entry>(ctx), 0u);
    entry::frame_stats_reset_request.set(1);
    draw(40.0f);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        if (c == 0) entry::frame_stats_enabled.set(0);
        else {
            entry::frame_stats_enabled.set(1);
            // No page focused anywhere: the answer is the entry count, 1.
            gcall<entry::ui_entry_screen_set>(ctx, 0u);
            ASSERT_EQ(gcall<entry::ui_first_used_entry>(ctx), 1u);
        }
        draw(5.0f);
        const Figures f = figures();
        EXPECT_FLOAT_EQ(f.average, 40.0f);
        EXPECT_FLOAT_EQ(f.last, 40.0f);
        EXPECT_FLOAT_EQ(f.lowest, 40.0f);
    }
    // A pending reset still happens before the screen check; only the update is skipped.
    entry::frame_stats_reset_request.set(1);
    draw(7.0f);
    EXPECT_FLOAT_EQ(entry::frame_stats_average.get(), 7.0f);
    EXPECT_FLOAT_EQ(entry::frame_stats_highest.get(), 0.0f);
}

TEST_F(FrameStats, TheResetEntryRestartsTheFigures) {
    entry::frame_stats_highest.set(99.0f);
    entry::frame_stats_reset_request.set(1);
    entry::frame_rate.set(12.0f);
    gcall<entry::frame_stats_reset>(ctx);
    const Figures f = figures();
    EXPECT_FLOAT_EQ(f.average, 12.0f);
    EXPECT_FLOAT_EQ(f.last, 12.0f);
    EXPECT_FLOAT_EQ(f.lowest, 1000.0f);
    EXPECT_FLOAT_EQ(f.highest, 0.0f);
    EXPECT_EQ(entry::frame_stats_reset_request.get(), 0);
}

// Tree nodes: left +8, right +12. List nodes: next +8.
u32 node(CpuContext& ctx, u32 left = 0, u32 right = 0) {
    const u32 n = gcall<entry::cxx_operator_new>(ctx, 16u);
    wr32(n + 8, left);
    wr32(n + 12, right);
    return n;
}

// The game's bytes of the file's ten colours, as the image would give them: colour i is
// (i, 10 + i, 20 + i, 255 - i), red in the low byte.
const GuestVar<u32>* const kColourBytes[] = {
    &entry::stat_container_colour_0, &entry::stat_container_colour_1, &entry::stat_container_colour_2,
    &entry::stat_container_colour_3, &entry::stat_container_colour_4, &entry::stat_container_colour_5,
    &entry::stat_container_colour_6, &entry::stat_container_colour_7, &entry::stat_container_colour_8,
    &entry::stat_container_colour_9,
};
u32 channel(u32 colour, u32 ch) { return ch == 3 ? 255 - colour : 10 * ch + colour; }
void colour_bytes_given() {
    for (u32 i = 0; i < 10; ++i)
        kColourBytes[i]->set(channel(i, 0) | channel(i, 1) << 8 | channel(i, 2) << 16 | channel(i, 3) << 24);
}

TEST_F(FrameStats, TheFileStaticsMakeTheTenColoursFromTheGamesBytes) {
    // The image's scale of the channel bytes.
    image_table_put(entry::stat_container_colour_scale.addr, {std::bit_cast<u32>(0.5f)});
    colour_bytes_given();
    gcall<entry::container_file_statics_ctor>(ctx);
    for (u32 i = 0; i < 10; ++i)
        for (u32 ch = 0; ch < 4; ++ch)
            EXPECT_EQ(rdf(entry::stat_container_colours + 16 * i + 4 * ch), 0.5f * (float)channel(i, ch)) << i << " " << ch;
}

TEST_F(FrameStats, WithoutTheGamesColourBytesTheStartUpStopsNamingThem) {
    for (u32 missing = 0; missing < 10; ++missing) {
        SCOPED_TRACE(missing);
        colour_bytes_given();
        kColourBytes[missing]->set(GUEST_UNKNOWN_WORD);
        const std::string msg = fatal_message_of([&] { gcall<entry::container_file_statics_ctor>(ctx); });
        const std::string want = "constant: stat_container_colour_" + std::to_string(missing) + " is read, but its value in the game image is not known yet";
        EXPECT_EQ(msg.substr(0, want.size()), want);
    }
}

TEST_F(FrameStats, TheContainersStartEmptyAndFreeEveryNodeAtShutdown) {
    colour_bytes_given();
    const u32 tree = entry::stat_tree_container, list = entry::stat_list_container;
    for (u32 off = 0; off < 36; off += 4) wr32(tree + off, 0xA5A5A5A5u);
    for (u32 off = 0; off < 20; off += 4) wr32(list + off, 0xA5A5A5A5u);
    gcall<entry::container_file_statics_ctor>(ctx);
    for (u32 off = 0; off < 36; off += 4) EXPECT_EQ(rd32(tree + off), 0u) << off;
    for (u32 off = 0; off < 20; off += 4) EXPECT_EQ(rd32(list + off), 0u) << off;

    // A tree of five nodes and its array, and a list of three nodes; the game's code never fills
    // them, so this is what a shutdown would meet after some other code had.
    const u32 leaf_a = node(ctx), leaf_b = node(ctx), leaf_c = node(ctx);
    const u32 mid = node(ctx, leaf_a, leaf_b);
    const u32 root = node(ctx, mid, leaf_c);
    wr32(tree, root);
    wr32(tree + 16, gcall<entry::cxx_operator_new_array>(ctx, 32u));
    wr32(tree + 20, 8);
    const u32 l3 = node(ctx), l2 = node(ctx), l1 = node(ctx);
    wr32(l1 + 8, l2);
    wr32(l2 + 8, l3);
    wr32(l3 + 8, 0);
    wr32(list, l1);
    wr32(list + 4, l3);
    wr32(list + 16, 3);
    EXPECT_EQ(gcall<entry::tree_node_right>(ctx, root), leaf_c);

    gcall<entry::container_file_statics_dtor>(ctx);
    EXPECT_TRUE(heap_live_blocks().empty()) << "every node and the array went back";
    EXPECT_EQ(rd32(list), 0u);
    EXPECT_EQ(rd32(list + 4), 0u);
    EXPECT_EQ(rd32(list + 16), 0u);
    EXPECT_EQ(rd32(tree + 16), 0u);
    EXPECT_EQ(rd32(tree + 20), 0u);
}

TEST_F(FrameStats, TheTreeFreesAChildBeforeItsParent) {
    const u32 leaf = node(ctx);
    const u32 top = node(ctx, 0, leaf);
    // A free routine of the container's own takes the nodes instead of operator delete.
    constexpr u32 FREE_HOOK = 0x08A20000u;
    register_double(FREE_HOOK, [](CpuContext& c, u32) {
        g_freed.push_back(c.a0());
        gcall<entry::cxx_operator_delete>(c, c.a0());
    });
    wr32(entry::stat_tree_container + 32, FREE_HOOK);
    gcall<entry::tree_destroy>(ctx, u32{entry::stat_tree_container}, top);
    EXPECT_EQ(g_freed, (std::vector<u32>{leaf, top}));
    EXPECT_TRUE(heap_live_blocks().empty());
}

}  // namespace
}  // namespace players_frame_stats_unit_test
