// A player record's definitions and loadouts, drawn from a name registry loaded through the real
// loader: the soldier draw of the second generator (refusals, an empty family, a stuck generator,
// the team lists of game type 4), the numbered variants, the weighted loadout of the session's
// value (all weights 0, a value without a weight), the loadout refresh with its bounded retries,
// and the team a definition names.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_exhaust.h"
#include "tests/support/image_table.h"

namespace players_definition_choice_unit_test {
namespace {
constexpr u32 SOLDIER = 0x203E217Du, LOADOUT = 0x1410F8A8u, FAMILY = 0xC058BFAFu;
constexpr u32 TEAM2_BASE = 0x6B2FF562u, TEAM3_BASE = 0x466E469Bu;
constexpr u32 MAY_DRAW = 0x9D51EC56u, NAMES_LOADOUT = 0x22F9E43Eu, TEAM_PROP = 0xBEEB1A1Cu, NONE = 0x05C2854Du;
constexpr u32 WEIGHT0 = 0x61BD3360u, WEIGHT2 = 0x61BE9049u;
// Soldiers: three of team 2 (the first refuses to be drawn), two refusing ones of team 3, a
// companion definition naming loadout L1 (team 1), one naming a missing loadout, one naming none
// (team 5), and one with three numbered variants.
constexpr u32 REFUSER = 0x100, PICK_A = 0x108, PICK_B = 0x110, REFUSER_3A = 0x118, REFUSER_3B = 0x120;
constexpr u32 NAMED = 0x200, MISSING = 0x210, PLAIN = 0x208, VARIANTS = 0x300;
constexpr u32 GROUP = 0x10, L1 = 0x20, L2 = 0x28;
constexpr u32 CLASS_SET0 = 0xE5A5AA5Cu, CLASS_SET1 = 0xA82B802Cu, SELECTABLE = 0xB7C78ABBu, SIDE0_CLASS = 0x400, SIDE1_CLASS = 0x408;
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u, FN_VISIT_END = 0x09032000u;
constexpr u32 COMP = 0x09040000u, COMP_VT = 0x09041000u, COMP_BASE = 0x100;
constexpr u32 SHADOW = 0x09050000u;  // the test's own copy of a generator state
constexpr float DRAW_SCALE = 4.656613e-10f;  // the image's scale of a draw to the unit interval (2^-31)

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}
u32 g_query_a = 0, g_query_b = 0;

class DefinitionChoice : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        record_startup::auto_players(ctx);
        load_registry();
        // The numbered names: the engine's outer format and the variants' own (the image's texts).
        format_tables::put();
        put_string(entry::numbered_name_format, "%s%d%d");
        put_string(entry::variant_name_format, "v");
        register_double(FN_VISIT_END, [](CpuContext&, u32) {});
        image_table_put(entry::variant_visitor_vtable, {guest_entry_address(entry::variant_visitor_dtor), guest_entry_address(entry::variant_visitor_delete),
                                                       guest_entry_address(entry::variant_visitor_clear),
                                                       guest_entry_address(entry::variant_visitor_collect), FN_VISIT_END});
        entry::loadout_draw_scale.set(DRAW_SCALE);
        // The record's test class.
        slot(0x88, [](CpuContext&, u32) { g_log.push_back("default team"); });
        slot(0x90, [](CpuContext& c, u32) { c.v0() = g_query_a; });
        slot(0x94, [](CpuContext& c, u32) { c.v0() = g_query_b; });
        slot(0x9C, [](CpuContext& c, u32) { g_log.push_back("team " + str(c.a1())); });
        put_word(COMP_VT - 16, COMP_BASE);
        put_word(COMP, COMP_VT);
        set(COMP + COMP_BASE, oroot::ref_category, SOLDIER);
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(REC_VT + off, FN + off);
    }
    u32 hash(const char* name) {
        put_string(0x09060000u, name);
        return gcall<entry::hash_path>(ctx, 0x09060000u);
    }
    void load_registry() {
        flow_registry::RegistryFile f;
        f.start(2);
        f.type(SOLDIER, 15).entry(TEAM2_BASE, 0).entry(TEAM3_BASE, 0);
        // The class sets of side codes 0 and 1, one selectable class each.
        f.entry(CLASS_SET0, 0).entry(SIDE0_CLASS, 1, CLASS_SET0).bool_prop(SELECTABLE, true);
        f.entry(CLASS_SET1, 0).entry(SIDE1_CLASS, 1, CLASS_SET1).bool_prop(SELECTABLE, true);
        f.entry(REFUSER, 1, TEAM2_BASE).bool_prop(MAY_DRAW, false);
        f.entry(PICK_A, 1, TEAM2_BASE).int_prop(TEAM_PROP, 5);
        f.entry(PICK_B, 1, TEAM2_BASE).bool_prop(MAY_DRAW, true);
        f.entry(REFUSER_3A, 1, TEAM3_BASE).bool_prop(MAY_DRAW, false);
        f.entry(REFUSER_3B, 1, TEAM3_BASE).bool_prop(MAY_DRAW, false);
        f.entry(NAMED, 2).ref_prop(NAMES_LOADOUT, L1, 0).int_prop(TEAM_PROP, 1);
        f.entry(MISSING, 1).ref_prop(NAMES_LOADOUT, 0x999, 0);
        f.entry(PLAIN, 0);
        f.entry(VARIANTS, 3).int_prop(hash("v11"), 7).int_prop(hash("v12"), 0).int_prop(hash("v13"), 9);
        f.type(LOADOUT, 4).entry(FAMILY, 0).entry(GROUP, 0, FAMILY);
        f.entry(L1, 11, GROUP).float_prop(WEIGHT0, 1.0f).float_prop(WEIGHT2, 2.0f);
        f.ref_prop(0x1D54C69Eu, 0xA1, 0).ref_prop(0xB58C4C90u, NONE, 0).ref_prop(0x13E433E5u, 0xA3, 0).ref_prop(0xE8E06A60u, 0xA5, 0);
        f.ref_prop(0xB735025Cu, 0xB1, 0).ref_prop(0xC0F9F045u, 0xB2, 0).ref_prop(0x06890047u, 0xB3, 0).ref_prop(0x0031F42Eu, NONE, 0);
        f.int_prop(0x1111u, 1);  // a property no one asks for
        f.entry(L2, 1, GROUP).float_prop(WEIGHT0, 1.0f);
        flow_registry::load(ctx, f);
        ASSERT_NE(flow_registry::find(ctx, LOADOUT, L2), 0u);
        ASSERT_NE(flow_registry::find(ctx, SOLDIER, VARIANTS), 0u);
    }
    u32 record(u32 team) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, prb::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        set(r, prb::team, team);
        return r;
    }
    void seed(u32 state, u32 a, u32 b) {
        put_words(state, {a, b});
        put_words(SHADOW, {a, b});
    }
    static void session_value(u32 v) { wr32(entry::save_record + 52, v); }
};

