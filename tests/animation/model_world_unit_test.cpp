// Model bounds, instance world queries and view placement on hand-built records: an instance
// with a definition and a root layer, attached nodes answering through a small class table,
// the level's static mesh under the ground probe's cast, and a leaf callback that reads the zone
// tree's order. Node class slots note what they are asked in g_log.
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/render/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/render/render_context.h"
#include "game/render/zones.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/static_world_mesh.h"

namespace animation_model_world_unit_test {

namespace {
using namespace geo_test;
constexpr u32 S = SCRATCH;
constexpr u32 INST = S + 0x100, DEF = S + 0x400, LAYER = S + 0x500, POSE = S + 0x600, RECS = S + 0x700;
constexpr u32 PARENT = S + 0x900, PLAYER = S + 0xC00;
constexpr u32 NODE_A = S + 0xD00, NODE_B = S + 0xD80, NODE_C = S + 0xE00, CHILD = S + 0xE80, NODE_VT = S + 0x1100;
constexpr u32 POS = S + 0x1200, ROT = S + 0x1240, OUT = S + 0x1280, EMPTY_TREE = S + 0x1300;
constexpr u32 ZONES = S + 0x2004, GEOMS = S + 0x3000, VIS = S + 0x4000, CAND = S + 0x4100, LEAVES = S + 0x4200;
constexpr u32 ZDATA = S + 0x4400, INFOS = S + 0x4500;
constexpr u32 F_SPHERE = 0x08A40000u, F_HELD = 0x08A40040u, F_FLOAT = 0x08A40080u, F_LEAF = 0x08A400C0u;
constexpr u32 TREE = S + 0x5000, TREE_NODES = S + 0x5100, QBOX = S + 0x5800;

std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }
std::string num(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", (double)f);
    return b;
}

// Node class: slot 19 gives a sphere stored in the node at +68 (centre) and +80 (radius) when
// +84 is set; slot 10 gives the model held at +88; slot 12 notes the value passed down.
void node_sphere(CpuContext& c, u32) {
    const u32 n = c.a0();
    c.v0() = rd32(n + 84);
    if (c.v0() != 0) vec3_put(c.a1(), vec3_at(n + 68)), wrf(c.a2(), rdf(n + 80));
}
void node_held(CpuContext& c, u32) { c.v0() = rd32(c.a0() + 88); }
void node_float(CpuContext& c, u32) { note("child " + std::to_string(c.a1()) + " " + num(c.getf(12))); }

class ModelWorldTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_log.clear();
        // The real box rotation and zone-tree query: the zone sets' tree has all its node
        // bytes 0, so every box is the root's and the query reports every leaf.
        entry::math_half.set(0.5f);
        register_double(F_SPHERE, node_sphere);
        register_double(F_HELD, node_held);
        register_double(F_FLOAT, node_float);
        for (u32 i = 0; i < 32; ++i) wr32(NODE_VT + 4 * i, 0);
        wr32(NODE_VT + anode::vslot::bounding_sphere.bytes, F_SPHERE);
        wr32(NODE_VT + anode::vslot::held_model.bytes, F_HELD);
        wr32(NODE_VT + anode::vslot::set_float.bytes, F_FLOAT);
        for (u32 n : {NODE_A, NODE_B, NODE_C}) set(n, anode::vtable, NODE_VT);
        entry::bounds_half.set(0.5f);
        entry::sphere_merge_half.set(0.5f);
        entry::bounds_empty_min.set(1e30f);
        entry::bounds_empty_max.set(-1e30f);
        make_instance(INST, LAYER);
        vec3_put(POS, Vec3{0, 0, 0});
        mat3_put(ROT, Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    }
    void make_instance(u32 inst, u32 layer) {
        set(inst, minst::def, DEF);
        set(inst, minst::slots_used, 1u);
        set(inst, minst::root_layer, layer);
        set(layer, alayer::pose_word, alayer::POSE_VALID | 2u);
        set(layer, alayer::pose, POSE);
        box_put(layer + alayer::box, MinMaxBox{{0, 0, 0}, {2, 4, 6}});
        set(DEF, mdef::bone_count, 2);
    }
    // A global zone set of n unit cubes at the origin, all visible in view 0. Its tree has one
    // internal node fewer than leaves, every node byte 0 and a root box around everything, so
    // the query reports every leaf; the leaf table maps the leaves, in the order the query
    // reports them, to zones 0, 1, 2, ...
    void zone_set(u32 n, u32 second_class_first = 0) {
        const u32 zs = entry::zone_set;
        for (u32 i = 0; i < n; ++i) {
            set(ZONES + zone::size * i, zone::geometry, GEOMS + 0x40 * i);
            box_put(GEOMS + 0x40 * i + zone::GEOMETRY_BOX, MinMaxBox{{-1, -1, -1}, {1, 1, 1}});
            set(INFOS + zinfo::size * i, zinfo::flags, i < second_class_first ? zinfo::SECOND_CLASS : 0u);
        }
        wr32(TREE, n > 0 ? n - 1 : 0);
        box_put(TREE + 4, MinMaxBox{{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}});
        wr32(TREE + 28, TREE_NODES);
        guest_fill(TREE_NODES, 0, 12 * (n / 2 + 1));
        static std::vector<u32> order;
        order.clear();
        register_double(F_LEAF, [](CpuContext& c, u32) { order.push_back(c.a0()); });
        put_float(QBOX, -1e6f), put_float(QBOX + 4, -1e6f), put_float(QBOX + 8, -1e6f);
        put_float(QBOX + 12, 1e6f), put_float(QBOX + 16, 1e6f), put_float(QBOX + 20, 1e6f);
        if (n > 0) gcall<entry::box_tree_query_box>(ctx, TREE, QBOX, F_LEAF);
        ASSERT_EQ(order.size(), n);
        for (u32 k = 0; k < n; ++k) wr32(LEAVES + 4 * order[k], k);
        guest_fill(VIS, 1, n);
        set(ZDATA, zdata::infos, INFOS);
        entry::level_zone_data.set(ZDATA);
        set(zs, zset::zones, ZONES);
        set(zs, zset::tree, TREE);
        set(zs, zset::leaves, LEAVES);
        set(zs, zset::leaf_count, n);
        set(zs, zset::count, (i32)n);
        set(zs, zset::visible, VIS);
        set(zs, zset::candidate, CAND);
        set(zs, zset::data, ZDATA);
        entry::view_select_bit.set(1);
    }
};

