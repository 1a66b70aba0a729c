// The sprite vertex buffer: its render state, the per-frame rewind, one draw per texture run,
// dropping sprites past 256 a frame, and the corners and colours it writes. The device's setters,
// the texture binds and the draws are the real ones, read back from the display list they write.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/textures.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace effects_sprite_buffer_unit_test {
namespace {

namespace {
using Calls = std::vector<std::string>;
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

constexpr u32 REC = 0x09200000u, TEXTURES = 0x09201000u, MATRICES = 0x09202000u, LIST = 0x09300000u;
constexpr u32 LIST_BYTES = 0x40000;
constexpr u32 V = 20;  // bytes per vertex
// Textures 1, 2 and 3 have two, one and three extra levels: each bind writes its own level bias.
constexpr std::tuple<u32, u8, u32> TEXTURE_LEVELS[] = {{1, 2, 0xE00002}, {2, 1, 0xF00002}, {3, 3, 0xD00002}};
}  // namespace

class SpriteBufferTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        render_test::mode_case_tables_put();
        for (const auto& [h, levels, bias] : TEXTURE_LEVELS) {
            const u32 rec = TEXTURES + texrec::size * h;
            guest_fill(rec, 0, texrec::size);
            set(rec, texrec::extra_levels, levels);
            set(rec, texrec::cache_handle, -1);
            put_word(entry::texture_table + 4 * h, rec);
        }
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        entry::current_texture.set(-2);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        entry::sprite_plain_brightness.set(1.0f);
        entry::sprite_fade_one.set(1.0f);
        entry::sprite_facing_base.set(0.5f);
        entry::sprite_facing_scale.set(0.5f);
        entry::sprite_fade_start.set(100.0f);
        entry::sprite_fade_rate.set(0.01f);
        entry::sprite_round_half.set(0.5f);
        for (u32 v = 0; v < 2; ++v) {
            const u32 r = render_ctx_record(v);
            guest_fill(r, 0, rctx::size);
            for (u32 i = 0; i < 3; ++i) wrf(r + rctx::rot(i, i), 1.0f);
        }
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        entry::frame_count.set(7);
        entry::sprite_buffer_frame.set(0);
        entry::sprite_buffer_count.set(0);
        entry::sprite_buffer_flushed.set(0);
        // A record 10 in front of the camera, texture 1, half size 2, colour (100, 50, 10).
        guest_fill(REC, 0, sprec::size);
        wrf(REC + 8, -10.0f);
        set(REC, sprec::half_size, 2.0f);
        set(REC, sprec::texture, 1);
        wrf(REC + sprec::COLOUR, 100.0f);
        wrf(REC + sprec::COLOUR + 4, 50.0f);
        wrf(REC + sprec::COLOUR + 8, 10.0f);
        open_list(LIST, LIST_BYTES);
    }
    void begin() { gcall<entry::sprite_buffer_begin>(ctx); }
    void add(i32 texture = 1) {
        set(REC, sprec::texture, texture);
        gcall<entry::sprite_buffer_add>(ctx, REC, 1u);
    }
    void end() { gcall<entry::sprite_buffer_end>(ctx); }
    // The binds and draws in the list written since it was opened: a bind is known by its texture's
    // level bias, a draw by its primitive word, with the vertex type and address before it.
    Calls draws() {
        Calls out;
        u32 vtype = 0, base = 0, addr = 0;
        for (const GeWord& w : written(LIST)) {
            if (w.op == 0x12) vtype = w.arg;
            if (w.op == 0x10) base = w.arg;
            if (w.op == 0x01) addr = (base << 8 & 0xFF000000u) | w.arg;
            if (w.op == 0xC8)
                for (const auto& [h, levels, bias] : TEXTURE_LEVELS)
                    if (w.arg == bias) out.push_back("bind " + std::to_string(h));
            if (w.op == 0x04) out.push_back("draw " + std::to_string(w.arg >> 16) + " " + hex(vtype) + " " + std::to_string(w.arg & 0xFFFF) + " " + hex(addr));
        }
        return out;
    }
    static std::string draw_at(u32 first, u32 count) {
        return "draw 6 0000019D " + std::to_string(count) + " " + hex(entry::sprite_vertices + V * first);
    }
    void prime_state(bool sprite_like) {
        const u32 rs = entry::render_state_block;
        set(rs, rsb::cull_mode, sprite_like ? 0 : 2);
        set(rs, rsb::depth_test, sprite_like ? 1 : 0);
        set(rs, rsb::depth_write, sprite_like ? 0 : 1);
        set(rs, rsb::draw_mode, sprite_like ? 5 : 1);
        set(rs, rsb::alpha_test, 1);
        set(rs, rsb::alpha_tag, sprite_like ? 10 : 3);
        set(rs, rsb::blend, 0);
    }
    // The device's own caches set against what the sprites want, so that each cached setter writes.
    void unsettle_caches() {
        entry::fragment_double_cache.set(1);
        entry::light_count_cache.set(1);
        entry::lighting_cache.set(1);
        entry::render_mode_cache.set(0);
        entry::color_material_cache.set(1);
    }
};

