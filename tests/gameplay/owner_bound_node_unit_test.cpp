// The owner-bound node's construction over the plain node and its two destructors, and the
// model registry hooks' file statics.
#include <gtest/gtest.h>
#include "game/animation/skeletal/skeletal.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/cxx_new.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_owner_bound_node_unit_test {
namespace {
constexpr u32 NODE = 0x09B40000u;
}  // namespace

class OwnerBoundNode : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
    }
};

TEST_F(OwnerBoundNode, ConstructsOverThePlainNodeAndHandsItBackOnDestruction) {
    for (u32 off = 0; off < owner_bound::size; off += 4) put_word(NODE + off, 0xA5A5A5A5u);
    gcall<entry::owner_bound_node_ctor>(ctx, NODE, 4321u);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::owner_bound_node_vtable});
    EXPECT_EQ(get(NODE, owner_bound::owner_id), 4321u);
    EXPECT_EQ(get(NODE, anode::point), -1);
    EXPECT_EQ(get(NODE, anode::owner), 0u);
    EXPECT_EQ(get(NODE, anode::next), 0u);
    // The class table's destructor slots are this class's own.
    EXPECT_EQ(rd32(entry::owner_bound_node_vtable), guest_entry_address(entry::owner_bound_node_dtor));
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::animnode_vtable});
    EXPECT_EQ(get(NODE, owner_bound::owner_id), 4321u);

    const u32 heap_node = gcall<entry::cxx_operator_new>(ctx, owner_bound::size);
    gcall<entry::owner_bound_node_ctor>(ctx, heap_node, 999u);
    gcall_virtual(ctx, heap_node, anode::vslot::destroy_and_free);
    // The freed block is handed out again for the same size.
    EXPECT_EQ(gcall<entry::cxx_operator_new>(ctx, owner_bound::size), heap_node);
}

TEST_F(OwnerBoundNode, RegistryHooksDoNothingAndTheStaticsScaleTheColours) {
    gcall<entry::typed_props_hook_init>(ctx);
    gcall<entry::typed_props_hook_shutdown>(ctx);
    EXPECT_FLOAT_EQ(rdf(entry::model_draws_colours), 0.0f);
    gcall<entry::model_draws_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_FLOAT_EQ(rdf(entry::model_draws_colours), 80.0f / 255.0f);
    EXPECT_FLOAT_EQ(rdf(entry::model_draws_colours + 4 * 11), 1.0f);
}
}  // namespace gameplay_owner_bound_node_unit_test
