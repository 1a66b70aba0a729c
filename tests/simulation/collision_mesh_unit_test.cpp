// Collision meshes: the record versions and what each one carries, material remapping, the old
// flag layouts, refusal of hostile records, surface flags, the exact ray test and the triangle
// extraction.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/streams.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/texture_id_records.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/simulation/entries.h"
#include "tests/animation/texanim_builder.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/services_fixture.h"

namespace simulation_collision_mesh_unit_test {

namespace {
// Fixed guest addresses shared by all the tests. In QUERY the ray's origin is at 0, its direction
// at 12, the precision bits at 44 and the mask of flags to ignore at 48. In HIT the distance is at
// 0, the surface flags at 16, the material at 18 and the normal from 20.
constexpr u32 MESH = 0x09080000u, CURSOR = 0x09080100u, QUERY = 0x09080200u, HIT = 0x09080300u;
constexpr u32 TRANS = 0x09080400u, ROT = 0x09080440u, OUT = 0x09090000u, BLOCK = 0x09100000u;
constexpr u32 ID_TABLE = 0x09300000u;
u32 g_mat_record = 0;  // the texture id record of material 1234
constexpr float BIG = 1e30f;

// Mesh fields the tests look at.
constexpr u32 M_SHAPE_FLAGS = 32, M_MATERIAL = 34, M_SHAPE_WORD = 36, M_VCOUNT = 40, M_VERTS = 44, M_FCOUNT = 48,
              M_FACES = 52, M_FLAGS = 56, M_WORDS = 60, M_MATS = 64;

// Describes a mesh record and writes it in any version's layout. An empty flags, mats or words
// vector is recorded as absent. When present, these arrays carry no length of their own, so a test
// must give them exactly one entry per face or everything after them shifts.
struct Record {
    u32 version = 9;
    std::vector<Vec3> verts;
    std::vector<std::array<u16, 4>> faces;
    std::vector<u16> flags;
    std::vector<i16> mats;
    std::vector<u32> words;
    u16 shape_flags = 0;
    i16 material = 1000;
    u32 shape_word = 0x5A5A;
    std::array<float, 6> bounds{0, 2, 0, 2, 0, 1};
    // Half the diagonal of the default 2 x 2 x 1 box: sqrt(1 + 1 + 0.25) = 1.5.
    float radius = 1.5f;
    bool trailing = true;

