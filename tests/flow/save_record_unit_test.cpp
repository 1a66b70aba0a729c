// The save record's byte stream: the exact written layout, a full write/read round trip through
// the save buffer, the older layouts the reader still takes, and save data that lies.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include "tests/flow/save_fixture.h"

namespace flow_save_record_unit_test {
namespace {

using namespace save_test;

namespace {
constexpr u32 FIXED_PART = 3576;
constexpr u32 RECORD_AREA = 0x6000;
constexpr u32 OTHER_BUF = 0x09700000u;  // a second save buffer's worth of room (clear of the scene nodes)

u32 data_of(u32 rec) { return rd32(rec + save_rec::buffer + 8); }

class SaveRecordTest : public SaveFixture {
protected:
    void construct(u32 rec) { gcall<entry::save_record_construct>(ctx, rec); }

    // Writes `rec` the way the save routines do: a stream over the buffer with 16 bytes reserved.
    void write(u32 rec, u32 data) {
        open(data, save_buffer::total_size);
        gcall_virtual(ctx, STREAM, stream_slot::skip, 16u);
        gcall<entry::save_write_all>(ctx, rec, STREAM);
    }
    // Reads `rec` from a stream over a record area (the bytes from data + 16 on).
    void read(u32 rec, u32 area, u32 n = RECORD_AREA) {
        open(area, n);
        gcall<entry::save_read_all>(ctx, rec, STREAM);
    }

