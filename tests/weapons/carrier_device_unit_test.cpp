// The carrier's device on the real heap, message pool and sound voices: received states, the
// state reports of its update, the soldier's switch-off, the restarted loop, and the device
// kind's toggle with the switch-on test.
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include <string>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/object_message_log.h"
#include "tests/support/played_sounds.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_carrier_device_unit_test {
namespace {
namespace cd = carrier_device;
namespace log = object_message_log;

// Base of the guest block. The spans do not overlap: the owner's 0x700 bytes end well below its
// table at 0x1000, the device has 0x100 bytes before W, and W's 532 bytes end at 0x1B14, short of
// REC at 0x1C00. Growing one of them means checking the next.
constexpr u32 T = 0x09D00000u;
constexpr u32 OWN = T, OWN_VT = T + 0x1000, D = T + 0x1800, W = T + 0x1900, REC = T + 0x1C00, POS = T + 0x1E00,
              ACT = T + 0x1E20;
// Addresses for host doubles, 16 bytes apart. No guest code lies here; a call through the owner's
// table reaches the function registered for the address.
constexpr u32 FN = T + 0x2000, D_POS = FN, D_RESERVE = FN + 0x10, D_ITEM = FN + 0x20, D_ACTIVITY = FN + 0x30;
constexpr u32 BANK = T + 0x4000, DEFS = T + 0x4400;
// ID_AT and MODEL_AT are offsets from OWN, not addresses. Both parts lie inside the 0x700 bytes
// that SetUp clears.
constexpr u32 ID_AT = 0x400, MODEL_AT = 0x500, OWNER_ID = 4300;
constexpr u32 SOUND_ON = 0x51, SOUND_OFF = 0x52, SOUND_LOOP = 0x53;

// Global because the doubles are lambdas without captures. SetUp resets it so that one test's
// reserve does not leak into the next.
float g_reserve = 10.0f;
u32 g_item = 0;

// Gives the float's bit pattern, since the image tables are filled with words; a plain conversion
// would turn 0.5 into 0.
u32 bits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

class CarrierDevice : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        log::listen(ctx, OWNER_ID);
        played_sounds::start(ctx, BANK, DEFS, {SOUND_ON, SOUND_OFF, SOUND_LOOP});
        g_reserve = 10.0f;
        g_item = 0;
        // The image's values: the device starts half full, may be switched on from a quarter,
        // is full and refills up to 1, reports its meter from a half; its class sounds.
        image_table_put(entry::device_meter_start.addr, {bits(0.5f), bits(0.25f), bits(1.0f), bits(1.0f), bits(1.0f)});
        image_table_put(entry::device_sound_loop.addr, {SOUND_LOOP, SOUND_ON, SOUND_OFF});
        image_table_put(entry::part60_limit.addr, {bits(0.5f)});
        // The carrier: its id part and model part by its table, and the methods the device asks.
        guest_fill(OWN, 0, 0x700);
        // The two words 16 and 12 bytes before the table's start hold the offsets of the id part
        // and the model part. They must match ID_AT and MODEL_AT, where the tests write and read
        // the fields.
        put_words(OWN_VT - 16, {ID_AT, MODEL_AT});
        put_word(OWN, OWN_VT);
        set(OWN + ID_AT, oroot::id, OWNER_ID);
        put_word(OWN + MODEL_AT + 256, 999u);
        // The numbers are byte offsets into the table, so with four-byte entries 316 is entry 79.
        put_word(OWN_VT + 316, D_POS);
        put_word(OWN_VT + 428, D_RESERVE);
        put_word(OWN_VT + 468, D_ITEM);
        put_word(OWN_VT + 472, D_ACTIVITY);
        // The position is (1, 2, 3); distinct values let a test tell the axes apart, and the loop
        // sound is later expected at z 3.
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + (float)i);
        // The activity double returns this word's address, not its value, so a test changes the
        // activity by writing to ACT.
        put_word(ACT, 0);
        register_double(D_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(D_RESERVE, [](CpuContext& c, u32) { c.setf(0, g_reserve); });
        register_double(D_ITEM, [](CpuContext& c, u32) { c.v0() = g_item; });
        register_double(D_ACTIVITY, [](CpuContext& c, u32) { c.v0() = ACT; });
        // Has to come after the image tables and the owner's table are in place: the new device's
        // meter is taken from the start value put above.
        gcall<entry::part60_construct>(ctx, u32{D}, u32{OWN});
        // With no time passing, an update moves the meter by nothing unless a test sets a delta of
        // its own.
        entry::game_delta.set(0.0f);
    }
    // Writes the whole flags field, so other control flags are cleared too. The cleared owner
    // starts out as not steered here.
    void local(bool yes) {
        set(OWN, controllable::control_flags, yes ? controllable::LOCAL_CONTROL : 0u);
    }
    // Reading does not empty the log: reports add up until log::clear, so counts after a second
    // action include the first.
    std::vector<log::Sent> states() { return log::of_kind(0x809B); }
    // Takes the sounds out, so each call returns only those since the last one. Taking them also
    // ends their voices, which the restart test relies on.
    std::vector<u32> sounds() {
        std::vector<u32> ids;
        for (const played_sounds::Played& p : played_sounds::take(ctx)) ids.push_back(p.id);
        return ids;
    }
};

