// The front end's frame as the game flow runs it while menus are shown: the services that keep
// going under the menus and the lost-link check, the frame's drawing, and the exit that gives
// back what the front end owns. Also the small page helpers other front-end files use.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/console/entries.h"
#include "game/console/services/entries.h"
#include "game/effects/render/entries.h"
#include "game/flow/flow/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/frontend/online_board/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/view_reset.h"
#include "game/render/lighting/entries.h"
#include "game/sound/service/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"

namespace {
// Link statuses the online service reports for a lost link, and the reason each leaves for the
// game flow.
constexpr u32 LINK_DROPPED = 6, LINK_SIGNED_OUT = 5;
constexpr u32 REASON_DROPPED = 17, REASON_SIGNED_OUT = 102;
constexpr u32 TEXTURE_UNITS = 4;

// The steps that keep the world behind the menus going; the full frame runs them inside its own.
void world_services(CpuContext& ctx) {
    gcall<entry::net_frame_update>(ctx);
    gcall<entry::zoneset_update_view>(ctx, 0u, 0u);
    gcall<entry::objmgr_frame_update>(ctx);
    gcall<entry::fe_scene_frame_update>(ctx);
    gcall<entry::fx_update>(ctx);
    gcall<entry::net_session_leave>(ctx);
    gcall<entry::sound_service>(ctx);
}

// With the network up and a finished attempt, a dropped or signed-out link ends the search and a
// mode-2 network and leaves its reason for the game flow.
void lost_link_check(CpuContext& ctx) {
    if (gcall<entry::net_mode_in_2_or_7_to_10>(ctx) == 0) return;
    if (entry::net_conn_word.get() != 0 || entry::attempt_finished.get() == 0) return;
    const u32 status = gcall<entry::net_status_get>(ctx);
    const u32 reason = status == LINK_DROPPED ? REASON_DROPPED : status == LINK_SIGNED_OUT ? REASON_SIGNED_OUT : 0u;
    if (reason == 0) return;
    entry::net_step_word.set(reason);
    gcall<entry::session_browser_stop>(ctx);
    gcall<entry::net_error_acknowledge>(ctx);  // a ready network is taken down (mode 5)
}

// The render state the menus draw with; a subset of the device's defaults, set one by one.
void menu_render_state(CpuContext& ctx) {
    const u32 rs = entry::render_state_block;
    for (u32 unit = 0; unit < TEXTURE_UNITS; ++unit) gcall<entry::gfx_apply_texture_state_default>(ctx, rs, unit, 0xFFFFFFFFu);
    gcall<entry::gfx_set_depth_test>(ctx, rs, 1u);
    gcall<entry::gfx_set_depth_func_mode>(ctx, rs, 0u);
    gcall<entry::gfx_set_depth_write>(ctx, rs, 1u);
    gcall<entry::gfx_set_blend>(ctx, rs, 0u);
    gcall<entry::gfx_set_draw_mode>(ctx, rs, 0u);
    gcall<entry::gfx_set_alpha_test>(ctx, rs, 1u);
    gcall<entry::gfx_set_cull_mode>(ctx, rs, 0u);
    set(rs, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
}
}  // namespace

// v0 the leave byte: non-zero once a menu action has asked the game flow to leave the front end.
GUEST_FUNCTION(frontend_frame_update, 0x08AF5B90) {
    gcall<entry::save_op_update>(ctx);
    gcall<entry::ui_frame_update>(ctx);
    gcall<entry::console_frame_update>(ctx);
    if (entry::browser_searching.get() != 0) gcall<entry::session_browser_poll>(ctx);
    gcall<entry::online_board_frame_step>(ctx);
    world_services(ctx);
    lost_link_check(ctx);
    gcall<entry::screen_slots_update>(ctx);
    ctx.v0() = entry::frontend_leave.get();
}

// The reduced frame a modal loop runs: the world's services only.
GUEST_ENTRY_RULE(frontend_services_update, calls net_frame_update zoneset_update_view objmgr_frame_update * fx_update net_session_leave sound_service)
GUEST_FUNCTION_ENTRY_UNKNOWN(frontend_services_update) { world_services(ctx); }

// The front-end frame's drawing, while the front end is shown: the effect passes, the scene slots
// behind the menus, the widgets, the screen slots and the console over them.
GUEST_FUNCTION(frontend_draw, 0x08AF60CC) {
    if (!fe_state::active()) return;
    gcall<entry::handle_pool_reset>(ctx);
    render_views_first_again();
    gcall<entry::gfx_draw_flag_set>(ctx, 0u);
    menu_render_state(ctx);
    gcall<entry::fx_draw_sorted_pass>(ctx);
    gcall<entry::fx_draw_pass3>(ctx);
    gcall<entry::world_pass_draw>(ctx);
    gcall<entry::gfx_glow_pass>(ctx, 0u, entry::display_draw_buffer.get());
    gcall<entry::gfx_hook_f>(ctx);
    gcall<entry::fe_scene_ambient_draw>(ctx);
    gcall<entry::fe_scene_stage_draw>(ctx);
    gcall<entry::fe_scene_progress_draw>(ctx);
    gcall<entry::fe_scene_main_draw>(ctx);
    gcall<entry::fx_draw_pass0>(ctx);
    gcall<entry::fx_draw_pass1>(ctx);
    gcall<entry::gfx_colour_grade_pass>(ctx, 0u, entry::display_draw_buffer.get());
    gcall<entry::fx_draw_pass5>(ctx);
    gcall<entry::fe_scene_timed_draw>(ctx);
    gcall<entry::ui_draw_layers>(ctx);
    gcall<entry::screen_slots_draw>(ctx);
    gcall<entry::console_draw>(ctx);
}

// Leaving the front end, while it is shown: the scenes stop, the objects it owns are deleted and
// then the list's nodes, its handler trees are released, every marked UI object closes. Both list
// walks stop after as many nodes as the list counts; longer links are corrupt.
GUEST_FUNCTION(frontend_exit, 0x08AF5DF8) {
    if (!fe_state::active()) return;
    gcall<entry::fe_scene_main_stop>(ctx);
    gcall<entry::fe_scene_ambient_stop>(ctx);
    const u32 list = entry::frontend_objects;
    const u32 count = get(list, dlist::count);
    {
        GuestFrame frame(ctx, dlist_iter::size);
        const u32 it = frame.at(0);
        set(it, dlist_iter::list, list);
        set(it, dlist_iter::current, 0u);
        LoopBound bound("frontend_exit objects", count);
        for (;;) {
            gcall<entry::fe_list_iter_next>(ctx, it);
            const u32 node = get(it, dlist_iter::current);
            if (node == 0) break;
            bound.step();
            gcall<entry::cxx_operator_delete>(ctx, get(node, dlist_node::value));
        }
    }
    LoopBound bound("frontend_exit nodes", count);
    for (u32 node = get(list, dlist::head); node != 0;) {
        bound.step();
        const u32 next = get(node, dlist_node::next);
        if (const u32 free_fn = get(list, dlist::node_free))
            gcall_addr(ctx, free_fn, node);
        else
            gcall<entry::cxx_operator_delete>(ctx, node);
        node = next;
    }
    set(list, dlist::count, 0u);
    set(list, dlist::tail, 0u);
    set(list, dlist::head, 0u);
    gcall<entry::fe_handler_trees_release>(ctx);
    gcall<entry::fe_ui_objects_close>(ctx, 0u);
    entry::default_table_forced.set(0);
    entry::play_word.set(0);
}

// a0 key: closes that UI object; 0 closes every object shown in its entry, the last first.
GUEST_ENTRY_RULE(fe_ui_objects_close, call frontend_exit -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_ui_objects_close) {
    if (const u32 key = ctx.a0()) return void(gcall<entry::ui_object_show>(ctx, key, 1u));
    const u32 n = std::min<u32>(entry::ui_object_count.get(), ui_objects::CAPACITY);
    for (u32 i = n; i-- > 0;) {
        if ((rd8(entry::ui_object_flags + i) & ui_objects::UOF_VISIBLE) == 0) continue;
        if (const u32 o = rd32(entry::ui_object_table + 4 * i)) gcall<entry::ui_object_show>(ctx, get(o, widget::id), 1u);
    }
}

// a0 page key: closes the page shown (every shown object when none was) and opens the new one;
// the page shown already is left as it is. Its only calls are the closing and the opening.
GUEST_ENTRY_RULE(fe_page_switch, calls fe_ui_objects_close *)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_page_switch) {
    const u32 key = ctx.a0(), old = entry::frontend_page_key.get();
    if (key == old) return;
    gcall<entry::fe_ui_objects_close>(ctx, old);
    entry::frontend_page_key.set(key);
    gcall<entry::fe_page_open>(ctx, key);
}

// a0 page key (0: nothing).
GUEST_ENTRY_RULE(fe_page_open, call fe_page_switch 2, call fe_page_switch -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_page_open) {
    if (const u32 key = ctx.a0()) gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u);
}

GUEST_ENTRY_RULE(fe_handler_trees_release, call frontend_exit -2)
// Its one call is the walk of the handler trees with the release callback.
GUEST_ENTRY_RULE(handler_tree_walk_release, call fe_handler_trees_release 1, call fe_handler_trees_release -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_handler_trees_release) { gcall<entry::handler_tree_walk_release>(ctx); }

// a0 list iterator: stepped one node on; an iterator before the list goes to its first node.
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_list_iter_next) { dlist_iter_step(ctx.a0()); }
