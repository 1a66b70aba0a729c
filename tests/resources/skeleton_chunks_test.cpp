// Skeleton chunks built by the tests: definitions filed by name with their bones, bind pose and
// bounds, variants chained behind their base, and hostile skeletons refused before anything is
// registered.
#include <gtest/gtest.h>
#include "tests/resources/anim_chunk_fixture.h"

namespace resources_skeleton_chunks_test {
namespace {

namespace {
using namespace anim_test;
class SkeletonChunks : public AnimChunkFixture {};

constexpr u32 UNUSED_ROOT_PARENT = 77;

// N bones: parent words, then bone records whose floats count up from `seed`.
Payload& bones(Payload& p, const std::vector<u32>& parents, float seed) {
    for (u32 v : parents) p.word(v);
    for (u32 i = 0; i < 7 * parents.size(); ++i) p.f(seed + (float)i);
    return p;
}

u32 hskn(CpuContext& ctx, i32 version, u32 flags, i32 skipped, i32 n, const Payload& p) {
    return AnimChunkFixture::load<entry::hskn_chunk_load>(ctx, "HSKN", version, flags, {(u32)skipped, (u32)n}, p);
}
}  // namespace

TEST_F(SkeletonChunks, HsknFilesAWholeDefinition) {
    run_loader([&](CpuContext& ctx) {
        Payload p;
        p.str("Rig/Body").fill(72 * 2);  // two skipped records
        bones(p, {UNUSED_ROOT_PARENT, 0, 1}, 1.0f);
        p.f(-1).f(1).f(-2).f(2).f(-3).f(3);  // box
        p.word(0xB0).word(0xB1).word(0xB2);  // per-bone words
        p.fill(28 * 3).fill(4 * 3);           // the two skipped per-bone blocks
        ASSERT_EQ(hskn(ctx, 9, 0x2 | 0x10 | 0x20, 2, 3, p), 1u);
        EXPECT_EQ(file_pos(ctx), p.b.size()) << "every section read or skipped";

        const u32 def = find_def(ctx, "rig\\BODY");
        ASSERT_NE(def, 0u);
        // The registry's factory made it: a block of the class's size, its table, its owned object.
        EXPECT_GE(heap_block_size(def), skeldef::size);
        EXPECT_EQ(get(def, skeldef::vtable), entry::modeldef_vtable);
        ASSERT_NE(get(def, skeldef::aux), 0u);
        EXPECT_EQ(rd32(get(def, skeldef::aux)), entry::modeldef_aux_vtable);
        EXPECT_EQ(skel_test::live_defs(), std::vector<u32>{def});
        EXPECT_EQ(get(def, skeldef::bone_count), 3);
        EXPECT_EQ(get(def, skeldef::skipped_count), 2);
        EXPECT_EQ(text_at(get(def + skeldef::name, padded_string::data)), "Rig/Body");
        const u32 parents = get(def, skeldef::parents), bones_at = get(def, skeldef::bones);
        EXPECT_EQ(rd32(parents), UNUSED_ROOT_PARENT);
        EXPECT_EQ(rd32(parents + 4), 0u);
        EXPECT_EQ(rd32(parents + 8), 1u);
        EXPECT_EQ(rdf(bones_at), 1.0f);
        EXPECT_EQ(rdf(bones_at + 20 * 4), 21.0f);
        EXPECT_EQ(rd32(get(def, skeldef::bone_words) + 8), 0xB2u);
        EXPECT_NE(get(def, skeldef::matrices_a), 0u);
        EXPECT_NE(get(def, skeldef::matrices_b), 0u);
        EXPECT_EQ(get(def, skeldef::bone_shapes), 0u);
        EXPECT_EQ(entry::skin_current_skeleton.get(), def) << "its bind matrices were built";
        const u32 bounds = get(def, skeldef::bounds_object);
        ASSERT_NE(bounds, 0u) << "the box became the definition's bounds object";
        EXPECT_EQ(rd32(bounds), u32{entry::bounds_box_vtable});
        std::vector<float> box;
        for (u32 i = 0; i < 6; ++i) box.push_back(rdf(bounds + 4 + 4 * i));
        EXPECT_EQ(box, (std::vector<float>{-1, 1, -2, 2, -3, 3}));
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(entry::context_id_count.get(), 0) << "every push popped";
    });
}

// Sections that only some versions and flags carry.
TEST_F(SkeletonChunks, VersionsAndFlagsPickTheSections) {
    run_loader([&](CpuContext& ctx) {
        // Flag 0x40: the records are absent although X is 5; no box before version 5.
        Payload a;
        a.str("a");
        bones(a, {0, 0}, 0.0f);
        a.f(9).f(9).f(9).f(9).f(9).f(9);  // a box the version does not know: left unread
        EXPECT_EQ(hskn(ctx, 4, 0x2 | 0x40, 5, 2, a), 1u);
        EXPECT_EQ(file_pos(ctx), a.b.size() - 24);
        EXPECT_EQ(get(find_def(ctx, "a"), skeldef::skipped_count), 5);
        EXPECT_EQ(get(find_def(ctx, "a"), skeldef::bone_words), 0u);

        // No bones: every per-bone array stays null; a name of 120 characters keeps 99, and the
        // bone data still follows the whole stored string.
        const std::string long_name(120, 'n');
        Payload b;
        b.str(long_name);
        g_calls.clear();
        EXPECT_EQ(hskn(ctx, 7, 0, 0, 0, b), 1u);
        const u32 def = find_def(ctx, long_name.substr(0, 99));
        ASSERT_NE(def, 0u);
        EXPECT_EQ(get(def + skeldef::name, padded_string::length), 99u);
        for (const u32 off : {skeldef::parents.offset, skeldef::bones.offset, skeldef::matrices_a.offset,
                              skeldef::matrices_b.offset, skeldef::bone_words.offset})
            EXPECT_EQ(rd32(def + off), 0u) << off;

        // Per-bone shapes (only bones with a marker get one) and a version 6 shape that takes
        // the place of the box.
        Payload c;
        c.str("shaped");
        bones(c, {0, 0}, 0.0f);
        c.str("bone0").word(0).str("bone1").word(1).word(0x51);
        c.f(0).f(1).f(0).f(1).f(0).f(1);
        c.word(0xDEAD).word(0x52);
        g_calls.clear();
        EXPECT_EQ(hskn(ctx, 6, 0x1 | 0x2 | 0x4, 0, 2, c), 1u);
        EXPECT_EQ(file_pos(ctx), c.b.size());
        const u32 shaped = find_def(ctx, "shaped");
        const u32 shapes = get(shaped, skeldef::bone_shapes);
        ASSERT_NE(shapes, 0u);
        EXPECT_EQ(rd32(shapes), 0u);
        ASSERT_NE(rd32(shapes + 4), 0u);
        EXPECT_EQ(rd32(rd32(shapes + 4) + 4), 0x51u);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"shape_load remap 1", "shape_load remap 1", "bounds_object 82"}))
            << "the shape read after the box takes the box's place";
        EXPECT_EQ(entry::skin_current_skeleton.get(), shaped) << "its bind matrices were built";
        const u32 bounds = get(shaped, skeldef::bounds_object);
        ASSERT_NE(bounds, 0u) << "the box was set first";
        EXPECT_EQ(rd32(bounds), u32{entry::bounds_box_vtable});
    });
}

