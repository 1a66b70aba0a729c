// The mesh families: keyed trees, groups with parent fallback and deferred removal, material
// binding, the per-view camera matrix and the skinned and rigid draws, checked on the GE words
// they write and on doubles for the callees of other modules.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/math/entries.h"
#include "game/render/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/mesh_tables.h"
#include "game/sdk/entries.h"
#include "game/text/entries.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace render_mesh_families_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 LIST = 0x09000000u, SCRATCH = 0x09400000u, HOOK = 0x08A00020u;
std::vector<std::string> g_log;
void note_s(const std::string& s) { g_log.push_back(s); }
void mat4_identity_at(u32 at) {
    for (u32 i = 0; i < 16; ++i) wrf(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
}  // namespace

class MeshTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        g_log.clear();
        // The real material state and object lighting; the device's draw hook, run at the end of
        // every material step, notes the alpha test and draw mode the step left and its argument.
        mode_case_tables_put();
        entry::light_level_max.set(1.0f);
        entry::light_level_scale.set(255.0f);
        entry::light_alpha_bias.set(0.5f);
        register_double(HOOK, [](CpuContext& c, u32) {
            const u32 b = entry::render_state_block;
            note_s("state alpha " + std::to_string(get(b, rsb::alpha_test)) + " mode " + std::to_string(get(b, rsb::draw_mode)) +
                   " " + hex(c.a0()));
        });
        entry::draw_hook.set(HOOK);
        entry::last_material_id.set(NO_MATERIAL);
    }
    // A block of the game heap, as the mesh loaders' arrays are.
    u32 alloc(u32 n) {
        const u32 at = gcall<entry::mem_alloc>(ctx, n);
        guest_fill(at, 0, n);
        return at;
    }
    u32 group(u32 key, u32 parent = 0xFFFFu) { return gcall<entry::skinned_mesh_group_create>(ctx, key, parent); }
    u32 node_of(u32 table, u32 key) { return gcall<entry::keyed_tree_find_v36>(ctx, table, key, 0u); }
    // A skinned mesh in `table` with the given batches (material, strip, first, palette bytes).
    u32 skinned(u32 table, u32 hash, std::vector<std::array<u32, 4>> batches) {
        const u32 m = gcall<entry::skinned_mesh_register>(ctx, table, hash);
        const u32 arr = alloc(16 * (u32)batches.size());
        for (u32 i = 0; i < batches.size(); ++i) put_words(arr + 16 * i, {batches[i][0], batches[i][1], batches[i][2], batches[i][3]});
        set(m, skmesh::batch_count, (u32)batches.size());
        set(m, skmesh::batches, arr);
        set(m, skmesh::stride, 20u);
        set(m, skmesh::vertices, alloc(20 * 8));
        return m;
    }
    std::vector<GeWord> ops(u32 op) {
        std::vector<GeWord> out;
        for (const GeWord& w : written(LIST))
            if (w.op == op) out.push_back(w);
        return out;
    }
};

// ---- Keyed trees ----------------------------------------------------------------------------------

TEST_F(MeshTest, UnlinkOfATwoChildRootFollowsTheCountsParity) {
    const u32 t = entry::skinned_mesh_groups;
    // Three nodes (odd): the left child takes the root, the right child hangs on its right.
    for (u32 k : {20u, 10u, 30u}) group(k);
    const u32 root = get(t, ktree::root);
    EXPECT_EQ(gcall<entry::keyed_tree_unlink_v36>(ctx, t, 20u), root);
    const u32 n10 = node_of(t, 10) - 4, n30 = node_of(t, 30) - 4;
    EXPECT_EQ(get(t, ktree::root), n10);
    EXPECT_EQ(rd32(n10 + 44), n30);
    EXPECT_EQ(get(t, ktree::count), 2);
    EXPECT_EQ(rd32(root + 40), 0u);
    EXPECT_EQ(rd32(root + 44), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_unlink_v36>(ctx, t, 99u), 0u);
    EXPECT_EQ(get(t, ktree::count), 2);

    // Four nodes (even): the right child takes the root, the old left subtree hangs at the
    // leftmost free link of the right subtree.
    guest_fill(t, 0, ktree::size);
    for (u32 k : {20u, 10u, 30u, 25u}) group(k);
    gcall<entry::keyed_tree_unlink_v36>(ctx, t, 20u);
    const u32 m10 = node_of(t, 10) - 4, m25 = node_of(t, 25) - 4, m30 = node_of(t, 30) - 4;
    EXPECT_EQ(get(t, ktree::root), m30);
    EXPECT_EQ(rd32(m30 + 40), m25);
    EXPECT_EQ(rd32(m25 + 40), m10);
    EXPECT_EQ(get(t, ktree::count), 3);
}

