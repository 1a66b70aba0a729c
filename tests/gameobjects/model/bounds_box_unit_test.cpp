// The box shape: construction from six floats, given or copied (flat axes widened, pairs kept in
// their order), setting new values, the sphere radius, the shape base's construction, the twelve
// triangles of a placed box, and the two ray tests against slab and sphere references.
#include <cmath>
#include <vector>
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_model_bounds_box_unit_test {
namespace {
// Runs the box shape's guest routines through gcall on fixed scratch addresses and checks the
// memory they leave. The fixture first puts in the constants, the corner table, an identity
// rotation and a zero translation; a test then builds BOX, may change TRANS or ROT, and calls the
// routine it checks. The ray tests also fill QUERY and RESULT before a call, because the recorded
// distance in RESULT is an input as well as the place where a hit is written. Filler bytes put in
// beforehand tell a field that was written from one that was left alone.
constexpr u32 S = 0x09600000u;
constexpr u32 BOX = S, VALUES = S + 0x40, TRANS = S + 0x80, ROT = S + 0xC0, QUERY = S + 0x100, RESULT = S + 0x180;
constexpr u32 CURSOR = S + 0x200, OUT = S + 0x1000;
// An eighth is exact in binary, so sums such as 1 + WIDEN = 1.125 carry no rounding and the tests
// can compare them with EXPECT_EQ.
constexpr float WIDEN = 0.125f;

// Corner rows standing in for the image's table: two triangles per face.
constexpr u32 CORNER_ROWS[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                    {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};

// Holds no state of its own: the box, placement, query and result live in guest memory. A test
// that turns or moves the box therefore affects the calls after it in the same test, until SetUp
// puts the identity and the zero translation back.
class BoundsBoxTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::bounds_box_widen, WIDEN},    {&entry::bounds_box_mid, 0.5f}, {&entry::ray_box_mid, 0.5f},
            {&entry::ray_sphere_mid, 0.5f},       {&entry::ray_margin, 0.0f},     {&entry::box_candidate_start, -1.0f},
            {&entry::box_dir_low, 0.0f},          {&entry::box_numerator, 1.0f},  {&entry::box_dir_high, 0.0f},
        };
        // The constants have to be in place before a box is built, since the constructors take the
        // widening and the midpoint factor from guest memory.
        for (const auto& [var, v] : consts) var->set(v);
        // A row is three consecutive words, so row r starts 12 * r bytes into the table; row 2,
        // for example, starts at byte 24.
        for (u32 r = 0; r < 12; ++r)
            for (u32 k = 0; k < 3; ++k) put_word(entry::box_triangle_corner_table + 12 * r + 4 * k, CORNER_ROWS[r][k]);
        identity();
        vec3_put(TRANS, Vec3{0, 0, 0});
    }
    // Builds the box with the float-argument constructor, or with the one that copies six floats.
    void build(std::initializer_list<float> v, bool copying = false) {
        // An initializer_list has no indexing, hence the copy. Both constructors need six values,
        // in the order x pair, y pair, z pair; a shorter list would be read past its end.
        const std::vector<float> f(v);
        if (copying) {
            for (u32 i = 0; i < 6; ++i) put_float(VALUES + 4 * i, f[i]);
            gcall<entry::bounds_box_ctor>(ctx, BOX, VALUES);
        } else {
            gcall<entry::bounds_box_ctor_floats>(ctx, BOX, f[0], f[1], f[2], f[3], f[4], f[5]);
        }
    }
    static float value(u32 i) { return rdf(BOX + bbox::pairs + 4 * i); }
    void identity() {
        const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 k = 0; k < 9; ++k) put_float(ROT + 4 * k, m[k]);
    }
    // Row by row, this takes (x, y) to (c*x - s*y, s*x + c*y). For a quarter turn (0, 2) becomes
    // (-2, 0), which the placed-box checks below depend on.
    void rotation_about_z(float a) {
        const float c = std::cos(a), s = std::sin(a);
        const float m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
        for (u32 k = 0; k < 9; ++k) put_float(ROT + 4 * k, m[k]);
    }
    // Zeroes the whole query first, so that nothing from an earlier ray remains. The direction is
    // stored as given, so callers pass unit vectors to have distances come out in world units.
    void ray(Vec3 o, Vec3 d, u32 ignore = 0) {
        guest_fill(QUERY, 0, query::size);
        vec3_put(QUERY + query::origin, o);
        vec3_put(QUERY + query::direction, d);
        set(QUERY, query::exclude_mask, ignore);
    }
    // The filler goes in first and the distance over it. A field that still reads 0x5A afterwards
    // was not touched by the ray test.
    void result(float distance) {
        guest_fill(RESULT, 0x5A, qresult::size);
        set(RESULT, qresult::distance, distance);
    }
    u32 sphere_then_box() { return gcall<entry::ray_test_sphere_then_box>(ctx, BOX, TRANS, ROT, QUERY, RESULT); }
    // Takes no rotation, since turning a sphere about its own centre changes nothing.
    u32 sphere_only() { return gcall<entry::ray_test_sphere_only>(ctx, BOX, TRANS, QUERY, RESULT); }
};

