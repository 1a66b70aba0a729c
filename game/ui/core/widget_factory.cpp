// Where UI objects come from: the widget a layout record names, made and then loaded from the
// stream; the objects code asks for by type id at run time, each given a name of its own (a base
// name and a running counter) and, for a page, a place in the object table; a run of text labels
// made in one block, and an image widget made from an image record. Also the UI tables' start
// state and the entries' rectangles taken from their render views.
#include <algorithm>
#include <string_view>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/toolkit/conv.h"
#include "game/ui/core/entries.h"
#include "game/ui/core/own_texts.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/model_view.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
constexpr u32 TYPE_PAGE = 1;
constexpr u32 TYPE_IMAGE = 1001, TYPE_TEXT = 1002, TYPE_PATH = 1003, TYPE_MODEL_VIEW = 1004, TYPE_CVAR_TEXT = 1005;
constexpr u32 WIDGET_FIRST = 1001, WIDGET_LAST = 1998;
constexpr u32 CONTROL_FIRST = 2001, CONTROL_LAST = 2998;
constexpr u32 TYPE_LIST = 2010, TYPE_LIST_ALT = 2012;  // both carry a row template inside
constexpr u32 WF_IMAGE_RUN_TIME = 0x1000000;           // set on an image made by type id
constexpr u32 HEADER_BYTES = 8;                         // a record's version and type id
constexpr u32 FORMED_BYTES = 256;                       // the first stage of a name
constexpr u32 NAME_BYTES = 64;                          // the name buffer
constexpr u32 NAME_FORMAT_AT = 0, COPY_FORMAT_AT = 16, BASE_NAME_AT = 32;  // our texts in ui_name_texts (16 bytes each)
constexpr i32 WHOLE_SCREEN = -1;

u32 slot_at(u32 i) { return rd32(entry::ui_object_table + 4 * i); }
u32 object_count() { return std::min<u32>(entry::ui_object_count.get(), ui_objects::CAPACITY); }
u32 entry_count() { return entry::ui_entries.get() == 0 ? 0u : entry::ui_entry_count.get(); }
u32 entry_at(u32 i) { return entry::ui_entries.get() + i * ui_entry::size; }

// A new object of `type`, or 0. A list row (2011) is made only from a layout stream.
u32 make(CpuContext& ctx, u32 type, bool from_stream) {
    switch (type) {
    case TYPE_PAGE: return gcall<entry::ui_plain_widget_create>(ctx);
    case TYPE_IMAGE: return gcall<entry::image_widget_create>(ctx);
    case TYPE_TEXT: return gcall<entry::text_widget_create>(ctx);
    case TYPE_PATH: return gcall<entry::path_widget_create>(ctx);
    case TYPE_MODEL_VIEW: return gcall<entry::model_view_widget_create>(ctx);
    case TYPE_CVAR_TEXT: return gcall<entry::cvar_text_widget_create>(ctx);
    // The control classes, each through its creator.
    case 2001: return gcall<entry::control_2001_create>(ctx);
    case 2002: return gcall<entry::control_2002_create>(ctx);
    case 2003: return gcall<entry::control_2003_create>(ctx);
    case 2004: return gcall<entry::control_2004_create>(ctx);
    case 2005: return gcall<entry::control_2005_create>(ctx);
    case 2006: return gcall<entry::control_2006_create>(ctx);
    case 2007: return gcall<entry::control_2007_create>(ctx);
    case 2008: return gcall<entry::control_2008_create>(ctx);
    case 2009: return gcall<entry::control_2009_create>(ctx);
    case 2010: return gcall<entry::control_2010_create>(ctx);
    case 2011: return from_stream ? gcall<entry::control_2011_create>(ctx) : 0u;
    case 2012: return gcall<entry::control_2012_create>(ctx);
    default: return 0;
    }
}

// Our base name of a simple widget or a control of `type`: a different one per class, none of
// them ending in a digit, so that a base name and a count never form another class's name.
std::string_view base_name(u32 type) {
    switch (type) {
    case TYPE_IMAGE: return "image";
    case TYPE_TEXT: return "label";
    case TYPE_PATH: return "path";
    case TYPE_CVAR_TEXT: return "cvar label";
    case 2001: return "button";
    case 2002: return "check box";
    case 2003: return "bar slider";
    case 2004: return "text entry";
    case 2005: return "text list";
    case 2006: return "panel";
    case 2007: return "animated image";
    case 2008: return "gauge";
    case 2009: return "slider";
    case 2010: return "list";
    case 2011: return "row";
    case 2012: return "centred list";
    default: return type >= CONTROL_FIRST ? "control" : "widget";
    }
}

