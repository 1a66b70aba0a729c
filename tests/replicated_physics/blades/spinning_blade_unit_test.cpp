// The spinning blade (type 0x8026, registry B): its set-up from the owner's item (model, heading,
// reach, the item's count), what its destructor tells the item, and its frame: spin, reach steps,
// the placement it circles, and the hit, effect and stop messages of its probes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/math/rotation.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/players/ref_slot.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/blades/spinning_blade.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/replicated_physics/items/item_visual_class_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/support/played_sounds.h"
#include "tests/support/assumed_c_image_data.h"

namespace spinning_blade_unit_test {
namespace {
using namespace sblade;

constexpr u32 S = 0x09D00000u;
// The blade's tables (own, model object, root, placement part), the owner's, the item node's,
// the probes' and the targets'.
constexpr u32 WT = S + 0x1000, MT = S + 0x1200, RT = S + 0x1400, PT = S + 0x1600, ET = S + 0x1800, NT = S + 0x1C00,
              PNT = S + 0x1D00, TT = S + 0x1E00;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ZERO = FN + 0x10, M_ONE = FN + 0x20, M_ITEM = FN + 0x30, M_PLAYER = FN + 0x40,
              M_OWNER_TEAM = FN + 0x50, M_OWNER_ROT = FN + 0x60, M_TARGET_TEAM = FN + 0x70, M_HELD = FN + 0x80;
constexpr u32 POS = S + 0x2800, OWNER_ROT = S + 0x2810, MSG = S + 0x2900, PAY = S + 0x2940;
constexpr u32 ENTITY = S + 0x3000, ENTITY_ROOT_AT = 0x300, ITEM = S + 0x3400, NODE = S + 0x3700;
// The owner's action owner and its current action, whose class slot +68 the item's animation asks.
constexpr u32 OWNER_ACTIONS = S + 0x3A00, OWNER_ACTION = S + 0x3B00, OWNER_ACTION_T = S + 0x3B40, M_ANIM_ASKED = FN + 0x90;
constexpr u32 M_NODE_OFF = FN + 0xA0, M_NODE_ON = FN + 0xB0;  // the item node's detach and attach
constexpr u32 TARGET_ROOT_AT = 0x100, TARGET_MODEL_AT = 0x10, TARGET_TEAM_AT = 0x200, TARGET_SIZE = 0x300;
constexpr u32 OWNER_ID = 77, PLAYER_ID = 5, BLADE_ID = 900, MODEL_KEY = 0x4D4D4D4Du;
constexpr u32 PROBE_KEY_A = 0x0A0A0A0Au, PROBE_KEY_B = 0x0B0B0B0Bu;
constexpr u32 FOREIGN_KIND = 0x12345678u;
// The owner's item's sound (its word +204), played for real from the default bank.
constexpr u32 ITEM_SOUND = 0x50DA0001u, SOUND_BANK = S + 0x4000, SOUND_DEFS = S + 0x4080;

std::vector<std::string> g_log;
u32 g_item = 0, g_source = 0, g_probes = 0, g_owner_team = 1, g_blocking = 0;
// What each probe's sweep reports, by probe: touched, contact, id.
struct Sweep {
    u32 probe;
    bool hit;
    float x;
    u32 id;
};
std::vector<Sweep> g_sweeps;
// What reached the objects: kind, receiver, sender, size and the first payload words.
using object_message_log::Sent;
// How many blades hold the owner's item's model (the weapon's own count).
i32 holds() { return get(ITEM, weapon::model_holds); }

class SpinningBladeTest : public ItemVisualClassFixture {
protected:
    void SetUp() override {
        ItemVisualClassFixture::SetUp();
        g_log.clear();
        g_sweeps.clear();
        g_item = ITEM;
        g_source = g_probes = g_blocking = 0;
        g_owner_team = 1;
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::item_visual_statics_ctor>(ctx);
        gcall<entry::spinning_blade_statics_ctor>(ctx);
        id_table_init(ctx, entry::render_object_table, 2);
        // A host whose messages to objects a hook records.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 16);
        shared_parts_stand_in();
        // The routines of the weapons, the probes and the model instance the blade reaches.
        // The item's node is of the test's class: it notes when the item's hold takes it off
        // the carrier's model and when the last release hangs it back.
        put_word(NT + anode::vslot::detach.bytes, M_NODE_OFF);
        put_word(NT + anode::vslot::attach.bytes, M_NODE_ON);
        register_double(M_NODE_OFF, [](CpuContext& c, u32) {
            g_log.push_back("node off");
            set(c.a0(), anode::owner, 0u);
        });
        register_double(M_NODE_ON, [](CpuContext& c, u32) {
            g_log.push_back("node on");
            c.v0() = 1;
        });
        // A drawn item animates its carrier, the owner: the owner's current action is asked
        // whether a table animation may start, and refuses. The note carries the item's hold
        // count at that moment.
        register_double(M_ANIM_ASKED, [](CpuContext& c, u32) {
            g_log.push_back("anim asked, holds " + std::to_string(holds()));
            c.v0() = 0;
        });
        // A real run: hit_probe_init, hit_probe_sweep and soldier_is_blocking log once and go on with 0 here:
        // no probe hits and nobody blocks.
        stand_in_placeholder("hit_probe_init", [](CpuContext& c, u32) { g_log.push_back("init " + probe_name(c.a0())); });
        stand_in_placeholder("hit_probe_sweep", [](CpuContext& c, u32) {
            c.v0() = 0;
            for (const Sweep& s : g_sweeps)
                if (s.probe == c.a0() && s.hit) {
                    wrf(c.a1(), s.x);
                    wr32(c.a2(), s.id);
                    c.v0() = 1;
                }
        });
        stand_in_placeholder("soldier_is_blocking", [](CpuContext& c, u32) { c.v0() = g_blocking; });
        // Taking the item's model binds the blade's instance to the same definition, with its probes.
        // A real run: model_instance_take_from logs once and goes on with 0, and the blade's
        // instance keeps what it had.
        stand_in_placeholder("model_instance_take_from", [](CpuContext& c, u32) {
            g_log.push_back("take");
            set(c.a0(), minst::def, get(c.a1(), minst::def));
            set(c.a0(), minst::nodes, g_probes);
            if (const u32 layer = get(c.a0(), minst::root_layer)) set(layer, alayer::pose_word, alayer::POSE_VALID | 4u);
        });
        // The animation layer's destructors, as the image's table has them (a made model goes
        // with its blade).
        image_table_put(entry::anim_layer_vtable,
                        {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
        played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {ITEM_SOUND});
        image_table_put(entry::weapon_voice_reserve_local.addr, {6u, 3u});
        // The blade's tables, as the test lays out its parts.
        class_tables_put({WT, MT, RT, PT, image_data_stand_in(entry::spinning_blade_ctable), image_data_stand_in(entry::spinning_blade_placed_ctable), image_data_stand_in(entry::spinning_blade_model_vtt),
                          MODEL_AT, ROOT_AT, PLACED_AT, SIZE},
                         M_ZERO, M_ONE);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        // The owner: a controllable entity steered here, holding the item.
        register_double(M_ITEM, [](CpuContext& c, u32) { c.v0() = g_item; });
        register_double(M_PLAYER, [](CpuContext& c, u32) { c.v0() = PLAYER_ID; });
        register_double(M_OWNER_TEAM, [](CpuContext& c, u32) { c.v0() = g_owner_team; });
        register_double(M_OWNER_ROT, [](CpuContext& c, u32) { c.v0() = OWNER_ROT; });
        register_double(M_TARGET_TEAM, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + TARGET_TEAM_AT); });
        register_double(M_HELD, [](CpuContext& c, u32) { c.v0() = g_source; });
        guest_fill(ENTITY, 0, 0x400);
        put_word(ENTITY, ET);
        put_word(ET - 16, ENTITY_ROOT_AT);
        set(ENTITY + ENTITY_ROOT_AT, oroot::id, OWNER_ID);
        set(ENTITY, controllable::control_flags, controllable::LOCAL_CONTROL);
        put_word(ET + controllable::vslot::usable.bytes, M_ONE);
        put_word(ET + controllable::vslot::controller_id.bytes, M_PLAYER);
        put_word(ET + 468, M_ITEM);
        put_word(ET + 88, M_OWNER_TEAM);
        put_word(ET + controllable::vslot::rotation.bytes, M_OWNER_ROT);
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        // The image's default rotation.
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        mat3_put(OWNER_ROT, mat3_at(entry::mat3_identity));
        // Its item: a blade kind, drawn, its model hung on the carrier at a node.
        guest_fill(ITEM, 0, 0x220);
        set(ITEM, bitem::carrier, ENTITY);
        wr32(ITEM + 204, ITEM_SOUND);
        guest_fill(OWNER_ACTIONS, 0, 0x200);
        set(ENTITY, controllable::components, OWNER_ACTIONS);
        set(OWNER_ACTIONS, compholder::current, OWNER_ACTION);
        set(OWNER_ACTION, world_obj::vtable, OWNER_ACTION_T);
        put_word(OWNER_ACTION_T + 68, M_ANIM_ASKED);
        set(ITEM, bitem::kind, KIND_B);
        set(ITEM, bitem::flags, bitem::DRAWN);
        put_word(NT + anode::vslot::held_model.bytes, M_HELD);
        // The probes: plain nodes that hold nothing and let go quietly when their model goes.
        for (u32 off = 0; off <= anode::vslot::owner_leaving.bytes; off += 4) put_word(PNT + off, M_ZERO);
        put_word(TT - 16, TARGET_ROOT_AT);
        put_word(TT - 12, TARGET_MODEL_AT);
        put_word(TT + wobj::vslot::team_code.bytes, M_TARGET_TEAM);
        guest_fill(POS, 0, 12);
        put_words(entry::spinning_blade_probe_keys, {0u});
        entry::spinning_blade_tilt.set(0.0f);
        entry::spinning_blade_reach_fraction.set(0.5f);
        entry::spinning_blade_spin_rate.set(0.0f);
        entry::spinning_blade_reach_rate.set(5.0f);
        entry::spinning_blade_damage_default.set(50.0f);
        entry::game_delta.set(1.0f);
    }
    void TearDown() override {
        gcall<entry::item_visual_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        ItemVisualClassFixture::TearDown();
    }
    // How many sounds were played since the last look; each must be the item's.
    size_t item_sounds() {
        const auto played = played_sounds::take(ctx);
        for (const played_sounds::Played& p : played) EXPECT_EQ(p.id, ITEM_SOUND);
        return played.size();
    }
    static std::string probe_name(u32 p) { return std::to_string(get(p, anode::key) & 0xFu); }
    u32 state_message(u32 size = itemstate::size) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, itemstate::size);
        set(PAY, mostate::attach_id, (i32)OBJECT_ID_NONE);
        set(PAY, itemstate::definition, 0x4444u);
        set(PAY, itemstate::owner, OWNER_ID);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::time, std::bit_cast<u32>(5.0f));
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    // The item's model: carried at (1, 2, 3); its definition's bounds span lo..hi in height, and
    // each probe hangs at a named point of the definition at the height given, pointing up.
    void give_item_model(float lo, float hi, std::initializer_list<float> probe_heights) {
        guest_fill(NODE, 0, anode::size);
        set(NODE, anode::vtable, NT);
        const u32 carrier = gcall<entry::cxx_operator_new>(ctx, minst::size);
        guest_fill(carrier, 0, minst::size);
        vec3_put(carrier + minst::position, Vec3{1.0f, 2.0f, 3.0f});
        wrf(carrier + minst::rotation + 12, 1.0f);
        set(NODE, anode::owner, carrier);
        set(ITEM, bitem::node, NODE);
        const u32 def = gcall<entry::cxx_operator_new>(ctx, 160);
        guest_fill(def, 0, 160);
        set(def, mdef::name_hash, MODEL_KEY);
        wrf(def + skeldef::bounds + 8, lo);
        wrf(def + skeldef::bounds + 12, hi);
        const u32 n = (u32)probe_heights.size();
        const u32 points = gcall<entry::cxx_operator_new>(ctx, mdef::point_stride * (n + 1));
        guest_fill(points, 0, mdef::point_stride * (n + 1));
        set(def, mdef::point_count, (i32)n);
        set(def, mdef::points, points);
        u32 i = 0, next = 0;
        for (const float h : probe_heights) {
            const u32 pt = points + mdef::point_stride * i;
            wrf(pt + mpoint::position + 4, h);
            mat3_put(pt + mpoint::rotation, mat3_at(entry::mat3_identity));
            set(pt, mpoint::bone, -1);
            const u32 probe = gcall<entry::cxx_operator_new>(ctx, hprobe::size);
            guest_fill(probe, 0, hprobe::size);
            set(probe, anode::vtable, PNT);
            set(probe, anode::key, i == 0 ? PROBE_KEY_A : PROBE_KEY_B);
            set(probe, hprobe::bone, (i32)i);
            set(probe, hprobe::length, 0.0f);
            set(probe, anode::next, next);
            next = probe;
            ++i;
        }
        g_probes = next;
        g_source = gcall<entry::cxx_operator_new>(ctx, minst::size);
        guest_fill(g_source, 0, minst::size);
        set(g_source, minst::def, def);
        put_words(entry::spinning_blade_probe_keys, {PROBE_KEY_A, PROBE_KEY_B, 0u});
    }
    u32 probe(u32 key) {
        for (u32 p = g_probes; p != 0; p = get(p, anode::next))
            if (get(p, anode::key) == key) return p;
        return 0;
    }
    u32 create() {
        const u32 root = gcall<entry::spinning_blade_create>(ctx, state_message());
        EXPECT_NE(root, 0u);
        set(root, oroot::id, BLADE_ID);
        return root - ROOT_AT;
    }
    void destroy(u32 blade) {
        set(blade + ROOT_AT, oroot::id, OBJECT_ID_NONE);
        gcall<entry::spinning_blade_delete>(ctx, blade);
    }
    // A world object a probe may touch: its id, type, team and health.
    u32 target(u32 id, u16 type, u32 team, float health) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, TARGET_SIZE);
        guest_fill(t, 0, TARGET_SIZE);
        put_word(t, TT);
        set(t + TARGET_ROOT_AT, oroot::id, id);
        set(t + TARGET_ROOT_AT, oroot::type_id, type);
        set(t + TARGET_MODEL_AT, mobj::level, health);
        wr32(t + TARGET_TEAM_AT, team);
        id_table_insert(ctx, entry::object_id_table, t, Flavour::id_vbase);
        return t;
    }
    static void clear_sent() { object_message_log::clear(); }
    static std::vector<Sent> sent(u16 kind) { return object_message_log::of_kind(kind); }
};