TEST_F(MeshTest, InsertOfAKeyOnlyTheParentHoldsReturnsTheParentsValue) {
    const u32 parent = group(3), child = group(7, 3);
    ASSERT_EQ(get(child, ktree::parent), parent);
    const u32 theirs = gcall<entry::skinned_mesh_register>(ctx, parent, 0xABCDu);
    ASSERT_NE(theirs, 0u);
    const u32 existed = SCRATCH;
    wr8(existed, 0x5A);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_v20>(ctx, child, 0xABCDu, existed, 1u), theirs);
    EXPECT_EQ(rd8(existed), 0x5A);
    EXPECT_EQ(get(child, ktree::count), 0);
    // Without the parent step a new record is made and existed cleared.
    const u32 mine = gcall<entry::keyed_tree_insert_v20>(ctx, child, 0xABCDu, existed, 0u);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(rd8(existed), 0);
    // A busy table makes nothing.
    set(child, ktree::busy_word, 1u);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_v20>(ctx, child, 0x1234u, existed, 0u), 0u);
    // An allocation hook that gives no node: nothing linked or counted.
    set(child, ktree::busy_word, 0u);
    register_double(0x09700000u, [](CpuContext& c, u32) { c.v0() = 0; });
    set(child, ktree::alloc_fn, 0x09700000u);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_v20>(ctx, child, 0x1234u, existed, 0u), 0u);
    EXPECT_EQ(get(child, ktree::count), 1);
}

TEST_F(MeshTest, RemovingAGroupFreesItsMeshArraysBeforeTheNodes) {
    const u32 g = group(5);
    const u32 a = skinned(g, 1, {{1000, 3, 0, 0}});
    const u32 b = skinned(g, 2, {{1000, 3, 0, 0}});
    // Each mesh's two arrays, each mesh's node and the group's node: seven blocks of the heap.
    const std::vector<u32> blocks = {get(b, skmesh::batches), get(b, skmesh::vertices), b - 4,
                                     get(a, skmesh::batches), get(a, skmesh::vertices), a - 4, g - 4};
    const std::vector<u32> live = heap_live_blocks();
    for (u32 k : blocks) ASSERT_NE(std::find(live.begin(), live.end(), k), live.end()) << hex(k);
    EXPECT_EQ(gcall<entry::skinned_mesh_group_remove>(ctx, 5u), 1u);
    // All of them go back, each once; nothing else does.
    const std::vector<u32> after = heap_live_blocks();
    for (u32 k : blocks) EXPECT_EQ(std::find(after.begin(), after.end(), k), after.end()) << hex(k);
    EXPECT_EQ(after.size(), live.size() - blocks.size());
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_EQ(node_of(entry::skinned_mesh_groups, 5u), 0u);
    const std::vector<u8> state = heap_state_bytes();
    EXPECT_EQ(gcall<entry::skinned_mesh_group_remove>(ctx, 5u), 0u);
    EXPECT_EQ(heap_state_bytes(), state);
}

// ---- Groups ----------------------------------------------------------------------------------------

