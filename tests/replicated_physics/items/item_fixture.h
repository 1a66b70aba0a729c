// Physics items with real bodies for the fuse, frame update and blade tests: the item class's
// four tables as the image lays them out (the words before their address points naming the
// parts), the simulation part's queries answered from per-item records, the body velocity the
// item asks for kept per item, and the game object's removal that takes the item out of the live
// items' table and notes it.
#pragma once
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/rotating_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "tests/gameobjects/model/default_shape.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace item_fixture {
// Base of the guest memory this fixture owns. The tables, the method addresses and the item
// records are offsets from it; the last record ends at S + 0xA000, so a test's own data has to lie
// outside that span.
constexpr u32 S = 0x09C00000u;
// The address points stand 0x200 apart. Words are also written just below each one (down to VT -
// 20), so a slot offset must stay short of the next table's leading words.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, BVT = S + 0x1600;
constexpr u32 FN = S + 0x2000;
// These are only addresses: a table slot holds one, and register_double ties it to host code. A
// derived fixture that adds methods needs addresses not used here.
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_REMOVE = FN + 0x20, M_VELOCITY = FN + 0x40, M_ZERO = FN + 0x50,
              M_SET_VELOCITY = FN + 0x60, M_CREATE_BODY = FN + 0x70, M_SET_TRANSFORM = FN + 0x80;
// Per item (by the slot its id gives): position, rotation, own velocity, the body velocity it set.
constexpr u32 REC = S + 0x8000, REC_SIZE = 0x80;
// Offsets in one record: the rotation is nine floats, 0x10 to 0x33, and the set count ends at
// 0x60, inside the 0x80 bytes of REC_SIZE.
constexpr u32 R_POS = 0, R_ROT = 0x10, R_VEL = 0x40, R_SET = 0x50, R_SET_COUNT = 0x5C;
constexpr u32 ROT_IDENTITY = S + 0x7F00;
constexpr u32 FIRST_ID = 5000, SLOTS = 64;

// A function static, because the removal double captures nothing and cannot reach the fixture. It
// outlives a test, hence the clear in SetUp.
inline std::vector<std::string>& removals() {
    static std::vector<std::string> v;
    return v;
}
// Id 5003 gives slot 3, at REC + 0x180. Ids 64 apart share a record: 5064 lands on slot 0 again,
// as 5000 does.
inline u32 rec_of_item(u32 item) { return REC + REC_SIZE * ((item_id(item) - FIRST_ID) % SLOTS); }

