// The render views of a level (one per local player, all placed where the level's camera
// object says) and the per-frame draw of every view.
#include "game/flow/level/level.h"
#include "game/console/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/frontend/entries.h"

using namespace level;

namespace {
constexpr u32 SET_COUNT = 12;     // entry count of an id set
constexpr u32 CAMERA_COUNT = 20;  // the camera object's own entry count
constexpr u32 NO_VIEW = 0xFFFFFFFFu;

// The stored count is signed. A negative value becomes 0 here, because a plain cast would turn -1
// into 4294967295 and the per-player loops below would run that often.
u32 local_players() {
    const i32 n = entry::local_player_count.get();
    return n > 0 ? (u32)n : 0u;
}

// Draws the pending 2D list and, while a level camera exists, the overlay after it.
void flush_view(CpuContext& ctx) {
    gcall<entry::zoneset_update_view>(ctx, 0u, 0u);
    if (entry::level_zone_data.get() != 0) gcall<entry::overlay_module_draw>(ctx);
}
}  // namespace

// Control may enter only at the first address; the other two labels end in label_fatal. The
// routine works out one position and one parameter matrix, then writes the same pair into the view
// of each local player.
GUEST_REGION(level_views_setup, 0x089E1D20, 0x089E1DE0, 0x089E1DE8) {
    switch (const level_views_setup_label at = GUEST_LABEL(level_views_setup)) {
    case level_views_setup_label::at_089E1D20:
        break;
    case level_views_setup_label::at_089E1DE0:
    case level_views_setup_label::at_089E1DE8:
        label_fatal(ctx, at);
    }
    // The loop below selects each view in turn, so the view current on entry is kept and selected
    // again at the end; callers see no change of view.
    const u32 was_current = entry::view_index.get();
    // These defaults stand when there is no camera object or when it has no entry to read.
    u32 params = entry::mat3_identity, position = entry::vec3_zero;
    if (const u32 camera = entry::level_zone_data.get()) {
        const u32 set_addr = entry::net_host_handler.get() != 0 ? u32{entry::active_set_host} : u32{entry::active_set_client};
        // The count only decides whether entry 0 may be read. A set count of 0 or less falls back
        // to the camera's own count: set 0 and camera 3 give 3, so entry 0 is used, while 0 and 0
        // keep the defaults.
        i32 count = (i32)rd32(set_addr + SET_COUNT);
        if (count <= 0) count = (i32)rd32(camera + CAMERA_COUNT);
        if (count > 0) {
            params = gcall<entry::nth_active_entry_matrix>(ctx, camera, 0u);
            position = gcall<entry::nth_active_entry_get>(ctx, camera, 0u);
        }
    }
    const u32 players = local_players();
    gcall<entry::render_view_count_set>(ctx, players);
    for (u32 i = 0; i < players; ++i) {
        render_view_select(i);
        // The reset goes first, so that the position and parameters written after it are the ones
        // the view keeps.
        gcall<entry::render_ctx_reset_default>(ctx);
        gcall<entry::render_ctx_set_position>(ctx, position);
        gcall<entry::render_ctx_set_view_params>(ctx, params);
    }
    render_view_select(was_current);
}

GUEST_REGION(level_draw, 0x089E1488, 0x089E14C0, 0x089E14D4, 0x089E1508, 0x089E1518, 0x089E1574, 0x089E159C) {
    switch (const level_draw_label at = GUEST_LABEL(level_draw)) {
    case level_draw_label::at_089E1488:
        break;
    case level_draw_label::at_089E14C0:
    case level_draw_label::at_089E14D4:
    case level_draw_label::at_089E1508:
    case level_draw_label::at_089E1518:
    case level_draw_label::at_089E1574:
    case level_draw_label::at_089E159C:
        label_fatal(ctx, at);
    }
    // With the override set, one flush is the whole frame: no view count, no interface entry and
    // no layout is touched.
    if (entry::draw_override.get() != 0) {
        flush_view(ctx);
        return;
    }
    const u32 table = entry::global_id_table;
    if (get(table, idtab::count) == 0) {
        gcall<entry::fallback_draw_a>(ctx);
        gcall<entry::fallback_draw_b>(ctx);
        return;
    }
    const u32 players = local_players();
    gcall<entry::render_view_count_set>(ctx, players);
    const u32 entries = entry::ui_entry_count.get();
    // Every interface entry first loses its view and gets input 0, so none keeps a view from an
    // earlier frame with more players. With 4 entries and 2 players, all four are cleared and the
    // next loop then gives views 0 and 1 to the two entries the adjusted setter picks.
    for (u32 i = 0; i < entries; ++i) {
        gcall<entry::ui_current_entry_set>(ctx, i);
        gcall<entry::ui_entry_view_set>(ctx, NO_VIEW);
        gcall<entry::ui_entry_input_set>(ctx, 0u);
    }
    for (u32 i = 0; i < players; ++i) {
        gcall<entry::ui_current_entry_set_adjusted>(ctx, i);
        gcall<entry::ui_entry_view_set>(ctx, i);
        gcall<entry::ui_entry_input_set>(ctx, i);
    }
    // The flush follows each object's own draw call, so what one object queued is drawn before the
    // next object starts. Returning false keeps the walk going to the end of the table.
    id_table_walk(ctx, table, false, VBASE_BACK_PLAYER, [&](u32 obj) {
        gcall_virtual(ctx, obj, 0xC_vb);
        flush_view(ctx);
        return false;
    });
    gcall<entry::ui_entries_layout>(ctx);
}