// The test's model of the soldier draw: slot (draw mod count) until a filled slot whose entry
// may be drawn; a refusing entry empties its slot.
u32 model_soldier(std::vector<u32> slots, const std::vector<u32>& refusing) {
    for (int guard = 0; guard < 1000; ++guard) {
        u32& s = slots[game_rng_below(SHADOW, (u32)slots.size())];
        if (s == 0) continue;
        for (u32 r : refusing)
            if (s == r) s = 0;
        if (s != 0) return s;
        bool any = false;
        for (u32 x : slots) any |= x != 0;
        if (!any) return 0;
    }
    return 0;
}

TEST_F(DefinitionChoice, TheSoldierDrawFollowsTheSecondGenerator) {
    const u32 seeds[][2] = {{0xFFFFFFFFu, 0}, {1, 2}, {0x12345678u, 0x9ABCDEF0u}, {7, 0}, {0x80000000u, 3},
                           {3, 0}, {5, 1}, {0x00010000u, 0}, {0xDEADBEEFu, 0x0BADF00Du}, {42, 42}};
    std::vector<u32> seen;
    put_words(entry::rng_main, {11, 12});
    for (const auto& s : seeds) {
        SCOPED_TRACE(s[0]);
        const u32 r = record(2);
        seed(entry::rng_second, s[0], s[1]);
        const u32 want = model_soldier({REFUSER, PICK_A, PICK_B}, {REFUSER});
        EXPECT_EQ(gcall<entry::soldier_definition_pick>(ctx, r), want);
        EXPECT_EQ(rd32(entry::rng_second), rd32(SHADOW)) << "one step per draw";
        EXPECT_EQ(rd32(entry::rng_second + 4), rd32(SHADOW + 4));
        seen.push_back(want);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), PICK_A), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), PICK_B), seen.end());
    EXPECT_EQ(rd32(entry::rng_main), 11u) << "the main generator is not used";
}

