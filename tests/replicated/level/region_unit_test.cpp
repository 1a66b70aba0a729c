// The region (type 0x8032): the questions about its first shape, its creation through the
// loader's registry and through the session message, its saved record and the tables its class
// record files it into, the occupancy tests and the trigger condition, the category searches,
// its events, its game-type presence and the record message it sends.
#include <string>
#include <vector>
#include "game/flow/flow/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/session/messages/entries.h"
#include "tests/replicated/level/region_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_region_unit_test {
namespace {
using namespace region_test;
using saved_test::RAW;

std::vector<float> floats(u32 at, u32 n) {
    std::vector<float> v;
    for (u32 i = 0; i < n; ++i) v.push_back(rdf(at + 4 * i));
    return v;
}
// The saved bit of a region (the upper half of the word is event slot 0).
void enable(u32 r, bool on) {
    const u32 w = get(r, region::saved_flags) & ~region::SAVED_ENABLED;
    set(r, region::saved_flags, on ? w | region::SAVED_ENABLED : w);
}
void prefill(u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) wrf(at + 4 * i, 77.0f);
}

using RegionShapes = RegionFixture;
using RegionClass = RegionFixture;
using RegionOccupancy = RegionFixture;
using RegionQueries = RegionFixture;
using RegionEvents = RegionFixture;

// ---- Shapes ----------------------------------------------------------------------------------------

TEST_F(RegionShapes, CentreExtentAndBoundsOfTheFirstShape) {
    // The box's bounds operation (its table's slot 0x30 is not known here) answers six floats of
    // the test's own.
    const u32 b = OUT + 0x200;
    put_words(b, {bits(2), bits(6), bits(-1), bits(3), bits(10), bits(11)});
    register_double(FN_BOUNDS, [](CpuContext& c, u32) { c.v0() = OUT + 0x200; });
    put_word(SHAPE_VT + 0x30, FN_BOUNDS);
    struct Case {
        const char* what;
        u32 region;
        std::vector<float> centre, extent, bounds;
        u32 is_box, is_upright;
    };
    const u32 box = shape(0, 1, {2, 6, -1, 3, 10, 11}, SHAPE_VT);
    const u32 upright = shape(1, 3, {1, 10, 3, 2, 4});
    const u32 point = shape(2, 2, {7, 8, 9, 1.5f});
    const u32 odd = shape(3, 9, {1, 2, 3, 4, 5, 6});
    const std::vector<float> zero3{0, 0, 0}, zero6{0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"box", shape_region({box}), {4, 1, 10.5f}, {4, 4, 1}, {2, 6, -1, 3, 10, 11}, 1, 0},
        {"upright: the middle lies half the height below the top", shape_region({upright}), {1, 8, 3}, {2, 4, 2}, zero6, 0, 1},
        {"point: its position, no size", shape_region({point}), {7, 8, 9}, zero3, zero6, 0, 0},
        {"another kind", shape_region({odd}), zero3, zero3, zero6, 0, 0},
        {"only the first shape counts", shape_region({upright, box}), {1, 8, 3}, {2, 4, 2}, zero6, 0, 1},
        {"empty list", shape_region({}), zero3, zero3, zero6, 0, 0},
        {"null first entry", shape_region({0u, box}), zero3, zero3, zero6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the caller had in the outputs is replaced, also by zeros.
        prefill(OUT, 16);
        gcall<entry::region_shape_center>(ctx, c.region, OUT);
        gcall<entry::region_shape_extent>(ctx, c.region, OUT + 0x10);
        gcall<entry::region_shape_bounds>(ctx, c.region, OUT + 0x20);
        EXPECT_EQ(floats(OUT, 3), c.centre);
        EXPECT_EQ(floats(OUT + 0x10, 3), c.extent);
        EXPECT_EQ(floats(OUT + 0x20, 6), c.bounds);
        EXPECT_EQ(gcall<entry::region_shape_is_box>(ctx, c.region), c.is_box);
        EXPECT_EQ(gcall<entry::region_shape_is_cylinder>(ctx, c.region), c.is_upright);
    }
    // A region without a holder at all.
    const u32 bare = shape_region({});
    set(bare, region::shapes, 0u);
    prefill(OUT, 3);
    gcall<entry::region_shape_extent>(ctx, bare, OUT);
    EXPECT_EQ(floats(OUT, 3), zero3);
}

