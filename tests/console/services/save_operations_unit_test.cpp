// Save operations: the save, load and delete starts, the per-frame driver with its minimum time
// for quick silent saves, the status map, and what a finished load reads back; the dialogs and
// the save record code are doubles.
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
#include "tests/support/guest_fixture.h"

namespace console_services_save_operations_unit_test {

namespace {
constexpr u32 SAVE_DATA = 0x09100000u, RECORD_AREA = 0x09200000u;
constexpr u32 TIME = 0x09000000u, TITLE = 0x09000100u, MODE_TEXTS = 0x09000200u;
constexpr u32 DATA_SIZE = 0x100;       // what the save record code reports
constexpr u32 TITLE_KEY = 0x6E02C94Au;
constexpr u32 PROFILE_HOLDER = 3600;   // the profile's save-data holder
constexpr u32 OPEN = 1, DONE = 2;

struct Dialog {
    std::string kind;
    std::vector<u32> args;
};
// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

struct World {
    std::vector<Dialog> started;
    u32 start_result = 1;
    u32 dialog_result = OPEN;
    u32 updates = 0;
    bool have_save_data = true, have_record_area = true;
    std::vector<u32> printed;                  // hour, minute, second, mode text
    std::vector<u32> lookups;                  // item keys asked of the text table
    u32 written_at = 0, written_position = 0;  // the write stream's buffer and position
    u32 read_profile = 0, read_from = 0, read_byte = 0;
};
World w;

u32 t(CpuContext& c, u32 i) { return c.r[R_T0 + i]; }
u32 start_dialog(const char* kind, std::vector<u32> args) {
    w.started.push_back({kind, std::move(args)});
    return w.start_result;
}

class SaveOperations : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        w = World{};
        register_double(entry::save_data_size, [](CpuContext& c, u32) { c.v0() = DATA_SIZE; });
        register_double(entry::named_table_lookup, [](CpuContext& c, u32) {
            w.lookups.push_back(c.a1());
            c.v0() = c.a1() == TITLE_KEY ? TITLE : MODE_TEXTS + 0x10 * (c.a1() & 0xF);
        });
        register_double(entry::local_time_now, [](CpuContext& c, u32) { c.v0() = TIME; });
        register_double(entry::text_printf_alt, [](CpuContext& c, u32) {
            w.printed = {t(c, 0), t(c, 1), t(c, 2), t(c, 3)};
            wr16(c.a0(), 0);
        });
        register_double(entry::save_buffer_data, [](CpuContext& c, u32) {
            c.v0() = w.have_save_data && c.a0() == entry::save_record + PROFILE_HOLDER ? SAVE_DATA : 0u;
        });
        register_double(entry::save_buffer_record_area, [](CpuContext& c, u32) {
            c.v0() = w.have_record_area && c.a0() == entry::save_record + PROFILE_HOLDER ? RECORD_AREA : 0u;
        });
        register_double(entry::save_write_all, [](CpuContext& c, u32) {
            w.written_at = get(c.a1(), memstream::buffer);
            w.written_position = get(c.a1(), memstream::position);
        });
        register_double(entry::save_read_all, [](CpuContext& c, u32) {
            w.read_profile = c.a0();
            const u32 s = c.a1();
            w.read_from = get(s, memstream::buffer);
            w.read_byte = rd8(get(s, memstream::buffer) + get(s, memstream::position));
        });
        stand_in(entry::savedata_list_save_start, [](CpuContext& c, u32) {
            c.v0() = start_dialog("list save", {c.a0(), c.a1(), c.a2(), c.a3(), t(c, 0), t(c, 1), t(c, 2)});
        });
        stand_in(entry::savedata_autosave_start, [](CpuContext& c, u32) {
            c.v0() = start_dialog("autosave", {c.a0(), c.a1(), c.a2(), c.a3(), t(c, 0), t(c, 1)});
        });
        stand_in(entry::savedata_list_load_start, [](CpuContext& c, u32) {
            c.v0() = start_dialog("list load", {c.a0(), c.a1(), c.a2(), c.a3()});
        });
        stand_in(entry::savedata_delete_all_start, [](CpuContext& c, u32) { c.v0() = start_dialog("delete", {}); });
        stand_in(entry::sysdlg_update, [](CpuContext& c, u32) {
            ++w.updates;
            c.v0() = w.dialog_result;
        });
        set(TIME, date_time::hour, u8{13});
        set(TIME, date_time::minute, u8{45});
        set(TIME, date_time::second, u8{7});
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
};

TEST_F(SaveOperations, SizesAreTheRecordDataPlusTheReservedHead) {
    EXPECT_EQ(entry::save_size.get(), DATA_SIZE + 16);
    EXPECT_EQ(entry::save_payload_size.get(), DATA_SIZE);
}

TEST_F(SaveOperations, QuickSilentSaveIsReportedOnly2000TicksAfterItsStart) {
    mark_changed();
    gcall<entry::save_start>(ctx, entry::save_record);
    ASSERT_EQ(w.started.size(), 1u);
    EXPECT_EQ(w.started[0].kind, "autosave");
    const std::vector<u32>& a = w.started[0].args;
    EXPECT_EQ(a[2], TITLE);
    EXPECT_EQ(a[3], SAVE_DATA);
    EXPECT_EQ(a[4], DATA_SIZE);
    EXPECT_EQ(a[5], DATA_SIZE + 16);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(entry::save_start_tick.get(), 1000u);
    // The detail text gets the clock's hour, minute and second and the text of mode 1.
    EXPECT_EQ(w.printed, (std::vector<u32>{13, 45, 7, MODE_TEXTS + 0x20}));
    // The record is written behind the 16 reserved bytes of the profile's save data.
    EXPECT_EQ(w.written_at, SAVE_DATA);
    EXPECT_EQ(w.written_position, 16u);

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
        EXPECT_EQ(w.started[0].args, (std::vector<u32>{5, w.started[0].args[1], w.started[0].args[2], TITLE, SAVE_DATA,
                                                       DATA_SIZE, DATA_SIZE + 16}));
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
        entry::save_op_state.set(0);
        entry::save_start_tick.set(555);  // left over from an earlier save
        mark_changed();
        call(c.start, 0, {entry::save_record});
        ASSERT_EQ(w.started.size(), 1u) << c.kind;
        EXPECT_EQ(w.started[0].kind, c.kind);
        EXPECT_EQ(entry::save_start_tick.get(), 0u) << c.kind;
        EXPECT_EQ(entry::save_deleting.get(), std::string(c.kind) == "delete" ? 1u : 0u) << c.kind;
        frame_at(1001, DONE);
        EXPECT_EQ(state(), 2u) << c.kind;
        EXPECT_EQ(w.read_profile, c.reads_record ? entry::save_record : 0u) << c.kind;
        // A finished delete reads nothing and leaves the profile's flags alone.
        EXPECT_EQ(changed(), std::string(c.kind) == "delete") << c.kind;
    }
}

