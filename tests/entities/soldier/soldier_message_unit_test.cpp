// The soldier's message handler on the real state appliers, component holder,
// vehicle and flyer tables, class registry and network layer: the state that
// kills, the first state's heading, the local correction, the vehicle left
// behind, the target list, the item messages, short payloads, and the loadout
// announcement.
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/idlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace soldier_message_unit_test {
namespace {
using namespace soldier_action_test;

constexpr u32 M = 0x095B0000u;
constexpr u32 MSG = M, PAY = M + 0x100, ROT = M + 0x400, COMP = M + 0x500, CVT = M + 0x600;
constexpr u32 VEH = M + 0x1000, VVT = M + 0x1800, ITEMS = M + 0x2000, ITEM = M + 0x2200, ITEM2 = M + 0x2600;
constexpr u32 HEAR = M + 0x3000, HEAR_T = M + 0x3040, NODES = M + 0x3100, MVT = M + 0x3200;
constexpr u32 FNM = FN + 0x400;  // the test's methods, 16 bytes apart
constexpr u32 DEATH = 0x86205043u, VEHICLE_ID = 4321;
constexpr u32 STATE_BYTES = 244, FULL_BYTES = 272;
constexpr u32 DEFINITION_TYPE = 0xD0CDC21Cu, PRIMARY_PROP = 0xED3D0E02u;  // the item definitions and their primary flag

std::vector<std::string> g_log;
u32 g_target = 999, g_clip = 0;
float g_health_after = 100.0f;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%X", v);
    return b;
}
void nothing(CpuContext& c, u32) { c.v0() = 0; }

class SoldierMessageTest : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        wobj_slots::give();
        g_log.clear();
        g_target = 999;
        g_clip = 0;
        g_health_after = 100.0f;
        guest_fill(M, 0, 0x3400);
        for (u32 n = 0; n < 0x300; n += 4)
            if (rd32(SVT + n) == 0) put_word(SVT + n, FNM);
        register_double(FNM, nothing);
        slot(12_vb, FNM + 0x10, [](CpuContext& c, u32) { c.v0() = 1; });  // the soldier takes state
        slot(controllable::vslot::rotation, FNM + 0x20, [](CpuContext& c, u32) { c.v0() = ROT; });
        slot(controllable::vslot::target_id, FNM + 0x30, [](CpuContext& c, u32) { c.v0() = g_target; });
        slot(controllable::vslot::set_target, FNM + 0x40,
             [](CpuContext& c, u32) { g_log.push_back("target " + std::to_string(c.a1())); });
        slot(232_vb, FNM + 0x50, [](CpuContext&, u32) { g_log.push_back("left behind"); });
        slot(332_vb, FNM + 0x60, [](CpuContext& c, u32) { c.v0() = g_clip; });
        slot(500_vb, FNM + 0x70, [](CpuContext& c, u32) { g_log.push_back("force " + std::to_string(c.a1())); });
        slot(468_vb, FNM + 0x80, [](CpuContext& c, u32) { c.v0() = g_item; });
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, (i % 4 == 0) ? 1.0f : 0.0f);

        // The state records run the real controllable part: its world-object part takes the
        // record's pose part (so the record's health becomes the soldier's), the full form asks
        // the controller (+56) and the light one hands over word 144 (+492).
        slot(16_vb, FNM + 0x200, [](CpuContext& c, u32) { c.v0() = 1; });
        // The soldier's model part, whose class methods (the level's change notices) do nothing.
        for (u32 n = 0; n < 0x100; n += 4) put_word(MVT + n, FNM);
        put_word(SOL + soldier::MODEL_AT, MVT);
        slot(56_vb, FNM + 0x210, [](CpuContext& c, u32) {
            g_log.push_back("state");
            c.v0() = 0;
        });
        slot(492_vb, FNM + 0x220, [](CpuContext&, u32) { g_log.push_back("correction"); });
        // The light form hands the health to the class (+52), which keeps it as the soldier's.
        slot(52_vb, FNM + 0x230, [](CpuContext& c, u32) { set(SOL, soldier::health, c.getf(12)); });
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);

        // The death component, filed in the soldier's holder: its entry check logs
        // the request.
        gcall<entry::component_holder_init>(ctx, SET, SOL);
        set(COMP, action_comp::vtable, CVT);
        set(COMP, action_comp::id, DEATH);
        for (u32 n = 0; n < 0x80; n += 4) put_word(CVT + n, FNM);
        put_word(CVT + action_comp::vslot::may_enter.bytes, FNM + 0x90);
        register_double(FNM + 0x90, [](CpuContext& c, u32) {
            const u32 r = c.a1();
            g_log.push_back("death " + std::to_string(rd32(r + 20)) + " " + std::to_string(rdf(r + 24)) + " " +
                            std::to_string(rd8(r + 44)));
            c.v0() = 1;
        });
        gcall<entry::component_register_by_id>(ctx, SET, COMP);
        entry::soldier_death_delay.set(1.5f);
        gcall<entry::carried_items_init>(ctx, ITEMS, SOL);
        set(SOL, soldier::carried_items, ITEMS);
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    u32 send(u16 kind, u32 size, u32 payload = PAY) {
        wrf(PAY + 28, g_health_after);  // the pose part's health
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size == 0 ? 0u : payload);
        set(MSG, netmsg::route, SOLDIER_ID);
        return gcall<entry::soldier_handle_message>(ctx, SOL, MSG);
    }
    static void flags(u32 f) { set(SOL, controllable::control_flags, f); }
    // A vehicle of `type` whose rider is the soldier, in the vehicle table.
    void vehicle(u16 type) {
        put_word(VVT - 16, 1200);
        set(VEH, world_obj::vtable, VVT);
        set(VEH + 1200, oroot::vtable, VVT + 0x100);
        set(VEH + 1200, oroot::id, VEHICLE_ID);
        set(VEH + 1200, oroot::type_id, type);
        set(VEH + 1200, oroot::ref_name, 0x1357u);
        wr32(VEH + 784, SOLDIER_ID);
        id_table_insert(ctx, entry::vehicle_state_table, VEH, Flavour::id_vbase);
    }
};

