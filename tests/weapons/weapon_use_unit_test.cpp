// A weapon's use request, its kind dispatch and the state entry switch, on a test carrier. The
// hitscan impacts are real and noted by the effects they play; the behaviours, the states' entry
// actions and the carrier actions run for real, and so does the use sound: at each note, the
// action the carrier's model started, the sounds a call started, then the state it moved to are
// noted. The image's entry table is put in place.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/real_impact_fx.h"
#include "tests/support/guest_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/support/played_sounds.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/running_component.h"
#include "tests/support/stub_table.h"

namespace weapons_weapon_use_unit_test {
namespace {
using namespace weapon;

constexpr u32 S = 0x09700000u;
constexpr u32 W = S, CARRIER = S + 0x400, VT = S + 0x1000, ID_AT = 0x340, FN = S + 0x2000, ITEM = S + 0x2D00;
// The carrier's position (its slot +316 answers it) and the sound bank.
constexpr u32 CARRIER_AT = S + 0x2F00, BANK = S + 0x3000, DEFS = S + 0x3100;
constexpr Vec3 CARRIER_POINT{3.0f, 4.0f, 5.0f};
// The carrier's animation table names key ANIM + a for action a (indexes 0, 0); its model has no
// root layer, so a started track stays as it was made.
constexpr u32 TABLE = S + 0x4000, ROW = S + 0x4100, KEYS = S + 0x4200, MODEL = S + 0x4400, ANIM = 0x4000, ACTIONS = 32;
constexpr u32 FIRE_ACTION = 0x14;  // the carrier's fire and use action (its slot +388)
constexpr u32 CARRIER_ID = 42, PLAIN_KIND = 0x12345678u, SOLDIER = 0x8005, VEHICLE = 0x8004;
constexpr u32 REGISTRY_STREAM = S + 0x5000, REGISTRY_FILE = S + 0x5100;
using weapon_test::ENTER_STATE_LABEL0;

std::vector<std::string> g_log;
std::map<u32, u32> g_ret;  // carrier slot or behaviour entry -> answer
std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%X", v);
    return b;
}
using weapon_test::image_value;

// The weapon's state, noted as "enterN" whenever it differs from the last one noted: the real
// entry actions run, and each note of the log says (after the sounds) where the weapon has gone
// since.
i32 g_noted_state = 0;
void state_noted() {
    if (const i32 s = get(W, state); s != g_noted_state) {
        g_log.push_back("enter" + std::to_string(s));
        g_noted_state = s;
    }
}
// The carrier action last started (the key the weapon keeps of its track), noted as "action N"
// (N in hex) when it differs from the last one noted.
u32 g_noted_key = 0;
void action_noted() {
    if (const u32 key = get(W, weapon::anim_key); key != g_noted_key) {
        g_log.push_back("action " + hex(key - ANIM));
        g_noted_key = key;
    }
}
// Each sound started since the last note is noted by its id and its hearing radius (in
// hundredths), and must have been played at the carrier's position. The carrier's table index
// slot (+376, asked before an action starts) notes them, so the log keeps the order of the calls.
// Each impact made since the last note is noted as "impact": the live effect the real impact
// plays where the shot ended.
u32 g_impacts_seen = 0;
void impacts_noted(CpuContext& c) {
    const size_t n = real_impact_fx::impacts(c, g_impacts_seen).size();
    g_impacts_seen = real_impact_fx::mark();
    for (size_t i = 0; i < n; ++i) g_log.push_back("impact");
}
void sounds_noted(CpuContext& c) {
    action_noted();
    for (const played_sounds::Played& p : played_sounds::take(c)) {
        g_log.push_back("sound " + hex(p.id) + " r" + std::to_string((int)(p.volume * 100.0f)));
        EXPECT_TRUE(p.placed);
        EXPECT_TRUE(p.at.x == CARRIER_POINT.x && p.at.y == CARRIER_POINT.y && p.at.z == CARRIER_POINT.z)
            << "played where the carrier stands";
    }
    impacts_noted(c);
    state_noted();
}

void slot(CpuContext& c, u32 e) {
    if (e - FN == 376) sounds_noted(c);
    c.v0() = g_ret.count(e - FN) != 0 ? g_ret[e - FN] : 0u;
    c.setf(0, 0.0f);
}

class WeaponUse : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x3000);
        g_log.clear();
        g_ret.clear();
        weapon_test::constants_put();
        weapon_test::entry_table_put();
        played_sounds::start(ctx, BANK, DEFS, {0x77u});
        image_table_put(entry::weapon_voice_reserve_local.addr, {6u, 3u});
        // The hitscan shots' tracer goes to the effect registry, empty as its start-up leaves it.
        gcall<entry::fxreg_reset>(ctx);
        // The carrier: every slot answers from g_ret (0 by default); a vehicle, steered here.
        weapon_test::carrier_put(CARRIER, VT, FN, ID_AT, slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        set(CARRIER + ID_AT, oroot::id, CARRIER_ID);
        vec3_put(CARRIER_AT, CARRIER_POINT);
        g_ret[316] = CARRIER_AT;
        carrier_type(VEHICLE);
        g_ret[644] = 1;  // the strike kinds are allowed
        // The carrier's animated model; a new track's clip lookup takes the resource lock, which
        // asks the system which thread runs: one thread, whose semaphore waits always succeed.
        guest_fill(TABLE, 0, 0x800);
        weapon_test::anim_table_put(TABLE, ROW, KEYS, ACTIONS);
        for (u32 a = 0; a < ACTIONS; ++a) wr32(KEYS + 4 * a, ANIM + a);
        g_ret[328] = TABLE;
        g_ret[388] = FIRE_ACTION;
        one_thread_lock_stubs();
        set(CARRIER + ID_AT + 92, mcomp::instance, MODEL);
        // The hitscan shots' impacts are real: each plays the live effect of its impact name (the
        // weapon's definition key).
        real_impact_fx::start(ctx, {PLAIN_KIND}, REGISTRY_STREAM, REGISTRY_FILE);
        real_impact_fx::one_wide_view(ctx);
        g_impacts_seen = real_impact_fx::mark();
        // The carrier's current item, usable, for the reserve use.
        g_ret[300] = ITEM;
        wr32(ITEM + 388, ITEM + 0x80);
        wr32(ITEM + 0x84, 1);
        ready();
    }
    void carrier_type(u32 t) { set(CARRIER + ID_AT, oroot::type_id, (u16)t); }
    // A weapon that may be used now: idle, cooled down, a full magazine of 20 and a reserve.
    void ready() {
        weapon_test::ready_weapon(W, CARRIER, PLAIN_KIND);
        set(W, interval, 0.5f);
        set(W, loop_voice, -1);  // no loop playing, as a loaded weapon starts
    }
    // The weapon holds the id of a use effect that has ended; a (real) start of the use effect
    // drops it, which the log notes last as "effect".
    static constexpr u32 ENDED_EFFECT = 0x5E;
    u32 noted(u32 answer) {
        sounds_noted(ctx);
        if (get(W, use_effect_id) == 0) g_log.push_back("effect");
        return answer;
    }
    // Each call starts from a model without tracks and a weapon that names no action's key.
    static void fresh_model() {
        guest_fill(MODEL + minst::tracks, 0, ktree::size);
        set(W, anim_key, 0u);
        g_noted_key = 0;
    }
    u32 update() {
        played_sounds::take(ctx);  // only what this call plays is noted
        g_log.clear();
        g_noted_state = get(W, state);
        fresh_model();
        set(W, use_effect_id, ENDED_EFFECT);
        return noted(gcall<entry::weapon_update>(ctx, W));
    }
    u32 dispatch(u32 k, u32 flag_byte = 0) {
        played_sounds::take(ctx);
        g_log.clear();
        g_noted_state = get(W, state);
        fresh_model();
        set(W, use_effect_id, ENDED_EFFECT);
        return noted(gcall<entry::kind_behaviour_dispatch>(ctx, W, k, flag_byte));
    }
    // The hold kinds' oriented shot as a real run announces it: the hold kinds of DEFINED have a
    // definition (0x4B53E4CF has none, so its shot is refused), the carrier's frame (slot +312) is
    // the identity, and the host's message pool takes the announcement.
    static constexpr u32 DEFINED[] = {0x25C390EDu, 0x72AB24ACu, 0xC56C8EFDu};
    static constexpr u32 UNDEFINED_HOLD = 0x4B53E4CFu, KIND_ORIENTED = 0x809C, FRAME = S + 0x2A00;
    void oriented_shots_open() {
        object_message_log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        flow_registry::RegistryFile f;
        f.start(1).type(0xD0CDC21Cu, (u32)std::size(DEFINED));
        for (const u32 k : DEFINED) f.entry(k, 0);
        flow_registry::load(ctx, f);
        weapon_test::image_f(entry::oriented_offset_y_default, 0.5f);
        weapon_test::image_f(entry::oriented_offset_z_default, 0.25f);
        weapon_test::image_f(entry::weapon_muzzle_length, 1.0f);
        const u32 identity[9] = {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)};
        image_table_put(entry::mat3_identity, identity, 9);
        for (u32 i = 0; i < 9; ++i) wr32(FRAME + 4 * i, identity[i]);
        g_ret[312] = FRAME;
    }
    // Whether an oriented shot was announced from the carrier since the last look.
    static bool shot_announced() {
        bool seen = false;
        for (const object_message_log::Sent& m : object_message_log::g_sent)
            seen = seen || (m.kind == KIND_ORIENTED && m.id == CARRIER_ID);
        object_message_log::g_sent.clear();
        return seen;
    }
    using Log = std::vector<std::string>;
    // The plain kind's shot fire starts the carrier's fire action.
    const Log plain_use{"enter1", "action 14", "sound 77 r" + std::to_string((int)(image_value(21) * 100.0f)), "effect"};
};

