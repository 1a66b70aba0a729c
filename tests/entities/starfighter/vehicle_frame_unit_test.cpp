// The shared vehicle frame: death and the body, the weapon arrays' idle and active paths, the
// body's gravity following flag word B, the flag bits it raises, the banked-rotation byte around
// the base's own update; the late step; and the per-frame tracking choice.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/weapons/weapon_image.h"

namespace entities_vehicle_frame_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 ENT_T = S + 0x400, FN_E = S + 0x2000, ENT = S + 0x4000;
constexpr u32 MODEL_AT = 1296, ID_AT = 1564;
constexpr u32 ROT = S + 0x6010, HANDLE = S + 0x7800, BODY = S + 0x7900;
constexpr u32 ITEMS = S + 0x9000;  // item i at ITEMS + 0x400 * i

std::vector<std::string> g_log;
std::map<u32, u32> g_ret;  // virtual slot -> answer
float g_bank_seen = -1.0f;

void method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = g_ret.count(slot) != 0 ? g_ret[slot] : 0u;
    c.setf(0, 0.0f);
    if (slot == 312) c.v0() = ROT;
    if (slot == 672) g_log.push_back("dead");
    if (slot == 692) g_log.push_back("live");
}

class VehicleFrameTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        g_log.clear();
        g_ret.clear();
        g_bank_seen = -1.0f;
        guest_fill(S, 0, 0xC000);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, world_obj::vtable, ENT_T);
        put_word(ENT + ID_AT + 4, 77);
        set(ENT + MODEL_AT, mobj::level, 10.0f);
        set(ENT, vehicle::occupant_id, 999u);
        set(ENT, vehicle::flags, vehicle::NO_OCCUPANT_STEP);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        entry::game_delta.set(0.25f);
        entry::vehicle_gravity_scale.set(0.75f);
        set(HANDLE, simhandle::body, BODY);
        // The base's own update ends in the vehicle's slot +104 hook: it notes the bank byte then.
        register_double(FN_E + controllable::vslot::update_hook_a.bytes, [](CpuContext&, u32) {
            g_bank_seen = get(ENT, vehicle::bank_roll_on);
        });
        // The weapon items are real weapons: their steps leave marks in the records (see items()).
        weapon_test::constants_put();
        // A resting item's reload (real) runs only with its rest bit lifted, and its empty
        // magazine reloads into state 2, which starts that state's timer (RELOAD_TIME); the
        // carrier's reload animation runs too. run() notes each item that went there (see
        // there) and puts it back where it was.
        weapon_test::entry_table_put();
    }
    // Each item is a weapon of the vehicle, cooling down, whose state timer runs far from its
    // end: a state step takes one frame (0.25) off the timer, a release clears the use-held bit
    // and a use request sets it again (and, in the empty state 7, restarts the retry timer). Its
    // magazine is empty with a reserve left, so a reload at rest has work to do (see emptied()).
    void items(u32 slots, u32 first, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 w = item(first + i);
            put_word(ENT + slots + 4 * i, w);
            set(w, weapon::carrier, ENT);
            set(w, weapon::magazine_size, 20);
            set(w, weapon::magazines, 2);
            set(w, weapon::reserve, 1000);
            set(w, weapon::interval, 1.0f);
            put_float(w + 80, 5.0f);
            put_word(w + 524, 4);  // at rest
            set(w, weapon::timer, FAR);
            set(w, weapon::state2_time, RELOAD_TIME);
        }
    }
    static constexpr float FAR = 100.0f, RELOAD_TIME = 3.5f;
    static constexpr u32 ITEM_COUNT = 10;
    static u32 item(u32 i) { return ITEMS + 0x400 * i; }
    static bool held(u32 i) { return (get(item(i), weapon::flags) & weapon::USE_HELD) != 0; }
    static void hold(u32 i, bool on) {
        const u32 f = get(item(i), weapon::flags);
        set(item(i), weapon::flags, on ? f | weapon::USE_HELD : f & ~weapon::USE_HELD);
    }
    static float timer(u32 i) { return get(item(i), weapon::timer); }
    // A reload fills the magazine, and a loaded item counts as busy: empty the idle ones again.
    static void emptied(std::initializer_list<u32> is) {
        for (const u32 i : is) set(item(i), weapon::loaded, 0);
    }
    // After the frame, each item that a reload took into state 2 is noted as "idleN", in item
    // order (the weapon steps run after the vehicle's own notes), and gets its state and timer
    // back: the reload's mark is its refilled magazine.
    void run() {
        g_log.clear();
        i32 state_before[ITEM_COUNT];
        float timer_before[ITEM_COUNT];
        for (u32 i = 0; i < ITEM_COUNT; ++i) state_before[i] = get(item(i), weapon::state), timer_before[i] = timer(i);
        gcall<entry::vehicle_base_update>(ctx, ENT);
        for (u32 i = 0; i < ITEM_COUNT; ++i) {
            if (state_before[i] == 2 || get(item(i), weapon::state) != 2) continue;
            EXPECT_EQ(timer(i), RELOAD_TIME) << i;
            g_log.push_back("idle" + std::to_string(i));
            set(item(i), weapon::state, state_before[i]);
            set(item(i), weapon::timer, timer_before[i]);
        }
    }
};

