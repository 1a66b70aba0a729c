// Test support for the on-screen console: a fixed-pitch font registered as the loader leaves one,
// everything drawn for real into an open display list (the background sprite read back with the
// sprite the real setters filled, the texts read back from the glyph sprites), and a 480 x 272
// screen. The text view's class table is the one the start-up step fills.
#pragma once
#include <string>
#include <vector>
#include "game/console/input/input.h"
#include "game/engine/input_state.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/text/drawn_text.h"

namespace view_test {
constexpr float GLYPH = drawn_text::PITCH;  // every character is this wide at scale 1
constexpr float LINE_HEIGHT = drawn_text::HEIGHT;
constexpr u32 FONT_AT = 0x09780000u;

// The display list the console's background sprite is drawn into (opened, not sent).
constexpr u32 LIST = 0x09500000u, LIST_BYTES = 0x10000u, MATRICES = 0x09510000u;
constexpr u32 MODE_BEFORE = 5;  // a render mode left in the cache before each draw

// What was drawn since the list was opened: for each sprite primitive in the list, the
// background sprite's rectangle and texture band as the real setters left them; then the
// render-mode reset, seen as the cache emptied after the draw set its own mode.
inline std::vector<std::string> gfx_drawn() {
    std::vector<std::string> out;
    const u32 s = entry::console_background_sprite;
    constexpr u32 XS = 0, YS = 16, VS = 48;  // the corners' x, y and v, four floats each
    for (const drawn_text::Prim& p : drawn_text::prims(LIST, entry::gelib_list_ptr.get())) {
        if (drawn_text::is_glyph(p)) continue;
        const float x0 = rdf(s + XS), x2 = rdf(s + XS + 8), y0 = rdf(s + YS), y2 = rdf(s + YS + 8);
        const float v0 = rdf(s + VS), v2 = rdf(s + VS + 8);
        out.push_back("rect " + std::to_string((int)(x2 - x0)) + "x" + std::to_string((int)(y2 - y0)));
        out.push_back("uv v=" + std::to_string(v0) + " dv=" + std::to_string(v2 - v0));
        out.push_back("sprite texture " + std::to_string(rd32(s + 80)));
    }
    if (entry::render_mode_cache.get() == 0) out.push_back("reset mode");
    return out;
}
// The texts drawn since the list was opened, in the order they were drawn.
inline std::vector<drawn_text::Run> drawn() { return drawn_text::runs(LIST, entry::gelib_list_ptr.get()); }
inline std::vector<std::string> drawn_texts() { return drawn_text::texts(drawn()); }
// A fresh list and a render mode in the cache, before a draw.
inline void gfx_clear(CpuContext& ctx) {
    gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
    entry::render_mode_cache.set(MODE_BEFORE);
}
}  // namespace view_test

class ConsoleViewFixture : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        using namespace view_test;
        // Everything is drawn for real into an open list.
        drawn_text::sprite_list_open(ctx, LIST, LIST_BYTES, MATRICES);
        gfx_clear(ctx);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        entry::console_background_name.set(0);
        drawn_text::text_start(ctx);
        wr32(entry::font_table, 0);
        wr32(entry::font_table + 4, 0);
        font_register(ctx);
    }
    // Registers the console's font in the first free slot.
    static void font_register(CpuContext& ctx) {
        ASSERT_EQ(gcall<entry::font_register>(ctx, drawn_text::font_build(view_test::FONT_AT)), 1u);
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
