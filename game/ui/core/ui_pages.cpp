// The table of UI objects as the rest of the game queries it: open bits by key or index, the
// widgets and controls found across every object, the focus of the current entry, the release of
// an object (the table closes up behind it), and the delivery of queued events to the objects.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 NOT_FOUND = 0xFFFFFFFFu;
constexpr u32 TYPE_PAGE = 1;
constexpr u32 NET_KIND_UI_EVENT = 0x93;
constexpr u32 NET_ROUTE_UI_EVENT = 4;
constexpr u32 ID_RANGE = 4294967294u;  // candidate ids wrap below this, then move up by one

u32 count() { return std::min<u32>(entry::ui_object_count.get(), ui_objects::CAPACITY); }
u32 slot(u32 i) { return rd32(entry::ui_object_table + 4 * i); }
u32 state_byte(u32 i) { return entry::ui_object_flags + i; }
u32 index_of(CpuContext& ctx, u32 key, u32 per_entry) { return gcall<entry::ui_object_index_of>(ctx, key, per_entry); }
u32 find(CpuContext& ctx, u32 key) {
    const u32 i = index_of(ctx, key, 1u);
    return i < count() ? slot(i) : 0u;
}
void open_bit_put(u32 i, bool on) {
    const u8 b = rd8(state_byte(i));
    wr8(state_byte(i), on ? u8(b | ui_objects::UOF_VISIBLE) : u8(b & ~ui_objects::UOF_VISIBLE));
}
u32 current_entry() {
    const u32 first = entry::ui_entries.get(), i = entry::ui_entry_index.get();
    return first == 0 || i >= entry::ui_entry_count.get() ? 0u : first + i * ui_entry::size;
}
// The object a widget sits in: its top-level ancestor, when that is an object.
u32 object_of(u32 w) {
    if (w == 0) return 0;
    while (get(w, widget::parent) != 0) w = get(w, widget::parent);
    return get(w, widget::type_id) == TYPE_PAGE ? w : 0u;
}
}  // namespace

// ---- Open bits and slots ------------------------------------------------------------------------
// a0 key, a1 per entry (its low byte): v0 the object's open bit, 0 when no object has that key.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_state_get) {
    const u32 i = index_of(ctx, ctx.a0(), ctx.a1() & 0xFFu);
    ctx.v0() = i < count() ? (rd8(state_byte(i)) & ui_objects::UOF_VISIBLE) : 0u;
}
// a0 table index, a1 open (its low byte): that slot's open bit; an index past the table is ignored.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_state_set_by_index) {
    if (ctx.a0() < count()) open_bit_put(ctx.a0(), (ctx.a1() & 0xFFu) != 0);
}
// a0 key: the current entry's object of that key is marked to have its contents refreshed (its
// state bit, and its id in the word kept for the refresh); no object of that key, nothing.
// Both loadout value commands end with it.
GUEST_ENTRY_RULE(ui_current_screen_mark_dirty, call cmd_loadout_value_reset -1, call cmd_loadout_value_set -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_current_screen_mark_dirty) {
    const u32 i = index_of(ctx, ctx.a0(), 1u);
    if (i >= count()) return;
    open_bit_put(i, true);
    entry::ui_screen_refresh_id.set(get(slot(i), widget::id));
}
// a0 table index: v0 that slot's open bit, 0 past the table.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_screen_flag) {
    ctx.v0() = ctx.a0() < count() ? (rd8(state_byte(ctx.a0())) & ui_objects::UOF_VISIBLE) : 0u;
}
// a0 table index: v0 the object there, 0 past the table.
GUEST_ENTRY_RULE(ui_object_at, call ui_entry_pages_close 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_at) { ctx.v0() = ctx.a0() < count() ? slot(ctx.a0()) : 0u; }
// a0 key: v0 1 when the current entry holds an object of that key.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_exists) { ctx.v0() = index_of(ctx, ctx.a0(), 1u) != NOT_FOUND ? 1u : 0u; }