TEST_F(SaveOperations, LoadCopiesIntoTheRecordAreaAndFreesItsBuffer) {
    gcall<entry::load_start>(ctx, entry::save_record);
    ASSERT_EQ(w.started.size(), 1u);
    const u32 buffer = entry::save_load_buffer.get();
    ASSERT_TRUE(given_out(buffer));
    EXPECT_EQ(w.started[0].args[0], 5u);
    EXPECT_EQ(w.started[0].args[1], buffer);
    EXPECT_EQ(w.started[0].args[2], DATA_SIZE);
    EXPECT_EQ(w.started[0].args[3], DATA_SIZE + 16);
    // What the dialog leaves in the load buffer: the record data from its first byte.
    for (u32 i = 0; i < DATA_SIZE + 16; ++i) wr8(buffer + i, (u8)(i + 1));
    frame_at(1001, DONE);
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(rd8(RECORD_AREA), 1u);
    EXPECT_EQ(rd8(RECORD_AREA + DATA_SIZE - 1), (u8)DATA_SIZE);
    EXPECT_EQ(rd8(RECORD_AREA + DATA_SIZE), 0u);  // nothing past the record data
    EXPECT_EQ(w.read_from, RECORD_AREA);
    EXPECT_EQ(w.read_byte, 1u);
    EXPECT_FALSE(given_out(buffer)) << "the load buffer went back";
    EXPECT_EQ(entry::save_load_buffer.get(), 0u);
    EXPECT_EQ(entry::save_load_owned.get(), 0u);
    EXPECT_EQ(entry::save_load_target.get(), 0u);

    // Without a record area the record is read straight from the loaded data.
    w = World{};
    w.have_record_area = false;
    gcall<entry::load_prepare>(ctx, entry::save_record);
    EXPECT_TRUE(w.started.empty());
    const u32 b2 = entry::save_load_buffer.get();
    ASSERT_TRUE(given_out(b2));
    wr8(b2, 0x5A);
    gcall<entry::load_finish>(ctx);
    EXPECT_EQ(w.read_from, b2);
    EXPECT_EQ(w.read_byte, 0x5Au);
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

TEST_F(SaveOperations, NoSaveDataFailsWithoutADialog) {
    w.have_save_data = false;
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
        EXPECT_EQ(w.lookups, std::vector<u32>{TITLE_KEY}) << mode;
        ASSERT_EQ(w.printed.size(), 4u);
        EXPECT_EQ(w.printed[3], 0u) << mode;
        EXPECT_EQ(state(), 1u);
    }
}
}  // namespace

}  // namespace console_services_save_operations_unit_test