TEST_F(SoldierMessageTest, AStateThatKillsAsksForTheDeathComponentOnce) {
    EXPECT_EQ(gcall<entry::soldier_handle_message>(ctx, SOL, 0u), 1u) << "no message";
    g_health_after = 0.0f;
    EXPECT_EQ(send(108, STATE_BYTES), 1u);
    EXPECT_EQ(log(), "state; death 999 1.500000 1") << "the first state: death with its delay";
    EXPECT_EQ(get(SET, compholder::current), COMP);
    EXPECT_NE(get(SOL, controllable::control_flags) & controllable::NET_STATE_READY, 0u);
    EXPECT_EQ(rdf(SOL + soldier::aim_matrix), 1.0f) << "the first state copies the rotation";
    set(SET, compholder::current, 0u);
    EXPECT_EQ(send(108, STATE_BYTES), 1u);
    EXPECT_EQ(log(), "state") << "dead before the message: nothing asked";

    // Alive, then killed by a later state: the plain request.
    set(SOL, soldier::health, 10.0f);
    EXPECT_EQ(send(108, STATE_BYTES), 1u);
    EXPECT_EQ(log(), "state; death 999 0.000000 0");
    EXPECT_EQ(send(108, STATE_BYTES - 1), 1u);
    EXPECT_EQ(log(), "") << "a short state record is no record";
}

TEST_F(SoldierMessageTest, ALocalSoldierWithItsStateTakesCorrectionsAndKeepsItsAim) {
    flags(controllable::LOCAL_CONTROL | controllable::NET_STATE_READY);
    wrf(SOL + soldier::aim_matrix, 7.0f);
    EXPECT_EQ(send(108, STATE_BYTES), 1u);
    EXPECT_EQ(log(), "correction");
    EXPECT_EQ(rdf(SOL + soldier::aim_matrix), 7.0f);
    flags(controllable::LOCAL_CONTROL);  // local, but the first state is still to
                                         // come
    EXPECT_EQ(send(108, STATE_BYTES), 1u);
    EXPECT_EQ(log(), "state");
    EXPECT_EQ(rdf(SOL + soldier::aim_matrix), 1.0f);
}