TEST_F(ModelWorldTest, PoseBoxGivesAPlacedSphere) {
    vec3_put(POS, Vec3{10, 0, 0});
    mat3_put(ROT, Mat3{{0, -1, 0, 1, 0, 0, 0, 0, 1}});  // a quarter turn about z
    set(INST, minst::pose_request, 1), set(INST, minst::pose_applied, 0);
    gcall<entry::model_instance_update_bounds>(ctx, INST, POS, ROT);
    EXPECT_EQ(get(INST, minst::pose_applied), 1) << "the requested slot is applied first";
    const Vec3 c = vec3_at(INST + minst::sphere_centre);
    EXPECT_EQ(c.x, 8.0f);
    EXPECT_EQ(c.y, 1.0f);
    EXPECT_EQ(c.z, 3.0f);
    EXPECT_FLOAT_EQ(get(INST, minst::radius), std::sqrt(56.0f) * 0.5f);
    // A box whose minimum lies above its maximum still gives a positive radius.
    box_put(LAYER + alayer::box, MinMaxBox{{2, 4, 6}, {0, 0, 0}});
    gcall<entry::model_instance_update_bounds>(ctx, INST, POS, ROT);
    EXPECT_GT(get(INST, minst::radius), 0.0f);
    // Without a definition nothing changes.
    set(INST, minst::def, 0u);
    set(INST, minst::radius, -1.0f);
    gcall<entry::model_instance_update_bounds>(ctx, INST, POS, ROT);
    EXPECT_EQ(get(INST, minst::radius), -1.0f);
}

