#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/loader.h"
#include "runtime/core/startup.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace core_loader_unit_test {
namespace {

namespace {
class LoaderTest : public GuestFixture {
protected:
    TempDir dir;
    std::string path() const { return dir.file("EBOOT.BIN"); }
    int load(EbootBuilder& b) {
        b.write(path());
        return load_eboot(path().c_str());
    }
    static std::vector<u8> words(std::initializer_list<u32> ws) {
        std::vector<u8> v;
        u32 off = 0;
        for (u32 w : ws) {
            EbootBuilder::put32(v, off, w);
            off += 4;
        }
        return v;
    }
};
}  // namespace

TEST_F(LoaderTest, RelocationTypesAndPairing) {
    EbootBuilder b;
    b.with_module_info = true;
    // Segment 0 at 0 (code), segment 1 at 0x1000 (the address base of some relocations).
    b.add_segment(0, words({
                         0x00000010,  // +0  type 2: word + S
                         0x12345678,  // +4  type 3: unchanged
                         0x0C000004,  // +8  type 4: jump target
                         0x3C040000,  // +12 type 5: lui, pairs with +20
                         0x3C050000,  // +16 type 5: lui, also pairs with +20
                         0x24848000,  // +20 type 6: addiu -32768
                         0xAAAA0000,  // +24 type 5 with no later low half
                         0xBBBBBBBB,  // +28 unknown type 7
                         0x3C060000,  // +32 type 5, S = 0x08811000: pairs with +36 only
                         0x24C68000,  // +36 type 6
                         0x3C070000,  // +40 type 5: pairs with +44, not with +36
                         0x24E77000,  // +44 type 6
                     }));
    b.add_segment(0x1000, words({0}));
    b.reloc_sections.push_back({
        {0, 2, 0, 1}, {4, 3, 0, 0}, {8, 4, 0, 0}, {12, 5, 0, 0}, {16, 5, 0, 0}, {20, 6, 0, 0},
    });
    b.reloc_sections.push_back({{24, 5, 0, 0}, {28, 7, 0, 0}, {28, 0, 0, 0}});
    b.reloc_sections.push_back({{32, 5, 0, 1}, {36, 6, 0, 1}, {40, 5, 0, 1}, {44, 6, 0, 1}});
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(rd32(IMAGE_BASE + 0), 0x00000010u + IMAGE_BASE + 0x1000);
    EXPECT_EQ(rd32(IMAGE_BASE + 4), 0x12345678u);
    EXPECT_EQ(rd32(IMAGE_BASE + 8), 0x0C000004u + (IMAGE_BASE >> 2));
    // hi 0 / lo 0x8000 relocated by 0x08810000 address 0x08808000: hi 0x0881, lo 0x8000.
    EXPECT_EQ(rd32(IMAGE_BASE + 12), 0x3C040881u);
    EXPECT_EQ(rd32(IMAGE_BASE + 16), 0x3C050881u);
    EXPECT_EQ(rd32(IMAGE_BASE + 20), 0x24848000u);
    EXPECT_EQ((rd32(IMAGE_BASE + 12) << 16) + (u32)(i32)(i16)(rd32(IMAGE_BASE + 20) & 0xFFFF), 0x08808000u);
    // No low partner in its section: LO = 0, hi = 0 + ((S + 0x8000) >> 16).
    EXPECT_EQ(rd32(IMAGE_BASE + 24), 0xAAAA0881u);
    EXPECT_EQ(rd32(IMAGE_BASE + 28), 0xBBBBBBBBu);
    // Each high half pairs with the next low half after it: 08811000 - 8000 + 8000 and
    // 08811000 + 7000 + 8000.
    EXPECT_EQ(rd32(IMAGE_BASE + 32), 0x3C060881u);
    EXPECT_EQ(rd32(IMAGE_BASE + 36), 0x24C69000u);
    EXPECT_EQ(rd32(IMAGE_BASE + 40), 0x3C070882u);
    EXPECT_EQ(rd32(IMAGE_BASE + 44), 0x24E78000u);
    // 6 + 3 + 4 entries of the three sections plus the import table's own relocations.
    bool found = false;
    for (auto& l : log_lines())
        if (l.rfind("loaded ", 0) == 0) {
            found = true;
            int n = 0;
            ASSERT_EQ(std::sscanf(l.c_str() + l.find(": ") + 2, "%d relocations", &n), 1);
            EXPECT_EQ(n, 13 + 2);  // the import words: stub_top, stub_end (no libraries)
            EXPECT_NE(l.find("image 08810000-08DE9914"), std::string::npos);
        }
    EXPECT_TRUE(found);
}

TEST_F(LoaderTest, ZeroFillsBeyondFileSizeAndReadsImports) {
    wr32(IMAGE_BASE + 0x104, 0xFFFFFFFF);
    EbootBuilder b;
    b.add_segment(0x100, words({0x11111111}), 0x20);
    b.add_import("IoFileMgrForUser", {0x109F50BC, 0x6A638D83});
    b.add_import("sceDisplay", {0x0E20F177});
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(rd32(IMAGE_BASE + 0x100), 0x11111111u);
    EXPECT_EQ(rd32(IMAGE_BASE + 0x104), 0u);
    ASSERT_EQ(hle_stub_count(), 3u);
    EXPECT_STREQ(hle_stub(0)->module, "IoFileMgrForUser");
    EXPECT_EQ(hle_stub(0)->nid, 0x109F50BCu);
    EXPECT_EQ(hle_stub(0)->addr, STUB_AREA_START);
    EXPECT_EQ(hle_stub(1)->addr, STUB_AREA_START + 8);
    EXPECT_STREQ(hle_stub(2)->module, "sceDisplay");
    EXPECT_EQ(hle_stub(2)->addr, STUB_AREA_START + 16);
}

TEST_F(LoaderTest, ImportVariants) {
    struct Case {
        const char* what;
        bool section;
        bool reloc;
        int words;
    } cases[] = {
        {"named section, relocated words, 5-word records", true, true, 5},
        {"module info found through p_paddr only", false, true, 5},
        {"absolute words, 6-word records", true, false, 6},
    };
    for (const auto& c : cases)
        for (const bool module_layout : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (module_layout ? ", linked from 0" : ", module info before the stubs"));
            EbootBuilder b;
            b.module_layout = module_layout;
            b.module_info_section = c.section;
            b.relocate_import_words = c.reloc;
            b.record_words = c.words;
            b.add_import("ThreadManForUser", {1, 2});
            b.add_import("sceCtrl", {3});
            ASSERT_EQ(load(b), 0);
            ASSERT_EQ(hle_stub_count(), 3u);
            EXPECT_EQ(hle_stub(2)->nid, 3u);
            EXPECT_STREQ(hle_stub(2)->module, "sceCtrl");
        }
}

