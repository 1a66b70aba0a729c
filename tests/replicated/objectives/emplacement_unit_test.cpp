// The emplacements on their real bases: the logic side's repairs, records, saved form and
// construction; the world side's turning, sight over a real world mesh, and the supply pass and
// tracking over soldiers in the soldier table.
#include <functional>
#include <algorithm>
#include "tests/support/image_table.h"
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/weapons/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/weapon_record.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace replicated_objectives_emplacement_unit_test {
namespace {
using model_object_test::VttClass;

constexpr u32 S = 0x09C00000u;
// The logic side's tables (own, simulation part, game object).
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400;
// The world side's tables (own, model part, root) and a soldier's.
constexpr u32 WT = S + 0x1600, MT = S + 0x1800, RT = S + 0x1A00, SOLVT = S + 0x1C00, SOLMT = S + 0x1E00, SOLRT = S + 0x2000;
constexpr u32 FN = S + 0x2400;
constexpr u32 M_NOOP = FN, M_ONE = FN + 0x10, M_POSITION = FN + 0x20, M_ROTATION = FN + 0x30, M_SOLDIER_POSITION = FN + 0x40, M_ZERO = FN + 0x50;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MSG = S + 0x2900, PAY = S + 0x2A00, RECORD = S + 0x2C00;
constexpr u32 MS = S + 0x3000, BUF = S + 0x4000;
constexpr u32 HANDLES = S + 0x6000, BODIES = S + 0x7000, BODY_SIZE = 0x200;
constexpr u32 SOLDIERS = S + 0x10000;
constexpr u32 ITEMS = S + 0x20000;  // each soldier's carried items, 0x400 apart, its one item at +0x100
constexpr u32 SOLDIER_POS = 900;  // a spare word block of the soldier's record for its position
constexpr float FULL_TURN = 6.28318548f;

struct Served {
    std::vector<u32> refilled;  // the records whose item was topped up, in the order seen
    std::vector<u32> soldiers;  // the soldiers made, whose records are looked at
    std::vector<u32> counted;   // the records whose top-up is in `refilled` already
    u32 serve_effects = 0;
    std::vector<float> turns;
};
Served g;

constexpr VttClass CLASS{MT, RT, entry::supply_model_vtt.place, supply::MODEL_AT, supply::ROOT_AT, supply::SIZE};

class EmplacementTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g = Served{};
        stream_test::install_stream_tables();
        // The animation layer class's deleting destructor, as the image's table holds it.
        put_word(entry::anim_layer_vtable + 4, guest_entry_address(entry::anim_layer_delete));
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::soldier_file_static_init_ctor>(ctx);
        gcall<entry::emplacement_logic_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::supply_logic_descriptor);
        gcall<entry::supply_logic_statics_ctor>(ctx);
        gcall<entry::emplacement_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::supply_world_descriptor);
        gcall<entry::supply_emplacement_statics_ctor>(ctx);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::stream_pad_byte.set(0);
        entry::session_game_type.set(0);
        entry::emplacement_bounds_factor.set(0.5f);
        entry::emplacement_full_turn.set(FULL_TURN);
        entry::emplacement_matrix_middle.set(1.0f);
        entry::supply_default_radius.set(10.0f);
        entry::supply_default_period.set(2.0f);
        entry::supply_turn_interval.set(0.5f);
        entry::supply_dead_zone.set(0.01f);
        entry::supply_threshold_angle.set(1.6f);
        entry::supply_reflection_angle.set(3.14159274f);
        entry::supply_max_step.set(0.2f);
        entry::supply_cos_upper.set(1.0f);
        entry::supply_cos_lower.set(-1.0f);
        entry::game_delta.set(1.0f);
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        // The logic side's tables as the image lays them out.
        put_word(VT - 12, suplogic::SIM_AT);
        put_word(VT - 16, suplogic::OBJECT_AT);
        put_word(VT + 0x68, M_NOOP);  // the body maker
        put_word(SVT - 12, suplogic::OBJECT_AT - suplogic::SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x3C, M_ONE);
        put_words(image_data_stand_in(entry::supply_logic_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::supply_logic_vtt), {VT, VT, SVT, GVT, SVT, GVT});
        put_words(image_data_stand_in(entry::supply_logic_sim_ctable), {SVT, GVT});
        // The world side's.
        model_object_test::vtt_put(CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::supply_model_vtt);
        put_word(WT - 12, supply::MODEL_AT);
        put_word(WT - 16, supply::ROOT_AT);
        put_words(image_data_stand_in(entry::supply_ctable), {WT, MT, RT});
        put_words(image_data_stand_in(entry::supply_vtt), {WT, WT, MT, RT, MT, RT});
        put_word(WT + wobj::vslot::after_flush.bytes, M_NOOP);
        put_word(WT + wobj::vslot::init_from_message.bytes, M_NOOP);
        wobj_slots::give();
        put_word(WT + wobj_slots::apply_health.bytes, M_NOOP);
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        // A soldier's: its parts, its position query and the root's liveness query.
        put_word(SOLVT - 12, soldier::MODEL_AT);
        put_word(SOLVT - 16, soldier::REPLICATED_AT);
        put_word(SOLVT + controllable::vslot::position.bytes, M_SOLDIER_POSITION);
        put_word(SOLRT + VT_STILL_VALID.bytes, M_ONE);
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_SOLDIER_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + SOLDIER_POS; });
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 0.0f);
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        plane_world::build(entry::sim_world_mesh, {}, [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    void TearDown() override {
        gcall<entry::supply_emplacement_statics_dtor>(ctx);
        gcall<entry::emplacement_statics_dtor>(ctx);
        gcall<entry::supply_logic_statics_dtor>(ctx);
        gcall<entry::emplacement_logic_statics_dtor>(ctx);
        gcall<entry::soldier_file_static_init_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A hand-laid body handle n whose bounds sit around the point (x, y, z).
    u32 body(u32 n, float x, float y, float z) {
        const u32 h = HANDLES + 0x80 * n, b = BODIES + BODY_SIZE * n;
        guest_fill(h, 0, simhandle::size);
        guest_fill(b, 0, BODY_SIZE);
        set(h, simhandle::body, b);
        const float box[6] = {x - 1, x + 1, y, y + 2, z - 1, z + 1};
        for (u32 i = 0; i < 6; ++i) put_float(b + simbody::bounds + 4 * i, box[i]);
        return h;
    }
    u32 logic(u32 id = 5000) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, suplogic::SIZE);
        guest_fill(o, 0, suplogic::SIZE);
        gcall<entry::supply_logic_ctor>(ctx, o, id);
        return o;
    }
    u32 world() {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, supply::SIZE);
        guest_fill(o, 0, supply::SIZE);
        gcall<entry::supply_emplacement_ctor>(ctx, o);
        return o;
    }
    // Soldier n at (x, 0, z) with control flags `flags` and items to refill.
    static u32 item_of(u32 s) { return citems::secondary_at(get(s, soldier::carried_items), 0); }
    // Empties the soldier's item again: it needs a refill.
    static void needs_refill(u32 s) {
        set(item_of(s), weapon::loaded, 0);
        std::erase(g.counted, get(s, soldier::carried_items));
    }
    // The records topped up so far: a full item not counted before adds its record.
    static const std::vector<u32>& refilled() {
        for (const u32 s : g.soldiers) {
            const u32 r = get(s, soldier::carried_items);
            if (get(item_of(s), weapon::loaded) != 1 || std::find(g.counted.begin(), g.counted.end(), r) != g.counted.end()) continue;
            g.refilled.push_back(r);
            g.counted.push_back(r);
        }
        return g.refilled;
    }
    u32 soldier_at(u32 n, float x, float z, u32 flags = 0, float health = 10.0f) {
        const u32 s = SOLDIERS + 0x800 * n;
        guest_fill(s, 0, soldier::size);
        put_word(s, SOLVT);
        put_word(s + soldier::MODEL_AT, SOLMT);
        put_word(s + soldier::REPLICATED_AT, SOLRT);
        set(s, soldier::object_id, 7000 + n);
        set(s, soldier::health, health);
        set(s, controllable::control_flags, flags);
        // Its carried items: one secondary item with a magazine of one round, empty, which a
        // forced refill of one round fills.
        const u32 record = ITEMS + 0x400 * n, item = record + 0x100;
        guest_fill(record, 0, 0x100 + weapon::size);
        wr32(record + citems::secondary_slots, item);
        set(record, citems::secondary_count, u8{1});
        set(item, weapon::magazine_size, 1);
        set(s, soldier::carried_items, record);
        g.soldiers.push_back(s);
        set(s, wobj::body, body(10 + n, x, 0.0f, z));
        put_float(s + SOLDIER_POS, x);
        put_float(s + SOLDIER_POS + 4, 0.0f);
        put_float(s + SOLDIER_POS + 8, z);
        id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
        return s;
    }
    u32 message(u32 kind, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        return MSG;
    }
};