TEST_F(MeshTest, GroupsKeepTheirFirstParentAndLinkOnlyToExistingGroups) {
    const u32 g3 = group(3), g4 = group(4);
    const u32 g7 = group(7, 3);
    EXPECT_EQ(get(g7, ktree::parent), g3);
    EXPECT_EQ(group(7, 4), g7);
    EXPECT_EQ(get(g7, ktree::parent), g3);
    gcall<entry::skinned_mesh_group_link>(ctx, 7u, 99u);
    EXPECT_EQ(get(g7, ktree::parent), g3);
    gcall<entry::skinned_mesh_group_link>(ctx, 7u, 4u);
    EXPECT_EQ(get(g7, ktree::parent), g4);

    // The parent's mesh refuses the child's registration and is what the child sees.
    skinned(g4, 0x77, {{1234, 3, 0, 0}});
    EXPECT_EQ(gcall<entry::skinned_mesh_register>(ctx, g7, 0x77u), 0u);
    put_word(SCRATCH + 60, 0x77);
    EXPECT_EQ(gcall<entry::skinned_mesh_material_of>(ctx, g7, SCRATCH), 1234u);
    put_word(SCRATCH + 60, 0x78);
    EXPECT_EQ(gcall<entry::skinned_mesh_material_of>(ctx, g7, SCRATCH), 0xFFFFFFFFu);

    // Clear all empties the table; a new group works afterwards.
    entry::skinned_mesh_table.set(g7);
    gcall<entry::skinned_mesh_clear_all>(ctx);
    EXPECT_EQ(get(entry::skinned_mesh_groups, ktree::root), 0u);
    EXPECT_EQ(entry::skinned_mesh_table.get(), 0u);
    EXPECT_NE(group(9), 0u);
}

TEST_F(MeshTest, DeferredRemovalIsRefusedBeyondThePendingArraysRoom) {
    const u32 t = entry::rigid_mesh_groups;
    for (u32 k : {1u, 2u}) gcall<entry::rigid_mesh_group_create>(ctx, k, 0xFFFFu);
    set(t, ktree::busy_flag, 1);
    log_capture_start();
    EXPECT_EQ(gcall<entry::rigid_mesh_group_remove>(ctx, 1u), 1u);
    EXPECT_EQ(gcall<entry::rigid_mesh_group_remove>(ctx, 42u), 1u);
    EXPECT_EQ(gcall<entry::rigid_mesh_group_remove>(ctx, 2u), 0u);
    EXPECT_TRUE(log_contains("no room to defer the removal of group 00000002"));
    EXPECT_EQ(get(t, ktree::deferred_count), 2);
    EXPECT_EQ(rd32(get(t, ktree::deferred) + 4), 42u);
    EXPECT_EQ(get(t, ktree::count), 2);
    // With no groups at all the array has no room.
    const u32 c = entry::component_mesh_groups;
    set(c, ktree::busy_flag, 1);
    EXPECT_EQ(gcall<entry::component_mesh_group_remove>(ctx, 5u), 0u);
}

TEST_F(MeshTest, RigidMaterialOfSkipsMissingIds) {
    const u32 g = gcall<entry::rigid_mesh_group_create>(ctx, 1u, 0xFFFFu);
    const u32 m = gcall<entry::rigid_mesh_register>(ctx, g, 0x10u);
    const u32 arr = alloc(48);
    put_words(arr, {0xFFFFFFFFu, 1, 0, 0, 0xFFFFFFFFu, 1, 0, 0, 1100, 1, 0, 0});
    set(m, rgmesh::batches, arr);
    put_word(SCRATCH + 60, 0x10);
    for (u32 count : {3u, 2u}) {
        set(m, rgmesh::batch_count, count);
        EXPECT_EQ(gcall<entry::rigid_mesh_material_of>(ctx, g, SCRATCH), count == 3 ? 1100u : 0xFFFFFFFFu);
    }
}

// ---- Material binding and the view matrix ---------------------------------------------------------

TEST_F(MeshTest, SkinnedBinderSkipsARepeatedMaterialAndTheThresholdIsOpaque) {
    entry::skinned_fade_threshold.set(0.5f);
    const u32 batch = SCRATCH;
    put_words(batch, {0xFFFFFFFFu, 3, 0, 0});
    open_list(LIST);
    for (float fade : {0.5f, 0.25f}) {
        entry::last_material_id.set(NO_MATERIAL);
        EXPECT_EQ(gcall<entry::skinned_mesh_bind_material>(ctx, batch, 0xFFFFFFFFu, 0u, fade), 0xFFFFFFFFu);
    }
    // At the threshold the part is opaque (alpha test off, draw mode 0); below it translucent
    // (alpha test on, draw mode 1). No material record: hook argument 0.
    EXPECT_EQ(g_log, (std::vector<std::string>{"state alpha 0 mode 0 0", "state alpha 1 mode 1 0"}));
    const size_t words = written(LIST).size();
    g_log.clear();
    entry::last_material_id.set(0xFFFFFFFFu);
    gcall<entry::skinned_mesh_bind_material>(ctx, batch, 0xFFFFFFFFu, 0u, 0.1f);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(written(LIST).size(), words);
}

