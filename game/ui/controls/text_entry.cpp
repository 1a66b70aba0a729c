// The text entry: construction, destruction, copy and its layout record; the text child it shows
// its text in and the measure of how far that text may scroll; the draw that refreshes the
// child's text (plain, starred while edited, or the image's masked texts); the input step that
// scrolls or opens the on-screen keyboard; and the hooks by which the page's opening reads the
// variable, its closing may store the caption, and the keyboard hands the edited text back.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/text/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/text_entry.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace uc = ui_control;
namespace te = text_entry;
namespace tw = text_widget;
constexpr u32 VERSION_LENGTH = 1, VERSION_VARIABLE = 2, VERSION_MASKED = 3, VERSION_ALLOW_EMPTY = 4;
LogOnce g_length_capped_logged;

u32 shown_of(u32 c) { return get(c, te::shown); }
bool text_empty(u32 c) { return rd16(get(c, te::text)) == 0; }

// The child's text as it shows it: the localized one when it names one, else its own.
u32 child_text(CpuContext& ctx, u32 child) {
    if (get(child, tw::text_id) != 0) return gcall<entry::text_widget_text_lookup>(ctx, child);
    return get(child, tw::own_text);
}

// The bound string variable set to a UTF-16 text, by the variable's name; nothing without a name
// or without a text.
void variable_write(CpuContext& ctx, u32 c, u32 text) {
    const u32 b = c + te::variable;
    if (text == 0 || gcall<entry::widget_cvar_binding_is_empty>(ctx, b) != 0) return;
    gcall<entry::console_set_string>(ctx, get(b, cvar_binding::name_data), text);
}
}  // namespace

// ---- Construction, destruction, copy, record ---------------------------------------------------
// a0 text entry: a control of type 2004 with no text, no text child, no length and no variable.
// Found as the one routine of the image that writes 2004, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(text_entry_init, stores a0+4 0x7D4)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_init) {
    const u32 c = ctx.a0();
    gcall<entry::screen_base_init>(ctx, c);
    set(c, widget::vtable, entry::text_entry_vtable.get());
    set(c, te::scroll_limit, 0.0f);
    set(c, te::shown, 0u);
    set(c, te::shown_flags, 0u);
    set(c, te::text, 0u);
    set(c, te::max_length, 0u);
    set(c, te::masked, u8{0});
    set(c, te::allow_empty, u8{0});
    gcall<entry::ui_string_init>(ctx, c + te::variable);
    set(c, widget::type_id, te::TYPE);
}

// a0 text entry: its text and the variable's name freed, then the control base's destruction.
GUEST_ENTRY_RULE(text_entry_destroy, table text_entry_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_destroy) {
    const u32 c = ctx.a0();
    set(c, widget::vtable, entry::text_entry_vtable.get());
    if (const u32 t = get(c, te::text)) gcall<entry::cxx_operator_delete_array>(ctx, t);
    set(c, te::text, 0u);
    ui_widgets::padded_free(ctx, c + te::variable + cvar_binding::name);
    gcall<entry::ui_control_destroy>(ctx, c);
}

// a0 text entry: destroyed, then its storage freed.
GUEST_ENTRY_RULE(text_entry_destroy_and_free, table text_entry_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_destroy_and_free) {
    const u32 c = ctx.a0();
    gcall<entry::text_entry_destroy>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 text entry, a1 longest length in characters: a fresh empty text of that length (what the old
// one held is gone). A length past the cap comes from a damaged or hostile record and would size
// a huge block (or wrap the size): it is held to the cap, said once.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_set_max_length) {
    const u32 c = ctx.a0();
    u32 n = ctx.a1();
    if (n > te::LENGTH_CAP) {
        if (!g_length_capped_logged) {
            g_length_capped_logged = true;
            log_printf("text entry: a length of %u characters is held to %u", n, te::LENGTH_CAP);
        }
        n = te::LENGTH_CAP;
    }
    if (const u32 t = get(c, te::text)) gcall<entry::cxx_operator_delete_array>(ctx, t);
    const u32 t = gcall<entry::cxx_operator_new_array>(ctx, 2 * (n + 2));
    if (t != 0) wr16(t, 0);
    set(c, te::text, t);
    set(c, te::max_length, t != 0 ? n : 0u);
}

// a0 text entry, a1 source: the control part, the length (the text starts empty), whether it is
// masked (only a field that takes edits is) and the variable. The text, the empty-text choice
// and the text child stay the entry's own.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_copy) {
    const u32 c = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, c, src);
    gcall<entry::text_entry_set_max_length>(ctx, c, get(src, te::max_length));
    set(c, te::masked, u8{get(src, te::max_length) != 0 && get(src, te::masked) != 0 ? u8{1} : u8{0}});
    gcall<entry::widget_cvar_binding_assign>(ctx, c + te::variable, src + te::variable);
}

