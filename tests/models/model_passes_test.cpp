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
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace models_model_passes_test {
namespace {

namespace {
constexpr u32 DEF = 0x09000000u, INST = 0x09001000u, REST = 0x09002000u, INV = 0x09003000u, LOD = 0x09008000u;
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

class ModelPassTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        g_box.clear();
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceKernelDcacheInvalidateRange");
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
        register_double(entry::skinned_mesh_draw, [](CpuContext& c, u32) {
            note("skinned view " + std::to_string(entry::view_index.get()) + " tex " + std::to_string((i32)c.a2()));
        });
        register_double(entry::rigid_mesh_begin, [](CpuContext&, u32) { note("begin"); });
        register_double(entry::rigid_mesh_end, [](CpuContext&, u32) { note("end"); });
        register_double(entry::rigid_mesh_draw_batch, [](CpuContext& c, u32) {
            note("bone " + std::to_string(c.a2()) + " x " + std::to_string((int)rdf(c.a3() + 48)));
        });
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
    void skinned(u32 mask, u32 flags) { gcall<entry::model_draw_skinned>(ctx, INST, 0xFFFFFFFFu, mask, flags, 1.0f); }
    void rigid(u32 mask, u32 flags) { gcall<entry::model_draw_rigid>(ctx, INST, mask, flags, 0xFFFFFFFFu); }
};

TEST_F(ModelPassTest, ViewMaskAndFlagBit30DecideWhatIsDrawnAndHandedOver) {
    bones(3);
    struct Case {
        u32 mask, flags;
        std::vector<std::string> skinned, rigid;
    };
    const std::vector<std::string> rigid_view = {"begin", "bone 0 x 0", "bone 1 x 1", "bone 2 x 2", "end"};
    auto twice = [&](bool box) {
        std::vector<std::string> v = rigid_view;
        v.insert(v.end(), rigid_view.begin(), rigid_view.end());
        if (box) v.push_back("box");
        return v;
    };
    const Case cases[] = {
        {0, 0, {"invalidate 192"}, {}},
        // Bit 2 names a view past the view count: ignored.
        {0x7, 0, {"invalidate 192", "skinned view 0 tex -1", "skinned view 1 tex -1", "box"}, twice(true)},
        {0x3, 0x40000000u, {"invalidate 192", "skinned view 0 tex -1", "skinned view 1 tex -1"}, twice(false)},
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
    EXPECT_EQ(g_log, (std::vector<std::string>{"begin", "bone 0 x 0", "end"}));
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
