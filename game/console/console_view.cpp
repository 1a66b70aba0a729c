// The console's text view: a panel that drops from the top of the screen over a background
// picture; its bottom row is the typed text behind the image's prompt with a flashing mark, and
// the stored output rows stack above that row. Its sizes, speeds, times and the prompt's texts are
// the image's data.
#include "game/console/console.h"
#include "game/libcxx/cxx_new.h"
#include "game/engine/entries.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 LINES_KEPT_AT_END = 14;  // scrolled to the newest end, this many lines stay in view
constexpr u32 TEXT_COLOUR = 0xFFFFFFFF;
constexpr u32 CURSOR_COLOUR = 0xFFEF2222;
constexpr u32 DRAW_FORMATTED = 0x1002;
constexpr u32 DRAW_LITERAL = 2;
constexpr u32 BACKGROUND_COLOUR = 0xC0FFFFFF;
constexpr u32 CREATED_COLOUR_B = 0xAA000000;
constexpr i32 IDMAP_SLOTS = 500;

u32 font_in_slot(i32 slot) { return slot == 0 || slot == 1 ? rd32(entry::font_table + 4 * (u32)slot) : 0; }

void resolve_font(CpuContext& ctx, u32 view) {
    if (get(view, ctview::font_slot) != -1) return;
    const u32 name = get(view, ctview::font_name);
    i32 slot = 0;
    if (name != 0) {
        slot = (i32)gcall<entry::font_find_by_name>(ctx, name);
        if (slot == -1) slot = 0;
    }
    set(view, ctview::font_slot, slot);
}

void construct(u32 view) {
    set(view, ctview::vtable, entry::console_text_view_vtable);
    set(view, ctview::open, 0);
    set(view, ctview::input_shown, 0);
    set(view, ctview::height, 0.0f);
    set(view, ctview::target, 0.0f);
    set(view, ctview::scroll, 0);
    set(view, ctview::margin, entry::console_view_margin.get());
    set(view, ctview::texture, ctview::TEXTURE_PENDING);
    set(view, ctview::background, BACKGROUND_COLOUR);
    set(view, ctview::font_slot, -1);
    set(view, ctview::font_name, 0);
    set(view, ctview::text_scale, entry::console_view_text_scale.get());
    set(view, ctview::cursor_off, entry::console_view_cursor_start_off.get());
    set(view, ctview::cursor_on, 0.0f);
}

// Acquires the background texture once; a texture that is missing or not loaded becomes -1.
void acquire_background(CpuContext& ctx, u32 view) {
    GuestFrame frame(ctx, 8);
    const u32 added = frame.at(0);
    wr8(added, 0);
    const i32 id = (i32)gcall<entry::idmap_acquire_by_name>(ctx, entry::console_background_name.get(),
                                                           (u32)entry::idmap_current_bank.get(), added);
    if (rd8(added) != 0) gcall<entry::idmap_flush_dirty>(ctx);
    const bool usable = id >= 0 && id < IDMAP_SLOTS && (i32)rd32(entry::idmap_owner_bank + 4 * (u32)id) > 0;
    if (usable) {
        set(view, ctview::texture, id);
        return;
    }
    if (id != -1) gcall<entry::idmap_release>(ctx, (u32)id);
    set(view, ctview::texture, ctview::TEXTURE_NONE);
}

