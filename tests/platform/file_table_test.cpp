// The 32 KB read windows of the device slots and the three-handle file table, over the real
// file-system module, the real game heap and the real compressed-read decoder. Coded files are
// made by a small test encoder (coded_file.h) that writes the decoder's own format.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "tests/platform/coded_file.h"
#include "tests/platform/file_layer_fixture.h"

namespace platform_file_table_test {

namespace {
using coded_file::CodeSet;
using coded_file::encode;
using namespace file_test;
constexpr u32 DST = SCRATCH + 0x10000, NAMES = SCRATCH + 0x100;

class FileTableTest : public FileLayerFixture {};

// Twelve symbols: four of 3 bits, four of 4, four of 5 (seven eighths of the code space).
const CodeSet kCodes{{{'B', 3}, {'R', 3}, {'A', 3}, {'S', 3},
                      {'D', 4}, {'T', 4}, {'h', 4}, {'e', 4},
                      {'l', 5}, {'o', 5}, {'C', 5}, {'E', 5}}};

u32 name_at(const std::string& s, u32 slot) {
    const u32 at = NAMES + 0x40 * slot;
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
    return at;
}
std::vector<u8> guest_bytes(u32 at, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = rd8(at + i);
    return v;
}
u32 slot_word(u32 base, u32 h) { return rd32(base + 4 * h); }

const std::vector<u8> kSmall = bytes_of(1000, 7), kBig = bytes_of(100000, 8), kTail = bytes_of(40000, 9),
                      kEven = bytes_of(2 * SLOT_WINDOW, 10);

// ---- Read windows ------------------------------------------------------------------------------------
struct WindowSeen {
    std::vector<std::string> fails;
    u32 reads_small = 0;
} g_win;

void check(bool ok, const std::string& what) {
    if (!ok) g_win.fails.push_back(what);
}

void windows_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    // A small buffered file: one device read serves both requests.
    check(gcall<entry::slot_open>(ctx, 0u, name_at("SMALL.BIN", 0)) == 1, "open small");
    const u32 r0 = calls_of("sceIoRead");
    check(gcall<entry::slot_read>(ctx, 0u, DST, 600u) == 1, "read 600");
    check(gcall<entry::slot_read>(ctx, 0u, DST + 600, 400u) == 1, "read 400");
    g_win.reads_small = calls_of("sceIoRead") - r0;
    check(guest_bytes(DST, 1000) == kSmall, "small bytes");
    // Past its end: a read error that moves nothing and leaves zeros rather than what an earlier
    // window held; a skip past the end fails the same way.
    check(gcall<entry::slot_read>(ctx, 0u, DST, 16u) == 0, "read past the end fails");
    check(guest_bytes(DST, 16) == std::vector<u8>(16, 0), "zeros past the end");
    check(gcall<entry::slot_skip>(ctx, 0u, 1u) == 0, "skip past the end fails");
    check(gcall<entry::slot_seek>(ctx, 0u, 990u) == 1, "seek near the end");
    check(gcall<entry::slot_read>(ctx, 0u, DST, 11u) == 0, "read one byte over the end fails");
    check(gcall<entry::slot_skip>(ctx, 0u, 4u) == 1 && gcall<entry::slot_read>(ctx, 0u, DST, 6u) == 1 &&
              guest_bytes(DST, 6) == std::vector<u8>(kSmall.begin() + 994, kSmall.end()),
          "a failed read consumed nothing; reads up to the end succeed");
    check(gcall<entry::slot_read>(ctx, 0u, DST, 1u) == 0, "then nothing is left");
    gcall<entry::slot_close>(ctx, 0u);

    // A window boundary: 40000 bytes, the second window holds 7232 of them.
    check(gcall<entry::slot_open>(ctx, 1u, name_at("TAIL.BIN", 1)) == 1, "open tail");
    check(gcall<entry::slot_read>(ctx, 1u, DST, 100u) == 1, "read 100");
    check(gcall<entry::slot_read>(ctx, 1u, DST + 100, SLOT_WINDOW - 100) == 1, "read to the window end");
    check(slot_word(entry::slot_window, 1) == 0, "offset 0 after a read that ends the window");
    check(slot_word(entry::slot_device_pos, 1) == 40000, "next window loaded");
    check(gcall<entry::slot_read>(ctx, 1u, DST + SLOT_WINDOW, 10000u) == 0, "read over the end fails");
    check(guest_bytes(DST + SLOT_WINDOW, 10000) == std::vector<u8>(10000, 0), "zeros, not the old window");
    check(gcall<entry::slot_read>(ctx, 1u, DST + SLOT_WINDOW, 40000 - SLOT_WINDOW) == 1, "read to the end");
    check(guest_bytes(DST, 40000) == kTail, "the whole file");
    check(gcall<entry::slot_read>(ctx, 1u, DST, 1u) == 0, "nothing after the end");
    // A seek to the file size loads nothing and succeeds.
    check(gcall<entry::slot_seek>(ctx, 1u, 40000u) == 1, "seek to the end");
    check(gcall<entry::slot_seek>(ctx, 1u, 5u) == 1, "seek back");
    check(gcall<entry::slot_read>(ctx, 1u, DST, 3u) == 1 && guest_bytes(DST, 3) == std::vector<u8>(kTail.begin() + 5, kTail.begin() + 8),
          "bytes after a seek");
    gcall<entry::slot_close>(ctx, 1u);

