// Side class lists: which classes a side offers, the even hand-out with random ties, giving a
// class back (also while the entity tree is locked), the hub's special-unit holders, the offer
// time getter, the file's statics and the round's console items.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"
#include "tests/flow/level_objects.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"

namespace flow_side_classes_unit_test {
namespace {

using namespace level_test;

namespace {
constexpr u32 CLASS_TYPE = 0x203E217Du, SELECTABLE = 0xB7C78ABBu;
constexpr u32 CLASS_SET_KEYS[] = {0xE5A5AA5Cu, 0xA82B802Cu, 0x6B29EBD8u, 0x46683D11u};

class SideClassesTest : public LevelObjects {
protected:
    // Class sets by side code: (class key, property word) pairs.
    std::vector<std::pair<u32, std::vector<std::pair<u32, u32>>>> sets_;
    void SetUp() override {
        LevelObjects::SetUp();
        use_real_heap();
        side_code(0, 0);
        side_code(1, 1);
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        side_file_static_init(ctx, 0);
    }
    // The side's code in the image's team code table.
    void side_code(u32 side, u32 code) { image_table_put(entry::team_code_words + 4 * side, {code}); }
    // The class set of side code `code` with classes (key, property word): word 0 leaves the
    // selectable property out, 1 makes it false, 2 true.
    void class_set(u32 code, std::initializer_list<std::pair<u32, u32>> classes) { sets_.push_back({code, classes}); }
    // Loads the class sets into the registry: each set entry is the base its classes derive from.
    void load_classes() {
        u32 entries = 0;
        for (const auto& [code, classes] : sets_) entries += 1 + (u32)classes.size();
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_TYPE, entries);
        for (const auto& [code, classes] : sets_) {
            f.entry(CLASS_SET_KEYS[code], 0);
            for (const auto& [key, prop] : classes) {
                f.entry(key, prop != 0 ? 1 : 0, CLASS_SET_KEYS[code]);
                if (prop != 0) f.bool_prop(SELECTABLE, prop == 2);
            }
        }
        flow_registry::load(ctx, f);
    }
    u32 list(u32 side) { return entry::side_class_lists + dlist::size * side; }
    std::vector<std::pair<u32, u32>> uses(u32 side) {
        std::vector<std::pair<u32, u32>> out;
        for (u32 n = get(list(side), dlist::head); n != 0; n = get(n, dlist_node::next)) {
            const u32 u = get(n, dlist_node::value);
            out.push_back({rd32(u), rd32(u + 4)});
        }
        return out;
    }
    void set_count(u32 side, u32 index, u32 count) {
        u32 n = get(list(side), dlist::head);
        for (u32 i = 0; i < index; ++i) n = get(n, dlist_node::next);
        wr32(get(n, dlist_node::value) + 4, count);
    }
    void build_default() {
        class_set(0, {{0xA1, 2}, {0xA2, 2}, {0xA3, 2}});
        class_set(1, {{0xB1, 2}});
        load_classes();
        gcall<entry::side_class_lists_build>(ctx);
    }
    u32 pick(u32 team, u32 id) { return gcall<entry::side_class_pick>(ctx, team, id); }
    void release(u32 team, u32 id) { gcall<entry::side_class_release>(ctx, team, id); }
    u32 tree_value(u32 id) {
        const u32 node = tree_find(entry::entity_class_tree, id, LINKS_V4, false);
        return node != 0 ? rd32(node + 4) : 0u;
    }
};

using Uses = std::vector<std::pair<u32, u32>>;

TEST_F(SideClassesTest, BuildKeepsSelectableClassesAndUndoesItselfWhenASideHasNone) {
    class_set(0, {{0xA1, 2}, {0xA2, 1}, {0xA3, 0}, {0xA4, 2}});
    class_set(1, {{0xB1, 2}});
    load_classes();
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::side_class_lists_build>(ctx);
    EXPECT_EQ(entry::side_class_lists_ready.get(), 1u);
    EXPECT_EQ(uses(0), (Uses{{0xA1, 0}, {0xA4, 0}}));
    EXPECT_EQ(uses(1), (Uses{{0xB1, 0}}));
    gcall<entry::side_class_lists_build>(ctx);  // built once
    EXPECT_EQ(get(list(0), dlist::count), 2u);

    gcall<entry::side_class_lists_clear>(ctx);
    EXPECT_EQ(entry::side_class_lists_ready.get(), 0u);
    EXPECT_EQ(get(list(0), dlist::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);  // the class records and list nodes went back

    // Side 1 with a side code outside the four class sets finds no classes: nothing stays built.
    side_code(1, 4);
    gcall<entry::side_class_lists_build>(ctx);
    EXPECT_EQ(entry::side_class_lists_ready.get(), 0u);
    EXPECT_EQ(get(list(0), dlist::count), 0u);
    EXPECT_EQ(get(list(1), dlist::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(SideClassesTest, PickHandsOutTheLeastUsedClassWithRandomTies) {
    EXPECT_EQ(pick(0, 5), 0u);  // not built yet
    build_default();
    set_count(0, 0, 2);
    set_count(0, 1, 1);
    set_count(0, 2, 1);
    for (u32 seed : {0x12345678u, 0x9ABCDEF1u}) {
        set_count(0, 1, 1);
        set_count(0, 2, 1);
        put_words(entry::rng_main, {seed, 7});
        const u32 copy = take(8);
        put_words(copy, {seed, 7});
        const u32 r = game_rng_below(copy, 2);
        const u32 want = r == 0 ? 0xA2 : 0xA3;
        EXPECT_EQ(pick(2, 40 + seed % 3), want) << seed;  // team 2 is on side 0
        EXPECT_EQ(rd32(entry::rng_main), rd32(copy));    // one step of the generator
        EXPECT_EQ(uses(0)[r + 1].second, 2u);
    }
    // A single least-used class still advances the generator.
    put_words(entry::rng_main, {1, 2});
    EXPECT_EQ(pick(1, 9), 0xB1u);
    EXPECT_NE(rd32(entry::rng_main), 1u);
    // A team code without a side gets nothing and changes nothing.
    EXPECT_EQ(pick(4, 10), 0u);
    EXPECT_EQ(uses(1), (Uses{{0xB1, 1}}));
}

TEST_F(SideClassesTest, TheTreeKeepsTheFirstClassOfAnEntity) {
    build_default();
    const u32 first = pick(0, 7);
    EXPECT_EQ(tree_value(7), first);
    set_count(0, 0, 5);
    set_count(0, 1, 5);
    set_count(0, 2, 5);
    set_count(0, first == 0xA1 ? 1 : 0, 0);  // the next pick goes to another class
    const u32 second = pick(0, 7);
    EXPECT_NE(second, first);
    EXPECT_EQ(tree_value(7), first);
    EXPECT_EQ(get(entry::entity_class_tree, ktree::count), 1);
}

TEST_F(SideClassesTest, ReleaseGivesTheClassBackAndQueuesWhileTheTreeIsLocked) {
    build_default();
    const u32 key = pick(1, 7);
    pick(1, 8);
    EXPECT_EQ(uses(1), (Uses{{key, 2}}));
    release(1, 99);  // not listed: no change
    EXPECT_EQ(uses(1), (Uses{{key, 2}}));
    release(1, 7);
    EXPECT_EQ(uses(1), (Uses{{key, 1}}));
    EXPECT_EQ(tree_value(7), 0u);

    set(entry::entity_class_tree, ktree::busy_word, 1u);
    release(1, 8);
    EXPECT_EQ(uses(1), (Uses{{key, 0}}));
    EXPECT_EQ(tree_value(8), key);
    EXPECT_EQ(get(entry::entity_class_tree, ktree::deferred_count), 1);
    EXPECT_EQ(rd32(get(entry::entity_class_tree, ktree::deferred)), 8u);
    EXPECT_EQ(pick(1, 11), key);  // a locked tree takes no new entity
    EXPECT_EQ(tree_value(11), 0u);

    // A team code without a side still takes the entity out of the tree.
    set(entry::entity_class_tree, ktree::busy_word, 0u);
    pick(0, 12);
    const Uses before = uses(0);
    release(4, 12);
    EXPECT_EQ(uses(0), before);
    EXPECT_EQ(tree_value(12), 0u);
}

TEST_F(SideClassesTest, QueuedRemovalsGrowPastTheFirstArray) {
    build_default();
    pick(1, 1);
    set(entry::entity_class_tree, ktree::busy_word, 1u);
    release(1, 1);  // the first queued id: an array sized for the one node
    const u32 first_array = get(entry::entity_class_tree, ktree::deferred);
    set(entry::entity_class_tree, ktree::busy_word, 0u);  // unlocked, the queue still waiting
    for (u32 id : {2u, 3u, 4u}) pick(1, id);
    set(entry::entity_class_tree, ktree::busy_word, 1u);
    for (u32 id : {2u, 3u, 4u}) release(1, id);
    const u32 array = get(entry::entity_class_tree, ktree::deferred);
    EXPECT_NE(array, first_array);
    ASSERT_EQ(get(entry::entity_class_tree, ktree::deferred_count), 4);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(array + 4 * i), i + 1);
}

constexpr u32 GRANTED = 5;  // a record's offer word once the grant has reported its unit

class HubUnitTest : public SideClassesTest {
protected:
    void SetUp() override {
        SideClassesTest::SetUp();
        side_bytes(1);
        entry::hub_active.set(1);
        entry::local_player_count.set(2);
        entry::global_mode_word.set(0);
        put_words(entry::team_special_holder, {999, 999});
        side_count(1, 2);
    }
    // The hub's per-side bytes, which the team's byte property reads outside a battle.
    void side_bytes(u32 v) {
        set(entry::hub_flags, hub_fl::side0_byte, static_cast<u8>(v));
        set(entry::hub_flags, hub_fl::side1_byte, static_cast<u8>(v));
    }
    // The records are of entities that control nothing (999): the real grant finds no soldier to
    // spawn and reports the unit, which leaves the offer word at GRANTED.
    u32 record(u32 id, u32 team, u32 kind = 3, u32 offer = 0) {
        const u32 p = object(id, 0x120, {});
        wr32(p + 60, 999);
        wr32(p + 148, team);
        wr32(p + 236, kind);
        wr32(p + 272, offer);
        return p;
    }
    // The session's objects: `n` of them on `team`'s side, as the real count walks them.
    void side_count(u32 team, u32 n) {
        std::vector<u32> objs;
        for (u32 i = 0; i < n; ++i) {
            const u32 o = object(500 + 10 * team + i, 0x40, {});
            wr32(o + 32, team);
            objs.push_back(o);
        }
        table(entry::global_id_table, objs);
    }
};

TEST_F(HubUnitTest, AssignMakesTheEntityItsTeamsHolder) {
    const u32 holder = record(20, 1, 3, 5), weak_holder = record(21, 1, 3, 0);
    table(entry::player_table_e, {holder, weak_holder});
    struct Case {
        u8 hub;
        u32 property, players, count, team, current;
        bool granted;
    };
    for (const Case& c : {Case{0, 1, 2, 2, 1, 999, false}, Case{1, 0, 2, 2, 1, 999, false},
                          Case{1, 1, 1, 2, 1, 20, true}, Case{1, 1, 2, 1, 1, 20, true},
                          Case{1, 1, 2, 2, 1, 20, false}, Case{1, 1, 2, 2, 1, 30, false},
                          Case{1, 1, 2, 2, 1, 21, true}, Case{1, 1, 2, 2, 1, 999, true},
                          Case{1, 1, 1, 2, 2, 999, false}}) {
        entry::hub_active.set(c.hub);
        side_bytes(c.property);
        entry::local_player_count.set((i32)c.players);
        side_count(c.team, c.count);
        const u32 p = record(30, c.team);
        put_words(entry::team_special_holder, {999, c.current});
        gcall<entry::hub_special_unit_assign>(ctx, p);
        SCOPED_TRACE(testing::Message() << int(c.hub) << c.property << c.players << c.count << c.team << " " << c.current);
        EXPECT_EQ(rd32(p + 272), c.granted ? GRANTED : 0u);
        if (c.team < 2) {
            EXPECT_EQ(rd32(entry::team_special_holder + 4), c.granted ? 30u : c.current);
        }
        EXPECT_EQ(rd32(entry::team_special_holder), 999u);
    }
}

TEST_F(HubUnitTest, ReleasePassesTheUnitToAnotherEntityOfTheKind) {
    const u32 leaving = record(20, 0, 3, 5), other_kind = record(21, 0, 2), next = record(22, 0);
    table(entry::player_table_e, {leaving, other_kind, next});
    put_words(entry::team_special_holder, {20, 999});
    side_count(0, 2);
    gcall<entry::hub_special_unit_release>(ctx, leaving);
    EXPECT_EQ(rd32(leaving + 272), 0u) << "the leaving record's offer is cleared";
    EXPECT_EQ(rd32(next + 272), GRANTED);
    EXPECT_EQ(rd32(other_kind + 272), 0u);
    EXPECT_EQ(rd32(entry::team_special_holder), 22u);
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
    EXPECT_EQ(get(entry::global_id_table, idtab::walks), 0u) << "the count let go of the table";

    // Not the holder, or too few on the side: only the clear.
    for (u32 count : {2u, 1u}) {
        wr32(next + 272, 0);
        side_count(0, count);
        put_words(entry::team_special_holder, {count == 2 ? 21u : 20u, 999});
        gcall<entry::hub_special_unit_release>(ctx, leaving);
        EXPECT_EQ(rd32(next + 272), 0u) << count;
        EXPECT_EQ(rd32(other_kind + 272), 0u) << count;
    }
}

TEST_F(SideClassesTest, SmallServices) {
    gcall<entry::special_unit_prefer>(ctx, 42u);
    EXPECT_EQ(entry::special_unit_preferred.get(), 42u);
    put_words(entry::special_unit_offer_left, {f2u(3.5f), f2u(-1.0f)});
    wrf(entry::special_unit_offer_left + 8, 77.0f);  // the word after the two sides
    struct Case {
        u32 index;
        float want;
    };
    for (const Case& c : {Case{0, 3.5f}, Case{1, -1.0f}, Case{2, 0.0f}, Case{0xFFFFFFFFu, 0.0f}}) {
        ctx.setf(0, 9.0f);
        gcall<entry::side_float_get>(ctx, c.index);
        EXPECT_FLOAT_EQ(ctx.getf(0), c.want) << c.index;
    }
}

TEST_F(SideClassesTest, StaticsBuildTheColoursAndTearDownTheLists) {
    entry::side_colour_factor.set(0.5f);
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    side_file_static_init(ctx, 0);
    EXPECT_FLOAT_EQ(rdf(entry::side_colour_a + 4), 54.0f);
    EXPECT_FLOAT_EQ(rdf(entry::side_colour_b), 89.5f);
    EXPECT_FLOAT_EQ(rdf(entry::side_colour_c + 12), 127.5f);

    class_set(0, {{0xA1, 2}, {0xA2, 2}, {0xA3, 2}});
    class_set(1, {{0xB1, 2}});
    load_classes();
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::side_class_lists_build>(ctx);
    pick(0, 1);
    pick(0, 2);
    // The file's teardown gives back the tree nodes and the list nodes; the class records the
    // nodes pointed at are left to the end of the program.
    std::vector<u32> kept = before;
    for (u32 side = 0; side < 2; ++side)
        for (u32 n = get(list(side), dlist::head); n != 0; n = get(n, dlist_node::next)) kept.push_back(get(n, dlist_node::value));
    std::sort(kept.begin(), kept.end());
    ctx.a0() = 0;
    ctx.a1() = 0xFFFF;
    side_file_static_init(ctx, 0);
    EXPECT_EQ(heap_live_blocks(), kept);
    EXPECT_EQ(get(entry::entity_class_tree, ktree::root), 0u);
    EXPECT_EQ(get(list(0), dlist::count), 0u);
    EXPECT_EQ(get(list(1), dlist::count), 0u);
}

TEST_F(SideClassesTest, RegistersTheRoundsConsoleItems) {
    // The image's names (UTF-16) and help texts.
    const auto name16 = [](u32 at, const char* s) {
        for (u32 i = 0;; ++i) {
            wr16(at + 2 * i, (u8)s[i]);
            if (!s[i]) break;
        }
    };
    const auto text16 = [](u32 at) {
        std::string out;
        for (u32 i = 0; i < 64 && rd16(at + 2 * i) != 0; ++i) out.push_back((char)rd16(at + 2 * i));
        return out;
    };
    name16(entry::round_switch_won_name, "won");
    name16(entry::round_switch_a_name, "swa");
    name16(entry::round_switch_b_name, "swb");
    put_string(entry::round_switch_a_help, "help a");
    put_string(entry::round_switch_b_help, "help b");
    const std::pair<u32, const char*> command_names[] = {
        {entry::cmd_continue_confirmed_name, "c1"}, {entry::cmd_continue_wanted_name, "c2"}, {entry::cmd_continue_name, "c3"},
        {entry::cmd_side0_wins_name, "c4"},         {entry::cmd_side1_wins_name, "c5"},   {entry::cmd_objectives_neutral_name, "c6"}};
    for (const auto& [at, name] : command_names) name16(at, name);
    entry::console_variables.set(0);
    entry::console_commands.set(0);

    gcall<entry::session_commands_register>(ctx);

    struct Var {
        std::string name;
        u32 value;
        std::string help;
        bool locked;
        bool operator==(const Var&) const = default;
    };
    std::vector<Var> vars;  // in the console's name order
    for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) {
        EXPECT_EQ(get(v, cvar::kind), VAR_BOOL);
        vars.push_back({text16(get(v, cvar::name)), get(v, cvar::value), get(v, cvar::help) != 0 ? get_string(get(v, cvar::help)) : "",
                        get(v, cvar::locked) != 0});
    }
    EXPECT_EQ(vars, (std::vector<Var>{{"swa", entry::session_switch_a.addr, "help a", true},
                                      {"swb", entry::session_switch_b.addr, "help b", true},
                                      {"won", entry::local_team_won.addr, "", false}}));
    std::vector<std::pair<std::string, u32>> commands;  // in name order
    for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
        EXPECT_EQ(get(c, ccmd::kind), (u32)ARG_NONE);
        EXPECT_EQ(get(c, ccmd::transient), 1u);
        commands.push_back({text16(get(c, ccmd::name)), get(c, ccmd::handler)});
    }
    EXPECT_EQ(commands, (std::vector<std::pair<std::string, u32>>{
                            {"c1", guest_entry_address(entry::cmd_continue_confirmed)},
                            {"c2", guest_entry_address(entry::cmd_continue_wanted)},
                            {"c3", guest_entry_address(entry::cmd_continue)},
                            {"c4", guest_entry_address(entry::cmd_side0_wins)},
                            {"c5", guest_entry_address(entry::cmd_side1_wins)},
                            {"c6", guest_entry_address(entry::cmd_objectives_neutral)}}));
}
}  // namespace

}  // namespace
}  // namespace flow_side_classes_unit_test
