// The soldier's small methods, its line of sight and body probe, and the combat actions on a
// soldier laid out as the class is: the once-per-start hit and where it goes, the impact latch,
// the strike clip choice by bearing with its random draws, the fixed and item strikes' clips
// and start test, the reaction's alternating clips, the face-to-face placement and the colour
// records. The hits are the real ones, seen by the messages they send, the reaction they start,
// the held item's sound and its effect (a view shake read from the loaded definition registry,
// which stops at an image value not known); what a strike finds in reach is found by the real search, over the soldier table and the
// object lists of a started (empty) simulation world the cases fill.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameplay/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/logic/vehicles/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/entities/components/strike_values.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/bare_model.h"
#include "tests/support/blocking_world.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_combat_action_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;
namespace ca = combat_action;

constexpr u32 COMP = 0x09506000u;
constexpr u32 OTHER = 0x09510000u, OVT = 0x09511000u;  // a second soldier, its class table
constexpr u32 OSET = 0x09512000u;                       // the second soldier's component set
constexpr u32 RUNNING = 0x09513000u, RVT = 0x09513100u; // a component the second one runs
constexpr u32 ITEM = 0x09514000u, PRIMARY = 0x09515000u, HOLDER = 0x09516000u;
constexpr u32 POS = 0x09517000u, OPOS = 0x09517100u, AIM = 0x09517200u;
constexpr u32 FN_POS = FN + 0x40, FN_AIM = FN + 0x50, FN_OPOS = FN + 0x60, FN_KIND = FN + 0x70;
constexpr u32 FN_TEST72 = FN + 0x80, FN_BLOCKED = FN + 0x90, FN_TARGET = FN + 0xA0;
constexpr u32 MAPPING = 0x09518000u, MVT = 0x09518100u, FN_CHANNEL = 0x09518200u;
constexpr u32 OTHER_ID = 78;
constexpr u32 REC_T = 0x09520000u, RECORDERS = 0x09520100u;  // message recorders, their class table
constexpr u32 DAMAGE_ITEM = 0x09521000u, CVT_HIT = 0x09522000u;
constexpr u32 ITEM_ID = 4321;
// What the strike's search reads of the second soldier and of the object (ITEM): the second
// soldier's replicated base table, its body handle; the object's id base table, its position,
// turn and shape record (whose box is a unit cube about its origin).
constexpr u32 ORVT = 0x09523000u, OHANDLE = 0x09523400u, IDVT = 0x09523800u;
constexpr u32 IPOS = 0x09524000u, IROT = 0x09524100u, ISHAPE = 0x09524200u;
constexpr u32 TEAM = 1, ENEMY = 2;
constexpr u16 OBJECT_TYPE = 0x8010;
// An item the striker may hold: its reach is the default one, it has effects, its first effect
// names no definition and its second one a view shake of the registry.
constexpr u32 HELD = 0x09525000u, HELD_SOUND = 0x5151u;
constexpr u32 SHAKE_CATEGORY = 0xAE79C325u, SHAKE = 0x5A4B3C2Du, NO_SHAKE = 0x1F2E3D4Cu;
// The default sound bank the held item's sounds are played from, and one more sound it knows.
constexpr u32 SOUND_BANK = 0x09527000u, SOUND_DEFS = 0x09527100u, OTHER_SOUND = 0x5152u;

std::vector<std::string> g_log;
u32 g_other_team = TEAM, g_kind = 0, g_test72 = 0, g_blocked = 0;
float g_channel[6] = {};

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%X", v);
    return b;
}

// The sounds played since the last note, each as "sound <id>" in the log.
void sounds_noted(CpuContext& c) {
    for (const played_sounds::Played& p : played_sounds::take(c)) g_log.push_back("sound " + hex(p.id));
}

