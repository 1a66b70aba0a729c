// The member group's queries on groups of real member-table units: where the target stands by
// game type and table, the event to every active live member, the post of the own team, the
// first live member's word, the quadrant node match, the formation and leader tests with the
// dead removed first (a member being removed is never met), and one member at its spot.
#include <array>
#include "tests/support/image_table.h"
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/geometry.h"
#include "game/players/records/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "tests/support/companion_shape.h"
#include "tests/support/object_message_log.h"
#include "tests/sides/sides_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace group_queries_test {
using namespace sides_test;
constexpr u32 ROOT_VT = AREA + 0xC000;   // the members' object base class: slot +60 answers "active"
constexpr u32 F_OBJS = AREA + 0xC100;    // objects of table F, 0x40 apart
constexpr u32 NODE = AREA + 0xC400, NODE_REC = AREA + 0xC440, GRAPH_REC = AREA + 0xC480;
constexpr u32 OUT = AREA + 0xC500, FORM = AREA + 0xC600;
constexpr u32 ACTIVE_WORD = 0x3F0;       // on a member: its "active" answer

class GroupQueriesTest : public SidesFixture {
protected:
    void SetUp() override {
        SidesFixture::SetUp();
        gcall<entry::player_record_base_statics_ctor>(ctx);  // the all-objects table, as the start-up builds it
        register_double(FN + 0x20, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - M_ROOT + ACTIVE_WORD); });
        put_word(ROOT_VT + 0x3C, FN + 0x20);
        // A host whose objects record the events that reach them.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); });
        entry::formation_reach_tolerance.set(1.0f);
        entry::group_leader_range2.set(4.0f);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, -9.0f);  // the image's default vector
    }
    // An active live member with `id` at (x, y, z).
    u32 unit(u32 i, u32 id, float x, float y = 0.0f, float z = 0.0f, bool listed = true) {
        const u32 m = member(i, id, x, listed);
        put_word(m + M_ROOT, ROOT_VT);
        put_word(m + ACTIVE_WORD, 1);
        put_float(m + M_POS + 4, y);
        put_float(m + M_POS + 8, z);
        return m;
    }
    void kill(u32 m) { put_float(m + M_BODY + 40, 0.0f); }
    static std::string pos(u32 at) {
        const Vec3 v = vec3_at(at);
        return std::to_string((int)v.x) + " " + std::to_string((int)v.y) + " " + std::to_string((int)v.z);
    }
};

// Where the target stands: its own point without one, the default vector when no table holds
// it, the main-target and home tables first only in game types 1 to 3.
TEST_F(GroupQueriesTest, TargetPosition) {
    gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    id_table_init(ctx, entry::home_marker_table, 2);
    const u32 g = group(0, 5000);
    vec3_put(g + member_list::goal_position, Vec3{1, 2, 3});
    const u32 in_r = unit(1, 50, 10, 0, 0, false), in_q = unit(2, 50, 20, 0, 0, false), in_home = unit(3, 51, 30, 0, 0, false);
    id_table_insert(ctx, entry::type8018_objects_by_id, in_r, Flavour::id_vbase);
    id_table_insert(ctx, entry::objective_table, in_q, Flavour::id_vbase);
    id_table_insert(ctx, entry::home_marker_table, in_home, Flavour::id_vbase);
    unit(4, 52, 40);  // a unit of table J
    const u32 f = F_OBJS;
    put_word(f + 4, 53);
    put_word(f + 60, 52);  // table F's object 53 stands for the unit 52
    id_table_push(ctx, entry::all_objects_table, f, 53);
    struct Case {
        u32 target;
        i32 game_type;
        std::string at;
    } cases[] = {{999, 1, "1 2 3"}, {50, 1, "10 0 0"}, {50, 3, "10 0 0"}, {50, 0, "20 0 0"}, {50, 4, "20 0 0"}, {50, 5, "20 0 0"},
                 {51, 2, "30 0 0"}, {51, 0, "-9 -9 -9"}, {52, 0, "40 0 0"}, {53, 0, "40 0 0"}, {54, 1, "-9 -9 -9"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.target) + " in game type " + std::to_string(k.game_type));
        entry::session_game_type.set(k.game_type);
        set(g, member_list::goal_id, k.target);
        const u32 at = gcall<entry::member_group_target_position>(ctx, g);
        EXPECT_EQ(pos(at), k.at);
        if (k.target == 999) { EXPECT_EQ(at, g + member_list::goal_position); }
    }
}

