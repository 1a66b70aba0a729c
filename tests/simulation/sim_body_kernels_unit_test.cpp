// The body kernels on guest memory: box shapes and hulls, the origin and inertia kept in step,
// the exit halves of the pools, contact and touch recording, the swept box, and reset and sleep.
// The image's constants and byte tables are chosen here and written where the code reads them.
#include <cmath>
#include <map>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/simulation/sim_body.h"
#include "tests/platform/services_fixture.h"

namespace sim_body_kernels_unit_test {
using namespace simbody;
// These addresses carve up one scratch block. put_vec writes 16 bytes, so two vectors fit one
// after the other at OUT before the next address, and the contact test relies on that for V1 and
// V2.
constexpr u32 BODY = services_test::SCRATCH, SHAPE = BODY + 0x200, SOURCE = BODY + 0x240, VTABLE = BODY + 0x280;
constexpr u32 VEC = BODY + 0x300, OUT = BODY + 0x340, GRAV = BODY + 0x380;
// DT and THRESHOLD are exact in binary, so sums and comparisons at the limit come out as written.
// C1, C2 and C3 are the rest limits for movement, spin and time, and the sleep cases are built
// around them.
constexpr float K = 0.5f, K2 = 0.5f, THRESHOLD = -0.5f, C1 = 0.1f, C2 = 0.2f, C3 = 1.0f, DT = 0.25f;
// The shape test looks for this word in the built record, which shows that the virtual call's
// result was stored and not just that the call was made.
constexpr u32 SOURCE_WORD = 0x0C0FFEE0u;
// The code address of the source class's slot-2 method: that class is not built, so no entry
// is known and the test names one no translated function uses.
constexpr u32 SOURCE_SLOT2 = 0x09F10000u;

// A global outlives a single test, so SetUp clears it before each one.
u32 g_slot2_calls = 0;
// Stands in for the slot-2 method of the source object, and answers in v0, where the guest caller
// looks for a return value.
void d_source_word(CpuContext& ctx, u32) {
    ++g_slot2_calls;
    ctx.v0() = SOURCE_WORD;
}

// Edge e of a box: corners and faces. Corner bits: 4 x, 2 y, 1 z; faces by table entry:
// 0 -x, 2 +z, 4 +x, 6 -z, 8 +y, 10 -y.
struct Edge {
    // a and b are corner numbers from 0 to 7, and fa and fb are entries from 0 to 11 of the face
    // normal table. Each face fills two neighbouring entries of that table, so the even numbers
    // used here name the first of each pair.
    u8 a, b, fa, fb;
};
// The two corners of an edge differ in one bit: the first four edges run along z, the next four
// along y and the last four along x. The faces are those of the two coordinates that stay fixed.
// Edge 0 joins corners 0 and 1, which differ in z and share -x and -y, so its faces are 0 and 10.
const Edge EDGES[12] = {{0, 1, 0, 10}, {2, 3, 0, 8},  {4, 5, 4, 10}, {6, 7, 4, 8},  {0, 2, 0, 6}, {1, 3, 0, 2},
                        {4, 6, 4, 6},  {5, 7, 4, 2},  {0, 4, 10, 6}, {1, 5, 10, 2}, {2, 6, 8, 6}, {3, 7, 8, 2}};

// Writes the fourth word too, as zero unless w is given, so a put over a row or a centre also
// clears what was in its w.
void put_vec(u32 a, float x, float y, float z, float w = 0.0f) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
    wrf(a + 12, w);
}
Vec3 at(u32 a) { return vec3_at(a); }
// Compares x, y and z only, with a few units of float rounding allowed. Tests that care about the
// fourth word read it themselves.
void expect_vec(u32 a, Vec3 v, const std::string& what) {
    EXPECT_FLOAT_EQ(rdf(a), v.x) << what;
    EXPECT_FLOAT_EQ(rdf(a + 4), v.y) << what;
    EXPECT_FLOAT_EQ(rdf(a + 8), v.z) << what;
}

