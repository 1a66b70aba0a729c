// The entity a player record spawns: made by its category while its definition stands, else
// taken over from the team's pick through the image's table of type ids; and the pilot a vehicle
// gets (no pilot for an unknown definition, the variant drawn only once). Soldiers, the pilot
// among them, are real soldier companions (tests/support/soldier_companion_world.h); the team's
// pick (companion creation for a team, tested with the team spawns) is a double naming the test
// objects: its real run makes new companions by the team's spawn flags, not these objects.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/companion/entries.h"
#include "game/session/messages/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/soldier_companion_world.h"

namespace players_companion_creation_unit_test {
namespace {
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u;
constexpr u32 OBJECTS = 0x09040000u;  // main base at +0x100
constexpr u32 OBJ_VT = 0x09050000u;
constexpr u32 ID_AT = 0x100;
constexpr u32 SOLDIER = 0x203E217Du;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}
u32 g_query = 0, g_pick = 0;

class CompanionCreation : public SoldierCompanionWorld {
protected:
    u32 next = 0;
    void SetUp() override {
        SoldierCompanionWorld::SetUp();
        soldier_companion_world();
        fatal_throw_install();
        g_log.clear();
        g_query = g_pick = 0;
        // The rest of the automatic players' start-up (the object model's part ran with the
        // companions' world).
        gcall<entry::objmgr_init>(ctx);
        // The soldier factory answers the companion's game-object part. The word 16 bytes before
        // that part's table is the image's (an offset of the class layout, not 0); the new
        // soldier's id is read from the part itself, whatever that word holds.
        put_word(entry::soldier_companion_object_vtable - 16, 0xFFFFFEB4u);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::auto_player_statics_ctor>(ctx);
        id_table_init(ctx, entry::vehicle_table, 2);
        put_words(OBJ_VT - 16, {ID_AT, 0x200});
        slot(REC_VT, 0x90, [](CpuContext& c, u32) { c.v0() = g_query; });
        slot(REC_VT, 0x94, [](CpuContext& c, u32) { c.v0() = 0; });
        slot(REC_VT, 0xA8, [](CpuContext& c, u32) { g_log.push_back("member " + str(c.a2())); });
        slot(REC_VT, 0x18, [](CpuContext&, u32) {});  // a main base takes its definition
        slot(OBJ_VT, 0x7C, [](CpuContext& c, u32) { g_log.push_back("activate " + str(rd32(c.a0() + ID_AT + 4))); });
        stand_in(entry::companion_create_for_team, [](CpuContext& c, u32) { c.v0() = g_pick; });
        // The vehicle's seat takes the pilot's id, then hears of its arrival with the flag.
        slot(OBJ_VT, 240, [](CpuContext&, u32) {});
        slot(OBJ_VT, 248, [](CpuContext& c, u32) { g_log.push_back("link " + str(c.a2())); });
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - REC_VT) + off, fn);
        put_word(vt + off, FN + (vt - REC_VT) + off);
    }
    u32 object(u32 id, u32 type = 0) {
        const u32 o = OBJECTS + 0x400 * next++;
        guest_fill(o, 0, 0x400);
        put_word(o, OBJ_VT);
        put_word(o + 4, id);
        wr16(o + 8, (u16)type);
        put_word(o + ID_AT, REC_VT);
        put_word(o + ID_AT + 4, id);
        return o;
    }
    // Whether `e` is a soldier companion made for the record (a new id, in tables J and P).
    static bool new_soldier(u32 e) {
        if (e == 0 || !is_soldier_companion(e + soldier_companion::OBJECT_AT)) return false;
        const u32 id = get(e + soldier_companion::OBJECT_AT, oroot::id);
        return id != 999u && id_table_find(entry::member_table, id, true, Flavour::id_vbase) == e &&
               id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase) == e;
    }
    u32 record(u32 category) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, prb::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        set(r, oroot::ref_category, category);
        return r;
    }
};