// The event goes to every active live member outside the high id range; the first live member's
// word skips the same members; the goal post test compares the post's team with the group's.
TEST_F(GroupQueriesTest, EventFirstLiveWordAndOwnPost) {
    const u32 g = group(0, 5000);
    EXPECT_EQ(gcall<entry::squad_lead_key>(ctx, g), 999u) << "an empty group";
    const u32 dead = unit(0, 60, 0), idle = unit(1, 61, 0), high = unit(2, 62, 0), ok = unit(3, 63, 0), gone = unit(4, 64, 0);
    for (u32 id : {60u, 61u, 62u, 63u, 64u}) add(g, id);
    kill(dead);
    put_word(idle + ACTIVE_WORD, 0);
    put_word(high + 32, 5000);  // in the high id range
    set(gone + M_ROOT, oroot::flags, get(gone + M_ROOT, oroot::flags) | oroot::REMOVING);
    for (u32 m : {dead, idle, high, ok, gone}) put_word(m + 156, 700 + (m - MEMBERS) / 0x400);
    for (u32 id : {60u, 61u, 62u, 63u, 64u}) object_message_log::listen(ctx, id);
    gcall<entry::member_group_send_event>(ctx, g, 9u);
    EXPECT_EQ(object_message_log::events(), (std::vector<object_message_log::Event>{{63, 9, 63, 1}})) << "in the member's own name";
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(gcall<entry::squad_lead_key>(ctx, g), 702u) << "the high-range member still counts here";
    // The goal's post: its team word against the group's.
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    const u32 post = unit(5, 80, 0, 0, 0, false);
    id_table_insert(ctx, entry::objective_table, post, Flavour::id_vbase);
    set(g, member_list::team, 1u);
    struct Case {
        u32 goal, post_team, owned;
    } cases[] = {{80, 1, 1}, {80, 0, 0}, {81, 1, 0}, {999, 1, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.goal) + "/" + std::to_string(k.post_team));
        set(g, member_list::goal_id, k.goal);
        put_word(post + 4, k.post_team);
        EXPECT_EQ(gcall<entry::member_list_goal_owned>(ctx, g), k.owned);
    }
    set(g, member_list::goal_id, 80u);
    EXPECT_EQ(gcall<entry::member_group_target_any_live>(ctx, g), 0u) << "no station of that id";
}

// The first non-zero quadrant answer of the members' nodes, with the group's heading.
TEST_F(GroupQueriesTest, QuadrantNodeMatch) {
    const u32 g = group(0, 5000);
    set(g, member_list::heading, 2.0f);
    const u32 a = unit(0, 60, 0), b = unit(1, 61, 0);
    add(g, 60);
    add(g, 61);
    // A real run: where weights4_slot_test gives way to the image's code at start-up, node_quadrant_test is not
    // reached; else it logs once and goes on with 0 here: no member's quadrant matches.
    stand_in_placeholder("node_quadrant_test", [](CpuContext& c, u32) {
        g_log.push_back("test " + std::to_string(c.a0() - AREA) + " q" + std::to_string(c.a1()) + " h" + std::to_string((int)c.getf(12)));
        c.v0() = rd32(c.a0());
    });
    EXPECT_EQ(gcall<entry::weights4_slot_test>(ctx, g, 2u), 0u) << "no node";
    set(b, unit_of_group::behaviour_node, NODE);
    set(NODE, unit_node::word44, NODE_REC);
    put_word(NODE_REC + 4, GRAPH_REC);
    put_word(GRAPH_REC, 0x77);
    EXPECT_EQ(gcall<entry::weights4_slot_test>(ctx, g, 2u), 0x77u);
    EXPECT_EQ(take_log(), "test " + std::to_string(GRAPH_REC - AREA) + " q2 h2");
    set(a, unit_of_group::behaviour_node, NODE);
    put_word(GRAPH_REC, 0);
    EXPECT_EQ(gcall<entry::weights4_slot_test>(ctx, g, 1u), 0u);
    EXPECT_EQ(take_log(), "test " + std::to_string(GRAPH_REC - AREA) + " q1 h2,test " + std::to_string(GRAPH_REC - AREA) + " q1 h2");
}

