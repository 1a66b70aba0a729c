#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "runtime/io/utility_dialogs.h"
#include "runtime/net/net.h"
#include "runtime/shell/text_input.h"
#include "tests/io/io_fixture.h"

namespace io_savedata_test {
namespace {

namespace {
constexpr u32 BLOCK = 0x08920000u;
constexpr u32 DATA = 0x08930000u;
constexpr u32 LIST = 0x08940000u;
constexpr u32 OSK_DATA_REC = 0x08950000u;
constexpr u32 OSK_DESC = 0x08951000u;
constexpr u32 OSK_INIT = 0x08952000u;
constexpr u32 OSK_OUT = 0x08953000u;

// Save-data block fields.
constexpr u32 RESULT = 28, MODE = 48, GAME = 60, SAVE = 76, SAVE_LIST = 96, FILE_NAME = 100, BUF_ADDR = 116,
              BUF_SIZE = 120, DATA_SIZE = 124;

class SavedataTest : public IoFixture {
protected:
    void SetUp() override {
        IoFixture::SetUp();
        utility_dialogs_reset();
        io_init();  // the memory-stick folders
    }
    // The network configuration dialog starts the network's callback thread: the network is put
    // back as a machine reset leaves it, so a later test in the same process starts its own.
    void TearDown() override {
        net_reset();
        IoFixture::TearDown();
    }

    void block(u32 mode, const std::string& game, const std::string& save, const std::string& file, u32 buf_size,
               u32 data_size, u32 list = 0) {
        guest_fill(BLOCK, 0, 1536);
        put_word(BLOCK + MODE, mode);
        put_string(BLOCK + GAME, game);
        put_string(BLOCK + SAVE, save);
        put_word(BLOCK + SAVE_LIST, list);
        put_string(BLOCK + FILE_NAME, file);
        put_word(BLOCK + BUF_ADDR, DATA);
        put_word(BLOCK + BUF_SIZE, buf_size);
        put_word(BLOCK + DATA_SIZE, data_size);
    }

    u32 run() {
        ctx.r[R_A0] = BLOCK;
        sceUtilitySavedataInitStart(ctx);
        EXPECT_EQ(ctx.r[R_V0], 0u);
        return rd32(BLOCK + RESULT);
    }

    std::string save_file(const std::string& folder, const std::string& file = "DATA.BIN") {
        return "ms0/PSP/SAVEDATA/" + folder + "/" + file;
    }

    bool exists(const std::string& rel) { return std::filesystem::exists(dir.file(rel)); }

    // The files of a save folder, by name.
    std::vector<std::string> folder_names(const std::string& rel) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.file(rel)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

u32 status(void (*get)(CpuContext&), CpuContext& ctx) {
    get(ctx);
    return ctx.r[R_V0];
}
}  // namespace

TEST_F(SavedataTest, SaveAndLoadRoundTrip) {
    const std::vector<u8> payload = pattern(300, 5);
    put_bytes(DATA, payload.data(), (u32)payload.size());
    block(1, "ULUS10000", "SAVE00", "DATA.BIN", 300, 300);  // auto save
    EXPECT_EQ(run(), 0u);
    EXPECT_TRUE(log_contains("Savedata mode=1 save='SAVE00' file='DATA.BIN' -> 00000000"));
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SAVE00")), as_string(payload));
    EXPECT_EQ(folder_names("ms0/PSP/SAVEDATA/ULUS10000SAVE00"), std::vector<std::string>{"DATA.BIN"});

    // A second save replaces the first.
    const std::vector<u8> payload2 = pattern(200, 9);
    put_bytes(DATA, payload2.data(), (u32)payload2.size());
    block(3, "ULUS10000", "SAVE00", "DATA.BIN", 200, 200);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SAVE00")), as_string(payload2));

    // Load (mode 2) into a cleared buffer larger than the file; then one smaller than it.
    guest_fill(DATA, 0, 0x1000);
    block(2, "ULUS10000", "SAVE00", "DATA.BIN", 0x1000, 0xDEAD);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 200u);
    EXPECT_EQ(std::memcmp(gptr(DATA), payload2.data(), 200), 0);
    EXPECT_EQ(get_string(BLOCK + SAVE), "SAVE00");
    block(0, "ULUS10000", "SAVE00", "DATA.BIN", 50, 0);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 50u);