TEST_F(SpriteBufferTest, BeginSetsOnlyTheStateThatDiffers) {
    using render_test::disable_word;
    using render_test::enable_word;
    // What every begin writes when the device's caches hold something else: no lights (light 0 back to
    // its start-up set-up: type 2 at the origin), lighting off, and render mode 2 (no colour material,
    // an opaque black ambient material, white diffuse and specular). Fragment doubling has no GE word
    // here; only the device's cache shows it.
    const std::vector<GeWord> tail = {ge_decode(disable_word(ge_state::LIGHT0)), gw(0x5F, 2), gw(0x63, 0), gw(0x64, 0), gw(0x65, 0),
                                      ge_decode(disable_word(ge_state::LIGHTING)),
                                      gw(0x53, 0), gw(0x55, 0), gw(0x58, 0xFF), gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF)};
    const u32 rs = entry::render_state_block;
    prime_state(true);
    unsettle_caches();
    set(entry::fog_settings, fog::on, u8{0});
    begin();
    EXPECT_EQ(written(LIST), tail);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0u);
    EXPECT_EQ(entry::light_count_cache.get(), 0u);
    EXPECT_EQ(entry::lighting_cache.get(), 0u);
    EXPECT_EQ(entry::render_mode_cache.get(), 2);
    open_list(LIST, LIST_BYTES);
    prime_state(false);
    unsettle_caches();
    set(entry::fog_settings, fog::on, u8{1});
    begin();
    std::vector<GeWord> want = {
        ge_decode(disable_word(ge_state::FOG)),
        ge_decode(disable_word(ge_state::CULL_FACE)),
        ge_decode(enable_word(ge_state::DEPTH_TEST)), gw(0xE7, 1),                                   // depth test on, writes off
        ge_decode(enable_word(ge_state::BLEND)), gw(0xDB, 0xFF0406), gw(0xDF, 0xA2), gw(0xE0, 0), gw(0xE1, 0xFFFFFF),  // draw mode 5
        ge_decode(enable_word(ge_state::ALPHA_TEST))};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(written(LIST), want);
    EXPECT_EQ(get(rs, rsb::cull_mode), 0);
    EXPECT_EQ(get(rs, rsb::depth_test), 1u);
    EXPECT_EQ(get(rs, rsb::depth_write), 0u);
    EXPECT_EQ(get(rs, rsb::draw_mode), 5);
    EXPECT_EQ(get(rs, rsb::blend), 1u);
    EXPECT_EQ(get(rs, rsb::alpha_test), 1u);
    EXPECT_EQ(get(rs, rsb::alpha_tag), 10);
    EXPECT_EQ(entry::sprite_buffer_texture.get(), -1);
}

TEST_F(SpriteBufferTest, FullBufferDropsTheRestOfTheFrame) {
    begin();
    for (int i = 0; i < 300; ++i) add();
    end();
    EXPECT_EQ(entry::sprite_buffer_count.get(), 512u);
    EXPECT_EQ(draws(), (Calls{"bind 1", draw_at(0, 512)}));
    open_list(LIST, LIST_BYTES);
    begin();  // a later pass of the same frame
    add();
    end();
    EXPECT_EQ(draws(), Calls{}) << "nothing new fits";
    gcall<entry::gfx_bind_texture>(ctx, 3u);  // something else is drawn between the passes
    open_list(LIST, LIST_BYTES);
    entry::frame_count.set(8);
    begin();
    add();
    end();
    EXPECT_EQ(draws(), (Calls{"bind 1", draw_at(0, 2)})) << "a new frame starts at the front";
}

