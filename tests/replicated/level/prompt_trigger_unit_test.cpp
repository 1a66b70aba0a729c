// The prompt trigger: its settings record's message given back (and nothing sent from an empty pool), arming and
// disarming by messages 3 and 4, the rise message only while armed, link slot 2 naming the
// rising player slot once and then the trigger's own id, and its save block read back from
// version 8 and from an older version 6 that keeps the start mask and re-arm flag.
#include <vector>

#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/level/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace replicated_level_prompt_trigger_unit_test {
namespace {
using namespace saved_test;

// Messages are sent to a trigger in guest memory, and its fields, the log of its virtual calls and
// the queue of fired events show the outcome. Message 3 arms and 4 disarms it; message 5, while
// armed, stores the sender's id in TRIGGER, which the slot 2 hook then passes on with the linked
// event. Message 5 ends in a fatal stop in the shared handler, so its effects are checked after
// that stop is caught. The log and the queue keep their entries until taken, so tests empty them
// between steps.
constexpr u32 FIRST_EVENT = 40;
// SLOTS is an array of 16-bit event indices, so slot i lies at 58 + 2 * i. Slot 2 is at 62, and
// the five slots end at 68, where CODE begins.
constexpr u32 CODE = 68, KEY = 72, VALUE = 76, TRIGGER = 80, REARM = 84, MASK = 88, FLAGS = 56, SLOTS = 58;
constexpr u32 ARMED = 1u << 3;
constexpr u32 SLOT_OBJECT = 4321;

class PromptTriggerTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        entry::prompt_trigger_colour_scale.set(1.0f / 255.0f);
        gcall<entry::prompt_trigger_statics_ctor>(ctx);
        image_slot(entry::prompt_trigger_vtable, 0x74, "on armed");
        image_slot(entry::prompt_trigger_vtable, 0x78, "on disarmed");
        image_slot(entry::prompt_trigger_vtable, 0x84, "reset hook");
        image_table_put(entry::prompt_trigger_vtable + 0x94, {guest_entry_address(entry::prompt_trigger_fire_link)});
        // The saved object's table of message actions as the image has it: labels inside its handler.
        image_case_table_put(entry::saved_object_message_actions, 11);
    }
    void TearDown() override {
        gcall<entry::prompt_trigger_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    u32 trigger() {
        const u32 t = gcall<entry::prompt_trigger_create>(ctx, OBJECT_ID_NONE);
        // Calls logged during creation are dropped, so a test sees only what it causes itself.
        log_take();
        return t;
    }
    u32 send(u32 t, u32 kind, u32 id = 0) {
        const u32 m = message(kind);
        set(m, netmsg::id, id);
        return gcall<entry::prompt_trigger_handle_message>(ctx, t, m);
    }
    static bool armed(u32 t) { return (rd32(t + FLAGS) & ARMED) != 0; }
    // Kind 5 goes on to the saved object's handler, whose image table holds no routine of ours.
    static std::string stops_at_saved_table() {
        // Builds the text of the expected stop for case 5, which the tests compare with the one
        // they catch.
        return image_case_fatal(entry::saved_object_message_actions, "saved_object_message_actions", 5, "saved_object_handle_message");
    }
    // Returns the queued words, an event index followed by the id it fired with, then sets the
    // count to 0 so that the next call shows only newer events.
    std::vector<u32> fired() {
        std::vector<u32> q = queued_events();
        set(entry::timed_event_dispatch, evdispatch::queued, 0u);
        return q;
    }
};

