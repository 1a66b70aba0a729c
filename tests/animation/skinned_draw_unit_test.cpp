// The sorted render list and the skinned draw: queueing, sort order, forced flushes, the drawing
// of each kind, the bone-matrix kernel and its bounds, the draw entry's paths and the bone world
// position.
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/match_events/entries.h"
#include "game/render/entries.h"
#include "tests/support/guest_fixture.h"
#include "runtime/core/modules.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace skinned_draw_test {
constexpr u32 S = 0x09100000u;
constexpr u32 INST = S, LAYER = S + 0x200, DEF = S + 0x400, PARENTS = S + 0x500, BONES = S + 0x600;
constexpr u32 POS = S + 0x1000, ROT = S + 0x1040, VEC = S + 0x1080, OBJ = S + 0x1100, OBJ_TABLE = S + 0x1180;
constexpr u32 COMP = S + 0x1200, COMP_DEF = S + 0x1300, EMPTY_TREE = S + 0x1400, OUT = S + 0x1500;
constexpr u32 CUSTOM_DRAW = test_entry(91), HOOK_A = test_entry(92), HOOK_B = test_entry(93);
constexpr u32 POSE_ABSOLUTE = 0x20000u;
constexpr u32 MAT = 64;

std::vector<std::string> g_draws;
std::string str(u32 v) { return std::to_string(v); }
void note_pass(const char* name, CpuContext& c) {
    g_draws.push_back(std::string(name) + " " + str(c.a1()) + " " + str(c.a2()) + " " + str(c.a3() == VEC) + " " +
                      std::to_string(c.getf(12)) + " alpha " + std::to_string(get(INST, minst::opacity)));
}
void expect_vec3(u32 a, float x, float y, float z) {
    EXPECT_EQ(rdf(a), x);
    EXPECT_EQ(rdf(a + 4), y);
    EXPECT_EQ(rdf(a + 8), z);
}

class SkinnedDrawTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_draws.clear();
        guest_fill(S, 0, 0x2000);
        // Components draw through their real update, which hands a keyed component with its
        // view mask to the platform's pass over the views. Four views are on, each watching an
        // object; the render device's draw of one view (not built yet) notes the view the pass
        // made current and the colour's alpha byte. Custom objects draw through their slot 6.
        entry::view_count.set(4u);
        for (u32 i = 0; i < 4; ++i) {
            wr32(entry::view_records + 284 * i + 276, i + 1);
            wr8(entry::view_records + 284 * i + 280, 1);
        }
        // A real run: where views_draw_selected gives way to the image's code at start-up, view_draw is not reached;
        // else it logs once and goes on with 0 here: the view draws nothing.
        stand_in_placeholder("view_draw", [](CpuContext& c, u32) {
            g_draws.push_back("comp at " + str(entry::view_index.get()) + " alpha " + str(c.a2() >> 24));
        });
        entry::modelcomp_unplaced_x.set(-12345.0f);  // image values with the roles the code gives them
        entry::modelcomp_alpha_scale.set(255.0f);
        entry::modelcomp_round_half.set(0.5f);
        register_double(CUSTOM_DRAW, [](CpuContext& c, u32) { g_draws.push_back("custom " + str(c.a1())); });
        wr32(OBJ_TABLE + 0x18, CUSTOM_DRAW);
        set(OBJ, aitem::vtable, OBJ_TABLE);
        // The replacement draw routines a game may install; without them the default passes run.
        register_double(HOOK_A, [](CpuContext& c, u32) { note_pass("hook", c); });
        register_double(HOOK_B, [](CpuContext& c, u32) { note_pass("hook b", c); });
        // The skinned pass hands its palette to the cache routine of the system library.
        static const char* const kCache[] = {"sceKernelDcacheInvalidateRange"};
        install_more_stubs("UtilsForUser", kCache);
        utility_register();
        hle_resolve_stubs();
        entry::draw_pass_a_fade_threshold.set(0.1f);
        entry::draw_pass_b_fade_threshold.set(0.1f);
        entry::draw_pass_b_fog_distance.set(100.0f);
        // The mesh and component tables are empty: every material is -1 and counts as opaque.
        entry::skinned_mesh_table.set(EMPTY_TREE), entry::rigid_mesh_table.set(EMPTY_TREE);
        entry::component_mesh_table.set(EMPTY_TREE);
        entry::render_list_component_opaque.set(1.0f);
        entry::render_list_skinned_opaque.set(1.0f);
        entry::skin_matrix_one.set(1.0f);
        entry::skinned_draw_one.set(1.0f);
        entry::models_enabled.set(1);
        // A two-bone model: bone 1 hangs from bone 0.
        set(INST, minst::def, DEF), set(INST, minst::root_layer, LAYER), set(INST, minst::opacity, 1.0f);
        set(DEF, mdef::bone_count, 2), set(DEF, mdef::parents, PARENTS);
        wr32(PARENTS, 0xFFFFFFFFu), wr32(PARENTS + 4, 0);
        set(LAYER, alayer::pose, BONES);
        bone(0, {1, 2, 3}, {0, 0, 0, 1});
        bone(1, {0, 5, 0}, {0, 0, 0, 1});
        put_rotation({1, 0, 0, 0, 1, 0, 0, 0, 1});
        put_vec(POS, {10, 20, 30});
        put_vec(VEC, {4, 5, 6});
    }
    static void bone(u32 i, std::initializer_list<float> p, std::initializer_list<float> q) {
        u32 a = BONES + 28 * i;
        for (const float f : p) wrf(a, f), a += 4;
        for (const float f : q) wrf(a, f), a += 4;
    }
    static void put_vec(u32 a, std::initializer_list<float> v) {
        for (const float f : v) wrf(a, f), a += 4;
    }
    static void put_rotation(std::initializer_list<float> m) { put_vec(ROT, m); }
    static void put_matrix(u32 a, const float (&m)[16]) {
        for (u32 i = 0; i < 16; ++i) wrf(a + 4 * i, m[i]);
    }
    static void expect_matrix(u32 a, const float (&m)[16], const char* what) {
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rdf(a + 4 * i), m[i]) << what << " element " << i;
    }
    // A custom entry with a material and a translucent byte, drawing argument `arg`.
    void custom(u32 material, bool translucent, u32 arg) {
        const u32 e = gcall<entry::render_list_alloc>(ctx, 16u);
        wr32(e, 3), wr32(e + 8, OBJ), wr32(e + 12, arg);
        gcall<entry::render_list_set_key>(ctx, e, material, translucent ? 1u : 0u);
    }
    void draw(u32 bind) {
        gcall<entry::skinned_draw>(ctx, INST, POS, ROT, 7u, 9u, VEC, bind, 0.5f);
    }
};

