// The sensors (stimulus, notify, view), their percept tables and the sensor set.
#include <cmath>
#include <functional>
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "tests/logic/sensor_fixture.h"

namespace logic_sensors_unit_test {
namespace {
using namespace logic_test;

// The set is constructed straight into this fixed address, so the tests release its sensors or run
// its base destructor but never delete the set itself. The sensors it creates are separate objects
// reached through its fields.
constexpr u32 SET = 0x09AA0100u;     // a sensor set built in place
// Only the address matters: tests compare it with sensor::owner and put nothing there.
constexpr u32 OWNER = 0x09AA0200u;   // stands for the owning set
constexpr u32 VEC = 0x09AA0300u;     // vectors handed to the code
constexpr u32 VEC2 = 0x09AA0310u;
// A copied sensor table has ten 4-byte slots, 40 bytes, so tables 0x40 apart do not overlap.
constexpr u32 SUB_VT = 0x09AA0400u;  // subclass tables, 0x40 apart
constexpr u32 SUB_FN = 0x09AA1000u;  // their methods

// Calls recorded by sub_query and sub_load, in call order. Tests clear it after each comparison so
// that one case's calls do not show up in the next.
std::vector<std::string> g_log;
// What sub_query answers for each sensor: index 0 for the view sensor, 1 for the stimulus sensor,
// 2 for the notify sensor.
u32 g_answers[3];

// The helpers work on whichever sensor SENSOR currently names: stimulus_sensor and notify_sensor
// replace it with a newly built one, and notify sends to it without taking a sensor argument. A
// test that holds an older sensor address must therefore not expect notify to reach it.
class Sensors : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        g_log.clear();
        // The sensor is built in a block of the game heap, as a real one is: deleting it frees it.
        SENSOR = gcall<entry::cxx_operator_new>(ctx, 0x100u);
    }
    u32 SENSOR = 0;
    // Each sensor made gets a block of its own (the one before may have been deleted).
    u32 stimulus_sensor(float gain = 1.0f, float range = 10.0f) {
        SENSOR = gcall<entry::cxx_operator_new>(ctx, 0x100u);
        // The constructor writes the range itself, from a global, so the test's gain and range
        // have to be stored after it has run.
        gcall<entry::stimulus_sensor_ctor>(ctx, SENSOR, OWNER);
        set(SENSOR, sensor::gain, gain);
        set(SENSOR, sensor::range, range);
        return SENSOR;
    }
    u32 notify_sensor() {
        // Set ahead of the constructor, since sensors take their range from such globals while
        // being built. The gain is left as the constructor leaves it, which the "clear and off"
        // case relies on.
        entry::notify_sensor_range.set(4.0f);
        SENSOR = gcall<entry::cxx_operator_new>(ctx, 0x100u);
        gcall<entry::notify_sensor_ctor>(ctx, SENSOR, OWNER);
        return SENSOR;
    }
    // The code takes both vectors by address, so they are first written to VEC and VEC2. The value
    // ends up in percept::distance; the fixed 99.0 passed before it is a different number from
    // those the tests use, so taking the wrong argument would show.
    void notify(u32 id, Vec3 where, Vec3 dir, u32 tag, float value, u32 kind = 3) {
        vec3_put(VEC, where);
        vec3_put(VEC2, dir);
        gcall<entry::notify_sensor_notify>(ctx, SENSOR, id, kind, VEC, VEC2, tag, 99.0f, value);
    }
    // With words, the stream is prepared for a load and is exactly as long as they are: two words
    // give 8 bytes. With an empty list it is an empty buffer of `cap` bytes for a save.
    void memstream(std::initializer_list<u32> words, u32 cap = 0x100) {
        u32 i = 0;
        for (u32 w : words) put_word(STREAM_BUF + 4 * i++, w);
        stream_test::make_memstream(STREAM, STREAM_BUF, words.size() ? 4 * i : cap, words.size() != 0);
    }
    // Bytes read or written so far. The version tests use it to show that a loader stopped where
    // it should, which the field values alone would not prove.
    static u32 stream_pos() { return get(STREAM, memstream::position); }
};

// ---- Stimulus sensor ---------------------------------------------------------------------------

