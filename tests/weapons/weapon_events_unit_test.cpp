// The item event senders and the small kinds on a host that records what reaches the game
// objects: payloads, addresses and counters; the reserve use, the direct state 8, the use
// animations, the notices and the component kinds' choice.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/object_message_log.h"
#include "tests/support/running_component.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_events_unit_test {
namespace {
using namespace weapon;
using namespace weapon_shots;
namespace log = object_message_log;

constexpr u32 ITEM = S + 0x8000, ITEM_NODE = S + 0x8800, WEAPON_NODE = S + 0x8900;

// Adds a message log on the carrier's id to the shot fixture. Each test starts with a ready weapon
// on CARRIER with a counter of 2, so one step down shows as 1 and cannot be mistaken for a counter
// that stops at 0.
class WeaponEvents : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        log::listen(ctx, CARRIER_ID);
        // Comes before the single fields are set, so the key and the counter below stand whatever
        // this call writes.
        weapon_test::ready_weapon(W, CARRIER, 0x1B6790DCu);
        set(W, definition_key, 0xDEFu);
        set(W, counter, 2);
        weapon_test::entry_table_put();
    }
    // Picks one kind out of the log, so a count taken from it says nothing about other kinds sent
    // by the same call.
    static std::vector<log::Sent> sent(u16 kind) { return log::of_kind(kind); }
};

// ---- The item event senders ------------------------------------------------------------------
TEST_F(WeaponEvents, TheSendersPayloadsAndAddress) {
    // The arguments are wider than the bytes that travel: 0x100 leaves 0 in the first byte, 0x201
    // leaves 1, and 300 is 0x12C, which leaves 0x2C, or 44.
    gcall<entry::net_event_send_807e>(ctx, 0x100u, 300u, CARRIER_ID);
    gcall<entry::net_event_send_807f>(ctx, 1u, CARRIER_ID, 2.5f);
    gcall<entry::net_event_send_8080>(ctx, 0x201u, CARRIER_ID);
    ASSERT_EQ(log::g_sent.size(), 3u);
    struct Want {
        u16 kind;
        u32 size, first_byte;
    } want[] = {{0x807E, 2, 0}, {0x807F, 8, 1}, {0x8080, 8, 1}};
    for (u32 i = 0; i < 3; ++i) {
        const log::Sent& s = log::g_sent[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.kind, want[i].kind);
        EXPECT_EQ(s.size, want[i].size);
        EXPECT_EQ(s.route, netmsg::ROUTE_OBJECTS);
        EXPECT_EQ(s.id, CARRIER_ID);
        ASSERT_FALSE(s.words.empty());
        EXPECT_EQ(s.words[0] & 0xFFu, want[i].first_byte) << "only the low byte of the set travels";
    }
    EXPECT_EQ((log::g_sent[0].words[0] >> 8) & 0xFFu, 44u) << "300 travels as its low byte";
    EXPECT_EQ(log::g_sent[1].words.at(1), f2u(2.5f));
}

TEST_F(WeaponEvents, TheColoursOnlyForTheConstructingPair) {
    image_f(entry::netevent_colour_scale, 0.5f);
    // Each pair differs from 1 and 0xFFFF in just one argument, so either check missing would let
    // one of them through.
    const std::pair<u32, u32> refused[] = {{0, 0xFFFF}, {1, 0}, {2, 0xFFFF}};
    for (const auto& [a, b] : refused) {
        // Filled anew for each pair with a pattern no colour has; 48 bytes are the twelve floats
        // compared at the end. A refused call has to leave the pattern standing.
        guest_fill(entry::netevent_colours, 0xAB, 48);
        gcall<entry::netevent_file_statics_init>(ctx, a, b);
        EXPECT_EQ(rd32(entry::netevent_colours), 0xABABABABu) << a << " " << b;
    }
    call_at(entry::netevent_file_statics_init_ctor.addr);
    // Channels of 0 to 255 times the scale of 0.5, in threes of four: 80 gives 40, 179 gives 89.5,
    // 255 gives 127.5. Halves are exact in a float, so plain equality will do.
    const float want[12] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::netevent_colours + 4 * i), want[i]) << i;
}

