// The map's unit layer refresh in a team game: 64 players, each with a unit inside the mapped
// area, and 8 team objects, over a unit list of 73 icons. Each refresh walks the player, team
// object and networked object tables, looks every player's unit up, lays out and colours its icon,
// then the objective layer (no objectives here).
//
// The screen, its list and the icons are the test's widget class (child operations the real
// ones, bounds setter and object position small host doubles); the screen is the current one, and
// its map area widget gives the real map frame its point and scale. The player records' table is
// the game's own, made by its file's start-up step on the game heap. Reported: µs per refresh.
//   ondrel_bench --benchmark_filter=MapUnits
#include <bit>
#include <cstdio>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>
#include "game/frontend/ingame/entries.h"
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/hud/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"
#include "game/replicated/base/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 WIDGET_VT = S + 0x100, UNIT_VT = S + 0x400, REPLICA_VT = S + 0x800, OBJECT_VT = S + 0x900, AREA_VT = S + 0xA00;
constexpr u32 FN = 0x08A32000u, FN_NOOP = FN, FN_ALIVE = FN + 16, FN_POSITION = FN + 32, FN_TEAM = FN + 48, FN_RECT = FN + 64,
              FN_ROTATION = FN + 80;
constexpr u32 UNIT_ID_BASE = 0x40, UNIT_SHARED_BASE = 0x60;
constexpr u32 MAP_KEY = 0x12345678u;
constexpr u32 LIST = S + 0x1000, KIDS = S + 0x1100, MAP_AREA = S + 0x1800, ICONS = S + 0x2000, ICON_SPAN = 0x100;
constexpr u32 UNITS = S + 0x8000, UNIT_SPAN = 0x200, OBJECTS = S + 0x10000, POSITIONS = S + 0x11000;
// The icon where the player walk ends stays hidden (the team objects start on the next one), so
// the list holds one icon more than it shows.
constexpr u32 PLAYERS = 64, TEAM_OBJECTS = 8, SHOWN = PLAYERS + TEAM_OBJECTS, ICON_COUNT = SHOWN + 1;