TEST_F(EmplacementTest, LogicConstructionJoinsBothTablesOnce) {
    const u32 o = logic();
    const u32 sim = o + suplogic::SIM_AT, root = o + suplogic::OBJECT_AT;
    EXPECT_EQ(get(sim, simo::flags) & (simo::BLOCKS_LINKS | simo::BIT13), simo::BLOCKS_LINKS | simo::BIT13);
    EXPECT_EQ(get(sim, simo::state) & simo::STATE_MESSAGE, simo::STATE_MESSAGE) << "the flag the damage rules read";
    EXPECT_EQ(get(o, suplogic::restart), 1u);
    EXPECT_EQ(get(root, oroot::type_id), 0x8010u);
    EXPECT_EQ(id_table_find(entry::emplacement_logic_table, 5000, true, Flavour::id_vbase), o);
    EXPECT_EQ(id_table_find(entry::supply_logic_table, 5000, true, Flavour::id_vbase), o);
    const u32 twin = logic(5000);
    EXPECT_EQ(get(entry::emplacement_logic_table, idtab::count), 1u) << "an id already there is not taken twice";
    gcall<entry::supply_logic_dtor>(ctx, twin);
    gcall<entry::supply_logic_update>(ctx, o);
    EXPECT_EQ(get(o, suplogic::restart), 0u) << "the first frame step ends the restart";
    gcall<entry::supply_logic_dtor>(ctx, o);
    EXPECT_EQ(id_table_find(entry::emplacement_logic_table, 5000, true, Flavour::id_vbase), 0u);
    EXPECT_EQ(id_table_find(entry::supply_logic_table, 5000, true, Flavour::id_vbase), 0u);
}