TEST_F(RegionShapes, CopyOfAnUprightShapeLeavesTheFirstWord) {
    const u32 upright = shape(0, 3, {1, 10, 3, 2, 4});
    put_words(upright + 8, {11, 12, 13, 14});
    const u32 copy = OUT + 0x300;
    guest_fill(copy, 0xEE, 48);
    gcall<entry::region_cylinder_copy>(ctx, shape_region({upright}), copy);
    EXPECT_EQ(rd32(copy), 0xEEEEEEEEu);
    EXPECT_EQ(rd32(copy + 4), 3u);
    for (u32 off = 8; off < 44; off += 4) EXPECT_EQ(rd32(copy + off), rd32(upright + off)) << off;
    EXPECT_EQ(rd32(copy + 44), 0xEEEEEEEEu);
    // Nothing for a box.
    guest_fill(copy, 0xEE, 48);
    gcall<entry::region_cylinder_copy>(ctx, shape_region({shape(1, 1, {0, 1, 0, 1, 0, 1})}), copy);
    for (u32 off = 0; off < 48; off += 4) EXPECT_EQ(rd32(copy + off), 0xEEEEEEEEu);
}

// ---- Class, record and tables ------------------------------------------------------------------------

TEST_F(RegionClass, CreationThroughTheRegistryAndTheMessage) {
    classes({{{4, 2}, true}});
    // The record another region of the same class writes, read by the loader's creation.
    const u32 src = box_region(1, 0);
    set(src, region::conditions, 0x42u);
    stream_over(0x1000);
    gcall<entry::region_save>(ctx, src, path_test::STREAM);
    ASSERT_EQ(rd32(path_test::BUF), region::VERSION);
    // The base block carries the class reference: the registry-made region joins the class's
    // categories, with the kind its flag gives.
    stream_over(stream_position());
    ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, u32{region::TYPE_ID}, 5100u, path_test::STREAM), 1u);
    const u32 r = id_table_find(region_table(0), 5100, false, Flavour::game);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, oroot::vtable), u32{entry::region_vtable});
    EXPECT_EQ(get(r, oroot::type_id), region::TYPE_ID);
    EXPECT_EQ(get(r, region::conditions), 0x42u);
    EXPECT_EQ(get(r, region::side_filter), region::ANY_SIDE);
    EXPECT_EQ(id_table_find(region_table(4), 5100, false, Flavour::game), r);
    EXPECT_EQ(id_table_find(region_table(2), 5100, false, Flavour::game), r);
    EXPECT_EQ(id_table_find(region_table(1), 5100, false, Flavour::game), 0u);
    EXPECT_EQ(get(r, region::kind), 1u);
    // The session message's creator builds the same class on 92 bytes.
    const u32 before = get(region_table(0), idtab::count);
    put_words(RAW, {5200, 0});
    gcall<entry::type8032_msg_create>(ctx, 0u, RAW);
    EXPECT_EQ(get(region_table(0), idtab::count), before + 1);
    const u32 m = id_table_find(region_table(0), 5200, false, Flavour::game);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, oroot::vtable), u32{entry::region_vtable});
    EXPECT_EQ(get(m, region::side_filter), region::ANY_SIDE);
}

