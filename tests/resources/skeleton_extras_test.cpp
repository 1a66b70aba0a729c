// What later chunks add to a skeleton or a clip found by name: named points ("HMPT"), bone boxes
// ("HSBB") and sound cue lists ("HSND"), each set once per owner.
#include <gtest/gtest.h>
#include <cmath>
#include "game/models/entries.h"
#include "tests/resources/anim_chunk_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace resources_skeleton_extras_test {
namespace {

namespace {
using namespace anim_test;
class SkeletonExtras : public AnimChunkFixture {
protected:
    void SetUp() override {
        AnimChunkFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
    }
};

constexpr u32 NULL_STRING = 0x00FFFF00u;

// A definition with `n` bones in a chain.
void skeleton(CpuContext& ctx, const std::string& name, u32 n) {
    Payload p;
    p.str(name);
    for (u32 i = 0; i < n; ++i) p.word(i == 0 ? 0 : i - 1);
    p.fill(28 * n, 0);
    ASSERT_EQ(AnimChunkFixture::load<entry::hskn_chunk_load>(ctx, "HSKN", 0, 0, {0u, n}, p), 1u);
}
// A named point entry: position, orientation, bone index, name (or the null string).
Payload& point(Payload& p, float seed, i32 bone, const char* name) {
    for (u32 i = 0; i < 12; ++i) p.f(seed + (float)i);
    p.word((u32)bone);
    return name != nullptr ? p.str(name) : p.word(NULL_STRING);
}
u32 hmpt(CpuContext& ctx, u32 count, const Payload& p) {
    return AnimChunkFixture::load<entry::hmpt_chunk_load>(ctx, "HMPT", 0, 0, {count}, p);
}
u32 hsbb(CpuContext& ctx, const Payload& p) { return AnimChunkFixture::load<entry::hsbb_chunk_load>(ctx, "HSBB", 0, 0, {}, p); }
u32 hsnd(CpuContext& ctx, i32 version, u32 flags, u32 count, const Payload& p) {
    return AnimChunkFixture::load<entry::hsnd_chunk_load>(ctx, "HSND", version, flags, {count}, p);
}
}  // namespace

TEST_F(SkeletonExtras, NamedPointsAreSetOnceAndStayOnTheSkeleton) {
    run_loader([&](CpuContext& ctx) {
        skeleton(ctx, "Mech", 2);
        const u32 def = find_def(ctx, "mech");
        Payload p;
        p.str("MECH");
        point(p, 1.0f, -1, "Muzzle");
        point(p, 20.0f, 1, nullptr);
        ASSERT_EQ(hmpt(ctx, 2, p), 1u);
        EXPECT_EQ(file_pos(ctx), p.b.size());
        EXPECT_EQ(get(def, skeldef::point_count), 2);
        const u32 points = get(def, skeldef::points);
        EXPECT_EQ(get(points, npoint::bone), -1);
        EXPECT_EQ(rdf(points + npoint::orientation + 32), 12.0f);
        EXPECT_EQ(text_at(get(points + npoint::name, padded_string::data)), "Muzzle");
        EXPECT_EQ(get(points, npoint::name_hash), gcall<entry::hash_path>(ctx, guest_text(ctx, "muzzle")));
        const u32 second = points + npoint::size;
        EXPECT_EQ(get(second, npoint::bone), 1);
        EXPECT_EQ(rdf(second), 20.0f);
        EXPECT_EQ(get(second + npoint::name, padded_string::data), 0u);
        EXPECT_EQ(get(second, npoint::name_hash), 0u);
        // A second list, and a list for an unknown skeleton, are refused.
        EXPECT_EQ(hmpt(ctx, 1, point(Payload{}.str("Mech"), 0.0f, 0, "other")), 0u);
        EXPECT_EQ(get(def, skeldef::points), points);
        EXPECT_EQ(hmpt(ctx, 0, Payload{}.str("nobody")), 0u);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

// A point on a bone the skeleton does not have, or a count the chunk cannot hold, refuses the
// chunk: the skeleton keeps no points and a later good list is still taken.
TEST_F(SkeletonExtras, NamedPointsOffTheSkeletonAreRefused) {
    run_loader([&](CpuContext& ctx) {
        skeleton(ctx, "Crate", 2);
        const u32 def = find_def(ctx, "crate");
        for (i32 bone : {2, -2, 0x7FFFFFFF}) {
            Payload p;
            p.str("crate");
            point(p, 0.0f, 0, "fine");
            point(p, 0.0f, bone, "off");
            EXPECT_EQ(hmpt(ctx, 2, p), 0u) << bone;
            EXPECT_EQ(get(def, skeldef::point_count), 0) << bone;
            EXPECT_EQ(get(def, skeldef::points), 0u) << bone;
        }
        Payload many;
        point(many.str("crate"), 0.0f, 0, "a");
        EXPECT_EQ(hmpt(ctx, 0x10000000u, many), 0u);
        EXPECT_EQ(get(def, skeldef::point_count), 0);
        EXPECT_EQ(hmpt(ctx, 1, point(Payload{}.str("crate"), 0.0f, 1, "ok")), 1u);
        EXPECT_EQ(get(def, skeldef::point_count), 1);
    });
}

TEST_F(SkeletonExtras, BoneBoxesNeedOneBoxPerBone) {
    run_loader([&](CpuContext& ctx) {
        skeleton(ctx, "Walker", 2);
        const u32 def = find_def(ctx, "walker");
        g_calls.clear();
        entry::bounds_start_high.set(1e30f);
        entry::bounds_start_low.set(-1e30f);
        entry::bounds_radius_scale.set(0.5f);
        entry::math_half.set(0.5f);  // the box routine's half
        // Bone 1's bind matrix: no turn, moved by (10, 20, 30). The bounds follow it.
        const u32 bind1 = get(def, skeldef::matrices_a) + 64;
        ASSERT_NE(get(def, skeldef::matrices_a), 0u);
        for (u32 i = 0; i < 16; ++i) wrf(bind1 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        wrf(bind1 + 48, 10.0f), wrf(bind1 + 52, 20.0f), wrf(bind1 + 56, 30.0f);
        Payload wrong;
        wrong.str("walker").word(3).fill(28 * 3);
        EXPECT_EQ(hsbb(ctx, wrong), 0u);
        EXPECT_EQ(get(def, skeldef::bone_boxes), 0u);
        EXPECT_EQ(get(def, skeldef::bounds_object), 0u) << "no bounds made from a refused chunk";
        EXPECT_EQ(get(def, skeldef::bounds_flags), 0u);

        Payload p;
        p.str("Walker").word(2);
        for (u32 b = 0; b < 2; ++b) p.f(-1).f(1).f(-2).f(2).f(-3).f(3).word(b);
        ASSERT_EQ(hsbb(ctx, p), 1u);
        EXPECT_EQ(file_pos(ctx), p.b.size());
        const u32 boxes = get(def, skeldef::bone_boxes);
        ASSERT_NE(boxes, 0u);
        EXPECT_EQ(rd32(boxes + 28 + 24), 1u);
        EXPECT_EQ(rdf(boxes + 28 + 20), 3.0f);
        // The bounds are made from the boxes at once: only bone 1's box counts (its flag word is
        // 1), moved by its bind matrix; the radius is half the box's diagonal, and a bounds
        // object made here holds the same box.
        const float want[6] = {9.0f, 11.0f, 18.0f, 22.0f, 27.0f, 33.0f};
        for (u32 w = 0; w < 6; ++w) EXPECT_EQ(rdf(def + skeldef::bounds + 4 * w), want[w]) << w;
        EXPECT_FLOAT_EQ(get(def, skeldef::radius), 0.5f * std::sqrt(56.0f));
        EXPECT_EQ(get(def, skeldef::bounds_flags) & 1u, 1u) << "the bounds object is the definition's own";
        ASSERT_NE(get(def, skeldef::bounds_object), 0u);
        const u32 object_box = gcall<entry::modeldef_get_box>(ctx, def);
        EXPECT_NE(object_box, def + skeldef::bounds);
        for (u32 w = 0; w < 6; ++w) EXPECT_EQ(rdf(object_box + 4 * w), want[w]) << w;
        const u32 object = get(def, skeldef::bounds_object);
        EXPECT_EQ(hsbb(ctx, p), 0u) << "set once";
        EXPECT_EQ(get(def, skeldef::bounds_object), object) << "the bounds stay as they were made";
        EXPECT_EQ(hsbb(ctx, Payload{}.str("nobody").word(0)), 0u);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

TEST_F(SkeletonExtras, SoundCuesGoToTheClipOrTheSkeletonOfTheName) {
    run_loader([&](CpuContext& ctx) {
        skeleton(ctx, "Stomp", 1);
        Payload clip_chunk;
        clip_chunk.word(0).f(1.0f).str("Stomp");
        ASSERT_EQ(AnimChunkFixture::load<entry::hanm_chunk_load>(ctx, "HANM", 6, 0, {}, clip_chunk), 1u);
        const u32 clip = find_clip(ctx, "stomp"), def = find_def(ctx, "stomp");

        // Version 5 to the clip: every value from the file, the defaults of older versions
        // unknown and never read.
        Payload a;
        a.str("stomp");
        a.word(3).f(0.1f).f(0.2f).f(0.3f).f(0.4f).word(5).word(6).str("sfx/step");
        a.word(4).f(1.1f).f(1.2f).f(1.3f).f(1.4f).word(15).word(16).word(NULL_STRING);
        ASSERT_EQ(hsnd(ctx, 5, 0x1, 2, a), 1u);
        EXPECT_EQ(file_pos(ctx), a.b.size());
        EXPECT_EQ(get(clip, aclip::cue_count), 2);
        const u32 cue = get(clip, aclip::cues);
        EXPECT_EQ(get(cue, scue::value0), 3);
        EXPECT_EQ(get(cue, scue::sound_hash), gcall<entry::hash_path>(ctx, guest_text(ctx, "SFX\\STEP")));
        EXPECT_EQ(get(cue, scue::value4), 0.4f);
        EXPECT_EQ(get(cue, scue::value6), 6);
        EXPECT_EQ(get(cue + scue::size, scue::sound_hash), 0u);
        EXPECT_EQ(get(def, skeldef::cue_count), 0) << "the skeleton of the same name is left alone";

        // Version 0 to the skeleton: one word and a name per cue, our defaults for the rest
        // (the start-up's: nothing stands in for them).
        Payload b;
        b.str("Stomp").word(9).str("thud");
        ASSERT_EQ(hsnd(ctx, 0, 0, 1, b), 1u);
        EXPECT_EQ(file_pos(ctx), b.b.size());
        const u32 dcue = get(def, skeldef::cues);
        EXPECT_EQ(get(dcue, scue::value0), 9);
        EXPECT_EQ(get(dcue, scue::value1), 1.0f);
        EXPECT_EQ(get(dcue, scue::value2), 1.0f);
        EXPECT_EQ(get(dcue, scue::value3), 1.0f);
        EXPECT_EQ(get(dcue, scue::value4), 1.0f);
        EXPECT_EQ(get(dcue, scue::value5), 0);

        // Refused: a second list, an unknown owner, a version the loader does not know, a
        // count the chunk cannot hold.
        EXPECT_EQ(hsnd(ctx, 0, 0, 1, b), 0u);
        EXPECT_EQ(hsnd(ctx, 0, 0x1, 1, Payload{}.str("nothing").word(1).str("x")), 0u);
        EXPECT_EQ(hsnd(ctx, 6, 0x1, 1, a), 0u);
        EXPECT_EQ(file_pos(ctx), 0u);
        skeleton(ctx, "Quiet", 1);
        EXPECT_EQ(hsnd(ctx, 5, 0, 0x08000000u, Payload{}.str("quiet").fill(64)), 0u);
        EXPECT_EQ(get(find_def(ctx, "quiet"), skeldef::cue_count), 0);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

}  // namespace
}  // namespace resources_skeleton_extras_test
