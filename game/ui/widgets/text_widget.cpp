// The general text label: its constructor, its own UTF-16 text (a buffer it owns) beside the
// localized text its group and text hash name, its font by name hash, its option bits, the
// event that drops its text, its layout record in the nine forms the record has had, its copy
// and its destructors.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/text_widget.h"

namespace {
namespace tw = text_widget;
constexpr u32 NAME_BYTES = 1024;          // the longest font name or 8-bit text a record holds
constexpr u32 LITERAL_UNITS = 1024;       // the reader's buffer for a record's own text
constexpr u32 CONTENT_VERSION_ANY = 0xFFFFFFFFu;
constexpr u32 KIND_MASK = 0xFFFF;

void own_free(CpuContext& ctx, u32 w) {
    if (const u32 t = get(w, tw::own_text)) gcall<entry::cxx_operator_delete_array>(ctx, t);
    set(w, tw::own_text, 0u);
    set(w, tw::own_capacity, 0u);
}

// Room for `n` units; what the buffer held is not kept when it grows.
void own_reserve(CpuContext& ctx, u32 w, u32 n) {
    if (get(w, tw::own_capacity) >= n) return;
    own_free(ctx, w);
    set(w, tw::own_text, gcall<entry::cxx_operator_new_array>(ctx, 2 * n));
    set(w, tw::own_capacity, n);
}

void text_object_drop(CpuContext& ctx, u32 w) {
    if (const u32 obj = get(w, tw::text_object)) gcall<entry::text_mesh_free>(ctx, obj);
    set(w, tw::text_object, 0u);
}

void set_wide(CpuContext& ctx, u32 w, u32 text) {
    if (get(w, tw::text_object) != 0) {
        const u32 own = get(w, tw::own_text);
        const bool same = text != 0 && own != 0 && gcall<entry::wstr_cmp>(ctx, text, own) == 0;
        if (!same) text_object_drop(ctx, w);
    }
    if (text != 0 && rd16(text) != 0) {
        own_reserve(ctx, w, gcall<entry::wstr_len>(ctx, text) + 1);
        gcall<entry::wstr_copy>(ctx, get(w, tw::own_text), text);
    } else {
        own_free(ctx, w);
    }
}

// The literal text of a version 4 or 5 record into `buf`: the stream's unit count, of which the
// buffer keeps what fits before its terminator; the rest is skipped within what the stream holds.
void read_units(CpuContext& ctx, u32 s, u32 buf) {
    const u32 n = stream_word(ctx, s);
    const u32 kept = std::min(n, LITERAL_UNITS - 1);
    for (u32 i = 0; i < kept; ++i) {
        wr16(buf + 2 * i, 0);
        gcall<entry::stream_read_u16>(ctx, s, buf + 2 * i);
    }
    wr16(buf + 2 * kept, 0);
    if (n > kept) {
        const u64 rest = 2ull * (n - kept);
        const u32 skip = (u32)std::min<u64>(rest, stream_record_left(ctx, s));
        gcall_virtual(ctx, s, stream_slot::skip, skip);
    }
}
}  // namespace

u32 ui_widgets::text_widget_text(CpuContext& ctx, u32 w) {
    if (const u32 own = get(w, tw::own_text)) return own;
    if (const u32 id = get(w, tw::text_id)) return gcall<entry::named_table_lookup>(ctx, get(w, tw::text_group), id);
    return 0;
}

u32 ui_widgets::stream_font_name_hash(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, NAME_BYTES);
    wr8(frame.at(0), 0);
    gcall<entry::stream_read_cstring>(ctx, s, frame.at(0), NAME_BYTES);
    return gcall<entry::hash_path>(ctx, frame.at(0));
}

i32 ui_widgets::text_widget_font(CpuContext& ctx, u32 w) {
    const u32 hash = get(w, tw::font_hash);
    if (get(w, tw::font_slot) == -1 && hash != 0 && gcall<entry::font_exists_by_hash>(ctx, hash) != 0)
        set(w, tw::font_slot, (i32)gcall<entry::font_find_by_hash>(ctx, hash));
    return get(w, tw::font_slot);
}

