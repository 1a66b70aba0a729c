// The on-screen debug lines: objects queue lines into the screen label list during a frame (the
// saved objects' debug marker owns the list and its add and clear); the frame drawing hands it
// here once per frame, and every queued line is drawn in order and the list emptied. The console
// gets a switch command and a flag variable over two bytes of this file that nothing else reads.
#include "game/engine/engine.h"
#include "game/console/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// One queued line, as the label list stores it.
namespace dline {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 12> line;
constexpr Field<u32, 16> colour;
constexpr Field<u32, 20> text;
constexpr u32 size = 24;
constexpr u32 CAPACITY = 128;
static_assert(fields_fit(size, x, y, line, colour, text));
}  // namespace dline
constexpr u32 NO_FORMATTING = 0;
}  // namespace

// a0 font slot: each queued line at its x, and its line number's worth of font lines below its y.
// An empty list leaves the render mode alone.
GUEST_FUNCTION(debug_text_draw, 0x0888DCF4) {
    const i32 count = (i32)entry::screen_label_count.get();
    if (count <= 0) return;
    gcall<entry::font_select>(ctx, ctx.a0());
    const float h = gcall_f<entry::font_line_height>(ctx);
    const float scale = entry::debug_lines_scale.get();
    const u32 n = (u32)count < dline::CAPACITY ? (u32)count : dline::CAPACITY;
    for (u32 i = 0; i < n; ++i) {
        const u32 l = entry::screen_labels + dline::size * i;
        ctx.setf(12, get(l, dline::x));
        ctx.setf(13, get(l, dline::y) + get(l, dline::line) * h);
        ctx.setf(14, scale);
        gcall<entry::text_draw_printf>(ctx, get(l, dline::colour), NO_FORMATTING, get(l, dline::text));
    }
    gcall<entry::gfx_reset_render_mode>(ctx);
    entry::screen_label_count.set(0u);
}

// The switch command: a0 value byte, a1 keep byte, a2 help byte; v0 1. Help prints its two
// lines and changes nothing; otherwise the value is taken unless kept, and the state is printed.
GUEST_ENTRY_RULE(overlay_switch_command, calls console_output console_output console_output)
GUEST_FUNCTION_ENTRY_UNKNOWN(overlay_switch_command) {
    const u8 value = (u8)ctx.a0(), keep = (u8)ctx.a1(), help = (u8)ctx.a2();
    if (help != 0) {
        gcall<entry::console_output>(ctx, entry::debug_overlay_help_line_a.get());
        gcall<entry::console_output>(ctx, entry::debug_overlay_help_line_b.get());
        ctx.v0() = 1;
        return;
    }
    if (keep == 0) entry::overlay_switch.set(value);
    const u32 state = entry::overlay_switch.get() != 0 ? entry::debug_overlay_on_text.get() : entry::debug_overlay_off_text.get();
    gcall<entry::console_output>(ctx, entry::debug_overlay_state_format.get(), state);
    ctx.v0() = 1;
}

// The console's start: the switch command and the flag variable, under their names of the image.
GUEST_ENTRY_RULE(text_zone_register_console, call console_init 5, call console_init -2, calls console_add_command_kind1 console_add_bool)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_register_console) {
    gcall<entry::console_add_command_kind1>(ctx, entry::debug_overlay_command_name.get(), guest_entry_address(entry::overlay_switch_command), 0u, 0u);
    gcall<entry::console_add_bool>(ctx, entry::debug_overlay_flag_name.get(), entry::overlay_console_flag.addr(), 0u, 0u);
}

// The file's colour constants, scaled by the image's factor.
GUEST_STATIC_INIT(text_zone_statics) {
    if (construct) store_scaled_colours(entry::text_zone_colours, entry::text_zone_colour_scale);
}
