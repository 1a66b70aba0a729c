// The value signal object: its construction (into the replication schedule), its record with and
// without the base record, message 26's flags and a short payload, and message 139 as it leaves
// (the level rounded away from zero, nothing without a target or a message).
#include <cstring>
#include <vector>
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "game/resources/entries.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/image_table.h"

namespace gameobjects_model_value_signal_unit_test {
namespace {
using namespace path_test;

constexpr u32 OBJ = SCRATCH + 0x1000;
constexpr u32 OBJ_SIZE = 72;
constexpr u32 TABLE_COPY = SCRATCH + 0x1100;  // a table standing in for the image's, with the change slot
constexpr u32 CHANGED = test_entry(60);
constexpr u32 RECORD = SCRATCH + 0x1800, CURSOR = SCRATCH + 0x17F0;
constexpr u32 MSG = SCRATCH + 0x1A00, PAYLOAD = SCRATCH + 0x1A40;
int g_changed = 0;
// The sent message's record, back in the pool: its kind, sender and size stay.
u32 pool_record_of_kind(u16 kind) {
    for (u32 i = 0; i < POOL_MESSAGES; ++i) {
        const u32 m = POOL_STORAGE + netmsg::record_size * i;
        if (get(m, netmsg::kind) == kind) return m;
    }
    return 0;
}

class ValueSignalTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_changed = 0;
        register_double(CHANGED, [](CpuContext&, u32) { ++g_changed; });
        // The image's constants: a start level, the scale and the rounding offset.
        entry::value_signal_default_level.set(0.25f);
        entry::value_signal_level_scale.set(100.0f);
        entry::value_signal_round_offset.set(0.5f);
        guest_fill(OBJ, 0, OBJ_SIZE);
        gcall<entry::value_signal_ctor>(ctx, OBJ, 4321u);
        // The image's class table, with the change notification at +112.
        guest_fill(TABLE_COPY, 0, 0x100);
        put_word(TABLE_COPY + 0x70, CHANGED);
        put_word(OBJ, TABLE_COPY);
    }
    u32 target() { return rd32(OBJ + 60); }
    u32 selector() { return rd32(OBJ + 64); }
    float level() { return rdf(OBJ + 68); }
    u32 message(u16 kind, u32 size, std::initializer_list<u32> words) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, PAYLOAD);
        put_words(PAYLOAD, words);
        return gcall<entry::value_signal_handle_message>(ctx, OBJ, MSG);
    }
};

TEST_F(ValueSignalTest, ConstructionGivesTheTypeAndTheStartLevel) {
    EXPECT_EQ(get(OBJ, oroot::id), 4321u);
    EXPECT_EQ(get(OBJ, oroot::flags) & oroot::TYPE_MASK, 43u);
    EXPECT_EQ(target(), 0u);
    EXPECT_EQ(selector(), 0u);
    EXPECT_EQ(level(), 0.25f);
    // It joins the replication schedule marked, with a short burst (one visit outside a session).
    EXPECT_EQ(gcall<entry::idset32_mark_of>(ctx, entry::replication_schedule, 4321u), idset::MARK_BURST);
}

// A flag word of 0 or below has no base record; the save writes one and reads back the same.
TEST_F(ValueSignalTest, RecordsWithAndWithoutTheBaseRecord) {
    for (const i32 flag : {0, -1}) {
        SCOPED_TRACE(flag);
        put_words(RECORD, {(u32)flag, 0x77u, 0x0102u});
        put_float(RECORD + 12, -1.5f);
        put_word(CURSOR, RECORD);
        gcall<entry::value_signal_load>(ctx, OBJ, CURSOR);
        EXPECT_EQ(rd32(CURSOR), RECORD + 16);
        EXPECT_EQ(target(), 0x77u);
        EXPECT_EQ(selector(), 0x0102u);
        EXPECT_EQ(level(), -1.5f);
    }
    put_word(CURSOR, RECORD + 1);  // the record needs no alignment
    gcall<entry::value_signal_save>(ctx, OBJ, CURSOR);
    const u32 written = rd32(CURSOR) - (RECORD + 1);
    EXPECT_EQ(written, gcall<entry::value_signal_record_size>(ctx, OBJ));
    EXPECT_GT(written, 16u);
    EXPECT_EQ(rd32(RECORD + 1), 1u);

    guest_fill(OBJ + 60, 0, 12);
    put_word(CURSOR, RECORD + 1);
    gcall<entry::value_signal_load>(ctx, OBJ, CURSOR);
    EXPECT_EQ(rd32(CURSOR) - (RECORD + 1), written);
    EXPECT_EQ(target(), 0x77u);
    EXPECT_EQ(selector(), 0x0102u);
    EXPECT_EQ(level(), -1.5f);
    EXPECT_EQ(get(OBJ, oroot::id), 4321u);
}

