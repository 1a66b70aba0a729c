// The wall clock: its record of each version, raw form and saved size; the chime series; the
// hour event and the alarm through the frame update over the console's real clock (the outcome
// is derived from the time the clock saw); the hands turned by id, with the angles the image's
// factors give.
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "runtime/system/sysmodules.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/stub_table.h"

namespace gameobjects_saved_wall_clock_unit_test {
namespace {
using namespace saved_test;

constexpr u32 HAND = S + 0x6000, HAND2 = S + 0x6100;  // two hands of a test class
constexpr u32 HAND_ROOT_AT = 0x20;
constexpr u32 HAND_TABLE = S + 0x6400;
constexpr u32 ROT = S + 0x6800, SET_ROT = S + 0x6900;  // the rotation a hand answers, the one it is given
inline u32 g_set_calls = 0;
// The console's local time as the system reports it to the game: hour, minute, second.
inline u16 g_hms[3] = {10, 0, 0};

u32 bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

class WallClockTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        events_put(40);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        // The image's constants.
        entry::wall_clock_poll_period.set(0.5f);
        entry::wall_clock_hour_factor.set(0.5235988f);
        entry::wall_clock_minute_factor.set(0.10471976f);
        entry::game_delta.set(0.25f);
        g_set_calls = 0;
        clock_install();
        put_word(HAND_TABLE - 12, HAND_ROOT_AT);
        put_word(HAND_TABLE + 0x18, FN + 0x18);
        register_double(FN + 0x18, [](CpuContext& c, u32) { c.v0() = ROT; });
        put_word(HAND_TABLE + 0x30, FN + 0x30);
        register_double(FN + 0x30, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 9; ++i) wr32(SET_ROT + 4 * i, rd32(c.a1() + 4 * i));
            ++g_set_calls;
        });
        identity_rotation();
    }
    void TearDown() override {
        hle_register_name("sceRtcGetCurrentClockLocalTime", sceRtcGetCurrentClockLocalTime);  // the system's own again
        hle_resolve_stubs();
        SavedFixture::TearDown();
    }
    // The system's local-time call imported, answering g_hms on a fixed day; the game's own
    // clock read (and the date-time record it fills) run as in a real run.
    static void clock_install() {
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        if (hle_stub_index_by_nid(psp_nid("sceRtcGetCurrentClockLocalTime")) < 0) add_stub(rows, "sceRtc", "sceRtcGetCurrentClockLocalTime");
        install_stubs(rows);
        hle_register_name("sceRtcGetCurrentClockLocalTime", [](CpuContext& c) {
            const u16 f[6] = {2026, 12, 29, g_hms[0], g_hms[1], g_hms[2]};
            for (u32 i = 0; i < 6; ++i) wr16(c.a0() + 2 * i, f[i]);
            wr32(c.a0() + 12, 0);
            c.v0() = 0;
        });
        hle_resolve_stubs();
    }
    static void time_put(u16 h, u16 m, u16 s) { g_hms[0] = h, g_hms[1] = m, g_hms[2] = s; }
    static void identity_rotation() {
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    void hand_put(u32 at, u32 id) {
        guest_fill(at, 0, 0x60);
        put_word(at, HAND_TABLE);
        set(at + HAND_ROOT_AT, oroot::id, id);
        id_table_insert(ctx, entry::object_list, at, Flavour::shared);
    }
    // The clock's record after the trigger's part: version, then `words`, then the six slots.
    void record(u32 version, std::vector<u32> words, bool slots = true) {
        raw_words({});
        stream_over(0x400);
        // The trigger's part as its own writer lays it out, from a scratch trigger.
        gcall<entry::saved_slots_ctor>(ctx, OBJ2, 150009u);
        gcall<entry::saved_slots_write_raw>(ctx, OBJ2, CURSOR);
        gcall<entry::saved_slots_dtor>(ctx, OBJ2);
        cursor_put32(CURSOR, version);
        for (const u32 w : words) cursor_put32(CURSOR, w);
        for (u32 i = 0; slots && i < 6; ++i) cursor_put(CURSOR, 40 + (i % 2), 2);
        record_end_ = rd32(CURSOR);
        put_word(CURSOR, RAW);
    }
    void make(u32 version, std::vector<u32> words, bool slots = true) {
        record(version, std::move(words), slots);
        guest_fill(OBJ, 0, wclock::size);
        gcall<entry::placed_object_create_12>(ctx, OBJ, 150000u, CURSOR);
    }
    static std::vector<u32> v1(u32 flags, u32 chime, float interval, u32 ah, u32 am, u32 as, u32 hour_hand, u32 minute_hand) {
        return {flags, chime, bits(interval), bits(9.0f), ah, am, as, hour_hand, minute_hand};
    }
    static std::vector<u32> fired() {
        std::vector<u32> ids;
        const auto q = queued_events();
        for (u32 i = 0; i < q.size(); i += 2) ids.push_back(q[i]);
        return ids;
    }
    static u8 seen(u32 i) { return rd8(OBJ + wclock::seen + i); }
    u32 record_end_ = 0;
};