// In formation and near the leader: the override answers at once, the dead go first (each
// removal moves the next member into the slot visited, so a second dead one stays and is
// measured), and a member off its spot or far from the leader point says no.
TEST_F(GroupQueriesTest, FormationAndLeaderTests) {
    // Slot i stands i units ahead (+z) of the centre at heading 0.
    for (u32 i = 0; i < 5; ++i) {
        put_float(FORM + 4 + 8 * i, (float)i);
        put_float(FORM + 8 + 8 * i, 0.0f);
    }
    struct Case {
        const char* what;
        std::vector<std::array<float, 2>> members;  // {z, alive}
        u8 override_byte;
        u32 formed, near;
        u32 left;
    } cases[] = {
        {"every member at its spot", {{0, 1}, {1, 1}, {2, 1}}, 0, 1, 1, 3},
        {"one off its spot, within the leader range", {{0, 1}, {-0.5f, 1}}, 0, 0, 1, 2},
        {"one far from the leader point", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 0, 1, 0, 4},
        {"the override answers 1 and drops nobody", {{0, 0}, {5, 1}}, 1, 1, 0, 1},
        {"the only member dead: removed, then 1", {{0, 0}}, 0, 1, 1, 0},
        {"two dead in a row: the second stays and is measured", {{0, 0}, {7, 0}}, 0, 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const bool leader_test : {false, true}) {
            const u32 g = group(0, 5000);
            for (u32 i = 0; i < 32; i += 4) put_word(g + member_list::formation + i, 0);
            for (u32 i = 0; i < 40; i += 4) put_word(g + member_list::formation + 4 + i, rd32(FORM + 4 + i));
            vec3_put(g + member_list::centre, Vec3{0, 0, 0});
            set(g, member_list::formed, leader_test ? u8{0} : k.override_byte);
            for (u32 i = 0; i < k.members.size(); ++i) {
                const u32 m = unit(i, 60 + i, 0, 0, k.members[i][0]);
                add(g, 60 + i);
                if (k.members[i][1] == 0) kill(m);
            }
            const u32 got = leader_test ? gcall<entry::member_group_all_near_leader>(ctx, g) : gcall<entry::member_group_in_formation>(ctx, g);
            const bool overridden = !leader_test && k.override_byte != 0;
            EXPECT_EQ(got, leader_test ? k.near : k.formed) << (leader_test ? "near the leader" : "in formation");
            EXPECT_EQ(get(g, member_list::count), overridden ? (u32)k.members.size() : k.left);
            g_log.clear();
        }
    }
    // One member at its spot: the height counts too.
    const u32 g = group(0, 5000);
    for (u32 i = 0; i < 40; i += 4) put_word(g + member_list::formation + 4 + i, rd32(FORM + 4 + i));
    vec3_put(g + member_list::centre, Vec3{0, 0, 0});
    set(g, member_list::heading, 0.0f);
    struct Spot {
        Vec3 p;
        u32 reached;
    } spots[] = {{{0, 0, 2}, 1}, {{0.5f, 0, 2.5f}, 1}, {{0, 1.5f, 2}, 0}, {{0, 0, 3.1f}, 0}};
    for (const Spot& s : spots) {
        vec3_put(OUT, s.p);
        EXPECT_EQ(gcall<entry::member_formation_slot_reached>(ctx, g + member_list::formation, 2u, OUT, g + member_list::centre,
                                                              member_list::heading.at(g)),
                  s.reached)
            << s.p.x << " " << s.p.y << " " << s.p.z;
    }
}