TEST_F(DefinitionChoice, NoSoldierIsZero) {
    struct Case {
        const char* what;
        u32 team, a, b;
    };
    const Case cases[] = {
        {"team code 4 outside game type 4", 4, 1, 2},
        {"a team without soldiers", 1, 1, 2},
        {"every soldier refuses", 3, 0x12345678u, 0x9ABCDEF0u},
        {"a generator stuck at 0 on a refusing slot", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_words(entry::rng_second, {c.a, c.b});
        EXPECT_EQ(gcall<entry::soldier_definition_pick>(ctx, record(c.team)), 0u);
    }
}

// Game type 4: the side's class list assigns the definition (the least used class of the record's
// side); a record listed there already gives its class back first, so the class's use count stays
// at one.
TEST_F(DefinitionChoice, GameType4AsksTheSideClassLists) {
    entry::session_game_type.set(4);
    // The image's side codes: side 0 offers the class set of code 0, side 1 that of code 1.
    image_table_put(entry::team_code_words, {0u, 1u});
    gcall<entry::side_class_lists_build>(ctx);
    ASSERT_EQ(entry::side_class_lists_ready.get(), 1u);
    const u32 side1 = entry::side_class_lists + 20;
    const u32 use = rd32(rd32(side1));  // the one class use of side 1
    const u32 r = record(1);
    EXPECT_EQ(gcall<entry::soldier_definition_pick>(ctx, r), SIDE1_CLASS);
    EXPECT_EQ(get(r, prb::team_listed_b), 1u);
    EXPECT_EQ(rd32(use + 4), 1u);
    EXPECT_EQ(gcall<entry::soldier_definition_pick>(ctx, r), SIDE1_CLASS);
    EXPECT_EQ(rd32(use + 4), 1u) << "given back before the second pick";
    gcall<entry::side_class_lists_clear>(ctx);
}

TEST_F(DefinitionChoice, VariantsAreDrawnAmongTheNumberedOnes) {
    const u32 r = record(2);
    put_words(entry::rng_second, {5, 6});
    EXPECT_EQ(gcall<entry::soldier_variant_pick>(ctx, r, LOADOUT, VARIANTS), 0u) << "not a soldier";
    EXPECT_EQ(gcall<entry::soldier_variant_pick>(ctx, r, SOLDIER, 0x777u), 0u) << "no such definition";
    EXPECT_EQ(gcall<entry::soldier_variant_pick>(ctx, r, SOLDIER, PLAIN), 0u) << "no variants";
    EXPECT_EQ(rd32(entry::rng_second), 5u) << "nothing drawn so far";
    // Variants 7, 0, 9: the draw picks the start, an empty one passes to the next.
    const u32 values[] = {7, 0, 9};
    std::vector<u32> seen;
    for (u32 a : {1u, 2u, 3u, 0x12345678u, 0xFFFFFFFFu, 99u}) {
        seed(entry::rng_second, a, 0);
        u32 s = game_rng_below(SHADOW, 3);
        if (values[s] == 0) s = (s + 1) % 3;
        EXPECT_EQ(gcall<entry::soldier_variant_pick>(ctx, r, SOLDIER, VARIANTS), values[s]) << a;
        seen.push_back(values[s]);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 7u), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 9u), seen.end());
}

