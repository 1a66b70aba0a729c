// The location group: a set of locations by id. The team that holds every member holds the
// group, which pays it an income and opens one team asset per side to it; when the holder
// changes, the assets of other holders are let go and the change is announced. The group is a
// replicated object with a body, so its state message carries its pose.
#include "game/teams/common/team_walk.h"
#include "game/teams/board/board.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

using namespace lgroup;

namespace {
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + gobj::size;
constexpr u32 CUE_GAINED = 0, CUE_LOST = 2;
LogLimit load_log("location group load");

u32 object_part(u32 g) { return rsim_object_part(g); }
u32 group_of_part(u32 part) { return part - OBJECT_AT; }
// Runs F with a0 moved from the game-object part to the group, a1 to a3 as they came.
template <const GuestEntry& F>
void on_group(CpuContext& ctx) {
    gcall<F>(ctx, group_of_part(ctx.a0()), ctx.a1(), ctx.a2(), ctx.a3());
}
u32 id_of_group(u32 g) { return get(object_part(g), oroot::id); }
u32 asset_find(u32 id) { return id_table_find(entry::team_asset_table, id, true, Flavour::game); }
u32 location_live(u32 id) { return id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR); }

void install(u32 g) { rsim_install_tables(g, entry::location_group_ctable); }

void members_clear(CpuContext& ctx, u32 g) {
    if (const u32 p = get(g, members)) gcall<entry::mem_free>(ctx, p);
    set(g, members, 0u);
    set(g, capacity, 0u);
    set(g, count, 0u);
}

// Room for n ids; false when the allocation failed (the array is then as it was). A size that
// does not fit a word fails the same way.
bool reserve(CpuContext& ctx, u32 g, u32 n) {
    if (get(g, capacity) >= n) return true;
    if (n > 0xFFFFFFFFu / 4) return false;
    const u32 p = gcall<entry::mem_alloc_checked>(ctx, n * 4);
    if (p == 0) return false;
    const u32 old = get(g, members), c = get(g, count);
    for (u32 i = 0; i < c; ++i) wr32(p + 4 * i, rd32(old + 4 * i));
    if (old != 0) gcall<entry::mem_free>(ctx, old);
    set(g, members, p);
    set(g, capacity, n);
    return true;
}

u32 index_of(u32 g, u32 id) {
    const u32 p = get(g, members), c = get(g, count);
    if (p == 0) return c;
    for (u32 i = 0; i < c; ++i)
        if (rd32(p + 4 * i) == id) return i;
    return c;
}
bool contains(u32 g, u32 id) { return get(g, members) != 0 && index_of(g, id) < get(g, count); }

u32 side_asset(u32 g, u32 side) { return asset_find(side == 0 ? get(g, asset_side0) : get(g, asset_side1)); }

u32 group_of_location(CpuContext& ctx, u32 id) {
    u32 found = 0;
    team_table_each(ctx, entry::location_group_table, true, [&](u32 g) {
        if (!contains(g, id)) return false;
        found = g;
        return true;
    });
    return found;
}

// The owner all members share, or 999 in `out`; false when the first member does not resolve.
bool common_owner(u32 g, u32& out) {
    const u32 p = get(g, members), c = get(g, count);
    if (c == 0 || p == 0) return false;
    const u32 first = location_live(rd32(p));
    if (first == 0) return false;
    const u32 common = get(first, lnlogic::owner_id);
    out = common;
    for (u32 i = 1; i < c; ++i) {
        const u32 loc = location_live(rd32(p + 4 * i));
        if (loc == 0) continue;
        if (get(loc, lnlogic::owner_id) != common) {
            out = OBJECT_ID_NONE;
            break;
        }
    }
    return true;
}