// ---- Reserve use and the direct state 8 -------------------------------------------------------
TEST_F(WeaponEvents, TheReserveUse) {
    image_f(entry::sweep_sound_value, 10.0f);  // the cost without a definition
    wr32(ITEM + 388, ITEM_NODE);
    struct Case {
        const char* what;
        u32 item, node_word, flags;
        float reserve;
        u32 answer;
        float paid;
        std::vector<std::string> log;
    } cases[] = {
        {"no current item", 0, 1, LOCAL, 50.0f, 0, 0.0f, {}},
        {"an item that cannot be used", ITEM, 0, LOCAL, 50.0f, 0, 0.0f, {}},
        {"a reserve equal to the cost is paid", ITEM, 1, LOCAL, 10.0f, 1, 10.0f, {"action 19"}},
        {"a short reserve here: state 8 without payment", ITEM, 1, LOCAL, 9.0f, 1, 0.0f, {}},
        {"a short reserve elsewhere: the action starts", ITEM, 1, 0, 9.0f, 1, 0.0f, {"action 19"}},
    };
    // With the cost at 10, a reserve of 10 is paid down to 0, while 9 is never touched. What LOCAL
    // changes for a short reserve is whether the action starts; the answer is 1 either way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_clear();
        obj(CARRIER).item = c.item;
        // The reserve is put both in the test object and, below, in the carrier's own field. The
        // payment is measured on the field, so that one has to be reset for each case as well.
        obj(CARRIER).reserve = c.reserve;
        wr32(ITEM_NODE + 4, c.node_word);
        set(CARRIER, controllable::reserve, c.reserve);
        set(W, flags, FLAGS_START | c.flags);
        EXPECT_EQ(gcall<entry::weapon_try_use_reserve>(ctx, W), c.answer);
        EXPECT_EQ(c.reserve - get(CARRIER, controllable::reserve), c.paid);
        EXPECT_EQ(actions_log(), c.log);
    }
}

TEST_F(WeaponEvents, ForcedStateEightSkipsTheLeaveAction) {
    set(W, state, 5);
    set(W, timer, 3.0f);
    set(W, flags, get(W, flags) | NO_MODEL_END);
    set(W, flags_b, USE_LATCH | FLAG_B3);
    // Starts from state 5 with a running timer and two bits in flags_b. Only USE_LATCH may go:
    // FLAG_B3 is there to show that the word is not simply zeroed.
    EXPECT_EQ(gcall<entry::weapon_force_state8>(ctx, W), 1u);
    EXPECT_EQ(get(W, state), 8);
    EXPECT_EQ(get(W, timer), 0.0f);
    EXPECT_EQ(get(W, flags) & NO_MODEL_END, 0u);
    EXPECT_EQ(get(W, flags_b), FLAG_B3);
    EXPECT_TRUE(actions_log().empty()) << "no leave or enter action, no notice";
    EXPECT_TRUE(log::g_sent.empty());
}

TEST_F(WeaponEvents, TheUseAnimations) {
    EXPECT_EQ(gcall<entry::weapon_play_action2>(ctx, W), 1u);
    EXPECT_EQ(gcall<entry::weapon_use_anim_code5>(ctx, W), 1u);
    EXPECT_EQ(gcall<entry::weapon_use_anim_from_carrier>(ctx, W), 1u);
    // The log is not cleared between the three calls, so this one list checks the numbers and
    // their order together.
    EXPECT_EQ(actions_log(), (std::vector<std::string>{"action 2", "action 5", "action 388"}));
}