class CombatAction : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_log.clear();
        g_other_team = TEAM, g_kind = 0, g_test72 = 0, g_blocked = 0;
        for (float& c : g_channel) c = 0.0f;
        slot(316_vb, FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(312_vb, FN_AIM, [](CpuContext& c, u32) { c.v0() = AIM; });
        slot(644_vb, FN_BLOCKED, [](CpuContext& c, u32) { c.v0() = g_blocked; });
        // The second soldier: the same layout, its own table answering its position, filed too.
        guest_fill(OTHER, 0, soldier::size);
        put_word(OVT - 16, soldier::REPLICATED_AT);
        put_word(OVT - 12, soldier::MODEL_AT);
        put_word(OTHER, OVT);
        set(OTHER + soldier::REPLICATED_AT, oroot::id, OTHER_ID);
        set(OTHER + soldier::REPLICATED_AT, oroot::type_id, u16{soldier::TYPE_ID});
        put_word(OVT + 316, FN_OPOS);
        register_double(FN_OPOS, [](CpuContext& c, u32) { c.v0() = OPOS; });
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, OTHER);
        guest_fill(OSET, 0, compholder::size);
        set(OTHER, controllable::components, OSET);
        guest_fill(RUNNING, 0, 0x100);
        put_word(RUNNING, RVT);
        put_word(RVT + 88, FN_KIND);
        register_double(FN_KIND, [](CpuContext& c, u32) { c.v0() = g_kind; });
        guest_fill(COMP, 0, ca::strike_size);
        set(COMP, sa::owner, SET);
        set(COMP, sa::id, ca::STRIKE_COMPONENT);
        wr32(entry::strike_attachment_keys, 0);  // the image's node list: empty here
    }
    // The hits for real, seen where their effects land: this machine hosts, the striker is
    // controlled here and deals with DAMAGE_ITEM, and a recorder object stands at each id the
    // messages go to (the soldiers' and the struck object's), logging "to <id> <kind>". The second
    // soldier's own message handler logs "handles <kind> <component id>": the reaction started here.
    void strike_host(std::initializer_list<u32> ids) {
        net_message_pool_open(8);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        put_word(REC_T + 0x0C, FN + 0x200);
        register_double(FN + 0x200, [](CpuContext& c, u32) {
            sounds_noted(c);
            g_log.push_back("to " + std::to_string(get(c.a1(), netmsg::route)) + " " + hex(get(c.a1(), netmsg::kind)));
        });
        u32 rec = RECORDERS;
        for (const u32 id : ids) {
            guest_fill(rec, 0, 0x40);
            set(rec, oroot::vtable, REC_T);
            set(rec, oroot::id, id);
            id_table_insert(ctx, entry::game_objects_by_id, rec, Flavour::game);
            rec += 0x40;
        }
        put_word(OVT + 8, FN + 0x210);
        register_double(FN + 0x210, [](CpuContext& c, u32) {
            sounds_noted(c);
            g_log.push_back("handles " + hex(get(c.a1(), netmsg::kind)) + " " + hex(rd32(get(c.a1(), netmsg::payload) + 4)));
        });
        set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
        slot(controllable::vslot::usable, FN + 0x220, [](CpuContext& c, u32) { c.v0() = 1; });
        slot(300_vb, FN + 0x230, [](CpuContext& c, u32) { c.v0() = DAMAGE_ITEM; });
        slot(56_vb, FN + 0x240, [](CpuContext& c, u32) { c.v0() = 61; });
        guest_fill(DAMAGE_ITEM, 0, 0x200);
        wrf(DAMAGE_ITEM + 68, 8.0f);  // its damage to a soldier, and to anything else
        wrf(DAMAGE_ITEM + 72, 6.0f);
        // The strike's damage scale (slot 116 of its class table, a test table here).
        put_word(COMP, CVT_HIT);
        put_word(CVT_HIT + 116, FN + 0x250);
        register_double(FN + 0x250, [](CpuContext& c, u32) { c.setf(0, 0.5f); });
    }
    // The world the strike's search looks over, as a real run leaves it: the simulation's statics
    // started (no triangle and no listed simulation object, so no cast is blocked), the object
    // tables and lists with the pool their groups come from, and the reach, score and aim-box
    // values (image floats whose values are not known: the test's). The striker (team TEAM)
    // stands at the origin unturned, facing +z, with no held item (the default reach, 10). The
    // second soldier stands 2 ahead: active, not leaving, its body handle with a shape, its model
    // at a level above 0, of team g_other_team, filed in the object table too. The object, of
    // team ENEMY, takes strikes, its shape's box a unit cube, and is filed in the type lists;
    // put_object places it.
    void strike_world() {
        blocking_world::start(ctx);
        strike_values::put();
        entry::option_switch_a.set(0);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        place(POS, 0.0f, 0.0f, 0.0f);
        for (const u32 m : {AIM, ORIENT})  // unturned: facing +z
            for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        slot(88_vb, FN + 0x260, [](CpuContext& c, u32) { c.v0() = TEAM; });
        // The second soldier.
        place(OPOS, 0.0f, 0.0f, 2.0f);
        put_word(OVT + 88, FN + 0x270);
        register_double(FN + 0x270, [](CpuContext& c, u32) { c.v0() = g_other_team; });
        put_word(OTHER + soldier::REPLICATED_AT, ORVT);
        put_word(ORVT + 56, FN + 0x280);
        register_double(FN + 0x280, [](CpuContext& c, u32) { c.v0() = 1; });  // active
        // A host asks whether the body is the soldier's own (a description of its own: yes).
        put_word(OVT + wobj::vslot::body_description.bytes, FN + 0x280);
        set(OTHER, wobj::body, blocking_world::entity_handle(OHANDLE, 41, 0.5f));
        set(OTHER + soldier::MODEL_AT, mobj::level, 1.0f);
        id_table_insert(ctx, entry::object_id_table, OTHER, Flavour::id_vbase);
        // The object's class: its team, model position, turn and shape; its id base takes strikes.
        put_word(OVT + 0x400 + 88, FN + 0x290);
        register_double(FN + 0x290, [](CpuContext& c, u32) { c.v0() = ENEMY; });
        put_word(OVT + 0x400 + 28, FN + 0x2A0);
        register_double(FN + 0x2A0, [](CpuContext& c, u32) { c.v0() = IPOS; });
        put_word(OVT + 0x400 + 32, FN + 0x2B0);
        register_double(FN + 0x2B0, [](CpuContext& c, u32) { c.v0() = IROT; });
        put_word(OVT + 0x400 + 84, FN + 0x2C0);
        register_double(FN + 0x2C0, [](CpuContext& c, u32) { c.v0() = ISHAPE; });
        put_word(IDVT + 56, FN + 0x280);
        for (u32 i = 0; i < 9; ++i) wrf(IROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        guest_fill(ISHAPE, 0, 0x100);
        wr32(ISHAPE + 20, ISHAPE + 0x40);
        for (u32 i = 0; i < 3; ++i) wrf(ISHAPE + 0x40 + 100 + 8 * i, -0.5f), wrf(ISHAPE + 0x40 + 104 + 8 * i, 0.5f);
        put_object(50.0f);
        keyed_lists_insert(ctx, entry::object_keyed_lists, ITEM, Flavour::id_vbase);
    }
    // The object afresh, `z` ahead: its id base names a type that is no soldier's (the lists keep
    // an object without a type pending, out of every walk).
    void put_object(float z) {
        guest_fill(ITEM, 0, 0x300);
        put_word(ITEM, OVT + 0x400);
        put_word(OVT + 0x400 - 16, 0x200);
        put_word(ITEM + 0x200, IDVT);
        set(ITEM + 0x200, oroot::id, ITEM_ID);
        set(ITEM + 0x200, oroot::type_id, OBJECT_TYPE);
        place(IPOS, 0.0f, 0.0f, z);
    }
    static void place(u32 at, float x, float y, float z) { vec3_put(at, Vec3{x, y, z}); }
    // The soldier aims along (sx, 0, cz): its aim and look matrices' columns as the choice reads them.
    static void aim(float x, float z) {
        guest_fill(AIM, 0, 36);
        wrf(AIM + 8, x);
        wrf(AIM + 32, z);
        guest_fill(ORIENT, 0, 36);
        wrf(ORIENT, z);        // side axis: the forward turned a quarter right
        wrf(ORIENT + 24, -x);
    }
    // A table of (animation row 0) whose columns 46 to 75 hold id 1000 + column, except `missing`.
    void strike_table(std::initializer_list<u32> missing = {}) {
        constexpr u32 ROW = TBL + 0x400, ENTRIES = TBL + 0x800;
        guest_fill(TBL, 0, 0x1000);
        wr32(TBL + 4, ROW);
        set(TBL, soldier::anim_table::row_count, 1u);
        set(TBL, soldier::anim_table::entry_count, 80u);
        set(TBL, soldier::anim_table::in_use, 1u);
        for (u32 col = 46; col < 80; ++col) {
            bool skip = false;
            for (u32 m : missing) skip |= m == col;
            wr32(ROW + 4 * col, skip ? 0u : ENTRIES + 4 * col);
            wr32(ENTRIES + 4 * col, 1000 + col);
        }
    }
    static u32 rng_a() { return get(entry::rng_main, game_rng::a); }
    // The sound manager's voices and a bank that knows the held item's sounds: what the real
    // starter plays is read back from the voices.
    void sounds_ready() {
        played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {HELD_SOUND, OTHER_SOUND});
        image_table_put(entry::weapon_voice_reserve_local.addr, {6u, 3u});
    }
    // The held item at `item`, carried by the striker.
    static void held_item_put(u32 item) {
        guest_fill(item, 0, 0x200);
        set(item, weapon::carrier, SOL);
    }
};


