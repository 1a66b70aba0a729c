// Render-data items and holders: stream round trips and word counts, the point, box, bounds and
// turn queries, holder list operations, tree queries, and damaged holder streams.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/platform/entries.h"
#include "tests/engine/stream_fixture.h"

namespace models_render_data_unit_test {
namespace {

namespace {
// Items are laid 64 bytes apart from ITEM on, so four of them (up to ITEM + 192) fit before ITEM2
// at +0x100. An item larger than 64 bytes would run into its neighbour.
constexpr u32 ITEM = 0x09100000u, ITEM2 = 0x09100100u, HOLDER = 0x09100200u, HOLDER2 = 0x09100240u;
constexpr u32 PT = 0x09100300u, BOX = 0x09100340u, MAT = 0x09100380u, OUT = 0x091003C0u;
constexpr u32 BUF = 0x09200000u, CAP = 0x10000u;

// Writes consecutive floats from a. An item's box and its bounds results are ordered min x, max x,
// min y, max y, min z, max z; a quaternion is x, y, z, w.
void put_floats(u32 a, std::initializer_list<float> v) {
    u32 i = 0;
    for (float f : v) wrf(a + 4 * i++, f);
}
std::vector<float> floats_at(u32 a, u32 n) {
    std::vector<float> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = rdf(a + 4 * i);
    return v;
}
// Gives a float's bit pattern as a word, so that one put_words list can mix counts, kinds and
// float fields just as a stream does.
u32 f2w(float f) { return f2u(f); }
}  // namespace

class RenderDataTest : public StreamFixture {
protected:
    // The real heap is needed because clone, the holder's array and the items a load makes are all
    // allocated. The tables and constants must be in place before a test constructs an item or
    // calls one through its table.
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        // The image's constants of the built matrix-to-quaternion conversion.
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        const std::pair<u32, std::array<u32, 4>> tables[] = {
            {entry::renderdata_box_vtable, {entry::renderdata_box_delete, entry::renderdata_box_contains_point,
                                            entry::renderdata_box_read, entry::renderdata_box_write}},
            {entry::renderdata_sphere_vtable, {entry::renderdata_sphere_delete, entry::renderdata_sphere_contains_point,
                                               entry::renderdata_sphere_read, entry::renderdata_sphere_write}},
            {entry::renderdata_cylinder_vtable, {entry::renderdata_cylinder_delete, entry::renderdata_cylinder_contains_point,
                                                 entry::renderdata_cylinder_read, entry::renderdata_cylinder_write}},
        };
        // Delete, contains, read and write go into slots 1, 2, 10 and 11, where gcall_virtual
        // finds them. The overlap, bounds and turn functions are not put in the tables, so the
        // tests call those by their entry.
        for (const auto& [t, s] : tables) stream_test::put_table(t, {{1, s[0]}, {2, s[1]}, {10, s[2]}, {11, s[3]}});
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::renderdata_box_extent, 1.0f},       {&entry::renderdata_box_unit, 1.0f},
            {&entry::renderdata_box_unturned_w, 1.0f},   {&entry::renderdata_box_centre_scale, 0.5f},
            {&entry::renderdata_box_bounds_scale, 0.5f}, {&entry::renderdata_box_turn_scale, 0.5f},
            {&entry::renderdata_cylinder_unit, 1.0f},    {&entry::renderdata_cylinder_unturned_w, 1.0f},
            {&entry::renderdata_sphere_unit, 1.0f},      {&entry::obb_rotated_identity_w, 1.0f},
            {&entry::math_half, 0.5f},                   {&entry::segment_clamp_hi4, 1e30f},
            {&entry::segment_clamp_hi, -1e30f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        // A zero holder field in the query record means that no query is walking. A leftover value
        // there would make a tree query refuse and answer 0.
        guest_fill(entry::render_query, 0, rd_query::size);
        guest_fill(BUF, 0, CAP);
    }

    // Writer and reader set up the same stream record over the same buffer, so a call to either
    // starts again from the front of BUF. What a writer produced stays there for the reader that
    // follows.
    void writer() { stream_test::make_memstream(stream_test::STREAM, BUF, CAP); }
    void reader(u32 cap = CAP) { stream_test::make_memstream(stream_test::STREAM, BUF, cap, true); }
    // The stream's position in bytes. After a reader it tells how much was consumed, which is how
    // the tests check that a load stops at the right word.
    u32 written() const { return get(stream_test::STREAM, memstream::position); }

