// Oriented points: the angles of a record turned into the rotation (checked against values
// worked out with Python's math module), the angles written back by the save, the versions each
// class takes, and creation through both registries into the classes' tables.
#include <cmath>
#include <vector>

#include "game/engine/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_oriented_point_unit_test {
namespace {
using namespace path_test;

// Records are built as words in a guest buffer, read by the level class and the networked class,
// and the results checked at fixed byte offsets in the objects. A level point is created first and
// then loaded from the stream, while the networked creator takes the stream itself and returns the
// root inside the object, so the tests subtract ROOT_AT to reach its fields. The stream is shared
// by both, so it is refilled before each load and reopened at full size before each save. Points
// are deleted by the test that made them.
constexpr u32 ROT = 72, NET_ROT = 20, NET_POS = 8;
constexpr float QT = 1.57079637f;
constexpr u32 TYPE_RECORD_CREATE_A = 8, TYPE_RECORD_CREATE_B = 16;

u32 bits(float f) { return f2u(f); }

// Angles (a, b, c) and the rotation by rows that Python's math gives for Ry(b).Rx(a).Rz(c).
struct Reference {
    float a, b, c;
    // With this order element 5 is -sin(a): for a = 0.3 it is -0.2955202, as in the third row of
    // the table. The save's quarter-turn cases rest on that element.
    float m[9];
};
const Reference REFERENCES[] = {
    {0.0f, 0.0f, 0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {0.0f, QT, 0.0f, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
    {0.3f, -1.1f, 2.0f, {-0.4282441f, -0.3028533f, -0.8514029f, 0.8686850f, -0.3975603f, -0.2955202f, -0.2489847f, -0.8661557f, 0.4333369f}},
    {-0.7f, 2.5f, -0.4f, {-0.5877633f, -0.6670917f, 0.4577367f, -0.2978436f, 0.7044663f, 0.6442177f, -0.7522124f, 0.2423136f, -0.6127484f}},
    {1.2f, 0.2f, 3.0f, {-0.9441277f, -0.3216215f, 0.0719894f, 0.0511359f, -0.3587315f, -0.9320391f, 0.3255887f, -0.8762827f, 0.3551347f}},
};

class OrientedPointTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        entry::facing_trigger_colour_scale.set(1.0f / 255.0f);
        entry::net_facing_trigger_colour_scale.set(1.0f / 255.0f);
        entry::facing_tolerance_base.set(1.0f);
        entry::facing_tolerance_scale.set(0.5f);
        // The networked load accepts versions up to this limit, so 5 is read and 6 is refused in
        // the version test.
        entry::net_oriented_point_version_max.set(5);
        gcall<entry::facing_trigger_file_statics_ctor>(ctx);
        gcall<entry::net_facing_trigger_file_statics_ctor>(ctx);
        // The image's tables of the networked point: where its root lies, the load its creator
        // runs, and the root table's distance words back to the point.
        image_table_put(entry::net_oriented_point_vtable - 12, {netopoint::ROOT_AT});
        // The creator reaches the load through this table word, so without it a networked point
        // could not read its record.
        image_table_put(entry::net_oriented_point_vtable + 0x1C, {guest_entry_address(entry::net_oriented_point_load)});
        image_table_put(entry::net_oriented_point_vtt, {entry::net_oriented_point_vtable, entry::net_oriented_point_root_vtable});
        // The distance from the root back to the object's start is negative, stored as an unsigned
        // word in two's complement.
        const u32 back = static_cast<u32>(-static_cast<i32>(netopoint::ROOT_AT));
        // Eleven words from 52 bytes below the table: the first lands at -52 and the last at -12,
        // and both carry the way back to the point.
        image_table_put(entry::net_oriented_point_root_vtable - 52, {back, 0, 0, 0, 0, 0, 0, 0, 0, 0, back});
    }
    void TearDown() override {
        gcall<entry::net_facing_trigger_file_statics_dtor>(ctx);
        gcall<entry::facing_trigger_file_statics_dtor>(ctx);
        PathFixture::TearDown();
    }
    // A level point made the way the loader makes one: the registry record's creator, then the load.
    u32 point(const std::vector<u32>& record) {
        // OBJECT_ID_NONE leaves the choice of id to the creation, so a test that needs the id
        // reads it from the object.
        const u32 p = gcall_addr(ctx, rd32(entry::oriented_point_type_record + TYPE_RECORD_CREATE_A), OBJECT_ID_NONE);
        put(record);
        gcall<entry::oriented_point_load>(ctx, p, STREAM);
        return p;
    }
    // A networked point from the registry-B record's creator; v0 is its root.
    u32 net_root(const std::vector<u32>& record, u32 id) {
        put(record);
        // The record must be in the buffer before this call, because creation and loading happen
        // in one step here.
        return gcall_addr(ctx, rd32(entry::net_oriented_point_type_record + TYPE_RECORD_CREATE_B), id, u32{STREAM});
    }
    void put(const std::vector<u32>& words) {
        u32 at = BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        // The stream is exactly as long as the record, so seven words make 28 bytes and
        // stream_position() afterwards tells how much a load consumed.
        stream_over(at - BUF);
    }
    // Passing null leaves the angles out, giving four words instead of seven. A version of -1 goes
    // in as 0xFFFFFFFF.
    static std::vector<u32> record(i32 version, const float* angles) {
        std::vector<u32> w{static_cast<u32>(version), bits(1.5f), bits(-2.0f), bits(7.25f)};
        if (angles != nullptr)
            for (u32 i = 0; i < 3; ++i) w.push_back(bits(angles[i]));
        return w;
    }
    // The nine floats lie row after row with no gaps, 36 bytes in total. A tolerance of 0 asks for
    // exact values.
    static void expect_matrix(u32 at, const float* want, float tol, const char* what) {
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(at + 4 * i), want[i], tol) << what << " element " << i;
    }
};