TEST_F(CarrierDevice, ANewDeviceStartsOffWithTheImagesMeter) {
    EXPECT_EQ(get(D, cd::vtable), u32{entry::carrier_device_vtable});
    EXPECT_EQ(get(D, cd::owner), OWN);
    EXPECT_EQ(get(D, cd::meter), 0.5f);
    EXPECT_EQ(get(D, cd::meter_before), 0.5f);
    EXPECT_EQ(get(D, cd::voice), -1);
    EXPECT_EQ(get(D, cd::enabled), 0u);
    EXPECT_EQ(entry::device_statics_read.get(), 1u);
}

TEST_F(CarrierDevice, ReceivedStatesAreIgnoredForAnOwnerSteeredHere) {
    set(REC, meter_state::flags, meter_state::DEVICE_ON);
    set(REC, meter_state::device_meter, 0.75f);
    local(true);
    // The result is 1 although nothing is taken over; it does not tell whether the state was used.
    // Only the device without an owner, at the end, gives 0.
    EXPECT_EQ(gcall<entry::device_apply_remote_state>(ctx, u32{D}, u32{REC}), 1u);
    EXPECT_EQ(get(D, cd::on), 0u);
    EXPECT_EQ(get(D, cd::meter), 0.5f);
    EXPECT_EQ(get(D, cd::received), 0u);
    EXPECT_TRUE(sounds().empty());
    local(false);
    EXPECT_EQ(gcall<entry::device_apply_remote_state>(ctx, u32{D}, u32{REC}), 1u);
    EXPECT_EQ(get(D, cd::on), 1u);
    EXPECT_EQ(get(D, cd::meter), 0.75f);
    EXPECT_EQ(get(D, cd::received), 1u);
    EXPECT_EQ(sounds(), std::vector<u32>{SOUND_ON});
    set(D, cd::owner, 0u);
    EXPECT_EQ(gcall<entry::device_apply_remote_state>(ctx, u32{D}, u32{REC}), 0u);
}