void draw(CpuContext& ctx, u32 view) {
    const float height = get(view, ctview::height);
    if (height == 0.0f) return;
    if (get(view, ctview::texture) == ctview::TEXTURE_PENDING) acquire_background(ctx, view);

    const float screen_h = i32_to_f32(entry::screen_height.get());
    const u32 sprite = entry::console_background_sprite;
    set(sprite, sprite2d::colour, get(view, ctview::background));
    set(sprite, sprite2d::texture, get(view, ctview::texture));
    set(sprite, sprite2d::textured, 1);
    gcall<entry::sprite2d_set_rect>(ctx, sprite, 0.0f, 0.0f, i32_to_f32(entry::screen_width.get()), height);
    const float shown = screen_h > 0.0f ? height / screen_h : 0.0f;
    const float span = entry::console_view_texture_span.get();
    gcall<entry::sprite2d_set_uv_rect>(ctx, sprite, 0.0f, span - shown, span, shown);
    gcall<entry::sprite2d_draw>(ctx, sprite, 1u);
    gcall<entry::gfx_reset_render_mode>(ctx);

    u32 edit = 0, table = 0;
    i32 cursor = 0, oldest = 0, count = 0;
    {
        // The edit line and the ring as the console's input and output sides hand them out.
        GuestFrame got(ctx, 20);
        for (u32 i = 0; i < 20; i += 4) wr32(got.at(i), 0);
        gcall<entry::console_get_edit_line>(ctx, got.at(0), got.at(4));
        gcall<entry::console_get_lines>(ctx, got.at(8), got.at(12), got.at(16), 0u);
        edit = rd32(got.at(0));
        cursor = (i32)rd32(got.at(4));
        table = rd32(got.at(8));
        oldest = (i32)rd32(got.at(12)) & 63;
        count = (i32)rd32(got.at(16));
    }

    gcall<entry::console_view_resolve_font>(ctx, view);
    gcall<entry::font_select>(ctx, (u32)get(view, ctview::font_slot));
    const float scale = get(view, ctview::text_scale);
    const float space = gcall_f<entry::glyph_advance_scaled>(ctx, (u32)' ', scale);
    const float lh = scale * gcall_f<entry::font_line_height>(ctx);
    const float x = get(view, ctview::margin) * space;
    const float y = height - (entry::console_view_bottom_spacing.get() + lh);

    if (y + lh >= 0.0f) {
        const bool input = get(view, ctview::input_shown) != 0;
        if (input) {
            gcall<entry::text_draw_printf_wide>(ctx, TEXT_COLOUR, DRAW_FORMATTED, u32{entry::console_view_prompt_format}, edit, x, y,
                                                scale);
            if (get(view, ctview::cursor_on) != 0.0f) {
                const u32 prefix = entry::console_view_prompt_prefix, mark = entry::console_view_cursor_text;
                const float prefix_w = gcall_f<entry::text_width>(ctx, prefix, 0xFFFFFFFFu, scale);
                const float edit_w = gcall_f<entry::text_width>(ctx, edit, (u32)cursor, scale);
                const float at = x + prefix_w + edit_w;
                gcall<entry::text_draw_printf_wide>(ctx, CURSOR_COLOUR, DRAW_LITERAL, mark, at, y, scale);
            }
        }
        if (count > 0 && table != 0) {
            const u32 most = entry::console_view_lines_shown.get();
            const u32 n = (u32)count < most ? (u32)count : most;
            // The bottom line, counted from the oldest: never past the newest line, and always
            // inside the 64-line ring.
            u32 from_oldest = get(view, ctview::scroll) + n - 1;
            if (from_oldest > (u32)count - 1) from_oldest = (u32)count - 1;
            i32 i = (i32)(((u32)oldest + from_oldest) % CONSOLE_RING_LINES);
            float yl = input ? y - 2.0f * lh : y;
            while (yl >= 0.0f) {
                const u32 line = rd32(table + 4 * (u32)i);
                gcall<entry::text_draw_printf_wide>(ctx, TEXT_COLOUR, DRAW_LITERAL, line, x, yl, scale);
                yl = yl - lh;
                if (i == oldest) break;
                i = i == 0 ? (i32)CONSOLE_RING_LINES - 1 : i - 1;
            }
        }
    }
    gcall<entry::gfx_reset_render_mode>(ctx);
}

void update(CpuContext&, u32 view) {
    const float screen_h = i32_to_f32(entry::screen_height.get());
    float target = get(view, ctview::target);
    if (!(target <= screen_h)) {
        target = screen_h;
        set(view, ctview::target, target);
    }
    const float dt = entry::frame_time.get();
    float height = get(view, ctview::height);
    if (target < height) {
        const float h = height - dt * entry::console_view_slide_speed.get();
        height = target > h ? target : h;
    } else if (target > height) {
        const float h = height + dt * entry::console_view_slide_speed.get();
        height = target < h ? target : h;
    }
    set(view, ctview::height, height);
    if (!(height > 0.0f)) return;
    const float on = get(view, ctview::cursor_on);
    if (on != 0.0f) {
        const float left = on - dt;
        set(view, ctview::cursor_on, left <= 0.0f ? 0.0f : left);
        if (left <= 0.0f) set(view, ctview::cursor_off, entry::console_view_cursor_off_time.get());
    } else {
        const float left = get(view, ctview::cursor_off) - dt;
        set(view, ctview::cursor_off, left <= 0.0f ? 0.0f : left);
        if (left <= 0.0f) set(view, ctview::cursor_on, entry::console_view_cursor_on_time.get());
    }
}