TEST_F(ModelWorldTest, PerBoneBoxesMergeInWorldSpaceAndNodesWidenTheSphere) {
    set(INST, minst::flags, 0x10u);
    set(DEF, mdef::bone_boxes, RECS);
    box_put(RECS, MinMaxBox{{0, 0, 0}, {1, 1, 1}});
    wr32(RECS + 24, 1);
    box_put(RECS + 28, MinMaxBox{{0, 0, 0}, {9, 9, 9}});
    wr32(RECS + 28 + 24, 0);  // bone 1 has no box
    // The pose: bone 0 at (5, 0, 0), bone 1 on it without an offset, both unturned; the real
    // skeleton transform places them in the world at the instance's place (the origin, unturned).
    const u32 parents = RECS + 0x100;
    put_word(parents, 0xFFFFFFFFu);
    put_word(parents + 4, 0);
    set(DEF, mdef::parents, parents);
    bone_put(POSE, BoneXf{Vec3{5, 0, 0}, Quat{0, 0, 0, 1}});
    bone_put(POSE + BONE_RECORD_SIZE, BoneXf{Vec3{0, 0, 0}, Quat{0, 0, 0, 1}});
    set(INST, minst::pose_evaluated, get(INST, minst::pose_request));  // nothing to evaluate
    set(INST, minst::nodes, NODE_A);
    set(NODE_A, anode::next, NODE_B);
    vec3_put(NODE_A + 68, Vec3{15.5f, 0.5f, 0.5f});
    wrf(NODE_A + 80, 1.0f);
    wr32(NODE_A + 84, 1);
    wr32(NODE_B + 84, 0);  // this node has no sphere
    gcall<entry::model_instance_update_bounds>(ctx, INST, POS, ROT);
    const float r1 = std::sqrt(3.0f) * 0.5f;
    const Vec3 c = vec3_at(INST + minst::sphere_centre);
    EXPECT_FLOAT_EQ(c.x, 5.5f + 5.0f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_FLOAT_EQ(get(INST, minst::radius), (r1 + 10.0f + 1.0f) * 0.5f);

    // A node sphere inside the model's changes nothing.
    vec3_put(NODE_A + 68, c);
    wrf(NODE_A + 80, 0.1f);
    const float r = get(INST, minst::radius);
    gcall<entry::model_sphere_include_node>(ctx, NODE_A, INST + minst::sphere_centre, minst::radius.at(INST));
    EXPECT_EQ(get(INST, minst::radius), r);

    // No bone with a box: back to the pose box, the nodes still visited.
    wr32(RECS + 24, 0);
    wr32(NODE_A + 84, 0);
    gcall<entry::model_instance_update_bounds>(ctx, INST, POS, ROT);
    EXPECT_FLOAT_EQ(get(INST, minst::radius), std::sqrt(56.0f) * 0.5f);
    EXPECT_EQ(rdf(INST + minst::sphere_centre + 8), 3.0f);
}

TEST_F(ModelWorldTest, ElementAndBoneBoxAccessorsStayInsideTheSkeleton) {
    const u32 shapes = S + 0x1400, shape = S + 0x1480, own = S + 0x1500;
    set(DEF, mdef::bone_boxes, RECS);
    box_put(RECS, MinMaxBox{{0, 0, 0}, {1, 1, 1}});
    wr32(RECS + 24, 1);
    wr32(RECS + 28 + 24, 0);
    set(DEF, mdef::bone_shapes, shapes);
    wr32(shapes, 0);
    wr32(shapes + 4, shape);
    box_put(own, MinMaxBox{{0, 0, 0}, {3, 3, 3}});
    box_put(own + 24, MinMaxBox{{2, 0, 0}, {2, 3, 3}});  // min x = max x: not a box
    set(INST, minst::own_boxes, own);
    struct Case {
        u32 slots;
        i32 index;
        u32 element, bone;  // 1 = the scratch box
    };
    const Case cases[] = {
        {1, 0, RECS, RECS}, {1, 1, shape + 4, 0}, {1, -1, 0, 0}, {1, 2, 0, 0},
        {2, 0, own, 1},     {2, 1, 0, 0},         {2, 2, 0, 0},  {2, -5, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.slots) + " " + std::to_string(k.index));
        set(INST, minst::slots_used, k.slots);
        EXPECT_EQ(gcall<entry::model_element_box>(ctx, INST, (u32)k.index), k.element);
        EXPECT_EQ(gcall<entry::model_bone_box>(ctx, INST, (u32)k.index), k.bone == 1 ? entry::bone_box_scratch : k.bone);
    }
    // The scratch box holds the last answer; without per-bone records there is none.
    set(INST, minst::slots_used, 2u);
    EXPECT_EQ(gcall<entry::model_bone_box>(ctx, INST, 0u), entry::bone_box_scratch);
    EXPECT_EQ(rdf(entry::bone_box_scratch + 4), 1.0f);
    set(DEF, mdef::bone_boxes, 0u);
    EXPECT_EQ(gcall<entry::model_bone_box>(ctx, INST, 0u), 0u);
    set(INST, minst::own_boxes, 0u);
    EXPECT_EQ(gcall<entry::model_element_box>(ctx, INST, 0u), 0u);
}

