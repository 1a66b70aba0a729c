// The soldier's staged motions (which stage a running value reached, thresholds worked out from
// clip lengths and kept in the lists) and its turn test, on a real model instance and registry.
#include <gtest/gtest.h>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "tests/entities/soldier/soldier_action_fixture.h"

namespace soldier_staging_unit_test {
namespace {
using namespace soldier_action_test;

// Checks two decisions of the soldier on guest memory laid out by hand: which stage of a motion a
// running value has reached, and whether a direction calls for a turn. SetUp ties a one-row
// animation table, a registry of clip lengths, eight stage lists and a real model instance to the
// soldier. The staging tests write lists, some with clip lengths, and call pick, which runs the
// selection. The selection replaces marker thresholds in the list itself, so what one pick stores
// is what later picks read until the list is rewritten.
constexpr u32 TABLE = 0x09580000u, LISTS = 0x09581000u, REG = 0x09582000u, DIR = 0x09583000u;
constexpr u32 FN_READY = FN + 0x100;
constexpr float MARKER = -1.0f;
constexpr u32 COLUMNS = 10;
constexpr u32 V112_NODE = 124, V112_LEFT = 116;  // key, 112-byte value, two links
constexpr u32 LOCAL = 0x20;
// What the soldier's slot 428 answers through float register 0. It decides whether a local soldier
// may take index 9, and SetUp clears it so that no test inherits another's value.
float g_ready = 0.0f;

u32 key_of(u32 column) { return 0x100u + column; }
u32 list_at(u32 n) { return LISTS + 0x100 * n; }

class SoldierStaging : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_ready = 0.0f;
        slot(428_vb, FN_READY, [](CpuContext& c, u32) { c.setf(0, g_ready); });
        // One row of ten columns; column 4 holds key 0 and column 5 nothing.
        guest_fill(TABLE, 0, 0x400);
        set(TABLE, soldier::anim_table::row_count, 1u);
        set(TABLE, soldier::anim_table::entry_count, COLUMNS);
        set(TABLE, soldier::anim_table::in_use, 1u);
        // A key is reached through the row pointer, the column's pointer and then the key cell.
        // The two missing clips break this chain at different places: column 4 has a cell that
        // holds 0, while column 5 keeps the null pointer left by the fill.
        wr32(TABLE + 4, TABLE + 0x100);
        for (u32 c = 0; c < COLUMNS; ++c) {
            if (c == 5) continue;
            wr32(TABLE + 0x100 + 4 * c, TABLE + 0x200 + 4 * c);
            wr32(TABLE + 0x200 + 4 * c, c == 4 ? 0u : key_of(c));
        }
        g_table = TABLE;
        guest_fill(REG, 0, ktree::size);
        entry::current_model_registry.set(REG);
        // The lists form two halves of four. The number given to the selection picks within a half
        // and bit 0 of the state word picks the half, so number 1 means list 1 or list 5.
        for (u32 n = 0; n < 8; ++n) wr32(entry::stage_lists + 4 * n, list_at(n));
        entry::stage_first_bound.set(0.0f);
        entry::stage_unset_marker.set(MARKER);
        entry::stage_last_threshold.set(100.0f);
        entry::stage_length_factor.set(0.5f);
        wrf(SOL + soldier::scales, 2.0f);
        model = gcall<entry::cxx_operator_new>(ctx, minst::size);
        // The instance is constructed for real because the turn test inserts nodes into its tracks
        // tree.
        gcall<entry::model_instance_construct>(ctx, model, 0u);
        set(SOL + soldier::model_component, mcomp::instance, model);
    }
    u32 model = 0;

    void clip_length(u32 column, float seconds) {
        const u32 node = tree_add(ctx, REG, key_of(column), V112_NODE, V112_LEFT);
        wrf(node + 4 + 24, seconds);
    }
    // List n: (index, threshold) pairs, then the end mark.
    static void list(u32 n, std::initializer_list<std::pair<i32, float>> stages) {
        u32 at = list_at(n);
        for (auto [index, t] : stages) {
            wr32(at, static_cast<u32>(index));
            wrf(at + 4, t);
            at += 8;
        }
        // With no stages the mark lands in the first pair, so list(0, {}) empties a list even
        // though older pairs still lie behind it.
        wr32(at, static_cast<u32>(-1));
    }
    static float threshold(u32 n, u32 i) { return rdf(list_at(n) + 8 * i + 4); }
    u32 pick(u32 which, float value) {
        ctx.setf(12, value);
        return gcall<entry::soldier_select_timed_animation>(ctx, SOL, which, value);
    }
};

// A stage's threshold is the bound for the stage after it, not for itself. Here the stored bounds
// are 0, -1 and 3: at scale 2 a value of 5.9 passes the first two and stops at 3 * 2 = 6, which
// gives stage 2, while 6.0 gives stage 3 because reaching a bound is enough.
TEST_F(SoldierStaging, StagesClimbAStaircaseOfThresholdsWorkedOutOnce) {
    // The lengths have to be registered before the first pick, since even a pick that reaches no
    // stage fills in the thresholds.
    clip_length(1, 2.0f), clip_length(2, 4.0f), clip_length(3, 6.0f);
    list(2, {{1, MARKER}, {2, MARKER}, {3, MARKER}});
    EXPECT_EQ(pick(2, -0.5f), 0u) << "below the first bound";
    EXPECT_EQ(threshold(2, 0), MARKER) << "the first keeps the marker";
    EXPECT_EQ(threshold(2, 1), 3.0f) << "half of the two clips' lengths, stored without the soldier's scale";
    EXPECT_EQ(threshold(2, 2), 100.0f) << "the last stage's fixed threshold";
    EXPECT_EQ(pick(2, 0.0f), 2u) << "the first stage lowers the bound to the marker";
    EXPECT_EQ(pick(2, 5.9f), 2u) << "the second's threshold, scaled by 2, is 6";
    EXPECT_EQ(pick(2, 6.0f), 3u);
    wrf(SOL + soldier::scales, 1.0f);
    EXPECT_EQ(pick(2, 3.0f), 3u) << "another soldier's scale on the same list";
}