TEST_F(MeshTest, SetViewNegatesTheSecondAndThirdPartsAndMovesTheCamera) {
    entry::skinned_view_w.set(1.0f);
    const float orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, pos[3] = {1, 2, 3};
    for (u32 i = 0; i < 9; ++i) put_float(SCRATCH + 4 * i, orient[i]);
    for (u32 i = 0; i < 3; ++i) put_float(SCRATCH + 64 + 4 * i, pos[i]);
    open_list(LIST);
    gcall<entry::skinned_mesh_set_view>(ctx, SCRATCH, SCRATCH + 64);
    const u32 want[16] = {0x3F800000u, 0x80000000u, 0x80000000u, 0, 0, 0xBF800000u, 0x80000000u, 0,
                          0,           0x80000000u, 0xBF800000u, 0, 0xBF800000u, 0x40000000u, 0x40400000u, 0x3F800000u};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd32(entry::skinned_view_matrix + 4 * i), want[i]) << i;
    // The GE view matrix is the identity: selector, then twelve elements.
    const auto view = ops(0x3D);
    ASSERT_EQ(view.size(), 12u);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(view[i].arg, i % 3 == i / 3 ? 0x3F800000u >> 8 : 0u) << i;
}

// ---- Draws --------------------------------------------------------------------------------------

TEST_F(MeshTest, SkinnedDrawSendsChangedBonesOnlyAndCountsTheWholeStripWord) {
    const u32 g = group(1);
    entry::skinned_mesh_table.set(g);
    // Batch 2 repeats slot 0's bone and changes slot 1's; batch 3 names bone 40 (outside the
    // palette), which selects nothing.
    skinned(g, 0x55, {{0xFFFFFFFFu, 0x00010002u, 0, 0x00000403u}, {0xFFFFFFFFu, 5, 2, 0x00000503u},
                      {0xFFFFFFFFu, 4, 7, 0x00000028u}});
    put_word(SCRATCH + 60, 0x55);
    const u32 counter = entry::frame_draw_counters + 16;
    log_capture_start();
    open_list(LIST);
    gcall<entry::skinned_mesh_draw>(ctx, SCRATCH, 0u, 0xFFFFFFFFu, 0u, 1.0f);
    EXPECT_EQ(ops(0x2A), (std::vector<GeWord>{{0x2A, 0}, {0x2A, 12}, {0x2A, 12}}));
    const auto prims = ops(0x04);
    ASSERT_EQ(prims.size(), 3u);
    EXPECT_EQ(prims[0].arg, 4u << 16 | 2u);
    EXPECT_EQ(prims[1].arg, 4u << 16 | 5u);
    EXPECT_EQ(rd32(counter), 0x00010000u + 3u + 2u);
    EXPECT_EQ(rd32(entry::frame_counters_b), rd32(counter));
    EXPECT_TRUE(log_contains("bone 40 is outside the palette"));
    // An unknown key draws nothing.
    put_word(SCRATCH + 60, 0x56);
    const size_t words = written(LIST).size();
    gcall<entry::skinned_mesh_draw>(ctx, SCRATCH, 0u, 0xFFFFFFFFu, 0u, 1.0f);
    EXPECT_EQ(written(LIST).size(), words);
}