TEST_F(SpriteBufferTest, OneDrawPerTextureRunAndPassesContinueInTheFrame) {
    begin();
    add(1);
    add(2);
    add(1);
    end();
    EXPECT_EQ(draws(), (Calls{"bind 1", draw_at(0, 2), "bind 2", draw_at(2, 2), "bind 1", draw_at(4, 2)}));
    // Between the passes something else binds texture 3; the next pass binds its own texture again,
    // since the buffer forgets its texture at every begin.
    gcall<entry::gfx_bind_texture>(ctx, 3u);
    open_list(LIST, LIST_BYTES);
    render_test::g_sys.clear();
    begin();
    add(1);
    add(1);
    end();
    EXPECT_EQ(draws(), (Calls{"bind 1", draw_at(6, 4)})) << "the texture is forgotten at every begin";
    EXPECT_EQ(render_test::g_sys, (Calls{"writeback " + hex(entry::sprite_vertices + 6 * V) + " 50"}));
}

TEST_F(SpriteBufferTest, CornersAndViewZero) {
    entry::view_count.set(2);
    entry::view_index.set(1);
    entry::view_current.set(render_ctx_record(1));
    begin();
    add();
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
    EXPECT_EQ(entry::view_select_bit.get(), 1u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
    const u32 v0 = entry::sprite_vertices, v1 = v0 + V;
    EXPECT_EQ(rd8(v0), 0u);
    EXPECT_EQ(rd8(v0 + 1), 0u);
    EXPECT_EQ(rd8(v1), 128u);
    EXPECT_EQ(rd8(v1 + 1), 128u);
    EXPECT_EQ(rdf(v0 + 8), -2.0f);
    EXPECT_EQ(rdf(v0 + 12), -2.0f);
    EXPECT_EQ(rdf(v0 + 16), -10.0f);
    EXPECT_EQ(rdf(v1 + 8), 2.0f);
    EXPECT_EQ(rdf(v1 + 12), 2.0f);
    EXPECT_EQ(rdf(v1 + 16), -10.0f);
    EXPECT_EQ(rd32(v0 + 4), rd32(v1 + 4));
}

TEST_F(SpriteBufferTest, BrightnessFromFacingAndDistance) {
    struct Case {
        const char* what;
        u32 flags;
        float z;       // the sprite lies at (0, 0, z), the camera at the origin
        float nz;      // facing normal (0, 0, nz)
        float red;
        u32 colour;
    };
    const u32 F = sprec::FACING_FADE, N = sprec::NO_DISTANCE_LIMIT;
    const Case cases[] = {
        {"plain", N, -10.0f, 0.0f, 100.0f, 0xFF0A3264u},
        {"plain within the fade start", 0, -10.0f, 0.0f, 100.0f, 0xFF0A3264u},
        {"facing fade at the camera", F | N, 0.0f, 1.0f, 100.0f, 0xFF000000u},
        {"facing the camera", F | N, -10.0f, 1.0f, 100.0f, 0xFF0A3264u},
        {"facing away", F | N, -10.0f, -1.0f, 100.0f, 0xFF051932u},
        {"distance fade to half", 0, -150.0f, 0.0f, 100.0f, 0xFF051932u},
        {"red past a byte spills over", N, -10.0f, 0.0f, 300.0f, 0xFF0A3200u + 300u},
        {"negative red", N, -10.0f, 0.0f, -10.0f, 0xFF0A3200u - 10u},
    };
    for (const Case& c : cases) {
        entry::sprite_buffer_count.set(0);
        entry::sprite_buffer_flushed.set(0);
        begin();
        set(REC, sprec::flags, c.flags);
        wrf(REC + 8, c.z);
        wrf(REC + sprec::NORMAL + 8, c.nz);
        wrf(REC + sprec::COLOUR, c.red);
        add();
        EXPECT_EQ(rd32(entry::sprite_vertices + 4), c.colour) << c.what;
    }
}

}  // namespace
}  // namespace effects_sprite_buffer_unit_test
