// The ground vehicle's administration commands through the real message pool and delivery (each
// vehicle's class taking the message in its handler, one of them destroyed by its own), and its
// post-update's hold on the views of its controller while the steerable base's step runs.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/flow/catalogue/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/render/render_context.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace entities_ground_vehicle_ground_admin_unit_test {
namespace {

constexpr u32 S = 0x09380000u;
constexpr u32 VT = S + 0x100, ROOT_VT = S + 0x300, FN = S + 0x400, CTRL = S + 0x600, CTRL_VT = S + 0x800;
constexpr u32 OBJECTS = S + 0x1000;
// Vehicles lie OBJECT_BYTES apart, 0x40 beyond the object's own size, so neighbours never overlap.
// ROOT_AT is the distance from a vehicle to its replicated root, which has its own table pointer
// and holds the id.
constexpr u32 ROOT_AT = gveh::REPLICATED_AT, OBJECT_BYTES = gveh::size + 0x40;
constexpr u32 HANDLER = FN, CONTROLLER = FN + 0x10, BYPASS = FN + 0x20;
constexpr u32 DESTROYED = 6002;
constexpr u32 CONTROLLER_ID = 4242, CTRL_ROOT_AT = 0x40;
constexpr u32 DEF_KIND = 0xCC9870F0u, DEF_OWNS_VIEW = 0x100, DEF_PLAIN = 0x200;

// A copy of one delivered message. The payload is copied word by word, so the checks don't depend
// on the message record after delivery.
struct Sent {
    u32 route, id, kind;
    std::vector<u32> payload;
};
std::vector<Sent> g_sent;
std::vector<u32> g_viewers_in_base;  // view 0's and view 1's viewer while the base step runs

class GroundAdmin : public GuestFixture {
protected:
    // The order matters: the first fill clears the whole block of tables and the controller, so
    // every table word must be written after it. The fill ends where OBJECTS begins, which is why
    // vehicle() clears each object itself.
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_sent.clear();
        g_viewers_in_base.clear();
        guest_fill(S, 0, 0x1000);
        net_message_pool_open(4);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        // The tables, as their files' statics make them.
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        entry::ground_admin_hit.set(3.5f);  // the image's constants
        entry::ground_admin_damage_factor.set(0.25f);
        // The vehicles' class methods that these steps call (not built here).
        put_word(VT - 16, ROOT_AT);
        put_word(ROOT_VT + VT_HANDLE_MESSAGE.bytes, HANDLER);
        // The message arrives at the root's table, so a0 is the root's address and not the
        // vehicle's.
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a1(), p = get(m, netmsg::payload);
            Sent s{get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::kind), {}};
            // The size is in bytes, so a 32-byte payload gives eight words.
            for (u32 i = 0; i < get(m, netmsg::size) / 4; ++i) s.payload.push_back(rd32(p + 4 * i));
            g_sent.push_back(s);
            // Takes the vehicle out of its table from inside its own message, while the command is
            // still walking that table. ROOT_AT is subtracted because the table files the
            // vehicle's start, not its root.
            if (s.route == DESTROYED) id_table_remove(c, entry::ground_vehicle_table, c.a0() - ROOT_AT, Flavour::id_vbase);
            c.v0() = 1;
        });
        put_word(VT + controllable::vslot::controller_id.bytes, CONTROLLER);
        register_double(CONTROLLER, [](CpuContext& c, u32) { c.v0() = CONTROLLER_ID; });
        put_word(VT + controllable::vslot::post_update_bypass.bytes, BYPASS);
        register_double(BYPASS, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 2; ++i) g_viewers_in_base.push_back(get(render_ctx_record(i), rctx::viewer_id));
            c.v0() = 1;  // the base step goes no further
        });
    }
    // Builds vehicle i from zeroed memory, so a field not set here reads as 0. With the defaults
    // it has turret mode 0 and no full health.
    u32 vehicle(u32 i, u32 id, u32 turret_mode = 0, float full = 0.0f) {
        const u32 v = OBJECTS + OBJECT_BYTES * i;
        guest_fill(v, 0, OBJECT_BYTES);
        put_word(v, VT);
        put_word(v + ROOT_AT, ROOT_VT);
        set(v + ROOT_AT, oroot::id, id);
        set(v, gveh::turret_mode, turret_mode);
        set(v, world_obj::max_health, full);
        id_table_insert(ctx, entry::ground_vehicle_table, v, Flavour::id_vbase);
        // This table files the root's address, while the ground vehicle table above files the
        // vehicle's own.
        id_table_insert(ctx, entry::game_objects_by_id, v + ROOT_AT, Flavour::game);
        return v;
    }
    static u32 walks() { return get(u32{entry::ground_vehicle_table}, idtab::walks); }
    static u32 count() { return get(u32{entry::ground_vehicle_table}, idtab::count); }
    // Sorted, so the tests don't depend on the order in which the table is walked.
    static std::vector<u32> routes() {
        std::vector<u32> r;
        for (const Sent& s : g_sent) r.push_back(s.route);
        std::sort(r.begin(), r.end());
        return r;
    }
};

