// The soldier's locomotion clip choice with its idle fidgets, its visual step, its target setter
// with the remembered targets, the mutual-target test, the look-up of the vehicle it rides and
// the held item's sound.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/flow/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/idlist.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"

namespace entities_soldier_locomotion_unit_test {
namespace {

using namespace soldier;

// SetUp clears 0x4000 bytes from here, which covers the soldiers, the class tables, the vectors
// and the method addresses. Whatever a test places past S + 0x4000 it has to clear itself, as the
// visual step's test does with its model.
constexpr u32 S = 0x09400000u;
constexpr u32 SELF = S, OTHER = S + 0x800, THIRD = S + 0x1000;  // three soldiers, 0x800 apart
constexpr u32 VT = S + 0x2000, REPL_VT = S + 0x2400, VEL = S + 0x2800, POS = S + 0x2810;
constexpr u32 FN = S + 0x3000;  // the test's methods of the soldier class, 16 bytes apart
// An offset from the start of a soldier, not an address: it is added to SELF wherever it is used.
constexpr u32 ANIM_TIME = MODEL_AT + 204;

// The doubles append here in call order, so a test can check the sequence of calls as well as
// their arguments.
std::vector<std::string> g_log;
// The doubles capture nothing, so a test steers them through these: g_ground answers slot 644,
// g_choice the clip choice at slot 696, and g_table slot 328.
u32 g_ground = 1, g_choice = 0, g_table = 0;

// Maps an address inside a soldier, such as one of its parts, back to that soldier's start. The
// integer division drops the remainder: S + 0x930 gives 0x930 / 0x800 = 1, hence S + 0x800, which
// is OTHER. It holds only for addresses from S upward and while the soldiers stay 0x800 apart.
u32 soldier_of(u32 a) { return S + (a - S) / 0x800 * 0x800; }

// Runs the real soldier methods on three hand-made soldiers that share one class table. The
// virtual calls land in small doubles that log or give a set answer, and the timing constants are
// fixed to values that make each expected number exact.
class SoldierLocomotionTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_ground = 1;
        g_choice = g_table = 0;
        guest_fill(S, 0, 0x4000);
        // The words below the class table hold the distances from the object to its model part and
        // its replicated part. Code that reaches those parts through the table needs them.
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        // Every slot first gets a method that answers 0, so a virtual call the tests do not care
        // about still lands somewhere. This has to come before the loop over the slots below,
        // which overwrites chosen entries.
        for (u32 n = 0; n < 0x300; n += 4) put_word(VT + n, FN);
        for (u32 n = 0; n < 0x80; n += 4) put_word(REPL_VT + n, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = 0; });
        // Each pair is a byte offset in the class table and the method that answers there.
        const std::pair<u32, GuestFn> slots[] = {
            {644, [](CpuContext& c, u32) { c.v0() = g_ground; }},
            {648, [](CpuContext& c, u32) { c.v0() = rdf(c.a1()) < 0.0f; }},  // heading blocked
            {692, [](CpuContext& c, u32) { g_log.push_back("play " + std::to_string(c.a1())); }},
            {696, [](CpuContext& c, u32) {
                 // The speed is cut to a whole number, so a velocity of 3 and 4 logs as 5.
                 g_log.push_back("choose " + std::to_string(c.a1()) + " " + std::to_string((int)c.getf(12)));
                 c.v0() = g_choice;
             }},
            {328, [](CpuContext& c, u32) { c.v0() = g_table; }},
            {316, [](CpuContext& c, u32) { c.v0() = POS; }},
            {348, [](CpuContext& c, u32) { c.v0() = get(soldier_of(c.a0()), controllable::id96); }},
            {188, [](CpuContext& c, u32) { c.v0() = get(soldier_of(c.a0()), controllable::id96); }},
            {368, [](CpuContext& c, u32) { vec3_put(c.a1(), Vec3{1.0f, 0.0f, 2.0f}); }},
            {116, [](CpuContext& c, u32) { c.v0() = 1; }},
            {672, [](CpuContext& c, u32) { g_log.push_back("turn " + std::to_string((int)rdf(c.a1() + 8))); }},
            {676, [](CpuContext& c, u32) { g_log.push_back("locomotion"); }},
            {500, [](CpuContext& c, u32) { g_log.push_back("stance " + std::to_string(c.a1())); }},
        };
        // The method for entry i sits at FN + 0x10 * (i + 1), leaving FN itself to the default.
        // The thirteen entries end at FN + 0xD0, well below FN + 0x400, where the separately
        // placed methods begin.
        for (u32 i = 0; i < std::size(slots); ++i) {
            put_word(VT + slots[i].first, FN + 0x10 * (i + 1));
            register_double(FN + 0x10 * (i + 1), slots[i].second);
        }
        put_word(REPL_VT + 60, FN + 0x400);  // the replicated part: in play
        register_double(FN + 0x400, [](CpuContext& c, u32) { c.v0() = 1; });
        const u32 ids[] = {11, 12, 13};
        const u32 all[] = {SELF, OTHER, THIRD};
        // The soldiers get ids 11, 12 and 13, aim at 999, which means no target here, and have no
        // sequence playing.
        for (u32 i = 0; i < 3; ++i) {
            set(all[i], world_obj::vtable, VT);
            set(all[i], replicated_vtable, REPL_VT);
            set(all[i], object_id, ids[i]);
            set(all[i], controllable::id96, 999u);
            set(all[i], controllable::active_sequence_key, -1);
            // A level above 0 makes the soldier count as alive; the mutual-target test lowers it
            // for one case.
            wrf(all[i] + MODEL_AT + 40, 1.0f);
        }
        // Timers drop by 0.5 a call. With the fidget limit of -1 below, an idle timer at 0.75 goes
        // 0.25, -0.25, -0.75, -1.25 and crosses the limit on the fourth step.
        entry::game_delta.set(0.5f);
        entry::soldier_fall_blend.set(0.25f);
        entry::soldier_move_blend.set(0.125f);
        entry::soldier_fidget_limit.set(-1.0f);
        entry::scene_effect_fallback.set(0.0f);  // the idle wait: (0 * r + 0.25) * 8 = 2
        entry::soldier_idle_wait_unit.set(8.0f);
        entry::soldier_visual_time_step.set(0.75f);
        entry::soldier_target_cooldown.set(3.0f);
        entry::current_model_registry.set(0u);
        game_rng_seed_all();
        // The image's answers by stance: stance 0 may fidget, stance 1 may not.
        put_word(entry::stance_idle_answers, (u32)stance_allows_idle_label::at_08A25C6C);
        put_word(entry::stance_idle_answers + 4, guest_entry_address(entry::soldier_return_false));
    }
    // Reading the log also empties it, so each check sees just the calls since the previous read.
    // Several steps without a read in between show up together in one string.
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    // The vertical 9 is there to be ignored: counted in, a move of 3 and 4 would have a speed of
    // about 10.3 instead of 5.
    void move(float x, float z) {
        put_words(VEL, {f2u(x), f2u(9.0f), f2u(z)});
        gcall<entry::soldier_select_locomotion_anim>(ctx, SELF, VEL);
    }
    u32 state() const { return get(SELF, state_flags); }
};

