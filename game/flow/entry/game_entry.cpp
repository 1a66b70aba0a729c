// The top of the game program: the start routine the main function calls once, the per-frame
// driver it calls until that returns 0, the shutdown routine, and the top-level modes (boot, game,
// hub, exit, title, menu) the frame driver switches between.
//
// A mode change is only asked for (a word is stored); top_mode_apply carries it
// out first thing in the following frame, ahead of the network, input and console steps.
//
// The image holds three six-word jump tables (per-frame, exit and enter actions by mode). Their
// assignment of actions to mode values is fixed, so the code below switches on the mode value
// itself. Of the labels inside these routines only the per-frame table's targets say what they do
// (one mode's action each); entering at any other inner label is fatal.
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sectors/entries.h"
#include "game/sound/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/entry/game_entry.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/store/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/text/entries.h"
#include "game/session/snapshot/entries.h"

namespace {
constexpr u32 SESSION_MSG_MANAGER_SIZE = 124;
constexpr u32 LOCKED_POOL_SIZE = 972;
constexpr u32 FLOW_POOL_BYTES = 0x20000;
constexpr u32 NET_OBJECT_TYPE_ID = 0x8005;
constexpr u32 GAMEPLAY_DEFAULT_COUNT = 8;

// Children of a configuration-record node, and where its record starts.
constexpr u32 CFG_NODE_RECORD = 4;
constexpr u32 CFG_NODE_LEFT = 60;
constexpr u32 CFG_NODE_RIGHT = 64;
// Bound on the walk of the available-record list (far above the number of content folders).
constexpr u32 CFG_LIST_WALK_LIMIT = 1u << 20;

i32 top_mode() { return (i32)entry::flow_mode.get(); }

// ---- Actions of the top-level modes ---------------------------------------------------------------
void mode_frame_action(CpuContext& ctx, i32 mode) {
    switch (mode) {
    case TOP_MODE_BOOT: gcall<entry::top_mode_request_title>(ctx); break;
    case TOP_MODE_GAME: gcall<entry::game_mode_frame>(ctx); break;
    case TOP_MODE_HUB: gcall<entry::hub_mode_frame>(ctx); break;
    case TOP_MODE_EXIT: gcall<entry::quit_request>(ctx); break;
    case TOP_MODE_TITLE: gcall<entry::title_mode_frame>(ctx); break;
    case TOP_MODE_MENU: gcall<entry::menu_mode_frame>(ctx); break;
    default: break;  // out of range: no action
    }
}

void mode_exit_action(CpuContext& ctx, i32 mode) {
    switch (mode) {
    case TOP_MODE_GAME: gcall<entry::game_mode_exit>(ctx); break;
    case TOP_MODE_HUB: gcall<entry::hub_mode_exit>(ctx); break;
    case TOP_MODE_TITLE: gcall<entry::title_mode_exit>(ctx); break;
    case TOP_MODE_MENU: gcall<entry::menu_mode_exit>(ctx); break;
    default: break;  // boot and exit have no exit action; out of range does nothing
    }
}

void mode_enter_action(CpuContext& ctx, i32 mode) {
    switch (mode) {
    case TOP_MODE_BOOT:
    case TOP_MODE_EXIT: gcall<entry::top_mode_nop>(ctx); break;
    case TOP_MODE_GAME: gcall<entry::game_mode_enter>(ctx); break;
    case TOP_MODE_HUB: gcall<entry::hub_mode_enter>(ctx); break;
    case TOP_MODE_TITLE: gcall<entry::title_mode_enter>(ctx); break;
    case TOP_MODE_MENU: gcall<entry::menu_mode_enter>(ctx); break;
    default: break;
    }
}

// The closing steps of every frame; v0 = 1 to go on, 0 once the quit flag is set.
void frame_close(CpuContext& ctx) {
    gcall<entry::net_frame_end>(ctx);
    gcall<entry::clock_frame_update>(ctx);
    ctx.v0() = (u32)(entry::quit_flag.get() ^ 1u);
}
}  // namespace