TEST_F(VehicleFrameTest, EmptyArraysSkipTheWeaponStepsAndTheBankByteIsOnlyOnDuringTheBaseUpdate) {
    run();
    EXPECT_EQ(g_bank_seen, 1.0f);
    EXPECT_EQ(get(ENT, vehicle::bank_roll_on), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"live"}));
}

TEST_F(VehicleFrameTest, RestingItemsGetOnlyTheIdleUpdateAndABusyOneWakesTheWholeArray) {
    items(vehicle::weapons_0, 0, 2);
    items(vehicle::weapons_1, 2, 1);
    set(ENT, vehicle::weapon_count_0, 2u);
    set(ENT, vehicle::weapon_count_1, 1u);
    for (u32 i = 0; i < 3; ++i) hold(i, true);
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"live", "idle0", "idle1", "idle2"}));
    EXPECT_EQ(rd32(ITEMS + 524) & 4, 4u);  // set again afterwards
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(held(i)) << "resting items are not released: " << i;
        EXPECT_EQ(timer(i), FAR) << "nor stepped: " << i;
        EXPECT_EQ(get(item(i), weapon::loaded), 20) << "but reloaded: " << i;
    }
    emptied({0, 2});

    // Item 1 is busy and item 0 empty: array A leaves rest, the use bit goes for a remote
    // vehicle whose slot +24 answers 0, and only the item with a pending shot is used. Item 1
    // is in the empty state, so its use restarts the retry timer before its state step.
    put_word(ITEMS + 0x400 + 116, 1);
    put_float(ITEMS + 80, 0.0f);
    put_word(ITEMS + 0x400 + 372, 1);
    set(item(1), weapon::state, 7);
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"live", "idle2"}));
    EXPECT_FALSE(held(0)) << "released";
    EXPECT_EQ(timer(0), FAR - 0.25f);
    EXPECT_TRUE(held(1)) << "released, then used";
    EXPECT_EQ(timer(1), entry::weapon_empty_retry_time.get() - 0.25f);
    EXPECT_TRUE(held(2));
    EXPECT_EQ(timer(2), FAR);
    EXPECT_EQ(rd32(ITEMS + 520) & 2, 0u);  // not every item is filled
    EXPECT_EQ(rd32(ITEMS + 0x400 + 520) & 2, 0u);
    emptied({2});

    // Slot +24 answering non-zero keeps a remote vehicle's use bit on the plain path.
    g_ret[24] = 1;
    put_word(ITEMS + 0x400 + 372, 0);
    for (u32 i = 0; i < 2; ++i) {
        hold(i, true);
        set(item(i), weapon::timer, FAR);
    }
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"live", "idle2"}));
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_TRUE(held(i)) << i;
        EXPECT_EQ(timer(i), FAR - 0.25f) << i;
    }
    emptied({2});

    // Array B's item, woken, always drops the use bit and is used when B's refresh bit asks.
    put_word(ITEMS + 0x800, 2);  // its state is the active one
    hold(2, false);
    set(ENT, vehicle::flags_b, 0x2u);
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"live"}));
    EXPECT_TRUE(held(2)) << "released, then used";
    EXPECT_EQ(timer(2), FAR - 0.25f);
    EXPECT_EQ(timer(0), FAR - 0.5f);
    EXPECT_EQ(rd32(ITEMS + 0x800 + 520) & 2, 2u);  // B's single item is filled
    EXPECT_EQ(get(ENT, vehicle::flags) & 0x40, 0x40u);
}

