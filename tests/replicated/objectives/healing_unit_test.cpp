// The healing emplacement on its real bases: the logic side's heal pass over soldier companions
// in the companions' table (range, sight over a real world mesh, the eligibility rules), its
// class-wide settings from real definitions, its records; the world side's sweep cycle and the
// target it takes from the state records.
#include <bit>
#include "tests/support/image_table.h"
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace replicated_objectives_healing_unit_test {
namespace {
using model_object_test::VttClass;

// Base of the guest memory the tests lay out by hand. Tables, code addresses, records, bodies,
// companions and soldiers sit at fixed distances above it, so a new region must fit between its
// neighbours.
constexpr u32 S = 0x09C00000u;
// The logic side's tables (own, simulation part, game object), a companion's, and the world
// side's (own, model part, root) with a soldier's.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, CVT = S + 0x1600, CSVT = S + 0x1800, CGVT = S + 0x1A00,
              CGVT_OFF = S + 0x1C00;
constexpr u32 WT = S + 0x1E00, MT = S + 0x2000, RT = S + 0x2200, SOLVT = S + 0x2400, SOLRT = S + 0x2600;
// Addresses for the functions put in the tables, 0x10 apart. SetUp registers a host lambda at
// each, so a guest call through a table slot lands in that lambda.
constexpr u32 FN = S + 0x2800;
constexpr u32 M_NOOP = FN, M_ONE = FN + 0x10, M_ZERO = FN + 0x20, M_POSITION = FN + 0x30, M_ROTATION = FN + 0x40,
              M_COMPANION_POSITION = FN + 0x50;
constexpr u32 POS = S + 0x2C00, ROT = S + 0x2C40, MSG = S + 0x2D00, PAY = S + 0x2E00, RECORD = S + 0x2F00;
// Handles lie 0x80 apart and bodies 0x200 apart. The gap up to BODIES holds 0x1000 / 0x80 = 32
// handles, so the n given to body() must stay below 32. The emplacement takes 0 and companion n
// takes 10 + n.
constexpr u32 HANDLES = S + 0x6000, BODIES = S + 0x7000, BODY_SIZE = 0x200;
// Companions lie 0x200 apart from here. The companion's own words, position, simulation part and
// game object must all fit in that stride, or one companion would overwrite the next.
constexpr u32 COMPANIONS = S + 0x10000, COMPANION_SIZE = 0x200;
constexpr u32 SOLDIERS = S + 0x20000;
// A companion: its own words (team, owner id at 32, flags at 192), its position, its simulation
// part and its game object.
constexpr u32 C_POS = 240, C_SIM = 256, C_ROOT = C_SIM + simo::size;
// The definition type and the two entries under it that the class-wide settings test writes to a
// registry file and looks up again.
constexpr u32 DEF_TYPE = 0x5A5A0002u, DEF_A = 0x301, DEF_B = 0x302;
constexpr float FULL_TURN = 6.28318548f;


constexpr VttClass CLASS{MT, RT, entry::healing_model_vtt.place, healing::MODEL_AT, healing::ROOT_AT, healing::SIZE};

// Gives each test the class statics, tuning constants and function tables that both sides of the
// emplacement need, with helpers that lay out bodies, companions and messages in guest memory. The
// tests run the real constructors and passes, while table slots such as position, rotation and
// activity answer from small lambdas.
class HealingTest : public ModelObjectFixture {
protected:
    // The class statics are built first and most tuning constants are set after them, so the tests
    // start from the numbers given here. The tables come next and must be filled before a test
    // constructs an emplacement, because its constructor takes its table pointers from them.
    void SetUp() override {
        ModelObjectFixture::SetUp();
        stream_test::install_stream_tables();
        put_word(entry::anim_layer_vtable + 4, guest_entry_address(entry::anim_layer_delete));
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::soldier_file_static_init_ctor>(ctx);
        gcall<entry::soldier_companion_statics_ctor>(ctx);
        gcall<entry::emplacement_logic_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::healing_logic_descriptor);
        gcall<entry::healing_logic_statics_ctor>(ctx);
        gcall<entry::emplacement_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::healing_world_descriptor);
        gcall<entry::healing_emplacement_statics_ctor>(ctx);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::stream_pad_byte.set(0);
        // Game type 0 leaves a companion's owner id out of the healing rules. The eligibility test
        // sets 1 to bring the owner check in.
        entry::session_game_type.set(0);
        entry::emplacement_bounds_factor.set(0.5f);
        entry::emplacement_full_turn.set(FULL_TURN);
        entry::emplacement_matrix_middle.set(1.0f);
        entry::healing_period.set(2.0f);
        // The range and its square are separate constants, so a test that changes one by hand must
        // keep the other in step: 10 and 100 here. Reading a definition sets the square too, as 6
        // gives 36 in the class-wide settings test.
        entry::healing_range.set(10.0f);
        entry::healing_range_sq.set(100.0f);
        entry::healing_amount.set(10.0f);
        entry::supply_turn_interval.set(0.5f);
        entry::supply_max_step.set(0.1f);
        entry::healing_pause.set(0.3f);
        entry::healing_sweep_min.set(0.2f);
        entry::healing_sweep_max.set(1.2f);
        // One over 2 to the power 31, which turns a 31-bit random number into a fraction from 0 up
        // to 1. The sweep length is then the minimum plus that fraction of the distance to the
        // maximum, so between 0.2 and 1.2.
        entry::healing_sweep_scale.set(1.0f / 2147483648.0f);
        // Each update call counts as one second, so a timer of 2 runs out on the second call.
        entry::game_delta.set(1.0f);
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        // The logic side's tables as the image lays them out.
        put_word(VT - 12, heallogic::SIM_AT);
        // The words at -12 and -16 hold the byte distance from the start of the object to its
        // simulation part and to its game object. Code that crosses from the object to a part adds
        // this distance, so a wrong value would send it to the wrong address.
        put_word(VT - 16, heallogic::OBJECT_AT);
        put_word(VT + 0x68, M_NOOP);  // the body maker
        // Seen from the simulation part, the game object is nearer by the part's own offset, hence
        // the difference and not OBJECT_AT itself.
        put_word(SVT - 12, heallogic::OBJECT_AT - heallogic::SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        // Slot 0x3C of a game object answers whether it is active. The emplacement answers yes at
        // all times; a companion's answer depends on which of two tables it is given.
        put_word(GVT + 0x3C, M_ONE);
        put_words(image_data_stand_in(entry::healing_logic_ctable), {VT, SVT, GVT});
        // The list repeats the same three tables, so whichever entry a stage of construction
        // picks, the object ends up with one of the tables filled above.
        put_words(image_data_stand_in(entry::healing_logic_vtt), {VT, VT, SVT, GVT, SVT, GVT});
        put_words(image_data_stand_in(entry::healing_logic_sim_ctable), {SVT, GVT});
        // A companion's: its parts, its position, its game object's activity.
        put_word(CVT - 12, C_SIM);
        put_word(CVT - 16, C_ROOT);
        // A companion needs a position of its own, while the emplacement's slot hands back the
        // shared vector at POS. Both are called through the same slot number.
        put_word(CSVT + 0x14, M_COMPANION_POSITION);
        put_word(CGVT + 0x3C, M_ONE);
        put_word(CGVT_OFF + 0x3C, M_ZERO);
        // The world side's.
        model_object_test::vtt_put(CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::healing_model_vtt);
        put_word(WT - 12, healing::MODEL_AT);
        put_word(WT - 16, healing::ROOT_AT);
        put_words(image_data_stand_in(entry::healing_ctable), {WT, MT, RT});
        put_words(image_data_stand_in(entry::healing_vtt), {WT, WT, MT, RT, MT, RT});
        put_word(WT + wobj::vslot::after_flush.bytes, M_NOOP);
        put_word(WT + wobj::vslot::init_from_message.bytes, M_NOOP);
        wobj_slots::give();
        put_word(WT + wobj_slots::apply_health.bytes, M_NOOP);
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        // The model part shares the position and rotation lambdas with the logic side, so both
        // sides stand at the origin with no turn.
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        put_word(SOLVT - 12, soldier::MODEL_AT);
        put_word(SOLVT - 16, soldier::REPLICATED_AT);
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        // The receiver is the simulation part, so the lambda steps back to the start of the
        // companion and then on to its position words. With the part at 256 and the position at
        // 240, the result is 16 bytes before the receiver.
        register_double(M_COMPANION_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() - C_SIM + C_POS; });
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 0.0f);
        // The identity matrix, so the emplacement's rotation leaves directions as they are.
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        // An empty list of planes gives a world with nothing to block sight. The mesh memory comes
        // from the guest's own allocator. A test that wants a wall builds the mesh again.
        plane_world::build(entry::sim_world_mesh, {}, [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    // Takes the class statics down in the reverse of the order SetUp built them, the healing
    // classes before the bases they rest on, and leaves the shared fixture for last.
    void TearDown() override {
        gcall<entry::healing_emplacement_statics_dtor>(ctx);
        gcall<entry::emplacement_statics_dtor>(ctx);
        gcall<entry::healing_logic_statics_dtor>(ctx);
        gcall<entry::emplacement_logic_statics_dtor>(ctx);
        gcall<entry::soldier_companion_statics_dtor>(ctx);
        gcall<entry::soldier_file_static_init_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A hand-laid body handle n whose bounds sit around the point (x, y, z).
    u32 body(u32 n, float x, float y, float z) {
        // The handle and the body are cleared before use, so laying out the same n again leaves
        // nothing over from the earlier one.
        const u32 h = HANDLES + 0x80 * n, b = BODIES + BODY_SIZE * n;
        guest_fill(h, 0, simhandle::size);
        guest_fill(b, 0, BODY_SIZE);
        set(h, simhandle::body, b);
        // Bounds are stored as a low and high pair per axis, in the order x, y, z. A body at (4,
        // 0, 0) gets 3, 5, 0, 2, -1, 1, so the point given is the middle in x and z but the bottom
        // in y.
        const float box[6] = {x - 1, x + 1, y, y + 2, z - 1, z + 1};
        for (u32 i = 0; i < 6; ++i) put_float(b + simbody::bounds + 4 * i, box[i]);
        return h;
    }
    // A logic side at the origin; with `seeing`, a body there to look from.
    u32 logic(u32 id = 5000, bool seeing = true) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, heallogic::SIZE);
        guest_fill(o, 0, heallogic::SIZE);
        gcall<entry::healing_logic_ctor>(ctx, o, id);
        // Standing: its health as the level gives it (the class sets none itself).
        gcall<entry::object_float40_set>(ctx, o + heallogic::SIM_AT, 100.0f);
        // Handle 0 belongs to the emplacement. Without it the logic side has no body to look from,
        // which is enough for tests that run no heal pass, and a test can still set one later.
        if (seeing) set(o + heallogic::SIM_AT, simo::handle, body(0, 0.0f, 0.0f, 0.0f));
        return o;
    }
    u32 world() {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, healing::SIZE);
        guest_fill(o, 0, healing::SIZE);
        gcall<entry::healing_emplacement_ctor>(ctx, o);
        return o;
    }
    // Companion n at (x, 0, 0) with its health, maximum, state flags and owner id.
    u32 companion_at(u32 n, float x, float health, float max = 100.0f, u32 flags = 0, u32 owner = 5, bool active = true) {
        // The place depends on n alone, so a second call with the same n overwrites the first
        // companion. Take that one out of the member table first, as the eligibility test does
        // after each case.
        const u32 c = COMPANIONS + COMPANION_SIZE * n;
        guest_fill(c, 0, COMPANION_SIZE);
        put_word(c, CVT);
        set(c, companion::controller_id, owner);
        set(c, companion::flags, flags);
        // Just x is written; y and z stay zero from the fill above. The emplacement is at the
        // origin, so x is also the distance between them.
        put_float(c + C_POS, x);
        put_word(c + C_SIM, CSVT);
        set(c + C_SIM, simo::health, health);
        set(c + C_SIM, simo::health_max, max);
        set(c + C_SIM, simo::handle, body(10 + n, x, 0.0f, 0.0f));
        put_word(c + C_ROOT, active ? CGVT : CGVT_OFF);
        set(c + C_ROOT, oroot::id, 7000 + n);
        // The heal pass finds companions through this table. Companion n is listed under the id
        // 7000 + n, which is what the target id is compared with.
        id_table_insert(ctx, entry::member_table, c, Flavour::id_vbase);
        return c;
    }
    float health(u32 c) { return get(c + C_SIM, simo::health); }
    // Resets the message record and points it at the shared payload, or at null when the size is
    // zero. The payload bytes are not cleared, so words from an earlier message stay until the
    // test writes over them. Flags and id are wiped, so set them after this call.
    u32 message(u32 kind, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        return MSG;
    }
};

