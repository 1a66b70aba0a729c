// The team asset, the location link and the location group on their real bases: the saved
// records of every version both ways, the asset's group by its team's side and its income, the
// links' registration at their ends, and the group's owner with the announcements in order.
#include <gtest/gtest.h>
#include <vector>

#include <string>

#include "game/console/entries.h"
#include "game/math/dlist.h"
#include "tests/engine/format_tables.h"
#include "tests/teams/board/board_fixture.h"

namespace teams_board_board_objects_unit_test {
namespace {
using namespace board_test;
constexpr u32 MODULE = 0x55;

class BoardObjectsTest : public BoardFixture {
protected:
    std::vector<i32> kinds(u32 a) {
        std::vector<i32> v;
        for (u32 n = get(a + asset::modifiers, dlist::head); n != 0; n = get(n, dlist_node::next))
            v.push_back(team_upgrade_kind_of(ctx, get(n, dlist_node::value)));
        return v;
    }
    std::vector<u32> words_of(u32 a) {
        std::vector<u32> v;
        for (u32 i = 0; i < asset::STATE_WORDS; ++i) v.push_back(rd32(asset::owner.at(a) + 4 * i));
        return v;
    }
    // A UTF-16 text at `at`; returns its address.
    u32 wide(u32 at, const std::string& t) {
        for (u32 i = 0; i < t.size(); ++i) wr16(at + 2 * i, static_cast<u16>(t[i]));
        wr16(at + 2 * static_cast<u32>(t.size()), 0);
        return at;
    }
    // Modifier records of their classes' current versions: 201 (version 2), 203 (version 3).
    static std::vector<u32> modifiers_201_203() { return {201, 2, MODULE, 203, 3, MODULE}; }
};

TEST_F(BoardObjectsTest, AssetRecordsOfEveryVersion) {
    struct Case {
        u32 version;
        std::vector<u32> body;  // after the version and the reference
        std::vector<u32> want;  // owner, definition key, kind key, row, team, price
    };
    const Case cases[] = {
        // Version 0: owner, a dropped word, the kind key, a dropped word; no team, no price.
        {0, {11, 0xD0, 14, 15, 0xD1}, {11, 0x77, 0x77, 14, 15, 0, 0x77, 0x77}},
        {1, {11, 0xD0, 14, 15, 0xD1, 17, 18}, {11, 0x77, 0x77, 14, 15, 0, 17, 18}},
        {2, {11, 14, 15, 0xD1, 17, 18}, {11, 0x77, 0x77, 14, 15, 0, 17, 18}},
        {3, {11, 12, 13, 14, 15, 0xD1, 17, 18}, {11, 12, 13, 14, 15, 0, 17, 18}},
        {4, {11, 12, 13, 14, 15, 16, 17, 18}, {11, 12, 13, 14, 15, 16, 17, 18}},
        {5, {11, 12, 13, 14, 15, 16, 17, 18}, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}},  // newer: only the header
    };
    for (const Case& c : cases) {
        const u32 a = asset(300 + c.version, 0);
        for (u32 i = 0; i < asset::STATE_WORDS; ++i) wr32(asset::owner.at(a) + 4 * i, 0x77);
        std::vector<u32> w = record_of(a, c.version);
        const size_t header = w.size();
        w.insert(w.end(), c.body.begin(), c.body.end());
        w.push_back(2);
        for (const u32 m : modifiers_201_203()) w.push_back(m);
        gcall<entry::team_asset_load>(ctx, a, stream(w));
        EXPECT_EQ(words_of(a), c.want) << c.version;
        if (c.version <= 4) {
            EXPECT_EQ(get(MS, memstream::position), 4 * w.size()) << "exactly the record's words: " << c.version;
            EXPECT_EQ(kinds(a), (std::vector<i32>{203, 201})) << c.version;
        } else {
            EXPECT_EQ(get(MS, memstream::position), 4 * header) << "the version and the common record";
            EXPECT_TRUE(kinds(a).empty());
        }
    }
}

TEST_F(BoardObjectsTest, AssetSaveWritesOnlyTheModifiersMadeAndReadsBack) {
    const u32 a = asset(300, 0);
    // Three entries: 201, a kind the factory does not know (nothing more is read), 203.
    std::vector<u32> w = record_of(a, 4, {11, 12, 13, 14, 15, 16, 17, 18, 3, 201, 2, MODULE, 77, 203, 3, MODULE});
    gcall<entry::team_asset_load>(ctx, a, stream(w));
    EXPECT_EQ(get(a, asset::modifier_count), 2u);
    gcall<entry::team_asset_save>(ctx, a, write_stream());
    const std::vector<u8> saved = written();
    const std::vector<u8> head = bytes_of(record_of(a, 4, {11, 12, 13, 14, 15, 16, 17, 18, 2}));
    ASSERT_GE(saved.size(), head.size());
    EXPECT_EQ(std::vector<u8>(saved.begin(), saved.begin() + head.size()), head)
        << "the class's version, the common record, the eight words and the count of modifiers made";
    const u32 b = asset(301, 0);
    put_bytes(BUF + 0x800, saved.data(), static_cast<u32>(saved.size()));
    stream_test::make_memstream(MS, BUF + 0x800, static_cast<u32>(saved.size()), true);
    gcall<entry::team_asset_load>(ctx, b, u32{MS});
    EXPECT_EQ(get(MS, memstream::position), saved.size());
    EXPECT_EQ(words_of(b), words_of(a));
    EXPECT_EQ(kinds(b), (std::vector<i32>{201, 203})) << "read back front first, each put in front";

    // A count far above what a list holds is capped, and the list ends with the stream.
    const u32 c = asset(302, 0);
    w = record_of(c, 4, {11, 12, 13, 14, 15, 16, 17, 18, 0xFFFFFFFFu, 201, 2, MODULE});
    gcall<entry::team_asset_load>(ctx, c, stream(w));
    EXPECT_EQ(kinds(c), (std::vector<i32>{201}));

    // The state payload is the eight words in order.
    guest_fill(BUF, 0, 32);
    gcall<entry::team_asset_fill_state>(ctx, u32{BUF}, b);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(BUF + 4 * i), 11 + i) << i;
}