// Opaque before translucent whatever the kind and material, then by kind and material; a
// material of -1 sorts as 0; a component draws with its saved mask. A second flush, and a flush
// of an empty list, draw nothing.
TEST_F(SkinnedDrawTest, ListSortsByTranslucencyKindAndMaterial) {
    gcall<entry::render_list_begin>(ctx);
    custom(5, true, 1);
    custom(2, false, 2);
    wr32(COMP + 8, COMP_DEF);
    wrf(COMP + 108, 1.0f);
    gcall<entry::render_list_add_model>(ctx, COMP, 6u);
    custom(0xFFFFFFFFu, false, 3);
    wrf(COMP + 108, 0.5f);  // a faded component is translucent
    gcall<entry::render_list_add_model>(ctx, COMP, 8u);
    custom(1, true, 4);
    EXPECT_EQ(rd32(rd32(entry::render_list_entries + 12) + 4), 0x00030000u) << "material -1: low half 0";
    EXPECT_TRUE(g_draws.empty()) << "nothing draws while the list is open";
    gcall<entry::render_list_flush>(ctx);
    // Both queued draws are of the one component, which draws as it is at the flush (alpha 0.5).
    // Mask 6 draws in views 2 and 1, mask 8 in view 3.
    EXPECT_EQ(g_draws, (std::vector<std::string>{"comp at 2 alpha 128", "comp at 1 alpha 128", "custom 3", "custom 2",
                                                 "comp at 3 alpha 128", "custom 4", "custom 1"}));
    EXPECT_EQ(entry::render_list_open.get(), 0u);
    g_draws.clear();
    gcall<entry::render_list_flush>(ctx);
    gcall<entry::render_list_begin>(ctx);
    gcall<entry::render_list_flush>(ctx);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(entry::render_list_open.get(), 0u);
    // A closed list queues nothing.
    gcall<entry::render_list_add_model>(ctx, COMP, 8u);
    EXPECT_EQ(entry::render_list_count.get(), 0);
}

