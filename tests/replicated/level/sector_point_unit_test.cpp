// The sector point: its class (construction, both type ids through the loader's registry, the
// reader's layouts and block versions, the table it joins and the score reset), the sector test
// (the forward axis of packed orientations against a reference, the boundaries, the range
// override) and the query for the nearest point on a member's side of a unit.
#include <cstring>
#include <string>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/geometry.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"
#include "game/resources/anim/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_sector_point_unit_test {
namespace {
using namespace path_test;

// SetUp hands these two to the packer and 1/SCALE with BIAS to the unpacker, so both directions
// share one pair of numbers. Change them only here, or an orientation would decode differently
// from how it was packed.
constexpr float BIAS = 0.75f, SCALE = 682.0f;
// Q holds the four floats of the orientation being packed and POS the position handed to the
// sector test or the query. Each helper call overwrites them, so neither may be relied on across
// calls.
constexpr u32 Q = SCRATCH + 0x100, POS = SCRATCH + 0x200;
constexpr u32 LAYOUT_VT = S + 0x7000;               // a memory stream class whose slot 6 answers g_layout
constexpr u32 AGENT_VT = S + 0x7400;                // the members' and units' class (not built here)
// The two blocks lie 0x400 apart and agent() clears 0x300 bytes of each, so setting one up cannot
// touch the other.
constexpr u32 MEMBER = S + 0x8000, UNIT = S + 0x8400;
constexpr u32 AGENT_POSITION = 0x200;               // where a test agent keeps its position
constexpr u32 RANGE_RECORD = S + 0x8800, RANGE_ENTRY = S + 0x8900;
constexpr u32 FN = S + 0x9000;
constexpr u32 MEMBER_ID = 3001, UNIT_ID = 3002;
constexpr u32 GATE_MASK = 0x15;                     // the game types an old gate block names
// Zero works as the marker only because no case expects a loaded mask of 0. A case that did would
// be compared with the mask from before the load instead.
constexpr u32 MASK_KEPT = 0;                        // a case whose reader leaves the gate's mask alone
// The stream's layout method reads this at call time, through a lambda that captures nothing. A
// test can therefore change the answer by assignment, without registering the method again.
inline u32 g_layout = 0;

// Gives the bit pattern of a float for streams and tables built from words. An integer argument is
// converted first, so bits(1) is the pattern of 1.0f (0x3F800000) and not the word 1.
u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The orientation is in x, y, z, w order, and dx and dz are the target's offset from the point, 10
// units away. "identity +20" is (10 sin 20, 10 cos 20) = (3.42, 9.40), inside the 30 degrees. The
// tilt60 rows all expect 0: their forward axis keeps only 0.5 of its length in the ground plane,
// so even straight ahead the dot product is 0.5, below the limit of 0.866. Flattening and
// renormalising the axis would break these rows.
struct QCase {
    const char* what;
    float q[4];
    float dx, dz;
    u32 want;
};
// The reference answers, computed in double precision from the exact quaternions with Python's
// math module (cases within 0.3 of the limit are left out, so the 10-bit packing cannot flip
// them). Each point looks along its local +Z with a half angle of 30 degrees.
const QCase FORWARD_CASES[] = {
    {"identity +0", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 0.000000f, 10.000000f, 1u},
    {"identity +20", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 3.420201f, 9.396926f, 1u},
    {"identity +40", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 6.427876f, 7.660444f, 0u},
    {"identity +60", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 8.660254f, 5.000000f, 0u},
    {"identity +90", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 10.000000f, 0.000000f, 0u},
    {"identity +135", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 7.071068f, -7.071068f, 0u},
    {"identity +180", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, 0.000000f, -10.000000f, 0u},
    {"identity -25", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, -4.226183f, 9.063078f, 1u},
    {"identity -70", {0.0000000f, 0.0000000f, 0.0000000f, 1.0000000f}, -9.396926f, 3.420201f, 0u},
    {"yaw90 +0", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, 0.000000f, 10.000000f, 0u},
    {"yaw90 +20", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, 3.420201f, 9.396926f, 0u},
    {"yaw90 +40", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, 6.427876f, 7.660444f, 0u},
    {"yaw90 +90", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, 10.000000f, 0.000000f, 1u},
    {"yaw90 +135", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, 7.071068f, -7.071068f, 0u},
    {"yaw90 +180", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, 0.000000f, -10.000000f, 0u},
    {"yaw90 -25", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, -4.226183f, 9.063078f, 0u},
    {"yaw90 -70", {0.0000000f, 0.7071068f, 0.0000000f, 0.7071068f}, -9.396926f, 3.420201f, 0u},
    {"yaw180 +0", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 0.000000f, 10.000000f, 0u},
    {"yaw180 +20", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 3.420201f, 9.396926f, 0u},
    {"yaw180 +40", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 6.427876f, 7.660444f, 0u},
    {"yaw180 +60", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 8.660254f, 5.000000f, 0u},
    {"yaw180 +90", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 10.000000f, 0.000000f, 0u},
    {"yaw180 +135", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 7.071068f, -7.071068f, 0u},
    {"yaw180 +180", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, 0.000000f, -10.000000f, 1u},
    {"yaw180 -25", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, -4.226183f, 9.063078f, 0u},
    {"yaw180 -70", {0.0000000f, 1.0000000f, 0.0000000f, 0.0000000f}, -9.396926f, 3.420201f, 0u},
    {"yaw-45 +0", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 0.000000f, 10.000000f, 0u},
    {"yaw-45 +20", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 3.420201f, 9.396926f, 0u},
    {"yaw-45 +40", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 6.427876f, 7.660444f, 0u},
    {"yaw-45 +60", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 8.660254f, 5.000000f, 0u},
    {"yaw-45 +90", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 10.000000f, 0.000000f, 0u},
    {"yaw-45 +135", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 7.071068f, -7.071068f, 0u},
    {"yaw-45 +180", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, 0.000000f, -10.000000f, 0u},
    {"yaw-45 -25", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, -4.226183f, 9.063078f, 1u},
    {"yaw-45 -70", {-0.0000000f, -0.3826834f, -0.0000000f, 0.9238795f}, -9.396926f, 3.420201f, 1u},
    {"tilt60 +0", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 0.000000f, 10.000000f, 0u},
    {"tilt60 +20", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 3.420201f, 9.396926f, 0u},
    {"tilt60 +40", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 6.427876f, 7.660444f, 0u},
    {"tilt60 +60", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 8.660254f, 5.000000f, 0u},
    {"tilt60 +90", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 10.000000f, 0.000000f, 0u},
    {"tilt60 +135", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 7.071068f, -7.071068f, 0u},
    {"tilt60 +180", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, 0.000000f, -10.000000f, 0u},
    {"tilt60 -25", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, -4.226183f, 9.063078f, 0u},
    {"tilt60 -70", {0.5000000f, 0.0000000f, 0.0000000f, 0.8660254f}, -9.396926f, 3.420201f, 0u},
    {"yaw90tilt30 +0", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, 0.000000f, 10.000000f, 0u},
    {"yaw90tilt30 +20", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, 3.420201f, 9.396926f, 0u},
    {"yaw90tilt30 +40", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, 6.427876f, 7.660444f, 0u},
    {"yaw90tilt30 +60", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, 8.660254f, 5.000000f, 0u},
    {"yaw90tilt30 +135", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, 7.071068f, -7.071068f, 0u},
    {"yaw90tilt30 +180", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, 0.000000f, -10.000000f, 0u},
    {"yaw90tilt30 -25", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, -4.226183f, 9.063078f, 0u},
    {"yaw90tilt30 -70", {0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f}, -9.396926f, 3.420201f, 0u},
};

// Tests take one of two routes to a point: point() writes the fields directly and files the object
// itself, for the sector test and the query, while layout_stream() feeds the class's own reader,
// for the tests of loading and joining.
class SectorPointTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        // The variable outlives the fixture and the reader test leaves it at 999, so each test has
        // to start from a known layout.
        g_layout = 1002;
        gcall<entry::cone_path_node_file_statics_ctor>(ctx);
        // The member and entity tables are initialised by hand further down, but the points' own
        // table is not, so this start-up has to run before a test files a point.
        gcall<entry::sector_point_statics_ctor>(ctx);
        entry::quat_pack_bias.set(BIAS);
        entry::quat_pack_scale.set(SCALE);
        entry::quat_pack_half.set(0.5f);
        image_table_put(entry::quat_identity, {0, 0, 0, bits(1.0f)});
        // The image's constants this class reads.
        entry::sector_unpack_scale.set(1.0f / SCALE);
        entry::sector_unpack_offset.set(BIAS);
        entry::sector_unpack_unit.set(1.0f);
        // The defaults differ from what the streams carry, so a test can tell a kept default from
        // a loaded value: 7.5 here against 2.5 in the stream. The inner radius of 1 and outer
        // radius of 30 also apply to every point from point() unless the test sets others.
        entry::sector_point_outer_default.set(30.0f);
        entry::sector_point_inner_default.set(1.0f);
        entry::sector_point_value_default.set(7.5f);
        entry::sector_range_default.set(0.0f);
        entry::sector_best_start.set(1.0e30f);
        entry::cone_load_factor_a.set(1.0f);
        entry::cone_load_factor_b.set(1.0f);
        // The image's class table: the loader's hand-over and the sector test.
        image_table_put(entry::sector_point_vtable + 0x2C, {guest_entry_address(entry::sector_point_load)});
        image_table_put(entry::sector_point_vtable + 0x84, {guest_entry_address(entry::sector_point_contains)});
        // The member and unit tables belong to classes not built here; their start-up is not
        // built either, so the test gives them their buckets.
        id_table_init(ctx, entry::member_table, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
        put_words(AGENT_VT - 16, {0, 0});  // id and position on the object itself
        // The method returns the address of the position, not a copy. A test can thus move the
        // unit by writing to its memory, and the next query sees the new place.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + AGENT_POSITION; });
        put_word(AGENT_VT + 0x14, FN);
        // Both agents must be written before they are inserted: the insert call is given no id, so
        // it has to take it from the object.
        agent(MEMBER, MEMBER_ID, {0, 0, 0});
        agent(UNIT, UNIT_ID, {0, 0, 20});
        id_table_insert(ctx, entry::member_table, MEMBER, Flavour::id_vbase);
        id_table_insert(ctx, entry::entity_id_table, UNIT, Flavour::id_vbase);
    }
    // Clearing the block first also zeroes the word at +256, which leaves the member without a
    // range record until a case installs one.
    void agent(u32 a, u32 id, Vec3 at) {
        guest_fill(a, 0, 0x300);
        put_word(a, AGENT_VT);
        put_word(a + 4, id);
        vec3_put(a + AGENT_POSITION, at);
    }
    void pack(u32 p, const float (&q)[4]) {
        put_words(Q, {bits(q[0]), bits(q[1]), bits(q[2]), bits(q[3])});
        gcall<entry::quat_pack_10bit>(ctx, sector::rotation.at(p), Q);
    }
    // A point looking along +Z with the given cosine limit, filed in the table.
    u32 point(u32 id, Vec3 at, float cosine = 0.5f) {
        // Creation alone does not file a point, hence the explicit insert at the end. A cosine of
        // 0.5 means a half angle of 60 degrees.
        const u32 p = gcall<entry::sector_point_create>(ctx, id);
        vec3_put(p + sector::position, at);
        pack(p, {0, 0, 0, 1});
        set(p, sector::cosine, cosine);
        id_table_insert(ctx, entry::spot_table, p, Flavour::game);
        return p;
    }
    // A range of 0 leaves the point's own outer radius in force. Any other value passed here is a
    // squared distance, so a reach of 10 units is written as 100.
    u32 contains(u32 p, Vec3 at, float range) {
        vec3_put(POS, at);
        return gcall<entry::sector_point_contains>(ctx, p, POS, range);
    }
    // The memory stream over `words`, its layout answer g_layout.
    void layout_stream(std::initializer_list<u32> words) {
        // The stream is set up first and its class word replaced last, so that the stream ends up
        // on the patched class whatever the set-up stored there.
        stream_words(words);
        // Copies twelve slots (0x30 / 4) of the real memory stream class, so reads behave as usual
        // and only the slot at 0x18, number 6, is then replaced.
        for (u32 off = 0; off < 0x30; off += 4) put_word(LAYOUT_VT + off, rd32(entry::memstream_vtable + off));
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = g_layout; });
        put_word(LAYOUT_VT + 0x18, FN + 0x10);
        put_word(STREAM, LAYOUT_VT);
    }
    // Compares the object found with p itself. Another object filed under the same id does not
    // count as p being in the table.
    static bool in_table(u32 p) { return id_table_find(entry::spot_table, get(p, oroot::id), false, Flavour::game) == p; }
};

