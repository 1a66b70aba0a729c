// Save operations: the save, load and delete starts, the per-frame driver with its minimum time
// for quick silent saves, the status map, and what a finished load reads back. The save record
// code, its save buffer, the clock, the wide formatter, the named tables and the system-dialog
// driver are the real ones; only the system's save-data utility is scripted.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/save/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "runtime/system/sysmodules.h"
#include "tests/flow/save_fixture.h"
#include "tests/platform/system_dialog_script.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace console_services_save_operations_unit_test {

namespace {
using save_test::guest_bytes;
constexpr u32 TITLE = 0x09500100u, MODE_TEXTS = 0x09500200u;  // UTF-16 texts the text table hands out
constexpr u32 LOADED = 0x09600000u;  // a saved record's bytes, made by the real writer
constexpr u32 DIGEST = 0x09680000u, DIGEST_INPUT = 0x09690000u;
constexpr u32 TITLE_KEY = 0x6E02C94Au;
constexpr u32 TEXT_TABLE = 0x0033155Fu;  // the named tables' group of the level texts
constexpr u32 PROFILE_HOLDER = 3600;   // the profile's save-data holder

namespace sd = system_dialog;

// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}
std::string narrow(u32 at) {
    std::string r;
    for (u32 i = 0; i < 300; ++i) {
        const u16 u = rd16(at + 2 * i);
        if (u == 0) break;
        r += (char)u;
    }
    return r;
}
void put_text(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u16)(u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

// What the system's save-data utility was handed at a start, read from the parameter block.
struct Dialog {
    std::string kind;    // by the block's mode
    std::string title;   // the save's title (the profile's name)
    std::string detail;  // the detail text
    u32 buffer = 0, buffer_size = 0, data_size = 0;
};
Dialog last_dialog() {
    const u32 b = sd::g_savedata.block;
    const u32 mode = rd32(b + sd::MODE);
    Dialog d;
    d.kind = mode == 1 ? "autosave" : mode == 5 ? "list save" : mode == 4 ? "list load" : mode == 7 ? "delete" : "?";
    d.title = sd::text_at(b + sd::SAVE_TITLE, 128);
    d.detail = sd::text_at(b + sd::DETAIL, 1024);
    d.buffer = rd32(b + sd::BUFFER);
    d.buffer_size = rd32(b + sd::BUFFER_SIZE);
    d.data_size = rd32(b + sd::DATA_SIZE);
    return d;
}
// The dialog's state in a frame: still open, finished well, or one of the other ends.
enum class Frame { open, done, cancelled, failed, error_status };

class SaveOperations : public SaveFixture {
protected:
    u32 data_size = 0;   // what the save record code reports
    u32 save_data = 0;   // the profile's save data block, made by its save buffer
    u32 record_area = 0;
    void SetUp() override {
        SaveFixture::SetUp();
        clock_install();
        sd::install(ctx);
        // The load's check of a loaded record is not built yet; here every record passes it. A real
        // run: save_load_check logs once and answers 0 to the system's call.
        stand_in_placeholder("save_load_check", [](CpuContext& c, u32) { c.v0() = 1; });
        // The session file's start-up builds the global profile; its save buffer makes the data
        // block.
        gcall<entry::session_file_static_init_ctor>(ctx);
        put_text(entry::save_record + 8, "Ann");
        data_size = gcall<entry::save_data_size>(ctx);
        save_data = gcall<entry::save_buffer_data>(ctx, entry::save_record + PROFILE_HOLDER);
        record_area = gcall<entry::save_buffer_record_area>(ctx, entry::save_record + PROFILE_HOLDER);
        // The level texts' group of the named tables, filled as their loader fills it: the title
        // and the two modes' texts.
        gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
        const u32 texts = gcall<entry::named_table_add_group>(ctx, TEXT_TABLE, 4u, 16u);
        for (const auto& [key, text] : {std::pair<u32, u32>{TITLE_KEY, TITLE}, {0x101u, MODE_TEXTS + 0x20}, {0x102u, MODE_TEXTS + 0x40}})
            gcall<entry::named_group_set_value>(ctx, texts, key, text);
        put_text(TITLE, "Brassfall");
        put_text(MODE_TEXTS + 0x20, "Skirmish");
        put_text(MODE_TEXTS + 0x40, "Siege");
        // The detail format is ours (the start-up writes it); the mode-text keys stand in for the image's.
        wr32(image_data_stand_in(entry::save_mode_keys), 0x101);
        wr32(image_data_stand_in(entry::save_mode_keys) + 4, 0x102);
        entry::save_mode_key_count.set(2);
        set(entry::save_record, Field<u32, 52>{}, 1u);  // mode index
        entry::save_op_state.set(0);
        wr8(entry::save_name_last, (u8)'s');  // the name of the last save
        entry::sysdlg_ms_changed.set(0);
        entry::save_retry_with_list.set(0);
        entry::save_deleting.set(0);
        entry::save_hold.set(0);
        entry::save_start_tick.set(0);
        entry::save_load_buffer.set(0);
        entry::save_load_owned.set(0);
        entry::save_load_target.set(0);
        entry::unit_count.set(1000);
        gcall<entry::save_operations_statics>(ctx, 1u, 0xFFFFu);
    }
    void TearDown() override {
        hle_register_name("sceRtcGetCurrentClockLocalTime", sceRtcGetCurrentClockLocalTime);  // the system's own again
        hle_resolve_stubs();
        SaveFixture::TearDown();
    }
    // The system's local-time call answers 13:45:07; the game's clock read and its date-time
    // record run as in a real run.
    static void clock_install() {
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        if (hle_stub_index_by_nid(psp_nid("sceRtcGetCurrentClockLocalTime")) < 0)
            add_stub(rows, "sceRtc", "sceRtcGetCurrentClockLocalTime");
        install_stubs(rows);
        hle_register_name("sceRtcGetCurrentClockLocalTime", [](CpuContext& c) {
            const u16 f[6] = {2026, 12, 30, 13, 45, 7};
            for (u32 i = 0; i < 6; ++i) wr16(c.a0() + 2 * i, f[i]);
            wr32(c.a0() + 12, 0);
            c.v0() = 0;
        });
        hle_resolve_stubs();
    }
    // Back to no operation and no dialog, as between two operations of a real run.
    void fresh() {
        entry::save_op_state.set(0);
        sd::g_savedata.block = 0;
        sd::g_savedata.starts = 0;
        sd::g_savedata.start_answer = 0;
        sd::g_savedata.loaded.clear();
        EXPECT_EQ(entry::sysdlg_kind.get(), 0u) << "a dialog is still open";
    }
    u32 state() { return entry::save_op_state.get(); }
    // One frame of the save operations at `tick` in which the dialog is in state `f`. A finished
    // dialog takes the driver two frames: one that shuts it down, one that sees it gone.
    void frame_at(u32 tick, Frame f) {
        entry::unit_count.set(tick);
        switch (f) {
        case Frame::open: break;
        case Frame::done: sd::finish(sd::g_savedata, 0); break;
        case Frame::cancelled: sd::finish(sd::g_savedata, 2, true); break;
        case Frame::failed: sd::finish(sd::g_savedata, 0x80110385u); break;  // a failure with no message of its own
        case Frame::error_status: sd::g_savedata.status = -1; break;  // the status call itself fails
        }
        gcall<entry::save_op_update>(ctx);
        if (f == Frame::done || f == Frame::cancelled || f == Frame::failed) gcall<entry::save_op_update>(ctx);
        if (f == Frame::error_status) {
            // The save operations stop polling; the system's utility then goes away, and the
            // driver, still run every frame by the interface, closes its dialog.
            sd::g_savedata.status = sd::NONE;
            gcall<entry::sysdlg_update>(ctx);
        }
    }
    void mark_changed() {
        wr8(entry::save_record + 6, 1);
        entry::save_retry_with_list.set(1);
    }
    bool changed() { return rd8(entry::save_record + 6) != 0; }
    // The record bytes the real writer gives for the global profile, as a save lays them out
    // (behind the 16 reserved bytes of a buffer at `at`).
    std::vector<u8> record_bytes(u32 at) {
        open(at, save_buffer::total_size);
        gcall_virtual(ctx, save_test::STREAM, stream_slot::skip, 16u);
        gcall<entry::save_write_all>(ctx, entry::save_record, save_test::STREAM);
        return guest_bytes(at + 16, data_size);
    }
    // The digest the game's MD5 gives for `bytes`.
    std::vector<u8> digest_of(const std::vector<u8>& bytes) {
        put_bytes(DIGEST_INPUT, bytes.data(), (u32)bytes.size());
        gcall<entry::md5_buffer>(ctx, DIGEST_INPUT, (u32)bytes.size(), DIGEST);
        return guest_bytes(DIGEST, 16);
    }
    // A saved profile named `name`, as the system's load leaves it in the dialog's buffer: the
    // digest of the record, then the record's bytes from the first byte on.
    void answer_saved_profile(const char* name) {
        const std::vector<u8> keep = guest_bytes(entry::save_record + 8, 42);
        put_text(entry::save_record + 8, name);
        const std::vector<u8> bytes = record_bytes(LOADED);
        put_bytes(entry::save_record + 8, keep.data(), (u32)keep.size());
        std::vector<u8> file = digest_of(bytes);
        file.insert(file.end(), bytes.begin(), bytes.end());
        sd::g_savedata.loaded = file;
    }
    // The record of a saved profile named `name` (for the tests that hand it over themselves).
    void put_saved_profile(u32 buffer, const char* name) {
        const std::vector<u8> keep = guest_bytes(entry::save_record + 8, 42);
        put_text(entry::save_record + 8, name);
        const std::vector<u8> bytes = record_bytes(LOADED);
        put_bytes(entry::save_record + 8, keep.data(), (u32)keep.size());
        put_bytes(buffer, bytes.data(), (u32)bytes.size());
    }
    std::string profile_name() { return narrow(entry::save_record + 8); }
};


TEST_F(SaveOperations, SizesAreTheRecordDataPlusTheReservedHead) {
    EXPECT_EQ(entry::save_size.get(), data_size + 16);
    EXPECT_EQ(entry::save_payload_size.get(), data_size);
    // The whole block the dialogs move is the profile's save buffer.
    EXPECT_EQ(entry::save_size.get(), save_buffer::total_size);
    EXPECT_EQ(record_area, save_data + 16);
}

TEST_F(SaveOperations, QuickSilentSaveIsReportedOnly2000TicksAfterItsStart) {
    mark_changed();
    gcall<entry::save_start>(ctx, entry::save_record);
    ASSERT_EQ(sd::g_savedata.starts, 1u);
    const Dialog d = last_dialog();
    EXPECT_EQ(d.kind, "autosave");
    EXPECT_EQ(entry::sysdlg_kind.get(), 3u);
    EXPECT_EQ(d.title, "Ann");  // the profile's name
    EXPECT_EQ(sd::text_at(entry::sysdlg_new_title), "Brassfall");  // the text table's title
    EXPECT_EQ(d.buffer, save_data);
    EXPECT_EQ(d.data_size, data_size + 16);
    EXPECT_EQ(d.buffer_size, data_size + 16);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(entry::save_start_tick.get(), 1000u);
    // The detail text gets the clock's hour, minute and second and the text of mode 1.
    EXPECT_EQ(d.detail, "13:45:7 Siege");
    // The record is written behind the 16 reserved bytes of the profile's save data: the same
    // bytes the writer gives for the profile on its own. The head holds the digest of exactly
    // the record's bytes (the payload size the dialog was given).
    const std::vector<u8> saved = guest_bytes(record_area, data_size);
    EXPECT_EQ(saved, record_bytes(LOADED));
    EXPECT_EQ(rd32(record_area), rd32(LOADED + 16));
    EXPECT_EQ(guest_bytes(save_data, 16), digest_of(saved));

    frame_at(1200, Frame::open);
    EXPECT_EQ(state(), 1u);
    frame_at(1500, Frame::done);  // finished after 500 ticks: held back
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(entry::save_hold.get(), 1u);
    EXPECT_EQ(sd::g_savedata.shutdowns, 1u);
    EXPECT_EQ(entry::sysdlg_kind.get(), 0u) << "the dialog itself is closed";
    const u32 polls = sd::g_savedata.polls;
    frame_at(2999, Frame::open);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(sd::g_savedata.polls, polls);  // the dialog is not asked again while held
    EXPECT_TRUE(changed());
    frame_at(3000, Frame::open);
    EXPECT_EQ(state(), 2u);
    EXPECT_FALSE(changed());
    EXPECT_EQ(entry::save_retry_with_list.get(), 0u);
    EXPECT_EQ(entry::save_hold.get(), 0u);
    frame_at(9000, Frame::open);  // nothing runs any more
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(sd::g_savedata.polls, polls);
}

TEST_F(SaveOperations, SaveFallsBackToTheListAndAlsoKeepsTheMinimumTime) {
    for (const bool forget : {true, false}) {
        fresh();
        entry::unit_count.set(1000);
        wr8(entry::save_name_last, (u8)'s');  // the name of the last save
        entry::sysdlg_ms_changed.set(0);
        if (forget) gcall<entry::save_autosave_forget>(ctx);
        else entry::sysdlg_ms_changed.set(1);  // the memory stick changed
        EXPECT_EQ(gcall<entry::save_autosave_ready>(ctx), 0u);
        gcall<entry::save_start>(ctx, entry::save_record);
        ASSERT_EQ(sd::g_savedata.starts, 1u);
        const Dialog d = last_dialog();
        EXPECT_EQ(d.kind, "list save");
        EXPECT_EQ(entry::sysdlg_kind.get(), 6u);
        // Five slots to choose from, then the list's end.
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(sd::text_at(entry::save_name_list + sd::NAME_BYTES * i), "S0" + std::to_string(i));
        EXPECT_EQ(rd8(entry::save_name_list + sd::NAME_BYTES * 5), 0u);
        EXPECT_EQ(d.title, "Ann");
        EXPECT_EQ(sd::text_at(entry::sysdlg_new_title), "Brassfall");
        EXPECT_EQ(d.buffer, save_data);
        EXPECT_EQ(d.data_size, data_size + 16);
        EXPECT_EQ(guest_bytes(save_data, 16), digest_of(guest_bytes(record_area, data_size)));
        EXPECT_EQ(d.detail, "13:45:7 Siege");
        frame_at(1100, Frame::done);
        EXPECT_EQ(state(), 1u) << forget;
        frame_at(3000, Frame::open);
        EXPECT_EQ(state(), 2u) << forget;
    }
}

// The list save and the load and delete starts keep no start tick: a success counts at once.
TEST_F(SaveOperations, OtherStartsReportSuccessAtOnce) {
    struct Case {
        const char* kind;
        GuestFn start;
        bool reads_record;
    };
    const Case cases[] = {
        {"list save", save_start_list, false},
        {"list load", load_start, true},
        {"delete", delete_start, false},
    };
    for (const Case& c : cases) {
        fresh();
        awards_seed();
        entry::save_start_tick.set(555);  // left over from an earlier save
        mark_changed();
        call(c.start, 0, {entry::save_record});
        ASSERT_EQ(sd::g_savedata.starts, 1u) << c.kind;
        EXPECT_EQ(last_dialog().kind, c.kind);
        EXPECT_EQ(entry::save_start_tick.get(), 0u) << c.kind;
        EXPECT_EQ(entry::save_deleting.get(), std::string(c.kind) == "delete" ? 1u : 0u) << c.kind;
        // What the system's load leaves behind: a saved profile of another name.
        if (c.reads_record) answer_saved_profile("Bea");
        frame_at(1001, Frame::done);
        EXPECT_EQ(state(), 2u) << c.kind;
        // Only a finished load reads a record into the profile (the reader rebuilds the awards).
        EXPECT_EQ(profile_name(), c.reads_record ? "Bea" : "Ann") << c.kind;
        EXPECT_EQ(awards_rebuilt(), c.reads_record) << c.kind;
        put_text(entry::save_record + 8, "Ann");
        // A finished delete reads nothing and leaves the profile's flags alone.
        EXPECT_EQ(changed(), std::string(c.kind) == "delete") << c.kind;
    }
}

TEST_F(SaveOperations, LoadCopiesIntoTheRecordAreaAndFreesItsBuffer) {
    gcall<entry::load_start>(ctx, entry::save_record);
    ASSERT_EQ(sd::g_savedata.starts, 1u);
    const u32 buffer = entry::save_load_buffer.get();
    ASSERT_TRUE(given_out(buffer));
    EXPECT_GE(heap_block_size(buffer), data_size + 16);
    const Dialog d = last_dialog();
    EXPECT_EQ(d.kind, "list load");
    EXPECT_EQ(rd8(entry::save_name_list + sd::NAME_BYTES * 5), 0u);  // five slots to choose from
    EXPECT_EQ(sd::text_at(entry::save_name_list + sd::NAME_BYTES * 4), "S04");
    // The dialog reads into its own buffer of the whole size and copies the payload to the load
    // buffer.
    EXPECT_EQ(d.buffer_size, data_size + 16);
    ASSERT_TRUE(given_out(d.buffer));
    EXPECT_GE(heap_block_size(d.buffer), data_size + 16);
    EXPECT_EQ(entry::sysdlg_load_dest.get(), buffer);
    EXPECT_EQ(entry::sysdlg_load_size.get(), data_size);
    // What the system's load leaves: the digest, then the record data; the load buffer gets the
    // record data from its first byte, and the 16 bytes behind it there are not record data.
    answer_saved_profile("Bea");
    const std::vector<u8> loaded(sd::g_savedata.loaded.begin() + 16, sd::g_savedata.loaded.end());
    for (u32 i = 0; i < 16; ++i) wr8(buffer + data_size + i, 0xEE);
    const std::vector<u8> head = guest_bytes(save_data, 16);
    frame_at(1001, Frame::done);
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(guest_bytes(record_area, data_size), loaded);
    EXPECT_EQ(guest_bytes(save_data, 16), head) << "the reserved head is not written";
    EXPECT_EQ(profile_name(), "Bea") << "the profile was read from the copied record";
    EXPECT_FALSE(given_out(buffer)) << "the load buffer went back";
    EXPECT_FALSE(given_out(d.buffer)) << "the dialog's buffer went back";
    EXPECT_EQ(entry::save_load_buffer.get(), 0u);
    EXPECT_EQ(entry::save_load_owned.get(), 0u);
    EXPECT_EQ(entry::save_load_target.get(), 0u);

    // Without a record area the record is read straight from the loaded data. The real save
    // buffer always makes its block (operator new[] never answers 0), so only a double can give
    // the missing area.
    const u32 starts = sd::g_savedata.starts;
    stand_in(entry::save_buffer_record_area, [](CpuContext& c, u32) { c.v0() = 0; });
    gcall<entry::load_prepare>(ctx, entry::save_record);
    EXPECT_EQ(sd::g_savedata.starts, starts) << "no dialog";
    const u32 b2 = entry::save_load_buffer.get();
    ASSERT_TRUE(given_out(b2));
    put_saved_profile(b2, "Cy");
    const std::vector<u8> area_before = guest_bytes(record_area, data_size);
    gcall<entry::load_finish>(ctx);
    EXPECT_EQ(profile_name(), "Cy");
    EXPECT_EQ(guest_bytes(record_area, data_size), area_before) << "nothing was copied";
    const auto before_free = heap_live_blocks().size();
    gcall<entry::load_buffer_free>(ctx);
    EXPECT_FALSE(given_out(b2));
    EXPECT_EQ(heap_live_blocks().size(), before_free - 1) << "only the buffer went back";
}

TEST_F(SaveOperations, StatusMapRetryAndRefusedStarts) {
    struct Case {
        Frame end;
        u32 state, retry;
    };
    // The status map, which needs none of the image's data: the driver's results 2 (done), 3
    // (failed), 4 (the dialog could not be run) and 5 (cancelled) give 2, 4, 3 and 3, so 3 and 4
    // trade places and a result above 4 is a failure. Result 4 asks for the list next time.
    const Case cases[] = {{Frame::done, 2, 0}, {Frame::failed, 4, 0}, {Frame::error_status, 3, 1}, {Frame::cancelled, 3, 0}};
    for (const Case& c : cases) {
        fresh();
        entry::save_retry_with_list.set(0);
        gcall<entry::save_start_list>(ctx, entry::save_record);
        frame_at(1001, c.end);
        EXPECT_EQ(state(), c.state) << (int)c.end;
        EXPECT_EQ(entry::save_retry_with_list.get(), c.retry) << (int)c.end;
        EXPECT_EQ(entry::sysdlg_kind.get(), 0u) << (int)c.end;
    }
    // A start the system refuses ends at once; the platform is resumed, and the driver then
    // leaves everything alone.
    fresh();
    sd::g_savedata.start_answer = -1;
    const u32 polls = sd::g_savedata.polls;
    gcall<entry::save_start>(ctx, entry::save_record);
    EXPECT_EQ(sd::g_savedata.starts, 1u);
    EXPECT_EQ(state(), 3u);
    EXPECT_EQ(entry::sysdlg_kind.get(), 0u);
    EXPECT_EQ(entry::suspend_reasons.get(), 0u);
    frame_at(5000, Frame::open);
    EXPECT_EQ(sd::g_savedata.polls, polls);
    EXPECT_EQ(state(), 3u);
    EXPECT_EQ(gcall<entry::save_op_is_running>(ctx), 0u);
    // So does a start while another dialog runs: the system is not asked again.
    fresh();
    gcall<entry::save_start_list>(ctx, entry::save_record);
    ASSERT_EQ(entry::sysdlg_kind.get(), 6u);
    gcall<entry::save_start>(ctx, entry::save_record);
    EXPECT_EQ(sd::g_savedata.starts, 1u);
    EXPECT_EQ(state(), 3u);
    EXPECT_EQ(entry::sysdlg_kind.get(), 6u) << "the first dialog runs on";
}

// A profile without save data fails before any dialog. The real save buffer always makes its
// block, so only a double can answer "no data".
TEST_F(SaveOperations, NoSaveDataFailsWithoutADialog) {
    stand_in(entry::save_buffer_data, [](CpuContext& c, u32) { c.v0() = 0; });
    gcall<entry::save_start>(ctx, entry::save_record);
    EXPECT_EQ(state(), 3u);
    EXPECT_EQ(sd::g_savedata.starts, 0u);
    gcall<entry::save_start_list>(ctx, entry::save_record);
    EXPECT_EQ(state(), 3u);
    EXPECT_EQ(sd::g_savedata.starts, 0u);
}

// The profile's mode index comes from a loaded save: one past the key table reads no key.
TEST_F(SaveOperations, ModeIndexOutsideTheKeyTableGivesNoModeText) {
    for (const u32 mode : {2u, 0xFFFFFFFFu}) {
        fresh();
        set(entry::save_record, Field<u32, 52>{}, mode);
        gcall<entry::save_start_list>(ctx, entry::save_record);
        ASSERT_EQ(sd::g_savedata.starts, 1u);
        EXPECT_EQ(sd::text_at(entry::sysdlg_new_title), "Brassfall") << "the title is still looked up";
        EXPECT_EQ(last_dialog().detail, "13:45:7 ") << mode;
        EXPECT_EQ(state(), 1u);
        frame_at(1001, Frame::done);
    }
}
// Without the image's mode-text keys and key count (no rule finds them on this test's image), a
// save stops with the fatal naming the first one it needs, instead of writing a save without its
// mode text; the detail format is ours and always in place.
TEST_F(SaveOperations, WithoutTheImagesKeysASaveStopsNamingTheFirstItNeeds) {
    struct Case {
        const char* what;
        bool count, keys;  // which of them the case still gives
        std::string fatal;
    };
    const Case cases[] = {
        {"the key count", false, true, "constant: save_mode_key_count is read, but its value in the game image is not known yet"},
        {"the mode-text keys", true, false, "image data: save_mode_keys is used, but where the game image keeps it is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to what the start-up leaves on an image where no rule found them.
        guest_global_addresses[entry::save_mode_keys.index] = c.keys ? entry::save_mode_keys.place : 0u;
        if (!c.count) wr32(entry::save_mode_key_count.addr, GUEST_UNKNOWN_WORD);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::save_start>(ctx, entry::save_record); }), c.fatal);
        entry::save_mode_key_count.set(2);
    }
}

}  // namespace

}  // namespace console_services_save_operations_unit_test