// ---- The use request ------------------------------------------------------------------------
TEST_F(WeaponUse, RefusalsComeInOrderAndKeepTheRecord) {
    struct Case {
        const char* what;
        void (*arrange)();
        u32 want;
        bool held;  // the use-held bit afterwards
        std::vector<std::string> log;
    } cases[] = {
        {"no carrier", [] { set(W, carrier, 0u); }, 0, false, {}},
        {"the carrier takes no weapon use", [] { set(CARRIER, carrier_view::control_flags, carrier_view::NO_WEAPON_USE); }, 1, false, {}},
        {"the carrier cannot use a weapon now", [] { g_ret[264] = 1; }, 0, false, {}},
        {"state 2", [] { set(W, state, 2); }, 0, true, {}},
        {"state 6", [] { set(W, state, 6); }, 0, true, {}},
        {"cooling down", [] { set(W, cooldown, 0.25f); }, 0, true, {}},
        {"state 4", [] { set(W, state, 4); }, 0, true, {}},
        {"empty: state 7", [] { set(W, loaded, 0); set(W, reserve, 0); }, 0, false, {"enter7"}},
        {"the probe bit missing", [] { set(W, flags, get(W, flags) | NEEDS_PROBE); }, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        g_ret.erase(264);
        set(CARRIER, carrier_view::control_flags, 0u);
        c.arrange();
        EXPECT_EQ(update(), c.want);
        EXPECT_EQ((get(W, flags) & USE_HELD) != 0, c.held);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(get(W, loaded), c.log.empty() ? 20 : 0) << "nothing used";
    }
    // The pre-use action in progress also holds a use back.
    ready();
    running_component::set_running(ctx, CARRIER, true);
    wr32(get(get(CARRIER, controllable::components), compholder::current) + 36, 0x0CEFB389u);
    EXPECT_EQ(update(), 0u);
    EXPECT_TRUE(g_log.empty());
    running_component::set_running(ctx, CARRIER, false);
    // In state 7 a request restarts its timer.
    set(W, state, 7);
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(get(W, timer), image_value(19));
}

TEST_F(WeaponUse, TheExceptionsLetTheUseThrough) {
    struct Case {
        const char* what;
        void (*arrange)();
    } cases[] = {
        {"the cooldown ignored", [] { set(W, cooldown, 0.25f); set(W, flags, get(W, flags) | IGNORE_COOLDOWN); }},
        {"an empty magazine that does not stop", [] { set(W, loaded, 0); set(W, reserve, 0); set(W, flags, (get(W, flags) | EMPTY_USES)); }},
        {"the probe bit present", [] { set(W, flags, get(W, flags) | NEEDS_PROBE); set(CARRIER, carrier_view::control_flags, 0x200u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        set(CARRIER, carrier_view::control_flags, 0u);
        c.arrange();
        EXPECT_EQ(update(), 1u);
        EXPECT_EQ(g_log, plain_use);
    }
}

// The catch-up adds the interval one rounded addition at a time: after a long idle time the
// roundings add up, so the values are those of the additions, not the exact remainders (0.0999…
// and 0.49997… for the last two). An addition that no longer moves the cooldown stops the run.
TEST_F(WeaponUse, TheCooldownRestartsOrCatchesUpByWholeIntervals) {
    struct Case {
        const char* what;
        u32 flags;
        float cooldown, interval;
        u32 after;  // the cooldown's bits afterwards
    } cases[] = {
        {"a plain restart", COOLDOWN_RUNS, -3.0f, 0.5f, 0x3F000000u},
        {"a companion weapon catches up", COOLDOWN_RUNS | COMPANION_WEAPON, -1.25f, 0.5f, 0x3E800000u},
        {"no running cooldown catches up too", 0, 0.0f, 0.5f, 0x3F000000u},
        {"long idle", COOLDOWN_RUNS | COMPANION_WEAPON, -1000.0f, 0.1f, 0x3B3D3F40u},
        {"an odd interval", COOLDOWN_RUNS | COMPANION_WEAPON, -100.3f, 0.7f, 0x3EFFF1B2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        set(W, flags, (get(W, flags) & ~(COOLDOWN_RUNS | COMPANION_WEAPON)) | c.flags);
        set(W, cooldown, c.cooldown);
        set(W, interval, c.interval);
        EXPECT_EQ(update(), 1u);
        EXPECT_EQ(rd32(W + 80), c.after) << get(W, cooldown);
    }
    for (const float stuck : {-std::numeric_limits<float>::infinity(), -1.0e9f}) {
        ready();
        set(W, flags, get(W, flags) | COOLDOWN_RUNS | COMPANION_WEAPON);
        set(W, cooldown, stuck);
        set(W, interval, 0.1f);
        EXPECT_NE(fatal_message_of([&] { update(); }).find("weapon_update: adding the use interval 0.1 no longer moves the cooldown"),
                  std::string::npos)
            << stuck;
    }
}

TEST_F(WeaponUse, AMultiCountUseSetsItsCounterAndTheShortInterval) {
    struct Case {
        i32 counter_before, counter_after;
        float cooldown;
    } cases[] = {{0, 2, 0.05f}, {2, 1, 0.05f}, {1, 0, 0.5f}};  // the shot fire steps the counter once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter_before);
        ready();
        set(W, per_use, 3);
        set(W, burst_interval, 0.05f);
        set(W, counter, c.counter_before);
        update();
        EXPECT_EQ(get(W, counter), c.counter_after);
        EXPECT_EQ(get(W, cooldown), c.cooldown);
    }
}

TEST_F(WeaponUse, HoldImmediateAndChargedPaths) {
    // A minimum hold time starts state 3 and nothing else.
    set(W, min_hold, 0.25f);
    EXPECT_EQ(update(), 1u);
    EXPECT_EQ(g_log, (Log{"enter3"}));
    // Immediate: the dispatch's answer; the last round marks a reload due, and heat past the
    // limit ends in state 6.
    ready();
    set(W, loaded, 1);
    set(W, heat, image_value(20) + 1.0f);
    Log want = plain_use;
    want.insert(want.end() - 1, "enter6");
    EXPECT_EQ(update(), 1u);
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(get(W, loaded), 0);
    EXPECT_EQ(get(W, flags_b) & RELOAD_DUE, RELOAD_DUE);
    // Too few rounds on a carrier steered here: refused before state 1.
    ready();
    set(W, loaded, 0);
    EXPECT_EQ(update(), 0u);
    EXPECT_TRUE(g_log.empty());
    // Charged: a hold in state 4 on a vehicle; a soldier without its model node only marks the
    // reload due; a low magazine marks it too.
    struct Case {
        const char* what;
        u32 type;
        i32 loaded;
        bool levels;
        Log log;
        bool reload_due;
    } cases[] = {
        {"a vehicle", VEHICLE, 20, false, {"enter4"}, false},
        {"hold levels", VEHICLE, 20, true, {"enter4"}, false},
        {"a soldier without a node", SOLDIER, 20, false, {}, false},
        {"a soldier without a node, low", SOLDIER, 0, false, {}, true},
        {"a low magazine", VEHICLE, 0, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        carrier_type(c.type);
        set(W, loaded, c.loaded);
        if (c.levels)
            set(W, flags, get(W, flags) | HOLD_LEVELS);
        else
            set(W, full_hold, 1.0f);
        EXPECT_EQ(update(), 1u);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ((get(W, flags_b) & RELOAD_DUE) != 0, c.reload_due);
    }
}

// ---- The dispatch -----------------------------------------------------------------------------
// The built behaviours show through what they reach that is not built (the carrier action, its
// number in hex, the weapon sound, a state's entry) and through the weapon's state and counter.
TEST_F(WeaponUse, EachKindRunsItsBehaviour) {
    struct Case {
        u32 kind;
        Log log;
        i32 counter = 4;  // after, from 5
        i32 state = 1;
        u32 answer = 1;
        u32 sound = 0;  // the use sound, which only the sweeps play here
    };
    const std::string sweep = "sound 77 r" + std::to_string((int)(entry::sweep_sound_value.get() * 100.0f));
    weapon_test::exit_and_tick_tables_put();
    const Case cases[] = {
        {0x10ED0D4E, {"enter8", "action 2"}, 5, 8},  // state 8 is entered by the switch itself
        {0x3622332A, {"enter9", "action 5"}, 5, 9},
        {0xE374C413, {"enter9", "action 5"}, 5, 9},
        {0x3E2C2AC5, {"enter9", "action 5"}, 5, 9},
        {0x23658CC3, {"action 14", "effect"}},  // no message pool: the launch only steps the counter
        {0xEEDA080D, {"action 14", "effect"}},
        {0x084AFBE2, {"impact", "effect"}},  // the hitscan shot: a miss
        {0xADD366EA, {"action 14", "impact", "effect"}},
        {0x0806F719, {sweep}, 4, 1, 1, 0x77u},  // the sweep plays the use sound; no definition: no cost
        {0x714A0BF2, {sweep}, 4, 1, 1, 0x77u},
        {0x7B086E76, {}},
        {0xF81ADD30, {}, 5},  // the target strike finds no entity
        {0x1B6790DC, {"action 13", "enter8"}, 5, 8},  // the reserve use's action 19, then state 8 directly
        {0x29893637, {"effect"}, 5},  // the linked launch: a link word other than 999 is let go
        {0x391BD415, {"action 14", "effect"}, 5},  // the chained hit is a soldier's only
        {0xB07B16DF, {}},  // no message pool: the notice only steps the counter
        {0x8A658294, {}},
        {0x8AF75923, {"effect"}},  // no message pool: the view launch only steps the counter
        {0xDA0CAE3B, {"effect"}, 5},  // nothing listed, nothing in reach: no target
        {0xF968C3BB, {}},  // no message pool: only the counter steps
        // The device kind makes the carrier's device; a carrier without reserve cannot switch it
        // on, so the weapon leaves state 1 for state 0.
        {0xFD9085C9, {"enter0"}, 4, 0},  // through state 1's exit (nothing of it to stop) to idle
        {0xF9B7706B, {"enter11"}, 4, 11},
        {0xF5859E54, {}, 5, 1, 0},  // a vehicle's component kind starts nothing
        {0x00000001, {"action 14", "effect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.kind));
        ready();
        set(W, state, 1);
        set(W, counter, 5);
        set(W, use_sound, c.sound);  // the use request's own sound is checked on its own
        EXPECT_EQ(dispatch(c.kind, 5), c.answer);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(get(W, counter), c.counter);
        EXPECT_EQ(get(W, state), c.state);
    }
    // The state-12 kinds pick their signal; the flagged 0x3E2C2AC5 goes to state 10 instead.
    const std::pair<u32, i32> signals[] = {{0x0674326A, 1}, {0x00354B4D, 0}, {0xB39C40A8, 2}, {0x8EE8D26F, 3}};
    for (const auto& [k, sig] : signals) {
        ready();
        EXPECT_EQ(dispatch(k), 1u);
        EXPECT_EQ(get(W, state), 12);
        EXPECT_EQ(get(W, state12_signal), sig);
    }
    ready();
    set(W, flags, get(W, flags) | EMPTY_USES);
    set(W, use_sound, 0u);
    EXPECT_EQ(dispatch(0x3E2C2AC5), 1u);
    EXPECT_EQ(g_log, (Log{"enter10"}));
    EXPECT_EQ(get(W, flags) & EMPTY_USES, 0u);
    // The autoaim kind fires through the carrier's part when it is ready.
    ready();
    set(W, use_sound, 0u);
    const u32 part = S + 0x2C00;
    wr32(CARRIER + 72, part);
    wr32(part + 8, 1);
    dispatch(0xADD366EA);
    EXPECT_EQ(g_log, (Log{"action 14", "impact"})) << "the assisted shot starts no use effect";
    // The hold kinds fire the oriented shot: announced from the carrier, the counter stepped once.
    oriented_shots_open();
    for (const u32 k : {0x72AB24ACu, 0xC56C8EFDu}) {
        SCOPED_TRACE(hex(k));
        ready();
        set(W, state, 1);
        set(W, counter, 5);
        set(W, use_sound, 0u);
        object_message_log::g_sent.clear();
        EXPECT_EQ(dispatch(k), 1u);
        EXPECT_TRUE(g_log.empty());
        EXPECT_TRUE(shot_announced());
        EXPECT_EQ(get(W, counter), 4);
        EXPECT_EQ(get(W, state), 1);
    }
}

TEST_F(WeaponUse, TheStrikeKindsNeedTheCarrierTest) {
    struct Case {
        const char* what;
        void (*arrange)();
    } cases[] = {
        {"no carrier", [] { set(W, carrier, 0u); }},
        {"blocked by the carrier's flags", [] { wr32(CARRIER + 796, 0x200u); }},
        {"the carrier does not allow them", [] { g_ret[644] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        wr32(CARRIER + 796, 0);
        g_ret[644] = 1;
        c.arrange();
        EXPECT_EQ(dispatch(0x7A2F2D70), 0u);
        EXPECT_TRUE(g_log.empty());
        EXPECT_EQ(get(W, loaded), 20);
    }
    ready();
    running_component::set_running(ctx, CARRIER, true);
    wr32(get(get(CARRIER, controllable::components), compholder::current) + 36, 0x0031F42Eu);
    EXPECT_EQ(dispatch(0x7A2F2D70), 0u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(WeaponUse, CountingFollowsTheRowTheMachineAndTheMagazine) {
    struct Case {
        const char* what;
        u32 kind;
        bool local;
        bool item;  // the carrier has a current item (the reserve use needs one)
        i32 loaded_before, magazines;
        i32 loaded_after;
        u32 result;
    } cases[] = {
        {"a plain kind, here", PLAIN_KIND, true, true, 20, 4, 19, 1},
        {"a plain kind, elsewhere", PLAIN_KIND, false, true, 20, 4, 20, 1},
        {"a hold kind that fired", 0x25C390ED, true, true, 20, 4, 19, 1},
        {"a hold kind elsewhere fires nothing", 0x25C390ED, false, true, 20, 4, 20, 1},
        {"a hold kind that failed still answers 1", UNDEFINED_HOLD, true, true, 20, 4, 20, 1},
        {"an animation kind is never counted", 0x3622332A, true, true, 20, 4, 20, 1},
        {"too few rounds", PLAIN_KIND, true, true, 0, 4, 0, 1},
        {"unlimited magazines go below 0", PLAIN_KIND, true, true, 0, -1, -1, 1},
        {"a failed reserve use counts, then answers 0", 0x1B6790DC, true, false, 20, 4, 19, 0},
    };
    oriented_shots_open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        g_ret.clear();
        g_ret[644] = 1;
        g_ret[316] = CARRIER_AT;
        g_ret[312] = FRAME;
        g_ret[328] = TABLE;
        g_ret[388] = FIRE_ACTION;
        g_ret[300] = c.item ? ITEM : 0u;
        if (!c.local) set(W, flags, get(W, flags) & ~LOCAL);
        set(W, loaded, c.loaded_before);
        set(W, magazines, c.magazines);
        object_message_log::g_sent.clear();
        EXPECT_EQ(dispatch(c.kind), c.result);
        EXPECT_EQ(get(W, loaded), c.loaded_after);
        if (c.kind == 0x25C390ED) {
            EXPECT_EQ(shot_announced(), c.local) << "the count follows the real shot";
        }
    }
    // Hold levels and a full hold time keep every use uncounted; so does a magazine size of 0.
    for (const int variant : {0, 1, 2}) {
        ready();
        if (variant == 0) set(W, flags, get(W, flags) | HOLD_LEVELS);
        if (variant == 1) set(W, full_hold, 1.0f);
        if (variant == 2) set(W, magazine_size, 0);
        dispatch(PLAIN_KIND);
        EXPECT_EQ(get(W, loaded), 20) << variant;
    }
    // The loaded count wraps in 32 bits instead of overflowing.
    ready();
    set(W, magazines, -1);
    set(W, loaded, std::numeric_limits<i32>::min());
    dispatch(PLAIN_KIND);
    EXPECT_EQ(get(W, loaded), std::numeric_limits<i32>::max());
}

TEST_F(WeaponUse, TheUseSoundAndItsExceptions) {
    const std::string far = "sound 77 r" + std::to_string((int)(image_value(21) * 100.0f));
    const std::string near = "sound 77 r" + std::to_string((int)(image_value(22) * 100.0f));
    dispatch(PLAIN_KIND);
    EXPECT_EQ(g_log.end()[-2], far) << "before the use effect's note";
    // A hold kind whose shot failed (it has no definition) counts nothing but is still heard.
    EXPECT_EQ(dispatch(UNDEFINED_HOLD), 1u);
    EXPECT_EQ(g_log, (Log{far}));
    EXPECT_EQ(get(W, loaded), 19) << "only the plain use was counted";
    // A soldier steered here is heard further.
    carrier_type(SOLDIER);
    set(CARRIER, carrier_view::control_flags, controllable::LOCAL_CONTROL);
    dispatch(PLAIN_KIND);
    EXPECT_EQ(g_log.end()[-2], near);
    // Silent kinds, the silencing own kind, no sound key and no carrier play nothing.
    struct Case {
        const char* what;
        u32 kind;
        void (*arrange)();
    } cases[] = {
        {"a silent kind", 0xFCAB2C09, [] {}},
        {"a component kind", 0x068C55FD, [] {}},
        {"the silencing own kind", PLAIN_KIND, [] { set(W, own_kind, 0x2A945544u); }},
        {"no sound", PLAIN_KIND, [] { set(W, use_sound, 0u); }},
        {"no carrier", PLAIN_KIND, [] { set(W, carrier, 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        c.arrange();
        // A vehicle's component kind starts nothing and answers 0; every other use answers 1.
        EXPECT_EQ(dispatch(c.kind), c.kind == 0x068C55FD ? 0u : 1u);
        for (const std::string& s : g_log) EXPECT_EQ(s.rfind("sound", 0), std::string::npos) << s;
    }
}

// ---- The state entry switch ---------------------------------------------------------------
TEST_F(WeaponUse, EnteringAState) {
    const auto enter = [&](u32 s) {
        g_log.clear();
        g_noted_state = get(W, state);
        const u32 r = gcall<entry::weapon_enter_state>(ctx, W, s);
        state_noted();
        return r;
    };
    set(W, state, 3);
    EXPECT_EQ(enter(3), 0u) << "already there";
    EXPECT_EQ(enter(15), 1u);
    EXPECT_EQ(get(W, state), 3);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(enter(5), 1u);
    EXPECT_EQ(g_log, (Log{"enter5"}));
    // State 8 is done by its case entry itself.
    set(W, flags, get(W, flags) | NO_MODEL_END);
    set(W, flags_b, USE_LATCH | RELOAD_DUE);
    set(W, timer, 2.0f);
    EXPECT_EQ(enter(8), 1u);
    EXPECT_EQ(g_log, (Log{"enter8"}));
    EXPECT_EQ(get(W, state), 8);
    EXPECT_EQ(get(W, timer), 0.0f);
    EXPECT_EQ(get(W, flags) & NO_MODEL_END, 0u);
    EXPECT_EQ(get(W, flags_b), RELOAD_DUE);
    // State 0 is entered in place; the progress kind also forgets its target.
    for (const u32 k : {PLAIN_KIND, 0xDA0CAE3Bu}) {
        set(W, kind, k);
        set(W, state, 4);
        set(W, target_id, 7u);
        set(W, flags, get(W, flags) | PROGRESS);
        EXPECT_EQ(enter(0), 1u);
        EXPECT_EQ(get(W, state), 0);
        EXPECT_EQ(get(W, target_id), k == PLAIN_KIND ? 7u : NO_OBJECT);
        EXPECT_EQ((get(W, flags) & PROGRESS) != 0, k == PLAIN_KIND);
    }
    // A case entry reached from outside runs its state's entry on the weapon in a2.
    set(W, state, 0);
    ctx.a2() = W;
    g_log.clear();
    g_noted_state = 0;
    gcall_addr(ctx, ENTER_STATE_LABEL0 + 16 * 12);
    const u32 answer = ctx.v0();
    state_noted();
    EXPECT_EQ(g_log, (Log{"enter13"}));
    EXPECT_EQ(answer, 1u);
}

// ---- The small tests ----------------------------------------------------------------------
TEST_F(WeaponUse, ThePredicatesAgreeWithTheUseRequest) {
    struct Case {
        const char* what;
        void (*arrange)();
        u32 ready, elapsed, count_ok;
    } cases[] = {
        {"ready", [] {}, 1, 1, 1},
        {"cooling down", [] { set(W, cooldown, 0.1f); }, 0, 0, 1},
        {"cooling down, ignored", [] { set(W, cooldown, 0.1f); set(W, flags, get(W, flags) | IGNORE_COOLDOWN); }, 1, 0, 1},
        {"state 3", [] { set(W, state, 3); }, 1, 1, 1},
        {"state 9", [] { set(W, state, 9); }, 0, 1, 1},
        {"too few rounds here", [] { set(W, loaded, 0); }, 1, 1, 0},
        {"too few rounds elsewhere", [] { set(W, loaded, 0); set(W, flags, get(W, flags) & ~LOCAL); }, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready();
        c.arrange();
        EXPECT_EQ(gcall<entry::weapon_is_ready>(ctx, W), c.ready);
        EXPECT_EQ(gcall<entry::weapon_cooldown_elapsed>(ctx, W), c.elapsed);
        EXPECT_EQ(gcall<entry::weapon_use_count_ok>(ctx, W), c.count_ok);
    }
    ready();
    EXPECT_EQ(gcall<entry::weapon_consume_use>(ctx, W), 1u);
    EXPECT_EQ(get(W, loaded), 19);
    set(W, loaded, 0);
    EXPECT_EQ(gcall<entry::weapon_consume_use>(ctx, W), 0u);
    EXPECT_EQ(get(W, loaded), 0);
    set(W, magazines, -1);
    EXPECT_EQ(gcall<entry::weapon_consume_use>(ctx, W), 1u);
    EXPECT_EQ(get(W, loaded), -1);
    EXPECT_EQ(gcall<entry::weapon_has_action_time>(ctx, W), 0u);
    set(W, action_time, 0.5f);
    EXPECT_EQ(gcall<entry::weapon_has_action_time>(ctx, W), 1u);
    EXPECT_EQ(gcall<entry::weapon_carrier_can_use>(ctx, W), 1u);
    carrier_type(SOLDIER);
    EXPECT_EQ(gcall<entry::weapon_carrier_can_use>(ctx, W), 0u);
    const u32 node = S + 0x2E00;
    set(W, weapon::node, node);
    EXPECT_EQ(gcall<entry::weapon_carrier_can_use>(ctx, W), 0u);
    set(node, weapon_node::attached, 1u);
    EXPECT_EQ(gcall<entry::weapon_carrier_can_use>(ctx, W), 1u);
    for (const u32 k : {0x56A85C24u, 0x068C55FDu, 0xF4A2AC2Bu, 0xF5859E54u, 0x72AB24ACu})
        EXPECT_EQ(gcall<entry::kind_is_component_kind>(ctx, k), k != 0x72AB24ACu ? 1u : 0u) << hex(k);
}

TEST_F(WeaponUse, ThePreUseRequestNeedsTimeACarrierAndAStrikeReadyCarrier) {
    EXPECT_EQ(gcall<entry::weapon_request_pre_use_action>(ctx, W), 0u) << "no action time";
    set(W, action_time, 0.5f);
    EXPECT_EQ(gcall<entry::weapon_request_pre_use_action>(ctx, W), 0u) << "the carrier has no action owner";
    set(W, carrier, 0u);
    EXPECT_EQ(gcall<entry::weapon_request_pre_use_action>(ctx, W), 0u);
}

}  // namespace
}  // namespace weapons_weapon_use_unit_test
