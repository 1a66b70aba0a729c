// The display-side chunks over real resource files: fonts and kerning, text tables and the
// subtitle table, the UI chunks, materials, localised texts, resource entries (textures, samples,
// nested files, models) and model definitions. The real loop hands each chunk to its real
// handler; a chunk-end hook of the tests notes what a chunk left where the end state alone would
// not tell the chunks apart.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/hud/entries.h"
#include "game/render/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/sound/entries.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/simulation/collision_mesh.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/containers/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/cues/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/models/model_kinds.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"

namespace resources_display_chunks_test {

namespace {
using namespace loader_test;

// Payload bytes in file order.
struct Bytes {
    std::vector<u8> b;
    Bytes& u32v(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Bytes& f32v(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return u32v(v);
    }
    Bytes& u16v(u16 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    // A text in a fixed field of `size` bytes.
    Bytes& field(const std::string& s, u32 size) {
        for (u32 i = 0; i < size; ++i) b.push_back(i < s.size() ? (u8)s[i] : 0);
        return *this;
    }
    // A text stored in 4-byte units with its terminating zero.
    Bytes& str(const std::string& s) { return field(s, ((u32)s.size() + 4) / 4 * 4); }
    Bytes& units(const std::string& s) {
        for (char c : s) u16v((u8)c);
        return *this;
    }
    Bytes& raw(u32 n, u8 v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// Appends a chunk: tag, length (the true one unless given), version, flags, further fixed words,
// payload.
void add_chunk(ResourceFile& f, const char (&tag)[5], u32 version, const Bytes& p, std::vector<u32> extra = {}, u32 flags = 0,
               u32 length = 0) {
    f.word(chunk_tag(tag));
    f.word(length != 0 ? length : 16 + 4 * (u32)extra.size() + (u32)p.b.size());
    f.word(version);
    f.word(flags);
    for (u32 w : extra) f.word(w);
    f.bytes.insert(f.bytes.end(), p.b.begin(), p.b.end());
}

constexpr u32 CHUNK_END = 0x08920600u;  // the tests' chunk-end hook
// Runs after every chunk the loop handed on (not for the file's end word, which is no chunk).
std::function<void(CpuContext&)> g_chunk_seen;
void chunk_end(CpuContext& ctx, u32) {
    if (get(ctx.a0(), stream_base::chunk_state) != (i32)ChunkState::end_tag && g_chunk_seen) g_chunk_seen(ctx);
    ctx.v0() = 1;
}

std::string guest_text(u32 a, u32 max = 600) {
    std::string s;
    for (u32 i = 0; i < max && rd8(a + i) != 0; ++i) s.push_back((char)rd8(a + i));
    return s;
}
std::string guest_units(u32 a, u32 n) {
    std::string s;
    for (u32 i = 0; i < n; ++i) s.push_back((char)rd16(a + 2 * i));
    return s;
}

constexpr u32 AREA = 0x08A40000u;  // the tests' own records
u32 g_depth_after = 0;

void put_cstr(u32 a, const char* s) {
    do wr8(a++, (u8)*s);
    while (*s++ != 0);
}

class DisplayChunksTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        // The image's font-name format, in place of the image: the file's name alone.
        image_text_put(entry::font_name_format, "%s");
        g_before = nullptr;
        g_after = nullptr;
        g_chunk_seen = nullptr;
        register_double(CHUNK_END, chunk_end);
    }
    // Loads one file on the guest main thread; `before` and `after` run there around the load.
    void load(const ResourceFile& f, std::function<void(CpuContext&)> before = nullptr, std::function<void(CpuContext&)> after = nullptr) {
        g_before = std::move(before);
        g_after = std::move(after);
        serve({{"D.BIN", f.with_end()}});
        run_main([](CpuContext& ctx, u32) {
            boot(ctx);
            entry::chunk_end_hook.set(CHUNK_END);
            if (g_before) g_before(ctx);
            gcall<entry::resource_file_load>(ctx, path_at("D.BIN", 0), 0u);
            if (g_after) g_after(ctx);
        });
        ASSERT_EQ(fatal_message, "");
    }
    static inline std::function<void(CpuContext&)> g_before, g_after;
    // The resource entries' case bodies (g_entries), called directly.
    void call_entries(std::vector<std::pair<std::string, std::vector<u8>>> more = {});
    static void font_idmap_setup(CpuContext& ctx);
    static void material_setup(CpuContext& ctx);
};

// ---- "FONT" and "FNTK" ----------------------------------------------------------------------
struct GlyphIn {
    float u, v, w;
    u16 code, kern;
};
Bytes font_payload(const std::string& name, float height, std::vector<std::pair<std::string, std::vector<GlyphIn>>> pages,
                   u32 page_count_override = 0, u32 glyph_count_override = 0) {
    Bytes p;
    p.field(name, 100).f32v(height).u32v(page_count_override != 0 ? page_count_override : (u32)pages.size());
    for (const auto& [tex, glyphs] : pages) {
        p.field(tex, 100).u32v(0x1234).u32v(0xDEAD).u16v(0x20).u16v(0x7E).u32v(256).u32v(128);
        p.u32v(glyph_count_override != 0 ? glyph_count_override : (u32)glyphs.size());
        for (const GlyphIn& g : glyphs) p.f32v(g.u).f32v(g.v).f32v(g.w).u16v(g.code).u16v(g.kern);
    }
    return p;
}

// The real id map, started the way the game starts it, with "known.tga" already in bank 1 (a bank
// every later bank falls back to); its slot is kept here.
i32 g_known_slot = -1;
void DisplayChunksTest::font_idmap_setup(CpuContext& ctx) {
    gcall<entry::idmap_init>(ctx);
    g_known_slot = (i32)gcall<entry::idmap_acquire_by_name>(ctx, AREA + 0xF00, 1u, 0u);
}
// The slot the id map holds for `name` as seen from `bank`, or -1.
i32 slot_seen_from(CpuContext& ctx, const char* name, i32 bank) {
    put_cstr(AREA + 0xE00, name);
    const i32 previous = entry::idmap_current_bank.get();
    entry::idmap_current_bank.set(bank);
    const i32 slot = (i32)gcall<entry::idmap_lookup_banked>(ctx, gcall<entry::hash_path_stem>(ctx, AREA + 0xE00));
    entry::idmap_current_bank.set(previous);
    return slot;
}

TEST_F(DisplayChunksTest, FontWithPagesGlyphsAndCheckedKerningRuns) {
    put_string(AREA + 0xF00, "known.tga");
    ResourceFile f;
    // Kerning table of 6 units: a run at 0 (one pair) and a run at 3 (one pair). Index 5 starts
    // a run that would need 11 units, index 6 lies past the table.
    add_chunk(f, "FONT", 3,
              font_payload("Arial.big.fnt", 12.5f,
                           {{"known.tga", {{0.f, 0.f, 8.f, 'A', 0}, {0.5f, 0.f, 7.f, 'B', 5}}},
                            {"new.tga", {{0.25f, 0.5f, 6.f, 'C', 3}, {0.f, 0.f, 5.f, 'D', 6}, {0.f, 0.f, 4.f, 'E', 0xFFFF}}}}));
    add_chunk(f, "FNTK", 0, Bytes{}.u32v(6).u16v(1).u16v('B').u16v((u16)-2).u16v(1).u16v('C').u16v(5));
    static i32 new_in_bank3, new_in_bank2, entries;
    load(
        f,
        [](CpuContext& ctx) {
            font_idmap_setup(ctx);
            entry::idmap_current_bank.set(3);
        },
        [](CpuContext& ctx) {
            new_in_bank3 = slot_seen_from(ctx, "new.tga", 3);
            new_in_bank2 = slot_seen_from(ctx, "new.tga", 2);
            entries = entry::idmap_entry_count.get();
        });

    ASSERT_NE(g_known_slot, -1);
    const u32 font_rec = rd32(entry::font_table);
    ASSERT_NE(font_rec, 0u);
    EXPECT_EQ(rd32(entry::font_table + 4), 0u);
    EXPECT_EQ(guest_text(font_rec + font::name), "Arial") << "cut at the first dot";
    EXPECT_EQ(get(font_rec, font::height), 12.5f);
    ASSERT_EQ(get(font_rec, font::page_count), 2u);
    const u32 pages = get(font_rec, font::pages);
    const u32 p0 = pages, p1 = pages + fpage::size;
    EXPECT_EQ(get(p0, fpage::texture), g_known_slot) << "found in the id map";
    EXPECT_EQ(entries, 2) << "the known name is not added again";
    ASSERT_NE(new_in_bank3, -1) << "added to the current bank";
    EXPECT_NE(new_in_bank3, g_known_slot);
    EXPECT_EQ(get(p1, fpage::texture), new_in_bank3);
    EXPECT_EQ(new_in_bank2, -1) << "not to another";
    EXPECT_EQ(get(p1, fpage::first), 0x20);
    EXPECT_EQ(get(p1, fpage::last), 0x7E);
    EXPECT_EQ(get(p1, fpage::tex_width), 256u);
    ASSERT_EQ(get(p1, fpage::count), 3u);
    const u32 g1 = get(p1, fpage::glyphs);
    EXPECT_EQ(get(g1, glyph::u), 0.25f);
    EXPECT_EQ(get(g1, glyph::v), 0.5f);
    EXPECT_EQ(get(g1, glyph::advance), 6.f);
    EXPECT_EQ(get(g1, glyph::code), 'C');

    const u32 table = get(font_rec, font::kerning);
    ASSERT_NE(table, 0u);
    EXPECT_EQ(rd16(table + 2), 'B');
    struct Kern {
        u32 page, index;
        u16 want;
    };
    const Kern kerns[] = {{0, 0, 0}, {0, 1, 0xFFFF}, {1, 0, 3}, {1, 1, 0xFFFF}, {1, 2, 0xFFFF}};
    for (const Kern& k : kerns)
        EXPECT_EQ(get(get(pages + k.page * fpage::size, fpage::glyphs) + k.index * glyph::size, glyph::kern_index), k.want)
            << k.page << "/" << k.index;
}

TEST_F(DisplayChunksTest, FontChunksThatAreRefusedOrDropped) {
    const std::vector<std::pair<std::string, std::vector<GlyphIn>>> one_page = {{"t.tga", {{0.f, 0.f, 1.f, 'A', 0xFFFF}}}};
    ResourceFile f;
    add_chunk(f, "FONT", 2, font_payload("F", 1.f, one_page));                     // another version
    add_chunk(f, "FONT", 3, font_payload("F", 1.f, one_page, 100000));             // pages beyond the chunk
    add_chunk(f, "FONT", 3, font_payload("F", 1.f, one_page, 0, 0x20000000));      // glyphs beyond the chunk
    add_chunk(f, "FONT", 3, font_payload("Plain", 1.f, {}));                       // no pages
    add_chunk(f, "FONT", 3, font_payload("Second", 1.f, one_page));
    add_chunk(f, "FONT", 3, font_payload("Third", 1.f, one_page));                 // both slots taken
    load(f, [](CpuContext& ctx) { font_idmap_setup(ctx); });
    const u32 f0 = rd32(entry::font_table), f1 = rd32(entry::font_table + 4);
    ASSERT_NE(f0, 0u);
    ASSERT_NE(f1, 0u);
    EXPECT_EQ(guest_text(f0 + font::name), "Plain") << "a name without a dot stays whole";
    EXPECT_EQ(get(f0, font::pages), 0u);
    EXPECT_EQ(guest_text(f1 + font::name), "Second");
}

// The name a font is kept under is what the image's format makes of the file's name, cut at the
// first dot and at the field's room; the text layer's lookup by name finds the font under that
// name and not under the file's.
TEST_F(DisplayChunksTest, FontNameIsTheFileNameThroughTheImagesFormat) {
    image_text_put(entry::font_name_format, "fonts/%s");
    ResourceFile f;
    add_chunk(f, "FONT", 3, font_payload("Big.v2.fnt", 1.f, {}));
    add_chunk(f, "FONT", 3, font_payload(std::string(99, 'w'), 1.f, {}));
    load(f, [](CpuContext& ctx) { font_idmap_setup(ctx); });
    const u32 f0 = rd32(entry::font_table), f1 = rd32(entry::font_table + 4);
    ASSERT_NE(f0, 0u);
    ASSERT_NE(f1, 0u);
    EXPECT_EQ(guest_text(f0 + font::name), "fonts/Big");
    EXPECT_EQ(guest_text(f1 + font::name), "fonts/" + std::string(93, 'w')) << "cut to the field's 100 bytes with its NUL";
    const struct {
        const char* name;
        i32 slot;
    } lookups[] = {{"FONTS/big", 0}, {"Big", -1}, {"Big.v2.fnt", -1}};
    for (const auto& l : lookups) {
        put_cstr(AREA + 0xE00, l.name);
        EXPECT_EQ((i32)gcall<entry::font_find_by_name>(ctx, AREA + 0xE00), l.slot) << l.name;
    }
}

TEST_F(DisplayChunksTest, KerningWithoutFontOrBeyondItsChunkIsNotKept) {
    ResourceFile f;
    add_chunk(f, "FNTK", 0, Bytes{}.u32v(2).u16v(0).u16v(0));  // no font yet
    add_chunk(f, "FONT", 3, font_payload("F", 1.f, {}));
    add_chunk(f, "FNTK", 0, Bytes{}.u32v(0x40000000).u16v(0));  // far more units than the chunk holds
    load(f, [](CpuContext& ctx) { font_idmap_setup(ctx); });
    const u32 font_rec = rd32(entry::font_table);
    ASSERT_NE(font_rec, 0u);
    EXPECT_EQ(get(font_rec, font::kerning), 0u);
}

// ---- "HTXT" and "SUBT" ----------------------------------------------------------------------
struct TextEntry {
    u32 item;
    std::string text;
};
// Entries as the file holds them; `units_override` gives an entry a unit count of its own.
Bytes text_entries(const std::vector<TextEntry>& es, std::map<u32, u32> units_override = {}) {
    Bytes p;
    for (size_t i = 0; i < es.size(); ++i) {
        p.u32v(es[i].item).u32v(units_override.count((u32)i) ? units_override[(u32)i] : (u32)es[i].text.size());
        p.units(es[i].text);
    }
    return p;
}
u32 units_of(const std::vector<TextEntry>& es) {
    u32 n = 0;
    for (const TextEntry& e : es) n += (u32)e.text.size();
    return n;
}

TEST_F(DisplayChunksTest, TextTablesByVersionWithFirstItemKeptAndSizesChecked) {
    struct Want {
        u32 group, item;
        std::string text;  // "-" for no value
    };
    struct Case {
        const char* what;
        u32 version;
        u32 count;
        Bytes payload;
        u32 length;  // 0: the true length
        std::vector<Want> want;
    };
    const std::vector<TextEntry> two = {{0x11, "ab"}, {0x22, "cde"}};
    const std::vector<TextEntry> dup = {{0x31, "one"}, {0x31, "two"}, {0x32, ""}, {0x33, "xy"}};
    Bytes v2;
    v2.u32v(0x500).u32v(2 * units_of(dup));
    const Bytes dup_entries = text_entries(dup);
    v2.b.insert(v2.b.end(), dup_entries.b.begin(), dup_entries.b.end());
    v2.str("ignored").u32v(3).raw(3, 0xEE);
    Bytes short_block;  // a block of 4 bytes whose second text needs 4 more
    short_block.u32v(0x600).u32v(4);
    const Bytes sb = text_entries({{0x41, "ab"}, {0x42, "cd"}});
    short_block.b.insert(short_block.b.end(), sb.b.begin(), sb.b.end());
    short_block.u32v(0);
    Bytes huge_block;
    huge_block.u32v(0x700).u32v(0x10000000);
    huge_block.b.insert(huge_block.b.end(), sb.b.begin(), sb.b.end());
    const Case cases[] = {
        {"version 0: default group, block from the length", 0, 2, text_entries(two), 0,
         {{0x25C2AF8A, 0x11, "ab"}, {0x25C2AF8A, 0x22, "cde"}}},
        {"version 2: own group, first text of an item stays, empty text", 2, 4, v2, 0,
         {{0x500, 0x31, "one"}, {0x500, 0x33, "xy"}}},
        {"a text longer than what is left of the block ends the entries", 1, 2, short_block, 0,
         {{0x600, 0x41, "ab"}, {0x600, 0x42, "-"}}},
        {"a block larger than the chunk", 1, 2, huge_block, 0, {{0x700, 0x41, "-"}}},
        {"version 0 too short for its entry heads", 0, 5, Bytes{}.raw(16, 1), 0, {}},
        {"no entries", 0, 0, text_entries(two), 0, {}},
    };
    ResourceFile f;
    static std::vector<Want> want;
    static std::vector<std::string> got;
    want.clear();
    got.clear();
    for (const Case& c : cases) {
        add_chunk(f, "HTXT", c.version, c.payload, {c.count}, 0, c.length);
        want.insert(want.end(), c.want.begin(), c.want.end());
    }
    load(
        f, [](CpuContext& ctx) { gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu); },
        [](CpuContext& ctx) {
            for (const Want& w : want) {
                const u32 a = gcall<entry::named_table_lookup>(ctx, w.group, w.item);
                got.push_back(a == 0 ? "-" : guest_units(a, w.text == "-" ? 0u : (u32)w.text.size()));
            }
        });
    std::vector<std::string> want_texts;
    for (const Want& w : want) want_texts.push_back(w.text);
    EXPECT_EQ(got, want_texts);
}

TEST_F(DisplayChunksTest, TextsLieEndToEndAndAnEmptyTextPointsAtTheNext) {
    ResourceFile f;
    add_chunk(f, "HTXT", 0, text_entries({{0x1, "ab"}, {0x2, ""}, {0x3, "cd"}}), {3});
    static u32 a1, a2, a3;
    load(
        f, [](CpuContext& ctx) { gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu); },
        [](CpuContext& ctx) {
            a1 = gcall<entry::named_table_lookup>(ctx, 0x25C2AF8Au, 0x1u);
            a2 = gcall<entry::named_table_lookup>(ctx, 0x25C2AF8Au, 0x2u);
            a3 = gcall<entry::named_table_lookup>(ctx, 0x25C2AF8Au, 0x3u);
        });
    ASSERT_NE(a1, 0u);
    EXPECT_EQ(a2, a1 + 4);
    EXPECT_EQ(a3, a1 + 4);
    EXPECT_EQ(guest_units(a1, 4), "abcd");
}

std::vector<i32> g_counts;  // a count after each chunk
TEST_F(DisplayChunksTest, SubtitleTableIsReplacedAndHostileCountsLeaveItEmpty) {
    // In one file: a newer version keeps the table, a count beyond its chunk empties it, and
    // two records replace it. The table of an earlier file is in place before, from the heap.
    ResourceFile f;
    add_chunk(f, "SUBT", 1, Bytes{}.u32v(1).u32v(1).u32v(2).u32v(3));
    add_chunk(f, "SUBT", 0, Bytes{}.u32v(0x20000000).u32v(1));
    add_chunk(f, "SUBT", 0, Bytes{}.u32v(2).u32v(1).u32v(2).u32v(3).u32v(4).u32v(5).u32v(6));
    static u32 s_old = 0;
    g_counts.clear();
    g_chunk_seen = [](CpuContext&) { g_counts.push_back(entry::subtitle_count.get()); };
    load(f, [](CpuContext& ctx) {
        s_old = gcall<entry::cxx_operator_new_array>(ctx, 5u * 12u);
        entry::subtitle_table.set(s_old);
        entry::subtitle_count.set(5);
    });
    EXPECT_EQ(g_counts, (std::vector<i32>{5, 0, 2}));
    const u32 t = entry::subtitle_table.get();
    ASSERT_NE(t, 0u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(t + 4 * i), i + 1);
}

// ---- The UI chunks --------------------------------------------------------------------------
TEST_F(DisplayChunksTest, UiSoundIdsFillTheSixSlots) {
    ResourceFile f;
    add_chunk(f, "UIAU", 0, Bytes{}.u32v(8).u32v(11).u32v(12).u32v(13).u32v(14).u32v(15).u32v(16).u32v(17).u32v(18));
    add_chunk(f, "UIAU", 0, Bytes{}.u32v(3).u32v(1).u32v(2).u32v(3));  // the other slots keep theirs
    add_chunk(f, "UIAU", 1, Bytes{}.u32v(3).u32v(7).u32v(7).u32v(7));  // another version
    add_chunk(f, "UIAU", 0, Bytes{}.u32v(0x10000000).u32v(9));         // a count beyond the chunk
    load(f);
    const u32 want[] = {1, 2, 3, 14, 15, 16};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(entry::ui_sound_ids + 4 * i), want[i]) << i;
}

TEST_F(DisplayChunksTest, UiTextPacksAndWidgets) {
    // The UI text file the pack names loads through the real loader (an empty resource file of
    // the current language); the pack's language is what the UI keeps afterwards.
    constexpr u32 PATH_FORMAT = AREA + 0x280, SUFFIX = AREA + 0x2A0, LANGUAGE = 3;
    // The path format's address is the image's, which a rule finds on the user's image (a test has
    // none): stood in for by a format of the test's own.
    image_text_put(PATH_FORMAT, std::string("%s%s.res"));
    image_text_put(SUFFIX, std::string("_it"));
    entry::ui_text_path_format.set(PATH_FORMAT);
    image_table_put(entry::language_suffix_table + 4 * LANGUAGE, {SUFFIX});
    image_table_put(entry::language_index.addr, {LANGUAGE});
    entry::ui_language.set(0xFFu);
    // The UI object the real creator makes loads through the UI object load its table holds, with
    // the chunk's load argument as its record version: the base record, the old size of a record
    // before version 9, no children and a focus; then it joins the UI object table.
    // The UI classes' table addresses, slot offsets and units are the image's constants (the widget
    // table has a rule, which a test has no image for; the others none, so a real run stops at
    // their first read): stood in for by tables of the test's own, slots where those tables hold
    // the built routines, and unit scales.
    constexpr u32 TABLE = AREA + 0x300, BASE_TABLE = AREA + 0x380, NAME_SLOT = 0x54, LOAD_SLOT = 0x60;
    entry::widget_vtable.set(BASE_TABLE);
    entry::widget_colour_unit.set(1.0f);
    entry::widget_bounds_unit.set(1.0f);
    entry::ui_object_vtable.set(TABLE);
    entry::widget_set_name_slot.set(NAME_SLOT);
    entry::widget_load_slot.set(LOAD_SLOT);
    for (auto* v : {&entry::ui_reference_scale, &entry::ui_widget_scale_x, &entry::ui_widget_scale_y}) v->set(1.0f);
    image_table_put(TABLE + 0x30, {guest_entry_address(entry::ui_object_set_bounds)});
    image_table_put(TABLE + NAME_SLOT, {guest_entry_address(entry::widget_name_set)});
    image_table_put(TABLE + LOAD_SLOT, {guest_entry_address(entry::ui_object_load)});
    image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    // Version 0 of the object after a base record of version 1 (name, colour, position, id,
    // flags, no points and the mode): a size of 30 x 40, no children, focus 5.
    auto widget = [](u32 argument, u32 kind) {
        return Bytes{}.u32v(argument).u32v(kind).u32v(1).str("w").raw(28, 0).u32v(5).u32v(0).u32v(0).u32v(0)
            .f32v(30.0f).f32v(40.0f).u32v(0).u32v(5);
    };

    ResourceFile f;
    add_chunk(f, "UITP", 0, Bytes{}.str("menu").u32v(0xABC));
    add_chunk(f, "UITP", 1, Bytes{}.str("menu").u32v(0xABC));
    add_chunk(f, "UIMP", 0, widget(0, 1));
    add_chunk(f, "UIMP", 0, widget(0, 2));  // another kind
    add_chunk(f, "UIMP", 1, widget(0, 1));  // another version
    serve({{"D.BIN", f.with_end()}, {"MENU_IT.RES", ResourceFile{}.with_end()}});
    run_main([](CpuContext& ctx, u32) {
        boot(ctx);
        entry::chunk_end_hook.set(CHUNK_END);
        gcall<entry::resource_file_load>(ctx, path_at("D.BIN", 0), 0u);
    });
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(entry::ui_language.get(), LANGUAGE);
    // One object, of the plain kind, with the creator's option bits and its old size around its
    // corner as its bounds.
    ASSERT_EQ(entry::ui_object_count.get(), 1u);
    const u32 o = rd32(entry::ui_object_table);
    EXPECT_EQ(get(o, widget::type_id), 1u);
    EXPECT_EQ(get(o, ui_object::ui_flags), 7u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(o + widget::bounds + 4 * i), (i < 2 ? 0.0f : i == 2 ? 30.0f : 40.0f)) << i;
}

// The counts of a widget record are held against what its chunk still holds, not against the
// whole file: a point list longer than its chunk is refused with its line in the log, and a
// condition set whose count would ask for hundreds of megabytes is refused before anything is
// made. A record that fits loads as before.
TEST_F(DisplayChunksTest, WidgetRecordCountsAreHeldAgainstTheirChunk) {
    // The UI object the real creator makes reads its record with the real base reader. The classes'
    // tables, slots and colour unit stand in for the image's, as in the test above.
    constexpr u32 TABLE = AREA + 0x300, BASE_TABLE = AREA + 0x380, NAME_SLOT = 0x54, LOAD_SLOT = 0x60;
    entry::widget_vtable.set(BASE_TABLE);
    entry::widget_colour_unit.set(1.0f);
    entry::ui_object_vtable.set(TABLE);
    entry::widget_set_name_slot.set(NAME_SLOT);
    entry::widget_load_slot.set(LOAD_SLOT);
    image_table_put(TABLE + LOAD_SLOT, {guest_entry_address(entry::widget_load)});
    image_table_put(TABLE + NAME_SLOT, {guest_entry_address(entry::widget_name_set)});
    // The chunk's load argument and widget kind, then a record of version v up to its point count:
    // name, colour, position, id and flags.
    auto record = [](u32 v) { return Bytes{}.u32v(77).u32v(1).u32v(v).str("w").raw(28, 0).u32v(5).u32v(0); };
    ResourceFile f;
    add_chunk(f, "UIMP", 0, record(1).u32v(2).u32v(1).u32v(2).u32v(3).u32v(4).u32v(0));  // two points and the mode
    add_chunk(f, "UIMP", 0, record(1).u32v(3).u32v(1).u32v(2).u32v(3).u32v(4));         // three announced, two there
    // No points, the mode and four dropped words, then the visibility set: its version, its
    // combination and a count of twenty-byte entries near the size of guest memory.
    add_chunk(f, "UIMP", 0, record(10).u32v(0).raw(20, 0).u32v(0).u32v(0).u32v(0x00C00000));
    load(f);
    std::vector<std::string> refused;
    for (const std::string& line : log_lines())
        if (line.find("not read") != std::string::npos) refused.push_back(line);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("ui widget points: a length of 24 bytes runs past the 16 bytes left of its record; not read"), std::string::npos);
    EXPECT_NE(refused[1].find("ui condition set: a length of 251658240 bytes runs past the 0 bytes left of its record; not read"),
              std::string::npos);
}