TEST_F(SoldierLocomotionTest, OffTheGroundTheFallingClipPlaysOnlyWithATable) {
    // The word is not zero but its low byte is, so the soldier counts as off the ground.
    g_ground = 0x100;  // only the low byte counts
    set(SELF, state_flags, FLAG_13);
    // A marker value that neither this call nor the next may overwrite.
    wrf(SELF + ANIM_TIME, 7.0f);
    move(3.0f, 4.0f);
    EXPECT_EQ(log(), "") << "no animation table";
    g_table = S + 0x3800;
    set(SELF, state_flags, FLAG_13);
    move(3.0f, 4.0f);
    EXPECT_EQ(log(), "play 18");
    // Falling drops the run mark that was set just before the call.
    EXPECT_EQ(state(), 0u);
    EXPECT_EQ(rdf(SELF + ANIM_TIME), 7.0f) << "the model's time step is left alone";
}

TEST_F(SoldierLocomotionTest, MovingPicksTheClipByDirectionAndSpeedAndMarksTheRunClip) {
    // With the frame time of 0.5 this factor gives the model a time step of 2 * 0.5 = 1.
    wrf(SELF + scales, 2.0f);
    // Clip 9 is the run clip as long as bit 11 is clear, so playing it sets FLAG_13.
    g_choice = 9;
    move(3.0f, 4.0f);
    EXPECT_EQ(log(), "choose 0 5; play 9") << "the horizontal speed, heading free";
    EXPECT_EQ(state(), FLAG_13);
    EXPECT_EQ(rdf(SELF + ANIM_TIME), 1.0f) << "speed factor times the frame time";
    // The double at slot 648 reports the heading as blocked when x is negative, which turns the
    // direction passed to the choice from 0 into 2.
    move(-3.0f, 4.0f);  // rising edge gone: the run sound is not asked again (it has no sound here)
    EXPECT_EQ(log(), "choose 2 5; play 9");
    EXPECT_EQ(state(), FLAG_13);
    set(SELF, state_flags, 1u << 11);  // with bit 11 the run clip is 5
    move(3.0f, 4.0f);
    // The choice is still 9, which is not the run clip while bit 11 is set, so FLAG_13 stays clear
    // until the choice becomes 5.
    EXPECT_EQ(state(), 1u << 11);
    g_choice = 5;
    move(3.0f, 4.0f);
    EXPECT_EQ(state(), (1u << 11) | FLAG_13);
    log();
}

