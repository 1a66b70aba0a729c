// The map markers on the map screens: which kind of map the current screen shows, how many markers
// it shows, the order the own side's marker slots are linked in, and the spawn selection that turns
// a marker slot into the local player's chosen spawn point.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/frontend/ingame/markers.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace map_frame;
constexpr u32 STATE_PLAYING = 3;
constexpr Field<float, 96> POS_X;  // a widget's position pair
constexpr Field<float, 100> POS_Y;

u32 mask_of(u32 key) {
    if (key == SCREEN_POSITIONAL_SELECT || key == SCREEN_POSITIONAL) return MASK_POSITIONAL;
    if (key == SCREEN_SCHEMATIC_SELECT || key == SCREEN_SCHEMATIC) return MASK_SCHEMATIC;
    return 0;
}

// Every marker in the table's order (the walk passes over deleted nodes); `act` true stops.
template <typename Act>
void markers_each(CpuContext& ctx, Act&& act) {
    id_table_each(ctx, entry::territory_table, false, Flavour::game, [&](u32 m) { return m != 0 && act(m); });
}

// Insertion sort into descending order: each element goes before the first earlier one that is not
// greater than it, so equal elements end in reverse order. The arrays sorted are the own side's
// marker slots, so a longer range than the slots is cut there.
template <typename Greater>
void sort_descending(u32 first, u32 end, Greater greater) {
    if (end < first) return;
    const u32 n = std::min((end - first) / 4, TEAM_LIST_SLOTS);
    for (u32 i = 1; i < n; ++i) {
        const u32 w = rd32(first + 4 * i);
        u32 j = 0;
        while (j < i && greater(rd32(first + 4 * j), w)) ++j;
        for (u32 k = i; k > j; --k) wr32(first + 4 * k, rd32(first + 4 * (k - 1)));
        wr32(first + 4 * j, w);
    }
}
}  // namespace

GUEST_FUNCTION_DIRECT(map_screen_mask) {
    const u32 s = gcall<entry::screen_current_get>(ctx);
    ctx.v0() = s != 0 ? mask_of(gcall_virtual(ctx, s, screen_key_get)) : 0u;
}

GUEST_FUNCTION_DIRECT(map_marker_count) {
    const u32 mask = gcall<entry::map_screen_mask>(ctx);
    u32 n = 0;
    markers_each(ctx, [&](u32 m) {
        if ((get(m, map_marker::screen_mask) & mask) != 0) ++n;
        return false;
    });
    ctx.v0() = n;
}

// a0 first, a1 end: by y, ties by x, highest first.
GUEST_FUNCTION_DIRECT(widgets_sort_vertical) {
    sort_descending(ctx.a0(), ctx.a1(), [](u32 a, u32 b) {
        return get(a, POS_Y) > get(b, POS_Y) || (get(a, POS_Y) == get(b, POS_Y) && get(a, POS_X) > get(b, POS_X));
    });
}
// a0 first, a1 end: by x, ties by y, highest first.
GUEST_FUNCTION_DIRECT(widgets_sort_horizontal) {
    sort_descending(ctx.a0(), ctx.a1(), [](u32 a, u32 b) {
        return get(a, POS_X) > get(b, POS_X) || (get(a, POS_X) == get(b, POS_X) && get(a, POS_Y) > get(b, POS_Y));
    });
}

// a0 slot index n: the n-th marker shown in the session's map mode becomes the chosen one when it
// belongs to the local player's team (and the team still has someone to spawn with).
GUEST_FUNCTION_DIRECT(spawn_marker_select) {
    const u32 n = ctx.a0();
    u32 chosen = 0;
    const u32 c = gcall<entry::registry_walk_find>(ctx, gcall<entry::ui_current_entry_get>(ctx));
    if (c != 0 && gcall<entry::team_has_active_members>(ctx, get(c, lpc::team)) != 0) {
        const u32 team = get(c, lpc::team), mode = entry::mode_flags.get();
        u32 i = 0;
        markers_each(ctx, [&](u32 m) {
            if ((get(m, map_marker::screen_mask) & mode) == 0) return false;
            if (i++ != n) return false;
            if (gcall<entry::team_code_for_side>(ctx, get(m, map_marker::side), 2u) == team) {
                entry::selected_marker_id.set(get(m, map_marker::id));
                chosen = 1;
            }
            return true;
        });
    }
    ctx.v0() = chosen;
}

// The chosen marker goes to the local player's controller; a playing controller's unit is told first.
GUEST_FUNCTION_DIRECT(spawn_marker_apply) {
    const u32 c = gcall<entry::registry_walk_find>(ctx, gcall<entry::ui_current_entry_get>(ctx));
    if (c == 0) return;
    if (get(c, lpc::state) == STATE_PLAYING) gcall<entry::entity_root_msg_8001_send>(ctx, get(c, lpc::id));
    gcall<entry::controller_spawn_point_set>(ctx, c, entry::selected_marker_id.get());
}
