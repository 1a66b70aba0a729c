// Test support for the order and goal kinds (1055, 1056, 1112): a navigation brain of the second
// vehicle's receiver class (its factory chain builds kinds 1055, 1112 and 1152 for real), its
// unit, the image's class and state tables of those kinds, a one-node navigation graph on which
// every trip of a kind-1152 child can start, and goal candidates for the objective table.
#pragma once
#include "game/objects/entries.h"
#include "game/engine/property_tables.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/node_graph.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_test {
constexpr u32 OF_AREA = 0x09D00000u;
constexpr u32 OF_BRAIN = V_RECV + 0x800;
constexpr u32 OF_GRAPH_NODE = OF_AREA;          // the graph's one node and its link
constexpr u32 OF_GRAPH_LINK = OF_AREA + 0x40;
constexpr u32 OF_CLASS = OF_AREA + 0x100;       // the unit's class definition (a property table)
constexpr u32 OF_PLAYERS = OF_AREA + 0x1000;    // player-table objects, 0x200 apart
constexpr u32 OF_FN = OF_AREA + 0x3000;         // the candidates' live answer
constexpr u32 OF_LIVE = 0x7F0;                  // of an object: what its live slot answers
constexpr u32 OF_UNIT_ID = 500;

class OrdersFixture : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        kind_tables();
        travel_tables();
        one_node_graph();
        register_double(OF_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - O_RECORD + OF_LIVE); });
        // The brain and its unit (object 0), team 1.
        make_receiver(OF_BRAIN);
        set(OF_BRAIN, msg_receiver::vtable, u32{entry::vehicle_b_receiver_vtable});
        unit_ = owner(0, OF_UNIT_ID, Vec3{0, 0, 0}, 1);
        set(OF_BRAIN, node_brain::owner, unit_);
        set(OF_BRAIN, node_brain::group_id, 999u);
        id_table_init(ctx, entry::member_table, 2);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
    }

    // Kind 1112's entry table (the image's) and its tuning.
    void kind_tables() {
        using S = kind1112_set_state_label;
        // start: nothing, travel, wait for the action: the companion's flag, done: the mark, 4: back to done.
        const S entry_table[5] = {S::at_089A9DC4, S::at_089A9D58, S::at_089A9E38, S::at_089A9E54, S::at_089A9DF8};
        for (u32 i = 0; i < 5; ++i) image_table_put(entry::kind1112_entry_table + 4 * i, {(u32)entry_table[i]});
        entry::k1112_goal_min_sq.set(25.0f);
        entry::k1112_travel_word.set(7.0f);
        entry::k1112_unit_word264.set(3.0f);
    }
    // Kind 1152's state tables (the image's) and the tuning its trips read.
    void travel_tables() {
        using U = kind1152_update_label;
        using S = kind1152_set_state_label;
        const U update[6] = {U::at_0899A204, U::at_0899A28C, U::at_0899A320, U::at_0899A3DC, U::at_0899A208, U::at_0899A414};
        const S enter[6] = {S::at_0899A5F0, S::at_0899A578, S::at_0899A5F0, S::at_0899A5F0, S::at_0899A608, S::at_0899A5F0};
        for (u32 i = 0; i < 6; ++i) {
            image_table_put(entry::kind1152_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1152_enter_table + 4 * i, {(u32)enter[i]});
        }
        entry::segment_clamp_hi.set(1.0f);
        entry::kind1152_arrival_radius.set(1.0f);
        entry::kind1152_look_ahead.set(12.0f);
    }
    // One graph node far from everything else, with a link to itself: every point finds it, so
    // every trip starts (its route is that one node) and none has arrived yet.
    void one_node_graph() {
        entry::nearest_scan_start.set(1.0e30f);
        entry::nearest_scan_scale.set(0.5f);
        guest_fill(OF_GRAPH_NODE, 0, graph_node::size);
        vec3_put(OF_GRAPH_NODE, Vec3{100, 0, 100});
        set(OF_GRAPH_NODE, graph_node::links, OF_GRAPH_LINK);
        set(OF_GRAPH_NODE, graph_node::link_count, u8{1});
        set(OF_GRAPH_NODE, graph_node::node_size, u16{2});
        guest_fill(OF_GRAPH_LINK, 0, graph_link::size);
        set(OF_GRAPH_LINK, graph_link::length, u16{10});
        graph_nodes(1);
    }
    static void graph_nodes(u16 n) {
        const u32 g = entry::node_graph_singleton;
        set(g, node_graph::node_count, n);
        set(g, node_graph::nodes, OF_GRAPH_NODE);
        set(g, node_graph::tree, 0u);
    }

    // A goal candidate (object i) at `at` of `team`, with word +4 `word`, live unless told
    // otherwise, listed in the objective table.
    u32 candidate(u32 i, u32 id, Vec3 at, u32 team, u32 word, bool live = true) {
        const u32 o = owner(i, id, at, team);
        wr32(o + 4, word);
        wr32(o + OF_LIVE, live ? 1u : 0u);
        wr32(rd32(o) + 60, OF_FN);
        register_in(entry::objective_table, o);
        return o;
    }
    // Player-table object i naming goal `goal` for the unit whose word +4 is `unit_word`.
    u32 player(u32 i, u32 key, u32 unit_word, u32 goal) {
        const u32 p = OF_PLAYERS + 0x200 * i;
        guest_fill(p, 0, 0x200);
        wr32(p + 132, unit_word);
        wr32(p + 332, goal);
        id_table_push(ctx, entry::player_table_e, p, key);
        return p;
    }
    // The unit's class holds (or not) the reference property that makes the goal kind wait.
    void unit_class_ref(u32 hash, u32 ref) {
        guest_fill(OF_CLASS, 0, 0x100);
        const HashedTable t = eight_bucket_table(OF_CLASS + registry_entry::table);
        for (u32 k = 0; k < 8; ++k) t.set_start(k, (hash & 7u) < k ? 1u : 0u);
        t.set_start(8, 1);
        t.set_count(1);
        const u32 rec = OF_CLASS + 0x40, value = OF_CLASS + 0x80;
        t.set_array(rec);
        set(rec, property_record::key, hash);
        set(rec, property_record::count, 1u);
        set(rec, property_record::first, value);
        set(value, typed_value::type, typed_value::REF);
        set(value, typed_value::word, ref);
        wr32(unit_ + 260, OF_CLASS);
    }

    u32 order_node(u32 kind) { return gcall<entry::vehicle_b_receiver_create_node>(ctx, u32{OF_BRAIN}, kind, 0u); }
    static u32 first_child(u32 n) { return get(n, logic_node::first_child); }

    u32 unit_ = 0;
};
}  // namespace logic_test