TEST_F(CombatAction, SmallMethodsAnswerFromTheSoldiersState) {
    // Component kind: the reaction's id when one runs, the state bit when none does.
    struct Kind {
        u32 running_id, state;
        bool holder;
        u32 want;
    };
    const Kind kinds[] = {{ca::REACTION_COMPONENT, 0, true, 1}, {ca::STRIKE_COMPONENT, 0x10, true, 0},
                          {0, 0x10, true, 1}, {0, 0, true, 0}, {0, 0x10, false, 0}};
    for (const Kind& k : kinds) {
        set(RUNNING, sa::id, k.running_id);
        set(SET, compholder::current, k.running_id != 0 ? RUNNING : 0u);
        set(SOL, soldier::state_flags, k.state);
        set(SOL, controllable::components, k.holder ? SET : 0u);
        EXPECT_EQ(gcall<entry::soldier_component_kind_test>(ctx, SOL), k.want) << hex(k.running_id) << " " << k.state;
    }
    set(SOL, controllable::components, SET);
    set(SET, compholder::current, 0u);
    // The state clear test: either regeneration stop bit answers 0.
    for (const u32 bits : {0u, 0x200u, 0x400u, 0x600u}) {
        set(SOL, soldier::state_flags, bits | 0x10u);
        EXPECT_EQ(gcall<entry::soldier_state_clear_test>(ctx, SOL), bits == 0 ? 1u : 0u) << bits;
    }
    // The running component's own test, 0 with none running.
    EXPECT_EQ(gcall<entry::soldier_active_component_test>(ctx, SOL), 0u);
    put_word(RVT + 72, FN_TEST72);
    register_double(FN_TEST72, [](CpuContext& c, u32) { c.v0() = c.a1() == 0 ? 7u : 99u; });
    set(SET, compholder::current, RUNNING);
    EXPECT_EQ(gcall<entry::soldier_active_component_test>(ctx, SOL), 7u);
    // The variant word: +88 while there is no current item or it lacks bit 19, and +88 is set.
    set(SOL, controllable::word88, 5u);
    set(SOL, controllable::word92, 6u);
    struct Variant {
        u32 item, item_flags, word88, want;
    };
    for (const Variant& v : {Variant{0, 0, 5, 5}, Variant{ITEM, 0, 5, 5}, Variant{ITEM, 1u << 19, 5, 6},
                             Variant{ITEM, ~(1u << 19), 5, 5}, Variant{0, 0, 0, 6}, Variant{ITEM, 0, 0, 6}}) {
        g_item = v.item;
        put_word(ITEM + 520, v.item_flags);
        set(SOL, controllable::word88, v.word88);
        EXPECT_EQ(gcall<entry::soldier_variant_word>(ctx, SOL), v.want) << std::hex << v.item << " " << v.item_flags << " " << v.word88;
    }
}

TEST_F(CombatAction, InputActivityHonoursTheDeadZonesOnlyWhileTheScaleIsNegative) {
    put_word(MAPPING, MVT);
    put_word(MVT + 16, FN_CHANNEL);
    register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() < 6 ? g_channel[c.a1()] : 0.0f); });
    set(SOL, controllable::input_mapping, MAPPING);
    for (u32 k = 0; k < 4; ++k) wrf(SOL + 344 + 4 * k, 0.5f);
    struct Case {
        float scale;
        u32 channel;
        float value;
        u32 want;
    };
    const Case cases[] = {
        {0.0f, 3, 0.0f, 0},   {0.0f, 3, 0.01f, 1}, {0.0f, 5, -0.01f, 1}, {-1.0f, 4, 0.5f, 0},
        {-1.0f, 4, -0.51f, 1}, {-1.0f, 2, 0.3f, 0}, {0.0f, 1, 0.9f, 0},
    };
    for (const Case& c : cases) {
        for (float& v : g_channel) v = 0.0f;
        g_channel[c.channel] = c.value;
        wrf(SOL + 328, c.scale);
        EXPECT_EQ(gcall<entry::soldier_input_active>(ctx, SOL), c.want) << c.scale << " ch " << c.channel << " " << c.value;
    }
}

TEST_F(CombatAction, SignallingTheCurrentTargetCarriesTheSoldiersThreeValues) {
    static float got[5];
    static u32 got_flag;
    put_word(OVT + 120, FN + 0xB0);
    register_double(FN + 0xB0, [](CpuContext& c, u32) {
        got_flag = c.a2();
        for (u32 i = 0; i < 5; ++i) got[i] = c.getf(12 + i);
    });
    slot(348_vb, FN_TARGET, [](CpuContext& c, u32) { c.v0() = OTHER_ID; });
    slot(80_vb, FN + 0xC0, [](CpuContext& c, u32) { c.setf(0, 1.5f); });
    slot(136_vb, FN + 0xD0, [](CpuContext& c, u32) { c.setf(0, 2.5f); });
    slot(140_vb, FN + 0xE0, [](CpuContext& c, u32) { c.setf(0, 3.5f); });
    for (const u32 flags : {0x8000u, 0u}) {
        set(SOL, controllable::control_flags, flags);
        got_flag = 9;
        gcall<entry::soldier_signal_object>(ctx, SOL, OTHER, 4u);
        const bool carries = flags != 0;
        EXPECT_EQ(got_flag, carries ? 1u : 0u);
        EXPECT_EQ(got[0], carries ? 1.5f : 0.0f);
        EXPECT_EQ(got[2], carries ? 3.5f : 0.0f);
        EXPECT_EQ(got[4], 0.0f);
    }
}