// Driven here: a report goes out only when the meter moved, flagged when it reached an end that
// stops it, or once when the device just turned off.
TEST_F(CarrierDevice, TheUpdateReportsChangesOfTheMeter) {
    local(true);
    set(D, cd::enabled, u8{1});
    set(OWN + ID_AT, oroot::type_id, u16{0x8005});
    struct Case {
        const char* what;
        u8 on;
        float meter, rate, delta;
        u32 flags796;
        std::vector<u32> sent_bits;  // each report's flag bit
        u8 on_after;
        float meter_after;
    };
    // The meter moves by rate times delta, down while on and up while off: 0.8 - 1.0 * 0.5 = 0.3,
    // and 0.5 + 0.5 = 1.0. A device that lands exactly on 0 is still on after that update, though
    // its report carries the flag. The results are compared exactly; 0.8f - 0.5f gives precisely
    // 0.3f.
    const Case cases[] = {
        {"unchanged while on", 1, 0.8f, 0.0f, 0.5f, 0, {}, 1, 0.8f},
        {"turned off by the soldier, meter unchanged", 1, 0.8f, 0.0f, 0.5f, 4, {1}, 0, 0.8f},
        {"emptied exactly while on", 1, 0.5f, 1.0f, 0.5f, 0, {1}, 1, 0.0f},
        {"filled exactly while off", 0, 0.5f, 1.0f, 0.5f, 0, {1}, 0, 1.0f},
        {"drained part of the way", 1, 0.8f, 1.0f, 0.5f, 0, {0}, 1, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log::clear();
        set(D, cd::on, c.on);
        set(D, cd::meter, c.meter);
        set(D, cd::meter_before, c.meter);
        // Put after the device was constructed and still effective, so the rate is not fixed at
        // construction.
        image_table_put(entry::device_meter_rate.addr, {bits(c.rate)});
        entry::game_delta.set(c.delta);
        put_word(OWN + carrier_view::flags796.offset, c.flags796);
        gcall<entry::part60_update>(ctx, u32{D});
        const auto sent = states();
        // Must stop the test on a mismatch, because the loop below indexes sent_bits by the number
        // of reports sent.
        ASSERT_EQ(sent.size(), c.sent_bits.size());
        for (u32 i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].bits & 1u, c.sent_bits[i]);
            EXPECT_EQ(sent[i].route, OWNER_ID);
            // Word 0 carries the on state in its lowest bit, and word 1 the meter as float bits.
            EXPECT_EQ(sent[i].words.at(0) & 1u, u32{c.on_after});
            EXPECT_EQ(std::bit_cast<float>(sent[i].words.at(1)), c.meter_after);
        }
        EXPECT_EQ(get(D, cd::on), c.on_after);
        EXPECT_EQ(get(D, cd::meter), c.meter_after);
        // The earlier value catches up with the meter, so a further update without movement has
        // nothing to report.
        EXPECT_EQ(get(D, cd::meter_before), c.meter_after);
    }
}

// A vehicle owner does not take the soldier's switch-off flag.
TEST_F(CarrierDevice, AVehicleOwnerSkipsTheSoldiersFlags) {
    local(true);
    set(D, cd::enabled, u8{1});
    set(D, cd::on, u8{1});
    set(OWN + ID_AT, oroot::type_id, u16{0x8004});
    // The same flag value switches the device off in the table above, where the owner's type is
    // 0x8005 instead of 0x8004.
    put_word(OWN + carrier_view::flags796.offset, 4);
    gcall<entry::part60_update>(ctx, u32{D});
    EXPECT_EQ(get(D, cd::on), 1u);
}

TEST_F(CarrierDevice, AFinishedVoiceIsRestartedWithTheLoop) {
    local(true);
    set(D, cd::enabled, u8{1});
    set(D, cd::on, u8{1});
    set(D, cd::voice, -1);
    gcall<entry::part60_update>(ctx, u32{D});
    EXPECT_TRUE(sounds().empty()) << "no voice: nothing starts";
    gcall<entry::device_sound_play>(ctx, u32{D}, SOUND_ON);
    ASSERT_NE(get(D, cd::voice), -1);
    // The device still holds its voice number here while the voice itself has ended. That pair,
    // not a voice of -1, is what makes the next update start the loop.
    EXPECT_EQ(sounds(), std::vector<u32>{SOUND_ON});  // and the voice is over
    gcall<entry::part60_update>(ctx, u32{D});
    const auto played = played_sounds::take(ctx);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].id, SOUND_LOOP);
    EXPECT_TRUE(played[0].placed);
    EXPECT_EQ(played[0].at.z, 3.0f);
}