// ---- "MTRL" ---------------------------------------------------------------------------------
// The real texture id records (ids from 1000, 600 of them) with all but `free_records` of them
// taken, and a file texture map of 8 entries in the real id map's local table: index i is slot
// 100 + i.
u32 g_free_records = 0;
void DisplayChunksTest::material_setup(CpuContext& ctx) {
    gcall<entry::idmap_init>(ctx);
    gcall<entry::idrec_table_create>(ctx);
    for (u32 i = g_free_records; i < 600; ++i) gcall<entry::idrec_alloc>(ctx);
    gcall<entry::idmap_local_table_alloc>(ctx, 8u);
    for (u32 i = 0; i < 8; ++i) wr32(entry::idmap_local_table.get() + 4 * i, 100 + i);
}
u32 record_of(u32 id) { return entry::idrec_records.get() + 36 * (id - 1000); }

TEST_F(DisplayChunksTest, MaterialWordsByVersionWithReferencesMapped) {
    constexpr u32 NONE = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        u32 version;
        std::vector<u32> words;
        std::vector<u32> want;
    };
    const Case cases[] = {
        {"version 0", 0, {7, 9}, {107, NONE, NONE, NONE, NONE, NONE, 9, 0, 0}},
        {"version 1", 1, {2, 9, 8}, {102, NONE, NONE, NONE, NONE, NONE, 9, 8, 0}},
        {"version 5", 5, {1, 2, 3, 4, 5, 6, 10, 11, 12}, {101, 104, 102, 105, 103, 106, 10, 11, 12}},
        {"version 3: none stays none, past the map is 0", 3, {NONE, 20, 3, 4, 30, 31}, {NONE, 103, 0, 104, NONE, NONE, 30, 31, 0}},
    };
    g_free_records = 10;
    ResourceFile f;
    for (const Case& c : cases) {
        Bytes p;
        for (u32 w : c.words) p.u32v(w);
        add_chunk(f, "MTRL", c.version, p, {1});
    }
    load(f, [](CpuContext& ctx) { material_setup(ctx); });
    constexpr u32 N = sizeof(cases) / sizeof(cases[0]);
    // The free records are the last ten ids; each chunk took the next one.
    constexpr u32 FIRST = 1000 + 600 - 10;
    for (u32 r = 0; r < N; ++r) {
        std::vector<u32> got;
        for (u32 w = 0; w < 9; ++w) got.push_back(rd32(record_of(FIRST + r) + 4 * w));
        EXPECT_EQ(got, cases[r].want) << cases[r].what;
    }
    EXPECT_EQ(rd32(entry::idrec_word_table.get()), FIRST + N - 1) << "the last chunk's table";
    EXPECT_EQ(rd32(entry::idrec_presence.get() + 4 * (FIRST + N - 1000)), 0u) << "no record taken beyond them";
}

