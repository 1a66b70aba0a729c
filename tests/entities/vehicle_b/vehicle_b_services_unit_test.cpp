// The 0x801d vehicle's class services: the console's hit for every vehicle base (through the
// real message pool and delivery, each vehicle's class taking it in its handler), with a vehicle
// that the hit destroys; the definition getters without a definition; the table's find of the
// id that names nothing; the pool without a free message; the file statics.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/ref_slot.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace entities_vehicle_b_vehicle_b_services_unit_test {
namespace {

constexpr u32 S = 0x09360000u;
constexpr u32 VT = S + 0x100, ROOT_VT = S + 0x200, HANDLER = S + 0x300, OBJECTS = S + 0x1000;
constexpr u32 ROOT_AT = 0x40, OBJECT_BYTES = 0x100;
constexpr u32 DESTROYED = 5002;  // the vehicle its own hit takes out of the table

struct Hit {
    u32 route, kind;
    std::vector<u32> payload;
};
std::vector<Hit> g_hits;

class VehicleBServices : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        fatal_throw_install();
        g_hits.clear();
        guest_fill(S, 0, 0x2000);
        net_message_pool_open(4);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        // The tables, as their files' statics make them.
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        entry::vehicle_b_admin_hit.set(2.5f);  // the image's amount
        // The vehicles' class (not built here) takes messages in its handler.
        put_word(VT - 16, ROOT_AT);
        put_word(ROOT_VT + VT_HANDLE_MESSAGE.bytes, HANDLER);
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a1(), p = get(m, netmsg::payload);
            Hit h{get(m, netmsg::route), get(m, netmsg::kind), {}};
            for (u32 i = 0; i < 8; ++i) h.payload.push_back(rd32(p + 4 * i));
            g_hits.push_back(h);
            if (h.route == DESTROYED) id_table_remove(c, entry::vehicle_state_table, c.a0() - ROOT_AT, Flavour::id_vbase);
            c.v0() = 1;
        });
    }
    u32 vehicle(u32 i, u32 id) {
        const u32 v = OBJECTS + OBJECT_BYTES * i;
        put_word(v, VT);
        put_word(v + ROOT_AT, ROOT_VT);
        set(v + ROOT_AT, oroot::id, id);
        id_table_insert(ctx, entry::vehicle_state_table, v, Flavour::id_vbase);
        id_table_insert(ctx, entry::game_objects_by_id, v + ROOT_AT, Flavour::game);
        return v;
    }
    static u32 walks() { return get(u32{entry::vehicle_state_table}, idtab::walks); }
    static u32 count() { return get(u32{entry::vehicle_state_table}, idtab::count); }
};

TEST_F(VehicleBServices, TheConsoleHitReachesEveryVehicleOnceAndADestroyedOneGoesAfterTheWalk) {
    gcall<entry::broadcast_msg_8001>(ctx);
    EXPECT_TRUE(g_hits.empty()) << "an empty table: nothing sent";
    EXPECT_EQ(walks(), 0u);

    vehicle(0, 5001), vehicle(1, DESTROYED), vehicle(2, 5003);
    gcall<entry::broadcast_msg_8001>(ctx);
    ASSERT_EQ(g_hits.size(), 3u) << "the destroyed vehicle is not visited again";
    std::vector<u32> routes;
    for (const Hit& h : g_hits) {
        routes.push_back(h.route);
        EXPECT_EQ(h.kind, 0x8001u);
        EXPECT_EQ(h.payload, (std::vector<u32>{0, 999, 999, f2u(2.5f), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}));
    }
    std::sort(routes.begin(), routes.end());
    EXPECT_EQ(routes, (std::vector<u32>{5001, DESTROYED, 5003}));
    EXPECT_EQ(walks(), 0u);
    EXPECT_EQ(count(), 2u) << "its node went when the walk ended";
    EXPECT_EQ(net_messages_out(), 0u) << "every message went back to the pool";
}

TEST_F(VehicleBServices, GettersWithoutADefinitionGiveTheirDefaults) {
    const u32 v = vehicle(0, 5001);
    for (const GuestEntry* e : {&entry::vehicle_b_get_ref_a, &entry::vehicle_b_get_ref_b, &entry::vehicle_b_get_ref_c,
                                &entry::vehicle_b_get_ref_d, &entry::vehicle_b_get_ref_e, &entry::vehicle_b_get_ref_f,
                                &entry::vehicle_b_get_flag})
        EXPECT_EQ(call_at(guest_entry_address(*e), {v}), 0u);
    EXPECT_EQ(gcall<entry::vehicle_b_table_find>(ctx, u32{entry::vehicle_b_table}, 999u, 1u), 0u);
}

TEST_F(VehicleBServices, AnEmptyPoolSendsNothingAndTheWalkStillEnds) {
    vehicle(0, 5001), vehicle(1, 5003);
    std::vector<u32> taken;  // every record of the pool in use elsewhere
    while (const u32 m = gcall<entry::netmsg_acquire>(ctx, 1u, 0u, 0u, 0u)) taken.push_back(m);
    gcall<entry::broadcast_msg_8001>(ctx);
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(walks(), 0u);
    EXPECT_EQ(count(), 2u);
    for (u32 m : taken) gcall<entry::netmsg_release>(ctx, m);
    EXPECT_EQ(net_messages_out(), 0u);
}

// The file's statics derive two floats from the file's constant at start: its multiples by 47
// and by (255, 80, 108, 179).
TEST_F(VehicleBServices, TheFileStaticsFollowTheFilesConstant) {
    struct File {
        void (*ctor)(CpuContext&);
        void (*dtor)(CpuContext&);
        const GuestVar<float>* c;
        const GuestVar<float>* k47;
        u32 vector;
    };
    const File files[] = {
        {[](CpuContext& c) { gcall<entry::vehicle_b_file_init_ctor>(c); },
         [](CpuContext& c) { gcall<entry::vehicle_b_file_init_dtor>(c); }, &entry::vehicle_b_file_scale,
         &entry::vehicle_b_file_47, entry::vehicle_b_file_vector},
        {[](CpuContext& c) { gcall<entry::vehicle_b_companion_register_ctor>(c); },
         [](CpuContext& c) { gcall<entry::vehicle_b_companion_register_dtor>(c); }, &entry::vehicle_b_companion_file_scale,
         &entry::vehicle_b_companion_file_47, entry::vehicle_b_companion_file_vector},
    };
    // The image's class descriptors these statics hand over, at their stand-in places.
    image_data_stand_in(entry::vehicle_b_type_descriptor);
    image_data_stand_in(entry::vehicle_b_companion_type_descriptor);
    for (const File& f : files) {
        f.ctor(ctx);
        const float k = f.c->get();
        EXPECT_FLOAT_EQ(k, 1.0f / 255.0f);
        EXPECT_EQ(f.k47->get(), 47.0f * k);
        const float want[4] = {255.0f * k, 80.0f * k, 108.0f * k, 179.0f * k};
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(f.vector + 4 * i), want[i]) << i;
        f.dtor(ctx);
        // Where the image has not given the constant, the statics go on and the two wait.
        guest_constant_mark_unknown(*f.c);
        EXPECT_EQ(fatal_message_of([&] { f.ctor(ctx); }), "");
        EXPECT_EQ(rd32(f.k47->addr), GUEST_UNKNOWN_WORD);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(f.vector + 4 * i), GUEST_UNKNOWN_WORD) << i;
        f.dtor(ctx);
    }
}

}  // namespace
}  // namespace entities_vehicle_b_vehicle_b_services_unit_test