TEST_F(CombatAction, LineOfSightNeedsBothEntitiesAndAsksOnlyTheWorld) {
    place(POS, 1.0f, 0.0f, 1.0f);
    place(OPOS, 4.0f, 0.0f, 5.0f);
    EXPECT_EQ(gcall<entry::entity_ray_between>(ctx, 0u, OTHER), 0u);
    EXPECT_EQ(gcall<entry::entity_ray_between>(ctx, SOL, 0u), 0u);
    const u32 serial = entry::query_serial.get();
    EXPECT_EQ(gcall<entry::entity_ray_between>(ctx, SOL, OTHER), 1u) << "an empty world blocks nothing";
    EXPECT_EQ(entry::query_serial.get(), serial + 1) << "one ray";
    EXPECT_FLOAT_EQ(get(entry::shared_query_result, qresult::distance), 5.0f) << "the range is the distance";
    place(OPOS, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(gcall<entry::entity_ray_between>(ctx, SOL, OTHER), 1u) << "the same point: a zero ray";
}

TEST_F(CombatAction, TheProbeCopiesForABodilessObjectAndPlacesPairsFaceToFace) {
    place(POS, 0.0f, 0.0f, 0.0f);
    place(OPOS, 4.0f, 0.0f, 0.0f);
    const u32 out = 0x09519000u;
    place(out, 9.0f, 8.0f, 7.0f);
    gcall<entry::object_sweep_probe>(ctx, SOL, out, out);
    EXPECT_EQ(vec3_at(out).y, 8.0f) << "no body: the point stays";
    entry::combat_pair_midpoint.set(0.5f);
    entry::combat_pair_min_distance.set(0.01f);
    entry::combat_pair_fallback_z.set(2.0f);
    set(COMP, ca::pair_distance, 2.0f);
    const u32 pa = out + 0x20, fa = out + 0x40, pb = out + 0x60, fb = out + 0x80;
    gcall<entry::combat_action_place_pair>(ctx, COMP, SOL, OTHER, pa, fa, pb, fb);
    EXPECT_FLOAT_EQ(vec3_at(pa).x, 1.0f);
    EXPECT_FLOAT_EQ(vec3_at(pb).x, 3.0f);
    EXPECT_FLOAT_EQ(rdf(fa), 1.0f);
    EXPECT_FLOAT_EQ(rdf(fb), -1.0f);
    place(OPOS, 0.0f, 0.0f, 0.0f);
    gcall<entry::combat_action_place_pair>(ctx, COMP, SOL, OTHER, pa, fa, pb, fb);
    EXPECT_FLOAT_EQ(vec3_at(pa).z, -1.0f) << "the same point: along the fallback direction";
    EXPECT_FLOAT_EQ(rdf(fa + 4), 1.0f);
    EXPECT_FLOAT_EQ(rdf(fb + 4), -1.0f);
    place(pa, 5.0f, 5.0f, 5.0f);
    gcall<entry::combat_action_place_pair>(ctx, COMP, 0u, OTHER, pa, fa, pb, fb);
    EXPECT_EQ(vec3_at(pa).x, 5.0f) << "a missing soldier: nothing written";
}

TEST_F(CombatAction, TheProbeOfABodyInAnEmptyWorldReachesTheTarget) {
    constexpr u32 HANDLE = 0x0951F000u, BODY = 0x0951F100u, BOX = 0x0951F400u, OUT = 0x0951F500u;
    guest_fill(HANDLE, 0, simhandle::size);
    guest_fill(BODY, 0, 0x200);
    guest_fill(BOX, 0, 32);
    set(HANDLE, simhandle::body, BODY);
    set(HANDLE, simhandle::body_id, 12);
    set(HANDLE, simhandle::shape_source, BOX);
    const float bounds[6] = {-0.5f, 0.5f, 0.0f, 2.0f, -0.5f, 0.5f};
    for (u32 i = 0; i < 6; ++i) wrf(BOX + 4 + 4 * i, bounds[i]);
    vec3_put(BODY + simbody::origin, Vec3{1.0f, 0.0f, 1.0f});
    set(SOL, world_obj::sim_handle, HANDLE);
    entry::probe_half_factor.set(0.5f);
    entry::probe_axis_length.set(1.0f);
    place(OUT, 4.0f, 0.0f, 5.0f);
    gcall<entry::object_sweep_probe>(ctx, SOL, OUT, OUT);
    EXPECT_FLOAT_EQ(vec3_at(OUT).x, 4.0f) << "nothing in the way: the whole move";
    EXPECT_FLOAT_EQ(vec3_at(OUT).z, 5.0f);
}

TEST_F(CombatAction, OneHitPerStartAndItsKindByVictim) {
    // The victim is what the real search finds: the second soldier 2 ahead when it is of the
    // other team, else the object when it stands within reach ahead (4), else nothing.
    struct Case {
        const char* what;
        u32 other_team;
        float object_z;
        u32 comp_id, running_id;
        u32 test72;
        std::vector<std::string> want;
        u32 held = 0;          // the item the striker holds
        std::string stop = {};  // where the hit stops, if it does
    };
    put_word(RVT + 72, FN_TEST72);
    register_double(FN_TEST72, [](CpuContext& c, u32) { c.v0() = g_test72; });
    // The striker's running component answers the search's two questions of it: any height
    // difference is accepted, and the strike aims straight ahead.
    put_word(RVT + 92, FN + 0x2D0);
    register_double(FN + 0x2D0, [](CpuContext& c, u32) { c.v0() = 1; });
    put_word(RVT + 96, FN + 0x2E0);
    register_double(FN + 0x2E0, [](CpuContext& c, u32) { wrf(c.a1(), 0.0f), wrf(c.a1() + 4, 1.0f); });
    // The striker is controlled here, so each hit tells its target of the damage (0x80BD); a
    // soldier also starts its reaction here (0x8050 of 74F66094 to its own handler); a takeover
    // marks the strike and tells the striker to release (0x8051) and the soldier to start being
    // taken over (0x8050).
    strike_host({SOLDIER_ID, OTHER_ID, ITEM_ID});
    strike_world();
    // The item: the search's reach (10), its sound, and its effects; the definition registry as
    // loaded, holding one view shake (no parameters of its own) under the item's second effect.
    held_item_put(HELD);
    wrf(HELD + 128, 10.0f);
    wr32(HELD + 288, HELD_SOUND);
    wr32(HELD + 440, NO_SHAKE);
    wr32(HELD + 444, 1u);
    wr32(HELD + 448, SHAKE);
    flow_registry::RegistryFile shakes;
    shakes.start(1).type(SHAKE_CATEGORY, 1).entry(SHAKE, 0);
    flow_registry::load(ctx, shakes);
    ASSERT_NE(flow_registry::find(ctx, SHAKE_CATEGORY, SHAKE), 0u);
    // The held item's impact sound, played for real.
    sounds_ready();
    // A view shake's read takes view_shake_extra_default, a value of the image not known, as the
    // fallback of its extra values: the strike stops there, after the rest of its hit.
    const std::string shake_stop =
        "constant: view_shake_extra_default is read, but its value in the game image is not known yet";
    const std::string other = std::to_string(OTHER_ID), item = std::to_string(ITEM_ID);
    const std::string sound = "sound " + hex(HELD_SOUND);
    const std::vector<std::string> soldier_hit = {"to " + other + " 80BD", "handles 8050 74F66094"};
    const std::vector<Case> cases = {
        {"no victim: a friend ahead, the object out of reach", TEAM, 50.0f, ca::STRIKE_COMPONENT, 0, 0, {}},
        {"no victim: the object exactly at the reach", TEAM, 10.0f, ca::STRIKE_COMPONENT, 0, 0, {}},
        {"a soldier", ENEMY, 50.0f, ca::STRIKE_COMPONENT, 0, 0, soldier_hit},
        {"a soldier before an object in reach", ENEMY, 4.0f, ca::STRIKE_COMPONENT, 0, 0, soldier_hit},
        {"a reacting soldier while the striker's test holds", ENEMY, 50.0f, ca::STRIKE_COMPONENT, ca::REACTION_COMPONENT, 1,
         {"to " + std::to_string(SOLDIER_ID) + " 8051", "to " + other + " 8050", "taken over"}},
        {"a reacting soldier, the striker's test fails", ENEMY, 50.0f, ca::STRIKE_COMPONENT, ca::REACTION_COMPONENT, 0,
         soldier_hit},
        {"an object by the first fixed strike, no item held", TEAM, 4.0f, 0x9A8BEDCFu, 0, 0, {"to " + item + " 80BD"}},
        {"an object by the first fixed strike: the item's second effect", TEAM, 4.0f, 0x9A8BEDCFu, 0, 0,
         {sound, "to " + item + " 80BD"}, HELD, shake_stop},
        {"an object by another strike: the item's first effect", TEAM, 4.0f, ca::STRIKE_COMPONENT, 0, 0,
         {sound, "to " + item + " 80BD"}, HELD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_other_team = c.other_team;
        put_object(c.object_z);
        set(COMP, sa::id, c.comp_id);
        wr8(COMP + 179, 0);  // the strike's taken-over mark
        // The striker runs RUNNING (its test answers test72); the victim runs the reaction or nothing.
        g_test72 = c.test72;
        set(SET, compholder::current, RUNNING);
        set(RUNNING, sa::id, ca::STRIKE_COMPONENT);
        static u32 victim_running = 0x09513800u;
        guest_fill(victim_running, 0, 0x40);
        set(victim_running, sa::id, c.running_id);
        set(OSET, compholder::current, c.running_id != 0 ? victim_running : 0u);
        set(COMP, ca::hit_done, u8{0});
        g_item = c.held;
        g_log.clear();
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::combat_action_resolve_hit>(ctx, COMP); }), c.stop);
        gcall<entry::combat_action_resolve_hit>(ctx, COMP);  // a second impact in the same start
        sounds_noted(ctx);
        if (rd8(COMP + 179) != 0) g_log.push_back("taken over");
        EXPECT_EQ(g_log, c.want);
        EXPECT_EQ(net_messages_out(), 0u) << "every message went back to the pool";
        EXPECT_EQ(get(COMP, ca::hit_done), 1u);
        // The search gave back the tables it held.
        EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::walks), 0u);
        EXPECT_EQ(get(u32{entry::object_keyed_lists}, klists::walks), 0u);
    }
    // Without a live soldier the latch still closes and nothing is hit, the enemy ahead or not.
    removing(true);
    g_other_team = ENEMY;
    set(COMP, ca::hit_done, u8{0});
    g_log.clear();
    gcall<entry::combat_action_resolve_hit>(ctx, COMP);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(COMP, ca::hit_done), 1u);
}

