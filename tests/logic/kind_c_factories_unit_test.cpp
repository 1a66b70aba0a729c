// The vehicle receivers' node factories: which kinds each chain builds, the pool's count after
// every call, the walk argument and a full pool.
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind_c_factories_unit_test {
namespace {
using namespace logic_test;

// Every factory call gets this same receiver, so the function that create() picks decides the
// chain under test, not the receiver passed in.
constexpr u32 R = V_RECV;

enum class Factory { kind_c, ground, vehicle_b, vehicle };

// The tests pair create(), which runs one chain's factory in guest code, with release(), which
// gives the node back. pool_in_use() read around the two shows whether a node was taken and
// returned, so a test that skips a release has to expect the higher count.
class KindCFactories : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        make_receiver(R);
        // The composite classes' tables as far as the give-back reaches them.
        put_vtable(entry::sequence_node_vtable, {fa(entry::sequence_node_dtor), fa(entry::sequence_node_delete)});
        put_vtable(entry::rated_choice_node_vtable, {fa(entry::rated_choice_node_dtor), fa(entry::rated_choice_node_delete)});
        put_vtable(entry::random_sequence_node_vtable, {fa(entry::random_sequence_node_dtor), fa(entry::random_sequence_node_delete)});
        put_vtable(entry::parallel_node_vtable, {fa(entry::parallel_node_dtor), fa(entry::parallel_node_delete)});
    }
    // A walk_arg of 0 means there is no message to greet the node with; otherwise it is the guest
    // address of one, such as MSG.
    u32 create(Factory f, i32 kind, u32 walk_arg = 0) {
        switch (f) {
        case Factory::kind_c: return gcall<entry::kind_c_create>(ctx, R, (u32)kind, walk_arg);
        case Factory::ground: return gcall<entry::ground_receiver_create_node>(ctx, R, (u32)kind, walk_arg);
        case Factory::vehicle_b: return gcall<entry::vehicle_b_receiver_create_node>(ctx, R, (u32)kind, walk_arg);
        case Factory::vehicle: return gcall<entry::vehicle_receiver_create_node>(ctx, R, (u32)kind, walk_arg);
        }
        return 0;
    }
    // node_release takes the address of a word that holds the node, not the node itself. The comma
    // expression stores n in SLOT first and then yields SLOT as the argument.
    void release(u32 n) { call(node_release, entry::node_release.addr, {R, (put_word(SLOT, n), SLOT)}); }
};

TEST_F(KindCFactories, EachChainBuildsItsKindsAndHandsTheRestDown) {
    const struct {
        Factory f;
        i32 kind;
        i32 built;  // 0: no node
    } cases[] = {
        {Factory::kind_c, 1050, 1050},    {Factory::kind_c, 1160, 1160},      {Factory::kind_c, 1159, 1159},
        {Factory::kind_c, 1057, 1057},    {Factory::kind_c, 1055, 0},         {Factory::kind_c, 1101, 0},
        {Factory::kind_c, 1112, 0},       {Factory::kind_c, 3, 3},            {Factory::kind_c, 1049, 0},
        {Factory::kind_c, 1161, 0},       {Factory::kind_c, 0, 0},            {Factory::ground, 1101, 1101},
        {Factory::ground, 1150, 1150},    {Factory::ground, 1152, 1152},      {Factory::ground, 2, 2},
        {Factory::ground, 1056, 0},       {Factory::ground, 1050, 0},         {Factory::vehicle_b, 1055, 1055},
        {Factory::vehicle_b, 1112, 1112}, {Factory::vehicle_b, 1150, 1150},   {Factory::vehicle_b, 1, 1},
        {Factory::vehicle_b, 1050, 0},    {Factory::vehicle_b, 1058, 0},      {Factory::vehicle, 1058, 1058},
        {Factory::vehicle, 4, 4},         {Factory::vehicle, 1050, 0},        {Factory::vehicle, 1150, 0},
    };
    for (const auto& c : cases) {
        // Read anew for each row, so the checks measure only this row's effect on the pool.
        const i32 before = pool_in_use();
        const u32 n = create(c.f, c.kind);
        SCOPED_TRACE(::testing::Message() << (int)c.f << " kind " << c.kind);
        if (c.built == 0) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(pool_in_use(), before);
            continue;
        }
        // Stops the test on a null node, because the lines below read fields through n.
        ASSERT_NE(n, 0u);
        EXPECT_EQ(get(n, logic_node::kind), c.built);
        EXPECT_EQ(get(n, logic_node::receiver), R);
        EXPECT_EQ(pool_in_use(), before + 1);
        release(n);
        EXPECT_EQ(pool_in_use(), before);
    }
}

