// The side component status: the state word and what a lost or beaten side brings, the
// 16-bit mask that carries the standing flags, and the side part of the session record.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/entries.h"
#include "game/sides/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/records/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/events/entries.h"
#include "game/engine/keyed_tree.h"
#include "tests/events/events_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace late_side_status_unit_test {
namespace {
constexpr u32 REC = 0x09400000u;
constexpr u32 BEATEN_EVENT = 0xEF8E72B3u;

// The events module as the start leaves it, on a running session's host, with the beaten
// event's definition in the map (scoring no side points): a raised event waits in the queue.
class SideStatus : public events_test::EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        entry::session_server_flag.set(1);
        entry::session_state.set(2);
        entry::level_variant_b.set(0);
        entry::session_game_type.set(0);
        const u32 n = tree_add(ctx, entry::event_def_map, BEATEN_EVENT, DEF_NODE_SIZE, DEF_NODE_LEFT);
        wr8(n + 4 + evdef::entity_points, 1);
        wr16(n + 4 + evdef::side_points, 0x7FFF);
        reset_sides();
    }
    // The queued events as "hash side subject", oldest first.
    static std::vector<std::string> events() {
        std::vector<std::string> out;
        for (u32 e = get(entry::event_queue, pqueue::front); e != 0 && out.size() < 20; e = get(e, qelem::next))
            out.push_back(std::to_string(get(e + qelem::event, gevent::hash)) + " " + std::to_string(get(e + qelem::event, gevent::side)) + " " +
                          std::to_string(get(e + qelem::event, gevent::second_id)));
        return out;
    }
    void reset_sides() {
        entry::level_variant_b.set(0);
        gcall<entry::gameplay_support_block_clear>(ctx);  // a level reset: the queue starts empty
        for (u32 s = 0; s < 3; ++s) {
            wr32(entry::side_status + 4 * s, 0);
            wr32(entry::side_level_min + 4 * s, 100);
        }
    }
    u32 state(u32 side) { return rd32(entry::side_status + 4 * side); }
    u32 level_min(u32 side) { return rd32(entry::side_level_min + 4 * side); }
    u8 flag(u32 i) { return rd8(entry::side_component_flags + i); }
};

// State 1 zeroes the side's lower level and the session option byte; state 2 raises the beaten
// event for the other side without an object; a side past the third is ignored.
TEST_F(SideStatus, StateWordsAndTheirFollowUps) {
    struct Case {
        const char* what;
        u32 value, side;
        u32 state_after, level_min_after;
        u8 option_after;
        std::string event;
    } cases[] = {
        {"lost", 1, 1, 1, 0, 0, ""},
        {"beaten", 2, 0, 2, 100, 1, std::to_string(BEATEN_EVENT) + " 1 999"},
        {"plain", 5, 2, 5, 100, 1, ""},
        {"no such side", 1, 3, 0, 100, 1, ""},
    };
    for (const Case& c : cases) {
        reset_sides();
        entry::option_switch_b.set(1);
        entry::side_component_mask.set(0xFFFF);  // the word after the three state words
        gcall<entry::side_state_set>(ctx, c.value, c.side);
        EXPECT_EQ(entry::side_component_mask.get(), 0xFFFFu) << c.what;
        const u32 s = c.side < 3 ? c.side : 0;
        EXPECT_EQ(state(s), c.state_after) << c.what;
        EXPECT_EQ(level_min(s), c.level_min_after) << c.what;
        EXPECT_EQ(entry::option_switch_b.get(), c.option_after) << c.what;
        const std::vector<std::string> queued = events();
        EXPECT_EQ(queued.empty() ? "" : queued.front(), c.event) << c.what;
        EXPECT_LE(queued.size(), 1u) << c.what;
        if (c.side >= 3) {
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(state(k), 0u) << c.what;
        }
    }
}