// ---- The notices ---------------------------------------------------------------------------
TEST_F(WeaponEvents, TheCounterNoticeAndTheUseNotice) {
    // The counter notice goes out on every machine, also with a counter of 0.
    for (const i32 n : {1, 0}) {
        log::clear();
        set(W, counter, n);
        set(W, flags, FLAGS_START);
        gcall<entry::weapon_count_decrement_notify>(ctx, W, 0x4B0A5CC9u);
        // Both rounds end at 0: a counter of 1 steps down, and one of 0 stays there instead of
        // going to -1. The flags leave out LOCAL, so the notice does not depend on who steers.
        EXPECT_EQ(get(W, counter), 0);
        const std::vector<log::Sent> m = sent(0x809E);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].route, CARRIER_ID);
        EXPECT_EQ(m[0].id, CARRIER_ID);
        EXPECT_EQ(m[0].size, 8u);
        EXPECT_EQ(m[0].words.at(0), 0x4B0A5CC9u);
        EXPECT_EQ(m[0].bits & netmsg::BIT_RELIABLE, 0u);
    }
    set(W, counter, 2);
    set(W, carrier, 0u);
    log::clear();
    gcall<entry::weapon_count_decrement_notify>(ctx, W, 0x4B0A5CC9u);
    EXPECT_EQ(get(W, counter), 1) << "without a carrier the counter still steps";
    EXPECT_TRUE(log::g_sent.empty());
    set(W, carrier, CARRIER);

    // The use notice: only from the machine that steers the carrier, which alone steps the counter.
    struct Case {
        u32 flags;
        bool sent;
        i32 counter;
    } cases[] = {{FLAGS_START, false, 2}, {FLAGS_START | LOCAL, true, 1}};
    for (const Case& c : cases) {
        log::clear();
        set(W, flags, c.flags);
        set(W, counter, 2);
        // The flag is wider than a byte on purpose: 0x1FF travels as 0xFF. With byte +4 at 0, the
        // low half of the second word reads 0xFF00 in little-endian order.
        gcall<entry::weapon_event_8084_post>(ctx, W, 0x1FFu);
        EXPECT_EQ(get(W, counter), c.counter);
        const std::vector<log::Sent> m = sent(0x8084);
        // Asserted, not just expected, because the lines below index the first message.
        ASSERT_EQ(m.size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        EXPECT_EQ(m[0].route, CARRIER_ID);
        EXPECT_EQ(m[0].words.at(0), 0xDEFu);
        EXPECT_EQ(m[0].words.at(1) & 0xFFFFu, 0xFF00u) << "byte +4 0, byte +5 the flag's low byte";
    }
}

TEST_F(WeaponEvents, StateElevenAlwaysStepsTheCounter) {
    set(W, flags, FLAGS_START);
    set(W, start_sound, START_SOUND);
    // Called only to take out the sounds noted so far; the list compared below then holds just
    // what this start played.
    sounds_played();
    // LOCAL is not set here, and the counter still goes from 2 to 1, unlike with the use notice
    // above.
    gcall<entry::weapon_kind_state11_start>(ctx, W);
    EXPECT_EQ(get(W, state), 11);
    EXPECT_EQ(sounds_played(), std::vector<u32>{START_SOUND}) << "state 11's start sound";
    EXPECT_EQ(get(W, counter), 1);
}