// The next name from `counter`, formed in the module's name buffer: a page's from its own format
// ("page N") and the count alone, any other from the shared format with its base name ("BASE N"),
// then copied whole into the name buffer. Our texts are written into ui_name_texts first.
u32 next_name(CpuContext& ctx, const GuestVar<u32>& counter, u32 type) {
    const u32 n = counter.get();
    counter.set(n + 1);
    GuestFrame frame(ctx, FORMED_BYTES);
    const u32 formed = frame.at(0);
    wr8(formed, 0);
    const u32 texts = entry::ui_name_texts;
    const u32 format = ui_texts::put(texts + NAME_FORMAT_AT, type == TYPE_PAGE ? "page %d" : "%s %d");
    if (type == TYPE_PAGE) {
        gcall<entry::text_printf>(ctx, formed, format, FORMED_BYTES, 1u, n);
    } else {
        const u32 base = ui_texts::put(texts + BASE_NAME_AT, base_name(type));
        gcall<entry::text_printf>(ctx, formed, format, FORMED_BYTES, 1u, base, n);
    }
    const u32 copy_format = ui_texts::put(texts + COPY_FORMAT_AT, "%s");
    const u32 name = entry::ui_generated_name;
    gcall<entry::text_printf>(ctx, name, copy_format, NAME_BYTES, 1u, formed);
    wr8(name + NAME_BYTES - 1, 0);
    return name;
}
void name_give(CpuContext& ctx, u32 w, u32 name) { ui_widgets::call_at_slot(ctx, w, entry::widget_set_name_slot.get(), name); }
void rect_give(CpuContext& ctx, u32 w, u32 rect) { ui_widgets::call_at_slot(ctx, w, entry::widget_set_rect_slot.get(), rect); }
}  // namespace

// ---- From a layout stream -------------------------------------------------------------------------
// a0 parent (not used), a1 stream, a2 the widget the new one joins: v0 1. One record: its header,
// then, for a class that the header names and accepts, a new object that reads the record's body.
// A refused or unknown record leaves the stream just after its header; a stream with no room left
// for a header reads nothing more.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_create_by_id) {
    const u32 s = ctx.a1(), context = ctx.a2();
    ctx.v0() = 1;
    if (!stream_record_fits(ctx, s, HEADER_BYTES, "ui layout record")) return;
    GuestFrame frame(ctx, 4);
    const u32 type_at = frame.at(0);
    wr32(type_at, 0);
    const u32 version = gcall<entry::widget_record_header_read>(ctx, s, type_at);
    const u32 w = make(ctx, rd32(type_at), true);
    // The new widget's load: a1 the stream, a2 the widget it joins, a3 the header's version.
    if (w != 0) ui_widgets::call_at_slot(ctx, w, entry::widget_load_slot.get(), s, context, version);
    ctx.v0() = 1;
}

// ---- At run time ------------------------------------------------------------------------------------
// a0 type id, a1 object (0: nothing), a2 rectangle record (x0, y0, x1, y1): the object takes the
// rectangle and a fresh name of its range (controls 2001 to 2998, simple widgets 1001 to 1998, pages);
// a list control's row template takes the rectangle too, an image made so is marked, and a page
// joins the object table. v0 1 when the object may be used: 0 for no object, or a page the table
// refused (a page whose key is taken is destroyed by the table).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_name_and_register) {
    const u32 type = ctx.a0(), w = ctx.a1(), rect = ctx.a2();
    ctx.v0() = 0;
    if (w == 0) return;
    rect_give(ctx, w, rect);
    if (type >= CONTROL_FIRST && type <= CONTROL_LAST) {
        name_give(ctx, w, next_name(ctx, entry::ui_control_name_counter, type));
        if (type == TYPE_LIST || type == TYPE_LIST_ALT) rect_give(ctx, w + control_2010::inner, rect);
    } else if (type >= WIDGET_FIRST && type <= WIDGET_LAST) {
        name_give(ctx, w, next_name(ctx, entry::ui_widget_name_counter, type));
        if (type == TYPE_IMAGE) set(w, widget::flags, get(w, widget::flags) | WF_IMAGE_RUN_TIME);
    } else if (type == TYPE_PAGE) {
        name_give(ctx, w, next_name(ctx, entry::ui_page_name_counter, type));
        return void(ctx.v0() = gcall<entry::ui_object_register>(ctx, w) == 1 ? 1u : 0u);
    }
    ctx.v0() = 1;
}

// a0 type id, a1 rectangle record: v0 a new, named object of that type, or 0 (no class for the id,
// a list row, or a page the table did not take). A page the full table leaves out has no owner,
// so it is destroyed here.
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_create_by_id) {
    const u32 type = ctx.a0(), rect = ctx.a1();
    const u32 w = make(ctx, type, false);
    ctx.v0() = 0;
    if (w == 0) return;
    const bool full = type == TYPE_PAGE && entry::ui_object_count.get() >= ui_objects::CAPACITY;
    if (gcall<entry::ui_object_name_and_register>(ctx, type, w, rect) != 0) return void(ctx.v0() = w);
    if (full) gcall_virtual(ctx, w, widget::destroy_and_free);
}