// The shared ground of the tests: it writes the constants and tables the guest code reads, runs
// the static initialisers of the pools and the normals, and leaves a freshly reset body at BODY
// and a source object at SOURCE. Tests then overwrite single fields and call one kernel at a time.
class SimBodyKernels : public ServicesFixture {
protected:
    // The order matters: the constants and byte tables go in first, then the initialisers that
    // check or use them, and the body reset last, because it reads the reset constants and needs
    // the pools set up.
    void SetUp() override {
        ServicesFixture::SetUp();
        fatal_throw_install();
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable,
                   {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        g_slot2_calls = 0;
        // Half sizes and centres are both scaled by this: an axis from -1 to 3 has the size 4 and
        // the sum 2, giving a half size of 2 and a centre of 1.
        entry::simshape_half_k.set(K);
        entry::simhull_normal_pos.set(1.0f);
        entry::simhull_normal_neg.set(-1.0f);
        // Start -1, end 1 and step 2 give two values per axis, -1 and 1, so three axes make 2 x 2
        // x 2 = 8 directions. The scale then turns each component into -0.5 or 0.5.
        entry::simhull_dir_start.set(-1.0f);
        entry::simhull_dir_end.set(1.0f);
        entry::simhull_dir_step.set(2.0f);
        entry::simhull_dir_scale.set(K2);
        // Both tables hold two bytes per edge, so edge e sits at offsets 2e and 2e + 1.
        for (u32 e = 0; e < 12; ++e) {
            wr8(entry::simhull_edge_vertices + 2 * e, EDGES[e].a);
            wr8(entry::simhull_edge_vertices + 2 * e + 1, EDGES[e].b);
            wr8(entry::simhull_edge_faces + 2 * e, EDGES[e].fa);
            wr8(entry::simhull_edge_faces + 2 * e + 1, EDGES[e].fb);
        }
        // Twelve triangles of three corners. Taking the value modulo 8 keeps each one a valid
        // corner number, which the initialiser insists on. The triangles need not form a real box
        // surface, as the tests only check that the table is copied.
        for (u32 i = 0; i < 36; ++i) wr16(entry::simhull_triangle_table + 2 * i, (u16)((i * 3) % 8));
        // Has to follow the table writes above, since it stops with a fatal error on an entry out
        // of range. The pair 1 and 0xFFFF selects the construct half.
        call(sim_box_normals_static_init, 0, {1u, 0xFFFFu});
        entry::simbody_ground_threshold.set(THRESHOLD);
        // An empty box has its minimum above its maximum, so the first real point replaces both.
        // The bounds update, the body reset and the proxy reset get different numbers (1000, 500
        // and 7), so a test can tell which constant was read.
        entry::simbody_box_empty_min.set(1000.0f);
        entry::simbody_box_empty_max.set(-1000.0f);
        entry::simbody_proxy_margin.set(0.25f);
        entry::simbody_rest_time.set(C3);
        entry::simbody_rest_move.set(C1);
        entry::simbody_rest_spin.set(C2);
        entry::sim_world_step_scale.set(DT);
        entry::simbody_reset_unit.set(1.0f);
        entry::simbody_reset_box_min.set(500.0f);
        entry::simbody_reset_box_max.set(-500.0f);
        entry::simbody_reset_restitution.set(0.3f);
        entry::simbody_reset_k264.set(0.9f);
        entry::simbody_reset_k268.set(0.8f);
        entry::sim_proxy_reset_min.set(7.0f);
        entry::sim_proxy_reset_max.set(-7.0f);
        entry::sim_contact_tolerance.set(0.01f);
        entry::sim_contact_support_start.set(-100.0f);
        // With gravity (0, -1, 0) the dot product with a contact normal is simply -n.y, which
        // keeps the support cases easy to work out by hand.
        put_vec(entry::sim_world_gravity, 0.0f, -1.0f, 0.0f);
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                             sim_link_pool_static_init})
            call(init, 0, {1u, 0xFFFFu});
        // A source object: its class's slot 2 is a method of a class not built yet.
        register_double(SOURCE_SLOT2, d_source_word);
        // The method's address is the third word of the table, and the object's first word points
        // to the table. This is why the box of the source starts at offset 4.
        put_words(VTABLE, {0, 0, SOURCE_SLOT2});
        wr32(SOURCE, VTABLE);
        // Gives the body the id 3 and its start values. Tests that need other flags, a shape or
        // vectors set them after this.
        gcall<entry::sim_body_init>(ctx, BODY, 3u);
    }
    // The six floats go in as minimum and maximum of x, then of y, then of z, right after the
    // vtable word.
    void source_box(std::initializer_list<float> b) {
        u32 i = 0;
        for (float f : b) wrf(SOURCE + 4 + 4 * i++, f);
    }
    // The record comes from the guest heap and no test here gives it back; clearing the body's
    // shape field only drops the pointer.
    u32 build_shape(std::initializer_list<float> b) {
        source_box(b);
        const u32 s = gcall<entry::cxx_operator_new>(ctx, simshape::size);
        gcall<entry::sim_shape_record_build>(ctx, s, SOURCE);
        return s;
    }
    // Empties the proxy's fat box, so that any box leaves it, and returns the refresh count.
    u32 empty_proxy() {
        // Minimum 7 and maximum -7 enclose nothing. Without this a box that still fits in the fat
        // box of an earlier case might not cause a refresh.
        for (u32 k = 0; k < 3; ++k) {
            wrf(BODY + proxy + 8 * k, 7.0f);
            wrf(BODY + proxy + 8 * k + 4, -7.0f);
        }
        return entry::sim_proxy_refresh_count.get();
    }
    // The kind is set apart from the record, which is built from a box whatever the kind. The
    // bounds test uses this to turn the same record into a sphere or a capsule by changing the
    // type word alone.
    void give_shape(u32 kind, std::initializer_list<float> b) {
        set(BODY, shape, build_shape(b));
        set(BODY, shape_type, kind);
    }
};

// ---- Shapes ----------------------------------------------------------------------------------------

TEST_F(SimBodyKernels, ABoxGivesItsSizesCentreCornersEdgesAndFaces) {
    // The box runs from -1 to 3 in x, 0 to 2 in y, and is flat at z = 5. Its half sizes are
    // therefore 2, 1 and 0 and its centre is (1, 1, 5).
    const u32 s = build_shape({-1, 3, 0, 2, 5, 5});
    EXPECT_EQ(get(s, simshape::mesh_or_word), SOURCE_WORD);
    EXPECT_EQ(g_slot2_calls, 1u);
    expect_vec(simshape::extent_x.at(s), {4 * K, 2 * K, 0}, "half extents");
    expect_vec(s + simshape::centre_offset, {2 * K, 2 * K, 10 * K}, "centre");
    const u32 h = get(s, simshape::points);
    EXPECT_EQ(get(h, simpoints::count), 8u);
    EXPECT_EQ(get(h, simpoints::edge_count), 12u);
    EXPECT_EQ(get(h, simpoints::face_count), 12u);
    const u32 corners = get(h, simpoints::points);
    // Corners are 16 bytes apart and follow the bits of their number. Corner 5 is 101 in binary: x
    // at its maximum 3, y at its minimum 0, z at its maximum 5.
    expect_vec(corners + 16 * 5, {3, 0, 5}, "corner 5");
    expect_vec(corners + 16 * 2, {-1, 2, 5}, "corner 2");
    expect_vec(corners, {-1, 0, 5}, "corner 0");
    expect_vec(corners + 16 * 7, {3, 2, 5}, "corner 7");
    const u32 dirs = get(h, simpoints::second);
    // Directions use the same bit order as the corners: entry 5 is (0.5, -0.5, 0.5). They show the
    // z bit as well, which the flat box cannot show in its corners.
    for (u32 i = 0; i < 8; ++i)
        expect_vec(dirs + 16 * i, {i & 4 ? K2 : -K2, i & 2 ? K2 : -K2, i & 1 ? K2 : -K2}, "direction " + std::to_string(i));
    const u32 normals = get(h, simpoints::array_d), tris = get(h, simpoints::array_e);
    // 48 words are twelve entries of four. Comparing raw words includes the fourth word of each
    // entry, which expect_vec would skip.
    for (u32 w = 0; w < 48; ++w) EXPECT_EQ(rd32(normals + 4 * w), rd32(entry::sim_box_face_normals + 4 * w)) << w;
    for (u32 i = 0; i < 36; ++i) EXPECT_EQ(rd16(tris + 2 * i), rd16(entry::simhull_triangle_table + 2 * i)) << i;
    const u32 edges = get(h, simpoints::array_c);
    // The two faces of an edge have perpendicular unit normals, so their sum has the length of the
    // square root of 2, and this factor makes it a unit vector. Edge 0 adds (-1, 0, 0) and (0, -1,
    // 0) and gets about (-0.707, -0.707, 0).
    const float r = 1.0f / std::sqrt(2.0f);
    for (u32 e = 0; e < 12; ++e) {
        // An edge record takes 32 bytes: the normal at its start, then the two corner numbers as
        // 16-bit values at offsets 16 and 18.
        const u32 rec = edges + 32 * e;
        EXPECT_EQ(rd16(rec + 16), EDGES[e].a);
        EXPECT_EQ(rd16(rec + 18), EDGES[e].b);
        const Vec3 sum = at(entry::sim_box_face_normals + 16 * EDGES[e].fa) + at(entry::sim_box_face_normals + 16 * EDGES[e].fb);
        expect_vec(rec, sum * r, "edge " + std::to_string(e));
    }
}

