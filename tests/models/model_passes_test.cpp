// The skinned and rigid model render passes with doubles for the mesh draws, the animation
// services and the effects' object table: which views are drawn, the bone palette, the boxes
// handed over, and the model material queries.
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/mesh_tables.h"
#include "game/players/entries.h"
#include "game/render/render_context.h"
#include "runtime/core/hle.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/stub_table.h"

namespace models_model_passes_test {
namespace {

namespace {
constexpr u32 DEF = 0x09000000u, INST = 0x09001000u, REST = 0x09002000u, INV = 0x09003000u, LOD = 0x09008000u;
constexpr u32 LIST = 0x09100000u, BATCHES = 0x09180000u, VERTS = 0x09400000u, KEY = 0x1234u;
std::vector<std::string> g_log;
std::vector<float> g_box;
void note(const std::string& s) { g_log.push_back(s); }
void identity_at(u32 at) {
    for (u32 i = 0; i < 16; ++i) wrf(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}
void translation_at(u32 at, float x, float y, float z) {
    identity_at(at);
    wrf(at + 48, x);
    wrf(at + 52, y);
    wrf(at + 56, z);
}
}  // namespace

class ModelPassTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_log.clear();
        g_box.clear();
        std::vector<StubEntry> rows;
        for (const char* name :
             {"sceGeListEnQueue", "sceGeListEnQueueHead", "sceGeListUpdateStallAddr", "sceGeDrawSync",
              "sceGeEdramGetAddr", "sceDisplaySetMode", "sceDisplaySetFrameBuf", "sceKernelDcacheWritebackAll",
              "sceKernelDcacheWritebackRange", "sceCtrlSetSamplingMode", "sceCtrlSetSamplingCycle",
              "sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelGetThreadId", "sceKernelWaitSema",
              "sceKernelSignalSema", "sceKernelDcacheInvalidateRange"})
            add_stub(rows, "Test", name);
        install_stubs(rows);
        hle_register_name("sceKernelDcacheInvalidateRange", [](CpuContext& c) {
            note("invalidate " + std::to_string(c.a1()));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        // No local player: the definition's one variant switches in below any distance, so every
        // view draws LOD (the controllers' table is empty, so the slot lookup finds none).
        put_word(DEF + 76, LOD);
        put_float(LOD + 80, -1e30f);
        // The real mesh draws, material state and object lighting, into a list that is not sent:
        // the LOD's key names a skinned mesh of one batch and a rigid mesh of one batch per bone.
        use_real_heap();
        render_test::mode_case_tables_put();
        entry::light_level_max.set(1.0f);
        entry::light_level_scale.set(255.0f);
        entry::light_alpha_bias.set(0.5f);
        const u32 sk_group = gcall<entry::skinned_mesh_group_create>(ctx, 1u, 0xFFFFu);
        const u32 rg_group = gcall<entry::rigid_mesh_group_create>(ctx, 1u, 0xFFFFu);
        entry::skinned_mesh_table.set(sk_group);
        entry::rigid_mesh_table.set(rg_group);
        const u32 sk = gcall<entry::skinned_mesh_register>(ctx, sk_group, KEY);
        const u32 rg = gcall<entry::rigid_mesh_register>(ctx, rg_group, KEY);
        const u32 rg_batches = BATCHES + 0x100;
        put_words(BATCHES, {0xFFFFFFFFu, 4, 0, 0x00000100u});
        for (u32 b = 0; b < 32; ++b) put_words(rg_batches + 16 * b, {0xFFFFFFFFu, 2, 0, 6 * b});
        set(sk, skmesh::batch_count, 1u);
        set(sk, skmesh::batches, BATCHES);
        set(sk, skmesh::stride, 20u);
        set(sk, skmesh::vertices, VERTS);
        set(rg, rgmesh::batches, rg_batches);
        set(rg, rgmesh::vertices, VERTS);
        set(rg, rgmesh::indices, VERTS + 0x10000u);
        set(rg, rgmesh::batch_count, 32u);
        set(rg, rgmesh::vertex_count, 1000u);
        set(rg, rgmesh::index_count, 1000u);
        set(LOD, mdef::mesh_key, KEY);
        // The shadow submission stays a double: building a shadow needs the simulation world's
        // shadow slots. It notes the box it is handed.
        register_double(entry::drop_shadow_submit, [](CpuContext& c, u32) {
            note("box");
            for (u32 i = 0; i < 6; ++i) g_box.push_back(rdf(c.a0() + 4 * i));
        });
        entry::skin_current_skeleton.set(DEF);
        put_word(DEF + 36, REST);
        put_word(DEF + 40, INV);
        translation_at(REST, 0, 0, 0);
        const float rest_box[6] = {-1, 1, -2, 2, -3, 3};
        for (u32 i = 0; i < 6; ++i) put_float(DEF + 100 + 4 * i, rest_box[i]);
        identity_at(entry::skin_model_matrix);
        put_float(INST + 152, 1.0f);
        entry::view_count.set(2);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        entry::skinned_position_scale.set(1.0f);
        entry::skinned_box_min_start.set(1e30f);
        entry::skinned_box_max_start.set(-1e30f);
        entry::rigid_box_min_start.set(1e30f);
        entry::rigid_box_max_start.set(-1e30f);
    }
    void bones(u32 n) {
        put_word(DEF + 4, n);
        for (u32 b = 0; b < n; ++b) {
            translation_at(entry::skin_bone_matrices + 64 * b, (float)b, 0, 0);
            identity_at(INV + 64 * b);
        }
    }
    // A pass into a fresh list; the list's draws are noted after the pass's own lines: a skinned
    // mesh's draw as "skinned draw", a rigid batch's as "bone x X" with the x of the model matrix
    // it was uploaded with (the view's matrix times the bone's).
    void skinned(u32 mask, u32 flags) {
        open_list(LIST, 0x10000);
        gcall<entry::model_draw_skinned>(ctx, INST, 0xFFFFFFFFu, mask, flags, 1.0f);
        note_draws();
    }
    void rigid(u32 mask, u32 flags) {
        open_list(LIST, 0x10000);
        gcall<entry::model_draw_rigid>(ctx, INST, mask, flags, 0xFFFFFFFFu);
        note_draws();
        EXPECT_EQ(entry::rigid_current_mesh.get(), 0u) << "the pass ends its meshes";
        EXPECT_EQ(entry::rigid_draw_ready.get(), 0u);
    }
    void note_draws() {
        std::vector<GeWord> model;
        bool in_model = false, indexed = false;
        for (const GeWord& w : written(LIST)) {
            if (w.op == 0x3A) model.clear(), in_model = true;
            else if (w.op == 0x3B && in_model) model.push_back(w);
            else in_model = false;
            if (w.op == 0x02) indexed = true;
            if (w.op != 0x04) continue;
            if (indexed && model.size() == 12)  // a rigid batch: indexed, with its model matrix
                note("bone x " + std::to_string((int)u2f(model[9].arg << 8)));
            else
                note("skinned draw");
            indexed = false;
        }
    }
};

TEST_F(ModelPassTest, ViewMaskAndFlagBit30DecideWhatIsDrawnAndHandedOver) {
    bones(3);
    struct Case {
        u32 mask, flags;
        std::vector<std::string> skinned, rigid;
    };
    // Each rigid view draws the three bones' batches, each with the view's matrix times the bone's
    // (bone b at x = b, view v at x = 10 (v + 1)); the lines of the list come after the pass's box.
    auto rigid_views = [](bool box) {
        std::vector<std::string> v;
        if (box) v.push_back("box");
        for (int view = 0; view < 2; ++view)
            for (int b = 0; b < 3; ++b) v.push_back("bone x " + std::to_string(b - 10 * (view + 1)));
        return v;
    };
    const Case cases[] = {
        {0, 0, {"invalidate 192"}, {}},
        // Bit 2 names a view past the view count: ignored.
        {0x7, 0, {"invalidate 192", "box", "skinned draw", "skinned draw"}, rigid_views(true)},
        {0x3, 0x40000000u, {"invalidate 192", "skinned draw", "skinned draw"}, rigid_views(false)},
    };
    // Views 0 and 1 look along the axes from x = 10 and x = 20: each drawn view loads its own
    // view matrix, whose translation shows the last view drawn (-20), or the mark when none was.
    for (u32 v = 0; v < 2; ++v) {
        const u32 rec = render_ctx_record(v);
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) wrf(rec + rctx::rot(r, k), r == k ? 1.0f : 0.0f);
        set(rec, rctx::pos_x, 10.0f * (float)(v + 1));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const float last_view_x = c.mask != 0 ? -20.0f : 123.0f;
        wrf(entry::skinned_view_matrix + 48, 123.0f);
        wrf(entry::rigid_view_matrix + 48, 123.0f);
        g_log.clear();
        skinned(c.mask, c.flags);
        EXPECT_EQ(g_log, c.skinned);
        EXPECT_EQ(rdf(entry::skinned_view_matrix + 48), last_view_x);
        g_log.clear();
        rigid(c.mask, c.flags);
        EXPECT_EQ(g_log, c.rigid);
        EXPECT_EQ(rdf(entry::rigid_view_matrix + 48), last_view_x);
    }
    // The skinned box is the bones' own; the palette holds pose x inverse bind.
    EXPECT_EQ(rdf(entry::bone_palette + 64 * 2 + 48), 2.0f);
}

TEST_F(ModelPassTest, RigidBoxFallsBackToTheRestBoxAtTheWorldTranslation) {
    translation_at(entry::skin_model_matrix, 10, 20, 30);
    struct Case {
        u32 bones, mask;
        std::vector<float> box;
    };
    const Case cases[] = {
        {1, 1, {9, 11, 18, 22, 27, 33}},
        {2, 1, {10, 11, 20, 20, 30, 30}},
        // No selected view below the view count: no bone box was made, the rest box stands in.
        {2, 8, {9, 11, 18, 22, 27, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bones * 100 + c.mask);
        bones(c.bones);
        g_box.clear();
        rigid(c.mask, 0);
        EXPECT_EQ(g_box, c.box);
    }
}

TEST_F(ModelPassTest, RigidSkipsATransparentInstanceAndDrawsTheCurrentViewOnly) {
    bones(1);
    put_float(INST + 152, 0.0f);
    rigid(1, 0);
    EXPECT_TRUE(g_log.empty());
    put_float(INST + 152, 1.0f);
    entry::draw_current_view_only.set(1);
    entry::view_index.set(1);
    rigid(0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"bone x 0"}));
}

TEST_F(ModelPassTest, BoneCountIsClampedToThePalette) {
    bones(32);
    put_word(DEF + 4, 33);
    const u32 hook_word = rd32(entry::skinned_draw_hook_matrix.addr);
    skinned(1, 0);
    EXPECT_EQ(g_log.front(), "invalidate 2048");
    EXPECT_EQ(rd32(entry::skinned_draw_hook_matrix.addr), hook_word);
}

TEST_F(ModelPassTest, MaterialQueriesGoToTheFamilyOfTheDefinition) {
    // The definition's mesh key (+60) names a skinned mesh whose first batch uses a texture
    // record naming texture 7; the rigid table has no mesh under that key.
    use_real_heap();
    constexpr u32 SKINNED_TABLE = 0x09004000u, RIGID_TABLE = 0x09004100u, BATCHES = 0x09004200u, KEY = 0x55u;
    guest_fill(SKINNED_TABLE, 0, 0x200);
    entry::skinned_mesh_table.set(SKINNED_TABLE);
    entry::rigid_mesh_table.set(RIGID_TABLE);
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);
    const u32 id = gcall<entry::idrec_alloc>(ctx);
    const u32 record = entry::idrec_records.get() + 36 * (id - 1000);
    put_word(record, 7);
    const u32 mesh = gcall<entry::skinned_mesh_register>(ctx, SKINNED_TABLE, KEY);
    ASSERT_NE(mesh, 0u);
    set(mesh, skmesh::batches, BATCHES);
    set(BATCHES, skbatch::material, id);
    put_word(DEF + 60, KEY);
    for (u32 skinned_flag : {0u, 1u}) {
        put_word(DEF + 8, skinned_flag);
        EXPECT_EQ(gcall<entry::texture_find_by_key>(ctx, DEF), skinned_flag ? 7u : 0xFFFFFFFFu);
    }
    for (u32 f : {0u, 2u, 0x1000u, 0x10u}) {
        put_word(record + 24, f);  // the record's flag word
        EXPECT_EQ(gcall<entry::model_material_plain>(ctx, DEF), (f & 0x1002u) == 0 ? 1u : 0u) << f;
    }
    put_word(DEF + 8, 0);
    EXPECT_EQ(gcall<entry::model_material_plain>(ctx, DEF), 1u);
}

}  // namespace
}  // namespace models_model_passes_test