// A remote owner's device shows the received state once, then the global lists follow.
TEST_F(CarrierDevice, ARemoteDeviceShowsTheReceivedState) {
    // The display's lists B and A as their files' start-up makes them, the owner in both.
    gcall<entry::marker_file_init_ctor>(ctx);
    gcall<entry::radar_file_init_ctor>(ctx);
    const auto list_in = [&] {
        gcall<entry::object_list_add_b>(ctx, u32{OWN});
        gcall<entry::object_list_add_a>(ctx, u32{OWN});
    };
    // The owner is added by address but looked up by its id, so the id part must be set before
    // this works.
    const auto listed = [&] {
        return std::vector<u32>{gcall<entry::object_list_b_contains>(ctx, OWNER_ID), gcall<entry::object_list_a_contains>(ctx, OWNER_ID)};
    };
    list_in();
    ASSERT_EQ(listed(), (std::vector<u32>{1, 1}));
    set(REC, meter_state::flags, meter_state::DEVICE_ON);
    set(REC, meter_state::device_meter, 0.75f);
    gcall<entry::device_apply_remote_state>(ctx, u32{D}, u32{REC});
    gcall<entry::part60_update>(ctx, u32{D});
    EXPECT_EQ(listed(), (std::vector<u32>{0, 0})) << "the device on takes the owner out of both lists";
    EXPECT_EQ(rdf(OWN + MODEL_AT + 200), 0.75f) << "the visual strength";
    EXPECT_EQ(get(D, cd::received), 0u);
    // Once followed, the lists are left alone: the owner put back stays in.
    list_in();
    // The previous update cleared the received mark, so this one has no new state to show even
    // though the device is still on.
    gcall<entry::part60_update>(ctx, u32{D});
    EXPECT_EQ(listed(), (std::vector<u32>{1, 1}));
    EXPECT_TRUE(states().empty());
    // Torn down in the reverse order of their construction.
    gcall<entry::radar_file_init_dtor>(ctx);
    gcall<entry::marker_file_init_dtor>(ctx);
}

// ---- The toggle -------------------------------------------------------------------------------
class DeviceToggle : public CarrierDevice {
protected:
    // The base set-up comes first because it clears the owner and constructs D, which is then hung
    // on the owner. A counter of 2 shows each toggle's use of one, and state 3 makes a change of
    // state visible.
    void SetUp() override {
        CarrierDevice::SetUp();
        weapon_test::exit_and_tick_tables_put();
        guest_fill(W, 0, 532);
        set(W, weapon::carrier, OWN);
        set(W, weapon::flags, weapon::LOCAL);
        set(W, weapon::counter, 2);
        set(W, weapon::state, 3);
        set(OWN, controllable::part60, u32{D});
        log::clear();
    }
};

TEST_F(DeviceToggle, ARemoteSideDoesNothing) {
    set(W, weapon::flags, 0u);
    gcall<entry::weapon_device_toggle>(ctx, u32{W});
    EXPECT_EQ(get(W, weapon::counter), 2);
    EXPECT_EQ(get(D, cd::enabled), 0u);
    EXPECT_TRUE(states().empty());
}

// The switch-on passes because the meter of 0.5 is above the 0.25 needed and, with a delta of 0,
// the reserve of 10 faces no demand. The carrier is not marked as steered here; the weapon's own
// LOCAL flag is what lets the toggle act.
TEST_F(DeviceToggle, TheFirstToggleEnablesAndSwitchesOnThenOff) {
    gcall<entry::weapon_device_toggle>(ctx, u32{W});
    EXPECT_EQ(get(D, cd::enabled), 1u);
    EXPECT_EQ(get(D, cd::on), 1u);
    EXPECT_EQ(get(W, weapon::counter), 1);
    ASSERT_EQ(states().size(), 1u);
    EXPECT_EQ(states()[0].bits & 1u, 0u);
    // Bit 1 is set with the meter at 0.5 and the limit at 0.5, so equality counts as reached.
    EXPECT_EQ(states()[0].words.at(0) & 3u, 3u) << "on, and the meter at the threshold";
    EXPECT_EQ(sounds(), std::vector<u32>{SOUND_ON});
    gcall<entry::weapon_device_toggle>(ctx, u32{W});
    EXPECT_EQ(get(D, cd::on), 0u);
    EXPECT_EQ(sounds(), std::vector<u32>{SOUND_OFF});
    EXPECT_EQ(states().size(), 2u);
    EXPECT_EQ(get(W, weapon::state), 3);
}