    // A save of 0 bytes makes an empty file.
    block(14, "ULUS10000", "EMPTY", "DATA.BIN", 0, 0);
    EXPECT_EQ(run(), 0u);
    ASSERT_TRUE(exists(save_file("ULUS10000EMPTY")));
    EXPECT_EQ(std::filesystem::file_size(dir.file(save_file("ULUS10000EMPTY"))), 0u);
}

TEST_F(SavedataTest, ListLoadTakesTheFirstNameWithAFolder) {
    dir.write_text(save_file("ULUS10000SLOT1"), "second");
    guest_fill(LIST, 0, 20 * 4);
    put_string(LIST, "SLOT0");
    put_string(LIST + 20, "SLOT1");
    put_string(LIST + 40, "SLOT2");
    block(4, "ULUS10000", "<>", "DATA.BIN", 100, 0, LIST);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 6u);
    EXPECT_EQ(get_string(DATA, 6), "second");
    EXPECT_EQ(get_string(BLOCK + SAVE), "SLOT1");
    // The walk asks only for the folder: without a usable file name the load still names SLOT1.
    block(4, "ULUS10000", "<>", "", 100, 0x99, LIST);
    EXPECT_EQ(run(), SAVEDATA_ERR_LOAD_NO_FILE);
    EXPECT_TRUE(log_contains("Savedata mode=4 save='SLOT1' file='' -> 80110307"));
    EXPECT_EQ(get_string(BLOCK + SAVE), "<>");
    EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 0x99u);

    // A list save takes the first name, folder or not.
    put_string(DATA, "third");
    block(5, "ULUS10000", "", "DATA.BIN", 5, 5, LIST);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SLOT0")), "third");

    // A missing file: error, data size unchanged.
    block(0, "ULUS10000", "NONE", "DATA.BIN", 100, 0x1234);
    EXPECT_EQ(run(), SAVEDATA_ERR_LOAD_NO_FILE);
    EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 0x1234u);
    EXPECT_TRUE(log_contains("Savedata mode=0 save='NONE' file='DATA.BIN' -> 80110307"));

    // Other modes (8: sizes, 7: delete-all list, 11: delete) touch no file.
    for (u32 mode : {6u, 7u, 8u, 11u, 12u, 19u, 100u}) {
        block(mode, "ULUS10000", "SLOT1", "DATA.BIN", 100, 0x77);
        EXPECT_EQ(run(), 0u) << mode;
        EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 0x77u) << mode;
    }
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SLOT1")), "second");
}

TEST_F(SavedataTest, UnsafeNamesTouchNoFile) {
    dir.write_text("ms0/PSP/victim.txt", "keep");
    struct Case {
        const char* game;
        const char* save;
        const char* file;
    } cases[] = {
        {"..", "", "DATA.BIN"},            {"ULUS10000", "/..", "DATA.BIN"}, {"ULUS", "A\\B", "DATA.BIN"},
        {"ULUS10000", "S", "../x.txt"},    {"ULUS10000", "S", "..\\x"},      {"ULUS10000", "S", "C:x"},
        {"ULUS10000", "S", ""},            {"ULUS10000", "S", "."},          {".", ".", "victim.txt"},
        {"ULUS10000", "S", "a b"},
    };
    put_string(DATA, "evil");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + "|" + c.save + "|" + c.file);
        block(1, c.game, c.save, c.file, 4, 4);
        EXPECT_EQ(run(), SAVEDATA_ERR_SAVE_FAILED);
        block(0, c.game, c.save, c.file, 4, 0x55);
        EXPECT_EQ(run(), SAVEDATA_ERR_LOAD_NO_FILE);
        EXPECT_EQ(rd32(BLOCK + DATA_SIZE), 0x55u);
    }
    EXPECT_EQ(dir.read_text("ms0/PSP/victim.txt"), "keep");
    EXPECT_TRUE(folder_names("ms0/PSP/SAVEDATA").empty());
}

TEST_F(SavedataTest, ShortWriteKeepsTheOldSave) {
    const std::vector<u8> old_save = pattern(500, 1);
    dir.write_file(save_file("ULUS10000SAVE00"), old_save);
    const std::vector<u8> big = pattern(64 * 1024, 2);
    put_bytes(DATA, big.data(), (u32)big.size());
    block(1, "ULUS10000", "SAVE00", "DATA.BIN", (u32)big.size(), (u32)big.size());
    // The child may not write files larger than 4 KB: the save's write comes up short.
    auto save_with_small_file_limit = [this] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        const u32 r = run();
        _exit(r == SAVEDATA_ERR_SAVE_FAILED && log_contains("-> 80110385") ? 0 : 1);
    };
    EXPECT_EXIT(save_with_small_file_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SAVE00")), as_string(old_save));
    EXPECT_EQ(folder_names("ms0/PSP/SAVEDATA/ULUS10000SAVE00"), std::vector<std::string>{"DATA.BIN"});
}