// With a tolerance of 0 this becomes an exact comparison; a NaN component fails at any tolerance.
void expect_near(Vec3 a, Vec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(BoundsBoxTest, ConstructionWidensFlatAxesAndKeepsPairOrder) {
    // Six input values and the six the box must hold afterwards. Only a pair of equal values
    // changes, and then only its second value: {5, 5} becomes {5, 5.125}.
    struct Case {
        const char* what;
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {"flat x and z", {1, 1, 2, 3, 5, 5}, {1, 1 + WIDEN, 2, 3, 5, 5 + WIDEN}},
        {"a descending pair stays", {3, -3, 0, 2, 0, 2}, {3, -3, 0, 2, 0, 2}},
        {"centred", {-1, 1, -2, 2, -3, 3}, {-1, 1, -2, 2, -3, 3}},
    };
    for (const bool copying : {false, true}) {
        SCOPED_TRACE(copying ? "copying constructor" : "float constructor");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The filler makes the zero checks below meaningful: a header field that the
            // constructor forgot would read as 0x77 bytes instead of 0.
            guest_fill(BOX, 0x77, bbox::size);
            build({c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]}, copying);
            for (u32 i = 0; i < 6; ++i) EXPECT_EQ(value(i), c.out[i]) << i;
            EXPECT_EQ(get(BOX, bbox::vtable), entry::bounds_box_vtable);
            EXPECT_EQ(get(BOX, bbox::category_bits), 0u);
            EXPECT_EQ(get(BOX, bbox::shape_id), bbox::NO_SHAPE_ID);
            EXPECT_EQ(get(BOX, bbox::word), 0u);
        }
        // The radius of the first case: half extents (WIDEN/2, 1/2, WIDEN/2).
        build({1, 1, 2, 3, 5, 5}, copying);
        // The halves are 0.0625, 0.5 and 0.0625, so the radius is sqrt(0.2578125), about 0.508.
        // The widening therefore has to come before the radius is worked out.
        EXPECT_FLOAT_EQ(get(BOX, bbox::radius), std::sqrt(2 * (WIDEN / 2) * (WIDEN / 2) + 0.25f));
        build({3, -3, 0, 2, 0, 2}, copying);
        // The descending x pair has a half extent of size 3, and squaring removes its sign: 9 + 1
        // + 1 = 11.
        EXPECT_FLOAT_EQ(get(BOX, bbox::radius), std::sqrt(9.0f + 1 + 1));
        build({-1, 1, -2, 2, -3, 3}, copying);
        EXPECT_FLOAT_EQ(get(BOX, bbox::radius), std::sqrt(14.0f));
        // A NaN pair is left alone.
        build({NAN, NAN, 0, 1, 0, 1}, copying);
        // A NaN is unequal even to itself, so isnan has to be used here in place of EXPECT_EQ.
        EXPECT_TRUE(std::isnan(value(1)));
    }
}

