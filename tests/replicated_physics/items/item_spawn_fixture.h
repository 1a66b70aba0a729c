// What the item spawn and pickup tests share: the simulation's start-up for real bodies, the
// statics of the item and pickup files, test tables for the two classes (whose image tables
// are not known: their words stay 0 in a real run), and a definition registry loaded through
// the real loader.
#pragma once
#include <string>
#include "tests/support/image_table.h"
#include <vector>

#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/rotating_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_spawn.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/replicated_physics/pickups/pickup.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/default_shape.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace item_test {
// Base of the guest memory block that the tables, method addresses and data words below are carved
// from at fixed offsets, so moving it moves them all together.
constexpr u32 S = 0x09C00000u;
// The two classes' four tables each, and the test's method addresses.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, BVT = S + 0x1600;
// Tables sit 0x200 apart because class_tables fills 0x100 bytes upward from each address and also
// writes up to 20 bytes below it. A closer spacing could let one table's offsets overwrite
// another's slots.
constexpr u32 PVT = S + 0x1800, PSVT = S + 0x1A00, PGVT = S + 0x1C00, PBVT = S + 0x1E00;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_ZERO = FN, M_POSITION = FN + 0x10, M_ROTATION = FN + 0x20, M_VELOCITY = FN + 0x30, M_SET_POSITION = FN + 0x40,
              M_SET_ROTATION = FN + 0x50, M_DEFINITION = FN + 0x60, M_AFTER_SPAWN = FN + 0x70, M_FINISH = FN + 0x80,
              M_SET_VELOCITY = FN + 0x90, M_TRUE = FN + 0xA0;
// ROT holds nine floats, 0x2810 to 0x2834, and so ends before VEL, which holds three. The doubles
// return these addresses, not copies, so a test that rewrites the floats changes the next answer.
constexpr u32 ROT = S + 0x2810, VEL = S + 0x2840;

// Names of the logged calls in the order they happened, which lets a test check sequence as well
// as occurrence. SetUp empties it, so nothing carries over between tests.
inline std::vector<std::string> g_log;
inline float rdv(u32 at, u32 i) { return rdf(at + 4 * i); }