// a0 widget: the content sub-base, then the label's table, type and defaults: no text of its own
// or by id, the default text group, wrapping on, no font yet, the image's scale and spacing.
// Found by the type id 1002 it writes at +4 on every way, checked by its one call.
GUEST_ENTRY_RULE(text_widget_init, stores a0+4 0x3EA, calls content_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_init) {
    const u32 w = ctx.a0();
    gcall<entry::content_widget_init>(ctx, w);
    set(w, widget::vtable, entry::text_widget_vtable.get());
    set(w, widget::type_id, tw::TYPE_ID);
    set(w, tw::own_text, 0u);
    set(w, tw::own_capacity, 0u);
    set(w, tw::font_slot, -1);
    set(w, tw::font_hash, 0u);
    set(w, tw::text_id, 0u);
    set(w, tw::text_group, tw::DEFAULT_GROUP);
    set(w, tw::options, tw::OPT_WRAP);
    set(w, tw::offset_x, 0.0f);
    set(w, tw::offset_y, 0.0f);
    set(w, tw::scale, entry::text_widget_scale_default.get());
    set(w, tw::scroll_speed, 0.0f);
    set(w, tw::scroll_position, 0.0f);
    set(w, tw::line_spacing, entry::text_widget_spacing_default.get());
    set(w, tw::text_object, 0u);
    set(w, tw::text_object_state, 0u);
}

// ---- Texts -------------------------------------------------------------------------------------
// a0 widget, a1 UTF-16 text or 0: the widget's own text becomes a copy of it (an empty or absent
// text drops it). A recorded batch goes unless it shows this very text already.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_text_set_wide) { set_wide(ctx, ctx.a0(), ctx.a1()); }
// a0 widget: v0 its own text, else its localized text, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_get) { ctx.v0() = ui_widgets::text_widget_text(ctx, ctx.a0()); }
// a0 widget: v0 the localized text its group and text hash name (whatever the hash).
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_lookup) {
    const u32 w = ctx.a0();
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, get(w, tw::text_group), get(w, tw::text_id));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_own_text_get) { ctx.v0() = get(ctx.a0(), tw::own_text); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_has_own_text) { ctx.v0() = get(ctx.a0(), tw::own_text) != 0 ? 1u : 0u; }
// a0 widget: v0 1 when it has neither a non-empty own text nor a text hash.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_is_empty) {
    const u32 w = ctx.a0(), own = get(w, tw::own_text);
    ctx.v0() = (own == 0 || rd16(own) == 0) && get(w, tw::text_id) == 0 ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_id_get) { ctx.v0() = get(ctx.a0(), tw::text_id); }
// a0 widget, a1 text hash: the localized text named from now on; the own text goes (the recorded
// batch stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_id_set) {
    const u32 w = ctx.a0();
    set(w, tw::text_id, ctx.a1());
    own_free(ctx, w);
}
// a0 widget: its own text buffer freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_clear) { own_free(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_free) { own_free(ctx, ctx.a0()); }
// a0 widget, a1 units: a buffer of at least that many units (contents not kept when it grows).
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_text_reserve) { own_reserve(ctx, ctx.a0(), ctx.a1()); }

// ---- Font and options --------------------------------------------------------------------------
// a0 widget, a1 font name: found again by the name's hash at the next draw.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_font_set) {
    const u32 w = ctx.a0();
    set(w, tw::font_slot, -1);
    set(w, tw::font_hash, gcall<entry::hash_path>(ctx, ctx.a1()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_font_hash_get) { ctx.v0() = get(ctx.a0(), tw::font_hash); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_scale_get) { ctx.setf(0, get(ctx.a0(), tw::scale)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_options_get) { ctx.v0() = get(ctx.a0(), tw::options); }
// a0 widget: v0 its font slot (-1 while no font of its hash is there).
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_font_resolve) { ctx.v0() = (u32)ui_widgets::text_widget_font(ctx, ctx.a0()); }
// a0 widget, a1 bits: v0 1 when any of them is set.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_option_test) { ctx.v0() = (get(ctx.a0(), tw::options) & ctx.a1()) != 0 ? 1u : 0u; }
// a0 widget, a1 bits, a2 on (its low byte): the bits set or cleared.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_option_set) {
    const u32 w = ctx.a0(), bits = ctx.a1(), o = get(w, tw::options);
    set(w, tw::options, (ctx.a2() & 0xFF) != 0 ? (o | bits) : (o & ~bits));
}