// The removal made by the middle vehicle's handler must neither cut the walk short nor leave its
// node behind: three messages arrive, then two vehicles remain listed.
TEST_F(GroundAdmin, EveryGroundVehicleTakesAHitFromItselfAndADestroyedOneGoesAfterTheWalk) {
    gcall<entry::ground_vehicles_hit_all>(ctx);
    EXPECT_TRUE(g_sent.empty()) << "an empty table: nothing sent";
    EXPECT_EQ(walks(), 0u);
    vehicle(0, 6001), vehicle(1, DESTROYED), vehicle(2, 6003);
    gcall<entry::ground_vehicles_hit_all>(ctx);
    EXPECT_EQ(routes(), (std::vector<u32>{6001, DESTROYED, 6003})) << "each once, the destroyed one too";
    for (const Sent& s : g_sent) {
        EXPECT_EQ(s.kind, 0x8001u);
        EXPECT_EQ(s.id, s.route) << "sent by the vehicle itself";
        // The second word is the vehicle's own id, the third is what the controller double
        // returns, and the fourth is the hit constant as raw float bits.
        EXPECT_EQ(s.payload, (std::vector<u32>{0, s.route, CONTROLLER_ID, f2u(3.5f), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}));
    }
    EXPECT_EQ(walks(), 0u);
    EXPECT_EQ(count(), 2u) << "its node went when the walk ended";
    EXPECT_EQ(net_messages_out(), 0u);
}

// Four vehicles with modes 0 to 3 show where the limit lies: modes 2 and 3 are hit, 0 and 1 are
// not.
TEST_F(GroundAdmin, OnlyVehiclesWithTheSecondTurretPartTakeDamageScaledByTheirFullHealth) {
    vehicle(0, 6010, 0, 100.0f), vehicle(1, 6011, 1, 100.0f), vehicle(2, 6012, 2, 100.0f);
    vehicle(3, DESTROYED, 3, 40.0f);
    gcall<entry::turret_vehicles_damage_all>(ctx);
    EXPECT_EQ(routes(), (std::vector<u32>{DESTROYED, 6012})) << "modes 0 and 1 are passed over";
    for (const Sent& s : g_sent) {
        EXPECT_EQ(s.kind, 0x8081u);
        EXPECT_EQ(s.id, s.route);
        const float full = s.route == DESTROYED ? 40.0f : 100.0f;
        // The damage is the factor times the full health: 0.25 * 100 = 25 for vehicle 6012 and
        // 0.25 * 40 = 10 for the destroyed one.
        EXPECT_EQ(s.payload, (std::vector<u32>{s.route, 999, f2u(0.25f * full)}));
    }
    EXPECT_EQ(walks(), 0u);
    // Only the vehicle that removed itself is gone; the two passed over stay listed.
    EXPECT_EQ(count(), 3u);
}