TEST_F(HealingTest, HealPassFollowsTheEligibilityRules) {
    // One emplacement serves all the cases, so its target and flag carry over from case to case.
    const u32 o = logic();
    // Not a number and the infinities pin down how the sum is capped: a result that is not below
    // the maximum becomes the maximum, and nothing stops it from below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float x, health, max;
        u32 flags, owner;
        i32 game_type;
        bool active;
        float amount, want;
        bool target;  // chosen as the target (healed)
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Range is compared on squares and includes the edge: 10 gives 100 and heals, 10.5 gives
    // 110.25 and does not. Health is the sum capped at the maximum: 95 + 10 = 105 becomes 100.
    // With minus infinity the sum stays minus infinity, as there is no lower cap.
    const Case cases[] = {
        {"capped at the maximum", 4, 95, 100, 0, 5, 0, true, 10, 100, true},
        {"exactly at the range", 10, 50, 100, 0, 5, 0, true, 10, 60, true},
        {"beyond the range", 10.5f, 50, 100, 0, 5, 0, true, 10, 50, false},
        {"full health", 4, 100, 100, 0, 5, 0, true, 10, 100, false},
        {"dead", 4, 0, 100, 0, 5, 0, true, 10, 0, false},
        {"state bit 7", 4, 50, 100, 0x80, 5, 0, true, 10, 50, false},
        {"other state bits do not matter", 4, 50, 100, 0x7F, 5, 0, true, 10, 60, true},
        {"owner outside 1000..99999 in a session", 4, 50, 100, 0, 5, 1, true, 10, 50, false},
        {"a player's owner in a session", 4, 50, 100, 0, 1000, 1, true, 10, 60, true},
        {"not active", 4, 50, 100, 0, 5, 0, false, 10, 50, false},
        {"an amount that is not a number fills up to the maximum", 4, 50, 100, 0, 5, 0, true, nan, 100, true},
        {"an infinite amount", 4, 50, 100, 0, 5, 0, true, inf, 100, true},
        {"a minus infinite amount", 4, 50, 100, 0, 5, 0, true, -inf, -inf, true},
    };
    for (const Case& c : cases) {
        entry::session_game_type.set(c.game_type);
        entry::healing_amount.set(c.amount);
        const u32 s = companion_at(0, c.x, c.health, c.max, c.flags, c.owner, c.active);
        // Read before the pass, because the flag is a toggle and its value depends on how many
        // earlier cases healed.
        const u8 flag = get(o, heallogic::target_flag);
        gcall<entry::healing_logic_heal_pass>(ctx, o);
        EXPECT_EQ(health(s), c.want) << c.what;
        // 999 is the id that means no target. A pass that heals nobody writes it over the target
        // of the case before.
        EXPECT_EQ(get(o, heallogic::target_id), c.target ? 7000u : 999u) << c.what;
        // One heal flips the lowest bit; a pass without a heal leaves the flag as it was.
        EXPECT_EQ(get(o, heallogic::target_flag), c.target ? flag ^ 1u : flag) << c.what;
        // Takes the companion out so that the next case, laid out at the same address, is again
        // the one companion in the table.
        id_table_remove(ctx, entry::member_table, s, Flavour::id_vbase);
    }
    gcall<entry::healing_logic_dtor>(ctx, o);
}

