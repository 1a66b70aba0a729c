// The mode-8 manager (game type 0 under mode flag 8): its construction with the arrays sized by
// the session's player limit, the start-up scans that fill its per-side slot tables, its station
// list and the opposing kind-7 object, the test of a point against the own side's regions, and
// its file's instance list and colours.
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/rules/rules_node.h"
#include "game/logic/sensors/entries.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"

namespace {
using namespace mode8;
constexpr u32 NO_ID = 999;
constexpr u32 MODE_MASK = 8;
constexpr u32 CAPACITY_MAX = 8;
constexpr u32 OBJECTIVE_IN_REGION = 4;  // a flag of the objective's word +176
constexpr u32 STATE_SLOT0 = 3, STATE_SLOT1 = 0;
// The two-id array each objective state fills: slot 0 and slot 1.
namespace id_pair {
constexpr Field<u32, 0> slot0;
constexpr Field<u32, 4> slot1;
}  // namespace id_pair
constexpr u32 KIND7 = 7;

namespace objective {
constexpr Field<u32, 32> side;
constexpr Field<u32, 144> state;
constexpr Field<u32, 176> flags;
}  // namespace objective
constexpr Field<u32, 84> region_side;
constexpr u32 STATION_POINT = 64;
constexpr Field<u32, 4> team_code;  // of a kind-7 object

u32 controller_of(u32 m) { return get(m, manager::commander); }
u32 own_side(CpuContext& ctx, u32 m) { return gcall<entry::team_to_side>(ctx, get(controller_of(m), team_commander::team)); }
bool mode_matches(CpuContext& ctx, u32 m, u32 obj) {
    const u32 team = gcall<entry::object_team_get>(ctx, obj, 0u);
    return (team & get(m, manager::mode_mask)) != 0;
}
bool active_direct(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, team_mode::OBJECT_CHECK) != 0; }

u32 new_array(CpuContext& ctx, u32 bytes) { return gcall<entry::cxx_operator_new_array>(ctx, bytes); }
// An array of `n` words, each `value`, or of `n` zero bytes.
u32 word_array(CpuContext& ctx, u32 n, u32 value) {
    const u32 a = new_array(ctx, 4 * n);
    for (u32 i = 0; i < n; ++i) wr32(a + 4 * i, value);
    return a;
}
u32 byte_array(CpuContext& ctx, u32 n) {
    const u32 a = new_array(ctx, n);
    for (u32 i = 0; i < n; ++i) wr8(a + i, 0);
    return a;
}

void advance_q(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_q>(c, it, 1u); }
void advance_stations(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_table_h>(c, it, 1u); }
void advance_regions(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_y>(c, it, 1u); }
void advance_u(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_anon2>(c, it, 1u); }

void teardown(CpuContext& ctx, u32 m) {
    set(m, manager::vtable, u32{entry::mode8_manager_vtable});
    for (const u32 off : {own_ids.offset, opposing_ids.offset, own_served.offset, opposing_served.offset, own_alarms.offset,
                          opposing_alarms.offset, own_words.offset, opposing_words.offset, spare_bytes.offset, spare_words.offset,
                          station_ids.offset})
        if (const u32 a = rd32(m + off)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    gcall<entry::dlist_remove_value>(ctx, u32{entry::mode8_instances}, m);
    gcall<entry::manager_dtor_a>(ctx, m);
}
}  // namespace

// a0 manager.
GUEST_FUNCTION_DIRECT(mode8_manager_ctor) {
    const u32 m = ctx.a0();
    gcall<entry::manager_ctor>(ctx, m);
    set(m, manager::vtable, u32{entry::mode8_manager_vtable});
    for (u32 i = 0; i < WORDS; ++i) wr32(m + words_from + 4 * i, 0);
    set(m, home_alarm, u8{0});
    set(m, away_needed, u8{0});
    set(m, intruder, u8{0});
    set(m, station_cursor, 0u);
    const u32 half = gcall<entry::session_count_limit_get>(ctx) >> 1;
    const u32 cap = half < CAPACITY_MAX ? half : CAPACITY_MAX;
    set(m, capacity, cap);
    set(m, crowd_count, 0u);
    set(m, crowd_limit, half - 2u);  // wraps for a limit below 4, as the game computes it
    set(m, opposing_kind7, NO_ID);
    set(m, spare_bytes, new_array(ctx, cap));
    set(m, spare_words, new_array(ctx, 4 * cap));
    gcall<entry::dlist_insert>(ctx, u32{entry::mode8_instances}, m, 1u);
}

