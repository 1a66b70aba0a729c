// Save operations: the save, load and delete starts, the per-frame driver with its minimum time
// for quick silent saves, the status map, and what a finished load reads back. The save record
// code, its save buffer, the clock and the wide formatter are the real ones; the system dialogs
// and the text table stay doubles.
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
#include "tests/support/stub_table.h"

namespace console_services_save_operations_unit_test {

namespace {
using save_test::guest_bytes;
constexpr u32 TITLE = 0x09500100u, MODE_TEXTS = 0x09500200u;  // UTF-16 texts the text table hands out
constexpr u32 LOADED = 0x09600000u;  // a saved record's bytes, made by the real writer
constexpr u32 TITLE_KEY = 0x6E02C94Au;
constexpr u32 TEXT_TABLE = 0x0033155Fu;  // the named tables' group of the level texts
constexpr u32 PROFILE_HOLDER = 3600;   // the profile's save-data holder
constexpr u32 OPEN = 1, DONE = 2;

struct Dialog {
    std::string kind;
    std::vector<u32> args;
    std::string detail;  // the detail text as the dialog got it
};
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

struct World {
    std::vector<Dialog> started;
    u32 start_result = 1;
    u32 dialog_result = OPEN;
    u32 updates = 0;
};
World w;

u32 t(CpuContext& c, u32 i) { return c.r[R_T0 + i]; }
u32 start_dialog(const char* kind, std::vector<u32> args, u32 detail = 0) {
    w.started.push_back({kind, std::move(args), detail ? narrow(detail) : std::string()});
    return w.start_result;
}

class SaveOperations : public SaveFixture {
protected:
    u32 data_size = 0;   // what the save record code reports
    u32 save_data = 0;   // the profile's save data block, made by its save buffer
    u32 record_area = 0;
    void SetUp() override {
        SaveFixture::SetUp();
        w = World{};
        clock_install();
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
        // A stand-in for the image's detail format (its own text is not known here).
        SaveFixture::put_wide(entry::save_detail_format, {'%', 'd', ':', '%', 'd', ':', '%', 'd', ' ', '%', 's'});
        // The system's save-data dialogs: their real run needs the file layer and the memory
        // stick (the isolated sys_dialog_test drives them), and the driver's results 0..4 and
        // beyond are the system's answers, which a real dialog here cannot be made to give.
        stand_in(entry::savedata_list_save_start, [](CpuContext& c, u32) {
            c.v0() = start_dialog("list save", {c.a0(), c.a1(), c.a2(), c.a3(), t(c, 0), t(c, 1), t(c, 2)}, c.a2());
        });
        stand_in(entry::savedata_autosave_start, [](CpuContext& c, u32) {
            c.v0() = start_dialog("autosave", {c.a0(), c.a1(), c.a2(), c.a3(), t(c, 0), t(c, 1)}, c.a1());
        });
        stand_in(entry::savedata_list_load_start, [](CpuContext& c, u32) {
            c.v0() = start_dialog("list load", {c.a0(), c.a1(), c.a2(), c.a3()});
        });
        stand_in(entry::savedata_delete_all_start, [](CpuContext& c, u32) { c.v0() = start_dialog("delete", {}); });
        stand_in(entry::sysdlg_update, [](CpuContext& c, u32) {
            ++w.updates;
            c.v0() = w.dialog_result;
        });
        wr32(entry::save_mode_keys, 0x101);
        wr32(entry::save_mode_keys + 4, 0x102);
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
    u32 state() { return entry::save_op_state.get(); }
    void frame_at(u32 tick, u32 dialog_result) {
        entry::unit_count.set(tick);
        w.dialog_result = dialog_result;
        gcall<entry::save_op_update>(ctx);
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
    // A saved profile named `name`, as the load dialog leaves it in `buffer`: the record's bytes
    // from the first byte on.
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
    ASSERT_EQ(w.started.size(), 1u);
    EXPECT_EQ(w.started[0].kind, "autosave");
    const std::vector<u32>& a = w.started[0].args;
    EXPECT_EQ(narrow(a[0]), "Ann");  // the profile's name
    EXPECT_EQ(a[2], TITLE);
    EXPECT_EQ(a[3], save_data);
    EXPECT_EQ(a[4], data_size);
    EXPECT_EQ(a[5], data_size + 16);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(entry::save_start_tick.get(), 1000u);
    // The detail text gets the clock's hour, minute and second and the text of mode 1.
    EXPECT_EQ(w.started[0].detail, "13:45:7 Siege");
    // The record is written behind the 16 reserved bytes of the profile's save data: the same
    // bytes the writer gives for the profile on its own.
    const std::vector<u8> saved = guest_bytes(record_area, data_size);
    EXPECT_EQ(saved, record_bytes(LOADED));
    EXPECT_EQ(rd32(record_area), rd32(LOADED + 16));

    frame_at(1200, OPEN);
    EXPECT_EQ(state(), 1u);
    frame_at(1500, DONE);  // finished after 500 ticks: held back
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(entry::save_hold.get(), 1u);
    const u32 polls = w.updates;
    frame_at(2999, DONE);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(w.updates, polls);  // the dialog is not asked again while held
    EXPECT_TRUE(changed());
    frame_at(3000, DONE);
    EXPECT_EQ(state(), 2u);
    EXPECT_FALSE(changed());
    EXPECT_EQ(entry::save_retry_with_list.get(), 0u);
    EXPECT_EQ(entry::save_hold.get(), 0u);
    frame_at(9000, DONE);  // nothing runs any more
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(w.updates, polls);
}

TEST_F(SaveOperations, SaveFallsBackToTheListAndAlsoKeepsTheMinimumTime) {
    for (const bool forget : {true, false}) {
        w = World{};
        entry::unit_count.set(1000);
        entry::save_op_state.set(0);
        wr8(entry::save_name_last, (u8)'s');  // the name of the last save
        entry::sysdlg_ms_changed.set(0);
        if (forget) gcall<entry::save_autosave_forget>(ctx);
        else entry::sysdlg_ms_changed.set(1);  // the memory stick changed
        EXPECT_EQ(gcall<entry::save_autosave_ready>(ctx), 0u);
        gcall<entry::save_start>(ctx, entry::save_record);
        ASSERT_EQ(w.started.size(), 1u);
        EXPECT_EQ(w.started[0].kind, "list save");
        EXPECT_EQ(w.started[0].args, (std::vector<u32>{5, w.started[0].args[1], w.started[0].args[2], TITLE, save_data,
                                                       data_size, data_size + 16}));
        EXPECT_EQ(narrow(w.started[0].args[1]), "Ann");
        EXPECT_EQ(w.started[0].detail, "13:45:7 Siege");
        frame_at(1100, DONE);
        EXPECT_EQ(state(), 1u) << forget;
        frame_at(3000, DONE);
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
        w = World{};
        awards_seed();
        entry::save_op_state.set(0);
        entry::save_start_tick.set(555);  // left over from an earlier save
        mark_changed();
        call(c.start, 0, {entry::save_record});
        ASSERT_EQ(w.started.size(), 1u) << c.kind;
        EXPECT_EQ(w.started[0].kind, c.kind);
        EXPECT_EQ(entry::save_start_tick.get(), 0u) << c.kind;
        EXPECT_EQ(entry::save_deleting.get(), std::string(c.kind) == "delete" ? 1u : 0u) << c.kind;
        // What a load dialog leaves behind: a saved profile of another name.
        if (c.reads_record) put_saved_profile(entry::save_load_buffer.get(), "Bea");
        frame_at(1001, DONE);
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
    ASSERT_EQ(w.started.size(), 1u);
    const u32 buffer = entry::save_load_buffer.get();
    ASSERT_TRUE(given_out(buffer));
    EXPECT_GE(heap_block_size(buffer), data_size + 16);
    EXPECT_EQ(w.started[0].args[0], 5u);
    EXPECT_EQ(w.started[0].args[1], buffer);
    EXPECT_EQ(w.started[0].args[2], data_size);
    EXPECT_EQ(w.started[0].args[3], data_size + 16);
    // What the dialog leaves in the load buffer: the record data from its first byte; the 16
    // bytes behind it are not record data.
    put_saved_profile(buffer, "Bea");
    const std::vector<u8> loaded = guest_bytes(buffer, data_size);
    for (u32 i = 0; i < 16; ++i) wr8(buffer + data_size + i, 0xEE);
    const std::vector<u8> head = guest_bytes(save_data, 16);
    frame_at(1001, DONE);
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(guest_bytes(record_area, data_size), loaded);
    EXPECT_EQ(guest_bytes(save_data, 16), head) << "the reserved head is not written";
    EXPECT_EQ(profile_name(), "Bea") << "the profile was read from the copied record";
    EXPECT_FALSE(given_out(buffer)) << "the load buffer went back";
    EXPECT_EQ(entry::save_load_buffer.get(), 0u);
    EXPECT_EQ(entry::save_load_owned.get(), 0u);
    EXPECT_EQ(entry::save_load_target.get(), 0u);

    // Without a record area the record is read straight from the loaded data. The real save
    // buffer always makes its block (operator new[] never answers 0), so only a double can give
    // the missing area.
    w = World{};
    stand_in(entry::save_buffer_record_area, [](CpuContext& c, u32) { c.v0() = 0; });
    gcall<entry::load_prepare>(ctx, entry::save_record);
    EXPECT_TRUE(w.started.empty());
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
        u32 dialog_result, state, retry;
    };
    // Results 0..4 give 0, 1, 2, 4, 3; anything above 4 is a failure (3). Result 4 asks for the
    // list next time.
    const Case cases[] = {{0, 0, 0}, {3, 4, 0}, {4, 3, 1}, {7, 3, 0}, {0xFFFFFFFFu, 3, 0}};
    for (const Case& c : cases) {
        w = World{};
        entry::save_op_state.set(0);
        entry::save_retry_with_list.set(0);
        gcall<entry::save_start_list>(ctx, entry::save_record);
        frame_at(1001, c.dialog_result);
        EXPECT_EQ(state(), c.state) << c.dialog_result;
        EXPECT_EQ(entry::save_retry_with_list.get(), c.retry) << c.dialog_result;
    }
    // A start refused by the dialog layer (another dialog active) ends at once; the driver then
    // leaves everything alone.
    w = World{};
    w.start_result = 4;
    gcall<entry::save_start>(ctx, entry::save_record);
    EXPECT_EQ(state(), 3u);
    frame_at(5000, DONE);
    EXPECT_EQ(w.updates, 0u);
    EXPECT_EQ(state(), 3u);
    EXPECT_EQ(gcall<entry::save_op_is_running>(ctx), 0u);
}

// A profile without save data fails before any dialog. The real save buffer always makes its
// block, so only a double can answer "no data".
TEST_F(SaveOperations, NoSaveDataFailsWithoutADialog) {
    stand_in(entry::save_buffer_data, [](CpuContext& c, u32) { c.v0() = 0; });
    gcall<entry::save_start>(ctx, entry::save_record);
    EXPECT_EQ(state(), 3u);
    EXPECT_TRUE(w.started.empty());
    gcall<entry::save_start_list>(ctx, entry::save_record);
    EXPECT_EQ(state(), 3u);
    EXPECT_TRUE(w.started.empty());
}

// The profile's mode index comes from a loaded save: one past the key table reads no key.
TEST_F(SaveOperations, ModeIndexOutsideTheKeyTableGivesNoModeText) {
    for (const u32 mode : {2u, 0xFFFFFFFFu}) {
        w = World{};
        entry::save_op_state.set(0);
        set(entry::save_record, Field<u32, 52>{}, mode);
        gcall<entry::save_start_list>(ctx, entry::save_record);
        ASSERT_EQ(w.started.size(), 1u);
        EXPECT_EQ(w.started[0].args[3], TITLE) << "the title is still looked up";
        EXPECT_EQ(w.started[0].detail, "13:45:7 ") << mode;
        EXPECT_EQ(state(), 1u);
    }
}
}  // namespace

}  // namespace console_services_save_operations_unit_test