void update(CpuContext& ctx, u32 g) {
    u32 now = OBJECT_ID_NONE;
    if (!common_owner(g, now)) return;
    const u32 before = get(g, owner);
    set(g, owner, now);
    const u32 now_account = gcall<entry::team_account_find>(ctx, now);
    const u32 viewer = board_viewer_account(ctx);
    for (u32 side = 0; side < 2; ++side) {
        const u32 a = side_asset(g, side);
        if (a == 0) continue;
        const u32 held = get(a, asset::owner);
        if (held == OBJECT_ID_NONE || held == now) continue;
        if (viewer != 0) gcall<entry::voice_cue_asset>(ctx, get(a, oroot::id), get(viewer, account::team), CUE_LOST);
        set(a, asset::owner, OBJECT_ID_NONE);
    }
    if (now == before) return;
    const u32 hub_obj = entry::manager_singleton.get();
    const u32 current = hub_obj != 0 ? gcall<entry::team_account_find>(ctx, get(hub_obj, hub::current_team)) : 0u;
    if (current == 0 || viewer == 0) return;
    const u32 current_team = get(current, account::team), viewer_team = get(viewer, account::team);
    if (before != OBJECT_ID_NONE) {
        gcall<entry::voice_cue_group>(ctx, current_team, viewer_team, 1u);
        return;
    }
    gcall<entry::voice_cue_group>(ctx, current_team, viewer_team, 0u);
    if (now_account == 0) return;
    const u32 side = gcall<entry::team_to_side>(ctx, get(now_account, account::team));
    if (const u32 a = side_asset(g, side)) gcall<entry::voice_cue_asset>(ctx, get(a, oroot::id), viewer_team, CUE_GAINED);
}

void build(CpuContext& ctx, u32 g, u32 id) {
    const u32 sim = g + SIM_AT, root = g + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::location_group_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::replicated_sim_ctor>(ctx, g, u32{entry::location_group_ctable}, OBJECT_ID_NONE);
    install(g);
    set(root, oroot::type_id, static_cast<u16>(board::TYPE_GROUP));
    set(g, owner, OBJECT_ID_NONE);
    set(g, asset_side0, OBJECT_ID_NONE);
    set(g, asset_side1, OBJECT_ID_NONE);
    set(g, view_object, OBJECT_ID_NONE);
    set(g, members, 0u);
    set(g, capacity, 0u);
    set(g, count, 0u);
    set(g, income, 0);
    id_table_insert(ctx, entry::location_group_table, g, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 g) {
    install(g);
    id_table_remove(ctx, entry::location_group_table, g, rsim::TABLE_FLAVOUR);
    members_clear(ctx, g);
    const u32 sim = rsim_sim_part(g), root = object_part(g);
    gcall<entry::replicated_sim_dtor_base>(ctx, g, u32{entry::location_group_ctable});
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

void fill_state(CpuContext& ctx, u32 p, u32 g) {
    gcall<entry::object_pose_capture>(ctx, p, g);
    set(p, lgroup_msg::income, get(g, income));
    set(p, lgroup_msg::view_object, get(g, view_object));
    set(p, lgroup_msg::owner, get(g, owner));
}

void send_state(CpuContext& ctx, u32 g) {
    object_message_send(ctx, u32{board::MSG_STATE}, lgroup_msg::size, board::TYPE_GROUP, object_part(g), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::location_group_fill_state>(ctx, p, g);
    });
}

void save(CpuContext& ctx, u32 g, u32 s) {
    const auto word = [&](u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); };
    word(SAVE_VERSION);
    gcall<entry::object_write_state>(ctx, g, s);
    word(static_cast<u32>(get(g, income)));
    word(get(g, view_object));
    const u32 n = get(g, count), p = get(g, members);
    word(n);
    for (u32 i = 0; i < n; ++i) word(rd32(p + 4 * i));
    word(get(g, asset_side0));
    word(get(g, asset_side1));
}

// The member ids of a saved record. A member need not be live yet (a level may hold the group
// before its locations, and the owner update passes over ids it cannot find), so the count is
// taken as saved; when the array cannot be had nothing is stored and the rest of the record is
// left unread. Reading ends with the stream.
bool load_members(CpuContext& ctx, u32 g, u32 s, u32 n) {
    members_clear(ctx, g);
    if (!reserve(ctx, g, n)) {
        load_log.printf("location group %u: no room for %u members\n", id_of_group(g), n);
        return false;
    }
    const u32 p = get(g, members);
    for (u32 i = 0; i < n; ++i) {
        if (!board_stream_word(ctx, s, p + 4 * i)) return false;
        set(g, count, i + 1);
    }
    return true;
}