    // Every saved field of `r` set to a value of its own (flags 0/1, bytes read as bools 0/1).
    void fill(u32 r) {
        for (u32 i = 0; i < 20; ++i) wr16(r + 8 + 2 * i, 'A' + i);
        wr16(r + 48, 0);
        wr32(r + 52, 2);
        wr8(r + 56, 0);
        wr8(r + 60, 77);
        wr8(r + 61, 1);
        wr8(r + 62, 0);
        wr8(r + 63, 0);
        wr32(r + 64, 0x11111111u);
        wr32(r + 68, 0x22222222u);
        const u32 c = r + 72;
        wrf(c + 4, 3.5f);
        for (u32 i = 8; i < 16; ++i) wr8(c + i, (u8)(i * 3));
        wr32(c + 16, 0x33u);
        wr32(c + 20, 0x44u);
        wr8(c + 24, 0);
        for (u32 i = 0; i < 18; ++i) wr32(r + 116 + 4 * i, 3 * i + 1);
        for (u32 i = 0; i < 27; ++i) {
            wr32(r + 188 + 12 * i, 0x1000 + i);
            wr32(r + 192 + 12 * i, i);
            wr32(r + 196 + 12 * i, i - 5);
        }
        for (u32 i = 0; i < 4; ++i) wrf(r + 100 + 4 * i, 10.0f + (float)i);
        for (u32 i = 0; i < 3; ++i) wrf(r + 512 + 4 * i, 20.0f + (float)i);
        for (u32 off = 524; off <= 552; off += 4) wr32(r + off, off * 7);
        const u32 p = r + 2912;
        for (u32 i = 0; i < 134; ++i) wr8(p + i, (u8)((i * 7 + i / 5) % 3 == 0));
        for (u32 i = 0; i < 4; ++i) {
            const u32 slot = p + 136 + 12 * i;
            wr32(slot, 0x500 + i);
            wr32(slot + 4, 0x600 + i);
            wr8(slot + 8, (u8)(i + 1));
            wr8(slot + 9, (u8)(i + 9));
        }
        wr32(p + 184, 0xCAFEu);
        for (u32 t = 0; t < 4; ++t) wr32(r + 2896 + 4 * t, t + 1);
        for (u32 e = 0; e < 45; ++e) {
            const u32 s = r + 556 + 52 * e + 4;
            wr32(s, e);
            for (u32 n = 0; n < 10; ++n) wr32(s + 4 + 4 * n, n == 5 ? 0u : 0x100 * e + n);
            wr32(s + 44, 1000 + e);
        }
        wr8(r + 3117, 0x15);
        for (u32 i = 0; i < 3; ++i) wr32(r + 3100 + 4 * i, 5 + i);
        wr32(r + 3112, 8);
        wr8(r + 3116, 0);
        for (u32 i = 0; i < 30; ++i) wr16(r + 3118 + 2 * i, 'a' + i);
        for (u32 i = 0; i < 50; ++i) wr16(r + 3180 + 2 * i, 0x400 + i);
        for (u32 i = 0; i < 30; ++i) wr16(r + 3282 + 2 * i, 0x500 + i);
        for (u32 q : {r + 3344, r + 3472}) {
            wr8(q, q == r + 3344 ? 1 : 0);  // a set flag with an empty blob would not come back
            for (u32 off : {4u, 8u, 12u, 16u, 24u, 28u, 32u, 36u, 40u}) wr32(q + off, q + off);
            wr8(q + 20, 1);
            for (u32 off : {44u, 46u}) wr8(q + off, 1);
            for (u32 off : {96u, 100u, 104u, 108u}) wr32(q + off, 0x700 + off);
        }
        // A five-byte blob on the first queue record.
        const u32 blob = rd32(r + 3344 + 120);
        const u32 dst = gcall_virtual(ctx, blob, 0x30_vb, 5u);
        for (u32 i = 0; i < 5; ++i) wr8(dst + i, (u8)(0xB0 + i));
        wr8(r + 3600, 1);
        wr32(r + 3604, 0x99u);
    }
};

TEST_F(SaveRecordTest, ResetRecordWritesTheFixedLayout) {
    construct(REC);
    const u32 data = data_of(REC);
    write(REC, data);
    EXPECT_EQ(position(), 0x6010u);
    const u32 base = data + 16;
    EXPECT_EQ(guest_bytes(base, 8), (std::vector<u8>{0x0C, 0, 0, 0, 0x15, 0, 0, 0}));
    struct Word {
        u32 offset, value;
    };
    // Section versions and counts at their places, and a few defaults (at 819 the default option
    // set's total: 0, since no option value has a definition here).
    for (const Word& w : {Word{8, NAME_UNIT}, Word{50, 0}, Word{54, 1}, Word{59, 1}, Word{75, 2}, Word{79, 18}, Word{155, 27},
                          Word{159, 0}, Word{167, 0}, Word{171, 0xFFFFFFFFu}, Word{591, 0}, Word{611, 3}, Word{639, 1},
                          Word{659, 1}, Word{684, 0}, Word{688, 4}, Word{692, 3}, Word{696, 3}, Word{700, 3}, Word{704, 15},
                          Word{708, 32}, Word{731, 0}, Word{795, 9}, Word{807, 9}, Word{811, 0}, Word{815, 0}, Word{819, 0},
                          Word{823, 0}, Word{827, OPTION_BASE}, Word{843, OPTION_BASE + 4}, Word{847, OPTION_BASE + 6},
                          Word{3147, OPTION_BASE + 9}, Word{3152, 0}, Word{3169, 0}, Word{3173, 31}, Word{3239, 51},
                          Word{3345, 31}, Word{3411, 7}, Word{3416, 0}, Word{3420, 2}, Word{3424, 2}, Word{3485, 0},
                          Word{3489, 7}, Word{3567, 3}, Word{3572, 0}})
        EXPECT_EQ(rd32(base + w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(rdf(base + 595), FLOAT4);
    EXPECT_EQ(rdf(base + 663), RATE);
    EXPECT_EQ(rd8(base + 3151), 0);  // content flags
    EXPECT_EQ(rd8(base + 3168), 1);  // save enabled
    EXPECT_EQ(rd8(base + 3571), 0);  // buffer flag
    // Zeros from the end of the fixed part to the end of the record area; the header untouched.
    const auto pad = guest_bytes(base + FIXED_PART, RECORD_AREA - FIXED_PART);
    EXPECT_EQ(std::count(pad.begin(), pad.end(), 0), (long)pad.size());
    EXPECT_EQ(guest_bytes(data, 16), std::vector<u8>(16, 0));
}

// Flags pack least significant bit first, [a][b][c] walked in address order.
TEST_F(SaveRecordTest, FlagArraysPackOneBitPerFlag) {
    construct(REC);
    const u32 p = REC + 2912;
    for (u32 i : {1u, 35u, 36u + 8u, 72u + 14u, 87u + 0u, 102u + 9u, 102u + 20u}) wr8(p + i, 1);
    write(REC, data_of(REC));
    EXPECT_EQ(guest_bytes(data_of(REC) + 16 + 712, 19),
              (std::vector<u8>{0x02, 0, 0, 0, 0x08, 0, 0x01, 0, 0, 0, 0, 0x40, 0x01, 0, 0, 0x02, 0, 0, 0}));
}

// A text whose count is not the expected one is skipped unit by unit; the next one still reads.
TEST_F(SaveRecordTest, TextsOfAnotherLengthAreSkipped) {
    constexpr u32 T = 0x09200000u;
    for (u32 i = 0; i < 113; ++i) wr16(T + 2 * i, 0xEEEE);
    Bytes b;
    b.u32_(0).u32_(2).u16_('q').u16_('r').u32_(51);
    for (u32 i = 0; i < 51; ++i) b.u16_(i < 50 ? 'k' : 0);
    b.u32_(31);
    for (u32 i = 0; i < 31; ++i) b.u16_('z');
    open_bytes(OTHER_BUF, b);
    gcall<entry::save_texts_read>(ctx, T, STREAM);
    EXPECT_EQ(rd16(T), 0xEEEE);
    EXPECT_EQ(rd16(T + 62), 'k');
    EXPECT_EQ(rd16(T + 164), 'z');
    EXPECT_EQ(rd16(T + 164 + 60), 0);  // kept terminated
    EXPECT_EQ(position(), b.b.size());
}

TEST_F(SaveRecordTest, RecordSurvivesWriteAndReadThroughTheBuffer) {
    construct(REC);
    fill(REC);
    const u32 data = data_of(REC);
    write(REC, data);
    const u32 area = gcall<entry::save_buffer_record_area>(ctx, REC + save_rec::buffer);
    ASSERT_EQ(area, data + 16);

    construct(REC2);
    for (u32 i = 117; i < 134; ++i) wr8(REC2 + 2912 + i, 1);  // flags 15..31 of array E are not in the data
    awards_seed();
    read(REC2, area);
    EXPECT_TRUE(awards_rebuilt());
    EXPECT_EQ(progress_picks(), 1u);

    // Field for field: the second record writes the very same bytes.
    write(REC2, OTHER_BUF);
    EXPECT_EQ(guest_bytes(OTHER_BUF + 16, RECORD_AREA), guest_bytes(area, RECORD_AREA));
    // Flags land where they were taken from; those beyond the packed ones keep memory's values.
    EXPECT_EQ(guest_bytes(REC2 + 2912, 117), guest_bytes(REC + 2912, 117));
    EXPECT_EQ(guest_bytes(REC2 + 2912 + 117, 17), std::vector<u8>(17, 1));
    EXPECT_EQ(guest_bytes(REC2 + 8, 42), guest_bytes(REC + 8, 42));
    const u32 blob = rd32(REC2 + 3344 + 120);
    EXPECT_EQ(get(blob, memwriter::bytes_written), 5u);
    EXPECT_EQ(guest_bytes(get(blob, memwriter::base), 5), (std::vector<u8>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4}));
    EXPECT_EQ(get(REC2, save_rec::version), 12);
}

// Older layouts: the current data minus what those versions did not have.
TEST_F(SaveRecordTest, OlderLayoutsLeaveTheLaterFieldsAlone) {
    construct(REC);
    fill(REC);
    write(REC, data_of(REC));
    const auto current = guest_bytes(data_of(REC) + 16, FIXED_PART + 5);
    struct Case {
        u32 version;
        std::vector<std::pair<u32, u32>> cut;  // [from, to) ranges of the current layout left out
        bool reads_d, reads_3104, reads_3116;
    };
    const u32 table_d = 811 + 34 * 52;
    for (const Case& c : {Case{10, {{807, 811}, {table_d, table_d + 572}, {3168, 3169}}, false, true, false},
                          Case{11, {{3168, 3169}}, true, true, false},
                          Case{9, {{807, 811}, {table_d, table_d + 572}, {3156, 3164}, {3168, 3169}}, false, false, false}}) {
        std::vector<u8> bytes;
        for (u32 i = 0; i < current.size(); ++i) {
            bool out = false;
            for (auto [from, to] : c.cut) out |= i >= from && i < to;
            if (!out) bytes.push_back(current[i]);
        }
        bytes[0] = (u8)c.version;
        construct(REC2);
        wr32(REC2 + 2908, 0xD0D0u);
        wr32(REC2 + 2324 + 8, 0xD1D1u);
        wr32(REC2 + 3104, 0xE0E0u);
        put_bytes(OTHER_BUF, bytes.data(), (u32)bytes.size());
        read(REC2, OTHER_BUF, (u32)bytes.size());
        EXPECT_EQ(rd32(REC2 + 2908), c.reads_d ? 4u : 0xD0D0u) << c.version;
        EXPECT_EQ(rd32(REC2 + 2324 + 8), c.reads_d ? rd32(REC + 2324 + 8) : 0xD1D1u) << c.version;
        EXPECT_EQ(rd32(REC2 + 3104), c.reads_3104 ? 6u : 0xE0E0u) << c.version;
        EXPECT_EQ(rd8(REC2 + 3116), 1) << c.version;  // the reset's value, not the saved 0
        // What follows the left-out parts still lines up.
        EXPECT_EQ(guest_bytes(REC2 + 3118, 226), guest_bytes(REC + 3118, 226)) << c.version;
        EXPECT_EQ(rd32(REC2 + 3604), 0x99u) << c.version;
    }
}

TEST_F(SaveRecordTest, VersionSixStopsAfterTheSessionSettings) {
    construct(REC2);
    const auto before = guest_bytes(REC2, save_rec::size);
    Bytes b;
    b.u32_(6).u32_(21);
    for (u32 i = 0; i < 21; ++i) b.u16_(i < 20 ? 'x' : 0);
    b.u32_(0).u32_(2).u8_(0);                                   // +52, +56
    b.u32_(0).u8_(9).u8_(1).u8_(0).u8_(0);                      // +60..+63; version 0: no +64/+68
    b.u32_(0).f32_(4.5f);                                       // controls, version 0
    for (u32 i = 0; i < 8; ++i) b.u8_(i);
    b.u32_(0x66).u32_(0x67);
    b.u32_(0).u32_(18);                                         // statistics, version 0: counters only
    for (u32 i = 0; i < 18; ++i) b.u32_(i + 100);
    b.u32_(0).f32_(1).f32_(2).f32_(3).f32_(4);                  // four floats
    b.u32_(1).f32_(5).f32_(6).f32_(7).u32_(8).u32_(9).u32_(10); // session, version 1
    b.u32_(11).u32_(12).u32_(13);
    b.u32_(0xEEEEEEEEu);                                        // more bytes that must not be read
    wr32(REC2 + 536, 0x5360u);
    open_bytes(OTHER_BUF, b);
    awards_seed();
    gcall<entry::save_read_all>(ctx, REC2, STREAM);

    EXPECT_EQ(rd16(REC2 + 8), 'x');
    EXPECT_EQ(rd32(REC2 + 52), 2u);
    EXPECT_EQ(rd8(REC2 + 60), 9);
    EXPECT_EQ(rdf(REC2 + 72 + 4), 4.5f);
    EXPECT_EQ(rd32(REC2 + 72 + 20), 0x67u);
    EXPECT_EQ(rd8(REC2 + 72 + 24), 1);  // not in a version-0 controls section
    EXPECT_EQ(rd32(REC2 + 116 + 4 * 17), 117u);
    EXPECT_EQ(rdf(REC2 + 112), 4.0f);
    EXPECT_EQ(rd32(REC2 + 532), 10u);
    EXPECT_EQ(rd32(REC2 + 536), 0x5360u);  // not in a version-1 session section
    EXPECT_EQ(rd32(REC2 + 540), 11u);
    EXPECT_EQ(rd32(REC2 + 552), 50u);      // nor is this
    EXPECT_EQ(position(), b.b.size() - 4);
    EXPECT_EQ(guest_bytes(REC2 + 556, save_rec::size - 556), std::vector<u8>(before.begin() + 556, before.end()));
    EXPECT_FALSE(awards_rebuilt());
}

TEST_F(SaveRecordTest, NewerLayoutIsRefusedButTheAwardsAreRebuilt) {
    construct(REC2);
    // An unlock progress tree of one node with a pending-removal array.
    const u32 NODE = gcall<entry::cxx_operator_new>(ctx, 24u), PENDING = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    put_words(NODE, {1, 0, 0, 0, 0, 0});
    put_words(entry::unlock_progress_tree, {NODE, 1, 0, 0, PENDING, 1, 0, 0, 0});
    const auto before = guest_bytes(REC2, save_rec::size);
    log_capture_start();
    open_bytes(OTHER_BUF, Bytes{}.u32_(13).u32_(21));
    awards_seed();
    gcall<entry::save_read_all>(ctx, REC2, STREAM);
    EXPECT_EQ(guest_bytes(REC2, save_rec::size), before);
    EXPECT_EQ(position(), 4u);
    EXPECT_TRUE(log_contains("newer than this game reads"));
    EXPECT_TRUE(awards_rebuilt());
    EXPECT_EQ(progress_picks(), 1u);
    EXPECT_EQ(rd32(entry::unlock_progress_tree), 0u);
    EXPECT_EQ(rd32(entry::unlock_progress_tree + 4), 0u);
    EXPECT_EQ(rd32(entry::unlock_progress_tree + 16), 0u);
    EXPECT_EQ(rd32(entry::unlock_progress_tree + 20), 0u);
    EXPECT_FALSE(live(NODE));
    EXPECT_FALSE(live(PENDING));
    EXPECT_TRUE(heap_fast_lists_distinct());
}

// Every label of the record reader, entered through the dispatch table with a record in a0 and a
// stream in a1. The entry reads (a layout too new here, so it only rebuilds the derived state);
// nothing says what the registers hold at the inner labels, so those stop with the fatal error
// naming the region and the label before a byte is read or the record is touched.
TEST_F(SaveRecordTest, ReaderLabelsReadOrStop) {
    using L = save_read_all_label;
    construct(REC2);
    const auto before = guest_bytes(REC2, save_rec::size);
    for (const L at : {L::at_089ED3E0, L::at_089ED424, L::at_089ED440, L::at_089ED44C, L::at_089ED460, L::at_089ED46C,
                       L::at_089ED540, L::at_089ED568, L::at_089ED5A8, L::at_089ED608, L::at_089ED724, L::at_089ED740}) {
        char fatal[64];
        std::snprintf(fatal, sizeof fatal, "region %08X entered at unknown label %08X", (u32)entry::save_read_all, (u32)at);
        SCOPED_TRACE(fatal);
        awards_seed();
        open_bytes(OTHER_BUF, Bytes{}.u32_(13).u32_(21));
        if (at == L::at_089ED3E0) {
            call_at((u32)at, {REC2, STREAM});
            EXPECT_EQ(position(), 4u);
            EXPECT_TRUE(awards_rebuilt());
        } else {
            try {
                call_at((u32)at, {REC2, STREAM});
                ADD_FAILURE() << "the label returned";
            } catch (const FatalError& e) {
                EXPECT_EQ(std::string(e.what()), fatal);
            }
            EXPECT_EQ(position(), 0u);
            EXPECT_FALSE(awards_rebuilt());
        }
        EXPECT_EQ(guest_bytes(REC2, save_rec::size), before);
    }
}

// Section versions that leave fields out; each section is read alone from hand-made bytes.
TEST_F(SaveRecordTest, SectionVersionsDecideWhatIsRead) {
    constexpr u32 F = 0x09200000u;
    struct Case {
        const char* what;
        const GuestEntry* reader;
        Bytes bytes;
        u32 field;       // a word that must keep its value
        bool field_u8;
        u32 read_field;  // and one that is read (0: none)
    };
    const Case cases[] = {
        {"controls v0", &entry::control_options_read, Bytes{}.u32_(0).f32_(1).u32_(0).u32_(0).u32_(7).u32_(8).u8_(5), 24, true, 16},
        {"bytes60 v0", &entry::save_bytes60_read, Bytes{}.u32_(0).u8_(1).u8_(1).u8_(1).u8_(1).u32_(5).u32_(6), 4, false, 0},
        {"session v1", &entry::save_session512_read,
         Bytes{}.u32_(1).u32_(1).u32_(2).u32_(3).u32_(4).u32_(5).u32_(6).u32_(7).u32_(8).u32_(9).u32_(10), 24, false, 36},
        {"session v0 end", &entry::save_session512_read,
         Bytes{}.u32_(0).u32_(1).u32_(2).u32_(3).u32_(4).u32_(5).u32_(6).u32_(7).u32_(8).u32_(9).u32_(10).u32_(11), 40, false, 24},
        {"stat entry v1", &entry::stat_entry_read, Bytes{}.u32_(1).u32_(5).u32_(6).u32_(7), 0, false, 0},
    };
    for (const Case& c : cases) {
        for (u32 off = 0; off < 64; off += 4) wr32(F + off, 0xABABABABu);
        open_bytes(OTHER_BUF, c.bytes);
        gcall_addr(ctx, c.reader->addr, F, STREAM);
        const u32 kept = c.field_u8 ? rd8(F + c.field) : rd32(F + c.field);
        EXPECT_EQ(kept, c.field_u8 ? 0xABu : 0xABABABABu) << c.what;
        if (c.read_field != 0) {
            EXPECT_NE(rd32(F + c.read_field), 0xABABABABu) << c.what;
        }
    }
    // The save buffer's section below version 3 clears its flag and word.
    put_words(F, {0x01u, 0x1234u, 0});
    open_bytes(OTHER_BUF, Bytes{}.u32_(2).u8_(1).u32_(0x55));
    gcall<entry::save_buffer_read>(ctx, F, STREAM);
    EXPECT_EQ(rd8(F), 0);
    EXPECT_EQ(rd32(F + 4), 0u);
}

// Save data that lies about its counts: each read ends, nothing outside the record changes, and
// the field concerned keeps its value.
TEST_F(SaveRecordTest, HostileCountsAreBoundedByTheData) {
    construct(REC);
    fill(REC);
    write(REC, data_of(REC));
    const auto good = guest_bytes(data_of(REC) + 16, FIXED_PART + 5);
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> patch;  // (offset, word)
        std::function<void()> check;
    };
    const u32 names = REC2 + 8;
    const std::vector<Case> cases = {
        {"name length", {{4, 0xFFFFFFFFu}}, [&] { EXPECT_EQ(rd16(names), NAME_UNIT); }},
        {"counter count", {{79, 0xFFFFFFFFu}}, [&] { EXPECT_EQ(rd32(REC2 + 116), 0u); }},
        {"entry count", {{155, 0xFFFFFFFFu}}, [&] { EXPECT_EQ(rd32(REC2 + 188 + 12 * 26), 0x1000u + 26); }},
        {"dimensions", {{688, 0x10000u}, {692, 0x10000u}, {696, 0x10000u}, {700, 0x10000u}, {704, 0xFFFFFFFFu}, {708, 0xFFFFFFFFu}},
         [&] { EXPECT_EQ(rd8(REC2 + 2912), 0); }},
        {"text count", {{3173, 0xFFFFFFFFu}}, [&] { EXPECT_EQ(rd16(REC2 + 3118), 0); }},
        {"blob count", {{3485, 0x7FFFFFFFu}}, [&] { EXPECT_TRUE(log_contains("blob of 2147483647 bytes refused")); }},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = good;
        for (auto [off, w] : c.patch)
            for (u32 i = 0; i < 4; ++i) bytes[off + i] = (u8)(w >> (8 * i));
        construct(REC2);
        wr32(REC2 + save_rec::size, 0x5EA15EA1u);
        wr32(REC2 - 4, 0x5EA15EA1u);
        log_capture_start();
        put_bytes(OTHER_BUF, bytes.data(), (u32)bytes.size());
        read(REC2, OTHER_BUF, (u32)bytes.size());
        c.check();
        EXPECT_EQ(rd32(REC2 + save_rec::size), 0x5EA15EA1u) << c.what;
        EXPECT_EQ(rd32(REC2 - 4), 0x5EA15EA1u) << c.what;
        EXPECT_LE(live_bytes(), 0x300000u) << c.what;
    }
}

TEST_F(SaveRecordTest, NamesAndTextsStayTerminated) {
    construct(REC);
    for (u32 i = 0; i < 21; ++i) wr16(REC + 8 + 2 * i, 'n');
    for (u32 i = 0; i < 31; ++i) wr16(REC + 3118 + 2 * i, 't');
    write(REC, data_of(REC));
    construct(REC2);
    read(REC2, data_of(REC) + 16);
    EXPECT_EQ(rd16(REC2 + 8 + 2 * 19), 'n');
    EXPECT_EQ(rd16(REC2 + 8 + 2 * 20), 0);
    EXPECT_EQ(rd16(REC2 + 3118 + 2 * 29), 't');
    EXPECT_EQ(rd16(REC2 + 3118 + 2 * 30), 0);
}

TEST_F(SaveRecordTest, WriterPadsOnlyUpToTheEndOfTheRecordArea) {
    constexpr u32 B = 0x09200000u;
    put_words(B, {0, 0, 0});
    log_capture_start();
    open(OTHER_BUF, 0x8000);
    set(STREAM, memstream::position, 0x7000u);
    gcall<entry::save_buffer_write>(ctx, B, STREAM);
    EXPECT_EQ(position(), 0x7009u);
    EXPECT_TRUE(log_contains("no padding written"));

    open(OTHER_BUF, 0x8000);
    set(STREAM, memstream::position, 0x6000u);
    gcall<entry::save_buffer_write>(ctx, B, STREAM);
    EXPECT_EQ(position(), 0x6010u);
}
}  // namespace

}  // namespace
}  // namespace flow_save_record_unit_test