// The first definition of a name stays; the name compares through its path hash.
TEST_F(SkeletonChunks, ASecondDefinitionOfANameIsRefused) {
    run_loader([&](CpuContext& ctx) {
        Payload first;
        bones(first.str("Hero/Rig"), {0}, 1.0f);
        ASSERT_EQ(hskn(ctx, 7, 0, 0, 1, first.word(1)), 1u);
        const u32 def = find_def(ctx, "hero/rig");
        Payload second;
        bones(second.str("HERO\\rig"), {0, 0}, 5.0f);
        EXPECT_EQ(hskn(ctx, 7, 0, 0, 2, second.word(1).word(2)), 0u);
        EXPECT_EQ(find_def(ctx, "hero/rig"), def);
        EXPECT_EQ(get(def, skeldef::bone_count), 1);
        EXPECT_EQ(defs_made(), 1u);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

// Skeletons the animation code cannot use are refused before anything is registered.
TEST_F(SkeletonChunks, HostileSkeletonsAreRefused) {
    struct Case {
        const char* what;
        i32 n, skipped;
        std::vector<u32> parents;
    } cases[] = {
        {"33 bones", 33, 0, std::vector<u32>(33, 0)},
        {"negative bone count", -1, 0, {}},
        {"bone its own parent", 3, 0, {0, 0, 2}},
        {"parent after its child", 3, 0, {0, 2, 0}},
        {"parent beyond the skeleton", 2, 0, {0, 0x80000001u}},
        {"record count beyond the chunk", 1, 0x7FFFFFFF, {0}},
        {"record count that wraps", 1, 0x38E38E39, {0}},
    };
    run_loader([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            Payload p;
            p.str(c.what);
            bones(p, c.parents, 0.0f);
            EXPECT_EQ(hskn(ctx, 5, 0, c.skipped, c.n, p), 0u) << c.what;
            EXPECT_EQ(find_def(ctx, c.what), 0u) << c.what;
            EXPECT_EQ(entry::context_id_count.get(), 0) << c.what;
        }
        EXPECT_EQ(defs_made(), 0u);
        // The limit itself is fine.
        Payload ok;
        ok.str("32 bones");
        std::vector<u32> chain(32);
        for (u32 i = 1; i < 32; ++i) chain[i] = i - 1;
        bones(ok, chain, 0.0f);
        EXPECT_EQ(hskn(ctx, 5, 0, 0, 32, ok), 1u);
    });
}

// Variants share the bone data of their base and hang behind it in load order.
TEST_F(SkeletonChunks, HsklChainsVariantsBehindTheirBase) {
    run_loader([&](CpuContext& ctx) {
        Payload base;
        bones(base.str("Tank"), {0, 0}, 1.0f);
        ASSERT_EQ(hskn(ctx, 7, 0, 0, 2, base.word(1).word(2)), 1u);
        const u32 tank = find_def(ctx, "tank");

        auto variant = [&](const std::string& base_name, const std::string& name, i32 skipped, u32 flags, float value) {
            Payload p;
            p.str(base_name).str(name).word((u32)skipped);
            if (!(flags & 1)) p.fill(72 * (u32)skipped);
            p.f(value);
            const u32 r = AnimChunkFixture::load<entry::hskl_chunk_load>(ctx, "HSKL", 0, flags, {}, p);
            if (r != 0) {
                EXPECT_EQ(file_pos(ctx), p.b.size()) << name;
            }
            return r;
        };
        ASSERT_EQ(variant("TANK", "Tank_far", 1, 0, 40.0f), 1u);
        ASSERT_EQ(variant("tank", "Tank_farther", 3, 1, 80.0f), 1u);
        const u32 v1 = get(tank, skeldef::next_variant);
        ASSERT_NE(v1, 0u);
        const u32 v2 = get(v1, skeldef::next_variant);
        ASSERT_NE(v2, 0u);
        EXPECT_EQ(get(v2, skeldef::next_variant), 0u);
        EXPECT_EQ(get(v1, skeldef::prev_variant), tank);
        EXPECT_EQ(get(v2, skeldef::prev_variant), v1);
        EXPECT_EQ(text_at(get(v2 + skeldef::name, padded_string::data)), "Tank_farther");
        EXPECT_EQ(get(v2, skeldef::name_hash), gcall<entry::hash_path>(ctx, guest_text(ctx, "tank_FARTHER")));
        EXPECT_EQ(get(v1, skeldef::variant_value), 40.0f);
        EXPECT_EQ(get(v2, skeldef::skipped_count), 3);
        EXPECT_EQ(get(v1, skeldef::bones), get(tank, skeldef::bones));
        EXPECT_EQ(get(v1, skeldef::bone_count), 2);
        // A variant is reached through its base only, never by its own name.
        EXPECT_EQ(find_def(ctx, "Tank_far"), 0u);
        // A name that only a variant carries is no base.
        const size_t made = defs_made();
        EXPECT_EQ(variant("Tank_far", "Tank_nearer", 0, 0, 1.0f), 0u);
        EXPECT_EQ(defs_made(), made);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

TEST_F(SkeletonChunks, HsklWithAnUnknownBaseMakesNothing) {
    run_loader([&](CpuContext& ctx) {
        Payload p;
        p.str("nobody").str("variant").word(0).f(1.0f);
        EXPECT_EQ(AnimChunkFixture::load<entry::hskl_chunk_load>(ctx, "HSKL", 0, 0, {}, p), 0u);
        EXPECT_EQ(defs_made(), 0u);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

}  // namespace
}  // namespace resources_skeleton_chunks_test
