// The 0x801d vehicle's factory on the real construction path: the class key the creation
// record brought stays, and the halt and level components are made only for a class whose
// integer says so.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/objects/objects.h"
#include "tests/entities/ground_vehicle/vehicle_class_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace entities_vehicle_b_create_unit_test {
namespace {
using namespace vehicle_b;
using vehicle_class_test::g_log;

constexpr u32 FN_PLACE = 0x09310000u, PLACE = 0x09310100u;
constexpr u32 CLASS = 0x4242u;                 // the class entry the creation names
constexpr u32 PROP_HALT_CLASS = 0x11145057u;  // the class integer that asks for the components
constexpr u32 AFTER_BUILD = 708;                // the class's slot the factory calls last
u32 g_preset = 0;                              // the key the creation record brings (0: none)

class VehicleBCreate : public vehicle_class_test::VehicleClassFixture {
protected:
    void SetUp() override {
        VehicleClassFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        class_setup({entry::vehicle_b_vtable, entry::vehicle_b_model_vtable, entry::vehicle_b_replicated_vtable,
                     entry::vehicle_b_vtt, MODEL_AT, REPLICATED_AT, size, VTT_VEHICLE, VTT_MODEL});
        entry::vehicle_b_idle_timer_a_start.set(3.0f);
        entry::vehicle_b_idle_timer_b_start.set(4.0f);
        entry::vehicle_b_forward_z_start.set(1.0f);
        g_preset = 0;
        // The class's creation reader (not built): the record may name the class.
        register_double(vehicle_class_test::FN_READ, [](CpuContext& c, u32) {
            g_log.push_back("read");
            if (g_preset != 0) set(c.a0() + REPLICATED_AT, oroot::ref_name, g_preset);
        });
        put_word(entry::vehicle_b_model_vtable + mobj::vslot::position.bytes, FN_PLACE);
        put_word(entry::vehicle_b_model_vtable + mobj::vslot::rotation.bytes, FN_PLACE);
        register_double(FN_PLACE, [](CpuContext& c, u32) { c.v0() = PLACE; });
        // The replicated part's definition hand-over and the class's step once its parts are
        // there (neither built): they answer 0 like the others.
        put_word(entry::vehicle_b_replicated_vtable + VT_BIND_DEFINITION.bytes, vehicle_class_test::FN_OTHER);
        put_word(entry::vehicle_b_vtable + AFTER_BUILD, vehicle_class_test::FN_OTHER);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::vehicle_b_type_descriptor);
        gcall<entry::vehicle_b_file_init_ctor>(ctx);
    }
    // The class entry with its component integer (the vehicle getters read it as a reference word).
    void class_entry(u32 halt_class) {
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KEY, 1).entry(CLASS, 1).ref_prop(PROP_HALT_CLASS, halt_class, 0);
        flow_registry::load(ctx, f);
    }
    u32 create(u32 id) {
        entry::creating_object_id.set(id);
        g_log.clear();
        return gcall<entry::vehicle_b_create>(ctx, 0x1234u) - REPLICATED_AT;
    }
    static i32 components(u32 v) {
        const u32 holder = get(v, controllable::components);
        return holder == 0 ? -1 : get(holder + compholder::second_components, ktree::count);  // filed by id
    }
};

TEST_F(VehicleBCreate, TheCreationsClassKeyStaysAndOnlyAHaltClassGetsTheTwoComponents) {
    struct Case {
        const char* what;
        u32 preset, halt_class;
        u32 want_key;
        i32 want_components;
    };
    const Case cases[] = {
        {"the record's class asks for them: halt and level", CLASS, 1, CLASS, 2},
        {"the record's class has integer 0: none", CLASS, 0, CLASS, 0},
        {"no class named: the model's key (none), no class, no components", 0, 1, 0, 0},
    };
    u32 id = 600;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        class_entry(k.halt_class);
        g_preset = k.preset;
        const u32 v = create(id);
        EXPECT_EQ(g_log.front(), "read");
        EXPECT_EQ(get(v + REPLICATED_AT, oroot::ref_name), k.want_key);
        EXPECT_EQ(get(v + REPLICATED_AT, oroot::type_id), TYPE_ID);
        EXPECT_EQ(get(v, world_obj::vtable), u32{entry::vehicle_b_vtable});
        EXPECT_EQ(get(v, idle_timer_a), 3.0f);
        EXPECT_EQ(get(v, last_forward_z), 1.0f);
        EXPECT_EQ(components(v), k.want_components);
        EXPECT_EQ(gcall<entry::vehicle_b_table_find>(ctx, u32{entry::vehicle_b_table}, id, 1u), v);
        gcall<entry::vehicle_b_delete>(ctx, v);
        EXPECT_EQ(gcall<entry::vehicle_b_table_find>(ctx, u32{entry::vehicle_b_table}, id, 1u), 0u);
        ++id;
    }
}
}  // namespace
}  // namespace entities_vehicle_b_create_unit_test