// ---- Start --------------------------------------------------------------------------------------
// Hands the flow pool's two routines to the network layer (three hook pairs) and starts the
// network layer's pool and the online glue between the first pair and the other two.
GUEST_FUNCTION(net_pool_hooks_install, 0x089DFE28) {
    const u32 alloc = guest_entry_address(entry::flow_pool_alloc);
    const u32 release = guest_entry_address(entry::flow_pool_free);
    entry::net_alloc_hook.set(alloc);
    entry::net_free_hook.set(release);
    gcall<entry::net_pool_start>(ctx);
    gcall<entry::online_glue_start>(ctx);
    entry::net_alloc_hook_b.set(alloc);
    entry::net_free_hook_b.set(release);
    entry::net_alloc_hook_c.set(alloc);
    entry::net_free_hook_c.set(release);
}

GUEST_FUNCTION(config_tables_init, 0x089E90FC) {
    gcall<entry::cfg_slot_hashes_init>(ctx);
    gcall<entry::content_list_load>(ctx);
    gcall<entry::cfg_available_list_build>(ctx);
    gcall<entry::cfg_sequence_end_load>(ctx);
}

// The network layer's default flags word, the on-foot soldier's type id: a state message whose
// flags equal it goes out without them, and a received one that carries none is given it. The
// start routine stores it inline, between the replicated hook and the gameplay defaults; here it
// is a step of its own, since it needs nothing the rest of that routine loads.
GUEST_FUNCTION_DIRECT(net_object_type_id_init) { entry::net_object_type_id.set((u16)NET_OBJECT_TYPE_ID); }

// Starts the game-wide services, every step once and always in this order.
GUEST_FUNCTION(game_init, 0x089DF890) {
    gcall<entry::loading_worker_start>(ctx);

    gcall<entry::unknown_chunk_hook_set>(ctx, entry::resource_load_callback);
    entry::file_begin_hook.set(guest_entry_address(entry::resource_file_begin_callback));
    entry::chunk_end_hook.set(guest_entry_address(entry::resource_chunk_end_callback));

    entry::type_id_callback_word.set(guest_entry_address(entry::type_id_registry_callback));
    gcall<entry::event_filter_set>(ctx, entry::event_record_filter);

    gcall<entry::spawner_pool_hooks_set>(ctx);
    gcall<entry::net_pool_hooks_install>(ctx);
    gcall<entry::pool_hooks_install>(ctx);
    gcall<entry::app_start>(ctx);

    // operator new never returns 0 (a failed allocation is fatal), so no null checks follow.
    const u32 manager = gcall<entry::cxx_operator_new>(ctx, SESSION_MSG_MANAGER_SIZE);
    gcall<entry::session_msg_manager_ctor>(ctx, manager);
    entry::session_msg_manager.set(manager);

    const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
    entry::flow_pool_buffer.set(buffer);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
    gcall<entry::locked_pool_init>(ctx, pool, buffer, FLOW_POOL_BYTES);
    entry::flow_pool.set(pool);
    gcall<entry::locked_pool_enable_locking>(ctx, pool);

    gcall<entry::replicated_hook_set>(ctx, entry::replicated_callback);

    gcall<entry::net_object_type_id_init>(ctx);
    gcall<entry::gameplay_defaults_set>(ctx, GAMEPLAY_DEFAULT_COUNT, 0.0f, entry::gameplay_default_f13.get(),
                                        entry::gameplay_default_f14.get());

    gcall<entry::session_settings_reset>(ctx);
    gcall<entry::config_tables_init>(ctx);

    gcall<entry::turn_mode_create>(ctx);
    gcall<entry::hud_start>(ctx);
    gcall<entry::net_console_register>(ctx);
    gcall<entry::gameplay_support_start>(ctx);
    gcall<entry::flow_support_start>(ctx);

    const u32 groups = gcall<entry::unlock_groups_get>(ctx);
    gcall<entry::unlock_groups_build>(ctx, groups);
    gcall<entry::award_records_build>(ctx);
    gcall<entry::flow_hooks_set>(ctx);
}