// The nearest engaged target: each member's checks record (through its behaviour node's sensor
// set, the member's own group and its quadrant node test) names the target it engages; the
// target nearest the leader wins, its position goes out; nothing engaged leaves the output alone.
TEST_F(GroupQueriesTest, ScanOfEngagedTargets) {
    constexpr u32 SENSORS = AREA + 0xD000;  // per member: node, sensor set, receiver, view word, record (0x100 apart)
    const u32 g = group(0, 5000);
    vec3_put(OUT, Vec3{7, 7, 7});
    unit(0, 60, 0);
    add(g, 60);
    EXPECT_EQ(gcall<entry::scan_live_members>(ctx, g, OUT), 0u) << "no behaviour node: nothing engaged";
    EXPECT_EQ(pos(OUT), "7 7 7");
    for (const GuestEntry* e : {&entry::view_sensor_test_1, &entry::view_sensor_test_2, &entry::view_sensor_test_3})
        register_double(e->addr, [](CpuContext& c, u32) { c.v0() = 0; });
    // Each member's link names a group of its own (groups 1, 2, 3) whose quadrant 2 leads. A real
    // run: where weights4_slot_test gives way to the image's code at start-up, node_quadrant_test is
    // not reached; else it logs once and goes on with 0 here, so no member's quadrant matches.
    stand_in_placeholder("node_quadrant_test", [](CpuContext& c, u32) { c.v0() = rd32(c.a0()); });
    // Members 60, 61, 62 engage the targets 70 (far from the leader), 71 (near) and 70 again.
    const u32 engaged[3] = {70, 71, 70};
    for (u32 i = 0; i < 3; ++i) {
        const u32 m = i == 0 ? member_at(0) : unit(i, 60 + i, 0);
        if (i != 0) add(g, 60 + i);
        const u32 at = SENSORS + 0x100 * i, node = at, sensors = at + 0x40, recv = at + 0x80, view = at + 0xC0, rec = at + 0xD0;
        set(m, unit_of_group::behaviour_node, node);
        set(node, unit_node::word44, sensors);
        put_words(sensors, {0, view, 0, 0, recv, 0});
        put_word(recv + 4, 60 + i);  // the receiver's owner: the member itself
        put_word(view, rec);
        put_word(rec + 4, engaged[i]);
        const u32 own = group(1 + i, 5001 + i);
        companion_shape::list_group(ctx, own, 5001 + i);
        companion_shape::link(m, 5001 + i);
        put_word(own + member_list::ids, 60 + i);
        set(own, member_list::count, 1u);
        put_float(own + member_list::scores + 8, 1.0f);
    }
    unit(5, 70, 30, 0, 0);
    unit(6, 71, 3, 4, 0);
    entry::group_scan_start.set(1e30f);
    EXPECT_EQ(gcall<entry::scan_live_members>(ctx, g, OUT), 1u);
    EXPECT_EQ(pos(OUT), "3 4 0") << "the target nearest the leader (the default point without a group node)";
    // A dead target is passed over; the start distance bounds the search.
    kill(member_at(6));
    EXPECT_EQ(gcall<entry::scan_live_members>(ctx, g, OUT), 1u);
    EXPECT_EQ(pos(OUT), "30 0 0");
    entry::group_scan_start.set(1.0f);
    vec3_put(OUT, Vec3{7, 7, 7});
    EXPECT_EQ(gcall<entry::scan_live_members>(ctx, g, OUT), 0u);
    EXPECT_EQ(pos(OUT), "7 7 7");
}
}  // namespace group_queries_test