TEST_F(DisplayChunksTest, MaterialCountsAndExhaustedRecords) {
    g_free_records = 1;
    ResourceFile f;
    add_chunk(f, "MTRL", 0, Bytes{}.u32v(1).u32v(2), {100000});  // a count beyond the chunk
    add_chunk(f, "MTRL", 0, Bytes{}, {0});                       // no materials
    add_chunk(f, "MTRL", 0, Bytes{}.u32v(1).u32v(2).u32v(1).u32v(2).u32v(1).u32v(2), {3});  // records run out
    load(f, [](CpuContext& ctx) { material_setup(ctx); });
    ASSERT_EQ(entry::idrec_word_count.get(), 3);
    const u32 t = entry::idrec_word_table.get();
    EXPECT_EQ(rd32(t), 1599u) << "the one free record";
    EXPECT_EQ(rd32(t + 4), 0xFFFFFFFFu) << "no record: no id";
    EXPECT_EQ(rd32(t + 8), 0xFFFFFFFFu);
}

// ---- "LTXT" ---------------------------------------------------------------------------------
struct LString {
    u32 c;
    std::string units;  // c units in the file
};
Bytes ltxt_payload(int version, u32 language, const std::vector<LString>& ss) {
    Bytes p;
    if (version == 4) p.u32v(language);
    for (const LString& s : ss) p.u32v(s.c).units(s.units);
    return p;
}