TEST_F(PromptTriggerTest, RecordCarriesTheSettingsAndAnEmptyPoolSendsNothing) {
    const u32 t = trigger();
    EXPECT_EQ(get(t, oroot::type_id), 0x801Cu);
    // These are the values a fresh trigger starts with: mask 3, re-arm flag 1 and its own id as
    // the one to report. The older save version below relies on the first two.
    EXPECT_EQ(rd32(t + MASK), 3u);
    EXPECT_EQ(rd8(t + REARM), 1u);
    EXPECT_EQ(rd32(t + TRIGGER), get(t, oroot::id));
    EXPECT_EQ(gcall<entry::id_table_find_e2>(ctx, u32{entry::prompt_trigger_table}, get(t, oroot::id), 0u), t);
    wr32(t + CODE, 12), wr32(t + KEY, 0xABCD), wr32(t + VALUE, 9), wr32(t + MASK, 5);
    path_test::g_sent.clear();
    // The baseline is taken before sending, so a message that was not given back would leave the
    // count higher.
    const u32 out = path_test::pool_in_use();
    gcall<entry::prompt_trigger_send_record>(ctx, t);
    EXPECT_EQ(path_test::pool_in_use(), out) << "the message went back after delivery";
    // An empty pool: nothing is taken, nothing handed on.
    while (gcall<entry::netmsg_acquire>(ctx, 1u, 0u, 0u, 0u) != 0) {
    }
    // The loop above has taken messages until none was left. The count is read only now, so it
    // already includes the first send.
    const u32 sends = static_cast<u32>(path_test::g_sent.size());
    gcall<entry::prompt_trigger_send_record>(ctx, t);
    EXPECT_EQ(path_test::g_sent.size(), sends);
    gcall<entry::prompt_trigger_delete>(ctx, t);
}

TEST_F(PromptTriggerTest, ArmingMessagesAndTheRiseOnlyWhileArmed) {
    const u32 t = trigger();
    ASSERT_TRUE(armed(t)) << "a fresh trigger starts armed";
    // Message 3 is answered with 1 even when there is nothing to change; the hook runs only on a
    // real change of state.
    EXPECT_EQ(send(t, 3), 1u);
    EXPECT_TRUE(log_take().empty()) << "armed already";
    EXPECT_EQ(send(t, 4), 1u);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"on disarmed"}));
    EXPECT_FALSE(armed(t));
    EXPECT_EQ(send(t, 4), 1u);
    EXPECT_TRUE(log_take().empty()) << "kind 4 on a disarmed trigger calls nothing";
    EXPECT_EQ(fatal_message_of([&] { send(t, 5, SLOT_OBJECT); }), stops_at_saved_table()) << "it still reaches the saved object's handler";
    EXPECT_EQ(rd32(t + TRIGGER), get(t, oroot::id)) << "the rise is ignored while disarmed";
    EXPECT_TRUE(log_take().empty());
    EXPECT_EQ(send(t, 3), 1u);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"on armed"}));
    EXPECT_EQ(fatal_message_of([&] { send(t, 5, SLOT_OBJECT); }), stops_at_saved_table());
    // The same message stopped in the same place as before, yet this time the id was stored, so
    // the trigger does its own part before handing the message on.
    EXPECT_EQ(rd32(t + TRIGGER), SLOT_OBJECT);
    log_take();
    gcall<entry::prompt_trigger_delete>(ctx, t);
}