// Two boxes of very different size, one without any thickness in z, must give the same counts and
// the same edge records.
TEST_F(SimBodyKernels, AFlatBoxStillHasAWholeHullAndEdgeNormalsIgnoreTheBoxSize) {
    const u32 a = get(build_shape({0, 1, 0, 1, 2, 2}), simshape::points);
    const u32 b = get(build_shape({-9, 9, -4, 7, -1, 30}), simshape::points);
    for (u32 h : {a, b}) {
        EXPECT_EQ(get(h, simpoints::count), 8u);
        EXPECT_EQ(get(h, simpoints::edge_count), 12u);
        EXPECT_EQ(get(h, simpoints::face_count), 12u);
    }
    // Five words cover the edge normal with its fourth word and, in the last one, both 16-bit
    // corner numbers. The comparison is bit for bit, so even a rounding difference between the
    // boxes would fail.
    for (u32 e = 0; e < 12; ++e)
        for (u32 w = 0; w < 5; ++w)
            EXPECT_EQ(rd32(get(a, simpoints::array_c) + 32 * e + 4 * w), rd32(get(b, simpoints::array_c) + 32 * e + 4 * w));
}

// Three values per axis (step 1), and a step that never reaches the end (step 0): eight
// directions either way, and the build ends.
// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(SimBodyKernels, TheDirectionLoopNeverWritesANinthEntry);

TEST_F(SimBodyKernels, TheDirectionLoopNeverWritesANinthEntry) {
    // Capture has to start before the first build, because the message checked at the end is given
    // during the loop below.
    log_capture_start();
    // Step 1 gives -1, 0 and 1 on each axis, 27 combinations in all. Step 0 stays at the start
    // value, so only the limit of eight entries can end that loop.
    for (float step : {1.0f, 0.0f}) {
        entry::simhull_dir_step.set(step);
        const u32 h = get(build_shape({0, 1, 0, 1, 0, 1}), simshape::points);
        const u32 dirs = get(h, simpoints::second);
        // The directions' block holds eight entries; the block after it is still whole (a ninth
        // entry would overwrite its header).
        EXPECT_TRUE(services_test::heap_block_made_for(dirs, 128)) << step;
        EXPECT_FLOAT_EQ(rdf(dirs), -K2) << step;
        // Adding the block's size leads to the next block's header, and the 4 steps over that
        // header to the address the next block is known by.
        const u32 next_block = dirs + heap_block_size(dirs) + 4;
        EXPECT_TRUE(services_test::heap_holds(next_block)) << step;
    }
    // Said once per run: this is the only test that overruns the loop.
    EXPECT_TRUE(log_contains("gives more than 8 entries; the rest are dropped"));
}

TEST_F(SimBodyKernels, OnlyTheConstructPairWritesTheFaceNormalsAndBadTablesStop) {
    const u32 t = entry::sim_box_face_normals;
    // Each of the first three rows has one value wrong, so both flag and priority are shown to
    // count. The flag 2 shows that being nonzero is not enough.
    for (const auto& [flag, prio, writes] : std::vector<std::tuple<u32, u32, bool>>{
             {0u, 0xFFFFu, false}, {1u, 0u, false}, {2u, 0xFFFFu, false}, {1u, 0xFFFFu, true}}) {
        // The marker is written again on each pass, so a table filled by one pass cannot pass for
        // the work of the next.
        for (u32 w = 0; w < 48; ++w) wr32(t + 4 * w, 0xABABABABu);
        call(sim_box_normals_static_init, 0, {flag, prio});
        EXPECT_EQ(rd32(t) != 0xABABABABu, writes) << flag << " " << prio;
    }
    // Mostly odd entries are read here, the second of each face's pair, since the edge table only
    // names the even ones.
    expect_vec(t, {-1, 0, 0}, "0");
    expect_vec(t + 16 * 3, {0, 0, 1}, "3");
    expect_vec(t + 16 * 4, {1, 0, 0}, "4");
    expect_vec(t + 16 * 7, {0, 0, -1}, "7");
    expect_vec(t + 16 * 9, {0, 1, 0}, "9");
    expect_vec(t + 16 * 11, {0, -1, 0}, "11");
    EXPECT_EQ(rd32(t + 12), 0xABABABABu);  // the fourth words stay as they were
    for (const u32 table : {(u32)entry::simhull_edge_vertices, (u32)entry::simhull_edge_faces}) {
        // Offset 5 is the second byte of edge 2. The value 12 is out of range in both tables:
        // corners end at 7 and normal entries at 11. The old byte goes back before the next table
        // is tried, so that each error comes from the table under test.
        const u8 old = rd8(table + 5);
        wr8(table + 5, 12);
        EXPECT_THROW(call(sim_box_normals_static_init, 0, {1u, 0xFFFFu}), FatalError);
        wr8(table + 5, old);
    }
    // Entry 5 of the triangle table becomes 8, the first number past the last corner.
    wr16(entry::simhull_triangle_table + 10, 8);
    EXPECT_THROW(call(sim_box_normals_static_init, 0, {1u, 0xFFFFu}), FatalError);
}