// ---- Widgets across the objects -----------------------------------------------------------------
// a0 object key, a1 widget key: v0 the widget of that key below the current entry's object, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_widget_find_in_page) {
    const u32 wkey = ctx.a1();
    const u32 o = find(ctx, ctx.a0());
    ctx.v0() = o == 0 ? 0u : gcall<entry::widget_find_by_key>(ctx, o, wkey);
}
// a0 id: v0 the first object in table order with that id, or the first widget of that id below
// one, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_widget_find_by_id) {
    const u32 id = ctx.a0();
    ctx.v0() = 0;
    for (u32 i = 0; i < count(); ++i) {
        const u32 o = slot(i);
        if (o == 0) continue;
        if (get(o, widget::id) == id) return void(ctx.v0() = o);
        if (const u32 w = gcall<entry::widget_find_by_id>(ctx, o, id)) return void(ctx.v0() = w);
    }
}
// a0 id: v0 the widget of that id when it is a control (types 2000 to 3999), else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_find_by_id) {
    const u32 w = gcall<entry::ui_widget_find_by_id>(ctx, ctx.a0());
    ctx.v0() = w != 0 && control_widget::is_control(w) ? w : 0u;
}
// a0 id: v0 the nearest object above the widget of that id (the widget itself not counted), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_page_find_for_widget) {
    const u32 w = gcall<entry::ui_widget_find_by_id>(ctx, ctx.a0());
    ctx.v0() = 0;
    if (w == 0) return;
    for (u32 p = get(w, widget::parent); p != 0; p = get(p, widget::parent))
        if (get(p, widget::type_id) == TYPE_PAGE) return void(ctx.v0() = p);
}
// a0 object key, a1 control id: v0 1 when the control of that id sits in the current entry's
// object of that key.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_in_object) {
    const u32 key = ctx.a0(), id = ctx.a1();
    const u32 o = find(ctx, key);
    ctx.v0() = 0;
    if (o == 0) return;
    const u32 c = gcall<entry::ui_control_find_by_id>(ctx, id);
    ctx.v0() = c != 0 && object_of(c) == o ? 1u : 0u;
}

// ---- Focus --------------------------------------------------------------------------------------
// a0 key (0 for none): the current entry's focused object, which is marked open; the entry reads
// no input in its next step. v0 the entry's previous focused index (-1 for none or no entry).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_screen_set) {
    const u32 e = current_entry();
    const u32 prev = e == 0 ? NOT_FOUND : u32(get(e, ui_entry::screen_index));
    const u32 i = index_of(ctx, ctx.a0(), 1u);
    if (i < count()) {
        open_bit_put(i, true);
        entry::ui_focus_readout.set(get(slot(i), widget::id));  // the console shows the new page at once
    }
    if (e != 0) {
        set(e, ui_entry::screen_index, i < count() ? (i32)i : -1);
        set(e, ui_entry::input_armed, u8{0});
    }
    ctx.v0() = prev;
}
// a0 table index: the focus moved to the object there (to none for an index past the table).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_focus_set_by_index) {
    const u32 i = ctx.a0();
    gcall<entry::ui_entry_screen_set>(ctx, i < count() && slot(i) != 0 ? get(slot(i), widget::id) : 0u);
}

// ---- Leaving the table --------------------------------------------------------------------------
// a0 object: v0 1 when it was in the table. The slots after it move down one with their open
// bits, and the last slot used is left empty.
GUEST_ENTRY_RULE(ui_object_unregister, call ui_page_release 3, call ui_page_release -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_unregister) {
    const u32 o = ctx.a0(), n = count();
    bool found = false;
    for (u32 i = 0; i < n; ++i) {
        if (found) {
            wr32(entry::ui_object_table + 4 * (i - 1), slot(i));
            wr8(state_byte(i - 1), rd8(state_byte(i)));
            wr32(entry::ui_object_table + 4 * i, 0u);
            wr8(state_byte(i), 0);
        } else if (slot(i) == o) {
            wr32(entry::ui_object_table + 4 * i, 0u);
            wr8(state_byte(i), 0);
            found = true;
        }
    }
    if (found) entry::ui_object_count.set(n - 1);
    ctx.v0() = found ? 1u : 0u;
}
// a0 object, a1 force (its low byte): one registration of the object given back; the last one, or
// a forced release, takes it out of the table and deletes it (v0 1). Its queued events go either
// way, and the current entry's focus follows its object to the slot it moved to.
GUEST_FUNCTION(ui_page_release, 0x088B5ECC) {
    const u32 o = ctx.a0(), force = ctx.a1() & 0xFFu;
    const u32 focused = gcall<entry::screen_current_word144>(ctx);
    gcall<entry::ui_event_purge_target>(ctx, get(o, widget::id));
    const u32 refs = get(o, ui_object::ref_count) - 1;
    set(o, ui_object::ref_count, refs);
    u32 deleted = 0;
    if (refs == 0 || force == 1) {
        gcall<entry::ui_object_unregister>(ctx, o);
        gcall_virtual(ctx, o, widget::destroy_and_free);
        deleted = 1;
    }
    u32 keep = 0;
    for (u32 i = 0; i < count() && focused != 0; ++i)
        if (slot(i) != 0 && get(slot(i), widget::id) == focused) keep = focused;
    gcall<entry::ui_entry_screen_set>(ctx, keep);
    ctx.v0() = deleted;
}
// a0 key, a1 force: v0 as the release of the current entry's object of that key; 0 without one.
GUEST_FUNCTION(ui_object_release, 0x088B5E80) {
    const u32 force = ctx.a1() & 0xFFu;
    const u32 o = find(ctx, ctx.a0());
    ctx.v0() = o == 0 ? 0u : gcall<entry::ui_page_release>(ctx, o, force);
}