TEST_F(DisplayChunksTest, LocalisedTextsOfTheCurrentLanguageAreTerminated) {
    ResourceFile f;
    add_chunk(f, "LTXT", 4, ltxt_payload(4, 0, {{3, "no!"}}), {1});
    add_chunk(f, "LTXT", 4, ltxt_payload(4, 1, {{3, "hi!"}, {0, ""}, {2, "yo"}}), {3});
    add_chunk(f, "LTXT", 5, ltxt_payload(4, 1, {{3, "xx!"}}), {1});
    load(f, [](CpuContext&) { entry::language_index.set(1); });
    ASSERT_EQ(entry::string_count.get(), 3u);
    const u32 t = entry::string_table.get();
    ASSERT_NE(t, 0u);
    EXPECT_EQ(guest_units(rd32(t), 3), std::string("hi\0", 3));
    EXPECT_EQ(rd32(t + 4), 0u) << "a string of no units keeps its slot empty";
    EXPECT_EQ(guest_units(rd32(t + 8), 2), std::string("y\0", 2));
    EXPECT_EQ(rd32(t + 8), rd32(t) + 6);
    EXPECT_EQ(entry::string_block.get(), rd32(t));
}

TEST_F(DisplayChunksTest, HostileLocalisedTextBlocksAreRefused) {
    ResourceFile f;
    add_chunk(f, "LTXT", 4, ltxt_payload(4, 2, {{2, "ab"}}), {0x3FFFFFFF});          // the block would wrap
    add_chunk(f, "LTXT", 3, ltxt_payload(3, 0, {{2, "ab"}}), {0xFFFFFFFF});          // a negative count
    add_chunk(f, "LTXT", 3, ltxt_payload(3, 0, {{2, "ab"}, {40, "cd"}}), {2});      // units beyond the block
    load(f, [](CpuContext&) {
        entry::language_index.set(2);
        entry::string_table.set(AREA);
        entry::string_count.set(9);
    });
    EXPECT_EQ(entry::string_table.get(), AREA) << "the table in use stays";
    EXPECT_EQ(entry::string_count.get(), 9u);
}