// The record read back by versions: the side word from 13, the gate block below 12, the pair of
// class words after the mask dropped (the base block before them carries the reference); the
// categories the class names, the kind flag only with category 2.
TEST_F(RegionClass, RecordVersionsAndCategoryTables) {
    classes({{{4, 2, 6}, true}, {{1, 3}, true}});
    const u32 src = box_region(1, 0);
    set(src, region::conditions, 0x7u);
    set(src, region::side_filter, 1u);
    stream_over(0x1000);
    gcall<entry::region_save>(ctx, src, path_test::STREAM);
    std::vector<u8> v13(stream_position());
    for (u32 i = 0; i < v13.size(); ++i) v13[i] = rd8(path_test::BUF + i);
    ASSERT_GE(v13.size(), 20u);
    const auto word_at = [](const std::vector<u8>& b, size_t at) {
        return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
    };
    const auto put_at = [](std::vector<u8>& b, size_t at, u32 w) {
        for (u32 i = 0; i < 4; ++i) b[at + i] = (u8)(w >> (8 * i));
    };
    const size_t tail = v13.size() - 16;
    EXPECT_EQ(word_at(v13, 0), 13u);
    EXPECT_EQ(word_at(v13, tail), 0x7u);
    EXPECT_EQ(word_at(v13, tail + 4), CLASS_KIND) << "the word +16";
    EXPECT_EQ(word_at(v13, tail + 8), CLASS_FIRST) << "the word +12";
    EXPECT_EQ(word_at(v13, tail + 12), 1u);
    // Class words of another class in the dropped pair: nothing reads them.
    put_at(v13, tail + 4, CLASS_KIND + 1);
    put_at(v13, tail + 8, CLASS_FIRST + 1);
    const auto load_bytes = [&](u32 r, const std::vector<u8>& b) {
        for (u32 i = 0; i < b.size(); ++i) wr8(path_test::BUF + i, b[i]);
        stream_over((u32)b.size());
        gcall<entry::region_load>(ctx, r, path_test::STREAM);
        return stream_position();
    };
    std::vector<u8> v12(v13.begin(), v13.end() - 4), v11 = v12, v10 = v12, v14 = v13;
    put_at(v12, 0, 12), put_at(v11, 0, 11), put_at(v10, 0, 10), put_at(v14, 0, 14);
    for (const u32 w : {0u, 0x15u}) v11.resize(v11.size() + 4), put_at(v11, v11.size() - 4, w);
    v10.resize(v10.size() + 4), put_at(v10, v10.size() - 4, 1u);
    struct Case {
        const char* what;
        std::vector<u8> record;
        u32 side, mask;
    };
    const Case cases[] = {
        {"13 carries the side", v13, 1, 0x3F},
        {"12 has no side word", v12, 2, 0x3F},
        {"11 carries the old gate block", v11, 2, 0x15},
        {"10, a gate block of another version has no mask", v10, 2, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 r = region_of(1);
        set(r, region::type_mask, 0x3Fu);
        EXPECT_EQ(load_bytes(r, c.record), c.record.size()) << "the whole record is read";
        EXPECT_EQ(get(r, region::side_filter), c.side);
        EXPECT_EQ(get(r, region::type_mask), c.mask);
        EXPECT_EQ(get(r, region::conditions), 0x7u);
        EXPECT_EQ(get(r, oroot::ref_name), CLASS_FIRST) << "the base block's class reference";
        EXPECT_EQ(get(r, oroot::ref_category), CLASS_KIND);
        EXPECT_EQ(get(r, region::kind), 1u);
        for (u32 k = 1; k < region::TABLE_COUNT; ++k)
            EXPECT_EQ(id_table_find(region_table(k), get(r, oroot::id), false, Flavour::game) == r, k == 2 || k == 4 || k == 6) << k;
        gcall<entry::region_delete>(ctx, r);
    }
    // Any other version is left after its version word.
    const u32 r = region_of(0);
    EXPECT_EQ(load_bytes(r, v14), 4u);
    EXPECT_EQ(id_table_find(region_table(4), get(r, oroot::id), false, Flavour::game), 0u);
    // The kind flag counts only for a class that files the region under category 2 too.
    set(src, oroot::ref_name, CLASS_FIRST + 1);
    stream_over(0x1000);
    gcall<entry::region_save>(ctx, src, path_test::STREAM);
    std::vector<u8> other(stream_position());
    for (u32 i = 0; i < other.size(); ++i) other[i] = rd8(path_test::BUF + i);
    const u32 r1 = region_of(1);
    load_bytes(r1, other);
    EXPECT_EQ(get(r1, region::kind), 0u);
    EXPECT_EQ(id_table_find(region_table(3), get(r1, oroot::id), false, Flavour::game), r1);
    // Loading twice files one node per table.
    const u32 counts_before = get(region_table(1), idtab::count) + get(region_table(3), idtab::count);
    load_bytes(r1, other);
    EXPECT_EQ(get(region_table(1), idtab::count) + get(region_table(3), idtab::count), counts_before);
    // The region's destruction takes it out of every table.
    const u32 all = get(region_table(0), idtab::count);
    gcall<entry::region_delete>(ctx, r1);
    EXPECT_EQ(get(region_table(0), idtab::count), all - 1);
    EXPECT_EQ(get(region_table(1), idtab::count) + get(region_table(3), idtab::count), counts_before - 2);
}

TEST_F(RegionClass, SomethingToTriggerIt) {
    classes({{{3}, false}, {{8}, false}, {{5}, false}});
    struct Case {
        const char* what;
        i32 cls;
        u32 mask, linked, want;
    };
    const Case cases[] = {
        {"a condition bit", 2, 0x20, 999, 1},        {"bits 6 and up", 2, 0x40, 999, 0},
        {"category 3", 0, 0, 999, 1},                {"category 8", 1, 0, 999, 1},
        {"another category", 2, 0, 999, 0},         {"a linked object", 2, 0, 77, 1},
        {"no class record", -1, 0, 999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 r = region_of(c.cls);
        set(r, region::conditions, c.mask);
        set(r, region::linked_id, c.linked);
        EXPECT_EQ(gcall<entry::region_has_conditions>(ctx, r), c.want);
        EXPECT_EQ(ctx.r[R_V1], c.want);
    }
}

// ---- Occupancy and the condition -------------------------------------------------------------------

TEST_F(RegionOccupancy, TeamsAndPoints) {
    const u32 r = box_region(1);
    struct Case {
        const char* what;
        u32 region_team, team;
        float x;
        u32 want;
    };
    const Case cases[] = {
        {"same team inside", 1, 1, 5, 1},
        {"outside", 1, 1, 12, 0},
        {"a team word of 1 is never masked", 1, 1, 5, 1},
        {"masked away", 1, 3, 5, 0},
        {"masked words meet", 3, 2, 5, 1},
        {"masked words miss", 4, 1, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(r, region::team, c.region_team);
        const u32 t = thing(0, c.x, c.team);
        EXPECT_EQ(gcall<entry::region_test_object>(ctx, r, t), c.want);
        EXPECT_EQ(gcall<entry::region_test_entity>(ctx, r, t), c.want);
    }
    // An object whose replicated part has no id is never inside.
    const u32 t = thing(0, 5, 1);
    set(t + PART_A_AT, oroot::id, 0u);
    EXPECT_EQ(gcall<entry::region_test_object>(ctx, r, t), 0u);
}

TEST_F(RegionOccupancy, OwnersBySide) {
    const u32 r = box_region(1);
    set(r, region::conditions, u32{region::WANT_ANY_OWNER | region::WANT_ALL_OWNERS});
    EXPECT_EQ(gcall<entry::region_all_owners_inside>(ctx, r), 0u) << "no owners at all";
    EXPECT_EQ(gcall<entry::region_any_owner_inside>(ctx, r), 0u);
    owner(0, 1, 5);   // side 1, inside
    owner(1, 2, 50);  // side 0, outside
    struct Case {
        u32 side, any, all;
    };
    // Any side: one inside, one outside. Side 1: the side-0 owner is passed over, not failed.
    // Side 0: only the outside owner counts.
    const Case cases[] = {{2, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        set(r, region::side_filter, c.side);
        EXPECT_EQ(gcall<entry::region_any_owner_inside>(ctx, r), c.any);
        EXPECT_EQ(gcall<entry::region_all_owners_inside>(ctx, r), c.all);
        EXPECT_EQ(gcall<entry::region_condition_met>(ctx, r), c.any | c.all);
    }
    // An owner that does not count fails the all-owners test even when the rest are inside, and
    // the any-owner test passes over it.
    set(r, region::side_filter, 2u);
    owner(1, 2, 5, 1, true);
    owner(2, 3, 5);
    EXPECT_EQ(gcall<entry::region_all_owners_inside>(ctx, r), 0u);
    EXPECT_EQ(gcall<entry::region_any_owner_inside>(ctx, r), 1u);
    EXPECT_EQ(gcall<entry::region_owner_1001_inside>(ctx, r), 0u);
    EXPECT_EQ(gcall<entry::region_owner_1000_inside>(ctx, r), 1u);
    EXPECT_EQ(gcall<entry::region_activator_id>(ctx, r), 1000u);
    // Every walk gave its counter back.
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

TEST_F(RegionOccupancy, TheConditionMask) {
    const u32 r = box_region(1);
    constexpr i32 NO_LINK = -1;
    struct Case {
        const char* what;
        u32 mask;
        std::vector<std::pair<u32, float>> objects;  // kind hash, x
        i32 link;                                    // which object the region is linked to
        u32 met, activator;
    };
    const Case cases[] = {
        {"marker inside", 0x1, {{TRIO, 5}, {MARKER, 5}}, NO_LINK, 1, AGENT_ID_FIRST + 1},
        {"marker outside", 0x1, {{MARKER, 15}}, NO_LINK, 0, 999},
        {"bits 0 and 3: only the marker test runs", 0x9, {{TRIO, 5}, {TRIO, 5}, {TRIO, 5}}, NO_LINK, 0, 999},
        {"two of the trio", 0x8, {{TRIO, 5}, {TRIO, 5}, {TRIO, 15}}, NO_LINK, 0, 999},
        {"three of the trio; it names no activator", 0x8, {{TRIO, 5}, {TRIO, 5}, {TRIO, 5}}, NO_LINK, 1, 999},
        {"bits 6 and up are ignored", 0xC0, {{MARKER, 5}}, NO_LINK, 0, 999},
        {"the linked object inside", 0x40, {{0, 5}}, 0, 1, AGENT_ID_FIRST},
        {"the linked object outside", 0x0, {{0, 15}}, 0, 0, 999},
        {"no linked object", 0x0, {{0, 5}}, NO_LINK, 0, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::threat_table);
        id_table_clear(ctx, entry::entity_id_table);
        u32 i = 0;
        for (const auto& [kind, x] : c.objects) {
            const u32 t = kind_object(i++, x, 1, kind);
            id_table_insert(ctx, entry::entity_id_table, t, Flavour::id_vbase);
        }
        set(r, region::linked_id, c.link == NO_LINK ? OBJECT_ID_NONE : AGENT_ID_FIRST + (u32)c.link);
        set(r, region::conditions, c.mask);
        EXPECT_EQ(gcall<entry::region_condition_met>(ctx, r), c.met);
        EXPECT_EQ(gcall<entry::region_activator_id>(ctx, r), c.activator);
        EXPECT_EQ(get(entry::threat_table, idtab::walks), 0u);
    }
    // A link to an owner record of the second table names the owner; one that does not count
    // is not inside.
    const u32 o = owner(5, 1, 5);
    id_table_insert(ctx, entry::all_objects_table, o, Flavour::game);
    set(r, region::linked_id, get(o, oroot::id));
    set(r, region::conditions, 0u);
    EXPECT_EQ(gcall<entry::region_condition_met>(ctx, r), 1u);
    EXPECT_EQ(gcall<entry::region_activator_id>(ctx, r), get(o, oroot::id));
    put_word(o + LEFT_OUT_WORD, 1);
    EXPECT_EQ(gcall<entry::region_condition_met>(ctx, r), 0u);
    EXPECT_EQ(gcall<entry::region_activator_id>(ctx, r), 999u);
}

// ---- Category searches -------------------------------------------------------------------------------

TEST_F(RegionQueries, EmptyTablesAskNothing) {
    EXPECT_EQ(gcall<entry::region_table_query>(ctx, 0xFu, 1u), 0u);
    EXPECT_EQ(gcall<entry::zone_vehicle_lookup>(ctx, thing(0, 5, 1)), 999u);
    EXPECT_EQ(gcall<entry::table_y_references_id>(ctx, 999u), 0u);
    EXPECT_TRUE(g_region_takes_part.empty());
}

TEST_F(RegionQueries, ByTeamKindAndContainment) {
    classes({{{2}, true}, {{2}, false}, {{3}, false}});
    const auto loaded = [&](i32 cls, u32 team, u32 linked, bool enabled) {
        const u32 r = box_region(team, cls);
        set(r, region::linked_id, linked);
        stream_over(0x1000);
        gcall<entry::region_save>(ctx, r, path_test::STREAM);
        stream_over(stream_position());
        gcall<entry::region_load>(ctx, r, path_test::STREAM);
        enable(r, enabled);
        return r;
    };
    const u32 kind1 = loaded(0, 2, 999, true), kind0 = loaded(1, 4, 999, true);
    struct Case {
        u32 mask, kind, want;
    };
    const Case cases[] = {{0x2, 1, kind1}, {0x2, 0, 0}, {0x4, 0, kind0}, {0x4, 1, 0}, {0x0, 1, 0}, {0xF, 0x100, kind0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask * 1000 + c.kind);
        EXPECT_EQ(gcall<entry::region_table_query>(ctx, c.mask, c.kind), c.want);
    }
    // A region of team word 1 matches any mask with bit 0, whatever the team mask holds.
    set(kind1, region::team, 1u);
    EXPECT_EQ(gcall<entry::region_table_query>(ctx, 0x1u, 1u), kind1);
    enable(kind1, false);
    EXPECT_EQ(gcall<entry::region_table_query>(ctx, 0x1u, 1u), 0u) << "not enabled";
    // The category-3 searches: containment only of enabled regions, links of any.
    const u32 link = loaded(2, 1, 321, false);
    const u32 inside = thing(0, 5, 1);
    EXPECT_EQ(gcall<entry::zone_vehicle_lookup>(ctx, inside), 999u);
    enable(link, true);
    EXPECT_EQ(gcall<entry::zone_vehicle_lookup>(ctx, inside), 321u);
    EXPECT_EQ(gcall<entry::zone_vehicle_lookup>(ctx, thing(1, 50, 1)), 999u);
    EXPECT_EQ(gcall<entry::table_y_references_id>(ctx, 321u), 1u);
    EXPECT_EQ(gcall<entry::table_y_references_id>(ctx, 999u), 0u);
    set(link, region::linked_id, 999u);
    EXPECT_EQ(gcall<entry::table_y_references_id>(ctx, 999u), 1u) << "a region linked to 999 answers for it";
}

// A region removed while the query walks only loses its node when the walk ends.
inline u32 g_victim = 0, g_count_during = 0, g_found_during = 0;
TEST_F(RegionQueries, RemovalDuringAQueryMarksAndTheEndPurges) {
    classes({{{2}, true}});
    std::vector<u32> rs;
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = box_region(2, 0);
        stream_over(0x1000);
        gcall<entry::region_save>(ctx, r, path_test::STREAM);
        stream_over(stream_position());
        gcall<entry::region_load>(ctx, r, path_test::STREAM);
        rs.push_back(r);
    }
    ASSERT_EQ(get(region_table(2), idtab::count), 3u);
    g_victim = 0;
    g_on_takes_part = [](CpuContext& c, u32) {
        if (g_victim != 0) return;
        // The first region asked destroys another one of the three.
        const u32 asked = g_region_takes_part.back();
        IdIter it{region_table(2), 0, 0};
        for (id_table_iter_step(it, false, Flavour::game); it.node != 0; id_table_iter_step(it, false, Flavour::game))
            if (get(it.node, idnode::item) != asked) g_victim = get(it.node, idnode::item);
        gcall<entry::region_delete>(c, g_victim);
        g_count_during = get(region_table(2), idtab::count);
        g_found_during = id_table_find(region_table(2), get(g_victim, oroot::id), false, Flavour::game);
    };
    EXPECT_EQ(gcall<entry::region_table_query>(ctx, 0x8u, 1u), 0u) << "no region shares the mask";
    EXPECT_NE(g_victim, 0u);
    EXPECT_EQ(g_count_during, 3u) << "only marked while the walk runs";
    EXPECT_EQ(g_found_during, 0u) << "a marked node is not found";
    EXPECT_EQ(get(region_table(2), idtab::count), 2u);
    EXPECT_EQ(get(region_table(2), idtab::walks), 0u);
    EXPECT_EQ(g_region_takes_part.size(), 2u) << "the destroyed region is not asked";
}

// ---- Events, presence and the record message -----------------------------------------------------------

TEST_F(RegionEvents, SlotsCarryTheRegionOrTheActivator) {
    constexpr u32 FIRST = 300;
    events_put(FIRST);
    const u32 r = box_region(1);
    const u32 id = get(r, oroot::id);
    for (u32 i = 0; i < 5; ++i) wr16(r + saved_slots::id_at(i), (u16)(FIRST + i));
    for (const u32 i : {0u, 1u, 3u, 4u}) {
        gcall<entry::region_fire_event_slot>(ctx, r, i);
        EXPECT_EQ(events_fired(FIRST, id), (std::vector<u32>{i}));
    }
    // Slot 2: the activator's id, 999 when nothing met the condition.
    gcall<entry::region_fire_event_slot>(ctx, r, 2u);
    EXPECT_EQ(events_fired(FIRST, 999), (std::vector<u32>{2}));
    set(r, region::conditions, u32{region::WANT_ANY_OWNER});
    owner(0, 1, 5);
    gcall<entry::region_fire_event_slot>(ctx, r, 2u);
    EXPECT_EQ(events_fired(FIRST, OWNER_ID_FIRST), (std::vector<u32>{2}));
    // An empty slot fires nothing and asks nothing; an index past the five slots fires nothing.
    wr16(r + saved_slots::id_at(2), 0xFFFF);
    id_table_clear(ctx, entry::player_table_e);
    gcall<entry::region_fire_event_slot>(ctx, r, 2u);
    gcall<entry::region_fire_event_slot>(ctx, r, 5u);
    gcall<entry::region_fire_event_slot>(ctx, r, 0xFFFFFFFFu);
    EXPECT_EQ(events_fired(FIRST, id), std::vector<u32>{});
}

TEST_F(RegionEvents, PresenceInTheGameType) {
    classes({{{6}, false}, {{1}, false}});
    const u32 plain = region_of(1), six = region_of(0);
    for (const u32 r : {plain, six}) set(r, region::type_mask, 0x5u);
    struct Case {
        u32 game_type, session_type;
        u32 plain, six;
    };
    // Session type 0 with the authority flag set answers yes, type 1 no.
    const Case cases[] = {{0, 0, 1, 1}, {1, 0, 0, 0}, {2, 0, 1, 1}, {0, 1, 1, 0}, {2, 1, 1, 0}, {34, 1, 1, 0}};
    entry::session_authority_flag.set(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game_type * 10 + c.session_type);
        entry::game_type.set((i32)c.game_type);
        entry::session_game_type.set((i32)c.session_type);
        EXPECT_EQ(gcall<entry::region_in_game_type>(ctx, plain), c.plain);
        EXPECT_EQ(gcall<entry::region_in_game_type>(ctx, six), c.six);
    }
}

TEST_F(RegionEvents, SettleSkipsWhileTheLevelFlagIsSet) {
    const u32 r = box_region(1);
    // Latched, with a condition that no longer holds: the switch-off step clears the latch.
    set(r, region::latch_flags, 0x1u);
    image_table_put(entry::region_vtable + 0x9C, {entry::region_condition_met});
    entry::level_variant_b.set(1);
    gcall<entry::region_settle>(ctx, r);
    EXPECT_EQ(get(r, region::latch_flags), 0x1u);
    entry::level_variant_b.set(0);
    gcall<entry::region_settle>(ctx, r);
    EXPECT_EQ(get(r, region::latch_flags), 0x0u);
}

TEST_F(RegionEvents, TheRecordMessageCarriesTheWholeRecord) {
    // The object model's hook keeps the whole payload of what reaches it.
    register_double(FN_HOOK, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        g_payload.clear();
        const u32 p = get(m, netmsg::payload);
        for (u32 i = 0; p != 0 && i < get(m, netmsg::size); ++i) g_payload.push_back(rd8(p + i));
        path_test::record_message(c, 0);
    });
    // The object model's hook word is the image's: the team module's handler that the start-up
    // stores there is not built and no rule finds the word, so a real run stops at its read. The test
    // stands in the word with a double of that handler.
    image_word_put(entry::game_object_message_hook, FN_HOOK);
    constexpr u32 TARGET = 4242;  // an object id: the host hands it to the object model
    for (const u32 shapes : {1u, 20u}) {
        SCOPED_TRACE(shapes);
        path_test::g_sent.clear();
        const u32 r = region_of(-1);
        for (u32 i = 1; i < shapes; ++i) add_box(r, 0.0f, (float)i);
        add_box(r, 0.0f, 10.0f);
        set(r, region::conditions, 0x3u);
        // What the region's own writer produces.
        stream_over(0x1000);
        gcall<entry::region_save>(ctx, r, path_test::STREAM);
        const u32 n = stream_position();
        if (shapes == 20) {
            EXPECT_GT(n, 92u) << "the record outgrows the first buffer";
        }
        const u32 in_use = path_test::pool_in_use();
        gcall<entry::region_send_state>(ctx, r, TARGET);
        ASSERT_EQ(path_test::g_sent.size(), 1u);
        const path_test::Sent& s = path_test::g_sent[0];
        EXPECT_EQ(s.kind, 109u);
        EXPECT_EQ(s.to, TARGET);
        EXPECT_EQ(s.from, get(r, oroot::id));
        EXPECT_EQ(s.size, n);
        ASSERT_EQ(g_payload.size(), n);
        for (u32 i = 0; i < n; ++i) ASSERT_EQ(g_payload[i], rd8(path_test::BUF + i)) << i;
        EXPECT_EQ(s.words[0], 13u);
        EXPECT_EQ(path_test::pool_in_use(), in_use) << "the message went back to the pool";
    }
}

}  // namespace
}  // namespace replicated_level_region_unit_test