    // A buffered skip beyond the window seeks whole windows, then loads one.
    check(gcall<entry::slot_open>(ctx, 2u, name_at("BIG.BIN", 2)) == 1, "open big");
    check(gcall<entry::slot_skip>(ctx, 2u, 100000u - 3000u) == 1, "buffered skip");
    check(gcall<entry::slot_read>(ctx, 2u, DST, 8u) == 1 &&
              guest_bytes(DST, 8) == std::vector<u8>(kBig.begin() + 97000, kBig.begin() + 97008),
          "bytes after a buffered skip");
    gcall<entry::slot_close>(ctx, 2u);
    check(gcall<entry::slot_open>(ctx, 2u, name_at("BIG.BIN", 2)) == 1, "reopen big");
    check(gcall<entry::slot_skip>(ctx, 2u, 100000u) == 1, "skip 100000");
    check(slot_word(entry::slot_window, 2) == 1696, "offset 1696 after the skip");
    check(slot_word(entry::slot_device_pos, 2) == 100000, "device position after the skip");
    gcall<entry::slot_close>(ctx, 2u);
    // A skip far past the end fails at once, without seeking (a file ending on a window boundary:
    // the next window is empty).
    check(gcall<entry::slot_open>(ctx, 2u, name_at("EVEN.BIN", 2)) == 1, "open even");
    const u32 seeks = calls_of("sceIoLseek");
    check(gcall<entry::slot_skip>(ctx, 2u, 0x7FFFFFF0u) == 0 && calls_of("sceIoLseek") == seeks, "huge skip fails");
    check(gcall<entry::slot_read>(ctx, 2u, DST, 2 * SLOT_WINDOW) == 1 && guest_bytes(DST, 2 * SLOT_WINDOW) == kEven,
          "the file read to its end, the empty window after it loaded");
    check(gcall<entry::slot_read>(ctx, 2u, DST, 4u) == 0 && gcall<entry::slot_skip>(ctx, 2u, 1u) == 0, "and nothing more");
    check(gcall<entry::slot_skip>(ctx, 2u, 0u) == 1, "an empty skip at the end");
    gcall<entry::slot_close>(ctx, 2u);