// a0 text entry, a1 stream, a2 parent, a3 the record's version: the control part, the children
// (the entry their parent), the text child's id, then the length (version 1 on), the masked byte
// (3 on), the empty-text byte (4 on) and the variable (2 on); last the text child is taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_load) {
    const u32 c = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::ui_control_load>(ctx, c, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, c, s, c);
    const u32 child_id = stream_word(ctx, s);
    if (v >= VERSION_LENGTH) gcall<entry::text_entry_set_max_length>(ctx, c, stream_word(ctx, s));
    if (v >= VERSION_MASKED) gcall<entry::stream_read_bool>(ctx, s, te::masked.at(c));
    if (v >= VERSION_ALLOW_EMPTY) gcall<entry::stream_read_bool>(ctx, s, te::allow_empty.at(c));
    if (v >= VERSION_VARIABLE) gcall<entry::widget_cvar_binding_read>(ctx, c + te::variable, s);
    gcall<entry::text_entry_bind_text>(ctx, c, child_id);
}

// a0 text entry, a1 child: v0 the Widget's removal of it; a removed text child is forgotten.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_child_removed) {
    const u32 c = ctx.a0(), child = ctx.a1();
    if (shown_of(c) == child) set(c, te::shown, 0u);
    ctx.v0() = gcall<entry::widget_child_remove>(ctx, c, child);
}

// ---- The text child ----------------------------------------------------------------------------
// a0 text entry, a1 child id (0: none): v0 1 when taken. Each child of that id hands back the
// flag bits a previous text child had when taken; the first text label among them becomes the
// text child, drawn in every state, and is measured.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_bind_text) {
    const u32 c = ctx.a0(), id = ctx.a1();
    if (id == 0) {
        set(c, te::shown, 0u);
        return void(ctx.v0() = 1);
    }
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child == 0 || get(child, widget::id) != id) continue;
        if (const u32 old = shown_of(c)) gcall<entry::widget_flags_set>(ctx, old, get(c, te::shown_flags), 0u);
        if (get(child, widget::type_id) != tw::TYPE_ID) continue;
        set(c, te::shown, child);
        set(c, te::shown_flags, get(child, widget::flags));
        gcall<entry::widget_flags_set>(ctx, child, te::DRAWN_ALWAYS, 1u);
        gcall<entry::text_entry_measure>(ctx, c);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = 0;
}

// a0 text entry: how far the child's text may scroll, from the height the text takes in the
// child's layout rectangle with the child's font. Kept once it went below 0; unchanged without
// a child, a text or a font.
// The update runs the control base's update and then this.
GUEST_ENTRY_RULE(text_entry_measure, call text_entry_update 2, call text_entry_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_measure) {
    const u32 c = ctx.a0(), child = shown_of(c);
    if (child == 0 || get(c, te::scroll_limit) < 0.0f) return;
    const u32 t = child_text(ctx, child);
    if (t == 0) return;
    const i32 font = (i32)gcall<entry::text_widget_font_resolve>(ctx, child);
    if (font == -1) return;
    gcall<entry::font_select>(ctx, (u32)font);
    const float scale = entry::text_entry_measure_scale.get();
    const u32 r = child + widget::rect;
    const float h = gcall_f<entry::text_measure_height>(ctx, t, r, te::MEASURE_OPTIONS, scale, scale);
    set(c, te::scroll_limit, h != 0.0f ? (corners::span_y(r)) - h : -h);
}

// ---- The frame ---------------------------------------------------------------------------------
// a0 text entry, f12 frame time: the control base's update, then the measure.
GUEST_ENTRY_RULE(text_entry_update, table text_entry_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_update) {
    const u32 c = ctx.a0();
    gcall<entry::ui_control_update>(ctx, c, ctx.getf(12));
    gcall<entry::text_entry_measure>(ctx, c);
}

// a0 text entry, a1 draw flags: a field that takes edits first gives its text child what to show
// (its text, or the caption when it is empty and may not stay so; masked: a star per character,
// at most 63, while its keyboard is open, else the image's masked text for a text or for none),
// then the control base draws the children of its state.
GUEST_ENTRY_RULE(text_entry_draw, table text_entry_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_draw) {
    const u32 c = ctx.a0(), flags = ctx.a1();
    const u32 text = get(c, te::text), child = shown_of(c);
    if (get(c, te::max_length) != 0 && text != 0 && child != 0) {
        if (get(c, te::masked) == 0) {
            if (!text_empty(c) || get(c, te::allow_empty) != 0)
                gcall<entry::widget_text_set_wide>(ctx, child, text);
            else
                gcall<entry::text_widget_text_id_set>(ctx, child, gcall<entry::text_widget_text_id_get>(ctx, child));
        } else if (const u32 pending = gcall<entry::ui_entry_dialog_pending>(ctx); pending == get(c, widget::id)) {
            GuestFrame frame(ctx, 2 * (te::STARS_MAX + 1));
            const u32 stars = frame.at(0);
            const u32 n = std::min(gcall<entry::wstr_len>(ctx, text), te::STARS_MAX);
            for (u32 i = 0; i < n; ++i) wr16(stars + 2 * i, u16{'*'});
            wr16(stars + 2 * n, 0);
            gcall<entry::widget_text_set_wide>(ctx, child, stars);
        } else {
            const u32 shown = text_empty(c) ? u32{entry::text_entry_masked_empty_text} : u32{entry::text_entry_masked_text};
            gcall<entry::widget_text_set_wide>(ctx, child, shown);
        }
    }
    gcall<entry::ui_control_draw>(ctx, c, flags);
}