TEST_F(VehicleFrameTest, ACountPastSixStopsAtTheSixthSlot) {
    items(vehicle::weapons_0, 0, 6);
    set(ENT, vehicle::weapon_count_0, 40u);
    put_word(ENT + vehicle::weapons_1, ITEMS + 0x400 * 9);  // what lies after the sixth slot
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"live", "idle0", "idle1", "idle2", "idle3", "idle4", "idle5"}));
}

TEST_F(VehicleFrameTest, DeathDisablesTheBodyOnceUnlessProtectedAndRunsOnlyTheDeadStep) {
    struct Case {
        const char* what;
        u16 type;
        u32 world_flags;
        bool disabled;
    };
    const Case cases[] = {{"starfighter", 0x8004, 0, true},
                          {"ground vehicle keeps its body", 0x801E, 0, false},
                          {"protected by its world flag", 0x8004, 0x200, false}};
    for (const Case& k : cases) {
        set(ENT + ID_AT, oroot::type_id, k.type);
        set(ENT, world_obj::flags, k.world_flags);
        set(ENT, world_obj::sim_handle, HANDLE);
        gcall<entry::simbody_set_disabled>(ctx, HANDLE, 0u);
        set(ENT + MODEL_AT, mobj::level, 0.0f);
        items(vehicle::weapons_0, 0, 1);
        set(ENT, vehicle::weapon_count_0, 1u);
        run();
        EXPECT_EQ(g_log, (std::vector<std::string>{"dead"})) << k.what;
        EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, HANDLE) != 0, k.disabled) << k.what;
    }
}

TEST_F(VehicleFrameTest, GravityFollowsFlagWordBAndItsScaleIsWrittenOnlyWhenSwitchedOn) {
    set(ENT, world_obj::sim_handle, HANDLE);
    set(ENT, vehicle::flags_b, 0x4u);
    set(ENT, vehicle::flags_c, 0x1u);
    run();
    EXPECT_NE(gcall<entry::simbody_test_flag29>(ctx, HANDLE), 0u);
    EXPECT_EQ(get(BODY, simbody::gravity_scale), 0.75f);
    EXPECT_EQ(get(ENT, vehicle::flags) & 0x10, 0x10u);
    set(BODY, simbody::gravity_scale, 2.0f);  // a second frame with gravity on leaves the scale
    run();
    EXPECT_EQ(get(BODY, simbody::gravity_scale), 2.0f);
    set(ENT, vehicle::flags_b, 0u);
    set(ENT, vehicle::flags_c, 0u);
    run();
    EXPECT_EQ(gcall<entry::simbody_test_flag29>(ctx, HANDLE), 0u);
    EXPECT_EQ(get(ENT, vehicle::flags) & 0x10, 0x10u);  // never cleared here
}

TEST_F(VehicleFrameTest, TrackingLastsOneFrameAndNeedsALocalVehicleWithATargetItCanSee) {
    using controllable::control_flags;
    struct Case {
        const char* what;
        u32 flags;
    };
    // The tracked id names nothing in the table of active objects, so neither rule holds.
    g_ret[348] = 1234;
    const Case cases[] = {{"remote, with the lock", 0x8000u | 0x4000u},
                          {"local, with the lock", controllable::LOCAL_CONTROL | 0x8000u | 0x4000u},
                          {"local, without the lock", controllable::LOCAL_CONTROL | 0x8000u}};
    for (const Case& k : cases) {
        set(ENT, control_flags, k.flags);
        set(ENT, vehicle::target_yaw, 0.5f);
        gcall<entry::vehicle_tracking_step>(ctx, ENT);
        EXPECT_EQ(get(ENT, control_flags), k.flags & ~0x8000u) << k.what;
        EXPECT_EQ(get(ENT, vehicle::target_yaw), 0.5f) << k.what;
    }
}

TEST_F(VehicleFrameTest, OnlyTheReturnLabelsCanBeEntered) {
    ctx.a0() = ENT;
    call_addr(ctx, 0x08A6B5A0u);
    call_addr(ctx, 0x08A6EDB4u);
    EXPECT_TRUE(g_log.empty());
    for (const u32 at : {0x08A6B530u, 0x08A6B8A4u, 0x08A6EE80u}) {
        ctx.a0() = ENT;
        EXPECT_THROW(call_addr(ctx, at), FatalError) << std::hex << at;
    }
}

}  // namespace
}  // namespace entities_vehicle_frame_unit_test