TEST_F(ModelWorldTest, BoundsBoxAroundTheSphere) {
    entry::bounds_box_empty_min.set(1e30f);
    entry::bounds_box_empty_max.set(-1e30f);
    vec3_put(INST + minst::sphere_centre, Vec3{1, 2, 3});
    set(INST, minst::radius, 0.0f);
    // An update applies the requested slot first: the applied word shows whether one ran.
    set(INST, minst::pose_request, 1), set(INST, minst::pose_applied, 0);
    gcall<entry::model_instance_bounds_box>(ctx, INST, OUT, POS, ROT, 0u);
    EXPECT_EQ(rdf(OUT), 1.0f);
    EXPECT_EQ(rdf(OUT + 4), 1.0f);
    EXPECT_EQ(rdf(OUT + 20), 3.0f);
    EXPECT_EQ(get(INST, minst::pose_applied), 0);
    // A forced call (or a sphere never computed) updates first; a radius widens the box.
    gcall<entry::model_instance_bounds_box>(ctx, INST, OUT, POS, ROT, 1u);
    EXPECT_EQ(get(INST, minst::pose_applied), 1);
    EXPECT_FLOAT_EQ(rdf(OUT + 4) - rdf(OUT), 2.0f * get(INST, minst::radius));
    EXPECT_EQ(gcall<entry::model_instance_update_bounds_slot>(ctx, INST, POS, ROT), 1u);
}

TEST_F(ModelWorldTest, ChildrenAreFoundDepthFirstAndSettingsPassDown) {
    set(INST, minst::nodes, NODE_A);
    set(NODE_A, anode::key, 1u);
    wr32(NODE_A + 88, CHILD);
    set(NODE_A, anode::next, NODE_B);
    set(NODE_B, anode::key, 3u);
    set(CHILD, minst::nodes, NODE_C);
    set(NODE_C, anode::key, 2u);
    EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, INST, 2u), NODE_C);
    EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, INST, 3u), NODE_B);
    EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, INST, 9u), 0u);
    // A carried model that carries its carrier: the search ends with no hit.
    wr32(NODE_C + 88, INST);
    EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, INST, 9u), 0u);

    gcall<entry::model_instance_set_f152>(ctx, INST, 0u, 2.5f);
    EXPECT_EQ(get(INST, minst::opacity), 2.5f);
    EXPECT_TRUE(g_log.empty());
    gcall<entry::model_instance_set_f152>(ctx, INST, 1u, 4.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"child 1 4", "child 1 4"}));
}