// ---- Frame and inertia ----------------------------------------------------------------------------

TEST_F(SimBodyKernels, FrameAndInertiaFollowTheRowsAndFlags) {
    // Origin: identity rows, shape centre (1, 2, 3), centre of mass (10, 10, 10).
    give_shape(0, {0, 2, 0, 4, 0, 6});
    // The w values go through the same arithmetic as the rest: the centre's 5, less the shape
    // centre's x of 1 times the first row's w of 2, leaves 3. With identity rows the origin is (10
    // - 1, 10 - 2, 10 - 3).
    put_vec(BODY + centre, 10, 10, 10, 5.0f);
    wrf(BODY + rows + 12, 2.0f);
    gcall<entry::sim_body_sync_origin>(ctx, BODY);
    expect_vec(BODY + origin, {9, 8, 7}, "origin");
    EXPECT_FLOAT_EQ(rdf(BODY + origin + 12), 3.0f);
    // Without a shape the origin stays.
    set(BODY, shape, 0u);
    // The centre moves to a place that would give a clearly different origin, so the old value can
    // only mean that nothing was written.
    put_vec(BODY + centre, 50, 50, 50);
    gcall<entry::sim_body_sync_origin>(ctx, BODY);
    expect_vec(BODY + origin, {9, 8, 7}, "origin kept");
    // Point velocity: ω (0, 0, 1), r (1, 0, 0) adds (0, 1, 0).
    put_vec(BODY + centre, 1, 1, 1);
    put_vec(BODY + step_velocity, 2, 0, 0);
    put_vec(BODY + angular_velocity, 0, 0, 1);
    put_vec(VEC, 2, 1, 1);
    gcall<entry::simbody_point_velocity>(ctx, OUT, BODY, VEC);
    expect_vec(OUT, {2, 1, 0}, "point velocity");
    // At the centre itself the lever arm is zero, so the spin adds nothing and the linear velocity
    // is left.
    put_vec(VEC, 1, 1, 1);
    gcall<entry::simbody_point_velocity>(ctx, OUT, BODY, VEC);
    expect_vec(OUT, {2, 0, 0}, "velocity at the centre");
    // The call hands back the address of the tensor inside the body, so a caller reads whatever
    // the latest update left there.
    EXPECT_EQ(gcall<entry::simbody_inv_inertia>(ctx, BODY), BODY + world_inv_inertia);

    // Three different values make a swap of two axes visible.
    put_vec(BODY + inv_inertia, 2, 3, 5);
    struct Case {
        const char* name;
        u32 flag_bits;
        bool quarter_y;
        Vec3 diag;  // 0 = zero tensor
    };
    const Vec3 z{0, 0, 0};
    // Bit 7 brings the tensor back when bit 6 is set, but not when bit 5 is. The quarter turn
    // about y swaps the x and z entries, so 2, 3, 5 becomes 5, 3, 2, while y keeps its 3.
    for (const Case& c : {Case{"dynamic", 0, false, {2, 3, 5}}, Case{"quarter turn", 0, true, {5, 3, 2}},
                          Case{"static", bit(STATIC), false, z}, Case{"bit 6", bit(MOTION_1), false, z},
                          Case{"bit 6 and 7", bit(MOTION_1) | bit(ROTATION_RESPONSE), false, {2, 3, 5}},
                          Case{"bit 5 and 7", bit(KINEMATIC) | bit(ROTATION_RESPONSE), false, z}}) {
        // Each case starts again from identity rows, or the quarter turn would carry over into the
        // cases after it.
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) wrf(BODY + rows + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
        if (c.quarter_y) {  // x goes to -z, z goes to x
            put_vec(BODY + rows, 0, 0, -1, 0);
            put_vec(BODY + rows + 32, 1, 0, 0);
        }
        // Marks the fourth word of the first row. For a tensor that is not zero, all three result
        // rows must carry this same word, bit for bit.
        wr32(BODY + rows + 12, 0x12345678u);
        // Fills the result with 99 first, so that a zero tensor has to be written and cannot be a
        // leftover.
        for (u32 j = 0; j < 12; ++j) wrf(BODY + world_inv_inertia + 4 * j, 99.0f);
        set(BODY, flags, c.flag_bits);
        gcall<entry::simbody_update_inertia>(ctx, BODY);
        const float d[3] = {c.diag.x, c.diag.y, c.diag.z};
        for (u32 j = 0; j < 3; ++j) {
            for (u32 k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(rdf(BODY + world_inv_inertia + 16 * j + 4 * k), j == k ? d[j] : 0.0f) << c.name << j << k;
            if (c.diag.x != 0.0f) {
                EXPECT_EQ(rd32(BODY + world_inv_inertia + 16 * j + 12), 0x12345678u) << c.name;
            }
        }
    }
}

// ---- Pools at exit -----------------------------------------------------------------------------

TEST_F(SimBodyKernels, ExitWithNothingOnlyReadsTheHeaders) {
    // A copy of the heap's whole state, so that even a block freed and taken again in the same
    // place could show up as a change.
    const std::vector<u8> heap = heap_state_bytes();
    // Flag 0 selects the exit half of the same initialiser. Here it runs on pools without chunks
    // and an empty body map.
    call(sim_body_map_static_init, 0, {0u, 0xFFFFu});
    call(sim_link_pool_static_init, 0, {0u, 0xFFFFu});
    EXPECT_EQ(heap_state_bytes(), heap) << "nothing given back";
    EXPECT_EQ(rd32(entry::sim_body_map), 0u);
}

// Chunks in every pool and two body blocks (the first without a body array): at exit each block
// goes once, and no first-chunk or first-block word is left naming freed memory.
TEST_F(SimBodyKernels, ExitFreesEveryChunkAndBlockOnceAndClearsTheWords) {
    // Nothing gives these elements back, so the exit half must free the chunks while their
    // elements are still in use.
    for (u32 pool : {(u32)entry::sim_touch_pool, (u32)entry::sim_geometry_touch_pool, (u32)entry::sim_link_pool})
        for (u32 i = 0; i < 20; ++i) EXPECT_NE(gcall<entry::pool_alloc>(ctx, pool), 0u);
    const u32 first = gcall<entry::sim_body_block_create>(ctx, 8u, 0u);
    const u32 second = gcall<entry::sim_body_block_create>(ctx, 8u, 8u);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // The first block loses its body array, keeping its id table; the second follows it.
    gcall<entry::cxx_operator_delete_array>(ctx, rd32(first) - simids::BODY_ARRAY_HEADER);
    // Word 0 of a block points to its body array and the word at offset 12 to the next block. The
    // array has just been freed, so the pointer must be cleared, or the exit half would free it
    // again. The link lets the walk go on past a block without bodies.
    wr32(first, 0u);
    wr32(first + 12, second);
    wr32(entry::sim_body_map, first);
    // Shows that there is something to free; without it the count of zero at the end would prove
    // nothing.
    const std::vector<u32> held = heap_live_blocks();
    EXPECT_GT(held.size(), 0u);
    call(sim_body_map_static_init, 0, {0u, 0xFFFFu});
    call(sim_link_pool_static_init, 0, {0u, 0xFFFFu});
    // Every block went back, and none twice: a small block given back twice would link to
    // itself in the heap's fast lists.
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_TRUE(heap_fast_lists_distinct());
    for (u32 w : {(u32)entry::sim_touch_pool, (u32)entry::sim_geometry_touch_pool, (u32)entry::sim_link_pool,
                  (u32)entry::sim_body_map})
        EXPECT_EQ(rd32(w), 0u) << std::hex << w;
}

TEST_F(SimBodyKernels, LinksReleasedAtExitWakeNobodyAndTheLinkTestNamesBothSlots) {
    // The second body lies 0x1000 bytes on, clear of the first body and of the scratch records
    // behind it.
    const u32 other = BODY + 0x1000;
    gcall<entry::sim_body_init>(ctx, other, 4u);
    const u32 e = gcall<entry::pool_alloc>(ctx, entry::sim_link_pool);
    set(e, simlink::list_next, 0u);
    set(e, simlink::body_a, BODY);
    set(e, simlink::body_b, other);
    entry::sim_link_list.set(e);
    entry::sim_link_count.set(1);
    // The list and the pool deal in entries, while the link test takes the address of the link
    // inside an entry, so the entry has to be converted first.
    const u32 link = simlink::of_entry(e);
    EXPECT_EQ(gcall<entry::sim_link_involves>(ctx, link, BODY), 1u);
    EXPECT_EQ(gcall<entry::sim_link_involves>(ctx, link, other), 1u);
    // An address just inside a body does not count: the slots are compared with the exact body
    // address.
    EXPECT_EQ(gcall<entry::sim_link_involves>(ctx, link, other + 4), 0u);
    set(e, simlink::body_b, BODY);
    EXPECT_EQ(gcall<entry::sim_link_involves>(ctx, link, BODY), 1u);
    EXPECT_EQ(gcall<entry::sim_link_involves>(ctx, link, other), 0u);
    set(e, simlink::body_b, other);
    call(sim_link_pool_static_init, 0, {0u, 0xFFFFu});
    // The test never sets ASLEEP itself, so the mark comes from the body's reset. Waking a body on
    // release would have cleared it.
    EXPECT_TRUE(has(BODY, ASLEEP));
    EXPECT_TRUE(has(other, ASLEEP));
    EXPECT_EQ(entry::sim_link_list.get(), 0u);
    EXPECT_EQ(get(entry::sim_link_pool, fpool::first_chunk), 0u);
}

// ---- Contact recording -----------------------------------------------------------------------------

TEST_F(SimBodyKernels, ContactFlagsAndTouchRecords) {
    struct Case {
        const char* name;
        u32 flags_before;
        Vec3 normal;
        bool own_gravity_up;
        u32 flags_after;
    };
    // Support needs d below the threshold, not equal to it. The ground gives d = -1 and passes;
    // the normal (0, 0.5, 0) gives exactly -0.5 and does not; a wall gives 0. With gravity of its
    // own pointing up, a body is held by a ceiling, since (0, -1, 0) again gives -1.
    const u32 T = bit(TOUCHED), G = bit(SUPPORTED) | bit(SUPPORTED_BY_SURFACE);
    // World gravity (0, -1, 0); threshold -0.5: d = -n.y.
    for (const Case& c : {Case{"ground", 0, {0, 1, 0}, false, T | G}, Case{"wall", 0, {1, 0, 0}, false, T},
                          Case{"exactly the threshold", 0, {0, 0.5f, 0}, false, T},
                          Case{"nothing cleared", bit(SUPPORTED_LAST) | bit(SUPPORTED), {1, 0, 0}, false,
                               bit(SUPPORTED_LAST) | bit(SUPPORTED) | T},
                          Case{"own gravity points up", bit(OWN_GRAVITY), {0, 1, 0}, true, bit(OWN_GRAVITY) | T},
                          Case{"own gravity, ceiling", bit(OWN_GRAVITY), {0, -1, 0}, true, bit(OWN_GRAVITY) | T | G}}) {
        set(BODY, flags, c.flags_before);
        // Own gravity is written in every case, but it only counts when OWN_GRAVITY is set.
        put_vec(BODY + own_gravity, 0, c.own_gravity_up ? 1.0f : -1.0f, 0);
        put_vec(VEC, c.normal.x, c.normal.y, c.normal.z);
        gcall<entry::simbody_note_contact_flags>(ctx, BODY, VEC);
        EXPECT_EQ(get(BODY, flags), c.flags_after) << c.name;
    }
    // A contact: flags, then the point in the body's records unchanged.
    set(BODY, flags, 0u);
    put_vec(VEC, 0, 1, 0);
    put_vec(OUT, 1, 2, 3, 0);
    // The point is passed before the normal. Their values differ, so the checks on the record
    // below would catch a swap.
    gcall<entry::simbody_contact_emit>(ctx, BODY, OUT, VEC, 0.75f);
    EXPECT_EQ(get(BODY, flags), T | G);
    const u32 r = get(BODY, contacts);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get(r, simcontact::count), 1u);
    expect_vec(r + simcontact::points, {1, 2, 3}, "point");
    expect_vec(r + simcontact::normal, {0, 1, 0}, "normal");

    // The roll: only during a step; bit 24 takes bit 25, bits 25 to 28 clear.
    struct Roll {
        u8 in_step;
        u32 before, after;
    };
    // 0x1E000000 is bits 25 to 28: bit 25 moves down to bit 24 and the rest clear, leaving
    // 0x01000000 beside the untouched bit 0. In 0x11000000 bit 25 is clear, so bit 24 is lost
    // along with bit 28. The last case has none of these bits and must come out unchanged.
    for (const Roll& c : {Roll{0, 0x1E000000u, 0x1E000000u}, Roll{1, 0x1E000000u | 1u, 0x01000001u},
                          Roll{1, 0x11000000u, 0u}, Roll{1, 0xE0FFFFFFu, 0xE0FFFFFFu & ~0x01000000u}}) {
        entry::sim_in_step.set(c.in_step);
        set(BODY, flags, c.before);
        gcall<entry::simbody_shift_touch_flags>(ctx, BODY);
        EXPECT_EQ(get(BODY, flags), c.after) << std::hex << c.before;
    }
    // Ends the pretended step, so the touch records below are made outside of one.
    entry::sim_in_step.set(0);

    // Touch records: only with bit 15 and not static, one per feature, first vector kept.
    const u32 V1 = OUT, V2 = OUT + 16;
    put_vec(V1, 1, 0, 0, 9.0f);
    put_vec(V2, 0, 0, 1, 8.0f);
    set(BODY, flags, bit(STATIC) | bit(RECORD_SURFACE_TOUCHES));
    // A static body gets the touched mark but no record, even though it asks for records.
    gcall<entry::sim_geometry_touch_add>(ctx, BODY, 7u, V1, BODY + centre);
    EXPECT_EQ(get(BODY, surface_touches), 0u);
    EXPECT_TRUE(has(BODY, TOUCHED));
    set(BODY, flags, 0u);
    gcall<entry::sim_geometry_touch_add>(ctx, BODY, 7u, V1, BODY + centre);
    EXPECT_EQ(get(BODY, surface_touches), 0u);
    set(BODY, flags, bit(RECORD_SURFACE_TOUCHES));
    // Feature 7 comes twice and feature 9 once, so two records are expected, the newest first. In
    // a record the feature is at offset 16 and the next pointer at offset 20.
    gcall<entry::sim_geometry_touch_add>(ctx, BODY, 7u, V1, BODY + centre);
    gcall<entry::sim_geometry_touch_add>(ctx, BODY, 7u, V2, BODY + centre);
    gcall<entry::sim_geometry_touch_add>(ctx, BODY, 9u, V2, BODY + centre);
    const u32 newest = get(BODY, surface_touches);
    ASSERT_NE(newest, 0u);
    EXPECT_EQ(rd32(newest + 16), 9u);
    const u32 older = rd32(newest + 20);
    ASSERT_NE(older, 0u);
    EXPECT_EQ(rd32(older + 16), 7u);
    // The record of feature 7 must still hold V1 with its w of 9; V2 from the second call must not
    // replace it.
    for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(rd32(older + k), rd32(V1 + k));
    EXPECT_EQ(rd32(older + 20), 0u);
}

