// The pickup visual (type 0x8015, registry B): its creation through the registry record (whole
// and cut-short state records), its class properties, the search for a soldier its kind can
// serve and the claim for it (range, eligibility, the walk's counter), the supply of ammunition
// or reserve, the collection's announcement (short ones, the kind's own visuals or the ones the
// flags choose, no collector, the skipped world step) and the fade.
#include <bit>
#include <cmath>
#include <limits>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/pickups/entries.h"
#include "game/replicated/pickups/pickup_visual.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/replicated_physics/pickups/pickup.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/replicated_physics/items/item_visual_class_fixture.h"
#include "tests/support/played_sounds.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace pickup_visual_unit_test {
namespace {
using namespace pvis;

constexpr u32 S = 0x09D00000u;
// The visual's tables (own, model object, root, placement part), the soldiers' and their roots',
// and a player object's.
constexpr u32 WT = S + 0x1000, MT = S + 0x1200, RT = S + 0x1400, PT = S + 0x1600, ST = S + 0x1800, SRT = S + 0x1C00, PLT = S + 0x1E00;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ZERO = FN + 0x10, M_ONE = FN + 0x20, M_REMOVE = FN + 0x30, M_SOLDIER_POS = FN + 0x40,
              M_RESERVE_MAX = FN + 0x50, M_RESERVE = FN + 0x60, M_PLAYER = FN + 0x70, M_EFFECT_POINT = FN + 0x80,
              M_ROTATION = FN + 0x90;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MSG = S + 0x2900, PAY = S + 0x2940, ITEMS = S + 0x2A00, PLAYER = S + 0x2C00;
constexpr u32 PLAYER_ROOT_AT = 0x40;
constexpr u32 SOLDIER_POS_AT = 0x4C0, SOLDIER_SIZE = 0x500;
static_assert(soldier::REPLICATED_AT + robj::size <= SOLDIER_POS_AT);
constexpr u32 VISUAL_ID = 900, DELIVERY = S + 0x6000;
// The soldiers' carried items (the record at ITEMS): one secondary item of 100 rounds that tops up
// for free, empty or full as a case needs.
constexpr u32 ITEM = S + 0xA000;
constexpr i32 ROUNDS = 100;
void room(bool empty) { set(ITEM, weapon::loaded, empty ? 0 : ROUNDS); }
constexpr u32 OWN_EFFECT = 0x111, OWN_SOUND = 0x222, OWN_PARAMS = 0x333;
// The default sound bank, which holds the collection sound.
constexpr u32 SOUND_BANK = S + 0xC000, SOUND_DEFS = S + 0xC100;
// The class properties the visual reads.
constexpr u32 P_RADIUS = 0x21B27CF9u, P_SCAN_DELAY = 0xE7D74CBFu, P_AMMO = 0xAB3AD22Eu, P_RESTORE = 0xFBF514BAu,
              P_EFFECT = 0xBFBAF153u, P_SOUND = 0x7C883E56u, P_PARAMS = 0x87339EE6u, P_FADE_TIME = 0x1F5E8B49u;

struct Sent {
    u32 kind, route, id;
    std::vector<u32> words;
};
std::vector<Sent> g_sent;
std::vector<std::string> g_log;
float g_reserve_max = 0.0f;
u32 g_player = OBJECT_ID_NONE;

class PickupVisualTest : public ItemVisualClassFixture {
protected:
    void SetUp() override {
        ItemVisualClassFixture::SetUp();
        g_sent.clear();
        g_log.clear();
        g_reserve_max = 0.0f;
        g_player = OBJECT_ID_NONE;
        guest_fill(ITEMS, 0, citems::size);
        guest_fill(ITEM, 0, weapon::size);
        wr32(ITEMS + citems::secondary_slots, ITEM);
        set(ITEMS, citems::secondary_count, u8{1});
        set(ITEM, weapon::magazine_size, ROUNDS);
        set(ITEM, weapon::flags, weapon::RELOAD_FREE);
        room(true);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::item_visual_statics_ctor>(ctx);
        gcall<entry::soldier_file_static_init_ctor>(ctx);   // the soldiers' table
        gcall<entry::player_replica_statics_ctor>(ctx);     // the players' objects' table
        gcall<entry::pickup_visual_statics_ctor>(ctx);
        net_message_pool_open(16);
        // A host whose messages to objects a hook records.
        entry::net_is_host.set(1);
        entry::net_host_handler.set(DELIVERY);
        image_word_put(entry::game_object_message_hook, DELIVERY);
        register_double(DELIVERY, [](CpuContext& c, u32) {
            const u32 m = c.a0(), p = get(m, netmsg::payload);
            Sent r{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), {}};
            for (u32 off = 0; p != 0 && off < get(m, netmsg::size); off += 4) r.words.push_back(rd32(p + off));
            g_sent.push_back(r);
            c.v0() = 1;
        });
        shared_parts_stand_in();
        played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {OWN_SOUND});
        // The visual's tables, as the test lays out its parts.
        class_tables_put({WT, MT, RT, PT, image_data_stand_in(entry::pickup_visual_ctable), image_data_stand_in(entry::pickup_visual_placed_ctable), image_data_stand_in(entry::pickup_visual_model_vtt),
                          MODEL_AT, ROOT_AT, PLACED_AT, SIZE},
                         M_ZERO, M_ONE);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::apply_msg2.bytes, M_REMOVE);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_REMOVE, [](CpuContext&, u32) { g_log.push_back("removed"); });
        // The soldiers: active, usable, steered here unless a test says otherwise; each stands at
        // its own point and answers its reserve from its reserve float.
        put_word(ST - 16, soldier::REPLICATED_AT);
        put_word(ST - 12, soldier::MODEL_AT);
        put_word(ST + controllable::vslot::usable.bytes, M_ONE);
        put_word(ST + controllable::vslot::position.bytes, M_SOLDIER_POS);
        put_word(ST + controllable::vslot::reserve_level.bytes, M_RESERVE);
        put_word(ST + controllable::vslot::reserve_max.bytes, M_RESERVE_MAX);
        put_word(ST + controllable::vslot::controller_id.bytes, M_PLAYER);
        wobj_slots::give();
        put_word(ST + wobj_slots::default_attach_key.bytes, M_EFFECT_POINT);
        put_word(SRT + VT_STILL_VALID.bytes, M_ONE);
        register_double(M_SOLDIER_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + SOLDIER_POS_AT; });
        register_double(M_RESERVE, [](CpuContext& c, u32) { c.setf(0, get(c.a0(), controllable::reserve)); });
        register_double(M_RESERVE_MAX, [](CpuContext& c, u32) { c.setf(0, g_reserve_max); });
        register_double(M_PLAYER, [](CpuContext& c, u32) { c.v0() = g_player; });
        register_double(M_EFFECT_POINT, [](CpuContext& c, u32) { g_log.push_back("effect point"); });
        // A player's object: its root 0x40 bytes in.
        put_word(PLT - 12, PLAYER_ROOT_AT);
        // The definitions: one kind with every property, one with a fade time of 0 alone, and
        // the visuals of the restoring kind.
        flow_registry::RegistryFile f;
        f.start(1).type(ivis::DEFINITION_CATEGORY, 3);
        f.entry(pickup::KIND_FORWARDED_A, 8)
            .float_prop(P_RADIUS, 3.0f)
            .float_prop(P_SCAN_DELAY, 0.25f)
            .float_prop(P_AMMO, 4.0f)
            .float_prop(P_RESTORE, 6.0f)
            .ref_prop(P_EFFECT, 0x444, 0)
            .ref_prop(P_SOUND, 0x555, 0)
            .ref_prop(P_PARAMS, 0x666, 0)
            .float_prop(P_FADE_TIME, 1.5f);
        f.entry(pickup::KIND_FORWARDED_B, 1).float_prop(P_FADE_TIME, 0.0f);
        f.entry(pickup::KIND_RESTORING, 2).ref_prop(P_EFFECT, 0x701, 0).ref_prop(P_SOUND, 0x702, 0);
        flow_registry::load(ctx, f);
        guest_fill(POS, 0, 12);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        entry::session_game_type.set(0);
        entry::pickup_visual_rounding.set(0.5f);
        entry::pickup_visual_scan_interval.set(7.0f);
        entry::pickup_visual_scan_delay.set(3.0f);
        entry::pickup_visual_radius_default.set(1.5f);
        entry::game_delta.set(1.0f);
    }
    void TearDown() override {
        gcall<entry::pickup_visual_statics_dtor>(ctx);
        gcall<entry::player_replica_statics_dtor>(ctx);
        gcall<entry::soldier_file_static_init_dtor>(ctx);
        gcall<entry::item_visual_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        ItemVisualClassFixture::TearDown();
    }
    // A state message of kind 108 whose record is `size` bytes long.
    // Whether both samples of the model's transform node stand at the record's position.
    bool placed_at_record(u32 obj) {
        const u32 node = get(obj + MODEL_AT, placed::node);
        if (node == 0) return false;
        for (const i32 i : {0, 1}) {
            const u32 sample = tnode::sample(node, i);
            if (rdf(sample + tsample::position) != 1.0f || rdf(sample + tsample::position + 8) != 3.0f) return false;
        }
        return true;
    }
    u32 state_message(u32 size = itemstate::size) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, itemstate::size);
        set(PAY, mostate::attach_id, (i32)OBJECT_ID_NONE);
        set(PAY, itemstate::owner, 55u);
        for (u32 i = 0; i < 3; ++i) wrf(PAY + mostate::position + 4 * i, 1.0f + (float)i);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    // The factory the registry-B record of type 0x8015 names, as the network layer reaches it
    // with the message's object id standing ready for the object it makes.
    u32 create_through_record(u32 m, u32 id = VISUAL_ID) {
        const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), u32{pickup::TYPE_ID});
        EXPECT_NE(rec, 0u);
        if (rec == 0) return 0;
        EXPECT_EQ(get(rec, typerec::descriptor), entry::pickup_visual_datum);
        entry::creating_object_id.set(id);
        const u32 root = gcall_addr(ctx, get(rec, typerec::b_message_create), m);
        entry::creating_object_id.set(OBJECT_ID_NONE);
        return root;
    }
    // A visual of the kind, with a radius of 2 and its own collection visuals.
    u32 visual(u32 kind) {
        const u32 root = create_through_record(state_message());
        EXPECT_NE(root, 0u);
        const u32 v = root - ROOT_AT;
        set(root, oroot::ref_name, kind);
        set(v, collect_radius, 2.0f);
        set(v, collect_radius_sq, 4.0f);
        set(v, collect_effect, OWN_EFFECT);
        set(v, collect_sound, OWN_SOUND);
        set(v, collect_params, OWN_PARAMS);
        g_log.clear();
        return v;
    }
    void drop(u32 v) { gcall<entry::pickup_visual_delete>(ctx, v); }
    u32 soldier(u32 id, float x, float health = 10.0f, float reserve = 0.0f) {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, SOLDIER_SIZE);
        guest_fill(s, 0, SOLDIER_SIZE);
        put_word(s, ST);
        set(s + soldier::REPLICATED_AT, oroot::vtable, SRT);
        set(s + soldier::REPLICATED_AT, oroot::id, id);
        set(s, soldier::health, health);
        set(s, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(s, controllable::reserve, reserve);
        set(s, soldier::carried_items, ITEMS);
        wrf(s + SOLDIER_POS_AT, x);
        id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
        return s;
    }
    u32 collected(u32 who, u32 flags, u32 size = 8) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{0x8090});
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, size);
        wr32(PAY, who);
        wr32(PAY + 4, flags);
        return MSG;
    }
    static std::vector<Sent> claims() {
        std::vector<Sent> out;
        for (const Sent& m : g_sent)
            if (m.kind == 0x8091) out.push_back(m);
        return out;
    }
};