// The mask mirrors flags 0 to 15; applying one sets those sixteen flags and leaves the two it
// has no bits for as they stand.
TEST_F(SideStatus, MaskCarriesTheFirstSixteenFlags) {
    for (u32 i = 0; i < 18; ++i) wr8(entry::side_component_flags + i, 1);
    wr8(entry::side_component_flags + 3, 0);
    wr8(entry::side_component_flags + 16, 0);
    gcall<entry::side_mask_update>(ctx);
    EXPECT_EQ(gcall<entry::side_mask_get>(ctx), 0xFFF7u);
    gcall<entry::side_mask_apply>(ctx, 0x0005u);
    EXPECT_EQ(entry::side_component_mask.get(), 0x0005u);
    std::vector<u8> flags;
    for (u32 i = 0; i < 18; ++i) flags.push_back(flag(i));
    EXPECT_EQ(flags, (std::vector<u8>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// What one machine writes another takes over whole in game type 0; in any other game type the
// record changes nothing.
TEST_F(SideStatus, RecordRoundTripOnlyInGameTypeZero) {
    for (u32 i = 0; i < 18; ++i) wr8(entry::side_component_flags + i, 1);
    wr8(entry::side_component_flags + 9, 0);
    gcall<entry::side_mask_update>(ctx);
    for (u32 s = 0; s < 2; ++s) {
        wr32(entry::side_level_min + 4 * s, 10 + s);
        wr32(entry::side_presence_words + 4 * s, 20 + s);
        wr32(entry::side_status + 4 * s, 1 + s);
    }
    guest_fill(REC, 0, 64);
    gcall<entry::side_states_fill>(ctx, REC);
    std::vector<u32> written;
    for (u32 o = 24; o < 52; o += 4) written.push_back(rd32(REC + o));
    EXPECT_EQ(written, (std::vector<u32>{0xFDFF, 10, 11, 20, 21, 1, 2}));
    for (i32 type : {1, 0}) {
        for (u32 i = 0; i < 18; ++i) wr8(entry::side_component_flags + i, 1);
        entry::side_component_mask.set(0xFFFF);
        for (u32 s = 0; s < 2; ++s) {
            wr32(entry::side_level_min + 4 * s, 100);
            wr32(entry::side_presence_words + 4 * s, 100);
            wr32(entry::side_status + 4 * s, 0);
        }
        entry::session_game_type.set(type);
        gcall<entry::side_states_apply>(ctx, REC);
        const bool taken = type == 0;
        EXPECT_EQ(flag(9), taken ? 0 : 1) << type;
        EXPECT_EQ(entry::side_component_mask.get(), taken ? 0xFDFFu : 0xFFFFu) << type;
        EXPECT_EQ(level_min(1), taken ? 11u : 100u) << type;
        EXPECT_EQ(rd32(entry::side_presence_words), taken ? 20u : 100u) << type;
        EXPECT_EQ(state(1), taken ? 2u : 0u) << type;
    }
    EXPECT_EQ(gcall<entry::session_type_is_zero>(ctx), 1u);
}

// ---- Level start and end, losses, the console variables and the display's count ---------------
constexpr u32 COMPONENT = 0x09410000u, COMPONENT_VT = 0x09410100u, ENTITY = 0x09410200u;
constexpr u32 NAMES = 0x09420000u;
constexpr u32 BASE_AT = 0x40, COMPONENT_ID = 321, ENTITY_ID = 55;
constexpr u32 ANNOUNCE = 0xA0000000u;  // kind k's pair: ANNOUNCE + 2k, ANNOUNCE + 2k + 1

std::string standing() {
    std::string f;
    for (u32 i = 0; i < 18; ++i) f += rd8(entry::side_component_flags + i) != 0 ? '1' : '0';
    return f;
}

class SideLosses : public SideStatus {
protected:
    void SetUp() override {
        SideStatus::SetUp();
        use_real_heap();
        net_message_pool_open(8);
        entry::announcer_enabled.set(1);
        std::vector<u32> pairs;
        for (u32 k = 0; k < 9; ++k) pairs.insert(pairs.end(), {ANNOUNCE + 2 * k, ANNOUNCE + 2 * k + 1});
        image_table_put(entry::side_component_announce, pairs.data(), (u32)pairs.size());
        image_table_put(entry::side_vars_side.addr, {2u});
        wr32(COMPONENT, COMPONENT_VT);
        wr32(COMPONENT_VT - 16, BASE_AT);
        wr32(COMPONENT + BASE_AT + 4, COMPONENT_ID);
        gcall<entry::late_lists_create>(ctx);
        unmark();
    }
    // The kinds of the messages sent since the last call, newest first: a sent message goes back
    // to the head of the pool's free list and keeps its kind and id (so a report taken after an
    // announcement reuses the announcement's record and hides it).
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (u32 m = get(entry::net_msg_pool_record, netpool::free_head); m != 0 && out.size() < 8;
             m = get(m, netmsg::route)) {
            if (get(m, netmsg::kind) == 0) break;
            out.push_back(std::to_string(get(m, netmsg::kind)) + "/" + std::to_string(get(m, netmsg::id)));
        }
        unmark();
        return out;
    }
    void unmark() {
        for (u32 m = get(entry::net_msg_pool_record, netpool::free_head), n = 0; m != 0 && n < 8; m = get(m, netmsg::route), ++n)
            set(m, netmsg::kind, u16{0});
    }
    void lose(u32 team, u32 kind, bool with_entity, u32 entity_team = 0, u32 entity_flags = 0) {
        wr32(COMPONENT + 4, team);
        wr32(COMPONENT + 16, kind);
        guest_fill(ENTITY, 0, 0x100);
        wr32(ENTITY + 4, ENTITY_ID);
        wr32(ENTITY + 132, entity_team);
        wr32(ENTITY + 140, entity_flags);
        gcall<entry::side_component_destroyed>(ctx, COMPONENT, with_entity ? ENTITY : 0u);
    }
};

// One run of losses, each step starting where the one before left off. A side's first kind-1
// component only counts down; the second clears the flag, is announced (0x8D, the component's
// id) and reported for the entity (0x8020); kind 7 loses the side; kinds past the nine and
// teams of no side change nothing.
TEST_F(SideLosses, LossesClearFlagsAnnounceAndReport) {
    const std::string a = std::to_string(0x8D) + "/" + std::to_string(COMPONENT_ID);
    const std::string r = std::to_string(0x8020) + "/" + std::to_string(ENTITY_ID);
    struct Case {
        const char* what;
        u32 team, kind;
        bool entity;
        u32 entity_flags;
        const char* flags;
        u32 mask;
        std::vector<std::string> sent;
    } cases[] = {
        {"first kind 1 of side 0", 0, 1, true, 0, "111111111111111111", 0xFFFF, {}},
        {"second kind 1 of side 0", 2, 1, true, 0, "101111111111111111", 0xFFFD, {r}},
        {"kind 4 of side 1, no entity", 1, 4, false, 0, "101111111111101111", 0xDFFD, {a}},
        {"kind 0 of side 1, entity without reports", 3, 0, true, 2, "101111111011101111", 0xDDFD, {a}},
        {"kind 7 of side 1: only 16 flags travel", 1, 7, true, 0, "101111111011101101", 0xDDFD, {r}},
        {"kind 9 is no kind", 0, 9, true, 0, "101111111011101101", 0xDDFD, {}},
        {"team 4 is no side", 4, 2, true, 0, "101111111011101101", 0xDDFD, {}},
    };
    for (const Case& c : cases) {
        lose(c.team, c.kind, c.entity, 0, c.entity_flags);
        EXPECT_EQ(standing(), c.flags) << c.what;
        EXPECT_EQ(entry::side_component_mask.get(), c.mask) << c.what;
        EXPECT_EQ(sent(), c.sent) << c.what;
    }
    EXPECT_EQ(rd32(entry::side_kind1_left), 0u);
    EXPECT_EQ(rd32(entry::side_kind1_left + 4), 2u);
    EXPECT_EQ(state(1), 1u) << "kind 7 loses the side";
    EXPECT_EQ(level_min(1), 0u);
    EXPECT_EQ(state(0), 0u);
}

// The level start resets everything in every game type; in game type 0 it switches the status
// on. The level end empties the position cache and switches it off.
TEST_F(SideLosses, LevelStartResetsAndLevelEndSwitchesOff) {
    for (i32 type : {0, 3}) {
        entry::session_game_type.set(type);
        entry::side_status_enabled.set(0);
        lose(0, 5, false);
        gcall<entry::side_state_set>(ctx, 4u, 1u);
        gcall<entry::late_lists_create>(ctx);
        EXPECT_EQ(standing(), std::string(18, '1')) << type;
        EXPECT_EQ(entry::side_component_mask.get(), 0xFFFFu) << type;
        for (u32 s = 0; s < 3; ++s) {
            EXPECT_EQ(rd32(entry::side_kind1_left + 4 * s), 2u) << type;
            EXPECT_EQ(level_min(s), 100u) << type;
            EXPECT_EQ(rd32(entry::side_presence_words + 4 * s), 100u) << type;
            EXPECT_EQ(state(s), 0u) << type;
        }
        EXPECT_EQ(entry::side_status_enabled.get(), type == 0 ? 1u : 0u);
    }
    entry::session_game_type.set(0);
    const u32 cached = gcall<entry::id_tree_insert_vec3>(ctx, u32{entry::late_objects_tree}, 77u, 0u, 1u);
    ASSERT_NE(cached, 0u);
    gcall<entry::late_lists_destroy>(ctx);
    EXPECT_EQ(gcall<entry::object_pos_cache_find>(ctx, 77u), 0u);
    EXPECT_EQ(entry::side_status_enabled.get(), 0u);
    EXPECT_EQ(entry::side_vars_side.get(), 2u);
}

// The console shows the chosen side's values: its flags first, the other side's second. Showing
// the same side again changes nothing, side 2 takes every variable away, and outside game type 0
// nothing moves at all.
TEST_F(SideLosses, ConsoleVariablesFollowTheShownSide) {
    u32 at = NAMES;
    const auto name = [&at](const std::string& s) {
        const u32 n = at;
        for (size_t i = 0; i < s.size(); ++i) wr16(n + 2 * (u32)i, (u16)s[i]);
        wr16(n + 2 * (u32)s.size(), 0);
        at += 0x40;
        return n;
    };
    const u32 master = name("Sides.On"), own0 = name("Sides.Own0"), other8 = name("Sides.Other8");
    const u32 own_min = name("Sides.OwnMin"), other_state = name("Sides.OtherState");
    image_table_put(entry::side_vars_master_name.addr, {master});
    std::vector<u32> own(9, 0), other(9, 0), levels(6, 0);
    own[0] = own0;
    other[8] = other8;
    levels[0] = own_min;
    levels[5] = other_state;
    image_table_put(entry::side_vars_own_names, own.data(), 9);
    image_table_put(entry::side_vars_other_names, other.data(), 9);
    image_table_put(entry::side_vars_level_names, levels.data(), 6);
    const auto value_of = [this](u32 n) {
        const u32 v = console::find_variable(ctx, n);
        return v != 0 ? get(v, cvar::value) : 0u;
    };
    gcall<entry::side_vars_set_side>(ctx, 1u);
    EXPECT_EQ(value_of(master), entry::side_status_enabled.addr);
    EXPECT_EQ(value_of(own0), entry::side_component_flags + 9);
    EXPECT_EQ(value_of(other8), entry::side_component_flags + 8);
    EXPECT_EQ(value_of(own_min), entry::side_level_min + 4);
    EXPECT_EQ(value_of(other_state), entry::side_status + 0);
    gcall<entry::late_objects_a_register_console>(ctx);  // registered already: nothing added twice
    gcall<entry::side_vars_set_side>(ctx, 0u);
    EXPECT_EQ(value_of(own0), entry::side_component_flags + 0);
    EXPECT_EQ(value_of(other8), entry::side_component_flags + 17);
    entry::session_game_type.set(1);
    gcall<entry::side_vars_set_side>(ctx, 2u);
    EXPECT_EQ(entry::side_vars_side.get(), 0u) << "only game type 0 moves them";
    entry::session_game_type.set(0);
    gcall<entry::side_vars_set_side>(ctx, 2u);
    for (const u32 n : {master, own0, other8, own_min, other_state}) EXPECT_EQ(console::find_variable(ctx, n), 0u);
    gcall<entry::late_objects_a_register_console>(ctx);
    EXPECT_EQ(console::find_variable(ctx, master), 0u) << "no side shown: nothing to register";
}

// The display's count: the shown side's own block, every other argument the second block.
TEST_F(SideLosses, FlagsCountReadsTheShownSidesBlock) {
    lose(0, 3, false);
    lose(1, 0, false);
    lose(1, 6, false);
    for (const auto& c : {std::pair<u32, std::vector<u32>>{2, {7, 7, 8}}, {0, {8, 7, 7}}, {1, {7, 8, 7}}}) {
        entry::side_vars_side.set(c.first);
        std::vector<u32> got;
        for (u32 a = 0; a < 3; ++a) got.push_back(gcall<entry::side_flags_count>(ctx, a));
        EXPECT_EQ(got, c.second) << c.first;
    }
}
}  // namespace
}  // namespace late_side_status_unit_test
