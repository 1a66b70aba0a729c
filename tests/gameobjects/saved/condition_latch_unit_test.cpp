// The condition latch and the volume object on the saved objects' fixture: the latch's two tests
// against the derived class's condition (a double at a code address the test hands out, put in
// the class's table of the image as its word), its slot-4 moment, its networked start and step,
// and its saved stream; the volume's flag check, point test, old records and record size.
#include <string>
#include <vector>
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/kernel_harness.h"

namespace gameobjects_saved_condition_latch_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 180000;
constexpr u32 LATCH_SHAPES = 68, BOUND = 72, LATCH_FLAGS = 76;
constexpr u32 VOL_WORD = 60, VOL_SHAPES = 64, VOL_VALUE = 68, VOL_FLAGS = 72;
constexpr u32 CONDITION = test_entry(120), ON_ENABLE = test_entry(121), CHECK_A = test_entry(122);
constexpr u32 OUTCOME_A = test_entry(123), OUTCOME_B = test_entry(124), RESET = test_entry(125);
constexpr u32 FIRST_EVENT = 200;
inline u32 g_condition = 0;

class LatchFixture : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        g_condition = 0;
        register_double(CONDITION, [](CpuContext& c, u32) {
            g_log.push_back("condition");
            c.v0() = g_condition;
        });
        register_double(ON_ENABLE, [](CpuContext&, u32) { g_log.push_back("on_enable"); });
        register_double(CHECK_A, [](CpuContext& c, u32) {
            g_log.push_back("check_a");
            c.v0() = 1;
        });
        // The derived classes' words of the two tables: the condition, the enable hook, check_a.
        register_double(OUTCOME_A, [](CpuContext&, u32) { g_log.push_back("outcome a"); });
        register_double(OUTCOME_B, [](CpuContext&, u32) { g_log.push_back("outcome b"); });
        register_double(RESET, [](CpuContext&, u32) { g_log.push_back("reset"); });
        image_table_put(entry::condition_latch_vtable + 0x78, {ON_ENABLE, OUTCOME_A, OUTCOME_B});
        image_table_put(entry::condition_latch_vtable + 0x90, {RESET});
        image_table_put(entry::condition_latch_vtable + 0x9C, {CONDITION});
        image_table_put(entry::condition_latch_vtable + 0x88, {entry::condition_latch_test_on, entry::condition_latch_test_off});
        image_table_put(entry::condition_latch_vtable + 0x94, {entry::saved_slots_fire});
        image_table_put(entry::volume_object_vtable + 0x88, {CHECK_A});
        image_table_put(entry::renderdata_holder_vtable + 4, {entry::renderdata_holder_delete});
        events_put(FIRST_EVENT);
        for (u32 i = 0; i < 5; ++i) wr16(OBJ + saved_slots::id_at(i), 0);
    }
    void TearDown() override {
        if (latch_) gcall<entry::condition_latch_dtor>(ctx, OBJ);
        if (volume_) gcall<entry::volume_object_dtor>(ctx, OBJ2);
        SavedFixture::TearDown();
    }
    u32 latch(u32 flags) {
        if (latch_) gcall<entry::condition_latch_dtor>(ctx, OBJ);
        latch_ = true;
        gcall<entry::condition_latch_ctor>(ctx, OBJ, ID);
        put_word(OBJ + LATCH_FLAGS, flags);
        log_take();
        return OBJ;
    }
    u32 volume() {
        if (volume_) gcall<entry::volume_object_dtor>(ctx, OBJ2);
        volume_ = true;
        gcall<entry::volume_object_ctor>(ctx, OBJ2, ID + 1);
        return OBJ2;
    }
    bool latch_ = false, volume_ = false;
};

TEST_F(LatchFixture, ANewLatch) {
    const u32 l = latch(2);
    gcall<entry::condition_latch_ctor>(ctx, OBJ2, ID + 5);
    EXPECT_EQ(rd32(OBJ2 + LATCH_FLAGS), 2u);
    EXPECT_EQ(rd32(OBJ2 + BOUND), OBJECT_ID_NONE);
    EXPECT_EQ(get(OBJ2, oroot::type_id), 0x4Eu);
    EXPECT_NE(rd32(OBJ2 + LATCH_SHAPES), 0u);
    gcall<entry::condition_latch_dtor>(ctx, OBJ2);
    // The slot-4 moment fires slot 4, then the enable hook that flag bit 1 asks for.
    wr16(l + saved_slots::id_at(4), (u16)(FIRST_EVENT + 4));
    gcall<entry::condition_latch_moment4>(ctx, l);
    EXPECT_EQ(events_fired(FIRST_EVENT, ID), (std::vector<u32>{4}));
    EXPECT_EQ(log_take(), (std::vector<std::string>{"on_enable"}));
    put_word(l + LATCH_FLAGS, 0);
    gcall<entry::condition_latch_moment4>(ctx, l);
    EXPECT_EQ(log_take(), std::vector<std::string>{});
}

