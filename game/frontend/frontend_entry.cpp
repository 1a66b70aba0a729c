// Bringing the front end up: once per stay it clears its state, puts the match setup back to its
// start, starts the main scene and shows whichever first page the link state and player count ask for.
#include "game/toolkit/toolkit.h"
#include "game/events/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"

namespace {
// The pages the front end may open first.
constexpr u32 PAGE_ADHOC = 0x073C5B9Du, PAGE_ONLINE = 0x77E60BBFu, PAGE_NETWORK_LOST = 0x8132F0BEu,
              PAGE_ALTERNATIVE = 0x925CD929u, PAGE_START = 0x4A7161B4u, PAGE_LOCAL = 0x32D8A645u;
// The main scenes: the usual one and the one the alternative page comes with.
constexpr u32 SCENE_MAIN = 0x2673DD1Bu, SCENE_ALTERNATIVE = 0x964BA95Bu;
constexpr i32 MODE_NONE = 6, ERA_NONE = 2;
constexpr u32 PHASE_FRONT_END = 2;
constexpr u32 LINK_ADHOC = 1;
constexpr u32 NO_PROFILE = 0xFFFFFFFFu;

// The UI covers the whole display of the current render context.
void ui_extent(CpuContext& ctx) {
    const u32 view = entry::view_current.get();
    const float w = get(view, rctx::rect_w) * i32_to_f32(entry::screen_width.get());
    const float h = get(view, rctx::rect_h) * i32_to_f32(entry::screen_height.get());
    gcall<entry::ui_entry_size_set>(ctx, w, h);
}

void match_setup_reset() {
    entry::match_setup_mode.set(MODE_NONE);
    entry::match_setup_era.set(ERA_NONE);
    entry::match_setup_map.set(0u);
    entry::match_setup_step.set(0);
    entry::match_setup_zone.set(0u);
}

// A page that leaves the start page as the way back from it.
void open_with_start_page_back(CpuContext& ctx, u32 page) {
    gcall<entry::fe_page_switch>(ctx, page);
    if (const u32 screen = gcall<entry::screen_current_get>(ctx)) gcall<entry::ui_object_return_set>(ctx, screen, PAGE_START, 0u);
}

void first_page(CpuContext& ctx) {
    if (gcall<entry::net_mode_in_2_or_7_to_10>(ctx) != 0) {
        if (entry::net_conn_word.get() == LINK_ADHOC) return void(gcall<entry::fe_page_switch>(ctx, PAGE_ADHOC));
        if (entry::net_conn_word.get() == 0 && entry::net_handle_word.get() != NO_PROFILE)
            return void(gcall<entry::fe_page_switch>(ctx, PAGE_ONLINE));
        gcall<entry::fe_page_switch>(ctx, PAGE_NETWORK_LOST);
        gcall<entry::netsession_cmd_stop>(ctx, 0u);  // the network goes down
        return;
    }
    if (entry::fe_alt_scene_flag.get() != 0) {
        gcall<entry::fe_page_switch>(ctx, PAGE_ALTERNATIVE);
        entry::fe_alt_scene_flag.set(0);
        return;
    }
    const bool networked = entry::networked_switch.get() != 0;
    if (entry::fe_start_page_flag.get() != 0 || (entry::local_player_count.get() != 1 && !networked)) {
        entry::local_player_count.set(1);
        gcall<entry::fe_page_switch>(ctx, PAGE_START);
        entry::fe_start_page_flag.set(0);
        return;
    }
    open_with_start_page_back(ctx, networked ? PAGE_NETWORK_LOST : PAGE_LOCAL);
}
}  // namespace

// The game flow's way into the front end; a call while the front end is shown does nothing.
GUEST_FUNCTION(frontend_enter, 0x08AF54D8) {
    if (fe_state::active()) return;
    if (entry::browser_searching.get() != 0) gcall<entry::session_browser_stop>(ctx);
    entry::fe_scene_main_key.set(0u);
    entry::fe_scene_main_pending.set(0u);
    entry::fe_scene_main_queued.set(0u);
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    gcall<entry::ui_entry_input_set>(ctx, 0u);  // entry 0 reads input record 0
    gcall<entry::render_view_count_set>(ctx, 1u);
    ui_extent(ctx);
    entry::frontend_leave.set(0);
    entry::quit_chosen.set(0);
    entry::frontend_page_key.set(0u);
    gcall<entry::frontend_ui_hook>(ctx);
    entry::default_table_forced.set(1);
    match_setup_reset();
    gcall<entry::game_events_load_defs>(ctx);  // the score limits and event definitions afresh
    gcall<entry::rotation_clear>(ctx);
    entry::play_word.set(PHASE_FRONT_END);
    gcall<entry::fe_scene_main_play>(ctx, entry::fe_alt_scene_flag.get() != 0 ? SCENE_ALTERNATIVE : SCENE_MAIN, 0u);
    gcall<entry::fe_scene_pick_by_progress>(ctx);
    first_page(ctx);
}

// An empty routine of the front end's file; nothing calls it.
GUEST_FUNCTION(fe_empty_routine, 0x08AF656C) {}