TEST_F(BoardObjectsTest, AssetFindsItsGroupBySideAndEarnsFromItsModifiers) {
    location(10), location(11), location(12);
    const u32 code2 = asset(300, 2), none = asset(301, 4), stray = asset(302, 2);
    const u32 g = group(8000, {10, 11}, 300, 301);
    group(8001, {12}, OBJECT_ID_NONE, 302);
    // Team code 2 is side 0: the side-0 id; code 4 (side 2) reads the side-1 id.
    EXPECT_EQ(gcall<entry::team_asset_group>(ctx, code2), g);
    EXPECT_EQ(gcall<entry::team_asset_group>(ctx, none), g);
    EXPECT_EQ(gcall<entry::team_asset_group_id>(ctx, code2), 8000u);
    EXPECT_EQ(gcall<entry::team_asset_group>(ctx, stray), 0u) << "a side-0 asset named only as a side-1 one";
    EXPECT_EQ(gcall<entry::team_asset_group_id>(ctx, stray), OBJECT_ID_NONE);

    // Without modifiers the income is 0 whatever n is.
    for (const i32 n : {0, 7, -3}) EXPECT_EQ(static_cast<i32>(gcall<entry::team_asset_income>(ctx, code2, static_cast<u32>(n))), 0) << n;
    // 201 adds 5, 203 gives 3 per member (two), 202 takes the factor from 1 to 0.25: n = 4 adds 3.
    std::vector<u32> w = record_of(code2, 4, {OBJECT_ID_NONE, 0, 0, 0, 0, 0, 2, 0, 3, 201, 2, MODULE, 203, 3, MODULE, 202, 1, MODULE});
    gcall<entry::team_asset_load>(ctx, code2, stream(w));
    EXPECT_EQ(gcall<entry::team_asset_income>(ctx, code2, 4u), static_cast<u32>(2 * PER_MEMBER + BONUS + 3));
    EXPECT_NE(gcall<entry::team_asset_modifier>(ctx, code2, 203u), 0u);
    EXPECT_EQ(gcall<entry::team_asset_modifier>(ctx, code2, 204u), 0u);
    EXPECT_EQ(gcall<entry::team_asset_modifier>(ctx, code2, 3u), 0u) << "only modifier kinds are asked";
    EXPECT_EQ(gcall<entry::team_asset_definition>(ctx, code2), 0u) << "a zero key finds nothing";
}

