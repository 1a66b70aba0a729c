// The soldier companion's body set-up on a real simulation body: the root companion's rebuild
// makes it, then it is set up as a soldier's body is (driven, its proxy kept off the soldiers'
// own category, its solver options) and the simulation part takes the definition's shape key.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/t01_shape_slots.h"

namespace entities_soldier_companion_body_unit_test {
namespace {
namespace sc = soldier_companion;

constexpr u32 S = 0x09600000u;
constexpr u32 C = S, VT = S + 0x1000, SIM_VT = S + 0x1400, ROOT_VT = S + 0x1600, POS = S + 0x1800, ROT = S + 0x1840;
constexpr u32 FN = S + 0x2000, FN_NOP = S + 0x2FF0;

class SoldierCompanionBody : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's empty box the shape slots grow from: zeros at its stand-in place.
        image_data_stand_in(entry::shape_slot_empty_box);
        use_real_heap();
        fatal_throw_install();
        stream_test::install_stream_tables();
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::shape_field_static_init_ctor>(ctx);
        entry::default_shape_p.set(-1.0f);
        entry::default_shape_q.set(2.0f);
        entry::default_shape_r.set(-5.0f);
        gcall<entry::shape_lookup_static_init_ctor>(ctx);
        entry::shape_box_min_start.set(0.0f);
        entry::shape_box_max_start.set(0.0f);
        entry::shape_box_w_start.set(1.0f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        // The simulation's pools and maps, as their files' start-up makes them.
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        put_words(entry::vec3_zero, {0, 0, 0, 0});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                             sim_link_pool_static_init, sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        entry::sim_world_step_scale.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        put_word(entry::bounds_box_vtable + 8, FN_NOP);  // the default box's word for the body's shape
        for (u32 i = 0; i < 3; ++i) put_float(image_data_stand_in(entry::sim_default_vector) + 4 * i, 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(image_data_stand_in(entry::sim_default_rotation) + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The companion laid out as the class is; every method of its three tables answers 0
        // but the body description (a body moved by its simulation), the position and the
        // rotation.
        register_double(FN_NOP, [](CpuContext& c, u32) { c.v0() = 0; });
        for (const u32 t : {VT, SIM_VT, ROOT_VT})
            for (u32 off = 0; off < 0x200; off += 4) put_word(t + off, FN_NOP);
        put_words(VT - 16, {sc::OBJECT_AT, sc::SIM_AT});
        put_word(SIM_VT - 12, sc::OBJECT_AT - sc::SIM_AT);
        entry::replicated_sim_body_description_slot.set(0x70);  // where this test's table puts it
        slot(VT, entry::replicated_sim_body_description_slot.get(), [](CpuContext& c, u32) { c.v0() = 3; });
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = ROT; });
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        guest_fill(C, 0, sc::size);
        put_word(C, VT);
        put_word(C + sc::SIM_AT, SIM_VT);
        put_word(C + sc::OBJECT_AT, ROOT_VT);
        set(C + sc::OBJECT_AT, oroot::id, 700u);
        // The companion names a definition of its own size; the shared slots find it one.
        t01_shape_slots::start(ctx);
        t01_shape_slots::name_definition(C + sc::OBJECT_AT);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - S) / 4 + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
};

TEST_F(SoldierCompanionBody, TheRebuiltBodyIsSetUpAsASoldiersAndTakesTheShapeKey) {
    gcall<entry::soldier_companion_body_setup>(ctx, C);
    const u32 h = companion::body_of(C);
    ASSERT_NE(h, 0u);
    const u32 body = get(h, simhandle::body);
    ASSERT_NE(body, 0u);
    using namespace simbody;
    EXPECT_TRUE(has(body, DRIVE_MODE_2));
    EXPECT_FALSE(has(body, DRIVE_MODE_1));
    EXPECT_FALSE(has(body, DRIVE_MODE_3));
    EXPECT_TRUE(has(body, GRAVITY_ON)) << "the rebuild's gravity bit off, then on again";
    EXPECT_TRUE(has(body, SEARCH_MOVING));
    EXPECT_TRUE(has(body, SOLVER_OPTION_C));
    EXPECT_TRUE(has(body, SOLVER_OPTION_A));
    EXPECT_FALSE(has(body, SOLVER_OPTION_B));
    EXPECT_EQ(get(body, category_mask), 16u);
    EXPECT_NE(gcall<entry::simbody_get_u16_324>(ctx, h) & 0x1000u, 0u) << "kept off the soldiers' category";
    EXPECT_EQ(get(C + sc::SIM_AT, simo::shape_key), t01_shape_slots::FIRST_FREE);
    EXPECT_EQ(t01_shape_slots::slot_ranges(t01_shape_slots::FIRST_FREE), t01_shape_slots::filled_ranges());
}

}  // namespace
}  // namespace entities_soldier_companion_body_unit_test