// ---- One frame ------------------------------------------------------------------------------------
// The five mode cases are the per-frame table's targets for modes 1 to 5: each runs its own mode's
// action, then the frame's closing steps; no register carries anything into them.
GUEST_REGION(game_frame, 0x089E0054, 0x089E00B0, 0x089E00B8, 0x089E00E0, 0x089E00F0, 0x089E0100, 0x089E0110, 0x089E0120) {
    using L = game_frame_label;
    i32 mode = TOP_MODE_BOOT;
    switch (const L at = GUEST_LABEL(game_frame)) {
    case L::at_089E0054:
        gcall<entry::frame_cap_update>(ctx);
        gcall<entry::top_mode_apply>(ctx);
        gcall<entry::net_frame_begin>(ctx);
        gcall<entry::input_frame_update>(ctx);
        gcall<entry::binding_stack_update>(ctx);
        mode = top_mode();
        break;
    case L::at_089E00E0: mode = TOP_MODE_GAME; break;
    case L::at_089E00F0: mode = TOP_MODE_HUB; break;
    case L::at_089E0100: mode = TOP_MODE_EXIT; break;
    case L::at_089E0110: mode = TOP_MODE_TITLE; break;
    case L::at_089E0120: mode = TOP_MODE_MENU; break;
    case L::at_089E00B0:
    case L::at_089E00B8:
        label_fatal(ctx, at);
    }
    mode_frame_action(ctx, mode);
    frame_close(ctx);
}

// Applies a pending mode change. The request word is read again after each action, so a request
// written by an exit action is the one entered, and one written by an enter action becomes current
// without its own enter action. Out-of-range values skip their action and are still stored. Which
// action each of the enter and exit tables' eight targets calls is the tables' data, not known here.
GUEST_REGION(top_mode_apply, 0x089E0130, 0x089E017C, 0x089E0184, 0x089E0188, 0x089E01B0, 0x089E01BC, 0x089E01D4, 0x089E01E4, 0x089E01F4, 0x089E0204, 0x089E0214, 0x089E0224, 0x089E0234, 0x089E0244) {
    using L = top_mode_apply_label;
    switch (const L at = GUEST_LABEL(top_mode_apply)) {
    case L::at_089E0130:
        break;
    case L::at_089E017C: case L::at_089E0184: case L::at_089E0188: case L::at_089E01B0: case L::at_089E01BC:
    case L::at_089E01D4: case L::at_089E01E4: case L::at_089E01F4: case L::at_089E0204: case L::at_089E0214:
    case L::at_089E0224: case L::at_089E0234: case L::at_089E0244:
        label_fatal(ctx, at);
    }
    if (entry::top_mode_request.get() == top_mode()) return;
    mode_exit_action(ctx, top_mode());
    mode_enter_action(ctx, entry::top_mode_request.get());
    entry::flow_mode.set((u32)entry::top_mode_request.get());
}

GUEST_FUNCTION(top_mode_request_title, 0x089E025C) { entry::top_mode_request.set(TOP_MODE_TITLE); }

GUEST_FUNCTION(quit_request, 0x089E06A0) { entry::quit_flag.set(1); }

GUEST_COPIES(top_mode_nop, 0x089E0254, 0x089E0698) {}

