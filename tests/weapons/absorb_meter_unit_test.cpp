// The absorb meter and its view on the real heap and id tables: the switch message, absorbing,
// the on-timer by owner, the export with and without a meter, and the view made only for a state
// that names a meter.
#include <gtest/gtest.h>
#include <cstring>
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/controllable/entries.h"
#include "game/libcxx/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace weapons_absorb_meter_unit_test {
namespace {
namespace am = absorb_meter;
namespace mv = meter_view;

// Everything the tests place by hand lies in one test area at fixed offsets, spaced wider than the
// clears below. STATE is cleared for 0x100 bytes from T + 0x600 and so ends before SLOT at T +
// 0x800.
constexpr u32 T = 0x09D00000u;
constexpr u32 OWNER = T, MSG = T + 0x400, PAY = T + 0x440, REC = T + 0x500, STATE = T + 0x600, SLOT = T + 0x800;
constexpr u32 ENTITY = T + 0x1000, ENTITY_VT = T + 0x1800, ID_AT = 0x100, ENTITY_ID = 4400;

// The image table takes whole words, so a float goes in as its bit pattern: 3.0f becomes
// 0x40400000.
u32 bits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Each test gets a new meter on the heap, tied to a zeroed owner. The owner's controller id starts
// at 999, one below the range that keeps a meter on past its timer.
class AbsorbMeter : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The image's values: the on-time, the default maximum, speed factor and second value.
        image_table_put(entry::absorb_on_time.addr, {bits(3.0f), bits(8.0f), bits(0.5f), bits(6.0f)});
        guest_fill(OWNER, 0, 0x40);
        set(OWNER, companion::controller_id, 999u);
        meter = gcall<entry::cxx_operator_new>(ctx, am::size);
        gcall<entry::absorb_meter_init>(ctx, meter, u32{OWNER});
    }
    // Builds a switch message and hands it to the meter, returning 1 if it was handled. The
    // payload is the key word, then the on byte at 4 and the off byte at 5. A smaller `size`
    // shortens only the stated length, since both bytes are still written.
    u32 switch_message(u32 key, u8 on, u8 off, u32 size = 8) {
        // The record is reused from call to call, so it is cleared before its fields are set.
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{0x8084});
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, u32{PAY});
        put_word(PAY, key);
        wr8(PAY + 4, on);
        wr8(PAY + 5, off);
        return gcall<entry::absorb_meter_handle_message>(ctx, meter, u32{MSG});
    }
    u32 meter = 0;
};

// One running sequence: each message acts on the state the one before it left, so the order of the
// steps matters.
TEST_F(AbsorbMeter, TheSwitchMessage) {
    EXPECT_EQ(switch_message(0x77, 1, 1), 1u);
    EXPECT_EQ(get(meter, am::on), 1u) << "both bytes: on";
    EXPECT_EQ(get(meter, am::key), 0x77u);
    EXPECT_EQ(get(meter, am::maximum), 8.0f) << "a key without a definition: the default maximum";
    EXPECT_EQ(get(meter, am::level), 8.0f) << "and full";
    EXPECT_EQ(get(meter, am::on_timer), 3.0f);
    set(meter, am::level, 5.0f);
    set(meter, am::on_timer, 1.0f);
    // Level and timer were moved off 8.0 and 3.0 first, so a refill or a restart by this message
    // would show.
    EXPECT_EQ(switch_message(0, 0, 1), 1u);
    EXPECT_EQ(get(meter, am::on), 0u);
    EXPECT_EQ(get(meter, am::key), 0x77u) << "key 0 keeps the definition";
    EXPECT_EQ(get(meter, am::level), 5.0f);
    EXPECT_EQ(get(meter, am::on_timer), 1.0f) << "switching off leaves the timer";
    // The meter is off here, so the toggle turns it on and restarts the timer from 1.0 to 3.0.
    EXPECT_EQ(switch_message(0, 0, 0), 1u);
    EXPECT_EQ(get(meter, am::on), 1u) << "neither byte toggles";
    EXPECT_EQ(get(meter, am::on_timer), 3.0f);
    EXPECT_EQ(switch_message(0, 0, 0), 1u);
    EXPECT_EQ(get(meter, am::on), 0u);
    // Too short to read its switch bytes: handled, nothing changes.
    EXPECT_EQ(switch_message(0x99, 1, 0, 5), 1u);
    // Five bytes cover the key and the on byte but not the off byte at 5, and even the key 0x99 is
    // not taken.
    EXPECT_EQ(get(meter, am::on), 0u);
    EXPECT_EQ(get(meter, am::key), 0x77u);
    set(MSG, netmsg::kind, u16{0x8085});
    // Only the kind differs from the message just handled, so the 0 comes from the kind and not
    // from the short size.
    EXPECT_EQ(gcall<entry::absorb_meter_handle_message>(ctx, meter, u32{MSG}), 0u);
}