void noop(CpuContext&, u32) {}
void alive(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = POSITIONS + 16 * ((c.a0() - UNITS) / UNIT_SPAN % 64); }
void team(CpuContext& c, u32) { c.v0() = 0; }
void rect(CpuContext& c, u32) { c.v0() = c.a0() + widget::bounds; }
// Every unit's rotation: one zeroed record (the icons' turn is not what is measured).
constexpr u32 ROTATION = POSITIONS + 16 * 64;
void rotation(CpuContext& c, u32) { c.v0() = ROTATION; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_NOOP, noop}, {FN_ALIVE, alive}, {FN_POSITION, position}, {FN_TEAM, team}, {FN_RECT, rect}, {FN_ROTATION, rotation}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    gcall<entry::player_replica_statics_ctor>(ctx);
    for (u32 t : {entry::render_object_table, entry::side_code_objects, entry::list_c_objects_by_id, entry::linked_object_table})
        id_table_init(ctx, t, 6);
    guest_fill(S, 0, ROTATION + 64 - S);
    image_table_put(WIDGET_VT + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
    image_table_put(WIDGET_VT + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
    image_table_put(WIDGET_VT + widget::bounds_set.bytes, {FN_NOOP});
    image_table_put(UNIT_VT + 0x38, {FN_ALIVE});
    image_table_put(UNIT_VT + 0x13C, {FN_POSITION});
    image_table_put(UNIT_VT + 0x138, {FN_ROTATION});
    image_table_put(OBJECT_VT + 0x1C, {FN_POSITION});
    image_table_put(OBJECT_VT + 0x58, {FN_TEAM});
    wr32(UNIT_VT - 16, UNIT_ID_BASE);
    wr32(UNIT_VT - 12, UNIT_SHARED_BASE);
    wr32(OBJECT_VT - 16, 0);
    wr32(REPLICA_VT - 12, prep::VBASE);
    std::vector<u32> floats(28, std::bit_cast<u32>(0.25f));
    floats[2] = std::bit_cast<u32>(0.5f);
    floats[3] = std::bit_cast<u32>(10.0f);
    image_table_put(entry::map_icon_floats, floats.data(), (u32)floats.size());
    wrf(entry::level_map_info + 4, 200.0f);
    wrf(entry::level_map_info + 8, 200.0f);
    // The map area: 400 by 400 over the level's 200, its reference point half way, so the map
    // frame stands at (100, 50) with scale 2.
    image_table_put(entry::map_point_fraction.addr, {std::bit_cast<u32>(0.5f)});
    image_table_put(entry::map_scale_default.addr, {std::bit_cast<u32>(1.0f)});
    image_text_put(entry::map_area_name, std::string("MapArea"));
    image_table_put(AREA_VT + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
    image_table_put(AREA_VT + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
    image_table_put(AREA_VT + 0x24, {FN_RECT});
    set(MAP_AREA, widget::vtable, AREA_VT);
    set(MAP_AREA, widget::key, gcall<entry::hash_path>(ctx, u32{entry::map_area_name}));
    const float area[4] = {-100.0f, -150.0f, 300.0f, 250.0f};
    for (u32 i = 0; i < 4; ++i) wrf(MAP_AREA + widget::bounds + 4 * i, area[i]);
    entry::game_type.set(1);  // a team game type
    entry::local_player_count.set(1);
    // The current screen with its unit list (the map picture and the icons) and its map area.
    const u32 screen = ui_probe::focused_page(ctx, MAP_KEY, 1);
    set(screen, widget::vtable, WIDGET_VT);
    wr32(KIDS, LIST);
    wr32(KIDS + 4, MAP_AREA);
    set(screen, widget::children, KIDS);
    set(screen, widget::child_count, u16{2});
    set(LIST, widget::vtable, WIDGET_VT);
    set(LIST, widget::key, 0x11816B02u);
    const u32 list_kids = KIDS + 0x40;
    for (u32 i = 0; i <= ICON_COUNT; ++i) {
        const u32 w = ICONS + ICON_SPAN * i;
        set(w, widget::vtable, WIDGET_VT);
        set(w, widget::type_id, i == 0 ? 0u : 1001u);
        wr32(list_kids + 4 * i, w);
    }
    set(LIST, widget::children, list_kids);
    set(LIST, widget::child_count, (u16)(ICON_COUNT + 1));
    for (u32 n = 0; n < PLAYERS; ++n) {
        const u32 u = UNITS + UNIT_SPAN * n;
        wr32(u, UNIT_VT);
        set(u + UNIT_ID_BASE, oroot::id, 500 + n);
        wrf(u + UNIT_SHARED_BASE + 84, 10.0f);
        wrf(POSITIONS + 16 * n, float(n) - 32.0f);
        wrf(POSITIONS + 16 * n + 8, 32.0f - float(n));
        id_table_insert(ctx, entry::render_object_table, u, Flavour::id_vbase);
        const u32 r = gcall<entry::cxx_operator_new>(ctx, prep::size);
        guest_fill(r, 0, prep::size);
        wr32(r, REPLICA_VT);
        set(r + prep::VBASE, oroot::id, 100 + n);
        set(r, prep::entity, 500 + n);
        set(r, prep::team, n % 2);
        id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
    }
    for (u32 n = 0; n < TEAM_OBJECTS; ++n) {
        const u32 o = OBJECTS + 0x100 * n;
        wr32(o, OBJECT_VT);
        set(o, oroot::id, 900 + n);
        id_table_insert(ctx, entry::side_code_objects, o, Flavour::id_vbase);
    }
}

void BM_MapUnitsUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    dispatch_route_built_calls(false);
    for (auto _ : st) gcall<entry::map_units_update>(ctx, MAP_KEY);
    u32 shown = 0;
    for (u32 i = 1; i <= ICON_COUNT; ++i) shown += (get(ICONS + ICON_SPAN * i, widget::flags) & 0x100) == 0 ? 1u : 0u;
    if (shown != SHOWN) {
        static char why[96];
        std::snprintf(why, sizeof why, "%u of %u icons shown: not every unit and object got one", shown, SHOWN);
        st.SkipWithError(why);
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["icons"] = SHOWN;
}
BENCHMARK(BM_MapUnitsUpdate)->Unit(benchmark::kMicrosecond);
}  // namespace