TEST_F(CombatAction, TheStrikeConstructorsLeaveTheColumnAtZero) {
    struct Case {
        const GuestEntry* init;
        u32 id, vtable;
    };
    const Case cases[] = {{&entry::item_strike_init, 0xF56887F6u, entry::item_strike_vtable},
                          {&entry::fixed_strike_a_init, 0x9A8BEDCFu, entry::fixed_strike_a_vtable},
                          {&entry::fixed_strike_b_init, 0x78D474E2u, entry::fixed_strike_b_vtable}};
    for (const Case& c : cases) {
        guest_fill(COMP, 0xEE, ca::strike_size);
        call_at(c.init->addr, {COMP, SET});
        EXPECT_EQ(get(COMP, sa::vtable), c.vtable);
        EXPECT_EQ(get(COMP, sa::id), c.id);
        EXPECT_EQ(get(COMP, ca::slot), 0u) << "the first front strike draws its group";
        EXPECT_EQ(get(COMP, sa::flags) & (ca::HOLDS_NODES | ca::STRIKE_FLAG), ca::HOLDS_NODES | ca::STRIKE_FLAG);
        EXPECT_EQ(get(COMP, ca::partner_id), 999u);
        EXPECT_EQ(get(COMP, ca::target), 0u);
    }
    guest_fill(COMP, 0xEE, ca::size);
    gcall<entry::strike_reaction_action_init>(ctx, COMP, SET);
    EXPECT_EQ(get(COMP, sa::vtable), u32{entry::strike_reaction_action_vtable});
    EXPECT_EQ(get(COMP, sa::id), ca::REACTION_COMPONENT);
}

