// The screen slots: up to five widgets that sit over whatever screen is shown and open and close
// themselves when their condition changes. Each frame the first four are asked, opened or closed,
// stepped and drawn; every operation here acts in UI entry 0 and gives the caller's entry back.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 LEVEL_STATE_ENDING = 5;
constexpr u32 DRAW_EVENT = 0x2002;  // the code the game flow draws its own screen with

LogOnce g_long_table_logged;

void slot_clear(u32 slot) {
    set(slot, screen_slot::widget, 0u);
    set(slot, screen_slot::key, 0u);
    set(slot, screen_slot::open, u8{0});
    set(slot, screen_slot::in_phase5, u8{0});
    set(slot, screen_slot::condition, 0u);
}

// Runs `body` with entry 0 current and the caller's entry given back afterwards.
template <typename Body>
void in_first_entry(CpuContext& ctx, Body&& body) {
    gcall<entry::ui_entry_select_first>(ctx);
    body();
    gcall<entry::ui_entry_restore>(ctx);
}
}  // namespace

// Keeps the current UI entry and makes entry 0 current.
GUEST_FUNCTION(ui_entry_select_first, 0x08B01A7C) {
    entry::ui_entry_saved.set((i32)entry::ui_entry_index.get());
    gcall<entry::ui_current_entry_set>(ctx, 0u);
}

// Makes the kept entry current again, if one is kept, and forgets it.
GUEST_FUNCTION(ui_entry_restore, 0x08B01AA8) {
    const i32 saved = entry::ui_entry_saved.get();
    if (saved != -1) gcall<entry::ui_current_entry_set>(ctx, (u32)saved);
    entry::ui_entry_saved.set(-1);
}

// Fills the slots from the image's definitions, looking each widget up again. A widget that is
// found but cannot be opened and closed on its own leaves its slot empty; one not found keeps its
// key and condition so that the slot still follows them. The table has room for five slots: a
// longer definition table is cut there (the game's loop would write past the slots).
GUEST_FUNCTION(screen_slots_rebuild, 0x08B01AEC) {
    in_first_entry(ctx, [&] {
        for (u32 d = 0;; ++d) {
            const u32 def = entry::screen_slot_defs + d * screen_slot_def::size;
            const u32 key = get(def, screen_slot_def::key);
            if (key == 0) break;
            if (d == screen_slot::COUNT) {
                if (!g_long_table_logged) {
                    g_long_table_logged = true;
                    log_printf("screen_slots_rebuild: more than %u slot definitions; the rest are left out", screen_slot::COUNT);
                }
                break;
            }
            const u32 slot = screen_slot::at(d);
            set(slot, screen_slot::open, u8{0});
            set(slot, screen_slot::in_phase5, get(def, screen_slot_def::in_phase5));
            set(slot, screen_slot::condition, get(def, screen_slot_def::condition));
            set(slot, screen_slot::key, key);
            set(slot, screen_slot::widget, 0u);
            const u32 w = gcall<entry::ui_object_find>(ctx, key, 1u);
            set(slot, screen_slot::widget, w);
            if (w != 0 && (get(w, ui_object::ui_flags) & ui_object::UOB_POPUP) == 0) slot_clear(slot);
        }
    });
}

// a0 slot: opens its widget; the events that opening queues are delivered at once.
GUEST_REGION(screen_slot_open, 0x08B01D60, 0x08B01D88) {
    using L = screen_slot_open_label;
    switch (const L at = GUEST_LABEL(screen_slot_open)) {
    case L::at_08B01D88:
        label_fatal(ctx, at);
    case L::at_08B01D60: {
        const u32 slot = ctx.a0();
        const u32 opened = gcall<entry::ui_object_dismiss>(ctx, get(slot, screen_slot::key), 0u);
        set(slot, screen_slot::open, u8(opened));
        if (opened != 0) gcall<entry::ui_events_process>(ctx);
        return;
    }
    }
}

// a0 slot: starts closing its widget; the slot counts as closed from now on.
GUEST_FUNCTION(screen_slot_close, 0x08B01DA4) {
    const u32 slot = ctx.a0();
    gcall<entry::ui_object_show_overlay>(ctx, get(slot, screen_slot::key));
    set(slot, screen_slot::open, u8{0});
}

// Once per frame: each of the first four slots follows its condition and steps its widget while
// open or still closing. In level state 5 only the slots marked for it stay live; the others are
// closed and left alone.
GUEST_REGION(screen_slots_update, 0x08B01BC4, 0x08B01C18, 0x08B01C50) {
    using L = screen_slots_update_label;
    switch (const L at = GUEST_LABEL(screen_slots_update)) {
    case L::at_08B01C18:
    case L::at_08B01C50:
        label_fatal(ctx, at);
    case L::at_08B01BC4:
        in_first_entry(ctx, [&] {
            for (u32 i = 0; i < screen_slot::POLLED; ++i) {
                const u32 slot = screen_slot::at(i);
                if (entry::flow_mode.get() == LEVEL_STATE_ENDING && get(slot, screen_slot::in_phase5) == 0) {
                    if (get(slot, screen_slot::open) != 0) gcall<entry::screen_slot_close>(ctx, slot);
                    continue;
                }
                if (const u32 condition = get(slot, screen_slot::condition)) {
                    const u32 wanted = gcall_addr(ctx, condition);
                    if (wanted != get(slot, screen_slot::open)) {
                        if (wanted != 0)
                            gcall<entry::screen_slot_open>(ctx, slot);
                        else
                            gcall<entry::screen_slot_close>(ctx, slot);
                    }
                }
                const u32 w = get(slot, screen_slot::widget);
                if (w == 0) continue;
                if (get(slot, screen_slot::open) != 0 || (get(w, ui_object::ui_state) & ui_object::CLOSING) != 0)
                    gcall_virtual(ctx, w, widget::update, entry::game_delta.get());
            }
        });
        return;
    }
}

// Once per frame, inside the 2D pass: every open slot's widget draws itself.
GUEST_REGION(screen_slots_draw, 0x08B01CE4, 0x08B01D24) {
    using L = screen_slots_draw_label;
    switch (const L at = GUEST_LABEL(screen_slots_draw)) {
    case L::at_08B01D24:
        label_fatal(ctx, at);
    case L::at_08B01CE4:
        in_first_entry(ctx, [&] {
            for (u32 i = 0; i < screen_slot::POLLED; ++i) {
                const u32 slot = screen_slot::at(i);
                const u32 w = get(slot, screen_slot::widget);
                if (get(slot, screen_slot::open) != 0 && w != 0) gcall_virtual(ctx, w, widget::draw, DRAW_EVENT);
            }
        });
        return;
    }
}

// The file's colours, and every slot empty until the first rebuild.
GUEST_STATIC_INIT(screen_slots_statics) {
    if (!construct) return;
    store_scaled_colours(entry::screen_slot_colours, entry::screen_slot_colour_scale);
    for (u32 i = 0; i < screen_slot::COUNT; ++i) slot_clear(screen_slot::at(i));
}