TEST_F(LoaderTest, FullImportTableOf246Stubs) {
    EbootBuilder b;
    std::vector<u32> nids;
    for (u32 i = 0; i < 246; ++i) nids.push_back(0x1000 + i);
    b.add_import("A", std::vector<u32>(nids.begin(), nids.begin() + 100));
    b.add_import("B", std::vector<u32>(nids.begin() + 100, nids.end()));
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(hle_stub_count(), 246u);
    EXPECT_EQ(hle_stub(245)->addr, STUB_AREA_END - 8);
    hle_resolve_stubs();
    EXPECT_TRUE(log_contains("hle: 246 imports, 246 unimplemented (return 0)"));
}

TEST_F(LoaderTest, ErrorCodes) {
    // -1: missing file.
    EXPECT_EQ(load_eboot(dir.file("missing.bin").c_str()), -1);
    // -3: wrong magic; too short for a header.
    dir.write_text("bad.bin", std::string(64, 'x'));
    EXPECT_EQ(load_eboot(dir.file("bad.bin").c_str()), -3);
    dir.write_file("short.bin", {0x7F, 'E', 'L', 'F'});
    EXPECT_EQ(load_eboot(dir.file("short.bin").c_str()), -3);
    // -4: entry differs, after the relocation line.
    EbootBuilder b;
    b.entry_offset = 0x100;
    log_capture_clear();
    EXPECT_EQ(load(b), -4);
    EXPECT_TRUE(log_contains("loaded "));
}

