// Test support for the game-type managers of the rules node: a manager on its own with the two
// Controllers, the own side's groups on the real member list, named in the Controllers' slots and
// in the groups' id table so the planner's slot read finds them, members and the other objects the managers read (with an id base and a
// positional part, or with the id on themselves for the direct tables), and the id tables they
// live in.
#pragma once
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/entities/companion/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sides/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/member_group.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/team_carry.h"
#include "tests/support/object_message_log.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_test {
namespace rules_world {
constexpr u32 M = 0x09D00000u;        // the manager (340 bytes)
constexpr u32 CMDS = 0x09D01000u;     // the two Controllers, 0x200 apart
constexpr u32 GROUPS = 0x09D02000u;   // groups, 0x120 apart
constexpr u32 LOOSE_NODE = 0x09D05000u;
constexpr u32 GROUP_NODES = 0x09D09000u;  // the groups' logic nodes, 0x40 apart  // a logic node on a member's receiver stack
constexpr u32 F_CHECK = 0x09D06000u;  // an object's check on its id base
constexpr u32 F_CHECK_D = 0x09D06010u;  // the same on objects of the direct tables
constexpr u32 F_REGION = 0x09D06020u; // a region's containment test
constexpr u32 TEAM_BITS = 2;          // the team bit the manager serves
constexpr u32 OWN_TEAM = 2, OTHER_TEAM = 3;  // team codes of sides 0 and 1
constexpr u32 CHECK = 0x780, COMPANION = 0x78C, CONTAINS = 0x790;  // test words on the objects

inline std::vector<u32> g_groups;        // the own Controller's group handles, resolved
inline std::vector<u32> g_other_groups;  // the opposing Controller's
inline std::vector<std::string> g_log;

inline u32 find_member(u32 id) { return id_table_find(entry::member_table, id, true, Flavour::id_vbase); }
// Whether the member with this id is out of every group: its link names none, flag clear (as
// member() makes it, and as the member list leaves it when it lets the member go).
inline bool unlinked(u32 id) {
    const u32 m = find_member(id);
    return m != 0 && rd32(m + 300) == OBJECT_ID_NONE && rd8(m + 304) == 0;
}
inline u32 group_slot(u32 id) {
    for (u32 i = 0; i < g_groups.size(); ++i)
        if (rd32(g_groups[i] + 4) == id) return i;
    return 999;
}
inline u32 first_member(u32 g) { return get(g, member_list::count) != 0 ? find_member(rd32(g + member_list::ids)) : 0u; }

class RulesWorld : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_groups.clear();
        g_other_groups.clear();
        g_log.clear();
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::member_group_statics_ctor>(ctx);  // the groups' id table, as the start-up builds it
        register_double(F_CHECK, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - O_RECORD + CHECK); });
        register_double(F_CHECK_D, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + CHECK); });
        // A region holds the points whose x is the float at its CONTAINS word.
        register_double(F_REGION, [](CpuContext& c, u32) { c.v0() = rdf(c.a0() + CONTAINS) == vec3_at(c.a1()).x ? 1u : 0u; });
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The object manager's start-up: its tables, sets and id counter.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        // The real member list takes and lets go members and writes each one's link.
        // Where the image holds the order-clearing table: the action that leaves the orders alone.
        for (u32 k = 0; k < member_group::ORDER_ACTIONS; ++k) image_table_put(entry::member_order_clear_actions + 4 * k, {0x08A186D4});
        // A host: the objects below are listened for under their ids, and the named events that
        // reach them go to the log.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        object_message_log::on_event([](const object_message_log::Event& e) {
            g_log.push_back("joined " + std::to_string(e.id) + " from " + std::to_string(e.sender));
        });
        for (const u32 t : {entry::member_table, entry::type800c_objects_by_id, entry::home_marker_table, entry::stand_marker_table,
                            entry::area_table_a, entry::area_table_b, entry::entity_id_table})
            id_table_init(ctx, t, 2);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
        for (u32 i = 0; i < klists::size; i += 4) wr32(entry::four_point_keyed + i, 0);
        entry::session_game_type.set(1);
        entry::mode_flags.set(2);
        own = controller(0, 41, OWN_TEAM);
        other = controller(1, 42, OTHER_TEAM);
        gcall<entry::team_mode_manager_ctor>(ctx, M);
        set(M, manager::mode_mask, TEAM_BITS);
        set(M, manager::commander, own);
        set(M, manager::opponent, other);
        // Reaches far enough for every group unless a test says otherwise.
        for (const u32 reach : {entry::team_mode_chase_dist2.addr, entry::team_mode_take_dist2.addr, entry::team_mode_claim_dist2.addr,
                                entry::team_mode_guard_dist2.addr, entry::team_mode_recover_dist2.addr, entry::team_mode_escort_dist2.addr,
                                entry::team_mode_raid_dist2.addr})
            put_float(reach, 1.0e6f);
        entry::team_mode_at_stand_dist2.set(4.0f);
        entry::team_mode_draw_scale.set(1.0f / 2147483648.0f);
    }
    u32 controller(u32 i, u32 id, u32 team) {
        const u32 c = CMDS + 0x200 * i;
        for (u32 off = 0; off < 0x200; off += 4) put_word(c + off, 0);
        put_word(c + 4, id);
        set(c, team_commander::team, team);
        id_table_push(ctx, entry::type800c_objects_by_id, c, id);
        return c;
    }
    // Group i of the own Controller, named by its slot i.
    static u32 new_group(CpuContext& ctx, u32 i) {
        const u32 g = GROUPS + 0x120 * i;
        for (u32 off = 0; off < 0x120; off += 4) wr32(g + off, 0);
        wr32(g + 4, 500 + i);
        // Its logic node, through which the leader is read.
        const u32 node = GROUP_NODES + 0x40 * i;
        for (u32 off = 0; off < 0x40; off += 4) wr32(node + off, 0);
        set(node, logic_receiver::owner, g);
        set(g, member_list::owner, node);
        set(g, member_list::goal_id, 999u);
        set(g, member_list::order_word, 999u);
        if (g_groups.size() <= i) g_groups.resize(i + 1, 0u);
        g_groups[i] = g;
        name_group_in_slot(ctx, CMDS, i, g);
        id_table_push(ctx, entry::type800b_objects_by_id, g, 500 + i);  // the groups' table, which a member's link names
        return g;
    }
    // A group of the own Controller in slot i with the given members.
    u32 group(u32 i, std::initializer_list<u32> members, i32 kind = 0) {
        const u32 g = new_group(ctx, i);
        for (const u32 o : members) {
            const u32 n = get(g, member_list::count);
            wr32(g + member_list::ids + 4 * n, root_id(o, Flavour::id_vbase));
            set(g, member_list::count, n + 1);
            wr32(o + 300, rd32(g + 4));
        }
        set(g, member_list::tracked_kind, kind);
        set(own, team_commander::squad_count, (u32)g_groups.size());
        return g;
    }
    // An object with an id base and a positional part, passing its check.
    u32 object(u32 i, u32 id, Vec3 at, u32 team_bits = TEAM_BITS) {
        const u32 o = owner(i, id, at, team_bits);
        wr32(rd32(o) + 60, F_CHECK);
        wr32(o + CHECK, 1);
        object_message_log::listen(ctx, id);
        return o;
    }
    // A member of the member table on the given side, alive and with an id word below the high range.
    u32 member(u32 i, u32 id, Vec3 at, u32 team = OWN_TEAM) {
        const u32 o = object(i, id, at);
        wr32(o + 4, team);
        wr32(o + 32, 5);
        wrf(o + O_BODY + 40, 10.0f);
        wr32(o + 272, 999);
        wr32(o + 300, 999);
        id_table_push(ctx, entry::member_table, o, id);
        return o;
    }
    u32 in_table(u32 table, u32 o) {
        id_table_push(ctx, table, o, root_id(o, Flavour::id_vbase));
        return o;
    }
    u32 marker(u32 table, u32 i, u32 id, Vec3 at, u32 side) {
        const u32 o = in_table(table, object(i, id, at));
        wr32(o + (table == entry::home_marker_table ? 32 : 36), side);
        return o;
    }
    u32 holdable(u32 i, u32 id, Vec3 at, u32 team, u32 holder = 999) {
        const u32 o = in_table(entry::type8018_objects_by_id, object(i, id, at));
        wr32(o + 4, team);
        wr32(o + O_BODY + 52, holder);
        return o;
    }
    u32 objective(u32 i, u32 id, Vec3 at, u32 team) {
        const u32 o = in_table(entry::objective_table, object(i, id, at));
        wr32(o + 4, team);
        return o;
    }
    // An object of a direct table: id and state bits on itself, its check in the same table slot.
    u32 direct(u32 i, u32 id, Vec3 at, u32 team_bits = TEAM_BITS) {
        const u32 o = owner(i, id, at, team_bits);
        wr32(rd32(o) + 60, F_CHECK_D);
        wr32(o + CHECK, 1);
        wr32(o + 4, id);
        wr32(o + 20, team_bits);
        // It controls itself: its +60 names its own id, under which it stands in id table P, so
        // where it controls is where it stands.
        wr32(o + 60, id);
        id_table_insert(ctx, entry::entity_id_table, o, Flavour::id_vbase);
        object_message_log::listen(ctx, id);
        return o;
    }
    // The own Controller's groups as its slots name them, those this fixture made and those the
    // planner made itself.
    std::vector<u32> planner_groups() const {
        std::vector<u32> out;
        for (u32 i = 0; i < get(own, group_planner::count); ++i)
            out.push_back(id_table_find(entry::type800b_objects_by_id, rd32(own + group_planner::slots + 4 * i), true, Flavour::game));
        return out;
    }
    static Vec3 at(u32 off) { return vec3_at(M + off); }
    static u32 kind_of(u32 g) { return (u32)get(g, member_list::tracked_kind); }
    void replan() { gcall<entry::team_mode_replan>(ctx, M); }
    u32 own = 0, other = 0;
};

}  // namespace rules_world
}  // namespace logic_test