// Losing the record because the pool cannot grow must not lose the contact mark, which is set
// either way.
TEST_F(SimBodyKernels, AFullTouchPoolStillMarksTheContact) {
    set(entry::sim_geometry_touch_pool, fpool::elem_size, 0u);  // no chunk can be made
    set(BODY, flags, bit(RECORD_SURFACE_TOUCHES));
    put_vec(VEC, 1, 0, 0);
    gcall<entry::sim_geometry_touch_add>(ctx, BODY, 7u, VEC, BODY + centre);
    EXPECT_TRUE(has(BODY, TOUCHED));
    EXPECT_EQ(get(BODY, surface_touches), 0u);
}

// ---- Bounds -----------------------------------------------------------------------------------------

TEST_F(SimBodyKernels, TheSweptBoxCoversBothCentresAndRefreshesTheProxyOnRequest) {
    const float E_MIN = 1000.0f, E_MAX = -1000.0f;
    // No shape: the empty box, no proxy refresh even when asked.
    u32 refreshes = empty_proxy();
    // The low byte of 0x101 does ask for a refresh, so it is the lack of a shape that prevents it.
    gcall<entry::simbody_update_box>(ctx, BODY, 0x101u);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(rdf(BODY + bounds + 8 * k), E_MIN);
        EXPECT_EQ(rdf(BODY + bounds + 8 * k + 4), E_MAX);
    }
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), refreshes);
    EXPECT_EQ(rdf(BODY + proxy), 7.0f) << "the proxy keeps its box";
    // A box hull of half sizes (1, 2, 3) at rest at (10, 20, 30); then turned 90° about z.
    give_shape(SHAPE_BOX, {0, 2, 0, 4, 0, 6});
    put_vec(BODY + centre, 10, 20, 30);
    put_vec(BODY + prev_centre, 10, 20, 30);
    struct Case {
        const char* name;
        u32 kind;
        bool turned;
        float prev_x;
        float lo[3], hi[3];
    };
    // The half sizes are 1, 2 and 3 around (10, 20, 30). The turn swaps the x and y half sizes,
    // giving x from 8 to 12 and y from 19 to 21. A sweep from x = 4 takes the lower side from
    // there: 4 - 1 = 3, while the upper side stays at 10 + 1 = 11. The sphere and the capsule
    // reach 3 along every axis, whatever the rows say.
    for (const Case& c : {Case{"box at rest", SHAPE_BOX, false, 10, {9, 18, 27}, {11, 22, 33}},
                          Case{"box turned", SHAPE_BOX, true, 10, {8, 19, 27}, {12, 21, 33}},
                          Case{"box swept", SHAPE_BOX, false, 4, {3, 18, 27}, {11, 22, 33}},
                          Case{"sphere at rest", SHAPE_SPHERE, false, 10, {7, 17, 27}, {13, 23, 33}},
                          Case{"capsule swept", SHAPE_CAPSULE, false, 16, {7, 17, 27}, {19, 23, 33}}}) {
        set(BODY, shape_type, c.kind);
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) wrf(BODY + rows + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
        if (c.turned) {
            put_vec(BODY + rows, 0, 1, 0);
            put_vec(BODY + rows + 16, -1, 0, 0);
        }
        // Only x changes, so y and z of the previous centre still match the centre and each sweep
        // runs along x alone.
        wrf(BODY + prev_centre, c.prev_x);
        // Emptied for every case, so that the update with a request below is sure to need exactly
        // one refresh.
        refreshes = empty_proxy();
        gcall<entry::simbody_update_box>(ctx, BODY, 0x100u);  // only the low byte asks for a refresh
        EXPECT_EQ(entry::sim_proxy_refresh_count.get(), refreshes) << c.name;
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(rdf(BODY + bounds + 8 * k), c.lo[k]) << c.name << k;
            EXPECT_FLOAT_EQ(rdf(BODY + bounds + 8 * k + 4), c.hi[k]) << c.name << k;
        }
        gcall<entry::simbody_update_box>(ctx, BODY, 1u);
        EXPECT_EQ(entry::sim_proxy_refresh_count.get(), refreshes + 1) << c.name;
        // The proxy now holds the swept box, widened by the margin.
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(rdf(BODY + proxy + 8 * k), c.lo[k] - 0.25f) << c.name << k;
            EXPECT_FLOAT_EQ(rdf(BODY + proxy + 8 * k + 4), c.hi[k] + 0.25f) << c.name << k;
        }
    }
    // The box bodies' origin follows the centre on the way (shape centre (1, 2, 3)).
    set(BODY, shape_type, SHAPE_BOX);
    gcall<entry::simbody_update_box>(ctx, BODY, 0u);
    expect_vec(BODY + origin, {9, 18, 27}, "origin");
}