// Message 26: each flag bit takes its field; flags 0 still notify; a payload too short for the
// three words changes nothing; no message is not handled and reaches no base handler.
TEST_F(ValueSignalTest, SetMessageTakesTheFlaggedFields) {
    struct Case {
        u32 flags, size;
        u32 selector;
        float level;
        int notified;
    };
    const float two = 2.0f;
    u32 two_bits;
    std::memcpy(&two_bits, &two, 4);
    const Case cases[] = {
        {0, 12, 0, 0.25f, 1}, {1, 12, 9, 0.25f, 1}, {2, 12, 0, 2.0f, 1}, {3, 12, 9, 2.0f, 1}, {3, 11, 0, 0.25f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 100 + c.size);
        put_word(OBJ + 64, 0);
        put_float(OBJ + 68, 0.25f);
        g_changed = 0;
        EXPECT_EQ(message(26, c.size, {c.flags, 9u, two_bits}), 1u);
        EXPECT_EQ(selector(), c.selector);
        EXPECT_EQ(level(), c.level);
        EXPECT_EQ(g_changed, c.notified);
    }
    g_changed = 0;
    EXPECT_EQ(gcall<entry::value_signal_handle_message>(ctx, OBJ, 0u), 0u);
    EXPECT_EQ(g_changed, 0);
}

// Message 139: target, the scaled level rounded half away from zero, the selector's low byte, the
// object as sender; none without a target or with an empty pool.
TEST_F(ValueSignalTest, SendPacksTheSignal) {
    struct Case {
        float level;
        u16 scaled;
    };
    const Case cases[] = {{1.234f, 123}, {0.125f, 13}, {-0.125f, (u16)-13}, {-2.0f, (u16)-200}, {0.0f, 0}};
    put_word(OBJ + 60, 0xABCDu);
    put_word(OBJ + 64, 0x1FFu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        message_pool_put();
        put_float(OBJ + 68, c.level);
        gcall<entry::value_signal_send>(ctx, OBJ);
        // Sent and given back: the record and the layer's payload buffer keep what was sent.
        const u32 m = pool_record_of_kind(139);
        ASSERT_NE(m, 0u);
        const u32 p = get(m, netmsg::payload);
        ASSERT_NE(p, 0u);
        EXPECT_EQ(rd32(p), 0xABCDu);
        EXPECT_EQ(rd32(p + 4) & 0xFFFFFFu, (u32)c.scaled | 0xFF0000u);
        EXPECT_EQ(get(m, netmsg::id), 4321u);
        EXPECT_EQ(get(m, netmsg::size), 8u);
        EXPECT_EQ(pool_in_use(), 0u);
    }
    message_pool_put();
    put_word(OBJ + 60, 0);
    gcall<entry::value_signal_send>(ctx, OBJ);
    EXPECT_EQ(pool_record_of_kind(139), 0u) << "no message taken";
    // An empty pool: nothing is written anywhere.
    put_word(OBJ + 60, 0xABCDu);
    net_message_pool_open(0);
    gcall<entry::value_signal_send>(ctx, OBJ);
    EXPECT_EQ(pool_record_of_kind(139), 0u);
}

// The loader's creation routine 17 builds a value signal of the chunk's id and has it read its
// fields through its class's cursor reader (the image's word at +88).
TEST_F(ValueSignalTest, LoaderCreatesItFromARecord) {
    constexpr u32 HEADER = SCRATCH + 0x1C00, CODE = 41;
    wr8(image_data_stand_in(entry::entity_create_table_a) + CODE, 17);
    image_table_put(entry::value_signal_vtable + 0x58, {guest_entry_address(entry::value_signal_load)});
    image_word_put(entry::object_phase_enabled, 1);
    image_word_put(entry::replica_phase_enabled, 0);
    guest_fill(HEADER, 0, 24);
    put_word(HEADER + 16, 1000888u);
    wr16(HEADER + 20, (u16)CODE);
    put_words(RECORD, {0u, 0x66u, 3u});
    put_float(RECORD + 12, 0.75f);
    gcall<entry::object_records_instantiate>(ctx, HEADER, RECORD);
    const u32 obj = id_table_find(entry::game_objects_by_id, 1000888u, true, Flavour::game);
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(rd32(obj), u32{entry::value_signal_vtable});
    EXPECT_EQ(rd32(obj + 60), 0x66u);
    EXPECT_EQ(rd32(obj + 64), 3u);
    EXPECT_EQ(rdf(obj + 68), 0.75f);
}

}  // namespace
}  // namespace gameobjects_model_value_signal_unit_test