// a0 manager: its arrays freed and it leaves the instance list; the deleting form frees it too.
GUEST_FUNCTION_ENTRY_UNKNOWN(mode8_manager_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(mode8_manager_delete) { delete_after_teardown(ctx, teardown); }

// a0 manager, a1 point (three floats); v0 = 1 when an active region of the own side holds it.
GUEST_FUNCTION_DIRECT(mode8_point_in_own_region) {
    const u32 m = ctx.a0(), p = ctx.a1();
    bool inside = false;
    if (controller_of(m) != 0) {
        const u32 side = own_side(ctx, m);
        TableWalk walk(ctx, entry::side_region_table);
        walk.pass(advance_regions, [&](u32 r) {
            inside = active_direct(ctx, r) && get(r, region_side) == side && gcall_virtual(ctx, r, team_mode::REGION_CONTAINS, p) != 0;
            return !inside;
        });
    }
    ctx.v0() = inside ? 1u : 0u;
}

// a0 manager: the objectives of the manager's mode are listed (at most 16) and counted per side;
// each side gets its slot tables, slot 0 and 1 holding its objectives in states 3 and 0.
GUEST_FUNCTION_DIRECT(mode8_collect_objectives) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0 || get(m, manager::opponent) == 0) return;
    const u32 side = own_side(ctx, m);
    u32 own = 0, opposing = 0;
    {
        TableWalk walk(ctx, entry::objective_table);
        walk.pass(advance_q, [&](u32 o) {
            if (!member_active(ctx, o) || !mode_matches(ctx, m, object_root_of(o, Flavour::id_vbase)) ||
                (get(o, objective::flags) & OBJECTIVE_IN_REGION) != 0)
                return true;
            const u32 n = get(m, manager::word_112);
            if (n >= OBJECTIVES) return true;
            wr32(m + manager::words_b + 4 * n, root_id(o, Flavour::id_vbase));
            set(m, manager::word_112, n + 1);
            ++(get(o, objective::side) == side ? own : opposing);
            return true;
        });
    }
    own = own + 1 < MIN_SLOTS ? MIN_SLOTS : own + 1;
    opposing = opposing + 1 < MIN_SLOTS ? MIN_SLOTS : opposing + 1;
    set(m, own_count, own);
    set(m, opposing_count, opposing);
    set(m, own_ids, word_array(ctx, own, NO_ID));
    set(m, own_served, byte_array(ctx, own));
    set(m, own_alarms, byte_array(ctx, own));
    set(m, own_words, word_array(ctx, own, 0u));
    set(m, opposing_ids, word_array(ctx, opposing, NO_ID));
    set(m, opposing_served, byte_array(ctx, opposing));
    set(m, opposing_alarms, byte_array(ctx, opposing));
    set(m, opposing_words, word_array(ctx, opposing, 0u));
    const u32 listed = get(m, manager::word_112);
    for (u32 i = 0; i < listed && i < OBJECTIVES; ++i) {
        const u32 id = rd32(m + manager::words_b + 4 * i);
        if (id == NO_ID) continue;
        const u32 o = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, 1u);
        if (o == 0) continue;
        const u32 ids = rd32(get(o, objective::side) == side ? own_ids.at(m) : opposing_ids.at(m));
        const u32 state = get(o, objective::state);
        if (state == STATE_SLOT0) set(ids, id_pair::slot0, id);
        else if (state == STATE_SLOT1) set(ids, id_pair::slot1, id);

    }
}

// a0 manager: the active stations of the manager's mode that stand in an own region, counted,
// then their ids listed in table order.
GUEST_FUNCTION_DIRECT(mode8_collect_stations) {
    const u32 m = ctx.a0();
    const auto qualifies = [&](u32 s) {
        return active_direct(ctx, s) && mode_matches(ctx, m, s) && gcall<entry::mode8_point_in_own_region>(ctx, m, s + STATION_POINT) != 0;
    };
    u32 n = 0;
    {
        TableWalk walk(ctx, entry::station_table);
        walk.pass(advance_stations, [&](u32 s) {
            if (qualifies(s)) ++n;
            return true;
        });
    }
    set(m, station_count, n);
    if (n == 0) return;
    const u32 ids = new_array(ctx, 4 * n);
    set(m, station_ids, ids);
    u32 stored = 0;
    TableWalk walk(ctx, entry::station_table);
    walk.pass(advance_stations, [&](u32 s) {
        if (qualifies(s)) wr32(ids + 4 * stored++, root_id(s, Flavour::game));
        return stored < n;
    });
}

// a0 manager: the id of the first kind-7 object of the opposing team.
GUEST_FUNCTION_DIRECT(mode8_find_opposing_kind7) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0 || get(m, manager::opponent) == 0) return;
    const u32 team = gcall<entry::opposing_team>(ctx, get(c, team_commander::team));
    TableWalk walk(ctx, entry::replicated_objects_by_id);
    walk.pass(advance_u, [&](u32 o) {
        if (gcall<entry::object_kind_get>(ctx, o) != KIND7 || get(o, team_code) != team) return true;
        set(m, opposing_kind7, root_id(o, Flavour::id_vbase));
        return false;
    });
}

// a0 manager, a1 owner node (the LogicRoot).
GUEST_FUNCTION_DIRECT(mode8_manager_start) {
    const u32 m = ctx.a0(), root = ctx.a1();
    if (root == 0) return;
    set(m, manager::mode_mask, MODE_MASK);
    gcall<entry::manager_attach>(ctx, m, root);
    gcall<entry::mode8_collect_objectives>(ctx, m);
    gcall<entry::mode8_collect_stations>(ctx, m);
    gcall<entry::mode8_find_opposing_kind7>(ctx, m);
}

// The file's colours and the managers' instance list: made at start-up; at shutdown the nodes
// still on the list are freed.
GUEST_STATIC_INIT(mode8_file_statics) {
    const u32 list = entry::mode8_instances;
    if (construct) {
        store_scaled_colours(entry::mode8_colours, entry::mode8_colour_scale);
        dlist_init(list, 0u, 0u);
        return;
    }
    dlist_free_all(ctx, list);
}