TEST_F(SoldierMessageTest, TheFullStateAlsoHandsTheKitToTheRecord) {
    wr32(PAY + 244, 0xAB);
    // The kit's one key names a registered definition of a secondary item.
    flow_registry::RegistryFile f;
    f.start(1).type(DEFINITION_TYPE, 1).entry(0xAB, 1).bool_prop(PRIMARY_PROP, false);
    flow_registry::load(ctx, f);
    EXPECT_EQ(send(109, FULL_BYTES - 1), 1u);
    EXPECT_EQ(log(), "state") << "the state alone: the kit lies past a shorter payload";
    EXPECT_EQ(get(ITEMS, citems::secondary_count), 0u);
    EXPECT_EQ(send(109, FULL_BYTES), 1u);
    EXPECT_EQ(log(), "state; force 0");
    ASSERT_EQ(get(ITEMS, citems::secondary_count), 1u) << "the one key given";
    EXPECT_EQ(get(citems::secondary_at(ITEMS, 0), weapon::definition_key), 0xABu);
    EXPECT_EQ(rd32(SOL + 200), 4u) << "announced";
}

TEST_F(SoldierMessageTest, AVehicleLeftBehindByKind) {
    // Sent without a payload, the base handler takes the kind and does nothing:
    // only the soldier's own path calls the method.
    EXPECT_EQ(send(0x80A9, 0), 1u);
    EXPECT_EQ(log(), "") << "no vehicle: the base handler";
    vehicle(0x801E);
    EXPECT_EQ(send(0x80A9, 0), 1u);
    EXPECT_EQ(log(), "left behind") << "a ground vehicle";
    set(VEH + 1200, oroot::type_id, 0x8004);
    EXPECT_EQ(send(0x80A9, 0), 1u);
    EXPECT_EQ(log(), "") << "a starfighter gone from the flyer table";
    id_table_init(ctx, entry::flyer_table, 3);
    id_table_insert(ctx, entry::flyer_table, VEH, Flavour::id_vbase);
    EXPECT_EQ(send(0x80A9, 0), 1u);
    EXPECT_EQ(log(), "left behind") << "a starfighter of no particular kind";
    flow_registry::RegistryFile f;
    f.start(1).type(0x05D04860u, 1).entry(0x1357u, 1).ref_prop(0xA25F3BB9u, 0xF7E33987u, 0);
    flow_registry::load(ctx, f);
    EXPECT_EQ(send(0x80A9, 0), 1u);
    EXPECT_EQ(log(), "") << "the kind that stays goes to the base handler";
}

TEST_F(SoldierMessageTest, BoardingNeedsAnOpenVehicleAndALivingSoldier) {
    vehicle(0x801E);
    wr32(PAY, VEHICLE_ID);
    wr32(VEH + 1164, 1);
    set(SOL, soldier::seat, 3u);
    send(142, 4);
    EXPECT_EQ(get(SOL, soldier::seat), 0u) << "closed";
    wr32(VEH + 1164, 0);
    set(SOL, soldier::health, 0.0f);
    send(142, 4);
    EXPECT_EQ(get(SOL, soldier::seat), 0u) << "dead";
}

TEST_F(SoldierMessageTest, TheTargetListAndItsSwitch) {
    const u32 list = SOL + controllable::target_history;
    idlist_init(list);
    for (u32 i = 0; i < 2; ++i) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, idlist_node::size);
        set(n, idlist_node::value, 5u + i);
        set(n, idlist_node::next, get(list, idlist::head));
        set(n, idlist_node::prev, 0u);
        if (get(list, idlist::head) != 0)
            set(get(list, idlist::head), idlist_node::prev, n);
        else
            set(list, idlist::tail, n);
        set(list, idlist::head, n);
    }
    wr32(PAY, 42);
    g_target = 5;
    set(SOL, soldier::state_flags, soldier::IGNORE_805F);
    EXPECT_EQ(send(0x805F, 4), 1u);
    EXPECT_EQ(log(), "") << "ignored while the bit is set";
    set(SOL, soldier::state_flags, 0u);
    EXPECT_EQ(send(0x805F, 3), 1u);
    EXPECT_EQ(log(), "") << "short";
    EXPECT_EQ(send(0x805F, 4), 1u);
    EXPECT_EQ(log(), "target 42");
    EXPECT_EQ(get(get(list, idlist::head), idlist_node::value), 6u);
    EXPECT_EQ(get(get(list, idlist::head), idlist_node::next), 0u) << "the current target's node went";
}

