// Event definitions read from a registry file through the real loader: limits per game type
// and the custom limit's default, the first of two definitions with one hash kept, a definition
// without points for the game type (or for a game type past the six) not found; names of
// objects and records.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/events/events_fixture.h"
#include "tests/flow/registry_file.h"

namespace events_test {
constexpr u32 RULES_TYPE = 0x72ADFECFu, RULES_ENTRY = 0x5582BC23u, EVENT_BASE = 0xB307E119u;
constexpr u32 TEXT_REF_KEY = 0x993583FCu;
constexpr u32 NAMES = 0x09E00000u, SCRATCH = 0x09E01000u;
constexpr u32 EV_A = 0xA0000001u, EV_EMPTY = 0xA0000002u, EV_LATE = 0xA0000003u;

class DefinitionsTest : public EventsFixture {
protected:
    // The three formats and the six game type names must be in place before load(), because the
    // property names are built from them: "L%s" with "g0" gives "Lg0".
    void SetUp() override {
        EventsFixture::SetUp();
        format_tables::put();
        image_text_put(entry::score_limit_name_format, "L%s");
        image_text_put(entry::entity_points_name_format, "E%s");
        image_text_put(entry::side_points_name_format, "S%s");
        // Each name gets a 16-byte slot, and the table holds one 4-byte pointer per game type, so
        // type 2 points at NAMES + 32.
        for (u32 g = 0; g < 6; ++g) {
            image_text_put(NAMES + 16 * g, "g" + std::to_string(g));
            image_table_put(entry::game_type_name_table + 4 * g, {NAMES + 16 * g});
        }
    }
    // The hash of the property name for prefix p and game type g.
    u32 key(char p, u32 g) {
        // Hashes the same text the formats produce, so key('S', 1) is the hash of "Sg1". Each call
        // overwrites SCRATCH.
        put_string(SCRATCH, std::string(1, p) + "g" + std::to_string(g));
        return gcall<entry::hash_path>(ctx, SCRATCH);
    }
    // The counts given to the file must match what follows: six entries under the type, and for
    // each entry its number of properties. A property added here needs its entry's count raised
    // too.
    void load(bool with_custom) {
        flow_registry::RegistryFile f;
        f.start(1).type(RULES_TYPE, 6);
        f.entry(RULES_ENTRY, with_custom ? 2 : 1).int_prop(key('L', 0), 50);
        if (with_custom) f.int_prop(0x7CE6983Du, 30);
        f.entry(EVENT_BASE, 0);
        f.entry(EV_A, 3, EVENT_BASE).int_prop(key('S', 0), 5).int_prop(key('E', 0), 2).ref_prop(TEXT_REF_KEY, 0x77, 0);
        // Same hash as the entry before but 9 points instead of 5, so a lookup shows which of the
        // two was kept.
        f.entry(EV_A, 1, EVENT_BASE).int_prop(key('S', 0), 9);
        f.entry(EV_EMPTY, 1, EVENT_BASE).int_prop(key('S', 1), 4);
        // Negative points still count as points: only zero or absent ones hide a definition.
        f.entry(EV_LATE, 1, EVENT_BASE).int_prop(key('E', 1), (u32)-3);
        flow_registry::load(ctx, f);
        gcall<entry::game_events_load_defs>(ctx);
    }
    // The game type stays set after the call, so later calls in the same test run under it.
    u32 find(u32 hash, i32 g) {
        entry::session_game_type.set(g);
        return gcall<entry::event_def_find>(ctx, hash);
    }
};

TEST_F(DefinitionsTest, LimitsAndTheFirstDefinitionOfAHash) {
    // The load without the custom limit goes first, so the 1000 can't be a leftover of the 30.
    for (const bool custom : {false, true}) {
        load(custom);
        EXPECT_EQ((i16)rd16(entry::game_type_limits), 50);
        // No "Lg1" property is in the file, so game type 1 reads as 0.
        EXPECT_EQ((i16)rd16(entry::game_type_limits + 2), 0);
        EXPECT_EQ((i16)rd16(entry::game_type_limit_shared.addr), custom ? 30 : 1000);
    }
    const u32 a = find(EV_A, 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(def_side_points(a, 0), 5) << "the first one loaded stays";
    EXPECT_EQ(def_entity_points(a, 0), 2);
    EXPECT_EQ(get(a, evdef::text_ref), 0x77u);
    EXPECT_EQ(get(a, evdef::show), 0u);
}

TEST_F(DefinitionsTest, OnlyDefinitionsWithPointsForTheGameTypeAreFound) {
    load(false);
    struct Case { u32 hash; i32 g; bool found; };
    for (const Case c : {Case{EV_A, 0, true}, Case{EV_A, 1, false}, Case{EV_EMPTY, 0, false}, Case{EV_EMPTY, 1, true},
                         Case{EV_LATE, 1, true}, Case{EV_LATE, 6, false}, Case{EV_A, 7, false}, Case{0x1234u, 0, false}}) {
        EXPECT_EQ(find(c.hash, c.g) != 0, c.found) << std::hex << c.hash << " in " << c.g;
    }
    const u32 a = find(EV_A, 0);
    // Asks about a definition already in hand, so the answer depends on the game type alone: EV_A
    // has points for type 0 only.
    for (const auto& [g, want] : {std::pair{0, 1u}, std::pair{1, 0u}, std::pair{6, 0u}}) {
        entry::session_game_type.set(g);
        EXPECT_EQ(gcall<entry::event_def_enabled>(ctx, a), want) << g;
    }
    // Looks in the map directly, which shows that find() returned 0 for want of points and not
    // because the entry was never loaded.
    EXPECT_NE(tree_find(entry::event_def_map, EV_EMPTY, DEF_NODE_LEFT, false), 0u) << "it is in the map all the same";
}

TEST_F(DefinitionsTest, NamesOfObjectsAndRecords) {
    for (const u32 type : {0x8002u, 0x8004u, 0x8008u, 0x8017u, 0x1234u}) EXPECT_EQ(gcall<entry::object_display_name>(ctx, 999u, type), 0u);
    EXPECT_EQ(gcall<entry::object_display_name>(ctx, 5u, 0x1234u), 0u) << "a type without a table";
    const u32 rec = SCRATCH + 0x100;
    // All words but the one at offset 40 stay zero, leaving the default name as the result; the
    // check compares its address, not its text.
    guest_fill(rec, 0, 48);
    wr32(rec + 40, 0x55);
    EXPECT_EQ(gcall<entry::record_display_name>(ctx, rec), u32{entry::record_default_name}) << "only a group hash";
}
}  // namespace events_test