TEST_F(MeshTest, RigidBatchScalesTheCallersMatrixAndDrawsASecondPassOnRequest) {
    const u32 g = gcall<entry::rigid_mesh_group_create>(ctx, 1u, 0xFFFFu);
    entry::rigid_mesh_table.set(g);
    const u32 m = gcall<entry::rigid_mesh_register>(ctx, g, 0x20u);
    // The batch's material: an id record whose flags' bit 0 asks for the second pass.
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);  // the bank a level's records are made in
    const u32 material = gcall<entry::idrec_alloc>(ctx);
    const u32 mrecord = entry::idrec_records.get() + 36 * (material - 1000);
    put_word(mrecord, 0xFFFFFFFFu);  // no texture
    const u32 arr = alloc(16);
    put_words(arr, {material, 1, 0, 0});
    set(m, rgmesh::batches, arr);
    set(m, rgmesh::vertices, 0x09300000u);
    set(m, rgmesh::indices, 0x09310000u);
    set(m, rgmesh::batch_count, 1u);
    set(m, rgmesh::vertex_count, 3u);
    set(m, rgmesh::index_count, 3u);
    set(m, rgmesh::position_scale, (u16)2);
    mat4_identity_at(entry::rigid_view_matrix);
    for (auto k : {entry::lod_slope_special, entry::lod_slope_flagged, entry::lod_slope_plain}) k.set(1.0f);
    const u32 inst = SCRATCH, lod = SCRATCH + 0x400, matrix = SCRATCH + 0x800;
    put_word(lod + 60, 0x20);
    for (u32 pass : {0u, 1u}) {
        SCOPED_TRACE(pass);
        put_word(mrecord + 24, pass);  // the material's flags
        mat4_identity_at(matrix);
        guest_fill(entry::frame_draw_counters, 0, 44);
        gcall<entry::rigid_mesh_begin>(ctx, 0u, lod);
        ASSERT_EQ(entry::rigid_draw_ready.get(), 1);
        open_list(LIST);
        gcall<entry::rigid_mesh_draw_batch>(ctx, inst, lod, 0u, matrix, 0xFFFFFFFFu, 0u);
        EXPECT_EQ(rdf(matrix), 2.0f);
        EXPECT_EQ(rdf(matrix + 20), 2.0f);
        EXPECT_EQ(rdf(matrix + 60), 1.0f);
        const auto prims = ops(0x04);
        ASSERT_EQ(prims.size(), 1u + pass);
        for (const GeWord& w : prims) EXPECT_EQ(w.arg, 4u << 16 | 3u);
        EXPECT_EQ(ops(0x12)[0].arg, 0x1142u);
        EXPECT_EQ(rd32(entry::frame_draw_counters + 12), 1u);
        EXPECT_EQ(rd32(entry::frame_draw_counters + 8), pass);
        // The second pass draws in mode 5 (blending on); the first leaves the material's mode 0.
        EXPECT_EQ(get(entry::render_state_block, rsb::draw_mode), pass ? 5 : 0);
        EXPECT_EQ(get(entry::render_state_block, rsb::blend), pass ? 1u : 0u);
        g_log.clear();
        // A batch index past the count leaves the matrix alone.
        gcall<entry::rigid_mesh_draw_batch>(ctx, inst, lod, 1u, matrix, 0xFFFFFFFFu, 0u);
        EXPECT_EQ(rdf(matrix), 2.0f);
        gcall<entry::rigid_mesh_end>(ctx);
        EXPECT_EQ(entry::rigid_draw_ready.get(), 0);
    }
}

