// Effect lights: the single light that follows the instance, the per-particle lights that
// follow the live particles of the selected emitters, the pool running dry, the release order,
// and the slot array that never overflows when emitters hold more than their caps.
#include "game/render/lighting/lighting.h"
#include "tests/effects/effect_run_fixture.h"

namespace effects_effect_lights_unit_test {

namespace {
using namespace fxrun_test;
using Calls = std::vector<std::string>;

class EffectLightsTest : public EffectRunFixture {
protected:
    // Live particles of emitter i, particle p at (100 i + p, 0, 0) with age p / 10.
    void live(u32 i, u32 n) {
        const u32 e = emitter_at(i);
        set(e, emitter::count, n);
        for (u32 p = 0; p < n; ++p) {
            const u32 at = get(e, emitter::particles) + particle::size * p;
            wrf(at + particle::position, (float)(100 * i + p));
            set(at, particle::age, (float)p / 10.0f);
        }
    }
    void prepare() { gcall<entry::effect_lights_prepare>(ctx, INST, fx_light_capacity(INST)); }
    void update() { gcall<entry::effect_lights_update>(ctx, INST); }
    u32 slot(u32 s) const { return rd32(get(INST, fxinst::lights) + 4 * s); }
    u32 used() const { return get(INST, fxinst::light_count); }
};

TEST_F(EffectLightsTest, SingleLightFollowsTheAgeAndIsTakenOnce) {
    def_flags(fxrun::LIGHTS);
    // Colour blends (0, 0, 0) -> (1, 2, 4) over age 0 .. 1; intensity 8 -> 16.
    const u32 colour = DEF + fxdef::light_colour, inten = DEF + fxdef::light_intensity;
    set(colour, sampled::count, 2u);
    set(colour, sampled::values, COLOURS);
    set(colour, sampled::t1, 1.0f);
    const float c[8] = {0, 0, 0, 0, 1, 2, 4, 0};
    for (u32 k = 0; k < 8; ++k) wrf(COLOURS + 4 * k, c[k]);
    set(inten, sampled::count, 2u);
    set(inten, sampled::values, INTENSITY);
    set(inten, sampled::t1, 1.0f);
    wrf(INTENSITY, 8.0f);
    wrf(INTENSITY + 4, 16.0f);
    wrf(INST + fxinst::position, 5.0f);
    set(INST, fxinst::age, 0.5f);
    prepare();
    prepare();  // a restart keeps the light it holds
    update();
    // One light taken from the pool, the first handle.
    EXPECT_EQ(light_dispenser(), lights_taken(1));
    EXPECT_EQ(used(), 1u);
    const u32 l = light(0);
    ASSERT_NE(l, 0u);
    EXPECT_EQ(slot(0), l);
    EXPECT_EQ(get(l, light_elem::flags), light_elem::ACTIVE);
    EXPECT_EQ(get(l, light_elem::handle), 0);
    EXPECT_EQ(get(l, light_elem::red), 0.5f);
    EXPECT_EQ(get(l, light_elem::green), 1.0f);
    EXPECT_EQ(get(l, light_elem::blue), 2.0f);
    EXPECT_EQ(get(l, light_elem::range), 12.0f);
    EXPECT_EQ(get(l, light_elem::x), 5.0f);

    // Tables without entries give zeros and are not read (their value words point nowhere).
    set(colour, sampled::count, 0u);
    set(colour, sampled::values, 0xFFFFFFF0u);
    set(inten, sampled::count, 0u);
    update();
    EXPECT_EQ(get(l, light_elem::red), 0.0f);
    EXPECT_EQ(get(l, light_elem::range), 0.0f);
}

TEST_F(EffectLightsTest, PerParticleLightsFollowLiveParticlesAndGiveBackTheRest) {
    def_flags(fxrun::LIGHTS | fxrun::LIGHT_PER_PARTICLE);
    set_elements(2);  // caps 4 + 4: eight slots
    prepare();
    live(0, 4);
    live(1, 4);
    update();
    ASSERT_EQ(used(), 8u);
    ASSERT_EQ(light_dispenser(), lights_taken(8));
    live(0, 3);
    live(1, 2);
    update();
    EXPECT_EQ(used(), 5u);
    // Handles 5, 6 and 7 went back in that order: giving 5 back first moved 7 into its place.
    std::vector<i32> back = lights_taken(5);
    back[5] = 7, back[7] = 5;
    EXPECT_EQ(light_dispenser(), back);
    for (u32 s = 5; s < 8; ++s) EXPECT_EQ(slot(s), 0u);
    // Slot 3 lights emitter 1's first particle.
    EXPECT_EQ(get(slot(3), light_elem::x), 100.0f);

    // Selecting element 1 lights only its particles.
    set(DEF, fxdef::selected, 1);
    update();
    EXPECT_EQ(used(), 2u);
    EXPECT_EQ(get(slot(0), light_elem::x), 100.0f);
    EXPECT_EQ(get(slot(1), light_elem::x), 101.0f);
}

TEST_F(EffectLightsTest, DryPoolStopsTheSlotIndex) {
    def_flags(fxrun::LIGHTS | fxrun::LIGHT_PER_PARTICLE);
    set_elements(1);
    prepare();
    live(0, 2);
    update();
    ASSERT_EQ(used(), 2u);
    // The pool hands out nothing more (dynamic lights switched off): the two further particles
    // get no light and the slots after the lit ones stay empty.
    entry::dynamic_lights_enabled.set(0);
    live(0, 4);
    update();
    EXPECT_EQ(used(), 2u);
    EXPECT_EQ(light_dispenser(), lights_taken(2));
    EXPECT_EQ(slot(0), light(0));
    EXPECT_EQ(slot(1), light(1));
    EXPECT_EQ(slot(2), 0u);
    EXPECT_EQ(get(light(1), light_elem::x), 1.0f);
}

TEST_F(EffectLightsTest, SlotArrayBoundsHoldWhenCapsAreExceededOrWrap) {
    def_flags(fxrun::LIGHTS | fxrun::LIGHT_PER_PARTICLE);
    set_elements(1);
    // A volume-scaled cap lets the emitter hold 6 particles with a cap of 4: four lights only.
    prepare();
    live(0, 6);
    update();
    EXPECT_EQ(used(), 4u);
    gcall<entry::effect_lights_release>(ctx, INST);

    // Caps that sum to 2^32 in 32 bits would give an empty array; the particles still get lights.
    set_elements(2);
    set(EDEFS, emitdef::max_count, 0x80000000u);
    set(EDEFS + EDEF_SIZE, emitdef::max_count, 0x80000000u);
    prepare();
    live(0, 3);
    update();
    EXPECT_EQ(used(), 3u);
    EXPECT_EQ(get(slot(2), light_elem::x), 2.0f);
}

TEST_F(EffectLightsTest, ReleaseGivesLightsBackLastFirstAndFreesTheArray) {
    const size_t start = live_blocks();
    gcall<entry::effect_lights_release>(ctx, INST);  // never lit: nothing happens
    EXPECT_EQ(live_blocks(), start);
    EXPECT_EQ(get(entry::light_pool.get(), lpool::first_range), 0u);
    def_flags(fxrun::LIGHTS | fxrun::LIGHT_PER_PARTICLE);
    set_elements(1);
    prepare();
    live(0, 3);
    update();
    ASSERT_EQ(light_dispenser(), lights_taken(3));
    const size_t blocks = live_blocks();
    gcall<entry::effect_lights_release>(ctx, INST);
    // Last first: each handle given back was the last one out, so the values keep their order
    // (first first would have left 2, 1, 0 at the front).
    EXPECT_EQ(light_dispenser(), lights_taken(0));
    EXPECT_EQ(get(INST, fxinst::lights), 0u);
    EXPECT_EQ(used(), 0u);
    EXPECT_EQ(live_blocks(), blocks - 1);
}

TEST_F(EffectLightsTest, StartTakesLightsUnlessTheCreatorKeepsThemOff) {
    def_flags(fxrun::LIGHTS);
    set(INST, fxbase::flags, fxrun::NO_LIGHTS);
    gcall<entry::effect_start>(ctx, INST);
    EXPECT_EQ(get(INST, fxinst::lights), 0u);
    set(INST, fxbase::flags, (u16)0);
    gcall<entry::effect_start>(ctx, INST);
    EXPECT_EQ(used(), 1u);
    EXPECT_EQ(slot(0), light(0));
    EXPECT_EQ(light_dispenser(), lights_taken(1));
    // The end gives it back.
    gcall<entry::effect_end>(ctx, INST);
    EXPECT_EQ(get(INST, fxinst::lights), 0u);
    EXPECT_EQ(light_dispenser(), lights_taken(0));
    EXPECT_EQ(gcall<entry::handle_pool_lookup>(ctx, 0), 0u);
}
}  // namespace

}  // namespace effects_effect_lights_unit_test