TEST_F(BoardObjectsTest, LinkRecordsAndRegistration) {
    const u32 a = location(10), b = location(11);
    const u32 l = link(7000, 10, 11);
    // Version 2 masks each direction byte to four bits; version 1 has none and keeps them.
    std::vector<u8> bytes = bytes_of(record_of(l, 2, {12, 13}));
    bytes.push_back(0x3A), bytes.push_back(0x05);
    put_bytes(BUF, bytes.data(), static_cast<u32>(bytes.size()));
    stream_test::make_memstream(MS, BUF, static_cast<u32>(bytes.size()), true);
    gcall<entry::location_link_load>(ctx, l, u32{MS});
    EXPECT_EQ(get(l, loclink::dir_a), 0x0Au);
    EXPECT_EQ(get(l, loclink::dir_b), 0x05u);
    const std::vector<u32> v1 = record_of(l, 1, {10, 11});
    gcall<entry::location_link_load>(ctx, l, stream(v1));
    EXPECT_EQ(get(MS, memstream::position), 4 * v1.size());
    EXPECT_EQ(get(l, loclink::end_a), 10u);
    EXPECT_EQ(get(l, loclink::dir_a), 0x0Au) << "version 1 keeps the bytes";
    gcall<entry::location_link_save>(ctx, l, write_stream());
    std::vector<u8> want = bytes_of(record_of(l, 2, {10, 11}));
    want.push_back(0x0A), want.push_back(0x05);
    EXPECT_EQ(written(), want);
    EXPECT_EQ(gcall<entry::location_link_touches>(ctx, l, OBJECT_ID_NONE), 0u);
    EXPECT_EQ(gcall<entry::location_link_touches>(ctx, l, 11u), 1u);

    // Registered twice (once alone, once with all): one entry in each end's set.
    gcall<entry::location_link_register>(ctx, l);
    gcall<entry::location_links_register_all>(ctx);
    for (const u32 n : {a, b}) {
        EXPECT_EQ(get(n + lnlogic::links, idtab::count), 1u);
        EXPECT_EQ(id_table_find(n + lnlogic::links, 7000, true, Flavour::game), l);
    }
    // A link whose end is not live registers nowhere.
    const u32 loose = link(7001, 10, 99);
    gcall<entry::location_link_register>(ctx, loose);
    EXPECT_EQ(get(a + lnlogic::links, idtab::count), 1u);
}