TEST_F(HealingTest, PassTargetsTheLastHealedAndFlipsTheFlagPerHeal) {
    const u32 o = logic();
    // Runs the pass with no companion in the table at all, so the cleared target does not depend
    // on somebody being refused.
    gcall<entry::healing_logic_heal_pass>(ctx, o);
    EXPECT_EQ(get(o, heallogic::target_id), 999u) << "nobody to heal";
    EXPECT_EQ(get(o, heallogic::target_flag), 0u) << "the flag stays";
    const u32 a = companion_at(0, 3, 50), b = companion_at(1, 5, 50);
    companion_at(2, 20, 50);  // out of range
    gcall<entry::healing_logic_heal_pass>(ctx, o);
    EXPECT_EQ(health(a), 60.0f);
    EXPECT_EQ(health(b), 60.0f);
    // The flag goes 0, 1, 0. An even number of heals in one pass therefore leaves it where it
    // started, and the target id has to show the change.
    EXPECT_EQ(get(o, heallogic::target_flag), 0u) << "two heals flip it twice";
    const u32 last = get(o, heallogic::target_id);
    // Which of the two is healed last depends on the order the table is walked, so the test
    // accepts either id and uses the one it got from here on.
    EXPECT_TRUE(last == 7000u || last == 7001u) << last;
    // The question takes a soldier's id and no emplacement, so the answer comes from the
    // emplacements in existence, and a destroyed one does not count.
    EXPECT_EQ(gcall<entry::healing_logic_is_healing>(ctx, last), 1u);
    EXPECT_EQ(gcall<entry::healing_logic_is_healing>(ctx, 7002u), 0u);
    set(o, emlogic::destroyed, u8{1});
    EXPECT_EQ(gcall<entry::healing_logic_is_healing>(ctx, last), 0u) << "a wreck heals nobody";
    set(o, emlogic::destroyed, u8{0});
    // Behind a wall: nobody healed, the target cleared.
    plane_world::build(entry::sim_world_mesh, {{2.0f, 1}}, [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    // The wall stands between the origin and both companions, at x = 3 and x = 5, so range and
    // health would still allow a heal and sight alone refuses it.
    gcall<entry::healing_logic_heal_pass>(ctx, o);
    EXPECT_EQ(health(a), 60.0f);
    EXPECT_EQ(get(o, heallogic::target_id), 999u);
    gcall<entry::healing_logic_dtor>(ctx, o);
}

TEST_F(HealingTest, UpdateRunsThePassOncePerPeriodAndWaitsWhileWrecked) {
    const u32 o = logic();
    const u32 s = companion_at(0, 3, 10);
    set(o, emlogic::timer, 2.0f);
    // The timer goes from 2 to 1 in the first frame. The period is needed when the timer runs out
    // and is re-armed, so the test sets it again before the second frame.
    guest_constant_mark_unknown(entry::healing_period);  // a frame that only counts down never reads it
    gcall<entry::healing_logic_update>(ctx, o);
    EXPECT_EQ(health(s), 10.0f) << "one second of two";
    entry::healing_period.set(2.0f);
    gcall<entry::healing_logic_update>(ctx, o);
    // The second frame takes the timer from 1 to 0, which runs one pass: 10 + 10 = 20.
    EXPECT_EQ(health(s), 20.0f);
    EXPECT_EQ(get(o, emlogic::timer), 2.0f) << "re-armed";
    set(o, emlogic::destroyed, u8{1});
    set(o, emlogic::timer, 0.5f);
    // With half a second left and a frame of one second a pass would be due, so the unchanged
    // health shows that the wreck flag stops it.
    gcall<entry::healing_logic_update>(ctx, o);
    EXPECT_EQ(health(s), 20.0f);
    EXPECT_EQ(get(o, emlogic::timer), 2.0f) << "held at the period while wrecked";
    gcall<entry::healing_logic_dtor>(ctx, o);
}

TEST_F(HealingTest, TheLastDefinitionReadSetsTheWholeClass) {
    // The property keys under which a definition holds the period, the range and the amount.
    constexpr u32 P_PERIOD = 0x9D887FBFu, P_RANGE = 0x21B27CF9u, P_AMOUNT = 0xE9149BB4u;
    flow_registry::RegistryFile f;
    f.start(1).type(DEF_TYPE, 2);
    // The first entry gives all three settings and the second leaves the amount out, to show that
    // a missing property does not reset the shared value.
    f.entry(DEF_A, 3).float_prop(P_PERIOD, 3.0f).float_prop(P_RANGE, 5.0f).float_prop(P_AMOUNT, 7.0f);
    f.entry(DEF_B, 2).float_prop(P_PERIOD, 4.0f).float_prop(P_RANGE, 6.0f);
    flow_registry::load(ctx, f);
    const u32 a = logic(5000, false), b = logic(5001, false);
    // The order of the two loads matters: both write the same class-wide constants, and the later
    // one wins wherever it has a value.
    gcall<entry::healing_logic_load_properties>(ctx, a, flow_registry::find(ctx, DEF_TYPE, DEF_A));
    gcall<entry::healing_logic_load_properties>(ctx, b, flow_registry::find(ctx, DEF_TYPE, DEF_B));
    set(a + heallogic::SIM_AT, simo::handle, body(0, 0.0f, 0.0f, 0.0f));
    // The timer is the one setting kept per object, so each emplacement still starts on the period
    // of its own definition: 3 for the first, 4 for the second.
    EXPECT_EQ(get(a, emlogic::timer), 3.0f);
    EXPECT_EQ(get(b, emlogic::timer), 4.0f);
    EXPECT_EQ(entry::healing_period.get(), 4.0f);
    EXPECT_EQ(entry::healing_range_sq.get(), 36.0f);
    EXPECT_EQ(entry::healing_amount.get(), 7.0f) << "the second definition has no amount: the first one's stays";
    // The first emplacement heals at the second one's range.
    const u32 s = companion_at(0, 5.5f, 10);
    // The companion at 5.5 has a squared distance of 30.25, outside the first definition's 25 but
    // inside the second's 36. The heal of 7 comes from the first definition, so 10 becomes 17.
    gcall<entry::healing_logic_heal_pass>(ctx, a);
    EXPECT_EQ(health(s), 17.0f);
    gcall<entry::healing_logic_dtor>(ctx, b);
    gcall<entry::healing_logic_dtor>(ctx, a);
}

TEST_F(HealingTest, RecordsCarryTheTargetAndOldSavesGetTheOldDefinition) {
    const u32 o = logic(5000, false);
    const u32 root = o + heallogic::OBJECT_AT;
    EXPECT_EQ(get(root, oroot::type_id), 0x800Fu);
    EXPECT_EQ(get(root, oroot::ref_name), 0x22AF2090u);
    set(root, oroot::ref_name, 0x11111111u);
    set(root, oroot::ref_category, 0x22222222u);
    set(o, heallogic::target_id, 7003u);
    set(o, heallogic::target_flag, u8{3});
    // Filling the record with 0xEE first makes every byte the function leaves alone visible in the
    // comparison.
    guest_fill(RECORD, 0xEE, heallogic::SPAWN_SIZE);
    gcall<entry::healing_logic_fill_spawn>(ctx, RECORD, o);
    // struct.pack('<II', 0x11111111, 0x22222222), then the state's tail:
    // struct.pack('<B3sII', 0, b'\xee' * 3, 0xEEEEEEEF, 7003).
    EXPECT_EQ(stream_test::bytes_at(RECORD, 8), (std::vector<u8>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
    // The state starts after the 8 bytes of name and category, and its last 12 bytes start 96 into
    // it. The flag 3 reaches the record as its lowest bit only, which turns 0xEEEEEEEE into
    // 0xEEEEEEEF. The target 7003 is 0x1B5B, stored low byte first.
    EXPECT_EQ(stream_test::bytes_at(RECORD + 8 + 96, 12),
              (std::vector<u8>{0x00, 0xEE, 0xEE, 0xEE, 0xEF, 0xEE, 0xEE, 0xEE, 0x5B, 0x1B, 0x00, 0x00}));
    EXPECT_GT(gcall<entry::healing_logic_schema_create>(ctx, 0x800Fu, 0u), 0u);
    // The saved form: version 2, then the emplacement logic's.
    constexpr u32 MS = S + 0x3000, BUF = S + 0x4000;
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::healing_logic_save>(ctx, o, MS);
    // The bytes are copied out because the loop patches the version and writes them back into the
    // same buffer for each load.
    std::vector<u8> saved = stream_test::bytes_at(BUF, get(MS, memstream::position));
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(stream_test::bytes_at(BUF, 8), (std::vector<u8>{2, 0, 0, 0, 1, 0, 0, 0}));
    // The current version, an older one and one higher than the class writes. The higher one loads
    // just like the current one.
    for (const u32 version : {2u, 1u, 7u}) {
        const u32 b = logic(5001, false);
        // Changing the first byte is enough, since the version is stored low byte first and its
        // other three bytes are zero.
        saved[0] = static_cast<u8>(version);
        put_bytes(BUF, saved.data(), static_cast<u32>(saved.size()));
        // The stream is exactly as long as the saved data, so a position equal to the size after
        // loading shows that everything was consumed, whatever the version.
        stream_test::make_memstream(MS, BUF, static_cast<u32>(saved.size()), true);
        gcall<entry::healing_logic_load>(ctx, b, MS);
        EXPECT_EQ(get(MS, memstream::position), saved.size()) << version;
        const bool old = version < 2;
        // Below version 2 the name and category in the save are replaced by a fixed pair. The
        // fixed category is the same number the constructor gives as the default name.
        EXPECT_EQ(get(b + heallogic::OBJECT_AT, oroot::ref_name), old ? 0x36F2868Bu : 0x11111111u) << version;
        EXPECT_EQ(get(b + heallogic::OBJECT_AT, oroot::ref_category), old ? 0x22AF2090u : 0x22222222u) << version;
        gcall<entry::healing_logic_dtor>(ctx, b);
    }
    gcall<entry::healing_logic_dtor>(ctx, o);
}

TEST_F(HealingTest, SweepStartsTurningByMinusStepAndAlternatesWithPauses) {
    const u32 o = world();
    EXPECT_EQ(get(o + healing::ROOT_AT, oroot::type_id), 0x800Fu);
    set(entry::rng_main, game_rng::a, 0x40000000u);
    set(entry::rng_main, game_rng::b, 0u);
    set(o, emplace::yaw, 1.0f);
    // Nothing is left of the current phase on a new object, so the first step starts a sweep: it
    // reverses the direction and draws a length, and the turning begins on the next step. The
    // generator words are fixed above, so the length can be worked out.
    gcall<entry::scan_sweep_step>(ctx, o);
    EXPECT_EQ(get(o, healing::sweeping), 1u);
    EXPECT_EQ(get(o, healing::direction), 0u) << "reversed from 1";
    EXPECT_EQ(get(o, emplace::yaw), 1.0f) << "no turn on the tick a sweep starts";
    // The step gives a' = (a << 16) + (a >> 16) + b = 0x4000; the amount is min + (a' >> 1) * scale * (max - min).
    const float want = 0.2f + static_cast<float>(0x2000u) / 2147483648.0f * 1.0f;
    // 0x40000000 shifted left by 16 drops out of 32 bits, which leaves 0x4000, and half of that is
    // 0x2000 = 8192. Over 2 to the power 31 this adds about 0.000004 to the minimum of 0.2.
    EXPECT_NEAR(get(o, healing::remaining), want, 1e-6f);
    gcall<entry::scan_sweep_step>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.9f, 1e-5f) << "the first sweep turns by -step";
    set(o, healing::remaining, 0.05f);
    gcall<entry::scan_sweep_step>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.8f, 1e-5f) << "less than a step left still turns a whole step";
    // The step before used up the sweep, but the change to a pause comes on this call, which does
    // not turn either.
    gcall<entry::scan_sweep_step>(ctx, o);
    EXPECT_EQ(get(o, healing::sweeping), 0u);
    EXPECT_NEAR(get(o, healing::remaining), 0.3f, 1e-6f) << "the pause";
    gcall<entry::scan_sweep_step>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.8f, 1e-5f) << "a pause does not turn";
    // Through the late step: one tick per interval, none while a target is held.
    set(o, healing::sweeping, u8{1});
    set(o, healing::remaining, 1.0f);
    set(o, emplace::timer_b, 0.0f);
    // The interval timer is at zero, so the update runs one sweep step, 0.8 to 0.7, and arms the
    // timer with 0.5.
    gcall<entry::healing_emplacement_update>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.7f, 1e-5f);
    EXPECT_EQ(get(o, emplace::timer_b), 0.5f);
    set(o, healing::target_id, 7000u);
    set(o, emplace::timer_b, 0.0f);
    gcall<entry::healing_emplacement_update>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.7f, 1e-5f) << "a target holds the heading";
    set(o, healing::target_id, 999u);
    set(o, emplace::destroyed, u8{1});
    // The target is cleared before this call, so it cannot be what keeps the heading.
    gcall<entry::healing_emplacement_update>(ctx, o);
    EXPECT_NEAR(get(o, emplace::yaw), 0.7f, 1e-5f) << "a wreck does nothing";
    gcall<entry::healing_emplacement_dtor>(ctx, o);
}