// The component mesh draws in the component's frame with the camera folded into the model
// matrix: the GE gets model = V.W (W's columns are the component's rotation columns, then its
// position with the image's w) and an identity view; afterwards both stacks are as before and
// the library is in view mode. A second pass follows on the material's request, and the strip's
// triangles are counted in the component and second-pass counters.
TEST_F(MeshTest, ComponentMeshDrawsInTheComponentsFrameAndRestoresTheStacks) {
    auto image_float = [](u32 at, float v) { image_table_put(at, {std::bit_cast<u32>(v)}); };
    // Stand-ins for the image's floats, whose values are not given.
    image_float(entry::component_alpha_scale.addr, 1.0f / 255.0f);
    image_float(entry::component_fade_threshold.addr, 0.5f);
    image_float(entry::component_matrix_w.addr, 1.0f);
    const u32 g = gcall<entry::component_mesh_group_create>(ctx, 1u, 0xFFFFu);
    entry::component_mesh_table.set(g);
    const u32 m = gcall<entry::component_mesh_register>(ctx, g, 0x30u);
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);
    const u32 material = gcall<entry::idrec_alloc>(ctx);
    const u32 mrecord = entry::idrec_records.get() + 36 * (material - 1000);
    put_word(mrecord, 0xFFFFFFFFu);  // no texture
    set(m, cpmesh::material, material);
    set(m, cpmesh::triangles, 3u);
    set(m, cpmesh::vertices, 0x09300000u);
    set(m, cpmesh::indices, 0x09310000u);
    const u32 object = SCRATCH, comp = SCRATCH + 0x100, matrices = SCRATCH + 0x1000, out = SCRATCH + 0x2000;
    put_word(object + 8, 0x30u);
    // The component sits at (10, 20, 30), its rotation a quarter turn about z.
    const float pos[3] = {10, 20, 30}, rows[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (u32 i = 0; i < 3; ++i) put_float(comp + 56 + 4 * i, pos[i]);
    for (u32 i = 0; i < 9; ++i) put_float(comp + 68 + 4 * i, rows[i]);
    // The view V: a scale by 2 and a shift by (1, 2, 3), columns of four.
    const float view[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    for (u32 pass : {0u, 1u}) {
        SCOPED_TRACE(pass);
        put_word(mrecord + 24, pass);  // the material's flags: bit 0 asks for the second pass
        gcall<entry::matlib_init>(ctx, matrices, 1u, 2u, 2u, 1u);
        gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
        for (u32 i = 0; i < 16; ++i) put_float(out + 4 * i, view[i]);
        gcall<entry::matlib_load_matrix>(ctx, out);
        gcall<entry::matlib_matrix_mode>(ctx, mat_mode::PROJECTION);
        guest_fill(entry::frame_draw_counters, 0, 44);
        open_list(LIST);
        gcall<entry::component_mesh_draw>(ctx, object, comp, 0xFF000000u);
        const auto prims = ops(0x04);
        ASSERT_EQ(prims.size(), 1u + pass);
        for (const GeWord& w : prims) EXPECT_EQ(w.arg, 4u << 16 | 5u);
        // W: column j = (row 0 [j], row 1 [j], row 2 [j], 0), column 3 = (position, 1); then V.W.
        float w[16] = {};
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 3; ++r) w[4 * c + r] = rows[3 * r + c];
        for (u32 r = 0; r < 3; ++r) w[12 + r] = pos[r];
        w[15] = 1;
        std::vector<GeWord> want_model, want_view;
        for (u32 c = 0; c < 4; ++c)
            for (u32 r = 0; r < 3; ++r) {
                float v = 0;
                for (u32 k = 0; k < 4; ++k) v += view[4 * k + r] * w[4 * c + k];
                want_model.push_back(gwf(0x3B, v));
                want_view.push_back(gwf(0x3D, c == r ? 1.0f : 0.0f));
            }
        const auto model_words = ops(0x3B), view_words = ops(0x3D);
        ASSERT_GE(model_words.size(), 12u);
        ASSERT_GE(view_words.size(), 12u);
        EXPECT_EQ(std::vector<GeWord>(model_words.end() - 12, model_words.end()), want_model);
        EXPECT_EQ(std::vector<GeWord>(view_words.end() - 12, view_words.end()), want_view);
        // Both stacks are back and the library is left in view mode.
        EXPECT_EQ(rd32(entry::matlib_context), mat_mode::VIEW);
        gcall<entry::matlib_store_matrix>(ctx, out);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rdf(out + 4 * i), view[i]) << i;
        gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
        gcall<entry::matlib_store_matrix>(ctx, out);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rdf(out + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(rd32(entry::frame_draw_counters + 20), 3u);
        EXPECT_EQ(rd32(entry::frame_draw_counters + 8), 3u * pass);
    }
    // No component, or an object whose key names no mesh: nothing is drawn.
    open_list(LIST);
    gcall<entry::component_mesh_draw>(ctx, object, 0u, 0xFF000000u);
    put_word(object + 8, 0x31u);
    gcall<entry::component_mesh_draw>(ctx, object, comp, 0xFF000000u);
    EXPECT_TRUE(ops(0x04).empty());
}

}  // namespace
}  // namespace render_mesh_families_test