TEST_F(SpinningBladeTest, TheBladeTakesTheItemsModelStandsWhereItHangsAndTheItemCountsIt) {
    EXPECT_EQ(gcall<entry::spinning_blade_create>(ctx, 0u), 0u);
    // A record cut short names no owner: the blade is made but nothing is counted.
    const u32 cut = gcall<entry::spinning_blade_create>(ctx, state_message(itemstate::size - 4)) - ROOT_AT;
    EXPECT_EQ(get(cut, ivis::owner), OBJECT_ID_NONE);
    EXPECT_TRUE(g_log.empty());
    destroy(cut);
    give_item_model(-1.0f, 3.0f, {});
    const u32 blade = create();
    EXPECT_EQ(get(blade + ROOT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(blade, ivis::owner), OWNER_ID);
    EXPECT_EQ(get(blade + MODEL_AT, mobj::model_locked), 1u);
    const u32 inst = mobj::instance_of(blade + MODEL_AT);
    ASSERT_NE(inst, 0u);
    EXPECT_EQ(get(inst, minst::def), get(g_source, minst::def));
    EXPECT_EQ(g_log, (std::vector<std::string>{"take", "node off"})) << "the drawn item's own node leaves the carrier";
    EXPECT_EQ(holds(), 1);
    const Vec3 p = vec3_at(blade + POSITION);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    // Half the span of 4, less the top's distance 3 from the placement: the reach is negative.
    EXPECT_FLOAT_EQ(get(blade, reach_target), -1.0f);
    EXPECT_EQ(get(blade, reach), 0.0f);
    g_log.clear();
    destroy(blade);
    EXPECT_EQ(g_log, (std::vector<std::string>{"node on", "anim asked, holds 0"}))
        << "a drawn item hears of the blade after its count";
}

// A model time later than the game clock makes no instance for the blade: nothing is bound, but the blade
// still stands where the item hangs, faces the owner's heading and has a reach without probes.
TEST_F(SpinningBladeTest, ABladeThatGetsNoModelInstanceIsStillPlacedAndCounted) {
    give_item_model(-1.0f, 3.0f, {4.0f});
    entry::spinning_blade_tilt.set(0.25f);
    mat3_put(OWNER_ROT, matrix_from_euler(0.0f, 0.5f, 0.0f));
    const u32 blade = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::spinning_blade_ctor>(ctx, blade);
    set(blade, ivis::owner, OWNER_ID);
    // The instance is made at the game clock that stamps the network's messages, which runs apart
    // from the clock the mixer and the timers read.
    entry::game_time.set(100.0f);
    entry::sync_time.set(5.0f);
    set(blade + MODEL_AT, mobj::model_time, 15.0f);
    g_log.clear();
    gcall<entry::spinning_blade_attach>(ctx, blade);
    EXPECT_EQ(mobj::instance_of(blade + MODEL_AT), 0u);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "take"), 0) << "no instance to bind";
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "init 10"), 0) << "no probe readied";
    EXPECT_EQ(holds(), 1);
    const Vec3 p = vec3_at(blade + POSITION);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    const Mat3 want = mat3_mul(matrix_from_euler(0.0f, 0.5f, 0.0f), matrix_from_euler(0.0f, 0.0f, 0.25f));
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(blade + BASE_ORIENTATION + 4 * i), want.m[i], 1e-5f) << i;
    // No probes: the span is the default vector's height alone, so the reach is 0 less its length.
    EXPECT_FLOAT_EQ(get(blade, reach_target), 0.0f);
    destroy(blade);
}

