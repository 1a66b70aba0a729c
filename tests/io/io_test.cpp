/*
 * Drives the emulated sceIo calls by name over a temporary host folder and checks both the guest's
 * results and what is left on the host. Files are written first, then io_init builds the disc
 * index, which gives each disc file a first sector; opens by path, opens by sector number, status
 * calls and listings are then checked against that index. The tests share the fixture's state:
 * guest buffers for paths and results, the descriptor and listing tables, the current directory
 * and the log. Expected descriptors are therefore exact numbers that depend on what the same test
 * opened and closed before.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/io/io_fixture.h"

namespace {
// PSP_GAME/A (1 byte), B (2048), C (0), USRDIR/Data/Mixed.Bin (5000), Z/Y (3), a_lower (1), a
// hidden file, a folder link back to PSP_GAME and a file link to B.
class IoDisc : public IoFixture {
protected:
    // 5000 bytes fill two 2048-byte sectors and 904 bytes of a third, so reads and sector paths
    // can be checked across sector borders.
    std::vector<u8> mixed = pattern(5000, 3);

    // The base SetUp comes first because dir must exist before files are written, and io_init
    // comes last because the index holds only what is on disk when it runs.
    void SetUp() override {
        IoFixture::SetUp();
        dir.write_file("PSP_GAME/A", {0x41});
        dir.write_file("PSP_GAME/B", pattern(2048, 1));
        dir.write_file("PSP_GAME/C", {});
        dir.write_file("PSP_GAME/USRDIR/Data/Mixed.Bin", mixed);
        dir.write_file("PSP_GAME/Z/Y", {1, 2, 3});
        dir.write_file("PSP_GAME/a_lower", {9});
        dir.write_file("PSP_GAME/.hidden", {1, 2});
        // A walk that followed the folder link would come back to PSP_GAME without end, so nothing
        // below loop may be indexed. The file link is different: it gets an entry and sectors of
        // its own, with the 2048 bytes of B as its size.
        ASSERT_EQ(symlink(dir.file("PSP_GAME").c_str(), dir.file("PSP_GAME/loop").c_str()), 0);
        ASSERT_EQ(symlink(dir.file("PSP_GAME/B").c_str(), dir.file("PSP_GAME/zlink").c_str()), 0);
        io_init();
    }
};

// One expected index row. A file's sector is the previous file's sector plus the sectors its bytes
// need, rounded up, plus one spare. Mixed.Bin at 0x8005 needs 3 for 5000 bytes, so the next file
// starts at 0x8005 + 3 + 1 = 0x8009; the empty C takes only its spare, from 0x8004 to 0x8005.
struct Indexed {
    const char* path;
    u32 sector;
    u64 size;
};
// Names are in byte order, capitals before small letters, so a_lower follows Z; a folder's files
// come before the next sibling, so Mixed.Bin precedes Z/Y. The hidden file and the folder link
// have no row.
const Indexed EXPECTED_INDEX[] = {
    {"/PSP_GAME/A", 0x8000, 1},
    {"/PSP_GAME/B", 0x8002, 2048},
    {"/PSP_GAME/C", 0x8004, 0},
    {"/PSP_GAME/USRDIR/Data/Mixed.Bin", 0x8005, 5000},
    {"/PSP_GAME/Z/Y", 0x8009, 3},
    {"/PSP_GAME/a_lower", 0x800B, 1},
    {"/PSP_GAME/zlink", 0x800D, 2048},
};
}  // namespace

TEST_F(IoDisc, IndexWalksSortedDepthFirstWithSpareSectors) {
    // Stops the test on a wrong count, as the loop below would otherwise read past the expected
    // table.
    ASSERT_EQ(disc_index_count(), std::size(EXPECTED_INDEX));
    for (u32 i = 0; i < disc_index_count(); ++i) {
        const DiscFileEntry* e = disc_index_entry(i);
        EXPECT_STREQ(e->path, EXPECTED_INDEX[i].path);
        EXPECT_EQ(e->first_sector, EXPECTED_INDEX[i].sector) << e->path;
        EXPECT_EQ(e->size, EXPECTED_INDEX[i].size) << e->path;
    }
    EXPECT_TRUE(log_contains("io: 7 disc files indexed"));
    int is_dir = 0;
    // SetUp writes nothing under ms0, yet the save folder must be there once io_init has run.
    EXPECT_EQ(host_stat(dir.file("ms0/PSP/SAVEDATA").c_str(), nullptr, &is_dir), 0);
    EXPECT_EQ(is_dir, 1);
}

TEST_F(IoFixture, IoIndexKeepsTheFirst256NamesOfAFolder) {
    char name[32];
    for (int i = 0; i < 300; ++i) {
        // Names are made from F299 down to F000, so a limit applied in order of creation would
        // keep the wrong ones; the index must sort before it cuts.
        std::snprintf(name, sizeof name, "PSP_GAME/F%03d", 299 - i);
        dir.write_file(name, {1});
    }
    io_init();
    ASSERT_EQ(disc_index_count(), 256u);
    EXPECT_STREQ(disc_index_entry(0)->path, "/PSP_GAME/F000");
    EXPECT_STREQ(disc_index_entry(255)->path, "/PSP_GAME/F255");
    // Each 1-byte file takes one sector and one spare, so entry 255 starts 510 sectors after the
    // first, at 0x81FE.
    EXPECT_EQ(disc_index_entry(255)->first_sector, 0x8000u + 2 * 255);
}

TEST_F(IoDisc, OpensReadsAndSeeksDiscFiles) {
    struct Case {
        const char* path;
        std::string content;
    } cases[] = {
        {"disc0:/PSP_GAME/USRDIR/Data/Mixed.Bin", as_string(mixed)},
        {"umd0:/psp_game/usrdir/DATA/mixed.bin", as_string(mixed)},  // any case
        {"umd1:\\PSP_GAME\\USRDIR\\Data\\Mixed.Bin", as_string(mixed)},
        {"data/mixed.bin", as_string(mixed)},  // relative to disc0:/PSP_GAME/USRDIR
        {"disc0:/PSP_GAME/A", "A"},
        {"disc0:/PSP_GAME/B", as_string(pattern(2048, 1))},
        {"disc0:/PSP_GAME/C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const u32 fd = open(c.path);
        // Each round closes its descriptor, so the lowest free one, 3, comes back every time; any
        // other number means that a close did not release its slot.
        ASSERT_EQ(fd, 3u);
        EXPECT_TRUE(log_contains(std::string("sceIoOpen('") + c.path + "', 1) -> 3"));
        EXPECT_EQ(read_all(fd), c.content);
        EXPECT_EQ(sys("sceIoRead", {fd, BUF, 100}), 0u);  // at the end
        // Seek to the end, then back by one.
        EXPECT_EQ(sys("sceIoLseek", {fd, 0, 0, 0, 2}), (u32)c.content.size());
        // sceIoLseek gives a 64-bit position: the low word is the return value and the high word
        // is in v1, zero for these small files.
        EXPECT_EQ(ctx.r[R_V1], 0u);
        // The empty file has no byte to step back to, and size() - 1 would wrap around.
        if (!c.content.empty()) {
            // Origin 1 counts from the current position, which the seek above left at the end: for
            // Mixed.Bin 5000 - 1 = 4999, so exactly one byte is left to read.
            EXPECT_EQ(sys("sceIoLseek32", {fd, (u32)-1, 1}), (u32)c.content.size() - 1);
            EXPECT_EQ(read_all(fd), c.content.substr(c.content.size() - 1));
        }
        EXPECT_EQ(sys("sceIoClose", {fd}), 0u);
    }
    EXPECT_EQ(open("disc0:/PSP_GAME/NOPE"), IO_ERR_NO_FILE);
    EXPECT_EQ(open("nodevice"), IO_ERR_NO_FILE);  // relative, but the disc has no such file
}

TEST_F(IoDisc, SectorPathsOpenInsideDiscFiles) {
    // Whole file, with its byte size as the limit.
    u32 fd = open("disc0:/sce_lbn0x8005_size0x1388");
    // 0x1388 is 5000, the full size of Mixed.Bin, so the limit cuts nothing off.
    ASSERT_EQ(fd, 3u);
    EXPECT_EQ(read_all(fd), as_string(mixed));
    // One sector into the file, limited to one sector; no "0x", other case.
    u32 fd2 = open("disc0:/SCE_LBN8006_SIZE800");
    ASSERT_EQ(fd2, 4u);
    // Sector 0x8006 is one past the file's first sector 0x8005, so position 0 of this descriptor
    // is file offset 2048, and the size of 0x800 ends it at offset 4096 although the file goes on.
    EXPECT_EQ(read_all(fd2), as_string(mixed).substr(2048, 2048));
    // Seeks count within the window: its end is 0x800, not the file's 5000.
    EXPECT_EQ(sys("sceIoLseek", {fd2, 0, 0, 0, 2}), 0x800u);
    // The 64-bit offset sits in the third and fourth arguments, low word first; the second is only
    // padding that aligns the pair.
    EXPECT_EQ(sys("sceIoLseek", {fd2, 0, 0x10, 0, 0}), 0x10u);
    EXPECT_EQ(read_all(fd2, 4), as_string(mixed).substr(2048 + 0x10, 4));
    // The 4-byte read moved the position from 0x10 to 0x14. The high word 0xFFFFFFFF makes the
    // offset a 64-bit -4, which leads back to 0x10; with a zero high word it would be a huge
    // forward seek.
    EXPECT_EQ(sys("sceIoLseek", {fd2, 0, (u32)-4, 0xFFFFFFFF, 1}), 0x10u);  // current - 4
    // The spare sector after A opens A beyond its end.
    u32 fd3 = open("umd0:sce_lbn0x8001_size0x800");
    ASSERT_EQ(fd3, 5u);
    // Sector 0x8001 is offset 2048 in a file of 1 byte: the open succeeds, and the read reports
    // end of file, not an error.
    EXPECT_EQ(sys("sceIoRead", {fd3, BUF, 100}), 0u);
    // Without a size the limit is 0.
    u32 fd4 = open("disc0:/sce_lbn0x8002");
    ASSERT_EQ(fd4, 6u);
    EXPECT_EQ(sys("sceIoRead", {fd4, BUF, 100}), 0u);
    // Past the last file and before the first.
    EXPECT_EQ(open("disc0:/sce_lbn0x9000_size0x800"), IO_ERR_NO_FILE);
    EXPECT_TRUE(log_contains("io: sce_lbn sector 9000 not mapped"));
    EXPECT_EQ(open("disc0:/sce_lbn0x10_size0x800"), IO_ERR_NO_FILE);
}

TEST_F(IoDisc, StatusAndListingsCarrySectors) {
    ASSERT_EQ(getstat("disc0:/psp_game/usrdir/data/MIXED.BIN"), 0u);
    // The low nine bits, 0x1FF, are the permissions 0777 in both modes; the bits above tell a file
    // (0x2000) from a folder (0x1000).
    EXPECT_EQ(rd32(STAT + IOSTAT_MODE), 0x21FFu);
    EXPECT_EQ(rd32(STAT + IOSTAT_ATTR), 0x20u);
    EXPECT_EQ(rd32(STAT + IOSTAT_SIZE), 5000u);
    EXPECT_EQ(rd32(STAT + IOSTAT_SIZE + 4), 0u);
    // Disc times are fixed values, not those of the host files, which were only just written.
    // Year, month, day and hour are 16-bit fields two bytes apart.
    for (u32 t : {IOSTAT_CTIME, IOSTAT_ATIME, IOSTAT_MTIME}) {
        EXPECT_EQ(rd16(STAT + t), 2009u);
        EXPECT_EQ(rd16(STAT + t + 2), 1u);
        EXPECT_EQ(rd16(STAT + t + 4), 1u);
        EXPECT_EQ(rd16(STAT + t + 6), 0u);
    }
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), 0x8005u);
    ASSERT_EQ(getstat("disc0:/PSP_GAME/USRDIR"), 0u);
    EXPECT_EQ(rd32(STAT + IOSTAT_MODE), 0x11FFu);
    EXPECT_EQ(rd32(STAT + IOSTAT_ATTR), 0x10u);
    // Only files have index entries, so a folder reports sector 0.
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), 0u);
    EXPECT_EQ(getstat("disc0:/PSP_GAME/MISSING"), IO_ERR_NO_FILE);

    put_string(PATH, "disc0:/PSP_GAME/");
    const u32 dfd = sys("sceIoDopen", {PATH});
    // Listing handles start at 0x100, clear of the file descriptors 3 to 63, so neither can be
    // taken for the other.
    ASSERT_EQ(dfd, 0x100u);
    struct Entry {
        std::string name;
        u32 mode, sector;
    };
    std::vector<Entry> got;
    // sceIoDread returns 1 for each entry and 0 at the end. Its record begins with the same status
    // layout that getstat fills, so the IOSTAT offsets hold here too, with the name after it.
    while (sys("sceIoDread", {dfd, STAT}) == 1)
        got.push_back({get_string(STAT + IODIRENT_NAME), rd32(STAT + IOSTAT_MODE), rd32(STAT + IOSTAT_PRIVATE)});
    // Listings differ from the index in two ways: order ignores case, so a_lower stands between A
    // and B, and the hidden file and the folder link are shown. There are no "." and ".." entries.
    const std::vector<std::string> names = {".hidden", "A", "a_lower", "B", "C", "loop", "USRDIR", "Z", "zlink"};
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].name, names[i]);
    EXPECT_EQ(got[1].sector, 0x8000u);
    EXPECT_EQ(got[3].sector, 0x8002u);
    EXPECT_EQ(got[6].mode, 0x11FFu);
    EXPECT_EQ(sys("sceIoDread", {dfd, STAT}), 0u);
    EXPECT_EQ(sys("sceIoDclose", {dfd}), 0u);
    EXPECT_EQ(sys("sceIoDread", {dfd, STAT}), IO_ERR_BAD_FD);
    EXPECT_EQ(sys("sceIoDclose", {dfd}), IO_ERR_BAD_FD);

    // Sixteen listings at most.
    put_string(PATH, "disc0:/PSP_GAME/Z");
    // The first open gets 0x100 again, because the listing above was closed; none of these are
    // closed, so the table is full after the loop.
    for (u32 i = 0; i < IO_MAX_DIRS; ++i) EXPECT_EQ(sys("sceIoDopen", {PATH}), 0x100u + i);
    EXPECT_EQ(sys("sceIoDopen", {PATH}), IO_ERR_NO_DESCRIPTOR);
    put_string(PATH, "disc0:/PSP_GAME/NOPE");
    // The table is still full here, so a missing folder must be reported before a free slot is
    // looked for.
    EXPECT_EQ(sys("sceIoDopen", {PATH}), IO_ERR_NO_FILE);
}

// Status and listings find every file's sector through the path lookup table: enough files
// that the table grows twice, every spelling of a path, names that differ only in case (the
// first one in index order wins), and a file added after the index was made (no sector until
// the next io_init).
TEST_F(IoFixture, SectorLookupFindsEveryIndexedFile) {
    char name[64];
    // 250 files a folder stay below the limit of 256 names. They are empty, but each still takes
    // its spare sector, so all first sectors differ and a wrong match shows.
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 250; ++f) {
            std::snprintf(name, sizeof name, "PSP_GAME/D%d/F%03d.BIN", d, f);
            dir.write_file(name, {});
        }
    // Needs a host file system that tells case apart; on others the second write would replace the
    // first file and the count of 5 * 250 + 2 would fail.
    dir.write_file("PSP_GAME/Case/x.bin", {1});
    dir.write_file("PSP_GAME/Case/X.BIN", {1, 2});
    io_init();
    ASSERT_EQ(disc_index_count(), 1252u);
    for (u32 i = 0; i < disc_index_count(); ++i) {
        if (i == 1) continue;  // Case/x.bin: the same path as Case/X.BIN, below
        const DiscFileEntry* e = disc_index_entry(i);
        ASSERT_EQ(getstat(std::string("disc0:") + e->path), 0u) << e->path;
        ASSERT_EQ(rd32(STAT + IOSTAT_PRIVATE), e->first_sector) << e->path;
    }
    ASSERT_STREQ(disc_index_entry(0)->path, "/PSP_GAME/Case/X.BIN");
    const u32 upper = disc_index_entry(0)->first_sector;
    for (const char* spelling : {"disc0:/PSP_GAME/Case/x.bin", "umd0:\\psp_game\\CASE\\x.BIN", "disc0:/PSP_GAME/Case/X.BIN"}) {
        ASSERT_EQ(getstat(spelling), 0u) << spelling;
        EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), upper) << spelling;
    }
    ASSERT_EQ(getstat("disc0:/psp_game/d4/f249.bin"), 0u);
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), disc_index_entry(disc_index_count() - 1)->first_sector);

    put_string(PATH, "disc0:/PSP_GAME/D3");
    const u32 dfd = sys("sceIoDopen", {PATH});
    u32 listed = 0;
    while (sys("sceIoDread", {dfd, STAT}) == 1) {
        std::snprintf(name, sizeof name, "/PSP_GAME/D3/%s", get_string(STAT + IODIRENT_NAME).c_str());
        // The two files in Case come first, then 250 each from D0, D1 and D2, so D3 starts at
        // entry 752. Listing order and index order agree here because the names differ only in
        // their digits.
        const DiscFileEntry* e = disc_index_entry(2 + 3 * 250 + listed);
        EXPECT_STREQ(e->path, name);
        EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), e->first_sector) << name;
        ++listed;
    }
    EXPECT_EQ(listed, 250u);
    sys("sceIoDclose", {dfd});

    dir.write_file("PSP_GAME/D0/LATE.BIN", {7});
    ASSERT_EQ(getstat("disc0:/PSP_GAME/D0/LATE.BIN"), 0u);
    // The status itself comes from the host file, so the call succeeds; only the sector needs the
    // index, and 0 stands for none.
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), 0u);
    io_init();
    ASSERT_EQ(disc_index_count(), 1253u);
    // LATE.BIN sorts after F249.BIN and so follows D0's 250 files; every later entry moves up by
    // one, which is why D4's last file is looked up again below.
    ASSERT_STREQ(disc_index_entry(2 + 250)->path, "/PSP_GAME/D0/LATE.BIN");
    ASSERT_EQ(getstat("disc0:/PSP_GAME/D0/LATE.BIN"), 0u);
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), disc_index_entry(2 + 250)->first_sector);
    ASSERT_EQ(getstat("disc0:/PSP_GAME/D4/F249.BIN"), 0u);
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), disc_index_entry(disc_index_count() - 1)->first_sector);
}

TEST_F(IoDisc, DescriptorsThreeTo63) {
    // 61 opens fill descriptors 3 to 63, and none is closed, so that the next open has to fail.
    for (u32 i = 0; i < 61; ++i) ASSERT_EQ(open("disc0:/PSP_GAME/A"), 3u + i);
    EXPECT_EQ(open("disc0:/PSP_GAME/A"), IO_ERR_NO_DESCRIPTOR);
    // Sector paths draw on the same descriptor table as named files.
    EXPECT_EQ(open("disc0:/sce_lbn0x8000_size0x1"), IO_ERR_NO_DESCRIPTOR);
    EXPECT_EQ(sys("sceIoClose", {3}), 0u);
    EXPECT_EQ(open("disc0:/PSP_GAME/B"), 3u);
    // Covers both edges of the file range: the standard streams 0 to 2, the first number past 63,
    // the first listing handle and -1.
    for (u32 bad : {0u, 1u, 2u, 64u, 0x100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(sys("sceIoClose", {bad}), IO_ERR_BAD_FD) << bad;
        EXPECT_EQ(sys("sceIoRead", {bad, BUF, 4}), IO_ERR_BAD_FD) << bad;
        EXPECT_EQ(sys("sceIoLseek", {bad, 0, 0, 0, 0}), IO_ERR_BAD_FD) << bad;
        // The error must be negative as a 64-bit value too, so v1 holds the sign; a zero there
        // would read as a large valid position.
        EXPECT_EQ(ctx.r[R_V1], 0xFFFFFFFFu);
        EXPECT_EQ(sys("sceIoLseek32", {bad, 0, 0}), IO_ERR_BAD_FD) << bad;
    }
    EXPECT_EQ(sys("sceIoWrite", {0, BUF, 4}), IO_ERR_BAD_FD);
    EXPECT_EQ(sys("sceIoWrite", {64, BUF, 4}), IO_ERR_BAD_FD);
}

TEST_F(IoDisc, GuestPathsStayInsideTheirDeviceRoot) {
    dir.write_text("secret.txt", "top");
    dir.write_text("ms0/PSP/x.txt", "ms");
    // The rule is about the form of the path, not where it leads: PSP_GAME/../secret.txt would end
    // inside the disc root, at a file that exists, and is refused all the same. Both slash styles
    // count as separators.
    const char* refused[] = {
        "disc0:/PSP_GAME/../secret.txt",
        "disc0:/PSP_GAME/USRDIR/../../secret.txt",
        "umd0:/..\\secret.txt",
        "ms0:/../secret.txt",
        "ms0:/PSP/..",
        "fatms0:PSP\\..\\..\\secret.txt",
        "host0:/../secret.txt",
        "../../secret.txt",           // relative to disc0:/PSP_GAME/USRDIR
        "disc0:/C:/secret.txt",       // drive forms
        "ms0:/PSP/x.txt:stream",
    };
    for (const char* p : refused) {
        SCOPED_TRACE(p);
        EXPECT_EQ(open(p), IO_ERR_NO_FILE);
        EXPECT_EQ(getstat(p), IO_ERR_NO_FILE);
        put_string(PATH, p);
        EXPECT_EQ(sys("sceIoDopen", {PATH}), IO_ERR_NO_FILE);
        EXPECT_EQ(sys("sceIoMkdir", {PATH, 0777}), IO_ERR_NO_FILE);
        put_string(PATH2, "ms0:/moved");
        // The refused path is tried as the source and then as the target.
        EXPECT_EQ(sys("sceIoRename", {PATH, PATH2}), IO_ERR_NO_FILE);
        EXPECT_EQ(sys("sceIoRename", {PATH2, PATH}), IO_ERR_NO_FILE);
    }
    // A current directory above the root does not help.
    put_string(PATH, "ms0:/PSP/../..");
    // The change of directory itself succeeds; the ".." parts are refused later, when a relative
    // name is joined to it.
    EXPECT_EQ(sys("sceIoChdir", {PATH}), 0u);
    EXPECT_EQ(open("secret.txt"), IO_ERR_NO_FILE);
    // A name that merely contains dots is fine.
    dir.write_text("ms0/PSP/a..b", "dots");
    const u32 fd = open("ms0:/PSP/a..b");
    // Getting 3 also shows that none of the refused opens above kept a descriptor.
    ASSERT_EQ(fd, 3u);
    EXPECT_EQ(read_all(fd), "dots");
    EXPECT_EQ(dir.read_text("secret.txt"), "top");
}

namespace {
// Folder components (each at most 150 characters and ending in '/') of exactly n characters, n >= 2.
std::string filler_dirs(std::size_t n) {
    std::string out;
    while (n > 0) {
        // A part of 150 is taken only while more than 201 characters remain, which leaves at least
        // 51, so the last part never shrinks to a bare slash. For 300 this gives 150 and 148
        // letters, each with its slash.
        const std::size_t take = n > 201 ? 150 : n - 1;
        out += std::string(take, 'd') + "/";
        n -= take + 1;
    }
    return out;
}
}  // namespace

// A path whose host form is longer than the host path buffer is refused whole: cutting it could
// leave a trailing ".." or name a different file.
TEST_F(IoFixture, PathsWhoseHostFormDoesNotFitAreRefused) {
    constexpr std::size_t HOST_CHARS = IO_HOST_PATH_MAX - 2;  // the longest host path kept
    // Disc view: a base folder of HOST_CHARS - 2 characters; "..x" would be cut to "..".
    const std::string parent = dir.path + "/" + filler_dirs(HOST_CHARS - 2 - dir.path.size() - 1 - 6);
    const std::string base = parent + "base1/";
    ASSERT_EQ(base.size(), HOST_CHARS - 2);
    std::filesystem::create_directories(base);
    std::ofstream(parent + "outside.txt") << "parent";
    host_set_base_dir(base.c_str());
    // With base this is one character over the limit. Cut to fit, it would end in ".." and list
    // the parent folder, which exists, so a success here would give the cut away.
    put_string(PATH, "disc0:/..x");
    EXPECT_EQ(sys("sceIoDopen", {PATH}), IO_ERR_NO_FILE);
    EXPECT_EQ(getstat("disc0:/..x"), IO_ERR_NO_FILE);
    EXPECT_EQ(open("disc0:/../outside.txt"), IO_ERR_NO_FILE);

    // Memory stick: a new file whose host path is one character too long is not made under a
    // cut name; one that fits exactly is made.
    host_set_base_dir((dir.path + "/").c_str());
    const std::string folder = "ms0/PSP/" + filler_dirs(300);
    std::filesystem::create_directories(dir.file(folder));
    // What is left for the file name once the base, its slash and the folder are counted, so a
    // name of this length fills the path to the last character.
    const std::size_t name_len = HOST_CHARS - (dir.path.size() + 1 + folder.size());
    ASSERT_GT(name_len, 10u);
    // Keeps the name within what host file systems accept, so a refusal comes from the path length
    // alone. It also catches a wrapped subtraction when the temporary path is very long.
    ASSERT_LT(name_len, 200u);
    constexpr u32 CREATE = 0x0602;  // write, create, truncate
    // substr(4) drops "ms0/", which the device prefix brings back in the host path.
    EXPECT_EQ(open("ms0:/" + folder.substr(4) + std::string(name_len + 1, 'n'), CREATE), IO_ERR_NO_FILE);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file(folder)));
    put_string(PATH, "ms0:/" + folder.substr(4) + std::string(name_len + 1, 'n'));
    EXPECT_EQ(sys("sceIoMkdir", {PATH, 0777}), IO_ERR_NO_FILE);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file(folder)));
    const u32 fd = open("ms0:/" + folder.substr(4) + std::string(name_len, 'n'), CREATE);
    EXPECT_EQ(fd, 3u);
    sys("sceIoClose", {fd});
    EXPECT_TRUE(std::filesystem::exists(dir.file(folder + std::string(name_len, 'n'))));
}

TEST_F(IoDisc, DiscDevicesAreReadOnly) {
    // 0x201, 0x401 and 0x101 include the read bit 1, so the extra flag alone must be enough for a
    // refusal.
    const u32 write_flags[] = {0x2, 0x3, 0x201, 0x401, 0x101, 0x602};
    // A device name that is not known, such as xyz:, is held to the same rule, and no file may
    // appear in the base folder for it.
    for (const char* p : {"disc0:/PSP_GAME/B", "umd0:/PSP_GAME/NEW", "umd1:/PSP_GAME/A", "xyz:/ondrel.ini"}) {
        for (u32 f : write_flags) EXPECT_EQ(open(p, f), IO_ERR_NO_FILE) << p << " " << f;
    }
    // Two of the flag sets ask for truncation, so the content is compared, not just the existence
    // of the file.
    EXPECT_EQ(dir.read_text("PSP_GAME/B"), as_string(pattern(2048, 1)));
    EXPECT_FALSE(std::filesystem::exists(dir.file("PSP_GAME/NEW")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ondrel.ini")));

    put_string(PATH, "disc0:/PSP_GAME/NEWDIR");
    EXPECT_EQ(sys("sceIoMkdir", {PATH, 0777}), IO_ERR_MKDIR);
    EXPECT_FALSE(std::filesystem::exists(dir.file("PSP_GAME/NEWDIR")));
    put_string(PATH, "disc0:/PSP_GAME/A");
    put_string(PATH2, "ms0:/A");
    // Moving a file away would change the disc as much as writing to it, so A must still be there
    // afterwards.
    EXPECT_EQ(sys("sceIoRename", {PATH, PATH2}), IO_ERR_NO_FILE);
    EXPECT_EQ(sys("sceIoRename", {PATH2, PATH}), IO_ERR_NO_FILE);
    EXPECT_TRUE(std::filesystem::exists(dir.file("PSP_GAME/A")));
}

TEST_F(IoDisc, MemoryStickFilesAndFolders) {
    const std::string data = "save me";
    put_bytes(BUF + 0x1000, data.data(), (u32)data.size());
    // write | create | truncate
    u32 fd = open("ms0:/PSP/SAVEDATA/f.bin", 0x602);
    ASSERT_EQ(fd, 3u);
    EXPECT_EQ(sys("sceIoWrite", {fd, BUF + 0x1000, (u32)data.size()}), (u32)data.size());
    EXPECT_EQ(sys("sceIoClose", {fd}), 0u);
    EXPECT_EQ(dir.read_text("ms0/PSP/SAVEDATA/f.bin"), data);
    // fatms0: is the same folder; status has no sector there.
    ASSERT_EQ(getstat("fatms0:/PSP/SAVEDATA/f.bin"), 0u);
    EXPECT_EQ(rd32(STAT + IOSTAT_SIZE), (u32)data.size());
    EXPECT_EQ(rd32(STAT + IOSTAT_PRIVATE), 0u);
    // A write to a file opened for reading fails.
    fd = open("ms0:/PSP/SAVEDATA/f.bin", 1);
    EXPECT_EQ(sys("sceIoWrite", {fd, BUF, 4}), 0xFFFFFFFFu);
    EXPECT_EQ(sys("sceIoClose", {fd}), 0u);

    put_string(PATH, "ms0:/PSP/NEW");
    EXPECT_EQ(sys("sceIoMkdir", {PATH, 0777}), 0u);
    EXPECT_EQ(sys("sceIoMkdir", {PATH, 0777}), IO_ERR_MKDIR);
    put_string(PATH, "ms0:/PSP/SAVEDATA/f.bin");
    put_string(PATH2, "ms0:/PSP/NEW/g.bin");
    EXPECT_EQ(sys("sceIoRename", {PATH, PATH2}), 0u);
    EXPECT_EQ(dir.read_text("ms0/PSP/NEW/g.bin"), data);
    dir.write_text("ms0/PSP/NEW/h.bin", "other");
    put_string(PATH, "ms0:/PSP/NEW/h.bin");
    EXPECT_EQ(sys("sceIoRename", {PATH, PATH2}), IO_ERR_NO_FILE);  // never replaces
    EXPECT_EQ(dir.read_text("ms0/PSP/NEW/g.bin"), data);

    // Relative paths follow the current directory.
    dir.write_text("ms0/PSP/data/x.bin", "ms-x");
    // The same relative name exists on both devices with different text, so the text read tells
    // which current directory was used. The first open relies on the starting one,
    // disc0:/PSP_GAME/USRDIR.
    dir.write_text("PSP_GAME/USRDIR/data/x.bin", "disc-x");
    fd = open("data/x.bin");
    EXPECT_EQ(read_all(fd), "disc-x");
    put_string(PATH, "ms0:/PSP");
    EXPECT_EQ(sys("sceIoChdir", {PATH}), 0u);
    const u32 fd2 = open("data/x.bin");
    EXPECT_EQ(read_all(fd2), "ms-x");
}

TEST_F(IoDisc, GuestLengthsAreClippedToGuestMemory) {
    const u32 fd = open("disc0:/PSP_GAME/USRDIR/Data/Mixed.Bin");
    const u32 near_end = GUEST_MEM_SIZE - 256;
    // The file has 5000 bytes to give, so the 256 can only come from the end of guest memory.
    EXPECT_EQ(sys("sceIoRead", {fd, near_end, 0x10000}), 256u);
    EXPECT_EQ(std::memcmp(gptr(near_end), mixed.data(), 256), 0);
    const u32 out = open("ms0:/out.bin", 0x602);
    // Address plus length would wrap around in 32 bits, so the length has to be cut against the
    // space that is left, not by comparing end addresses.
    EXPECT_EQ(sys("sceIoWrite", {out, near_end, 0xFFFFFFFF}), 256u);
    EXPECT_EQ(sys("sceIoWrite", {1, near_end - 4, 0xFFFFFFFF}), 0xFFFFFFFFu);  // text output
    // The output buffer claims 4095 bytes where only 8 remain; the answer's first word must still
    // arrive.
    sys("sceIoDevctl", {0, 0x01F20001, 0, 0, GUEST_MEM_SIZE - 8, 4095});
    EXPECT_EQ(rd32(GUEST_MEM_SIZE - 8), 0xFFFFFFFFu);
}

TEST_F(IoFixture, IoTextOutputStdioAndDeviceControl) {
    put_string(BUF, "hello\r\n");
    EXPECT_EQ(sys("sceIoWrite", {1, BUF, 7}), 7u);
    EXPECT_TRUE(log_contains("[guest] hello"));
    // The line ending at the end of the text is dropped from the log, while the call still counts
    // all 7 bytes as written.
    EXPECT_FALSE(log_contains("[guest] hello\r"));
    // Guest text reaches the log with its control and 8-bit bytes escaped, in output and in paths.
    put_string(BUF, "a\x1b[2J\nb\xe9");
    EXPECT_EQ(sys("sceIoWrite", {1, BUF, 8}), 8u);
    // A newline inside the text is escaped, not dropped, so one write stays one log line.
    EXPECT_TRUE(log_contains("[guest] a\\x1B[2J\\x0Ab\\xE9"));
    EXPECT_EQ(open("ms0:/\x1b]0;x\x07.txt"), IO_ERR_NO_FILE);
    EXPECT_TRUE(log_contains("sceIoOpen('ms0:/\\x1B]0;x\\x07.txt', 1) -> 80010002"));
    EXPECT_EQ(sys("sceKernelStdin"), 0u);
    EXPECT_EQ(sys("sceKernelStdout"), 1u);
    EXPECT_EQ(sys("sceKernelStderr"), 2u);

    const u32 OUT = 0x08910000, IN = 0x08910100, REC = 0x08910200;
    struct Case {
        u32 cmd;
        u32 w0, w1;
    } cases[] = {
        {0x01F20001, 0xFFFFFFFF, 0x10}, {0x01F20002, 0, 0}, {0x01F20003, 0, 0}, {0x02025801, 4, 0},
        {0x02025806, 1, 0},             {0x02425823, 1, 0}, {0x12345678, 0, 0},
    };
    for (const Case& c : cases) {
        // Three different filler words show what was written: the first two must be replaced, even
        // by zeros for the unknown command 0x12345678, and the third lies past the 8-byte output
        // length.
        put_words(OUT, {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC});
        EXPECT_EQ(sys("sceIoDevctl", {0, c.cmd, 0, 0, OUT, 8}), 0u);
        EXPECT_EQ(rd32(OUT), c.w0) << std::hex << c.cmd;
        EXPECT_EQ(rd32(OUT + 4), c.w1) << std::hex << c.cmd;
        EXPECT_EQ(rd32(OUT + 8), 0xCCCCCCCCu);  // beyond the output length
    }
    // This command takes its target from the input: the word at IN points to REC, and the five
    // words go there although no output buffer is passed.
    put_word(IN, REC);
    EXPECT_EQ(sys("sceIoDevctl", {0, 0x02425818, IN, 4, 0, 0}), 0u);
    const u32 want[5] = {0x10000, 0x8000, 0x8000, 512, 64};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rd32(REC + 4 * i), want[i]);
}

// Stub i must carry the name at IO_NAMES[i] and have a handler. The log line has the count written
// out, so it must change together with that table.
TEST_F(IoFixture, IoRegistersEighteenFunctionsByName) {
    for (u32 i = 0; i < std::size(IO_NAMES); ++i) {
        EXPECT_STREQ(hle_stub_name(i), IO_NAMES[i]);
        EXPECT_NE(hle_stub_handler(i), nullptr);
    }
    EXPECT_TRUE(log_contains("hle: 18 imports, 0 unimplemented (return 0)"));
}