TEST_F(CompanionCreation, TheCategoryMakesTheEntity) {
    g_query = 1;
    struct Case {
        u32 category;
        bool made;
    };
    const Case cases[] = {
        {SOLDIER, true},
        {0, true},
        {0xCC9870F0u, false},  // a ground vehicle: none
        {0x12345678u, false},
    };
    u32 last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        const u32 e = gcall<entry::player_record_base_create_companion>(ctx, record(c.category));
        // A soldier is a new companion each time; the answer is the entity table's object.
        EXPECT_EQ(new_soldier(e), c.made);
        if (c.made) EXPECT_NE(e, last);
        else EXPECT_EQ(e, 0u);
        if (c.made) last = e;
        EXPECT_EQ(log(), "");
    }
    // The vehicles' companions (starfighter, walker, 0x801d vehicle) are built and run the whole
    // object model: their own tests cover them.
}

// Without a standing definition the team's pick is taken over; its type id selects a case of the
// image's table (27 words for 0x8004..0x801E), which may set the record's category.
TEST_F(CompanionCreation, TheTeamsPickThroughTheImagesTable) {
    using L = player_record_base_create_companion_label;
    std::vector<u32> table(27, (u32)L::at_08A0B27C);
    table[0] = (u32)L::at_08A0B394;  // 0x8004
    table[1] = (u32)L::at_08A0B3A4;  // 0x8005
    table[2] = (u32)L::at_08A0B3B0;
    table[3] = (u32)L::at_08A0B3BC;
    table[4] = (u32)L::at_08A0B3C8;
    table[5] = (u32)L::at_08A0B29C;  // 0x8009: a fresh soldier
    table[6] = (u32)L::at_08A0B39C;  // not a case of its own
    for (u32 i = 0; i < 27; ++i) image_table_put(entry::companion_type_jump_table + 4 * i, {table[i]});
    struct Case {
        u32 type, want_category;
        bool fresh;
    };
    const Case cases[] = {
        {0x8004, 0x05D04860u, false}, {0x8005, SOLDIER, false}, {0x8006, 0xD09A5036u, false}, {0x8007, 0x003634EAu, false},
        {0x8008, 0xCC9870F0u, false}, {0x8009, 0x11u, true},    {0x801E, 0x11u, false},      {0x8003, 0x11u, false},
        {0x801F, 0x11u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const u32 o = object(100 + next, c.type);
        id_table_insert(ctx, entry::entity_id_table, o, Flavour::id_vbase);
        g_pick = o;
        const u32 r = record(0x11);
        const u32 e = gcall<entry::player_record_base_create_companion>(ctx, r);
        if (c.fresh) EXPECT_TRUE(new_soldier(e)) << "a new soldier in place of the pick";
        else EXPECT_EQ(e, o);
        EXPECT_EQ(get(r, oroot::ref_category), c.want_category);
        log();
    }
    g_pick = object(200, 0x800A);
    EXPECT_THROW(gcall<entry::player_record_base_create_companion>(ctx, record(0x11)), FatalError) << "a label with no case";
    g_pick = 0;
    EXPECT_EQ(gcall<entry::player_record_base_create_companion>(ctx, record(0x11)), 0u);
}

// The pilot: the record's soldier definition (the vehicle's when it has none) must be registered;
// the new soldier takes the keys, the vehicle's team, the loadout, the variant and the words. The
// pilot is a real soldier companion. It takes its definition through slot 0x18 of its game-object
// table (the image's word there is not known; most likely the definition load,
// `soldier_companion_load_definition`) and is activated through slot 0x7C of its primary table:
// which routines sit there are not known, so test methods there note the definition's key and
// the soldier's id.
TEST_F(CompanionCreation, APilotForTheVehicle) {
    namespace sc = soldier_companion;
    flow_registry::RegistryFile f;
    f.start(1).type(SOLDIER, 1).entry(0xD1, 0);
    flow_registry::load(ctx, f);
    guest_fill(flow_registry::FILE_BUF, 0, (u32)f.b.size());
    constexpr u32 PILOT_FN = 0x09032000u;
    image_table_put(entry::soldier_companion_object_vtable + 0x18, {PILOT_FN});
    image_table_put(entry::soldier_companion_vtable + 0x7C, {PILOT_FN + 4});
    register_double(PILOT_FN, [](CpuContext& c, u32) { g_log.push_back("bound " + str(rd32(c.a1()))); });
    register_double(PILOT_FN + 4, [](CpuContext& c, u32) {
        const bool soldier = is_soldier_companion(c.a0() + sc::OBJECT_AT);
        g_log.push_back(std::string(soldier ? "activate " : "activate? ") + str(get(c.a0() + sc::OBJECT_AT, oroot::id)));
    });
    const u32 vehicle = object(60);
    id_table_insert(ctx, entry::vehicle_table, vehicle, Flavour::id_vbase);
    gcall<entry::object_team_set>(ctx, vehicle + ID_AT, 3u);  // the vehicle's team
    const u32 r = record(0x05D04860u);
    set(r, prb::crew_id, 999u);
    put_word(r + prb::loadout.offset, 0xAB);
    set(r, prb::entity_word104, 11);
    set(r, prb::entity_word108, 12);
    set(r, prb::link_value, 9u);
    const u32 soldiers = get(u32{entry::member_table}, idtab::count);
    // An unknown definition: no pilot, no soldier made.
    put_word(vehicle + 348, 0xD2);
    gcall<entry::player_record_base_make_pilot>(ctx, r, vehicle);
    EXPECT_EQ(get(r, prb::crew_id), 999u);
    EXPECT_EQ(get(r, prb::crew_key), 0xD2u) << "taken from the vehicle";
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(u32{entry::member_table}, idtab::count), soldiers);
    // The pilot made for the record: a new soldier companion of table J, named by the crew id.
    auto pilot = [&](const std::string& link) {
        gcall<entry::player_record_base_make_pilot>(ctx, r, vehicle);
        const u32 id = get(r, prb::crew_id);
        const u32 s = id_table_find(entry::member_table, id, true, Flavour::id_vbase);
        EXPECT_TRUE(new_soldier(s)) << "a new soldier companion, filed in tables J and P";
        EXPECT_EQ(log(), "bound 209, member 1, link " + link + ", activate " + str(id));
        if (s != 0) {
            EXPECT_EQ(get(s + soldier_companion::OBJECT_AT, tbase::team), 3u) << "the vehicle's team, a change from the new soldier's";
        }
        return s;
    };
    set(r, prb::crew_key, 0xD1u);
    const u32 soldier = pilot("1");
    ASSERT_NE(soldier, 0u);
    const u32 sb = soldier + sc::OBJECT_AT;
    EXPECT_EQ(rd32(soldier + 228), 0xABu) << "the loadout's first word";
    EXPECT_EQ(get(sb, oroot::ref_name), 0xD1u);
    EXPECT_EQ(get(sb, oroot::ref_category), SOLDIER);
    // Built as 0x2000 with the group bit 15 (the first soldier of the table has it): only bit 13 goes.
    EXPECT_EQ(rd32(soldier + 252), 0x8000u) << "bit 13 cleared, the group bit kept";
    EXPECT_EQ(rd32(soldier + 404), 9u) << "the variant already chosen";
    EXPECT_EQ(rd32(soldier + 104), 11u);
    EXPECT_EQ(rd32(soldier + 108), 12u);
    // An automatic record's pilot is linked with 0; a vehicle not in the table gets none.
    set(r, prb::flag_bits, prb::FLAG_AUTO);
    const u32 second = pilot("0");
    EXPECT_NE(second, soldier);
    EXPECT_EQ(rd32(second + 228), 0xABu);
    const u32 now = get(u32{entry::member_table}, idtab::count);
    gcall<entry::player_record_base_make_pilot>(ctx, r, object(62));
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(u32{entry::member_table}, idtab::count), now);
}
}  // namespace
}  // namespace players_companion_creation_unit_test
