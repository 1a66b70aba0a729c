// The strategy holder of kind 1011: it keeps one child of the kind its group asks for and makes
// it anew when that kind or the goal changes.
#include "game/flow/level/entries.h"
#include "tests/support/image_table.h"
#include "game/logic/rules/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind1011_unit_test {
namespace {
using namespace logic_test;

constexpr u32 HOLDER_RECV = KN_AREA + 0xC000;     // the holder's owner
constexpr u32 HOLDER_RECV_VT = KN_AREA + 0xC100;  // its class: the kind-A factory
constexpr u32 POST = KN_AREA + 0xC400, POST_VT = KN_AREA + 0xC600;  // a post of the objective table
constexpr u32 POST_FN = KN_AREA + 0xC700;  // its position method
constexpr u32 POST_POS = 0x80;
constexpr u32 POST_ID = 4242;

class HolderTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        // The strategy kinds' class tables take the test node's words, kinds 1016, 1019 and 1021
        // each with its own start (kind 1021's fails without a leader), kind 1012 with its own
        // destructors.
        for (u32 i = 0; i < 12; ++i) {
            put_word(entry::kind1012_vtable + 4 * i, rd32(NODE_VT + 4 * i));
            put_word(entry::kind1016_vtable + 4 * i, rd32(NODE_VT + 4 * i));
            put_word(entry::kind1019_vtable + 4 * i, rd32(NODE_VT + 4 * i));
            put_word(entry::kind1021_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        }
        put_word(entry::kind1012_vtable, guest_entry_address(entry::kind1012_dtor));
        put_word(entry::kind1012_vtable + 4, guest_entry_address(entry::kind1012_delete));
        put_word(entry::kind1016_vtable + 20, guest_entry_address(entry::kind1016_activate));
        put_word(entry::kind1019_vtable + 20, guest_entry_address(entry::kind1019_activate));
        put_word(entry::kind1021_vtable + 20, guest_entry_address(entry::kind1021_ready));
        // A post of the objective table: its id on the base the class table names, its team at +4,
        // its position (where the group's target lies while the post is its goal) from its class.
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        put_word(POST_VT - 16, 0x40);
        put_word(POST_VT + 0x14, POST_FN);
        register_double(POST_FN, [](CpuContext& c, u32) { c.v0() = c.a0() + POST_POS; });
        put_word(POST, POST_VT);
        put_word(POST + 0x44, POST_ID);
        id_table_insert(ctx, entry::objective_table, POST, Flavour::id_vbase);
        for (u32 i = 0; i < 15; ++i) put_word(HOLDER_RECV_VT + 4 * i, rd32(RECV_VT + 4 * i));
        put_word(HOLDER_RECV_VT + 40, guest_entry_address(entry::kind_a_create));
        make_receiver(HOLDER_RECV);
        set(HOLDER_RECV, msg_receiver::vtable, HOLDER_RECV_VT);
        set(HOLDER_RECV, logic_receiver::owner, LIST);
        entry::kind1011_goal_moved_dist2.set(4.0f);
        set(LIST, member_list::goal_id, 999u);
        holder_ = call(kind_a_create, entry::kind_a_create.addr, {HOLDER_RECV, 1011, 0});
    }
    // The holder's children, by kind.
    std::vector<i32> children() {
        std::vector<i32> out;
        for (u32 c = get(holder_, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling))
            out.push_back(get(c, logic_node::kind));
        return out;
    }
    void update() { call(kind1011_update, entry::kind1011_update.addr, {holder_}); }
    // A kind-1012 child's construction clears its time since the last destination: a mark there
    // tells a fresh child from the one held before.
    void mark_child() { set(get(holder_, logic_node::first_child), kind_a::since_destination, 5.0f); }
    bool fresh_child() { return get(get(holder_, logic_node::first_child), kind_a::since_destination) == 0.0f; }
    u32 holder_ = 0;
};

TEST_F(HolderTest, ConstructionAndTheFirstChild) {
    ASSERT_NE(holder_, 0u);
    EXPECT_EQ(get(holder_, logic_node::kind), 1011);
    EXPECT_EQ(get(holder_, logic_node::vtable), u32{entry::kind1011_vtable});
    EXPECT_EQ(rd32(holder_ + 32), 999u);
    EXPECT_EQ(rd32(holder_ + 36), 0u);
    EXPECT_EQ(rd32(holder_ + 52), HOLDER_RECV);
    set(LIST, member_list::tracked_kind, 1012);
    update();
    EXPECT_EQ(children(), (std::vector<i32>{1012}));
    update();
    EXPECT_EQ(children(), (std::vector<i32>{1012})) << "nothing changed: nothing happens";
}

TEST_F(HolderTest, ChangesOfKindAndGoal) {
    set(LIST, member_list::tracked_kind, 1012);
    update();
    // A goal change with the same kind makes a fresh child.
    const i32 held = pool_in_use();
    mark_child();
    set(LIST, member_list::goal_id, 42u);
    update();
    EXPECT_EQ(children(), (std::vector<i32>{1012}));
    EXPECT_TRUE(fresh_child());
    EXPECT_EQ(pool_in_use(), held) << "the old one went back";
    // A goal without object that moves far enough makes it anew, except for kind 1018.
    set(LIST, member_list::goal_id, 999u);
    update();
    mark_child();
    vec(10, 0, 0, LIST + member_list::goal_position);
    update();
    EXPECT_TRUE(fresh_child());
    EXPECT_EQ(pool_in_use(), held);
    mark_child();
    vec(11, 0, 0, LIST + member_list::goal_position);
    update();
    EXPECT_FALSE(fresh_child()) << "moved by less than the limit";
    // A child that does not start goes back at once: no child until the next change.
    set(LIST, member_list::tracked_kind, 1021);
    update();
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(rd32(holder_ + 36), 1021u);
    // One that starts stays.
    set(LIST, member_list::tracked_kind, 1016);
    update();
    EXPECT_EQ(children(), (std::vector<i32>{1016}));
}

TEST_F(HolderTest, ScoredGroupWithAnOwnedGoalSwitchesAtOnce) {
    // A child of kind 1014 held (made outside the factory, as the holder had it).
    const u32 old = node_pool_take();
    gcall<entry::node_base_ctor>(ctx, old, 1014u, u32{HOLDER_RECV});
    set(old, logic_node::vtable, NODE_VT);
    append(holder_, {old});
    put_word(holder_ + 36, 1014);
    set(LIST, member_list::tracked_kind, 1014);
    // The goal is the post, held by the other team; the holder has seen that goal already.
    set(LIST, member_list::goal_id, POST_ID);
    put_word(holder_ + 32, POST_ID);
    put_word(POST + 4, get(LIST, member_list::team) ^ 1u);
    update();
    EXPECT_EQ(children(), (std::vector<i32>{1014})) << "not owned: kept";
    put_word(POST + 4, get(LIST, member_list::team));
    update();
    EXPECT_EQ(get(LIST, member_list::tracked_kind), 1019);
    EXPECT_EQ(children(), (std::vector<i32>{1019}));
}

TEST_F(HolderTest, Kind1018IgnoresAMovingGoalPosition) {
    put_word(holder_ + 36, 1018);
    set(LIST, member_list::tracked_kind, 1018);
    vec(50, 0, 0, LIST + member_list::goal_position);
    update();
    EXPECT_TRUE(children().empty()) << "no new child";
    EXPECT_EQ(rdf(holder_ + 40), 0.0f) << "the goal position seen is not taken over";
}
}  // namespace
}  // namespace logic_kind1011_unit_test
