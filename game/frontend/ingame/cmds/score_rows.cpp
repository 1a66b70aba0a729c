// The score screen's layout: ten row widgets per side follow the two rosters row by row (a row
// without a player is hidden) and two markers sit on the local player's own row and on the row
// of the player that player's record names. Where a marker sits and how far apart the rows are is
// taken the first time each marker is placed and kept for the rest of the run.
#include <cmath>
#include "game/frontend/ingame/cmds/team_cmds.h"
#include "game/frontend/ingame/cmds/roster_rows.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/player_replica.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace team_cmds;

constexpr u32 MARKER_OWN = 0xA85DE7B7u, MARKER_LINKED = 0xCAD2A8E1u;
constexpr u32 ROWS_OWN = 0x5416E228u, ROWS_OTHER = 0x8EEC323Fu;
constexpr u32 ROWS = 10;
constexpr u32 HIDDEN = 0x100;
constexpr u32 F_TAGGED = 1u << 1;
constexpr u32 SKIP_REMOVED = 1;
// A roster entry's object id (in its replicated base) and the id of the player it names.
constexpr Field<u32, prep::VBASE + 4> entry_id;
constexpr Field<u32, 28> linked_id;
// The widgets' move to a point.
constexpr auto MOVE_SLOT = 0x34_vb;

// The latched layout of one marker: three latch bytes 8 apart, three floats after them.
struct Latch {
    u32 latch;  // origin x, origin y, pitch latches at +0, +8, +16
    u32 value;  // origin x, origin y, pitch
};
constexpr u32 LATCH_STEP = 8;
constexpr u32 LATCHES_PER_MARKER = 3 * LATCH_STEP;
constexpr u32 VALUES_PER_MARKER = 12;

// Keeps `v` in value k of the marker unless that value was taken before.
void latch(const Latch& l, u32 k, float v) {
    const u32 flag = l.latch + LATCH_STEP * k;
    if (rd8(flag) != 0) return;
    wrf(l.value + 4 * k, v);
    wr8(flag, 1);
}

void place(CpuContext& ctx, u32 marker, const Latch& l, u32 row_widget, u32 i) {
    const WidgetRect r = widget_rect(ctx, marker);
    latch(l, 0, r.x0);
    latch(l, 1, r.y0);
    // Without its row widget the pitch is left as it stands (the row has no height to give).
    if (row_widget != 0) {
        const WidgetRect q = widget_rect(ctx, row_widget);
        latch(l, 2, std::fabs(q.y1 - q.y0));
    }
    gcall<entry::widget_flags_set>(ctx, marker, HIDDEN, 0u);
    GuestFrame frame(ctx, 8);
    const u32 at = frame.at(0);
    wrf(at, rdf(l.value));
    wrf(at + 4, rdf(l.value + 4) + rdf(l.value + 8) * u32_to_f32(i));
    gcall_virtual(ctx, marker, MOVE_SLOT, at);
}

u32 find(CpuContext& ctx, u32 s, u32 key) { return s != 0 ? gcall<entry::widget_find_by_key>(ctx, s, key) : 0u; }

// The layout itself: rows hidden or kept, the markers on their rows (nothing without the player).
void layout(CpuContext& ctx) {
    const u32 s = gcall<entry::screen_current_get>(ctx);
    const u32 a = find(ctx, s, MARKER_OWN), b = find(ctx, s, MARKER_LINKED);
    bool place_a = a != 0, place_b = b != 0;
    if (a != 0) gcall<entry::widget_flags_set>(ctx, a, HIDDEN, 1u);
    if (b != 0) gcall<entry::widget_flags_set>(ctx, b, HIDDEN, 1u);
    const u32 p = player(ctx);
    if (p == 0) return;
    // The side values of the local player's HUD record (the controller names it by its slot).
    gcall<entry::hud_record_refresh_sides>(ctx, p);
    const Latch la{entry::scoreboard_latches, entry::scoreboard_layout};
    const Latch lb{entry::scoreboard_latches + LATCHES_PER_MARKER, entry::scoreboard_layout + VALUES_PER_MARKER};
    for (u32 pass = 0; pass < 2; ++pass) {
        const u32 team = pass == 0 ? get(p, lpc::team) : gcall<entry::opposing_team>(ctx, get(p, lpc::team));
        const u32 roster = gcall<entry::roster_for_side>(ctx, gcall<entry::team_to_side>(ctx, team));
        const i32 n = roster != 0 ? get(roster, sorted_list::count) : 0;
        for (u32 i = 0; i < ROWS; ++i) {
            const u32 v = find(ctx, s, (pass == 0 ? ROWS_OWN : ROWS_OTHER) + i);
            if ((i32)i >= n) {
                if (v != 0) gcall<entry::widget_flags_set>(ctx, v, HIDDEN, 1u);
                continue;
            }
            const u32 e = sorted_list_row(roster, (i32)i);
            if (e == 0) continue;
            const bool tagged_row = (get(e, prep::state_flags) & F_TAGGED) != 0 && v != 0;
            if (!tagged_row && a != 0 && place_a) {
                // The row's id, then the local player's.
                const auto row_id = get(e, entry_id);
                if (row_id == gcall<entry::net_local_id>(ctx)) {
                    place(ctx, a, la, v, i);
                    place_a = false;
                }
            }
            if (place_b && get(p, lpc::id) != NO_ID) {
                const u32 r = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, get(p, lpc::id), SKIP_REMOVED);
                if (r != 0 && get(r, linked_id) != NO_ID && get(r, linked_id) == get(e, entry_id)) {
                    place(ctx, b, lb, v, i);
                    place_b = false;
                }
            }
        }
    }
}
}  // namespace

GUEST_FUNCTION(cmd_scoreboard_layout, 0x08AFCCF4) {
    if (usage0(ctx, entry::team_usage_scoreboard)) return;
    layout(ctx);
    ctx.v0() = 1;
}