    // Item order matters, since the reader finds each item by what precedes it. For two_faces() in
    // version 9 the header takes 60 bytes, the seven vertices 84, the two faces 16 and the tail
    // 16, giving 176.
    std::vector<u8> bytes() const {
        std::vector<u8> b;
        // Low byte first, so 9 becomes 9, 0, 0, 0.
        auto u32v = [&](u32 v) {
            for (u32 i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        };
        auto u16v = [&](u16 v) { b.push_back((u8)v), b.push_back((u8)(v >> 8)); };
        auto f32v = [&](float f) { u32v(f2u(f)); };
        u32v(version);
        // Versions below 3 stop after the version word, whatever the other members hold.
        if (version < 3) return b;
        u32v((u32)verts.size()), u32v((u32)faces.size()), u32v(flags.empty() ? 0 : 1), u32v(mats.empty() ? 0 : 1);
        // Version 9 adds this presence word, the shape word and the per-face words. Older records
        // leave them out even when the vector is filled.
        if (version >= 9) u32v(words.empty() ? 0 : 1);
        u16v(shape_flags), u16v((u16)material);
        if (version >= 9) u32v(shape_word);
        for (float f : bounds) f32v(f);
        f32v(radius);
        for (const Vec3& v : verts) f32v(v.x), f32v(v.y), f32v(v.z);
        for (const auto& f : faces)
            for (u16 i : f) u16v(i);
        for (u16 f : flags) u16v(f);
        for (i16 m : mats) u16v((u16)m);
        if (version >= 9)
            for (u32 w : words) u32v(w);
        // This tail follows every array from version 8 on. Its second word says whether one more
        // word per face comes after it, and the reader has to step over those too for the consumed
        // length to match.
        if (version >= 8) {
            u32v(0xEEEEEEEE);
            u32v(trailing ? 1 : 0);
            if (trailing)
                for (size_t i = 0; i < faces.size(); ++i) u32v(0xDDDDDDDD);
        }
        return b;
    }
};

// A quad in the plane z = 0 over [0, 2] x [0, 2] and a triangle above it at z = 1.
Record two_faces() {
    Record r;
    // Vertices 0 to 3 belong to the quad and 4 to 6 to the triangle, so 7 is the first corner
    // index out of range. A fourth corner of 0xFFFF marks a triangle.
    r.verts = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 1}, {2, 0, 1}, {0, 2, 1}};
    r.faces = {{0, 1, 2, 3}, {4, 5, 6, 0xFFFF}};
    return r;
}


// Offers two ways to build the mesh: load constructs it from a cursor into memory, while read
// constructs an empty mesh and fills it from a stream, with remapping as a choice. Set-up makes
// the material and ray data that both the loaders and the queries depend on.
class CollisionMesh : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        stream_test::install_stream_tables();
        // The image's constants of the box shape's widening, its ray tests and the box kernel.
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::bounds_box_widen, 0.5f},     {&entry::ray_box_mid, 0.5f},     {&entry::ray_sphere_mid, 0.5f},
            {&entry::box_candidate_start, -1.0f}, {&entry::box_dir_low, 0.0f},     {&entry::box_numerator, 1.0f},
            {&entry::box_dir_high, 0.0f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        // Material 999 is remapped to 1234, whose record carries property bits 19 and 22.
        for (u32 i = 0; i < 1000; ++i) wr32(ID_TABLE + 4 * i, 0xFFFFFFFFu);
        // The other entries stay 0xFFFFFFFF, which is -1 as a 16-bit material; that is the result
        // expected for material 5.
        wr32(ID_TABLE + 4 * 999, 1234);
        entry::idrec_word_table.set(ID_TABLE);
        // The table covers ids 0 to 999, so 1000, the records' default material, is the first id
        // outside it.
        entry::idrec_word_count.set(1000);
        // The real id record table; ids are handed out from 1000 up until 1234 is live. Each
        // record is filed under the id map's current bank, which the map's init sets.
        gcall<entry::idmap_init>(ctx);
        gcall<entry::idrec_table_create>(ctx);
        u32 id = 0;
        // Counting up from 1000, id 1234 is the 235th allocation. The limit of 600 ends the loop
        // if it never turns up, and the assertion then reports it.
        for (u32 n = 0; n < 600 && id != 1234; ++n) id = gcall<entry::idrec_alloc>(ctx);
        ASSERT_EQ(id, 1234u);
        // Records are indexed from id 1000, so this one is at index 234.
        g_mat_record = entry::idrec_records.get() + (1234 - 1000) * idrec::size;
        set(g_mat_record, idrec::flags, (1u << 19) | (1u << 22));
        set(g_mat_record, idrec::anim_item, 0u);
        // Ray kernel tuning as the image sets it.
        entry::ray_margin.set(0.0f);
        entry::tri_centroid_scale.set(1.0f / 3.0f);
        entry::tri_parallel_hi.set(1e-6f), entry::tri_parallel_lo.set(-1e-6f);
        entry::tri_miss_value.set(-1.0f), entry::tri_bound.set(1.0f);
        entry::box_candidate_start.set(-1.0f), entry::box_numerator.set(1.0f);
        entry::box_dir_low.set(0.0f), entry::box_dir_high.set(0.0f);
    }
    // Builds MESH from the record's bytes (followed by junk); v0 the bytes consumed.
    u32 load(const Record& r, std::vector<u8> bytes = {}) {
        // An empty vector means the caller has no altered bytes to supply, and the record writes
        // its own.
        if (bytes.empty()) bytes = r.bytes();
        // The junk makes reading past the record visible, either as wrong values or as a consumed
        // length beyond the record's size.
        bytes.insert(bytes.end(), 16, 0xAB);
        guest_write_bytes(BLOCK, bytes.data(), (u32)bytes.size());
        wr32(CURSOR, BLOCK);
        gcall<entry::collision_mesh_construct_from>(ctx, MESH, CURSOR);
        // The constructor advances the pointer stored at CURSOR, so the difference from BLOCK is
        // the number of bytes it took.
        return rd32(CURSOR) - BLOCK;
    }
    // Reads through the stream entry over exactly the record's bytes.
    void read(const std::vector<u8>& bytes, bool remap) {
        guest_write_bytes(BLOCK, bytes.data(), (u32)bytes.size());
        // The stream ends with the record's last byte and no junk follows, so a truncated record
        // really runs out of data here.
        stream_test::make_memstream(stream_test::STREAM, BLOCK, (u32)bytes.size(), true);
        gcall<entry::collision_mesh_construct>(ctx, MESH);
        gcall<entry::collision_mesh_read>(ctx, MESH, stream_test::STREAM, remap ? 1u : 0u);
    }
    void expect_empty() {
        EXPECT_EQ(rd32(MESH + M_VCOUNT), 0u);
        EXPECT_EQ(rd32(MESH + M_FCOUNT), 0u);
        for (u32 off : {M_VERTS, M_FACES, M_FLAGS, M_WORDS, M_MATS}) EXPECT_EQ(rd32(MESH + off), 0u) << off;
    }
    // Needs a record that had flags: with no array the pointer is 0 and this would read from low
    // guest memory instead.
    u16 face_flag(u32 k) const { return rd16(rd32(MESH + M_FLAGS) + 2 * k); }
    i16 face_material(u32 k) const { return (i16)rd16(rd32(MESH + M_MATS) + 2 * k); }
};