TEST_F(OrientedPointTest, AnglesGiveTheReferenceRotationInBothClasses) {
    for (const Reference& r : REFERENCES) {
        const float angles[3] = {r.a, r.b, r.c};
        const u32 p = point(record(2, angles));
        expect_matrix(p + ROT, r.m, 2e-6f, "level");
        EXPECT_EQ(rdf(p + 60), 1.5f);
        EXPECT_EQ(rdf(p + 68), 7.25f);
        const u32 root = net_root(record(2, angles), 700);
        // The creator's result points at the root, so the field offsets count from this address;
        // the delete thunk below takes the root again.
        const u32 n = root - netopoint::ROOT_AT;
        expect_matrix(n + NET_ROT, r.m, 2e-6f, "networked");
        EXPECT_EQ(rdf(n + NET_POS + 4), -2.0f);
        gcall<entry::oriented_point_delete>(ctx, p);
        gcall<entry::net_oriented_point_delete_vthunk>(ctx, root);
    }
}

TEST_F(OrientedPointTest, SaveWritesVersionTwoWithAnglesThatReloadToTheSameRotation) {
    for (const Reference& r : REFERENCES) {
        const float angles[3] = {r.a, r.b, r.c};
        const u32 p = point(record(2, angles));
        // Loading left the stream only as long as the record, so it is reopened over the whole
        // buffer for the save.
        stream_over(BUF_SIZE);
        gcall<entry::oriented_point_save>(ctx, p, STREAM);
        const std::vector<u32> saved = written();
        ASSERT_EQ(saved.size(), 7u);
        EXPECT_EQ(saved[0], 2u);
        EXPECT_EQ(u2f(saved[1]), 1.5f);
        // The same angles, up to whole turns (the arctangent may answer a turn below).
        for (u32 i = 0; i < 3; ++i) {
            // The remainder drops whole turns: 3.0 saved as -3.2831853 differs by -6.2831853,
            // which comes out as about 0.
            const float d = std::remainder(u2f(saved[4 + i]) - angles[i], 6.28318548f);
            EXPECT_NEAR(d, 0.0f, 2e-5f) << "angle " << i << ": " << u2f(saved[4 + i]);
        }
        // The reload is compared with the matrix the first point really held, not with the
        // reference, so only the error of the save and load round trip counts.
        float was[9];
        for (u32 i = 0; i < 9; ++i) was[i] = rdf(p + ROT + 4 * i);
        const u32 q = point(saved);
        expect_matrix(q + ROT, was, 2e-6f, "reloaded");
        gcall<entry::oriented_point_delete>(ctx, p);
        gcall<entry::oriented_point_delete>(ctx, q);
    }
}

TEST_F(OrientedPointTest, StraightUpOrDownSavesAQuarterTurnAndNoHeading) {
    struct Case {
        // m12 is element 5, row 1 and column 2. As it equals -sin(a), -1 means a quarter turn up
        // in a and +1 a quarter turn down.
        float m12, a;
        u32 y, x;  // the elements the roll comes from
        float want_c;
    } cases[] = {{-1.0f, QT, 1, 7, 0.6435011f}, {1.0f, -QT, 6, 0, 0.6435011f}};
    for (const Case& k : cases) {
        const u32 p = point(record(1, nullptr));
        // The matrix is overwritten by hand with only three non-zero elements. It is no real
        // rotation, but it shows which elements the save reads in this case.
        for (u32 i = 0; i < 9; ++i) wrf(p + ROT + 4 * i, 0.0f);
        wrf(p + ROT + 4 * 5, k.m12);
        wrf(p + ROT + 4 * k.y, 0.6f);
        wrf(p + ROT + 4 * k.x, 0.8f);
        stream_over(BUF_SIZE);
        gcall<entry::oriented_point_save>(ctx, p, STREAM);
        const std::vector<u32> saved = written();
        EXPECT_EQ(u2f(saved[4]), k.a);
        // At a quarter turn in a, b and c turn about the same line and cannot be told apart, so
        // the save puts b at 0 and gives the whole turn to c: atan2(0.6, 0.8) = 0.6435011.
        EXPECT_EQ(u2f(saved[5]), 0.0f);
        EXPECT_NEAR(u2f(saved[6]), k.want_c, 2e-6f);
        gcall<entry::oriented_point_delete>(ctx, p);
    }
}

