// The game type 4 manager: construction with its capacity and instance list, teardown, start,
// the count step and the repeating timer under the mode flags.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/rules/entries.h"
#include "game/math/dlist.h"
#include "game/session/messages/entries.h"
#include "tests/logic/logic_fixture.h"

namespace logic_game_type4_manager_unit_test {
namespace {
using namespace logic_test;

constexpr u32 MANAGERS = 0x09A00000u;  // managers, 0x100 apart
constexpr u32 CTRL = 0x09A01000u;      // Controllers, 0x200 apart
// Byte offsets of the words this manager keeps past the shared manager fields. TIMER holds a float
// and the tests write it through Field, while CAPACITY and ARRAY are read as plain words.
constexpr u32 TIMER = 220, CAPACITY = 224, ARRAY = 228;

// Each test starts with one registered controller that owns RECV, an empty member table and an
// empty instance list. Managers are made by the tests themselves, since the constructor reads the
// count limit at that moment.
class GameType4Test : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        id_table_init(ctx, entry::type800c_objects_by_id, 2);
        id_table_init(ctx, entry::member_table, 2);
        // With a step of 0.5 and a period of 2.0 the timer needs four steps from zero. Both values
        // and their sums are exact in a float, so the tests can compare with EXPECT_EQ.
        entry::game_delta.set(0.5f);
        entry::game_type4_period.set(2.0f);
        entry::mode_flags.set(2);
        own_ = controller(0, 41, 1);
        set(RECV, logic_receiver::owner, own_);
        gcall<entry::session_count_limit_set>(ctx, 6u);
        // A first argument of 1 sets the instance list up, and 0 runs the finaliser. This has to
        // come before any make(), because the constructor links the manager into that list.
        gcall<entry::game_type4_statics>(ctx, 1u, 0xFFFFu);
    }
    // Slot i is cleared before it is filled, so each live controller needs its own i. With groups
    // left at 0 the controller cannot let the timer wrap.
    u32 controller(u32 i, u32 id, u32 side, u32 groups = 0) {
        const u32 c = CTRL + 0x200 * i;
        for (u32 off = 0; off < 0x200; off += 4) put_word(c + off, 0);
        put_word(c + 4, id);
        set(c, team_commander::team, side);
        set(c, team_commander::squad_count, groups);
        id_table_push(ctx, entry::type800c_objects_by_id, c, id);
        return c;
    }
    u32 make(u32 i) {
        const u32 m = MANAGERS + 0x100 * i;
        // The fill makes the zero checks meaningful: a timer, array or attached word that reads 0
        // was written by the constructor.
        for (u32 off = 0; off < 0x100; off += 4) put_word(m + off, 0xA5A5A5A5u);
        gcall<entry::game_type4_manager_ctor>(ctx, m);
        return m;
    }
    std::vector<u32> instances() {
        std::vector<u32> out;
        for (u32 n = get(u32{entry::game_type4_instances}, dlist::head); n != 0; n = get(n, dlist_node::next))
            out.push_back(get(n, dlist_node::value));
        return out;
    }
    u32 own_ = 0;
};

TEST_F(GameType4Test, ConstructionCapacityAndTheInstanceList) {
    const u32 a = make(0);
    EXPECT_EQ(get(a, manager::vtable), u32{entry::game_type4_manager_vtable});
    EXPECT_EQ(rdf(a + TIMER), 0.0f);
    EXPECT_EQ(rd32(a + CAPACITY), 6u);
    EXPECT_EQ(rd32(a + ARRAY), 0u);
    EXPECT_EQ(get(a, manager::attached), 0u);
    gcall<entry::session_count_limit_set>(ctx, 20u);
    const u32 b = make(1);
    EXPECT_EQ(rd32(b + CAPACITY), 16u) << "a limit above 16 is stored as 16";
    EXPECT_EQ(instances(), (std::vector<u32>{b, a})) << "the newer at the head";
    gcall<entry::game_type4_manager_dtor>(ctx, a);
    EXPECT_EQ(get(a, manager::vtable), u32{entry::manager_base_vtable});
    EXPECT_EQ(instances(), (std::vector<u32>{b}));
    // The guest memory is still there after the first teardown, so a second call is possible; it
    // must not take b's node with it.
    gcall<entry::game_type4_manager_dtor>(ctx, a);  // not listed any more: nothing changes
    EXPECT_EQ(instances(), (std::vector<u32>{b}));
    // The file's finaliser frees what is left and empties the list.
    gcall<entry::game_type4_statics>(ctx, 0u, 0xFFFFu);
    // b was never torn down, so its node is the one the finaliser has to remove.
    EXPECT_TRUE(instances().empty());
    EXPECT_EQ(get(u32{entry::game_type4_instances}, dlist::count), 0u);
}

