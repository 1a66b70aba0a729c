// Test support for the on-screen console: doubles for the text and sprite services that record
// what is drawn, and a 480 x 272 screen. The text view's class table is the one the start-up
// step fills.
#pragma once
#include <string>
#include <vector>
#include "game/console/input/input.h"
#include "game/engine/input_state.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "tests/console/console_fixture.h"

namespace view_test {
struct Drawn {
    u32 colour, flags;
    std::string text;
    float x, y;
};
inline std::vector<Drawn> g_drawn;
inline std::vector<std::string> g_gfx;  // sprite and render-mode calls, in order

constexpr float GLYPH = 8.0f;        // every character is this wide at scale 1
constexpr float LINE_HEIGHT = 10.0f;

inline void draw_text(CpuContext& ctx, u32) {
    g_drawn.push_back({ctx.a0(), ctx.a1(), console_test::narrow(console_test::units_at(ctx.a2())), ctx.getf(12),
                       ctx.getf(13)});
}
inline void glyph_width(CpuContext& ctx, u32) { ctx.setf(0, GLYPH * ctx.getf(12)); }
inline void line_height(CpuContext& ctx, u32) { ctx.setf(0, LINE_HEIGHT); }
inline void text_width(CpuContext& ctx, u32) {
    u32 n = (u32)console_test::units_at(ctx.a0()).size();
    if (ctx.a1() < n) n = ctx.a1();
    ctx.setf(0, GLYPH * ctx.getf(12) * (float)n);
}
inline void font_height(CpuContext& ctx, u32) { ctx.setf(0, rdf(ctx.a0())); }
inline void font_select(CpuContext& ctx, u32) { g_gfx.push_back("font " + std::to_string((i32)ctx.a0())); }
inline void set_rect(CpuContext& ctx, u32) {
    g_gfx.push_back("rect " + std::to_string((int)ctx.getf(14)) + "x" + std::to_string((int)ctx.getf(15)));
}
inline void set_uv(CpuContext& ctx, u32) {
    g_gfx.push_back("uv v=" + std::to_string(ctx.getf(13)) + " dv=" + std::to_string(ctx.getf(15)));
}
inline void sprite_draw(CpuContext& ctx, u32) {
    g_gfx.push_back("sprite texture " + std::to_string(rd32(ctx.a0() + 80)));
}
inline void reset_mode(CpuContext&, u32) { g_gfx.push_back("reset mode"); }
}  // namespace view_test

class ConsoleViewFixture : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        using namespace view_test;
        g_drawn.clear();
        g_gfx.clear();
        register_double(entry::text_draw_printf_wide.addr, draw_text);
        register_double(entry::glyph_advance_scaled.addr, glyph_width);
        register_double(entry::font_line_height.addr, line_height);
        register_double(entry::text_width.addr, view_test::text_width);
        register_double(entry::font_height.addr, view_test::font_height);
        register_double(entry::font_select.addr, view_test::font_select);
        register_double(entry::sprite2d_set_rect.addr, set_rect);
        register_double(entry::sprite2d_set_uv_rect.addr, set_uv);
        register_double(entry::sprite2d_draw.addr, sprite_draw);
        register_double(entry::gfx_reset_render_mode.addr, reset_mode);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        wr32(entry::font_table, 0);
        wr32(entry::font_table + 4, 0);
        entry::console_background_name.set(0);
    }

    // A view made as the console's start-up makes it, and kept as the console's view.
    static u32 make_view(CpuContext& ctx) {
        const u32 v = gcall<entry::console_view_create>(ctx);
        entry::console_view.set(v);
        return v;
    }
    // A view class that answers differently in one slot: the slot takes another built operation.
    static void override_slot(VOff off, const GuestEntry& op) {
        wr32(entry::console_text_view_vtable + off.bytes, guest_entry_address(op));
    }
    // Puts `n` lines "line 0", "line 1", ... into the ring.
    static void fill_ring(CpuContext& ctx, int n) {
        for (int i = 0; i < n; ++i) {
            const std::string s = "line " + std::to_string(i);
            console::show(ctx, std::u16string(s.begin(), s.end()));
        }
    }
    static std::string edit_text() { return console_test::narrow(console_test::units_at(entry::console_edit_line)); }
    static void set_edit(const std::string& s, i32 cursor) {
        for (u32 i = 0; i <= s.size(); ++i) wr16(entry::console_edit_line + 2 * i, i < s.size() ? (u8)s[i] : 0);
        entry::console_cursor.set(cursor);
    }
};