TEST_F(Sensors, TheStimulusSensorRebuildsItsPerceptsFromTheBoard) {
    struct Case {
        const char* what;
        std::function<void(u32)> run;
    };
    const Case cases[] = {
        {"gain 0 empties the list and takes nothing, even at the sensor's own position",
         [this](u32 s) {
             post(1, {0, 0, 0}, 1.0f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             ASSERT_EQ(list_percepts(s).size(), 1u);
             set(s, sensor::gain, 0.0f);
             // The stimulus is still on the board, so only the gain makes the difference. The pool
             // count then shows that the old percept was given back, not merely unlinked from the
             // list.
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             EXPECT_TRUE(list_percepts(s).empty());
             EXPECT_EQ(percepts_out(), 0u);
         }},
        {"strength 0: only a stimulus right at the sensor counts",
         [this](u32 s) {
             // The reach is 10 x 1 x 0 = 0 and the limit itself still counts, so distance 0 is
             // taken and 0.001 is not. Gain 0 also gives reach 0 but takes nothing, so the two
             // zeros must not be treated alike.
             post(1, {0.001f, 0, 0}, 0.0f);
             post(2, {0, 0, 0}, 0.0f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             const auto ps = list_percepts(s);
             ASSERT_EQ(ps.size(), 1u);
             EXPECT_EQ(get(ps[0], percept::source_id), 2u);
         }},
        {"a stimulus at the sensor's position gives distance 0 and a zero direction",
         [this](u32 s) {
             post(1, {0, 0, 0}, 1.0f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             const u32 p = list_percepts(s).at(0);
             // There is no direction to normalise at length 0. The exact comparisons below would
             // also fail on a NaN, which dividing by that length would produce.
             EXPECT_EQ(get(p, percept::distance), 0.0f);
             const Vec3 d = vec3_at(p + percept::direction);
             EXPECT_EQ(d.x, 0.0f);
             EXPECT_EQ(d.y, 0.0f);
             EXPECT_EQ(d.z, 0.0f);
         }},
        {"every field of a percept, and the older of two stimuli at the head",
         [this](u32 s) {
             vec3_put(s + sensor::position, {1, 1, 1});
             // Seen from the sensor at (1, 1, 1) the offset is (3, 4, 0): length 5 and direction
             // (0.6, 0.8, 0), well within the reach of 10.
             post(1, {4, 5, 1}, 1.0f, 9, 0x11, 0x22);  // older
             post(2, {1, 1, 3}, 1.0f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             const auto ps = list_percepts(s);
             ASSERT_EQ(ps.size(), 2u);
             // The newer stimulus is read first and the older one is then put in front of it, so
             // list order is the reverse of reading order.
             EXPECT_EQ(get(ps[0], percept::source_id), 1u);
             EXPECT_EQ(get(ps[1], percept::source_id), 2u);
             const u32 p = ps[0];
             EXPECT_EQ(get(p, percept::kind), 9u);
             EXPECT_EQ(get(p, percept::origin), percept::ORIGIN_BOARD);
             EXPECT_EQ(get(p, percept::tag), 0x11u);
             EXPECT_EQ(get(p, percept::tag2), 0x22u);
             EXPECT_EQ(get(p, percept::age), 0.0f);
             EXPECT_EQ(get(p, percept::distance), 5.0f);
             const Vec3 w = vec3_at(p + percept::where), d = vec3_at(p + percept::direction);
             EXPECT_EQ(w.x, 4.0f);
             EXPECT_EQ(w.y, 5.0f);
             EXPECT_FLOAT_EQ(d.x, 0.6f);
             EXPECT_FLOAT_EQ(d.y, 0.8f);
             EXPECT_EQ(d.z, 0.0f);
             // Serials in the order the board is read: newest first.
             EXPECT_EQ(get(ps[1], percept::serial), 101u);
             EXPECT_EQ(get(ps[0], percept::serial), 102u);
         }},
        {"a stimulus exactly at range x gain x strength is taken, one beyond it is not",
         [this](u32 s) {
             set(s, sensor::gain, 0.5f);       // 10 x 0.5 x 0.8 = 4
             post(1, {0, 4, 0}, 0.8f);
             // Just past the limit, on another axis and with a negative coordinate, so it is the
             // length of the offset that has to decide.
             post(2, {0, 0, -4.001f}, 0.8f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             const auto ps = list_percepts(s);
             ASSERT_EQ(ps.size(), 1u);
             EXPECT_EQ(get(ps[0], percept::source_id), 1u);
         }},
        {"with the pool exhausted only the percepts that could be had are kept, and the serial counts them alone",
         [this](u32 s) {
             set(PERCEPT_POOL, fpool::per_chunk, 2u);
             for (u32 id = 1; id <= 3; ++id) post(id, {0, 0, 0}, 1.0f);
             // Two elements fit in a chunk, and taking one by hand leaves one for three stimuli
             // that are all in reach.
             const u32 held = gcall<entry::pool_alloc>(ctx, PERCEPT_POOL);  // the chunk keeps one element free
             set(PERCEPT_POOL, fpool::per_chunk, 0x7FFFFFFFu);              // and no further chunk can be had
             // Starting from 0 makes the counter equal to the number of percepts obtained: it must
             // end at 1, not 3, so a failed allocation uses up no serial.
             entry::percept_serial.set(0);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             set(PERCEPT_POOL, fpool::per_chunk, 2u);
             EXPECT_EQ(list_percepts(s).size(), 1u);
             EXPECT_EQ(entry::percept_serial.get(), 1u);
             // This element was taken by the test and is in no sensor's list, so deleting the
             // sensor would not return it.
             gcall<entry::pool_free>(ctx, PERCEPT_POOL, held);
         }},
        {"no board: the list is emptied and nothing taken",
         [this](u32 s) {
             post(1, {0, 0, 0}, 1.0f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             // Remembered because board() and post read the same global. It has to be put back
             // before anything uses the board again.
             const u32 b = board();
             entry::g_stimulus_board.set(0);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.1f);
             entry::g_stimulus_board.set(b);
             EXPECT_TRUE(list_percepts(s).empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to a known start, so a case's first percept carries serial 101.
        entry::percept_serial.set(100);
        // The board outlives each case's sensor, and stimuli left on it would be picked up by the
        // next case's update.
        gcall<entry::stimulus_board_clear>(ctx, board());
        const u32 s = stimulus_sensor();
        // A failed ASSERT returns only from the case's own function, so the sensor is still
        // deleted below and the remaining cases still run.
        c.run(s);
        gcall_virtual(ctx, s, sensor::DELETE);
        set(PERCEPT_POOL, fpool::per_chunk, 8u);
    }
}

TEST_F(Sensors, TheStimulusSensorsBuildSaveLoadAndDestroy) {
    entry::stimulus_sensor_range.set(12.0f);
    entry::stimulus_sensor_range_b.set(7.0f);
    // The two constructors differ in the global that supplies the range: this one takes 7 from
    // stimulus_sensor_range_b, the other takes 12 from stimulus_sensor_range.
    gcall<entry::stimulus_sensor_ctor_b>(ctx, SENSOR, OWNER);
    EXPECT_EQ(get(SENSOR, sensor::range), 7.0f);
    EXPECT_EQ(get(SENSOR, sensor::gain), 0.0f);
    EXPECT_EQ(get(SENSOR, sensor::owner), OWNER);
    EXPECT_EQ(rd32(SENSOR), u32{entry::stimulus_sensor_vtable});
    // Built again over the same block. The first sensor has taken no percepts, so nothing in the
    // pool is lost by overwriting it.
    gcall<entry::stimulus_sensor_ctor>(ctx, SENSOR, OWNER);
    EXPECT_EQ(get(SENSOR, sensor::range), 12.0f);
    memstream({});
    // The record is a version word, 0, followed by the range: 8 bytes in all.
    gcall<entry::stimulus_sensor_save>(ctx, SENSOR, STREAM);
    EXPECT_EQ(rd32(STREAM_BUF), 0u);
    EXPECT_EQ(rdf(STREAM_BUF + 4), 12.0f);
    memstream({0, 0x40400000u});  // version 0, 3.0
    gcall<entry::stimulus_sensor_load>(ctx, SENSOR, STREAM);
    EXPECT_EQ(get(SENSOR, sensor::range), 3.0f);
    // The second word would be 4.0 if it were read. The range staying 3.0 and the position staying
    // at 4 show that the loader stops after an unknown version.
    memstream({1, 0x40800000u});
    gcall<entry::stimulus_sensor_load>(ctx, SENSOR, STREAM);
    EXPECT_EQ(get(SENSOR, sensor::range), 3.0f) << "another version reads nothing more";
    EXPECT_EQ(stream_pos(), 4u);
    set(SENSOR, sensor::gain, 1.0f);
    post(1, {0, 0, 0}, 1.0f);
    post(2, {0, 0, 0}, 1.0f);
    gcall_virtual(ctx, SENSOR, sensor::UPDATE, 0.1f);
    ASSERT_EQ(percepts_out(), 2u);
    // Called directly instead of through DELETE, so the block is not freed and can still be
    // inspected: the percepts are back in the pool, the list is empty and the table word is the
    // base sensor's.
    gcall<entry::stimulus_sensor_dtor>(ctx, SENSOR);
    EXPECT_EQ(percepts_out(), 0u);
    EXPECT_EQ(rd32(SENSOR), u32{entry::sensor_vtable});
    EXPECT_EQ(get(SENSOR + stimulus_sensor::percepts, dlist::count), 0u);
}

// ---- Notify sensor -----------------------------------------------------------------------------

void reject_odd(CpuContext& ctx, u32) { ctx.v0() = get(ctx.a1(), percept::tag) & 1u; }

TEST_F(Sensors, TheNotifySensorKeepsOnePerceptPerSourceUntilItGrowsOld) {
    register_double(SUB_FN, reject_odd);
    struct Case {
        const char* what;
        std::function<void(u32)> run;
    };
    const Case cases[] = {
        {"a second notification of a source refreshes its percept and gives the new one back",
         [this](u32 s) {
             notify(5, {1, 2, 3}, {0, 1, 0}, 10, 1.5f, 4);
             // Ages the percept to 0.5, so that the age of 0 found later can only come from the
             // refresh.
             gcall_virtual(ctx, s, sensor::UPDATE, 0.5f);
             // Every argument except the id differs from the first call, which shows field by
             // field what a refresh overwrites and what it leaves.
             notify(5, {7, 8, 9}, {1, 0, 0}, 12, 2.5f, 6);
             const auto ps = table_percepts(s + notify_sensor::table);
             ASSERT_EQ(ps.size(), 1u);
             const u32 p = ps[0];
             // Two percepts would be in use if the one taken for the second notification had not
             // been returned.
             EXPECT_EQ(percepts_out(), 1u);
             EXPECT_EQ(get(p, percept::age), 0.0f);
             EXPECT_EQ(vec3_at(p + percept::where).x, 7.0f);
             EXPECT_EQ(vec3_at(p + percept::direction).x, 1.0f);
             EXPECT_EQ(get(p, percept::tag), 12u);
             EXPECT_EQ(get(p, percept::distance), 2.5f);
             EXPECT_EQ(get(p, percept::kind), 4u) << "kind, serial and origin stay";
             EXPECT_EQ(get(p, percept::serial), 101u);
             EXPECT_EQ(get(p, percept::origin), percept::ORIGIN_NOTIFY);
             EXPECT_EQ(get(p, percept::tag2), 0u);
         }},
        {"source id 999 is added every time",
         [this](u32 s) {
             for (int i = 0; i < 3; ++i) notify(999, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);
             EXPECT_EQ(table_percepts(s + notify_sensor::table).size(), 3u);
             // Looking up 999 finds nothing although three entries carry it, in keeping with none
             // of them being refreshed.
             EXPECT_EQ(gcall<entry::id_table_find_s>(ctx, s + notify_sensor::table, 999u), 0u);
         }},
        {"a percept reaching the maximum age exactly goes in that update; the limit is read each time",
         [this](u32 s) {
             notify(1, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);
             notify(2, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);
             gcall_virtual(ctx, s, sensor::UPDATE, 1.0f);
             // Both percepts are at age 1.0 here and this one goes back to 0. The next update
             // brings source 1 to 2.0, equal to the limit, and removes it, while source 2 reaches
             // only 1.0 and stays.
             notify(2, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);  // refreshed
             gcall_virtual(ctx, s, sensor::UPDATE, 1.0f);
             auto ps = table_percepts(s + notify_sensor::table);
             ASSERT_EQ(ps.size(), 1u);
             EXPECT_EQ(get(ps[0], percept::source_id), 2u);
             // Percept 2 is already older than the new limit. The next update takes it to 1.25 and
             // must drop it, which it would not do with a limit remembered from before.
             entry::percept_max_age.set(0.5f);
             gcall_virtual(ctx, s, sensor::UPDATE, 0.25f);
             EXPECT_TRUE(table_percepts(s + notify_sensor::table).empty());
             EXPECT_EQ(percepts_out(), 0u);
         }},
        {"a notification the filter rejects goes back to the pool",
         [this](u32 s) {
             for (u32 i = 0; i < 10; ++i) put_word(SUB_VT + 4 * i, rd32(entry::notify_sensor_vtable + 4 * i));
             // Byte offset 32 is slot 8, where the sensor's own table has the method that accepts
             // everything. The other nine slots stay as copied, so the sensor otherwise behaves as
             // usual.
             put_word(SUB_VT + 32, SUB_FN);
             set(s, sensor::vtable, SUB_VT);
             notify(1, {0, 0, 0}, {0, 0, 0}, 3, 0.0f);
             notify(2, {0, 0, 0}, {0, 0, 0}, 4, 0.0f);
             EXPECT_EQ(table_percepts(s + notify_sensor::table).size(), 1u);
             EXPECT_EQ(percepts_out(), 1u);
             set(s, sensor::vtable, u32{entry::notify_sensor_vtable});
         }},
        {"with the pool exhausted a notification is dropped",
         [this](u32 s) {
             set(PERCEPT_POOL, fpool::per_chunk, 0x7FFFFFFFu);
             notify(1, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);
             set(PERCEPT_POOL, fpool::per_chunk, 8u);
             EXPECT_TRUE(table_percepts(s + notify_sensor::table).empty());
             // A dropped notification uses up no serial.
             EXPECT_EQ(entry::percept_serial.get(), 100u);
         }},
        {"clear and off",
         [this](u32 s) {
             notify(1, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);
             // With four buckets, ids 1 and 6 fall into buckets 1 and 2, so clearing has to go
             // through more than one chain.
             notify(6, {0, 0, 0}, {0, 0, 0}, 2, 0.0f);
             gcall<entry::notify_sensor_clear>(ctx, s);
             EXPECT_TRUE(table_percepts(s + notify_sensor::table).empty());
             EXPECT_EQ(get(s + notify_sensor::table, idtab::count), 0u);
             EXPECT_EQ(percepts_out(), 0u);
             EXPECT_EQ(gcall<entry::notify_sensor_is_off>(ctx, s), 1u);
             set(s, sensor::gain, 0.5f);
             EXPECT_EQ(gcall<entry::notify_sensor_is_off>(ctx, s), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::percept_serial.set(100);
        // Needed for every case, because one of them lowers the limit to 0.5.
        entry::percept_max_age.set(2.0f);
        const u32 s = notify_sensor();
        EXPECT_EQ(get(s + notify_sensor::table, idtab::size), 4u);
        c.run(s);
        gcall_virtual(ctx, s, sensor::DELETE);
        EXPECT_EQ(percepts_out(), 0u) << "destruction gives every percept back";
    }
}

// ---- The percept tables --------------------------------------------------------------------------

TEST_F(Sensors, ThePerceptTableOperationsKeepTheirOwnRules) {
    const u32 table = SENSOR;
    // The argument is a power of two: 2 gives four buckets, and an id's bucket is its remainder by
    // 4, so 1 and 5 go to bucket 1 and 999 to bucket 3. The table is built directly in the
    // fixture's block, with no sensor around it.
    gcall<entry::id_table_init_s>(ctx, table, 2u);
    const u32 a = direct_object(0, 1), b = direct_object(1, 5), c = direct_object(2, 999), d = direct_object(3, 2);
    id_table_put(ctx, table, {a, b, c}, Flavour::game);  // a and b share bucket 1
    EXPECT_EQ(gcall<entry::id_table_find_s>(ctx, table, 999u), 0u) << "999 finds nothing";
    EXPECT_EQ(gcall<entry::id_table_find_s>(ctx, table, 5u), b);
    // A null object is answered with 0, like one that is not in the table.
    EXPECT_EQ(gcall<entry::id_table_remove_s>(ctx, table, 0u), 0u);
    EXPECT_EQ(gcall<entry::id_table_remove_s>(ctx, table, d), 0u) << "not in the table";
    // Removal matches the object's address: another object with the same id is not it.
    const u32 b2 = direct_object(4, 5);
    EXPECT_EQ(gcall<entry::id_table_remove_s>(ctx, table, b2), 0u);
    // Locked: the entry is only marked; find passes it over, the iterator does not.
    set(table, idtab::walks, 1u);
    EXPECT_EQ(gcall<entry::id_table_remove_s>(ctx, table, b), 1u);
    EXPECT_EQ(get(table, idtab::count), 3u);
    EXPECT_EQ(gcall<entry::id_table_find_s>(ctx, table, 5u), 0u);
    set(SCRATCH, idtab_iter::table, table);
    set(SCRATCH, idtab_iter::bucket, 0u);
    set(SCRATCH, idtab_iter::entry, 0u);
    std::vector<u32> seen;
    // An iterator with bucket 0 and no entry stands before the start, so the first call already
    // yields an entry. The end is reported by entry 0.
    for (gcall<entry::id_table_iter_next_s>(ctx, SCRATCH); get(SCRATCH, idtab_iter::entry) != 0;
         gcall<entry::id_table_iter_next_s>(ctx, SCRATCH))
        seen.push_back(get(get(SCRATCH, idtab_iter::entry), idnode::item));
    EXPECT_EQ(seen, (std::vector<u32>{b, a, c})) << "bucket 1 newest first, then bucket 3; marked entries too";
    EXPECT_EQ(get(SCRATCH, idtab_iter::bucket), 4u);
    set(table, idtab::walks, 0u);
    // With no walk open the entry is unlinked at once and the count drops from 3 to 2. The marked
    // entry b is still included in that count.
    EXPECT_EQ(gcall<entry::id_table_remove_s>(ctx, table, a), 1u);
    EXPECT_EQ(get(table, idtab::count), 2u);
    gcall<entry::id_table_clear_s>(ctx, table);
    EXPECT_EQ(get(table, idtab::count), 0u);
    EXPECT_NE(get(table, idtab::buckets), 0u) << "the bucket array stays";
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(get(table, idtab::buckets) + 4 * i), 0u);
    // Clearing does not free the bucket array, so the test does it, and then zeroes the pointer to
    // get a table without buckets.
    gcall<entry::cxx_operator_delete_array>(ctx, get(table, idtab::buckets));
    set(table, idtab::buckets, 0u);
    set(table, idtab::count, 3u);
    gcall<entry::id_table_clear_s>(ctx, table);
    EXPECT_EQ(get(table, idtab::count), 0u) << "a table without buckets only loses its count";
}

// ---- View sensor -------------------------------------------------------------------------------

TEST_F(Sensors, TheViewPyramidContainsWhatItShould) {
    entry::view_sensor_angle.set(0.785398185f);  // a quarter of pi: tangent 1
    entry::view_sensor_range.set(20.0f);
    gcall<entry::view_sensor_ctor>(ctx, SENSOR, OWNER);
    // Compared with a tolerance because the tangent is computed. Exact values are stored below so
    // that the points lying on the pyramid's faces are decided without rounding.
    EXPECT_NEAR(get(SENSOR, view_sensor::tan_side), 1.0f, 1e-5f);
    EXPECT_EQ(get(SENSOR, view_sensor::tan_side), get(SENSOR, view_sensor::tan_up));
    EXPECT_EQ(get(SENSOR, view_sensor::range), 20.0f);
    EXPECT_EQ(get(SENSOR + view_sensor::table, idtab::size), 4u);
    set(SENSOR, view_sensor::tan_side, 1.0f);
    set(SENSOR, view_sensor::tan_down, 0.5f);
    set(SENSOR, view_sensor::tan_up, 1.0f);
    // Points are in the sensor's own frame, with z along the facing. Inside means z is not
    // negative, |x| is at most z x tan_side, and y lies between -z x tan_down and z x tan_up. The
    // faces belong to the pyramid, and so does its tip; with tan_down 0.5, (0, -0.5, 1) is in and
    // (0, -1, 1) is out.
    struct Case {
        Vec3 p;
        u32 inside;
    } cases[] = {
        {{1, 0, 1}, 1},      {{1.01f, 0, 1}, 0}, {{-1, 0, 1}, 1},    {{-1.01f, 0, 1}, 0}, {{0, 1, 1}, 1},
        {{0, -0.5f, 1}, 1},  {{0, -1, 1}, 0},    {{0, 0, -0.5f}, 0}, {{0, 0, 0}, 1},      {{0.1f, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        vec3_put(VEC, c.p);
        EXPECT_EQ(gcall<entry::view_sensor_contains>(ctx, SENSOR, VEC), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    set(SENSOR, sensor::gain, 0.0f);
    EXPECT_EQ(gcall<entry::view_sensor_beyond_range>(ctx, SENSOR, 0.001f), 1u);
    EXPECT_EQ(gcall<entry::view_sensor_beyond_range>(ctx, SENSOR, 0.0f), 0u);
    set(SENSOR, sensor::gain, 0.5f);
    // The reach is 20 x 0.5 = 10, and the limit itself is not beyond. With gain 0 above, the reach
    // is 0 and only distance 0 passes.
    EXPECT_EQ(gcall<entry::view_sensor_beyond_range>(ctx, SENSOR, 10.0f), 0u);
    EXPECT_EQ(gcall<entry::view_sensor_beyond_range>(ctx, SENSOR, 10.01f), 1u);
    gcall<entry::view_sensor_delete>(ctx, SENSOR + 0);
}

TEST_F(Sensors, OutsideTurnsTheVectorIntoTheSensorsFrame) {
    gcall<entry::view_sensor_ctor_b>(ctx, SENSOR, OWNER);
    set(SENSOR, view_sensor::tan_side, 0.5f);
    set(SENSOR, view_sensor::tan_down, 0.5f);
    set(SENSOR, view_sensor::tan_up, 0.5f);
    // One facing is not of unit length and one points straight along y, so the frame has to be
    // right for those too.
    const Vec3 facings[] = {{1, 0, 0}, {0, 0, -2}, {0.6f, 0, 0.8f}, {0, 1, 0}};
    const Vec3 vectors[] = {{4, 0.5f, 0.2f}, {-3, 0, 0}, {0, 0, -5}, {1, 1, 1}, {0.3f, 2, 0.4f}, {0.6f, 0.1f, 0.8f}};
    u32 inside = 0;
    for (const Vec3 f : facings) {
        vec3_put(SENSOR + sensor::facing, f);
        // The frame the sensor uses is the one basis_from_direction builds around its facing.
        gcall<entry::basis_from_direction>(ctx, SCRATCH, SENSOR + sensor::facing);
        float m[9];
        for (u32 i = 0; i < 9; ++i) m[i] = rdf(SCRATCH + 4 * i);
        for (const Vec3 v : vectors) {
            // Each local coordinate is the dot product of the vector with one of the frame's axes,
            // taken from elements i, i + 3 and i + 6 of the matrix.
            const Vec3 local{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                             m[2] * v.x + m[5] * v.y + m[8] * v.z};
            vec3_put(VEC, local);
            const u32 in = gcall<entry::view_sensor_contains>(ctx, SENSOR, VEC);
            vec3_put(VEC, v);
            // The same vector is given in world axes here and in the sensor's frame to
            // view_sensor_contains above, and the two answers must be exact opposites.
            EXPECT_EQ(gcall<entry::view_sensor_outside>(ctx, SENSOR, VEC), 1u - in) << f.x << f.y << f.z << " / " << v.x << v.y << v.z;
            inside += in;
        }
    }
    // Of the 24 combinations, 3 to 19 must be inside. Otherwise a method that always gives the
    // same answer could pass the loop.
    EXPECT_GT(inside, 2u) << "the cases reach inside the pyramid";
    EXPECT_LT(inside, 20u);
    // Plainly along and against the facing.
    vec3_put(SENSOR + sensor::facing, {0, 0, 1});
    // These two checks do not depend on the frame computed in the test, so an error shared by both
    // sides of the loop would still show here.
    vec3_put(VEC, {0, 0, 3});
    EXPECT_EQ(gcall<entry::view_sensor_outside>(ctx, SENSOR, VEC), 0u);
    vec3_put(VEC, {0, 0, -3});
    EXPECT_EQ(gcall<entry::view_sensor_outside>(ctx, SENSOR, VEC), 1u);
    gcall<entry::view_sensor_dtor>(ctx, SENSOR);
    EXPECT_EQ(rd32(SENSOR), u32{entry::sensor_vtable});
}

// ---- Sensor set -------------------------------------------------------------------------------

void sub_query(CpuContext& ctx, u32) {
    const u32 s = ctx.a0();
    // The sensor is recognised by comparing the receiver with the set's fields, and whatever is
    // neither the view nor the stimulus sensor counts as notify. The log line then looks like
    // "query 1 42": slot, then argument.
    const u32 slot = s == get(SET, sensor_set::view) ? 0 : s == get(SET, sensor_set::stimulus) ? 1 : 2;
    g_log.push_back("query " + std::to_string(slot) + " " + std::to_string(ctx.a1()));
    ctx.v0() = g_answers[slot];
}
// Reads nothing from the stream, so the stream position tells whether this or the real loader ran.
void sub_load(CpuContext& ctx, u32) { g_log.push_back("sub load"); (void)ctx; }

class SensorSets : public Sensors {
protected:
    void SetUp() override {
        Sensors::SetUp();
        // The range globals must be in place before the sensors are created, because the
        // constructors read them.
        entry::view_sensor_range.set(20.0f);
        entry::stimulus_sensor_range.set(10.0f);
        entry::notify_sensor_range.set(4.0f);
        register_double(SUB_FN, sub_query);
        register_double(SUB_FN + 16, sub_load);
        gcall<entry::sensor_set_ctor>(ctx, SET);
        // Constructing the set and creating its three sensors are separate steps, and the tests
        // need both.
        gcall<entry::sensor_set_create_sensors>(ctx, SET);
    }
    // Gives the sensor in `field` a subclass table: the base class's table with some slots changed.
    void subclass(u32 sn, u32 index, std::initializer_list<std::pair<u32, u32>> slots) {
        // The slots are copied from the table the sensor has now, so its own table word may be
        // replaced only after the copy. Offsets in `slots` are in bytes: 24 is slot 6, 12 is slot
        // 3.
        const u32 vt = SUB_VT + 0x40 * index;
        for (u32 i = 0; i < 10; ++i) put_word(vt + 4 * i, rd32(rd32(sn) + 4 * i));
        for (auto [off, fn] : slots) put_word(vt + off, fn);
        set(sn, sensor::vtable, vt);
    }
    // Read from the set on each call, not cached, since releasing a sensor zeroes its field.
    u32 view() { return get(SET, sensor_set::view); }
    u32 stim() { return get(SET, sensor_set::stimulus); }
    u32 notif() { return get(SET, sensor_set::notify); }
};

TEST_F(SensorSets, CreatesItsThreeSensorsAndReleasesThemOnce) {
    EXPECT_EQ(rd32(view()), u32{entry::view_sensor_vtable});
    EXPECT_EQ(rd32(stim()), u32{entry::stimulus_sensor_vtable});
    EXPECT_EQ(rd32(notif()), u32{entry::notify_sensor_vtable});
    for (u32 s : {view(), stim(), notif()}) EXPECT_EQ(get(s, sensor::owner), u32{SET});
    gcall<entry::sensor_set_release_sensors>(ctx, SET);
    // The bitwise or is 0 only if all three fields are, and those zeros are what makes the second
    // release harmless.
    EXPECT_EQ(view() | stim() | notif(), 0u);
    gcall<entry::sensor_set_release_sensors>(ctx, SET);  // nothing left to release
    EXPECT_EQ(view() | stim() | notif(), 0u);
    EXPECT_EQ(gcall<entry::sensor_set_base_dtor>(ctx, SET), u32{SET});
    EXPECT_EQ(rd32(SET), u32{entry::sensor_set_base_vtable});
}

TEST_F(SensorSets, ForwardsToThePresentSensorsInSlotOrder) {
    // Byte offset 24 is the query slot, whose method in the ordinary tables just returns zero.
    subclass(view(), 0, {{24, SUB_FN}});
    subclass(stim(), 1, {{24, SUB_FN}});
    subclass(notif(), 2, {{24, SUB_FN}});
    struct Case {
        u32 a, b, c, result;
    } cases[] = {{0, 0, 0, 0}, {0, 0, 5, 1}, {7, 0, 0, 1}, {1, 1, 1, 1}};
    // The result is 1 for any nonzero answer, not the answer itself: 5 and 7 both give 1. In the
    // {7, 0, 0} case the first sensor has already settled it, yet the other two must still appear
    // in the log.
    for (const Case& c : cases) {
        g_answers[0] = c.a, g_answers[1] = c.b, g_answers[2] = c.c;
        EXPECT_EQ(gcall<entry::sensor_set_any>(ctx, SET, 42u), c.result);
        EXPECT_EQ(g_log, (std::vector<std::string>{"query 0 42", "query 1 42", "query 2 42"})) << "every sensor is asked";
        g_log.clear();
    }
    // Without the stimulus sensor it is skipped.
    gcall_virtual(ctx, SET, sensor_set::RELEASE_STIMULUS, sensor_set::stimulus.at(SET));
    // Slot 1 keeps its old answer of 1, so the log, not the result, shows that the missing sensor
    // is not asked.
    g_answers[0] = 0, g_answers[2] = 3;
    EXPECT_EQ(gcall<entry::sensor_set_any>(ctx, SET, 1u), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"query 0 1", "query 2 1"}));
    // The update reaches the notify sensor with the frame time.
    vec3_put(VEC, {0, 0, 0});
    vec3_put(VEC2, {0, 0, 0});
    // A percept must exist before the update, as its age is what shows the frame time arriving.
    // 0.75 is below the maximum age of 2, so it survives to be read.
    gcall<entry::notify_sensor_notify>(ctx, notif(), 4u, 1u, VEC, VEC2, 0u, 0.0f, 0.0f);
    gcall<entry::sensor_set_update>(ctx, SET, 0.75f);
    EXPECT_EQ(get(table_percepts(notif() + notify_sensor::table).at(0), percept::age), 0.75f);
    gcall<entry::sensor_set_configure>(ctx, SET, 3u);  // the base classes' configure does nothing
    gcall<entry::sensor_set_release_sensors>(ctx, SET);
}

TEST_F(SensorSets, SavesAndLoadsTheRecordsOfThePresentSensors) {
    set(view(), view_sensor::range, 21.0f);
    set(notif(), sensor::range, 5.0f);
    gcall_virtual(ctx, SET, sensor_set::RELEASE_STIMULUS, sensor_set::stimulus.at(SET));
    memstream({});
    gcall<entry::sensor_set_save>(ctx, SET, STREAM);
    // 4 bytes for the set's version plus 8 for each of the two sensors; the absent stimulus sensor
    // leaves no gap or marker.
    ASSERT_EQ(stream_pos(), 20u) << "version, then two records";
    EXPECT_EQ(rd32(STREAM_BUF), 1u);
    EXPECT_EQ(rd32(STREAM_BUF + 4), 0u);
    EXPECT_EQ(rdf(STREAM_BUF + 8), 21.0f);
    EXPECT_EQ(rd32(STREAM_BUF + 12), 0u);
    EXPECT_EQ(rdf(STREAM_BUF + 16), 5.0f);
    struct Case {
        const char* what;
        std::initializer_list<u32> words;
        float view_range, notify_range;
        const char* log;
        u32 read;
    };
    // The range words are 8.0 for the view sensor and 2.0 for the notify sensor. In version 1 the
    // view record ends at byte 12 and the substituted loader reads nothing, so the notify range
    // stays 5. In version 0 the base loader reads its record too, ending at byte 20.
    const Case cases[] = {
        {"version 1 asks the present sensors through their tables", {1, 0, 0x41000000u, 0, 0x40000000u}, 8.0f, 5.0f, "sub load,", 12},
        {"version 0 uses the base loaders whatever the tables hold", {0, 0, 0x41000000u, 0, 0x40000000u}, 8.0f, 2.0f, "", 20},
        {"another version reads only its own word", {2, 0, 0x41000000u, 0, 0x40000000u}, 21.0f, 5.0f, "", 4},
    };
    // The notify sensor's subclass overrides its load.
    subclass(notif(), 2, {{12, SUB_FN + 16}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(view(), view_sensor::range, 21.0f);
        set(notif(), sensor::range, 5.0f);
        memstream(c.words);
        gcall<entry::sensor_set_load>(ctx, SET, STREAM);
        EXPECT_EQ(get(view(), view_sensor::range), c.view_range);
        EXPECT_EQ(get(notif(), sensor::range), c.notify_range);
        std::string log;
        // Each entry is followed by a comma, which is why the expected text ends in one.
        for (const std::string& l : g_log) log += l + ",";
        g_log.clear();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(stream_pos(), c.read);
    }
    set(notif(), sensor::vtable, u32{entry::notify_sensor_vtable});
    gcall<entry::sensor_set_release_sensors>(ctx, SET);
}
}  // namespace
}  // namespace logic_sensors_unit_test