// Adds what the post-update looks up: two vehicle classes that differ only in one boolean
// property, and the controller's object under the id that the CONTROLLER double returns.
class GroundViewOwner : public GroundAdmin {
protected:
    void SetUp() override {
        GroundAdmin::SetUp();
        flow_registry::RegistryFile r;
        r.start(1).type(DEF_KIND, 2);
        r.entry(DEF_OWNS_VIEW, 1).bool_prop(0x8ea4bfadu, true);
        r.entry(DEF_PLAIN, 1).bool_prop(0x8ea4bfadu, false);
        flow_registry::load(ctx, r);
        // The controlling player's object, filed by id with its root 16 words in.
        put_word(CTRL, CTRL_VT);
        // The shared flavour's offset to the root sits 12 bytes before the table, where the
        // vehicles' table has it 16 bytes before.
        put_word(CTRL_VT - 12, CTRL_ROOT_AT);
        set(CTRL + CTRL_ROOT_AT, oroot::id, CONTROLLER_ID);
        id_table_insert(ctx, entry::global_id_table, CTRL, Flavour::shared);
    }
    // Two views (or `views`) naming viewers 11 and 22, view 0 current.
    static void views(u32 n, u32 viewer0 = 11) {
        entry::view_count.set(n);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(0), rctx::viewer_id, viewer0);
        set(render_ctx_record(1), rctx::viewer_id, 22u);
    }
    // Every call rebuilds the same vehicle 6100 in place, so no state carries over from the case
    // before.
    u32 steered(u32 flags, u32 def, u32 slot) {
        const u32 v = vehicle(0, 6100);
        set(v + ROOT_AT, oroot::ref_category, DEF_KIND);
        set(v + ROOT_AT, oroot::ref_name, def);
        set(v, controllable::control_flags, flags);
        set(CTRL, lpc::slot, slot);
        return v;
    }
    static std::vector<u32> viewers() {
        return {get(render_ctx_record(0), rctx::viewer_id), get(render_ctx_record(1), rctx::viewer_id)};
    }
};

TEST_F(GroundViewOwner, TheControllersViewNamesTheVehicleOnlyForTheBaseStep) {
    using controllable::LOCAL_CONTROL;
    using controllable::PLAYER_CONTROLLER;
    // in_base is what the two views name during the base step, and index_after is the current
    // view's index once the update returns.
    struct Case {
        const char* what;
        u32 flags, def, slot, views;
        std::vector<u32> in_base;
        u32 index_after;
    };
    const Case cases[] = {
        {"remote, with the flag", PLAYER_CONTROLLER, DEF_OWNS_VIEW, 0, 2, {11, 22}, 0},
        {"player 1 with one view", LOCAL_CONTROL, DEF_OWNS_VIEW, 1, 1, {11, 22}, 0},
        {"player 0 of two views", LOCAL_CONTROL, DEF_OWNS_VIEW, 0, 2, {6100, 22}, 0},
        {"player 1 of two views", LOCAL_CONTROL, DEF_OWNS_VIEW, 1, 2, {11, 6100}, 1},
        {"no flag", LOCAL_CONTROL, DEF_PLAIN, 0, 2, {11, 22}, 0},
    };
    // A view is taken over only with local control, the class property set and a slot below the
    // view count. Slot 1 with one view therefore changes nothing, while slot 1 with two views puts
    // 6100 in the second view and leaves the index at 1.
    for (const Case& c : cases) {
        g_viewers_in_base.clear();
        views(c.views);
        const u32 v = steered(c.flags, c.def, c.slot);
        gcall<entry::vehicle_entity_post_update>(ctx, v);
        EXPECT_EQ(g_viewers_in_base, c.in_base) << c.what;
        EXPECT_EQ(viewers(), (std::vector<u32>{11, 22})) << c.what << ": every view names its own viewer again";
        EXPECT_EQ(entry::view_index.get(), c.index_after) << c.what;
    }
    // A view that named nobody keeps the vehicle.
    views(2, 0);
    // View 0 starts with viewer 0, so there is no earlier viewer to put back and 6100 stays after
    // the update.
    gcall<entry::vehicle_entity_post_update>(ctx, steered(LOCAL_CONTROL, DEF_OWNS_VIEW, 0));
    EXPECT_EQ(viewers(), (std::vector<u32>{6100, 22}));
}

}  // namespace
}  // namespace entities_ground_vehicle_ground_admin_unit_test
