// The team records and the hub snapshot on the real board classes: what a battle's launch
// freezes of each side, and a turn written into a queue record and read back (the sound state,
// one chunk per board object, the zero end), with damaged chunk lengths and a buffer too small.
// The location's and group's tables are the image's (placed by the fixture): their state reader
// and writer, at the twelfth and thirteenth words as in every saved class's table, here read and
// write one marker word. The accounts' chunks go through their own class table's slots.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

#include "game/campaign/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/objects/registry/entries.h"
#include "game/sound/music/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/teams/turnmode/entries.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/support/image_table.h"
#include "game/teams/hub/entries.h"

namespace teams_board_hub_snapshot_unit_test {
namespace {
using namespace board_test;
constexpr u32 REC = S + 0xA000, BLOB = S + 0xA100, RAW = S + 0xA200, CHUNK_MS = S + 0xA400, CHUNK_BUF = S + 0xA500;
constexpr u32 M_STATE_WRITE = FN + 0x80, M_STATE_READ = FN + 0x90;
constexpr u32 ENTI = 0x49544E45u;
constexpr u32 A_ID = 6000, B_ID = 6001, HOME = 5000, GROUP = 5500;
std::vector<u32> g_read;  // the marker words the location and group read back

class HubSnapshotTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        g_read.clear();
        guest_fill(HUB, 0, hub::size);
        guest_fill(REC, 0, queue_rec::size);
        gcall<entry::queue_record_construct>(ctx, u32{REC});  // its buffer's capacity word: the default
        entry::manager_singleton.set(HUB);
        entry::turn_hub_ref.set(HUB);
        entry::team_chain_default.set(3);
        entry::team_factor_kind209_default.set(1.25f);
        gcall<entry::music_static_init_ctor>(ctx);
        gcall<entry::refresh_phase_ctor>(ctx, HUB + hub::refresh);
        stream_test::put_table(entry::memwriter_vtable,
                               {{2, entry::memwriter_write}, {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
        for (const u32 t : {GVT, GRP_GVT}) {
            put_word(t + 0x30, M_STATE_WRITE);
            put_word(t + 0x2C, M_STATE_READ);
        }
        register_double(M_STATE_WRITE, [](CpuContext& c, u32) {
            gcall<entry::stream_write_u32>(c, c.a1(), 0xAB000000u + get(c.a0(), oroot::id));
        });
        register_double(M_STATE_READ, [](CpuContext& c, u32) {
            GuestFrame f(c, 4);
            wr32(f.at(0), 0);
            gcall<entry::stream_read_u32>(c, c.a1(), f.at(0));
            g_read.push_back(rd32(f.at(0)));
        });
    }
    void TearDown() override {
        if (blob_) gcall<entry::memwriter_destroy>(ctx, u32{BLOB});
        gcall<entry::music_static_init_dtor>(ctx);
        BoardFixture::TearDown();
    }
    // The record's stream buffer, of `capacity` bytes.
    void buffer(u32 capacity) {
        gcall<entry::memwriter_construct>(ctx, u32{BLOB}, capacity);
        blob_ = true;
        set(u32{REC}, queue_rec::blob, u32{BLOB});
    }
    // The buffer holding exactly `bytes`.
    void buffer_holding(const std::vector<u8>& bytes) {
        buffer(0x400);
        guest_write_bytes(RAW, bytes.data(), static_cast<u32>(bytes.size()));
        gcall<entry::memwriter_reset>(ctx, u32{BLOB}, 0u);
        gcall<entry::memwriter_write>(ctx, u32{BLOB}, u32{RAW}, static_cast<u32>(bytes.size()));
    }
    std::vector<u8> data(u32 n) { return stream_test::bytes_at(get(u32{BLOB}, memwriter::base), n); }
    bool write() { return gcall<entry::turn_hub_snapshot_write>(ctx, u32{HUB}, u32{REC}) != 0; }
    bool restore() { return gcall<entry::turn_hub_snapshot_restore>(ctx, u32{HUB}, u32{REC}) != 0; }
    // One object's chunk as the writer makes it.
    std::vector<u8> chunk_of(u32 obj) {
        stream_test::make_memstream(CHUNK_MS, CHUNK_BUF, 0x400);
        gcall<entry::snapshot_object_write>(ctx, u32{HUB}, obj, u32{CHUNK_MS});
        return stream_test::bytes_at(CHUNK_BUF, get(u32{CHUNK_MS}, memstream::position));
    }
    // A board: two accounts, the first owning a location in a group.
    void board() {
        a_ = account(A_ID, 0);
        b_ = account(B_ID, 1);
        loc_ = location(HOME, A_ID);
        group(GROUP, {HOME});
        set(a_, account::balance, 40u);
    }
    bool blob_ = false;
    u32 a_ = 0, b_ = 0, loc_ = 0;
};

void word(std::vector<u8>& v, u32 w) {
    for (u32 i = 0; i < 4; ++i) v.push_back(static_cast<u8>(w >> (8 * i)));
}
const std::vector<u8> SILENCE = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(HubSnapshotTest, CaptureFreezesBothSidesFromTheLiveBoard) {
    board();
    set(loc_, lnlogic::value, 12);
    set(a_, account::pending, 3u);
    set(b_, account::pending, 5u);
    set(u32{entry::hub_flags}, hub_fl::side0_byte, u8{0});
    set(u32{entry::hub_flags}, hub_fl::side1_byte, u8{1});
    struct Case {
        u32 target;
        u32 team[2], units[2];
        u8 attacker[2];
    };
    const Case cases[] = {
        {HOME, {A_ID, B_ID}, {12, 5}, {0, 1}},               // the owner brings the location's units
        {hub::NO_ID, {hub::NO_ID, hub::NO_ID}, {0, 0}, {0, 0}},  // no target: no team, but live values
    };
    for (const Case& c : cases) {
        set(u32{HUB}, hub::target_location, c.target);
        gcall<entry::team_records_capture>(ctx, u32{HUB});
        for (u32 side = 0; side < 2; ++side) {
            const u32 r = HUB + (side == 0 ? hub::record_side0 : hub::record_side1);
            EXPECT_EQ(get(r, team_rec::team), c.team[side]) << c.target << " " << side;
            EXPECT_EQ(get(r, team_rec::units), c.units[side]) << c.target << " " << side;
            EXPECT_EQ(get(r, team_rec::attacker), c.attacker[side]) << c.target << " " << side;
            EXPECT_EQ(get(r, team_rec::side), side) << "the hub's side byte";
            EXPECT_EQ(get(r, team_rec::computer), 0u);
            EXPECT_EQ(get(r, team_rec::chain_value), static_cast<i32>(gcall<entry::team_chain_value>(ctx, side)));
            EXPECT_FLOAT_EQ(get(r, team_rec::kind209_factor), gcall_f<entry::team_factor_kind209>(ctx, side));
        }
    }
    // While a battle runs the records stay as they were launched.
    set(u32{HUB}, hub::target_location, u32{HOME});
    entry::turn_battle_in_progress.set(1);
    gcall<entry::team_records_capture>(ctx, u32{HUB});
    EXPECT_EQ(get(HUB + hub::record_side0, team_rec::team), hub::NO_ID);
    entry::turn_battle_in_progress.set(0);
}

TEST_F(HubSnapshotTest, ATurnGoesIntoTheRecordAndComesBack) {
    board();
    entry::music_current_set.set(1);
    entry::music_current_state.set(7);
    entry::turn_map_key.set(77);
    image_word_put(entry::campaign_side_word, 1);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    entry::hub_table_select.set(1);
    const u32 f = entry::hub_flags;
    set(f, hub_fl::first_snapshot, u8{1});
    set(f, hub_fl::side1_byte, u8{1});
    set(u32{HUB}, hub::current_team, A_ID);
    set(u32{HUB}, hub::source_location, HOME);
    set(u32{HUB}, hub::target_location, hub::NO_ID);
    set(u32{HUB}, hub::phase_code, hub::PHASE_REFRESH);
    set(u32{HUB}, hub::view_mode, 7u);
    set(u32{HUB}, hub::new_campaign, u8{1});
    buffer(0x1000);
    ASSERT_TRUE(write());
    EXPECT_EQ(get(u32{REC}, queue_rec::map_key), 77u);
    EXPECT_EQ(get(u32{REC}, queue_rec::side_word), 1u);
    EXPECT_EQ(get(u32{REC}, queue_rec::record_select), 1u);
    EXPECT_EQ(get(u32{REC}, queue_rec::current_team), A_ID);
    EXPECT_EQ(get(u32{REC}, queue_rec::resume_view), hub::VIEW_MODE_DEFAULT) << "view 7 is never resumed";
    EXPECT_EQ(get(u32{REC}, queue_rec::valid), 0u) << "the writer leaves the valid byte to the save";

    // The stream: the sound state, one chunk per board object (never the link class), the end.
    const std::vector<u8> d = data(0x1000);
    EXPECT_EQ(std::vector<u8>(d.begin(), d.begin() + 12), (std::vector<u8>{0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0}));
    std::vector<u32> ids;
    u32 at = 12;
    auto rd = [&](u32 o) { return static_cast<u32>(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | d[o + 3] << 24); };
    while (rd(at) == ENTI) {
        ids.push_back(rd(at + 16));
        EXPECT_EQ(rd(at + 8) | rd(at + 12), 0u);
        EXPECT_EQ(rd(at + 4) % 4, 0u);
        at += rd(at + 4);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<u32>{HOME, GROUP, A_ID, B_ID}));
    EXPECT_EQ(std::vector<u8>(d.begin() + at, d.begin() + at + 16), std::vector<u8>(16, 0));

    // Everything moves on; the restore brings the turn back.
    set(a_, account::balance, 99u);
    set(f, hub_fl::first_snapshot, u8{0});
    set(f, hub_fl::side1_byte, u8{0});
    set(u32{HUB}, hub::current_team, B_ID);
    set(u32{HUB}, hub::source_location, hub::NO_ID);
    set(u32{HUB}, hub::current, 0u);
    set(u32{HUB}, hub::phase_code, 5);
    set(HUB + hub::refresh, refresh_phase::refreshed, u8{1});
    entry::team_first_code.set(hub::NO_TEAM);
    gcall<entry::sound_streams_reset>(ctx, 0u);
    EXPECT_TRUE(restore());
    EXPECT_EQ(get(a_, account::balance), 40u);
    EXPECT_EQ(get(u32{HUB}, hub::current_team), A_ID);
    EXPECT_EQ(get(u32{HUB}, hub::source_location), HOME);
    EXPECT_EQ(get(u32{HUB}, hub::view_mode), hub::VIEW_MODE_DEFAULT);
    EXPECT_EQ(get(f, hub_fl::first_snapshot), 1u);
    EXPECT_EQ(get(f, hub_fl::side1_byte), 1u);
    EXPECT_EQ(get(u32{entry::hub_input}, hub_in::source_location), HOME);
    EXPECT_EQ(get(u32{entry::hub_input}, hub_in::forced_view), hub::VIEW_MODE_DEFAULT);
    EXPECT_EQ(entry::team_first_code.get(), gcall<entry::team_code_for_side>(ctx, 1u, 0u));
    EXPECT_EQ(get(u32{HUB}, hub::phase_code), hub::PHASE_REFRESH);
    EXPECT_EQ(get(u32{HUB}, hub::current), HUB + hub::refresh);
    EXPECT_EQ(get(HUB + hub::refresh, refresh_phase::refreshed), 0u) << "the saved phase was entered";
    std::sort(g_read.begin(), g_read.end());
    EXPECT_EQ(g_read, (std::vector<u32>{0xAB000000u + HOME, 0xAB000000u + GROUP}));
    EXPECT_EQ(entry::music_queue_count.get(), 1) << "the saved music queued again";
}

TEST_F(HubSnapshotTest, AnEmptyBoardIsTheSoundStateAndTheEndAndATooSmallBufferHoldsNothing) {
    entry::music_current_state.set(-1);
    struct Case {
        u32 capacity;
        i32 record_capacity;  // the record's own bound on its buffer
        bool written;
    };
    for (const Case c : {Case{28, 0x2000, true}, Case{27, 0x2000, false}, Case{64, 27, false}}) {
        buffer(c.capacity);
        set(u32{REC}, queue_rec::blob_capacity, c.record_capacity);
        EXPECT_EQ(write(), c.written) << c.capacity;
        EXPECT_EQ(get(u32{BLOB}, memwriter::bytes_written), c.written ? c.capacity : 0u) << c.capacity;
        if (c.written) {
            std::vector<u8> want = SILENCE;
            want.resize(28, 0);
            EXPECT_EQ(data(28), want);
        }
        gcall<entry::memwriter_destroy>(ctx, u32{BLOB});
        blob_ = false;
    }
    // Without a buffer only the record's words are kept, and the restore says so but still
    // enters the saved phase.
    set(u32{REC}, queue_rec::blob, 0u);
    EXPECT_TRUE(write());
    set(u32{REC}, queue_rec::phase_code, 0u);
    EXPECT_FALSE(restore());
    EXPECT_EQ(get(u32{HUB}, hub::current), HUB + hub::refresh);
}

TEST_F(HubSnapshotTest, ChunksFromASaveAreCheckedBeforeTheyAreRead) {
    board();
    const std::vector<u8> a_chunk = chunk_of(a_), b_chunk = chunk_of(b_);
    std::vector<u8> stale, other;
    for (const u32 w : {ENTI, 24u, 0u, 0u, 424242u, 0x8036u}) word(stale, w);
    for (const u32 w : {0x44434241u, 20u, 0u, 0u, 0x11111111u}) word(other, w);
    auto bad = [](u32 length) {
        std::vector<u8> v;
        for (const u32 w : {ENTI, length, 0u, 0u, A_ID, 0x8036u}) word(v, w);
        return v;
    };
    // The first account's chunk, cut four bytes after its header and id words: its reader meets
    // the chunk's end, and the stream goes on at the next chunk.
    std::vector<u8> cut(a_chunk.begin(), a_chunk.begin() + 28);
    cut[4] = 28;
    cut[5] = cut[6] = cut[7] = 0;
    struct Case {
        const char* what;
        std::vector<std::vector<u8>> chunks;
        int a_read;  // 1 read, 0 not read, -1 whatever its reader made of the cut body
        bool b_read;
    };
    const Case cases[] = {
        {"a gone object and another tag are passed over", {stale, other, a_chunk, b_chunk}, 1, true},
        {"a length below the header stops", {bad(8), a_chunk}, 0, false},
        {"a zero length stops", {bad(0), a_chunk}, 0, false},
        {"a length past the stream stops", {bad(0x10000), a_chunk}, 0, false},
        {"a cut body is read only to its end", {cut, b_chunk}, -1, true},
        {"no end marker: the stream's end stops", {b_chunk}, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = SILENCE;
        for (const auto& ch : c.chunks) bytes.insert(bytes.end(), ch.begin(), ch.end());
        if (std::string(c.what).rfind("no end", 0) != 0) bytes.resize(bytes.size() + 16, 0);
        set(a_, account::balance, 1u);
        set(b_, account::balance, 2u);
        buffer_holding(bytes);
        EXPECT_TRUE(restore()) << c.what;
        if (c.a_read >= 0) {
            EXPECT_EQ(get(a_, account::balance), c.a_read != 0 ? 40u : 1u) << c.what;
        }
        EXPECT_EQ(get(b_, account::balance), c.b_read ? 0u : 2u) << c.what;
        gcall<entry::memwriter_destroy>(ctx, u32{BLOB});
        blob_ = false;
    }
}
}  // namespace
}  // namespace teams_board_hub_snapshot_unit_test