// A derived fixture runs this SetUp first and then overwrites single table slots or constants, as
// the fuse tests do with the velocity setter.
class ItemFixture : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        removals().clear();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::item_statics_ctor>(ctx);
        put_words(entry::vec3_zero, {0, 0, 0});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init, sim_link_pool_static_init,
                             sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        default_shape::box_put(ctx);
        put_word(entry::bounds_box_vtable + 8, M_ZERO);
        // The words below an address point are the distances from the item to its parts; the
        // item's code finds a part by adding one to its own address.
        put_word(VT - 12, pitem::SIM_AT);
        put_word(VT - 16, pitem::OBJECT_AT);
        put_word(VT - 20, pitem::BODY_AT);
        put_word(VT + 0x38, M_VELOCITY);
        put_word(VT + 0x68, M_CREATE_BODY);
        // Seen from the simulation part, so the distance is the difference of the two offsets and
        // not OBJECT_AT itself.
        put_word(SVT - 12, pitem::OBJECT_AT - pitem::SIM_AT);
        for (const u32 slot : {0x10u, 0x30u}) put_word(SVT + slot, M_ZERO);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(SVT + 0x28, M_SET_VELOCITY);
        put_word(SVT + 0x34, M_SET_TRANSFORM);
        put_word(GVT + 0x08, M_REMOVE);
        put_word(GVT + VT_TAKES_RAY_QUERIES.bytes, M_ZERO);
        put_word(BVT - 12, pitem::SIM_AT - pitem::BODY_AT);
        put_word(BVT - 16, pitem::OBJECT_AT - pitem::BODY_AT);
        put_word(BVT + rot::VT_FRAME_HOOK.bytes, M_ZERO);  // the item's contact hook is not built
        put_words(image_data_stand_in(entry::item_ctable), {VT, SVT, GVT, BVT});
        put_words(image_data_stand_in(entry::item_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::item_body_ctable), {BVT, SVT, GVT});
        // The call comes through the simulation part's table, so a0 is that part and SIM_AT is
        // taken off to get the item. The result is the vector's address, not its value.
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = rec_of_item(c.a0() - pitem::SIM_AT) + R_POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = rec_of_item(c.a0() - pitem::SIM_AT) + R_ROT; });
        // This slot is in the item's own table, so a0 is already the item.
        register_double(M_VELOCITY, [](CpuContext& c, u32) { c.v0() = rec_of_item(c.a0()) + R_VEL; });
        // Only R_SET and the count change. R_VEL stays, so a velocity given to the body does not
        // come back as the item's own unless a test replaces this double.
        register_double(M_SET_VELOCITY, [](CpuContext& c, u32) {
            const u32 r = rec_of_item(c.a0() - pitem::SIM_AT);
            for (u32 i = 0; i < 12; i += 4) wr32(r + R_SET + i, rd32(c.a1() + i));
            wr32(r + R_SET_COUNT, rd32(r + R_SET_COUNT) + 1);
        });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_CREATE_BODY, [](CpuContext&, u32) {});
        // The item leaves the table but its memory stays, so a test can still read it and TearDown
        // can delete it. A second removal of the same item is noted again.
        register_double(M_REMOVE, [](CpuContext& c, u32) {
            removals().push_back("removed " + std::to_string(get(c.a0(), oroot::id)));
            id_table_remove(c, entry::threat_table, c.a0() - pitem::OBJECT_AT, Flavour::id_vbase);
        });
        // Zeroing comes first, since it would wipe the identity rotations written next.
        guest_fill(REC, 0, REC_SIZE * SLOTS);
        for (u32 s = 0; s < SLOTS; ++s)
            for (u32 i = 0; i < 9; ++i) put_float(REC + REC_SIZE * s + R_ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        const GuestVar<float>* starts[] = {&entry::item_proximity_start, &entry::item_arm_time_start, &entry::item_life_start,
                                           &entry::item_body_a_start, &entry::item_body_b_start};
        // Paired with starts by index, so both lists need the same order and length.
        const float values[] = {0.0f, 1.0f, 100.0f, 0.25f, 0.5f};
        for (u32 i = 0; i < 5; ++i) starts[i]->set(values[i]);
        entry::item_rest_speed_sq.set(0.0f);
        entry::simbody_restitution_max.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        entry::sim_world_step_scale.set(1.0f);
        entry::game_delta.set(0.0f);
    }
    void TearDown() override {
        // Items go first, while the statics and tables they were built with still exist; the
        // statics are then taken down from the latest to the earliest.
        for (const u32 item : made_) gcall<entry::item_delete>(ctx, item);
        gcall<entry::item_statics_dtor>(ctx);
        gcall<entry::shape_lookup_static_init_dtor>(ctx);
        gcall<entry::player_record_base_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A new item with id FIRST_ID + n at (x, y, z).
    u32 make(u32 n, u32 def, u32 kind, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        const u32 item = gcall<entry::cxx_operator_new>(ctx, pitem::SIZE);
        gcall<entry::item_ctor>(ctx, item, def, kind, FIRST_ID + n);
        made_.push_back(item);
        // Must follow the constructor: the record is found through the id that it stores.
        place(item, {x, y, z});
        return item;
    }
    // Moves only the record, not the item's stored previous position. That lets a test make a
    // path: from x = 1 to x = 2 with a step of 0.5 gives an estimated velocity of 2.
    void place(u32 item, Vec3 p) { vec3_put(rec_of_item(item) + R_POS, p); }
    // Zero until a first set, so the count below is what tells a zero velocity from none.
    Vec3 body_velocity_set(u32 item) { return vec3_at(rec_of_item(item) + R_SET); }
    u32 body_velocity_sets(u32 item) { return rd32(rec_of_item(item) + R_SET_COUNT); }
    u32 handle(u32 item) { return get(item_sim_part(item), simo::handle); }

    // Holds what make() built, for deletion in TearDown. The fuse tests also use it to tell these
    // items from the ones the code spawned.
    std::vector<u32> made_;
};
}  // namespace item_fixture