// With the body turned, its y axis lies along -x. Projecting on x gives the centre at 1 and a half
// width of 2, the y half size; the product with that row is -1, so its absolute value has to be
// used.
TEST_F(SimBodyKernels, TheBoxProjectionUsesTheRowsAndAShapelessBodyGivesZero) {
    give_shape(SHAPE_BOX, {0, 2, 0, 4, 0, 6});
    put_vec(BODY + centre, 1, 2, 3);
    put_vec(BODY + rows, 0, 1, 0);
    put_vec(BODY + rows + 16, -1, 0, 0);
    put_vec(VEC, 1, 0, 0);
    gcall<entry::simbody_box_axis_extent>(ctx, BODY, VEC, OUT, OUT + 4);
    EXPECT_FLOAT_EQ(rdf(OUT), 1.0f);
    EXPECT_FLOAT_EQ(rdf(OUT + 4), 2.0f);
    // The centre projects to 2 x 0.6 + 3 x 0.8 = 3.6. The half width adds the x half size 1 times
    // 0.6 and the z half size 3 times 0.8; the turned y axis is perpendicular and adds nothing.
    put_vec(VEC, 0, 0.6f, 0.8f);
    gcall<entry::simbody_box_axis_extent>(ctx, BODY, VEC, OUT, OUT + 4);
    EXPECT_FLOAT_EQ(rdf(OUT), 3.6f);
    EXPECT_FLOAT_EQ(rdf(OUT + 4), 0.6f + 2.4f);
    set(BODY, shape, 0u);
    // Both outputs start at 5, so the zeros must have been written by the call.
    wrf(OUT, 5.0f);
    wrf(OUT + 4, 5.0f);
    gcall<entry::simbody_box_axis_extent>(ctx, BODY, VEC, OUT, OUT + 4);
    EXPECT_EQ(rdf(OUT), 0.0f);
    EXPECT_EQ(rdf(OUT + 4), 0.0f);
}

