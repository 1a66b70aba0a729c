// The system dialog driver on the runtime's real utility dialogs and save files: a list save
// and a list load round trip through a real file with its digest, a damaged save refused with the
// error dialog chained after it, and a start refused while another dialog runs.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/io/utility_dialogs.h"
#include "runtime/system/sysmodules.h"
#include "tests/platform/file_layer_fixture.h"

namespace platform_sys_dialog_test {
namespace {

namespace {
using namespace file_test;

constexpr u32 PAYLOAD = 300;
// Sixteen bytes precede the payload in the buffer and in the file, so the file is 300 + 16 = 316
// bytes long and payload byte i sits at offset 16 + i.
constexpr u32 TOTAL = PAYLOAD + 16;
// The three guest regions start 0x10000 apart, which leaves room for the longest text used below:
// 1500 units at TEXTS + 0x2000.
constexpr u32 SAVE_BUF = 0x08A20000u;
constexpr u32 LOAD_DEST = 0x08A30000u;
constexpr u32 TEXTS = 0x08A40000u;  // UTF-16 titles

std::string g_save_path;
// A file that cannot be opened reads as an empty vector, so a missing save shows up as a wrong
// size.
std::vector<u8> read_save() {
    std::ifstream f(g_save_path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void write_save(const std::vector<u8>& bytes) {
    std::ofstream f(g_save_path, std::ios::binary | std::ios::trunc);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// The mains handed to run_main return nothing, so they leave their results in globals like this
// one and the test body checks them afterwards.
struct RunState {
    u32 save_start = 0, save_end = 0, load_start = 0, load_end = 0;
    u32 frames = 0;
    // The last follow-up code other than zero that was seen during a run.
    u32 followup_seen = 0;
} g_run;

// Calls the per-frame driver until the dialog chain is over (bounded).
u32 run_dialog(CpuContext& ctx) {
    // An update that answers 1 means the dialog is still going; any other answer ends the loop and
    // is the result.
    for (int i = 0; i < 100; ++i) {
        ++g_run.frames;
        const u32 r = gcall<entry::sysdlg_update>(ctx);
        // Sampled after each update, since starting the chained dialog can clear the code again. A
        // zero does not overwrite what was seen.
        if (entry::sysdlg_followup.get() != 0) g_run.followup_seen = entry::sysdlg_followup.get();
        if (r != 1) return r;
    }
    // No expected result has this value, so a dialog that does not end within 100 frames fails the
    // check instead of hanging the test.
    return 0xDEAD;
}

// Widens each byte to one unit and writes the terminator too, so "Rook" takes 10 bytes. The cast
// to u8 keeps bytes from 0x80 up from being sign-extended.
void put_utf16(u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        wr16(at + 2 * i, (u16)(u8)s[i]);
        if (s[i] == 0) break;
    }
}

class SysDialogTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        // The globals outlive a single test, so the last test's results have to be cleared here.
        g_run = RunState{};
        utility_dialogs_reset();
        // The doubles for these names are the runtime's own handlers: the dialogs really run, and
        // calls_of can still count the calls.
        const std::pair<const char*, HleHandler> dialogs[] = {
            {"sceUtilitySavedataInitStart", sceUtilitySavedataInitStart},
            {"sceUtilitySavedataGetStatus", sceUtilitySavedataGetStatus},
            {"sceUtilitySavedataUpdate", sceUtilitySavedataUpdate},
            {"sceUtilitySavedataShutdownStart", sceUtilitySavedataShutdownStart},
            {"sceUtilityMsgDialogInitStart", sceUtilityMsgDialogInitStart},
            {"sceUtilityMsgDialogGetStatus", sceUtilityMsgDialogGetStatus},
            {"sceUtilityMsgDialogUpdate", sceUtilityMsgDialogUpdate},
            {"sceUtilityMsgDialogShutdownStart", sceUtilityMsgDialogShutdownStart},
            {"sceUtilityNetconfInitStart", sceUtilityNetconfInitStart},
            {"sceUtilityNetconfGetStatus", sceUtilityNetconfGetStatus},
            {"sceUtilityNetconfUpdate", sceUtilityNetconfUpdate},
            {"sceUtilityNetconfShutdownStart", sceUtilityNetconfShutdownStart},
        };
        for (const auto& [name, fn] : dialogs) import_double(name, fn);
        // sceGeDrawSync has to be countable, because the round trip compares its calls with the
        // number of dialog updates.
        for (const char* n : {"sceIoWrite", "sceIoMkdir", "sceGeDrawSync"})
            import_double(n, [](CpuContext& c) { c.v0() = 0; });
        io_register();
        hle_resolve_stubs();
        dir.mkdirs("PSP_GAME/USRDIR");
        host_set_base_dir((dir.path + "/").c_str());
        io_init();

        use_real_heap();
        // MD5 pads a message with one 0x80 byte followed by zeros, at most one 64-byte block.
        std::vector<u8> pad(64, 0);
        pad[0] = 0x80;
        put_bytes(entry::md5_padding, pad.data(), 64);

        // These texts make up the save's path: the game name, then the format with slot 0 giving
        // "S00", then the file name, so ULUS00000S00/DATA.BIN. g_save_path below must agree with
        // them.
        put_string(entry::save_game_name, "ULUS00000");
        put_string(entry::save_file_name, "DATA.BIN");
        put_string(entry::save_name_format, "S%02d");
        put_string(entry::sysdlg_sema_name, "SysDlgLock");
        put_string(entry::ms_insert_device, "mscmhc0:");
        put_string(entry::ms_free_device, "ms0:");
        for (u32 i = 0; i < 16; ++i) wr8(entry::save_key + i, (u8)(0xA0 + i));
        entry::sysdlg_frame_scale.set(60.0f);
        entry::sysdlg_frame_round.set(0.5f);
        entry::frame_rate.set(0.0f);

        // The image's jump tables: every kind refused unless listed, every status polled as
        // none unless listed.
        for (u32 k = 0; k <= 13; ++k) {
            // The tables are indexed by dialog kind with four bytes per entry, so kind 13 sits at
            // byte offset 52. The defaults must be written first, because the lines below
            // overwrite some of the same entries.
            wr32(entry::sysdlg_start_table + 4 * k, (u32)sysdlg_start_case_label::at_0894D8D8);
            wr32(entry::sysdlg_status_table + 4 * k, (u32)sysdlg_status_case_label::at_0894D9D4);
            wr32(entry::sysdlg_update_table + 4 * k, (u32)sysdlg_update_case_label::at_0894DAF0);
            wr32(entry::sysdlg_finish_table + 4 * k, (u32)sysdlg_finish_case_label::at_0894DD50);
        }
        // The save-data kinds share their start, status and update cases; their finish cases are
        // set one by one below.
        for (u32 k : {3u, 4u, 5u, 6u}) {
            wr32(entry::sysdlg_start_table + 4 * k, (u32)sysdlg_start_case_label::at_0894D91C);
            wr32(entry::sysdlg_status_table + 4 * k, (u32)sysdlg_status_case_label::at_0894DA44);
            wr32(entry::sysdlg_update_table + 4 * k, (u32)sysdlg_update_case_label::at_0894DBE0);
        }
        wr32(entry::sysdlg_finish_table + 4 * 4, (u32)sysdlg_finish_case_label::at_0894DDFC);
        wr32(entry::sysdlg_finish_table + 4 * 5, (u32)sysdlg_finish_case_label::at_0894DDDC);
        wr32(entry::sysdlg_finish_table + 4 * 6, (u32)sysdlg_finish_case_label::at_0894DDEC);
        // Kind 12 is the message dialog. The damaged load needs it, since the error is shown by
        // chaining into this kind.
        wr32(entry::sysdlg_start_table + 4 * 12, (u32)sysdlg_start_case_label::at_0894D92C);
        wr32(entry::sysdlg_status_table + 4 * 12, (u32)sysdlg_status_case_label::at_0894DA54);
        wr32(entry::sysdlg_update_table + 4 * 12, (u32)sysdlg_update_case_label::at_0894DC40);
        wr32(entry::sysdlg_finish_table + 4 * 12, (u32)sysdlg_finish_case_label::at_0894DE0C);
        // Kind 13 is the network set-up, the value the network test reads back after opening.
        wr32(entry::sysdlg_start_table + 4 * 13, (u32)sysdlg_start_case_label::at_0894D93C);
        wr32(entry::sysdlg_status_table + 4 * 13, (u32)sysdlg_status_case_label::at_0894DA64);
        wr32(entry::sysdlg_update_table + 4 * 13, (u32)sysdlg_update_case_label::at_0894DC60);
        wr32(entry::sysdlg_finish_table + 4 * 13, (u32)sysdlg_finish_case_label::at_0894DE1C);
        // Indexed by the status a utility reports: 0 is none, 2 running and 3 finished. Statuses 1
        // and 4 share one case.
        const u32 steps[] = {(u32)sysdlg_step_case_label::at_0894E69C, (u32)sysdlg_step_case_label::at_0894E7C8,
                             (u32)sysdlg_step_case_label::at_0894E790, (u32)sysdlg_step_case_label::at_0894E7B8,
                             (u32)sysdlg_step_case_label::at_0894E7C8};
        for (u32 s = 0; s < 5; ++s) wr32(entry::sysdlg_step_table + 4 * s, steps[s]);

        // The texts lie 0x100 bytes apart, room for 127 units and a terminator each.
        put_utf16(TEXTS, "Brassfall");
        put_utf16(TEXTS + 0x100, "Campaign");
        put_utf16(TEXTS + 0x200, "Chapter 3");
        put_utf16(TEXTS + 0x300, "New save");
        entry::sysdlg_title.set(TEXTS);
        g_save_path = dir.file("ms0/PSP/SAVEDATA/ULUS00000S00/DATA.BIN");
    }
};

// Also the first half of round_trip_main, which relies on it for the driver's start-up and for an
// intact file.
void save_main(CpuContext& ctx, u32) {
    // The driver's start-up must run before the first dialog is started.
    sysdlg_static_init_ctor(ctx, 0);
    // Only the payload is filled; the 16 bytes before it are left to the driver. The pattern gives
    // 1, 8, 15 and so on, wrapping at 256 (i = 37 gives 260, stored as 4), and repeats only after
    // 256 bytes, so a shifted payload would not match.
    for (u32 i = 0; i < PAYLOAD; ++i) wr8(SAVE_BUF + 16 + i, (u8)(i * 7 + 1));
    g_run.save_start = gcall<entry::savedata_list_save_start>(ctx, 1u, TEXTS + 0x100, TEXTS + 0x200, TEXTS + 0x300,
                                                               SAVE_BUF, PAYLOAD, TOTAL);
    g_run.save_end = run_dialog(ctx);
}

void load(CpuContext& ctx) {
    // Clears what an earlier load left, so that old payload bytes or an old save name cannot pass
    // for the result of this one.
    guest_fill(LOAD_DEST, 0, PAYLOAD);
    guest_fill(entry::save_name_last, 0, 20);
    g_run.load_start = gcall<entry::savedata_list_load_start>(ctx, 1u, LOAD_DEST, PAYLOAD, TOTAL, 0u);
    g_run.load_end = run_dialog(ctx);
}

// The network layer's set-up dialog, opened and polled frame by frame until it has closed.
struct NetconfSeen {
    // running_after starts at 1, so a main that stops early cannot look like a closed dialog.
    u32 opened = 0, action = 0, kind = 0, frames = 0, running_after = 1;
} g_netconf;
void netconf_main(CpuContext& ctx, u32) {
    sysdlg_static_init_ctor(ctx, 0);
    g_netconf.opened = gcall<entry::netplat_netconf_open>(ctx);
    // The action and the kind are read before the first poll, because the kind goes back to 0 once
    // the dialog is over.
    g_netconf.action = rd32(entry::sysdlg_netconf_block + 48);
    g_netconf.kind = entry::sysdlg_kind.get();
    // The test raises this flag itself; the poll clears it when the dialog has closed, and that
    // ends the loop.
    entry::netconf_running.set(1);
    for (; g_netconf.frames < 100 && entry::netconf_running.get() != 0; ++g_netconf.frames)
        gcall<entry::netplat_netconf_poll>(ctx);
    g_netconf.running_after = entry::netconf_running.get();
}

TEST_F(SysDialogTest, NetworkSetUpDialogRunsThroughTheDriver) {
    g_netconf = NetconfSeen{};
    run_main(netconf_main);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(g_netconf.opened, 1u);
    EXPECT_EQ(g_netconf.action, 3u);
    EXPECT_EQ(g_netconf.kind, 13u);
    EXPECT_GT(g_netconf.frames, 1u);
    // Reaching 100 would mean that the loop hit its bound and the dialog never closed.
    EXPECT_LT(g_netconf.frames, 100u);
    EXPECT_EQ(g_netconf.running_after, 0u);
    EXPECT_GT(calls_of("sceUtilityNetconfUpdate"), 0u);
    EXPECT_EQ(calls_of("sceUtilityNetconfShutdownStart"), 1u);
    // Kind 0 means that no dialog is up. A kind left behind would make the next start be refused.
    EXPECT_EQ(entry::sysdlg_kind.get(), 0u);
}

TEST_F(SysDialogTest, SaveThenLoadRoundTripsThroughTheFile) {
    run_main(save_main);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(g_run.save_start, 1u);
    EXPECT_EQ(g_run.save_end, 2u);
    const std::vector<u8> file = read_save();
    // This must be an ASSERT: the loop below indexes up to byte 315 and would read past the end of
    // a shorter file.
    ASSERT_EQ(file.size(), TOTAL);
    for (u32 i = 0; i < PAYLOAD; ++i) ASSERT_EQ(file[16 + i], (u8)(i * 7 + 1)) << i;
    EXPECT_EQ(entry::sysdlg_kind.get(), 0u);
    // The GE has finished drawing before each update of the dialog.
    EXPECT_GT(calls_of("sceUtilitySavedataUpdate"), 0u);
    EXPECT_EQ(calls_of("sceGeDrawSync"), calls_of("sceUtilitySavedataUpdate"));
}

struct LoadCase {
    const char* what;
    bool damage;
    u32 result;
    u32 followup;
};
// Result 2 is a completed load and 4 a refused one. The code of the damaged case is expected
// twice, as the driver's follow-up and in the message dialog's block.
const LoadCase kLoads[] = {{"intact", false, 2, 0}, {"damaged", true, 4, 0x80110306u}};
struct LoadSeen {
    u32 start = 0, end = 0, followup = 0, error_shown = 0, byte100 = 0;
    bool payload_equal = false;
    std::string name;
};
// Entry k holds what the load of kLoads[k] left behind.
LoadSeen g_seen[2];

// Saves, then loads the file as it was written and once damaged.
void round_trip_main(CpuContext& ctx, u32) {
    save_main(ctx, 0);
    // Kept aside so that each round starts from the bytes as they were saved.
    const std::vector<u8> good = read_save();
    for (u32 k = 0; k < 2; ++k) {
        std::vector<u8> bytes = good;
        // Offset 116 is payload byte 100 (16 + 100). Its value, 701 modulo 256 = 0xBD, becomes
        // 0xFD: one flipped bit that the digest must catch. The size test keeps the index inside
        // the vector if the save came out short.
        if (kLoads[k].damage && bytes.size() > 116) bytes[116] ^= 0x40;
        write_save(bytes);
        // Both places that can hold an error code are cleared, or a code from an earlier run would
        // be taken for this one's.
        g_run.followup_seen = 0;
        wr32(entry::sysdlg_msg_block + 56, 0);
        load(ctx);
        LoadSeen& s = g_seen[k];
        s.start = g_run.load_start;
        s.end = g_run.load_end;
        s.followup = g_run.followup_seen;
        s.error_shown = rd32(entry::sysdlg_msg_block + 56);
        s.payload_equal = true;
        for (u32 i = 0; i < PAYLOAD; ++i)
            if (rd8(LOAD_DEST + i) != (u8)(i * 7 + 1)) s.payload_equal = false;
        s.name = std::string((const char*)gptr(entry::save_name_last));
    }
}
}  // namespace

TEST_F(SysDialogTest, LoadChecksTheDigestAndChainsTheErrorDialog) {
    run_main(round_trip_main);
    EXPECT_EQ(fatal_message, "");
    // Without a good save the two loads prove nothing, so the test stops here.
    ASSERT_EQ(g_run.save_end, 2u);
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE(kLoads[k].what);
        const LoadSeen& s = g_seen[k];
        EXPECT_EQ(s.start, 1u);
        EXPECT_EQ(s.end, kLoads[k].result);
        EXPECT_EQ(s.followup, kLoads[k].followup);
        EXPECT_EQ(s.error_shown, kLoads[k].followup);
        EXPECT_EQ(s.payload_equal, !kLoads[k].damage);
        // The name is recorded only by a load that succeeds; a refused one leaves the cleared
        // field empty.
        EXPECT_EQ(s.name, kLoads[k].damage ? "" : "S00");
    }
    // Read after the damaged round, so the chained error dialog must have closed as well.
    EXPECT_EQ(entry::sysdlg_kind.get(), 0u);
}

namespace {
struct EdgeSeen {
    u32 busy_delete = 0, busy_osk = 0, busy_result = 0, kind_after = 0;
    u32 picture_word = 0, title_len = 0, detail_len = 0, parental = 0;
    // Index 0 is the run where the delete dialog is not allowed, index 1 the run where it is.
    u32 chain_result[2] = {0, 0}, chain_kind[2] = {0, 0}, chain_wanted[2] = {0, 0}, chain_followup[2] = {0, 0};
} g_edge;

void edge_main(CpuContext& ctx, u32) {
    sysdlg_static_init_ctor(ctx, 0);
    // Another dialog is up: every start is refused and nothing changes.
    entry::sysdlg_kind.set(5);
    g_edge.busy_delete = gcall<entry::savedata_delete_all_start>(ctx);
    g_edge.busy_osk = gcall<entry::sysdlg_osk_open>(ctx, TEXTS, TEXTS, LOAD_DEST, 16u, 0u);
    g_edge.busy_result = entry::sysdlg_result.get();
    g_edge.kind_after = entry::sysdlg_kind.get();
    // Frees the driver again; otherwise the autosave below would be refused too.
    entry::sysdlg_kind.set(0);

    // Texts longer than their fields: each conversion stops at its field's end.
    std::string long_text(300, 'x');
    put_utf16(TEXTS + 0x1000, long_text.c_str());
    std::string longer(1500, 'y');
    put_utf16(TEXTS + 0x2000, longer.c_str());
    // A marker that the start with overlong texts must leave as it is.
    wr32(entry::sysdlg_file_picture, 0x5A5A5A5Au);
    for (u32 i = 0; i < 16; ++i) wr8(SAVE_BUF + 16 + i, (u8)i);
    // A payload of 16 bytes makes a total of 32 with the 16 bytes in front.
    gcall<entry::savedata_autosave_start>(ctx, TEXTS + 0x1000, TEXTS + 0x2000, TEXTS + 0x1000, SAVE_BUF, 16u, 32u);
    g_edge.picture_word = rd32(entry::sysdlg_file_picture);
    // The bound of 4096 lies well above both field sizes, so a text that lost its terminator shows
    // as too long a length and the scan still ends.
    g_edge.title_len = guest_strnlen(entry::sysdlg_new_title, 4096);
    g_edge.detail_len = guest_strnlen(entry::sysdlg_save_block + 384, 4096);
    // The detail text starts at 384 and holds 1024 bytes, so this byte at 1408 is the first one
    // after it. A conversion that ran one byte too far would change it.
    g_edge.parental = rd8(entry::sysdlg_save_block + 1408);
    run_dialog(ctx);

    // A list save that failed with a follow-up code: the delete dialog follows only when allowed.
    for (u32 allowed = 0; allowed < 2; ++allowed) {
        // Puts the driver by hand in the state after a failed list save: no utility running, kind
        // 6 and a follow-up code set. One update is then enough to show which way it goes.
        utility_dialogs_reset();
        entry::sysdlg_kind.set(6);
        entry::sysdlg_followup.set(0x80110383u);
        entry::sysdlg_delete_wanted.set(0);
        entry::sysdlg_delete_allowed.set((u8)allowed);
        g_edge.chain_result[allowed] = gcall<entry::sysdlg_update>(ctx);
        g_edge.chain_kind[allowed] = entry::sysdlg_kind.get();
        g_edge.chain_wanted[allowed] = entry::sysdlg_delete_wanted.get();
        g_edge.chain_followup[allowed] = entry::sysdlg_followup.get();
        // Only the allowed run leaves a dialog open, so only that one has to be driven to its end.
        if (allowed) run_dialog(ctx);
    }
}
}  // namespace

TEST_F(SysDialogTest, BusyStartsAreRefusedAndTextsStayInTheirFields) {
    run_main(edge_main);
    EXPECT_EQ(fatal_message, "");
    // Both refused starts answer 4, and the driver's result word holds the same value.
    EXPECT_EQ(g_edge.busy_delete, 4u);
    EXPECT_EQ(g_edge.busy_osk, 4u);
    EXPECT_EQ(g_edge.busy_result, 4u);
    EXPECT_EQ(g_edge.kind_after, 5u);

    EXPECT_EQ(g_edge.picture_word, 0x5A5A5A5Au);
    // 300 letters are cut to 127 plus the terminator, a field of 128 bytes. Each letter is one
    // byte in UTF-8, so bytes and letters count alike.
    EXPECT_EQ(g_edge.title_len, 127u);
    EXPECT_EQ(g_edge.detail_len, 1023u);
    EXPECT_EQ(g_edge.parental, 5u);

    // Not allowed: result 3, the wish is noted and the code kept.
    EXPECT_EQ(g_edge.chain_result[0], 3u);
    EXPECT_EQ(g_edge.chain_kind[0], 0u);
    EXPECT_EQ(g_edge.chain_wanted[0], 1u);
    EXPECT_EQ(g_edge.chain_followup[0], 0x80110383u);
    // Allowed: the delete-all dialog runs next.
    EXPECT_EQ(g_edge.chain_result[1], 1u);
    // Result 1 says that a dialog is running, and kind 4 that it is the delete dialog. The wish
    // and the code are both used up by then.
    EXPECT_EQ(g_edge.chain_kind[1], 4u);
    EXPECT_EQ(g_edge.chain_wanted[1], 0u);
    EXPECT_EQ(g_edge.chain_followup[1], 0u);
}

TEST_F(SysDialogTest, CancelledKeyboardKeepsTheInitialText) {
    put_utf16(TEXTS, "Rook");
    put_utf16(LOAD_DEST, "typed");
    // The keyboard's data block: the initial text at 32, the output's length at 36 and the output
    // buffer at 40.
    wr32(entry::sysdlg_osk_data + 32, TEXTS);
    wr32(entry::sysdlg_osk_data + 36, 16);  // the output's length in units
    wr32(entry::sysdlg_osk_data + 40, LOAD_DEST);
    for (const u32 cancelled : {0u, 1u}) {
        SCOPED_TRACE(cancelled);
        // Written again in each pass, so the cancelled pass also starts from typed text.
        put_utf16(LOAD_DEST, "typed");
        entry::sysdlg_outcome.set(2);
        // Offset 28 is the result word of the block's header; 1 stands for a cancelled keyboard.
        wr32(entry::sysdlg_osk_block + 28, cancelled);
        gcall<entry::sysdlg_osk_restore>(ctx);
        // The two texts differ in their first unit, so that one tells which of them is in the
        // buffer. Cancelling also turns outcome 2 into 3.
        EXPECT_EQ(rd16(LOAD_DEST), cancelled ? u16('R') : u16('t'));
        EXPECT_EQ(entry::sysdlg_outcome.get(), cancelled ? 3u : 2u);
    }
}

namespace {
// The 9s match no expected value, so a load that never ran cannot pass.
u32 g_load_ok[2] = {9, 9}, g_load_buffer[2] = {9, 9}, g_load_size[2] = {9, 9};
constexpr u32 FILE_NAME_AT = 0x08A50000u, RECORD_AT = 0x08A50100u;

void whole_file_main(CpuContext& ctx, u32) {
    gcall<entry::device_init>(ctx);
    const char* names[] = {"ICON0.PNG", "HUGE.BIN"};
    for (u32 k = 0; k < 2; ++k) {
        // The extra byte copies the terminator, which also cuts off the longer name of the round
        // before.
        std::memcpy(gptr(FILE_NAME_AT), names[k], std::strlen(names[k]) + 1);
        g_load_ok[k] = gcall<entry::file_load_whole>(ctx, FILE_NAME_AT, RECORD_AT);
        // The record holds the buffer's address first and the size in the next word; both must be
        // 0 after a refused load.
        g_load_buffer[k] = rd32(RECORD_AT);
        g_load_size[k] = rd32(RECORD_AT + 4);
    }
}
}  // namespace

// A whole-file load takes a small file as it is; a file too large to be an icon is treated as
// one that could not be opened, with nothing allocated.
TEST_F(SysDialogTest, WholeFileLoadsAreBounded) {
    // 17 << 20 is 17 MiB, or 17,825,792 bytes, against 1000 for the icon.
    serve({{"ICON0.PNG", bytes_of(1000, 5)}, {"HUGE.BIN", std::vector<u8>(17u << 20, 1)}});
    run_main(whole_file_main);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(g_load_ok[0], 1u);
    EXPECT_NE(g_load_buffer[0], 0u);
    EXPECT_EQ(g_load_size[0], 1000u);
    EXPECT_EQ(g_load_ok[1], 0u);
    EXPECT_EQ(g_load_buffer[1], 0u);
    EXPECT_EQ(g_load_size[1], 0u);
}

}  // namespace
}  // namespace platform_sys_dialog_test