TEST_F(SectorPointTest, ForwardAxisOfPackedOrientationsMatchesTheReference) {
    // The limit is cos 30. The point stands at height 2 and the targets at -3, which shows that
    // height is left out: with it, "identity +20" would give 9.40 / 11.18 = 0.84 and be refused,
    // yet 1 is expected.
    const u32 p = point(4000, {10.0f, 2.0f, 20.0f}, 0.8660254f);
    set(p, sector::outer, 50.0f);
    for (const QCase& c : FORWARD_CASES) {
        // Only the orientation changes between cases; the same point is packed again each time.
        pack(p, c.q);
        EXPECT_EQ(contains(p, {10.0f + c.dx, -3.0f, 20.0f + c.dz}, 0.0f), c.want) << c.what;
    }
}

TEST_F(SectorPointTest, SectorBoundariesAndTheRangeOverride) {
    // The half angle is 60 degrees here, looking along +Z from the origin.
    const u32 p = point(4001, {0, 0, 0}, 0.5f);
    // Both radii are inclusive and measured in the ground plane, so a target straight above is at
    // distance 0 and passes only with an inner radius of 0. A nonzero range replaces the outer
    // radius instead of combining with it: at distance 10 (squared 100) an override of 150 accepts
    // despite an outer radius of 5, and 50 refuses despite one of 50.
    struct Case {
        const char* what;
        float inner, outer;
        Vec3 at;
        float range;
        u32 want;
    } cases[] = {
        {"straight above, inner radius 0", 0.0f, 5.0f, {0, 9, 0}, 0.0f, 1},
        {"straight above, inner radius 1", 1.0f, 5.0f, {0, 9, 0}, 0.0f, 0},
        {"on the inner radius", 2.0f, 5.0f, {0, 0, 2}, 0.0f, 1},
        {"inside the inner radius", 2.0f, 5.0f, {0, 0, 1.9f}, 0.0f, 0},
        {"on the outer radius", 0.0f, 5.0f, {0, 0, 5}, 0.0f, 1},
        {"past the outer radius", 0.0f, 5.0f, {0, 0, 5.1f}, 0.0f, 0},
        {"override below the squared distance", 0.0f, 5.0f, {0, 0, 10}, 99.0f, 0},
        {"override equal to the squared distance", 0.0f, 5.0f, {0, 0, 10}, 100.0f, 1},
        {"override wider than the outer radius", 0.0f, 5.0f, {0, 0, 10}, 150.0f, 1},
        {"override narrower than the outer radius", 0.0f, 50.0f, {0, 0, 10}, 50.0f, 0},
        {"behind", 0.0f, 50.0f, {0, 0, -10}, 0.0f, 0},
        {"on the half angle's edge side", 0.0f, 50.0f, {8.0f, 0, 5.0f}, 0.0f, 1},
        {"past the half angle", 0.0f, 50.0f, {9.0f, 0, 4.0f}, 0.0f, 0},
    };
    for (const Case& c : cases) {
        set(p, sector::inner, c.inner);
        set(p, sector::outer, c.outer);
        // For the angle, (8, 5) gives 5 / 9.43 = 0.53, above the limit of 0.5, and (9, 4) gives 4
        // / 9.85 = 0.41, below it.
        EXPECT_EQ(contains(p, c.at, c.range), c.want) << c.what;
    }
}