TEST_F(PickupVisualTest, TheRegistryRecordMakesTheVisualAndOnlyAWholeStateRecordPlacesIt) {
    EXPECT_EQ(create_through_record(0u), 0u);
    // A whole record: the pose from its position (16), rotation (0) and velocity (68), the
    // owner from its owner word.
    const u32 whole = create_through_record(state_message()) - ROOT_AT;
    EXPECT_TRUE(placed_at_record(whole));
    EXPECT_EQ(get(whole, ivis::owner), 55u);
    EXPECT_EQ(get(whole + ROOT_AT, oroot::type_id), pickup::TYPE_ID);
    EXPECT_EQ(get(whole, visual_state), WAITING);
    EXPECT_EQ(get(whole, collector_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(whole, pickup_flags), 0u);
    // It is found by its id in the live visuals' table until it is deleted.
    EXPECT_EQ(get(whole + ROOT_AT, oroot::id), VISUAL_ID);
    EXPECT_EQ(id_table_find(entry::pickup_visual_table, VISUAL_ID, true, Flavour::id_vbase), whole);
    drop(whole);
    EXPECT_EQ(id_table_find(entry::pickup_visual_table, VISUAL_ID, true, Flavour::id_vbase), 0u);
    EXPECT_EQ(get(entry::pickup_visual_table, idtab::count), 0u);
    // A record cut short is neither placed nor applied.
    const u32 cut = create_through_record(state_message(itemstate::size - 4)) - ROOT_AT;
    EXPECT_FALSE(placed_at_record(cut));
    EXPECT_EQ(get(cut, ivis::owner), OBJECT_ID_NONE);
    EXPECT_EQ(get(cut + MODEL_AT + mobj::model, mcomp::flags) & ivis::COMPONENT_FLAG, ivis::COMPONENT_FLAG) << "as the constructor left it";
    drop(cut);
}

TEST_F(PickupVisualTest, ClassPropertiesSetTheSearchTheAmountsTheVisualsAndTheFadeRate) {
    const u32 v = visual(pickup::KIND_FORWARDED_A);
    gcall<entry::pickup_visual_load_properties>(ctx, v, flow_registry::find(ctx, ivis::DEFINITION_CATEGORY, pickup::KIND_FORWARDED_A));
    EXPECT_EQ(get(v, collect_radius), 3.0f);
    EXPECT_EQ(get(v, collect_radius_sq), 9.0f);
    EXPECT_EQ(get(v, scan_timer), 0.25f);
    EXPECT_EQ(get(v, ammo_amount), 4.0f);
    EXPECT_EQ(get(v, restore_amount), 6.0f);
    EXPECT_EQ(get(v, collect_effect), 0x444u);
    EXPECT_EQ(get(v, collect_sound), 0x555u);
    EXPECT_EQ(get(v, collect_params), 0x666u);
    EXPECT_EQ(get(v, fade_rate), 2.0f) << "the image's search delay over the fade time";
    // Without the properties: the image's radius and delay, nothing to give or show, and no
    // fade rate for a fade time of 0.
    gcall<entry::pickup_visual_load_properties>(ctx, v, flow_registry::find(ctx, ivis::DEFINITION_CATEGORY, pickup::KIND_FORWARDED_B));
    EXPECT_EQ(get(v, collect_radius), 1.5f);
    EXPECT_EQ(get(v, collect_radius_sq), 2.25f);
    EXPECT_EQ(get(v, scan_timer), 3.0f);
    EXPECT_EQ(get(v, ammo_amount), 0.0f);
    EXPECT_EQ(get(v, collect_effect), 0u);
    EXPECT_EQ(get(v, fade_rate), 0.0f);
    drop(v);
}

TEST_F(PickupVisualTest, TheSearchClaimsTheFirstSoldierWithinTheRadiusAndWaitsTheIntervalAfter) {
    // At the radius a soldier is in reach; a little beyond, not.
    struct Case {
        float x;
        bool claimed;
    };
    for (const Case c : {Case{2.0f, true}, Case{2.001f, false}}) {
        g_sent.clear();
        const u32 v = visual(pickup::KIND_FORWARDED_B);
        g_reserve_max = 5.0f;
        const u32 s = soldier(40, c.x);
        // The timer runs down first; the search comes when it reaches 0.
        set(v, scan_timer, 2.0f);
        gcall<entry::pickup_visual_update>(ctx, v);
        EXPECT_EQ(get(v, scan_timer), 1.0f);
        EXPECT_TRUE(g_sent.empty());
        gcall<entry::pickup_visual_update>(ctx, v);
        const auto sent = claims();
        ASSERT_EQ(sent.size(), c.claimed ? 1u : 0u) << c.x;
        if (c.claimed) {
            EXPECT_EQ(sent[0].words, std::vector<u32>{40u});
            EXPECT_EQ(sent[0].route, VISUAL_ID);
            EXPECT_EQ(sent[0].id, VISUAL_ID);
        }
        EXPECT_EQ(get(v, scan_timer), 7.0f) << "the next search waits the image's interval";
        EXPECT_EQ(get(entry::lod_entity_table, idtab::walks), 0u) << "the walk gives its counter back";
        id_table_remove(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
        drop(v);
    }
}

TEST_F(PickupVisualTest, OnlySoldiersTheKindCanServeAreClaimedAndTheRestoringKindNeverSearches) {
    g_reserve_max = 5.0f;
    const u32 full = soldier(41, 0.0f, 10.0f, 5.0f);  // reserve at its maximum
    soldier(42, 0.0f, 0.0f);                          // dead
    struct Case {
        u32 kind, can_refill;
        size_t claims;
    };
    for (const Case c : {Case{pickup::KIND_FORWARDED_B, 1, 0}, Case{pickup::KIND_FORWARDED_A, 0, 0}, Case{pickup::KIND_RESTORING, 1, 0},
                         Case{0x12345678u, 1, 0}, Case{pickup::KIND_FORWARDED_A, 1, 1}, Case{pickup::KIND_RESTORING_IF_FIT, 1, 1}}) {
        g_sent.clear();
        room(c.can_refill != 0);
        const u32 v = visual(c.kind);
        gcall<entry::pickup_visual_scan>(ctx, v);
        ASSERT_EQ(claims().size(), c.claims) << std::hex << c.kind;
        if (c.claims != 0) { EXPECT_EQ(claims()[0].words, std::vector<u32>{41u}) << "the dead one is passed over"; }
        drop(v);
    }
    EXPECT_EQ(get(entry::lod_entity_table, idtab::walks), 0u);
    const u32 v = visual(pickup::KIND_FORWARDED_A);
    auto claimed = [&] {
        g_sent.clear();
        gcall<entry::pickup_visual_scan>(ctx, v);
        return claims().size() == 1;
    };
    // Outside game type 4, an entity with the replicated flag is not served.
    set(full, controllable::control_flags, controllable::LOCAL_CONTROL | controllable::REPLICATED_FLAG);
    EXPECT_FALSE(claimed());
    entry::session_game_type.set(4);
    EXPECT_TRUE(claimed());
    // A soldier not steered here is served only while its player's object is there and not
    // being taken out.
    set(full, controllable::control_flags, 0u);
    EXPECT_FALSE(claimed()) << "no player";
    g_player = 7;
    EXPECT_FALSE(claimed()) << "a player without an object";
    guest_fill(PLAYER, 0, 0x80);
    put_word(PLAYER, PLT);
    set(PLAYER + PLAYER_ROOT_AT, oroot::id, 7u);
    gcall<entry::id_table_add_vbase12_p>(ctx, u32{entry::player_replica_table}, PLAYER);
    EXPECT_TRUE(claimed());
    set(PLAYER + PLAYER_ROOT_AT, oroot::flags, get(PLAYER + PLAYER_ROOT_AT, oroot::flags) | oroot::REMOVING);
    EXPECT_FALSE(claimed()) << "the player's object is being removed";
    gcall<entry::id_table_remove_vbase12_p>(ctx, u32{entry::player_replica_table}, PLAYER);
    // The soldier's core answers its activity query (the slot before the update query), not the
    // broadcast query.
    set(full, controllable::control_flags, controllable::LOCAL_CONTROL);
    EXPECT_TRUE(claimed());
    put_word(SRT + VT_STILL_VALID.bytes, M_ZERO);
    put_word(SRT + VT_WANTS_SESSION_SYNC.bytes, M_ONE);
    EXPECT_FALSE(claimed()) << "an inactive core that broadcasts";
    drop(v);
}

TEST_F(PickupVisualTest, TheSupplyRoundsAmmunitionAwayFromZeroAndRaisesTheReserveUpToItsMaximum) {
    const u32 s = soldier(40, 100.0f, 10.0f, 1.0f);
    // Ammunition: the conditional kind gives its ammunition amount (no distance test, but the
    // soldier must be able to take more), the first forwarded kind its restore amount.
    // The rounds the soldier's item took show the amount handed over; a negative amount takes
    // none, as the refill takes no count below one.
    struct Case {
        u32 kind, can_refill;
        float ammo, restore;
        i32 taken;
        bool supplied;
    };
    const Case cases[] = {
        {pickup::KIND_RESTORING_IF_FIT, 1, 2.5f, 0.0f, 3, true},
        {pickup::KIND_RESTORING_IF_FIT, 1, -2.5f, 0.0f, 0, true},
        {pickup::KIND_RESTORING_IF_FIT, 0, 2.5f, 0.0f, 0, false},
        {pickup::KIND_FORWARDED_A, 1, 0.0f, 2.4f, 2, true},
        {pickup::KIND_FORWARDED_A, 0, 0.0f, 2.4f, 0, true},  // no fit test: supplied though full
    };
    for (const Case& c : cases) {
        g_log.clear();
        room(c.can_refill != 0);
        const i32 before = get(ITEM, weapon::loaded);
        const u32 v = visual(c.kind);
        set(v, ammo_amount, c.ammo);
        set(v, restore_amount, c.restore);
        gcall<entry::pickup_visual_supply>(ctx, v, s);
        EXPECT_EQ(get(ITEM, weapon::loaded) - before, c.taken) << c.ammo << " " << c.restore;
        EXPECT_EQ(get(v, pickup_flags), c.supplied ? SUPPLIED : 0u) << c.ammo << " " << c.restore;
        drop(v);
    }
    // Reserve: raised by the restore amount, never above the maximum; at the maximum nothing.
    const u32 v = visual(pickup::KIND_FORWARDED_B);
    set(v, restore_amount, 3.0f);
    g_reserve_max = 5.0f;
    gcall<entry::pickup_visual_supply>(ctx, v, s);
    EXPECT_EQ(get(s, controllable::reserve), 4.0f);
    EXPECT_EQ(get(v, pickup_flags), SUPPLIED);
    gcall<entry::pickup_visual_supply>(ctx, v, s);
    EXPECT_EQ(get(s, controllable::reserve), 5.0f);
    set(v, pickup_flags, 0u);
    gcall<entry::pickup_visual_supply>(ctx, v, s);
    EXPECT_EQ(get(s, controllable::reserve), 5.0f);
    EXPECT_EQ(get(v, pickup_flags), 0u);
    gcall<entry::pickup_visual_supply>(ctx, v, 0u);
    // The restoring kind gives nothing here.
    set(s, controllable::reserve, 0.0f);
    set(v + ROOT_AT, oroot::ref_name, pickup::KIND_RESTORING);
    gcall<entry::pickup_visual_supply>(ctx, v, s);
    EXPECT_EQ(get(v, pickup_flags), 0u);
    EXPECT_EQ(get(s, controllable::reserve), 0.0f);
    drop(v);
}

TEST_F(PickupVisualTest, TheAnnouncementShowsTheCollectionOnTheCollectorOrRemovesTheVisual) {
    const u32 v = visual(pickup::KIND_RESTORING_IF_FIT);
    // Too short to hold both words: taken, nothing changes.
    EXPECT_EQ(gcall<entry::pickup_visual_handle_message>(ctx, v, collected(40, 3, 4)), 1u);
    EXPECT_EQ(get(v, pickup_flags), 0u);
    EXPECT_EQ(get(v, visual_state), WAITING);
    EXPECT_TRUE(g_log.empty());
    // Flags 3 choose no other visuals; nobody with that id is there, so the visual leaves.
    EXPECT_EQ(gcall<entry::pickup_visual_handle_message>(ctx, v, collected(40, 3)), 1u);
    EXPECT_EQ(get(v, pickup_flags), 3u);
    EXPECT_EQ(get(v, collect_effect), OWN_EFFECT);
    EXPECT_EQ(get(v, collect_sound), OWN_SOUND);
    EXPECT_EQ(get(v, collect_params), OWN_PARAMS);
    EXPECT_EQ(g_log, std::vector<std::string>{"removed"});
    EXPECT_EQ(get(v, visual_state), WAITING);
    // A live collector: the visual remembers it, shows the effect on it and plays the sound,
    // skips one world step, then fades.
    g_log.clear();
    soldier(40, 0.0f);
    set(v, pickup_flags, 0u);
    gcall<entry::pickup_visual_handle_message>(ctx, v, collected(40, 0));
    EXPECT_EQ(get(v, visual_state), COLLECTED);
    EXPECT_EQ(get(v, collector_id), 40u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"effect point"}));
    const auto played = played_sounds::take(ctx);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].id, OWN_SOUND);
    gcall<entry::pickup_visual_world_update>(ctx, v);
    EXPECT_FALSE(wobj::has(v, wobj::FIRST_UPDATE_DONE)) << "no world step in the frame that shows the collection";
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_EQ(get(v, visual_state), FADING);
    gcall<entry::pickup_visual_world_update>(ctx, v);
    EXPECT_TRUE(wobj::has(v, wobj::FIRST_UPDATE_DONE));
    // Without an effect or a sound, neither is shown; the rest still runs.
    g_log.clear();
    set(v, collect_effect, 0u);
    set(v, collect_sound, 0u);
    gcall<entry::pickup_visual_handle_message>(ctx, v, collected(40, 0));
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(played_sounds::take(ctx).empty());
    EXPECT_EQ(get(v, visual_state), COLLECTED);
    drop(v);
}

