// Screen fade, weather colour, the noise tables and the full-screen overlay quad: the fade's
// alpha over time for both directions, the colour quantising, the noise's values and slopes, and
// the quad's record as the 2D draw receives it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/platform/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/guest_fixture.h"

namespace effects_screen_fade_unit_test {
namespace {

namespace {
// What one draw leaves to compare. The texture is signed because the record holds -1 in the fade's
// case, and w and h are worked out from the corners, not read from a size field.
struct QuadCall {
    u32 colour, mode;
    i32 texture;
    float w, h;
};
// The two areas lie 0x10000 apart, the same figure the list is opened with, so a longer list needs
// the matrices moved.
constexpr u32 LIST = 0x09500000u, MATRICES = 0x09510000u;

// The quad is drawn by the real 2D sprite draw into an open display list.
class ScreenFadeTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        render_test::mode_case_tables_put();
        // The list is open before the matrix setup runs and is opened again after it, so each test
        // starts with an empty list and can count the draws from zero.
        open_list(LIST, 0x10000);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        gcall<entry::matlib_update>(ctx);
        open_list(LIST, 0x10000);
        // The fade reads these values from guest memory, so they must be in place before the first
        // frame. The half rounds to nearest: a quarter of 255 is 63.75, and 64.25 cut down gives
        // the 64 expected below.
        entry::fade_full_fraction.set(1.0f);
        entry::fade_round_half.set(0.5f);
        entry::screen_height.set(272);
        entry::screen_width.set(480);
    }
    u32 alpha() { return entry::fade_colour.get() >> 24; }
    // One entry per draw in the display list, with the quad's record as it was drawn (its size
    // the far corner of its rectangle).
    std::vector<QuadCall> quads() {
        std::vector<QuadCall> out;
        // The draws share this single record, so after several draws each entry returned shows the
        // latest colour and size; only the number of entries tells the draws apart.
        const u32 q = entry::backdrop_quad;
        float w = 0.0f, h = 0.0f;
        for (u32 k = 0; k < 4; ++k) {
            w = std::max(w, rdf(q + spr::X + 4 * k));
            h = std::max(h, rdf(q + spr::Y + 4 * k));
        }
        // The list is not reopened between draws inside a test, so the count runs on from the
        // first draw.
        for (const GeWord& word : written(LIST))
            if (word.op == 0x04) out.push_back({get(q, spr::first_colour), get(q, spr::draw_mode), get(q, spr::texture), w, h});
        return out;
    }
    // The step is stored before the update because the fade takes its time from that word, not
    // from an argument.
    void frame(float dt) {
        entry::game_delta.set(dt);
        gcall<entry::screen_overlay_update>(ctx);
    }
};

// Mode 1 starts at alpha 0 and climbs to the alpha of the given colour. Of 2 seconds, 0.5 gives
// 64, 1.0 gives 127.5 rounded to 128, and 2.0 gives 255. The fourth step runs a second past the
// end and must neither wrap the alpha nor take the remaining time below 0.
TEST_F(ScreenFadeTest, FadeToColourRisesWithTimeAndHoldsAtFull) {
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF000000u, 2.0f);
    EXPECT_EQ(alpha(), 0u);
    const struct {
        float dt;
        u32 alpha;
    } steps[] = {{0.5f, 64u}, {0.5f, 128u}, {1.0f, 255u}, {1.0f, 255u}};
    for (const auto& s : steps) {
        frame(s.dt);
        EXPECT_EQ(alpha(), s.alpha);
    }
    // A finished rise stays in mode 1, so the full colour keeps covering the screen until
    // something cancels it.
    EXPECT_EQ(entry::fade_mode.get(), 1u);
    EXPECT_EQ(entry::fade_remaining.get(), 0.0f);
}

// Mode 2 starts at the colour's own alpha and falls: 0x80 halves to 0x40 at half time, with the
// lower three bytes untouched. Reaching the end sets mode 0, and it is the mode, not the alpha,
// that stops the drawing: the second draw adds no quad although the colour left is still 0x40.
TEST_F(ScreenFadeTest, FadeBackEndsAndStopsDrawing) {
    gcall<entry::screen_fade_start>(ctx, 2u, 0x80102030u, 1.0f);
    EXPECT_EQ(entry::fade_colour.get(), 0x80102030u);
    frame(0.5f);
    EXPECT_EQ(entry::fade_colour.get(), 0x40102030u);
    gcall<entry::screen_fade_draw>(ctx);
    ASSERT_EQ(quads().size(), 1u);
    frame(0.5f);
    EXPECT_EQ(entry::fade_mode.get(), 0u);
    EXPECT_EQ(entry::fade_colour.get(), 0x40102030u);  // the last colour stays
    gcall<entry::screen_fade_draw>(ctx);
    EXPECT_EQ(quads().size(), 1u);
}

