// Scene drawing with doubles for the GE and matrix libraries and the render-state setters: the
// distance window of parts, camera-facing quads in the vertex pool, node and instance drawing,
// the scene module's hooks and the model module's group steps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/mesh_set.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/hle.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace models_scene_draw_test {
namespace {

namespace {
constexpr u32 VIEW = 0x09000000u, POOL = 0x09010000u, PART = 0x09020000u, REC = 0x09020100u, POS = 0x09020200u;
constexpr u32 GROUP = 0x09020300u, SPRITES = 0x09020400u, CORNERS = 0x09020600u, CENTRES = 0x09020800u;
constexpr u32 MODEL = 0x09021000u, NODE = 0x09021100u, INST = 0x09021200u;
std::vector<std::string> g_log;
bool g_visible = true;
void note(const std::string& s) { g_log.push_back(s); }
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
bool has(const std::string& s) {
    for (const std::string& l : g_log)
        if (l == s) return true;
    return false;
}
int count_of(const std::string& prefix) {
    int n = 0;
    for (const std::string& l : g_log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}
}  // namespace

class SceneDrawTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        g_visible = true;
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceKernelDcacheWritebackAll");
        install_stubs(rows);
        hle_register_name("sceKernelDcacheWritebackAll", [](CpuContext& c) {
            note("writeback");
            c.v0() = 0;
        });
        hle_resolve_stubs();
        use_real_heap();
        // One texture id record whose first word names texture 7; every part record below uses it
        // as its material (the first word of each part kind).
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(1);  // the bank a level's records are made in
        material_id = gcall<entry::idrec_alloc>(ctx);
        wr32(entry::idrec_records.get() + 36 * (material_id - 1000), 7);
        wr32(REC, material_id);
        stand_in(entry::gelib_alpha_func, [](CpuContext& c, u32) { note("alpha " + std::to_string(c.a1())); });
        stand_in(entry::gelib_call_list, [](CpuContext& c, u32) { note("call " + hex(c.a0())); });
        stand_in(entry::gelib_blend_func, [](CpuContext& c, u32) {
            note("blend " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " " +
                 hex(c.a3()) + " " + hex(c.t0()));
        });
        stand_in(entry::matlib_matrix_mode, [](CpuContext& c, u32) { note("mode " + std::to_string(c.a0())); });
        stand_in(entry::matlib_push, [](CpuContext&, u32) { note("push"); });
        stand_in(entry::matlib_pop, [](CpuContext&, u32) { note("pop"); });
        stand_in(entry::matlib_load_identity, [](CpuContext&, u32) { note("identity"); });
        stand_in(entry::matlib_update, [](CpuContext&, u32) { note("update"); });
        stand_in(entry::matlib_draw_array, [](CpuContext& c, u32) {
            note("draw " + std::to_string(c.a0()) + " " + hex(c.a1()) + " " + std::to_string(c.a2()) + " " + hex(c.t0()));
        });
        register_double(entry::gfx_draw_flag_set, [](CpuContext& c, u32) { note("flag " + std::to_string(c.a0())); });
        register_double(entry::gfx_apply_material_state, [](CpuContext&, u32) { note("material"); });
        register_double(entry::gfx_bind_texture, [](CpuContext& c, u32) { note("bind " + std::to_string((i32)c.a0())); });
        register_double(entry::gfx_set_alpha_test, [](CpuContext& c, u32) {
            set(c.a0(), rsb::alpha_test, (u8)c.a1());
            note("alpha test");
        });
        register_double(entry::gfx_set_draw_mode, [](CpuContext& c, u32) { note("draw mode " + std::to_string(c.a1())); });
        register_double(entry::gfx_apply_object_lighting, [](CpuContext&, u32) { note("object light"); });
        register_double(entry::camera_sphere_visible, [](CpuContext& c, u32) {
            note("sphere " + std::to_string((int)c.getf(12)));
            c.v0() = g_visible ? 1 : 0;
        });
        register_double(entry::spatial_cache_build, [](CpuContext&, u32) { note("cache build"); });
        // Image constants.
        put_float(entry::scene_fade_one.addr, 1.0f);
        put_float(entry::scene_alpha_scale.addr, 255.0f);
        put_float(entry::scene_alpha_half.addr, 0.5f);
        put_float(entry::quad_up_length.addr, 2.0f);
        put_float(entry::quad_offset_y_scale.addr, 3.0f);
        put_float(entry::sprite_one.addr, 1.0f);
        put_float(entry::sprite_angle_scale.addr, 1.0f);
        put_float(entry::sprite_size_scale.addr, 1.0f);
        put_float(entry::sprite_ref_scale.addr, 100.0f);
        put_word(entry::scene_quad_limit.addr, 1000);
        entry::scene_vertex_pool.set(POOL);
        entry::scene_vertex_used.set(0);
        set(entry::render_state_block, rsb::cull_mode, 1);
        set(entry::render_state_block, rsb::alpha_test, 0);
        view_at(0.0f, 0.0f, 10.0f);
        entry::view_current.set(VIEW);
    }
    u32 material_id = 0;
    static void view_at(float x, float y, float z) {
        set(VIEW, rctx::pos_x, x);
        set(VIEW, rctx::pos_y, y);
        set(VIEW, rctx::pos_z, z);
    }
    void place_part(i32 kind, float n0, float n1, float f0, float f1, u32 rec = REC) {
        set(PART, spart::kind, kind);
        set(PART, spart::near0, n0);
        set(PART, spart::near1, n1);
        set(PART, spart::far0, f0);
        set(PART, spart::far1, f1);
        set(PART, spart::record, rec);
    }
    void draw_part(float d) { gcall<entry::scene_part_draw>(ctx, PART, POS, d, 1.0f); }
    static float vertex(u32 quad_vertex, u32 word) { return rdf(POOL + 32 * quad_vertex + 4 * word); }
};