TEST_F(SoldierLocomotionTest, IdleFidgetsAfterTheWaitAndDrawANewWaitWhenPlayedOut) {
    set(SELF, idle_timer, 0.75f);
    set(SELF, idle_choice, 999u);
    set(SELF, state_flags, IGNORE_805F);  // no automatic animation: the timer rests
    move(0.0f, 0.0f);
    EXPECT_EQ(get(SELF, idle_timer), 0.75f);
    set(SELF, state_flags, 0u);
    move(0.0f, 0.0f);
    // Both moves so far are in this string: the resting one still chose and played a clip, it just
    // left the timer alone.
    EXPECT_EQ(log(), "choose 0 0; play 0; choose 0 0; play 0");
    EXPECT_EQ(get(SELF, idle_timer), 0.25f);
    move(0.0f, 0.0f);  // -0.25: a fidget is chosen and plays
    const u32 v = get(SELF, idle_choice);
    // Also shows that the 999, which stands for no fidget chosen, was replaced. The draw is
    // random, so the expected clip is worked out from it: 29 for 0 and 30 for 1.
    ASSERT_LT(v, 2u);
    EXPECT_EQ(log(), "choose 0 0; play " + std::to_string(v == 0 ? 29 : 30));
    move(0.0f, 0.0f);  // -0.75: still within the fidget's length (1)
    EXPECT_EQ(get(SELF, idle_choice), v) << "the chosen variant is kept";
    move(0.0f, 0.0f);  // -1.25: played out, the next wait is drawn
    // Covers the last two moves. The call that ends the fidget still plays its clip; the reset
    // shows from the next move on.
    EXPECT_EQ(log(), "choose 0 0; play " + std::to_string(v == 0 ? 29 : 30) + "; choose 0 0; play " +
                         std::to_string(v == 0 ? 29 : 30));
    // The random share is multiplied by 0, so the new wait is exactly 0.25 * 8 = 2 whatever is
    // drawn.
    EXPECT_EQ(get(SELF, idle_timer), 2.0f);
    EXPECT_EQ(get(SELF, idle_choice), 999u);

    // A stance that allows no fidget keeps the timer.
    put_word(VT + 376, FN + 0x500);
    // Slot 376 now answers stance 1, whose entry in the answer table returns false. The timer
    // therefore stays at 2 instead of falling to 1.5.
    register_double(FN + 0x500, [](CpuContext& c, u32) { c.v0() = 1; });
    move(0.0f, 0.0f);
    EXPECT_EQ(get(SELF, idle_timer), 2.0f);
    EXPECT_EQ(log(), "choose 0 0; play 0");
}

