// The zone set: marking the zones a view sees (camera zone, precedence of first-class zones,
// neighbours, refinement by the view test), the point and box lookups, the two result lists,
// loading and unloading, and the render module's hooks and switches. The zones' spatial tree is
// one whose every box is its root's (all node bytes 0): the real walk reports every leaf to a
// query that meets the root, so the overlap filter decides which zones a box touches. The view
// test is the real one against the current view's planes.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/render/zones.h"
#include "game/console/console.h"
#include "game/render/world_draw.h"
#include "tests/math/geometry_fixture.h"
#include "tests/render/render_fixture.h"

namespace text_zone_set_unit_test {

namespace {
using namespace geo_test;
constexpr u32 S = SCRATCH;
constexpr u32 ZONES = S + 0x1004, GEOMS = S + 0x2000, GEOM_VT = S + 0x2F00, VIS = S + 0x3000, CAND = S + 0x3100;
constexpr u32 DATA = S + 0x4000, INFOS = S + 0x4100, LEAVES = S + 0x5000, TREE = S + 0x6000, NEIGH = S + 0x7000;
constexpr u32 POINT = S + 0x8000, BOX = S + 0x8100, DEST = S + 0x8200, HINT = S + 0x8300, NODES = S + 0x8400;
constexpr u32 GEOM_DTOR = 0x08A30000u, HOOK = 0x08A30040u;
constexpr float BIG = 1e30f;

struct ZoneSpec {
    float lo[3], hi[3];
    u32 flags = 0;
    float pos[3] = {0, 0, 0};
};

std::vector<std::string> g_log;

void note(const std::string& s) { g_log.push_back(s); }

// View 0's plane k: inside where normal . p <= d. The planes left at 0 pass every box.
void view_plane(u32 k, Vec3 n, float d) {
    const u32 r = render_ctx_record(0);
    vec3_put(r + rctx::normal(k, 0), n);
    vec3_put(r + rctx::abs_normal(k, 0), Vec3{std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    wrf(r + rctx::dist(k), d);
}

class ZoneSetTest : public GeometryFixture {
protected:
    const u32 zs = entry::zone_set;
    void SetUp() override {
        GeometryFixture::SetUp();
        g_log.clear();
        entry::view_box_half.set(0.5f);
        entry::zone_camera_box_min.set(BIG);
        entry::zone_camera_box_max.set(-BIG);
        entry::zone_point_box_min.set(BIG);
        entry::zone_point_box_max.set(-BIG);
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_select_bit.set(1);
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(0), rctx::draw_world, 1);
        entry::zone_culling_enabled.set(1);
    }
    // A loaded set of these zones with one tree leaf per zone, in `leaf_order`.
    void build(const std::vector<ZoneSpec>& zones, std::vector<u32> leaf_order = {}) {
        if (leaf_order.empty())
            for (u32 i = 0; i < zones.size(); ++i) leaf_order.push_back(i);
        wr32(ZONES - 4, (u32)zones.size());
        for (u32 i = 0; i < zones.size(); ++i) {
            const u32 z = ZONES + zone::size * i, g = GEOMS + 0x40 * i;
            wr32(g, GEOM_VT);
            box_put(g + zone::GEOMETRY_BOX, MinMaxBox{{zones[i].lo[0], zones[i].lo[1], zones[i].lo[2]},
                                                      {zones[i].hi[0], zones[i].hi[1], zones[i].hi[2]}});
            set(z, zone::geometry, g);
            vec3_put(z + zone::position, Vec3{zones[i].pos[0], zones[i].pos[1], zones[i].pos[2]});
            set(INFOS + zinfo::size * i, zinfo::flags, zones[i].flags);
        }
        for (u32 i = 0; i < leaf_order.size(); ++i) wr32(LEAVES + 4 * i, leaf_order[i]);
        // The tree: one leaf fewer internal nodes than leaves, every node byte 0, a root box
        // that holds everything.
        const u32 leaves = (u32)leaf_order.size();
        wr32(TREE, leaves - 1);
        box_put(TREE + 4, MinMaxBox{{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}});
        wr32(TREE + 28, NODES);
        guest_fill(NODES, 0, 12 * (leaves / 2 + 1));
        set(DATA, zdata::count, (i32)zones.size());
        set(DATA, zdata::infos, INFOS);
        set(zs, zset::zones, ZONES);
        set(zs, zset::tree, TREE);
        set(zs, zset::leaves, LEAVES);
        set(zs, zset::leaf_count, (u32)leaf_order.size());
        set(zs, zset::count, (i32)zones.size());
        set(zs, zset::visible, VIS);
        set(zs, zset::candidate, CAND);
        set(zs, zset::loaded, 1);
        set(zs, zset::camera_cull, 1);
        set(zs, zset::view_test, 0);
        set(zs, zset::data, DATA);
    }
    void neighbours(u32 z, std::vector<u32> list) {
        const u32 at = NEIGH + 0x40 * z;
        for (u32 i = 0; i < list.size(); ++i) wr32(at + 4 * i, list[i]);
        set(ZONES + zone::size * z, zone::neighbours, at);
        set(ZONES + zone::size * z, zone::neighbour_count, (i32)list.size());
    }
    void update_from(Vec3 camera) {
        vec3_put(POINT, camera);
        gcall<entry::zoneset_update_view>(ctx, POINT, 0u);
    }
    u8 vis(u32 z) { return rd8(VIS + z); }
    u8 cand(u32 z) { return rd8(CAND + z); }
};

// Three unit cubes along x: [0,1], [2,3], [4,5].
std::vector<ZoneSpec> three_zones() {
    return {ZoneSpec{{0, 0, 0}, {1, 1, 1}}, ZoneSpec{{2, 0, 0}, {3, 1, 1}}, ZoneSpec{{4, 0, 0}, {5, 1, 1}}};
}

TEST_F(ZoneSetTest, WithoutCameraCullingEveryZoneIsMarkedAndRefinementStillTests) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        build(three_zones());
        guest_fill(VIS, 0, 3);
        guest_fill(CAND, 0, 3);
        if (way == 0) entry::zone_culling_enabled.set(0);
        else set(zs, zset::camera_cull, 0);
        update_from(Vec3{100, 100, 100});
        for (u32 z = 0; z < 3; ++z) EXPECT_EQ(vis(z), 1) << z;
        for (u32 z = 0; z < 3; ++z) EXPECT_EQ(cand(z), 1) << z;
        entry::zone_culling_enabled.set(1);
    }
    // With the view test on, a zone outside the view loses its visible bit but stays a candidate:
    // zone 1 is lifted to y 10..11, above the view's plane y = 5.
    std::vector<ZoneSpec> lifted = three_zones();
    lifted[1].pos[1] = 10.0f;
    build(lifted);
    set(zs, zset::view_test, 1);
    view_plane(0, Vec3{0, 1, 0}, 5.0f);
    entry::zone_culling_enabled.set(0);
    update_from(Vec3{100, 100, 100});
    EXPECT_EQ(vis(0), 1);
    EXPECT_EQ(vis(1), 0);
    EXPECT_EQ(vis(2), 1);
    EXPECT_EQ(cand(1), 1);
}

TEST_F(ZoneSetTest, FirstClassZoneWinsWhateverTheOrderOfTheTreeLeaves) {
    // Zones 0 and 1 both hold the camera; zone 0 is of the second class.
    std::vector<ZoneSpec> zones{ZoneSpec{{0, 0, 0}, {2, 2, 2}, zinfo::SECOND_CLASS}, ZoneSpec{{0, 0, 0}, {1, 1, 1}},
                                ZoneSpec{{5, 5, 5}, {6, 6, 6}}};
    for (const std::vector<u32>& order : {std::vector<u32>{0, 1, 2}, std::vector<u32>{1, 0, 2}}) {
        SCOPED_TRACE(order[0]);
        build(zones, order);
        guest_fill(VIS, 0xFE, 3);  // bits of other views stay as they are
        guest_fill(CAND, 0xFE, 3);
        update_from(Vec3{0.5f, 0.5f, 0.5f});
        EXPECT_EQ(vis(0), 0xFE);
        EXPECT_EQ(vis(1), 0xFF);
        EXPECT_EQ(vis(2), 0xFE);
        EXPECT_EQ(entry::zone_first_class_seen.get(), 1);
        EXPECT_EQ(entry::zone_pending_clear.get(), 0);
    }
}

TEST_F(ZoneSetTest, NeighboursAreMarkedWhateverTheirFlagsAndOutOfRangeOnesAreSkipped) {
    // Zone 2 is disabled and never marked from itself, although it holds the camera too.
    std::vector<ZoneSpec> zones = three_zones();
    zones[2] = ZoneSpec{{0, 0, 0}, {1, 1, 1}, zinfo::DISABLED | zinfo::NO_SELF_MARK};
    build(zones);
    neighbours(0, {2, 9, 0xFFFFFFFFu, 1});
    set(INFOS, zinfo::group_mask, 0x50u);
    set(INFOS + zinfo::size * 1, zinfo::group_bit, 5);
    set(INFOS + zinfo::size * 2, zinfo::group_bit, 3);
    wr8(CAND + 9, 0x77);
    update_from(Vec3{0.5f, 0.5f, 0.5f});
    EXPECT_EQ(vis(0), 1);
    EXPECT_EQ(vis(1), 1);
    EXPECT_EQ(vis(2), 1);
    EXPECT_EQ(get(DATA, zdata::group_mask), 0x50u);
    EXPECT_EQ(get(DATA, zdata::group_bits), (1u << 3) | (1u << 5));
    EXPECT_EQ(rd8(CAND + 9), 0x77);  // past the three zones: untouched

    // A hint names the camera's zone directly; one outside the set marks nothing.
    for (u32 hint : {7u, 0xFFFFFFFFu, 0x10000u}) {
        guest_fill(VIS, 0, 3);
        wr32(HINT, hint);
        gcall<entry::zoneset_update_view>(ctx, 0u, HINT);
        EXPECT_EQ(vis(0) | vis(1) | vis(2), 0) << hint;
    }
    wr32(HINT, 1);
    gcall<entry::zoneset_update_view>(ctx, 0u, HINT);
    EXPECT_EQ(vis(1), 1);
    EXPECT_EQ(vis(0), 0);
}

TEST_F(ZoneSetTest, RefinementUsesTheFixedViewpointAndPutsTheViewBack) {
    // Zone 2 is moved to x 20..21. The view's plane 0 faces +x through the view's position, so
    // from x = 7 the zone lies beyond it, and from the set's fixed viewpoint x = 42 it does not.
    std::vector<ZoneSpec> zones = three_zones();
    zones[2].pos[0] = 16.0f;
    build(zones);
    set(zs, zset::tree, 0u);  // no tree, no hint: nothing is marked from the camera
    set(zs, zset::view_test, 1);
    set(zs, zset::fixed_view, 1);
    wrf(zs + zset::fixed_position, 42.0f);
    const u32 view = render_ctx_record(0);
    view_plane(0, Vec3{1, 0, 0}, 7.0f);
    set(view, rctx::pos_x, 7.0f);
    guest_fill(VIS, 0, 3);
    guest_fill(CAND, 0, 3);
    update_from(Vec3{0.5f, 0.5f, 0.5f});
    EXPECT_EQ(vis(0) | vis(1) | vis(2) | cand(0) | cand(1) | cand(2), 0);
    // A candidate zone is tested from the fixed viewpoint, and the view is back at 7 after.
    wr8(CAND + 2, 1);
    entry::view_dirty.set(0);
    update_from(Vec3{0.5f, 0.5f, 0.5f});
    EXPECT_EQ(vis(2), 1);
    EXPECT_EQ(get(view, rctx::pos_x), 7.0f);
    EXPECT_EQ(rdf(view + rctx::dist(0)), 7.0f);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
    // Without the fixed viewpoint the same zone is beyond the plane.
    set(zs, zset::fixed_view, 0);
    wr8(VIS + 2, 0);
    update_from(Vec3{0.5f, 0.5f, 0.5f});
    EXPECT_EQ(vis(2), 0);
}

TEST_F(ZoneSetTest, PointLookupsCountFacesAsInside) {
    // Zone 1 sits at x 2..3 in its own frame and is moved by +10 in x.
    std::vector<ZoneSpec> zones = three_zones();
    zones[1].pos[0] = 10.0f;
    zones[2] = ZoneSpec{{0, 0, 0}, {1, 1, 1}, zinfo::SECOND_CLASS, {20, 0, 0}};
    build(zones);
    guest_fill(CAND, 1, 3);
    vec3_put(POINT, Vec3{13.0f, 1.0f, 0.0f});  // on zone 1's max x and max y faces
    wr32(HINT, 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::zoneset_locate_point>(ctx, zs, POINT, HINT), 1u);
    EXPECT_EQ(rd32(HINT), 1u);
    // A second-class zone answers but leaves the index alone.
    vec3_put(POINT, Vec3{20.0f, 0.0f, 0.0f});
    EXPECT_EQ(gcall<entry::zoneset_locate_point>(ctx, zs, POINT, HINT), 1u);
    EXPECT_EQ(rd32(HINT), 1u);
    // A zone no view has among its candidates does not count.
    wr8(CAND + 2, 0);
    EXPECT_EQ(gcall<entry::zoneset_locate_point>(ctx, zs, POINT, HINT), 0u);
    // Without its level table the set reads every zone as plain.
    set(zs, zset::data, 0u);
    vec3_put(POINT, Vec3{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(gcall<entry::zoneset_locate_point>(ctx, zs, POINT, HINT), 1u);
    EXPECT_EQ(rd32(HINT), 0u);
    set(zs, zset::data, DATA);

    // The hinted form: a good hint answers at once, none runs the query, no tree finds nothing.
    vec3_put(POINT, Vec3{12.0f, 0.5f, 0.5f});
    EXPECT_EQ(gcall<entry::zoneset_locate_point_hinted>(ctx, zs, POINT, 1u, 0u), 1u);
    EXPECT_EQ(gcall<entry::zoneset_locate_point_hinted>(ctx, zs, POINT, 0xFFFFFFFFu, 0u), 1u);
    EXPECT_EQ(gcall<entry::zoneset_locate_point_hinted>(ctx, zs, POINT, 5000u, 0u), 1u);
    set(zs, zset::tree, 0u);
    EXPECT_EQ(gcall<entry::zoneset_locate_point_hinted>(ctx, zs, POINT, 0xFFFFFFFFu, 0u), 0xFFFFFFFFu);
}

TEST_F(ZoneSetTest, BoxLookupPicksAVisibleZoneAlsoWithoutTheLevelTable) {
    build(three_zones());
    guest_fill(VIS, 0, 3);
    wr8(VIS + 2, 1);
    box_put(BOX, MinMaxBox{{0.5f, 0, 0}, {4.5f, 1, 1}});
    for (u32 data : {DATA, 0u}) {
        set(zs, zset::data, data);
        wr32(HINT, 0xFFFFFFFFu);
        EXPECT_EQ(gcall<entry::zoneset_locate_box>(ctx, zs, BOX, HINT), 1u);
        EXPECT_EQ(rd32(HINT), 2u);
    }
    wr8(VIS + 2, 0);
    EXPECT_EQ(gcall<entry::zoneset_locate_box>(ctx, zs, BOX, HINT), 0u);
    EXPECT_EQ(rd32(HINT), 0xFFFFFFFFu);
}

TEST_F(ZoneSetTest, SmallListKeepsFourAndMarksAnOverflow) {
    std::vector<ZoneSpec> zones(6, ZoneSpec{{0, 0, 0}, {1, 1, 1}});
    zones[5].flags = zinfo::SECOND_CLASS;
    build(zones);
    // A first-class zone pushes out the second-class ones; a second-class one adds nothing to first-class ones.
    gcall<entry::zone_collect4>(ctx, zs, 5u);
    gcall<entry::zone_collect4>(ctx, zs, 0u);
    EXPECT_EQ(entry::zone_list4_count.get(), 1);
    gcall<entry::zone_collect4>(ctx, zs, 5u);
    EXPECT_EQ(entry::zone_list4_count.get(), 1);
    for (u32 z = 1; z <= 4; ++z) gcall<entry::zone_collect4>(ctx, zs, z);
    EXPECT_EQ(entry::zone_list4_count.get(), 4);
    for (u32 i = 0; i < 6; ++i) wr16(DEST + 2 * i, 0xABCD);
    gcall<entry::zone_list4_take>(ctx, 0x1234u, DEST);  // the caller's module record comes first
    EXPECT_EQ(rd16(DEST), 0xFFFF);
    EXPECT_EQ(rd16(DEST + 2), 1);
    EXPECT_EQ(rd16(DEST + 6), 3);
    EXPECT_EQ(rd16(DEST + 8), 0xABCD);  // a full list gets no terminator
    EXPECT_EQ(entry::zone_list4_count.get(), 0);
    gcall<entry::zone_collect4>(ctx, zs, 2u);
    gcall<entry::zone_list4_take>(ctx, 0x1234u, DEST);
    EXPECT_EQ(rd16(DEST), 2);
    EXPECT_EQ(rd16(DEST + 2), 0xFFFF);
}

TEST_F(ZoneSetTest, LargeListLimitIsCappedAndOverflowReported) {
    std::vector<ZoneSpec> zones(4, ZoneSpec{{0, 0, 0}, {1, 1, 1}});
    build(zones);
    gcall<entry::zone_list16_set_limit>(ctx, 0x1234u, 40u);
    EXPECT_EQ(entry::zone_list16_limit.get(), 16);
    gcall<entry::zone_list16_set_limit>(ctx, 0x1234u, 2u);
    for (u32 z = 0; z < 3; ++z) gcall<entry::zone_collect16>(ctx, zs, z);
    EXPECT_EQ(gcall<entry::zone_list16_take>(ctx, 0x1234u, DEST), 0u);
    EXPECT_EQ(rd16(DEST), 0xFFFF);
    gcall<entry::zone_collect16>(ctx, zs, 3u);
    EXPECT_EQ(gcall<entry::zone_list16_take>(ctx, 0x1234u, DEST), 1u);
    EXPECT_EQ(rd16(DEST), 3);
    EXPECT_EQ(rd16(DEST + 2), 0xFFFF);
}

TEST_F(ZoneSetTest, LoadAndUnloadFreeEveryBlockOnce) {
    register_double(GEOM_DTOR, [](CpuContext& c, u32) { note("destroy " + std::to_string(c.a0() - GEOMS)); });
    put_vtable(GEOM_VT, {0, 0, 0, 0, GEOM_DTOR});
    set(DATA, zdata::count, 2);
    set(DATA, zdata::infos, INFOS);
    entry::level_zone_data.set(DATA);
    const std::vector<u32> live_before = heap_live_blocks();
    gcall<entry::zoneset_alloc_zones>(ctx, zs, DATA);
    const u32 zones = get(zs, zset::zones);
    ASSERT_NE(zones, 0u);
    EXPECT_EQ(get(zs, zset::count), 2);
    for (u32 z = 0; z < 2; ++z) {
        wr32(GEOMS + 0x40 * z, GEOM_VT);
        set(zones + zone::size * z, zone::geometry, GEOMS + 0x40 * z);
        box_put(GEOMS + 0x40 * z + zone::GEOMETRY_BOX, MinMaxBox{{0, 0, 0}, {2, 4, 6}});
        vec3_put(zones + zone::size * z + zone::position, Vec3{10, 0, 0});
        set(zones + zone::size * z, zone::neighbours, gcall<entry::cxx_operator_new_array>(ctx, 8u));
        set(zones + zone::size * z, zone::neighbour_count, 2);
    }
    const u32 tree = gcall<entry::zoneset_create_tree>(ctx, zs);
    EXPECT_EQ(get(zs, zset::tree), tree);
    const u32 leaves = gcall<entry::zoneset_alloc_leaf_indices>(ctx, zs, 2u);
    EXPECT_EQ(leaves, get(zs, zset::leaves));
    EXPECT_EQ(get(zs, zset::leaf_count), 2u);
    entry::zone_centre_half.set(0.5f);
    const u32 lists[] = {get(zones, zone::neighbours), get(zones + zone::size, zone::neighbours)};
    const std::vector<u32> live_loaded = heap_live_blocks();
    gcall<entry::zoneset_finish_load>(ctx, zs);
    EXPECT_EQ(get(zs, zset::loaded), 1);
    EXPECT_EQ(get(zs, zset::data), DATA);
    EXPECT_EQ(rdf(zones + zone::centre), 11.0f);
    EXPECT_EQ(rdf(zones + zone::centre + 8), 3.0f);
    EXPECT_EQ(get(zones, zone::neighbour_count), 0);
    // The two neighbour lists go back, and no other block the load held.
    for (u32 list : lists) EXPECT_TRUE(heap_released(list)) << "a neighbour list given back";
    for (u32 block : live_loaded)
        if (block != lists[0] && block != lists[1]) { EXPECT_FALSE(heap_released(block)) << block; }
    gcall<entry::debug2d_level_end>(ctx);
    EXPECT_EQ(g_log, (std::vector<std::string>{"destroy 64", "destroy 0"}));
    // Every block the load took is back (two masks, tree, leaf table, zone array), none twice.
    EXPECT_EQ(heap_live_blocks(), live_before);
    EXPECT_TRUE(heap_fast_lists_distinct()) << "a block was freed twice";
    EXPECT_EQ(get(zs, zset::zones) | get(zs, zset::tree) | get(zs, zset::leaves) | get(zs, zset::visible), 0u);
    EXPECT_EQ(get(zs, zset::loaded), 0);

    // A zone count that 16-bit indices cannot carry loads no zones.
    for (i32 bad : {0xFFFF, -1}) {
        set(DATA, zdata::count, bad);
        gcall<entry::zoneset_alloc_zones>(ctx, zs, DATA);
        EXPECT_EQ(get(zs, zset::count), 0);
        EXPECT_EQ(get(zs, zset::zones), 0u);
        set(zs, zset::allocated, 0);
    }
}

// The render module's hooks on the real device: its start-up, the console switches it
// registers (one bool variable per switch, on the game heap), its shutdown and the world pass.
class RenderModuleHooksTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        // The frame lock's semaphore, which the start-up makes.
        call(render_device_statics, entry::render_device_statics, {1, 0xFFFF});
    }
};

TEST_F(RenderModuleHooksTest, DeviceConsoleSwitchesAndTheWorldPassSwitch) {
    // The image's table of switch names: UTF-16 names "s0" .. "s16".
    const u32 names = S + 0x9000;
    for (u32 i = 0; i < 17; ++i) {
        const std::string n = "s" + std::to_string(i);
        for (u32 k = 0; k <= n.size(); ++k) wr16(names + 16 * i + 2 * k, k < n.size() ? (u16)n[k] : 0);
        wr32(entry::render_switch_names + 4 * i, names + 16 * i);
    }
    register_double(HOOK, [](CpuContext& c, u32) { note("hook " + std::to_string(c.a0() == entry::zone_set)); });
    g_log.clear();
    entry::draw_override.set(1);
    entry::device_started.set(0);
    gcall<entry::debugdraw_register_flags>(ctx);
    EXPECT_EQ(entry::draw_override.get(), 0);
    EXPECT_EQ(entry::device_started.get(), 1u);  // the device started
    // Each switch is on and bound to a bool console variable of its own name, not transient.
    std::vector<std::string> seen;
    for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) {
        std::string n;
        for (u32 at = get(v, cvar::name); rd16(at) != 0; at += 2) n += (char)rd16(at);
        const u32 i = (u32)std::stoul(n.substr(1));
        EXPECT_EQ(get(v, cvar::value), entry::render_switches + i) << n;
        EXPECT_EQ(get(v, cvar::kind), (i32)VAR_BOOL) << n;
        EXPECT_EQ(get(v, cvar::transient) | get(v, cvar::permissions), 0u) << n;
        EXPECT_EQ(rd8(entry::render_switches + i), 1) << n;
        seen.push_back(n);
    }
    EXPECT_EQ(seen.size(), 17u);