// ---- Mesh parts ----------------------------------------------------------------------------------------
TEST_F(SceneDrawTest, PartDistanceWindow) {
    set(REC, pmesh::triangles, 5u);
    const u32 counted = rd32(entry::frame_draw_counters + 4 * SCENE_TRIANGLE_COUNTER);
    struct Case {
        i32 kind;
        float n0, n1, f0, f1, d;
        std::vector<std::string> expect;
    };
    const std::string call = "call " + hex(REC + pmesh::LIST);
    const std::vector<std::string> mesh_128 = {"alpha 128", "flag 1", "material", "bind 7", call, "flag 0", "alpha 4"};
    const Case cases[] = {
        {0, 10, 20, 30, 40, 9.99f, {}},
        {0, 10, 20, 30, 40, 25, mesh_128},
        {0, 10, 20, 30, 40, 10, {"alpha 255", "flag 1", "material", "bind 7", call, "flag 0", "alpha 4"}},
        {0, 10, 20, 30, 40, 15, {"alpha 170", "flag 1", "material", "bind 7", call, "flag 0", "alpha 4"}},
        {0, 10, 20, 30, 40, 35, {"alpha 170", "flag 1", "material", "bind 7", call, "flag 0", "alpha 4"}},
        {0, 10, 20, 30, 40, 40, {}},
        {0, 10, 10, 40, 40, 10, mesh_128},  // a window without fade bands
        {5, 10, 20, 30, 40, 25, {"alpha 128", "alpha 4"}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        place_part(c.kind, c.n0, c.n1, c.f0, c.f1);
        draw_part(c.d);
        EXPECT_EQ(g_log, c.expect) << c.d;
    }
    EXPECT_EQ(rd32(entry::frame_draw_counters + 4 * SCENE_TRIANGLE_COUNTER) - counted, 5u * 5);  // five mesh draws
}

TEST_F(SceneDrawTest, PastTheFarEndOnlySpritesDrawAtFullFade) {
    // One sprite facing the camera; the part's full fade value (0.5 here) reaches the sprite's
    // alpha reference: (1 - 0.5) x 100 = 50, sent as 50 ^ 0x80.
    put_float(entry::scene_fade_one.addr, 0.5f);
    set(REC, psprites::count, 1);
    set(REC, psprites::sprites, SPRITES);
    set(SPRITES, vsprite::dir_z, 1.0f);
    set(SPRITES, vsprite::limit, 1.0f);
    set(SPRITES, vsprite::band, 0.5f);
    place_part(spart::SPRITES, 10, 20, 30, 40);
    draw_part(40);
    EXPECT_EQ(g_log, (std::vector<std::string>{"flag 1", "material", "bind 7", "mode 2", "push", "identity", "alpha test",
                                               "alpha 178", "writeback", "draw 4 1E3 4 " + hex(POOL), "pop", "flag 0"}));
}

TEST_F(SceneDrawTest, MeshWithoutCullingLeavesCullingOn) {
    // The image's words that switch face culling on and off, and an open display list to catch
    // what the state setters write.
    constexpr u32 LIST = 0x09060000u;
    const u32 cull_on = ge_word(0x1D, 1), cull_off = ge_word(0x1D, 0);
    put_word(entry::gelib_enable_words + 4 * ge_state::CULL_FACE, cull_on);
    put_word(entry::gelib_disable_words + 4 * ge_state::CULL_FACE, cull_off);
    for (i32 before : {0, 1, 2}) {
        guest_fill(LIST, 0, 0x100);
        gcall<entry::gelib_start>(ctx, 1u, LIST, 0x100u);
        set(entry::render_state_block, rsb::cull_mode, before);
        place_part(spart::MESH_NO_CULL, 0, 0, 100, 100);
        draw_part(5);
        EXPECT_EQ(get(entry::render_state_block, rsb::cull_mode), 1) << before;
        std::vector<u32> words;
        for (u32 at = LIST; at < entry::gelib_list_ptr.get(); at += 4) words.push_back(rd32(at));
        // Culling goes off for the mesh only when it was on, and always ends on.
        const bool switched_off = std::find(words.begin(), words.end(), cull_off) != words.end();
        EXPECT_EQ(switched_off, before != 0) << before;
        ASSERT_FALSE(words.empty());
        const auto last_on = std::find(words.rbegin(), words.rend(), cull_on);
        ASSERT_NE(last_on, words.rend()) << before;
        if (switched_off) {
            EXPECT_LT(std::find(words.begin(), words.end(), cull_off) - words.begin(), words.rend() - last_on - 1) << before;
        }
    }
}

TEST_F(SceneDrawTest, GroupWithoutPartsOrOutOfViewSetsNothing) {
    place_part(spart::MESH, 0, 0, 100, 100);
    set(GROUP, sgroup::radius, 3.0f);
    set(GROUP, sgroup::parts, PART);
    for (auto [parts, visible] : {std::pair{0u, true}, std::pair{1u, false}}) {
        g_log.clear();
        g_visible = visible;
        set(GROUP, sgroup::part_count, parts);
        gcall<entry::scene_group_draw>(ctx, GROUP, 0u, 0u, POS, 0u, 5.0f, 1.0f);
        EXPECT_EQ(count_of("alpha"), 0);
        EXPECT_EQ(count_of("flag"), 0);
    }
}

// ---- Camera-facing quads ----------------------------------------------------------------------------------
TEST_F(SceneDrawTest, QuadsFaceTheCamera) {
    // One quad at offset (1, 1, 0) from the instance at (0, 0, 0); corners (+-1, 0) and (+-1, 1).
    set(REC, pquads::count, 1u);
    set(REC, pquads::corners, CORNERS);
    set(REC, pquads::positions, CENTRES);
    const float corners[4][4] = {{0, 0, -1, 0}, {1, 0, 1, 0}, {0, 1, -1, 1}, {1, 1, 1, 1}};
    for (u32 k = 0; k < 4; ++k)
        for (u32 w = 0; w < 4; ++w) wrf(CORNERS + 16 * k + 4 * w, corners[k][w]);
    wrf(CENTRES, 1.0f);
    wrf(CENTRES + 4, 1.0f);
    wrf(CENTRES + 8, 0.0f);
    struct Case {
        float cam_z;
        float normal_z, corner3_x;
    };
    // Camera on +z: the right axis is +x. Camera at the instance: no horizontal offsets, no normal.
    for (const Case& c : {Case{10, 1, 1 + 2}, Case{0, 0, 1}}) {
        g_log.clear();
        entry::scene_vertex_used.set(0);
        view_at(0, 0, c.cam_z);
        gcall<entry::part_quads_draw>(ctx, REC, POS, 2.0f);
        EXPECT_EQ(entry::scene_vertex_used.get(), 4u);
        EXPECT_EQ(vertex(3, 0), 1.0f);         // u
        EXPECT_EQ(vertex(3, 4), c.normal_z);
        EXPECT_EQ(vertex(3, 5), c.corner3_x);
        EXPECT_EQ(vertex(3, 6), 3.0f + 2.0f * 2.0f);  // y offset x3, plus s x cy x up
        EXPECT_TRUE(has("draw 4 1E3 4 " + hex(POOL)));
        EXPECT_EQ(count_of("writeback"), 1);
    }
}

TEST_F(SceneDrawTest, FullPoolStillPushesAndPops) {
    set(REC, pquads::count, 3u);
    set(REC, pquads::corners, CORNERS);
    set(REC, pquads::positions, CENTRES);
    struct Case {
        u32 used, limit, drawn;
    };
    // The image's limit, and the pool's own 1024 vertices when the limit word is larger.
    for (const Case& c : {Case{1000, 1000, 0}, Case{996, 1000, 1}, Case{1020, 5000, 1}, Case{1022, 5000, 0}}) {
        g_log.clear();
        entry::scene_vertex_used.set(c.used);
        put_word(entry::scene_quad_limit.addr, c.limit);
        gcall<entry::part_quads_draw>(ctx, REC, POS, 1.0f);
        EXPECT_EQ(count_of("draw "), (int)c.drawn) << c.used;
        EXPECT_EQ(count_of("push"), 1);
        EXPECT_EQ(count_of("pop"), 1);
        EXPECT_EQ(g_log.back(), "flag 0");
    }
}

TEST_F(SceneDrawTest, ViewSpritesFadeByAngle) {
    // Camera on +z; sprite directions decide the view angle (a = angle, the scales being 1).
    set(REC, psprites::count, 1);
    set(REC, psprites::sprites, SPRITES);
    struct Case {
        float dx, dz, limit, band;
        int alpha;  // the reference sent, -1 when the sprite is skipped
    };
    const float half_pi = 1.57079632679f;
    const Case cases[] = {
        {0, 1, 1.0f, 0.5f, 0x80},            // looking straight along it: full fade, t = 0
        {0, 0, 2.0f, 0.1f, 0x80},            // no direction: an angle of pi/2, inside the limit
        {0, 0, 1.5f, 0.1f, -1},              // the same angle past a smaller limit
        {1, 0, half_pi, 0.5f, 100 ^ 0x80},   // exactly at its limit: fade 0
    };
    for (const Case& c : cases) {
        g_log.clear();
        entry::scene_vertex_used.set(0);
        set(SPRITES, vsprite::dir_x, c.dx);
        set(SPRITES, vsprite::dir_z, c.dz);
        set(SPRITES, vsprite::limit, c.limit);
        set(SPRITES, vsprite::band, c.band);
        set(SPRITES, vsprite::half_width, 1.0f);
        set(SPRITES, vsprite::height, 2.0f);
        gcall<entry::part_sprites_draw>(ctx, REC, POS, 1.0f, 1.0f);
        if (c.alpha < 0) {
            EXPECT_EQ(count_of("draw "), 0);
            EXPECT_EQ(count_of("alpha"), 0);
        } else {
            EXPECT_TRUE(has("alpha " + std::to_string(c.alpha))) << c.dx << " " << c.limit;
            EXPECT_EQ(count_of("draw "), 1);
            EXPECT_EQ(vertex(0, 6), -2.0f);  // corner 0 sits one height below the centre
        }
    }
    EXPECT_EQ(count_of("alpha test"), 0);  // the first drawn sprite switched it on; it stays on
}

// ---- Nodes and instances -------------------------------------------------------------------------------------
class SceneNodeTest : public SceneDrawTest {
protected:
    void SetUp() override {
        SceneDrawTest::SetUp();
        put_float(entry::scene_distance_max.addr, 100.0f);
        put_float(entry::scene_distance_base.addr, 45.0f);
        put_float(entry::scene_distance_term.addr, 1.0f);
        place_part(spart::MESH, 0, 0, 1000, 1000);
        set(GROUP, sgroup::radius, 4.0f);
        set(GROUP, sgroup::part_count, 1u);
        set(GROUP, sgroup::parts, PART);
        set(MODEL, sobj::groups, GROUP);
        set(MODEL, sobj::group_count, 1u);
        set(NODE, snode::model, MODEL);
        set(NODE, snode::instances, INST);
        set(NODE, snode::instance_count, 1u);
        set(INST, sinst::cache, INST + 200);
        set(INST, sinst::simple, 0u);
        set(INST, sinst::model, MODEL);
    }
    bool drawn_at(float x) {
        g_log.clear();
        set(INST, sinst::x, x);
        gcall<entry::scene_node_draw>(ctx, NODE);
        return has("call " + hex(INST));
    }
};

TEST_F(SceneNodeTest, DistanceLimitAndMissingView) {
    view_at(0, 0, 0);
    // The limit is min(100, 45 + 1 x 4) = 49: an instance at 7 is exactly on it.
    EXPECT_TRUE(drawn_at(7.0f));
    EXPECT_FALSE(drawn_at(7.01f));
    entry::view_current.set(0);
    EXPECT_TRUE(drawn_at(500.0f));
    EXPECT_TRUE(has("alpha 128"));  // with no view the nearest detail is drawn (distance 0)
}

TEST_F(SceneNodeTest, InstanceDrawOrder) {
    set(entry::render_state_block, rsb::draw_mode, 3);
    view_at(0, 0, 0);
    // A light cache holding a worked-out static part is moved to the instance first.
    const u32 cache = get(INST, sinst::cache);
    set(cache, scache::flags, scache::STATIC_VALID);
    drawn_at(1.0f);
    EXPECT_EQ(get(cache, scache::x), 1.0f);
    const std::vector<std::string> head(g_log.begin(), g_log.begin() + std::min<size_t>(8, g_log.size()));
    EXPECT_EQ(head, (std::vector<std::string>{"draw mode 0", "blend 0 10 10 FFFFFFFF 0", "sphere 4", "cache build",
                                              "object light", "update", "call " + hex(INST), "sphere 4"}));
    EXPECT_TRUE(has("call " + hex(REC + pmesh::LIST)));
}

TEST_F(SceneNodeTest, NodesWithNothingToDrawReturnAtOnce) {
    set(NODE, snode::instance_count, 0u);
    EXPECT_FALSE(drawn_at(1.0f));
    EXPECT_TRUE(g_log.empty());
    set(NODE, snode::instance_count, 1u);
    set(MODEL, sobj::group_count, 0u);  // simple models have no groups and are not drawn
    EXPECT_FALSE(drawn_at(1.0f));
    EXPECT_TRUE(g_log.empty());
}

// ---- The scene module's hooks ---------------------------------------------------------------------------------
TEST_F(SceneDrawTest, ModuleHooks) {
    entry::scene_vertex_pool.set(0);
    const std::vector<u32> blocks_before = heap_live_blocks();
    gcall<entry::scene_module_init>(ctx);
    const u32 pool = entry::scene_vertex_pool.get();
    EXPECT_NE(pool, 0u);
    entry::scene_vertex_used.set(12);
    gcall<entry::scene_module_init>(ctx);  // a second call changes nothing
    EXPECT_EQ(entry::scene_vertex_pool.get(), pool);
    EXPECT_EQ(entry::scene_vertex_used.get(), 12u);
    std::vector<u32> blocks_with_pool = heap_live_blocks();
    EXPECT_EQ(blocks_with_pool.size(), blocks_before.size() + 1);  // the pool is the one new block
    EXPECT_EQ(entry::context_id_count.get(), 0);                  // its context id was popped again

    // Drawing with no nodes still sets the state and resets the pool.
    entry::scene_node_count.set(0);
    set(entry::render_state_block, rsb::depth_test, 0);
    set(entry::render_state_block, rsb::cull_mode, 0);
    entry::lighting_cache.set(0);
    entry::fragment_double_cache.set(0);
    gcall<entry::scene_module_draw>(ctx, 1.0f);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(entry::render_state_block, rsb::cull_mode), 1);
    EXPECT_EQ(entry::lighting_cache.get(), 1u);
    EXPECT_EQ(entry::fragment_double_cache.get(), 1u);
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_test), 1u);
    EXPECT_EQ(entry::scene_vertex_used.get(), 0u);

    // Release with no scene only clears the counts; shutdown frees the pool.
    g_log.clear();
    entry::scene_objects.set(0);
    entry::scene_nodes.set(0);
    entry::scene_object_count.set(3);
    entry::scene_node_count.set(4);
    gcall<entry::scene_module_release>(ctx);
    EXPECT_EQ(entry::scene_object_count.get(), 0u);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(heap_live_blocks(), blocks_with_pool);  // nothing was freed
    gcall<entry::scene_module_shutdown>(ctx);
    EXPECT_EQ(entry::scene_vertex_pool.get(), 0u);
    EXPECT_EQ(heap_live_blocks(), blocks_before);  // the pool went back to the heap
}