TEST_F(CollisionMesh, EachVersionReadsItsOwnItems) {
    struct Case {
        u32 version;
        bool trailing;
        bool words_kept;
    };
    // Flags and words are filled in for every case, but bytes() writes the words only for version
    // 9, hence words_kept. The two version 8 cases differ in whether the tail has its per-face
    // words.
    for (const Case c : {Case{3, false, false}, Case{8, true, false}, Case{8, false, false}, Case{9, true, true}}) {
        Record r = two_faces();
        r.version = c.version;
        r.trailing = c.trailing;
        r.bounds = {0, 2, 1, 1, 0, 1};  // a flat y axis
        r.flags = {1, 2};
        r.words = {11, 22};
        const std::vector<u8> bytes = r.bytes();
        EXPECT_EQ(load(r), (u32)bytes.size()) << c.version;
        EXPECT_EQ(rd32(MESH + M_VCOUNT), 7u);
        EXPECT_EQ(rd32(MESH + M_FCOUNT), 2u);
        // A face is four 16-bit corners, 8 bytes, so 8 + 4 lands on corner 2 of face 1.
        EXPECT_EQ(rd16(rd32(MESH + M_FACES) + 8 + 4), 6u) << "third corner of the second face";
        EXPECT_EQ(rdf(rd32(MESH + M_VERTS) + 12 * 6 + 4), 2.0f);
        EXPECT_EQ(rd32(MESH + M_WORDS) != 0, c.words_kept);
        EXPECT_EQ(rd32(MESH + M_SHAPE_WORD), c.words_kept ? 0x5A5Au : 0u);
        EXPECT_EQ(rdf(MESH + 28), 1.5f);
        // Offsets 12 and 16 hold the low and high y. The record gives 1 for both; the high side
        // moves up by the 0.5 widening to 1.5 and the low side stays at 1.
        EXPECT_EQ(rdf(MESH + 16), 1.5f) << "the flat axis is widened";
        EXPECT_EQ(rdf(MESH + 12), 1.0f);
        EXPECT_EQ(rd32(MESH), entry::collision_mesh_vtable);
    }
    Record old;
    old.version = 2;
    EXPECT_EQ(load(old), 4u);
    expect_empty();
    // The record's material of 1000 was never written for version 2, so the mesh keeps -1 for none
    // read.
    EXPECT_EQ((i16)rd16(MESH + M_MATERIAL), -1);
}

TEST_F(CollisionMesh, MaterialsBelowTheFixedRangeAreRemapped) {
    struct Case {
        i16 material;
        bool remap;
        i16 expected;
    };
    // The cases sit on both sides of the limit: 999 is looked up and 1000 is left alone. -1 also
    // passes through unchanged, and 5 finds an empty table entry and becomes -1.
    for (const Case c : {Case{999, true, 1234}, Case{1000, true, 1000}, Case{-1, true, -1}, Case{999, false, 999},
                         Case{5, true, -1}}) {
        Record r = two_faces();
        r.material = c.material;
        // The second face's 1000 is a control: it must stay the same in every case, with or
        // without remapping.
        r.mats = {c.material, 1000};
        read(r.bytes(), c.remap);
        EXPECT_EQ((i16)rd16(MESH + M_MATERIAL), c.expected) << c.material << " " << c.remap;
        EXPECT_EQ(face_material(0), c.expected);
        EXPECT_EQ(face_material(1), 1000);
    }
}