TEST_F(DisplayChunksTest, LocalisedTextVersionThreeIsAlwaysTakenAndAnEmptyTableIsMade) {
    ResourceFile f;
    add_chunk(f, "LTXT", 3, ltxt_payload(3, 0, {{2, "ok"}}), {1});
    add_chunk(f, "LTXT", 4, ltxt_payload(4, 2, {}), {0});
    static u32 after_first = 0;
    load(f, [](CpuContext&) { entry::language_index.set(2); });
    EXPECT_EQ(entry::string_count.get(), 0u);
    EXPECT_NE(entry::string_table.get(), 0u);
    (void)after_first;
}

// ---- "RSCF" ---------------------------------------------------------------------------------
using EntryCase = ResourceEntryCase;
std::vector<std::string> g_rscf_calls;

// Which case an entry's kind selects is the image's own table of case labels inside its "RSCF"
// handler, which these tests load no image for (resource_entry_kinds_test.cpp reads it from one):
// on this path every kind 0 to 6 stops there, naming the table, once the entry's name is read; a
// kind above 6 reads its name and answers 0.
const char* const KIND_TABLE_STOP = "image data: rscf_kind_case_labels is used, but where the game image keeps it is not known";

TEST_F(DisplayChunksTest, ResourceEntriesReadTheirNameThenStopAtTheImagesKindTableOrPassAKindAbove6) {
    ResourceFile f;
    add_chunk(f, "RSCF", 0, Bytes{}.str("seven").raw(8, 0x33), {7, 0, 8});
    add_chunk(f, "RSCF", 0, Bytes{}.str("big kind"), {0xFFFFFFFFu, 0, 0});
    add_chunk(f, "RSCF", 0, Bytes{}.str("levels").u32v(0).u32v(0), {3, 0, 0});
    add_chunk(f, "RSCF", 0, Bytes{}.str("never"), {1, 0, 0});
    g_rscf_calls.clear();
    g_chunk_seen = [](CpuContext&) { g_rscf_calls.push_back(guest_text(entry::string_buffer)); };
    serve({{"D.BIN", f.with_end()}});
    run_main([](CpuContext& ctx, u32) {
        boot(ctx);
        entry::chunk_end_hook.set(CHUNK_END);
        gcall<entry::resource_file_load>(ctx, path_at("D.BIN", 0), 0u);
    });
    EXPECT_EQ(fatal_message.str().rfind(KIND_TABLE_STOP, 0), 0u) << fatal_message;
    EXPECT_EQ(g_rscf_calls, (std::vector<std::string>{"seven", "big kind"})) << "the kinds above 6 passed, each name read";
    EXPECT_EQ(guest_text(entry::string_buffer), "levels") << "the stopping entry's name was read before the stop";
}

// The handler on its own, kind by kind: each of 0 to 6 reads the name, then stops naming the
// table; 7 and above read the name and answer 0 with no stop.
TEST_F(DisplayChunksTest, EveryResourceEntryKindReadsItsNameFirst) {
    Bytes names;
    for (u32 kind = 0; kind < 10; ++kind) names.str("entry " + std::to_string(kind));
    serve({{"E.BIN", names.b}});
    static std::vector<std::string> stops, read;
    static std::vector<u32> results;
    stops.clear();
    read.clear();
    results.clear();
    run_main([](CpuContext& ctx, u32) {
        boot(ctx);
        const u32 h = gcall<entry::file_open>(ctx, path_at("E.BIN", 0));
        const u32 header = AREA + 0x400;
        for (u32 kind = 0; kind < 10; ++kind) {
            const u32 words[] = {chunk_tag("RSCF"), 28 + 12, 0, 0, kind, 0, 0};
            for (u32 i = 0; i < 7; ++i) wr32(header + 4 * i, words[i]);
            wr8(entry::string_buffer, 0);
            ctx.v0() = 0xBAD;
            stops.push_back(fatal_message_of([&] { gcall<entry::model_resource_chunk_load>(ctx, header, h); }));
            results.push_back(ctx.v0());
            read.push_back(guest_text(entry::string_buffer));
        }
        gcall<entry::file_close>(ctx, h);
    });
    ASSERT_EQ(fatal_message, "");
    for (u32 kind = 0; kind < 10; ++kind) {
        EXPECT_EQ(read[kind], "entry " + std::to_string(kind)) << "kind " << kind;
        if (kind < 7) {
            EXPECT_EQ(stops[kind].rfind(KIND_TABLE_STOP, 0), 0u) << "kind " << kind << ": " << stops[kind];
            EXPECT_NE(stops[kind].find("rscf_kind_case_labels"), std::string::npos);
        } else {
            EXPECT_EQ(stops[kind], "") << "kind " << kind;
            EXPECT_EQ(results[kind], 0u) << "kind " << kind;
        }
    }
}

// The case bodies, each called for the case it is, on the path the handler takes into them: the
// entry's fixed part as the dispatcher read it, the file standing just behind the entry's name,
// and the name as the handler's own copy. The test stands in two things of the handler's run that
// no case body can be reached without while the handler stops at the image's kind table: its
// choice of the case (the test names it), and the span the chunk loop opens on the file while a
// handler runs (its three words set as the loop sets them, and cleared after the call; what the
// case leaves unread is then skipped as the loop skips a chunk's rest). The model case is the
// model loader the handler calls.
struct EntryCall {
    EntryCase which;
    std::string name;
    u32 word = 0, format = 0;
    Bytes data;
    u32 stated_size = 0;  // a data size other than what follows
};
constexpr u32 ENTRY_HEADER = AREA + 0x400, ENTRY_NAME = AREA + 0x500;
struct EntryRun {
    std::vector<EntryCall> calls;
    std::vector<u32> results, positions, ends;  // each case's result, where it left the file, its span's end
    std::function<void(CpuContext&)> before, after, each;
};
EntryRun g_entries;
void run_entry_calls(CpuContext& ctx) {
    EntryRun& r = g_entries;
    boot(ctx);
    if (r.before) r.before(ctx);
    const u32 h = gcall<entry::file_open>(ctx, path_at("E.BIN", 0));
    u32 at = 0;
    for (const EntryCall& c : r.calls) {
        const u32 size = (u32)c.data.b.size(), end = at + size;
        const u32 words[] = {chunk_tag("RSCF"), 28 + size, 0, c.format, 0, c.word, c.stated_size != 0 ? c.stated_size : size};
        for (u32 i = 0; i < 7; ++i) wr32(ENTRY_HEADER + 4 * i, words[i]);
        put_cstr(ENTRY_NAME, c.name.c_str());
        entry::loader_chunk_end.set(end);
        entry::loader_chunk_handle.set(h);
        entry::loader_chunk_open.set(1);
        r.results.push_back(c.which == EntryCase::model ? gcall<entry::model_resource_load>(ctx, ENTRY_HEADER, h, ENTRY_NAME)
                                                   : gcall<entry::resource_entry_cases>(ctx, ENTRY_HEADER, h, ENTRY_NAME, (u32)c.which));
        entry::loader_chunk_open.set(0);
        const u32 pos = gcall<entry::file_position>(ctx, h);
        r.positions.push_back(pos);
        r.ends.push_back(end);
        if (pos < end) gcall<entry::file_skip>(ctx, h, end - pos);
        if (r.each) r.each(ctx);
        at = end;
    }
    gcall<entry::file_close>(ctx, h);
    if (r.after) r.after(ctx);
}
// Serves the entries' data behind their names as one file (with `more` files beside it) and
// calls their cases on the main thread.
void DisplayChunksTest::call_entries(std::vector<std::pair<std::string, std::vector<u8>>> more) {
    std::vector<u8> bytes;
    for (const EntryCall& c : g_entries.calls) bytes.insert(bytes.end(), c.data.b.begin(), c.data.b.end());
    more.insert(more.begin(), {"E.BIN", bytes});
    serve(more);
    run_main([](CpuContext& ctx, u32) { run_entry_calls(ctx); });
}

