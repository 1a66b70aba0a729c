// The turn hub object: it is built and torn down, resets for each turn, and has the steps the turn
// mode runs when the board opens, starts its turns and closes, and the small accessors.
#include "game/teams/hub/turn_hub.h"
#include "game/engine/engine.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/phases/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/resources/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/teams/turnmode/entries.h"

namespace {
constexpr u32 FRONTEND_CONTEXT_BOARD = 6;
constexpr u32 RESOURCE_LIST_LENGTH = 2;  // two words: at most one file name, then the end

// Stores one value in several fields of a record.
template <typename V, typename... F>
void set_all(u32 record, V value, F... fields) {
    (set(record, fields, value), ...);
}

void clear_words(u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(at + 4 * i, 0);
}

// The owned name text of a view record goes back and its pointer is cleared.
template <typename F>
void release_name(CpuContext& ctx, u32 record, F name, bool array) {
    const u32 p = get(record, name);
    if (array)
        gcall<entry::cxx_operator_delete_array>(ctx, p);
    else
        gcall<entry::mem_free>(ctx, p);
    set(record, name, 0u);
}

u32 board_view_of(u32 self) { return get(self, hub::board_view); }

void board_view_pause_set(u32 self, u8 on) {
    if (const u32 view = board_view_of(self)) set(view, board_view::paused, on);
}
}  // namespace

void turn_hub_construct(CpuContext& ctx, u32 self) {
    set(self, hub::current, 0u);
    gcall<entry::refresh_phase_ctor>(ctx, self + hub::refresh);
    gcall<entry::phase_components_construct>(ctx, self);
    // The phase code is left unset by the game's own constructor; we start at the refresh
    // phase's code, so a hub whose turn is never restored still names a phase the table knows.
    set(self, hub::phase_code, hub::PHASE_REFRESH);
    set(self, hub::board_view, 0u);
    set(self, hub::reset_pending, u8{0});
    set(self, hub::battle_returned, u8{0});
    set_all(self, hub::NO_ID, hub::current_team, hub::source_location, hub::target_location, hub::fourth_id);
    set(self, hub::move_mode, hub::MOVE_NONE);
    set(self, hub::acting_code, hub::NO_TEAM);
    set(self, hub::view_mode, hub::VIEW_MODE_DEFAULT);
    set(self, hub::view_target, hub::NO_ID);
    set(self, hub::own_object, hub::NO_ID);
    set(self, hub::flag_a, u8{0});
    set(self, hub::fifth_id, hub::NO_ID);
    set(self, hub::free_target, u8{0});
    set(self, hub::new_campaign, u8{0});
    set(self, hub::pair_count, 0u);
    set(self, hub::side1_assets, 0u);
    set(self, hub::side0_assets, 0u);
    for (const u32 r : {self + hub::record_side0, self + hub::record_side1}) {
        clear_words(r, team_rec::size / 4);
        set(r, team_rec::team, hub::NO_ID);
    }
    // The view records' constructors write every word of their records; the block is cleared
    // first so that their name pointers are "none" until then (the destructor frees them).
    clear_words(self + hub::status_view, (hub::tail_words - hub::status_view) / 4);
    gcall<entry::hub_view_records_construct>(ctx, self);
    entry::manager_singleton.set(self);
    set(self, hub::voice_handle, -1);
    clear_words(self + hub::tail_words, 4);
}

void turn_hub_destruct(CpuContext& ctx, u32 self) {
    entry::manager_singleton.set(0);
    for (u32 i = 3; i-- > 0;) release_name(ctx, self + hub::purchase_views + i * purchase_view::size, purchase_view::name, true);
    release_name(ctx, self + hub::other_overview, team_overview::name, false);
    release_name(ctx, self + hub::source_view, location_view::name, false);
    release_name(ctx, self + hub::target_view, location_view::name, false);
    release_name(ctx, self + hub::current_overview, team_overview::name, false);
    gcall<entry::phase_components_destroy>(ctx, self);
    gcall<entry::refresh_phase_dtor>(ctx, self + hub::refresh);
}