TEST_F(BoardObjectsTest, GroupRecordsKeepTheirBounds) {
    location(10), location(11), location(12);
    const u32 g = group(8000, {10, 11, 12}, 300, 301);
    EXPECT_EQ(get(g, lgroup::count), 3u);
    EXPECT_EQ(gcall<entry::location_group_index_of>(ctx, g, 12u), 2u);
    EXPECT_EQ(gcall<entry::location_group_index_of>(ctx, g, 99u), 3u);
    const std::vector<u32> head = group_state(g);
    const auto record = [&](u32 version, std::vector<u32> tail) {
        std::vector<u32> w = head;
        w[0] = version;
        w.insert(w.end(), tail.begin(), tail.end());
        return w;
    };
    // Version 0 leads with the game object part's common record (its keys land in that part),
    // and has no asset ids.
    const u32 part = g + GROUP_OBJECT_AT;
    std::vector<u32> v0 = record_of(part, 0, {7, 6, 1, 10});
    v0[6] = 0x51, v0[7] = 0x52;  // the record's two definition keys
    gcall<entry::location_group_load>(ctx, g, stream(v0));
    EXPECT_EQ(get(MS, memstream::position), 4 * v0.size());
    EXPECT_EQ(get(part, oroot::ref_name), 0x51u);
    EXPECT_EQ(get(part, oroot::ref_category), 0x52u);
    EXPECT_EQ(get(g, lgroup::income), 7);
    EXPECT_EQ(gcall<entry::location_group_index_of>(ctx, g, 10u), 0u);
    EXPECT_EQ(get(g, lgroup::asset_side0), 300u);
    // Version 1 keeps the asset ids; version 2 drops its extra list.
    gcall<entry::location_group_load>(ctx, g, stream(record(1, {5, 6, 1, 11})));
    EXPECT_EQ(get(g, lgroup::count), 1u);
    EXPECT_EQ(get(g, lgroup::income), 5);
    EXPECT_EQ(get(g, lgroup::asset_side0), 300u);
    EXPECT_EQ(get(g, lgroup::asset_side1), 301u);
    const std::vector<u32> v2 = record(2, {5, 6, 2, 10, 12, 2, 0xAA, 0xBB});
    gcall<entry::location_group_load>(ctx, g, stream(v2));
    EXPECT_EQ(get(MS, memstream::position), 4 * v2.size());
    EXPECT_EQ(gcall<entry::location_group_contains>(ctx, g, 12u), 1u);
    // Members need not be live when the group loads (a level may hold the group before its
    // locations): more ids than live locations, one of them of no location yet, are all kept.
    gcall<entry::location_group_load>(ctx, g, stream(record(3, {5, 6, 4, 10, 11, 12, 13, 400, 401})));
    EXPECT_EQ(get(g, lgroup::count), 4u);
    EXPECT_EQ(gcall<entry::location_group_index_of>(ctx, g, 13u), 3u);
    EXPECT_EQ(get(g, lgroup::asset_side1), 401u);
    // A count whose size wraps gets no array: nothing is stored and the rest stays unread.
    gcall<entry::location_group_load>(ctx, g, stream(record(3, {5, 6, 0x40000001u, 10, 11, 12, 10, 500, 501})));
    EXPECT_EQ(get(g, lgroup::count), 0u);
    EXPECT_EQ(get(g, lgroup::asset_side0), 400u);
    // A save reads back whole.
    gcall<entry::location_group_load>(ctx, g, stream(record(3, {5, 6, 2, 11, 12, 400, 401})));
    gcall<entry::location_group_save>(ctx, g, write_stream());
    const std::vector<u8> saved = written();
    const u32 h = group(8001, {});
    put_bytes(BUF + 0x800, saved.data(), static_cast<u32>(saved.size()));
    stream_test::make_memstream(MS, BUF + 0x800, static_cast<u32>(saved.size()), true);
    gcall<entry::location_group_load>(ctx, h, u32{MS});
    EXPECT_EQ(get(MS, memstream::position), saved.size());
    EXPECT_EQ(get(h, lgroup::count), 2u);
    EXPECT_EQ(get(h, lgroup::asset_side1), 401u);
    EXPECT_EQ(gcall<entry::location_group_of_location>(ctx, 12u), g) << "the first live group holding it";
    // An empty group: index 0, contains nothing.
    const u32 e = group(8002, {});
    EXPECT_EQ(gcall<entry::location_group_index_of>(ctx, e, 10u), 0u);
    EXPECT_EQ(gcall<entry::location_group_contains>(ctx, e, 10u), 0u);
}