// Runs the real item and pickup code over real simulation bodies, with doubles only behind the
// virtual calls. SetUp builds statics, pools, tables and doubles; a test then loads its
// definitions and reads results through the small readers at the end or through g_log.
class ItemFixture : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_log.clear();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::item_statics_ctor>(ctx);
        gcall<entry::pickup_statics_ctor>(ctx);
        stream_test::install_stream_tables();
        entry::stream_pad_byte.set(0);
        // The simulation's start-up, for real bodies.
        put_words(entry::vec3_zero, {0, 0, 0});
        // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so i % 4 == 0 picks out the ones.
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        // These build the pools and maps that bodies, links and handles come from, so they have to
        // run before a test creates a body.
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init, sim_link_pool_static_init,
                             sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        default_shape::box_put(ctx);
        put_word(entry::bounds_box_vtable + 8, M_ZERO);
        entry::simbody_restitution_max.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        entry::sim_world_step_scale.set(1.0f);
        // The items' own start values, as the image might hold them.
        const float k[] = {1.0f, 2.0f, 3.0f, 0.25f, 0.5f, 1.0f, 2.0f, 3.0f, 0.25f, 0.5f};
        // Paired with k by position: proximity 1, arm time 2, life 3 and the body values 0.25 and
        // 0.5, first for the base set and then for the start set. A new entry needs its value at
        // the same index and a larger loop bound.
        const GuestVar<float>* vars[] = {&entry::item_base_proximity,  &entry::item_base_arm_time,  &entry::item_base_life,
                                         &entry::item_base_body_a,     &entry::item_base_body_b,    &entry::item_proximity_start,
                                         &entry::item_arm_time_start,  &entry::item_life_start,     &entry::item_body_a_start,
                                         &entry::item_body_b_start};
        for (u32 i = 0; i < 10; ++i) vars[i]->set(k[i]);
        class_tables(VT, SVT, GVT, BVT, pitem::SIM_AT, pitem::OBJECT_AT, pitem::BODY_AT);
        class_tables(PVT, PSVT, PGVT, PBVT, pickup::SIM_AT, pickup::OBJECT_AT, pickup::BODY_AT);
        // The shorter sim and body lists name the same tables as the full list, so a virtual call
        // reaches the same doubles whichever list its table came from.
        put_words(image_data_stand_in(entry::item_ctable), {VT, SVT, GVT, BVT});
        put_words(image_data_stand_in(entry::item_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::item_body_ctable), {BVT, SVT, GVT});
        put_words(image_data_stand_in(entry::pickup_ctable), {PVT, PSVT, PGVT, PBVT});
        put_words(image_data_stand_in(entry::pickup_sim_ctable), {PSVT, PGVT});
        put_words(image_data_stand_in(entry::pickup_body_ctable), {PBVT, PSVT, PGVT});
        // The fallback for every slot that class_tables does not override. Doubles take their
        // arguments from a0 and a1 and leave the result in v0.
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_TRUE, [](CpuContext& c, u32) { c.v0() = 1; });
        // The simulation part's queries answer from the real body; its velocity setter sets it.
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = gcall<entry::simbody_get_position>(c, get(c.a0(), simo::handle)); });
        // Answers with the fixed matrix at ROT, whatever rotation the body really has.
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        // A handle of 0 means there is no body yet, and the call is then ignored.
        register_double(M_SET_VELOCITY, [](CpuContext& c, u32) {
            if (const u32 h = get(c.a0(), simo::handle)) gcall<entry::simbody_set_velocity>(c, h, c.a1());
        });
        // The object's own operations: its velocity, placement (the real simulation part's),
        // rotation, the definition a pickup names, and the two hooks.
        register_double(M_VELOCITY, [](CpuContext& c, u32) { c.v0() = VEL; });
        // Here a0 is the whole object, while the real setter works on the simulation part, hence
        // the conversion. The body really moves, so body_position sees the result.
        register_double(M_SET_POSITION, [](CpuContext& c, u32) {
            g_log.push_back("placed");
            gcall<entry::sim_object_set_position>(c, rsim_sim_part(c.a0()), c.a1());
        });
        // Compares the address, not the contents: an identity matrix stored elsewhere is logged as
        // "turned". The rotation itself is not applied.
        register_double(M_SET_ROTATION, [](CpuContext& c, u32) { g_log.push_back(c.a1() == entry::mat3_identity ? "upright" : "turned"); });
        register_double(M_DEFINITION, [](CpuContext& c, u32) { c.v0() = get(c.a0(), pitem::definition); });
        register_double(M_AFTER_SPAWN, [](CpuContext&, u32) { g_log.push_back("after spawn"); });
        register_double(M_FINISH, [](CpuContext&, u32) { g_log.push_back("finish"); });
        guest_fill(VEL, 0, 12);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    // Destroys the statics in the reverse of their construction order, and leaves the base class
    // until last because these calls still run on its context.
    void TearDown() override {
        gcall<entry::pickup_statics_dtor>(ctx);
        gcall<entry::item_statics_dtor>(ctx);
        gcall<entry::shape_lookup_static_init_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // Fills one class's four tables. The three part offsets are measured from the start of the
    // whole object.
    void class_tables(u32 vt, u32 svt, u32 gvt, u32 bvt, u32 sim_at, u32 object_at, u32 body_at) {
        for (u32 t : {vt, svt, gvt, bvt})
            for (u32 off = 0; off < 0x100; off += 4) put_word(t + off, M_ZERO);
        // The words below a table's address tell the code how far to move from the object to each
        // of its parts.
        put_word(vt - 12, sim_at);
        put_word(vt - 16, object_at);
        put_word(vt - 20, body_at);
        // Written after the zero fill, which would otherwise wipe these slots.
        const std::pair<VOff, u32> own[] = {{item_vslot::velocity, M_VELOCITY},         {item_vslot::set_position, M_SET_POSITION},
                                            {item_vslot::set_rotation, M_SET_ROTATION}, {item_vslot::definition_query, M_DEFINITION},
                                            {item_vslot::after_spawn, M_AFTER_SPAWN},   {item_vslot::finish, M_FINISH}};
        for (const auto& [slot, fn] : own) put_word(vt + slot.bytes, fn);
        // Offsets in a part's table count from that part. With the part at 0x100 and the object
        // part at 0x40 the word is 0xFFFFFF40, and adding it to 0x100 wraps round to 0x40.
        put_word(svt - 12, object_at - sim_at);
        // Calls through this table pass the simulation part in a0, which is why its doubles read
        // the handle straight from there.
        put_word(svt + 0x14, M_POSITION);
        put_word(svt + 0x18, M_ROTATION);
        put_word(svt + 0x28, M_SET_VELOCITY);
        put_word(bvt - 12, sim_at - body_at);
        put_word(bvt - 16, object_at - body_at);
    }
    // A definition registry of category-0x8B251982 entries, loaded through the real loader.
    void definitions(const flow_registry::RegistryFile& f) { flow_registry::load(ctx, f); }
    u32 handle(u32 item) { return get(item_sim_part(item), simo::handle); }
    // The velocity the body was last given (per world step, so scaled by the step scale of 1).
    float body_velocity(u32 item, u32 i) { return rdv(simbody_ops::body_of(handle(item)) + simbody::step_velocity, i); }
    // The getter returns the guest address of the vector, from which component i is read. The item
    // must already have its body.
    float body_position(u32 item, u32 i) { return rdv(gcall<entry::simbody_get_position>(ctx, handle(item)), i); }
    u32 count(u32 table) { return get(table, idtab::count); }
};
}  // namespace item_test