TEST_F(SoldierLocomotionTest, VisualStepForcedOrDrawnAndTheStanceTimer) {
    // The late step is the real one: it walks the model's tracks for the frame's event bits. The
    // one track is of a test class whose event query notes "late" and raises no bit, so no sound
    // plays.
    constexpr u32 INST = S + 0x6000, ROOT = S + 0x6200, NODE = S + 0x6300, TRACK = S + 0x6400, TVT = S + 0x6500;
    // These blocks lie beyond the range SetUp clears.
    guest_fill(INST, 0, 0x200);
    guest_fill(ROOT, 0, aitem::size);
    guest_fill(NODE, 0, WORD_NODE_SIZE);
    guest_fill(TRACK, 0, aitem::size);
    set(INST, minst::root_layer, ROOT);
    set(ROOT, aitem::flags, aitem::FLAG_ACTIVE);
    set(INST + minst::tracks, ktree::root, NODE);
    // The tree node's word at +4 is its value, here the track the walk is to visit.
    wr32(NODE + 4, TRACK);
    set(TRACK, aitem::vtable, TVT);
    set(TRACK, aitem::flags, aitem::FLAG_ACTIVE);
    put_word(TVT + 0x10, FN + 0x700);
    register_double(FN + 0x700, [](CpuContext& c, u32) {
        g_log.push_back("late");
        c.v0() = 0;
    });
    set(SELF + soldier::model_component, mcomp::instance, INST);
    entry::soldier_forced_visuals.set(4u);
    // The argument's low byte is 1. The count goes from 4 to 5, so the higher bits of 0x101 add
    // nothing to it.
    gcall<entry::soldier_update_visuals>(ctx, SELF, 0x101u);
    EXPECT_EQ(entry::soldier_forced_visuals.get(), 5u);
    // The model gets the visual time step of 0.75, not the frame time of 0.5.
    EXPECT_EQ(rdf(SELF + ANIM_TIME), 0.75f);
    // The 2 is the z of the vector that slot 368 writes. The order counts too: turning, then
    // locomotion, then the late step.
    EXPECT_EQ(log(), "turn 2; locomotion; late") << "remote, not driven by a component";
    set(SELF, controllable::control_flags, controllable::LOCAL_CONTROL);
    gcall<entry::soldier_update_visuals>(ctx, SELF, 1u);
    EXPECT_EQ(log(), "late") << "a soldier steered here moves its own body";
    set(SELF, controllable::active_sequence_key, 3);
    set(SELF, controllable::control_flags, 0u);
    gcall<entry::soldier_update_visuals>(ctx, SELF, 1u);
    EXPECT_EQ(log(), "late") << "while a sequence plays";

    set(SELF, stance_timer, 0.75f);
    gcall<entry::soldier_update_visuals>(ctx, SELF, 1u);
    EXPECT_EQ(get(SELF, stance_timer), 0.75f) << "only in the stance";
    set(SELF, state_flags, STANCE);
    gcall<entry::soldier_update_visuals>(ctx, SELF, 1u);
    // The stance timer runs on the frame time: 0.75 - 0.5 = 0.25. The visual step of 0.75 would
    // have brought it to 0 already.
    EXPECT_EQ(get(SELF, stance_timer), 0.25f);
    gcall<entry::soldier_update_visuals>(ctx, SELF, 1u);
    // Three calls since the last read. The third takes the timer from 0.25 to -0.25, and the
    // stance call follows that call's late step. The sequence key is still set, so there is no
    // turning or locomotion.
    EXPECT_EQ(log(), "late; late; late; stance 0");
    gcall<entry::soldier_update_visuals>(ctx, SELF, 1u);
    EXPECT_EQ(log(), "late") << "run out: no second call";
}