// Member at the origin, unit at z = 20, the wanted position at z = 10. Point A stands on the
// wanted position, B and C on the member's side of the unit (B nearer), D behind the unit, E out
// of service.
TEST_F(SectorPointTest, FindBestPicksTheNearestAcceptedPoint) {
    const u32 a = point(5001, {0, 0, 10});
    // B is 1 + 4 = 5 from the wanted position in squared distance and 1 + 64 = 65 from the unit.
    // The next point, C, is 13 and 153. The limits in the cases are chosen to fall between these
    // numbers.
    const u32 b = point(5002, {1, 0, 12});
    point(5003, {3, 0, 8});
    point(5004, {0, 0, 25});
    // At a squared distance of 0.25 from the wanted position this point would beat B, so only its
    // flag keeps it from being the answer.
    const u32 e = point(5005, {0, 0, 10.5f});
    set(e, sector::flags, get(e, sector::flags) | sector::OUT_OF_SERVICE);
    (void)a;
    (void)b;
    vec3_put(POS, {0, 0, 10});
    const u32 out = SCRATCH + 0x300;
    // The limits and the member's range are squared distances. A wanted limit of 4 drops B (5) and
    // C (13); a minimum of 66 from the unit drops B (65) and leaves C (153); a maximum of 100
    // drops C. The member's range works against the distance to the unit as well: 10 excludes
    // both, while 70 lets in B alone.
    struct Case {
        const char* what;
        u32 member_id;
        Vec3 unit_at;
        float wanted_max, unit_min, unit_max, range;
        u32 found, id;
    } cases[] = {
        {"nearest accepted", MEMBER_ID, {0, 0, 20}, 1000, 0, 1000, 0, 1, 5002},
        {"member missing", 4242, {0, 0, 20}, 1000, 0, 1000, 0, 0, 999},
        {"member and unit together", MEMBER_ID, {0, 0, 0}, 1000, 0, 1000, 0, 0, 999},
        {"wanted limit", MEMBER_ID, {0, 0, 20}, 4, 0, 1000, 0, 0, 999},
        {"nearest limit from the unit", MEMBER_ID, {0, 0, 20}, 1000, 66, 1000, 0, 1, 5003},
        {"farthest limit from the unit", MEMBER_ID, {0, 0, 20}, 1000, 0, 100, 0, 1, 5002},
        {"member's range excludes both", MEMBER_ID, {0, 0, 20}, 1000, 0, 1000, 10, 0, 999},
        {"member's range takes the nearer", MEMBER_ID, {0, 0, 20}, 1000, 0, 1000, 70, 1, 5002},
    };
    for (const Case& c : cases) {
        vec3_put(UNIT + AGENT_POSITION, c.unit_at);
        // Removes the record a previous case may have installed; otherwise its range would carry
        // over into cases that expect none.
        put_word(MEMBER + 256, 0);
        if (c.range > 0.0f) {
            // The member's range record picks its entry by its first byte.
            put_words(RANGE_RECORD, {1, 0, RANGE_ENTRY});
            put_float(RANGE_ENTRY + 76, c.range);
            put_word(MEMBER + 256, RANGE_RECORD);
        }
        // A marker that matches no point's id. When nothing is found the output word must still
        // hold it, which proves the query leaves the word untouched on failure.
        put_word(out, 999);
        EXPECT_EQ(gcall<entry::sector_point_find_best>(ctx, c.member_id, UNIT_ID, out, POS, c.wanted_max, c.unit_min, c.unit_max), c.found)
            << c.what;
        EXPECT_EQ(rd32(out), c.id) << c.what;
        // Every way out of the query, including the early ones, must close its walk of the table.
        // While a walk is counted as open, removals only mark entries instead of taking them out.
        EXPECT_EQ(get(entry::spot_table, idtab::walks), 0u) << c.what;
    }
}

