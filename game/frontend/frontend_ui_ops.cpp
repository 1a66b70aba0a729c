// The small UI operations the front end, the game flow and the player controls share: the current
// UI entry as the local players see it, pages pushed and popped with a way back, the focus given
// and taken, an entry's pages closed, the front-end menu test, a two-number label, and the modal
// loop that shows one page and runs frames until a console command gives it an answer.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/ui/controls/anim_image.h"
#include "game/frontend/frontend_state.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/session/online/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/module/ui_module.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/entries.h"

namespace {
constexpr i32 NO_RESULT = -1;
constexpr u32 SPLIT_PHASE = 1;     // the game-flow phase in which two local players skip entry 0
constexpr u32 SCENE_STATE = 3;     // the flow state whose scene the modal loop draws behind its page
constexpr u32 BACKDROP_COLOUR = 0xFF000000u;
constexpr u32 FORMAT_WHOLE = 1;
// A run-time image: the flag bits it gives up before taking the caller's, the Widget operation
// that moves a widget's corner onto a point, and how its animated parent plays it.
constexpr u32 IMAGE_FLAGS_CLEARED = 0x43F;
constexpr u32 IMAGE_TYPE = 1001;  // the factory's type id of an image widget
constexpr VOff MOVE_TO = 0x34_vb;  // a1 the point
constexpr u32 IMAGE_PLAY_MODE = 0;  // the formatter's flag the game passes with its own formats
// The pages whose being open makes the front end's menus count as shown.
constexpr u32 MENU_KEYS[10] = {0xBDAECA73u, 0xFF374B8Fu, 0xCB4E92CDu, 0xF06EB91Bu, 0x4ACF02F9u,
                               0xB9B55827u, 0x08B4'91CDu, 0xA78BB876u, 0x5AE8C91Fu, 0xB2991AF7u};

// The entries are shifted by one while two or more local players share the screen in that phase.
bool entries_shifted() {
    return (u32)entry::local_player_count.get() > 1 && entry::flow_mode.get() == SPLIT_PHASE;
}

u32 focused_page(CpuContext& ctx) { return gcall<entry::screen_current_get>(ctx); }

void result_put(i32 v) { entry::ui_modal_result.set(v); }

LogOnce g_names_missing_logged;
}  // namespace

// v0 the current UI entry, counted from the first local player's.
GUEST_FUNCTION(ui_current_entry_get, 0x08B54450) {
    const u32 i = entry::ui_entry_index.get();
    ctx.v0() = entries_shifted() ? i - 1 : i;
}

// a0 entry as the local players count them: that entry made current.
GUEST_FUNCTION(ui_current_entry_set_adjusted, 0x08B54408) {
    const u32 i = ctx.a0();
    gcall<entry::ui_current_entry_set>(ctx, entries_shifted() ? i + 1 : i);
}

// v0 the index of the first entry with a focused page, the entry count when none has one: the
// index routine's answer, handed on unchanged (see game/STATUS_NOTES.md). A page focused in entry
// 0 answers 0; no focus at all answers the count.
GUEST_FUNCTION(ui_first_used_entry, 0x08B53970) { ctx.v0() = gcall<entry::ui_first_used_entry_index>(ctx); }

// v0 1 while the current entry's focused page has an id: the player controls leave their input
// alone then.
GUEST_FUNCTION(ui_focus_active, 0x08B5398C) { ctx.v0() = gcall<entry::screen_current_word144>(ctx) != 0 ? 1u : 0u; }

// An empty hook the front end calls; its entry is the sixth call of the front end's entry.
GUEST_ENTRY_RULE(frontend_ui_hook, call frontend_enter 6)
GUEST_FUNCTION_ENTRY_UNKNOWN(frontend_ui_hook) {}

// a0 key: the page of the key opened and focused, with the page focused before as its way back.
GUEST_ENTRY_RULE(ui_page_push, calls screen_current_get ui_object_open_by_key screen_current_get)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_page_push) {
    const u32 key = ctx.a0();
    const u32 before = focused_page(ctx);
    const i32 back = before != 0 ? (i32)get(before, widget::id) : 0;
    gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u);
    if (const u32 now = focused_page(ctx)) {
        set(now, ui_object::return_key, back);
        set(now, ui_object::return_focus_id, 0);
    }
}