// The turn mode's create step makes three calls (operator new, this, the snapshot reset) and its
// destroy step two (this, operator delete).
GUEST_ENTRY_RULE(turn_hub_ctor, call turn_mode_create 2, call turn_mode_create -2)
GUEST_ENTRY_RULE(turn_hub_dtor, call turn_mode_destroy 1, call turn_mode_destroy -2)

// a0 the hub's memory (from operator new).
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_ctor) { turn_hub_construct(ctx, ctx.a0()); }
// a0 the hub; the board view and the per-side lists went when play on the board ended.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_dtor) { turn_hub_destruct(ctx, ctx.a0()); }

GUEST_ENTRY_RULE(turn_hub_views_reset, call turn_hub_enter_map 4, call turn_hub_enter_map -6)
// a0 the hub: the status block starts again, the value words of the team and location views go
// to 0 (their names stay), and no message is shown.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_views_reset) {
    const u32 self = ctx.a0();
    gcall<entry::status_view_reset>(ctx, self + hub::status_view);
    clear_words(self + hub::current_overview, team_overview::value_words);
    clear_words(self + hub::other_overview, team_overview::value_words);
    clear_words(self + hub::target_view, location_view::value_words);
    clear_words(self + hub::source_view, location_view::value_words);
    entry::hub_message_word.set(0);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(hub_flags_clear) {
    set(entry::hub_flags, hub_fl::notice, u8{0});
    set(entry::hub_flags, hub_fl::message_visible, u8{0});
}

// a0 the hub: a new turn for the first live team, from the refresh phase.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_reset) {
    const u32 self = ctx.a0();
    const u32 flags = entry::hub_flags;
    set(self, hub::current_team, hub::NO_ID);
    set(self, hub::current_team, gcall<entry::team_list_find>(ctx, self));
    set(flags, hub_fl::notice, u8{1});
    set_all(flags, u8{0}, hub_fl::pause_menu_open, hub_fl::info_overlay_open, hub_fl::third_overlay_open,
            hub_fl::overlay_closed, hub_fl::message_visible, hub_fl::message_b, hub_fl::message_c);
    set(entry::hub_input, hub_in::requested_phase, hub::PHASE_REFRESH);
    set(self, hub::phase_code, hub::PHASE_REFRESH);
    set(self, hub::current, self + hub::refresh);
    gcall<entry::phase_enter>(ctx, self + hub::refresh);
    clear_words(entry::hub_status, hub_st::WORDS);
    set_all(flags, u8{0}, hub_fl::first_snapshot, hub_fl::keep_turn, hub_fl::side0_byte, hub_fl::side1_byte);
    gcall<entry::hub_input_clear>(ctx, u32{entry::hub_input});
    gcall<entry::team_accounts_reset>(ctx, self);
    set(flags, hub_fl::notice, u8{0});
    set(flags, hub_fl::message_visible, u8{0});
    set(self, hub::view_mode, hub::VIEW_MODE_DEFAULT);
    set(self, hub::view_target, get(self, hub::own_object));
}

GUEST_ENTRY_RULE(hub_resources_load, call turn_hub_enter_map 1, call turn_hub_enter_map -9, calls resource_file_load_default)
// The hub's resource files: a list of words in the game's data, each a file name, ended by 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_resources_load) {
    const u32 list = entry::hub_resource_list.get();
    for (u32 i = 0; i < RESOURCE_LIST_LENGTH; ++i) {
        const u32 name = rd32(list + 4 * i);
        if (name == 0) break;
        gcall<entry::resource_file_load_default>(ctx, name);
    }
}

