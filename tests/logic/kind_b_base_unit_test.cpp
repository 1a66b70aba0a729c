// The behaviour-node base: construction, time counting, the report to the controller, the move
// order (posted or made a kind-1001 child), the teardown and the trivial table methods.
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind_b_base_unit_test {
namespace {
using namespace logic_test;

constexpr u32 ENTITY = 1;  // the member index of the controller's owner

// Each test starts with RECV owned by member ENTITY, which has its own receiver, so posted orders
// and owner resets have somewhere to land. Tests that need no owner clear that field themselves.
class KindBBaseTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        // The controller's owner is an entity with a receiver of its own.
        add_member(ENTITY, 6001, 0, 0, 0);
        set(RECV, logic_receiver::owner, member_at(ENTITY));
        mover_class();
        // Logs 1 only if the second argument is the address of the shared zero vector itself;
        // another vector holding zeros would log 0.
        register_double(KN_FN + 48, [](CpuContext& c, u32) {
            g_kn_log.push_back("owner reset " + std::to_string(c.a1() == entry::vec3_zero ? 1 : 0));
        });
        put_word(MEMBER_VT + 0x88, KN_FN + 48);
    }
    // Fills the pool element with a pattern before construction, so a field the constructor leaves
    // alone still shows 0x5A5A5A50 instead of a zero that would look initialised.
    u32 make_node(u32 kind = 1004) {
        const u32 e = node_pool_take();
        for (u32 i = 0; i < kind_b::size; i += 4) put_word(e + i, 0x5A5A5A50u);
        gcall<entry::kind_b_base_ctor>(ctx, e, u32{RECV}, kind);
        return e;
    }
    // The two floats travel in f12 and f13, and the object id and child switch in t0 and t1, after
    // the four integer arguments. The modes 0x107 and 0x208 carry extra high bits to show that
    // only their low bytes, 7 and 8, reach the order.
    u32 send_order(u32 node, u32 as_child, float p1 = 1.5f, float p2 = -2.0f) {
        ctx.setf(12, p1);
        ctx.setf(13, p2);
        ctx.r[R_T0] = 4242;
        ctx.r[R_T1] = as_child;
        return call(kind_b_base_send_order, entry::kind_b_base_send_order.addr, {node, vec(3, 4, 5), 0x107, 0x208});
    }
};

TEST_F(KindBBaseTest, ConstructionOverPoolMemory) {
    const u32 n = make_node(1004);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind_b_base_vtable});
    EXPECT_EQ(get(n, kind_b::controller), RECV);
    EXPECT_EQ(get(n, logic_node::kind), 1004);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    // The constructor does not write the flags word, so whatever the pool memory held is still
    // there.
    EXPECT_EQ(get(n, logic_node::flags), 0x5A5A5A50u);
    EXPECT_EQ(call(kind_b_base_controller_get, entry::kind_b_base_controller_get.addr, {n}), RECV);
    EXPECT_EQ(call(kind_b_base_true, entry::kind_b_base_true.addr, {n}), 1u);
    // A non-zero result register beforehand proves that the method writes its 0 and does not just
    // leave the register alone.
    ctx.v0() = 9;
    EXPECT_EQ(call(kind_b_base_false, entry::kind_b_base_false.addr, {n}), 0u);
}

TEST_F(KindBBaseTest, TickCountsOnlyWithAControllerAndNoHold) {
    const u32 n = make_node();
    struct Case {
        bool hold;
        u32 controller;
        // The cases share one node, so their order matters: 0 + 0.25 gives 0.25, the hold and the
        // null controller each leave it there, and the last tick makes 0.5.
        float expect;
    } cases[] = {{false, RECV, 0.25f}, {true, RECV, 0.25f}, {false, 0, 0.25f}, {false, RECV, 0.5f}};
    for (const Case& c : cases) {
        // The hold bit is written either way in each case, because construction leaves the flags
        // undefined.
        if (c.hold) node_flags_set(n, kind_b::FLAG_HOLD);
        else node_flags_clear(n, kind_b::FLAG_HOLD);
        set(n, kind_b::controller, c.controller);
        ctx.setf(12, 0.25f);
        call(kind_b_base_tick, entry::kind_b_base_tick.addr, {n});
        EXPECT_EQ(get(n, kind_b::elapsed), c.expect);
    }
}

TEST_F(KindBBaseTest, ReportGoesToTheControllersSerial) {
    const u32 n = make_node();
    set(RECV, msg_receiver::owner_id, 31337u);
    call(kind_b_base_report, entry::kind_b_base_report.addr, {n, 0xC0FFEEu});
    EXPECT_EQ(messages_out(), 0u) << "the dispatch consumes it";
    // The record and the layer's payload buffer keep what the report wrote.
    EXPECT_EQ(get(MSG_POOL, netmsg::kind), 0x805Fu);
    EXPECT_EQ(get(MSG_POOL, netmsg::id), 31337u);
    EXPECT_EQ(get(MSG_POOL, netmsg::size), 4u);
    EXPECT_EQ(rd32(entry::net_payload_buffer), 0xC0FFEEu);
    message_pool(0);
    call(kind_b_base_report, entry::kind_b_base_report.addr, {n, 1u});  // an empty pool: dropped
}

