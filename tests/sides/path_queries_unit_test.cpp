// Path evaluation on a small bent path (ends, middle, ties, a moved origin, short paths and an
// index past the count), the basis along the last segment, and the path-set searches' filters
// as one table over eight sets, with the walk counter back where it started.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/path_set.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace path_queries_test {
namespace ps = path_set;
constexpr u32 AREA = 0x09EC0000u;
constexpr u32 SET = AREA, RECS = AREA + 0x200, POINTS = AREA + 0x400, LENGTHS = AREA + 0x600;
constexpr u32 P = AREA + 0x700, OUT = AREA + 0x710, BASIS = AREA + 0x720;
constexpr u32 SETS = AREA + 0x1000;  // the searches' path sets, 0x100 apart
constexpr u32 LINKED = AREA + 0x2000, LINK_VT = AREA + 0x2800;  // linked objects 0x200 apart
constexpr u32 SET_VT = AREA + 0x3000, FN = AREA + 0x3100;

u32 g_active_calls = 0;

class PathQueriesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_active_calls = 0;
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        entry::path_set_colour_scale.set(1.0f);
        call_at(entry::path_set_static_init_ctor.addr);
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        entry::path_eval_out_of_range.set(123.0f);
        entry::segment_clamp_hi.set(1.0f);  // the image's upper bound of a segment parameter
        register_double(FN, [](CpuContext& c, u32) {
            ++g_active_calls;
            c.v0() = rd32(c.a0() + 0x90);
        });
        // The image's team mask, here letting all four team bits through; a team change asks the
        // network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        put_word(SET_VT + 0x3C, FN);
        put_word(LINK_VT - 16, 0x40);
        // One path of five points about the origin (10, 0, 0): the curve runs from point 1 over
        // point 2 to point 3, 4 and then 4 long; points 0 and 4 are stored data only.
        for (u32 o = 0; o < 0x100; o += 4) put_word(SET + o, 0);
        set(SET, ps::path_count, 1u);
        set(SET, ps::paths, RECS);
        vec3_put(SET + ps::origin, Vec3{10, 0, 0});
        vec3_put(SET + ps::fallback, Vec3{-1, -2, -3});
        path(5);
        const float pts[5][3] = {{-5, 0, 0}, {0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {4, 0, 10}};
        for (u32 k = 0; k < 5; ++k) vec3_put(POINTS + 12 * k, Vec3{pts[k][0], pts[k][1], pts[k][2]});
        // The stored distance at points 1, 2 and 3; the word before the table is a trap.
        put_float(LENGTHS - 4, 77.0f);
        put_float(LENGTHS, 1.0f);
        put_float(LENGTHS + 4, 5.0f);
        put_float(LENGTHS + 8, 9.0f);
    }
    void path(u32 m) {
        put_words(RECS, {0, m, POINTS, 0, LENGTHS, 0, 0});
    }
    float eval(u32 i, Vec3 p) {
        vec3_put(P, p);
        return gcall_f<entry::record28_list_eval>(ctx, SET, i, P, OUT);
    }
    static std::string v(Vec3 a) {
        char b[64];
        snprintf(b, sizeof b, "%g %g %g", (double)a.x, (double)a.y, (double)a.z);
        return b;
    }
    // A path set of the table: active, team, team bits, key, kind, owner and linked id.
    u32 path_set(u32 i, u32 id, u32 active, u32 team, u32 bits, u32 key, u32 kind, u32 owner = 999, u32 linked = 999) {
        const u32 s = SETS + 0x100 * i;
        for (u32 o = 0; o < 0x100; o += 4) put_word(s + o, 0);
        put_word(s, SET_VT);
        put_word(s + 4, id);
        put_word(s + 60, team);
        put_word(s + 64, kind);
        put_word(s + 128, owner);
        put_word(s + 132, key);
        put_word(s + 136, linked);
        put_word(s + 0x90, active);
        gcall<entry::object_team_set>(ctx, s, bits);
        id_table_insert(ctx, entry::type803c_objects_by_id, s, Flavour::game);
        return s;
    }
    // A linked object with its own team code and class-name hash.
    void linked(u32 i, u32 id, u32 team_code, u32 hash) {
        const u32 o = LINKED + 0x200 * i;
        for (u32 k = 0; k < 0x200; k += 4) put_word(o + k, 0);
        put_word(o, LINK_VT);
        put_word(o + 4, team_code);
        put_word(o + 0x44, id);
        put_word(o + 256, hash);
        id_table_insert(ctx, entry::flyer_companions_by_id, o, Flavour::id_vbase);
    }
    u32 walks() { return get(u32{entry::type803c_objects_by_id}, idtab::walks); }
};

