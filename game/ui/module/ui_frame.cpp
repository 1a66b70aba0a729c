// The UI's frame: events out, bindings updated, each entry's input step and page updates, then the
// drawing of each entry's pages with its focused page on top.
#include "game/ui/core/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/module/ui_module.h"
#include "game/ui/objects/entries.h"

namespace {
using namespace ui_module;
constexpr u32 RECORD_SIZE = 24;  // one UI binding record
constexpr u32 DRAW_ALL = 0xFFFFFFFFu;

// Draws a page, then lets the next draw set its render mode again.
void page_draw(CpuContext& ctx, u32 p) {
    if (p == 0) return;
    gcall_virtual(ctx, p, widget::draw, DRAW_ALL);
    gcall<entry::gfx_reset_render_mode>(ctx);
}
u32 closing_count() { return rd32(entry::ui_closing_list + ui_closing::count.offset); }
}  // namespace

// a0 action bits: the current entry's focused page takes them (unless a keyboard request is
// pending), every open or moving page of the entry is updated by the frame delta, then the
// keyboard request is stepped.
// The input step ends with this update.
GUEST_ENTRY_RULE(ui_entry_update, call ui_entry_input_step -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_update) {
    const u32 buttons = ctx.a0();
    const float dt = entry::game_delta.get();
    const u32 e = current_entry();
    if (e != 0 && get(e, ui_entry::dialog_widget_id) == 0) {
        const u32 f = (u32)get(e, ui_entry::screen_index);
        const u32 p = page_at(f);
        if (p != 0 && (page_open(f) || page_moving(p))) {
            GuestFrame frame(ctx, ui_input::size);
            const u32 rec = frame.at(0);
            set(rec, ui_input::code, buttons);
            set(rec, ui_input::x, 0);
            set(rec, ui_input::y, 0);
            set(rec, ui_input::has_point, (u8)0);
            ui_widgets::call_at_slot(ctx, p, entry::widget_handle_input_slot.get(), rec);
        }
    }
    const u32 cur = entry::ui_entry_index.get();
    for (u32 g = 0; g < entry::ui_object_count.get() && g < ui_objects::CAPACITY; ++g) {
        const u32 p = page_at(g);
        if (p == 0 || page_entry(ctx, p) != cur) continue;
        if (page_open(g) || page_moving(p)) gcall_virtual(ctx, p, widget::update, dt);
    }
    gcall<entry::ui_dialog_step>(ctx);
}

// The per-frame update of the whole UI.
GUEST_FUNCTION(ui_frame_update, 0x088B4698) {
    if ((gcall<entry::console_is_open>(ctx) & 0xFFu) != 0 && gcall<entry::console_view_state>(ctx) != 0)
        gcall<entry::ui_entry_clear_flag17>(ctx, 1u);
    gcall<entry::ui_events_process>(ctx);
    if (const u32 first = entry::ui_mapping.get()) {
        // No more records than the array holds (its count word is in front of it). The platform's
        // count of records is its glue routine that always answers 1.
        const u32 records = gcall<entry::ui_platform_true>(ctx);
        const u32 n = records < rd32(first - 4u) ? records : rd32(first - 4u);
        for (u32 r = 0; r < n; ++r) gcall<entry::binding_set_update>(ctx, first + RECORD_SIZE * r);
    }
    for (u32 i = 0; i < entry::ui_entry_count.get(); ++i) {
        entry::ui_entry_index.set(i);
        gcall<entry::ui_entry_input_step>(ctx, i);
    }
    if (entry::ui_entry_count.get() != 0) entry::ui_entry_index.set(0);
}

// a0 page: listed among the pages drawn over their entry while they close, when fewer than four
// are listed.
GUEST_FUNCTION_DIRECT(ui_closing_list_add) {
    const u32 n = closing_count();
    if (n >= ui_closing::CAPACITY) return;
    wr32(entry::ui_closing_list + ui_closing::items + 4u * n, ctx.a0());
    wr32(entry::ui_closing_list + ui_closing::count.offset, n + 1u);
}

// v0 the widget id the current entry's keyboard request is for, 0 for none.
GUEST_FUNCTION_DIRECT(ui_entry_dialog_pending) {
    const u32 e = current_entry();
    ctx.v0() = e != 0 ? get(e, ui_entry::dialog_widget_id) : 0u;
}

// Draws the current entry: its open pages in table order, then its closing pages, then its focused
// page, which a closing page other than a pop-up hides. While a system dialog is up the platform
// draws instead.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_draw) {
    const u32 e = current_entry();
    const i32 focus = e != 0 ? get(e, ui_entry::screen_index) : -1;
    wr32(entry::ui_closing_list + ui_closing::count.offset, 0);
    if ((gcall<entry::ui_dialog_overlay_frame>(ctx) & 0xFFu) != 0) {
        const u32 cur = entry::ui_entry_index.get();
        for (u32 g = 0; g < entry::ui_object_count.get() && g < ui_objects::CAPACITY; ++g) {
            const u32 p = page_at(g);
            if (p == 0 || page_entry(ctx, p) != cur) continue;
            if ((get(p, ui_object::ui_state) & ui_object::CLOSING) != 0) {
                gcall<entry::ui_closing_list_add>(ctx, p);
            } else if (page_open(g) && (i32)g != focus) {
                page_draw(ctx, p);
            }
        }
        bool focus_hidden = false;
        for (u32 k = 0; k < closing_count() && k < ui_closing::CAPACITY; ++k) {
            const u32 p = rd32(entry::ui_closing_list + ui_closing::items + 4u * k);
            if (p == 0 || page_entry(ctx, p) != cur) continue;
            page_draw(ctx, p);
            if ((get(p, ui_object::ui_flags) & ui_object::UOB_POPUP) == 0) focus_hidden = true;
        }
        if (!focus_hidden && focus != -1 && page_open((u32)focus)) page_draw(ctx, page_at((u32)focus));
    }
    if (e != 0 && get(e, ui_entry::dialog_widget_id) != 0) gcall<entry::ui_platform_nop>(ctx);
    gcall<entry::ui_platform_nop>(ctx);
}

// Draws the UI of every entry.
GUEST_FUNCTION(ui_draw_layers, 0x088B4768) {
    gcall<entry::ui_platform_nop>(ctx);
    for (u32 i = 0; i < entry::ui_entry_count.get(); ++i) {
        entry::ui_entry_index.set(i);
        gcall<entry::ui_entry_draw>(ctx);
    }
    gcall<entry::ui_platform_nop>(ctx);
    if (entry::ui_entry_count.get() != 0) entry::ui_entry_index.set(0);
}