TEST_F(SpinningBladeTest, TheBladeFacesTheOwnersHeadingAndNoHeadingWhenTheOwnerLooksStraightUpOrDown) {
    give_item_model(0.0f, 0.0f, {});
    struct Case {
        Mat3 owner;
        float yaw;
    };
    Mat3 down{}, up{};
    down.m[0] = up.m[0] = 1.0f;
    down.m[5] = 1.0f;
    up.m[5] = -1.0f;
    const Case cases[] = {{matrix_from_euler(0.0f, 0.5f, 0.0f), 0.5f}, {matrix_from_euler(0.3f, 0.5f, 0.2f), 0.5f}, {down, 0.0f}, {up, 0.0f}};
    entry::spinning_blade_tilt.set(0.25f);
    const u32 blade = create();
    // The set-up again for each heading, on the same blade.
    for (const Case& c : cases) {
        mat3_put(OWNER_ROT, c.owner);
        gcall<entry::spinning_blade_attach>(ctx, blade);
        const Mat3 want = mat3_mul(matrix_from_euler(0.0f, c.yaw, 0.0f), matrix_from_euler(0.0f, 0.0f, 0.25f));
        const Mat3 got = mat3_at(blade + BASE_ORIENTATION);
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_NEAR(got.m[i], want.m[i], 1e-5f) << "yaw " << c.yaw << " element " << i;
            EXPECT_EQ(rdf(blade + ORIENTATION + 4 * i), got.m[i]);
        }
    }
    destroy(blade);
}

