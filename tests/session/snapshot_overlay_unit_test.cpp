// The snapshot usage overlay (its lines, thresholds and colours, drawn through the text module),
// the snapshot status command and the front end's save wrappers.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/session/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/session/store/store.h"
#include "tests/engine/format_tables.h"
#include "tests/text/text_fixture.h"

namespace session_snapshot_overlay_unit_test {
namespace {
constexpr u32 STORE = 0x09500000u;
constexpr u32 STREAMS = 0x09500100u;  // four MemWriteStream records, 64 bytes apart
constexpr u32 MODES = 0x09500400u;
constexpr u32 BUFFER = 0x09510000u;
constexpr u32 NORMAL = 0xFFFFFF00u, WARNING = 0xFFFF0000u;
// Row factors of lines 1..7 (lines 5 and 6 share a row).
constexpr float ROWS[7] = {0.1f, 0.25f, 0.4f, 0.55f, 0.7f, 0.7f, 0.85f};

struct Drawn {
    int line;  // 1..7 by its row (5 for the blob row)
    u32 colour;
    bool operator==(const Drawn&) const = default;
};
using Lines = std::vector<Drawn>;

class SnapshotOverlay : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        format_tables::put();
        format_tables::put_wide();
        put_string(entry::text_wide_format, "%S");
        entry::text_enabled.set(1);
        const u32 formats[] = {entry::admin_overlay_log_format,        entry::admin_overlay_mode_0_format,
                               entry::admin_overlay_mode_1_format,     entry::admin_overlay_mode_2_format,
                               entry::admin_overlay_blob_count_format, entry::admin_overlay_blob_bytes_format,
                               entry::admin_overlay_snapshot_format};
        for (const u32 f : formats) put_string(f, "%d");
        entry::admin_overlay_row_log.set(ROWS[0]);
        entry::admin_overlay_row_mode_0.set(ROWS[1]);
        entry::admin_overlay_row_mode_1.set(ROWS[2]);
        entry::admin_overlay_row_mode_2.set(ROWS[3]);
        entry::admin_overlay_row_blobs.set(ROWS[4]);
        entry::admin_overlay_row_snapshot.set(ROWS[6]);
        entry::admin_overlay_text_size.set(1.0f);
        entry::admin_overlay_normal_share.set(0.75f);
        entry::admin_overlay_warning_share.set(0.95f);
        entry::admin_overlay_round_half.set(0.5f);
        // The stream class's two size operations, as the image's table holds them.
        put_word(entry::memwriter_vtable + 0x1C, guest_entry_address(entry::stream_used_bytes));
        put_word(entry::memwriter_vtable + 0x28, guest_entry_address(entry::memwriter_size));
        for (u32 i = 0; i < 4; ++i) stream(i, 0, 0, 0);
        set(STORE, sstore::log, stream_at(3));
        set(STORE, sstore::mode_count, 3u);
        set(STORE, sstore::mode_streams, MODES);
        put_words(MODES, {stream_at(0), stream_at(1), stream_at(2)});
        entry::session_msg_manager.set(STORE);
        switches(0, 0, 0);
        set(g(), snapglob::active, u8{1});
        set(g(), snapglob::blob_bytes, 0u);
        set(area(), save_buffer::word, 0u);
    }
    static u32 g() { return snapglob::at(); }
    static u32 area() { return entry::save_record + save_rec::buffer; }
    static u32 stream_at(u32 i) { return STREAMS + 64 * i; }
    // Stream i holding `written` bytes, `content` of them counted from its base, `free` left.
    void stream(u32 i, u32 written, u32 content, u32 free) {
        const u32 s = stream_at(i);
        set(s, memwriter::vtable, u32{entry::memwriter_vtable});
        set(s, memwriter::base, BUFFER);
        set(s, memwriter::write_cursor, BUFFER + content);
        set(s, memwriter::bytes_free, free);
        set(s, memwriter::bytes_written, written);
    }
    void switches(u8 a, u8 b, u8 c) {
        set(g(), snapglob::overlay_a, a);
        set(g(), snapglob::overlay_b, b);
        set(g(), snapglob::overlay_c, c);
    }
    // The lines of one overlay draw: the glyph sprites grouped by their row.
    Lines draw() {
        text_test::g_sprites.clear();
        gcall<entry::server_info_draw>(ctx);
        Lines out;
        for (const auto& s : text_test::g_sprites) {
            int best = 0;
            float gap = 1e9f;
            for (int l = 0; l < 7; ++l) {
                const float d = std::fabs(s.y[0] - 272.0f * ROWS[l]);
                if (d < gap) {
                    gap = d;
                    best = l + 1;
                }
            }
            if (best == 6) best = 5;
            if (out.empty() || out.back().line != best) out.push_back({best, s.colour});
            EXPECT_GE(s.x[0], 120.0f) << "lines start at the width times line 2's row factor";
        }
        return out;
    }
};

TEST_F(SnapshotOverlay, NothingWithoutASwitch) {
    EXPECT_EQ(draw(), Lines{});
    switches(1, 0, 0);
    set(g(), snapglob::active, u8{0});
    EXPECT_EQ(draw(), (Lines{{1, NORMAL}})) << "switch 1 without an active snapshot: only the log line";
}