TEST_F(SoldierMessageTest, ItemMessagesReadOnlyWhatTheirPayloadHolds) {
    wr32(ITEMS, ITEM);
    wr32(ITEMS + 48, ITEM2);
    set(ITEMS, citems::primary_count, u8{1});
    set(ITEMS, citems::secondary_count, u8{1});
    set(ITEM, weapon::kind, 0x55u);  // the kind the step message names
    // The primary item is a real weapon the soldier carries, still cooling down: a use request
    // marks it held and goes no further ("step" below).
    set(ITEM, weapon::carrier, SOL);
    set(ITEM, weapon::interval, 1.0f);
    set(ITEM, weapon::cooldown, 1.0f);
    const auto stepped = [] {
        if ((get(ITEM, weapon::flags) & weapon::USE_HELD) == 0) return std::string();
        set(ITEM, weapon::flags, get(ITEM, weapon::flags) & ~weapon::USE_HELD);
        return "step " + hex(ITEM);
    };
    struct Case {
        u16 kind;
        u32 size;
        u32 w0, w1;
        const char* log;
        u32 count;  // ITEM's +372 after it
        float f376, f380;
    };
    const Case cases[] = {
        {0x807E, 2, 0x0300, 0, "", 3, 0, 0},  // primary: +372 up by byte 1
        {0x807E, 1, 0x0300, 0, "", 3, 0, 0},  // short
        {0x807F, 8, 0, f2u(2.5f), "", 3, 0, 2.5f},
        {0x8083, 8, 0, f2u(1.5f), "", 3, 1.5f, 2.5f},
        {0x8083, 7, 0, f2u(9.0f), "", 3, 1.5f, 2.5f},  // short
        {0x805E, 4, 0x55, 0, "step 95B2200", 3, 1.5f, 2.5f},
        {0x805E, 3, 0x55, 0, "", 3, 1.5f, 2.5f},
    };
    for (const Case& k : cases) {
        wr32(PAY, k.w0);
        wr32(PAY + 4, k.w1);
        EXPECT_EQ(send(k.kind, k.size), 1u) << hex(k.kind);
        EXPECT_EQ(log() + stepped(), k.log) << hex(k.kind) << " " << k.size;
        EXPECT_EQ(rd32(ITEM + 372), k.count) << hex(k.kind) << " " << k.size;
        EXPECT_EQ(rdf(ITEM + 376), k.f376);
        EXPECT_EQ(rdf(ITEM + 380), k.f380);
    }
    wr32(PAY, 1);  // the secondary item
    wrf(PAY + 4, 4.0f);
    send(0x807F, 8);
    EXPECT_EQ(rdf(ITEM2 + 380), 4.0f);

    g_item = ITEM;
    wr32(PAY, 9);
    wrf(PAY + 4, 0.5f);
    flags(controllable::LOCAL_CONTROL);
    wr32(ITEM + 424, 999u);
    send(0x80A2, 8);
    EXPECT_EQ(rd32(ITEM + 424), 999u) << "a local soldier aims itself";
    flags(0);
    send(0x80A2, 4);
    EXPECT_EQ(rd32(ITEM + 424), 999u) << "short";
    send(0x80A2, 8);
    EXPECT_EQ(rd32(ITEM + 424), 9u) << "the item keeps the aim result";
    EXPECT_EQ(rdf(ITEM + 428), 0.5f);
    EXPECT_EQ(rd32(ITEM + 524) & 0x2u, 0x2u) << "fresh";
    EXPECT_EQ(log(), "");
}

// The held item's sound plays, through the real sound starter, at the item's carrier pose: the
// soldier carries it and has no model, so that is the soldier's position.
TEST_F(SoldierMessageTest, TheHeldItemsSoundPlaysAtItsCarrierPose) {
    constexpr u32 AT = M + 0x3380, BANK = M + 0x3400, DEFS = M + 0x3480;
    slot(472_vb, FNM + 0x240, [](CpuContext& c, u32) { c.v0() = g_item; });
    slot(controllable::vslot::position, FNM + 0x250, [](CpuContext& c, u32) { c.v0() = AT; });
    vec3_put(AT, Vec3{4.0f, 5.0f, 6.0f});
    played_sounds::start(ctx, BANK, DEFS, {0x66u, 0x67u});
    image_table_put(entry::weapon_voice_reserve_local.addr, {6u, 3u});
    set(ITEM, weapon::carrier, SOL);
    set(ITEM2, weapon::carrier, SOL);
    wr32(ITEM + 204, 0x66);
    wr32(ITEM2 + 204, 0x67);
    for (const u32 item : {ITEM, ITEM2}) {
        SCOPED_TRACE(hex(item));
        g_item = item;
        EXPECT_EQ(send(0x808D, 0), 1u);
        const auto played = played_sounds::take(ctx);
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].id, rd32(item + 204)) << "the held item's sound";
        EXPECT_TRUE(played[0].placed);
        EXPECT_EQ((std::vector<float>{played[0].at.x, played[0].at.y, played[0].at.z}),
                  (std::vector<float>{4.0f, 5.0f, 6.0f}));
        EXPECT_EQ(played[0].volume, entry::soldier_item_sound_level.get());
    }
    g_item = 0;
    EXPECT_EQ(send(0x808D, 0), 1u);
    EXPECT_TRUE(played_sounds::take(ctx).empty()) << "no held item";
}

