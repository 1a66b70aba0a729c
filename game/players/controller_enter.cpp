// What a local player controller does as it enters a state: the reset that clears the served
// match's bytes and refreshes every controllable entity, the respawn wait, the menu, and the
// set-up that picks what the slot is set up from (the id the session handed out, another local
// player in control, or an object of the client's active set). And the empty actions of the
// image's tables.
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/objects/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/class_picker/entries.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 F_REFRESH_PENDING = 0x4;
constexpr u32 F_NO_SETUP_PANEL = 0x400;
constexpr u32 UI_SETUP_PANEL = 0xC58123D1u, UI_TEAM_PROMPT = 0x4142834Cu, UI_MODE8_CHOICE = 0xD0C953CCu,
              UI_CLASS_CHOICE = 0xBF679E15u;
constexpr i32 GAME_TYPE_CAPPED = 4, GAME_TYPE_SIDES = 5;
constexpr i32 SEVERAL_PLAYERS = 2;
constexpr u32 MODE8 = 8;
constexpr VOff VR_SETUP_SOURCE = 0x38_vb;  // an active-set object: whether it may be set up from

bool served_match_open() { return entry::session_match_flag.get() != 0 && entry::reset_byte_a.get() == 0; }

void open_ui(CpuContext& ctx, u32 key) { gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u); }

void enter_reset(CpuContext& ctx, u32 c) {
    entry::reset_byte_a.set(0);
    entry::session_match_word.set(0);
    entry::session_match_flag.set(0);
    if ((get(c, flags) & F_REFRESH_PENDING) != 0) {
        id_table_walk_held(ctx, entry::render_object_table, Flavour::id_vbase, [&](u32 e) {
            gcall<entry::controllable_settings_refresh>(ctx, e);
            return true;
        });
        set(c, flags, get(c, flags) & ~F_REFRESH_PENDING);
    }
    set(c, flags, get(c, flags) & ~F_NO_SETUP_PANEL);
}

void enter_respawn_wait(CpuContext& ctx, u32 c) {
    if (gcall<entry::session_state_is_2_or_3>(ctx) != 0) {
        gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
        set(c, countdown, entry::controller_respawn_wait.get());
        gcall<entry::ui_entry_pages_close>(ctx);
        if (gcall<entry::game_paused_get>(ctx) != 0) gcall<entry::game_pause_set>(ctx, 0u, get(c, slot), 0u);
    } else {
        set(c, countdown, 0.0f);
    }
    set(c, view_id_a, NO_ID);
}

void enter_menu(CpuContext& ctx, u32 c) {
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    gcall<entry::ui_entry_pages_close>(ctx);
    if (served_match_open()) return;
    if (entry::draw_override.get() != 0) return;
    if (entry::net_session_networked.get() != 0) {
        open_ui(ctx, UI_SETUP_PANEL);
        return;
    }
    if (entry::session_game_type.get() == GAME_TYPE_SIDES && entry::local_player_count.get() >= SEVERAL_PLAYERS &&
        (get(c, flags) & F_NO_SETUP_PANEL) == 0)
        open_ui(ctx, UI_SETUP_PANEL);
}

// The client's active set: with fewer objects than the slot's number the first live one is taken
// at once; then the first slot + 1 objects are asked in turn, and the last that agrees is taken.
void setup_from_active_set(CpuContext& ctx, u32 c) {
    const u32 table = entry::active_set_client;
    const u32 slot_index = get(c, slot);
    u32 first = 0, chosen = 0, visited = 0;
    id_table_walk_held(ctx, table, Flavour::shared, [&](u32 o) {
        if (first == 0) {
            first = o;
            if (get(table, idtab::count) < slot_index + 1)
                gcall<entry::controller_setup_from>(ctx, c, root_id(o, Flavour::shared));
        }
        if (gcall_virtual(ctx, object_root_of(o, Flavour::shared), VR_SETUP_SOURCE) != 0) chosen = o;
        return ++visited <= slot_index;
    });
    if (chosen != 0) gcall<entry::controller_setup_from>(ctx, c, root_id(chosen, Flavour::shared));
}