struct TextureEntry {
    std::string name;
    u32 flags, size, format;
    u32 stated_size = 0;  // a data size other than what follows
};
// One texture case per entry. Each entry's data bytes are its own (0x5A, then 0x11 more per
// entry): the texture made from them tells which entry made it.
std::vector<EntryCall> texture_calls(const std::vector<TextureEntry>& entries) {
    std::vector<EntryCall> calls;
    u8 fill = 0x5A;
    for (const TextureEntry& e : entries) {
        calls.push_back({EntryCase::texture, e.name, e.flags, e.format, Bytes{}.raw(e.size, fill), e.stated_size});
        fill = (u8)(fill + 0x11);
    }
    return calls;
}
// Words just outside the id map's per-slot tables, which no entry may touch. Two of them are the
// map's own words (its entry count, and the owner table's last row under the attributes' -1), so
// they guard only where the map itself stands in.
void put_table_guards() {
    wr32(entry::idmap_owner_bank - 4, 0xC0FFEE);
    wr32(entry::idmap_attributes - 4, 0xC0FFEE);
    wr32(entry::idmap_attributes + 4 * 600, 0xC0FFEE);
    wr32(entry::idmap_owner_bank + 4 * 600, 0xC0FFEE);
}
void expect_table_guards() {
    EXPECT_EQ(rd32(entry::idmap_owner_bank - 4), 0xC0FFEEu);
    EXPECT_EQ(rd32(entry::idmap_attributes - 4), 0xC0FFEEu);
    EXPECT_EQ(rd32(entry::idmap_attributes + 4 * 600), 0xC0FFEEu);
    EXPECT_EQ(rd32(entry::idmap_owner_bank + 4 * 600), 0xC0FFEEu);
}
i32 g_wall_slot = -1, g_full_slot = 0;
u32 g_map_entries = 0;

TEST_F(DisplayChunksTest, TextureEntriesCreateOnceMergeFlagsAndGetNoSlotFromAFullMap) {
    // The real id map with one slot left: "Wall" takes it, "Full" finds the map full.
    const std::vector<TextureEntry> entries = {
        {"   123456789Wall", 0x1, 8, 9},
        {"ABCDEFGHIWall", 0x10, 8, 9},  // loaded already: flags merge, data skipped
        {"xxxxxxxxxFull", 0x4, 8, 9},   // no slot
        {"  abc", 0, 8, 9},             // shorter than the part before the name
        {"xxxxxxxxxWall", 0x2, 0, 9},   // no data: nothing happens
        {"xxxxxxxxxWall", 0x2, 8, 9, 0x100000},
    };
    g_entries = EntryRun{};
    g_entries.calls = texture_calls(entries);
    g_entries.calls.push_back({EntryCase::none, "nothing", 0, 0, Bytes{}});
    g_entries.before = [](CpuContext& ctx) {
        gcall<entry::idmap_init>(ctx);
        entry::idmap_current_bank.set(3);
        for (u32 i = 0; i + 1 < 500; ++i) {
            put_cstr(AREA + 0xD00, ("fill" + std::to_string(i)).c_str());
            gcall<entry::idmap_acquire_by_name>(ctx, AREA + 0xD00, 3u, 0u);
        }
    };
    g_entries.after = [](CpuContext& ctx) {
        g_wall_slot = slot_seen_from(ctx, "Wall", 3);
        g_full_slot = slot_seen_from(ctx, "Full", 3);
        g_map_entries = (u32)entry::idmap_entry_count.get();
    };
    call_entries();
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_entries.results, (std::vector<u32>{1, 1, 1, 1, 1, 1, 0})) << "a texture answers 1, the none case 0";
    EXPECT_EQ(g_map_entries, 500u) << "only Wall was added";
    EXPECT_EQ(g_full_slot, -1) << "Full has no slot";
    ASSERT_GE(g_wall_slot, 0);
    ASSERT_LT(g_wall_slot, 500);
    const u32 wall = (u32)g_wall_slot;
    // The first entry's 8 bytes became Wall's texture (a header of an unknown format); no later
    // entry replaced it, and no other slot got one.
    const u32 tex = rd32(entry::texture_table + 4 * wall);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(rd16(tex), 0x5A5Au) << "width";
    EXPECT_EQ(rd8(tex + 6), 0x5Au) << "format";
    for (u32 slot = 0; slot < 500; ++slot) {
        if (slot != wall) {
            EXPECT_EQ(rd32(entry::texture_table + 4 * slot), 0u) << slot;
        }
    }
    EXPECT_EQ(rd32(entry::idmap_owner_bank + 4 * wall), 3u);
    EXPECT_EQ(rd32(entry::idmap_attributes + 4 * wall), 0x11u);
}

TEST_F(DisplayChunksTest, TextureEntryWithASlotPastTheTablesWritesNothingOutsideThem) {
    // A slot past the per-slot tables is an answer the real id map never gives (its pool holds
    // the tables' 500 slots): only a stand-in can show that the entry is then passed over.
    register_double(entry::idmap_acquire_by_name, [](CpuContext& ctx, u32) {
        ctx.v0() = guest_text(ctx.a0()) == "Big" ? 600u : (u32)-1;
    });
    g_entries = EntryRun{};
    g_entries.calls = texture_calls({{"xxxxxxxxxBig", 0x4, 8, 9}, {"xxxxxxxxxBig", 0x4, 8, 9, 0x100000}});
    g_entries.before = [](CpuContext&) {
        entry::idmap_current_bank.set(3);
        put_table_guards();
    };
    call_entries();
    ASSERT_EQ(fatal_message, "");
    for (u32 slot = 0; slot < 500; ++slot) EXPECT_EQ(rd32(entry::texture_table + 4 * slot), 0u) << slot;
    expect_table_guards();
    // The first entry's data was skipped to its end; the second's, said to reach past its chunk,
    // was not read at all: no case moved the file past its entry.
    ASSERT_EQ(g_entries.positions.size(), 2u);
    EXPECT_EQ(g_entries.positions[0], g_entries.ends[0]) << "the data skipped";
    EXPECT_EQ(g_entries.positions[1], g_entries.ends[0]) << "data reaching past its chunk is left to the loop";
}