TEST_F(SoldierMessageTest, TheLoadoutTellsTheAbsorbersObjectWithCleanBytes) {
    net_message_pool_open(4);
    entry::net_is_host.set(1);
    entry::net_host_handler.set(1);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    static std::vector<u32> heard;
    heard.clear();
    put_word(HEAR_T + 0x0C, FNM + 0xA0);
    register_double(FNM + 0xA0, [](CpuContext& c, u32) {
        const u32 m = c.a1();
        heard = {get(m, netmsg::kind), get(m, netmsg::id), get(m, netmsg::size), rd32(get(m, netmsg::payload)),
                 rd32(get(m, netmsg::payload) + 4)};
    });
    set(HEAR, oroot::vtable, HEAR_T);
    set(HEAR, oroot::id, SOLDIER_ID);
    id_table_insert(ctx, entry::game_objects_by_id, HEAR, Flavour::game);
    id_table_init(ctx, entry::net_replicated_objects, 3);
    id_table_init(ctx, entry::entity_id_table, 3);
    // A pooled payload that held other bytes before.
    const u32 old = gcall<entry::netmsg_acquire>(ctx, 1u, 8u, 0u, 0u);
    guest_fill(get(old, netmsg::payload), 0xEE, 8);
    gcall<entry::netmsg_release>(ctx, old);

    const u32 target = M + 0x3300;
    wr8(target, 1);
    wr32(SOL + 56, target);
    // Six registered definitions of secondary items; the shield's definition is not registered.
    flow_registry::RegistryFile kit;
    kit.start(1).type(DEFINITION_TYPE, 6);
    for (u32 i = 0; i < 6; ++i) kit.entry(0x10 + i, 1).bool_prop(PRIMARY_PROP, false);
    flow_registry::load(ctx, kit);
    for (u32 i = 0; i < 6; ++i) wr32(PAY + 4 * i, 0x10 + i);
    EXPECT_EQ(send(0x804E, 23), 1u);
    EXPECT_EQ(log(), "") << "six keys or none";
    EXPECT_EQ(get(ITEMS, citems::secondary_count), 0u);
    EXPECT_EQ(send(0x804E, 24), 1u);
    EXPECT_EQ(log(), "force 0");
    ASSERT_EQ(get(ITEMS, citems::secondary_count), 6u) << "the six keys, in their order";
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(get(citems::secondary_at(ITEMS, i), weapon::definition_key), 0x10 + i) << i;
    ASSERT_EQ(heard.size(), 5u) << "the record lacks the shield: the absorbers' object is told";
    EXPECT_EQ(heard[0], 0x8084u);
    EXPECT_EQ(heard[1], SOLDIER_ID);
    EXPECT_EQ(heard[2], 8u);
    EXPECT_EQ(heard[3], 0u);
    EXPECT_EQ(heard[4], 0x0100u) << "bytes 6 and 7 are cleared";

    // A kit whose shield definition is registered: the record then carries the shield, and the
    // absorbers' object is not told.
    constexpr u32 SHIELD = 0x8A658294u;
    flow_registry::RegistryFile f;
    f.start(1).type(DEFINITION_TYPE, 1).entry(SHIELD, 1).bool_prop(PRIMARY_PROP, false);
    flow_registry::load(ctx, f);
    heard.clear();
    for (u32 i = 0; i < 6; ++i) wr32(PAY + 4 * i, i == 2 ? SHIELD : 0u);
    EXPECT_EQ(send(0x804E, 24), 1u);
    EXPECT_EQ(log(), "force 0");
    ASSERT_EQ(get(ITEMS, citems::secondary_count), 1u);
    EXPECT_EQ(get(citems::secondary_at(ITEMS, 0), weapon::definition_key), SHIELD);
    EXPECT_TRUE(heard.empty()) << "the shield is carried";
}
}  // namespace
}  // namespace soldier_message_unit_test