TEST_F(WallClockTest, RecordsOfEachVersion) {
    struct Case {
        u32 version;
        std::vector<u32> words;
        bool slots;
        u32 hour_hand, minute_hand;
        u16 slot0;
    };
    const Case cases[] = {
        {1, v1(0x1F, 0x1, 2.0f, 7, 8, 9, 5000, 5001), true, 5000, 5001, 40},
        {0, {0x1F, 0x1, bits(2.0f), bits(9.0f), 7, 8, 9}, true, 999, 999, 40},
        {2, {}, false, 999, 999, 0xFFFF},  // no clock fields: the slots stay empty
        {0xFFFFFFFFu, {}, false, 999, 999, 0xFFFF},
    };
    for (const Case& c : cases) {
        make(c.version, c.words, c.slots);
        EXPECT_EQ(rd32(CURSOR), record_end_) << c.version;
        EXPECT_EQ(rd16(OBJ + 8), wclock::TYPE_ID);
        EXPECT_EQ(get(OBJ, oroot::vtable), entry::wall_clock_vtable);
        EXPECT_EQ(get(OBJ, wclock::hour_hand), c.hour_hand) << c.version;
        EXPECT_EQ(get(OBJ, wclock::minute_hand), c.minute_hand) << c.version;
        EXPECT_EQ(rd16(OBJ + wclock::slots), c.slot0) << c.version;
        EXPECT_EQ(rd16(OBJ + wclock::slots + 10), c.slot0 == 40 ? 41u : 0xFFFFu) << c.version;
        if (c.slot0 == 40) {
            EXPECT_EQ(get(OBJ, wclock::events), 0x1Fu);
            EXPECT_EQ(get(OBJ, wclock::chime_enable), 1u);
            EXPECT_EQ(get(OBJ, wclock::chime_interval), 2.0f);
            EXPECT_EQ(get(OBJ, wclock::spare), 9.0f);
            EXPECT_EQ(get(OBJ, wclock::alarm_second), 9u);
        }
        // The time at construction is kept.
        EXPECT_EQ(stream_test::bytes_at(OBJ + wclock::seen, 8), stream_test::bytes_at(entry::clock_date_time, 8));
        gcall<entry::saved_slots_dtor>(ctx, OBJ);
    }
}

TEST_F(WallClockTest, RawFormIsTheSavedSizeAndReadsBack) {
    make(1, v1(0x1B, 0x1, 2.0f, 7, 8, 9, 5000, 5001));
    const u32 size = gcall<entry::wall_clock_saved_size>(ctx, OBJ);
    EXPECT_EQ(size, gcall<entry::saved_slots_saved_size>(ctx, OBJ) + 52);
    const u32 out = RAW + 0x200;
    put_word(CURSOR, out);
    gcall<entry::wall_clock_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(rd32(CURSOR) - out, size);
    EXPECT_EQ(stream_test::bytes_at(out, size), stream_test::bytes_at(RAW, size));  // the record it came from
    gcall<entry::saved_slots_dtor>(ctx, OBJ);
}