    // The constructor runs first because it fills the item with its defaults; the fields are then
    // overwritten directly. The default quaternion is the identity, an unturned box.
    void box(u32 item, std::initializer_list<float> b, std::initializer_list<float> q = {0, 0, 0, 1}) {
        gcall<entry::renderdata_box_ctor>(ctx, item);
        put_floats(item + rd_box::bounds, b);
        put_floats(item + rd_item::rotation, q);
    }
    void sphere(u32 item, float x, float y, float z, float r) {
        gcall<entry::renderdata_sphere_ctor>(ctx, item);
        put_floats(item + rd_sphere::centre, {x, y, z});
        set(item, rd_sphere::radius, r);
    }
    // The centre is that of the top face and the body hangs below it: y = 5 with h = 2 covers y
    // from 3 to 5.
    void cylinder(u32 item, float x, float y, float z, float r, float h, std::initializer_list<float> q = {0, 0, 0, 1}) {
        gcall<entry::renderdata_cylinder_ctor>(ctx, item);
        put_floats(item + rd_cylinder::centre, {x, y, z});
        set(item, rd_cylinder::radius, r);
        set(item, rd_cylinder::height, h);
        put_floats(item + rd_item::rotation, q);
    }
    // Goes through the item's table, so the item must have been constructed before, and the same
    // call serves all three kinds.
    u32 contains(u32 item, float x, float y, float z) {
        put_floats(PT, {x, y, z});
        return gcall_virtual(ctx, item, rd_slot::contains, PT);
    }
    // Constructs HOLDER without clearing what it held before. The items may be plain numbers as
    // long as nothing follows them: a query or a clear would use them as addresses.
    void holder_with(std::initializer_list<u32> items) {
        gcall<entry::renderdata_holder_ctor>(ctx, HOLDER);
        for (u32 it : items) gcall<entry::renderdata_holder_add>(ctx, HOLDER, it);
    }
};

TEST_F(RenderDataTest, ItemsRoundTripWithTheirWordCounts) {
    box(ITEM, {-1, 2, -3, 4, -5, 6}, {0.5f, 0.5f, 0.5f, 0.5f});
    sphere(ITEM + 64, 1, 2, 3, 4);
    cylinder(ITEM + 128, 5, 6, 7, 8, 9, {0, 0.6f, 0, 0.8f});
    const struct {
        u32 item, ctor, size, words;
    } cases[] = {{ITEM, entry::renderdata_box_ctor, rd_box::size, 12},
                 {ITEM + 64, entry::renderdata_sphere_ctor, rd_sphere::size, 10},
                 {ITEM + 128, entry::renderdata_cylinder_ctor, rd_cylinder::size, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        writer();
        gcall_virtual(ctx, c.item, rd_slot::write, stream_test::STREAM);
        // The words are kind, version, four of rotation and the shape's own: a box adds 6 bounds
        // (12), a sphere centre and radius (10), a cylinder centre, radius and height (11).
        EXPECT_EQ(written(), 4 * c.words);
        EXPECT_EQ(rd32(BUF), get(c.item, rd_item::kind));
        EXPECT_EQ(rd32(BUF + 4), 0u);
        // The kind word belongs to the holder; the item reads from its version word on.
        stream_test::make_memstream(stream_test::STREAM, BUF + 4, CAP, true);
        guest_fill(ITEM2, 0, 64);
        // The constructor has to run on the zeroed block before the read, since the read is found
        // through the table it puts there.
        gcall_addr(ctx, c.ctor, ITEM2);
        EXPECT_EQ(gcall_virtual(ctx, ITEM2, rd_slot::read, stream_test::STREAM), 0u);
        EXPECT_EQ(written(), 4 * (c.words - 1));
        // The comparison starts at +4 and so leaves out the table word, while the kind, the
        // rotation and the shape are all covered.
        EXPECT_EQ(floats_at(ITEM2 + 4, c.size / 4 - 1), floats_at(c.item + 4, c.size / 4 - 1));
    }
}

// Version 1 is refused with a result of 1 after its own word, hence position 4. Had the read gone
// on, the radius would have come from the zeroed rest of the buffer instead of staying at the
// constructor's 1.
TEST_F(RenderDataTest, UnknownItemVersionConsumesOneWordAndKeepsDefaults) {
    put_words(BUF, {1, f2w(7.0f), f2w(7.0f)});
    reader();
    gcall<entry::renderdata_sphere_ctor>(ctx, ITEM);
    EXPECT_EQ(gcall_virtual(ctx, ITEM, rd_slot::read, stream_test::STREAM), 1u);
    EXPECT_EQ(written(), 4u);
    EXPECT_EQ(get(ITEM, rd_sphere::radius), 1.0f);
}

TEST_F(RenderDataTest, CloneCopiesFieldsButNotTableOrKind) {
    sphere(ITEM, 1, 2, 3, 4);
    put_floats(ITEM + rd_item::rotation, {0, 0, 0.6f, 0.8f});
    const u32 copy = gcall<entry::renderdata_sphere_clone>(ctx, ITEM);
    EXPECT_EQ(get(copy, rd_item::table), u32{entry::renderdata_sphere_vtable});
    EXPECT_EQ(get(copy, rd_item::kind), 2u);
    // Eight floats from +8: four of rotation, three of centre and the radius.
    EXPECT_EQ(floats_at(copy + 8, 8), floats_at(ITEM + 8, 8));
}

// The rules differ by shape. A box includes its faces. A sphere excludes its surface: distance 2
// at radius 2 is outside. A cylinder includes both end faces (y = 3 and y = 5) but excludes its
// side, so (1, 4, 0) is out while (0.7, 4, 0.7) is in, as 0.49 + 0.49 = 0.98 is below 1. With
// radius 0 not even the centre is inside, since 0 is not less than 0.
TEST_F(RenderDataTest, PointTestsAtTheEdges) {
    box(ITEM, {0, 1, 0, 2, 0, 3});
    sphere(ITEM + 64, 0, 0, 0, 2);
    cylinder(ITEM + 128, 0, 5, 0, 1, 2);
    cylinder(ITEM + 192, 0, 5, 0, 0, 2);
    const struct {
        u32 item;
        float x, y, z;
        u32 inside;
    } cases[] = {
        {ITEM, 0, 0, 0, 1},         {ITEM, 1, 2, 3, 1},           {ITEM, 0.5f, 2, 1.5f, 1},
        {ITEM, 1.001f, 1, 1, 0},     {ITEM, 0.5f, -0.001f, 1, 0},  {ITEM, 0.5f, 1, 3.001f, 0},
        {ITEM + 64, 2, 0, 0, 0},     {ITEM + 64, 0, 1.99f, 0, 1},  {ITEM + 64, 0, 0, -2, 0},
        {ITEM + 128, 0, 5, 0, 1},    {ITEM + 128, 0, 3, 0, 1},     {ITEM + 128, 0, 2.99f, 0, 0},
        {ITEM + 128, 0, 5.01f, 0, 0}, {ITEM + 128, 1, 4, 0, 0},    {ITEM + 128, 0.7f, 4, 0.7f, 1},
        {ITEM + 192, 0, 5, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(contains(c.item, c.x, c.y, c.z), c.inside) << c.item << " " << c.x << "," << c.y << "," << c.z;
}

// Turned items answer as the point turned back by the quaternion (Rodrigues' formula) would.
TEST_F(RenderDataTest, TurnedItemsMatchAPointTurnedBack) {
    const float a = 0.7f, s = std::sin(a / 2), co = std::cos(a / 2);
    const float ax[3] = {0.48f, 0.6f, 0.64f};  // unit axis
    // The quaternion of a turn by a about the axis: the axis times sin(a/2), then cos(a/2) as w.
    // Both items get the same turn, so one back function serves both.
    const float q[4] = {ax[0] * s, ax[1] * s, ax[2] * s, co};
    box(ITEM, {-1, 3, 0, 1, -2, 0.5f}, {q[0], q[1], q[2], q[3]});
    cylinder(ITEM + 64, 1, 2, -1, 1.5f, 2.5f, {q[0], q[1], q[2], q[3]});
    // v turned by -a about the axis.
    auto back = [&](float v[3]) {
        const float c = std::cos(-a), sn = std::sin(-a);
        const float d = ax[0] * v[0] + ax[1] * v[1] + ax[2] * v[2];
        // The cross product axis x v, the part of the formula that the sine scales.
        const float cr[3] = {ax[1] * v[2] - ax[2] * v[1], ax[2] * v[0] - ax[0] * v[2], ax[0] * v[1] - ax[1] * v[0]};
        for (int k = 0; k < 3; ++k) v[k] = v[k] * c + cr[k] * sn + ax[k] * d * (1 - c);
    };
    u32 hits = 0, misses = 0;
    // The grid has 13 x 13 x 13 points reaching about 3.3 each way. The small offsets, different
    // per axis, move it off round coordinates, where a point on a face could be decided by
    // rounding.
    for (int i = -6; i <= 6; ++i)
        for (int j = -6; j <= 6; ++j)
            for (int k = -6; k <= 6; ++k) {
                const float p[3] = {0.55f * i + 0.013f, 0.55f * j + 0.021f, 0.55f * k + 0.017f};
                // Box about its centre (1, 0.5, -0.75).
                float v[3] = {p[0] - 1, p[1] - 0.5f, p[2] + 0.75f};
                back(v);
                // Half extents of the box: (3 + 1) / 2 = 2, (1 - 0) / 2 = 0.5 and (0.5 + 2) / 2 =
                // 1.25.
                const bool in_box = std::fabs(v[0]) <= 2 && std::fabs(v[1]) <= 0.5f && std::fabs(v[2]) <= 1.25f;
                // Cylinder about its top centre.
                float w[3] = {p[0] - 1, p[1] - 2, p[2] + 1};
                back(w);
                // The end faces count as inside and the side does not, as for an unturned
                // cylinder; 2.25 is the radius 1.5 squared.
                const bool in_cyl = w[1] <= 0 && w[1] >= -2.5f && w[0] * w[0] + w[2] * w[2] < 2.25f;
                const u32 gb = contains(ITEM, p[0], p[1], p[2]), gc = contains(ITEM + 64, p[0], p[1], p[2]);
                EXPECT_EQ(gb, in_box ? 1u : 0u) << p[0] << "," << p[1] << "," << p[2];
                EXPECT_EQ(gc, in_cyl ? 1u : 0u) << p[0] << "," << p[1] << "," << p[2];
                hits += gb + gc;
                misses += 2 - gb - gc;
            }
    // Both totals must be non-zero, or the comparison could pass on a grid that lies wholly inside
    // or wholly outside the items.
    EXPECT_GT(hits, 0u);
    EXPECT_GT(misses, 0u);
}

TEST_F(RenderDataTest, BoxOverlapsAndBounds) {
    sphere(ITEM, 0, 0, 0, 1);
    box(ITEM + 64, {0, 1, 0, 2, 0, 3});
    cylinder(ITEM + 128, 0, 5, 0, 1, 2);
    const struct {
        u32 item;
        std::initializer_list<float> b;
        u32 hit;
    } cases[] = {
        {ITEM, {1, 2, -1, 1, -1, 1}, 1},                // touches at one point
        {ITEM, {1.01f, 2, -1, 1, -1, 1}, 0},
        {ITEM, {0.8f, 2, 0.8f, 2, -1, 1}, 0},           // the box corner is beyond the radius
        {ITEM + 64, {1, 2, 2, 3, 3, 4}, 1},
        {ITEM + 64, {1.01f, 2, 0, 1, 0, 1}, 0},
        {ITEM + 128, {-3, 3, 2.5f, 2.9f, -3, 3}, 0},    // below the bottom face
        {ITEM + 128, {-3, 3, 3, 3.5f, -3, 3}, 1},
    };
    // Indexed by (item - ITEM) / 64, so the order has to follow the layout above: sphere at +0,
    // box at +64, cylinder at +128.
    const u32 ops[] = {entry::renderdata_sphere_overlaps_box, entry::renderdata_box_overlaps_box, entry::renderdata_cylinder_overlaps_box};
    for (const auto& c : cases) {
        put_floats(BOX, c.b);
        gcall_addr(ctx, ops[(c.item - ITEM) / 64], c.item, BOX);
        // Only zero or non-zero is compared, so the overlap functions are not held to returning
        // exactly 1.
        EXPECT_EQ(ctx.v0() != 0, c.hit != 0) << c.item;
    }
    gcall<entry::renderdata_box_bounds>(ctx, ITEM + 64, OUT);
    EXPECT_EQ(floats_at(OUT, 6), (std::vector<float>{0, 1, 0, 2, 0, 3}));
    put_floats(ITEM + rd_item::rotation, {0.6f, 0, 0, 0.8f});  // turns the sphere: no effect
    gcall<entry::renderdata_sphere_bounds>(ctx, ITEM, OUT);
    EXPECT_EQ(floats_at(OUT, 6), (std::vector<float>{-1, 1, -1, 1, -1, 1}));
    gcall<entry::renderdata_cylinder_bounds>(ctx, ITEM + 128, OUT);
    // The cylinder's y range runs from 5 - 2 = 3 up to its top face at 5.
    EXPECT_EQ(floats_at(OUT, 6), (std::vector<float>{-1, 1, 3, 5, -1, 1}));
}

TEST_F(RenderDataTest, TurnAboutAPivot) {
    // A quarter turn about z (rows): x -> y.
    put_floats(MAT, {0, -1, 0, 1, 0, 0, 0, 0, 1});
    // The sphere's centre (3, 0, 5) is (2, 0, 5) from the pivot. The matrix takes that to (0, 2,
    // 5), and adding the pivot back gives (1, 2, 5).
    put_floats(PT, {1, 0, 0});
    sphere(ITEM, 3, 0, 5, 1);
    gcall<entry::renderdata_sphere_turn_about>(ctx, ITEM, PT, MAT);
    const auto c = floats_at(ITEM + rd_sphere::centre, 3);
    EXPECT_NEAR(c[0], 1, 1e-6);
    EXPECT_NEAR(c[1], 2, 1e-6);
    EXPECT_NEAR(c[2], 5, 1e-6);
    // The item started unturned, so its rotation is now that of the matrix alone: a quarter turn
    // about z, with z and w both sin 45 = cos 45 = sqrt(0.5).
    const auto q = floats_at(ITEM + rd_item::rotation, 4);
    EXPECT_NEAR(q[2], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(q[3], std::sqrt(0.5f), 1e-6);
    box(ITEM + 64, {2, 4, 0, 2, 0, 1});
    gcall<entry::renderdata_box_turn_about>(ctx, ITEM + 64, PT, MAT);
    // Centre (3, 1) about (1, 0) goes to (0, 2); the extents stay as they were.
    EXPECT_EQ(floats_at(ITEM + 64 + rd_box::bounds, 6), (std::vector<float>{-1, 1, 1, 3, 0, 1}));
}

// The items are mere numbers: add stores the word and does not look at what it points to. This
// holder must not be cleared, because clearing deletes each item through its table.
TEST_F(RenderDataTest, HolderAddFillsTheFirstGapOrGrows) {
    holder_with({0x1000u, 0x2000u, 0x3000u, 0x4000u, 0x5000u});
    const u32 items = get(HOLDER, rd_holder::items);
    // Empties entry 2 of five. The next add must land there, with the count still 5 and the array
    // where it was; the add after that finds no gap and has to grow the array to 6.
    wr32(items + 8, 0);
    gcall<entry::renderdata_holder_add>(ctx, HOLDER, 0x7000u);
    EXPECT_EQ(get(HOLDER, rd_holder::count), 5u);
    EXPECT_EQ(get(HOLDER, rd_holder::items), items);
    EXPECT_EQ(rd32(items + 8), 0x7000u);
    gcall<entry::renderdata_holder_add>(ctx, HOLDER, 0x8000u);
    EXPECT_EQ(get(HOLDER, rd_holder::count), 6u);
    EXPECT_EQ(rd32(get(HOLDER, rd_holder::items) + 20), 0x8000u);
    EXPECT_EQ(rd32(get(HOLDER, rd_holder::items) + 0), 0x1000u);
    // The live blocks are listed after the growth, when the old array's address should no longer
    // be among them.
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::find(live.begin(), live.end(), items), live.end()) << "the outgrown array went back";
}

TEST_F(RenderDataTest, HolderWriteThenLoadGivesEqualItemsAndQueries) {
    gcall<entry::renderdata_holder_ctor>(ctx, HOLDER);
    gcall<entry::renderdata_holder_alloc>(ctx, HOLDER, 4u);
    // Items live on the heap, each a block of its own, as a loaded holder's do.
    const u32 b = gcall<entry::mem_alloc>(ctx, 64u), s = gcall<entry::mem_alloc>(ctx, 64u), c = gcall<entry::mem_alloc>(ctx, 64u);
    box(b, {0, 1, 0, 1, 0, 1});
    sphere(s, 10, 0, 0, 2);
    cylinder(c, -10, 0, 0, 1, 3);
    const u32 items = get(HOLDER, rd_holder::items);
    // The entries are written straight into the array because add would fill the gap at index 1.
    // That empty entry must survive the write and the load in its place.
    put_words(items, {b, 0, s, c});
    writer();
    gcall<entry::renderdata_holder_write>(ctx, HOLDER, stream_test::STREAM);
    // version, flags, count, 12 + 1 + 10 + 11 item words
    EXPECT_EQ(written(), 4u * (3 + 12 + 1 + 10 + 11));
    EXPECT_EQ(rd32(BUF + 12 + 48), 0u);  // the empty entry is one word 0
    reader();
    gcall<entry::renderdata_holder_ctor>(ctx, HOLDER2);
    // Taken after the first holder and its items exist, so the later comparison sees just the
    // blocks that this load allocated.
    const std::vector<u32> before_load = heap_live_blocks();
    gcall<entry::renderdata_holder_load>(ctx, HOLDER2, stream_test::STREAM);
    ASSERT_EQ(get(HOLDER2, rd_holder::count), 4u);
    EXPECT_EQ(get(HOLDER2, rd_holder::tree), 0u);
    const u32 loaded = get(HOLDER2, rd_holder::items);
    EXPECT_EQ(rd32(loaded + 4), 0u);
    const u32 sizes[] = {rd_box::size, 0, rd_sphere::size, rd_cylinder::size};
    for (u32 i = 0; i < 4; ++i) {
        if (sizes[i] == 0) continue;
        const u32 mine = rd32(items + 4 * i), theirs = rd32(loaded + 4 * i);
        EXPECT_EQ(get(theirs, rd_item::table), get(mine, rd_item::table));
        EXPECT_EQ(floats_at(theirs + 4, sizes[i] / 4 - 1), floats_at(mine + 4, sizes[i] / 4 - 1)) << i;
    }
    // The sphere and the cylinder come after the empty entry, so their hits also show that a query
    // passes over an empty entry instead of ending there. (-10, 0.1, 0) misses because the
    // cylinder's top face is at y = 0.
    const struct {
        float x, y, z;
        u32 hit;
    } probes[] = {{0.5f, 0.5f, 0.5f, 1}, {10, 1, 0, 1}, {-10, -1, 0, 1}, {5, 0, 0, 0}, {-10, 0.1f, 0, 0}};
    for (const auto& p : probes) {
        put_floats(PT, {p.x, p.y, p.z});
        EXPECT_EQ(gcall<entry::renderdata_holder_contains_point>(ctx, HOLDER2, PT), p.hit) << p.x;
    }
    // Clearing deletes each item through its table, then the array: every block the load made
    // goes back.
    gcall<entry::renderdata_holder_dtor>(ctx, HOLDER2);
    EXPECT_EQ(heap_live_blocks(), before_load);
    EXPECT_EQ(get(HOLDER2, rd_holder::count), 0u);
    EXPECT_EQ(get(HOLDER2, rd_holder::items), 0u);
}

TEST_F(RenderDataTest, HolderHeadersAndTrees) {
    const u32 root[6] = {f2w(-100), f2w(100), f2w(-100), f2w(100), f2w(-100), f2w(100)};
    // Version 0: no flags word, so the 1 is the count; no tree even though words follow.
    put_words(BUF, {0, 1, 2, 0, f2w(0), f2w(0), f2w(0), f2w(1), 0, 0, 0, f2w(1)});
    reader();
    gcall<entry::renderdata_holder_ctor>(ctx, HOLDER);
    gcall<entry::renderdata_holder_load>(ctx, HOLDER, stream_test::STREAM);
    EXPECT_EQ(get(HOLDER, rd_holder::count), 1u);
    EXPECT_EQ(get(HOLDER, rd_holder::tree), 0u);
    EXPECT_EQ(get(rd32(get(HOLDER, rd_holder::items)), rd_item::kind), 2u);
    // Version, count, kind and item version, then eight floats of the sphere: 12 words, with
    // nothing read after the item.
    EXPECT_EQ(written(), 4u * 12);
    // Count 0 with flags bit 0: no array, but a tree.
    put_words(BUF, {1, 1, 0, 0, root[0], root[1], root[2], root[3], root[4], root[5]});
    reader();
    // Loads into a holder that still has the sphere of the first load; the count and the array
    // must come out as 0, not as the earlier ones.
    gcall<entry::renderdata_holder_load>(ctx, HOLDER, stream_test::STREAM);
    EXPECT_EQ(get(HOLDER, rd_holder::count), 0u);
    EXPECT_EQ(get(HOLDER, rd_holder::items), 0u);
    const u32 tree = get(HOLDER, rd_holder::tree);
    ASSERT_NE(tree, 0u);
    EXPECT_EQ(rdf(tree + rd_tree::bounds + 4), 100.0f);
    // A tree whose only leaf is item 0: the query goes through the walk and the visit function.
    put_words(BUF, {1, 1, 1, 1, 0, f2w(0), f2w(1), f2w(0), f2w(1), f2w(0), f2w(1), 0, 0, 0, f2w(1), 0, root[0], root[1],
                    root[2], root[3], root[4], root[5]});
    reader();
    gcall<entry::renderdata_holder_load>(ctx, HOLDER, stream_test::STREAM);
    ASSERT_NE(get(HOLDER, rd_holder::tree), 0u);
    const struct {
        float x;
        u32 hit;
    } probes[] = {{0.5f, 1}, {2.0f, 0}};
    // Both points lie well within the root's bounds of -100 to 100, so the miss at x = 2 is
    // decided by the box item and not by the tree.
    for (const auto& p : probes) {
        put_floats(PT, {p.x, 0.5f, 0.5f});
        EXPECT_EQ(gcall<entry::renderdata_holder_contains_point>(ctx, HOLDER, PT), p.hit);
        // The walk must give the query record back when it ends, whether it hit or not, or the
        // next query would be refused.
        EXPECT_EQ(get(entry::render_query, rd_query::holder), 0u);
    }
    // A query while another one is walking is refused and leaves the running one alone.
    set(entry::render_query, rd_query::holder, HOLDER2);
    put_floats(PT, {0.5f, 0.5f, 0.5f});
    // The same point was a hit a moment ago, so the 0 can only come from the refusal. HOLDER2
    // serves merely as a non-zero mark here; this test never constructs it.
    EXPECT_EQ(gcall<entry::renderdata_holder_contains_point>(ctx, HOLDER, PT), 0u);
    EXPECT_EQ(get(entry::render_query, rd_query::holder), HOLDER2);
    set(entry::render_query, rd_query::holder, 0u);
    // Writing it back keeps the flags and the tree.
    writer();
    gcall<entry::renderdata_holder_write>(ctx, HOLDER, stream_test::STREAM);
    // Three header words, 12 for the box and 7 for the tree (its leading word and six bounds) make
    // 22, the length of the stream that was loaded.
    EXPECT_EQ(written(), 4u * 22);
    EXPECT_EQ(rd32(BUF + 4), 1u);
}

TEST_F(RenderDataTest, DamagedHolderStreamsStopCleanly) {
    // A bad header or count leaves the holder empty. A bad entry instead keeps the full count,
    // with the entries not reached left 0. For "kind 4" the sphere is made and loading ends at the
    // second entry, giving count 3 with 1 item. An item whose own read fails still counts as made.
    // 0x40000001 entries of 4 bytes would wrap to a size of 4. "item version 1" sets the tree
    // flag, yet no tree is made.
    const struct {
        const char* what;
        std::vector<u32> words;
        u32 cap_words;
        u32 count, items_made;
    } cases[] = {
        {"version 2", {2, 0, 1, 1}, 64, 0, 0},
        {"huge count", {1, 0, 0x40000001u, 1, 0}, 64, 0, 0},
        {"count near the cap", {1, 0, rd_holder::MAX_STREAM_ENTRIES + 1, 0}, 64, 0, 0},
        {"kind 4", {0, 3, 2, 0, 0, 0, 0, 0, f2w(0), f2w(0), f2w(0), f2w(1), 4, 2, 0}, 64, 3, 1},
        {"item version 1", {1, 1, 3, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 64, 3, 1},
        {"stream ends inside the count", {1, 0}, 2, 0, 0},
        {"a count more entries than the rest of the stream holds", {1, 0, 3, 0}, 4, 0, 0},
        {"stream ends inside an entry", {1, 0, 1, 3, 0}, 5, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the words of the previous case, so that a load running past its own words meets
        // zeros and not old data.
        guest_fill(BUF, 0, 256);
        for (u32 i = 0; i < c.words.size(); ++i) wr32(BUF + 4 * i, c.words[i]);
        // The stream's end is set per case: with 4 words, three are the header and one is left,
        // too few for 3 entries of at least one word each.
        reader(4 * c.cap_words);
        gcall<entry::renderdata_holder_ctor>(ctx, HOLDER);
        gcall<entry::renderdata_holder_load>(ctx, HOLDER, stream_test::STREAM);
        EXPECT_EQ(get(HOLDER, rd_holder::count), c.count);
        EXPECT_EQ(get(HOLDER, rd_holder::tree), 0u);
        u32 made = 0;
        // Counts the non-zero entries; the array is looked at only when the count is above 0.
        for (u32 i = 0; i < c.count; ++i) made += rd32(get(HOLDER, rd_holder::items) + 4 * i) != 0 ? 1 : 0;
        EXPECT_EQ(made, c.items_made);
    }
}

TEST_F(RenderDataTest, LoadBoxesReadsTenFloatsPerRecordAndEmptiesAFilledHolder) {
    holder_with({0u, 0u});  // an array of two empty entries
    std::vector<float> words;
    for (u32 i = 0; i < 3; ++i) {
        const float b = static_cast<float>(i);
        // One record is six bounds and then the quaternion, with no kind or version word and no
        // header before the first. In memory the order is turned round, rotation before bounds,
        // which is why the check of the last item below starts with 0, 0, 0, 1.
        for (float f : {b, b + 1, b, b + 2, b, b + 3, 0.0f, 0.0f, 0.0f, 1.0f}) words.push_back(f);
    }
    for (u32 i = 0; i < words.size(); ++i) wrf(BUF + 4 * i, words[i]);
    reader();
    gcall<entry::renderdata_holder_load_boxes>(ctx, HOLDER, stream_test::STREAM, 3u);
    ASSERT_EQ(get(HOLDER, rd_holder::count), 3u);
    // Three records of ten floats, 30 words; the count comes from the caller and is not in the
    // stream.
    EXPECT_EQ(written(), 4u * 30);
    const u32 last = rd32(get(HOLDER, rd_holder::items) + 8);
    EXPECT_EQ(get(last, rd_item::kind), 1u);
    EXPECT_EQ(floats_at(last + 8, 10), (std::vector<float>{0, 0, 0, 1, 2, 3, 2, 4, 2, 5}));
    // A count whose byte size wraps is refused without touching the stream.
    gcall<entry::renderdata_holder_load_boxes>(ctx, HOLDER, stream_test::STREAM, 0x40000001u);
    // The refused load still empties the holder: the three boxes of the load before are gone, so a
    // caller cannot count on keeping the old items.
    EXPECT_EQ(get(HOLDER, rd_holder::count), 0u);
    EXPECT_EQ(get(HOLDER, rd_holder::items), 0u);
}

}  // namespace
}  // namespace models_render_data_unit_test