// ---- Reset, sleep, disabling -------------------------------------------------------------------

TEST_F(SimBodyKernels, ResetGivesEveryStartValueAndKeepsOnlyItsBits) {
    // Starting from no flags shows what the reset sets, and starting from all of them shows what
    // it keeps. The two results differ by 0x83000004, so bits 2, 24, 25 and 31 survive a reset.
    for (const auto& [old, expected] : std::vector<std::pair<u32, u32>>{{0u, 0x20001001u}, {0xFFFFFFFFu, 0xA3001005u}}) {
        // A pattern in every word makes a field that the reset skips stand out, since it would
        // still read 0x5A5A5A5A.
        for (u32 o = 0; o < simbody::size; o += 4) wr32(BODY + o, 0x5A5A5A5Au);
        set(BODY, flags, old);
        set(BODY, contacts, 0x1234u);
        set(BODY + proxy, simproxy::faces, 0u);
        set(BODY + proxy, simproxy::edges, 0u);
        set(BODY + proxy, simproxy::vertices, 0u);
        gcall<entry::sim_body_init>(ctx, BODY, 42u);
        EXPECT_EQ(get(BODY, flags), expected);
        EXPECT_EQ(get(BODY, contacts), 0x1234u);  // the contact list is not the reset's
        EXPECT_EQ(get(BODY, id), 42);
        for (u32 r = 0; r < 3; ++r)
            expect_vec(BODY + rows + 16 * r, {r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f}, "row");
        for (u32 v : {world_inv_inertia, world_inv_inertia + 16, world_inv_inertia + 32, velocity_increment, inv_inertia,
                      angular_velocity, step_velocity, accumulated_velocity, origin, centre, prev_centre})
            expect_vec(BODY + v, {0, 0, 0}, "vector at " + std::to_string(v));
        expect_vec(BODY + own_gravity, {0, 1, 0}, "own gravity");
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(rdf(BODY + bounds + 8 * k), 500.0f);
            EXPECT_EQ(rdf(BODY + bounds + 8 * k + 4), -500.0f);
        }
        // The lower half of the word becomes 4 while the upper half still shows the fill pattern,
        // so the reset changes part of this word and does not overwrite it whole.
        EXPECT_EQ(get(BODY + proxy, simproxy::mask_word), 0x5A5A0004u);  // bit 16 clear, mask 4
        EXPECT_EQ(rdf(BODY + proxy), 7.0f);
        EXPECT_EQ(get(BODY, gravity_scale), 1.0f);
        EXPECT_EQ(get(BODY, restitution), 0.3f);
        EXPECT_EQ(get(BODY, friction), 1.0f);
        EXPECT_EQ(get(BODY, linear_retention), 0.9f);
        EXPECT_EQ(get(BODY, angular_retention), 0.8f);
        EXPECT_EQ(get(BODY, inv_mass), 1.0f);
        EXPECT_EQ(get(BODY, sleep_timer), 0.0f);
        EXPECT_EQ(get(BODY, ignored_id), -1);
        EXPECT_EQ(get(BODY, touch_tag), 999u);
        // Read as raw words, so that one loop can cover fields of different types.
        for (u32 off : {shape_type.offset, shape.offset, world_points_a.offset, world_points_b.offset,
                        body_touches.offset, surface_touches.offset, attachment.offset})
            EXPECT_EQ(rd32(BODY + off), 0u) << off;
        EXPECT_EQ(get(BODY, category_mask), ~0u);
        EXPECT_EQ(get(BODY, accept_mask), ~0u);
    }
}

