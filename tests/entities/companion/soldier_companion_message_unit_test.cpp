// The soldier companion's message handler on a companion record in a test area: the kinds it
// handles itself (assignments, group, options with and without the game-type check, the
// configuration bits and selections, the effect kinds, the weapon-set result, the notify of
// kind 0x8092), what a null message and short payloads do, and the real root companion's
// handler for the rest (its transform record and its answers show it ran).
#include <bit>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/objects.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "tests/support/companion_shape.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_companion_message_unit_test {
namespace {
namespace sc = soldier_companion;

constexpr u32 C = 0x09600000u, MSG = 0x09601000u, PAY = 0x09601100u, WEAPONS = 0x09602000u;
constexpr u32 VT = 0x09603000u, SIM_VT = 0x09603100u, POS = 0x09603200u, D_POS = 0x09710000u;
constexpr u32 ROOT_VT = 0x09603400u, D_NOTHING = 0x09710100u;
constexpr u32 LIST = 0x09604000u, LIST_ID = 7300, OWN_ID = 4100;  // the member list that holds the companion
std::vector<std::string> g_log;

class SoldierCompanionMessage : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        guest_fill(C, 0, sc::size);
        // The companion's parts, their class methods doing nothing.
        for (const u32 t : {VT, SIM_VT, ROOT_VT})
            for (u32 off = 0; off < 0x100; off += 4) put_word(t + off, D_NOTHING);
        register_double(D_NOTHING, [](CpuContext& c, u32) { c.v0() = 0; });
        put_words(VT - 16, {sc::OBJECT_AT, sc::SIM_AT});
        put_word(SIM_VT - 12, sc::OBJECT_AT - sc::SIM_AT);
        put_word(C, VT);
        put_word(C + sc::SIM_AT, SIM_VT);
        put_word(C + sc::OBJECT_AT, ROOT_VT);
        put_word(C + 32, 999);
        for (const u32 off : {276u, 284u, 288u}) put_word(C + off, 999);
        guest_fill(WEAPONS, 0, 76);
        set(C, sc::weapon_set, WEAPONS);
        entry::session_game_type.set(0);
        // The companion in table J under its id, and a member of the list LIST.
        put_word(C + sc::OBJECT_AT + 4, OWN_ID);
        id_table_init(ctx, entry::member_table, 2);
        id_table_push(ctx, entry::member_table, C, OWN_ID);
        guest_fill(LIST, 0, 0x120);
        companion_shape::list_group(ctx, LIST, LIST_ID);
    }
    // A message of kind k whose payload holds `size` bytes: word +4 = w, the rest zero.
    u32 send(u32 kind, u32 size, u32 w = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 64);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::id, 999u);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        if (size >= 8) wr32(PAY + 4, w);
        return deliver();
    }
    u32 deliver() {
        g_log.clear();
        in_list();
        const u32 r = gcall<entry::soldier_companion_handle_message>(ctx, C, MSG);
        if (!still_in_list()) g_log.insert(g_log.begin(), "leave");
        return r;
    }
    // The companion as the only member of LIST, linked to it; and whether it still is.
    static void in_list() {
        wr32(LIST + member_list::ids, OWN_ID);
        set(LIST, member_list::count, 1u);
        companion_shape::link(C, LIST_ID);
    }
    static bool still_in_list() {
        return get(LIST, member_list::count) == 1u && rd32(LIST + member_list::ids) == OWN_ID &&
               rd32(C + companion_shape::LIST_ID) == LIST_ID && rd8(C + companion_shape::IN_LIST) == 1;
    }
};