TEST_F(BoardObjectsTest, GroupOwnerFollowsItsMembersWithTheAnnouncementsInOrder) {
    const u32 a = account(6000, 0), b = account(6001, 1);
    set(u32{HUB}, hub::current_team, 6000u);
    entry::manager_singleton.set(HUB);
    const u32 l1 = location(10, 6000), l2 = location(11, 6000);
    const u32 x = asset(300, 0), y = asset(301, 1);
    set(x, asset::cue_row, 1u);
    set(y, asset::cue_row, 2u);
    const u32 g = group(8000, {10, 11}, 300, 301);

    // The group's first owner: its cue from the first table, then the owner's side asset cued for
    // event 0.
    gcall<entry::location_group_update>(ctx, g);
    EXPECT_EQ(get(g, lgroup::owner), 6000u);
    // Team 0 plays and watches: the group's own-team line, then asset 300's (row 1) own line for
    // event 0.
    EXPECT_EQ(cues(), (std::vector<Cue>{{'g', 0, 0, 0}, {'a', 1, 0, 0}}));

    // Bought by the two teams, then the members split: no single owner, each asset lets go with
    // event 2, then the group's cue with true.
    set(x, asset::owner, get(a, oroot::id));
    set(y, asset::owner, get(b, oroot::id));
    gcall<entry::link_node_logic_set_owner>(ctx, l2, 6001u);
    clear_cues();
    gcall<entry::location_groups_update_all>(ctx);
    EXPECT_EQ(get(g, lgroup::owner), OBJECT_ID_NONE);
    EXPECT_EQ(get(x, asset::owner), OBJECT_ID_NONE);
    EXPECT_EQ(get(y, asset::owner), OBJECT_ID_NONE);
    // For the watching team 0, event 2 is column 2 of its own asset's row and column 4 of the
    // other side's; the group's line then comes from the second table.
    EXPECT_EQ(cues(), (std::vector<Cue>{{'a', 1, 2, 0}, {'a', 2, 4, 0}, {'g', 0, 0, 1}}));

    // A member that is not live is passed over; a first member that is not live stops the update.
    const u32 single = group(8001, {99, 10});
    gcall<entry::location_group_update>(ctx, single);
    EXPECT_EQ(get(single, lgroup::owner), OBJECT_ID_NONE) << "unchanged";
    const u32 one = group(8002, {11, 99});
    gcall<entry::location_group_update>(ctx, one);
    EXPECT_EQ(get(one, lgroup::owner), 6001u);
    (void)l1;
}

