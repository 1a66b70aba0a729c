// The in-game side of the UI around a level: the reset when the level's world is made, the start
// when the level begins (the UI's screen size, the map screens' unit lists and the map origin),
// one step per game frame (the sound key that follows whether the UI is up, the widget system's
// frame), the draw, the stop at the end of the game; the openers of the team selection and of
// the session screen; and the map frame the map layers share.
#include <algorithm>
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/local_controller.h"
#include "game/sides/objects/entries.h"
#include "game/text/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace map_frame;
constexpr u32 UNIT_LIST_KEY = 0x11816B02u;
constexpr u32 UI_SOUND_KEY = 0xCD7EB4FFu;
constexpr u32 TEAM_SELECT_KEY = 0x636B2446u;
constexpr u32 SESSION_SCREEN_KEY = 0x8AF06FB0u, SESSION_SCREEN_KEY_TYPE5 = 0xB12FF386u;
constexpr i32 GAME_TYPE_5 = 5;
constexpr u32 PICTURE_INDEX = 156;    // an image widget's picture
constexpr u32 BANK_IMAGE_ID = 12;     // a bank record's image id
constexpr u32 NO_PICTURE = 0xFFFFFFFFu;
// The render context's size, in parts of the screen.
constexpr Field<float, 60> RC_WIDTH;
constexpr Field<float, 64> RC_HEIGHT;
// A widget's operations the map frame calls.
constexpr VOff RECT_GET = 0x24_vb;
constexpr VOff CHILD_REMOVE = 0x80_vb;
constexpr VOff DESTROY = 0x04_vb;

void team_list_clear() {
    for (u32 i = 0; i < TEAM_LIST_SLOTS; ++i) wr32(entry::team_list_items + 4 * i, 0);
}
void origin_set(float x, float y, float z) {
    wrf(entry::map_origin + ORIGIN_X, x);
    wrf(entry::map_origin + ORIGIN_Y, y);
    wrf(entry::map_origin + ORIGIN_Z, z);
}

// The current screen's map area widget (0 without one); `screen` 0 when there is no current screen.
u32 map_area(CpuContext& ctx, u32& screen) {
    screen = gcall<entry::screen_current_get>(ctx);
    if (screen == 0) return 0;
    return gcall<entry::widget_find_by_key>(ctx, screen, gcall<entry::hash_path>(ctx, u32{entry::map_area_name}));
}
}  // namespace

// a0 screen key: for the two positional map screens, the unit list shows the level's map picture
// in its first child and loses every other child; v0 1 when the picture was set.
GUEST_FUNCTION_DIRECT(map_unit_list_reset) {
    const u32 key = ctx.a0();
    const u32 screen = key == SCREEN_POSITIONAL_SELECT || key == SCREEN_POSITIONAL ? gcall<entry::ui_object_find>(ctx, key, 1u) : 0u;
    const u32 list = screen != 0 ? gcall<entry::widget_find_by_key>(ctx, screen, UNIT_LIST_KEY) : 0u;
    if (list == 0) return void(ctx.v0() = 0);
    u32 set_picture = 0;
    const u32 record = gcall<entry::bank_find>(ctx, get(entry::level_map_info, level_map::picture_key));
    const u32 picture = record != 0 ? rd32(record + BANK_IMAGE_ID) : 0u;
    if (gcall_virtual(ctx, list, widget::child_count_get) != 0 && picture != 0 && picture != NO_PICTURE) {
        wr32(gcall_virtual(ctx, list, widget::child_at, 0u) + PICTURE_INDEX, picture);
        gcall<entry::widget_id_ensure>(ctx, list);
        set_picture = 1;
    }
    LoopBound bound("unit list trim", 1u << 16);
    for (u32 n = gcall_virtual(ctx, list, widget::child_count_get); n >= 2; n = gcall_virtual(ctx, list, widget::child_count_get)) {
        bound.step();
        const u32 last = gcall_virtual(ctx, list, widget::child_at, n - 1);
        gcall_virtual(ctx, list, CHILD_REMOVE, last);
        if (last != 0) gcall_virtual(ctx, last, DESTROY);
    }
    ctx.v0() = set_picture;
}