TEST_F(WallClockTest, ChimesStrikeOneIntervalApart) {
    make(1, v1(0x8, 0x1, 1.0f, 0, 0, 0, 999, 999));
    for (const u32 strikes : {1u, 3u, 12u}) {
        set(OBJ, wclock::chime_state, wclock::CHIME_FIRST);
        set(OBJ, wclock::chimes_left, static_cast<u8>(strikes));
        set(OBJ, wclock::chime_timer, 1.0f);
        const size_t before = fired().size();
        u32 frames = 0;
        std::vector<u32> at;  // the frames a chime struck at
        while (get(OBJ, wclock::chime_state) != wclock::CHIME_IDLE && frames < 100) {
            const size_t n = fired().size();
            gcall<entry::wall_clock_chime_update>(ctx, OBJ);
            ++frames;
            if (fired().size() != n) at.push_back(frames);
        }
        std::vector<u32> expect;
        for (u32 i = 1; i <= strikes; ++i) expect.push_back(4 * i);  // 0.25 per frame, 1.0 apart
        EXPECT_EQ(at, expect) << strikes;
        EXPECT_EQ(fired().size() - before, strikes);
        EXPECT_EQ(fired().back(), 40u);  // slot 4's event
    }
    gcall<entry::saved_slots_dtor>(ctx, OBJ);
}

TEST_F(WallClockTest, PollsFireQuarterHourAndAlarmEvents) {
    make(1, v1(0, 0, 1.0f, 7, 8, 9, 999, 999));
    // Slots 0, 2 and 4 hold event 40, slots 1, 3 and 5 event 41.
    struct Case {
        u32 flags;
        u8 chime;
        u8 kept[3];
        u16 now[3];
        std::vector<u32> fired;
        u32 chimes;  // strikes pending after the poll; 0: none started
    };
    const Case cases[] = {
        {0x01, 0, {10, 14, 59}, {10, 15, 0}, {40}, 0},   // a quarter past
        {0x01, 0, {10, 14, 59}, {10, 16, 0}, {}, 0},     // jumped over it
        {0x02, 0, {10, 14, 59}, {10, 15, 0}, {}, 0},     // not its bit
        {0x02, 0, {10, 29, 0}, {10, 30, 0}, {41}, 0},    // half past
        {0x04, 0, {10, 44, 0}, {10, 45, 0}, {40}, 0},    // a quarter to
        {0x08, 1, {10, 59, 59}, {11, 0, 0}, {41}, 11},   // the hour, with chimes
        {0x08, 0, {10, 59, 59}, {11, 0, 0}, {41}, 0},    // chimes off: the hour event only
        {0x08, 1, {23, 59, 59}, {0, 0, 0}, {41}, 12},    // midnight strikes twelve
        {0x08, 1, {11, 59, 59}, {12, 0, 0}, {41}, 12},
        {0x08, 1, {12, 59, 59}, {13, 0, 0}, {41}, 1},
        {0x07, 1, {12, 59, 59}, {13, 0, 0}, {}, 0},      // the hour without its bit
        {0x10, 0, {7, 8, 8}, {7, 8, 9}, {41}, 0},        // the alarm time reached
        {0x10, 0, {7, 8, 9}, {7, 8, 9}, {}, 0},          // already there: not again
        {0x10, 0, {7, 8, 8}, {7, 8, 10}, {}, 0},         // passed over between polls
    };
    for (const Case& c : cases) {
        set(OBJ, wclock::events, c.flags);
        set(OBJ, wclock::chime_enable, c.chime);
        set(OBJ, wclock::chime_state, wclock::CHIME_IDLE);
        for (u32 i = 0; i < 3; ++i) wr8(OBJ + wclock::seen + wclock::HOUR + i, c.kept[i]);
        time_put(c.now[0], c.now[1], c.now[2]);
        set(OBJ, wclock::countdown, 0.1f);  // this frame runs it out
        const size_t before = fired().size();
        gcall<entry::wall_clock_update>(ctx, OBJ);
        const std::vector<u32> all = fired();
        EXPECT_EQ(std::vector<u32>(all.begin() + static_cast<long>(before), all.end()), c.fired) << c.flags << " " << c.now[0] << ":" << c.now[1];
        EXPECT_EQ(get(OBJ, wclock::countdown), 0.35f);  // the overshoot carried into the period
        EXPECT_EQ(get(OBJ, wclock::chime_state), c.chimes != 0 ? wclock::CHIME_FIRST : wclock::CHIME_IDLE) << c.now[0];
        if (c.chimes != 0) {
            EXPECT_EQ(get(OBJ, wclock::chimes_left), c.chimes) << c.now[0];
            EXPECT_EQ(get(OBJ, wclock::chime_timer), 0.75f);  // the interval, less this frame's step
        }
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(seen(wclock::HOUR + i), c.now[i]);  // kept for the next poll
    }
    // Within the period nothing is looked at; an object on its way out does nothing at all.
    set(OBJ, wclock::events, 0x1Fu);
    wr8(OBJ + wclock::seen + wclock::HOUR, 3);
    set(OBJ, wclock::countdown, 0.3f);
    const size_t n = fired().size();
    gcall<entry::wall_clock_update>(ctx, OBJ);
    EXPECT_EQ(fired().size(), n);
    EXPECT_EQ(seen(wclock::HOUR), 3u);
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) | oroot::REMOVING);
    set(OBJ, wclock::countdown, 0.0f);
    gcall<entry::wall_clock_update>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, wclock::countdown), 0.0f);
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::saved_slots_dtor>(ctx, OBJ);
}