TEST_F(AbsorbMeter, AbsorbingTakesWhatTheMeterHolds) {
    struct Case {
        u8 on;
        float level, amount;
        float level_after, amount_after;
        u8 on_after, draining_after;
    };
    // An amount equal to the level empties the meter but leaves it on. Only a larger one breaks
    // it: 6 against 4 leaves 2 in the record and switches the meter off. A meter that is off takes
    // nothing.
    for (const Case& c : {Case{1, 4.0f, 4.0f, 0.0f, 0.0f, 1, 1}, Case{1, 4.0f, 6.0f, 0.0f, 2.0f, 0, 0},
                          Case{1, 4.0f, 1.0f, 3.0f, 0.0f, 1, 1}, Case{0, 4.0f, 1.0f, 4.0f, 1.0f, 0, 0}}) {
        SCOPED_TRACE(c.amount);
        set(meter, am::on, c.on);
        set(meter, am::draining, u8{0});
        set(meter, am::level, c.level);
        // The amount sits at offset 12 of the record, and the meter writes what it could not
        // absorb back to the same place.
        put_float(REC + 12, c.amount);
        gcall<entry::absorb_meter_absorb>(ctx, meter, u32{REC});
        EXPECT_EQ(get(meter, am::level), c.level_after);
        EXPECT_EQ(rdf(REC + 12), c.amount_after);
        EXPECT_EQ(get(meter, am::on), c.on_after);
        EXPECT_EQ(get(meter, am::draining), c.draining_after);
    }
}

// Once the on-timer runs out, only a player's controller keeps the meter on.
TEST_F(AbsorbMeter, TheOnTimerEndsTheMeterUnlessAPlayerControlsTheOwner) {
    entry::game_delta.set(0.5f);
    // The timer equals the frame's 0.5, so a single update uses it up. The ids test both edges of
    // the player range, 1000 to 99999 inclusive.
    for (const auto& [controller, stays] : {std::pair<u32, bool>{1000, true}, {99999, true}, {999, false}, {100000, false}}) {
        SCOPED_TRACE(controller);
        set(OWNER, companion::controller_id, controller);
        set(meter, am::on, u8{1});
        set(meter, am::draining, u8{0});
        set(meter, am::level, 4.0f);
        set(meter, am::on_timer, 0.5f);
        gcall<entry::absorb_meter_update>(ctx, meter);
        EXPECT_EQ(get(meter, am::on), stays ? 1u : 0u);
        // Running out also empties the level. With draining off, a player's meter keeps its 4.0.
        EXPECT_EQ(get(meter, am::level), stays ? 4.0f : 0.0f);
    }
}

// Each update drains rate times delta, 2.0 * 0.5 = 1.0: the level goes from 1.5 to 0.5, then stops
// at 0 instead of -0.5. The 10-second timer and the player's controller keep the on-timer out of
// the result.
TEST_F(AbsorbMeter, DrainingWhileOnAndRechargingWhileOff) {
    entry::game_delta.set(0.5f);
    set(OWNER, companion::controller_id, 1000u);
    set(meter, am::rate, 2.0f);
    set(meter, am::maximum, 4.0f);
    set(meter, am::on_timer, 10.0f);
    set(meter, am::on, u8{1});
    set(meter, am::draining, u8{1});
    set(meter, am::level, 1.5f);
    gcall<entry::absorb_meter_update>(ctx, meter);
    EXPECT_EQ(get(meter, am::level), 0.5f);
    gcall<entry::absorb_meter_update>(ctx, meter);
    EXPECT_EQ(get(meter, am::level), 0.0f);
    EXPECT_EQ(get(meter, am::on), 0u) << "emptied";
    set(meter, am::level, 3.5f);
    // The meter is still off from emptying, so this update recharges it. Starting 0.5 below the
    // maximum checks the cap, not the recharge speed.
    gcall<entry::absorb_meter_update>(ctx, meter);
    EXPECT_EQ(get(meter, am::level), 4.0f) << "recharged up to the maximum";
}