// A duration of 0 leaves nothing to divide by, yet one update, even with a step of 0, must land on
// the end state of either direction.
TEST_F(ScreenFadeTest, ZeroDurationJumpsToTheEnd) {
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF0000FFu, 0.0f);
    frame(0.0f);
    EXPECT_EQ(entry::fade_colour.get(), 0xFF0000FFu);
    gcall<entry::screen_fade_start>(ctx, 2u, 0xFF0000FFu, 0.0f);
    frame(0.0f);
    EXPECT_EQ(entry::fade_mode.get(), 0u);
}

// Drawn before any update, the fade still has alpha 0. The quad goes out all the same, since a
// running mode is enough.
TEST_F(ScreenFadeTest, TransparentFadeStillDrawsTheFullScreenQuad) {
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF203040u, 2.0f);
    gcall<entry::screen_fade_draw>(ctx);
    const std::vector<QuadCall> drawn = quads();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].colour, 0x00203040u);
    EXPECT_EQ(drawn[0].mode, 1u);
    EXPECT_EQ(drawn[0].texture, -1);
    EXPECT_EQ(drawn[0].w, 480.0f);
    EXPECT_EQ(drawn[0].h, 272.0f);
}

TEST_F(ScreenFadeTest, ResetCancelsTheFadeAndSetsTheEnvironmentWords) {
    // The word is the bit pattern of 1.0f, compared as an integer so that the copy into the four
    // words is checked bit for bit.
    entry::overlay_env_value.set(0x3F800000u);
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF000000u, 1.0f);
    gcall<entry::screen_overlay_reset>(ctx);
    EXPECT_EQ(entry::fade_mode.get(), 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(entry::overlay_env_words + 4 * i), 0x3F800000u);
}