void show(u32 view, u8 open, u8 snap) {
    set(view, ctview::open, open);
    const float screen_h = i32_to_f32(entry::screen_height.get());
    const float open_h = entry::console_view_open_height.get();
    const float h = screen_h < open_h ? screen_h : open_h;
    set(view, ctview::target, open != 0 ? h : 0.0f);
    if (snap != 0) set(view, ctview::height, get(view, ctview::target));
    if (open != 0) set(view, ctview::input_shown, 1);
}

void scroll(u32 view, u8 direction) {
    const i32 count = entry::console_line_count.get();
    const u32 most = count >= (i32)LINES_KEPT_AT_END + 1 ? (u32)count - LINES_KEPT_AT_END : 0;
    const u32 at = get(view, ctview::scroll);
    const u32 step = entry::console_view_scroll_step.get();
    if (direction != 0) {
        const u32 next = at + step;
        set(view, ctview::scroll, next < most ? next : most);
    } else {
        set(view, ctview::scroll, at > step ? at - step : 0);
    }
}
}  // namespace

// v0 a new text view, the console's drawing object.
GUEST_ENTRY_RULE(console_view_create, call console_preinit 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_create) {
    const u32 view = gcall<entry::cxx_operator_new>(ctx, ctview::size);
    gcall<entry::console_view_ctor>(ctx, view);
    gcall_virtual(ctx, view, cview::set_colour_b, CREATED_COLOUR_B);
    ctx.v0() = view;
}

// ---- ConsoleTextView's own operations (a0 = the view) ----
// The constructor is the create's second call, between the allocation and the colour setting
// made through the view's table; the operations below are the words of the image's own table
// (whose address the constructor stores) at the slots the console calls them through.
GUEST_ENTRY_RULE(console_view_ctor, call console_view_create 2, call console_view_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_ctor) { construct(ctx.a0()); }
GUEST_ENTRY_RULE(console_view_reset, table console_text_view_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_reset) {
    const u32 view = ctx.a0();
    if (get(view, ctview::texture) != ctview::TEXTURE_NONE) set(view, ctview::texture, ctview::TEXTURE_PENDING);
    set(view, ctview::font_slot, -1);
    set(view, ctview::target, 0.0f);
    set(view, ctview::open, 0);
    set(view, ctview::height, 0.0f);
}
GUEST_ENTRY_RULE(console_view_update, table console_text_view_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_update) { update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(console_view_draw, table console_text_view_image_table 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_draw) { draw(ctx, ctx.a0()); }
// a1 open, a2 snap (bytes); v0 1.
GUEST_ENTRY_RULE(console_view_show, table console_text_view_image_table 0x18)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_show) {
    show(ctx.a0(), (u8)ctx.a1(), (u8)ctx.a2());
    ctx.v0() = 1;
}
// a1 number of ring lines, a2 snap: shows lines without the edit line.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_show_lines) {
    const u32 view = ctx.a0(), lines = ctx.a1();
    const u8 snap = (u8)ctx.a2();
    // An unresolved slot is resolved first, as the draw would do.
    gcall<entry::console_view_resolve_font>(ctx, view);
    const u32 font = font_in_slot(get(view, ctview::font_slot));
    if (font == 0) return;
    set(view, ctview::open, 0);
    float target = 0.0f;
    if (lines != 0) {
        const float font_h = gcall_f<entry::font_height>(ctx, font);
        target = entry::console_view_lines_extra.get() + get(view, ctview::text_scale) * (u32_to_f32(lines) * font_h);
    }
    set(view, ctview::target, target);
    if (snap != 0) set(view, ctview::height, target);
    if (lines != 0) set(view, ctview::input_shown, 0);
}
// a1 direction (byte): non-zero moves one step to later output, zero to earlier; a2 is ignored.
GUEST_ENTRY_RULE(console_view_scroll, table console_text_view_image_table 0x34)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_scroll) { scroll(ctx.a0(), (u8)ctx.a1()); }
// a1 font name.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_set_font_name) {
    set(ctx.a0(), ctview::font_name, ctx.a1());
    set(ctx.a0(), ctview::font_slot, -1);
}
// a1 slot; v0 1 when the slot holds a font and was taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_set_font_slot) {
    const i32 slot = (i32)ctx.a1();
    if (font_in_slot(slot) == 0) {
        ctx.v0() = 0;
        return;
    }
    set(ctx.a0(), ctview::font_slot, slot);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_resolve_font) { resolve_font(ctx, ctx.a0()); }