TEST_F(KindCFactories, KindCBuildsEveryKindItsTableNames) {
    for (const i32 kind : kind_c_kinds()) {
        const u32 n = create(Factory::kind_c, kind);
        ASSERT_NE(n, 0u) << kind;
        EXPECT_EQ(get(n, logic_node::kind), kind);
        release(n);
    }
    // Each node was released in the loop, so a single one not returned would leave the count above
    // 0.
    EXPECT_EQ(pool_in_use(), 0);
}

TEST_F(KindCFactories, TheSecondVehiclesKind1056IsBuiltInPlace) {
    const u32 n = create(Factory::vehicle_b, 1056);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(get(n, logic_node::kind), 1056);
    // The kind number alone would not show which class was built; the table address does.
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1056_vtable});
    EXPECT_EQ(pool_in_use(), 1);
}

TEST_F(KindCFactories, OnlyAWalkArgumentGreetsTheNewNode) {
    // Per chain one kind it builds, and what its destructor notes when the release runs it: the
    // test node class's destructor notes "dtor <kind>"; kind 1151's is the image's own routine,
    // which notes nothing (its release shows in the pool's count).
    const struct {
        Factory f;
        i32 kind;
        std::string dtor;
    } cases[] = {
        {Factory::kind_c, 1054, "dtor 1054"},
        {Factory::ground, 1151, ""},
        {Factory::vehicle_b, 1101, "dtor 1101"},
        {Factory::vehicle, 1058, "dtor 1058"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const i32 before = pool_in_use();
        release(create(c.f, c.kind, 0));
        // Reading the log also has to empty it: the second expectation below has no room for this
        // round's destructor entry.
        EXPECT_EQ(joined(), c.dtor);
        EXPECT_EQ(pool_in_use(), before);
        message(MSG, 77);
        release(create(c.f, c.kind, MSG));
        // The greeting comes before the destructor's note: kind 1054 gives "msg 1054,dtor 1054",
        // while kind 1151 gives just "msg 1151".
        EXPECT_EQ(joined(), "msg " + std::to_string(c.kind) + (c.dtor.empty() ? "" : "," + c.dtor));
        EXPECT_EQ(pool_in_use(), before);
    }
}

TEST_F(KindCFactories, AFullPoolGivesNothingForAnyKind) {
    std::vector<u32> held;
    while (const u32 e = node_pool_take()) held.push_back(e);
    ASSERT_EQ(held.size(), 256u);
    for (const Factory f : {Factory::kind_c, Factory::ground, Factory::vehicle_b, Factory::vehicle})
        for (const i32 kind : {1, 2, 3, 4, 5, 1050, 1055, 1056, 1058, 1101, 1150, 1160}) {
            // The list mixes kinds a chain builds when there is room with kinds it refuses, such
            // as 1050 for kind_c and for ground; both must give 0 here.
            EXPECT_EQ(create(f, kind), 0u) << (int)f << " " << kind;
            EXPECT_EQ(pool_in_use(), 256);
        }
    // These are raw pool entries with no node built in them, so they go straight back to the pool
    // instead of through release().
    for (const u32 e : held) node_pool_give(e);
}

TEST_F(KindCFactories, ATableWordThatIsNoCaseAndAnEntryFromOutsideAtALaterLabelAreFatal) {
    // Kind 1053 selects entry 1053 - 1050 = 3, at byte offset 12, and the word put there matches
    // no case label.
    image_table_put(entry::kind_c_case_table + 4 * 3, {0x12345678u});
    EXPECT_THROW(create(Factory::kind_c, 1053), FatalError);
    // Kind 1050 is one that kind_c builds from its proper entry, so for its two labels the throw
    // comes from where the call enters, not from the kind.
    for (const u32 label : {(u32)kind_c_create_label::at_089B78F4, (u32)kind_c_create_label::at_089B7B74,
                            (u32)ground_receiver_create_node_label::at_089B82EC, (u32)vehicle_b_receiver_create_node_label::at_089B8C8C,
                            (u32)vehicle_receiver_create_node_label::at_089B9738})
        EXPECT_THROW(call_at(label, {R, 1050u, 0u}), FatalError) << std::hex << label;
}
}  // namespace
}  // namespace logic_kind_c_factories_unit_test
