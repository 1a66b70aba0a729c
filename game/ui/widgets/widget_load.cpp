// The base widget record of a layout stream: what every class's load reads first, in the form
// each record version stored it, converted to the fields of today's widget; the header that
// names a record's class and version, with the newest version of every record kind; the arrays
// a widget's trigger and action records are read into; and the child list with its growth.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 WIDGET_RECORD_KIND = 10001, CONTENT_RECORD_KIND = 10002;
constexpr u32 UI_OBJECT_TYPE = 1;
constexpr u32 CONTENT_FLAGS2_OLD = 9;  // what an old content record's flag bit stands for
constexpr u32 NAME_BYTES = 256, LONG_TEXT_BYTES = 1024;
constexpr u32 MODE_RETIRED = 13, MODE_RETIRED_AS = 5;
constexpr u32 OLD_IMPLYING_BIT = 0x20, IMPLIED_BIT = 0x400;
constexpr u32 WF_OLD_BOTH_MODES_3 = 0x4000, WF_OLD_MODE_BITS = 0x8000;
constexpr u32 OLD_FLAGS2_BITS = 0xF0;
constexpr u32 PLACEMENT_OLD = 3;
constexpr u32 POINT_BYTES = 8;
constexpr u32 OBSOLETE_ITEM_MIN = 16;  // its word and three texts of at least one unit each
constexpr u32 TRAILER_BYTES = 4;
constexpr u32 CHILD_GROWTH = 5;
constexpr u32 CHILD_HEADER_BYTES = 8;  // a child record's version and type id
constexpr u32 MAX_CHILDREN = 0xFFFF;   // what the 16-bit child count holds

void drop_words(CpuContext& ctx, u32 s, u32 n) {
    for (u32 i = 0; i < n; ++i) stream_word(ctx, s);
}
// A text of at most `max` bytes read and dropped.
void drop_text(CpuContext& ctx, u32 s, u32 max) {
    GuestFrame frame(ctx, max);
    gcall<entry::stream_read_cstring>(ctx, s, frame.at(0), max);
}
void add_to(u32 at, float by) { wrf(at, rdf(at) + by); }
using ui_widgets::call_at_slot;

// An empty array of `count` (its low byte) record pointers for a widget that has none.
void reserve_records(CpuContext& ctx, u32 w, u32 count, u32 array_off, u32 count_off, u32 capacity_off) {
    const u32 n = count & 0xFFu;
    if (n == 0 || rd32(w + array_off) != 0) return;
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    guest_fill(arr, 0, 4 * n);
    wr32(w + array_off, arr);
    wr8(w + capacity_off, (u8)n);
    wr8(w + count_off, 0);
}

// The count of trigger or action records: a byte from version 18 on, before it a word whose low
// byte counts.
u32 record_count(CpuContext& ctx, u32 s, u32 v) { return v >= 18 ? stream_byte(ctx, s) : (stream_word(ctx, s) & 0xFFu); }

// Reads `count` records into the widget's array at `array_off` (reserved first by `reserve`):
// each record is made, initialised and read even when an earlier one failed. A record that finds
// no slot (an array already there and too small) is read to keep the stream in step and dropped.
template <typename Make, typename Drop>
void read_records(CpuContext& ctx, u32 w, u32 count, u32 array_off, u32 capacity_off, Make make, Drop drop) {
    const u32 arr = rd32(w + array_off);
    const u32 capacity = rd8(w + capacity_off);
    for (u32 i = 0; i < count; ++i) {
        const u32 rec = make();
        if (arr != 0 && i < capacity) {
            wr32(arr + 4 * i, rec);
        } else {
            log_printf("ui widget: record %u of %u finds no slot in its widget's array; dropped", i, count);
            drop(rec);
        }
    }
}

// The visibility of records 5 to 9: one condition entry, kept only when it names a variable or a
// command.
void read_single_entry(CpuContext& ctx, u32 w, u32 s) {
    const u32 vis = w + widget::visibility;
    gcall<entry::condition_set_destroy>(ctx, vis);
    set(vis, condition_set::combine_mode, 0u);
    set(vis, condition_set::entry_count, 1u);
    counted_array_alloc(ctx, condition_set::entries.at(vis), 1u, condition_entry::size);
    const u32 e = get(vis, condition_set::entries);
    gcall<entry::condition_entry_init>(ctx, e);
    gcall<entry::condition_entry_read>(ctx, e, s);
    const bool no_variable = gcall<entry::widget_cvar_binding_is_empty>(ctx, e + condition_entry::binding) != 0;
    const bool no_command = gcall<entry::ui_console_command_is_empty>(ctx, e + condition_entry::command) != 0;
    if (no_variable && no_command) {
        gcall<entry::condition_set_destroy>(ctx, vis);
        set(vis, condition_set::entry_count, 0u);
    }
}

