// The sphere and box shapes and the shape field on real box queries: the box's point query by a
// table of points (outside a face and a corner, on the surface, the centre of a cube, inside a
// turned box), the constructor, the stream forms with a wrong version, and the field's push
// (distance 0, at the radius, a radius of 0), its list operations and its saved form (reversed
// on loading; a count above the bound or an unknown kind stops the loading).
#include <cmath>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/sides/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace shapes_test {
constexpr u32 S_AREA = 0x09F80000u;
constexpr u32 BOXES = S_AREA;          // boxes, 0x40 apart
constexpr u32 PT = S_AREA + 0x1000, NRM = S_AREA + 0x1010, DIST = S_AREA + 0x1020;
constexpr u32 BUF = S_AREA + 0x2000, S_FN = S_AREA + 0x3000;

class ShapesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::shape_box_half.set(0.5f);
        entry::shape_box_plain_w.set(1.0f);
        entry::shape_face_best_start.set(1.0e30f);
        entry::shape_box_inside_distance.set(-1.0f);
        image_table_put(entry::shape_box_vtable, {entry::shape_box_write.addr, entry::shape_box_read.addr, entry::shape_box_point_query.addr});
        // The sphere's query is not built here: a stand-in answering its centre's x as the distance.
        register_double(S_FN, [](CpuContext& c, u32) {
            vec3_put(c.a2(), Vec3{0, 0, 1});
            wrf(c.a3(), rdf(c.a0() + 12));
        });
        image_table_put(entry::shape_sphere_vtable, {entry::shape_sphere_write.addr, entry::shape_sphere_read.addr, S_FN});
        stream_test::install_stream_tables();
    }
    // A box over [lo, hi] on each axis with the quaternion (x, y, z, w).
    u32 box(u32 i, Vec3 lo, Vec3 hi, float qx = 0, float qy = 0, float qz = 0, float qw = 1) {
        const u32 b = BOXES + 0x40 * i;
        put_word(b, entry::shape_box_vtable);
        put_word(b + 4, 1);
        put_word(b + 8, 0);
        for (u32 a = 0; a < 3; ++a) {
            put_float(b + 12 + 8 * a, lo[a]);
            put_float(b + 16 + 8 * a, hi[a]);
        }
        for (u32 k = 0; k < 4; ++k) put_float(b + 36 + 4 * k, (float[]){qx, qy, qz, qw}[k]);
        return b;
    }
    void query(u32 b, Vec3 p) {
        vec3_put(PT, p);
        vec3_put(NRM, Vec3{9, 9, 9});
        gcall<entry::shape_box_point_query>(ctx, b, PT, NRM, DIST);
    }
};