// The Start state's second and last call. Its own nine calls in order: the resource files, the UI
// area, the voice flush, the views reset, the own object, the board view's release, operator
// new, the board view's constructor and its start.
GUEST_ENTRY_RULE(turn_hub_enter_map, call turn_start_enter 2, call turn_start_enter -1)
// a0 the hub: the board opens (the turn mode's Start state). Its second call sizes the UI area,
// the current UI entry's rectangle from the origin.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_enter_map) {
    const u32 self = ctx.a0();
    entry::frontend_context_word.set(FRONTEND_CONTEXT_BOARD);
    gcall<entry::hub_resources_load>(ctx);
    const float width = entry::hub_display_width.get() * entry::hub_ui_scale_x.get();
    const float height = entry::hub_display_height.get() * entry::hub_ui_scale_y.get();
    gcall<entry::ui_entry_size_set>(ctx, width, height);
    gcall<entry::voice_queue_flush>(ctx, 1u);
    gcall<entry::turn_hub_views_reset>(ctx, self);
    gcall<entry::turn_hub_pick_own_object>(ctx, self);
    gcall<entry::board_view_destroy>(ctx, self);
    // operator new never comes back empty (a failed allocation is fatal).
    const u32 view = gcall<entry::cxx_operator_new>(ctx, board_view::size);
    gcall<entry::board_view_ctor>(ctx, view);
    set(self, hub::board_view, view);
    gcall<entry::board_view_start>(ctx, view);
    set(view, board_view::paused, u8{0});
}

// a0 the hub: the turns start (the Run state's entry).
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_enter_turns) {
    const u32 self = ctx.a0();
    if (get(self, hub::reset_pending) != 0) gcall<entry::turn_hub_reset>(ctx, self);
    set(self, hub::reset_pending, u8{0});
    gcall<entry::render_view_count_set>(ctx, 1u);
    board_view_pause_set(self, 0);
}

// a0 the hub: play on the board ends.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_leave_map) {
    const u32 self = ctx.a0();
    board_view_pause_set(self, 1);
    gcall<entry::board_view_destroy>(ctx, self);
    entry::board_flow_mode_word.set(0);
    gcall<entry::voice_queue_flush>(ctx, 1u);
    if (const u32 key = gcall<entry::screen_current_word144>(ctx)) gcall<entry::ui_object_show>(ctx, key, 1u);
    gcall<entry::side_asset_lists_free>(ctx, self);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_pause) { board_view_pause_set(ctx.a0(), 1); }
// The last of the purchase close's five calls, after the four screens' show.
GUEST_ENTRY_RULE(board_view_resume, call hub_purchase_close 5, call hub_purchase_close -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_resume) { board_view_pause_set(ctx.a0(), 0); }

GUEST_ENTRY_RULE(board_view_destroy, call turn_hub_enter_map 6, call turn_hub_enter_map -4)
// a0 the hub: the board view stops, goes and its pointer is cleared (only cleared when none).
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_destroy) {
    const u32 self = ctx.a0();
    if (const u32 view = board_view_of(self)) {
        gcall<entry::board_view_stop>(ctx, view);
        gcall<entry::board_view_dtor>(ctx, view);
        gcall<entry::cxx_operator_delete>(ctx, view);
    }
    set(self, hub::board_view, 0u);
}

// a0 the hub: the board's elements, unless the view is paused or absent.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_draw) {
    const u32 view = board_view_of(ctx.a0());
    if (view != 0 && get(view, board_view::paused) == 0) gcall<entry::board_elements_draw>(ctx, view);
}

// v0 1 while the pause menu, the info overlay or the third overlay is open.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_overlay_open) {
    const u32 f = entry::hub_flags;
    const bool open = get(f, hub_fl::pause_menu_open) != 0 || get(f, hub_fl::info_overlay_open) != 0 ||
                      get(f, hub_fl::third_overlay_open) != 0;
    ctx.v0() = open ? 1u : 0u;
}

// a0 the hub; v0 the focused location: the target, else the source.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_focus_location) {
    const u32 self = ctx.a0();
    const u32 target = get(self, hub::target_location);
    ctx.v0() = target != hub::NO_ID ? target : get(self, hub::source_location);
}

// The file's colours. The input record's start-up clear is left to the input step's file: the
// record lies in the state area, which starts zeroed, so clearing it here changes nothing yet.
GUEST_STATIC_INIT(turn_hub_statics) {
    if (construct) store_scaled_colours(entry::turn_hub_colours, entry::turn_hub_colour_scale);
}