// The visitor keeps the first ten entries and ends the walk at the eleventh.
TEST_F(DefinitionChoice, TheVariantVisitorKeepsTen) {
    constexpr u32 V = 0x09070000u, FOUND = 0x09070100u;
    put_words(FOUND, {0, 0x55});
    for (u32 i : {0u, 9u, 10u, 200u}) {
        put_word(V + 4 + 4 * (i < 10 ? i : 0), 0);
        EXPECT_EQ(gcall<entry::variant_visitor_collect>(ctx, V, i, 0u, FOUND), i < 10 ? 1u : 0u) << i;
        if (i < 10) { EXPECT_EQ(rd32(V + 4 + 4 * i), 0x55u); }
    }
    EXPECT_EQ(rd32(V + 44), 0u) << "nothing past the ten";
}

// The model of the weighted draw over [group, L1, L2]: the first running sum above the
// threshold.
u32 model_loadout(float w1, float w2) {
    const float total = w1 + w2;
    const float threshold = u32_to_f32(game_rng_draw(SHADOW)) * DRAW_SCALE * total;
    if (w1 > threshold) return L1;
    if (w1 + w2 > threshold) return L2;
    return 0;
}

TEST_F(DefinitionChoice, TheWeightedLoadoutFollowsTheSessionValue) {
    struct Case {
        u32 value;
        float w1, w2;  // the weights this value gives L1 and L2
    };
    const Case cases[] = {{0, 1.0f, 1.0f}, {1, 0.0f, 0.0f}, {2, 2.0f, 0.0f}, {3, 0.0f, 0.0f}, {0xFFFFFFFFu, 0.0f, 0.0f}};
    std::vector<u32> seen;
    const u32 r = record(2);
    for (const Case& c : cases)
        for (u32 a : {1u, 0x40000000u, 0x12345678u, 0xFFFFFFFFu, 0xC0000001u}) {
            SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(a));
            session_value(c.value);
            seed(entry::rng_main, a, 17);
            const u32 want = model_loadout(c.w1, c.w2);
            EXPECT_EQ(gcall<entry::loadout_pick_weighted>(ctx, r), want);
            EXPECT_EQ(rd32(entry::rng_main), rd32(SHADOW));
            if (c.w1 + c.w2 == 0.0f) { EXPECT_EQ(want, 0u); }
            if (c.value == 0) seen.push_back(want);
        }
    EXPECT_NE(std::find(seen.begin(), seen.end(), L1), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), L2), seen.end());
}

TEST_F(DefinitionChoice, AnEmptyLoadoutFamilyGivesZero) {
    flow_registry::RegistryFile f;
    f.start(1).type(SOLDIER, 1).entry(PLAIN, 0);
    flow_registry::load(ctx, f);
    EXPECT_EQ(gcall<entry::loadout_pick_weighted>(ctx, record(2)), 0u);
}

// When the heap has no room for the draw's two lists nothing is drawn: the list that could be had
// goes back, nothing is written through the 0 the allocator answered, and the refresh ends after
// its retries with key 0.
TEST_F(DefinitionChoice, NoRoomForTheWeightsDrawsNoLoadout) {
    image_text_put(entry::heap_segment_fail_format, "no room for %u bytes\n");
    session_value(2);  // the value that draws L1 whenever the lists can be made
    const u32 r = record(2);
    set(COMP + COMP_BASE, oroot::ref_name, PLAIN);
    const u32 room = gcall<entry::mem_alloc>(ctx, 12u);  // one list of the family's three entries
    heap_exhaust::serve_failure_path();
    heap_exhaust::fill(ctx);
    heap_exhaust::mark_low();
    const std::vector<u8> low = heap_exhaust::low_bytes();
    for (const bool one_list_fits : {false, true}) {
        SCOPED_TRACE(one_list_fits ? "room for the weights alone" : "no room for either list");
        if (one_list_fits) gcall<entry::mem_free>(ctx, room);
        EXPECT_EQ(gcall<entry::loadout_pick_weighted>(ctx, r), 0u);
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::find(live.begin(), live.end(), room) == live.end(), one_list_fits) << "the list that was had went back";

        for (u32 off = 188; off < 232; off += 4) put_word(r + off, 0xEEEEEEEEu);
        gcall<entry::player_loadout_refresh>(ctx, r, COMP);
        EXPECT_EQ(get(r, prb::word228), 0u);
        for (const u32 off : {188u, 192u, 196u, 200u}) EXPECT_EQ(rd32(r + off), 0u) << off;
        EXPECT_EQ(heap_exhaust::low_bytes(), low) << "nothing was written near address 0";
    }
}