// A component whose definition has a mesh in the component table sorts by the first word of the
// id record of that mesh's material; a definition without a mesh takes id 0, which no record has.
TEST_F(SkinnedDrawTest, ComponentEntryTakesTheMaterialWordOfItsMesh) {
    use_real_heap();
    constexpr u32 TREE = S + 0x1800;
    guest_fill(TREE, 0, 64);
    entry::component_mesh_table.set(TREE);
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);
    const u32 id = gcall<entry::idrec_alloc>(ctx);
    const u32 rec = gcall<entry::idrec_lookup>(ctx, id);
    ASSERT_NE(rec, 0u);
    wr32(rec, 0x41u);  // the record's first word: the material word the key is made of
    const u32 mesh = gcall<entry::component_mesh_register>(ctx, TREE, COMP_DEF);
    ASSERT_NE(mesh, 0u);
    wr32(mesh, id);
    wr32(COMP + 8, COMP_DEF);
    wrf(COMP + 108, 1.0f);
    gcall<entry::render_list_begin>(ctx);
    gcall<entry::render_list_add_model>(ctx, COMP, 6u);
    EXPECT_EQ(rd32(rd32(entry::render_list_entries) + 4), 0x42u);
    wr32(COMP + 8, COMP_DEF + 0x40);  // no mesh for this one
    gcall<entry::render_list_add_model>(ctx, COMP, 6u);
    EXPECT_EQ(rd32(rd32(entry::render_list_entries + 4) + 4), 0u);
}

// The 301st entry flushes the first 300, sorted, and starts a new batch; so does an entry that
// no longer fits in the pool.
TEST_F(SkinnedDrawTest, FullListFlushesBeforeTheNextEntry) {
    gcall<entry::render_list_begin>(ctx);
    for (u32 i = 0; i < 300; ++i) custom(299 - i, false, 299 - i);
    EXPECT_TRUE(g_draws.empty());
    custom(7, false, 1000);
    ASSERT_EQ(g_draws.size(), 300u);
    for (u32 i = 0; i < 300; ++i) EXPECT_EQ(g_draws[i], "custom " + str(i)) << i;
    EXPECT_EQ(entry::render_list_open.get(), 1u);
    EXPECT_EQ(entry::render_list_count.get(), 1);
    g_draws.clear();
    gcall<entry::render_list_flush>(ctx);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"custom 1000"}));
    // Four entries of 4000 bytes fill all but 384 bytes: the fifth goes to a new batch.
    gcall<entry::render_list_begin>(ctx);
    g_draws.clear();
    for (u32 i = 0; i < 5; ++i) {
        const u32 e = gcall<entry::render_list_alloc>(ctx, 4000u);
        wr32(e, 3), wr32(e + 8, OBJ), wr32(e + 12, i);
    }
    EXPECT_EQ(g_draws.size(), 4u);
    EXPECT_EQ(entry::render_list_used.get(), 4000);
}

// One bone: its matrix is the identity and the model matrix takes its local matrix first; the
// inverse follows. A quaternion of length 2 scales by 4. An absolute pose stores local matrices
// and leaves the model matrix and its inverse alone.
TEST_F(SkinnedDrawTest, BoneMatrices) {
    const float w0[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};  // a quarter turn, then (4, 5, 6)
    put_matrix(entry::skin_model_matrix, w0);
    set(DEF, mdef::bone_count, 1);
    entry::skin_current_skeleton.set(DEF);
    entry::placed_pose_word.set(alayer::pose_word.at(LAYER));
    bone(0, {1, 2, 3}, {0, 0, 0, 2});
    EXPECT_EQ(gcall<entry::skin_compute_bone_matrices>(ctx), 1u);
    expect_matrix(entry::skin_bone_matrices, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "bone 0");
    // L0 = 4 on the diagonal, (1, 2, 3, 1) below; L0 . W0.
    expect_matrix(entry::skin_model_matrix, {0, 4, 0, 0, -4, 0, 0, 0, 0, 0, 4, 0, 2, 6, 9, 1}, "W");
    expect_matrix(entry::placed_world_to_model, {0, -4, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, -24, 8, -36, 1}, "inverse");
    EXPECT_EQ(entry::skin_pose_absolute.get(), 0u);
    // A bone's world position runs its translation through W.
    EXPECT_EQ(gcall<entry::skin_bone_world_position>(ctx, OUT, 0u), OUT);
    expect_vec3(OUT, 2, 6, 9);

    // Absolute: each bone's own matrix; W stays; the world position is the raw translation.
    set(DEF, mdef::bone_count, 2);
    set(LAYER, alayer::pose_word, POSE_ABSOLUTE);
    bone(1, {7, 8, 9}, {0, 0, 0, 1});
    put_matrix(entry::skin_model_matrix, w0);
    put_matrix(entry::placed_world_to_model, w0);
    EXPECT_EQ(gcall<entry::skin_compute_bone_matrices>(ctx), 1u);
    expect_matrix(entry::skin_bone_matrices, {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}, "bone 0");
    expect_matrix(entry::skin_bone_matrices + MAT, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}, "bone 1");
    expect_matrix(entry::skin_model_matrix, w0, "W kept");
    expect_matrix(entry::placed_world_to_model, w0, "inverse kept");
    EXPECT_EQ(entry::skin_pose_absolute.get(), 1u);
    gcall<entry::skin_bone_world_position>(ctx, OUT, 1u);
    expect_vec3(OUT, 7, 8, 9);
}

