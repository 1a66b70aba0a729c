// The walker's clips on a real model instance: the main and overlay clips of an animation index
// with their flags, no restart of a clip already playing, the key that names no clip, every
// bound of the animation set, the stop, the machine's start and the extra definition.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "tests/entities/ground_vehicle/vehicle_control_fixture.h"

namespace entities_walker_animation_unit_test {
namespace {

using namespace vehicle_control_test;
using namespace walker;

// SET leads to COLS, the column list of row 0, and each column leads to its keys. The animation
// index picks the column, its first key is the main clip, and the overlay index picks the
// overlay's key in the same column.
constexpr u32 SET = S + 0x6000, COLS = S + 0x6100, KEYS0 = S + 0x6200, KEYS1 = S + 0x6300;
constexpr u32 FN_SET = FN + 0x100;
constexpr u32 A = 0x111, B = 0x222, C = 0x333;
u32 g_set = SET;

// Gives the walker at OBJ a hand-laid animation set and a zeroed model instance, so that playing a
// clip leaves a track that can be looked up by key.
class WalkerAnimation : public VehicleControlFixture {
protected:
    void SetUp() override {
        VehicleControlFixture::SetUp();
        control_setup(walker::size, walker::REPLICATED_AT);
        g_set = SET;
        put_word(VT + 328, FN_SET);
        register_double(FN_SET, [](CpuContext& c, u32) { c.v0() = g_set; });
        // One row of two columns, two keys each; the second column's first key is 0.
        put_words(SET + 56, {1, 2, 2});
        put_word(SET + 4, COLS);
        put_words(COLS, {KEYS0, KEYS1});
        put_words(KEYS0, {A, B});
        put_words(KEYS1, {0, C});
        inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        // No constructor runs on the instance: with all bytes zero its track tree is empty.
        guest_fill(inst, 0, minst::size);
        set(OBJ + MODEL_AT + mobj::model, mcomp::instance, inst);
    }
    // Gives the track's address, or 0 when the key has none.
    u32 track(u32 key) {
        const u32 slot = gcall<entry::keyed_tree_find>(ctx, inst + minst::tracks, key, 1u);
        return slot != 0 ? rd32(slot) : 0u;
    }
    void play(u32 index, bool a, bool b) { gcall<entry::walker_anim_play>(ctx, OBJ, index, a ? 1u : 0u, b ? 1u : 0u, 0.0f, 0.0f); }
    u32 inst = 0;
};

TEST_F(WalkerAnimation, MainAndOverlayStartOnceWithTheirFlags) {
    set(OBJ, anim_overlay_index, 1);
    // Index 0 picks the column {A, B}, so A is the main clip and, with overlay index 1, B the
    // overlay.
    play(0, true, false);
    const u32 main = track(A), overlay = track(B);
    ASSERT_NE(main, 0u);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(get(OBJ, anim_key_main), A);
    EXPECT_EQ(get(OBJ, anim_key_overlay), B);
    // The mask keeps bits 16 and 17, and with (true, false) only bit 16 may be set.
    EXPECT_EQ(get(main, aitem::flags) & 0x30000u, 0x10000u);
    EXPECT_EQ(get(overlay, aitem::flags) & 0x30000u, 0x10000u);
    EXPECT_EQ(get(main, aitem::priority), 1u);
    EXPECT_EQ(get(overlay, aitem::priority), 0u);

    // The two flags are swapped this time, so unchanged bits show that the second call left the
    // running track alone.
    play(0, false, true);
    EXPECT_EQ(track(A), main) << "a clip already playing keeps its track";
    EXPECT_EQ(get(main, aitem::flags) & 0x30000u, 0x10000u);
}

TEST_F(WalkerAnimation, AFirstKeyOfZeroPlaysNoMainClipAndEveryBoundHolds) {
    set(OBJ, anim_overlay_index, 1);
    // Index 1 picks the column {0, C}: the main key is 0 and the overlay key is C.
    play(1, false, false);
    EXPECT_EQ(get(OBJ, anim_key_main), 0u) << "0 counts as the key of no clip";
    EXPECT_NE(track(C), 0u) << "the overlay still runs";

    // A fresh instance for each bound.
    struct Case {
        const char* what;
        u32 index;
        i32 overlay;
        u32 rows, cols, keys;
    };
    // Each case breaks one bound by the smallest step: with two columns the last index is 1, so 2
    // is just outside. With no rows, row 0 itself is already too far.
    const Case cases[] = {
        {"row past the rows", 0, 1, 0, 2, 2}, {"index past the columns", 2, 1, 1, 2, 2},
        {"no keys", 0, 1, 1, 2, 0}, {"overlay past the keys", 0, 2, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tracks and stored keys of the case before must go, or they could pass for clips of this
        // one.
        guest_fill(inst, 0, minst::size);
        set(OBJ, anim_key_main, 0u);
        set(OBJ, anim_key_overlay, 0u);
        put_words(SET + 56, {c.rows, c.cols, c.keys});
        set(OBJ, anim_overlay_index, c.overlay);
        play(c.index, false, false);
        EXPECT_EQ(get(OBJ, anim_key_overlay), 0u);
        // An overlay index out of range costs only the overlay; the other cases stop both clips.
        if (c.overlay == 2) {
            EXPECT_EQ(get(OBJ, anim_key_main), A) << "the main clip plays";
        } else {
            EXPECT_EQ(get(OBJ, anim_key_main), 0u);
        }
    }
    guest_fill(inst, 0, minst::size);
    set(OBJ, anim_key_main, 0u);
    // The counts are made valid again, so only the missing column list can keep the clip from
    // playing.
    put_words(SET + 56, {1, 2, 2});
    put_word(SET + 4, 0u);
    play(0, false, false);
    EXPECT_EQ(get(OBJ, anim_key_main), 0u) << "a row without columns plays nothing";
}

TEST_F(WalkerAnimation, WithoutAnInstanceOnlyTheMachineStarts) {
    set(OBJ + MODEL_AT + mobj::model, mcomp::instance, 0u);
    const u32 m = gcall<entry::cxx_operator_new>(ctx, gait::size);
    // The new machine is in state -1, so the 0 read below comes from the start, which also clears
    // the wreck timer without an instance.
    gcall<entry::gait_machine2_init>(ctx, m, OBJ);
    set(OBJ, state_machine, m);
    set(OBJ, wreck_timer, 4.0f);
    set(OBJ, extra_def, 0x77u);
    gcall<entry::walker_machine_start>(ctx, OBJ);
    EXPECT_EQ(get(m, gait::state), 0);
    EXPECT_EQ(get(OBJ, wreck_timer), 0.0f);
    EXPECT_EQ(get(OBJ, anim_key_main), 0u);
    gcall<entry::walker_apply_extra_def>(ctx, OBJ);  // nothing to apply it to
    gcall<entry::walker_anim_stop>(ctx, OBJ);

    // With the instance the rest clip starts, the machine's idle flag on its track.
    set(OBJ + MODEL_AT + mobj::model, mcomp::instance, inst);
    set(m, gait::state, 5);
    // The machine was moved to 5 because rest would count as already entered. Going back to 0 sets
    // clip 0 and the idle flag, which gives key A with bit 16 on its track.
    gcall<entry::walker_machine_start>(ctx, OBJ);
    ASSERT_NE(track(A), 0u);
    EXPECT_EQ(get(track(A), aitem::flags) & 0x30000u, 0x10000u);
}

}  // namespace
}  // namespace entities_walker_animation_unit_test