// ---- The model module ---------------------------------------------------------------------------------------------
TEST_F(SceneDrawTest, ModelModuleSteps) {
    // Steps 0, 1 and 2 each make the group (key 2, parent key 3) of one family and make it that
    // family's current table; a later step makes nothing.
    struct Case {
        u32 word, after, result;
        int family;  // 0 skinned, 1 component, 2 rigid, -1 none
    };
    const u32 trees[] = {entry::skinned_mesh_groups, entry::component_mesh_groups, entry::rigid_mesh_groups};
    const u32 tables[] = {entry::skinned_mesh_table.addr, entry::component_mesh_table.addr, entry::rigid_mesh_table.addr};
    const Case cases[] = {{0x0, 0x1, 1, 0}, {0x1, 0x2, 1, 1}, {0x4002, 0x4003, 0, 2}, {0x3, 0x3, 0, -1}};
    const u32 word = 0x09030000u;
    for (const Case& c : cases) {
        for (int f = 0; f < 3; ++f) {
            for (u32 k = 0; k < 9; ++k) wr32(trees[f] + 4 * k, 0);
            wr32(tables[f], 0);
        }
        put_word(word, c.word);
        EXPECT_EQ(gcall<entry::model_groups_create_step>(ctx, 0u, word, 2u, 0u, 0u, 3u), c.result) << c.word;
        EXPECT_EQ(rd32(word), c.after);
        for (int f = 0; f < 3; ++f) {
            const u32 root = rd32(trees[f]);
            if (f != c.family) {
                EXPECT_EQ(root, 0u) << c.word << " family " << f;
                EXPECT_EQ(rd32(tables[f]), 0u) << c.word << " family " << f;
                continue;
            }
            ASSERT_NE(root, 0u) << c.word;
            EXPECT_EQ(rd32(root), 2u);               // the new group's key
            EXPECT_EQ(rd32(tables[f]), root + 4);    // its table is current
        }
    }
    // The release step unloads the world only at step 0 with its flag set, and never steps on;
    // an unload leaves the world mesh set without cells.
    for (auto [w, flag, unloads] : {std::tuple{0u, 0u, false}, std::tuple{0x4000u, 1u, true}, std::tuple{1u, 1u, false}}) {
        set(entry::world_mesh_set, mset::cell_count, 5u);
        put_word(word, w);
        EXPECT_EQ(gcall<entry::model_module_release_step>(ctx, 0u, word, 0u, 0u, flag), 0u);
        EXPECT_EQ(get(entry::world_mesh_set, mset::cell_count), unloads ? 0u : 5u) << w << " " << flag;
        EXPECT_EQ(rd32(word), w);
    }
    for (u32 size : {0u, 0x4000u, 0x10000u}) EXPECT_EQ(gcall<entry::model_scratch_acquire>(ctx, size), 0x00010000u);
}