// The path format is the image's (the disc's files are found by it): here the image's text "%s",
// the name as the file gives it.
TEST_F(DisplayChunksTest, NestedFilePathsTakeTheLanguageSuffixInsideTheirBuffer) {
    g_rscf_calls.clear();
    put_string(AREA + 0x800, "FR");
    const std::string long_name(300, 'n');
    struct Case {
        std::string name;
        u32 format;
        std::string want;
    };
    const Case cases[] = {
        {"menu", 1, "menu.FR"},
        {"menu.dat", 1, "menu.FR"},
        {"a.b.dat", 1, "a.b.FR"},
        {"menu.dat", 0, "menu.dat"},
        {long_name, 1, long_name.substr(0, 198) + "."},
        {long_name.substr(0, 197) + ".x", 1, long_name.substr(0, 197) + ".F"},
    };
    g_entries = EntryRun{};
    for (const Case& c : cases) g_entries.calls.push_back({EntryCase::nested_file, c.name, 0, c.format, Bytes{}});
    // Every nested file is there, an empty resource file: the nested loads are real, and the
    // file layer keeps each opened file's path in its handle's name buffer. After each case the
    // nested path is read from there, and the buffer's first byte cleared, so that a case that
    // opened nothing notes "".
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (const Case& c : cases) files.push_back({c.want, ResourceFile{}.with_end()});
    g_entries.each = [](CpuContext&) {
        std::string seen;
        for (u32 h = 0; h < FILE_HANDLES; ++h) {
            const u32 name = entry::handle_names + HANDLE_NAME_SIZE * h;
            const std::string path = guest_text(name, HANDLE_NAME_SIZE);
            if (path.empty() || path.find("E.BIN") != std::string::npos) continue;  // the entries' own file
            seen = path;
            wr8(name, 0);
        }
        g_rscf_calls.push_back(seen);
    };
    // The current language's suffix, where the image's suffix table has it.
    g_entries.before = [](CpuContext&) {
        entry::language_index.set(1);
        wr32(entry::language_suffix_table + 4, AREA + 0x800);
        image_text_put(entry::nested_file_path_format, "%s");
    };
    g_entries.after = [](CpuContext&) { g_depth_after = (u32)entry::load_depth.get(); };
    call_entries(files);
    ASSERT_EQ(fatal_message, "");
    std::vector<std::string> want;
    for (const Case& c : cases) want.push_back(c.want);
    EXPECT_EQ(g_rscf_calls, want);
    EXPECT_EQ(g_entries.results, std::vector<u32>(std::size(cases), 1u));
    EXPECT_EQ(g_depth_after, 0u) << "every nested load came back out";
}

// Where the image's path format is not found (no rule can find it), a nested entry stops with the
// named fatal instead of looking for a file by a path of ours that may miss the disc's.
TEST_F(DisplayChunksTest, ANestedFileWithoutTheImagesPathFormatStops) {
    g_entries = EntryRun{};
    g_entries.calls.push_back({EntryCase::nested_file, "menu", 0, 0, Bytes{}});
    call_entries({{"menu", ResourceFile{}.with_end()}});
    EXPECT_EQ(fatal_message.str().rfind("image data: nested_file_path_format is used, but where the game image keeps it is not known", 0),
              0u)
        << fatal_message;
}

// The sound manager's registry and slots as a level's sound context leaves them, for the
// sample, level and link entries: the statics, one context's registry made current, and the
// slot table as the manager's start-up fills it (no alias, no name, unit levels).
constexpr u32 SOUND_CONTEXT = 1;
constexpr u32 SAMPLE_RATE = 22050;
u32 g_slot_table = 0;
void open_sound_registry(CpuContext& ctx) {
    gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
    const u32 reg = gcall<entry::sound_registry_tree_insert>(ctx, entry::sound_registry_by_context, SOUND_CONTEXT);
    ASSERT_NE(reg, 0u);
    entry::sound_current_registry.set(reg);
    g_slot_table = gcall<entry::cxx_operator_new_array>(ctx, sslot::size * (u32)sslot::COUNT);
    for (u32 i = 0; i < (u32)sslot::COUNT; ++i) {
        const u32 r = g_slot_table + sslot::size * i;
        set(r, sslot::alias, -1);
        set(r, sslot::name, 0u);
        for (const u32 k : {8u, 12u, 16u, 20u}) wrf(r + k, 1.0f);
    }
    entry::sound_group_table.set(g_slot_table);
}
// The slot a key stands for in the current registry, -1 when it has none.
i32 slot_of(CpuContext& ctx, u32 key) {
    const u32 rec = gcall<entry::sound_sample_record_find>(ctx, key);
    return rec == 0 ? -1 : (i32)((rec - g_slot_table) / sslot::size);
}
// A sample file: the 48-byte header with its big-endian rate at byte 16, then ADPCM data.
Bytes sample_file(u32 data_bytes) {
    Bytes b;
    b.raw(16, 0);
    for (int k = 3; k >= 0; --k) b.b.push_back((u8)(SAMPLE_RATE >> (8 * k)));
    b.raw(28, 0);
    for (u32 i = 0; i < data_bytes; ++i) b.b.push_back((u8)(0x30 + i));
    return b;
}

struct SoundSeen {
    i32 sample_slot = -1, link1 = -1, link3 = -1, target2 = -1, target4 = -1;
    u32 sample_kind = 0, sample_bytes = 0;
    std::vector<u8> sample_data;
    float levels[4] = {};
    bool big_key = true, other_mesh = false;
};
SoundSeen g_sound;
constexpr u32 MESH_TABLES = AREA + 0xE00;