TEST_F(ModelWorldTest, GroundProbeCachesAndAttachedInstancesAskTheirParent) {
    entry::ground_probe_height.set(2.0f);
    entry::ground_probe_miss.set(-500.0f);
    // The cast runs on the level's static mesh: floors across the probe's ray (it rises from the
    // lowered start at y 8 along (0, 2, 0), so y 14 lies 3 steps up). Only the floor at 14 passes
    // the masks (include 6, exclude 4) and faces the ray; the nearer ones are excluded, outside
    // the include mask, or seen from behind by a one-sided query.
    using world_mesh_test::Quad;
    auto floor = [](float y, u16 surface, bool facing_down) {
        Quad q;
        const Vec3 c[4] = {{-1, y, -1}, {1, y, -1}, {1, y, 3}, {-1, y, 3}};
        for (u32 k = 0; k < 4; ++k) q.corner[k] = c[facing_down ? k : (4 - k) % 4];
        q.surface = surface;
        return q;
    };
    const std::vector<u32> number = world_mesh_test::put(
        heap_take(0x10000), {floor(14, 2, true), floor(12, 6, true), floor(13, 1, true), floor(13.5f, 2, false)});
    wr16(get(entry::sim_world_mesh, simwmesh::materials) + 2 * number[0], 0xFFF0);
    make_instance(PARENT, PLAYER);
    vec3_put(PARENT + minst::position, Vec3{0, 10, 0});
    set(PARENT, minst::ground_word_a, 6);
    set(PARENT, minst::ground_word_b, 4);
    set(INST, minst::parent, PARENT);
    vec3_put(POS, Vec3{5, 5, 5});
    const u32 serial = entry::query_serial.get();
    gcall<entry::model_instance_probe_ground>(ctx, INST, POS, OUT, 7.0f);
    // The query the real constructor made, as the cast was handed it (its frame is not reused
    // before the next call): start (10) lowered by K, length (7) raised by K.
    const u32 q = entry::sim_ray_query.get();
    EXPECT_EQ(get(q, query::excluded_id), 999u);
    EXPECT_EQ(get(q, query::flags), 1u);
    EXPECT_EQ(get(q, query::exclude_mask), 4u);
    EXPECT_EQ(get(q, query::include_mask), 6u);
    EXPECT_EQ(rdf(q + query::origin + 4), 8.0f);
    EXPECT_EQ(get(q, query::max_distance), 9.0f);
    EXPECT_EQ(entry::query_serial.get(), serial + 1);
    // The hit lies 3 steps from the lowered start.
    EXPECT_EQ(ctx.getf(0), 11.0f);
    EXPECT_EQ(rdf(OUT), 1.0f);
    EXPECT_EQ(vec3_at(INST + minst::position).x, 0.0f);  // the new position went nowhere
    EXPECT_EQ(gcall<entry::model_instance_ground_surface>(ctx, INST, 0u), 0xFFFFFFF0u);
    EXPECT_EQ(gcall<entry::model_instance_ground_vector>(ctx, INST, 0u), PARENT + minst::ground_vector);
    EXPECT_EQ(vec3_at(PARENT + minst::ground_vector).y, -1.0f) << "the hit floor's normal faces the ray";
    EXPECT_EQ(entry::query_serial.get(), serial + 1);  // cached: no further cast
    // A parent moved less than the threshold keeps its cache and answers from its new height.
    entry::model_move_threshold_sq.set(100.0f);
    vec3_put(POS, Vec3{0, 12, 0});
    gcall<entry::model_instance_probe_ground>(ctx, PARENT, POS, 0u, 7.0f);
    EXPECT_EQ(ctx.getf(0), 13.0f);
    EXPECT_EQ(entry::query_serial.get(), serial + 1);
}

TEST_F(ModelWorldTest, ZoneVisibilityBuildsAndUsesTheZoneCache) {
    entry::frame_count.set(100);
    entry::view_current.set(render_ctx_record(0));
    vec3_put(render_ctx_record(0), Vec3{500, 500, 500});
    set(INST, minst::zone_radius_sq, 1.0f);
    entry::zone_cache_move_sq.set(0.5f);
    wr16(INST + 252, 0xFFFF);
    // No zones: visible, the cache as it was.
    zone_set(0);
    EXPECT_EQ(gcall<entry::model_instance_zone_visible>(ctx, INST, POS, ROT), 1u);
    EXPECT_EQ(rd16(INST + 252), 0xFFFF);
    // Two second-class zones met before two first-class ones: only the first-class ones stay.
    zone_set(4, 2);
    wr8(VIS + 3, 0);
    EXPECT_EQ(gcall<entry::model_instance_zone_visible>(ctx, INST, POS, ROT), 1u);
    EXPECT_EQ(rd16(INST + 252), 2);
    EXPECT_EQ(rd16(INST + 254), 3);
    EXPECT_EQ(rd16(INST + 256), 0xFFFF);
    EXPECT_EQ(get(INST, minst::zone_deadline), 108);
    // The cache answers while the model stays put, also after the mask changes.
    wr8(VIS + 2, 0);
    EXPECT_EQ(gcall<entry::model_instance_zone_visible>(ctx, INST, POS, ROT), 0u);
    // Nine zones overflow the cache: it ends empty, the visibility found still counts.
    zone_set(9);
    entry::frame_count.set(200);
    vec3_put(POS, Vec3{0.9f, 0, 0});
    EXPECT_EQ(gcall<entry::model_instance_zone_visible>(ctx, INST, POS, ROT), 1u);
    EXPECT_EQ(rd16(INST + 252), 0xFFFF);
    set(INST, minst::def, 0u);
    EXPECT_EQ(gcall<entry::model_instance_zone_visible>(ctx, INST, POS, ROT), 0u);
}