// The two tests: latched or not, inverted or not, and the condition's answer.
TEST_F(LatchFixture, TestsLatchOnAndOff) {
    struct Case {
        u32 flags, condition;
        u32 on, flags_after_on;
        u32 off, flags_after_off;
        bool asks_on, asks_off;
    };
    const Case cases[] = {
        {0x0, 1, 1, 0x1, 0, 0x0, true, false},  // holds: latches on
        {0x0, 0, 0, 0x0, 0, 0x0, true, false},
        {0x4, 0, 1, 0x5, 0, 0x4, true, false},  // inverted: latches on when it fails
        {0x1, 0, 0, 0x1, 1, 0x0, false, true},  // latched, condition gone: latches off
        {0x1, 1, 0, 0x1, 0, 0x1, false, true},
        {0x5, 1, 0, 0x5, 1, 0x4, false, true},  // inverted and latched: off when it holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 10 + c.condition);
        g_condition = c.condition;
        const u32 l = latch(c.flags);
        EXPECT_EQ(gcall<entry::condition_latch_test_on>(ctx, l), c.on);
        EXPECT_EQ(rd32(l + LATCH_FLAGS), c.flags_after_on);
        EXPECT_EQ(log_take().size(), c.asks_on ? 1u : 0u);
        put_word(l + LATCH_FLAGS, c.flags);
        EXPECT_EQ(gcall<entry::condition_latch_test_off>(ctx, l), c.off);
        EXPECT_EQ(rd32(l + LATCH_FLAGS), c.flags_after_off);
        EXPECT_EQ(log_take().size(), c.asks_off ? 1u : 0u);
    }
    EXPECT_EQ(gcall<entry::condition_latch_test_none>(ctx, OBJ), 0u);
}

// The frame step evaluates through the table (switching on once); a networked latch never
// evaluates itself, and its start sends one notice of kind 3 with its id, then starts.
TEST_F(LatchFixture, StepAndNetworkedStart) {
    g_condition = 1;
    const u32 l = latch(0);
    gcall<entry::condition_latch_step>(ctx, l);
    gcall<entry::condition_latch_step>(ctx, l);
    EXPECT_EQ(rd32(l + LATCH_FLAGS), 1u);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"condition", "outcome a", "condition"})) << "on, then the off test";
    latch(0x8);
    gcall<entry::condition_latch_step>(ctx, l);
    EXPECT_EQ(log_take(), std::vector<std::string>{});
    gcall<entry::saved_object_clear_bit3>(ctx, l);
    // The notice goes to the dispatch and back to the pool: the record taken last is the free
    // list's head again, with what the latch wrote in it.
    const u32 pool = entry::net_msg_pool_record;
    const u32 before = get(pool, netpool::free_head);
    gcall<entry::condition_latch_start>(ctx, l);
    const u32 m = get(pool, netpool::free_head);
    EXPECT_EQ(m, before);
    EXPECT_EQ(get(m, netmsg::kind), 3u);
    EXPECT_EQ(get(m, netmsg::id), ID);
    EXPECT_NE(get(l, saved::flags) & saved::ENABLED, 0u);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"reset"})) << "then the event slots' start";
    set(m, netmsg::kind, u16{0});
    gcall<entry::condition_latch_stop>(ctx, l);
    EXPECT_EQ(get(get(pool, netpool::free_head), netmsg::kind), 4u);
    set(get(pool, netpool::free_head), netmsg::kind, u16{0});
    latch(0);
    gcall<entry::condition_latch_start>(ctx, l);
    EXPECT_EQ(get(get(pool, netpool::free_head), netmsg::kind), 0u) << "no notice without bit 3";
}