TEST_F(DisplayChunksTest, SampleEntriesLevelsLinksAndModelsGetTheirFields) {
    use_real_heap();
    // The device writes the data cache back once a sample is in memory.
    import_double("sceKernelDcacheWritebackInvalidateAll", [](CpuContext& c) { c.v0() = 0; });
    // A sample of 16 data bytes for a key the registry makes, under the name "bang".
    const Bytes sample = sample_file(16);
    g_entries = EntryRun{};
    std::vector<EntryCall>& calls = g_entries.calls;
    calls.push_back({EntryCase::sound_sample, "bang", 0x7FFFFFFF, 0, sample});
    // Levels of key 0x77 (a negative level keeps the slot's own) and of 0x78, which has no slot.
    calls.push_back({EntryCase::sample_levels, "levels", 0, 0,
                     Bytes{}.u32v(0).u32v(2).u32v(0x77).f32v(-1.f).f32v(0.5f).f32v(-1.f).f32v(-1.f).u32v(0x78).f32v(1.f).f32v(1.f).f32v(1.f)
                         .f32v(1.f)});
    // Version 0: key 1 plays key 2's sample. Version 1: key 3 plays the sample of the key named
    // by hash 5 (the target key 4 in the file is not used). A count past the entry links nothing.
    calls.push_back({EntryCase::sample_links, "links", 0, 0, Bytes{}.u32v(0).u32v(1).u32v(1).u32v(2)});
    calls.push_back({EntryCase::sample_links, "links", 0, 0, Bytes{}.u32v(1).u32v(1).u32v(3).u32v(99).u32v(5)});
    calls.push_back({EntryCase::sample_links, "links", 0, 0, Bytes{}.u32v(1).u32v(0x10000000).u32v(6)});
    // A model entry: after its own name "tank" the model loader reads the skinned mesh "other"
    // (no vertices, no batches) into the current skinned-mesh table.
    calls.push_back({EntryCase::model, "tank", model_kinds::of(model_kinds::L::at_0893397C), 0, Bytes{}.str("other").u32v(0).u32v(0), 16});
    g_sound = SoundSeen{};
    g_entries.before = [](CpuContext& ctx) {
        open_sound_registry(ctx);
        // Keys 0x77, 2 and 4 hold slots; 4 is registered under name hash 5.
        ASSERT_GE((i32)gcall<entry::sound_slot_register>(ctx, 0x77u, 0u), 0);
        ASSERT_GE((i32)gcall<entry::sound_slot_register>(ctx, 2u, 0u), 0);
        ASSERT_GE((i32)gcall<entry::sound_slot_register>(ctx, 4u, 5u), 0);
        const u32 rec = gcall<entry::sound_sample_record_find>(ctx, 0x77u);
        for (u32 i = 0; i < 4; ++i) wrf(rec + 8 + 4 * i, (float)(i + 1));
        // The model kinds in an order of the test's own (tests/models/model_kinds.h): the entry's
        // kind is the one that table gives the skinned mesh.
        model_kinds::put();
        guest_fill(MESH_TABLES, 0, 0x40);
        entry::skinned_mesh_table.set(MESH_TABLES);
    };
    g_entries.after = [](CpuContext& ctx) {
        SoundSeen& s = g_sound;
        put_cstr(AREA + 0xD00, "bang");
        const u32 key = gcall<entry::sound_registry_lookup>(ctx, gcall<entry::hash_path>(ctx, AREA + 0xD00));
        s.sample_slot = key != 0 ? slot_of(ctx, key) : -1;
        if (s.sample_slot >= 0) {
            const u32 e = snd::sample_at((u32)s.sample_slot);
            s.sample_kind = (u32)get(e, snd::sample::kind);
            s.sample_bytes = get(e, snd::sample::size_owned);
            for (u32 i = 0; i < 16; ++i) s.sample_data.push_back(rd8(get(e, snd::sample::data) + i));
        }
        const u32 rec = gcall<entry::sound_sample_record_find>(ctx, 0x77u);
        for (u32 i = 0; i < 4; ++i) s.levels[i] = rdf(rec + 8 + 4 * i);
        s.target2 = slot_of(ctx, 2u);
        s.target4 = slot_of(ctx, 4u);
        const auto alias_of = [&](u32 k) {
            const u32 r = gcall<entry::sound_sample_record_find>(ctx, k);
            return r == 0 ? -2 : get(r, sslot::alias);
        };
        s.link1 = alias_of(1u);
        s.link3 = alias_of(3u);
        s.big_key = gcall<entry::sound_key_is_registered>(ctx, 6u) != 0;
        put_cstr(AREA + 0xD00, "other");
        s.other_mesh = gcall<entry::keyed_tree_find_v20_mesh>(ctx, MESH_TABLES, gcall<entry::hash_path>(ctx, AREA + 0xD00), 1u) != 0;
    };
    call_entries();
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_entries.results[0], 1u) << "the sample was taken";
    EXPECT_EQ(g_entries.results[1], 1u);
    EXPECT_EQ(g_entries.results[2], 1u);
    const SoundSeen& s = g_sound;
    // The sample: a new key for its name, a resident sample in that key's slot holding the data
    // after the header.
    ASSERT_GE(s.sample_slot, 0) << "the name was registered with a key and a slot";
    EXPECT_EQ(s.sample_kind, (u32)snd::KIND_RESIDENT);
    EXPECT_EQ(s.sample_bytes, (16u << 1) | 1u);
    std::vector<u8> want_data;
    for (u32 i = 0; i < 16; ++i) want_data.push_back((u8)(0x30 + i));
    EXPECT_EQ(s.sample_data, want_data);
    const float want[] = {1.f, 0.5f, 3.f, 4.f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.levels[i], want[i]) << "level " << i + 1;
    // Each link is a key of its own whose slot plays its target's slot.
    ASSERT_GE(s.target2, 0);
    ASSERT_GE(s.target4, 0);
    EXPECT_EQ(s.link1, s.target2);
    EXPECT_EQ(s.link3, s.target4) << "the target named by its hash";
    EXPECT_FALSE(s.big_key) << "a count past the chunk links nothing";
    EXPECT_TRUE(s.other_mesh) << "the model entry's data went to the model loader";
}

// ---- "SHAP" and "SHPD" ----------------------------------------------------------------------
TEST_F(DisplayChunksTest, ModelDefinitionsFromTheChunkBodyAndTheirBounds) {
    g_rscf_calls.clear();
    use_real_heap();  // each chunk body is a block of the game heap
    ResourceFile f;
    add_chunk(f, "SHAP", 0, Bytes{}.u32v(2).u32v(4).u32v(0x11223344));  // four raw bytes only
    add_chunk(f, "SHAP", 0, Bytes{}.u32v(2).u32v(0));                   // key registered already
    add_chunk(f, "SHAP", 0, Bytes{}.raw(2, 9));                         // shorter than its key
    add_chunk(f, "SHPD", 0, Bytes{}.u32v(2).u32v(6));                   // no box
    add_chunk(f, "SHPD", 0, Bytes{}.u32v(9).u32v(7).f32v(1).f32v(2).f32v(3).f32v(4).f32v(5).f32v(6));  // unknown key
    add_chunk(f, "SHPD", 0, Bytes{}.u32v(2).u32v(7).f32v(1).f32v(2).f32v(3).f32v(4).f32v(5).f32v(6));
    static u32 scope;
    scope = 0;
    load(f, [](CpuContext& c) {
        scope = gcall<entry::model_component_scope_open>(c, 5u, 0u);
        entry::model_component_scope_entry.set(scope);
    });
    ASSERT_NE(scope, 0u);
    const u32 node = tree_find(scope, 2u, 36, false);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(rd32(node + 4 + 12), 0x11223344u) << "the raw bytes of the body";
    EXPECT_EQ(rd32(node + 4 + 4), 7u) << "the last flag word";
    // The file's lows-then-highs order reaches the bounds object as one (low, high) pair per axis.
    const u32 box = rd32(node + 4 + 24);  // the definition's bounds object
    ASSERT_NE(box, 0u);
    EXPECT_EQ(rd32(box), u32{entry::bounds_box_vtable});
    const float want[] = {1, 4, 2, 5, 3, 6};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(box + 4 + 4 * i), want[i]) << i;
}
// A mesh whose counts ask for more than its record holds is refused before anything is sized for
// it, even with little of the heap free (the definition keeps no mesh and reads nothing after
// it); a mesh that fits is kept and the definition reads on behind it.
TEST_F(DisplayChunksTest, AMeshRecordIsMeasuredAgainstItsOwnEnd) {
    use_real_heap();
    ResourceFile f;
    // Key 3, a mesh then four raw bytes: a version-3 record of 22 bytes announcing 1,179,651
    // vertices and no faces.
    add_chunk(f, "SHAP", 0, Bytes{}.u32v(3).u32v(1 | 4).u32v(3).u32v(1179651).u32v(0).u32v(0).u32v(0).u16v(0));
    // Key 4, the same flags: a mesh of one vertex, then the raw bytes.
    add_chunk(f, "SHAP", 0, Bytes{}.u32v(4).u32v(1 | 4).u32v(3).u32v(1).u32v(0).u32v(0).u32v(0).u16v(0).u16v(0xFFFF).raw(28, 0)
                                .f32v(1).f32v(2).f32v(3).u32v(0x55667788));
    static u32 scope;
    scope = 0;
    load(f, [](CpuContext& c) {
        entry::bounds_box_widen.set(0.5f);
        // A game under way: the heap is taken but for a few megabytes.
        std::vector<u32> taken;
        for (u32 block; taken.size() < 512 && (block = gcall<entry::mem_alloc>(c, 1u << 20)) != 0;) taken.push_back(block);
        for (u32 i = 0; i < 3 && !taken.empty(); ++i, taken.pop_back()) gcall<entry::mem_free>(c, taken.back());
        scope = gcall<entry::model_component_scope_open>(c, 5u, 0u);
        entry::model_component_scope_entry.set(scope);
    });
    ASSERT_NE(scope, 0u);
    const u32 refused = tree_find(scope, 3u, 36, false), kept = tree_find(scope, 4u, 36, false);
    ASSERT_NE(refused, 0u);
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(rd32(refused + 4 + 16), 0u) << "no mesh";
    EXPECT_EQ(rd32(refused + 4 + 12), 0u) << "nothing read after the refused mesh";
    const u32 mesh = rd32(kept + 4 + 16);
    ASSERT_NE(mesh, 0u);
    EXPECT_EQ(get(mesh, cmesh::vertex_count), 1u);
    EXPECT_EQ(rdf(get(mesh, cmesh::vertices) + 8), 3.0f);
    EXPECT_EQ(rd32(kept + 4 + 12), 0x55667788u) << "the raw bytes after the mesh";
}

}  // namespace

}  // namespace resources_display_chunks_test