// ---- The component kinds ---------------------------------------------------------------------
TEST_F(WeaponEvents, TheComponentKindsChooseAndAnswer) {
    set(W, node, WEAPON_NODE);
    set(WEAPON_NODE, weapon_node::attached, 1u);
    running_component::set_running(ctx, CARRIER, false);
    // The four test components are filed only further down. An answer of 1 therefore does not
    // prove that a component was started, which is why the choices below look at the holder's
    // current one.
    EXPECT_EQ(gcall<entry::weapon_component_action_start>(ctx, W, 0u), 1u) << "nothing switched, still 1";
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and use only
        // constants; the context is passed in for the one that sets the running state.
        void (*arrange)(CpuContext&);
        u32 answer;
    } refused[] = {
        {"no node", [](CpuContext&) { set(W, node, 0u); }, 0},
        {"a node not on the model", [](CpuContext&) { set(WEAPON_NODE, weapon_node::attached, 0u); }, 0},
        {"no action may start", [](CpuContext&) { set(W, flags, get(W, flags) | COMPANION_WEAPON); }, 0},
        {"not a soldier", [](CpuContext&) { set(CARRIER + ID_AT, oroot::type_id, u16{0x8004}); }, 0},
        {"an action runs", [](CpuContext& c) { running_component::set_running(c, CARRIER, true); }, 0},
    };
    // Everything is put back to a state that would be accepted before arrange spoils one thing.
    // Without that, the companion flag or type 0x8004 would carry over and refuse the later cases
    // for the wrong reason.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        set(W, node, WEAPON_NODE);
        set(WEAPON_NODE, weapon_node::attached, 1u);
        set(W, flags, FLAGS_START | LOCAL);
        set(CARRIER + ID_AT, oroot::type_id, u16{0x8005});
        running_component::set_running(ctx, CARRIER, false);
        c.arrange(ctx);
        EXPECT_EQ(gcall<entry::weapon_component_action_start>(ctx, W, 0u), c.answer);
    }

    // The component chosen: four test components filed in the carrier's holder under the four
    // ids, each willing to start; the one that became current names the choice.
    constexpr u32 COMPONENTS = S + 0x9000, COMPONENT_VT = S + 0x9800, COMPONENT_FN = S + 0xA000;
    constexpr u32 BLOCKED = 0x78D474E2u, FLAGGED = 0x9A8BEDCFu, EMPTY = 0x8550ED43u, FEW = 0x85CC2439u;
    // 0x80 bytes make 32 class slots, all answering 1, so a component is willing whichever of them
    // is asked.
    for (u32 off = 0; off < 0x80; off += 4) {
        wr32(COMPONENT_VT + off, COMPONENT_FN + off);
        register_double(COMPONENT_FN + off, [](CpuContext& c, u32) { c.v0() = 1; });
    }
    const u32 holder = running_component::holder_of(ctx, CARRIER);
    const u32 ids[] = {BLOCKED, FLAGGED, EMPTY, FEW};
    // The components lie 0x100 apart, the last at S + 0x9300, clear of their shared class table at
    // S + 0x9800.
    for (u32 i = 0; i < 4; ++i) {
        const u32 comp = COMPONENTS + 0x100 * i;
        wr32(comp, COMPONENT_VT);
        set(comp, action_comp::id, ids[i]);
        // The call is given no id, only the component, so the id has to be in place before it.
        gcall<entry::component_register_by_id>(ctx, holder, comp);
    }
    set(W, flags, FLAGS_START | LOCAL);
    set(W, node, WEAPON_NODE);
    set(WEAPON_NODE, weapon_node::attached, 1u);
    set(CARRIER + ID_AT, oroot::type_id, u16{0x8005});
    // Rows run from the strongest condition down. The first has both the 0x2000 bit and the flag
    // byte set, and the bit wins; the third has three items, yet 0x40000 still gives EMPTY. Counts
    // of 9 and 10 sit on either side of the limit.
    struct Choice {
        const char* what;
        u32 flags796, flag_byte, count;
        u32 id;
    } choices[] = {
        {"the carrier's blocking bit first", 0x2000, 1, 3, BLOCKED},
        {"then the flag byte", 0, 1, 3, FLAGGED},
        {"an empty carrier", 0x40000, 0, 3, EMPTY},
        {"no items", 0, 0, 0, EMPTY},
        {"ten items or more", 0, 0, 10, EMPTY},
        {"a few items", 0, 0, 9, FEW},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.what);
        set(holder, compholder::current, 0u);
        wr32(CARRIER + 796, c.flags796);
        obj(CARRIER).count = c.count;
        EXPECT_EQ(gcall<entry::weapon_component_action_start>(ctx, W, c.flag_byte), 1u);
        // The holder's current component was cleared before the call, so one found here was put
        // there by this start and not by the row before.
        const u32 now = get(holder, compholder::current);
        ASSERT_NE(now, 0u);
        EXPECT_EQ(get(now, action_comp::id), c.id);
    }
    set(holder, compholder::current, 0u);
}
}  // namespace
}  // namespace weapons_weapon_events_unit_test