// Follows one local soldier through a new target, the same one again, a second one, a return to
// the first and no target, then a remote soldier for contrast. Flags and cool-down are reset
// between steps so that each check shows what that call did.
TEST_F(SoldierLocomotionTest, TargetSetterRemembersEachTargetOnce) {
    const u32 list = SELF + controllable::target_history;
    set(SELF, controllable::control_flags, controllable::LOCAL_CONTROL);
    gcall<entry::soldier_set_target>(ctx, SELF, 12u);
    EXPECT_EQ(state(), 1u << 20);
    EXPECT_EQ(get(SELF, target_cooldown), 3.0f);
    EXPECT_EQ(get(SELF, interaction_id), 12u);
    set(SELF, state_flags, 0u);
    set(SELF, target_cooldown, 0.0f);
    gcall<entry::soldier_set_target>(ctx, SELF, 12u);
    EXPECT_EQ(state(), 0u) << "the same target: no change";
    gcall<entry::soldier_set_target>(ctx, SELF, 13u);
    // Going back to 12 is a change of target, yet 12 is already in the list and must not be added
    // again.
    gcall<entry::soldier_set_target>(ctx, SELF, 12u);
    std::vector<u32> seen;
    // The limit of 8 ends the walk even if the links form a loop.
    for (u32 n = get(list, idlist::head); n != 0 && seen.size() < 8; n = get(n, idlist_node::next))
        seen.push_back(get(n, idlist_node::value));
    EXPECT_EQ(seen, (std::vector<u32>{12, 13}));
    // The tail is checked apart from the forward walk, which does not read it: new targets go in
    // at the end.
    EXPECT_EQ(get(get(list, idlist::tail), idlist_node::value), 13u);
    set(SELF, target_cooldown, 0.0f);
    set(SELF, state_flags, 0u);
    gcall<entry::soldier_set_target>(ctx, SELF, 999u);
    // Dropping the target is still a change, so bit 20 goes up although no cool-down starts.
    EXPECT_EQ(state(), 1u << 20);
    EXPECT_EQ(get(SELF, target_cooldown), 0.0f) << "no target: no cool-down";
    set(OTHER, controllable::control_flags, 0u);
    gcall<entry::soldier_set_target>(ctx, OTHER, 11u);
    EXPECT_EQ(get(OTHER + controllable::target_history, idlist::head), 0u) << "a remote soldier keeps no list";
    EXPECT_EQ(get(OTHER, target_cooldown), 0.0f);
}