// The creation through the loader's registry under either id, and the layouts and block
// versions of the reader.
TEST_F(SectorPointTest, BothTypeIdsBuildASectorPoint) {
    // Adding the type to 6000 gives each pass its own id (38819 and 6056), so the second point
    // does not collide with the first, which stays in the table.
    for (const u32 type : {0x8033u, 0x38u}) {
        g_layout = 1002;
        // The words are the block version, then the eight words of the cone node's block with the
        // flags and position among them, then the saved word, the link id and the value.
        layout_stream({1002, 4, 1, 0, sector::JOINS_TABLE, bits(1), bits(2), bits(3), 0, 11, 12, bits(2.5f)});
        const u32 before = get(entry::spot_table, idtab::count);
        EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, type, 6000u + type, STREAM), 1u);
        const u32 p = id_table_find(entry::spot_table, 6000u + type, false, Flavour::game);
        ASSERT_NE(p, 0u) << type;
        // The object reports the one type id of its class, whichever of the two ids the registry
        // was asked for.
        EXPECT_EQ(get(p, sector::type), sector::TYPE_ID);
        EXPECT_EQ(get(p, oroot::vtable), u32{entry::sector_point_vtable});
        EXPECT_EQ(get(entry::spot_table, idtab::count), before + 1);
        EXPECT_EQ(get(p, sector::saved_word), 11u);
        EXPECT_EQ(get(p, sector::link_id), 12u);
        EXPECT_EQ(get(p, sector::value), 2.5f);
        // Score and radii are not in the stream, so they must come out of construction: 0, and the
        // defaults given in SetUp.
        EXPECT_EQ(get(p, sector::score), 0.0f);
        EXPECT_EQ(get(p, sector::inner), 1.0f);
        EXPECT_EQ(get(p, sector::outer), 30.0f);
    }
}