// A data buffer that runs past the end of guest memory cannot hold the whole save: it is refused
// and the old file stays; a buffer that ends exactly at the end still saves.
TEST_F(SavedataTest, BufferPastGuestMemoryEndKeepsTheOldSave) {
    const std::vector<u8> old_save = pattern(40, 3);
    dir.write_file(save_file("ULUS10000SAVE00"), old_save);
    constexpr u32 TAIL = 0x0FFFFFF0u;  // the last 16 bytes of guest memory
    const std::vector<u8> tail = pattern(16, 4);
    put_bytes(TAIL, tail.data(), 16);
    block(1, "ULUS10000", "SAVE00", "DATA.BIN", 32, 32);
    put_word(BLOCK + BUF_ADDR, TAIL);
    EXPECT_EQ(run(), SAVEDATA_ERR_SAVE_FAILED);
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SAVE00")), as_string(old_save));
    EXPECT_EQ(folder_names("ms0/PSP/SAVEDATA/ULUS10000SAVE00"), std::vector<std::string>{"DATA.BIN"});

    block(1, "ULUS10000", "SAVE00", "DATA.BIN", 16, 16);
    put_word(BLOCK + BUF_ADDR, TAIL);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(dir.read_text(save_file("ULUS10000SAVE00")), as_string(tail));
}

TEST_F(SavedataTest, DialogsRunThePspStatusSequence) {
    using Get = void (*)(CpuContext&);
    struct Dialog {
        void (*init)(CpuContext&);
        Get get;
        void (*update)(CpuContext&);
        void (*shutdown)(CpuContext&);
    } dialogs[] = {
        {sceUtilitySavedataInitStart, sceUtilitySavedataGetStatus, sceUtilitySavedataUpdate,
         sceUtilitySavedataShutdownStart},
        {sceUtilityMsgDialogInitStart, sceUtilityMsgDialogGetStatus, sceUtilityMsgDialogUpdate,
         sceUtilityMsgDialogShutdownStart},
    };
    for (const Dialog& d : dialogs) {
        block(8, "ULUS10000", "S", "DATA.BIN", 0, 0);
        EXPECT_EQ(status(d.get, ctx), 0u);
        ctx.r[R_A0] = BLOCK;
        d.init(ctx);
        EXPECT_EQ(ctx.r[R_V0], 0u);
        EXPECT_EQ(status(d.get, ctx), 1u);
        EXPECT_EQ(status(d.get, ctx), 2u);
        EXPECT_EQ(status(d.get, ctx), 2u);
        d.update(ctx);
        EXPECT_EQ(status(d.get, ctx), 3u);
        d.update(ctx);
        EXPECT_EQ(status(d.get, ctx), 3u);
        d.shutdown(ctx);
        EXPECT_EQ(status(d.get, ctx), 4u);
        EXPECT_EQ(status(d.get, ctx), 0u);
    }

    // The message dialog answers yes and logs its text.
    guest_fill(BLOCK, 0xEE, 1536);
    put_string(BLOCK + 60, "Save failed. Retry?");
    ctx.r[R_A0] = BLOCK;
    sceUtilityMsgDialogInitStart(ctx);
    EXPECT_TRUE(log_contains("MsgDialog: Save failed. Retry?"));
    EXPECT_EQ(rd32(BLOCK + RESULT), 0u);
    EXPECT_EQ(rd32(BLOCK + 576), 1u);

    // Network configuration: its status word is shared with its update and shutdown.
    put_word(BLOCK + 48, 1);
    sceUtilityNetconfInitStart(ctx);
    EXPECT_TRUE(log_contains("netconf: action 1"));
    EXPECT_EQ(rd32(BLOCK + RESULT), 0u);
    EXPECT_EQ(status(sceUtilityNetconfGetStatus, ctx), 1u);
    EXPECT_EQ(utility_netconf_status(), 2);
    utility_netconf_status() = 4;
    EXPECT_EQ(status(sceUtilityNetconfGetStatus, ctx), 4u);
    EXPECT_EQ(status(sceUtilityNetconfGetStatus, ctx), 0u);
}