// A plain emplacement's construction tables, on both sides, are the image's: where no rule finds
// them, taking a plain one down stops naming its table before it touches the object.
TEST_F(EmplacementTest, ThePlainEmplacementsTablesAreTheImagesData) {
    const u32 obj = 0x09500000u;
    struct Case {
        const char* table;
        std::function<void()> take_down;
    };
    const Case cases[] = {
        {"emplacement_ctable", [&] { gcall<entry::emplacement_complete_dtor>(ctx, obj); }},
        {"emplacement_logic_ctable", [&] { gcall<entry::emplacement_logic_complete_dtor>(ctx, obj); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        guest_fill(obj, 0, 0x400);
        EXPECT_EQ(fatal_message_of(c.take_down),
                  std::string("image data: ") + c.table + " is used, but where the game image keeps it is not known");
        EXPECT_EQ(rd32(obj), 0u) << "no table word stored";
    }
}

TEST_F(EmplacementTest, RepairIsClampedAndOnlyAWholeRepairClearsTheWreck) {
    const u32 o = logic();
    const u32 sim = o + suplogic::SIM_AT;
    struct Case {
        float health, amount;
        u32 size;
        bool wrecked, still_wrecked;
        float want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {80, 50, 12, false, false, 100},   // up to the maximum
        {80, -500, 12, false, false, 0},   // down to 0
        {80, 50, 0, false, false, 80},     // no payload: taken, nothing changes
        {80, 50, 8, false, false, 80},     // too short to hold the amount
        {80, nan, 12, false, false, 80},   // not a number
        {10, 200, 12, true, false, 100},   // a whole repair ends the wreck
        {10, 20, 12, true, true, 30},      // a partial one keeps it
    };
    for (const Case& c : cases) {
        set(sim, simo::health_max, 100.0f);
        set(sim, simo::health, c.health);
        set(o, emlogic::destroyed, u8{c.wrecked});
        message(0x8081, c.size);
        put_words(PAY, {9, 9, std::bit_cast<u32>(c.amount)});
        EXPECT_EQ(gcall<entry::emplacement_logic_handle_message>(ctx, o, MSG), 1u);
        EXPECT_EQ(get(sim, simo::health), c.want) << c.health << " " << c.amount << " " << c.size;
        EXPECT_EQ(get(o, emlogic::destroyed) != 0, c.still_wrecked) << c.health << " " << c.amount;
    }
    gcall<entry::supply_logic_dtor>(ctx, o);
}

TEST_F(EmplacementTest, StateAndSpawnRecordsMatchTheirWireLayout) {
    const u32 o = logic();
    set(o + suplogic::SIM_AT, simo::health, 10.0f);  // alive: only the wreck byte says wrecked
    const u32 root = o + suplogic::OBJECT_AT;
    set(root, oroot::ref_name, 0x11111111u);
    set(root, oroot::ref_category, 0x22222222u);
    set(o, emlogic::destroyed, u8{1});
    guest_fill(RECORD, 0xEE, suplogic::SPAWN_SIZE);
    gcall<entry::supply_logic_capture>(ctx, RECORD, o);
    // struct.pack('<B3sI', 1, b'\xee\xee\xee', 0xEEEEEEEF): the byte 96, three untouched bytes, word 100.
    EXPECT_EQ(stream_test::bytes_at(RECORD + 96, 8), (std::vector<u8>{0x01, 0xEE, 0xEE, 0xEE, 0xEF, 0xEE, 0xEE, 0xEE}));
    set(o, suplogic::restart, u8{0});
    set(o, emlogic::destroyed, u8{0});
    guest_fill(RECORD, 0xEE, suplogic::SPAWN_SIZE);
    gcall<entry::supply_logic_fill_spawn>(ctx, RECORD, o);
    // struct.pack('<II', 0x11111111, 0x22222222), then the state's tail with the restart bit clear.
    EXPECT_EQ(stream_test::bytes_at(RECORD, 8), (std::vector<u8>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
    EXPECT_EQ(stream_test::bytes_at(RECORD + 8 + 96, 8), (std::vector<u8>{0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_GT(gcall<entry::supply_logic_schema_create>(ctx, 0x8010u, 0u), 0u) << "the schema takes the two extra fields";
    gcall<entry::supply_logic_dtor>(ctx, o);
}

TEST_F(EmplacementTest, SavedFormRoundTripsAndOldSavesGetTheOldDefinition) {
    const u32 a = logic(5000);
    const u32 ra = a + suplogic::OBJECT_AT;
    set(ra, oroot::ref_name, 0x1234u);
    set(ra, oroot::ref_category, 0x5678u);
    set(a + suplogic::SIM_AT, simo::health, 42.0f);
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::supply_logic_save>(ctx, a, MS);
    std::vector<u8> saved = stream_test::bytes_at(BUF, get(MS, memstream::position));
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(stream_test::bytes_at(BUF, 8), (std::vector<u8>{3, 0, 0, 0, 1, 0, 0, 0}));
    for (const u32 version : {3u, 2u, 9u}) {
        const u32 b = logic(5001);
        const u32 rb = b + suplogic::OBJECT_AT;
        set(rb, oroot::ref_name, 0xAAAAu);
        set(rb, oroot::ref_category, 0xBBBBu);
        saved[0] = static_cast<u8>(version);
        put_bytes(BUF, saved.data(), static_cast<u32>(saved.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(saved.size()), true);
        gcall<entry::supply_logic_load>(ctx, b, MS);
        EXPECT_EQ(get(MS, memstream::position), saved.size()) << version;
        EXPECT_EQ(get(b + suplogic::SIM_AT, simo::health), 42.0f) << version;
        // The saved state brings its own reference back; older saves get the class's old one.
        const bool old = version < 3;
        EXPECT_EQ(get(rb, oroot::ref_name), old ? 0xF18DD139u : 0x1234u) << version;
        EXPECT_EQ(get(rb, oroot::ref_category), old ? 0x22AF2090u : 0x5678u) << version;
        gcall<entry::supply_logic_dtor>(ctx, b);
    }
    gcall<entry::supply_logic_dtor>(ctx, a);
}

TEST_F(EmplacementTest, RotationFoldsIntoOneTurnAndAlwaysEnds) {
    const u32 o = world();
    struct Case {
        float start, delta, want;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, -0.1f, FULL_TURN - 0.1f},
        {0.0f, FULL_TURN, FULL_TURN},          // exactly one turn stays
        {1.0f, 3.0f * FULL_TURN, 1.0f},        // several turns in one call
        {1.0f, -40.0f * FULL_TURN, 1.0f},
        {1.0f, inf, 1.0f},
        {1.0f, nan, 1.0f},
    };
    for (const Case& c : cases) {
        set(o, emplace::yaw, c.start);
        gcall<entry::emplacement_rotate>(ctx, o, c.delta);
        EXPECT_NEAR(get(o, emplace::yaw), c.want, 1e-3f) << c.start << " " << c.delta;
    }
    set(o, emplace::yaw, 1.0f);
    gcall<entry::emplacement_rotate>(ctx, o, 1e30f);
    const float y = get(o, emplace::yaw);
    EXPECT_TRUE(y >= 0.0f && y <= FULL_TURN) << y;
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}

TEST_F(EmplacementTest, SightFollowsTheWorldMesh) {
    const u32 o = world();
    set(o, wobj::body, body(0, 0.0f, 0.0f, 0.0f));
    const u32 near = soldier_at(0, 4.0f, 0.0f);
    EXPECT_EQ(gcall<entry::emplacement_line_of_sight>(ctx, o, 0u), 0u) << "no target";
    EXPECT_EQ(gcall<entry::emplacement_line_of_sight>(ctx, o, near), 1u) << "nothing in the way";
    set(near, wobj::body, 0u);
    EXPECT_EQ(gcall<entry::emplacement_line_of_sight>(ctx, o, near), 0u) << "a target without a body";
    set(near, wobj::body, body(10, 4.0f, 0.0f, 0.0f));
    plane_world::build(entry::sim_world_mesh, {{2.0f, 1}}, [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    EXPECT_EQ(gcall<entry::emplacement_line_of_sight>(ctx, o, near), 0u) << "a wall before the target";
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}

// The sight test asks each side for the body that drives it: off the network, or for an object
// whose class describes a body, its own; on a networked machine an object without a description
// is driven by the logic side of its id, and with none there is no body to look from or at.
TEST_F(EmplacementTest, SightUsesTheBodyThatDrivesEachObject) {
    static u32 description = 0;
    constexpr u32 M_DESCRIPTION = FN + 0x60;
    register_double(M_DESCRIPTION, [](CpuContext& c, u32) { c.v0() = description; });
    put_word(WT + wobj::vslot::body_description.bytes, M_DESCRIPTION);
    put_word(SOLVT + wobj::vslot::body_description.bytes, M_DESCRIPTION);
    const u32 o = world();
    set(o, wobj::body, body(0, 0.0f, 0.0f, 0.0f));
    const u32 near = soldier_at(0, 4.0f, 0.0f);
    const struct {
        const char* what;
        u32 role, description, want;
    } cases[] = {
        {"off the network: the own bodies", 0, 0, 1},
        {"networked, a described body: the own bodies", 1, 1, 1},
        {"networked, no description and no logic side: no bodies", 1, 0, 0},
    };
    for (const auto& c : cases) {
        entry::net_host_handler.set(c.role);
        description = c.description;
        EXPECT_EQ(gcall<entry::emplacement_line_of_sight>(ctx, o, near), c.want) << c.what;
    }
    entry::net_host_handler.set(0);
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}

TEST_F(EmplacementTest, SupplyPassServesEligibleSoldiersOncePerPeriod) {
    const u32 o = world();
    set(o, wobj::body, body(0, 0.0f, 0.0f, 0.0f));
    set(o, supply::tracking, u8{0});
    const u32 in_range = soldier_at(0, 4.0f, 0.0f);
    const u32 at_edge = soldier_at(1, 10.0f, 0.0f);
    soldier_at(2, 11.0f, 0.0f);                           // beyond the radius
    soldier_at(3, 3.0f, 0.0f, controllable::REPLICATED_FLAG);  // steered elsewhere
    soldier_at(4, 3.0f, 0.0f, 0, 0.0f);                    // dead
    soldier_at(5, 3.0f, 0.0f, 0, std::nanf(""));           // a health of no number is not above 0
    // Its position query answers no number (its body stands in sight): no distance is within the radius.
    put_float(soldier_at(6, 3.0f, 0.0f) + SOLDIER_POS, std::nanf(""));
    entry::game_delta.set(1.0f);
    gcall<entry::supply_emplacement_update>(ctx, o);  // restart arms the period (2 s): 1 s left
    EXPECT_TRUE(refilled().empty());
    gcall<entry::supply_emplacement_update>(ctx, o);  // the period runs out
    std::vector<u32> want = {get(in_range, soldier::carried_items), get(at_edge, soldier::carried_items)};
    std::sort(want.begin(), want.end());
    std::vector<u32> got = refilled();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(get(o, emplace::timer_a), 2.0f) << "re-armed";
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_EQ(refilled().size(), 2u) << "not again before the period";
    // A session game type asks for a player's soldier.
    needs_refill(in_range);
    entry::session_game_type.set(2);
    set(o, emplace::timer_a, 0.5f);
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_EQ(refilled().size(), 2u);
    set(in_range, controllable::control_flags, controllable::PLAYER_CONTROLLER);
    set(o, emplace::timer_a, 0.5f);
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_EQ(refilled().size(), 3u);
    // A wreck does nothing.
    needs_refill(in_range);
    set(o, emplace::destroyed, u8{1});
    set(o, emplace::timer_a, 0.5f);
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_EQ(refilled().size(), 3u);
    EXPECT_EQ(get(o, emplace::timer_a), 0.5f);
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}

TEST_F(EmplacementTest, TrackingTurnsTowardTheNearestSoldier) {
    const u32 o = world();
    set(o, emplace::destroyed, u8{0});
    put_float(ROT + 8, -1.0f);  // facing +x: forward (-m2, 0, -m8) = (1, 0, 0)
    put_float(ROT + 0, 0.0f);
    put_float(ROT + 24, 1.0f);  // side (-m0, 0, -m6) = (0, 0, -1)
    put_float(ROT + 32, 0.0f);
    soldier_at(0, 0.0f, 6.0f);   // a quarter turn away, nearest
    soldier_at(1, 0.0f, -9.0f);  // farther
    soldier_at(2, 10.0f, 0.0f);  // on the radius: never a target
    set(o, emplace::timer_b, 0.0f);
    set(o, emplace::timer_a, 100.0f);
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.2f, 1e-5f) << "one largest step toward +z";
    EXPECT_EQ(get(o, emplace::timer_b), 0.5f);
    put_float(ROT + 8, 0.0f);
    put_float(ROT + 32, -1.0f);  // now facing +z: the nearest soldier is straight ahead
    set(o, emplace::timer_b, 0.0f);
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.2f, 1e-5f) << "inside the dead zone";
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}

// The turn is skipped only for a facing or an offset whose squared length is at or below 0. A
// facing that is no number is neither: the step, no number either, goes to the rotation, which
// keeps the heading and sets the model's transform from it.
TEST_F(EmplacementTest, AFacingThatIsNoNumberStillTakesTheTurnStep) {
    const u32 o = world();
    set(o, emplace::destroyed, u8{0});
    put_float(ROT + 8, std::numeric_limits<float>::quiet_NaN());
    put_float(ROT + 0, 0.0f);
    put_float(ROT + 24, 1.0f);
    put_float(ROT + 32, 0.0f);
    soldier_at(0, 0.0f, 6.0f);
    set(o, emplace::yaw, 0.0f);
    set(o, emplace::timer_b, 0.0f);
    set(o, emplace::timer_a, 100.0f);
    // The model's transform node takes a sample from the setter: its words change.
    const u32 node = get(o + supply::MODEL_AT, placed::node);
    ASSERT_NE(node, 0u);
    std::vector<u32> before(tnode::size / 4);
    for (u32 i = 0; i < before.size(); ++i) before[i] = rd32(node + 4 * i);
    entry::game_time.set(12.5f);
    gcall<entry::supply_emplacement_update>(ctx, o);
    EXPECT_EQ(get(o, emplace::yaw), 0.0f);
    std::vector<u32> after(tnode::size / 4);
    for (u32 i = 0; i < after.size(); ++i) after[i] = rd32(node + 4 * i);
    EXPECT_NE(before, after) << "the transform of the heading is set";
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}

TEST_F(EmplacementTest, StateMessagesAreTakenWholeAndSetTheRestart) {
    const u32 o = world();
    EXPECT_EQ(get(o + supply::ROOT_AT, oroot::type_id), 0x8010u);
    EXPECT_EQ(get(o + supply::MODEL_AT, mobj::model_locked), 1u);
    set(o, supply::restart_flag, u8{0});
    message(108, 0);
    EXPECT_EQ(gcall<entry::supply_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, emplace::first_pose), 1u) << "no payload leaves the first pose";
    message(108, 100);
    EXPECT_EQ(gcall<entry::supply_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, emplace::first_pose), 1u) << "a short record is dropped";
    set(o, wobj::max_health, 7.0f);
    message(109, suplogic::SPAWN_SIZE - 1);
    put_float(PAY + suplogic::SPAWN_STATE_AT + pose::health_max.offset, 50.0f);
    EXPECT_EQ(gcall<entry::supply_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, wobj::max_health), 7.0f) << "a short spawn record is dropped";
    message(109, suplogic::SPAWN_SIZE);
    put_words(PAY, {0x11111111u, 0x22222222u});
    put_float(PAY + suplogic::SPAWN_STATE_AT + pose::health_max.offset, 50.0f);
    put_word(PAY + suplogic::SPAWN_STATE_AT + suplogic::rec_flags.offset, suplogic::REC_RESTART);
    EXPECT_EQ(gcall<entry::supply_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, wobj::max_health), 50.0f);
    EXPECT_EQ(get(o + supply::ROOT_AT, oroot::ref_name), 0x11111111u);
    EXPECT_EQ(get(o + supply::ROOT_AT, oroot::ref_category), 0x22222222u);
    EXPECT_EQ(get(o, supply::restart_flag), 1u) << "the record's restart bit";
    gcall<entry::supply_emplacement_dtor>(ctx, o);
}
TEST_F(EmplacementTest, RegistryMakesTheWorldSideFromASpawnRecordOnly) {
    // A state record for an object nobody has is taken by asking its owner for it (no object).
    message(108, suplogic::STATE_SIZE);
    set(MSG, netmsg::flags, u16{0x8010});
    set(MSG, netmsg::id, 5000u);
    EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, MSG), 1u);
    EXPECT_EQ(get(entry::supply_table, idtab::count), 0u);
    // A spawn record makes it.
    message(109, suplogic::SPAWN_SIZE);
    set(MSG, netmsg::flags, u16{0x8010});
    set(MSG, netmsg::id, 5000u);
    EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, MSG), 1u);
    ASSERT_EQ(get(entry::supply_table, idtab::count), 1u);
    IdIter it{entry::supply_table, 0, 0};
    id_table_iter_step(it, false, wobj::ROOT_PART);
    ASSERT_NE(it.node, 0u);
    const u32 o = get(it.node, idnode::item);
    EXPECT_EQ(get(o + supply::ROOT_AT, oroot::type_id), 0x8010u);
    gcall<entry::supply_emplacement_delete>(ctx, o);
    EXPECT_EQ(get(entry::supply_table, idtab::count), 0u);
}

