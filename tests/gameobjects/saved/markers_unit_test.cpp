// The place markers and the point marker: construction into their id tables (the place marker
// leaving the manager's enabled objects, the point marker staying), the loader's creation routines,
// the stored forms of every version, and the replicated marker's teardown.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "game/effects/render/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/support/object_base_words.h"

namespace gameobjects_saved_markers_unit_test {
namespace {

// Runs the guest routines for three kinds of marker and checks their effect directly in guest
// memory, at fixed byte offsets. The fixture builds the pools, id tables and virtual-table words
// that the routines rely on. It then offers helpers that compose a stored record, make a place
// marker and put a marker back to known values. The tests follow one path: construct or create a
// marker, feed it a record through a memory stream or a cursor, compare the words it holds, and in
// some cases save it or tear it down. A record is a version word, then for some versions a base
// record, then the marker's own words.
constexpr u32 S = 0x09AF0000u;
// Scratch layout in guest memory. The BASE pair is a second stream with its own buffer, so a base
// record can be written there before the full record is assembled in BUF. CURSOR is one word that
// holds an address.
constexpr u32 MS = S + 0x100, BUF = S + 0x1000, BASE_MS = S + 0x200, BASE_BUF = S + 0x2000, CURSOR = S + 0x300;
// Byte offsets in the game-side markers. The position takes three floats, 60 to 71, and the place
// marker's nine rotation floats follow from 72 to 107. The point marker keeps four values at 72
// instead, so ROTATION and VALUES share a number but belong to different objects.
constexpr u32 POSITION = 60, ROTATION = 72, VALUES = 72;
// The replicated marker has the same twelve floats nearer its start: position at 8, rotation at
// 20, and its virtual base straight after them at 20 + 36 = 56.
constexpr u32 NET_POSITION = 8, NET_ROTATION = 20, NET_ROOT = 56;
constexpr u32 STATE_ON = 1u << 17, STATE_INIT = 1u << 19;

// Reads raw words, so comparisons are bit for bit and free of float rounding or tolerance.
std::vector<u32> words_of(u32 at, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(rd32(at + 4 * i));
    return v;
}
u32 fbits(float f) { return std::bit_cast<u32>(f); }

class MarkersTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        for (const GuestVar<float>* scale : {&entry::place_marker_colour_scale, &entry::point_marker_colour_scale,
                                             &entry::net_place_marker_colour_scale})
            scale->set(1.0f);
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        gcall<entry::place_marker_file_statics_ctor>(ctx);
        gcall<entry::point_marker_file_statics_ctor>(ctx);
        gcall<entry::net_place_marker_file_statics_ctor>(ctx);
        // The image's default place, and the replicated marker's tables with their base offsets.
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, identity[i]);
        // The word 12 bytes before the table is the offset from the object to its virtual base. It
        // must agree with NET_ROOT, where the replicated test looks for the base's table and
        // flags.
        put_word(entry::net_place_marker_vtable - 12, NET_ROOT);
        put_words(entry::net_place_marker_vtt, {entry::net_place_marker_vtable, entry::net_place_marker_base_vtable});
        // Creation reaches a marker's load routine through its table, so the slots need real entry
        // addresses. The slot is 0x2C for the two game-side markers and 0x1C for the replicated
        // one.
        image_table_put(entry::place_marker_vtable + 0x2C, {guest_entry_address(entry::place_marker_load)});
        image_table_put(entry::point_marker_vtable + 0x2C, {guest_entry_address(entry::point_marker_load)});
        image_table_put(entry::net_place_marker_vtable + 0x1C, {guest_entry_address(entry::net_place_marker_load)});
    }
    // A stream of: the version word, the base record of `with_ref` (when not 0), then `tail`.
    void stream_of(u32 version, u32 with_ref, const std::vector<u32>& tail) {
        std::vector<u8> bytes(4);
        std::memcpy(bytes.data(), &version, 4);
        if (with_ref != 0) {
            // The base record comes from the game's own writer rather than from hand-made bytes.
            // The stream position after the write gives its length, so this helper needs no
            // knowledge of its layout.
            stream_test::make_memstream(BASE_MS, BASE_BUF, 0x400);
            gcall<entry::object_base_write>(ctx, with_ref, BASE_MS);
            const auto rec = stream_test::bytes_at(BASE_BUF, get(BASE_MS, memstream::position));
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        for (const u32 w : tail) {
            u8 b[4];
            std::memcpy(b, &w, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
        guest_write_bytes(BUF, bytes.data(), (u32)bytes.size());
        stream_test::make_memstream(MS, BUF, (u32)bytes.size(), true);
        // Kept so that a test can check that a load consumed the whole record. With version 0,
        // twelve floats and a flag, that is 4 + 48 + 4 = 56 bytes.
        length_ = (u32)bytes.size();
    }
    // Twelve consecutive floats in stored order, position then rotation. place(1.0f) gives
    // position 1, 2, 3 and rotation 4 to 12, so checking the first and last floats catches a
    // shifted read.
    static std::vector<u32> place(float k) {
        std::vector<u32> v;
        for (u32 i = 0; i < 12; ++i) v.push_back(fbits(k + (float)i));
        return v;
    }
    u32 make_place(u32 id) {
        // 108 bytes is the end of the rotation: 72 + 9 * 4.
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 108u);
        gcall<entry::place_marker_ctor>(ctx, o, id);
        return o;
    }
    // Back to the place and state of a fresh marker with an unchanged state bit.
    static void marker_reset(u32 o) {
        // Clears whatever an earlier load left, so each case shows only its own effect. Of the
        // flags, just the type bits survive and STATE_INIT is set, which means a STATE_ON seen
        // later came from the load.
        for (u32 i = 0; i < 3; ++i) wr32(o + POSITION + 4 * i, 0);
        for (u32 i = 0; i < 9; ++i) wr32(o + ROTATION + 4 * i, rd32(entry::mat3_identity + 4 * i));
        set(o, oroot::ref_name, 0u);
        set(o, oroot::flags, (get(o, oroot::flags) & oroot::TYPE_MASK) | STATE_INIT);
    }
    bool enabled(u32 id) { return keyed_lists_find(ctx, entry::disabled_objects, id, true, Flavour::game) != 0; }
    // Set by stream_of alone. A test that calls make_memstream itself must not compare against it.
    u32 length_ = 0;
};

TEST_F(MarkersTest, ConstructionFilesEachMarkerOnce) {
    const u32 a = make_place(701);
    EXPECT_EQ(get(a, oroot::flags) & oroot::TYPE_MASK, 41u);
    EXPECT_EQ(words_of(a + POSITION, 3), (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(words_of(a + ROTATION, 9), words_of(entry::mat3_identity, 9));
    EXPECT_EQ(id_table_find(entry::active_set_host, 701, false, Flavour::game), a);
    EXPECT_FALSE(enabled(701));
    // A second marker with the same id is made but stays out of the table.
    const u32 b = make_place(701);
    EXPECT_EQ(get(b, oroot::flags) & oroot::TYPE_MASK, 41u);
    // Two constructions but a count of 1: the duplicate id neither replaced the first marker nor
    // added an entry.
    EXPECT_EQ(get(entry::active_set_host, idtab::count), 1u);
    // The point marker stays among the enabled objects.
    gcall<entry::placed_object_create_32>(ctx, 702u);
    // The creation routine hands back the new object in the v0 register, so it must be read before
    // another guest call overwrites it.
    const u32 p = ctx.v0();
    EXPECT_EQ(get(p, oroot::flags) & oroot::TYPE_MASK, 69u);
    EXPECT_EQ(id_table_find(entry::fx_pose_objects, 702, false, Flavour::game), p);
    EXPECT_TRUE(enabled(702));
    gcall<entry::point_marker_dtor_delete>(ctx, p);
    EXPECT_EQ(id_table_find(entry::fx_pose_objects, 702, false, Flavour::game), 0u);
    gcall<entry::place_marker_dtor_delete>(ctx, a);
    // The id is gone altogether, so the unfiled duplicate did not move into the freed place.
    EXPECT_EQ(id_table_find(entry::active_set_host, 701, false, Flavour::game), 0u);
}

TEST_F(MarkersTest, PlaceMarkerReadsEachVersionsFields) {
    const u32 ref = make_place(710);
    set(ref, oroot::ref_name, 0xAAAAu);
    // The state the reference's record carries: what its construction left, not the reset's.
    const u32 ref_state = get(ref, oroot::flags) & (STATE_ON | STATE_INIT);
    // If the two states were equal, a load that ignored the record's state would still pass the
    // checks below.
    ASSERT_NE(ref_state, STATE_INIT);
    const u32 o = make_place(711);
    // Says which parts follow the version word: a base record, the twelve place floats and a final
    // flag word. The same booleans build the stream and choose the expected values.
    struct Case {
        u32 version;
        bool ref, place, flag;
    };
    // Version 0 has no base record, version 1 has all three parts, version 2 drops the flag, and
    // version 3 keeps the base record alone. Version 7 stands for higher numbers, which read as
    // version 3 does.
    const Case cases[] = {
        {0, false, true, true}, {1, true, true, true}, {2, true, true, false}, {3, true, false, false}, {7, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        marker_reset(o);
        std::vector<u32> tail = c.place ? place(1.0f) : std::vector<u32>{};
        if (c.flag) tail.push_back(1);
        stream_of(c.version, c.ref ? ref : 0, tail);
        gcall<entry::place_marker_load>(ctx, o, MS);
        // Equality catches both a field left unread and a read past the version's own fields.
        EXPECT_EQ(get(MS, memstream::position), length_);
        EXPECT_EQ(get(o, oroot::ref_name), c.ref ? 0xAAAAu : 0u);
        EXPECT_EQ(rdf(o + POSITION), c.place ? 1.0f : 0.0f);
        // Index 8 is the last rotation float: 1 + 11 = 12 when a place was stored, otherwise the
        // identity's final 1 from the reset.
        EXPECT_EQ(rdf(o + ROTATION + 4 * 8), c.place ? 12.0f : 1.0f);
        // The reference brings the state bit of its record; the flag of versions 0 and 1 sets it.
        EXPECT_EQ(get(o, oroot::flags) & (STATE_ON | STATE_INIT), c.flag ? STATE_ON : c.ref ? ref_state : STATE_INIT);
    }
    // A zero flag changes nothing; an empty stream reads as version -1: nothing at all.
    marker_reset(o);
    std::vector<u32> tail = place(1.0f);
    tail.push_back(0);
    stream_of(0, 0, tail);
    gcall<entry::place_marker_load>(ctx, o, MS);
    EXPECT_EQ(get(o, oroot::flags) & (STATE_ON | STATE_INIT), STATE_INIT);
    marker_reset(o);
    // BUF still holds the previous version 0 record, with 1.0 as its first float. A load that
    // ignored the zero length would therefore move the marker and fail the position check.
    stream_test::make_memstream(MS, BUF, 0, true);
    gcall<entry::place_marker_load>(ctx, o, MS);
    EXPECT_EQ(rdf(o + POSITION), 0.0f);
    EXPECT_EQ(get(o, oroot::ref_name), 0u);
}

TEST_F(MarkersTest, PlaceMarkerRecordMadeBySaveIsCreatedFromACursor) {
    const u32 a = make_place(720);
    set(a, oroot::ref_name, 0x1234u);
    // Position and rotation are adjacent, so one run of twelve floats from POSITION, 2 to 13,
    // fills both.
    for (u32 i = 0; i < 12; ++i) put_float(a + POSITION + 4 * i, 2.0f + (float)i);
    // The record starts at an odd address, so the save and the creation from the cursor must both
    // handle unaligned words.
    stream_test::make_memstream(MS, BUF + 1, 0x400);
    gcall<entry::place_marker_save>(ctx, a, MS);
    const u32 len = get(MS, memstream::position);
    // Save writes version 2, the form with a base record and a place but no flag word.
    EXPECT_EQ(rd32(BUF + 1), 2u);
    wr32(CURSOR, BUF + 1);
    gcall<entry::placed_object_create_15>(ctx, 721u, u32{CURSOR});
    // The routine gets the address of the cursor word, not of the record, and must advance that
    // word by exactly the saved length so that a following record could be read next.
    EXPECT_EQ(rd32(CURSOR), BUF + 1 + len);
    const u32 b = id_table_find(entry::active_set_host, 721, false, Flavour::game);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(get(b, oroot::ref_name), 0x1234u);
    EXPECT_EQ(words_of(b + POSITION, 12), words_of(a + POSITION, 12));
}

TEST_F(MarkersTest, PointMarkerAlwaysReadsItsPlace) {
    const u32 ref = make_place(730);
    set(ref, oroot::ref_name, 0xBBBBu);
    gcall<entry::placed_object_create_32>(ctx, 731u);
    const u32 p = ctx.v0();
    // Unlike the place marker, this one reads its seven floats in each version tried here; only
    // the base record depends on the version, being absent in version 0.
    for (const u32 version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        set(p, oroot::ref_name, 0u);
        std::vector<u32> tail;
        // The values shift with the version, 3 to 9 for version 0 and 4 to 10 for version 1, so
        // floats left over from the previous round cannot pass.
        for (u32 i = 0; i < 7; ++i) tail.push_back(fbits(3.0f + (float)i + (float)version));
        stream_of(version, version != 0 ? ref : 0, tail);
        gcall<entry::point_marker_load>(ctx, p, MS);
        EXPECT_EQ(get(MS, memstream::position), length_);
        EXPECT_EQ(get(p, oroot::ref_name), version != 0 ? 0xBBBBu : 0u);
        EXPECT_EQ(words_of(p + POSITION, 7), tail);
    }
    // What the save writes reads back.
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::point_marker_save>(ctx, p, MS);
    EXPECT_EQ(rd32(BUF), 1u);
    // VALUES - 12 is 60, the same address as POSITION, so this covers the three position floats
    // and the four values.
    const std::vector<u32> saved = words_of(p + VALUES - 12, 7);
    // Without this wipe the marker would still hold the saved words, and a load that did nothing
    // would pass.
    for (u32 i = 0; i < 7; ++i) wr32(p + POSITION + 4 * i, 0);
    // The written length is read from the stream header before the call rebuilds that same header
    // for reading.
    stream_test::make_memstream(MS, BUF, get(MS, memstream::position), true);
    gcall<entry::point_marker_load>(ctx, p, MS);
    EXPECT_EQ(words_of(p + POSITION, 7), saved);
}

TEST_F(MarkersTest, ReplicatedPlaceMarkerLoadsThroughItsTableAndLeavesItsTableAtTheEnd) {
    // The common object record: its name and category keys become the marker's reference.
    std::vector<u32> tail = object_base_words::record(0x55u, 0x66u);
    const std::vector<u32> pl = place(4.0f);
    tail.insert(tail.end(), pl.begin(), pl.end());
    tail.push_back(1);
    // No reference object is passed, because the common object record already opens the tail.
    stream_of(1, 0, tail);
    gcall<entry::placed_object_create_43>(ctx, 740u, u32{MS});
    // This marker is filed in the client table with the shared flavour, not in the host table that
    // holds the game-side place markers.
    const u32 o = id_table_find(entry::active_set_client, 740, false, Flavour::shared);
    ASSERT_NE(o, 0u);
    EXPECT_EQ(rd32(o), u32{entry::net_place_marker_vtable});
    EXPECT_EQ(rd32(o + NET_ROOT), u32{entry::net_place_marker_base_vtable});
    const u32 root = o + NET_ROOT;
    EXPECT_EQ(get(root, oroot::flags) & oroot::TYPE_MASK, 41u);
    EXPECT_EQ(get(root, oroot::ref_name), 0x55u);
    EXPECT_EQ(get(root, oroot::ref_category), 0x66u);
    EXPECT_EQ(rdf(o + NET_POSITION), 4.0f);
    EXPECT_EQ(rdf(o + NET_ROTATION + 4 * 8), 15.0f);
    EXPECT_EQ(get(root, oroot::flags) & (STATE_ON | STATE_INIT), STATE_ON);
    EXPECT_EQ(get(MS, memstream::position), length_);
    // The complete destructor unfiles the marker but leaves its storage allocated. That lets the
    // checks below read the table words it left, and the test must free the object itself at the
    // end.
    gcall<entry::net_place_marker_dtor_complete>(ctx, o);
    EXPECT_EQ(id_table_find(entry::active_set_client, 740, false, Flavour::shared), 0u);
    // Teardown ends at the base classes, so the root and the sub-base 20 bytes into it must hold
    // their own base tables rather than the marker's.
    EXPECT_EQ(rd32(root), u32{entry::object_root_vtable});
    EXPECT_EQ(rd32(root + 20), u32{entry::replicated_sub_base_vtable});
    gcall<entry::cxx_operator_delete>(ctx, o);
}

}  // namespace
}  // namespace gameobjects_saved_markers_unit_test