TEST_F(SpinningBladeTest, ProbeTipsWidenTheSpanAndEveryProbeIsReadiedInTheBladesName) {
    give_item_model(0.0f, 1.0f, {4.0f, -2.0f});
    const u32 blade = create();
    // lo -2, hi 4: half the span of 6 less the top's distance of 4.
    EXPECT_FLOAT_EQ(get(blade, reach_target), -1.0f);
    for (const u32 key : {PROBE_KEY_A, PROBE_KEY_B}) {
        EXPECT_EQ(get(probe(key), hprobe::prepared), 1u);
        EXPECT_EQ(get(probe(key), hprobe::source), OBJECT_ID_NONE) << "the blade had no id of its own yet";
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"take", "init 10", "init 11", "node off"}));
    destroy(blade);
}

TEST_F(SpinningBladeTest, OnlyAnOwnerWithABladeItemIsToldAndAnItemWithoutModelStillCountsTheBlade) {
    struct Case {
        const char* what;
        u32 item_kind;
        bool owner_gone;
        bool no_item;
        i32 held;  // the item's hold count while the blade is there
        std::vector<std::string> at_destroy;
    };
    const Case cases[] = {
        {"no model", KIND_A, false, false, 1, {"node on", "anim asked, holds 0"}},
        {"third kind", FOREIGN_KIND, false, false, 0, {}},
        {"no item", KIND_A, false, true, 0, {}},
        {"owner gone", KIND_A, true, false, 0, {}},
    };
    // The item's node is off the carrier and holds no model the blade could take.
    guest_fill(NODE, 0, anode::size);
    set(NODE, anode::vtable, NT);
    set(ITEM, bitem::node, NODE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(ITEM, bitem::kind, c.item_kind);
        g_item = c.no_item ? 0u : ITEM;
        if (c.owner_gone) id_table_remove(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        g_log.clear();
        const u32 blade = create();
        EXPECT_TRUE(g_log.empty()) << "nothing taken, and a node already off stays so";
        EXPECT_EQ(holds(), c.held);
        EXPECT_EQ(get(blade, reach_target), 0.0f);
        g_log.clear();
        destroy(blade);
        EXPECT_EQ(g_log, c.at_destroy);
    }
}

TEST_F(SpinningBladeTest, TheReachStepsTowardTheTargetAndTheBladeCirclesItsPlacement) {
    const u32 blade = create();
    // Where the placement is: its position as already worked out for this frame.
    put_float(blade + MODEL_AT + placed::position, 10.0f);
    set(blade + MODEL_AT, placed::position_stamp, entry::frame_count.get());
    struct Case {
        float dt, from, target, after;
    };
    // A step of 5 a second: 2 short lands on the target, 7 short moves by 5, a paused clock holds.
    const Case cases[] = {{1.0f, 0.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 7.0f, 5.0f}, {1.0f, 0.0f, -7.0f, -5.0f}, {0.0f, 1.0f, 7.0f, 1.0f}};
    entry::spinning_blade_spin_rate.set(0.5f);
    for (const Case& c : cases) {
        entry::game_delta.set(c.dt);
        set(blade, reach, c.from);
        set(blade, reach_target, c.target);
        const float spin = get(blade, spin_angle);
        gcall<entry::spinning_blade_update>(ctx, blade);
        EXPECT_EQ(get(blade, reach), c.after);
        EXPECT_EQ(get(blade, spin_angle), spin + c.dt * 0.5f);
        const Mat3 o = mat3_at(blade + ORIENTATION);
        const Vec3 p = vec3_at(blade + POSITION);
        EXPECT_EQ(p.x, 10.0f + o.m[1] * c.after);
        EXPECT_EQ(p.y, o.m[4] * c.after);
        EXPECT_EQ(p.z, o.m[7] * c.after);
    }
    destroy(blade);
}

TEST_F(SpinningBladeTest, HitsAreReportedInTheOwnersNameAndTheFirstHitThatLeavesATargetStandingStopsTheBlade) {
    give_item_model(0.0f, 0.0f, {0.0f, 0.0f});
    const u32 blade = create();
    const u32 a = probe(PROBE_KEY_A), b = probe(PROBE_KEY_B);
    const u32 weak = target(400, 0x8011, 2, 50.0f), strong = target(401, 0x8011, 1, 80.0f);
    (void)weak;
    (void)strong;
    entry::game_delta.set(0.0f);
    struct Case {
        const char* what;
        std::vector<Sweep> sweeps;
        u32 hits, effects, stops;
        std::vector<u32> hit_routes;
    };
    const Case cases[] = {
        {"the owner is never hit", {{a, true, 1.0f, OWNER_ID}}, 0, 0, 0, {}},
        {"a hit without object id", {{a, true, 1.0f, OBJECT_ID_NONE}}, 1, 0, 0, {OBJECT_ID_NONE}},
        {"health equal to the damage: no stop", {{a, true, 1.0f, 400}}, 1, 1, 0, {400}},
        {"two hits, the second leaves its target standing", {{a, true, 1.0f, 400}, {b, true, 2.0f, 401}}, 2, 1, 1, {400, 401}},
        {"stopped once only", {{b, true, 2.0f, 401}}, 1, 0, 0, {401}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sweeps = c.sweeps;
        clear_sent();
        item_sounds();
        gcall<entry::spinning_blade_update>(ctx, blade);
        const std::vector<Sent> hits = sent(0x8001), effects = sent(0x80A5), stops = sent(0x80B9);
        ASSERT_EQ(hits.size(), c.hits);
        for (u32 i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].route, c.hit_routes[i]);
            EXPECT_EQ(hits[i].id, PLAYER_ID);
            const std::vector<u32> want{KIND_B, OWNER_ID, PLAYER_ID, std::bit_cast<u32>(50.0f), 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u};
            EXPECT_EQ(hits[i].words, want);
        }
        EXPECT_EQ(effects.size(), c.effects);
        for (const Sent& m : effects) {
            EXPECT_EQ(m.route, 400u) << "only the target of the other team";
            EXPECT_EQ(m.words, (std::vector<u32>{0xAEA5205Eu, std::bit_cast<u32>(1.0f), 0u, 0u}));
        }
        EXPECT_EQ(stops.size(), c.stops);
        for (const Sent& m : stops) {
            EXPECT_EQ(m.route, BLADE_ID);
            EXPECT_EQ(m.id, OBJECT_ID_NONE);
            EXPECT_EQ(m.size, 0u);
        }
        EXPECT_EQ(item_sounds(), c.hit_routes.size()) << "the owner's item sounds once per reported hit";
    }
    EXPECT_EQ(get(blade, stop_requested), 1u);
    EXPECT_EQ(get(a, hprobe::active), 1u);
    destroy(blade);
}

