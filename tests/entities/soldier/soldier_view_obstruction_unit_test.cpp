// The view obstruction test's early answers: a soldier whose camera record is not ready, and one
// that no controller record in table D steers, answer 0 without casting (the ray width word and
// the current view stay as they were).
#include <gtest/gtest.h>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/catalogue/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_view_obstruction_unit_test {
namespace {
constexpr u32 SOL = 0x09600000u, VT = 0x09601000u, CAMERA = 0x09602000u, BUCKETS = 0x09603000u;
constexpr u32 D_CONTROLLER = 0x09710000u;

class SoldierViewObstruction : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(SOL, 0, soldier::size);
        put_word(SOL, VT);
        put_word(VT + 56, D_CONTROLLER);
        register_double(D_CONTROLLER, [](CpuContext& c, u32) { c.v0() = 31; });
        guest_fill(CAMERA, 0, 16);
        guest_fill(BUCKETS, 0, 16);
        // Table D as the flow builds it: two buckets, nothing in them.
        put_words(entry::global_id_table, {BUCKETS, 2, 0, 0});
        entry::ray_margin.set(0.0f);
        entry::view_index.set(0);
        entry::view_count.set(2);
    }
};

TEST_F(SoldierViewObstruction, NoReadyCameraOrNoControllerAnswersZeroWithoutARay) {
    EXPECT_EQ(gcall<entry::soldier_view_obstruction>(ctx, SOL), 0u) << "no camera record";
    set(SOL, controllable::view_object, CAMERA);
    EXPECT_EQ(gcall<entry::soldier_view_obstruction>(ctx, SOL), 0u) << "camera not ready";
    wr32(CAMERA + 8, 1);
    EXPECT_EQ(gcall<entry::soldier_view_obstruction>(ctx, SOL), 0u) << "no controller record with id 31";
    EXPECT_EQ(entry::ray_margin.get(), 0.0f);
    EXPECT_EQ(entry::view_index.get(), 0u);
}
}  // namespace
}  // namespace entities_soldier_view_obstruction_unit_test