TEST_F(CombatAction, TheDirectionalChoiceFollowsTheBearing) {
    strike_table();
    entry::strike_unit.set(1.0f);
    entry::strike_back.set(-1.0f);
    entry::strike_front_limit.set(0.7f);
    entry::strike_rear_limit.set(-0.7f);
    place(POS, 0.0f, 0.0f, 0.0f);
    aim(0.0f, 1.0f);  // facing +z; the side axis is +x
    set(COMP, ca::target, OTHER);
    put_word(OVT - 12, soldier::MODEL_AT);
    put_word(OTHER + soldier::MODEL_AT, OVT + 0x200);   // its model part's table answers the position
    put_word(OVT + 0x200 + 28, FN_OPOS);
    struct Case {
        const char* what;
        float x, z;
        u32 last;
        u32 want_lo, want_hi;
        float dx, dz;
        u32 draws;
    };
    const Case cases[] = {
        {"in front after group A: group B", 0.0f, 5.0f, 48, 51, 54, 0.0f, 1.0f, 1},
        {"in front after group B: group A", 0.1f, 5.0f, 52, 47, 50, 0.0f, 1.0f, 1},
        {"in front at first: either group", 0.0f, 5.0f, 0, 47, 54, 0.0f, 1.0f, 2},
        {"behind", 0.0f, -5.0f, 0, 60, 60, 0.0f, -1.0f, 0},
        {"on the rear limit counts as behind", 0.71414284f, -0.7f, 0, 60, 60, 0.0f, -1.0f, 0},
        {"right, after the first right clip", 5.0f, 0.0f, 58, 59, 59, 1.0f, 0.0f, 0},
        {"right, after a front clip: drawn", 5.0f, 0.0f, 47, 58, 59, 1.0f, 0.0f, 1},
        {"left, after the second left clip", -5.0f, 0.0f, 57, 56, 56, -1.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(OPOS, c.x, 0.0f, c.z);
        set(COMP, ca::slot, c.last);
        set(COMP, sa::flags, ca::DIRECTIONAL | 0x4u);
        game_rng_seed_all();
        // Count the draws: replay them on a copy of the generator.
        gcall<entry::targeted_strike_pick_directional>(ctx, COMP);
        u32 draws = 0;
        const u32 after = rng_a();
        game_rng_seed_all();
        while (rng_a() != after && draws < 4) game_rng_step(entry::rng_main), ++draws;
        EXPECT_EQ(draws, c.draws);
        const u32 slot = get(COMP, ca::slot);
        EXPECT_GE(slot, c.want_lo);
        EXPECT_LE(slot, c.want_hi);
        EXPECT_EQ(get(COMP, sa::anim_key), 1000 + slot);
        EXPECT_EQ(get(COMP, sa::flags), 0x4u) << "the directional bit goes";
        EXPECT_EQ(get(COMP, ca::direction_x), c.dx);
        EXPECT_EQ(get(COMP, ca::direction_z), c.dz);
    }
}

TEST_F(CombatAction, GroupPicksDrawOnlyAmongTheColumnsTheRowHolds) {
    strike_table({49});
    game_rng_seed_all();
    for (u32 i = 0; i < 40; ++i) {
        const u32 before = rng_a();
        const u32 s = gcall<entry::strike_pick_group_a>(ctx, COMP, TBL, SOL);
        EXPECT_TRUE(s == 47 || s == 48) << s;
        EXPECT_NE(rng_a(), before) << "one draw each time";
    }
    strike_table({52});
    EXPECT_EQ(gcall<entry::strike_pick_group_b>(ctx, COMP, TBL, SOL), 51u) << "n = 1 still draws";
    // Untargeted strikes from the plain column: a random group first, then they alternate.
    strike_table();
    set(COMP, ca::slot, 46u);
    entry::strike_untargeted_forward.set(3.0f);
    gcall<entry::targeted_strike_pick_untargeted>(ctx, COMP);
    const bool first_a = get(COMP, ca::slot) <= 50;
    for (u32 i = 0; i < 4; ++i) {
        gcall<entry::targeted_strike_pick_untargeted>(ctx, COMP);
        EXPECT_EQ(get(COMP, ca::slot) <= 50, ((i & 1) != 0) == first_a) << i;
        EXPECT_EQ(get(COMP, ca::direction_z), 3.0f);
    }
    // The group of the last strike and the limit test.
    set(COMP, ca::slot, 50u);
    EXPECT_EQ(gcall<entry::targeted_strike_slot_group>(ctx, COMP), 0u);
    set(COMP, ca::slot, 54u);
    EXPECT_EQ(gcall<entry::targeted_strike_slot_group>(ctx, COMP), 1u);
    entry::strike_limit.set(0.5f);
    for (const float v : {0.5f, -0.5f, 0.50001f, -0.6f, 0.0f})
        EXPECT_EQ(gcall<entry::abs_within_strike_limit>(ctx, v), std::fabs(v) <= 0.5f ? 1u : 0u) << v;
}

TEST_F(CombatAction, TheItemStrikeStartTestAndTheFixedClips) {
    // The soldier armed and usable, its selected primary item allowing strikes.
    set(SOL, soldier::state_flags, 0x4u);
    guest_fill(HOLDER, 0, soldier::items::size);
    set(SOL, soldier::carried_items, HOLDER);
    set(HOLDER, soldier::items::current_primary, u8{2});
    wr32(HOLDER + 8, PRIMARY);
    guest_fill(PRIMARY, 0, 0x300);
    put_word(PRIMARY + 520, 1u << 19);
    put_word(PRIMARY + 388, PRIMARY + 0x200);
    put_word(PRIMARY + 0x204, 1);
    static u32 usable;
    usable = 1;
    slot(controllable::vslot::usable, FN + 0xF0, [](CpuContext& c, u32) { c.v0() = usable; });
    set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
    const auto can = [&] { return gcall<entry::item_strike_can_start>(ctx, COMP); };
    g_item = PRIMARY;  // the current item is the selected primary
    EXPECT_EQ(can(), 1u);
    put_word(PRIMARY + 0x204, 0);
    EXPECT_EQ(can(), 0u) << "its record's word +4 is 0";
    put_word(PRIMARY + 0x204, 1);
    // The current item must carry the strike bit too: none, or one without it, refuses.
    g_item = 0;
    EXPECT_EQ(can(), 0u) << "no current item";
    g_item = ITEM;
    guest_fill(ITEM, 0, 0x300);
    EXPECT_EQ(can(), 0u) << "the current item lacks bit 19";
    put_word(ITEM + 520, 1u << 19);
    EXPECT_EQ(can(), 1u) << "another current item with bit 19";
    put_word(PRIMARY + 520, 0);
    EXPECT_EQ(can(), 0u) << "the selected item does not strike";
    put_word(PRIMARY + 520, 1u << 19);
    set(SOL, soldier::state_flags, 0u);
    EXPECT_EQ(can(), 0u) << "not armed";
    set(SOL, soldier::state_flags, 0x4u);
    usable = 0;
    EXPECT_EQ(can(), 0u) << "not usable";
    usable = 1;
    g_blocked = 1;
    EXPECT_EQ(can(), 0u);
    // The fixed clips: the column, its id and the flags, and without a soldier only the first
    // one begins (its test here stops at the start of the begin: no soldier).
    strike_table();
    set(COMP, sa::flags, ca::DIRECTIONAL);
    gcall<entry::fixed_strike_a_pick>(ctx, COMP);
    EXPECT_EQ(get(COMP, ca::slot), 55u);
    EXPECT_EQ(get(COMP, sa::anim_key), 1055u);
    EXPECT_EQ(get(COMP, sa::flags), 0u);
    removing(true);
    set(COMP, ca::end_request, u8{1});
    EXPECT_EQ(gcall<entry::fixed_strike_b_start>(ctx, COMP, 0u), 0u);
    EXPECT_EQ(get(COMP, ca::end_request), 1u) << "neither start clears the end request";
    // The item float: the held item's, else the strike's own default.
    g_item = 0;
    entry::fixed_strike_b_float_default.set(6.5f);
    removing(false);
    EXPECT_EQ(gcall_f<entry::fixed_strike_b_item_float>(ctx, COMP), 6.5f);
    g_item = ITEM;
    wrf(ITEM + 496, 1.25f);
    EXPECT_EQ(gcall_f<entry::fixed_strike_b_item_float>(ctx, COMP), 1.25f);
    entry::item_strike_low.set(-1.0f);
    entry::item_strike_high.set(2.0f);
    for (const float v : {-1.0f, 2.0f, 0.0f, -1.01f, 2.01f})
        EXPECT_EQ(gcall<entry::item_strike_value_in_range>(ctx, v), v >= -1.0f && v <= 2.0f ? 1u : 0u) << v;
}

TEST_F(CombatAction, TheReactionAlternatesTheClipsOfTheAttackersKind) {
    strike_table();
    set(OSET, compholder::current, RUNNING);
    game_rng_seed_all();
    g_kind = 1;
    set(COMP, ca::reaction_slot, 0u);
    gcall<entry::strike_reaction_action_pick>(ctx, COMP, OTHER);
    const u32 first = get(COMP, ca::reaction_slot);
    EXPECT_TRUE(first == 63 || first == 64);
    const u32 a = rng_a();
    gcall<entry::strike_reaction_action_pick>(ctx, COMP, OTHER);
    EXPECT_EQ(get(COMP, ca::reaction_slot), first == 63 ? 64u : 63u);
    EXPECT_EQ(rng_a(), a) << "toggling draws nothing";
    EXPECT_EQ(get(COMP, sa::anim_key), 1000 + get(COMP, ca::reaction_slot));
    g_kind = 2;
    gcall<entry::strike_reaction_action_pick>(ctx, COMP, OTHER);
    EXPECT_TRUE(get(COMP, ca::reaction_slot) == 65 || get(COMP, ca::reaction_slot) == 66);
    EXPECT_NE(rng_a(), a);
    g_kind = 7;
    gcall<entry::strike_reaction_action_pick>(ctx, COMP, OTHER);
    EXPECT_EQ(get(COMP, ca::reaction_slot), 0u);
    // A request naming no soldier is refused before any lookup. The reaction's duration slot
    // belongs to the image's class table: a table of the test answers it here.
    put_word(COMP, OVT + 0x600);
    put_word(OVT + 0x600 + 84, FN + 0x100);
    register_double(FN + 0x100, [](CpuContext& c, u32) { c.setf(0, 0.75f); });
    const u32 req = 0x0951A000u;
    guest_fill(req, 0, 16);
    wr32(req + 12, 999);
    EXPECT_EQ(gcall<entry::strike_reaction_action_start>(ctx, COMP, req), 0u);
    wr32(req + 12, 4242);
    EXPECT_EQ(gcall<entry::strike_reaction_action_start>(ctx, COMP, req), 0u) << "no such soldier";
    EXPECT_EQ(get(COMP, ca::duration), 0.75f);
}

// The soldier's model: an instance whose one active track raises the frame's event bits, and a
// class table for the strike that answers the base step's two questions (not done, follows its
// clip), since the strike's own table is the image's.
TEST_F(CombatAction, TheImpactLatchesOverTwoFramesAndHitsOncePerStart) {
    constexpr u32 INST = 0x0951C000u, ROOT = 0x0951C200u, NODE = 0x0951C300u, TRACK = 0x0951C400u;
    constexpr u32 TVT = 0x0951C500u, CVT = 0x0951C600u;
    static u32 events, sounds;
    events = 0, sounds = 0;
    guest_fill(INST, 0, 0x200);
    guest_fill(ROOT, 0, aitem::size);
    guest_fill(NODE, 0, WORD_NODE_SIZE);
    guest_fill(TRACK, 0, aitem::size);
    set(INST, minst::root_layer, ROOT);
    set(ROOT, aitem::flags, aitem::FLAG_ACTIVE);
    set(INST + minst::tracks, ktree::root, NODE);
    wr32(NODE + 4, TRACK);
    set(TRACK, aitem::vtable, TVT);
    set(TRACK, aitem::flags, aitem::FLAG_ACTIVE);
    put_word(TVT + 0x10, FN + 0x110);
    register_double(FN + 0x110, [](CpuContext& c, u32) { c.v0() = events; });
    set(SOL + soldier::model_component, mcomp::instance, INST);
    put_word(COMP, CVT);
    put_word(CVT + acomp::vslot::is_done.bytes, FN + 0x120);
    put_word(CVT + acomp::vslot::follows_animation.bytes, FN + 0x130);
    register_double(FN + 0x120, [](CpuContext& c, u32) { c.v0() = 0; });
    register_double(FN + 0x130, [](CpuContext& c, u32) { c.v0() = 1; });
    // A hit shows as the damage the struck object is told of: the object the search finds 4
    // ahead (the second soldier ahead is a friend).
    strike_host({ITEM_ID});
    strike_world();
    put_object(4.0f);
    put_word(COMP, CVT);
    put_word(CVT + 116, FN + 0x250);
    const auto hits = [] {
        u32 n = 0;
        for (const std::string& l : g_log) n += l == "to " + std::to_string(ITEM_ID) + " 80BD" ? 1u : 0u;
        return n;
    };
    // Each sound played counts 1 when it is the held item's swing sound, 100 otherwise.
    sounds_ready();
    const auto count_sounds = [&] {
        for (const played_sounds::Played& p : played_sounds::take(ctx)) sounds += p.id == HELD_SOUND ? 1u : 100u;
    };
    entry::game_delta.set(0.25f);
    const auto frame = [&](u32 bits) {
        events = bits;
        return gcall<entry::targeted_strike_update>(ctx, COMP);
    };
    struct Step {
        u32 bits;
        u8 seen, fired;
        u32 hits;
    };
    const Step steps[] = {
        {0x20, 1, 0, 0},  // seen in this frame's walk
        {0x20, 1, 1, 1},  // the hit of the seen event first; fired now, and seen again
        {0x00, 0, 1, 1},  // the second sighting resolves nothing more
        {0x00, 0, 1, 1},  // fired stays until the next begin
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.bits);
        EXPECT_EQ(frame(st.bits), COMP) << "the base step keeps the strike";
        EXPECT_EQ(get(COMP, ca::impact_seen), st.seen);
        EXPECT_EQ(get(COMP, ca::impact_fired), st.fired);
        EXPECT_EQ(hits(), st.hits);
    }
    EXPECT_EQ(get(COMP, ca::elapsed), 1.0f);
    // The swing: one sound of the held item for each frame whose walk raises its bit.
    count_sounds();
    held_item_put(HELD);
    g_item = HELD;
    put_word(HELD + 204, HELD_SOUND);
    put_word(HELD + 288, OTHER_SOUND);  // its impact sound
    frame(0x80);
    frame(0x00);
    count_sounds();
    EXPECT_EQ(sounds, 1u);
    g_item = 0;
    frame(0x80);
    count_sounds();
    EXPECT_EQ(sounds, 1u) << "no held item: no sound";
    // The event test of the services reads the same bit, 0 without a soldier.
    events = 0x20;
    EXPECT_EQ(gcall<entry::combat_action_event_test>(ctx, COMP, SOL), 1u);
    EXPECT_EQ(gcall<entry::combat_action_event_test>(ctx, COMP, 0u), 0u);
    // A leaving soldier latches nothing, but the clock and the base step still run.
    removing(true);
    set(COMP, ca::impact_seen, u8{0});
    EXPECT_EQ(frame(0x20), COMP);
    EXPECT_EQ(get(COMP, ca::impact_seen), 0u);
    EXPECT_EQ(get(COMP, ca::elapsed), 2.0f);
}