void load(CpuContext& ctx, u32 g, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 scratch = frame.at(0);
    const auto word = [&](u32 at) { stream_word_in(ctx, s, at); };
    const u32 v = stream_word(ctx, s);
    if (v == 0) gcall<entry::object_base_read>(ctx, object_part(g), s);
    else gcall<entry::object_read_state>(ctx, g, s);
    if (v > SAVE_VERSION) return;
    word(income.at(g));
    word(view_object.at(g));
    wr32(scratch, 0);
    word(scratch);
    if (!load_members(ctx, g, s, rd32(scratch))) return;
    if (v == 2) {
        wr32(scratch, 0);
        if (!board_stream_word(ctx, s, scratch)) return;
        const u32 m = rd32(scratch);
        for (u32 i = 0; i < m; ++i)
            if (!board_stream_word(ctx, s, scratch)) return;
    }
    if (v >= 3) {
        word(asset_side0.at(g));
        word(asset_side1.at(g));
    }
}
}  // namespace

u32 board_viewer_account(CpuContext& ctx) {
    const u32 hub_obj = entry::manager_singleton.get();
    if (hub_obj == 0) return 0;
    u32 viewer = gcall<entry::team_account_find>(ctx, get(hub_obj, hub::current_team));
    if (viewer != 0 && (gcall<entry::team_played_by_computer>(ctx, viewer) & 0xFFu) != 0)
        viewer = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, hub_obj));
    return viewer;
}

// ---- Life ----------------------------------------------------------------------------------------
// a0 storage, a1 object id (999: a new one).
GUEST_ENTRY_RULE(location_group_ctor, call location_group_create 2, call location_group_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_delete) {
    const u32 g = ctx.a0();
    destroy(ctx, g);
    gcall<entry::cxx_operator_delete>(ctx, g);
}
// a0 id (999: a new one): the registry's creator; v0 the new group's game-object part.
GUEST_ENTRY_RULE(location_group_create, handed type_id_register3 a1 0x8037 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_create) {
    const u32 id = ctx.a0();
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 g = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::location_group_ctor>(ctx, g, id);
    ctx.v0() = object_part(g);
}

// ---- Answers through the game-object part ------------------------------------------------------------
// The group's game-object part keeps the operations of the world-object base. Each one below is
// entered with a0 at that part and runs the base's operation on the whole group, the other
// arguments passed on as they came. No class derives from the group, so the part always lies
// OBJECT_AT bytes into it.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_dtor_via_object) { destroy(ctx, group_of_part(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_delete_via_object) {
    const u32 g = group_of_part(ctx.a0());
    destroy(ctx, g);
    gcall<entry::cxx_operator_delete>(ctx, g);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_update_via_object) { on_group<entry::world_object_update>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_flush_via_object) { on_group<entry::world_object_flush_flag80>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_message_via_object) { on_group<entry::world_object_handle_message>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_activate_via_object) { on_group<entry::world_object_activate>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_deactivate_via_object) { on_group<entry::world_object_deactivate>(ctx); }
// The three fixed answers of the group's table.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_answer_yes_a) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_answer_yes_b) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_answer_no) { ctx.v0() = 0; }

// ---- Members -------------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_members_clear) { members_clear(ctx, ctx.a0()); }
// a0 group, a1 n: room for n members; the array is unchanged when it cannot be had.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_reserve) { reserve(ctx, ctx.a0(), ctx.a1()); }
// a0 group, a1 location id.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_contains) { ctx.v0() = contains(ctx.a0(), ctx.a1()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_index_of) { ctx.v0() = index_of(ctx.a0(), ctx.a1()); }
// a0 group, a1 side; v0 the live asset offered to that side (sides 1 and 2 share one), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_side_asset) { ctx.v0() = side_asset(ctx.a0(), ctx.a1()); }
// a0 location id; v0 the first live group holding it, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_of_location) { ctx.v0() = group_of_location(ctx, ctx.a0()); }

// ---- Owners --------------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_update) { update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_groups_update_all) {
    team_table_each(ctx, entry::location_group_table, true, [&](u32 g) {
        gcall<entry::location_group_update>(ctx, g);
        return false;
    });
}

// ---- Saving and replication ----------------------------------------------------------------------
// a0 payload (108 bytes), a1 group.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_fill_state) { fill_state(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_send_state) { send_state(ctx, ctx.a0()); }
// a0 group, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_load) { load(ctx, ctx.a0(), ctx.a1()); }