    // Direct mode: 32 KB bounce chunks, no retries, short reads fail.
    wr8(entry::handle_direct + 2, 1);
    check(gcall<entry::slot_open>(ctx, 2u, name_at("BIG.BIN", 2)) == 1, "open direct");
    const u32 r1 = calls_of("sceIoRead");
    check(gcall<entry::slot_skip>(ctx, 2u, 100000u - 8u) == 1, "direct skip");
    check(calls_of("sceIoRead") - r1 == 4, "four chunks for the direct skip");
    check(gcall<entry::slot_read>(ctx, 2u, DST, 8u) == 1 &&
              guest_bytes(DST, 8) == std::vector<u8>(kBig.end() - 8, kBig.end()),
          "direct tail");
    check(gcall<entry::slot_read>(ctx, 2u, DST, 1u) == 0, "direct read past the end fails");
    // A seek past the end fails and leaves the count of bytes still to load as it was (it would
    // wrap to nearly 4 GB, and the reads after it would believe in them).
    check(gcall<entry::slot_seek>(ctx, 2u, 100001u) == 0, "direct seek past the end fails");
    check(slot_word(entry::slot_unloaded, 2) == 0, "direct: nothing left to load after the failed seek");
    check(gcall<entry::slot_read>(ctx, 2u, DST, 1u) == 0, "direct read after the failed seek fails");
    gcall<entry::slot_close>(ctx, 2u);
    wr8(entry::handle_direct + 2, 0);
    check(gcall<entry::slot_open>(ctx, 1u, name_at("TAIL.BIN", 1)) == 1, "reopen tail");
    const u32 unloaded = slot_word(entry::slot_unloaded, 1);
    check(gcall<entry::slot_seek>(ctx, 1u, 40001u) == 0, "buffered seek past the end fails");
    check(slot_word(entry::slot_unloaded, 1) == unloaded, "buffered: the count is kept");
    check(gcall<entry::slot_seek>(ctx, 1u, 5u) == 1 && gcall<entry::slot_read>(ctx, 1u, DST, 3u) == 1 &&
              guest_bytes(DST, 3) == std::vector<u8>(kTail.begin() + 5, kTail.begin() + 8),
          "a seek after the failed one works");
    gcall<entry::slot_close>(ctx, 1u);
}

TEST_F(FileTableTest, ReadWindowsAcrossBoundariesSkipsSeeksAndTheEnd) {
    serve({{"SMALL.BIN", kSmall}, {"BIG.BIN", kBig}, {"TAIL.BIN", kTail}, {"EVEN.BIN", kEven}});
    // Stale bytes in every buffer, so zeros past an end are the layer's own.
    for (u32 i = 0; i < 3 * SLOT_WINDOW; i += 4) wr32(BUFFERS + i, 0xEEEEEEEEu);
    run_main(windows_main);
    EXPECT_EQ(g_win.fails, std::vector<std::string>{});
    EXPECT_EQ(g_win.reads_small, 0u);
}

// ---- The file-handle table ---------------------------------------------------------------------------
struct TableSeen {
    std::vector<std::string> fails;
} g_tab;

void expect(bool ok, const std::string& what) {
    if (!ok) g_tab.fails.push_back(what);
}
u32 position(u32 h) { return rd32(entry::handle_position + 4 * h); }

// Whether each block is live on the game heap (`live` true) or back in it.
bool blocks_live(const std::vector<u32>& blocks, bool live) {
    const std::vector<u32> held = heap_live_blocks();
    for (u32 b : blocks)
        if ((std::find(held.begin(), held.end(), b) != held.end()) != live) return false;
    return true;
}

void table_main(CpuContext& ctx, u32) {
    // The table's static construction and its start-up, on the real game heap.
    call_guest(ctx, file_table_static, 1, 0xFFFF);
    const u32 numbers = rd32(entry::handle_pool + 4);
    expect(rd32(entry::handle_pool) == entry::index_pool_vtable && numbers != 0, "pool class and numbers");
    expect(rd32(entry::handle_pool + 8) == 3 && rd32(entry::handle_pool + 12) == 0 && rd8(entry::handle_pool + 16) == 1,
           "pool of three, none taken, owning its numbers");
    expect(rd32(numbers) == 0 && rd32(numbers + 4) == 1 && rd32(numbers + 8) == 2, "numbers in order");
    std::vector<u32> tables;
    for (u32 h = 0; h < 3; ++h) tables.push_back(rd32(entry::file_handles + 356 * h + HUFF_READER_OFFSET + 316));
    expect(tables[0] != 0 && tables[1] > tables[0] + 8192 - 1 && tables[2] > tables[1] + 8192 - 1,
           "a decode table per handle");
    gcall<entry::file_table_init>(ctx);
    std::vector<u32> buffers;
    for (u32 h = 0; h < 3; ++h) buffers.push_back(rd32(entry::slot_buffer + 4 * h));
    for (u32 h = 0; h < 3; ++h) expect(buffers[h] % 64 == 0 && buffers[h] != 0, "64-aligned read buffer");
    expect(buffers[1] >= buffers[0] + SLOT_WINDOW && buffers[2] >= buffers[1] + SLOT_WINDOW, "separate buffers");
    expect(entry::device_sema.get() > 0, "device started");
    // Pool order: three handles, a fourth fails, freed numbers come back last-freed first.
    const u32 a = gcall<entry::file_open>(ctx, name_at("LINES.TXT", 0));
    const u32 b = gcall<entry::file_open>(ctx, name_at("STR.BIN", 1));
    const u32 c = gcall<entry::file_open_direct>(ctx, name_at("LINES.TXT", 2));
    expect(a == 0 && b == 1 && c == 2, "three handles in order");
    expect(gcall<entry::file_open>(ctx, name_at("LINES.TXT", 3)) == 0xFFFFFFFFu, "a fourth open fails");
    expect(rd8(entry::handle_direct + 2) == 1 && rd8(entry::handle_direct + 1) == 0, "direct flags");
    expect(std::string((const char*)gptr(gcall<entry::file_name>(ctx, 1u))) == "STR.BIN", "name buffer");
    gcall<entry::file_close>(ctx, 2u);
    gcall<entry::file_close>(ctx, 0u);
    // (A buffered open of a missing file retries without end, so the direct form shows the failure.)
    expect(gcall<entry::file_open_direct>(ctx, name_at("NOPE.BIN", 0)) == 0xFFFFFFFFu, "a missing file gives -1");
    const u32 first = gcall<entry::file_open>(ctx, name_at("LINES.TXT", 0));
    const u32 second = gcall<entry::file_open>(ctx, name_at("LINES.TXT", 2));
    expect(first == 0 && second == 2, "last freed first, and a failed open gives its number back");

    // Line reader: CR dropped, LF ends the line, the rest stays unread.
    const u32 line = SCRATCH + 0x3000;
    expect(gcall<entry::file_read_line>(ctx, 0u, line, 1u) == 0 && rd8(line) == 0, "one-byte buffer");
    expect(gcall<entry::file_read_line>(ctx, 0u, line, 64u) == 2, "AB");
    expect(std::string((const char*)gptr(line)) == "AB", "AB text");
    expect(gcall<entry::file_read_line>(ctx, 0u, line, 3u) == 2 && std::string((const char*)gptr(line)) == "XY",
           "stops at n - 1 kept bytes");
    expect(position(0) == 6, "position counts every byte read");
    expect(gcall<entry::file_read>(ctx, 0u, line, 0u) == 0 && position(0) == 6, "a 0-byte read gives 0");

    // Padded strings: a long one is cut at 512; the missing-string marker gives 0.
    u32 len = 0, words = 0;
    const u32 s = gcall<entry::file_read_string_padded>(ctx, 1u, SCRATCH + 0x2000, SCRATCH + 0x2004);
    len = rd32(SCRATCH + 0x2000);
    words = rd32(SCRATCH + 0x2004);
    expect(s == entry::string_buffer && len == 512 && words == 129, "600 characters cut at 512");
    expect(std::string((const char*)gptr(s)).size() == 511 && position(1) == 512, "511 kept, 512 consumed");
    gcall<entry::file_seek>(ctx, 1u, 604u, 0u);
    expect(position(1) == 604, "seek sets the position");
    expect(gcall<entry::file_read_string_padded>(ctx, 1u, SCRATCH + 0x2000, SCRATCH + 0x2004) == 0 &&
               rd32(SCRATCH + 0x2000) == 0 && rd32(SCRATCH + 0x2004) == 1,
           "missing-string marker");
    expect(gcall<entry::file_read_string_padded>(ctx, 1u, 0u, 0u) == entry::string_buffer &&
               std::string((const char*)gptr(entry::string_buffer)) == "hi!" && position(1) == 612,
           "short string and its padding");
    expect(gcall<entry::file_skip>(ctx, 1u, 4u) == 1 && position(1) == 616, "skip advances the position");
    gcall<entry::file_close>(ctx, 0u);
    gcall<entry::file_close>(ctx, 1u);
    gcall<entry::file_close>(ctx, 2u);

    // Headers: plain, packed (decoded through the reader), neither.
    const u32 p = gcall<entry::file_open>(ctx, name_at("PLAIN.BIN", 0));
    expect(gcall<entry::file_check_header>(ctx, p, 0u) == 1 && rd32(entry::file_handles + 356 * p) == 0, "plain header");
    gcall<entry::file_close>(ctx, p);
    const u32 k = gcall<entry::file_open>(ctx, name_at("PACKED.BIN", 0));
    expect(gcall<entry::file_check_header>(ctx, k, 0u) == 1, "packed header decodes to the plain magic");
    expect(rd32(entry::file_handles + 356 * k) == 1, "decoding mode");
    expect(gcall<entry::file_read>(ctx, k, SCRATCH + 0x4000, 5u) == 1 &&
               std::string((const char*)gptr(SCRATCH + 0x4000), 5) == "hello",
           "decoded body");
    const u32 before = position(k);
    expect(gcall<entry::file_skip>(ctx, k, 0u) == 1 && position(k) == before, "0-byte decoded skip");
    expect(gcall<entry::file_skip>(ctx, k, 3u) == 1 && position(k) == before + 3, "decoded skip");
    // A decode that stops short: the position moves by what came, the result is 0.
    expect(gcall<entry::file_read>(ctx, k, SCRATCH + 0x4000, 10u) == 0 && position(k) == before + 3 + 2 &&
               std::string((const char*)gptr(SCRATCH + 0x4000), 2) == "DE",
           "short decode");
    gcall<entry::file_close>(ctx, k);
    expect(rd32(entry::file_handles + 356 * k) == 0, "close leaves plain mode");
    // A coded stream with nothing after its last code: once it is used up the decoder fails
    // instead of decoding the zero words behind it, and a skip longer than the stream can still
    // give fails at once.
    const u32 z = gcall<entry::file_open>(ctx, name_at("UNMARKED.BIN", 0));
    expect(gcall<entry::file_check_header>(ctx, z, 0u) == 1, "unmarked header");
    const u32 z_at = position(z);
    const u32 z_reads = calls_of("sceIoRead");
    expect(gcall<entry::file_skip>(ctx, z, 0x7FFFFFF0u) == 0 && position(z) == z_at && calls_of("sceIoRead") == z_reads,
           "a skip beyond the stream fails without decoding");
    expect(gcall<entry::file_read>(ctx, z, SCRATCH + 0x4000, 5u) == 1 &&
               std::string((const char*)gptr(SCRATCH + 0x4000), 5) == "hello",
           "the body is still there");
    expect(gcall<entry::file_read>(ctx, z, SCRATCH + 0x4000, 64u) == 0 && position(z) - z_at < 5 + 16,
           "reading on past the stream fails");
    gcall<entry::file_close>(ctx, z);
    const u32 x = gcall<entry::file_open>(ctx, name_at("SMALL.BIN", 0));
    expect(gcall<entry::file_check_header>(ctx, x, 0u) == 0, "neither magic");
    expect(gcall<entry::file_check_header>(ctx, 0xFFFFFFFFu, 0u) == 0, "no handle");
    gcall<entry::file_close>(ctx, x);

    // Shutdown: the read buffers go back to the heap, the device semaphore is deleted and the
    // pool is whole again; the static destruction frees the decode tables and the numbers.
    const u32 sema = (u32)entry::device_sema.get();
    gcall<entry::file_open>(ctx, name_at("SMALL.BIN", 0));
    expect(blocks_live(buffers, true), "read buffers live");
    const size_t live_before = heap_live_blocks().size();
    gcall<entry::file_table_shutdown>(ctx);
    expect(blocks_live(buffers, false) && heap_live_blocks().size() == live_before - buffers.size(),
           "read buffers freed, and nothing else");
    expect(entry::device_sema.get() == -1 && sys_call(ctx, "sceKernelPollSema", {sema, 1}) == 0x800200CBu,
           "device semaphore deleted");
    expect(rd32(entry::handle_pool + 12) == 0 && rd32(numbers) == 0 && rd32(numbers + 4) == 1 && rd32(numbers + 8) == 2,
           "pool reset");
    const std::vector<u32> want = {tables[2], tables[1], tables[0], numbers};
    expect(blocks_live(want, true), "decode tables and numbers live");
    const size_t live_tables = heap_live_blocks().size();
    call_guest(ctx, file_table_static, 0, 0xFFFF);
    expect(blocks_live(want, false) && heap_live_blocks().size() == live_tables - want.size(),
           "decode tables and numbers freed, and nothing else");
}

TEST_F(FileTableTest, HandlesPoolReadersAndDecodingMode) {
    std::vector<u8> str(600, 'q');
    str.push_back(0);
    str.resize(604, 0);
    for (u8 v : {0x00, 0xFF, 0xFF, 0x00}) str.push_back(v);
    for (char ch : std::string("hi!")) str.push_back((u8)ch);
    str.push_back(0);
    str.resize(616 + 8, 0);
    std::vector<u8> packed = text_bytes("packdata");
    const std::vector<u8> coded = encode(kCodes, "BRASSDAThelloABCDE");
    packed.insert(packed.end(), coded.begin(), coded.end());
    std::vector<u8> unmarked = text_bytes("packdata");
    const std::vector<u8> plain_end = encode(kCodes, "BRASSDAThello", false);
    unmarked.insert(unmarked.end(), plain_end.begin(), plain_end.end());
    serve({{"LINES.TXT", text_bytes("AB\r\nXYZ")}, {"STR.BIN", str}, {"PLAIN.BIN", text_bytes("brassdat....")},
           {"PACKED.BIN", packed}, {"UNMARKED.BIN", unmarked}, {"SMALL.BIN", kSmall}});
    run_main(table_main);
    EXPECT_EQ(g_tab.fails, std::vector<std::string>{});
}
}  // namespace

}  // namespace platform_file_table_test