// a0 key: the page of the key closed. When it had the focus, the focus goes back along its way
// back; a page closed while another has the focus leaves the focus there.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_page_pop) {
    const u32 key = ctx.a0();
    const u32 focused = focused_page(ctx);
    if (focused != 0 && get(focused, widget::id) != key) return void(gcall<entry::ui_object_show>(ctx, key, 1u));
    const u32 back = focused != 0 ? gcall<entry::ui_object_return_key>(ctx, focused, 0u) : 0u;
    gcall<entry::ui_object_show>(ctx, key, 1u);
    gcall<entry::ui_entry_screen_set>(ctx, back);
}

// Every opening or open page of the current entry that is no popup is closed.
GUEST_ENTRY_RULE(ui_entry_pages_close, call ui_entries_open_matching 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_pages_close) {
    const u32 n = std::min<u32>(entry::ui_object_count.get(), ui_objects::CAPACITY);
    const u32 current = entry::ui_entry_index.get();
    for (u32 i = 0; i < n; ++i) {
        const u32 p = gcall<entry::ui_object_at>(ctx, i);
        if (p == 0) continue;
        if ((get(p, ui_object::ui_state) & (ui_object::OPENING | ui_object::OPEN)) == 0) continue;
        if ((get(p, ui_object::ui_flags) & ui_object::UOB_POPUP) != 0) continue;
        if (ui_module::page_entry(ctx, p) != current) continue;
        gcall<entry::ui_object_show>(ctx, get(p, widget::id), 0u);
    }
}

// a0 control id: v0 1 when a focus-gained event was queued for it (never for id 0). The rotation-full
// flag's setter makes it its one call.
GUEST_ENTRY_RULE(ui_focus_give, call rotation_full_flag_set 1, call rotation_full_flag_set -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_focus_give) {
    const u32 id = ctx.a0();
    if (id == 0) return void(ctx.v0() = 0);
    gcall<entry::ui_event_post_fields>(ctx, id, 0xFFFFFFFFu, ui_object::UEV_FOCUS_GAINED, 0u, 0u);
    ctx.v0() = 1;
}

// a0 page key, 0 for the focused page: that page's focused control is told it lost the focus.
GUEST_ENTRY_RULE(ui_focus_take, call screen_refresh_current 1, call screen_refresh_current -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_focus_take) {
    const u32 key = ctx.a0();
    const u32 p = key != 0 ? gcall<entry::ui_object_find>(ctx, key, 1u) : focused_page(ctx);
    if (p == 0) return;
    if (const i32 focus = get(p, ui_object::focus_id))
        gcall<entry::ui_event_post_fields>(ctx, (u32)focus, get(p, widget::id), ui_object::UEV_FOCUS_LOST, 0u, 0u);
}

// v0 1 while one of the front end's menu pages is open.
GUEST_FUNCTION_ENTRY_UNKNOWN(frontend_menu_open) {
    u32 open = 0;
    for (const u32 key : MENU_KEYS)
        if (gcall<entry::ui_object_state_get>(ctx, key, 1u) != 0) open = 1;
    ctx.v0() = open;
}