TEST_F(PromptTriggerTest, SlotTwoNamesTheRisingSlotOnceThenItsOwnIdAndDisarms) {
    events_put(FIRST_EVENT);
    const u32 t = trigger();
    const u32 own = get(t, oroot::id);
    // Slot 2 gets event 42, while slots 0 and 1 stay empty for now.
    wr16(t + SLOTS + 4, FIRST_EVENT + 2);
    EXPECT_EQ(fatal_message_of([&] { send(t, 5, SLOT_OBJECT); }), stops_at_saved_table());
    // Arming again makes sure the hook starts from the armed state, whatever the rise left behind.
    send(t, 3);
    ASSERT_TRUE(armed(t));
    log_take();
    gcall<entry::prompt_trigger_slot2_hook>(ctx, t);
    EXPECT_EQ(fired(), (std::vector<u32>{FIRST_EVENT + 2, SLOT_OBJECT}));
    EXPECT_FALSE(armed(t)) << "the re-arm flag leaves the armed state";
    EXPECT_EQ(log_take(), (std::vector<std::string>{"on disarmed"}));
    // The first call used up the stored id and disarmed the trigger. This one fires event 42 with
    // the trigger's own id and logs nothing, as there is no armed state left to leave.
    gcall<entry::prompt_trigger_slot2_hook>(ctx, t);
    EXPECT_EQ(fired(), (std::vector<u32>{FIRST_EVENT + 2, own}));
    EXPECT_TRUE(log_take().empty());
    // Another slot fires with the own id; an empty slot or an index past the five fires nothing.
    wr16(t + SLOTS, FIRST_EVENT);
    // Index 0 fires event 40, index 1 finds an empty slot and 7 lies outside the array, so just
    // one pair is queued.
    for (const u32 i : {0u, 1u, 7u}) gcall<entry::prompt_trigger_fire_link>(ctx, t, i);
    EXPECT_EQ(fired(), (std::vector<u32>{FIRST_EVENT, own}));
    gcall<entry::prompt_trigger_delete>(ctx, t);
}

TEST_F(PromptTriggerTest, SaveBlockReadsBackAndVersionSixKeepsMaskAndFlag) {
    const u32 t = trigger();
    stream_over(path_test::BUF_SIZE);
    // The slots' block is saved alone first. Its length tells where the version word of the full
    // save lies, and its words serve again as the start of the version 6 record.
    gcall<entry::saved_slots_save>(ctx, t, path_test::STREAM);
    const std::vector<u32> slots = written();
    // The mask and the flag are moved away from their starting values 3 and 1, so a load that
    // skipped them would be noticed.
    wr32(t + CODE, 12), wr32(t + KEY, 0xABCD), wr32(t + VALUE, 9), wr32(t + MASK, 5), wr8(t + REARM, 0);
    stream_over(path_test::BUF_SIZE);
    gcall<entry::prompt_trigger_save>(ctx, t, path_test::STREAM);
    const u32 bytes = stream_position();
    EXPECT_EQ(rd32(path_test::BUF + 4 * slots.size()), 8u) << "version 8 after the slots' block";
    const u32 u = trigger();
    stream_over(bytes);
    gcall<entry::prompt_trigger_load>(ctx, u, path_test::STREAM);
    // Ending on the same byte shows that the load reads exactly as much as the save wrote.
    EXPECT_EQ(stream_position(), bytes);
    for (const u32 off : {CODE, KEY, VALUE, MASK}) EXPECT_EQ(rd32(u + off), rd32(t + off)) << off;
    EXPECT_EQ(rd8(u + REARM), 0u);
    // Version 6: the three words only.
    std::vector<u32> v6 = slots;
    // The version word is followed by CODE, KEY and VALUE, with no mask or re-arm flag after them.
    for (const u32 w : {6u, 33u, 0x1234u, 2u}) v6.push_back(w);
    const u32 w = trigger();
    u32 at = path_test::BUF;
    for (const u32 x : v6) wr32(at, x), at += 4;
    stream_over(at - path_test::BUF);
    gcall<entry::prompt_trigger_load>(ctx, w, path_test::STREAM);
    EXPECT_EQ(rd32(w + CODE), 33u);
    EXPECT_EQ(rd32(w + KEY), 0x1234u);
    EXPECT_EQ(rd32(w + VALUE), 2u);
    // Nothing in the record supplies these two, so the new trigger still has the 3 and 1 it was
    // created with.
    EXPECT_EQ(rd32(w + MASK), 3u);
    EXPECT_EQ(rd8(w + REARM), 1u);
    for (const u32 o : {t, u, w}) gcall<entry::prompt_trigger_delete>(ctx, o);
}

}  // namespace
}  // namespace replicated_level_prompt_trigger_unit_test