TEST_F(DeviceToggle, ARefusedSwitchOnLeavesTheStateForStateZero) {
    // Activity 8 is one of the values that refuse the switch-on.
    put_word(ACT, 8);
    set(W, weapon::min_hold, 1.0f);
    set(W, weapon::hold_time, 1.0f);  // held to its time: state 3's exit plays no end sound
    gcall<entry::weapon_device_toggle>(ctx, u32{W});
    EXPECT_EQ(get(D, cd::on), 0u);
    EXPECT_EQ(get(W, weapon::hold_time), 0.0f) << "state 3's exit ran";
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(get(W, weapon::state), 0);
    // A refused attempt still uses up one of the counter, from 2 to 1.
    EXPECT_EQ(get(W, weapon::counter), 1);
    EXPECT_TRUE(states().empty());
}

// A carrier without a device gets one, made for it.
TEST_F(DeviceToggle, ACarrierWithoutADeviceGetsOne) {
    set(OWN, controllable::part60, 0u);
    local(true);
    gcall<entry::weapon_device_toggle>(ctx, u32{W});
    const u32 d = get(OWN, controllable::part60);
    ASSERT_NE(d, 0u);
    EXPECT_EQ(get(d, cd::owner), OWN);
    EXPECT_EQ(get(d, cd::on), 1u);
}

TEST_F(DeviceToggle, TheSwitchOnTest) {
    set(D, cd::enabled, u8{1});
    image_table_put(entry::device_reserve_rate.addr, {bits(2.0f)});
    entry::game_delta.set(0.5f);  // one frame's demand: 1
    struct Case {
        const char* what;
        u32 activity;
        float reserve, meter;
        u8 on, enabled;
        u32 want;
    };
    // The reserve must exceed the demand of 2.0 * 0.5 = 1: 1.5 passes and 1.0 does not. The meter
    // only has to reach its value: 0.25 passes and 0.2 does not. Activity 2 passes where 1 and 8
    // refuse.
    const Case cases[] = {
        {"free", 0, 1.5f, 0.5f, 0, 1, 1},
        {"activity 1", 1, 1.5f, 0.5f, 0, 1, 0},
        {"activity 8", 8, 1.5f, 0.5f, 0, 1, 0},
        {"activity 2", 2, 1.5f, 0.5f, 0, 1, 1},
        {"the reserve exactly one frame's demand", 0, 1.0f, 0.5f, 0, 1, 0},
        {"the meter exactly at the switch-on value", 0, 1.5f, 0.25f, 0, 1, 1},
        {"the meter below it", 0, 1.5f, 0.2f, 0, 1, 0},
        {"already on", 0, 1.5f, 0.5f, 1, 1, 0},
        {"not enabled", 0, 1.5f, 0.5f, 0, 0, 0},
    };
    // Each case writes all five inputs, so no case depends on the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_word(ACT, c.activity);
        g_reserve = c.reserve;
        set(D, cd::meter, c.meter);
        set(D, cd::on, c.on);
        set(D, cd::enabled, c.enabled);
        EXPECT_EQ(gcall<entry::device_can_activate>(ctx, u32{D}), c.want);
    }
    // Switching off needs nothing but an owner and the device on.
    put_word(ACT, 8);
    set(D, cd::on, u8{1});
    // The last case left the device not enabled, and activity 8 would refuse a switch-on; neither
    // holds back the switch-off.
    gcall<entry::device_deactivate>(ctx, u32{D});
    EXPECT_EQ(get(D, cd::on), 0u);
}
}  // namespace
}  // namespace weapons_carrier_device_unit_test