TEST_F(SimBodyKernels, SleepFollowsRestTimeStaticCarrierAndStayAwake) {
    struct Case {
        const char* name;
        u32 flag_bits;
        u32 carrier;
        float move, spin, timer;
        float timer_after;
        bool asleep;
    };
    const float NAN_F = std::nanf("");
    // 0.8 + 0.25 = 1.05 passes the rest time of 1, while 0.5 + 0.25 = 0.75 does not. The move of
    // 0.1 counts as above C1 because 1 + 0.1 rounds up in float, and the difference from 1 is
    // slightly more than 0.1f. NaN has to count as motion and reset the timer. A carried body and
    // one told to stay awake still gain time but never sleep, and a sleeping body is left alone,
    // timer included.
    for (const Case& c : {Case{"at rest, long enough", 0, 0, 0, 0, 0.8f, 1.05f, true},
                          Case{"at rest, not yet", 0, 0, 0.05f, 0.1f, 0.5f, 0.75f, false},
                          Case{"moves above C1", 0, 0, 0.1f, 0, 5.0f, 0, false},
                          Case{"spins above C2", 0, 0, 0, 0.3f, 5.0f, 0, false},
                          Case{"NaN motion", 0, 0, NAN_F, 0, 5.0f, 0, false},
                          Case{"static, moving", bit(STATIC), 0, 3.0f, 0, 0, 0, true},
                          Case{"carried", 0, BODY + 0x1000, 0, 0, 9.0f, 9.25f, false},
                          Case{"stays awake", bit(STAY_AWAKE), 0, 0, 0, 9.0f, 9.25f, false},
                          Case{"asleep already", bit(ASLEEP), 0, 5.0f, 0, 0.5f, 0.5f, true}}) {
        set(BODY, flags, c.flag_bits);
        set(BODY, attachment, c.carrier);
        set(BODY, sleep_timer, c.timer);
        // Movement is the distance from the previous centre to the centre, so the pair is written
        // afresh for each case.
        put_vec(BODY + prev_centre, 1, 1, 1);
        put_vec(BODY + centre, 1 + c.move, 1, 1);
        put_vec(BODY + angular_velocity, 0, c.spin, 0);
        // A velocity that plainly is not zero, so that stopping the body on falling asleep can be
        // seen.
        put_vec(BODY + step_velocity, 4, 4, 4);
        gcall<entry::simbody_sleep_update>(ctx, BODY);
        EXPECT_FLOAT_EQ(get(BODY, sleep_timer), c.timer_after) << c.name;
        EXPECT_EQ(has(BODY, ASLEEP), c.asleep) << c.name;
        // The body that was asleep from the start is left out, since this check is about the
        // moment of falling asleep.
        if (c.asleep && (c.flag_bits & bit(ASLEEP)) == 0) expect_vec(BODY + step_velocity, {0, 0, 0}, c.name);
    }
}

TEST_F(SimBodyKernels, DisablingDropsContactsAndAStaticBodyDirtiesTheStatics) {
    put_vec(VEC, 0, 1, 0);
    put_vec(OUT, 1, 2, 3);
    // Only the low byte of the argument counts, so 0x100 means no. The static rows expect the
    // dirty mark with a zero argument as well as with 0x02.
    for (const auto& [static_body, arg, disabled, dirty] : std::vector<std::tuple<bool, u32, bool, bool>>{
             {false, 0x100u, false, false}, {false, 0x01u, true, false}, {true, 0x00u, false, true},
             {true, 0x02u, false, true}}) {
        entry::sim_statics_dirty.set(0);
        set(BODY, flags, static_body ? bit(STATIC) : 0u);
        // Each case needs a contact of its own, or finding none afterwards would say nothing.
        gcall<entry::simbody_contact_emit>(ctx, BODY, OUT, VEC, 0.5f);
        gcall<entry::sim_body_set_disabled>(ctx, BODY, arg);
        EXPECT_EQ(has(BODY, DISABLED), disabled) << arg;
        // The contacts go whenever the low byte is nonzero. This includes the static body with
        // 0x02, which does not end up with the DISABLED mark.
        EXPECT_EQ(get(BODY, contacts) == 0, (arg & 0xFFu) != 0) << arg;
        EXPECT_EQ(entry::sim_statics_dirty.get() != 0, dirty) << arg;
        // Cases with a zero low byte keep their contact, so it is freed here and the next case
        // starts with none.
        gcall<entry::sim_body_free_contacts>(ctx, BODY);
    }
}
}  // namespace sim_body_kernels_unit_test
