// Scene drawing on the real GE and matrix libraries and the real render-state setters: the
// distance window of parts, camera-facing quads in the vertex pool, node and instance drawing,
// the scene module's hooks and the model module's group steps. What a draw did is read back from
// the display list it wrote, in order with the two points a test can watch from outside: the
// device's draw hook (run at the end of every material step) and the cache writeback before each
// quad's draw.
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
#include "game/render/textures.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/hle.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace models_scene_draw_test {
namespace {

namespace {
constexpr u32 POOL = 0x09010000u, PART = 0x09020000u, REC = 0x09020100u, POS = 0x09020200u;
constexpr u32 GROUP = 0x09020300u, SPRITES = 0x09020400u, CORNERS = 0x09020600u, CENTRES = 0x09020800u;
constexpr u32 MODEL = 0x09021000u, NODE = 0x09021100u, INST = 0x09021200u, TEX_7 = 0x09021800u;
constexpr u32 LIST = 0x09060000u, CALLER_MATRIX = 0x09070000u, HOOK = 0x08A00010u;
// The level-bias word texture 7's bind writes (two extra levels at one step each: bias -2).
constexpr u32 BIND_7 = 0xE00002u;

std::vector<std::string> g_log;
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

// The display list read back into the log: the words that name what a draw did become one line
// each ("alpha 128", "call 9020104", "draw 4 1E3 4 9010000", "bind 7", "model identity", ...);
// the rest of the state words are left out.
struct ListReader {
    u32 at = 0, base = 0, vtype = 0, vertices = 0;
    u32 blend = 0, blend_a = 0;
    std::vector<u32> matrix;  // the model matrix words being uploaded
    bool in_matrix = false;
    std::vector<float> last_model;  // the last model matrix uploaded, 12 floats (24-bit precision)
    void read_to(u32 end) {
        using render_test::STATE_OPS;
        for (; at + 4 <= end; at += 4) {
            const u32 w = rd32(at), op = w >> 24, arg = w & 0xFFFFFFu;
            if (in_matrix && op == 0x3B) {
                matrix.push_back(arg);
                if (matrix.size() == 12) {
                    in_matrix = false;
                    last_model.clear();
                    bool identity = true;
                    for (u32 i = 0; i < 12; ++i) {
                        const float f = u2f(matrix[i] << 8);
                        last_model.push_back(f);
                        identity = identity && f == (i % 3 == i / 3 ? 1.0f : 0.0f);  // column i / 3, row i % 3
                    }
                    note(identity ? "model identity" : "model other");
                }
                continue;
            }
            in_matrix = false;
            if (op == 0x10) base = arg << 8 & 0xFF000000u;
            else if (op == 0x0A) note("call " + hex(base | arg));
            else if (op == 0x01) vertices = base | arg;
            else if (op == 0x12) vtype = arg;
            else if (op == 0x04)
                note("draw " + std::to_string(arg >> 16 & 7) + " " + hex(vtype) + " " + std::to_string(arg & 0xFFFF) + " " +
                     hex(vertices));
            else if (op == 0xDB) note("alpha " + std::to_string(arg >> 8 & 0xFF));
            else if (op == 0xDF) blend = arg;
            else if (op == 0xE0) blend_a = arg;
            else if (op == 0xE1)
                note("blend " + std::to_string(blend >> 8 & 0xF) + " " + std::to_string(blend & 0xF) + " " +
                     std::to_string(blend >> 4 & 0xF) + " " + hex(blend_a) + " " + hex(arg));
            else if (op == 0x3A) in_matrix = true, matrix.clear();
            else if (op == 0xC8) note(arg == BIND_7 ? "bind 7" : "level bias " + hex(arg));
            else if (op == 0x90) note("object light");  // light 0's diffuse colour, the first of the three
            else if (op == STATE_OPS[ge_state::ALPHA_TEST] && arg == 1) note("alpha test on");
            else if (op == STATE_OPS[ge_state::BLEND] && arg == 0) note("blend off");
        }
    }
    void sync() { read_to(entry::gelib_list_ptr.get()); }
};
ListReader g_list;
}  // namespace

class SceneDrawTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_log.clear();
        // The cache writeback before each quad's draw (a function the render fixture's stubs
        // import), noted in its place among the list's words.
        hle_register_name("sceKernelDcacheWritebackAll", [](CpuContext& c) {
            g_list.sync();
            note("writeback");
            c.v0() = 0;
        });
        hle_resolve_stubs();
        use_real_heap();
        // The device's draw hook runs at the end of every material step: it notes the step and
        // whether the draw flag was up for it.
        register_double(HOOK, [](CpuContext&, u32) {
            g_list.sync();
            if (entry::draw_flag.get() == 1) note("flag 1");
            note("material");
        });
        entry::draw_hook.set(HOOK);
        // One texture id record whose first word names texture 7; every part record below uses it
        // as its material (the first word of each part kind).
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(1);  // the bank a level's records are made in
        material_id = gcall<entry::idrec_alloc>(ctx);
        wr32(entry::idrec_records.get() + 36 * (material_id - 1000), 7);
        wr32(REC, material_id);
        // Texture 7: a record with two extra levels and no pixel format the GE is pointed at.
        guest_fill(TEX_7, 0, texrec::size);
        set(TEX_7, texrec::extra_levels, u8{2});
        set(TEX_7, texrec::cache_handle, -1);
        put_word(entry::texture_table + 4 * 7, TEX_7);
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        render_test::mode_case_tables_put();
        // The matrix library as the device's start-up leaves it: its stacks made, the model stack
        // current.
        gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
        gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
        gcall<entry::matlib_update>(ctx);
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
        entry::light_level_max.set(1.0f);
        entry::light_level_scale.set(255.0f);
        entry::light_alpha_bias.set(0.5f);
        entry::scene_vertex_pool.set(POOL);
        entry::scene_vertex_used.set(0);
        set(entry::render_state_block, rsb::cull_mode, 1);
        set(entry::render_state_block, rsb::alpha_test, 0);
        // View 0, current, at (0, 0, 10); with no rotation every sphere counts as in view.
        guest_fill(view(), 0, rctx::size);
        view_at(0.0f, 0.0f, 10.0f);
        entry::view_current.set(view());
        open_list(LIST, 0x10000);
        g_list = ListReader{};
        g_list.at = LIST;
    }
    u32 material_id = 0;
    static u32 view() { return render_ctx_record(0); }
    static void view_at(float x, float y, float z) {
        set(view(), rctx::pos_x, x);
        set(view(), rctx::pos_y, y);
        set(view(), rctx::pos_z, z);
    }
    // The view looks along its z axis: `away` turns it so that what lies towards -z is behind it.
    static void view_facing(bool away) { wrf(view() + rctx::rot(2, 2), away ? 1.0f : 0.0f); }
    void place_part(i32 kind, float n0, float n1, float f0, float f1, u32 rec = REC) {
        set(PART, spart::kind, kind);
        set(PART, spart::near0, n0);
        set(PART, spart::near1, n1);
        set(PART, spart::far0, f0);
        set(PART, spart::far1, f1);
        set(PART, spart::record, rec);
    }
    // Before a draw: the log empty, texture 7 not bound, the draw flag at neither of its values.
    void fresh() {
        g_list.sync();
        g_log.clear();
        entry::current_texture.set(-2);
        entry::draw_flag.set(9);
    }
    // The log of everything written since the last fresh().
    const std::vector<std::string>& logged() {
        g_list.sync();
        return g_log;
    }
    void draw_part(float d) {
        fresh();
        gcall<entry::scene_part_draw>(ctx, PART, POS, d, 1.0f);
        logged();
    }
    static float vertex(u32 quad_vertex, u32 word) { return rdf(POOL + 32 * quad_vertex + 4 * word); }
    // The caller's model matrix (a translation by (5, 6, 7)) made current, and uploaded unless
    // `upload` is false.
    void caller_matrix(bool upload = true) {
        for (u32 i = 0; i < 16; ++i) put_float(CALLER_MATRIX + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        put_float(CALLER_MATRIX + 48, 5.0f);
        put_float(CALLER_MATRIX + 52, 6.0f);
        put_float(CALLER_MATRIX + 56, 7.0f);
        gcall<entry::matlib_load_matrix>(ctx, CALLER_MATRIX);
        if (upload) gcall<entry::matlib_update>(ctx);
        g_list.sync();
    }
    // After a quad part: the next upload sends the caller's matrix again (the part's identity
    // was on a pushed level, popped at the end), and the draw flag is down.
    void expect_caller_matrix_back() {
        const u32 mark = entry::gelib_list_ptr.get();
        gcall<entry::matlib_update>(ctx);
        const std::vector<GeWord> words = ge_decode_range(mark, entry::gelib_list_ptr.get());
        ASSERT_EQ(words.size(), 13u);
        EXPECT_EQ(words[0], gw(0x3A, 0));
        const float want[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(words[1 + i], gwf(0x3B, want[i])) << i;
        g_list.at = entry::gelib_list_ptr.get();
        EXPECT_EQ(entry::draw_flag.get(), 0u);
    }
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
    const std::vector<std::string> mesh_128 = {"alpha 128", "flag 1", "material", "bind 7", call, "alpha 4"};
    const Case cases[] = {
        {0, 10, 20, 30, 40, 9.99f, {}},
        {0, 10, 20, 30, 40, 25, mesh_128},
        {0, 10, 20, 30, 40, 10, {"alpha 255", "flag 1", "material", "bind 7", call, "alpha 4"}},
        {0, 10, 20, 30, 40, 15, {"alpha 170", "flag 1", "material", "bind 7", call, "alpha 4"}},
        {0, 10, 20, 30, 40, 35, {"alpha 170", "flag 1", "material", "bind 7", call, "alpha 4"}},
        {0, 10, 20, 30, 40, 40, {}},
        {0, 10, 10, 40, 40, 10, mesh_128},  // a window without fade bands
        {5, 10, 20, 30, 40, 25, {"alpha 128", "alpha 4"}},
    };
    for (const Case& c : cases) {
        place_part(c.kind, c.n0, c.n1, c.f0, c.f1);
        draw_part(c.d);
        EXPECT_EQ(g_log, c.expect) << c.d;
        // A mesh draws with the draw flag up (seen at its material step) and leaves it down.
        const bool mesh = std::find(c.expect.begin(), c.expect.end(), call) != c.expect.end();
        EXPECT_EQ(entry::draw_flag.get(), mesh ? 0u : 9u) << c.d;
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
    caller_matrix();
    draw_part(40);
    // The quad is drawn with an identity model matrix on the model stack.
    EXPECT_EQ(g_log, (std::vector<std::string>{"flag 1", "material", "bind 7", "alpha test on", "alpha 178", "writeback",
                                               "model identity", "draw 4 1E3 4 " + hex(POOL)}));
    expect_caller_matrix_back();
}

TEST_F(SceneDrawTest, MeshWithoutCullingLeavesCullingOn) {
    // The image's words that switch face culling on and off are the render fixture's.
    const u32 cull_on = render_test::enable_word(ge_state::CULL_FACE), cull_off = render_test::disable_word(ge_state::CULL_FACE);
    for (i32 before : {0, 1, 2}) {
        const u32 mark = entry::gelib_list_ptr.get();
        set(entry::render_state_block, rsb::cull_mode, before);
        place_part(spart::MESH_NO_CULL, 0, 0, 100, 100);
        draw_part(5);
        EXPECT_EQ(get(entry::render_state_block, rsb::cull_mode), 1) << before;
        std::vector<u32> words;
        for (u32 at = mark; at < entry::gelib_list_ptr.get(); at += 4) words.push_back(rd32(at));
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
    // The view at z = 10 turned away from the group at the origin (radius 3) does not see it;
    // facing it, the one part draws.
    for (auto [parts, visible] : {std::pair{0u, true}, std::pair{1u, false}, std::pair{1u, true}}) {
        view_facing(!visible);
        set(GROUP, sgroup::part_count, parts);
        fresh();
        const u32 mark = entry::gelib_list_ptr.get();
        gcall<entry::scene_group_draw>(ctx, GROUP, 0u, 0u, POS, 0u, 5.0f, 1.0f);
        const bool drawn = parts != 0 && visible;
        EXPECT_EQ(entry::gelib_list_ptr.get() != mark, drawn) << parts << " " << visible;
        EXPECT_EQ(has("alpha 128"), drawn);
        EXPECT_EQ(entry::draw_flag.get(), drawn ? 0u : 9u);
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
        fresh();
        entry::scene_vertex_used.set(0);
        view_at(0, 0, c.cam_z);
        gcall<entry::part_quads_draw>(ctx, REC, POS, 2.0f);
        logged();
        EXPECT_EQ(entry::scene_vertex_used.get(), 4u);
        EXPECT_EQ(vertex(3, 0), 1.0f);         // u
        EXPECT_EQ(vertex(3, 4), c.normal_z);
        EXPECT_EQ(vertex(3, 5), c.corner3_x);
        EXPECT_EQ(vertex(3, 6), 3.0f + 2.0f * 2.0f);  // y offset x3, plus s x cy x up
        EXPECT_TRUE(has("draw 4 1E3 4 " + hex(POOL)));
        EXPECT_EQ(count_of("writeback"), 1);
    }
}

TEST_F(SceneDrawTest, QuadNormalIsTheDirectionToTheCameraDividedByItsLength) {
    // Cameras along one direction from the instance at the origin: each normal is the quotient of
    // the offset by its (exact) length, the same whatever the distance.
    set(REC, pquads::count, 1u);
    set(REC, pquads::corners, CORNERS);
    set(REC, pquads::positions, CENTRES);
    guest_fill(CORNERS, 0, 64);
    guest_fill(CENTRES, 0, 12);
    for (const float k : {1.0f, 3.0f, 5.0f}) {
        fresh();
        entry::scene_vertex_used.set(0);
        view_at(3.0f * k, 0.0f, 4.0f * k);
        gcall<entry::part_quads_draw>(ctx, REC, POS, 1.0f);
        logged();
        ASSERT_EQ(entry::scene_vertex_used.get(), 4u);
        for (u32 v = 0; v < 4; ++v) {
            EXPECT_EQ(vertex(v, 2), 0.6f) << k;
            EXPECT_EQ(vertex(v, 3), 0.0f) << k;
            EXPECT_EQ(vertex(v, 4), 0.8f) << k;
        }
    }
}

TEST_F(SceneDrawTest, ViewSpriteDirectionCountsByItsDirectionOnly) {
    // Sprite directions of different lengths along one line give one view angle, so one alpha
    // reference; the reference scale is large enough for the reference's low byte to move with
    // the last bit of the angle.
    set(REC, psprites::count, 1);
    set(REC, psprites::sprites, SPRITES);
    set(SPRITES, vsprite::limit, 1.0f);
    set(SPRITES, vsprite::band, 1.0f);
    set(SPRITES, vsprite::half_width, 1.0f);
    set(SPRITES, vsprite::height, 2.0f);
    put_float(entry::sprite_ref_scale.addr, 1.0e9f);
    std::vector<std::string> refs;
    for (const float k : {1.0f, 3.0f, 5.0f}) {
        fresh();
        entry::scene_vertex_used.set(0);
        set(SPRITES, vsprite::dir_x, 3.0f * k);
        set(SPRITES, vsprite::dir_z, 4.0f * k);
        gcall<entry::part_sprites_draw>(ctx, REC, POS, 1.0f, 1.0f);
        logged();
        ASSERT_EQ(count_of("draw "), 1) << k;
        for (const std::string& l : g_log)
            if (l.rfind("alpha ", 0) == 0 && l != "alpha test on") refs.push_back(l);
    }
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[1], refs[0]);
    EXPECT_EQ(refs[2], refs[0]);
}

TEST_F(SceneDrawTest, FullPoolStillPushesAndPops) {
    set(REC, pquads::count, 3u);
    set(REC, pquads::corners, CORNERS);
    set(REC, pquads::positions, CENTRES);
    struct Case {
        u32 used, limit, drawn;
    };
    caller_matrix();
    // The image's limit, and the pool's own 1024 vertices when the limit word is larger.
    for (const Case& c : {Case{1000, 1000, 0}, Case{996, 1000, 1}, Case{1020, 5000, 1}, Case{1022, 5000, 0}}) {
        fresh();
        entry::scene_vertex_used.set(c.used);
        put_word(entry::scene_quad_limit.addr, c.limit);
        gcall<entry::part_quads_draw>(ctx, REC, POS, 1.0f);
        logged();
        EXPECT_EQ(count_of("draw "), (int)c.drawn) << c.used;
        EXPECT_EQ(count_of("model identity"), (int)c.drawn) << c.used;
        // Drawn or not, the pushed level is popped again.
        expect_caller_matrix_back();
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
        fresh();
        entry::scene_vertex_used.set(0);
        set(SPRITES, vsprite::dir_x, c.dx);
        set(SPRITES, vsprite::dir_z, c.dz);
        set(SPRITES, vsprite::limit, c.limit);
        set(SPRITES, vsprite::band, c.band);
        set(SPRITES, vsprite::half_width, 1.0f);
        set(SPRITES, vsprite::height, 2.0f);
        gcall<entry::part_sprites_draw>(ctx, REC, POS, 1.0f, 1.0f);
        logged();
        // The part's material step leaves the alpha test off; the first sprite drawn turns it on.
        if (c.alpha < 0) {
            EXPECT_EQ(count_of("draw "), 0);
            EXPECT_EQ(count_of("alpha"), 0);
            EXPECT_EQ(get(entry::render_state_block, rsb::alpha_test), 0u);
        } else {
            EXPECT_TRUE(has("alpha " + std::to_string(c.alpha))) << c.dx << " " << c.limit;
            EXPECT_EQ(count_of("draw "), 1);
            EXPECT_EQ(count_of("alpha test on"), 1);
            EXPECT_EQ(get(entry::render_state_block, rsb::alpha_test), 1u);
            EXPECT_EQ(vertex(0, 6), -2.0f);  // corner 0 sits one height below the centre
        }
    }
}

// ---- Nodes and instances -------------------------------------------------------------------------------------
class SceneNodeTest : public SceneDrawTest {
protected:
    void SetUp() override {
        SceneDrawTest::SetUp();
        put_float(entry::scene_distance_max.addr, 100.0f);
        put_float(entry::scene_distance_base.addr, 45.0f);
        put_float(entry::scene_distance_term.addr, 1.0f);
        // Unknown in the image: the value the lighting of a place without light samples takes.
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
        fresh();
        set(INST, sinst::x, x);
        gcall<entry::scene_node_draw>(ctx, NODE);
        logged();
        return has("call " + hex(INST + sinst::COMMANDS));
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
    set(entry::render_state_block, rsb::blend, 1);
    set(entry::render_state_block, rsb::draw_mode, 3);
    view_at(0, 0, 0);
    // A light cache holding a worked-out static part is moved to the instance first; its
    // lighting is worked out again there (no light samples: the fallback values) before the object's lights go out.
    const u32 cache = get(INST, sinst::cache);
    set(cache, scache::flags, scache::STATIC_VALID);
    for (u32 k = 0; k < 12; ++k) wrf(entry::lighting_result + 4 * k, 7.0f);
    // The caller's model matrix is still to be uploaded: the instance's update sends it before
    // the instance's own commands.
    caller_matrix(false);
    drawn_at(1.0f);
    EXPECT_EQ(get(cache, scache::x), 1.0f);
    for (u32 k = 0; k < 12; ++k) EXPECT_EQ(rdf(entry::lighting_result + 4 * k), k % 4 == 2 ? 0.25f : 0.0f) << k;
    // Draw mode 0 turns blending off; then the fixed white blend, the object's lights, the
    // model matrix, the instance's commands, and its group's mesh part.
    const std::vector<std::string> head(g_log.begin(), g_log.begin() + std::min<size_t>(6, g_log.size()));
    EXPECT_EQ(head, (std::vector<std::string>{"blend off", "blend 0 10 10 FFFFFF 0", "object light", "model other",
                                              "call " + hex(INST + sinst::COMMANDS), "alpha 128"}));
    EXPECT_EQ(get(entry::render_state_block, rsb::draw_mode), 0);
    EXPECT_TRUE(has("call " + hex(REC + pmesh::LIST)));
}

TEST_F(SceneNodeTest, InstanceIsAskedAboutItsGroupsSphere) {
    // The view at (1, 0, 4) faces away from -z: the instance at (1, 0, 0) lies 4 behind it, so
    // only a sphere of radius 4 or more reaches it. Out of view, nothing of the instance is
    // written (no lights, no matrix, no commands).
    view_at(1, 0, 4);
    view_facing(true);
    EXPECT_TRUE(drawn_at(1.0f));
    set(GROUP, sgroup::radius, 3.99f);
    EXPECT_FALSE(drawn_at(1.0f));
    EXPECT_EQ(count_of("object light"), 0);
    EXPECT_EQ(count_of("model"), 0);
    EXPECT_EQ(count_of("alpha"), 0);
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

    // Drawing with no nodes still sets the state and resets the pool, and draws nothing.
    entry::scene_node_count.set(0);
    set(entry::render_state_block, rsb::depth_test, 0);
    set(entry::render_state_block, rsb::cull_mode, 0);
    entry::lighting_cache.set(0);
    entry::fragment_double_cache.set(0);
    fresh();
    gcall<entry::scene_module_draw>(ctx, 1.0f);
    logged();
    EXPECT_EQ(count_of("draw "), 0);
    EXPECT_EQ(count_of("call "), 0);
    EXPECT_EQ(count_of("alpha "), 0);
    EXPECT_EQ(count_of("material"), 0);
    EXPECT_EQ(get(entry::render_state_block, rsb::cull_mode), 1);
    EXPECT_EQ(entry::lighting_cache.get(), 1u);
    EXPECT_EQ(entry::fragment_double_cache.get(), 1u);
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_test), 1u);
    EXPECT_EQ(entry::scene_vertex_used.get(), 0u);

    // Release with no scene only clears the counts; shutdown frees the pool.
    entry::scene_objects.set(0);
    entry::scene_nodes.set(0);
    entry::scene_object_count.set(3);
    entry::scene_node_count.set(4);
    const u32 mark = entry::gelib_list_ptr.get();
    gcall<entry::scene_module_release>(ctx);
    EXPECT_EQ(entry::scene_object_count.get(), 0u);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
    EXPECT_EQ(entry::gelib_list_ptr.get(), mark);  // nothing written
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