// ---- Operations the text view keeps from its base class ----
GUEST_ENTRY_RULE(console_view_base_delete, table console_text_view_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_delete) { gcall<entry::cxx_operator_delete>(ctx, ctx.a0()); }
// The text view keeps the base's defaults for the state query (0x14), the countdown notice (0x1C)
// and the own-input question (0x20), the first slots each of these three defaults fills.
GUEST_ENTRY_RULE(console_view_base_nothing, table console_text_view_image_table 0x1C)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_nothing) {}
GUEST_ENTRY_RULE(console_view_base_answer_0, table console_text_view_image_table 0x20)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_answer_0) { ctx.v0() = 0; }
GUEST_ENTRY_RULE(console_view_base_answer_1, table console_text_view_image_table 0x14)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_answer_1) { ctx.v0() = 1; }
GUEST_ENTRY_RULE(console_view_base_set_float_a, table console_text_view_image_table 0x38)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_set_float_a) { set(ctx.a0(), ctview::margin, ctx.getf(12)); }
GUEST_ENTRY_RULE(console_view_base_get_float_a, table console_text_view_image_table 0x3C)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_get_float_a) { ctx.setf(0, get(ctx.a0(), ctview::margin)); }
GUEST_ENTRY_RULE(console_view_base_set_float_b, table console_text_view_image_table 0x40)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_set_float_b) { set(ctx.a0(), ctview::text_scale, ctx.getf(12)); }
GUEST_ENTRY_RULE(console_view_base_get_float_b, table console_text_view_image_table 0x44)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_get_float_b) { ctx.setf(0, get(ctx.a0(), ctview::text_scale)); }
GUEST_ENTRY_RULE(console_view_base_set_colour_a, table console_text_view_image_table 0x48)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_set_colour_a) { set(ctx.a0(), ctview::texture, (i32)ctx.a1()); }
GUEST_ENTRY_RULE(console_view_base_set_colour_b, table console_text_view_image_table 0x4C)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_set_colour_b) { set(ctx.a0(), ctview::background, ctx.a1()); }
// a1 value; v0 1.
GUEST_ENTRY_RULE(console_view_base_set_int, table console_text_view_image_table 0x54)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_set_int) {
    set(ctx.a0(), ctview::scroll, ctx.a1());
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_base_get_int) { ctx.v0() = get(ctx.a0(), ctview::scroll); }

// ---- The text view's class table (console_text_view_vtable), slot by slot ----
// The console never calls the complete-object destructor (0x00) nor the two slots at 0x50 and
// 0x5C, and no description says which functions sit there: they are the words the class's own
// table in the image holds.
GUEST_TABLE_SLOT_FROM_IMAGE(console_text_view_vtable, 0x00, console_text_view_image_table)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x04, console_view_base_delete)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x08, console_view_reset)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x0C, console_view_update)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x10, console_view_draw)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x14, console_view_base_answer_1)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x18, console_view_show)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x1C, console_view_base_nothing)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x20, console_view_base_answer_0)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x24, console_view_base_nothing)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x28, console_view_base_answer_0)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x2C, console_view_base_nothing)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x30, console_view_base_nothing)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x34, console_view_scroll)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x38, console_view_base_set_float_a)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x3C, console_view_base_get_float_a)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x40, console_view_base_set_float_b)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x44, console_view_base_get_float_b)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x48, console_view_base_set_colour_a)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x4C, console_view_base_set_colour_b)
GUEST_TABLE_SLOT_FROM_IMAGE(console_text_view_vtable, 0x50, console_text_view_image_table)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x54, console_view_base_set_int)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x58, console_view_base_answer_0)
GUEST_TABLE_SLOT_FROM_IMAGE(console_text_view_vtable, 0x5C, console_text_view_image_table)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x60, console_view_base_answer_0)
GUEST_TABLE_SLOT(console_text_view_vtable, 0x64, console_view_base_nothing)
