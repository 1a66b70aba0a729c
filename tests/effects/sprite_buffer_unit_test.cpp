// The sprite vertex buffer: its render state, the per-frame rewind, one draw per texture run,
// dropping sprites past 256 a frame, and the corners and colours it writes.
#include <algorithm>
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/entries.h"
#include "runtime/core/hle.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/stub_table.h"

namespace effects_sprite_buffer_unit_test {
namespace {

namespace {
using services_test::note;
using Calls = std::vector<std::string>;
std::string n(u32 v) { return std::to_string((i32)v); }
std::string x(u32 v) { return services_test::hex(v); }

constexpr u32 REC = services_test::SCRATCH + 0x2000;
constexpr u32 V = 20;  // bytes per vertex

void note_call(const char* what, CpuContext& c, int args) {
    std::string s = what;
    if (args >= 1) s += " " + n(c.a0());
    if (args >= 2) s += " " + n(c.a1());
    note(s);
}
}  // namespace

class SpriteBufferTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceKernelDcacheWritebackRange");
        install_stubs(rows);
        hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
            note("writeback " + x(c.a0()) + " " + n(c.a1()));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        stand_in(entry::gelib_disable, [](CpuContext& c, u32) { note_call("disable", c, 1); });
        stand_in(entry::matlib_draw_array, [](CpuContext& c, u32) {
            note("draw " + n(c.a0()) + " " + x(c.a1()) + " " + n(c.a2()) + " " + n(c.a3()) + " " + x(c.t0()));
        });
        register_double(entry::gfx_set_fragment_double.addr, [](CpuContext& c, u32) { note_call("fragment", c, 1); });
        register_double(entry::gfx_set_cull_mode.addr, [](CpuContext& c, u32) { note_call("cull", c, 2); });
        register_double(entry::gfx_set_depth_test.addr, [](CpuContext& c, u32) { note_call("depth test", c, 2); });
        register_double(entry::gfx_set_depth_write.addr, [](CpuContext& c, u32) { note_call("depth write", c, 2); });
        register_double(entry::gfx_set_draw_mode.addr, [](CpuContext& c, u32) { note_call("draw mode", c, 2); });
        register_double(entry::gfx_set_alpha_test.addr, [](CpuContext& c, u32) { note_call("alpha test", c, 2); });
        register_double(entry::gfx_set_light_count.addr, [](CpuContext& c, u32) { note_call("lights", c, 1); });
        register_double(entry::gfx_set_lighting.addr, [](CpuContext& c, u32) { note_call("lighting", c, 1); });
        register_double(entry::gfx_set_render_mode.addr, [](CpuContext& c, u32) { note_call("render mode", c, 2); });
        register_double(entry::gfx_bind_texture.addr, [](CpuContext& c, u32) { note_call("bind", c, 1); });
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
    }
    void begin() { gcall<entry::sprite_buffer_begin>(ctx); }
    void add(i32 texture = 1) {
        set(REC, sprec::texture, texture);
        gcall<entry::sprite_buffer_add>(ctx, REC, 1u);
    }
    void end() { gcall<entry::sprite_buffer_end>(ctx); }
    // The notes from draws only.
    Calls draws() const {
        Calls out;
        for (const std::string& s : calls())
            if (s.rfind("draw 6 ", 0) == 0 || s.rfind("bind", 0) == 0) out.push_back(s);
        return out;
    }
    static std::string draw_at(u32 first, u32 count) {
        return "draw 6 19D " + std::to_string(count) + " 0 " + x(entry::sprite_vertices + V * first);
    }
    void prime_state(bool sprite_like) {
        const u32 rs = entry::render_state_block;
        set(rs, rsb::cull_mode, sprite_like ? 0 : 2);
        set(rs, rsb::depth_test, sprite_like ? 1 : 0);
        set(rs, rsb::depth_write, sprite_like ? 0 : 1);
        set(rs, rsb::draw_mode, sprite_like ? 5 : 1);
        set(rs, rsb::alpha_test, 1);
        set(rs, rsb::alpha_tag, sprite_like ? 10 : 3);
    }
};

TEST_F(SpriteBufferTest, BeginSetsOnlyTheStateThatDiffers) {
    prime_state(true);
    set(entry::fog_settings, fog::on, u8{0});
    begin();
    EXPECT_EQ(calls(), (Calls{"fragment 0", "lights 0", "lighting 0", "render mode 2 -1"}));
    services_test::g_calls.clear();
    prime_state(false);
    set(entry::fog_settings, fog::on, u8{1});
    begin();
    const std::string rs = n(entry::render_state_block);
    EXPECT_EQ(calls(), (Calls{"disable 7", "fragment 0", "cull " + rs + " 0", "depth test " + rs + " 1", "depth write " + rs + " 0",
                              "draw mode " + rs + " 5", "alpha test " + rs + " 1", "lights 0", "lighting 0", "render mode 2 -1"}));
    EXPECT_EQ(get(entry::render_state_block, rsb::alpha_tag), 10);
    EXPECT_EQ(entry::sprite_buffer_texture.get(), -1);
}

TEST_F(SpriteBufferTest, FullBufferDropsTheRestOfTheFrame) {
    begin();
    for (int i = 0; i < 300; ++i) add();
    end();
    EXPECT_EQ(entry::sprite_buffer_count.get(), 512u);
    EXPECT_EQ(draws(), (Calls{"bind 1", draw_at(0, 512)}));
    services_test::g_calls.clear();
    begin();  // a later pass of the same frame
    add();
    end();
    EXPECT_EQ(draws(), Calls{}) << "nothing new fits";
    services_test::g_calls.clear();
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
    services_test::g_calls.clear();
    begin();
    add(1);
    add(1);
    end();
    EXPECT_EQ(draws(), (Calls{"bind 1", draw_at(6, 4)})) << "the texture is forgotten at every begin";
    EXPECT_TRUE(std::find(calls().begin(), calls().end(), "writeback " + x(entry::sprite_vertices + 6 * V) + " 80") != calls().end());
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