// A child's matrix is its local matrix then its parent's, relative to the root bone.
TEST_F(SkinnedDrawTest, ChildBonesFollowTheirParents) {
    put_matrix(entry::skin_model_matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    set(DEF, mdef::bone_count, 3);
    wr32(PARENTS + 8, 1);
    bone(1, {0, 5, 0}, {0, 0, 0.70710678f, 0.70710678f});  // a quarter turn about z
    bone(2, {1, 0, 0}, {0, 0, 0, 1});
    entry::skin_current_skeleton.set(DEF);
    entry::placed_pose_word.set(alayer::pose_word.at(LAYER));
    EXPECT_EQ(gcall<entry::skin_compute_bone_matrices>(ctx), 1u);
    // Bone 2's origin: (1, 0, 0) turned a quarter about z, then moved by (0, 5, 0).
    EXPECT_NEAR(rdf(entry::skin_bone_matrices + 2 * MAT + 48), 0.0f, 1e-6f);
    EXPECT_NEAR(rdf(entry::skin_bone_matrices + 2 * MAT + 52), 6.0f, 1e-6f);
    gcall<entry::skin_bone_world_position>(ctx, OUT, 2u);
    EXPECT_NEAR(rdf(OUT + 4), 6.0f + 2.0f, 1e-6f) << "plus the root bone's (1, 2, 3)";
}

// Skeletons the workspace cannot hold, or whose parents do not come first, leave everything as it
// was; so do a missing skeleton, pose or bone array. A bone outside the skeleton leaves out alone.
TEST_F(SkinnedDrawTest, SkeletonsOutsideTheWorkspaceAreRefused) {
    struct Case { const char* name; i32 bones; u32 parent1; u32 skeleton; u32 bone_array; };
    const Case cases[] = {
        {"33 bones", 33, 0, DEF, BONES},
        {"parent after its child", 2, 1, DEF, BONES},
        {"parent far out", 2, 0x7FFFFFFFu, DEF, BONES},
        {"negative parent", 2, 0xFFFFFFFEu, DEF, BONES},
        {"no skeleton", 2, 0, 0, BONES},
        {"no bone array", 2, 0, DEF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guest_fill(entry::skin_bone_matrices, 0xAB, 32 * MAT + 2 * MAT);
        entry::skin_pose_absolute.set(7);
        set(DEF, mdef::bone_count, c.bones);
        wr32(PARENTS + 4, c.parent1);
        set(LAYER, alayer::pose, c.bone_array);
        entry::skin_current_skeleton.set(c.skeleton);
        entry::placed_pose_word.set(alayer::pose_word.at(LAYER));
        EXPECT_EQ(gcall<entry::skin_compute_bone_matrices>(ctx), 0u);
        for (u32 off = 0; off < 34 * MAT; off += 4) ASSERT_EQ(rd32(entry::skin_bone_matrices + off), 0xABABABABu) << off;
        EXPECT_EQ(entry::skin_pose_absolute.get(), 7u);
    }
    set(DEF, mdef::bone_count, 40);
    entry::skin_current_skeleton.set(DEF);
    for (const u32 b : {32u, 0xFFFFFFFFu}) {
        wrf(OUT, -1.0f);
        EXPECT_EQ(gcall<entry::skin_bone_world_position>(ctx, OUT, b), OUT);
        EXPECT_EQ(rdf(OUT), -1.0f) << b;
    }
}

// Models disabled: nothing at all is written. With the list open the draw is queued (bind byte or
// not) and only W and its inverse are computed; the flush draws it bound, with the queued alpha,
// through the definition's pass, and puts the instance's alpha back.
TEST_F(SkinnedDrawTest, DrawQueuesWhileTheListIsOpen) {
    entry::models_enabled.set(0);
    guest_fill(entry::skin_model_matrix, 0xCD, 2 * MAT);
    draw(1);
    EXPECT_EQ(rd32(entry::skin_model_matrix), 0xCDCDCDCDu);
    EXPECT_EQ(entry::skin_current_skeleton.get(), 0u);
    entry::models_enabled.set(1);

    put_rotation({0, 1, 0, -1, 0, 0, 0, 0, 1});
    guest_fill(entry::skin_bone_matrices, 0xAB, 2 * MAT);
    gcall<entry::render_list_begin>(ctx);
    set(INST, minst::opacity, 0.25f);
    draw(1);
    // W's rows are the rotation's columns, then the position.
    expect_matrix(entry::skin_model_matrix, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}, "W");
    expect_matrix(entry::placed_world_to_model, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 20, -10, -30, 1}, "inverse");
    EXPECT_EQ(rd32(entry::skin_bone_matrices), 0xABABABABu);
    EXPECT_TRUE(g_draws.empty());
    ASSERT_EQ(entry::render_list_count.get(), 1);
    const u32 e = rd32(entry::render_list_entries);
    EXPECT_EQ(rd32(e), 2u) << "definition word +8 clear: the second kind";
    EXPECT_EQ(rd32(e + 4) & 0x80000000u, 0x80000000u) << "a faded instance is translucent";
    set(INST, minst::opacity, 0.75f);
    entry::skin_current_skeleton.set(0), entry::placed_pose_word.set(0);
    entry::skin_draw_hook_b.set(HOOK_B);
    gcall<entry::render_list_flush>(ctx);
    // The pass gets the entry's own copy of the vector.
    EXPECT_EQ(g_draws, (std::vector<std::string>{"hook b 7 9 0 " + std::to_string(0.5f) + " alpha " + std::to_string(0.25f)}));
    expect_vec3(e + 68, 4, 5, 6);
    EXPECT_EQ(get(INST, minst::opacity), 0.75f);
    EXPECT_EQ(entry::skin_current_skeleton.get(), DEF) << "the list's draw binds the instance";
    EXPECT_EQ(entry::skin_draw_count_b.get(), 1u);
    EXPECT_EQ(rdf(entry::skin_bone_matrices), 1.0f) << "bone 0 became the identity";
}