// The closest point and its distance along the path.
TEST_F(PathQueriesTest, ClosestPointAndDistanceAlong) {
    struct Case {
        const char* what;
        u32 points;
        Vec3 p;
        std::string out;
        float along;
    } cases[] = {
        {"beyond the end: the last curve point, the whole length", 5, {14, 0, 20}, "14 0 4", 9.0f},
        {"before the start: point 1 and the length stored there", 5, {0, 0, 0}, "10 0 0", 1.0f},
        {"beside the first segment: the foot and its distance", 5, {12, 0, -1}, "12 0 0", 3.0f},
        {"beside the second segment", 5, {15, 0, 2}, "14 0 2", 7.0f},
        {"as far from both segments: the lower one wins", 5, {13, 0, 1}, "13 0 0", 4.0f},
        {"three points: no segment, point 1", 3, {14, 0, 20}, "10 0 0", 1.0f},
        {"two points: point 1, no length read", 2, {14, 0, 20}, "10 0 0", 0.0f},
        {"one point: the fallback point, no length read", 1, {14, 0, 20}, "-1 -2 -3", 0.0f},
        {"no point", 0, {14, 0, 20}, "-1 -2 -3", 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        path(k.points);
        EXPECT_EQ(eval(0, k.p), k.along);
        EXPECT_EQ(v(vec3_at(OUT)), k.out);
    }
    // A distance past the stored end is held at it.
    path(5);
    put_float(LENGTHS + 8, 8.0f);
    EXPECT_EQ(eval(0, {14, 0, 20}), 8.0f);
    put_float(LENGTHS + 8, 9.0f);
    // An index at or past the count answers the image's value and leaves the output alone.
    vec3_put(OUT, Vec3{7, 7, 7});
    EXPECT_EQ(eval(1, {14, 0, 20}), 123.0f);
    EXPECT_EQ(eval(0xFFFFFFFFu, {14, 0, 20}), 123.0f);
    EXPECT_EQ(v(vec3_at(OUT)), "7 7 7");
    // Moving the origin and the position together moves the point, not the distance.
    vec3_put(SET + ps::origin, Vec3{11, 2, 3});
    EXPECT_EQ(eval(0, {13, 2, 2}), 3.0f);
    EXPECT_EQ(v(vec3_at(OUT)), "13 2 3");
}

// The basis looks along the path's last curve segment.
TEST_F(PathQueriesTest, BasisAlongTheLastSegment) {
    struct Case {
        u32 points;
        Vec3 along;
    } cases[] = {{5, {0, 0, 1}}, {4, {1, 0, 0}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.points);
        path(k.points);
        gcall<entry::path_end_basis>(ctx, SET, 0u, BASIS);
        EXPECT_EQ(v(Vec3{rdf(BASIS + 8), rdf(BASIS + 20), rdf(BASIS + 32)}), v(k.along)) << "the third axis";
    }
}

// The five searches over eight sets, in the table's order (buckets by id & 3, newest first in
// a bucket): 504 500 505 501 506 502 507 503.
TEST_F(PathQueriesTest, SearchFilters) {
    const u32 empty[5] = {gcall<entry::path_set_find_by_owner>(ctx, 42u), gcall<entry::path_set_find_first_id>(ctx, 1u, 1u, 7u, 2u, 0u),
                          gcall<entry::path_set_any_foreign_link>(ctx, 1u, 1u), gcall<entry::path_set_count>(ctx, 1u, 1u, 7u, 2u, 0u),
                          gcall<entry::path_set_nth>(ctx, 0u, 1u, 1u, 7u, 2u, 0u)};
    EXPECT_EQ(std::vector<u32>(empty, empty + 5), (std::vector<u32>{0, 999, 0, 0, 0}));
    EXPECT_EQ(walks(), 0u);
    std::vector<u32> s;
    s.push_back(path_set(0, 500, 1, 1, 1, 7, 2));
    s.push_back(path_set(1, 501, 1, 1, 3, 7, 2, 999, 800));
    s.push_back(path_set(2, 502, 0, 1, 1, 7, 2, 44));
    s.push_back(path_set(3, 503, 1, 0, 1, 7, 2));
    s.push_back(path_set(4, 504, 1, 1, 4, 7, 2));
    s.push_back(path_set(5, 505, 1, 1, 1, 8, 2));
    s.push_back(path_set(6, 506, 1, 1, 1, 7, 3, 42));
    s.push_back(path_set(7, 507, 1, 1, 1, 7, 2, 999, 801));
    linked(0, 800, 0, 0x3EC2F729u);
    linked(1, 801, 0, 0x12345678u);
    struct Case {
        const char* what;
        u32 mask, team, key, kind, link;
        std::vector<u32> passing;  // ids in walk order
    } cases[] = {
        {"mask 1, team 1, key 7, kind 2", 1, 1, 7, 2, 0, {500, 501, 507}},
        {"the link flag drops a set linked to a category-3 object", 1, 1, 7, 2, 1, {500, 507}},
        {"only the low byte of the flag counts", 1, 1, 7, 2, 0x100, {500, 501, 507}},
        {"mask 2", 2, 1, 7, 2, 0, {501}},
        {"mask 2 with the link flag", 2, 1, 7, 2, 1, {}},
        {"mask 4: the set of bits 4", 4, 1, 7, 2, 0, {504}},
        {"team 0", 1, 0, 7, 2, 0, {503}},
        {"key 8", 1, 1, 8, 2, 0, {505}},
        {"kind 3", 1, 1, 7, 3, 0, {506}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 first = gcall<entry::path_set_find_first_id>(ctx, k.mask, k.team, k.key, k.kind, k.link);
        EXPECT_EQ(first, k.passing.empty() ? 999u : k.passing[0]);
        EXPECT_EQ(gcall<entry::path_set_count>(ctx, k.mask, k.team, k.key, k.kind, k.link), (u32)k.passing.size());
        for (u32 n = 0; n <= k.passing.size(); ++n) {
            const u32 got = gcall<entry::path_set_nth>(ctx, n, k.mask, k.team, k.key, k.kind, k.link);
            EXPECT_EQ(got != 0 ? rd32(got + 4) : 0u, n < k.passing.size() ? k.passing[n] : 0u) << n;
        }
        EXPECT_EQ(gcall<entry::path_set_nth>(ctx, (u32)-1, k.mask, k.team, k.key, k.kind, k.link), 0u);
        EXPECT_EQ(walks(), 0u);
    }
    // A count at or past the table's answers 0 without a walk.
    const u32 calls = g_active_calls;
    EXPECT_EQ(gcall<entry::path_set_nth>(ctx, 8u, 1u, 1u, 7u, 2u, 0u), 0u);
    EXPECT_EQ(g_active_calls, calls);
    // By owner: active sets only, whatever their bits.
    EXPECT_EQ(gcall<entry::path_set_find_by_owner>(ctx, 42u), s[6]);
    EXPECT_EQ(gcall<entry::path_set_find_by_owner>(ctx, 44u), 0u) << "inactive";
    EXPECT_EQ(gcall<entry::path_set_find_by_owner>(ctx, 43u), 0u);
    // A foreign link: a category-3 object of another side than the team asked for.
    EXPECT_EQ(gcall<entry::path_set_any_foreign_link>(ctx, 2u, 1u), 1u);
    EXPECT_EQ(gcall<entry::path_set_any_foreign_link>(ctx, 4u, 1u), 0u) << "the set of bits 4 has no link";
    put_word(LINKED + 4, 1);
    EXPECT_EQ(gcall<entry::path_set_any_foreign_link>(ctx, 2u, 1u), 0u) << "the linked object is of side 1";
    EXPECT_EQ(walks(), 0u);
    // A set removed while a walk is open is only marked; the walk's end frees it.
    set(u32{entry::type803c_objects_by_id}, idtab::walks, 1u);
    gcall<entry::path_set_table_remove>(ctx, u32{entry::type803c_objects_by_id}, s[0]);
    set(u32{entry::type803c_objects_by_id}, idtab::walks, 0u);
    const u32 count = get(u32{entry::type803c_objects_by_id}, idtab::count);
    EXPECT_EQ(gcall<entry::path_set_count>(ctx, 1u, 1u, 7u, 2u, 0u), 2u);
    EXPECT_EQ(get(u32{entry::type803c_objects_by_id}, idtab::count), count - 1) << "purged at the end of the walk";
}

TEST_F(PathQueriesTest, InnerLabelsEnteredFromOutsideStop) {
    const u32 labels[] = {(u32)record28_list_eval_label::at_08A1054C, (u32)path_end_basis_label::at_08A10AE0,
                          (u32)path_set_find_first_id_label::at_08A10D1C, (u32)path_set_count_label::at_08A1108C,
                          (u32)path_set_nth_label::at_08A11250};
    for (const u32 at : labels) EXPECT_THROW(gcall_addr(ctx, at), FatalError) << std::hex << at;
}
}  // namespace path_queries_test