// a0 count: v0 the first of that many text labels made in one counted block (0 for none), each
// constructed and named as the run-time factory names its labels, with an empty rectangle.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_widget_array_create) {
    const u32 n = ctx.a0();
    GuestFrame frame(ctx, 4 + 16);
    const u32 out = frame.at(0), zero = frame.at(4);
    guest_fill(zero, 0, 16);
    const u32 first = counted_array_alloc(ctx, out, n, text_widget::size);
    for (u32 i = 0; i < n; ++i) {
        const u32 w = first + i * text_widget::size;
        gcall<entry::text_widget_init>(ctx, w);
        gcall<entry::ui_object_name_and_register>(ctx, TYPE_TEXT, w, zero);
    }
    ctx.v0() = first;
}

// a0 image record, a1 rectangle record, a2 colour (four floats R, G, B, A) or 0: v0 a new image
// widget showing the record's image in that colour, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_image_create) {
    const u32 record = ctx.a0(), rect = ctx.a1(), colour = ctx.a2();
    const u32 w = gcall<entry::screen_create_by_id>(ctx, TYPE_IMAGE, rect);
    ctx.v0() = 0;
    if (w == 0) return;
    gcall<entry::image_widget_image_set>(ctx, w, record, 0u);
    if (colour != 0)
        for (u32 k = 0; k < 4; ++k) wr32(w + widget::colour + 4 * k, rd32(colour + 4 * k));
    ctx.v0() = w;
}

// ---- The tables and the entries ----------------------------------------------------------------------
// The object table, its open bits, the closing list and the module's words emptied (no network
// hook, no name formed, every name counter at 0, no input bindings, entry 0 current, no stick
// history), and every entry back to nothing focused, the first input record and the whole screen.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_tables_init) {
    guest_fill(entry::ui_object_table, 0, 4 * ui_objects::CAPACITY);
    guest_fill(entry::ui_object_flags, 0, ui_objects::CAPACITY);
    entry::ui_object_count.set(0);
    guest_fill(entry::ui_closing_list, 0, 4 * ui_closing::CAPACITY + 4);
    entry::ui_event_net_hook.set(0);
    wr8(entry::ui_generated_name, 0);
    entry::ui_page_name_counter.set(0);
    entry::ui_widget_name_counter.set(0);
    entry::ui_control_name_counter.set(0);
    entry::ui_mapping.set(0);
    entry::ui_entry_index.set(0);
    entry::ui_prev_axis_x.set(0.0f);
    entry::ui_prev_axis_y.set(0.0f);
    for (u32 i = 0; i < entry_count(); ++i) {
        const u32 e = entry_at(i);
        guest_fill(e + ui_entry::rect, 0, 16);
        set(e, ui_entry::rect_changed, u8{0});
        set(e, ui_entry::screen_index, -1);
        set(e, ui_entry::input_index, 0);
        set(e, ui_entry::view_index, WHOLE_SCREEN);
    }
}

// Every entry's rectangle from its render view's viewport (the whole screen for none); when any
// rectangle changed, every open object is laid out again in table order. The UI scale is then
// taken afresh from the platform layer. A view index past the view records counts as none.
GUEST_FUNCTION(ui_entries_layout, 0x088B766C) {
    const float sw = i32_to_f32(entry::screen_width.get()), sh = i32_to_f32(entry::screen_height.get());
    bool changed = false;
    for (u32 i = 0; i < entry_count(); ++i) {
        const u32 e = entry_at(i);
        const i32 view = get(e, ui_entry::view_index);
        float r[4] = {0.0f, 0.0f, sw, sh};
        if (view >= 0 && (u32)view < rctx::VIEWS) {
            const u32 v = render_ctx_record((u32)view);
            const float ox = get(v, rctx::rect_x), oy = get(v, rctx::rect_y);
            r[0] = ox * sw;
            r[1] = oy * sh;
            r[2] = (ox + get(v, rctx::rect_w)) * sw;
            r[3] = (oy + get(v, rctx::rect_h)) * sh;
        }
        if (gcall<entry::ui_rect_assign>(ctx, e + ui_entry::rect, r[0], r[1], r[2], r[3]) != 0) changed = true;
    }
    if (changed)
        for (u32 i = 0; i < object_count(); ++i) {
            const u32 o = slot_at(i);
            if (o != 0 && (rd8(entry::ui_object_flags + i) & ui_objects::UOF_VISIBLE) != 0) gcall<entry::ui_object_layout_open>(ctx, o);
        }
    gcall<entry::ui_pair_set_default>(ctx, entry::ui_widget_scale_x.addr);
}