// Steps of the record that only records up to the newest version hold; false when a count in
// it runs past what the stream still holds (the rest of the record is then not read).
bool read_fields(CpuContext& ctx, u32 w, u32 s, u32 parent, u32 v) {
    set(w, widget::parent, parent);
    {
        GuestFrame name(ctx, NAME_BYTES);
        gcall<entry::stream_read_cstring>(ctx, s, name.at(0), NAME_BYTES);
        call_at_slot(ctx, w, entry::widget_set_name_slot.get(), name.at(0));
    }
    for (u32 i = 0; i < 4; ++i) wr32(w + widget::colour + 4 * i, stream_word(ctx, s));
    const u32 r = w + widget::rect;
    if (v >= 20) {
        // Stored as x0, x1, y0, y1.
        wr32(r + 0, stream_word(ctx, s));
        wr32(r + 8, stream_word(ctx, s));
        wr32(r + 4, stream_word(ctx, s));
        wr32(r + 12, stream_word(ctx, s));
    } else {
        // A position moves the whole rectangle; its third value is not used.
        const float x = u2f(stream_word(ctx, s)), y = u2f(stream_word(ctx, s));
        stream_word(ctx, s);
        add_to(r + 0, x), add_to(r + 8, x);
        add_to(r + 4, y), add_to(r + 12, y);
    }
    set(w, widget::id, stream_word(ctx, s));
    u32 flags = stream_word(ctx, s);
    if (v < 7 && (flags & OLD_IMPLYING_BIT) != 0) flags |= IMPLIED_BIT;
    set(w, widget::flags, flags);
    if (v >= 1) {
        const u32 n = stream_word(ctx, s);
        guest_fill(w + widget::points, 0, 16);
        if (!stream_record_fits(ctx, s, (u64)n * POINT_BYTES, "ui widget points")) return false;
        set(w, widget::point_count, n);
        for (u32 i = 0; i < n; ++i) {
            const u32 x = stream_word(ctx, s), y = stream_word(ctx, s);
            if (i < 2) wr32(w + widget::points + 8 * i, x), wr32(w + widget::points + 8 * i + 4, y);
        }
    } else {
        set(w, widget::point_count, 1u);
        wr32(w + widget::points, stream_word(ctx, s));
        wr32(w + widget::points + 4, stream_word(ctx, s));
    }
    const u32 mode = stream_word(ctx, s);
    set(w, widget::mode, mode == MODE_RETIRED ? MODE_RETIRED_AS : mode);
    if (v >= 2 && v <= 8) drop_words(ctx, s, 2);
    if (v >= 3) drop_words(ctx, s, 2);
    if (v >= 4) drop_words(ctx, s, 2);
    if (v >= 5 && v <= 9) read_single_entry(ctx, w, s);
    if (v >= 10) gcall<entry::condition_set_read>(ctx, w + widget::visibility, s);
    if (v >= 6) {
        const u32 n = record_count(ctx, s, v);
        gcall<entry::widget_triggers_reserve>(ctx, w, n);
        read_records(
            ctx, w, n, widget::triggers.offset, widget::trigger_capacity.offset,
            [&] {
                const u32 t = gcall<entry::cxx_operator_new>(ctx, trigger::size);
                gcall<entry::trigger_init>(ctx, t);
                gcall<entry::trigger_read>(ctx, t, s);
                return t;
            },
            [&](u32 t) {
                gcall<entry::trigger_destroy>(ctx, t);
                gcall<entry::cxx_operator_delete>(ctx, t);
            });
        set(w, widget::trigger_count, (u8)std::min<u32>(n, get(w, widget::trigger_capacity)));
    }
    if (v >= 8) {
        const u32 n = record_count(ctx, s, v);
        gcall<entry::widget_actions_reserve>(ctx, w, n);
        read_records(
            ctx, w, n, widget::actions.offset, widget::action_capacity.offset,
            [&] {
                const u32 a = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
                gcall<entry::widget_action_init>(ctx, a);
                gcall<entry::widget_action_read>(ctx, a, s);
                return a;
            },
            [&](u32 a) {
                gcall<entry::condition_set_destroy>(ctx, a);
                gcall<entry::cxx_operator_delete>(ctx, a);
            });
        set(w, widget::action_count, (u8)std::min<u32>(n, get(w, widget::action_capacity)));
    }
    if (v == 12) {
        drop_text(ctx, s, LONG_TEXT_BYTES);
        drop_text(ctx, s, NAME_BYTES);
    }
    if (v >= 13) {
        const u32 n = stream_word(ctx, s);
        if (!stream_record_fits(ctx, s, (u64)n * OBSOLETE_ITEM_MIN, "ui widget obsolete list")) return false;
        for (u32 i = 0; i < n; ++i) gcall<entry::widget_obsolete_record_skip>(ctx, s);
    }
    if (v == 14) {
        stream_word(ctx, s);
        const u32 bits = stream_word(ctx, s);
        if ((get(w, widget::flags) & WF_OLD_MODE_BITS) != 0) {
            if ((bits & 0x3u) != 0) set(w, widget::mode_a, 1u);
            if ((bits & 0xCu) != 0) set(w, widget::mode_b, 1u);
        }
    }
    if (v >= 8 && v < 15 && (get(w, widget::flags) & WF_OLD_BOTH_MODES_3) != 0) {
        set(w, widget::mode_b, PLACEMENT_OLD);
        set(w, widget::mode_a, PLACEMENT_OLD);
    }
    if (v >= 15) {
        set(w, widget::mode_a, stream_word(ctx, s));
        set(w, widget::mode_b, stream_word(ctx, s));
        wr32(w + widget::mode_params, stream_word(ctx, s));
        wr32(w + widget::mode_params + 4, stream_word(ctx, s));
    }
    return true;
}
}  // namespace

