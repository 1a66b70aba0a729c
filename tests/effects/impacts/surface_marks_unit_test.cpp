// Surface mark definitions: the tree by kind rebuilt from the image's table after the marks'
// resource file is read, each definition with the marks' texture handle, and the batch renderer
// made once.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/effects/impacts/entries.h"
#include "game/render/entries.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/surface_marks_image.h"

namespace late_surface_marks_unit_test {
namespace {
constexpr u32 S = 0x09B60000u, DEFS = S, TEXTS = S + 0x800;
constexpr u32 RENDERER = 0x0ABC0000u;  // what the renderer's creation (not built here) hands back

u32 g_made = 0;
std::vector<u32> g_built;

class SurfaceMarks : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_made = 0;
        g_built.clear();
        // A real run: surface_mark_batch_renderer_new and surface_mark_batches_build log once and go on with 0 here.
        stand_in_placeholder("surface_mark_batch_renderer_new", [](CpuContext& c, u32) {
            ++g_made;
            c.v0() = RENDERER;
        });
        stand_in_placeholder("surface_mark_batches_build", [](CpuContext& c, u32) { g_built.push_back(c.a0()); });
    }
    // The image's texts (the resource path's two parts and the texture's name) and its table of
    // definitions: each entry a kind and nine words.
    void image_put(CpuContext& ctx, const std::vector<std::vector<u32>>& entries) {
        std::vector<u32> words;
        for (const auto& e : entries) words.insert(words.end(), e.begin(), e.end());
        surface_marks_image::put(TEXTS, DEFS, words);
        gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
        gcall<entry::idmap_init>(ctx);
        gcall<entry::surface_marks_statics_ctor>(ctx);
        serve_resource_file(ctx, "data/marks.rs");
    }
    static std::vector<u32> def_of(CpuContext& ctx, u32 kind) {
        const u32 d = gcall<entry::decal_material_find>(ctx, kind);
        std::vector<u32> w;
        for (u32 i = 0; d != 0 && i < 9; ++i) w.push_back(rd32(d + 4 * i));
        return w;
    }
};

TEST_F(SurfaceMarks, TheTableComesFromTheImageWithTheTexturesHandle) {
    run([&](CpuContext& ctx) {
        image_put(ctx, {{5, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0},
                        {9, 11, 12, 13, 14, 15, 16, 17, 0xEE, 2},
                        {5, 21, 22, 23, 24, 25, 26, 27, 0xEE, 2}});
        calls().clear();
        gcall<entry::decal_materials_load>(ctx);
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls()[0], std::string("open ") + memory_file::PREFIX + "DATA/MARKS.RS bank 1") << "the path's two parts";
        // The texture is not in the id map: every definition's handle is -1; a later kind 5 wins.
        EXPECT_EQ(def_of(ctx, 5), (std::vector<u32>{21, 22, 23, 24, 25, 26, 27, 0xFFFFFFFFu, 2}));
        EXPECT_EQ(def_of(ctx, 9), (std::vector<u32>{11, 12, 13, 14, 15, 16, 17, 0xFFFFFFFFu, 2}));
        EXPECT_TRUE(def_of(ctx, 7).empty());
        EXPECT_EQ(g_made, 1u);
        EXPECT_EQ(g_built, (std::vector<u32>{RENDERER}));
        EXPECT_EQ(entry::surface_mark_batch_renderer.get(), RENDERER);
        // With the texture known, a second load gives it to each definition and keeps the renderer.
        const i32 id = (i32)gcall<entry::idmap_acquire_by_name>(ctx, TEXTS + 0x80, (u32)entry::idmap_current_bank.get(), 0u);
        ASSERT_GE(id, 0);
        gcall<entry::decal_materials_load>(ctx);
        EXPECT_EQ(def_of(ctx, 5)[7], (u32)id);
        EXPECT_EQ(def_of(ctx, 9)[7], (u32)id);
        EXPECT_EQ(g_made, 1u) << "made once";
        EXPECT_EQ(g_built.size(), 1u);
        // The program's end frees every node.
        const size_t before = heap_live_blocks().size();
        gcall<entry::surface_marks_statics_dtor>(ctx);
        EXPECT_EQ(heap_live_blocks().size(), before - 2);
        EXPECT_TRUE(def_of(ctx, 5).empty());
    });
}

TEST_F(SurfaceMarks, WithoutTheImagesTableNoKindIsDefinedAndNothingIsRead) {
    run([&](CpuContext& ctx) {
        gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
        gcall<entry::idmap_init>(ctx);
        gcall<entry::surface_marks_statics_ctor>(ctx);
        files_ready(ctx);
        calls().clear();
        gcall<entry::decal_materials_load>(ctx);
        EXPECT_TRUE(calls().empty()) << "no file is asked for";
        EXPECT_TRUE(def_of(ctx, 5).empty());
        EXPECT_EQ(g_made, 1u);
    });
}

TEST_F(SurfaceMarks, AnEmptyImageTableStillMakesTheRenderer) {
    run([&](CpuContext& ctx) {
        image_put(ctx, {});
        gcall<entry::decal_materials_load>(ctx);
        EXPECT_TRUE(def_of(ctx, 5).empty());
        EXPECT_EQ(g_made, 1u);
        EXPECT_EQ(g_built, (std::vector<u32>{RENDERER}));
    });
}
}  // namespace
}  // namespace late_surface_marks_unit_test