// The companion's definition names the loadout, else the weights draw one; the words come from
// the loadout's references (none and missing ones as 0) and go to the companion too. A loadout
// that cannot be found ends after its retries with key 0 and nothing set.
TEST_F(DefinitionChoice, TheLoadoutRefreshFillsTheWords) {
    struct Case {
        const char* what;
        u32 definition, value;
        u32 key;
        const char* copy;
    };
    const std::string c = "copy to " + str(COMP) + ":";
    // The sixth word is the record's own and goes on as it stands.
    const std::string full = c + " 161 0 163 0 165 4008636142", empty = c + " 0 0 0 0 0 4008636142";
    const Case cases[] = {
        {"named by the definition", NAMED, 1, L1, full.c_str()},
        {"drawn by weight", PLAIN, 2, L1, full.c_str()},
        {"named but missing, weights 0", MISSING, 1, 0, empty.c_str()},
        {"none and no family weight", PLAIN, 3, 0, empty.c_str()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 r = record(2);
        for (u32 off = 188; off < 232; off += 4) put_word(r + off, 0xEEEEEEEEu);
        set(COMP + COMP_BASE, oroot::ref_name, k.definition);
        session_value(k.value);
        for (u32 w = 0; w < 6; ++w) wr32(COMP + 228 + 4 * w, 0xDDDDDDDDu);
        gcall<entry::player_loadout_refresh>(ctx, r, COMP);
        EXPECT_EQ(get(r, prb::word228), k.key);
        EXPECT_EQ(log(), "");
        std::string copied = "copy to " + str(COMP) + ":";
        for (u32 w = 0; w < 6; ++w) copied += " " + str(rd32(COMP + 228 + 4 * w));
        EXPECT_EQ(copied, k.copy) << "the companion's six slot words";
        const bool got = k.key != 0;
        EXPECT_EQ(rd32(r + 188), got ? 0xB1u : 0u);
        EXPECT_EQ(rd32(r + 192), got ? 0xB3u : 0u);
        EXPECT_EQ(rd32(r + 196), got ? 0xB2u : 0u);
        EXPECT_EQ(rd32(r + 200), 0u);
        EXPECT_EQ(rd32(r + 224), 0xEEEEEEEEu) << "the sixth word is not the loadout's";
    }
}

TEST_F(DefinitionChoice, TheDefinitionsTeamGoesToTheRecord) {
    struct Case {
        const char* what;
        u32 query_a, query_b, name, team;
        const char* calls;
    };
    const Case cases[] = {
        {"query A: team 1", 1, 0, NAMED, 2, "team 1"},
        {"query B: team 1", 0, 1, NAMED, 2, "team 1"},
        {"no query", 0, 0, NAMED, 2, ""},
        {"team property 5", 1, 0, PICK_A, 2, ""},
        {"no team property (4)", 1, 0, PLAIN, 2, ""},
        {"no name", 1, 0, 0, 2, ""},
        {"no team, no query: the class's default", 0, 0, NAMED, 4, "default team"},
        {"no team, query A", 1, 0, PLAIN, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_query_a = c.query_a;
        g_query_b = c.query_b;
        const u32 r = record(c.team);
        set(r, oroot::ref_name, c.name);
        gcall<entry::player_record_base_team_from_definition>(ctx, r);
        EXPECT_EQ(log(), c.calls);
    }
}
}  // namespace
}  // namespace players_definition_choice_unit_test