TEST_F(CollisionMesh, OlderFlagLayoutsAreConverted) {
    struct Case {
        u32 version;
        u16 in, out;
    };
    // Version 3 moves four single bits to new places. 0xF99F is every bit except those four
    // (0x0660), and converts to 0. Version 4 keeps its bits and repeats them four places up:
    // 0x00A0 | 0x0A00 = 0x0AA0. Version 5 is read as it stands.
    for (const Case c : {Case{3, 0x0400, 0x0001}, Case{3, 0x0200, 0x0002}, Case{3, 0x0020, 0x0004}, Case{3, 0x0040, 0x0008},
                         Case{3, 0xF99F, 0x0000}, Case{4, 0x00A0, 0x0AA0}, Case{5, 0x00A0, 0x00A0}}) {
        Record r = two_faces();
        r.version = c.version;
        r.flags = {c.in, c.in};
        r.shape_flags = c.in;
        load(r);
        EXPECT_EQ(face_flag(1), c.out) << c.version << " " << c.in;
        EXPECT_EQ(rd16(MESH + M_SHAPE_FLAGS), c.version < 4 ? c.out : c.in) << "only the oldest layout converts the shape";
    }
}

TEST_F(CollisionMesh, HostileRecordsLeaveTheMeshEmpty) {
    const size_t live_before = live_blocks();
    struct Case {
        const char* what;
        std::function<void(Record&)> spoil;
    };
    // Each change breaks one rule of an otherwise valid record. Corner 7 is just past the seven
    // vertices, and a fourth corner of 9 is neither a vertex nor the 0xFFFF of a triangle.
    const Case cases[] = {
        {"vertex count whose size wraps 32 bits", [](Record& r) { r.verts.resize(1); }},
        {"corner past the vertices", [](Record& r) { r.faces[1][2] = 7; }},
        {"fourth corner past the vertices", [](Record& r) { r.faces[0][3] = 9; }},
    };
    for (const Case& c : cases) {
        Record r = two_faces();
        c.spoil(r);
        std::vector<u8> bytes = r.bytes();
        // True when the text starts with "vertex", which holds for the first case alone.
        if (std::string(c.what).rfind("vertex", 0) == 0) {
            // 357913942 * 12 = 4294967304, which 32 bits keep as 8. A size computed that way would
            // ask for a tiny array for a huge count.
            const u32 n = 0x15555556u;  // times 12 is 4 (mod 2^32)
            // The vertex count comes right after the 4-byte version word.
            std::memcpy(&bytes[4], &n, 4);
        }
        load(r, bytes);
        SCOPED_TRACE(c.what);
        expect_empty();
    }
    // A record cut short inside its face array, read over exactly its bytes.
    std::vector<u8> cut = two_faces().bytes();
    // Of the 176 bytes 146 remain. The faces start at byte 144, so the vertices are complete and
    // just 2 of the 16 face bytes are there.
    cut.erase(cut.end() - 30, cut.end());
    read(cut, true);
    expect_empty();
    EXPECT_EQ(live_blocks(), live_before) << "refused arrays are given back";
}

TEST_F(CollisionMesh, DestroyGivesBackEveryArray) {
    const size_t before = live_blocks();
    Record r = two_faces();
    r.flags = {1, 2};
    r.mats = {1000, 1000};
    r.words = {3, 4};
    load(r);
    // One block each for vertices, faces, flags, materials and words, which is why the record
    // fills all three optional arrays.
    EXPECT_EQ(live_blocks(), before + 5);
    gcall<entry::collision_mesh_destroy>(ctx, MESH);
    EXPECT_EQ(live_blocks(), before);
    EXPECT_EQ(rd32(MESH), entry::shape_base_vtable);
    for (u32 off : {M_VERTS, M_FACES, M_FLAGS, M_WORDS, M_MATS}) EXPECT_EQ(rd32(MESH + off), 0u) << off;
}

