// Node kind 1006: the squared ranges it keeps around a vehicle target.
#include "game/logic/behaviour/roam_nodes.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind1006_unit_test {
namespace {
using namespace logic_test;
namespace k6 = kind1006;

constexpr u32 VEHICLE_ID = 7100, SHAPE = KN_SCRATCH + 0x200, BOX = KN_SCRATCH + 0x280, NODE = KN_SCRATCH + 0x300;

class Kind1006Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        const std::pair<GuestVar<float>, float> values[] = {
            {entry::kind1006_size_scale, 0.5f},       {entry::kind1006_range_a_offset, 1.0f},
            {entry::kind1006_range_b_offset, 2.0f},   {entry::kind1006_range_a_default, 9.0f},
            {entry::kind1006_range_b_default, 16.0f}};
        for (const auto& [var, v] : values) var.set(v);
        guest_fill(NODE, 0, 0x80);
        guest_fill(SHAPE, 0, 0x80);
        id_table_init(ctx, entry::vehicle_table, 2);
        // A vehicle whose box spans (0..2, 0..1, 0..2): a diagonal of 3.
        const u32 vehicle = add_member(5, VEHICLE_ID, 0, 0, 0, false, false);
        put_word(vehicle + M_FIRST + 4, SHAPE);
        put_word(SHAPE + 16, BOX);
        const float corners[] = {0, 2, 0, 1, 0, 2};
        for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 + 4 * i, corners[i]);
        id_table_push(ctx, entry::vehicle_table, vehicle, VEHICLE_ID);
    }
    void ranges(u32 id) { gcall<entry::kind1006_vehicle_ranges>(ctx, NODE, id); }
};

TEST_F(Kind1006Test, VehicleRangesGrowWithTheBoxOrFallBackToTheFixedPair) {
    const struct {
        const char* what;
        u32 id, shape_box;
        bool shape;
        float a, b;
    } cases[] = {{"a measured vehicle: 0.5 * 3 plus each offset, squared", VEHICLE_ID, BOX, true, 2.5f * 2.5f, 3.5f * 3.5f},
                 {"no vehicle of that id", 7200, BOX, true, 9.0f, 16.0f},
                 {"a vehicle without a shape record", VEHICLE_ID, BOX, false, 9.0f, 16.0f},
                 {"a shape record without a box", VEHICLE_ID, 0, true, 9.0f, 16.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_word(member_at(5) + M_FIRST + 4, c.shape ? SHAPE : 0u);
        put_word(SHAPE + 16, c.shape_box);
        set(NODE, k6::range_a, -1.0f);
        set(NODE, k6::range_b, -1.0f);
        ranges(c.id);
        EXPECT_FLOAT_EQ(get(NODE, k6::range_a), c.a);
        EXPECT_FLOAT_EQ(get(NODE, k6::range_b), c.b);
    }
}

}  // namespace
}  // namespace logic_kind1006_unit_test