TEST_F(PickupVisualTest, TheConditionalKindShowsTheVisualsOfTheKindItsFlagsName) {
    struct Case {
        u32 kind, flags, effect, sound, params;
    };
    const Case cases[] = {
        {pickup::KIND_RESTORING_IF_FIT, 1, 0x701, 0x702, 0},  // what the definition lacks is 0
        {pickup::KIND_RESTORING_IF_FIT, 2, 0x444, 0x555, 0x666},
        {pickup::KIND_RESTORING_IF_FIT, 3, OWN_EFFECT, OWN_SOUND, OWN_PARAMS},
        {pickup::KIND_FORWARDED_A, 1, OWN_EFFECT, OWN_SOUND, OWN_PARAMS},  // only the conditional kind
    };
    for (const Case& c : cases) {
        const u32 v = visual(c.kind);
        gcall<entry::pickup_visual_on_collected>(ctx, v, OBJECT_ID_NONE, c.flags);
        EXPECT_EQ(get(v, collect_effect), c.effect) << c.flags;
        EXPECT_EQ(get(v, collect_sound), c.sound) << c.flags;
        EXPECT_EQ(get(v, collect_params), c.params) << c.flags;
        drop(v);
    }
}

TEST_F(PickupVisualTest, TheFadeLowersTheModelLevelAndRemovesTheVisualBelowZeroOrWithoutARate) {
    const u32 v = visual(pickup::KIND_FORWARDED_A);
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{0x808F});
    EXPECT_EQ(gcall<entry::pickup_visual_handle_message>(ctx, v, MSG), 1u);
    EXPECT_EQ(get(v, visual_state), FADING);
    const u32 comp = v + MODEL_AT + mobj::model;
    set(comp, mcomp::alpha, 1.0f);
    set(v, fade_rate, 0.25f);
    entry::game_delta.set(2.0f);
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_EQ(get(comp, mcomp::alpha), 0.5f);
    EXPECT_TRUE(g_log.empty());
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_EQ(get(comp, mcomp::alpha), 0.0f) << "exactly zero still shows";
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_EQ(g_log, std::vector<std::string>{"removed"});
    EXPECT_EQ(get(comp, mcomp::alpha), 0.0f);
    g_log.clear();
    set(comp, mcomp::alpha, 1.0f);
    set(v, fade_rate, 0.0f);
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_EQ(g_log, std::vector<std::string>{"removed"});
    EXPECT_EQ(get(comp, mcomp::alpha), 1.0f);
    // A rate that is no number is not at or below 0: the visual stays, its level no number.
    g_log.clear();
    set(v, fade_rate, std::numeric_limits<float>::quiet_NaN());
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(std::isnan(get(comp, mcomp::alpha)));
    // A state outside the three does nothing.
    g_log.clear();
    set(v, visual_state, 3);
    gcall<entry::pickup_visual_update>(ctx, v);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(v, visual_state), 3);
    drop(v);
}
}  // namespace
}  // namespace pickup_visual_unit_test