TEST_F(SoldierStaging, RefusalsAndSkips) {
    // At scale 2 the bound behind index 1 is 2 and the one behind index 7 is 100. So 10 stops at
    // 7, and 200 gets as far as index 9, where the state word and the slot decide.
    list(0, {{1, 1.0f}, {4, 2.0f}, {5, 3.0f}, {7, 50.0f}, {9, MARKER}});
    EXPECT_EQ(pick(4, 10.0f), 0u) << "list numbers end at 3";
    EXPECT_EQ(threshold(0, 4), MARKER) << "nothing read for a refused number";
    EXPECT_EQ(pick(0, 10.0f), 7u) << "missing keys (0 and none) are skipped and raise nothing";
    EXPECT_EQ(pick(0, 200.0f), 7u) << "index 9 needs bit 7 of the state word";
    set(SOL, soldier::state_flags, 1u << 7);
    EXPECT_EQ(pick(0, 200.0f), 9u) << "a remote soldier may";
    set(SOL, controllable::control_flags, LOCAL);
    EXPECT_EQ(pick(0, 200.0f), 7u) << "a local one only when its slot answers above 0";
    g_ready = 0.5f;
    EXPECT_EQ(pick(0, 200.0f), 9u);
    list(5, {{3, 1.0f}});
    list(0, {});
    set(SOL, soldier::state_flags, 1u);
    EXPECT_EQ(pick(1, 10.0f), 3u) << "bit 0 takes the second half of the lists";
    set(SOL, soldier::state_flags, 0u);
    EXPECT_EQ(pick(0, 10.0f), 0u) << "an empty list";
    g_table = 0;
    EXPECT_EQ(pick(1, 10.0f), 0u) << "no animation table";
}

TEST_F(SoldierStaging, AListWithoutItsEndStopsAtTheCap) {
    // The 200 pairs take 0x640 bytes and run over lists 4 to 7, which this test does not use, but
    // end well before REG. Only the first 64 pairs, 0 to 63, are worked on.
    for (u32 i = 0; i < 200; ++i) {
        wr32(list_at(3) + 8 * i, 1u);
        wrf(list_at(3) + 8 * i + 4, MARKER);
    }
    EXPECT_EQ(pick(3, 10.0f), 1u);
    EXPECT_EQ(threshold(3, 63), 0.0f) << "worked out within the cap (no clip lengths: 0)";
    EXPECT_EQ(threshold(3, 64), MARKER) << "never reached";
}

TEST_F(SoldierStaging, TurnNeededUnderTheLimitThatTheClipsChoose) {
    // The fixture's orientation: the identity, facing +z.
    for (u32 i = 0; i < 9; ++i) wrf(ORIENT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    entry::turn_probe_length.set(2.0f);
    entry::turn_limit_plain.set(0.5f);
    entry::turn_limit_with_clip.set(-0.5f);
    auto turn = [&](Vec3 d) {
        wrf(DIR, d.x), wrf(DIR + 4, d.y), wrf(DIR + 8, d.z);
        return gcall<entry::soldier_turn_needed>(ctx, SOL, DIR);
    };
    EXPECT_EQ(turn({0, 0, 3}), 0u) << "straight ahead";
    EXPECT_EQ(turn({1, 0, 0}), 1u) << "to the side: cosine 0 under 0.5";
    EXPECT_EQ(turn({0, 0, 0}), 1u) << "zero direction: the limit's sign decides";
    EXPECT_EQ(turn({0, 4, 0}), 1u) << "straight up counts as zero";
    EXPECT_EQ(turn({1, 9, 1}), 0u) << "height does not count: 45 degrees is within 0.5";
    // With an item present the limit drops to -0.5, so cosine 0 passes and cosine -1 does not. The
    // item is cleared at the end of each round because column 2's node stays in the tree and would
    // otherwise answer for column 6.
    for (const u32 column : {2u, 6u}) {
        SCOPED_TRACE(column);
        const u32 node = tree_add(ctx, model + minst::tracks, key_of(column), 16, LINKS_V4);
        wr32(node + 4, 0x1234u);
        EXPECT_EQ(turn({1, 0, 0}), 0u) << "either clip: the second limit";
        EXPECT_EQ(turn({0, 0, -1}), 1u) << "behind is still under it";
        wr32(node + 4, 0u);
        EXPECT_EQ(turn({1, 0, 0}), 1u) << "an entry without its item does not count";
    }
    // Facing straight up: no horizontal forward.
    for (u32 i = 0; i < 9; ++i) wrf(ORIENT + 4 * i, 0.0f);
    // Byte 20 is element 5, the y part of the forward axis. Without a horizontal part the cosine
    // counts as 0, so the direction that was straight ahead earlier now falls under 0.5.
    wrf(ORIENT + 20, 1.0f);
    EXPECT_EQ(turn({0, 0, 1}), 1u);
    set(SOL + soldier::model_component, mcomp::instance, 0u);
    EXPECT_EQ(turn({1, 0, 0}), 0u) << "no model";
}
}  // namespace
}  // namespace soldier_staging_unit_test