TEST_F(ShapesTest, BoxPointQuery) {
    const float r = std::sqrt(0.5f);
    const u32 cube = box(0, Vec3{-1, -1, -1}, Vec3{1, 1, 1});
    const u32 turned = box(1, Vec3{-2, -1, -1}, Vec3{2, 1, 1}, 0, 0, r, r);  // a quarter turn about z
    struct Case {
        const char* what;
        u32 b;
        Vec3 p, n;
        float d;
    } cases[] = {
        {"outside by 2", cube, {3, 0, 0}, {1, 0, 0}, 2.0f},
        {"outside below", cube, {0, 0, -4}, {0, 0, -1}, 3.0f},
        {"outside a corner", cube, {2, 2, 0}, {r, r, 0}, std::sqrt(2.0f)},
        {"on the surface", cube, {1, 0.5f, 0}, {0, 0, 0}, -1.0f},
        {"cube centre", cube, {0, 0, 0}, {1, 0, 0}, -1.0f},
        {"inside, nearest -y", cube, {0.2f, -0.9f, 0.1f}, {0, -1, 0}, -1.0f},
        {"inside a turned box", turned, {0, 1.5f, 0}, {0, 1, 0}, -1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        query(k.b, k.p);
        const Vec3 n = vec3_at(NRM);
        EXPECT_NEAR(n.x, k.n.x, 1e-5);
        EXPECT_NEAR(n.y, k.n.y, 1e-5);
        EXPECT_NEAR(n.z, k.n.z, 1e-5);
        EXPECT_NEAR(rdf(DIST), k.d, 1e-5);
    }
    // The face search on its own: no axis beats a starting distance of 0, the output is the point.
    entry::shape_face_best_start.set(0.0f);
    vec3_put(PT, Vec3{0.5f, 0.25f, 0});
    vec3_put(NRM, Vec3{1, 1, 1});
    vec3_put(DIST, Vec3{9, 9, 9});
    gcall<entry::box_nearest_face_point>(ctx, NRM, PT, DIST);
    EXPECT_EQ(vec3_at(DIST).y, 0.25f);
}

TEST_F(ShapesTest, ConstructorAndStreamForms) {
    entry::shape_box_min_start.set(5.0f);
    entry::shape_box_max_start.set(-5.0f);
    entry::shape_box_corner_a.set(-1.0f);
    entry::shape_box_corner_b.set(2.0f);
    entry::shape_box_w_start.set(1.0f);
    const u32 b = BOXES;
    gcall<entry::shape_box_ctor>(ctx, b);
    EXPECT_EQ(rd32(b), u32{entry::shape_box_vtable});
    EXPECT_EQ(rd32(b + 4), 1u);
    for (u32 a = 0; a < 3; ++a) {
        EXPECT_EQ(rdf(b + 12 + 8 * a), -1.0f);
        EXPECT_EQ(rdf(b + 16 + 8 * a), 2.0f);
    }
    EXPECT_EQ(rdf(b + 48), 1.0f);
    // Round trips, then a form of version 1 read over the values.
    const u32 b2 = box(1, Vec3{-3, -4, -5}, Vec3{3, 4, 5}, 0.1f, 0.2f, 0.3f, 0.9f);
    const u32 sp = BOXES + 0x100;
    put_word(sp, entry::shape_sphere_vtable);
    vec3_put(sp + 12, Vec3{1, 2, 3});
    put_float(sp + 24, 7.0f);
    stream_test::make_memstream(stream_test::STREAM, BUF, 0x200);
    gcall<entry::shape_box_write>(ctx, b2, stream_test::STREAM);
    gcall<entry::shape_sphere_write>(ctx, sp, stream_test::STREAM);
    const u32 b3 = BOXES + 0x200, sp2 = BOXES + 0x300;
    stream_test::make_memstream(stream_test::STREAM, BUF, 0x200, true);
    gcall<entry::shape_box_read>(ctx, b3, stream_test::STREAM);
    gcall<entry::shape_sphere_read>(ctx, sp2, stream_test::STREAM);
    for (u32 o = 12; o < 52; o += 4) EXPECT_EQ(rd32(b3 + o), rd32(b2 + o)) << o;
    for (u32 o = 12; o < 28; o += 4) EXPECT_EQ(rd32(sp2 + o), rd32(sp + o)) << o;
    put_word(BUF, 1);
    put_word(BUF + 44, 1);
    put_float(b3 + 12, 42.0f);
    put_float(sp2 + 24, 42.0f);
    stream_test::make_memstream(stream_test::STREAM, BUF, 0x200, true);
    gcall<entry::shape_box_read>(ctx, b3, stream_test::STREAM);
    EXPECT_EQ(rdf(b3 + 12), 42.0f) << "version 1: untouched";
    stream_test::make_memstream(stream_test::STREAM, BUF + 44, 0x100, true);
    gcall<entry::shape_sphere_read>(ctx, sp2, stream_test::STREAM);
    EXPECT_EQ(rdf(sp2 + 24), 42.0f);
}

// ---- The shape field ----------------------------------------------------------------------------
class ShapeFieldTest : public ShapesTest {
protected:
    void SetUp() override {
        ShapesTest::SetUp();
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        call_at(entry::shape_field_static_init_ctor.addr);
        entry::shape_push_distance_start.set(1000.0f);
        entry::shape_push_weight.set(2.0f);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
    }
    u32 field() { return gcall<entry::shape_field_create>(ctx, 999u); }
    // A sphere shape on the heap whose stand-in query answers `d` with the normal +z.
    u32 sphere(float d) {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, 28u);
        put_word(s, entry::shape_sphere_vtable);
        put_word(s + 4, 0);
        put_word(s + 8, 0);
        vec3_put(s + 12, Vec3{d, 0, 0});
        put_float(s + 24, 1.0f);
        return s;
    }
    Vec3 push(u32 f, float radius, float* dist) {
        vec3_put(PT, Vec3{0, 0, 0});
        ctx.setf(12, radius);
        gcall<entry::shape_field_push_direction>(ctx, f, PT, NRM, DIST);
        *dist = rdf(DIST);
        return vec3_at(NRM);
    }
};

