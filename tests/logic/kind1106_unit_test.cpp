// The kind-1106 node: following an object (the arrival bit, the close bit, a missing or leaving
// object), the fixed points of an object and of the owner's side, the brain bits it leaves, and
// the update's results.
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/rules/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1106_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 FOLLOWED = 4100;
constexpr u32 N_STATE = 32, N_OBJECT = 36, N_POINT = 40;
constexpr u32 LEFT = 8, CLOSE = 0x10;

class Kind1106Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        unit_ = owner(0, 808, Vec3{0, 0, 0});
        wr32(unit_ + 4, 1);  // its team code: side 1
        set(BRAIN, node_brain::owner, unit_);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        using U = kind1106_update_label;
        using S = kind1106_set_state_label;
        // Start, follow, go to the point, failed, go to the side's point.
        const U update[5] = {U::at_089A06E4, U::at_089A0710, U::at_089A0924, U::at_089A06F4, U::at_089A0924};
        const S enter[5] = {S::at_089A0A94, S::at_089A0A98, S::at_089A0A44, S::at_089A0A98, S::at_089A0ADC};
        for (u32 i = 0; i < 5; ++i) {
            image_table_put(entry::kind1106_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1106_entry_table + 4 * i, {(u32)enter[i]});
        }
        entry::k1106_arrive_sq.set(25.0f);
        entry::k1106_follow_fraction.set(0.5f);
        entry::k1106_point_fraction.set(0.25f);
        id_table_init(ctx, entry::home_marker_table, 2);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        followed_ = owner(1, FOLLOWED, Vec3{30, 0, 0});
        register_in(entry::type8018_objects_by_id, followed_);
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, u32{BRAIN}, 1106u, 0u); }
    u32 run(u32 n) { return gcall<entry::kind1106_update>(ctx, n); }
    static i32 state(u32 n) { return (i32)rd32(n + N_STATE); }
    static u32 bits() { return get(BRAIN, node_brain::flags) & (LEFT | CLOSE); }
    static void bits(u32 b) { set(BRAIN, node_brain::flags, (get(BRAIN, node_brain::flags) & ~(LEFT | CLOSE)) | b); }
    // The speed the brain was asked for; cleared to -1 for the next check.
    static float asked() {
        const float s = get(BRAIN, node_brain::speed_wanted);
        set(BRAIN, node_brain::speed_wanted, -1.0f);
        return s;
    }
    u32 unit_ = 0, followed_ = 0;
};

TEST_F(Kind1106Test, FollowingAnObject) {
    const u32 n = node();
    EXPECT_EQ(rd32(n), u32{entry::kind1106_vtable});
    put_word(n + N_OBJECT, FOLLOWED);
    node_flags_set(n, logic_node::FLAG_DONE);  // bit 2 alone does not stop the node
    EXPECT_EQ(run(n), 0u);
    EXPECT_EQ(state(n), 1);
    asked();
    // Far off, the leaving bit set: it stays, the steering goes on at the follow's speed.
    bits(LEFT);
    run(n);
    EXPECT_EQ(bits(), LEFT);
    EXPECT_EQ(asked(), 6.0f);
    EXPECT_EQ(vec3_at(n + N_POINT).x, 30.0f);
    // Close: the bit is cleared, and the steering still happens.
    vec3_put(followed_ + O_POS, Vec3{3, 0, 4});
    run(n);
    EXPECT_EQ(bits(), 0u);
    EXPECT_EQ(asked(), 6.0f);
    // The close bit set by others ends the follow; leaving it sets the leaving bit.
    bits(CLOSE);
    run(n);
    EXPECT_EQ(state(n), 2);
    EXPECT_EQ(bits(), LEFT | CLOSE);
    // The point of the object, then the walk to it at its own speed.
    EXPECT_EQ(vec3_at(n + N_POINT).z, 4.0f);
    run(n);
    EXPECT_EQ(asked(), 8.0f);
    EXPECT_EQ(state(n), 2);
    // The tear-down leaves the brain with the leaving bit only.
    gcall<entry::kind1106_release_children>(ctx, n);
    EXPECT_EQ(bits(), LEFT);
}

TEST_F(Kind1106Test, AMissingOrLeavingObjectFailsTheNode) {
    const struct Case {
        const char* what;
        u32 id;
        bool removing;
        i32 state;
    } cases[] = {{"no id", 999, false, 1}, {"an id not in the table", 4444, false, 1}, {"being removed", FOLLOWED, true, 1},
                 {"the object's point, being removed", FOLLOWED, true, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        removed(followed_, k.removing);
        const u32 n = node();
        put_word(n + N_OBJECT, k.id);
        put_word(n + N_STATE, 5);
        asked();
        if (k.state == 1) {
            gcall<entry::kind1106_set_state>(ctx, n, 1u);
            run(n);
        } else {
            gcall<entry::kind1106_set_state>(ctx, n, 2u);
        }
        EXPECT_EQ(state(n), 3);
        EXPECT_TRUE(node_has(n, logic_node::FLAG_FAILED));
        EXPECT_EQ(asked(), -1.0f) << "no steering";
        EXPECT_EQ(run(n), 1u);
    }
    removed(followed_, false);
}

TEST_F(Kind1106Test, TheSidesPointIsTheLastOfItsSideMet) {
    const struct P {
        u32 id, side;
        float x;
    } points[] = {{7001, 1, 10}, {7002, 0, 20}, {7003, 1, 30}, {7004, 2, 40}};
    u32 last = 0;
    for (u32 i = 0; i < 4; ++i) {
        const u32 o = owner(2 + i, points[i].id, Vec3{points[i].x, 0, 0});
        wr32(o + 32, points[i].side);
        register_in(entry::home_marker_table, o);
    }
    // The walk order is the table's: find the last side-1 point the same way.
    IdIter it{entry::home_marker_table, 0, 0};
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase))
        if (rd32(get(it.node, idnode::item) + 32) == 1) last = get(it.node, idnode::item);
    const u32 n = node();
    gcall<entry::kind1106_set_state>(ctx, n, 4u);
    EXPECT_EQ(state(n), 4);
    EXPECT_EQ(vec3_at(n + N_POINT).x, vec3_at(last + O_POS).x);
    EXPECT_EQ(get(entry::home_marker_table, idtab::walks), 0u);
    // A side without points fails the node.
    wr32(unit_ + 4, 7u);  // side 2
    for (u32 i = 0; i < 4; ++i) wr32(v_object(2 + i) + 32, 0u);
    const u32 m = node();
    gcall<entry::kind1106_set_state>(ctx, m, 4u);
    EXPECT_EQ(state(m), 3);
    EXPECT_TRUE(node_has(m, logic_node::FLAG_FAILED));
    // A state past the tables: stored, no action, and the update answers 0.
    const u32 q = node();
    gcall<entry::kind1106_set_state>(ctx, q, 6u);
    EXPECT_EQ(state(q), 6);
    EXPECT_EQ(run(q), 0u);
}
}  // namespace
}  // namespace logic_kind1106_unit_test