TEST_F(SoldierCompanionMessage, AssignmentsGroupAndOptions) {
    EXPECT_EQ(gcall<entry::soldier_companion_handle_message>(ctx, C, 0u), 1u) << "no message";

    struct Case {
        const char* what;
        u32 kind, a, b, group;
        bool leaves;
    };
    const Case cases[] = {
        {"clearing unset assignments", 0x802D, 999, 999, 999, false},
        {"clearing a set one", 0x802D, 7, 999, 999, true},
        {"clearing the other", 0x802D, 999, 8, 999, true},
        {"out of no group", 0x8034, 999, 999, 999, false},
        {"out of a group", 0x8034, 999, 999, 5, true},
    };
    for (const Case& k : cases) {
        put_word(C + 284, k.a);
        put_word(C + 288, k.b);
        put_word(C + 276, k.group);
        wrf(C + 292, 3.0f);
        EXPECT_EQ(send(k.kind, 0), 1u) << k.what;
        EXPECT_EQ(g_log, k.leaves ? std::vector<std::string>{"leave"} : std::vector<std::string>{}) << k.what;
        if (k.kind == 0x802D) {
            EXPECT_EQ(rd32(C + 284), 999u) << k.what;
            EXPECT_EQ(rd32(C + 288), 999u) << k.what;
            EXPECT_EQ(rdf(C + 292), 0.0f) << k.what;
        } else {
            EXPECT_EQ(rd32(C + 276), 999u) << k.what;
        }
    }

    // Options: in game types 3 and 5 a changed word leaves the list first.
    struct Opt {
        i32 type;
        u32 kind, word156, bits;
        bool leaves;
    };
    const Opt opts[] = {{3, 0x803A, 5, 5, false}, {3, 0x803A, 4, 5, true}, {5, 0x803A, 4, 6, true},
                        {0, 0x803A, 4, 3, false}, {3, 0x803B, 4, 7, false}};
    for (const Opt& o : opts) {
        entry::session_game_type.set(o.type);
        put_word(C + 156, o.word156);
        EXPECT_EQ(send(o.kind, 8, o.bits), 1u);
        EXPECT_EQ(g_log, o.leaves ? std::vector<std::string>{"leave"} : std::vector<std::string>{}) << o.bits;
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd8(C + 460 + i), (o.bits >> i) & 1u) << o.bits << " bit " << i;
    }
}