TEST_F(SectorPointTest, ReaderLayoutsAndBlockVersions) {
    // The tail is what follows the cone node's block and is where the versions differ. Fields
    // absent from a tail must keep their constructed values, 999 for the link and 7.5 for the
    // value.
    struct Case {
        const char* what;
        u32 layout, version, flags;
        std::vector<u32> tail;
        u32 saved_word, link_id;
        float value;
        u32 gate_mask;
        bool joins;
    } cases[] = {
        {"block 1002", 1002, 1002, sector::JOINS_TABLE, {11, 12, bits(2.5f)}, 11, 12, 2.5f, MASK_KEPT, true},
        {"block 1001 keeps the link and value", 1002, 1001, sector::JOINS_TABLE, {11}, 11, 999, 7.5f, MASK_KEPT, true},
        // The old gate block: its version word, then its mask when the version is 0.
        {"block 1000 carries the old gate", 1002, 1000, sector::JOINS_TABLE, {11, 0, GATE_MASK}, 11, 999, 7.5f, GATE_MASK, true},
        {"block 1000, a gate block of version 1 has no mask", 1002, 1000, sector::JOINS_TABLE, {11, 1}, 11, 999, 7.5f,
         MASK_KEPT, true},
        {"flag clear stays out of the table", 1002, 1002, 0, {11, 12, bits(2.5f)}, 11, 12, 2.5f, MASK_KEPT, false},
    };
    u32 id = 7000;
    for (const Case& c : cases) {
        g_layout = c.layout;
        std::vector<u32> w{c.version, 4, 1, 0, c.flags, bits(1), bits(2), bits(3), 0};
        w.insert(w.end(), c.tail.begin(), c.tail.end());
        // A word belonging to the next record. The reader must stop just before it, so reading too
        // much or too little shows up in the stream position.
        w.push_back(0xC0FFEE);
        u32 at = BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        // The tail is a vector, which layout_stream() cannot take, so the words are written to the
        // buffer by hand. This call only prepares the patched class; the next two lines aim the
        // stream at those words and put the class back on it.
        layout_stream({});
        stream_over(at - BUF);
        put_word(STREAM, LAYOUT_VT);
        // A fresh point per case keeps values loaded by one case from passing as the defaults of
        // the next.
        const u32 p = gcall<entry::sector_point_create>(ctx, ++id);
        // Taken after construction and before loading, as the value to expect when the stream
        // carries no mask.
        const u32 mask_before = get(p + GAME_OBJECT_GATE_AT, presence::mask);
        gcall<entry::sector_point_load>(ctx, p, STREAM);
        // Everything but the marker word is consumed. Block 1002 has 9 + 3 words, 48 bytes; a
        // version 1 gate block has 9 + 2, 44 bytes.
        EXPECT_EQ(stream_position(), (u32)(w.size() - 1) * 4) << c.what;
        EXPECT_EQ(get(p, sector::saved_word), c.saved_word) << c.what;
        EXPECT_EQ(get(p, sector::link_id), c.link_id) << c.what;
        EXPECT_EQ(get(p, sector::value), c.value) << c.what;
        EXPECT_EQ(get(p + GAME_OBJECT_GATE_AT, presence::mask), c.gate_mask == MASK_KEPT ? mask_before : c.gate_mask) << c.what;
        EXPECT_EQ(in_table(p), c.joins) << c.what;
        EXPECT_EQ(get(p, pnode::x), 1.0f) << c.what;
    }
    // An older layout: only the cone node's block, and no table even with the flag.
    g_layout = 999;
    // There is no leading block version here: the stream starts directly with the cone node's
    // eight words, 8 * 4 = 32 bytes, and the marker after them stays unread.
    layout_stream({4, 1, 0, sector::JOINS_TABLE, bits(1), bits(2), bits(3), 0, 0xC0FFEE});
    const u32 p = gcall<entry::sector_point_create>(ctx, 7100);
    gcall<entry::sector_point_load>(ctx, p, STREAM);
    EXPECT_EQ(stream_position(), 32u);
    EXPECT_FALSE(in_table(p));
    EXPECT_EQ(get(p, sector::saved_word), 0u);
}