// The stream: a u32 0 ahead of the event slots' record, then flags, id, the running byte and the
// shapes; read back whatever the version word and the byte hold.
TEST_F(LatchFixture, SavedStream) {
    const u32 l = latch(0x15);
    put_word(l + BOUND, 4321);
    stream_over(0x300);
    gcall<entry::condition_latch_save>(ctx, l, path_test::STREAM);
    const u32 end = stream_position();
    EXPECT_EQ(rd32(path_test::BUF), 0u);
    wr32(path_test::BUF, 77);
    gcall<entry::condition_latch_ctor>(ctx, OBJ2, ID + 9);
    stream_over(end);
    gcall<entry::condition_latch_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_EQ(rd32(OBJ2 + LATCH_FLAGS), 0x15u);
    EXPECT_EQ(rd32(OBJ2 + BOUND), 4321u);
    gcall<entry::condition_latch_dtor>(ctx, OBJ2);
}

// The volume's flag check: only while running, and not with both flag bits 0 and 3.
TEST_F(LatchFixture, VolumeFlagCheck) {
    struct Case {
        bool running;
        u32 flags;
        bool checks;
    };
    const Case cases[] = {{true, 0x0, true}, {true, 0x1, true}, {true, 0x8, true}, {true, 0x9, false}, {false, 0x0, false}};
    for (const Case& c : cases) {
        const u32 v = volume();
        put_word(v + VOL_FLAGS, c.flags);
        if (!c.running) gcall<entry::volume_object_enable>(ctx, v);
        log_take();
        gcall<entry::volume_object_check_flags>(ctx, v);
        EXPECT_EQ(log_take().size(), c.checks ? 1u : 0u) << c.flags << " running " << c.running;
    }
    const u32 v = volume();
    gcall<entry::volume_object_enable>(ctx, v);
    EXPECT_EQ(get(v, saved::flags) & saved::ENABLED, 0u);
    gcall<entry::volume_object_disable>(ctx, v);
    EXPECT_NE(get(v, saved::flags) & saved::ENABLED, 0u);
    put_float(POINT, 0.0f);
    EXPECT_EQ(gcall<entry::volume_object_contains>(ctx, v, POINT), 0u) << "no shapes hold nothing";
}

// Its stream, its record size against its serialise, and a version-0 record (a shape count of its
// own, flag bits 0 and 1 dropped; a count the stream cannot hold loads no shapes).
TEST_F(LatchFixture, VolumeRecords) {
    const u32 v = volume();
    put_word(v + VOL_WORD, 0xABCD);
    put_float(v + VOL_VALUE, 2.5f);
    put_word(v + VOL_FLAGS, 0x7);
    const u32 size = gcall<entry::volume_object_saved_size>(ctx, v);
    guest_fill(RAW, 0xEE, 0x200);
    put_word(CURSOR, RAW);
    gcall<entry::volume_object_serialise>(ctx, v, CURSOR);
    EXPECT_EQ(consumed(), size);
    stream_over(0x200);
    gcall<entry::volume_object_save>(ctx, v, path_test::STREAM);
    const u32 end = stream_position();
    EXPECT_EQ(end, size);
    std::vector<u32> w = written();
    const u32 own = (u32)w.size() - 3 - 4;  // the holder writes version, flags, count
    EXPECT_EQ(std::vector<u32>(w.begin() + own, w.begin() + own + 4), (std::vector<u32>{1, 0xABCD, 0x7, f2u(2.5f)}));
    const u32 saved_part = own;
    for (const u32 count : {0u, 0x00100000u}) {
        std::vector<u32> old(w.begin(), w.begin() + saved_part);
        old.insert(old.end(), {0, 0x1234, 0xF, count, f2u(1.5f)});
        u32 at = path_test::BUF;
        for (const u32 x : old) wr32(at, x), at += 4;
        stream_over(at - path_test::BUF);
        gcall<entry::volume_object_load>(ctx, v, path_test::STREAM);
        EXPECT_EQ(rd32(v + VOL_WORD), 0x1234u);
        EXPECT_EQ(rd32(v + VOL_FLAGS), 0xCu);
        EXPECT_FLOAT_EQ(rdf(v + VOL_VALUE), 1.5f);
        EXPECT_EQ(get(rd32(v + VOL_SHAPES), rd_holder::count), 0u);
    }
}
}  // namespace
}  // namespace gameobjects_saved_condition_latch_unit_test
