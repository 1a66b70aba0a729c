// What the team-screen console handlers share: their argument conventions (a help byte, and for
// the commands that take a value a no-value byte before it), the usage line, the player of the
// current UI entry, the resume of that entry's player slot and the two spawn-map screens.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/objects/entries.h"

namespace team_cmds {
constexpr u32 NO_ID = 999;
constexpr u32 NO_TEAM = 4;
// The two spawn-map screens (the second is the one of game mode 8).
constexpr u32 SPAWN_SCREEN = 0xBF679E15u, SPAWN_SCREEN_MODE8 = 0xD0C953CCu;
constexpr u32 MODE8 = 8;

inline bool byte_set(u32 v) { return (v & 0xFFu) != 0; }

// Handlers without a value: a0 the help byte. With one: a0 the value, a1 no value came, a2 help.
// Each answers true when the usage line went out (text 0: nothing is printed) and v0 holds 1.
inline bool usage0(CpuContext& ctx, u32 text) {
    if (!byte_set(ctx.a0())) return false;
    if (text != 0) gcall<entry::console_printf>(ctx, text);
    ctx.v0() = 1;
    return true;
}
inline bool usage_value(CpuContext& ctx, u32 text) {
    if (!byte_set(ctx.a1()) && !byte_set(ctx.a2())) return false;
    gcall<entry::console_printf>(ctx, text);
    ctx.v0() = 1;
    return true;
}

inline u32 current_entry(CpuContext& ctx) { return gcall<entry::ui_current_entry_get>(ctx); }
// The controller of the current UI entry's player, or 0.
inline u32 player(CpuContext& ctx) { return gcall<entry::registry_walk_find>(ctx, current_entry(ctx)); }
inline u32 player_id(u32 p) { return get(p, lpc::id); }

// The current entry's player slot stops asking for the pause.
inline void resume(CpuContext& ctx) { gcall<entry::game_pause_set>(ctx, 0u, current_entry(ctx), 0u); }

// A widget's rectangle as its own operation gives it: into a record the caller hands over (a0
// the record, a1 the widget, as the widgets' rectangle getters take them).
struct WidgetRect {
    float x0, y0, x1, y1;
};
constexpr u32 WIDGET_RECT_SLOT = 36;
inline WidgetRect widget_rect(CpuContext& ctx, u32 w) {
    GuestFrame frame(ctx, 16);
    const u32 out = frame.at(0);
    guest_fill(out, 0, 16);
    gcall_addr(ctx, guest_table_word(w, rd32(w), WIDGET_RECT_SLOT), out, w);
    return {rdf(out), rdf(out + 4), rdf(out + 8), rdf(out + 12)};
}

inline void close_spawn_screens(CpuContext& ctx) {
    gcall<entry::ui_object_show>(ctx, SPAWN_SCREEN, 1u);
    gcall<entry::ui_object_show>(ctx, SPAWN_SCREEN_MODE8, 1u);
}
}  // namespace team_cmds