TEST_F(CollisionMesh, SurfaceFlagsAddMaterialProperties) {
    Record r = two_faces();
    r.shape_flags = 0x100;
    r.material = 999;
    // No per-face materials are given, so both faces take their properties from the shape's
    // material, 999.
    r.flags = {0x10, 0x8001};
    load(r);
    auto flags = [&](u32 k) { return gcall<entry::collision_mesh_surface_flags>(ctx, MESH, k); };
    EXPECT_EQ(flags(0), 0x10u | 0x2u | 0x8u) << "properties 19 and 22 of the remapped material";
    // 0x8001 widens to 0xFFFF8001, and the property bits 0x2 and 0x8 make it 0xFFFF800B.
    EXPECT_EQ(flags(1), 0xFFFF800Bu) << "sign-extended";
    // There are two faces, so index 5 falls back to the shape's own flags, 0x100, instead of
    // reading beyond the array.
    EXPECT_EQ(flags(5), 0x100u | 0x2u | 0x8u) << "past the faces: the whole shape's values";
    // A time-varying record answers through its current value: its animation's key sets
    // property 21 and clears 19 and 22.
    const u32 room = gcall<entry::cxx_operator_new_array>(ctx, 64u);
    const u32 scope = texanim_builder::scope(ctx, 0x77);
    texanim_builder::add(ctx, scope, room, "pulse",
                         {{1.0f, texanim_builder::WRAP, {{0, 0, 0, 1u << 21, (1u << 19) | (1u << 22)}}}});
    entry::anim_scope_entry.set(scope);
    set(g_mat_record, idrec::anim_item, gcall<entry::hash_path>(ctx, room));
    // With 19 and 22 cleared their 0x2 and 0x8 disappear, and property 21 contributes 0x4.
    EXPECT_EQ(flags(0), 0x10u | 0x4u);
    set(g_mat_record, idrec::anim_item, gcall<entry::hash_path>(ctx, room) + 1);  // a name the scope lacks
    EXPECT_EQ(flags(0), 0x10u | 0x2u | 0x8u) << "the record's own properties";
}

TEST_F(CollisionMesh, RayTestTakesTheNearestFaceNotIgnored) {
    struct Case {
        const char* what;
        bool flipped;      // rotation of 180 degrees about x
        u32 ignore, shape_flags;
        float recorded;    // distance already in the hit record
        u32 hit;
        float distance, normal_z;
        u16 surface;
    };
    // In mesh space the ray starts at (0.25, 1.5, 5) and goes down z. It meets the triangle at z =
    // 1 after 4 units, since 0.25 + 1.5 is below 2, and the quad at z = 0 after 5. There y is
    // greater than x, which puts the point in the half (a, c, d).
    const Case cases[] = {
        {"triangle above the quad", false, 0, 0, BIG, 1, 4, 1, 0x10},
        {"ignored triangle: the quad's second half", false, 0x10, 0, BIG, 1, 5, 1, 0x20},
        {"seen through a rotation", true, 0x10, 0, BIG, 1, 5, -1, 0x20},
        {"whole shape ignored", false, 0x40, 0x40, BIG, 0, 0, 0, 0},
        {"a nearer hit is already held", false, 0, 0, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r = two_faces();
        // Different flags on the quad and the triangle show which face was hit, and let the ignore
        // mask 0x10 drop the triangle alone.
        r.flags = {0x20, 0x10};
        r.shape_flags = (u16)c.shape_flags;
        load(r);
        vec3_put(TRANS, Vec3{10, 0, 0});
        const float s = c.flipped ? -1.0f : 1.0f;
        const float rot[9] = {1, 0, 0, 0, s, 0, 0, 0, s};
        for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, rot[k]);
        // The flip negates y and z, so negating them here too leaves the ray the same in mesh
        // space. The distance stays 5 and only the world normal changes sign.
        vec3_put(QUERY, Vec3{10.25f, 1.5f * s, 5 * s});
        vec3_put(QUERY + 12, Vec3{0, 0, -s});
        wr32(QUERY + 44, 0);
        wr32(QUERY + 48, c.ignore);
        guest_fill(HIT, 0, 40);
        // The stored distance is also the limit: a face counts only if it is nearer. With 3
        // already held, the triangle at 4 is refused and the record keeps 3.
        wrf(HIT, c.recorded);
        EXPECT_EQ(gcall<entry::collision_mesh_ray_test>(ctx, MESH, TRANS, ROT, QUERY, HIT), c.hit) << rdf(HIT);
        if (c.hit == 0) {
            EXPECT_EQ(rdf(HIT), c.recorded);
            continue;
        }
        EXPECT_FLOAT_EQ(rdf(HIT), c.distance);
        EXPECT_EQ((i32)rd32(HIT + 8), -1);
        EXPECT_EQ((i32)rd32(HIT + 12), -1);
        EXPECT_EQ(rd16(HIT + 16), c.surface);
        EXPECT_EQ((i16)rd16(HIT + 18), 1000);
        EXPECT_EQ(rdf(HIT + 20), 0.0f);
        EXPECT_FLOAT_EQ(rdf(HIT + 28), c.normal_z);
    }
}