// a0 record kind (a class's type id, or one of the shared sub-record kinds): v0 the newest
// version of its records; kinds without a limit answer the all-ones word.
GUEST_FUNCTION_ENTRY_UNKNOWN(record_latest_version) {
    u32 v = 0xFFFFFFFFu;
    switch (ctx.a0()) {
    case 1: case 1002: v = 9; break;
    case 1001: case 2001: case 2003: case 10003: v = 3; break;
    case 1003: case 2008: v = 1; break;
    case 1004: case 2004: case 2009: case 10002: v = 4; break;
    case 1005: case 2002: v = 2; break;
    case 2005: v = 12; break;
    case 2006: case 2007: v = 0; break;
    case WIDGET_RECORD_KIND: v = 20; break;
    default: break;
    }
    ctx.v0() = v;
}

// a0 stream, a1 type id out: v0 the record's version, or the all-ones word with the type id 0
// when the version is newer than any its kind knows.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_record_header_read) {
    const u32 s = ctx.a0(), type_out = ctx.a1();
    const u32 v = stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, type_out);
    if (gcall<entry::record_latest_version>(ctx, rd32(type_out)) < v) {
        wr32(type_out, 0);
        ctx.v0() = 0xFFFFFFFFu;
        return;
    }
    ctx.v0() = v;
}

// a0 stream: one obsolete sub-record (a word and three texts) read and dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_obsolete_record_skip) {
    const u32 s = ctx.a0();
    stream_word(ctx, s);
    for (int i = 0; i < 3; ++i) drop_text(ctx, s, LONG_TEXT_BYTES);
}

// a0 widget, a1 count: a widget without trigger records gets an empty array of that many slots
// (nothing for a count of 0, or when it has one already).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_triggers_reserve) {
    reserve_records(ctx, ctx.a0(), ctx.a1(), widget::triggers.offset, widget::trigger_count.offset, widget::trigger_capacity.offset);
}
// a0 widget, a1 count: the same for the action records.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_actions_reserve) {
    reserve_records(ctx, ctx.a0(), ctx.a1(), widget::actions.offset, widget::action_count.offset, widget::action_capacity.offset);
}

// a0 widget, a1 stream, a2 parent or 0, a3 the version its header gave (not used here): the base
// record read into a newly built widget, which is then attached to the parent. A record newer
// than any known keeps the widget's defaults (and no parent link) but is still attached, and its
// last fields are read as the newest version has them.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_load) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    const u32 v = stream_word(ctx, s);
    if (v <= gcall<entry::record_latest_version>(ctx, WIDGET_RECORD_KIND)) read_fields(ctx, w, s, parent, v);
    if (parent != 0) call_at_slot(ctx, parent, entry::widget_add_child_slot.get(), w);
    if (v < 15) ui_widgets::flags_put(w, WF_OLD_BOTH_MODES_3, false);
    if (v >= 16) {
        u32 flags2 = stream_word(ctx, s);
        if (v < 20) flags2 &= ~OLD_FLAGS2_BITS;
        set(w, widget::flags2, flags2);
    }
    if (v >= 19) gcall_virtual(ctx, s, stream_slot::skip, TRAILER_BYTES);
}