class PlaceViewsTest : public ModelWorldTest {
protected:
    void SetUp() override {
        ModelWorldTest::SetUp();
        // Every view sees the whole sphere (wide side bounds); the attached model's chain ends at
        // an instance owned by 77.
        set(PARENT, minst::parent, 0u), set(PARENT, minst::owner_id, 77);
        // The skinned draw queues into the open render list; the mesh tables are empty trees.
        entry::models_enabled.set(1);
        guest_fill(EMPTY_TREE, 0, 64);
        entry::skinned_mesh_table.set(EMPTY_TREE), entry::rigid_mesh_table.set(EMPTY_TREE);
        for (u32 v = 0; v < 4; ++v) {
            const u32 r = render_ctx_record(v);
            set(r, rctx::draw_world, 1), set(r, rctx::viewer_id, 1000u + v);
            set(r, rctx::sec_h, 1e6f), set(r, rctx::sec_v, 1e6f);
        }
        set(INST, minst::owner_id, 5);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        entry::unseen_placements.set(0);
        entry::frame_count.set(33);
    }
    // The draw a placement queues: its view mask and whether its vector is the sphere centre.
    void place(u32 flags) {
        g_log.clear();
        gcall<entry::render_list_begin>(ctx);
        gcall<entry::model_instance_place_views>(ctx, INST, POS, ROT, flags | 0x20000000u);
        entry::render_list_open.set(0);
        if (entry::render_list_count.get() == 0) return;
        const u32 e = rd32(entry::render_list_entries);
        bool centre = true;
        for (u32 k = 0; k < 3; ++k) centre = centre && rd32(e + 68 + 4 * k) == rd32(INST + minst::sphere_centre + 4 * k);
        note("draw " + std::to_string(rd32(e + 60)) + " " + std::to_string(centre));
    }
    std::string draws() { return g_log.empty() ? "" : g_log.back(); }
};

TEST_F(PlaceViewsTest, MaskHasViewZeroInBitZeroAndSkipsTheViewersOwnModel) {
    entry::view_count.set(3);
    set(render_ctx_record(1), rctx::viewer_id, 5u);
    place(0);
    EXPECT_EQ(draws(), "draw 5 1");  // views 0 and 2
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(get(INST, minst::visible_stamp), 33);
    // An attached model goes with its chain's root object.
    set(INST, minst::parent, PARENT);
    set(render_ctx_record(1), rctx::viewer_id, 77u);
    set(render_ctx_record(2), rctx::draw_world, 0);
    place(0);
    EXPECT_EQ(draws(), "draw 1 1");
    // Only the current view when asked; it stays current.
    entry::draw_current_view_only.set(1);
    render_view_select(2);
    set(render_ctx_record(2), rctx::draw_world, 1);
    place(0);
    EXPECT_EQ(draws(), "draw 4 1");
    EXPECT_EQ(entry::view_index.get(), 2u);
    // The model-to-world matrix carries the position in its last row.
    vec3_put(POS, Vec3{1, 2, 3});
    place(0);
    EXPECT_EQ(rdf(entry::skin_model_matrix + 52), 2.0f);
    EXPECT_EQ(rdf(entry::placed_world_to_model + 56), -3.0f);
}

TEST_F(PlaceViewsTest, UnseenAndNeverDrawnPlacements) {
    struct Case {
        u32 views, flags;
        bool pose_set, drawn;
        i32 counted;
    };
    const Case cases[] = {
        {0, 0, false, false, 1},
        {0, 0x01000000, true, false, 1},
        {2, 0x02000000, true, false, 0},
        {2, 0x08000000, true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        entry::view_count.set(k.views);
        entry::unseen_placements.set(0);
        set(LAYER, alayer::pose_word, 2u);
        place(k.flags);
        EXPECT_EQ((get(LAYER, alayer::pose_word) & alayer::POSE_VALID) != 0, k.pose_set);
        EXPECT_EQ((get(LAYER, alayer::pose_word) & alayer::POSE_WORLD) != 0, (k.flags & 0x08000000) != 0);
        EXPECT_EQ(draws() == "draw 3 1", k.drawn);
        EXPECT_EQ(entry::unseen_placements.get(), k.counted);
    }
}
}  // namespace

}  // namespace animation_model_world_unit_test