// What each load reads of each version: the bytes consumed, and whether the position came in.
TEST_F(OrientedPointTest, VersionsEachLoadTakes) {
    const float angles[3] = {0.0f, QT, 0.0f};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The level load takes versions up to 2 and the networked one up to 5, compared as signed
    // numbers, so -1 counts as an old version. The last flag says whether the record holds angles;
    // without them an accepted record gives the identity.
    struct Case {
        i32 version;
        bool level_reads, net_reads, angles;
    } cases[] = {{0, true, true, false}, {1, true, true, false}, {-1, true, true, false}, {2, true, true, true},
                 {3, false, true, true},  {5, false, true, true},  {6, false, false, true}};
    for (const Case& k : cases) {
        const std::vector<u32> rec = record(k.version, k.angles ? angles : nullptr);
        const u32 p = point(rec);
        // A refused version costs only its own word. Version 3 makes the level load stop at byte 4
        // with the position still 0, while the networked load reads all 28 bytes.
        EXPECT_EQ(stream_position(), k.level_reads ? 4u * rec.size() : 4u) << k.version;
        EXPECT_EQ(rdf(p + 60), k.level_reads ? 1.5f : 0.0f) << k.version;
        if (k.level_reads && !k.angles) expect_matrix(p + ROT, identity, 0.0f, "level identity");
        if (k.version == 2) {
            EXPECT_EQ(rdf(p + ROT + 8), 1.0f);
        }
        const u32 root = net_root(rec, 700);
        const u32 n = root - netopoint::ROOT_AT;
        EXPECT_EQ(stream_position(), k.net_reads ? 4u * rec.size() : 4u) << k.version;
        EXPECT_EQ(rdf(n + NET_POS), k.net_reads ? 1.5f : 0.0f) << k.version;
        if (k.net_reads && !k.angles) expect_matrix(n + NET_ROT, identity, 0.0f, "networked identity");
        if (k.net_reads && k.angles) {
            // Element 6 is -sin(b) when a and c are 0, so a quarter turn in b gives -1; element 2,
            // checked for the level point, is +1.
            EXPECT_EQ(rdf(n + NET_ROT + 24), -1.0f) << k.version;
        }
        gcall<entry::oriented_point_delete>(ctx, p);
        gcall<entry::net_oriented_point_delete_vthunk>(ctx, root);
    }
}

TEST_F(OrientedPointTest, EachClassStandsInItsTableUntilDeleted) {
    const u32 p = point(record(0, nullptr));
    // The id is read now because the lookup after the delete still needs it.
    const u32 id = get(p, oroot::id);
    EXPECT_EQ(get(p, oroot::type_id), 0x8020u);
    EXPECT_EQ(rd16(entry::oriented_point_type_record), 0x8020u);
    EXPECT_EQ(gcall<entry::oriented_point_table_find>(ctx, u32{entry::oriented_point_table}, id, 1u), p);
    gcall<entry::oriented_point_delete>(ctx, p);
    EXPECT_EQ(gcall<entry::oriented_point_table_find>(ctx, u32{entry::oriented_point_table}, id, 1u), 0u);

    const u32 root = net_root(record(0, nullptr), 4242);
    EXPECT_EQ(get(root, oroot::id), 4242u);
    EXPECT_EQ(get(root, oroot::type_id), 0x8020u);
    // The table holds the start of the object, not the root that the creator returned.
    EXPECT_EQ(id_table_find(entry::anchor_partner_table, 4242, true, Flavour::shared), root - netopoint::ROOT_AT);
    gcall<entry::net_oriented_point_delete_vthunk>(ctx, root);
    EXPECT_EQ(id_table_find(entry::anchor_partner_table, 4242, false, Flavour::shared), 0u);
    EXPECT_EQ(get(entry::anchor_partner_table, idtab::count), 0u);
}

}  // namespace
}  // namespace replicated_level_oriented_point_unit_test