// a0 widget, a1 name (NUL-ended): the base keeps only the name's key.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_name_set) {
    const u32 w = ctx.a0(), name = ctx.a1();
    set(w, widget::key, gcall<entry::hash_path>(ctx, name));
}

// ---- The child list ----------------------------------------------------------------------------
// a0 widget, a1 capacity (its low 16 bits): a widget without a child array gets an empty one of
// that many slots (nothing for 0, or when it has one already).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_children_reserve) {
    const u32 w = ctx.a0(), n = ctx.a1() & 0xFFFFu;
    if (n == 0 || get(w, widget::children) != 0) return;
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    guest_fill(arr, 0, 4 * n);
    set(w, widget::children, arr);
    set(w, widget::child_capacity, (u16)n);
    set(w, widget::child_count, u16{0});
}

// a0 widget: a full child array is replaced by one five slots larger holding the same children;
// a failed allocation leaves the list as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_children_grow) {
    const u32 w = ctx.a0();
    const u32 capacity = get(w, widget::child_capacity);
    if (get(w, widget::child_count) != capacity) return;
    const u16 grown = (u16)(capacity + CHILD_GROWTH);
    if (grown <= capacity) return;  // the count field holds no more: the children stay as they are
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * grown);
    if (arr == 0) return;
    guest_fill(arr, 0, 4u * grown);
    if (const u32 old = get(w, widget::children)) {
        for (u32 i = 0; i < std::min<u32>(capacity, grown); ++i) wr32(arr + 4 * i, rd32(old + 4 * i));
        gcall<entry::cxx_operator_delete_array>(ctx, old);
    }
    set(w, widget::children, arr);
    set(w, widget::child_capacity, grown);
}

// a0 widget, a1 child: v0 1 when the child was appended (its parent link then names the widget),
// 0 when no slot could be made.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_add) {
    const u32 w = ctx.a0(), child = ctx.a1();
    gcall<entry::widget_children_grow>(ctx, w);
    const u16 n = get(w, widget::child_count);
    if (n >= get(w, widget::child_capacity)) return void(ctx.v0() = 0);
    wr32(get(w, widget::children) + 4u * n, child);
    set(w, widget::child_count, (u16)(n + 1));
    set(child, widget::parent, w);
    ctx.v0() = 1;
}

// a0 widget, a1 stream, a2 parent for the children: v0 1. The count, then each child's record,
// made and loaded by the factory, which attaches each child to the parent. A count whose records
// could not even hold their headers in what the stream still holds, or one larger than a child
// list can count, reads no child.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_read_children) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    const u32 n = stream_word(ctx, s);
    if (n > MAX_CHILDREN) {
        static LogOnce said;
        if (!said) log_printf("ui widget children: a count of %u is more than a child list holds; none read", n);
        said = true;
    } else if (stream_record_fits(ctx, s, (u64)n * CHILD_HEADER_BYTES, "ui widget children")) {
        gcall<entry::widget_children_reserve>(ctx, w, n);
        for (u32 i = 0; i < n; ++i) gcall<entry::widget_create_by_id>(ctx, parent, s, parent);
    }
    ctx.v0() = 1;
}

// ---- The content sub-record ----------------------------------------------------------------------
// a0 widget, a1 stream, a2 parent or 0, a3 the version its header gave: the base record, then the
// content sub-record: records before version 4 stored a size, versions 1 and 2 a second flag word
// (which a nonzero value hands on to a parent that is no UI object) and two floats not used.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_read) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    gcall<entry::widget_load>(ctx, w, s, parent, ctx.a3());
    const u32 v = stream_word(ctx, s);
    if (v > gcall<entry::record_latest_version>(ctx, CONTENT_RECORD_KIND)) return;
    const u32 r = w + widget::rect;
    if (v < 4) {
        const float width = u2f(stream_word(ctx, s)), height = u2f(stream_word(ctx, s));
        wrf(r + 8, rdf(r) + width);
        wrf(r + 12, rdf(r + 4) + height);
    }
    if (v == 1 || v == 2) {
        u32 flags2 = stream_word(ctx, s);
        if (v == 1 && (flags2 & 1u) != 0) flags2 = CONTENT_FLAGS2_OLD;
        set(w, widget::flags2, flags2);
        const u32 up = get(w, widget::parent);
        if (flags2 != 0 && up != 0 && get(up, widget::type_id) != UI_OBJECT_TYPE) set(up, widget::flags2, CONTENT_FLAGS2_OLD);
        drop_words(ctx, s, 2);
    }
}