namespace {
class SavedataOsk : public SavedataTest {
protected:
    void put_utf16(u32 addr, const std::u16string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) wr16(addr + 2 * (u32)i, s[i]);
        wr16(addr + 2 * (u32)s.size(), 0);
    }
    std::u16string get_utf16(u32 addr) {
        std::u16string s;
        for (u16 u; (u = rd16(addr + 2 * (u32)s.size())) != 0;) s.push_back(u);
        return s;
    }
    void osk_block(u32 data, u32 out_len, u32 out_limit) {
        guest_fill(BLOCK, 0, 64);
        put_word(BLOCK + 52, data);
        guest_fill(OSK_DATA_REC, 0, 64);
        put_utf16(OSK_DESC, u"Name \u4E2D");
        put_utf16(OSK_INIT, u"hunter2");
        put_words(OSK_DATA_REC + 28, {OSK_DESC, OSK_INIT, out_len, OSK_OUT, 0xFF, out_limit});
        guest_fill(OSK_OUT, 0x77, 0x400);
    }
    void init() {
        ctx.r[R_A0] = BLOCK;
        sceUtilityOskInitStart(ctx);
        EXPECT_EQ(ctx.r[R_V0], 0u);
    }
};
}  // namespace

TEST_F(SavedataOsk, CancelledKeyboardGivesBackTheInitialTextAndLogsNoText) {
    osk_block(OSK_DATA_REC, 32, 20);
    init();  // no window serves the request here: the window answers "cancelled"
    EXPECT_TRUE(log_contains("osk: 'Name ?' (initial 7 characters, limit 20)"));
    for (const std::string& l : log_lines()) EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
    EXPECT_EQ(status(sceUtilityOskGetStatus, ctx), 1u);
    EXPECT_EQ(status(sceUtilityOskGetStatus, ctx), 3u);  // the outcome is collected
    EXPECT_EQ(get_utf16(OSK_OUT), u"hunter2");
    EXPECT_EQ(rd32(OSK_DATA_REC + 44), 1u);
    EXPECT_EQ(rd32(BLOCK + RESULT), 1u);
    EXPECT_EQ(status(sceUtilityOskGetStatus, ctx), 3u);
    sceUtilityOskShutdownStart(ctx);
    EXPECT_EQ(status(sceUtilityOskGetStatus, ctx), 4u);
    EXPECT_EQ(status(sceUtilityOskGetStatus, ctx), 0u);
}

TEST_F(SavedataOsk, LimitsAndResultCutting) {
    struct Case {
        u32 data, out_len, out_limit;
        i32 limit;
    } cases[] = {
        {OSK_DATA_REC, 17, 0, 16},  {OSK_DATA_REC, 17, 600, 16}, {OSK_DATA_REC, 17, 500, 500},
        {OSK_DATA_REC, 0, 0, 100},  {OSK_DATA_REC, 900, 0, 100}, {0, 0, 0, 100},
    };
    for (const Case& c : cases) {
        osk_block(c.data, c.out_len, c.out_limit);
        init();
        EXPECT_EQ(osk_limit(), c.limit) << c.out_len << " " << c.out_limit;
    }

    // A confirmed text of 30 characters into 17 units keeps 16 and the terminator.
    osk_block(OSK_DATA_REC, 17, 0);
    init();
    osk_write_result(true, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(get_utf16(OSK_OUT), u"abcdefghijklmnop");
    EXPECT_EQ(rd16(OSK_OUT + 34), 0x7777u);  // nothing written past the buffer
    EXPECT_EQ(rd32(OSK_DATA_REC + 44), 2u);
    EXPECT_EQ(rd32(BLOCK + RESULT), 0u);
    // Latin-1 bytes widen to units; an empty confirmed text is an empty output.
    osk_write_result(true, "\xE9t\xE9");
    EXPECT_EQ(get_utf16(OSK_OUT), u"\u00E9t\u00E9");
    osk_write_result(true, "");
    EXPECT_EQ(get_utf16(OSK_OUT), u"");
    // A cancelled keyboard with a short buffer cuts the initial text too.
    put_word(OSK_DATA_REC + 36, 4);
    osk_write_result(false, "ignored");
    EXPECT_EQ(get_utf16(OSK_OUT), u"hun");
    // An output buffer at the very end of guest memory stays inside it.
    put_words(OSK_DATA_REC + 36, {0xFFFFFFFF, GUEST_MEM_SIZE - 4});
    osk_write_result(true, "xyz");
    EXPECT_EQ(rd16(GUEST_MEM_SIZE - 4), u'x');
    EXPECT_EQ(rd16(GUEST_MEM_SIZE - 2), 0u);
}

}  // namespace
}  // namespace io_savedata_test