void enter_setup(CpuContext& ctx, u32 c) {
    const u32 status = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, get(c, id), 1u);
    if (entry::objspatial_in_use.get() != 0 && served_match_open() && status != 0 && get(status, slot_status::entity) != NO_ID) {
        gcall<entry::controller_setup_from>(ctx, c, entry::side_record_id.get());
        return;
    }
    const i32 game_type = entry::session_game_type.get();
    if (game_type == GAME_TYPE_SIDES) {
        if (entry::local_player_count.get() >= SEVERAL_PLAYERS && gcall<entry::local_players_all_down>(ctx, 0u) == 0) {
            u32 other = 0;
            controllers_walk(ctx, entry::global_id_table, [&](u32 d) {
                if (d == c || (get(d, state) != STATE_PLAYING && get(d, requested) != STATE_PLAYING)) return true;
                other = d;
                return false;
            });
            if (other != 0) {
                gcall<entry::controller_setup_from>(ctx, c, get(other, id));
                return;
            }
        }
        setup_from_active_set(ctx, c);
        return;
    }
    if (gcall<entry::controller_mode8_request>(ctx, c, 0u) != 0) return;
    if (gcall<entry::mode_flags_query>(ctx, get(c, team)) != 0 || game_type == GAME_TYPE_CAPPED) {
        gcall<entry::ui_entry_pages_close>(ctx);
        // Where the team screen does not open, the class picker opens straight through its
        // console command (help flag clear).
        if (gcall<entry::ui_object_open_by_key>(ctx, UI_TEAM_PROMPT, 1u, 1u) == 0) gcall<entry::cmd_class_picker_open>(ctx, 0u);
        return;
    }
    gcall<entry::ui_entry_pages_close>(ctx);
    open_ui(ctx, entry::mode_flags.get() == MODE8 ? UI_MODE8_CHOICE : UI_CLASS_CHOICE);
}
}  // namespace

// a0 controller, for each of these.
// The reset's walk of the render objects makes its two calls: the refresh of each object, then
// (when the walk closes) the purge of the nodes it left marked.
GUEST_ENTRY_RULE(controllable_settings_refresh, call controller_enter_reset 1, call controller_enter_reset -2)
GUEST_REGION(controller_enter_reset, 0x089FC578, 0x089FC5AC) {
    using L = controller_enter_reset_label;
    switch (const L at = GUEST_LABEL(controller_enter_reset)) {
    case L::at_089FC578:
        enter_reset(ctx, ctx.a0());
        break;
    case L::at_089FC5AC:  // inside the refresh walk: nothing says what the registers hold
        label_fatal(ctx, at);
    }
}

GUEST_REGION(controller_enter_respawn_wait, 0x089FCC88, 0x089FCCAC) {
    using L = controller_enter_respawn_wait_label;
    switch (const L at = GUEST_LABEL(controller_enter_respawn_wait)) {
    case L::at_089FCC88:
        enter_respawn_wait(ctx, ctx.a0());
        break;
    case L::at_089FCCAC:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
}

GUEST_REGION(controller_enter_menu, 0x089FCED8, 0x089FCF5C) {
    using L = controller_enter_menu_label;
    switch (const L at = GUEST_LABEL(controller_enter_menu)) {
    case L::at_089FCED8:
        enter_menu(ctx, ctx.a0());
        break;
    case L::at_089FCF5C:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
}

GUEST_REGION(controller_enter_setup, 0x089FC028, 0x089FC0D4, 0x089FC160, 0x089FC198, 0x089FC24C, 0x089FC260, 0x089FC2B0, 0x089FC2D0, 0x089FC2D8) {
    using L = controller_enter_setup_label;
    switch (const L at = GUEST_LABEL(controller_enter_setup)) {
    case L::at_089FC028:
        enter_setup(ctx, ctx.a0());
        break;
    case L::at_089FC0D4:  // inside the walks: nothing says what the registers hold
    case L::at_089FC160:
    case L::at_089FC198:
    case L::at_089FC24C:
    case L::at_089FC260:
    case L::at_089FC2B0:
    case L::at_089FC2D0:
    case L::at_089FC2D8:
        label_fatal(ctx, at);
    }
}

// The file's empty routines: the enter, leave and update actions of states that have nothing to do.
GUEST_COPIES(controller_no_action, 0x089FBF60, 0x089FBF68, 0x089FBF70, 0x089FBF78, 0x089FC568, 0x089FC570, 0x089FCF98, 0x089FCFD4, 0x089FECBC) {}