// One step of the game flow, then the reaction to the end of the running session: back to the hub
// when it owns the session and has not finished, to the title once the menu has been seen in this
// run, otherwise the game mode stays and the flow goes on with the next session.
GUEST_REGION(game_mode_frame, 0x089E0518, 0x089E0540, 0x089E0594, 0x089E05A4) {
    using L = game_mode_frame_label;
    switch (const L at = GUEST_LABEL(game_mode_frame)) {
    case L::at_089E0518:
        break;
    case L::at_089E0540:
    case L::at_089E0594:
    case L::at_089E05A4:
        label_fatal(ctx, at);
    }
    gcall<entry::gameflow_step>(ctx);
    gcall<entry::frontend_session_poll>(ctx);
    if (entry::session_ended_flag.get() == 0) return;
    gcall<entry::frontend_session_end>(ctx);
    if (entry::hub_active.get() == 1 && entry::hub_done.get() == 0) {
        gcall<entry::turn_mode_mark_returned>(ctx, 1u);
        entry::top_mode_request.set(TOP_MODE_HUB);
        entry::session_ended_flag.set(0);
        return;
    }
    if (entry::hub_active.get() == 1 && entry::hub_done.get() == 1) gcall<entry::turn_mode_cancel>(ctx);
    if (entry::menu_entered.get() == 1) entry::top_mode_request.set(TOP_MODE_TITLE);
    entry::session_ended_flag.set(0);
}

GUEST_FUNCTION(hub_mode_frame, 0x089E0658) { gcall<entry::turn_mode_tick>(ctx); }

// The title sequence runs until its step reports the end; then the menu is requested.
GUEST_REGION(title_mode_frame, 0x089E0480, 0x089E04A4) {
    switch (const title_mode_frame_label at = GUEST_LABEL(title_mode_frame)) {
    case title_mode_frame_label::at_089E0480:
        break;
    case title_mode_frame_label::at_089E04A4:
        label_fatal(ctx, at);
    }
    if (gcall<entry::title_step>(ctx) != 0) {
        gcall<entry::draw2d_begin>(ctx);
        gcall<entry::title_draw>(ctx);
        gcall<entry::draw2d_end>(ctx);
        return;
    }
    entry::top_mode_request.set(TOP_MODE_MENU);
}

GUEST_FUNCTION(menu_draw, 0x089E02AC) {
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::frontend_draw>(ctx);
    gcall<entry::draw2d_end>(ctx);
}

// One frame of the front end, then its decision: leaving the game wins over any choice the front
// end reports; a choice goes to the hub for session mode 6 and to the game for every other value.
GUEST_REGION(menu_mode_frame, 0x089E02D8, 0x089E033C, 0x089E0340) {
    switch (const menu_mode_frame_label at = GUEST_LABEL(menu_mode_frame)) {
    case menu_mode_frame_label::at_089E02D8:
        break;
    case menu_mode_frame_label::at_089E033C:
    case menu_mode_frame_label::at_089E0340:
        label_fatal(ctx, at);
    }
    entry::menu_entered.set(1);
    const u32 chosen = gcall<entry::frontend_frame_update>(ctx);
    if (entry::quit_chosen.get() != 0) {
        entry::top_mode_request.set(TOP_MODE_EXIT);
    } else if (chosen != 0) {
        entry::top_mode_request.set(entry::session_mode.get() == SESSION_MODE_HUB ? TOP_MODE_HUB : TOP_MODE_GAME);
    }
    gcall<entry::menu_draw>(ctx);
}

