// The basic particle generator and the texture-frame choice: quad corners and their strip order,
// the colour word, frames by start age and at a rate, views and the camera-relative layer.
#include <cstdio>
#include <functional>
#include "tests/effects/fxlayer_fixture.h"

namespace effects_particle_quads_unit_test {
namespace {

using namespace fxl_test;
using fxlayer::V3;

namespace {
class ParticleQuadsTest : public FxLayerFixture {
protected:
    // The frame index fxgen_frame_uv picks at age t.
    u32 frame_at(float t) { return (gcall<entry::fxgen_frame_uv>(ctx, DEF, t) - FRAMES) / 20; }
};

// With angle 0 the quad is axis aligned: corners P -/+ A -/+ B in the order c0 c0 c1 c3 c2 c2.
TEST_F(ParticleQuadsTest, ZeroAngleGivesTheAxisAlignedStrip) {
    size(2.0f);
    frames({{0.25f, 0.5f, 0.75f, 1.0f, 0}});
    particle(0, {10, 20, 30});
    basic(1);
    ASSERT_EQ(written(), 6u);
    EXPECT_EQ(entry::fxlayer_pending.get(), 6u);
    const V3 want[6] = {{8, 18, 30}, {8, 18, 30}, {12, 18, 30}, {8, 22, 30}, {12, 22, 30}, {12, 22, 30}};
    const float us[6] = {0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f}, vs[6] = {0.5f, 0.5f, 0.5f, 1, 1, 1};
    for (u32 i = 0; i < 6; ++i) {
        expect_near3(pos_of(i), want[i], "corner");
        EXPECT_EQ(u_of(i), us[i]);
        EXPECT_EQ(v_of(i), vs[i]);
        EXPECT_EQ(colour_of(i), 0xFFFFFFFFu);
    }
    // A quarter turn (r + rotation = pi/2 with ROT 0.5) swaps the roles of the axes.
    rotation(1.57079637f);
    entry::fxlayer_write_pos.set(0);
    basic(1);
    expect_near3(pos_of(0), {12, 18, 30}, "turned c0");
    expect_near3(pos_of(4), {8, 22, 30}, "turned c2");
}

TEST_F(ParticleQuadsTest, ColourChannelsClampAndRound) {
    struct Case {
        float r, g, b, a;
        u32 word;
    } cases[] = {
        {2.0f, -1.0f, 0.5f, 1.0f, 0xFF8000FFu},
        {0.0f, 0.1f, NAN, 0.0f, 0x00001A00u},
        {1.0f, 1.0f, 1.0f, 0.5f, 0x80FFFFFFu},
    };
    particle(0, {0, 0, 0});
    for (const Case& c : cases) {
        colour(c.r, c.g, c.b, c.a);
        entry::fxlayer_write_pos.set(0);
        basic(1);
        EXPECT_EQ(colour_of(0), c.word) << c.r << " " << c.g << " " << c.b << " " << c.a;
    }
}

TEST_F(ParticleQuadsTest, FramesByStartAgeAndAtARate) {
    frames({{0, 0, 0, 0, 0.0f}, {0, 0, 0, 0, 0.5f}, {0, 0, 0, 0, 0.8f}});
    for (auto [t, want] : {std::pair{0.0f, 0u}, {0.49f, 0u}, {0.5f, 1u}, {0.95f, 2u}, {-1.0f, 0u}})
        EXPECT_EQ(frame_at(t), want) << t;
    // Four frames at 9 frames per second of a one-second life: at age 1 that is frame 9.
    frames({{}, {}, {}, {}});
    set(DEF, fxlayer::pd::frame_rate, 9.0f);
    struct Case {
        u32 flags;
        float t;
        u32 want;
    } cases[] = {{0x18, 1.0f, 1}, {0x10, 1.0f, 3}, {0x10, -1.0f, 3}, {0x18, NAN, 3}, {0x10, 0.2f, 1}};
    for (const Case& c : cases) {
        set(DEF, fxlayer::pd::flags, c.flags);
        EXPECT_EQ(frame_at(c.t), c.want) << c.flags << " " << c.t;
    }
    // No frames: the array itself comes back, nothing is divided or scanned.
    set(DEF, fxlayer::pd::frame_count, 0u);
    EXPECT_EQ(frame_at(0.5f), 0u);
    EXPECT_EQ(gcall<entry::fxgen_identity>(ctx, 0xDEADBEEFu), 0xDEADBEEFu);
}

// Each selected view writes the particles again on the same axes; a layer-2 instance places them
// relative to that view's camera, and the last drawn view stays current.
TEST_F(ParticleQuadsTest, ViewsAndCameraRelativeLayer) {
    entry::view_count.set(3);
    fxlayer::store3(render_ctx_record(0), {100, 0, 0});
    fxlayer::store3(render_ctx_record(2), {0, 200, 0});
    particle(0, {1, 2, 3});
    basic(1, 0x5);
    ASSERT_EQ(written(), 12u);
    expect_near3(pos_of(0), {0, 1, 3}, "view 0 plain");
    expect_near3(pos_of(6), {0, 1, 3}, "view 2 plain");
    EXPECT_EQ(entry::view_index.get(), 2u);
    EXPECT_EQ(entry::view_select_bit.get(), 4u);
    EXPECT_EQ(rd32(entry::render_state_block + 116), 2u);

    const u32 inst = OBJ;
    set(inst, fxbase::flags, (u16)fxbase::LAYER2);
    entry::fxlayer_write_pos.set(0);
    basic(1, 0x5, inst);
    expect_near3(pos_of(0), {100, 1, 3}, "view 0 relative");
    expect_near3(pos_of(6), {0, 201, 3}, "view 2 relative");
}

// A set colour hook word is called through the dispatcher, by both generators: the routine it
// names may change the colour, and a word that names none stops the run with a fatal that names
// it.
TEST_F(ParticleQuadsTest, ColourHookIsCalledWheneverItIsSet) {
    constexpr u32 HOOK = 0x09160000u;
    static u32 seen_k;
    register_double(HOOK, [](CpuContext& c, u32) {
        seen_k = c.a2();
        wrf(c.a3(), 0.0f);  // no red
    });
    particle(0, {0, 0, 0});
    particle(1, {0, 0, 0});
    const std::function<void(u32)> generators[] = {[&](u32 n) { basic(n); }, [&](u32 n) { ext(n); }};
    for (u32 g = 0; g < 2; ++g) {
        SCOPED_TRACE(g == 0 ? "basic" : "extended");
        seen_k = 0;
        entry::fxgen_colour_hook.set(HOOK);
        entry::fxlayer_write_pos.set(0);
        generators[g](2);
        EXPECT_EQ(seen_k, 1u);
        EXPECT_EQ(colour_of(6), 0xFFFFFF00u);
        entry::fxgen_colour_hook.set(0);
        entry::fxlayer_write_pos.set(0);
        generators[g](1);
        EXPECT_EQ(colour_of(0), 0xFFFFFFFFu) << "no hook: the sampled colour";
        entry::fxgen_colour_hook.set(HOOK + 0x100);
        entry::fxlayer_write_pos.set(0);
        EXPECT_NE(fatal_message_of([&] { generators[g](1); }).find("Jump to unknown address 09160100"),
                  std::string::npos);
    }
}

// The basic generator's continuation points are fatal and write nothing.
TEST_F(ParticleQuadsTest, InnerLabelsAreFatal) {
    using L = fxgen_particles_basic_label;
    particle(0, {0, 0, 0});
    entry::fxlayer_write_pos.set(0);
    for (const u32 label : {(u32)L::at_0895700C, (u32)L::at_08957160}) {
        char want[64];
        std::snprintf(want, sizeof want, "region %08X entered at unknown label %08X", entry::fxgen_particles_basic.addr, label);
        EXPECT_EQ(fatal_message_of([&] { call_at(label, {1u, fxl_test::PARTS, 1u, fxl_test::DEF}); }), want);
    }
    EXPECT_EQ(entry::fxlayer_write_pos.get(), 0u);
}
}  // namespace

}  // namespace
}  // namespace effects_particle_quads_unit_test