TEST_F(BoundsBoxTest, SettingKeepsTheOwnersWordsAndTheShapeBaseStartsEmpty) {
    build({0, 1, 0, 1, 0, 1});
    set(BOX, bbox::category_bits, (u16)0x0C);
    set(BOX, bbox::shape_id, (u16)77);
    set(BOX, bbox::word, 0xABCDu);
    // Only the y pair is flat, so it becomes 4..4.125. The halves are then 2, 0.0625 and 3, and
    // the radius must be worked out again from them, not kept from the unit box built above.
    const float v[6] = {-2, 2, 4, 4, 0, 6};
    for (u32 i = 0; i < 6; ++i) put_float(VALUES + 4 * i, v[i]);
    gcall<entry::bounds_box_set>(ctx, BOX, VALUES);
    EXPECT_EQ(value(3), 4 + WIDEN);
    EXPECT_EQ(value(5), 6.0f);
    EXPECT_FLOAT_EQ(get(BOX, bbox::radius), std::sqrt(4.0f + (WIDEN / 2) * (WIDEN / 2) + 9.0f));
    // Setting new values must leave the category, the id and the word as their owner put them,
    // unlike construction, which resets all three.
    EXPECT_EQ(get(BOX, bbox::category_bits), 0x0Cu);
    EXPECT_EQ(get(BOX, bbox::shape_id), 77u);
    EXPECT_EQ(get(BOX, bbox::word), 0xABCDu);
    EXPECT_EQ(get(BOX, bbox::vtable), entry::bounds_box_vtable);

    guest_fill(BOX, 0x77, bbox::size);
    gcall<entry::shape_base_ctor>(ctx, BOX, 0x12345u);
    EXPECT_EQ(get(BOX, bbox::vtable), entry::shape_base_vtable);
    // Covers the seven words between the table pointer and the header fields: a base without a box
    // has zero extents and a zero radius.
    for (u32 off = 4; off <= 28; off += 4) EXPECT_EQ(rd32(BOX + off), 0u) << off;
    EXPECT_EQ(get(BOX, bbox::category_bits), 0u);
    // The id field is 16 bits wide, so 0x12345 keeps only its low half.
    EXPECT_EQ(get(BOX, bbox::shape_id), 0x2345u);
    EXPECT_EQ(get(BOX, bbox::word), 0u);
}

TEST_F(BoundsBoxTest, TrianglesAreEmittedUpToTheCount) {
    build({0, 1, 0, 2, 0, 3});
    vec3_put(TRANS, Vec3{10, 20, 30});
    struct Case {
        i32 most;
        u32 cursor_word;
        u32 written;
    };
    // Covers a count below, above and equal to the twelve triangles, a zero and a negative count,
    // and a zero cursor, for which nothing is written and the cursor stays 0.
    for (const Case c : {Case{5, OUT, 5}, Case{20, OUT, 12}, Case{12, OUT, 12}, Case{0, OUT, 0}, Case{-1, OUT, 0},
                         Case{5, 0, 0}}) {
        SCOPED_TRACE(c.most);
        // Room for thirteen records of 48 bytes: after a full run of twelve, the thirteenth must
        // still be zero.
        guest_fill(OUT, 0, 48 * 13);
        put_word(CURSOR, c.cursor_word);
        // The count travels as a u32 but has to be read as signed. Taken as unsigned, -1 would be
        // a huge count and give all twelve triangles instead of none.
        EXPECT_EQ(gcall<entry::bounds_box_emit_triangles>(ctx, BOX, (u32)c.most, CURSOR, TRANS, 0u), c.written);
        // The cursor is left just past the last record, so a following shape can append there;
        // five triangles move it by 240 bytes.
        EXPECT_EQ(rd32(CURSOR), c.cursor_word + 48 * c.written);
        // A written record starts with an x of at least 10 because of the translation, so a zero
        // here does prove that the record was not written.
        EXPECT_EQ(rd32(OUT + 48 * c.written), 0u) << "nothing past the last record";
    }
    // Without a rotation, each corner is its pair values plus the translation; the normals are
    // unit vectors along the face's axis.
    put_word(CURSOR, OUT);
    gcall<entry::bounds_box_emit_triangles>(ctx, BOX, 12u, CURSOR, TRANS, 0u);
    for (u32 r = 0; r < 12; ++r) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 i = CORNER_ROWS[r][k];
            // A corner number is three bits: bit 2 selects from the x pair, bit 1 from the y pair,
            // bit 0 from the z pair. Corner 3 is binary 011, so it takes the low x, the high y and
            // the high z, which gives (0, 2, 3) before the translation.
            expect_near(vec3_at(OUT + 48 * r + 12 * k),
                        Vec3{10 + value((i >> 2) & 1), 20 + value(2 + ((i >> 1) & 1)), 30 + value(4 + (i & 1))}, 0.0f);
        }
        const Vec3 n = vec3_at(OUT + 48 * r + box_triangle::normal);
        EXPECT_FLOAT_EQ(dot3(n, n), 1.0f) << r;
    }
    // With a rotation the corners turn before they move: a quarter turn about z takes x to y.
    rotation_about_z(std::acos(0.0f));
    put_word(CURSOR, OUT);
    gcall<entry::bounds_box_emit_triangles>(ctx, BOX, 1u, CURSOR, TRANS, ROT);
    expect_near(vec3_at(OUT + 12), Vec3{10, 20, 33});  // corner 1: (0, 0, 3)
    expect_near(vec3_at(OUT + 24), Vec3{8, 20, 33});   // corner 3: (0, 2, 3)
    // A box shrunk to a point gives triangles with the zero normal.
    build({0, 0, 0, 0, 0, 0});
    // With the widening at 0, equal pairs stay equal, and only then do the three corners of a
    // triangle really coincide.
    entry::bounds_box_widen.set(0.0f);
    build({0, 0, 0, 0, 0, 0});
    put_word(CURSOR, OUT);
    gcall<entry::bounds_box_emit_triangles>(ctx, BOX, 1u, CURSOR, TRANS, 0u);
    // The edges have no length here, so a plain normalisation would divide by zero. The exact
    // comparison would fail on the NaN that this gives.
    expect_near(vec3_at(OUT + box_triangle::normal), Vec3{0, 0, 0}, 0.0f);
}