// Each channel becomes a byte and then a float again: 0.5 x 255 + 0.5 is 128, so 128/255 comes
// back, not 0.5. Red sits above green in the packed word and nothing is clamped, so a green of 256
// carries into red as 1 and leaves green 0.
TEST_F(ScreenFadeTest, WeatherColourIsQuantisedAndScaledBack) {
    entry::weather_to_byte.set(255.0f);
    entry::weather_round_half.set(0.5f);
    entry::weather_from_byte.set(1.0f / 255.0f);
    const u32 rgba = 0x09F00000u;
    const struct {
        float in[4];
        float r, g, b;
    } cases[] = {{{1.0f, 0.5f, 0.0f, 1.0f}, 255.0f, 128.0f, 0.0f},
                 // a channel past 255 spills into the next byte up
                 {{0.0f, 256.0f / 255.0f, 0.0f, 0.0f}, 1.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        for (u32 i = 0; i < 4; ++i) wrf(rgba + 4 * i, c.in[i]);
        gcall<entry::weather_set_colour>(ctx, rgba);
        EXPECT_FLOAT_EQ(rdf(entry::weather_colour), c.r / 255.0f);
        EXPECT_FLOAT_EQ(rdf(entry::weather_colour + 4), c.g / 255.0f);
        EXPECT_FLOAT_EQ(rdf(entry::weather_colour + 8), c.b / 255.0f);
    }
    gcall<entry::weather_set_level>(ctx, 0.75f);
    EXPECT_EQ(entry::weather_level.get(), 0.75f);
}

class NoiseTest : public ScreenFadeTest {
protected:
    void SetUp() override {
        ScreenFadeTest::SetUp();
        // Low and scale spread the generator's draws from -1 upwards: a draw of 0x80000000 lands
        // on 0. Candidates whose squared length is outside 0.01 to 1 are refused, which keeps
        // near-zero vectors out of the normalising.
        entry::noise_cand_low.set(-1.0f);
        entry::noise_cand_scale.set(1.0f / 2147483648.0f);
        entry::noise_len_max.set(1.0f);
        entry::noise_len_sq_min.set(0.01f);
        entry::noise_offset_1d.set(0.0f);
        const float c[] = {1.0f, 9.0f, 8.0f, 6.0f, 15.0f, 3.0f};
        const GuestVar<float> vars[] = {entry::noise1_c1, entry::noise1_c9, entry::noise1_c8,
                                        entry::noise1_c6, entry::noise1_c15, entry::noise1_c3};
        for (u32 i = 0; i < 6; ++i) vars[i].set(c[i]);
        // A fixed seed makes the shuffle and the gradients the same in every run.
        wr32(entry::rng_main, 0x1234567u);
        wr32(entry::rng_main + 4, 0x89ABCDEu);
    }
    // Slope is a guest address to write to; 0 asks for the value alone.
    float noise(float x, u32 slope = 0) { return gcall_f<entry::noise_1d>(ctx, slope, x); }
};

TEST_F(NoiseTest, TablesAreAShuffledPermutationOfUnitGradientsRepeated) {
    gcall<entry::noise_init>(ctx);
    std::vector<bool> seen(16, false);
    // Sixteen entries below 16 with all sixteen values seen can hold no duplicate, which proves a
    // permutation.
    for (u32 i = 0; i < 16; ++i) {
        const u32 p = rd32(entry::noise_perm + 4 * i);
        ASSERT_LT(p, 16u);
        seen[p] = true;
        const u32 g = entry::noise_grad + 12 * i;
        EXPECT_NEAR(rdf(g) * rdf(g) + rdf(g + 4) * rdf(g + 4) + rdf(g + 8) * rdf(g + 8), 1.0f, 1e-5f);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
    // Both tables hold 34 entries, the first 16 and 18 repeats, so an index slightly past 15 needs
    // no wrapping. The last two repeat the repeat: entry 32 equals entry 16, which equals entry 0.
    for (u32 k = 0; k < 18; ++k) {
        EXPECT_EQ(rd32(entry::noise_perm + 4 * (16 + k)), rd32(entry::noise_perm + 4 * k));
        for (u32 w = 0; w < 12; w += 4)
            EXPECT_EQ(rd32(entry::noise_grad + 12 * (16 + k) + w), rd32(entry::noise_grad + 12 * k + w));
    }
    // A second init keeps the tables and leaves the generator alone.
    const u32 a = rd32(entry::rng_main), b = rd32(entry::rng_main + 4), p0 = rd32(entry::noise_perm);
    gcall<entry::noise_init>(ctx);
    EXPECT_EQ(rd32(entry::rng_main), a);
    EXPECT_EQ(rd32(entry::rng_main + 4), b);
    EXPECT_EQ(rd32(entry::noise_perm), p0);
}

TEST_F(NoiseTest, UnreachableGradientLengthEndsWithAFixedVector) {
    // This must be set before the init, as a later init keeps the tables it finds. Candidates
    // within -1 to 1 reach a squared length of 3 at most, so the search has to give up by itself
    // instead of looping forever.
    entry::noise_len_sq_min.set(100.0f);  // above the largest accepted length: nothing qualifies
    gcall<entry::noise_init>(ctx);
    EXPECT_EQ(rdf(entry::noise_grad), 1.0f);
    EXPECT_EQ(rdf(entry::noise_grad + 4), 0.0f);
    EXPECT_EQ(entry::noise_ready.get(), 1u);
}

TEST_F(NoiseTest, OneDimensionalNoiseIsZeroOnTheLatticeWithTheGradientAsSlope) {
    gcall<entry::noise_init>(ctx);
    const u32 slope = 0x09F00100u;
    for (float x : {0.0f, 3.0f, 17.0f}) {
        EXPECT_EQ(noise(x, slope), 0.0f);
        // The lattice wraps every 16 units: 17 uses cell 1. The gradient is found through the
        // permutation, and its first component is the slope.
        const u32 b = (u32)x & 15u;
        EXPECT_EQ(rdf(slope), rdf(entry::noise_grad + 12 * rd32(entry::noise_perm + 4 * b)));
    }
    // The written slope matches the curve's finite differences.
    for (float x : {0.2f, 1.55f, 7.9f}) {
        // The slope is written here first; the two calls below pass no address and so leave it as
        // it is for the comparison.
        noise(x, slope);
        const float h = 1e-3f;
        EXPECT_NEAR(rdf(slope), (noise(x + h) - noise(x - h)) / (2.0f * h), 2e-3f) << x;
    }
}
}  // namespace

// The inner labels of the fade and weather-colour routines are join points whose registers are
// not known: entered from outside, each stops with a fatal that names the routine and the label,
// and nothing of the fade or the colour changes on the way.
TEST_F(ScreenFadeTest, InnerLabelsAreFatalAndChangeNothing) {
    // A fade a quarter of the way through gives the mode and colour values that stray work by a
    // label would disturb.
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF102030u, 2.0f);
    frame(0.5f);
    const u32 mode = entry::fade_mode.get(), colour = entry::fade_colour.get(), weather = rd32(entry::weather_colour);
    using S = screen_fade_start_label;
    using U = screen_fade_update_label;
    using D = screen_fade_draw_label;
    using W = weather_set_colour_label;
    // The label is what gets called; the region's address serves only to build the expected
    // message.
    const std::pair<u32, u32> labels[] = {
        {entry::screen_fade_start, (u32)S::at_0892A0AC},  {entry::screen_fade_update, (u32)U::at_0892A26C},
        {entry::screen_fade_update, (u32)U::at_0892A2BC}, {entry::screen_fade_update, (u32)U::at_0892A2EC},
        {entry::screen_fade_update, (u32)U::at_0892A308}, {entry::screen_fade_draw, (u32)D::at_0892A19C},
        {entry::weather_set_colour, (u32)W::at_0892A448}, {entry::weather_set_colour, (u32)W::at_0892A550},
    };
    for (const auto& [region, label] : labels) {
        char want[64];
        std::snprintf(want, sizeof want, "region %08X entered at unknown label %08X", region, label);
        try {
            // Mode 2 and opaque white differ from the running fade, so a start that took them as
            // arguments would show in the words checked at the end.
            call_at(label, {2u, 0xFFFFFFFFu});
            ADD_FAILURE() << "label " << std::hex << label << " returned";
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), want);
        }
    }
    EXPECT_EQ(entry::fade_mode.get(), mode);
    EXPECT_EQ(entry::fade_colour.get(), colour);
    EXPECT_EQ(rd32(entry::weather_colour), weather);
    EXPECT_TRUE(quads().empty());
}

}  // namespace
}  // namespace effects_screen_fade_unit_test