// The map origin: the level's map centre when the level has a map of some size, else the world's
// origin; nothing while the positional selection screen is not loaded.
GUEST_FUNCTION_DIRECT(map_origin_setup) {
    if (gcall<entry::ui_object_find>(ctx, SCREEN_POSITIONAL_SELECT, 1u) == 0) return;
    const u32 m = entry::level_map_info;
    if (get(m, level_map::extent_x) > 0.0f || get(m, level_map::extent_z) > 0.0f)
        origin_set(get(m, level_map::centre_x), get(m, level_map::centre_y), get(m, level_map::centre_z));
    else
        origin_set(0.0f, 0.0f, 0.0f);
}

// a0 out x, a1 out y.
GUEST_FUNCTION_DIRECT(map_point_get) {
    const u32 px = ctx.a0(), py = ctx.a1();
    u32 screen = 0;
    const u32 w = map_area(ctx, screen);
    if (screen == 0) return;
    if (w == 0) {
        wrf(px, 0.0f), wrf(py, 0.0f);
        return;
    }
    const u32 r = gcall_virtual(ctx, w, RECT_GET);
    const float f = entry::map_point_fraction.get();
    const float x0 = rdf(r), y0 = rdf(r + 4), x1 = rdf(r + 8), y1 = rdf(r + 12);
    wrf(px, x0 + f * std::fabs(x1 - x0));
    wrf(py, y0 + f * std::fabs(y1 - y0));
}

// a0 out x scale, a1 out z scale.
GUEST_FUNCTION_DIRECT(map_scale_get) {
    const u32 sx = ctx.a0(), sz = ctx.a1();
    u32 screen = 0;
    const u32 w = map_area(ctx, screen);
    if (screen == 0) return;
    const float k = entry::map_scale_default.get();
    const float ex = get(entry::level_map_info, level_map::extent_x), ez = get(entry::level_map_info, level_map::extent_z);
    if (w != 0 && ex != 0.0f && ez != 0.0f) {
        const u32 r = gcall_virtual(ctx, w, RECT_GET);
        const float x0 = rdf(r), y0 = rdf(r + 4), x1 = rdf(r + 8), y1 = rdf(r + 12);
        wrf(sx, std::fabs(x1 - x0) / ex);
        wrf(sz, (k / ez) * std::fabs(y1 - y0));
        return;
    }
    wrf(sx, k), wrf(sz, k);
}

// a0 key, 0 for every object shown in its entry (the last first).
GUEST_FUNCTION_DIRECT(ingame_ui_objects_close) {
    const u32 key = ctx.a0();
    if (key != 0) return void(gcall<entry::ui_object_show>(ctx, key, 1u));
    const u32 n = entry::ui_object_count.get();
    for (u32 i = std::min(n, ui_objects::CAPACITY); i-- > 0;) {
        if ((rd8(entry::ui_object_flags + i) & ui_objects::UOF_VISIBLE) == 0) continue;
        const u32 o = rd32(entry::ui_object_table + 4 * i);
        if (o != 0) gcall<entry::ui_object_show>(ctx, get(o, widget::id), 1u);
    }
}

// The level begins: once per level, the UI takes the screen's size, each local player's entry
// gets the map screens' unit lists reset, and the map origin is set.
GUEST_FUNCTION(frontend_level_start, 0x08AFE788) {
    if (entry::frontend_level_active.get() != 0) return;
    const u32 rc = entry::view_current.get();
    const float width = get(rc, RC_WIDTH) * i32_to_f32(entry::screen_width.get());
    const float height = get(rc, RC_HEIGHT) * i32_to_f32(entry::screen_height.get());
    gcall<entry::ui_entry_size_set>(ctx, width, height);
    team_list_clear();
    // The walk passes over controllers being removed; the entry of the last one stays current.
    controllers_walk(ctx, entry::global_id_table, [&](u32 c) {
        gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, lpc::slot));
        gcall<entry::map_unit_list_reset>(ctx, SCREEN_POSITIONAL_SELECT);
        gcall<entry::map_unit_list_reset>(ctx, SCREEN_POSITIONAL);
        return true;
    });
    gcall<entry::map_origin_setup>(ctx);
    gcall<entry::frontend_ui_hook>(ctx);
    entry::frontend_level_active.set(1);
}