TEST_F(WallClockTest, HandsTurnToTheTimeKeepingPitchAndYaw) {
    hand_put(HAND, 5000);
    hand_put(HAND2, 5001);
    time_put(4, 20, 0);
    make(1, v1(0, 0, 1.0f, 0, 0, 0, 5000, 5001));
    EXPECT_EQ(g_set_calls, 2u);  // both hands show the time at once
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(SET_ROT + 4 * i), (std::vector<float>{-0.50000006f, -0.8660254f, 0, 0.8660254f, -0.50000006f, 0, 0, 0, 1.0f})[i], 2e-6f);
    // A poll that sees a new hour and minute turns both again.
    time_put(5, 21, 0);
    set(OBJ, wclock::countdown, 0.0f);
    gcall<entry::wall_clock_update>(ctx, OBJ);
    EXPECT_EQ(g_set_calls, 4u);
    struct Case {
        const char* name;
        bool minute;
        u32 value;
        bool straight_up;
        std::vector<float> expect;  // f32 values from python3 struct
    };
    const Case cases[] = {
        {"hour 3", false, 3, false, {-4.371139e-08f, -1.0f, 0, 1.0f, -4.371139e-08f, 0, 0, 0, 1.0f}},
        {"hour 13", false, 13, false, {0.8660254f, -0.5f, 0, 0.5f, 0.8660254f, 0, 0, 0, 1.0f}},
        {"minute 20", true, 20, false, {-0.50000006f, -0.8660254f, 0, 0.8660254f, -0.50000006f, 0, 0, 0, 1.0f}},
        {"hour 13, hand straight up", false, 13, true, {0.8660254f, -0.5f, 0, 0, 0, 1.0f, -0.5f, -0.8660254f, 0}},
    };
    for (const Case& c : cases) {
        identity_rotation();
        if (c.straight_up) {
            for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, 0.0f);
            wrf(ROT + 20, 1.0f);
        }
        g_set_calls = 0;
        gcall<entry::objmgr_idset_erase>(ctx, c.minute ? HAND2 + HAND_ROOT_AT : HAND + HAND_ROOT_AT);
        if (c.minute) gcall<entry::wall_clock_set_minute_hand>(ctx, OBJ, c.value);
        else gcall<entry::wall_clock_set_hour_hand>(ctx, OBJ, c.value);
        ASSERT_EQ(g_set_calls, 1u) << c.name;
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(SET_ROT + 4 * i), c.expect[i], 2e-6f) << c.name << " " << i;
    }
    // No hand, an id nobody has, and a hand on its way out are left alone.
    set(HAND + HAND_ROOT_AT, oroot::flags, get(HAND + HAND_ROOT_AT, oroot::flags) | oroot::REMOVING);
    g_set_calls = 0;
    gcall<entry::wall_clock_set_hour_hand>(ctx, OBJ, 4u);
    set(OBJ, wclock::minute_hand, 5009u);
    gcall<entry::wall_clock_set_minute_hand>(ctx, OBJ, 4u);
    set(OBJ, wclock::minute_hand, 999u);
    gcall<entry::wall_clock_set_minute_hand>(ctx, OBJ, 4u);
    EXPECT_EQ(g_set_calls, 0u);
    gcall<entry::saved_slots_dtor>(ctx, OBJ);
}

}  // namespace
}  // namespace gameobjects_saved_wall_clock_unit_test