TEST_F(SnapshotOverlay, ModeStreamThresholds) {
    switches(0, 1, 0);
    // Capacity 1000: 600 bytes of content and 400 free. Lines above 750, warning above 950.
    const struct {
        u32 written;
        Lines lines;
    } cases[] = {
        {750, {{5, NORMAL}}},
        {751, {{2, NORMAL}, {5, NORMAL}}},
        {950, {{2, NORMAL}, {5, NORMAL}}},
        {951, {{2, WARNING}, {5, NORMAL}}},
    };
    for (const auto& c : cases) {
        stream(0, c.written, 600, 400);
        Lines want = c.lines;
        EXPECT_EQ(draw(), want) << c.written;
    }
    // Odd capacities round half away from zero: 75 % of 1002 is 751.5, so 752 is the threshold.
    stream(0, 752, 1000, 2);
    EXPECT_EQ(draw(), (Lines{{5, NORMAL}}));
    stream(0, 753, 1000, 2);
    EXPECT_EQ(draw(), (Lines{{2, NORMAL}, {5, NORMAL}}));
    // Streams 1 and 2 have lines of their own.
    stream(0, 0, 0, 1000);
    stream(1, 999, 1000, 0);
    stream(2, 800, 500, 500);
    EXPECT_EQ(draw(), (Lines{{3, WARNING}, {4, NORMAL}, {5, NORMAL}}));
    // A store with fewer streams draws no line for the missing ones.
    set(STORE, sstore::mode_count, 1u);
    EXPECT_EQ(draw(), (Lines{{5, NORMAL}}));
}

TEST_F(SnapshotOverlay, BlobAndSnapshotLines) {
    switches(0, 1, 0);
    set(g(), snapglob::blob_bytes, 6144u);
    EXPECT_EQ(draw(), Lines{}) << "6144 blob bytes are not above the line's threshold";
    set(g(), snapglob::blob_bytes, 7783u);
    EXPECT_EQ(draw(), (Lines{{5, WARNING}}));
    set(g(), snapglob::blob_bytes, 0u);
    for (const auto& [size, lines] : std::vector<std::pair<u32, Lines>>{
             {75000, {{5, NORMAL}}}, {80000, {{5, NORMAL}, {7, NORMAL}}}, {96000, {{5, NORMAL}, {7, WARNING}}}}) {
        set(area(), save_buffer::word, size);
        EXPECT_EQ(draw(), lines) << size;
    }
    // Switch 1 draws the log and the snapshot line, not the streams.
    switches(1, 0, 0);
    EXPECT_EQ(draw(), (Lines{{1, NORMAL}, {7, WARNING}}));
}

TEST_F(SnapshotOverlay, SwitchThreeLastsOneCall) {
    switches(0, 0, 1);
    EXPECT_EQ(draw(), Lines{});
    EXPECT_EQ(get(g(), snapglob::overlay_c), 0);
}

// ---- The status command and the save wrappers -------------------------------------------------

class SaveWrappers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        format_tables::put();
        log_capture_start();
        put_string(entry::admin_snapshot_present_text, "yes");  // three characters at most
        put_string(entry::admin_snapshot_absent_text, "none");
    }
    static u32 area() { return entry::save_record + save_rec::buffer; }
};

TEST_F(SaveWrappers, SnapshotStatus) {
    set(area(), save_buffer::flag, u8{1});
    EXPECT_EQ(gcall<entry::snapshot_status_print>(ctx, 0u), 1u);
    set(area(), save_buffer::flag, u8{0});
    EXPECT_EQ(gcall<entry::snapshot_status_print>(ctx, 0u), 1u);
    EXPECT_EQ(gcall<entry::snapshot_status_print>(ctx, 1u), 1u);  // help: nothing
    std::vector<std::string> shown;
    for (const std::string& l : log_lines())
        if (l.rfind("[console] ", 0) == 0) shown.push_back(l.substr(10));
    EXPECT_EQ(shown, (std::vector<std::string>{"yes", "none"}));
}

TEST_F(SaveWrappers, TheAutomaticSaveOnlyWhenWantedChangedAndReady) {
    // save_write_if_ready with saving not wanted asks nothing: the state stays.
    entry::save_op_state.set(0);
    entry::save_allowed.set(0);
    gcall<entry::save_write_if_ready>(ctx);
    EXPECT_EQ(entry::save_op_state.get(), 0u);
    // A running operation: nothing changes, the state word neither.
    entry::save_allowed.set(1);
    entry::save_op_state.set(1);
    gcall<entry::save_write_auto>(ctx);
    EXPECT_EQ(entry::save_op_state.get(), 1u);
    // Wanted but the profile is unchanged: marked as not wanted.
    entry::save_op_state.set(0);
    set(u32{entry::save_record}, save_rec::dirty, u8{0});
    gcall<entry::save_write_auto>(ctx);
    EXPECT_EQ(entry::save_op_state.get(), 5u);
    entry::save_allowed.set(0);
    set(u32{entry::save_record}, save_rec::dirty, u8{1});
    entry::save_op_state.set(0);
    gcall<entry::save_write_auto>(ctx);
    EXPECT_EQ(entry::save_op_state.get(), 5u);
    // A known save slot is forgotten by the pending-clear wrapper.
    wr8(entry::save_name_last, 'x');
    entry::sysdlg_ms_changed.set(0);
    EXPECT_EQ(gcall<entry::save_autosave_ready>(ctx), 1u);
    gcall<entry::save_pending_clear_call>(ctx);
    EXPECT_EQ(gcall<entry::save_autosave_ready>(ctx), 0u);
    // The idle guards: while an operation runs, nothing starts.
    entry::save_op_state.set(1);
    gcall<entry::save_start_if_idle>(ctx);
    gcall<entry::load_start_if_idle>(ctx);
    EXPECT_EQ(entry::save_op_state.get(), 1u);
}
}  // namespace
}  // namespace session_snapshot_overlay_unit_test