TEST_F(GameType4Test, StartNeedsAnOwner) {
    const u32 m = make(0);
    gcall<entry::game_type4_manager_start>(ctx, m, 0u);
    EXPECT_EQ(get(m, manager::attached), 0u);
    gcall<entry::game_type4_manager_start>(ctx, m, u32{RECV});
    EXPECT_EQ(get(m, manager::attached), 1u);
    EXPECT_EQ(get(m, manager::mode_mask), 2u);
    // The commander comes from the receiver's owner, which SetUp stored in RECV.
    EXPECT_EQ(get(m, manager::commander), own_);
}

TEST_F(GameType4Test, TheStepsWaitForModeFlagTwo) {
    const u32 m = make(0);
    gcall<entry::game_type4_manager_start>(ctx, m, u32{RECV});
    // Flag 2 comes last, so the earlier rounds show an untouched manager. The count of 7 is a
    // marker that a recount would replace, and 1.0 + 0.5 stays below the period, so the timer step
    // returns 0 in every round.
    for (const u32 flags : {0u, 1u, 4u, 8u, 2u}) {
        SCOPED_TRACE(flags);
        entry::mode_flags.set(flags);
        set(m, manager::available_count, 7u);
        set(m, Field<float, TIMER>{}, 1.0f);
        gcall<entry::game_type4_manager_count_step>(ctx, m);
        EXPECT_EQ(gcall<entry::game_type4_manager_timer_step>(ctx, m), 0u);
        EXPECT_EQ(get(m, manager::available_count), flags == 2 ? 0u : 7u) << "recounted over an empty member table";
        EXPECT_EQ(rdf(m + TIMER), flags == 2 ? 1.5f : 1.0f);
    }
}

TEST_F(GameType4Test, TheTimerWrapsOnlyWithAGroupAndAnOpponent) {
    const u32 m = make(0);
    gcall<entry::game_type4_manager_start>(ctx, m, u32{RECV});
    ASSERT_EQ(get(m, manager::opponent), 0u);
    // Six steps of 0.5 give 3.0, past the period of 2.0, yet each returns 0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gcall<entry::game_type4_manager_timer_step>(ctx, m), 0u);
    EXPECT_EQ(rdf(m + TIMER), 3.0f) << "no group, no opponent: it grows past the period";
    set(own_, team_commander::squad_count, 1u);
    EXPECT_EQ(gcall<entry::game_type4_manager_timer_step>(ctx, m), 0u) << "still no opponent";
    set(m, manager::opponent, controller(1, 42, 0));
    // The timer went to 3.5 in the step before and reaches 4.0 here. It restarts at zero and the
    // excess over the period is dropped.
    EXPECT_EQ(gcall<entry::game_type4_manager_timer_step>(ctx, m), 1u);
    EXPECT_EQ(rdf(m + TIMER), 0.0f);
    // The period itself counts as reached.
    set(m, Field<float, TIMER>{}, 1.5f);
    // 1.5 + 0.5 is exactly 2.0, so this fails if the comparison becomes a strict one.
    EXPECT_EQ(gcall<entry::game_type4_manager_timer_step>(ctx, m), 1u);
    EXPECT_EQ(gcall<entry::game_type4_manager_timer_step>(ctx, m), 0u);
    EXPECT_EQ(rdf(m + TIMER), 0.5f);
    set(m, Field<float, TIMER>{}, 1.75f);
    // The elapsed test only looks at the timer. Group and opponent are both present, so 1.75 alone
    // holds it back; adding a step first would give 2.25 and a different answer.
    EXPECT_EQ(gcall<entry::game_type4_timer_elapsed>(ctx, m), 0u);
    EXPECT_EQ(rdf(m + TIMER), 1.75f);
}
}  // namespace
}  // namespace logic_game_type4_manager_unit_test