// a0 widget, a1 event: v0 1 for a closed event (the own text is dropped), else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_on_event) {
    const u32 w = ctx.a0(), ev = ctx.a1();
    u32 r = 0;
    if ((get(ev, ui_event::kind) & KIND_MASK) == ui_object::UEV_CLOSED) {
        own_free(ctx, w);
        r = 1;
    }
    ctx.v0() = r;
}

// ---- Record, copy, destruction -----------------------------------------------------------------
// a0 widget, a1 stream, a2 parent, a3 record version (0 to 8): the content block, then the text
// (a group from version 6; an own text of counted units in 4 and 5, of 8-bit characters before),
// the text hash from 2 (which wins over an own text), the font (a name before 8, its hash at 8),
// the scale from 1, the options from 3, the marquee speed from 5 (wrapping forced on before),
// the line spacing from 7, and the children.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_read) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::content_widget_read>(ctx, w, s, parent, CONTENT_VERSION_ANY);
    if (v >= 6) {
        set(w, tw::text_group, stream_word(ctx, s));
    } else {
        GuestFrame frame(ctx, 2 * LITERAL_UNITS + NAME_BYTES);
        const u32 wide = frame.at(0);
        if (v >= 4) {
            read_units(ctx, s, wide);
        } else {
            const u32 bytes = frame.at(2 * LITERAL_UNITS);
            wr8(bytes, 0);
            gcall<entry::stream_read_cstring>(ctx, s, bytes, NAME_BYTES);
            wr16(wide, 0);
            gcall<entry::text_printf_alt>(ctx, wide, entry::text_widget_literal_format.get(), LITERAL_UNITS, 1u, bytes);
        }
        if (rd16(wide) != 0) set_wide(ctx, w, wide);
    }
    if (v >= 2) {
        const u32 id = stream_word(ctx, s);
        if (id != 0) {
            set(w, tw::text_id, id);
            own_free(ctx, w);
        }
    }
    set(w, tw::font_hash, v <= 7 ? ui_widgets::stream_font_name_hash(ctx, s) : stream_word(ctx, s));
    if (v >= 1) set(w, tw::scale, u2f(stream_word(ctx, s)));
    if (v >= 3) set(w, tw::options, stream_word(ctx, s));
    if (v <= 4) {
        set(w, tw::options, get(w, tw::options) | tw::OPT_WRAP);
    } else {
        set(w, tw::scroll_speed, u2f(stream_word(ctx, s)));
    }
    if (v >= 7) set(w, tw::line_spacing, u2f(stream_word(ctx, s)));
    gcall<entry::widget_read_children>(ctx, w, s, w);
}

// a0 widget, a1 source label: the Widget part, the font and text group, the source's own text
// (or its text hash when it has none), scale, options, spacing, offsets and marquee speed. The
// font slot, marquee state, text bounds and recorded batch stay the widget's own.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_copy) {
    const u32 w = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, w, src);
    set(w, tw::font_hash, get(src, tw::font_hash));
    set(w, tw::text_group, get(src, tw::text_group));
    if (const u32 own = get(src, tw::own_text)) {
        set_wide(ctx, w, own);
    } else {
        set(w, tw::text_id, get(src, tw::text_id));
        own_free(ctx, w);
    }
    set(w, tw::scale, get(src, tw::scale));
    set(w, tw::options, get(src, tw::options));
    set(w, tw::line_spacing, get(src, tw::line_spacing));
    set(w, tw::offset_x, get(src, tw::offset_x));
    set(w, tw::offset_y, get(src, tw::offset_y));
    set(w, tw::scroll_speed, get(src, tw::scroll_speed));
}

// The label's class table, whose address its constructor stores, holds its two destructors first
// and its draw third, where every widget table keeps them.
GUEST_ENTRY_RULE(text_widget_destroy, table text_widget_vtable 0x00)
// a0 widget: its own text and recorded batch released, then the content sub-base's destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_destroy) {
    const u32 w = ctx.a0();
    own_free(ctx, w);
    text_object_drop(ctx, w);
    gcall<entry::content_widget_destroy>(ctx, w);
}
GUEST_ENTRY_RULE(text_widget_destroy_and_free, table text_widget_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::text_widget_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}