TEST_F(CombatAction, BeginRestartsTheLatchAndTakesTheRequestsClipOnlyWhenNoneIsChosen) {
    const u32 req = 0x0951D000u;
    guest_fill(req, 0, 16);
    wr32(req + 12, 0x7777);
    removing(true);  // the soldier action's enter then has no soldier to work on
    for (const u32 chosen : {0u, 0x1234u}) {
        set(COMP, sa::anim_key, chosen);
        set(COMP, ca::impact_seen, u8{1});
        set(COMP, ca::impact_fired, u8{1});
        set(COMP, ca::elapsed, 3.0f);
        gcall<entry::combat_action_begin>(ctx, COMP, req);
        EXPECT_EQ(get(COMP, sa::anim_key), chosen != 0 ? chosen : 0x7777u);
        EXPECT_EQ(get(COMP, ca::impact_seen) + get(COMP, ca::impact_fired), 0u);
        EXPECT_EQ(get(COMP, ca::elapsed), 0.0f);
    }
}

TEST_F(CombatAction, TheFocusPointIsTheItemsWithoutListedNodes) {
    // The soldier's model, when it has one: a bare instance at (10, 0, 0), unturned, whose
    // definition holds the held item's point 7, 8, 9 from it.
    constexpr u32 ITEM_POINT = 0x0A11u;
    const u32 inst = bare_model::put(0x0951E000u, ITEM_POINT, Vec3{10.0f, 0.0f, 0.0f}, Vec3{7.0f, 8.0f, 9.0f});
    held_item_put(HELD);
    set(HELD, weapon::attach_point, ITEM_POINT);
    place(POS, 1.0f, 2.0f, 3.0f);
    const u32 out = 0x0951E400u;
    const auto focus = [&] {
        gcall<entry::combat_action_focus_point>(ctx, COMP, out);
        const Vec3 v = vec3_at(out);
        return std::vector<float>{v.x, v.y, v.z};
    };
    EXPECT_EQ(focus(), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "no item: the soldier's position";
    g_item = HELD;
    place(out, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(focus(), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "no model: the item's point is its carrier's position";
    set(SOL + soldier::model_component, mcomp::instance, inst);
    wr32(entry::strike_attachment_keys, 0x55u);  // a key the model lacks
    wr32(entry::strike_attachment_keys + 4, 0);
    place(out, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(focus(), (std::vector<float>{17.0f, 8.0f, 9.0f}))
        << "no listed node found: the item's point on the model, in world terms, not the start vector";
}

TEST_F(CombatAction, TheColourRecordsComeFromTheirScales) {
    entry::combat_colour_scale_c.set(2.0f);
    gcall<entry::colour_constants_init_c_ctor>(ctx);
    EXPECT_EQ(rdf(entry::combat_colours_c), 160.0f);
    EXPECT_EQ(rdf(entry::combat_colours_c + 20), 94.0f);
    EXPECT_EQ(rdf(entry::combat_colours_c + 44), 510.0f);
}
}  // namespace
}  // namespace entities_combat_action_unit_test