TEST_F(AbsorbMeter, TheExportWithAndWithoutAMeter) {
    set(meter, am::on, u8{1});
    set(meter, am::key, 0x77u);
    set(meter, am::level, 2.5f);
    set(STATE, meter_state::flags, 0x101u);
    // A meter that is on adds bit 0x20 and leaves the other flags: 0x101 becomes 0x121.
    gcall<entry::absorb_meter_export>(ctx, meter, u32{STATE});
    EXPECT_EQ(get(STATE, meter_state::flags), 0x121u);
    EXPECT_EQ(get(STATE, meter_state::key), 0x77u);
    EXPECT_EQ(get(STATE, meter_state::level), 2.5f);
    // Meter 0 means none. The state still holds the first export, so this shows the bit, key and
    // level being cleared and not just left alone.
    gcall<entry::absorb_meter_export>(ctx, 0u, u32{STATE});
    EXPECT_EQ(get(STATE, meter_state::flags), 0x101u);
    EXPECT_EQ(get(STATE, meter_state::key), 0u);
    EXPECT_EQ(get(STATE, meter_state::level), 0.0f);
}

// The view is made by the first state that names a meter, for the entity filed under the id.
TEST_F(AbsorbMeter, TheViewIsMadeOnlyForAStateWithAMeter) {
    gcall<entry::controllable_static_init_ctor>(ctx);  // the entities' table, as the start-up makes it
    guest_fill(ENTITY, 0, 0x200);
    // The word 16 bytes before the vtable gives the offset of the part that holds the id. It must
    // match the offset where the id is set below.
    put_word(ENTITY_VT - 16, ID_AT);
    put_word(ENTITY, ENTITY_VT);
    set(ENTITY + ID_AT, oroot::id, ENTITY_ID);
    // Filed only after the id is written and the table exists, so that the sync can find the
    // entity by 4400.
    id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
    put_word(SLOT, 0);
    guest_fill(STATE, 0, 0x100);
    // The cleared state has key 0, which names no meter, so the slot stays empty.
    gcall<entry::absorb_meter_view_sync>(ctx, u32{SLOT}, u32{STATE}, ENTITY_ID);
    EXPECT_EQ(rd32(SLOT), 0u);
    set(STATE, meter_state::key, 0x77u);
    set(STATE, meter_state::level, 1.25f);
    gcall<entry::absorb_meter_view_sync>(ctx, u32{SLOT}, u32{STATE}, ENTITY_ID);
    const u32 v = rd32(SLOT);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(get(v, mv::owner), ENTITY);
    EXPECT_EQ(get(v, mv::key), 0x77u);
    EXPECT_EQ(get(v, mv::level), 1.25f);
    EXPECT_EQ(get(v, mv::voice), -1);
    // The key 0x77 has no definition here, so this is the 0.5 put in the image's values by SetUp.
    EXPECT_EQ(get(v, mv::speed_factor), 0.5f) << "the definition's defaults";
    EXPECT_EQ(get(v, mv::attach_point), 0x05A3E701u);
    // Once made, the view follows a state without a meter too.
    set(STATE, meter_state::key, 0u);
    set(STATE, meter_state::level, 0.0f);
    gcall<entry::absorb_meter_view_sync>(ctx, u32{SLOT}, u32{STATE}, ENTITY_ID);
    // The same address shows that the view was updated in place and not made again.
    EXPECT_EQ(rd32(SLOT), v);
    EXPECT_EQ(get(v, mv::key), 0u);
    EXPECT_EQ(get(v, mv::level), 0.0f);
    // An id nobody holds gives a view without an owner.
    put_word(SLOT, 0);
    set(STATE, meter_state::key, 0x78u);
    gcall<entry::absorb_meter_view_sync>(ctx, u32{SLOT}, u32{STATE}, 4401u);
    const u32 lone = rd32(SLOT);
    ASSERT_NE(lone, 0u);
    EXPECT_EQ(get(lone, mv::owner), 0u);
    // Without an owner there is no position to hear its loop from: nothing starts, and the
    // switch sounds play without a place.
    set(lone, mv::on, u8{1});
    set(lone, mv::sound_loop, 0x53u);
    // The view is on and has a loop sound, so the missing owner is what keeps the voice at -1.
    gcall<entry::absorb_meter_view_update_sound>(ctx, lone);
    EXPECT_EQ(get(lone, mv::voice), -1);
    gcall<entry::absorb_meter_view_play_sound>(ctx, lone, 0x53u, 0u);
    gcall<entry::absorb_meter_view_stop_sound>(ctx, lone);
    EXPECT_EQ(get(lone, mv::voice), -1);
}
}  // namespace
}  // namespace weapons_absorb_meter_unit_test
