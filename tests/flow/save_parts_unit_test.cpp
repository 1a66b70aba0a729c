// The save record's members: the save buffer, queue records with their owned lists and blob
// stream, the game-mode option tables and the presets they are filled from.
#include <gtest/gtest.h>
#include <algorithm>
#include "game/math/dlist.h"
#include "tests/flow/registry_file.h"
#include "tests/flow/save_fixture.h"
#include "tests/support/image_table.h"

namespace flow_save_parts_unit_test {
namespace {

using namespace save_test;

namespace {
constexpr u32 Q = 0x09200000u;
constexpr u32 OBJ_VT = 0x09200200u;
constexpr u32 OBJ = 0x09200300u;
constexpr u32 DTOR = 0x09F80000u;
constexpr u32 SCRATCH = 0x09700000u;  // clear of the scene nodes
std::vector<u32> g_destroyed;
u32 g_blob = 0;            // a blob stream whose release is checked against the objects'
bool g_blob_gone = false;  // it had left the heap when the first object was destroyed

class SavePartsTest : public SaveFixture {
protected:
    void SetUp() override {
        SaveFixture::SetUp();
        g_destroyed.clear();
        g_blob = 0;
        g_blob_gone = false;
        register_double(DTOR, [](CpuContext& c, u32) {
            if (g_destroyed.empty() && g_blob != 0) g_blob_gone = !live(g_blob);
            g_destroyed.push_back(c.a0());
        });
        put_words(OBJ_VT, {0, DTOR});
    }
    u32 buffer() const { return REC + save_rec::buffer; }
};

// ---- Save buffer -------------------------------------------------------------------------------------
TEST_F(SavePartsTest, BufferIsClearedByTheResetAndSplitIntoItsAreas) {
    gcall<entry::save_record_construct>(ctx, REC);
    const u32 data = gcall<entry::save_buffer_data>(ctx, buffer());
    ASSERT_NE(data, 0u);
    guest_fill(data, 0xAB, save_buffer::total_size);
    wr8(buffer(), 1);
    wr32(buffer() + 4, 5);
    gcall<entry::save_record_reset>(ctx, REC);
    const auto bytes = guest_bytes(data, save_buffer::total_size);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), (long)bytes.size());
    EXPECT_EQ(rd8(buffer()), 0);
    EXPECT_EQ(rd32(buffer() + 4), 0u);
    EXPECT_EQ(get(REC, save_rec::dirty), 1);

    const u32 area = gcall<entry::save_buffer_record_area>(ctx, buffer());
    EXPECT_EQ(area - data, 16u);
    EXPECT_EQ(gcall<entry::save_buffer_admin_area>(ctx, buffer()) - area, 0x6000u);