TEST_F(SoldierLocomotionTest, MutualOnlyWhenTheTargetAimsBack) {
    id_table_init(ctx, entry::member_table, 3);
    // Files the soldiers under ids 11, 12 and 13; the case that aims at 14 thus finds no member.
    for (u32 s : {SELF, OTHER, THIRD}) id_table_push(ctx, entry::member_table, s, get(s, object_id));
    struct Case {
        const char* what;
        u32 mine, theirs;
        float their_level;
        u32 want;
    };
    // In the row "itself" soldier 11 aims at 11, so its target does aim back at it; the answer is
    // 0 only because a soldier does not count as its own partner. In the last row a comparison of
    // NaN with 0 is false, so the target is not taken to be down.
    const Case cases[] = {
        {"aimed at each other", 12, 11, 1.0f, 1}, {"no target", 999, 11, 1.0f, 0},
        {"itself", 11, 11, 1.0f, 0},             {"the target aims at a third", 12, 13, 1.0f, 0},
        {"the target is down", 12, 11, 0.0f, 0}, {"the target is no member", 14, 11, 1.0f, 0},
        {"a level that is not a number is not at or below 0", 12, 11, std::nanf(""), 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(SELF, controllable::id96, k.mine);
        set(OTHER, controllable::id96, k.theirs);
        wrf(OTHER + MODEL_AT + 40, k.their_level);
        EXPECT_EQ(gcall<entry::entity_mutual_target>(ctx, SELF), k.want);
    }
}

TEST_F(SoldierLocomotionTest, RiddenVehicleIsFoundAndTheTableIsLetGo) {
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle, as the start-up makes it
    const u32 table = entry::vehicle_state_table;
    // Two vehicles of the soldiers' class shape: the second carries soldier 11.
    wr32(OTHER + 784, 13u);
    // The word at +784 is the rider's id. OTHER carries 13 and THIRD carries 11, which is SELF, so
    // the search has to pass over OTHER.
    wr32(THIRD + 784, 11u);
    id_table_push(ctx, table, OTHER, 12u);
    EXPECT_EQ(gcall<entry::soldier_find_vehicle>(ctx, SELF), 0u);
    id_table_push(ctx, table, THIRD, 13u);
    EXPECT_EQ(gcall<entry::soldier_find_vehicle>(ctx, SELF), THIRD);
    // The search holds the table while it walks, and must let go even when it returns early with a
    // match.
    EXPECT_EQ(get(table, idtab::walks), 0u);
    set(table, idtab::walks, 1u);  // an outer walk: the inner one leaves the hold as it was
    EXPECT_EQ(gcall<entry::soldier_find_vehicle>(ctx, SELF), THIRD);
    EXPECT_EQ(get(table, idtab::walks), 1u);
    set(table, idtab::walks, 0u);
}
TEST_F(SoldierLocomotionTest, BoardingNeedsALiveOpenVehicleAndALivingSoldier) {
    gcall<entry::vehicle_base_static_init_ctor>(ctx);
    // SetUp left this memory zero, which reads as a registry without entries.
    entry::current_model_registry.set(S + 0x3C00);  // an empty registry: the seat's clip is unknown
    id_table_push(ctx, entry::vehicle_state_table, OTHER, 12u);
    wrf(SELF + MODEL_AT + mobj::level.offset, 5.0f);
    struct Case {
        const char* what;
        u32 id, flags;
        float health;
        bool seated;
    };
    // Bit 0 of the flags closes a vehicle: 1 is refused, while 2 leaves the bit clear and the
    // soldier gets in. Id 40 is not in the table, where the one vehicle is filed under 12.
    const Case cases[] = {{"no such vehicle", 40, 0, 5.0f, false},
                          {"a closed vehicle", 12, 1, 5.0f, false},
                          {"a dead soldier", 12, 0, 0.0f, false},
                          {"aboard", 12, 2, 5.0f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(SELF, seat, 0xABCDu);
        wr32(OTHER + 1164, k.flags);
        wrf(SELF + MODEL_AT + mobj::level.offset, k.health);
        // The seat holds 0xABCD before each call, so a 0 afterwards shows that a refusal clears
        // the seat and does not merely leave it as it was.
        gcall<entry::soldier_board_vehicle>(ctx, SELF, k.id);
        if (k.seated)
            EXPECT_EQ(get(SELF, seat), 0x381B5229u) << "the default seat of a vehicle without a definition";
        else
            EXPECT_EQ(get(SELF, seat), 0u);
    }
}

TEST_F(SoldierLocomotionTest, HeldItemSoundsAtTheGivenRecordOnlyWhenHeld) {
    constexpr u32 ITEM = S + 0x3800, RECORD = S + 0x3900;
    // Static because the double captures nothing. A static keeps its value between runs of the
    // test, hence the assignment that follows.
    static u32 s_item = 0;
    s_item = 0;
    put_word(VT + 468, FN + 0x600);
    register_double(FN + 0x600, [](CpuContext& c, u32) { c.v0() = s_item; });
    // The item is the soldier's; its sound is played for real and read back from the voices.
    played_sounds::start(ctx, S + 0x3A00, S + 0x3A80, {77u});
    image_table_put(entry::weapon_voice_reserve_local.addr, {6u, 3u});
    set(ITEM, weapon::carrier, SELF);
    vec3_put(RECORD, Vec3{-1.0f, 2.5f, 8.0f});
    entry::soldier_item_sound_level.set(0.75f);
    gcall<entry::soldier_play_item_sound>(ctx, SELF, RECORD);
    EXPECT_TRUE(played_sounds::take(ctx).empty()) << "nothing held";
    s_item = ITEM;
    // The item's word at +204 names its sound, and 77 is the id the sound support was started
    // with.
    wr32(ITEM + 204, 77u);
    gcall<entry::soldier_play_item_sound>(ctx, SELF, RECORD);
    const auto played = played_sounds::take(ctx);
    // Stops the test here if nothing played, since the checks below read the first entry.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].id, 77u);
    EXPECT_TRUE(played[0].placed);
    EXPECT_EQ((std::vector<float>{played[0].at.x, played[0].at.y, played[0].at.z}), (std::vector<float>{-1.0f, 2.5f, 8.0f}))
        << "at the given record";
    EXPECT_TRUE(played[0].released) << "no handle word";
    // The sound level set above arrives unchanged as the volume.
    EXPECT_EQ(played[0].volume, 0.75f);
}
}  // namespace
}  // namespace entities_soldier_locomotion_unit_test