// a0 text entry, a1 input: v0 the bits taken. Nothing without a text child. While accept is held
// (not pressed this step) up or down scrolls the child's text between 0 and the measured limit.
// Accept, or a pointer click on the entry, plays the accept sound and opens the keyboard on the
// text (only for a field that takes edits); then the focus may move along the links.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_handle_input) {
    const u32 c = ctx.a0(), in = ctx.a1();
    const u32 child = shown_of(c);
    if (child == 0) return void(ctx.v0() = 0);
    const u32 bits = get(in, ui_input::code);
    if ((bits & te::ACCEPT_HELD) != 0 && (bits & te::ACCEPT) == 0) {
        if (get(c, uc::state) == uc::DISABLED) return void(ctx.v0() = 0);
        const float limit = get(c, te::scroll_limit);
        float y = get(child, tw::offset_y);
        u32 taken = 0;
        // The image's step, only when a direction is held.
        if ((bits & te::UP_HELD) != 0) {
            y = std::min(y + entry::text_entry_scroll_step.get(), 0.0f);
            taken = te::UP_HELD;
        } else if ((bits & te::DOWN_HELD) != 0) {
            y -= entry::text_entry_scroll_step.get();
            if (y <= limit) y = limit;
            taken = te::DOWN_HELD;
        }
        set(child, tw::offset_y, y);
        return void(ctx.v0() = taken);
    }
    u32 taken = 0;
    if ((bits & te::ACCEPT) != 0) {
        taken = te::ACCEPT;
    } else if (get(in, ui_input::has_point) != 0 && (bits & uc::POINTER_CLICK) != 0 &&
               ui_widgets::call_at_slot(ctx, c, entry::widget_hit_test_slot.get(), ui_input::x.at(in)) != 0) {
        taken = uc::POINTER_CLICK;
    }
    if (taken != 0) {
        gcall<entry::ui_sound_play>(ctx, te::SOUND_ACCEPT);
        if (const u32 n = get(c, te::max_length)) {
            const auto id = get(c, widget::id);
            const auto text = get(c, te::text);
            const u32 looked_up = gcall<entry::text_widget_text_lookup>(ctx, child);
            gcall<entry::ui_keyboard_open>(ctx, id, text, n, looked_up);
        }
    }
    ctx.v0() = taken | gcall<entry::ui_control_navigate>(ctx, c, bits);
}

// a0 text entry: the keyboard's text (already back in the entry's own) goes to the variable.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_keyboard_done) {
    const u32 c = ctx.a0();
    variable_write(ctx, c, get(c, te::text));
}

// ---- Event hooks (a0 text entry, a1 event; v0 1) -----------------------------------------------
// Opened: a field that takes edits is shortened to what the variable holds (a variable of room for
// c units keeps c - 1 characters and a terminator) and reads its text from the variable; then
// the child controls hear of the opening.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_open_hook) {
    const u32 c = ctx.a0();
    if (get(c, te::max_length) != 0) {
        const u32 room = gcall<entry::widget_cvar_string_capacity>(ctx, c + te::variable);
        if (room >= 2 && room < get(c, te::max_length)) gcall<entry::text_entry_set_max_length>(ctx, c, room - 1);
        gcall<entry::widget_cvar_read_string>(ctx, c + te::variable, get(c, te::text), get(c, te::max_length) + 1);
    }
    gcall<entry::ui_control_open_children>(ctx, c);
    ctx.v0() = 1;
}

// Closed: an empty field that may not stay empty stores its child's caption in the variable.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_entry_close_hook) {
    const u32 c = ctx.a0();
    const u32 child = shown_of(c);
    if (get(c, te::max_length) != 0 && get(c, te::allow_empty) == 0 && get(c, te::text) != 0 && text_empty(c) && child != 0)
        variable_write(ctx, c, gcall<entry::text_widget_text_lookup>(ctx, child));
    ctx.v0() = 1;
}