// A ray through the bounding sphere (centre (1, 1, 0.5), radius 1.5) that passes beside the
// box: the sphere-only test (bit 1, also with bit 0) reports it, the sphere-then-box test (bit 0)
// does not.
TEST_F(CollisionMesh, PrecisionBitsChooseTheShapeTests) {
    load(two_faces());
    vec3_put(TRANS, Vec3{0, 0, 0});
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, identity[k]);
    // x = 2.1 is 0.1 outside the box, which ends at 2, but only 1.1 from the sphere's axis, within
    // its radius of 1.5.
    vec3_put(QUERY, Vec3{2.1f, 1.0f, -5.0f});
    vec3_put(QUERY + 12, Vec3{0, 0, 1});
    wr32(QUERY + 48, 0);
    for (const auto& [bits, expected] : {std::pair<u32, u32>{2, 1}, {3, 1}, {1, 0}}) {
        SCOPED_TRACE(bits);
        guest_fill(HIT, 0, 40);
        wrf(HIT, 100.0f);
        wr32(QUERY + 44, bits);
        EXPECT_EQ(gcall<entry::collision_mesh_ray_test>(ctx, MESH, TRANS, ROT, QUERY, HIT), expected);
        // The centre is 5.5 ahead along z, and half the chord at offset 1.1 is sqrt(2.25 - 1.21),
        // about 1.02, so the ray enters at about 4.48.
        if (expected != 0) EXPECT_NEAR(rdf(HIT), 5.5f - std::sqrt(1.5f * 1.5f - 1.1f * 1.1f), 1e-5f);
        else EXPECT_EQ(rdf(HIT), 100.0f);
    }
}

TEST_F(CollisionMesh, TrianglesCoverEveryExtractedFaceInWorldSpace) {
    Record r = two_faces();
    r.flags = {0, 0x4};  // the upper triangle is left out
    load(r);
    vec3_put(TRANS, Vec3{10, 0, 0});
    auto extract = [&](i32 most) {
        // Extraction moves this pointer past what it wrote, so every call has to start it at OUT
        // again.
        wr32(CURSOR, OUT);
        guest_fill(OUT, 0, 4 * 48);
        return gcall<entry::collision_mesh_triangles>(ctx, MESH, (u32)most, CURSOR, TRANS, 0u);
    };
    EXPECT_EQ(extract(10), 2u);
    // Each triangle takes 48 bytes: three corners and a normal, twelve floats. Two of them end at
    // 96.
    EXPECT_EQ(rd32(CURSOR), OUT + 96);
    // First half (a, b, c), then (a, c, d), each with its unit normal.
    const float expected[2][12] = {{10, 0, 0, 12, 0, 0, 12, 2, 0, 0, 0, 1}, {10, 0, 0, 12, 2, 0, 10, 2, 0, 0, 0, 1}};
    for (u32 t = 0; t < 2; ++t)
        for (u32 k = 0; k < 12; ++k) EXPECT_EQ(rdf(OUT + 48 * t + 4 * k), expected[t][k]) << t << " " << k;
    // The limit counts triangles, not faces, so it can stop between the two halves of a quad.
    EXPECT_EQ(extract(1), 1u);
    EXPECT_EQ(rd32(CURSOR), OUT + 48);
    EXPECT_EQ(extract(0), 0u);
    // With no room allowed, nothing is written and the pointer does not move.
    EXPECT_EQ(rd32(CURSOR), OUT);
}
}  // namespace

}  // namespace simulation_collision_mesh_unit_test