// With the list closed: unbound, the caller's skeleton and pose are used; the first routine's
// word picks pass a, or the image's hook when set; a refused skeleton draws nothing.
TEST_F(SkinnedDrawTest, DrawPicksItsPass) {
    entry::skin_current_skeleton.set(DEF);
    entry::placed_pose_word.set(alayer::pose_word.at(LAYER));
    set(INST, minst::def, 0u);  // unbound: the instance's own words are not read
    // The default rigid pass leaves the skinning palette alone; the default skinned pass fills it.
    guest_fill(entry::bone_palette, 0xEE, 2 * MAT);
    draw(0);
    EXPECT_EQ(rd32(entry::bone_palette), 0xEEEEEEEEu) << "the second kind: the rigid pass";
    wr32(DEF + 8, 1u);
    draw(0);
    EXPECT_NE(rd32(entry::bone_palette), 0xEEEEEEEEu) << "the first kind: the skinned pass";
    entry::skin_draw_hook_a.set(HOOK_A);
    draw(0);
    const std::string tail = " 7 9 1 " + std::to_string(0.5f) + " alpha " + std::to_string(1.0f);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"hook" + tail}));
    EXPECT_EQ(entry::skin_draw_count_a.get(), 2u);
    EXPECT_EQ(entry::skin_draw_count_b.get(), 1u);
    g_draws.clear();
    wr32(PARENTS + 4, 1);
    draw(0);
    EXPECT_TRUE(g_draws.empty());
}

// The default passes raise the render device's draw flag around the draw only while the
// instance is more transparent than their threshold (equal is opaque enough): a flag left up
// before the call stays up when they do not touch it.
TEST_F(SkinnedDrawTest, DefaultPassesRaiseTheDrawFlagBelowTheirThreshold) {
    entry::skin_current_skeleton.set(DEF);
    entry::draw_pass_a_fade_threshold.set(0.25f);
    entry::draw_pass_b_fade_threshold.set(0.5f);
    const struct {
        bool skinned;
        float opacity;
        bool touched;
    } cases[] = {{true, 0.1f, true}, {true, 0.25f, false}, {true, 0.9f, false},
                 {false, 0.4f, true}, {false, 0.5f, false}, {false, 0.9f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skinned ? "skinned " : "rigid ") + std::to_string(c.opacity));
        set(INST, minst::opacity, c.opacity);
        entry::draw_flag.set(1);
        // No view and no effects box: only the flag and the palette are touched.
        if (c.skinned) gcall<entry::skinned_render_pass_a>(ctx, INST, 0u, 0x40000000u, VEC, 1.0f);
        else gcall<entry::skinned_render_pass_b>(ctx, INST, 0u, 0x40000000u, VEC, 1.0f);
        EXPECT_EQ(entry::draw_flag.get(), c.touched ? 0u : 1u);
    }
}
}  // namespace skinned_draw_test