// One game frame: the save dialog's step; the UI's sound key follows whether the UI is up; the
// widget system runs while the UI is up or events wait.
GUEST_FUNCTION(frontend_level_frame, 0x08AFE9F4) {
    gcall<entry::save_op_update>(ctx);
    const u32 active = gcall<entry::ui_any_active>(ctx) & 0xFFu;
    if (active != entry::ui_active_latch.get()) {
        if (active == 1)
            gcall<entry::sound_slot_switch_key>(ctx, UI_SOUND_KEY, entry::ui_sound_fade_open.get());
        else if (active == 0)
            gcall<entry::sound_slot_play_key>(ctx, UI_SOUND_KEY, entry::ui_sound_fade_open.get());
        entry::ui_active_latch.set((u8)active);
    }
    if (active == 1 || get(entry::ui_event_queue, ui_event_queue::count) != 0) gcall<entry::ui_frame_update>(ctx);
}

// The level's world is made: the map state starts over and the UI counts as not started.
GUEST_FUNCTION(frontend_reset, 0x08AFEA88) {
    entry::selected_marker_id.set(NO_MARKER);
    entry::session_message_word_a.set(0);
    entry::session_message_word_b.set(0);
    origin_set(0.0f, 0.0f, 0.0f);
    team_list_clear();
    if (entry::ui_active_latch.get() != 0) {
        gcall<entry::sound_slot_play_key>(ctx, UI_SOUND_KEY, entry::ui_sound_fade_reset.get());
        entry::ui_active_latch.set(0);
    }
    entry::frontend_level_active.set(0);
}

// The end of the game: every shown UI object closes.
GUEST_FUNCTION(frontend_game_left, 0x08AFEB34) {
    if (entry::frontend_level_active.get() == 0) return;
    gcall<entry::ingame_ui_objects_close>(ctx, 0u);
    entry::frontend_level_active.set(0);
}

GUEST_FUNCTION(ingame_ui_nop, 0x08AFEBEC) {}

GUEST_FUNCTION(frontend_layers_draw, 0x08AFEBF4) {
    if (entry::frontend_level_active.get() != 0) gcall<entry::ui_draw_layers>(ctx);
}

// The current screen runs its refresh step.
GUEST_FUNCTION(screen_refresh_current, 0x08AFFFF8) { gcall<entry::ui_focus_take>(ctx, 0u); }

// The team selection opens; a single local player's offline game pauses under it.
GUEST_FUNCTION_DIRECT(team_select_open) {
    gcall<entry::ui_object_open_by_key>(ctx, TEAM_SELECT_KEY, 1u, 1u);
    if (entry::networked_switch.get() == 0 && entry::local_player_count.get() == 1)
        gcall<entry::game_pause_set>(ctx, 1u, 0xFFFFFFFFu, 0u);
}

// v0 1 when the session screen of the session's game type was opened (only while the session runs).
GUEST_FUNCTION_DIRECT(ui_open_session_screen) {
    if (gcall<entry::session_state_is_2_or_3>(ctx) == 0) return void(ctx.v0() = 0);
    const u32 key = entry::session_game_type.get() == GAME_TYPE_5 ? SESSION_SCREEN_KEY_TYPE5 : SESSION_SCREEN_KEY;
    gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u);
    ctx.v0() = 1;
}

GUEST_STATIC_INIT(team_colours_c_init) {
    if (!construct) return;
    store_scaled_colours(entry::team_colours_c, entry::team_colours_c_scale);
}

// The map description's sizes and centre read 0 until the first level file fills them; its
// picture key has no start value of its own.
GUEST_STATIC_INIT(level_map_info_init) {
    if (!construct) return;
    const u32 m = entry::level_map_info;
    set(m, level_map::extent_x, 0.0f);
    set(m, level_map::extent_z, 0.0f);
    set(m, level_map::centre_x, 0.0f);
    set(m, level_map::centre_y, 0.0f);
    set(m, level_map::centre_z, 0.0f);
}