TEST_F(LoaderTest, MalformedFilesAreRefused) {
    // Each case corrupts a good image in one place; none may crash or write outside.
    EbootBuilder good;
    good.add_segment(0, words({1, 2, 3, 4}));
    good.reloc_sections.push_back({{0, 2, 0, 0}});
    good.add_import("M", {7});
    const std::vector<u8> base = good.build();
    const u32 phoff = EbootBuilder::get32(base, 28), shoff = EbootBuilder::get32(base, 32);
    // Find the PSP relocation section header.
    u32 relsh = 0;
    for (u32 i = 0; i < base[48]; ++i)
        if (EbootBuilder::get32(base, shoff + 40 * i + 4) == 0x700000A0u) relsh = shoff + 40 * i;
    ASSERT_NE(relsh, 0u);
    const u32 relbody = EbootBuilder::get32(base, relsh + 16);
    struct Case {
        const char* what;
        u32 off;
        u32 value;
        int expect;
    } cases[] = {
        {"program headers past the file end", 28, 0x7FFFFFF0u, -3},
        {"segment data past the file end", phoff + 16, 0x7FFFFFFFu, -3},
        {"segment outside the image", phoff + 8, 0x5D9910u, -3},
        {"memsz outside the image", phoff + 20, 0x10000000u, -3},
        {"section headers past the file end", 32, 0xFFFFFF00u, -3},
        {"relocation body past the file end", relsh + 16, 0x7FFFFFF0u, -3},
        {"relocation place outside the image", relbody, 0x00600000u, -3},
        {"relocation base index out of range", relbody + 4, 0x00FF0002u, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> img = base;
        EbootBuilder::put32(img, c.off, c.value);
        dir.write_file("EBOOT.BIN", img);
        EXPECT_EQ(load_eboot(path().c_str()), c.expect);
    }
}

TEST_F(LoaderTest, StubsOutsideTheStubAreaAreRefused) {
    EbootBuilder b;
    std::vector<u32> nids(247, 5);  // one more than the stub area holds
    b.add_import("M", nids);
    EXPECT_THROW(b.build(), std::exception);  // the builder itself cannot place it...
    // ...so corrupt a good image's stub table address instead.
    EbootBuilder g;
    g.relocate_import_words = false;
    g.add_import("M", {1});
    std::vector<u8> img = g.build();
    // The import segment (the first program header) begins with the stub area, and the library
    // record follows it; its stub table word is at +16.
    u32 ph1 = EbootBuilder::get32(img, 28) + 0;
    u32 seg_off = EbootBuilder::get32(img, ph1 + 4);
    EbootBuilder::put32(img, seg_off + (STUB_AREA_END - STUB_AREA_START) + 16, STUB_AREA_START - 8);
    dir.write_file("EBOOT.BIN", img);
    EXPECT_EQ(load_eboot(path().c_str()), -3);
}

TEST_F(LoaderTest, FindsNamedSections) {
    EbootBuilder b;
    b.add_segment(0x2000, words({0xA, 0xB}));
    b.sections.push_back({".ctors", 0x2000, 8});
    ASSERT_EQ(load(b), 0);
    u32 addr = 0, size = 0;
    ASSERT_TRUE(image_find_section(".ctors", &addr, &size));
    EXPECT_EQ(addr, IMAGE_BASE + 0x2000);
    EXPECT_EQ(size, 8u);
    EXPECT_FALSE(image_find_section(".init_array", &addr, &size));
}

// A module linked from 0 has its code at relative 0, and the sections it does not load (its
// string table, its relocation sections) give address 0 as well: a section is kept by its
// allocation flag. Its code is the bytes segments loaded from the file, two that meet one stretch;
// bytes a segment only zero-fills hold none.
TEST_F(LoaderTest, KeepsTheSectionsTheImageLoadsWhereverTheyLie) {
    for (const bool allocated : {true, false}) {
        SCOPED_TRACE(allocated ? "code at relative 0" : "the same header without its allocation flag");
        EbootBuilder b;
        b.add_segment(0, words({0x27BDFFF0, 0xAFBF0000}));
        b.add_segment(8, words({0x03E00008, 0x27BD0010}));
        b.add_segment(0x10, {}, 8);
        b.add_segment(0x18, words({0x03E00008, 0}));
        b.sections.push_back({".text", 0, 0x20});
        b.reloc_sections.push_back({{0, 3, 0, 0}});
        b.add_import("M", {1});
        std::vector<u8> img = b.build();
        const u32 shoff = EbootBuilder::get32(img, 32), shnum = img[48] | img[49] << 8;
        u32 text_header = 0;
        for (u32 i = 0; i < shnum; ++i)
            if (EbootBuilder::get32(img, shoff + 40 * i + 4) == 1 && EbootBuilder::get32(img, shoff + 40 * i + 12) == 0)
                text_header = shoff + 40 * i;
        ASSERT_NE(text_header, 0u);
        if (!allocated) EbootBuilder::put32(img, text_header + 8, 4);  // machine code, not loaded
        dir.write_file("EBOOT.BIN", img);
        ASSERT_EQ(load_eboot(path().c_str()), 0);
        u32 addr = 0, size = 0;
        EXPECT_FALSE(image_find_section(".shstrtab", &addr, &size));
        EXPECT_FALSE(image_find_section(".rel.sceStub", &addr, &size));
        if (!allocated) {
            EXPECT_FALSE(image_find_section(".text", &addr, &size));
            ASSERT_TRUE(loaded_image_code_section(0, &addr, &size));
            EXPECT_EQ(addr, STUB_AREA_START);  // the stubs' code is the first left
            continue;
        }
        ASSERT_TRUE(image_find_section(".text", &addr, &size));
        EXPECT_EQ(addr, IMAGE_BASE);
        EXPECT_EQ(size, 0x20u);
        EXPECT_STREQ(loaded_image_section_of(IMAGE_BASE, 4), ".text");
        ASSERT_TRUE(loaded_image_code_section(0, &addr, &size));
        EXPECT_EQ(addr, IMAGE_BASE);
        EXPECT_EQ(size, 0x10u);  // the two segments that meet
        ASSERT_TRUE(loaded_image_code_section(1, &addr, &size));
        EXPECT_EQ(addr, IMAGE_BASE + 0x18);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(loaded_image_section_file_end(IMAGE_BASE + 4), IMAGE_BASE + 0x10);
        EXPECT_EQ(loaded_image_section_file_end(IMAGE_BASE + 0x10), 0u);
        EXPECT_EQ(loaded_image_section_file_end(IMAGE_BASE + 0x18), IMAGE_BASE + 0x20);
    }
}

// Every named section the header lists is kept, however many there are: a late .ctors or
// module info must not be lost.
TEST_F(LoaderTest, FindsSectionsBeyondTheSixtyFourth) {
    EbootBuilder b;
    b.add_segment(0x2000, words({0xA, 0xB, 0xC, 0xD}));
    for (int i = 0; i < 100; ++i) b.sections.push_back({".filler" + std::to_string(i), 0x2000, 4});
    b.sections.push_back({".ctors", 0x2008, 8});
    b.sections.push_back({".a_section_name_longer_than_thirty_two_characters", 0x2004, 4});
    ASSERT_EQ(load(b), 0);
    u32 addr = 0, size = 0;
    ASSERT_TRUE(image_find_section(".ctors", &addr, &size));
    EXPECT_EQ(addr, IMAGE_BASE + 0x2008);
    EXPECT_EQ(size, 8u);
    ASSERT_TRUE(image_find_section(".a_section_name_longer_than_thirty_two_characters", &addr, &size));
    EXPECT_EQ(addr, IMAGE_BASE + 0x2004);
    EXPECT_TRUE(image_find_section(".filler99", &addr, &size));
}

// A file far larger than anything the image range can use is refused before it is read (a
// sparse file: no disk space or memory is spent on it).
TEST_F(LoaderTest, RefusesAFileTooLargeForTheImage) {
    EbootBuilder b;
    b.write(path());
    std::filesystem::resize_file(path(), EBOOT_FILE_MAX + 1);
    log_capture_clear();
    EXPECT_EQ(load_eboot(path().c_str()), -2);
    EXPECT_TRUE(log_contains("loader: " + path() + " is " + std::to_string(EBOOT_FILE_MAX + 1) + " bytes"));
}

// Random corruptions of a good image: every result is one of the loader's result codes, nothing
// outside the image range is written, and an accepted import table stays inside the stub area.
TEST_F(LoaderTest, RandomCorruptionsNeverCrash) {
    EbootBuilder good;
    good.add_segment(0, words({0x00000010, 0x0C000004, 0x3C040000, 0x24848000, 0x3C050000, 0}));
    good.add_segment(0x1000, words({1, 2}), 0x40);
    good.reloc_sections.push_back({{0, 2, 0, 1}, {4, 4, 0, 0}, {8, 5, 0, 0}, {16, 5, 0, 1}, {12, 6, 0, 0}});
    good.reloc_sections.push_back({{0, 3, 1, 1}, {4, 6, 1, 0}});
    good.add_import("IoFileMgrForUser", {0x109F50BC, 0x6A638D83});
    good.add_import("sceCtrl", {0x3A622550});
    good.sections.push_back({".ctors", 0x1000, 8});
    const std::vector<u8> base = good.build();

    // The structured parts of the file, where a corruption means something.
    struct Region {
        u32 off, len;
    };
    std::vector<Region> regions{{0, 52}};
    const u32 phoff = EbootBuilder::get32(base, 28), shoff = EbootBuilder::get32(base, 32);
    const u32 phnum = base[44] | base[45] << 8, shnum = base[48] | base[49] << 8;
    regions.push_back({phoff, 32 * phnum});
    regions.push_back({shoff, 40 * shnum});
    for (u32 i = 0; i < shnum; ++i) {
        const u32 sh = shoff + 40 * i;
        if (EbootBuilder::get32(base, sh + 16) && EbootBuilder::get32(base, sh + 20))
            regions.push_back({EbootBuilder::get32(base, sh + 16), EbootBuilder::get32(base, sh + 20)});
    }
    for (u32 i = 0; i < phnum; ++i)  // segment starts: module info, library records, names, NIDs
        regions.push_back({EbootBuilder::get32(base, phoff + 32 * i + 4), 0x100});
    dir.write_file("EBOOT.BIN", base);
    ASSERT_EQ(load_eboot(path().c_str()), 0);

    std::mt19937 rng(20240611u);
    auto below = [&](u32 n) { return n ? (u32)(rng() % n) : 0u; };
    const u32 interesting[] = {0, 1, 4, 0x7F, 0xFF, 0xFFFF, 0x8000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                               0x5D9910, 0x5D9914, 0x08810000u, STUB_AREA_START, STUB_AREA_END, (u32)base.size()};
    int codes[5] = {};
    // Every load copies the whole image range, so iterations are not cheap under the sanitizers.
    // Instead of many purely random picks, the first edit of each iteration walks every
    // (region, kind of edit) pair in turn, two rounds of it; the place inside the region, the
    // value and up to two further edits stay random.
    constexpr u32 kKinds = 4, kRounds = 2;
    const u32 iterations = (u32)regions.size() * kKinds * kRounds;
    for (u32 iter = 0; iter < iterations; ++iter) {
        std::vector<u8> img = base;
        const int edits = 1 + (int)below(3);
        for (int e = 0; e < edits; ++e) {
            const u32 pair = iter % ((u32)regions.size() * kKinds);
            const Region& r = e == 0 ? regions[pair / kKinds] : regions[below((u32)regions.size())];
            const u32 kind = e == 0 ? pair % kKinds : below(kKinds);
            const u32 at = r.off + below(r.len);
            if (at >= img.size()) continue;  // cut off by an earlier edit
            switch (kind) {
            case 0: img[at] ^= (u8)(1u << below(8)); break;
            case 1: img[at] = (u8)rng(); break;
            case 2:
                if (at + 4 <= img.size())
                    EbootBuilder::put32(img, at & ~3u, interesting[below(sizeof interesting / 4)]);
                break;
            case 3: img.resize(below((u32)img.size())); break;
            }
            if (img.empty()) break;
        }
        SCOPED_TRACE("iteration " + std::to_string(iter));
        wr32(IMAGE_BASE - 4, 0xC0FFEE01u);
        wr32(IMAGE_END, 0xC0FFEE02u);
        dir.write_file("EBOOT.BIN", img);
        const int rc = load_eboot(path().c_str());
        ASSERT_TRUE(rc == 0 || rc == -2 || rc == -3 || rc == -4) << rc;
        ++codes[-rc];
        ASSERT_EQ(rd32(IMAGE_BASE - 4), 0xC0FFEE01u);
        ASSERT_EQ(rd32(IMAGE_END), 0xC0FFEE02u);
        if (rc == 0) {
            ASSERT_LE(hle_stub_count(), HLE_MAX_STUBS);
            for (u32 i = 0; i < hle_stub_count(); ++i) {
                ASSERT_GE(hle_stub(i)->addr, STUB_AREA_START);
                ASSERT_LE(hle_stub(i)->addr + 8, STUB_AREA_END);
            }
        }
    }
    // The corruptions reach both the accepting and the refusing paths.
    EXPECT_GT(codes[0], 0);
    EXPECT_GT(codes[3], 0);
}

}  // namespace
}  // namespace core_loader_unit_test