TEST_F(HealingTest, StateRecordsSetTheTargetAndReplayTheServeOnlyOnAChange) {
    const u32 o = world();
    // The soldier is cleared memory with the few words the lookup needs: its tables, the offsets
    // to its parts and its id 7000. No soldier constructor runs.
    const u32 s = SOLDIERS;
    guest_fill(s, 0, soldier::size);
    put_word(s, SOLVT);
    put_word(s + soldier::REPLICATED_AT, SOLRT);
    set(s, soldier::object_id, 7000u);
    id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
    // The serve animation starts by dropping the model component's key binding: a key put there
    // before each record shows whether the record served.
    const u32 comp = wobj::model_of(o) + mobj::model;
    // A key of zero means the binding was dropped, so the serve has started. The key must be set
    // to something else before each message, or an earlier serve would count again.
    const auto served = [&] { return get(comp, mcomp::key) == 0; };
    struct Step {
        const char* what;
        u32 size, target, flags;
        u32 want_target;
        bool serves;
    };
    // The steps run in order on one emplacement, and each builds on the target and flag the one
    // before left. After the second step they are 7000 and 1, so the same record again does
    // nothing, while 0xFFFFFFFE has its lowest bit clear and replays the serve.
    const Step steps[] = {
        {"a short record is dropped", heallogic::STATE_SIZE - 1, 7000, 1, 999, false},
        {"a new target gets the serve", heallogic::STATE_SIZE, 7000, 1, 7000, true},
        {"the same id and flag do nothing", heallogic::STATE_SIZE, 7000, 1, 7000, false},
        {"a new flag replays it", heallogic::STATE_SIZE, 7000, 0xFFFFFFFE, 7000, true},
        {"a soldier nobody has is stored without a serve", heallogic::STATE_SIZE, 7009, 0, 7009, false},
        {"cleared", heallogic::STATE_SIZE, 999, 1, 999, false},
    };
    for (const Step& st : steps) {
        // Kind 108 carries a state record and kind 109 a spawn record. The short one still gets a
        // full payload, so its size alone is the reason it is dropped.
        message(108, st.size);
        put_word(PAY + heallogic::rec_flags.offset, st.flags);
        put_word(PAY + heallogic::rec_target.offset, st.target);
        set(comp, mcomp::key, 0xABCDu);
        // The handler returns 1 for a dropped record too, so the result says nothing about whether
        // the record was used.
        EXPECT_EQ(gcall<entry::scan_handle_message>(ctx, o, MSG), 1u) << st.what;
        EXPECT_EQ(get(o, healing::target_id), st.want_target) << st.what;
        EXPECT_EQ(served(), st.serves) << st.what;
    }
    // The spawn record: whole only; its state part sets the target too.
    set(o, wobj::max_health, 7.0f);
    message(109, heallogic::SPAWN_SIZE - 1);
    put_float(PAY + heallogic::SPAWN_STATE_AT + pose::health_max.offset, 50.0f);
    EXPECT_EQ(gcall<entry::scan_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, wobj::max_health), 7.0f) << "a short spawn record is dropped";
    message(109, heallogic::SPAWN_SIZE);
    // The spawn record leads with the name and category, and the state part behind them has the
    // same layout as a state record. That is why the same field offsets are used again from
    // SPAWN_STATE_AT.
    put_words(PAY, {0x11111111u, 0x22222222u});
    put_float(PAY + heallogic::SPAWN_STATE_AT + pose::health_max.offset, 50.0f);
    put_word(PAY + heallogic::SPAWN_STATE_AT + heallogic::rec_target.offset, 7000u);
    set(comp, mcomp::key, 0xABCDu);
    // The target goes from 999, left by the last step, to 7000. That is a change to a soldier who
    // can be found, so the serve starts.
    EXPECT_EQ(gcall<entry::scan_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, wobj::max_health), 50.0f);
    EXPECT_EQ(get(o + healing::ROOT_AT, oroot::ref_name), 0x11111111u);
    EXPECT_EQ(get(o, healing::target_id), 7000u);
    EXPECT_TRUE(served()) << "the spawn record's target is served too";
    id_table_remove(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
    gcall<entry::healing_emplacement_dtor>(ctx, o);
}