TEST_F(SpinningBladeTest, ABlockingSoldierGetsNoHitButStopsTheBladeAndAnOwnerThatMayNotActReportsNothing) {
    give_item_model(0.0f, 0.0f, {0.0f});
    const u32 blade = create();
    const u32 a = probe(PROBE_KEY_A);
    target(500, 0x8005, 2, 10.0f);
    g_blocking = 1;
    g_sweeps = {{a, true, 3.0f, 500}};
    clear_sent();
    gcall<entry::spinning_blade_update>(ctx, blade);
    EXPECT_TRUE(sent(0x8001).empty());
    EXPECT_EQ(sent(0x80A5).size(), 1u);
    EXPECT_EQ(sent(0x80B9).size(), 1u);
    // An owner this machine may not act for: the sound plays, nothing is sent.
    set(blade, stop_requested, u8{0});
    g_blocking = 0;
    put_word(ET + controllable::vslot::usable.bytes, M_ZERO);
    clear_sent();
    item_sounds();
    gcall<entry::spinning_blade_update>(ctx, blade);
    EXPECT_TRUE(sent(0x8001).empty());
    EXPECT_TRUE(sent(0x80A5).empty());
    EXPECT_TRUE(sent(0x80B9).empty());
    EXPECT_EQ(item_sounds(), 1u);
    destroy(blade);
}
}  // namespace
}  // namespace spinning_blade_unit_test