// a0 parent, a1 name or 0, a2 image key, a3 rectangle, t0 colour (four floats) or 0, t1 texture
// corners (u0, v0, u1, v1), t2 flag bits, t3 animate, f12 and f13 the point: v0 the new image
// widget under the parent, or 0. The image is named, moved to the point, given the flag bits and
// attached; an animated parent takes the colour and plays the image as a one-frame sequence,
// any other parent leaves the corners on the image itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_image_widget_add) {
    const u32 parent = ctx.a0(), name = ctx.a1(), key = ctx.a2(), rect = ctx.a3();
    const u32 colour = ctx.t0(), corners = ctx.t1(), flags = ctx.t2(), animate = ctx.t3();
    const float x = ctx.getf(12), y = ctx.getf(13);
    ctx.v0() = 0;
    if (parent == 0) return;
    const u32 record = gcall<entry::named_record_payload_find>(ctx, key);
    const u32 w = gcall<entry::ui_image_create>(ctx, record, rect, colour);
    if (w == 0) return;
    gcall<entry::image_widget_atlas_id_set>(ctx, w, key);
    if (name != 0) ui_widgets::call_at_slot(ctx, w, entry::widget_set_name_slot.get(), name);
    {
        GuestFrame frame(ctx, 8);
        const u32 point = frame.at(0);
        wrf(point, x);
        wrf(point + 4, y);
        gcall_virtual(ctx, w, MOVE_TO, point);
    }
    gcall<entry::widget_flags_set>(ctx, w, IMAGE_FLAGS_CLEARED, 0u);
    gcall<entry::widget_flags_set>(ctx, w, flags, 1u);
    ui_widgets::call_at_slot(ctx, parent, entry::widget_add_child_slot.get(), w);
    const float u0 = rdf(corners), v0 = rdf(corners + 4), u1 = rdf(corners + 8), v1 = rdf(corners + 12);
    if (animate != 0) {
        const float rate = entry::ui_image_anim_rate.get();
        if (colour != 0) gcall<entry::widget_colour_set_floats>(ctx, parent, colour);  // no colour: the parent keeps its own
        const u32 frame = gcall<entry::anim_frame_add>(ctx, parent, key, rdf(rect), rdf(rect + 4), rdf(rect + 8), rdf(rect + 12), u0, v0,
                                                       u1, v1);
        const u32 seq = gcall<entry::anim_sequence_add>(ctx, parent, 1u, rate);
        gcall<entry::anim_sequence_append>(ctx, parent, seq, frame);
        gcall<entry::anim_speed_set>(ctx, parent, rate);
        gcall<entry::anim_image_play>(ctx, parent, seq, IMAGE_PLAY_MODE, anim_image::ENDLESS);
    } else {
        gcall<entry::widget_point_set>(ctx, w, 0u, u0, v0);
        gcall<entry::widget_point_set>(ctx, w, 1u, u1, v1);
    }
    ctx.v0() = w;
}

// a0 list, a1 0 (the map passes nothing else), a2 texture id, a3 rectangle, t0 colour (four
// floats), t1 texture corners (u0, v0, u1, v1), t2 flag bits: v0 a new image widget of that
// rectangle, texture, colour and corners under the list, showing itself in the states the flag
// bits give, or 0 when the factory made none. The map grows its unit icons with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_image_add) {
    const u32 list = ctx.a0(), texture = ctx.a2(), rect = ctx.a3();
    const u32 colour = ctx.t0(), corners = ctx.t1(), flags = ctx.t2();
    const u32 w = gcall<entry::screen_create_by_id>(ctx, IMAGE_TYPE, rect);
    ctx.v0() = 0;
    if (w == 0) return;
    set(w, image_widget::texture_id, (i32)texture);
    for (u32 k = 0; k < 4; ++k) wr32(w + widget::colour + 4 * k, rd32(colour + 4 * k));
    gcall<entry::widget_point_set>(ctx, w, 0u, rdf(corners), rdf(corners + 4));
    gcall<entry::widget_point_set>(ctx, w, 1u, rdf(corners + 8), rdf(corners + 12));
    gcall<entry::widget_flags_set>(ctx, w, IMAGE_FLAGS_CLEARED, 0u);
    gcall<entry::widget_flags_set>(ctx, w, flags, 1u);
    ui_widgets::call_at_slot(ctx, list, entry::widget_add_child_slot.get(), w);
    ctx.v0() = w;
}

// a0 first value (a text or a number, as the formats take it), a1 second number (0: none), a2
// destination, a3 its size in units: v0 the destination, holding both, or the first alone. The
// screens build their per-player console names with it: the first player's carry no number.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_format_pair) {
    const u32 a = ctx.a0(), b = ctx.a1(), dst = ctx.a2(), size = ctx.a3();
    if (b != 0)
        gcall<entry::text_printf_alt>(ctx, dst, u32{entry::fe_name_format_numbered}, size, FORMAT_WHOLE, a, b);
    else
        gcall<entry::text_printf_alt>(ctx, dst, u32{entry::fe_name_format_plain}, size, FORMAT_WHOLE, a);
    ctx.v0() = dst;
}

// a0 value, a1 force (low byte): the modal loop's answer, unless a menu page is open and the
// write is not forced.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_modal_result_set) {
    const i32 value = (i32)ctx.a0();
    const bool force = (ctx.a1() & 0xFFu) != 0;
    if (!force && gcall<entry::frontend_menu_open>(ctx) != 0) return;
    result_put(value);
}