    // Freed once: the data block leaves the heap and a second free gives nothing back.
    ASSERT_TRUE(live(data));
    const u32 blocks = live_count();
    gcall<entry::save_buffer_free>(ctx, buffer());
    gcall<entry::save_buffer_free>(ctx, buffer());
    EXPECT_FALSE(live(data));
    EXPECT_EQ(live_count(), blocks - 1);
    EXPECT_TRUE(heap_fast_lists_distinct());
    // The accessors make a new block on demand.
    const u32 again = gcall<entry::save_buffer_record_area>(ctx, buffer());
    EXPECT_EQ(again, rd32(buffer() + 8) + 16);
}

TEST_F(SavePartsTest, ConstructedRecordIsCleanAndHoldsItsDefaults) {
    const u32 blocks = live_count();
    gcall<entry::save_record_construct>(ctx, REC);
    EXPECT_EQ(get(REC, save_rec::dirty), 0);
    EXPECT_EQ(get(REC, save_rec::vtable), u32{entry::save_record_vtable});
    EXPECT_EQ(rd32(REC + 72), u32{entry::control_options_vtable});
    EXPECT_EQ(rdf(REC + 76), RATE);
    EXPECT_EQ(rd8(REC + 72 + 24), 1);
    EXPECT_EQ(rd16(REC + 8), NAME_UNIT);
    EXPECT_EQ(rdf(REC + 112), FLOAT4);
    EXPECT_EQ(rdf(REC + 520), SESSION_F);
    for (u32 t = 0; t < 4; ++t) EXPECT_EQ(rd32(REC + 2896 + 4 * t), 9u);
    EXPECT_EQ(rd32(REC + 544), 1000u);
    // All 45 entries hold the default set with flag 1 and option 5 at 0.
    for (u32 e = 0; e < 45; ++e) {
        const u32 entry = REC + 556 + 52 * e;
        EXPECT_EQ(rd8(entry), 1) << e;
        EXPECT_EQ(rd32(entry + 4 + 4), OPTION_BASE) << e;
        EXPECT_EQ(rd32(entry + 4 + 24), 0u) << e;
        EXPECT_EQ(rd32(entry + 4 + 40), OPTION_BASE + 9) << e;
        EXPECT_EQ(rd32(entry + 4 + 44), 0u) << e << ": no option value has a definition here";
    }
    gcall<entry::save_record_destruct>(ctx, REC);
    EXPECT_EQ(rd32(buffer() + 8), 0u);
    // Everything the record took is back in the heap, each block once.
    EXPECT_EQ(live_count(), blocks);
    EXPECT_TRUE(heap_fast_lists_distinct());
}

// ---- Queue records -----------------------------------------------------------------------------------
TEST_F(SavePartsTest, QueueRecordConstructAndDestructOwnTheirContents) {
    const u32 blocks = live_count();
    for (u32 off = 0; off < 128; off += 4) wr32(Q + off, 0xEEEEEEEEu);
    gcall<entry::queue_record_construct>(ctx, Q);
    struct Word {
        u32 offset, value;
    };
    for (const Word& w : {Word{4, 0}, Word{8, 1}, Word{12, 2}, Word{16, 0}, Word{24, 12}, Word{28, 6}, Word{32, 999},
                          Word{36, 999}, Word{40, 999}, Word{48, 0}, Word{64, 0}, Word{68, 0}, Word{84, 0}, Word{88, 0},
                          Word{96, 999}, Word{100, 999}, Word{104, 0}, Word{108, 999}, Word{112, 0}, Word{120, 0},
                          Word{124, 0x2000}})
        EXPECT_EQ(rd32(Q + w.offset), w.value) << w.offset;
    EXPECT_EQ(rd8(Q + 0), 0);
    EXPECT_EQ(rd8(Q + 116), 1);

    // A record with two objects, an id block and a blob: each destroyed once, lists empty.
    const u32 objs[2] = {OBJ, OBJ + 16};
    for (u32 o : objs) {
        put_word(o, OBJ_VT);
        dlist_insert_value(ctx, Q + 48, o, false);
    }
    const u32 ids = gcall<entry::cxx_operator_new>(ctx, 16u);  // an id block the record owns
    dlist_insert_value(ctx, Q + 68, ids, false);
    g_blob = gcall<entry::queue_record_blob_new>(ctx, Q);
    const u32 blob_base = get(g_blob, memwriter::base);
    gcall<entry::queue_record_destruct>(ctx, Q);
    // The blob goes first (its stream and buffer are back before the objects' destructors run).
    EXPECT_EQ(g_destroyed, (std::vector<u32>{OBJ, OBJ + 16}));
    EXPECT_TRUE(g_blob_gone);
    EXPECT_FALSE(live(blob_base));
    EXPECT_FALSE(live(ids));
    EXPECT_EQ(live_count(), blocks) << "the id block, the blob and the list nodes are back";
    EXPECT_TRUE(heap_fast_lists_distinct());
    for (u32 list : {Q + 48, Q + 68}) {
        EXPECT_EQ(get(list, dlist::head), 0u);
        EXPECT_EQ(get(list, dlist::count), 0u);
    }
}

TEST_F(SavePartsTest, BlobStreamIsReplacedAndFreedOnce) {
    gcall<entry::queue_record_construct>(ctx, Q);
    const u32 first = gcall<entry::queue_record_blob_new>(ctx, Q);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(get(first, memwriter::bytes_written), 0u);
    EXPECT_EQ(get(first, memwriter::capacity), 0x2000u);
    const u32 first_base = get(first, memwriter::base);
    const u32 blocks = live_count();
    set(first, memwriter::bytes_written, 5u);  // the first stream has been written to
    const u32 second = gcall<entry::queue_record_blob_new>(ctx, Q);
    EXPECT_EQ(rd32(Q + 120), second);
    EXPECT_EQ(get(second, memwriter::bytes_written), 0u) << "a fresh stream";
    EXPECT_EQ(get(second, memwriter::capacity), 0x2000u);
    // The first stream and its buffer went back; the second took the same number of blocks.
    EXPECT_EQ(live_count(), blocks);
    EXPECT_TRUE(live(second));
    if (second != first) {
        EXPECT_FALSE(live(first));
    }
    if (get(second, memwriter::base) != first_base) {
        EXPECT_FALSE(live(first_base));
    }
    EXPECT_TRUE(live(get(second, memwriter::base)));

    gcall<entry::queue_record_blob_free>(ctx, Q);
    EXPECT_EQ(rd32(Q + 120), 0u);
    EXPECT_FALSE(live(second));
    const u32 after_free = live_count();
    gcall<entry::queue_record_blob_free>(ctx, Q);
    gcall<entry::queue_record_destruct>(ctx, Q);
    EXPECT_EQ(live_count(), after_free) << "a freed blob is not freed again";
    EXPECT_TRUE(heap_fast_lists_distinct());
}

TEST_F(SavePartsTest, QueueSectionVersionsAndBlobCounts) {
    gcall<entry::queue_record_construct>(ctx, Q);
    const u32 blob = gcall<entry::queue_record_blob_new>(ctx, Q);
    gcall_virtual(ctx, blob, 0x30_vb, 3u);
    // Version 0: flag, +24, the three ids and the blob count; a count of 0 clears the flag and
    // keeps the blob stream.
    Bytes v0;
    v0.u32_(0).u8_(1).u32_(0x24).u32_(1).u32_(2).u32_(3).u32_(0);
    open_bytes(SCRATCH, v0);
    gcall<entry::queue_record_read>(ctx, Q, STREAM);
    EXPECT_EQ(position(), v0.b.size());
    EXPECT_EQ(rd8(Q), 0);
    EXPECT_EQ(rd32(Q + 24), 0x24u);
    EXPECT_EQ(rd32(Q + 40), 3u);
    EXPECT_EQ(rd32(Q + 4), 0u);
    EXPECT_EQ(rd32(Q + 120), blob);
    EXPECT_EQ(get(blob, memwriter::bytes_written), 3u);

    // A blob count larger than the bytes that follow leaves an empty blob, not stale bytes.
    log_capture_start();
    Bytes cut;
    cut.u32_(0).u8_(1).u32_(0).u32_(1).u32_(2).u32_(3).u32_(100).u32_(0xDDDDDDDDu);
    open_bytes(SCRATCH, cut);
    gcall<entry::queue_record_read>(ctx, Q, STREAM);
    const u32 now = rd32(Q + 120);
    ASSERT_NE(now, 0u);
    EXPECT_EQ(get(now, memwriter::bytes_written), 0u);
    EXPECT_TRUE(log_contains("cut short"));
}

// ---- Game-mode option tables ----------------------------------------------------------------------------
TEST_F(SavePartsTest, TableInForceAndSelectedIndexFollowTheSession) {
    gcall<entry::save_record_construct>(ctx, REC);
    struct Case {
        u8 forced, hub;
        i32 select, game_type;
        u32 table, index_word;
    };
    for (const Case& c : {Case{0, 0, 0, 4, 608, 2896}, Case{0, 0, 0, 5, 1180, 2900}, Case{0, 1, 0, 5, 1752, 2904},
                          Case{0, 1, 1, 0, 2324, 2908}, Case{1, 1, 1, 5, 608, 2908}, Case{1, 0, 0, 5, 608, 2900}}) {
        entry::default_table_forced.set(c.forced);
        entry::hub_active.set(c.hub);
        entry::hub_table_select.set(c.select);
        entry::session_game_type.set(c.game_type);
        EXPECT_EQ(gcall<entry::mode_table_get>(ctx, REC, 0u), REC + c.table);
        EXPECT_EQ(gcall<entry::mode_table_index_ptr>(ctx, REC, 0u), REC + c.index_word);
        EXPECT_EQ(gcall<entry::mode_table_index_ptr>(ctx, REC, 3u), REC + c.index_word);
        EXPECT_EQ(gcall<entry::mode_table_entry_base_get>(ctx, REC, 0u, 2u), REC + c.table + 104);
    }
    entry::default_table_forced.set(0);
    entry::hub_active.set(0);
    entry::session_game_type.set(0);
    EXPECT_EQ(gcall<entry::mode_table_get>(ctx, REC, 1u), 0u);
    EXPECT_EQ(gcall<entry::mode_table_entry_get>(ctx, REC, 0u, 10u), REC + 1132);
    EXPECT_EQ(gcall<entry::mode_table_entry_get>(ctx, REC, 0u, 11u), 0u);
    EXPECT_EQ(gcall<entry::mode_table_entry_get>(ctx, REC, 1u, 0u), 0u);
}

TEST_F(SavePartsTest, EditsMarkTheRecordOnlyWhenBytesChange) {
    gcall<entry::save_record_construct>(ctx, REC);
    const u32 e3 = REC + 608 + 3 * 52;
    // Storing the set an entry already holds: no dirty mark, but the entry is marked valid.
    wr8(e3, 0);
    gcall<entry::mode_table_entry_set>(ctx, REC, 0u, 3u, e3 + 4);
    EXPECT_EQ(get(REC, save_rec::dirty), 0);
    EXPECT_EQ(rd8(e3), 1);
    std::vector<u8> other(48, 0x11);
    put_bytes(SCRATCH, other.data(), 48);
    gcall<entry::mode_table_entry_set>(ctx, REC, 0u, 3u, SCRATCH);
    EXPECT_EQ(get(REC, save_rec::dirty), 1);
    EXPECT_EQ(guest_bytes(e3 + 4, 48), other);
    gcall<entry::mode_table_entry_set>(ctx, REC, 0u, 11u, SCRATCH + 64);  // out of range: nothing

    // Selecting copies the whole entry into the current one.
    gcall<entry::mode_table_entry_select>(ctx, REC, 0u, 3u);
    EXPECT_EQ(guest_bytes(REC + 556, 52), guest_bytes(e3, 52));

    set(REC, save_rec::dirty, u8{0});
    gcall<entry::mode_table_index_set>(ctx, REC, 0u, 9u);
    EXPECT_EQ(get(REC, save_rec::dirty), 0);
    gcall<entry::mode_table_index_set>(ctx, REC, 0u, 4u);
    EXPECT_EQ(get(REC, save_rec::dirty), 1);
    EXPECT_EQ(rd32(REC + 2896), 4u);
    gcall<entry::mode_table_index_set>(ctx, REC, 1u, 7u);
    EXPECT_EQ(rd32(REC + 2896), 4u);
}

TEST_F(SavePartsTest, OptionStoresFollowTheImageJumpTable) {
    gcall<entry::save_record_construct>(ctx, REC);
    // The image's table lies at a known place a real run loads; its content is not given beyond the
    // stores' order, whose plain reading sends option n to the store of word n. The test stands it
    // in so, except option 5, which goes to the store that writes nothing (to show that store).
    using L = mode_option_store_label;
    const L stores[10] = {L::at_089EE394, L::at_089EE3D0, L::at_089EE400, L::at_089EE430, L::at_089EE460,
                          L::at_089EE3C0, L::at_089EE4C0, L::at_089EE4F0, L::at_089EE520, L::at_089EE550};
    for (u32 n = 0; n < 10; ++n) image_table_put(entry::mode_option_jump_table + 4 * n, {(u32)stores[n]});
    const u32 cur = REC + 556;
    struct Case {
        u32 option, value;
        u32 word;  // option word changed (10: none)
        bool dirty;
    };
    for (const Case& c : {Case{0, OPTION_BASE, 0, false}, Case{0, 0x1234, 0, true}, Case{9, 0x99, 9, true},
                          Case{6, 0x66, 6, true}, Case{5, 0x55, 10, false}, Case{12, 0x77, 10, false}}) {
        set(REC, save_rec::dirty, u8{0});
        wr8(cur, 0);
        const auto before = guest_bytes(cur + 4, 48);
        gcall<entry::mode_option_set>(ctx, REC, 0u, c.option, c.value);
        EXPECT_EQ(rd8(cur), 1) << c.option;
        EXPECT_EQ(get(REC, save_rec::dirty), c.dirty ? 1 : 0) << c.option;
        auto expected = before;
        if (c.word < 10)
            for (u32 i = 0; i < 4; ++i) expected[4 + 4 * c.word + i] = (u8)(c.value >> (8 * i));
        EXPECT_EQ(guest_bytes(cur + 4, 48), expected) << c.option;
    }
    EXPECT_EQ(gcall<entry::mode_current_option_get_9>(ctx, REC, 0u), 0x99u);
    EXPECT_EQ(gcall<entry::mode_current_option_get_9>(ctx, REC, 1u), 0u);
    EXPECT_EQ(gcall<entry::mode_option_get_9>(ctx, 0u, cur + 4), 0x99u);
    EXPECT_EQ(gcall<entry::mode_entry_option_get_9>(ctx, 0u, cur), 0x99u);
    put_words(SCRATCH, {0, 0, 0, 0, 0, 0});
    gcall<entry::mode_current_options_copy>(ctx, REC, 0u, SCRATCH);
    EXPECT_EQ(rd32(SCRATCH), 0x1234u);
    EXPECT_EQ(rd32(SCRATCH + 4), OPTION_BASE + 1);
    // A table word naming the routine's own start is no store: the option stops with the
    // label's message instead of only marking the entry.
    image_table_put(entry::mode_option_jump_table + 4 * 3, {(u32)L::at_089EE35C});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::mode_option_set>(ctx, REC, 0u, 3u, 0x33u); }),
              "region 089EE35C entered at unknown label 089EE35C");
}