TEST_F(KindBBaseTest, SendOrderPostsOrMakesAChild) {
    const u32 n = make_node();
    // Posted to the owner's receiver: 1, with the body's fields; bytes +14 and +15 untouched.
    for (u32 i = 0; i < move_order::size; ++i) wr8(entry::net_payload_buffer + i, 0xEE);
    // 0x100 has a zero low byte, so it selects posting: the child switch is read as a byte, not as
    // a word.
    EXPECT_EQ(send_order(n, 0x100), 1u);
    ASSERT_EQ(g_posted.size(), 1u);
    const Posted& p = g_posted[0];
    EXPECT_EQ(p.member, ENTITY);
    EXPECT_EQ(p.kind, move_order::KIND);
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_EQ(p.z, 5.0f);
    EXPECT_EQ(p.flag_a, 7u);
    EXPECT_EQ(p.flag_b, 8u);
    EXPECT_EQ(p.object_id, 4242u);
    EXPECT_EQ(p.float_a, 1.5f);
    EXPECT_EQ(p.float_b, -2.0f);
    EXPECT_EQ(rd8(entry::net_payload_buffer + 14), 0xEEu);
    EXPECT_EQ(rd8(entry::net_payload_buffer + 15), 0xEEu);
    EXPECT_EQ(messages_out(), 0u);
    // As a child: a started kind-1001 node handed the order, appended last.
    const u32 first = make(LEAF, 'x');
    append(n, {first});
    joined();
    EXPECT_EQ(send_order(n, 1), 1u);
    const u32 child = get(first, logic_node::next_sibling);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(get(child, logic_node::kind), 1001);
    EXPECT_NE(get(child, kind1001::move_flags) & kind1001::MOVE_ORDER_TAKEN, 0u);
    EXPECT_TRUE(node_has(child, logic_node::FLAG_ACTIVE));
    EXPECT_EQ(g_modes, std::vector<u32>{7}) << "the order's first mode byte";
    EXPECT_EQ(messages_out(), 0u);
    g_posted.clear();
    // No child can be made: the pool is out of elements.
    while (node_pool_take() != 0) {
    }
    EXPECT_EQ(send_order(n, 1), 0u);
    // A failed send leaves the sibling list as it was, with the earlier child still last.
    EXPECT_EQ(get(child, logic_node::next_sibling), 0u);
    EXPECT_EQ(messages_out(), 0u);
    // An empty message pool, and no owner: 0, nothing posted.
    message_pool(0);
    // Posting needs a free message record, so the call returns 0. The pool is refilled afterwards
    // so that the missing owner alone accounts for the next 0.
    EXPECT_EQ(send_order(n, 0), 0u);
    message_pool(2);
    set(RECV, logic_receiver::owner, 0u);
    EXPECT_EQ(send_order(n, 0), 0u);
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(KindBBaseTest, TeardownReleasesChildrenThenResetsTheOwnerWhenAsked) {
    struct Case {
        bool children, reset_bit, owner;
        const char* nodes;
        const char* log;
    } cases[] = {
        {true, true, true, "dtor a,dtor b", "owner reset 1"},
        {true, false, true, "dtor a,dtor b", ""},
        {false, true, true, "", "owner reset 1"},
        {true, true, false, "dtor a,dtor b", ""},
    };
    for (const Case& c : cases) {
        const u32 n = make_node();
        set(RECV, logic_receiver::owner, c.owner ? member_at(ENTITY) : 0u);
        // Only the reset bit varies between cases; the receiver's other flags are carried over.
        const u32 flags = get(RECV, msg_receiver::flags) & ~kind_b::CONTROLLER_RESET_OWNER;
        set(RECV, msg_receiver::flags, flags | (c.reset_bit ? kind_b::CONTROLLER_RESET_OWNER : 0u));
        if (c.children) append(n, {make(LEAF, 'a'), make(LEAF, 'b')});
        // Drops the events logged while the children were built, leaving only those of the
        // teardown to compare.
        joined();
        // Counted once the children exist. Teardown gives back those two elements but not the
        // node's own, so the count falls by 2, or by 0 without children.
        const i32 before = pool_in_use();
        kind_b_teardown(ctx, n);
        EXPECT_EQ(joined(), c.nodes);
        EXPECT_EQ(kn_log(), c.log);
        EXPECT_EQ(get(n, logic_node::first_child), 0u);
        EXPECT_EQ(pool_in_use(), before - (c.children ? 2 : 0));
    }
}

TEST_F(KindBBaseTest, EmptyMethodsAndTheStaticColours) {
    const u32 n = make_node();
    call(kind_b_base_empty, entry::kind_b_base_empty.addr, {n});
    // The scale must be set before the static initialiser runs, as the colours are computed from
    // it: at 2, the values checked are 108, 179 and 255 doubled.
    entry::kind_b_colour_scale.set(2.0f);
    gcall<entry::kind_b_base_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind_b_colours + 4), 216.0f);
    EXPECT_EQ(rdf(entry::kind_b_colours + 16), 358.0f);
    EXPECT_EQ(rdf(entry::kind_b_colours + 44), 510.0f);
}
}  // namespace
}  // namespace logic_kind_b_base_unit_test