// The whole screen in black, under the modal loop's page.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_black_backdrop_draw) {
    const u32 s = entry::backdrop_quad;
    const float uv = entry::ui_backdrop_uv_max.get();
    gcall<entry::sprite2d_set_rect>(ctx, s, 0.0f, 0.0f, i32_to_f32(entry::screen_width.get()), i32_to_f32(entry::screen_height.get()));
    gcall<entry::sprite2d_set_uv_rect>(ctx, s, 0.0f, 0.0f, uv, uv);
    set(s, spr::texture, -1);
    set(s, spr::draw_mode, 0u);
    set(s, spr::first_colour, BACKDROP_COLOUR);
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
    gcall<entry::gfx_reset_render_mode>(ctx);
}

// a0 page key: v0 the answer. The page is pushed and frames run (the network, input, the front
// end's world while it is shown, the UI and the screen slots, then the drawing) until a console
// command gives an answer; the page is popped and the answer cleared again. A command run inside
// the frame may start another modal loop: each keeps its own key in its own frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_modal_run) {
    const u32 key = ctx.a0();
    gcall<entry::ui_modal_result_set>(ctx, (u32)NO_RESULT, 0u);
    gcall<entry::ui_page_push>(ctx, key);
    while (entry::ui_modal_result.get() == NO_RESULT) {
        gcall<entry::net_frame_begin>(ctx);
        if (entry::net_extra_step_flag.get() != 0) gcall<entry::net_extra_step>(ctx);
        gcall<entry::input_frame_update>(ctx);
        gcall<entry::binding_stack_update>(ctx);
        const bool world = fe_state::active();
        if (world) gcall<entry::frontend_services_update>(ctx);
        gcall<entry::ui_frame_update>(ctx);
        gcall<entry::screen_slots_update>(ctx);
        gcall<entry::draw2d_begin>(ctx);
        gcall<entry::ui_black_backdrop_draw>(ctx);
        if (fe_state::active()) {
            gcall<entry::frontend_draw>(ctx);
        } else {
            if (entry::flow_state.get() == (i32)SCENE_STATE) gcall<entry::scene_draw>(ctx);
            gcall<entry::ui_entry_draw>(ctx);
        }
        gcall<entry::draw2d_end>(ctx);
        gcall<entry::net_frame_end>(ctx);
        gcall<entry::clock_frame_update>(ctx);
    }
    gcall<entry::ui_page_pop>(ctx, key);
    const i32 result = entry::ui_modal_result.get();
    gcall<entry::ui_modal_result_set>(ctx, (u32)NO_RESULT, 0u);
    ctx.v0() = (u32)result;
}

// Console command (a0 value, a1 no-argument byte, a2 help byte): v0 1. Shows its usage when asked
// for help or given no value, else answers the modal loop (forced). The registration below hands
// it to the console as the handler of its first command.
GUEST_ENTRY_RULE(ui_modal_result_command, arg frontend_console_register console_add_command_kind2 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_modal_result_command) {
    const u32 value = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0)
        gcall<entry::console_printf>(ctx, u32{entry::ui_result_cmd_usage});
    else
        gcall<entry::ui_modal_result_set>(ctx, value, 1u);
    ctx.v0() = 1;
}

// The two console commands of this module: the modal answer and the default-button press. Their
// names are texts of the image: until the image gives them, nothing is registered (said once) and
// the session's registration goes on without them. In the image this routine makes just the two
// registrations, the numeric one first, so its calls find it.
GUEST_ENTRY_RULE(frontend_console_register, calls console_add_command_kind2 console_add_command_kind0)
GUEST_FUNCTION_ENTRY_UNKNOWN(frontend_console_register) {
    if (!guest_constant_given(entry::ui_result_cmd_name) || !guest_constant_given(entry::ui_default_cmd_name)) {
        if (!g_names_missing_logged) {
            g_names_missing_logged = true;
            log_printf("frontend_console_register: the command names are not known in this image; not registered");
        }
        return;
    }
    gcall<entry::console_add_command_kind2>(ctx, entry::ui_result_cmd_name.get(), guest_entry_address(entry::ui_modal_result_command), 1u,
                                            0u);
    gcall<entry::console_add_command_kind0>(ctx, entry::ui_default_cmd_name.get(), guest_entry_address(entry::ui_default_button_command),
                                            1u, 0u);
}