// Presets fill entries 5..10 of every table; the current entry follows table A's index.
TEST_F(SavePartsTest, PresetsFillTheUpperEntries) {
    // The presets in the real registry: keys 0x7000..0x7004 (the last, 0x7005, is missing from
    // the data), each with the ten option references. Option 1 is the data's "none" value; every
    // other option's reference is the preset key times 16 plus the low digit of its property.
    constexpr u32 PRESET_TYPE = 0x1410F8A8u;
    constexpr u32 OPTION_PROPERTIES[10] = {0x1D54C69Eu, 0xB58C4C90u, 0x13E433E5u, 0xCC09B74Cu, 0xE8E06A60u,
                                           0xF1B35A9Cu, 0xB735025Cu, 0x06890047u, 0xC0F9F045u, 0x0031F42Eu};
    flow_registry::RegistryFile f;
    f.start(1).type(PRESET_TYPE, 5);
    for (u32 k = 0; k < 5; ++k) {
        f.entry(0x7000 + k, 10);
        for (u32 i = 0; i < 10; ++i)
            f.ref_prop(OPTION_PROPERTIES[i], i == 1 ? 0x05C2854Du : (0x7000 + k) * 16 + (OPTION_PROPERTIES[i] & 0xF), 0);
    }
    // Loaded first: the loader's stream record lies where the record under test will be made.
    flow_registry::load(ctx, f);
    // The image's switch of the preset reader: option i reads the i-th property above.
    image_table_put(entry::mode_preset_cases, {0x08AEE0B4u, 0x08AEE10Cu, 0x08AEE118u, 0x08AEE124u, 0x08AEE130u,
                                               0x08AEE13Cu, 0x08AEE148u, 0x08AEE154u, 0x08AEE160u, 0x08AEE16Cu});
    gcall<entry::save_record_construct>(ctx, REC);
    for (u32 k = 0; k < 6; ++k) put_word(entry::mode_preset_keys + 4 * k, 0x7000 + k);
    wr32(REC + 2896, 6);
    entry::session_game_type.set(5);  // table B in force: the entry comes from B, the index from A
    const auto first_five = guest_bytes(REC + 608, 5 * 52);
    gcall<entry::mode_tables_fill_presets>(ctx, REC);
    EXPECT_EQ(guest_bytes(REC + 608, 5 * 52), first_five);
    for (u32 t = 0; t < 4; ++t) {
        const u32 e6 = REC + 608 + 572 * t + 6 * 52;
        EXPECT_EQ(rd8(e6), 1);
        EXPECT_EQ(rd32(e6 + 4), 0u);
        EXPECT_EQ(rd32(e6 + 8), 0x7001u * 16 + 0xE);  // option 0 from property 0x1D54C69E
        EXPECT_EQ(rd32(e6 + 12), 0u);                 // the data's "none" value
        EXPECT_EQ(rd32(e6 + 48), 0u);
        const u32 e10 = REC + 608 + 572 * t + 10 * 52;
        EXPECT_EQ(guest_bytes(e10 + 4, 48), std::vector<u8>(48, 0));
    }
    EXPECT_EQ(guest_bytes(REC + 556, 52), guest_bytes(REC + 1180 + 6 * 52, 52));
}
}  // namespace

}  // namespace
}  // namespace flow_save_parts_unit_test