TEST_F(BoardObjectsTest, CreatorsMakeLiveObjectsOfTheirClasses) {
    const u32 acc = account(6000, 0), as = asset(300, 0), l = link(7000, 1, 2), g = group(8000, {});
    EXPECT_EQ(id_table_find(entry::owner_logic_table, 6000, true, Flavour::game), acc);
    EXPECT_EQ(id_table_find(entry::team_asset_table, 300, true, Flavour::game), as);
    EXPECT_EQ(id_table_find(entry::location_link_table, 7000, true, Flavour::game), l);
    EXPECT_EQ(id_table_find(entry::location_group_table, 8000, true, rsim::TABLE_FLAVOUR), g);
    EXPECT_EQ(get(as, oroot::type_id), 0x803Du);
    EXPECT_EQ(get(l, oroot::type_id), 0x8034u);
    EXPECT_EQ(get(g + GROUP_OBJECT_AT, oroot::type_id), 0x8037u) << "the group's creator answers its game object";
    EXPECT_EQ(get(as, asset::owner), OBJECT_ID_NONE);
    EXPECT_EQ(get(g, lgroup::asset_side0), OBJECT_ID_NONE);
    EXPECT_EQ(get(g, lgroup::view_object), OBJECT_ID_NONE);
}
TEST_F(BoardObjectsTest, ConsoleArraysRegisterOneVariablePerNamedElement) {
    const u32 T = S + 0x8000, ARRAY = T, NAMES = T + 0x40, FMT = T + 0x80, PREFIX = T + 0xC0, TEXTS = T + 0x200;
    format_tables::put_wide();  // the wide formatter's tables, as the image holds them
    entry::console_array_name_format.set(wide(FMT, "%s%s"));  // the image's format text
    for (u32 i = 0; i < 3; ++i) put_word(ARRAY + 4 * i, 10 + i);
    put_words(NAMES, {wide(TEXTS, "a"), wide(TEXTS + 0x10, "b"), 0});
    // Three elements, two names: two variables.
    gcall<entry::console_int_array_register>(ctx, u32{ARRAY}, ARRAY + 12, u32{NAMES}, wide(PREFIX, "team_"));
    EXPECT_NE(gcall<entry::console_find>(ctx, wide(T + 0x300, "team_a")), 0u);
    EXPECT_NE(gcall<entry::console_find>(ctx, wide(T + 0x300, "team_b")), 0u);
    EXPECT_EQ(gcall<entry::console_find>(ctx, wide(T + 0x300, "team_")), 0u);
    // No prefix: nothing.
    put_words(NAMES, {wide(TEXTS + 0x20, "c"), 0});
    gcall<entry::console_int_array_register>(ctx, u32{ARRAY}, ARRAY + 12, u32{NAMES}, 0u);
    EXPECT_EQ(gcall<entry::console_find>(ctx, wide(T + 0x300, "c")), 0u);
    // The name is formatted as a prefixed command's is, into 128 units: a name of 101 units is
    // kept whole, one longer than the buffer is cut, never written past it.
    gcall<entry::console_int_array_register>(ctx, u32{ARRAY}, ARRAY + 4, u32{NAMES}, wide(T + 0x600, std::string(100, 'p')));
    EXPECT_NE(gcall<entry::console_find>(ctx, wide(T + 0x300, std::string(100, 'p') + "c")), 0u);
    put_words(NAMES, {wide(TEXTS + 0x30, "d"), 0});
    gcall<entry::console_int_array_register>(ctx, u32{ARRAY}, ARRAY + 4, u32{NAMES}, wide(T + 0x800, std::string(200, 'q')));
    EXPECT_NE(gcall<entry::console_find>(ctx, wide(T + 0x300, std::string(127, 'q'))), 0u);
}
TEST_F(BoardObjectsTest, GroupAnswersThroughItsGameObjectPart) {
    // The deleting destructor entered at the game-object part (what the creator hands out) takes
    // the whole group out of its table and frees it; the complete one leaves the storage alone.
    const u32 g = group(8004, {11});
    groups_.pop_back();
    gcall<entry::location_group_delete_via_object>(ctx, g + GROUP_OBJECT_AT);
    EXPECT_EQ(id_table_find(entry::location_group_table, 8004, true, rsim::TABLE_FLAVOUR), 0u);
    const u32 in_place = gcall<entry::cxx_operator_new>(ctx, GROUP_OBJECT_AT + gobj::size);
    gcall<entry::location_group_ctor>(ctx, in_place, 8005u);
    ASSERT_EQ(id_table_find(entry::location_group_table, 8005, true, rsim::TABLE_FLAVOUR), in_place);
    gcall<entry::location_group_dtor_via_object>(ctx, in_place + GROUP_OBJECT_AT);
    EXPECT_EQ(id_table_find(entry::location_group_table, 8005, true, rsim::TABLE_FLAVOUR), 0u);
    gcall<entry::cxx_operator_delete>(ctx, in_place);
    // The table's three fixed answers.
    const struct {
        const GuestEntry& answer;
        u32 want;
    } answers[] = {{entry::location_group_answer_yes_a, 1}, {entry::location_group_answer_yes_b, 1}, {entry::location_group_answer_no, 0}};
    for (const auto& a : answers) {
        ctx.v0() = 7;
        EXPECT_EQ(gcall_addr(ctx, a.answer.addr, in_place), a.want);
    }
}
}  // namespace
}  // namespace teams_board_board_objects_unit_test