// ---- Shutdown ----------------------------------------------------------------------------------------
// Empties the configuration-record tree and the list of available records. The list's nodes go;
// the records they point to belong to the tree and are not freed here.
GUEST_REGION(cfg_tree_clear, 0x089E929C, 0x089E92D4, 0x089E92E0, 0x089E9300, 0x089E9310, 0x089E9348) {
    using L = cfg_tree_clear_label;
    switch (const L at = GUEST_LABEL(cfg_tree_clear)) {
    case L::at_089E929C:
        break;
    case L::at_089E92D4:
    case L::at_089E92E0:
    case L::at_089E9300:
    case L::at_089E9310:
    case L::at_089E9348:
        label_fatal(ctx, at);
    }
    const u32 tree = entry::cfg_record_tree;
    const u32 list = entry::cfg_available_list;
    const u32 root = get(tree, ktree::root);
    if (root != 0 && rd32(root + CFG_NODE_LEFT) != 0) gcall<entry::tree_destroy_subtree>(ctx, tree, rd32(root + CFG_NODE_LEFT));
    if (root != 0 && rd32(root + CFG_NODE_RIGHT) != 0) gcall<entry::tree_destroy_subtree>(ctx, tree, rd32(root + CFG_NODE_RIGHT));
    if (root != 0) {
        gcall<entry::cfg_payload_release>(ctx, root + CFG_NODE_RECORD);
        tree_release(ctx, tree, root);
    }
    if (get(tree, ktree::deferred) != 0) gcall<entry::cxx_operator_delete_array>(ctx, get(tree, ktree::deferred));
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::count, 0);
    set(tree, ktree::root, 0u);
    set(tree, ktree::deferred, 0u);
    LoopBound bound("configuration record list", CFG_LIST_WALK_LIMIT);
    for (u32 node = get(list, dlist::head); node != 0;) {
        bound.step();
        const u32 next = get(node, dlist_node::next);
        const u32 release = get(list, dlist::node_free);
        if (release != 0)
            gcall_addr(ctx, release, node);
        else
            gcall<entry::cxx_operator_delete>(ctx, node);
        node = next;
    }
    set(list, dlist::head, 0u);
    set(list, dlist::count, 0u);
    set(list, dlist::tail, 0u);
}

// Stops the game-wide services in their fixed order. The session-message manager and the flow
// pool are released only when present and their words zeroed, so a second call leaves them alone.
GUEST_REGION(game_shutdown, 0x089DF9E0, 0x089DFA3C, 0x089DFAB0) {
    switch (const game_shutdown_label at = GUEST_LABEL(game_shutdown)) {
    case game_shutdown_label::at_089DF9E0:
        break;
    case game_shutdown_label::at_089DFA3C:
    case game_shutdown_label::at_089DFAB0:
        label_fatal(ctx, at);
    }
    gcall<entry::hud_stop>(ctx);
    gcall<entry::turn_mode_destroy>(ctx);
    gcall<entry::session_noop>(ctx);
    gcall<entry::cfg_tree_clear>(ctx);
    session_end_if_active(ctx);
    gcall<entry::net_shutdown>(ctx);
    const u32 manager = entry::session_msg_manager.get();
    if (manager != 0) {
        gcall<entry::session_msg_manager_dtor>(ctx, manager);
        gcall<entry::cxx_operator_delete>(ctx, manager);
        entry::session_msg_manager.set(0);
    }
    gcall<entry::server_state_clear>(ctx);
    gcall<entry::spawner_service_stop>(ctx);
    gcall<entry::flow_support_b_stop>(ctx);
    gcall<entry::flow_support_c_stop>(ctx);
    gcall<entry::app_end>(ctx);
    gcall<entry::loading_worker_stop>(ctx);
    gcall<entry::gameplay_support_stop>(ctx);
    gcall<entry::flow_support_stop>(ctx);
    const u32 groups = gcall<entry::unlock_groups_get>(ctx);
    gcall<entry::unlock_groups_teardown>(ctx, groups);
    gcall<entry::award_records_teardown>(ctx);
    gcall<entry::flow_hooks_clear>(ctx);
    gcall<entry::net_pool_stop>(ctx);
    const u32 pool = entry::flow_pool.get();
    if (pool == 0) return;
    gcall<entry::locked_pool_destroy>(ctx, pool);
    gcall<entry::cxx_operator_delete>(ctx, pool);
    const u32 buffer = entry::flow_pool_buffer.get();
    if (buffer != 0) gcall<entry::cxx_operator_delete_array>(ctx, buffer);
    entry::flow_pool.set(0);
    entry::flow_pool_buffer.set(0);
}