TEST_F(SceneDrawTest, ModelModuleSelectsGroupsByKey) {
    // Skinned: the key in the tree itself, to the right of the root. Component: only in the parent
    // table. Rigid: nowhere. A group node holds its key, its 36-byte table, then its two links.
    const u32 root = 0x09040000u, right = 0x09040100u, outer = 0x09050000u, outer_node = 0x09050100u;
    for (u32 t : {entry::skinned_mesh_groups, entry::component_mesh_groups, entry::rigid_mesh_groups, outer})
        for (u32 k = 0; k < 9; ++k) wr32(t + 4 * k, 0);
    put_words(root, {3});
    wr32(root + 40, 0);
    wr32(root + 44, right);
    put_word(right, 8);
    wr32(right + 40, 0);
    wr32(right + 44, 0);
    wr32(entry::skinned_mesh_groups, root);
    put_word(outer_node, 8);
    wr32(outer_node + 40, 0);
    wr32(outer_node + 44, 0);
    wr32(outer, outer_node);
    wr32(entry::component_mesh_groups + 24, outer);
    entry::rigid_mesh_table.set(99);
    gcall<entry::model_groups_select>(ctx, 0u, 8u);
    EXPECT_EQ(entry::skinned_mesh_table.get(), right + 4);
    EXPECT_EQ(entry::component_mesh_table.get(), outer_node + 4);
    EXPECT_EQ(entry::rigid_mesh_table.get(), 0u);
}

}  // namespace
}  // namespace models_scene_draw_test