    // The idle hook does nothing; release stops the device. The world pass draws the world mesh
    // set (its frame byte cleared); a zone set hook takes its place; with the switch off, neither.
    gcall<entry::debugdraw_shutdown>(ctx);
    EXPECT_EQ(entry::device_started.get(), 1u);
    gcall<entry::debugdraw_release>(ctx);
    EXPECT_EQ(entry::device_started.get(), 0u);
    set(entry::world_mesh_set, mset::frame_byte, (u8)5);
    gcall<entry::world_pass_draw>(ctx);
    EXPECT_EQ(get(entry::world_mesh_set, mset::frame_byte), 0);
    EXPECT_TRUE(g_log.empty());
    set(entry::world_mesh_set, mset::frame_byte, (u8)5);
    entry::zone_world_hook.set(HOOK);
    gcall<entry::world_pass_draw>(ctx);
    wr8(entry::render_switches + 1, 0);
    gcall<entry::world_pass_draw>(ctx);
    EXPECT_EQ(get(entry::world_mesh_set, mset::frame_byte), 5);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 1"}));
}

// A point outside every zone answers 0 even when the last zone looked at is seen in a view: the
// view test said yes, the box test no.
TEST_F(ZoneSetTest, APointOutsideEverySeenZoneIsInNone) {
    build(three_zones());
    guest_fill(CAND, 1, 3);
    vec3_put(POINT, Vec3{50.0f, 50.0f, 50.0f});
    wr32(HINT, 1u);
    EXPECT_EQ(gcall<entry::zoneset_locate_point>(ctx, zs, POINT, HINT), 0u) << "with a hint";
    EXPECT_EQ(rd32(HINT), 1u);
    EXPECT_EQ(gcall<entry::zoneset_locate_point>(ctx, zs, POINT, 0u), 0u) << "without one";
}
}  // namespace

}  // namespace text_zone_set_unit_test
