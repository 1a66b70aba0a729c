// Test support for the kind-C nodes that travel the node graph through a kind-1152 child: the
// navigation fixture's graph, pools, agent and entity, plus the node pool, an agent class whose
// node factory is the ground receiver's and whose steering request is recorded, the kind-1152
// class with its action tables (the game data's words, as the tests assign them) and tuning.
#pragma once
#include <vector>
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "tests/logic/navigation/nav_fixture.h"
#include "tests/support/image_table.h"

namespace graph_nodes_test {
constexpr u32 AGENT_VT = 0x09A70700u;
constexpr u32 GN_FN = 0x09A80200u;  // the test classes' methods
constexpr u32 FN_STEER = GN_FN, FN_ACTIVATE = GN_FN + 0x10, FN_NOTHING = GN_FN + 0x20;
constexpr u32 RNG_SEED = 0x12345678u;

struct Steer {
    Vec3 direction;
    float dt;
};
inline std::vector<Steer> g_steers;
inline u32 g_steer_answer = 0;

inline void steer_request(CpuContext& c, u32) {
    g_steers.push_back({vec3_at(c.a1()), c.getf(12)});
    c.v0() = g_steer_answer;
}

// One draw of the game's generator as the nodes take it, on a copy of its state.
struct RngCopy {
    u32 a = RNG_SEED, b = 0;
    float next() {
        const u32 n = guest_sll(a, 16) + guest_sra(a, 16) + b;
        a = n;
        b += n;
        return (float)(n >> 1);
    }
};

using U52 = kind1152_update_label;
using S52 = kind1152_set_state_label;
constexpr U52 K1152_UPDATE[] = {U52::at_0899A204, U52::at_0899A28C, U52::at_0899A320, U52::at_0899A3DC, U52::at_0899A208, U52::at_0899A414};
constexpr S52 K1152_ENTER[] = {S52::at_0899A5F0, S52::at_0899A578, S52::at_0899A5F0, S52::at_0899A5F0, S52::at_0899A608, S52::at_0899A5F0};
}  // namespace graph_nodes_test

class GraphNodeFixture : public NavFixture {
protected:
    void SetUp() override {
        using namespace graph_nodes_test;
        NavFixture::SetUp();
        g_steers.clear();
        g_steer_answer = 0;
        gcall<entry::node_pool_create>(ctx);
        register_double(FN_STEER, steer_request);
        register_double(FN_ACTIVATE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_NOTHING, [](CpuContext&, u32) {});
        // The agent: the ground receiver's factory, the pool's release, the steering request.
        for (u32 i = 0; i < 0x60; i += 4) put_word(AGENT_VT + i, 0);
        put_word(nav_test::AGENT, AGENT_VT);
        put_word(AGENT_VT + 0x28, guest_entry_address(entry::ground_receiver_create_node));
        put_word(AGENT_VT + 0x2C, guest_entry_address(entry::node_release));
        put_word(AGENT_VT + 0x54, FN_STEER);
        set(nav_test::AGENT, node_agent::id, OBJECT_ID_NONE);
        set(nav_test::AGENT, msg_receiver::flags, 0u);
        put_word(nav_test::ENTITY + 156, OBJECT_ID_NONE);
        wrf(nav_test::AGENT + 68, 1.0f);  // the lowest speed
        // The kind-1152 class as the image holds it; its activation is not known.
        const u32 vt = entry::kind1152_vtable;
        for (u32 i = 0; i < 0x34; i += 4) put_word(vt + i, FN_NOTHING);
        put_word(vt + 0x00, guest_entry_address(entry::kind1152_dtor));
        put_word(vt + 0x04, guest_entry_address(entry::kind1152_deleting_dtor));
        put_word(vt + 0x14, FN_ACTIVATE);
        put_word(vt + 0x18, guest_entry_address(entry::kind1152_stop));
        put_word(vt + 0x28, guest_entry_address(entry::kind1152_update));
        put_word(vt + 0x2C, guest_entry_address(entry::kind1152_steer));
        for (u32 i = 0; i < 6; ++i) {
            image_table_put(entry::kind1152_update_table + 4 * i, {(u32)K1152_UPDATE[i]});
            image_table_put(entry::kind1152_enter_table + 4 * i, {(u32)K1152_ENTER[i]});
        }
        entry::kind1152_arrival_radius.set(1.0f);
        entry::kind1152_first_check.set(2.0f);
        entry::kind1152_go_to_delay.set(3.0f);
        entry::kind1152_repath_delay.set(4.0f);
        entry::kind1152_check_interval.set(1.0f);
        entry::kind1152_time_limit.set(5.0f);
        entry::kind1152_height_sq.set(4.0f);
        entry::kind1152_near_sq.set(25.0f);
        entry::kind1152_final_fraction.set(0.5f);
        entry::kind1152_slow_base.set(1.0f);
        entry::kind1152_slow_gain.set(0.25f);
        entry::kind1152_passed_sq.set(1.0f);
        entry::kind1152_look_ahead.set(12.0f);
        entry::kind1152_travel_fraction.set(0.25f);
        entry::nav_toward_pull.set(5.0f);
        entry::nav_ring_radius_start.set(30.0f);
        entry::nav_ring_radius_step.set(10.0f);
        entry::session_game_type.set(1);  // a game type whose at-range search looks for no reference object
        set(entry::rng_main, game_rng::a, RNG_SEED);
        set(entry::rng_main, game_rng::b, 0u);
        load(nav_test::chain(8));
        vec3_put(nav_test::ENTITY_POS, Vec3{0, 0, 0});
    }
    void TearDown() override {
        gcall<entry::node_pool_destroy>(ctx);
        NavFixture::TearDown();
    }
    // A node of `kind` made by the agent's factory, as a parent would get it.
    u32 make(i32 kind) { return gcall_virtual(ctx, nav_test::AGENT, node_agent::CREATE_NODE, (u32)kind, 0u); }
};