TEST_F(SectorPointTest, SameIdJoinsOnceAndTheDestructorLeaves) {
    // Two live objects share one id. The first to load takes the place in the table; the second
    // must load without replacing it or adding an entry.
    const u32 first = gcall<entry::sector_point_create>(ctx, 7200u), second = gcall<entry::sector_point_create>(ctx, 7200u);
    for (const u32 p : {first, second}) {
        // Reading uses the stream up, so it is rebuilt for each object.
        layout_stream({1002, 4, 1, 0, sector::JOINS_TABLE, 0, 0, 0, 0, 1, 2, 0});
        gcall<entry::sector_point_load>(ctx, p, STREAM);
    }
    EXPECT_EQ(get(entry::spot_table, idtab::count), 1u);
    EXPECT_TRUE(in_table(first));
    gcall<entry::sector_point_delete>(ctx, first);
    EXPECT_EQ(get(entry::spot_table, idtab::count), 0u);
    // The second object is still alive although it was never filed, so the type checks are made on
    // it and not on the deleted first. Both ids that build the class are accepted; 0x8039 is the
    // spawner point's and is refused.
    EXPECT_EQ(gcall<entry::sector_point_is_type>(ctx, second, 0x8033u), 1u);
    EXPECT_EQ(gcall<entry::sector_point_is_type>(ctx, second, 0x38u), 1u);
    EXPECT_EQ(gcall<entry::sector_point_is_type>(ctx, second, 0x8039u), 0u);
}

TEST_F(SectorPointTest, ScoreResetClearsEveryFiledPointAndLowersTheCounter) {
    const u32 a = point(8001, {0, 0, 0}), b = point(8002, {1, 0, 0});
    // Created but never filed. Its score must survive the reset, which shows that the reset
    // reaches points through the table alone.
    const u32 loose = gcall<entry::sector_point_create>(ctx, 8003u);
    for (const u32 p : {a, b, loose}) set(p, sector::score, 4.0f);
    gcall<entry::sector_points_clear_scores>(ctx);
    EXPECT_EQ(get(a, sector::score), 0.0f);
    EXPECT_EQ(get(b, sector::score), 0.0f);
    EXPECT_EQ(get(loose, sector::score), 4.0f);
    EXPECT_EQ(get(entry::spot_table, idtab::walks), 0u);
}
}  // namespace
}  // namespace replicated_level_sector_point_unit_test
