// The 0x801d vehicle's body set-up on a real simulation body: the shared vehicle sync first (a
// fresh body from the world object's rebuild), then its own settings; the wheel model and an
// animated body keep the rotation response off and the drive mode as it was, and a class whose
// flag is off keeps its body out of its own kind's way.
#include <gtest/gtest.h>
#include <string>
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/flow/registry_file.h"
#include "tests/simulation/sim_start_up.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace entities_vehicle_b_body_unit_test {
namespace {
using namespace vehicle_b;

constexpr u32 S = 0x09360000u;
constexpr u32 V = S, V_T = S + 0x800, M_T = S + 0xB00, FN_E = S + 0xC00, POSE = S + 0x1000, SHAPE = S + 0x1080;
constexpr u32 CLASS = 0x4343u;
constexpr u32 WHEEL_MODEL = 0x72AB24ACu;
constexpr u32 PROP_OWN_KIND = 0xDD7C3C54u;  // the class flag the body's mask follows
constexpr u32 OWN_BIT = 0x2000, SYNC_GROUP = 0x0800, SYNC_GROUP_FLAGGED = 0x1800;

void method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = 0;
    if (slot == wobj::vslot::body_description.bytes) c.v0() = 3;  // a moving body
    else if (slot == mobj::vslot::position.bytes || slot == mobj::vslot::rotation.bytes) c.v0() = POSE;
    // The class's step once its body is made (not built): it hands the body its shape, one
    // whose queries all answer 0 (no special body mode).
    else if (slot == wobj_slots::on_body_created.bytes) set(get(c.a0(), world_obj::sim_handle), simhandle::shape_source, SHAPE);
}

class VehicleBBody : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        wobj_slots::give();
        fatal_throw_install();
        use_real_heap();
        guest_fill(S, 0, 0x1100);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(V_T + slot, FN_E + slot);
            put_word(M_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        for (u32 i = 0; i < 9; ++i) put_float(POSE + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_word(SHAPE, M_T);
        put_word(V_T - 16, REPLICATED_AT);
        put_word(V_T - 12, MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + MODEL_AT, mobj::vtable, M_T);
        set(V + MODEL_AT, mobj::attach_id, OBJECT_ID_NONE);
        set(V + REPLICATED_AT, oroot::id, 77u);
        set(V + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
        sim_start_up(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        entry::simbody_restitution_max.set(1.0f);
        entry::vehicle_b_body_value.set(0.25f);
        entry::vehicle_body_float376.set(1.0f);
        // The class, its flag on; a vehicle names it by its key.
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KEY, 1).entry(CLASS, 1).bool_prop(PROP_OWN_KIND, true);
        flow_registry::load(ctx, f);
    }
    u32 body() { return get(get(V, world_obj::sim_handle), simhandle::body); }
};

TEST_F(VehicleBBody, TheBodyTakesTheVehiclesSettingsAndOnlyAPlainBodyIsDriven) {
    struct Case {
        const char* what;
        u32 key;     // the replicated part's key (the class it names)
        u32 flags;   // +1164
        bool driven;  // rotation response on, drive mode 3
        u16 mask;
    };
    const Case cases[] = {
        {"a plain body of a class without the flag", 0x1111u, 0, true, SYNC_GROUP | OWN_BIT},
        {"the wheel model", WHEEL_MODEL, 0, false, SYNC_GROUP | OWN_BIT},
        {"an animated body", 0x1111u, 0x20000u, false, SYNC_GROUP | OWN_BIT},
        {"a class with the flag: the sync's group, no own bit", CLASS, 0, true, SYNC_GROUP_FLAGGED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(V + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
        set(V + REPLICATED_AT, oroot::ref_name, k.key);
        set(V, vehicle::flags, k.flags);
        gcall<entry::vehicle_b_body_setup>(ctx, V);
        const u32 b = body();
        ASSERT_NE(b, 0u);
        EXPECT_FALSE(simbody::has(b, simbody::GRAVITY_ON));
        EXPECT_EQ(get(b, simbody::restitution), 0.25f);
        EXPECT_TRUE(simbody::has(b, simbody::RECORD_BODY_TOUCHES));
        EXPECT_TRUE(simbody::has(b, simbody::RECORD_SURFACE_TOUCHES));
        EXPECT_EQ(get(b, simbody::touch_tag), 77u);
        EXPECT_EQ(simbody::has(b, simbody::ROTATION_RESPONSE), k.driven);
        EXPECT_EQ(simbody::has(b, simbody::DRIVE_MODE_3), k.driven);
        EXPECT_FALSE(simbody::has(b, simbody::DRIVE_MODE_1));
        EXPECT_FALSE(simbody::has(b, simbody::DRIVE_MODE_2));
        // (The low bits are the body kind's own, set at its creation.)
        EXPECT_EQ(get(b + simbody::proxy, simproxy::exclude_mask) & 0xF800u, k.mask);
    }
}

// The vehicle body reset: the shared sync keeps the body and gravity goes off; the value it
// then sets comes from a constant of the image whose value is not known, so the reset stops
// there rather than set a made-up one.
TEST_F(VehicleBBody, TheBodyResetSyncsTurnsGravityOffThenStopsAtTheUnknownSetting) {
    set(V + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
    set(V + REPLICATED_AT, oroot::ref_name, 0x1111u);
    gcall<entry::vehicle_body_sync>(ctx, V);
    ASSERT_NE(body(), 0u);
    // A body that fell under gravity until now.
    set(body(), simbody::flags, get(body(), simbody::flags) | simbody::bit(simbody::GRAVITY_ON));
    vec3_put(body() + simbody::accumulated_velocity, Vec3{1.0f, -2.0f, 3.0f});
    const u32 before = body();
    try {
        gcall<entry::vehicle_entity_body_reset>(ctx, V);
        ADD_FAILURE() << "the unknown setting was read without stopping";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("ground_vehicle_body_value"), std::string::npos) << e.what();
    }
    const u32 b = body();
    ASSERT_EQ(b, before) << "the same body, not a rebuilt one";
    EXPECT_FALSE(simbody::has(b, simbody::GRAVITY_ON));
    EXPECT_EQ(vec3_at(b + simbody::accumulated_velocity).y, 0.0f) << "its fall is stopped";
}

}  // namespace
}  // namespace entities_vehicle_b_body_unit_test