// The exact test against a slab reference; the sphere rejects first; a hit must be strictly
// nearer than the recorded one.
TEST_F(BoundsBoxTest, SphereThenBoxAgreesWithTheSlabTest) {
    build({-1, 1, -2, 2, -0.5f, 0.5f});
    set(BOX, bbox::category_bits, (u16)0x8);
    set(BOX, bbox::shape_id, (u16)42);
    struct Case {
        const char* what;
        Vec3 o, d;
        u32 ignore;
        float recorded;
        u32 hit;
        float distance;
        Vec3 normal;
        u8 inside;
    };
    // Keeps the diagonal direction at unit length. That ray starts 2 short of the x face and so
    // travels 2 * sqrt(2), about 2.83, meeting the face at y = 1, inside the box's -2..2.
    const float inv = 1.0f / std::sqrt(2.0f);
    // The box has half extents 1, 2 and 0.5 and a radius of sqrt(5.25), about 2.29. The ray beside
    // the box starts sqrt(5), about 2.24, from the centre, so it passes the sphere test and only
    // the box test can reject it. With 2 recorded, the sphere, entered at about 2.71, is already
    // too far. From inside, the distance is 0 and the normal faces back along the ray.
    const Case cases[] = {
        {"straight at the x face", {-5, 0, 0}, {1, 0, 0}, 0, 100, 1, 4, {-1, 0, 0}, 0},
        {"at the y face from above", {0.5f, 7, 0}, {0, -1, 0}, 0, 100, 1, 5, {0, 1, 0}, 0},
        {"diagonal onto the x face", {-3, -1, 0}, {inv, inv, 0}, 0, 100, 1, 2 * std::sqrt(2.0f), {-1, 0, 0}, 0},
        {"ignored by its category", {-5, 0, 0}, {1, 0, 0}, 0x8, 100, 0, 0, {}, 0},
        {"away from the box", {-5, 0, 0}, {-1, 0, 0}, 0, 100, 0, 0, {}, 0},
        {"inside the sphere, beside the box", {0, 2.2f, 0.4f}, {1, 0, 0}, 0, 100, 0, 0, {}, 0},
        {"a hit at exactly the recorded distance", {-5, 0, 0}, {1, 0, 0}, 0, 4, 0, 0, {}, 0},
        {"recorded nearer than the sphere", {-5, 0, 0}, {1, 0, 0}, 0, 2, 0, 0, {}, 0},
        {"from inside", {0.2f, 0.3f, 0}, {0, 0, 1}, 0, 100, 1, 0, {0, 0, -1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ray(c.o, c.d, c.ignore);
        result(c.recorded);
        EXPECT_EQ(sphere_then_box(), c.hit);
        if (c.hit == 0) {
            // A miss must not touch the result, because the caller goes on comparing other shapes
            // with the distance recorded there.
            EXPECT_EQ(get(RESULT, qresult::distance), c.recorded);
            EXPECT_EQ(rd32(RESULT + 4), 0x5A5A5A5Au);
            EXPECT_EQ(rd32(RESULT + 8), 0x5A5A5A5Au);
            continue;
        }
        EXPECT_NEAR(get(RESULT, qresult::distance), c.distance, 1e-5f);
        expect_near(vec3_at(RESULT + qresult::normal), c.normal);
        EXPECT_EQ(get(RESULT, qresult::object_byte), c.inside);
        EXPECT_EQ(get(RESULT, qresult::object_word_a), -1);
        EXPECT_EQ(get(RESULT, qresult::object_word_b), -1);
        EXPECT_EQ(get(RESULT, qresult::surface_attr), 0x8u);
        EXPECT_EQ(get(RESULT, qresult::surface_id), 42u);
        // The fields from here on still hold the filler: the shape test leaves them to its caller
        // even on a hit.
        EXPECT_EQ(get(RESULT, qresult::world_hit), 0x5Au);
        EXPECT_EQ(rd32(RESULT + 4), 0x5A5A5A5Au);
        EXPECT_EQ(get(RESULT, qresult::primitive_key), 0x5A5A5A5Au);
        // The identity placement agrees with the box kernel on the raw pairs.
        vec3_put(S + 0x300, c.o);
        vec3_put(S + 0x310, c.d);
        // With the identity placement, world space and box space are the same, so the kernel can
        // take the untransformed ray and must give exactly the same distance.
        ASSERT_EQ(gcall<entry::ray_box_intersect>(ctx, S + 0x300, S + 0x310, BOX + bbox::pairs, S + 0x320, 0u, 0u, S + 0x330), 1u);
        EXPECT_EQ(rdf(S + 0x320), get(RESULT, qresult::distance));
    }
    // Placed: moved to (10, 0, 0) and turned a quarter about z, the long y side lies along x.
    vec3_put(TRANS, Vec3{10, 0, 0});
    rotation_about_z(std::acos(0.0f));
    ray(Vec3{0, 0, 0}, Vec3{1, 0, 0});
    result(100);
    ASSERT_EQ(sphere_then_box(), 1u);
    // The turn puts the half extent of 2 along x, so the near face is at 10 - 2 = 8; an unturned
    // box would give 9. The normal comes back in world space.
    EXPECT_NEAR(get(RESULT, qresult::distance), 8.0f, 1e-5f);
    expect_near(vec3_at(RESULT + qresult::normal), Vec3{-1, 0, 0});
    // A ray through the sphere that misses the turned box leaves the result alone.
    ray(Vec3{10 + 2.2f, -5, 0}, Vec3{0, 1, 0});  // the turned box ends at x = 12, the sphere at 12.29
    result(100);
    EXPECT_EQ(sphere_then_box(), 0u);
    EXPECT_EQ(get(RESULT, qresult::distance), 100.0f);
}

TEST_F(BoundsBoxTest, SphereOnlyHitsTheBoundingSphere) {
    build({-1, 1, -1, 1, -1, 1});  // radius sqrt 3 around the origin
    set(BOX, bbox::shape_id, (u16)9);
    vec3_put(TRANS, Vec3{0, 0, 5});
    const float r = std::sqrt(3.0f);
    struct Case {
        const char* what;
        Vec3 o, d;
        u32 ignore;
        float recorded;
        u32 hit;
        float distance;
        Vec3 normal;
    };
    // The centre is at z = 5. Off centre by 1, half the chord is sqrt(3 - 1), so the hit is at 5 -
    // sqrt(2), about 3.59, while an offset of 2 exceeds the radius of 1.73 and misses. An origin
    // inside gives distance 0 and a normal from the centre towards the origin; at the centre
    // itself there is no direction, so the normal is zero.
    const Case cases[] = {
        {"head on", {0, 0, 0}, {0, 0, 1}, 0, 100, 1, 5 - r, {0, 0, -1}},
        {"off centre", {1, 0, 0}, {0, 0, 1}, 0, 100, 1, 5 - std::sqrt(2.0f), {1 / r, 0, -std::sqrt(2.0f) / r}},
        {"passing by", {2, 0, 0}, {0, 0, 1}, 0, 100, 0, 0, {}},
        {"ignored", {0, 0, 0}, {0, 0, 1}, 1, 100, 0, 0, {}},
        {"not nearer", {0, 0, 0}, {0, 0, 1}, 0, 5 - r, 0, 0, {}},
        {"from inside", {0.5f, 0, 5}, {0, 0, 1}, 0, 100, 1, 0, {1, 0, 0}},
        {"from the centre", {0, 0, 5}, {0, 0, 1}, 0, 100, 1, 0, {0, 0, 0}},
    };
    // The case's mask serves both as the query's excluded categories and as the box's own
    // category: 1 meets 1 and is ignored, while 0 excludes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ray(c.o, c.d, c.ignore);
        set(BOX, bbox::category_bits, (u16)c.ignore);
        result(c.recorded);
        EXPECT_EQ(sphere_only(), c.hit);
        if (c.hit == 0) {
            EXPECT_EQ(get(RESULT, qresult::distance), c.recorded);
            continue;
        }
        EXPECT_NEAR(get(RESULT, qresult::distance), c.distance, 1e-5f);
        expect_near(vec3_at(RESULT + qresult::normal), c.normal);
        EXPECT_EQ(get(RESULT, qresult::surface_id), 9u);
        EXPECT_EQ(get(RESULT, qresult::object_byte), 0x5Au) << "the inside byte stays";
    }
}
}  // namespace
}  // namespace gameobjects_model_bounds_box_unit_test