TEST_F(HealingTest, RegistryMakesTheWorldSideFromASpawnRecordOnly) {
    message(108, heallogic::STATE_SIZE);
    set(MSG, netmsg::flags, u16{0x800F});
    set(MSG, netmsg::id, 5000u);
    // The type in the flags and the id name an emplacement that does not exist yet. A state record
    // for it is answered with 1 but creates nothing.
    EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, MSG), 1u);
    EXPECT_EQ(get(entry::healing_table, idtab::count), 0u);
    message(109, heallogic::SPAWN_SIZE);
    set(MSG, netmsg::flags, u16{0x800F});
    set(MSG, netmsg::id, 5000u);
    // No target is named, so this test needs no soldier in the table.
    put_word(PAY + heallogic::SPAWN_STATE_AT + heallogic::rec_target.offset, 999u);
    EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, MSG), 1u);
    ASSERT_EQ(get(entry::healing_table, idtab::count), 1u);
    // The registry keeps the new object to itself, so the test walks the class table to its first
    // entry to get the address for the delete.
    IdIter it{entry::healing_table, 0, 0};
    id_table_iter_step(it, false, wobj::ROOT_PART);
    ASSERT_NE(it.node, 0u);
    // Deleting the object also takes it out of the class table, which the count of zero confirms.
    gcall<entry::healing_emplacement_delete>(ctx, get(it.node, idnode::item));
    EXPECT_EQ(get(entry::healing_table, idtab::count), 0u);
}
}  // namespace
}  // namespace replicated_objectives_healing_unit_test