// ---- Events -------------------------------------------------------------------------------------
// Every queued event handed to the objects in table order, including those queued while they
// run. Each is copied out of the queue first: handlers post, purge and run frames of their own,
// which move the queue under a pointer into it. An event for one widget stops at the first object
// that takes it; one for every widget (target 0) goes to all. The entry an event names becomes
// the current one and stays so.
GUEST_ENTRY_RULE(ui_events_process, call ui_entries_open_matching 4, call ui_entries_open_matching -1, call ui_frame_update 4)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_events_process) {
    GuestFrame frame(ctx, ui_event::size);
    const u32 ev = frame.at(0);
    while (const u32 queued = gcall<entry::ui_event_next>(ctx)) {
        for (u32 off = 0; off < ui_event::size; off += 4) wr32(ev + off, rd32(queued + off));
        const i32 target = get(ev, ui_event::target_id);
        if (target == ui_event::TO_PEERS) {
            gcall<entry::ui_event_forward>(ctx, ev);
            continue;
        }
        gcall<entry::ui_current_entry_set>(ctx, get(ev, ui_event::entry));
        for (u32 i = 0; i < count(); ++i) {
            const u32 o = slot(i);
            if (o == 0) continue;
            const u32 taken = ui_widgets::call_at_slot(ctx, o, entry::widget_handle_event_slot.get(), ev);
            if (taken != 0 && target != 0) break;
        }
    }
}
// The one routine that takes a network message of the UI event kind.
GUEST_ENTRY_RULE(ui_event_forward, passes netmsg_acquire a0 0x93)
// a0 event meant for the network's peers: to the hook when one is set, else as a network message
// carrying the six words while a networked session runs; dropped otherwise.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_forward) {
    const u32 ev = ctx.a0();
    if (const u32 hook = entry::ui_event_net_hook.get()) return void(gcall_addr(ctx, hook, ev));
    if (entry::net_session_networked.get() == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, NET_KIND_UI_EVENT, ui_event::size, 0u, 0u);
    if (m == 0 || !netmsg::payload_holds(m, ui_event::size)) return;
    const u32 p = get(m, netmsg::payload);
    for (u32 off = 0; off < ui_event::size; off += 4) wr32(p + off, rd32(ev + off));
    set(m, netmsg::route, NET_ROUTE_UI_EVENT);
    set(m, netmsg::id, gcall<entry::net_local_id>(ctx));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// ---- Ids ----------------------------------------------------------------------------------------
// a0 widget: an id drawn from the game's generator, skipping ids a widget already has, unless it
// has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_id_ensure) {
    const u32 w = ctx.a0();
    if (get(w, widget::id) != 0) return;
    u32 candidate = 0;
    do {
        candidate = (game_rng_draw(entry::rng_main) % ID_RANGE) + 1;
    } while (gcall<entry::ui_widget_find_by_id>(ctx, candidate) != 0);
    gcall<entry::widget_id_set>(ctx, w, candidate);
}