TEST_F(ShapeFieldTest, PushDirection) {
    const u32 f = field();
    EXPECT_EQ(gcall<entry::shape_field_table_find>(ctx, u32{entry::shape_field_table}, rd32(f + 4), 1u), f);
    float d = 0;
    Vec3 v = push(f, 4.0f, &d);
    EXPECT_EQ(v.z, 0.0f) << "empty: the default vector";
    EXPECT_EQ(d, 1000.0f);
    // A box 1 beyond +x (normal -x, weight 2 - 2/4) and a sphere stand-in at 0 (normal +z, weight 2).
    const u32 b = gcall<entry::cxx_operator_new>(ctx, 52u);
    for (u32 o = 0; o < 52; o += 4) put_word(b + o, 0);
    put_word(b, entry::shape_box_vtable);
    put_word(b + 4, 1);
    for (u32 a = 0; a < 3; ++a) {
        put_float(b + 12 + 8 * a, a == 0 ? 1.0f : -1.0f);
        put_float(b + 16 + 8 * a, a == 0 ? 3.0f : 1.0f);
    }
    put_float(b + 48, 1.0f);
    gcall<entry::shape_field_add>(ctx, f, b);
    const u32 s = sphere(0.0f);
    gcall<entry::shape_field_add>(ctx, f, s);
    v = push(f, 4.0f, &d);
    const float len = std::sqrt(1.5f * 1.5f + 2.0f * 2.0f);
    EXPECT_NEAR(v.x, -1.5f / len, 1e-6);
    EXPECT_NEAR(v.z, 2.0f / len, 1e-6);
    EXPECT_EQ(d, 0.0f);
    // At the radius or beyond: no weight; the distance still counts.
    v = push(f, 1.0f, &d);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 1.0f);
    put_float(s + 12, 5.0f);
    v = push(f, 1.0f, &d);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(d, 1.0f);
    for (float radius : {0.0f, -2.0f}) {
        SCOPED_TRACE(radius);
        v = push(f, radius, &d);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_FALSE(std::isnan(v.x));
        EXPECT_EQ(d, 1.0f);
    }
}

TEST_F(ShapeFieldTest, ListOperations) {
    const u32 f = field();
    const u32 a = sphere(1), b = sphere(2), c = sphere(3);
    EXPECT_EQ(gcall<entry::shape_field_remove>(ctx, f, a), 0u) << "empty";
    for (u32 s : {a, b, c}) gcall<entry::shape_field_add>(ctx, f, s);
    EXPECT_EQ(rd32(f + 76), c);
    EXPECT_EQ(gcall<entry::shape_field_has>(ctx, f, b), b);
    const u32 stray = sphere(4);
    EXPECT_EQ(gcall<entry::shape_field_has>(ctx, f, stray), 0u);
    EXPECT_EQ(gcall<entry::shape_field_remove>(ctx, f, stray), 0u);
    EXPECT_EQ(gcall<entry::shape_field_remove>(ctx, f, b), b);
    EXPECT_EQ(rd32(c + 8), a) << "the middle one unlinked";
    EXPECT_EQ(gcall<entry::shape_field_remove>(ctx, f, c), c);
    EXPECT_EQ(rd32(f + 76), a) << "the head's successor is the head";
    gcall<entry::shape_field_dtor>(ctx, f);
    EXPECT_EQ(gcall<entry::shape_field_table_find>(ctx, u32{entry::shape_field_table}, rd32(f + 4), 1u), 0u);
}

TEST_F(ShapeFieldTest, SavedForm) {
    const u32 f = field();
    for (float d : {1.0f, 2.0f, 3.0f}) gcall<entry::shape_field_add>(ctx, f, sphere(d));
    put_float(f + 72, 6.5f);
    stream_test::make_memstream(stream_test::STREAM, BUF, 0x1000);
    gcall<entry::shape_field_save>(ctx, f, stream_test::STREAM);
    const u32 size = get(u32{stream_test::STREAM}, memstream::position);
    const u32 g = field();
    stream_test::make_memstream(stream_test::STREAM, BUF, size, true);
    gcall<entry::shape_field_load>(ctx, g, stream_test::STREAM);
    EXPECT_EQ(rdf(g + 72), 6.5f);
    std::string order;
    for (u32 s = rd32(g + 76); s != 0; s = rd32(s + 8)) order += std::to_string((int)rdf(s + 12));
    EXPECT_EQ(order, "123") << "saved 3 2 1, loaded reversed";
    // The count word sits after the version, the base record, the vector and the float.
    u32 count_at = 0;
    for (u32 o = 0; o + 4 < size; o += 4)
        if (rd32(BUF + o) == 3 && rd32(BUF + o + 4) == 0) count_at = o;
    ASSERT_NE(count_at, 0u);
    struct Case {
        const char* what;
        u32 at, word;
        const char* order;
    } cases[] = {{"count above the bound", count_at, 0x40000000u, ""},
                 {"an unknown kind second", count_at + 4 + 24, 2u, "3"},
                 {"version 1", 0, 1u, ""},
                 {"stream ends early", count_at, 9u, "123"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        stream_test::make_memstream(stream_test::STREAM, BUF, 0x1000);
        gcall<entry::shape_field_save>(ctx, f, stream_test::STREAM);
        put_word(BUF + k.at, k.word);
        const u32 h = field();
        stream_test::make_memstream(stream_test::STREAM, BUF, size, true);
        gcall<entry::shape_field_load>(ctx, h, stream_test::STREAM);
        std::string got;
        for (u32 s = rd32(h + 76); s != 0; s = rd32(s + 8)) got += std::to_string((int)rdf(s + 12));
        EXPECT_EQ(got, k.order);
    }
}
}  // namespace shapes_test