TEST_F(SoldierCompanionMessage, ConfigurationEffectsWeaponsAndNotify) {
    // Bit field 0x3FF: bits 0-3, 7-11 and 14 set; the others of +252 stay as they were.
    for (const u32 before : {0u, 0xFFFFFFFFu}) {
        set(C, sc::config, before & ~0x4F8Fu);
        guest_fill(MSG, 0, 32);
        set(MSG, netmsg::kind, u16{0x8043});
        set(MSG, netmsg::size, 64u);
        set(MSG, netmsg::payload, PAY);
        guest_fill(PAY, 0, 64);
        wr32(PAY + 52, 0x3FF);
        wr8(PAY + 56, 11);
        wr8(PAY + 57, 6);
        wrf(PAY + 60, 2.5f);
        set(C, companion::flags, 0u);
        EXPECT_EQ(deliver(), 1u);
        EXPECT_EQ(get(C, sc::config), (before & ~0x4F8Fu) | 0x4F8Fu) << before;
        EXPECT_EQ(get(C, companion::flags) & companion::TRANSFORM_RECEIVED, companion::TRANSFORM_RECEIVED)
            << "the root companion records the transform too";
        EXPECT_EQ(rdf(C + 412), 2.5f);
        EXPECT_EQ(rd8(WEAPONS), 11u);
        EXPECT_EQ(rd8(WEAPONS + 1), 6u) << "past the six: selects none";
    }
    // The first selection may index on into the set's six further words (12 to 17) and stays
    // inside the set; only a byte that would reach past it is stored as 18, which selects none.
    // The second indexes the six alone.
    struct Selection {
        u8 first, second, want_first, want_second;
    };
    for (const Selection& k : {Selection{12, 5, 12, 5}, Selection{17, 0, 17, 0}, Selection{18, 7, 18, 6},
                               Selection{255, 255, 18, 6}}) {
        wr8(PAY + 56, k.first);
        wr8(PAY + 57, k.second);
        EXPECT_EQ(deliver(), 1u);
        EXPECT_EQ(rd8(WEAPONS), k.want_first) << u32{k.first};
        EXPECT_EQ(rd8(WEAPONS + 1), k.want_second) << u32{k.second};
    }
    // The effect kinds spread effects 0..3; the companion, alive in the companion table, is in
    // its own reach.
    gcall<entry::soldier_companion_statics_ctor>(ctx);
    put_word(SIM_VT + 20, D_POS);
    register_double(D_POS, [](CpuContext& c, u32) { c.v0() = POS; });
    set(C + sc::SIM_AT, Field<float, 40>{}, 10.0f);
    set(C + sc::OBJECT_AT, oroot::id, 77u);
    gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, C);
    for (const u32 k : {0x8087u, 0x8088u, 0x8089u, 0x808Au}) {
        const u32 i = k - 0x8087u;
        wrf(C + sc::effect_reach + 4 * i, 1.0f);
        EXPECT_EQ(send(k, 0), 1u);
        EXPECT_TRUE(g_log.empty()) << std::hex << k;
        EXPECT_EQ(get(C, sc::effects_on), 1u << i) << std::hex << k;
        EXPECT_EQ(get(C, sc::effect_source_id), 77u) << std::hex << k;
    }
    gcall<entry::soldier_companion_table_remove>(ctx, u32{entry::member_table}, C);
    gcall<entry::soldier_companion_statics_dtor>(ctx);
    put_word(SIM_VT + 20, D_NOTHING);
    // 0x809C: the root companion's answer (1), and the item list's with it (1 for its kinds).
    EXPECT_EQ(send(0x809C, 0), 1u);
    set(C, sc::weapon_set, 0u);
    EXPECT_EQ(send(0x809C, 0), 1u);
    EXPECT_EQ(send(0x8049, 8, 0x1234u), 1u);
    EXPECT_EQ(rd32(WEAPONS + 4), 0u) << "no item list";
    set(C, sc::weapon_set, WEAPONS);
    EXPECT_EQ(send(0x80BE, 0), 1u);
    // An announcement reaches the list: primary slot 0 gets a record of the item's key.
    EXPECT_EQ(send(0x8049, 8, 0x1234u), 1u);
    ASSERT_NE(rd32(WEAPONS + 4), 0u);
    EXPECT_EQ(rd32(rd32(WEAPONS + 4) + 4), 0x1234u);
    // The flight's start marks the companion; other kinds go to the root companion's handler,
    // which hands kind 57 to the logic node it has (none here) and answers 1.
    set(C, sc::config, 0u);
    EXPECT_EQ(send(0x8050, 8, 0x9A450832u), 1u);
    EXPECT_EQ(get(C, sc::config), 1u << 7);
    EXPECT_EQ(send(57, 0), 1u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SoldierCompanionMessage, ShortPayloadsChangeNothing) {
    struct Case {
        u32 kind, need;
        u32 want;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {0x802C, 12, 1, {}}, {0x8033, 8, 1, {}}, {0x803A, 8, 1, {}}, {0x803B, 8, 1, {}},
        {0x8043, 64, 1, {}}, {0x8050, 8, 1, {}}, {0x8092, 8, 1, {}},
    };
    entry::session_game_type.set(3);
    for (const Case& k : cases) {
        const u32 before_config = 0x1234u;
        set(C, sc::config, before_config);
        put_word(C + 156, 0);
        for (u32 i = 0; i < 3; ++i) wr8(C + 460 + i, 9);
        EXPECT_EQ(send(k.kind, k.need - 1, 0x9A450832u), k.want) << std::hex << k.kind;
        EXPECT_EQ(g_log, k.log) << std::hex << k.kind;
        EXPECT_EQ(get(C, sc::config), before_config) << std::hex << k.kind;
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd8(C + 460 + i), 9u) << std::hex << k.kind;
    }
    // Kind 0x8092 with a full payload: mode 2 notifies the object its id names (none here: no
    // notice), mode 3 does nothing at all.
    set(MSG, netmsg::id, 999u);
    EXPECT_EQ(send(0x8092, 8, 3), 1u);
    EXPECT_TRUE(g_log.empty());
}