// The members the class files leave to the members' folder: the logic side's creator, both
// sides' wreck tests, and the world side's countdown restart after its set-up step.
TEST_F(EmplacementTest, TheCreatorTheWreckTestsAndTheCountdownRestart) {
    const u32 root = gcall<entry::supply_logic_create>(ctx, 5000u);
    const u32 o = root - suplogic::OBJECT_AT;
    EXPECT_EQ(get(root, oroot::type_id), 0x8010u);
    EXPECT_EQ(id_table_find(entry::supply_logic_table, 5000, true, Flavour::id_vbase), o);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float health;
        u8 byte;
        u32 destroyed;
    } cases[] = {{0.0f, 0, 1}, {-1.0f, 0, 1}, {nan, 0, 0}, {nan, 1, 1}, {5.0f, 1, 1}, {5.0f, 0, 0}};
    for (const Case& c : cases) {
        set(o + suplogic::SIM_AT, simo::health, c.health);
        set(o, emlogic::destroyed, c.byte);
        EXPECT_EQ(gcall<entry::sim_object_destroyed>(ctx, o), c.destroyed) << c.health << " " << u32{c.byte};
    }
    gcall<entry::supply_logic_delete>(ctx, o);

    const u32 w = world();
    for (const u8 b : {u8{0}, u8{1}}) {
        set(w, emplace::destroyed, b);
        EXPECT_EQ(gcall<entry::is_destroyed>(ctx, w), u32{b});
    }
    set(w, supply::period, 4.0f);
    set(w, emplace::timer_a, 0.5f);
    gcall<entry::supply_timer_rearm>(ctx, w);
    EXPECT_EQ(get(w, emplace::timer_a), 4.0f);
    // The set-up step runs first; whatever it leaves in the countdown, the period wins.
    set(w, emplace::timer_a, -3.0f);
    gcall<entry::supply_on_destroyed>(ctx, w);
    EXPECT_EQ(get(w, emplace::timer_a), 4.0f);
    gcall<entry::supply_emplacement_dtor>(ctx, w);
}
}  // namespace
}  // namespace replicated_objectives_emplacement_unit_test