// Message 0x802C names an owner: its current unit, when it is in the entities' table, alive and
// active, becomes the first assignment (with the payload's value), or the second when the owner
// commands; anything missing changes nothing.
TEST_F(SoldierCompanionMessage, AssignmentFromTheOwnersUnit) {
    constexpr u32 OWNER = 0x09604000u, OWNER_VT = 0x09604100u, UNIT = 0x09605000u, UNIT_VT = 0x09605200u,
                  UNIT_ROOT_VT = 0x09605300u, D_COMMANDS = 0x09710110u, D_ACTIVE = 0x09710120u;
    constexpr u32 UNIT_SIM = 0x40, UNIT_ROOT = 0xA0;
    static u32 commands, active;
    register_double(D_COMMANDS, [](CpuContext& c, u32) { c.v0() = commands; });
    register_double(D_ACTIVE, [](CpuContext& c, u32) { c.v0() = active; });
    gcall<entry::player_record_base_statics_ctor>(ctx);  // the owners' table
    id_table_init(ctx, entry::entity_id_table, 2);
    guest_fill(OWNER, 0, 0x100);
    put_word(OWNER, OWNER_VT);
    put_word(OWNER + 4, 77);  // its id
    put_word(OWNER_VT + 148, D_COMMANDS);
    id_table_insert(ctx, entry::all_objects_table, OWNER, Flavour::game);
    guest_fill(UNIT, 0, 0x100);
    put_words(UNIT_VT - 16, {UNIT_ROOT, UNIT_SIM});
    put_word(UNIT, UNIT_VT);
    put_word(UNIT + UNIT_ROOT, UNIT_ROOT_VT);
    put_word(UNIT_ROOT_VT + 60, D_ACTIVE);
    set(UNIT + UNIT_ROOT, oroot::id, 1234u);
    id_table_insert(ctx, entry::entity_id_table, UNIT, Flavour::id_vbase);

    struct Case {
        const char* what;
        u32 owner, unit;
        float health;
        u32 active, commands;
        u32 a, b;
        float value;
    };
    const Case cases[] = {
        {"an unknown owner", 78, 1234, 10.0f, 1, 0, 999, 999, 0.0f},
        {"an owner without a unit", 77, 999, 10.0f, 1, 0, 999, 999, 0.0f},
        {"a unit the table does not hold", 77, 1235, 10.0f, 1, 0, 999, 999, 0.0f},
        {"a dead unit", 77, 1234, 0.0f, 1, 0, 999, 999, 0.0f},
        {"an inactive unit", 77, 1234, 10.0f, 0, 0, 999, 999, 0.0f},
        {"the first assignment", 77, 1234, 10.0f, 1, 0, 1234, 999, 2.5f},
        {"a commanding owner's: the second", 77, 1234, 10.0f, 1, 1, 999, 1234, 0.0f},
    };
    for (const Case& k : cases) {
        put_word(C + 284, 999);
        put_word(C + 288, 999);
        wrf(C + 292, 0.0f);
        put_word(OWNER + 60, k.unit);
        set(UNIT + UNIT_SIM, simo::health, k.health);
        active = k.active;
        commands = k.commands;
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 64);
        set(MSG, netmsg::kind, u16{0x802C});
        set(MSG, netmsg::size, 12u);
        set(MSG, netmsg::payload, PAY);
        put_words(PAY, {0, k.owner, std::bit_cast<u32>(2.5f)});
        EXPECT_EQ(deliver(), 1u) << k.what;
        EXPECT_EQ(rd32(C + 284), k.a) << k.what;
        EXPECT_EQ(rd32(C + 288), k.b) << k.what;
        EXPECT_EQ(rdf(C + 292), k.value) << k.what;
        const bool assigned = k.a != 999 || k.b != 999;
        EXPECT_EQ(g_log, assigned ? std::vector<std::string>{"leave"} : std::vector<std::string>{}) << k.what;
    }
    id_table_destroy(ctx, entry::entity_id_table);
    gcall<entry::player_record_base_statics_dtor>(ctx);
}
}  // namespace
}  // namespace entities_soldier_companion_message_unit_test
