// The networked region class: the record's versions (side word, old game-type block, unread
// versions), the flight-zone parameters from the class record, filing into its tables once
// however often it loads, creation through its registry-B record from the loader's path and from
// a creation message, and the messages that carry no whole record.
#include <gtest/gtest.h>
#include <vector>
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/net_region.h"
#include "tests/flow/registry_file.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_net_region_unit_test {
namespace {
using namespace netregion;
constexpr u32 AREA = 0x09400000u;
constexpr u32 STREAM = AREA, BUF = AREA + 0x100, MSG = AREA + 0x800, FN_PRESENT = AREA + 0x900;
constexpr u32 CLASS_KIND = 0x7A12, CLASS_FIRST = 0x200;
constexpr u32 TYPE_ID_B = 0x8032;
constexpr u32 SENTINEL = 0x5E5E5E5Eu;
constexpr float LIMIT_START = 1000.0f;
// The class records: categories 1 and 3; a flight zone without zone properties; a flight zone with
// all of them; a plain region whose class holds zone properties all the same.
enum Cls : u32 { CATEGORIES_1_3, ZONE_BARE, ZONE_FULL, NOT_A_ZONE };
constexpr u32 FLIGHT_ZONE = 0xB663578Au;
constexpr u32 ZONE_BOOL[7] = {0x286BB2F4u, 0xAAFDF800u, 0x70E62C80u, 0xE33BDB0Au, 0x380E6330u, 0x45E978DFu, 0x0E90FE9Au};
constexpr u32 ZONE_FLOAT[4] = {0x193EB1AAu, 0x193EB298u, 0x193EB348u, 0x54BEB126u};

// What the base chain's doubles (at the shape trigger's routines) do: the constructor keeps the id in the root and marks the
// region out of updates; the record's part is one word into the base flags.
void base_ctor(CpuContext& c, u32) {
    const u32 o = c.a0();
    set(o + ROOT_AT, oroot::id, c.a2());
    set(o, linked_id, OBJECT_ID_NONE);
    set(o, base_flags, 0u);
    set(o, chain_flags, OUT_OF_UPDATES);
}
void base_load(CpuContext& c, u32) { gcall<entry::stream_read_u32>(c, c.a1(), base_flags.at(c.a0())); }
inline u32 g_base_dtors = 0;
void base_dtor(CpuContext&, u32) { ++g_base_dtors; }

// A region's record: version, the base chain's word, mask, the class reference, then the side
// word or the old block as the version has them.
std::vector<u32> record(u32 version, u32 cls, std::vector<u32> tail, u32 mask = WANT_ANY_OWNER) {
    std::vector<u32> w{version, 0x44u, mask, CLASS_KIND, CLASS_FIRST + cls};
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
}

class NetRegionClass : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_base_dtors = 0;
        region_maker::objects_start(ctx);
        classes();
        register_double(entry::shape_trigger_ctor_base.addr, base_ctor);
        register_double(entry::shape_trigger_load.addr, base_load);
        register_double(entry::shape_trigger_dtor_base.addr, base_dtor);
        // The image's words: where the root lies, the slot taking the creation record, the root's
        // presence question (which routine sits there is not known here: a double says yes), the
        // limits' start value and the colour scale.
        register_double(FN_PRESENT, [](CpuContext& c, u32) { c.v0() = 1; });
        image_table_put(entry::net_region_vtable - 16, {ROOT_AT, ROOT_AT});
        image_table_put(entry::net_region_vtable + 28, {entry::net_region_load});
        image_table_put(entry::net_region_root_vtable + 56, {FN_PRESENT});
        image_table_put(entry::net_region_limit_start.addr, {f2u(LIMIT_START)});
        image_table_put(entry::net_region_colour_scale.addr, {f2u(1.0f / 255.0f)});
        gcall<entry::net_region_static_init_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::net_region_static_init_dtor>(ctx);
        GuestFixture::TearDown();
    }
    void classes() {
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 4);
        f.entry(CLASS_FIRST + CATEGORIES_1_3, 2).bool_prop(region_maker::CATEGORY[1], true).bool_prop(region_maker::CATEGORY[3], true);
        f.entry(CLASS_FIRST + ZONE_BARE, 1).bool_prop(FLIGHT_ZONE, true);
        f.entry(CLASS_FIRST + ZONE_FULL, 12).bool_prop(FLIGHT_ZONE, true);
        for (u32 b = 0; b < 7; ++b) f.bool_prop(ZONE_BOOL[b], b != 0);  // bit 0 off, the rest on
        for (u32 l = 0; l < 4; ++l) f.float_prop(ZONE_FLOAT[l], 5.0f + (float)l);
        f.entry(CLASS_FIRST + NOT_A_ZONE, 2).bool_prop(ZONE_BOOL[0], false).float_prop(ZONE_FLOAT[0], 5.0f);
        const u32 stream = gcall<entry::cxx_operator_new>(ctx, 0x100u), buf = gcall<entry::cxx_operator_new>(ctx, (u32)f.b.size());
        flow_registry::load(ctx, f, stream, buf);
    }
    // A read-only memory stream over the words, a sentinel after them.
    u32 stream_of(const std::vector<u32>& w) {
        for (u32 i = 0; i < w.size(); ++i) put_word(BUF + 4 * i, w[i]);
        put_word(BUF + 4 * (u32)w.size(), SENTINEL);
        stream_test::install_stream_tables();
        stream_test::make_memstream(STREAM, BUF, 4 * (u32)w.size() + 4, true);
        return STREAM;
    }
    // A region made through its create routine from the record; the object, not its root.
    u32 make(const std::vector<u32>& w, u32 id) {
        const u32 root = gcall<entry::net_region_create>(ctx, id, stream_of(w));
        return root - ROOT_AT;
    }
    static u32 count(u32 k) { return get(net_region_table(k), idtab::count); }
    // A creation message with the payload at BUF.
    u32 message(u32 id, u32 payload, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{109});
        set(MSG, netmsg::flags, u16{TYPE_ID_B});
        set(MSG, netmsg::id, id);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, payload);
        return MSG;
    }
    u32 from_message(u32 m) { return gcall_addr(ctx, rd32(entry::net_region_type_record + 12), m); }
};

TEST_F(NetRegionClass, RecordVersions) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        u32 want_side, want_read;  // the side filter after, and how many words the load took
        bool accepted;
    };
    const Case cases[] = {
        {"13 carries the side word", record(13, CATEGORIES_1_3, {1}), 1, 6, true},
        {"12 carries none: any side stays", record(12, CATEGORIES_1_3, {}), ANY_SIDE, 5, true},
        {"11 with old block flag 0: one more word", record(11, CATEGORIES_1_3, {0, 0x3F}), ANY_SIDE, 7, true},
        {"11 with another flag: no more word", record(11, CATEGORIES_1_3, {7}), ANY_SIDE, 6, true},
        {"10 reads the old block too", record(10, CATEGORIES_1_3, {0, 0x3F}), ANY_SIDE, 7, true},
        {"9 is left unread after its version", record(9, CATEGORIES_1_3, {1}), ANY_SIDE, 1, false},
        {"14 is left unread after its version", record(14, CATEGORIES_1_3, {1}), ANY_SIDE, 1, false},
    };
    u32 id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(c.words, ++id);
        EXPECT_EQ(get(STREAM, memstream::position), 4 * c.want_read);
        EXPECT_EQ(get(o, side_filter), c.want_side);
        EXPECT_EQ(get(o, conditions), c.accepted ? WANT_ANY_OWNER : 0u);
        EXPECT_EQ(get(o + ROOT_AT, oroot::ref_category), c.accepted ? CLASS_KIND : 0u);
        EXPECT_EQ(get(o + ROOT_AT, oroot::ref_name), c.accepted ? CLASS_FIRST + CATEGORIES_1_3 : 0u);
        EXPECT_EQ(get(o, chain_flags) & OUT_OF_UPDATES, c.accepted ? 0u : OUT_OF_UPDATES);
        EXPECT_EQ(id_table_find(net_region_table(0), id, true, PART), o);
        for (const u32 k : {1u, 3u}) EXPECT_EQ(id_table_find(net_region_table(k), id, true, PART), c.accepted ? o : 0u) << k;
        EXPECT_EQ(count(2), 0u);
        gcall<entry::net_region_delete>(ctx, o);
    }
    for (u32 k = 0; k < TABLE_COUNT; ++k) EXPECT_EQ(count(k), 0u) << k;
}

TEST_F(NetRegionClass, FlightZoneParametersComeOnlyWithTheFlightZoneClass) {
    struct Case {
        const char* what;
        u32 cls;
        u32 want_flags;
        float want_limits[4];
        bool zone;
    };
    const Case cases[] = {
        {"a zone class without zone properties keeps the start", ZONE_BARE, 0x07, {0, 0, LIMIT_START, LIMIT_START}, true},
        {"a zone class with all of them", ZONE_FULL, 0x7E, {5, 6, 7, 8}, true},
        {"not a zone: its class's zone properties are never read", NOT_A_ZONE, 0x07, {0, 0, LIMIT_START, LIMIT_START}, false},
    };
    u32 id = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(record(13, c.cls, {ANY_SIDE}), ++id);
        EXPECT_EQ(get(o, zone_flags) & ZONE_FLAG_BITS, c.want_flags);
        const float limits[4] = {get(o, limit0), get(o, limit1), get(o, limit2), get(o, limit3)};
        for (u32 l = 0; l < 4; ++l) EXPECT_EQ(limits[l], c.want_limits[l]) << l;
        EXPECT_EQ(id_table_find(entry::region_objects, id, true, PART), c.zone ? o : 0u);
        gcall<entry::net_region_delete>(ctx, o);
    }
}

TEST_F(NetRegionClass, ALoadRepeatedFilesOnceAndTeardownLeavesEveryTable) {
    const std::vector<u32> w = record(13, CATEGORIES_1_3, {0});
    const u32 o = make(w, 700);
    gcall<entry::net_region_load>(ctx, o, stream_of(w));
    for (const u32 k : {0u, 1u, 3u}) EXPECT_EQ(count(k), 1u) << k;
    // Torn down while a walk holds table 1: its node is only marked there, the others go, and
    // the walk's end purges the mark.
    const u32 t1 = net_region_table(1);
    set(t1, idtab::walks, 1u);
    gcall<entry::net_region_delete>(ctx, o);
    EXPECT_EQ(count(0), 0u);
    EXPECT_EQ(count(3), 0u);
    ASSERT_EQ(count(1), 1u);
    EXPECT_NE(get(rd32(get(t1, idtab::buckets) + 4 * (700u & 7u)), idnode::deleted), 0u);
    set(t1, idtab::walks, 0u);
    id_table_purge_deleted(ctx, t1);
    EXPECT_EQ(count(1), 0u);
    EXPECT_EQ(g_base_dtors, 1u);
}

// The clear of one table: a table whose bucket array was never made is left as it is; a made one
// loses every node and keeps its array.
TEST_F(NetRegionClass, TableClearLeavesATableWithoutBucketsAlone) {
    const u32 bare = AREA + 0xA00;
    guest_fill(bare, 0, idtab::record_size);
    set(bare, idtab::size, 8u);
    set(bare, idtab::count, 3u);
    gcall<entry::net_region_table_clear>(ctx, bare);
    EXPECT_EQ(get(bare, idtab::buckets), 0u);
    EXPECT_EQ(get(bare, idtab::count), 3u) << "nothing was there to clear";
    const std::vector<u32> w = record(13, CATEGORIES_1_3, {0});
    const u32 o = make(w, 701);
    gcall<entry::net_region_load>(ctx, o, stream_of(w));
    const u32 t1 = net_region_table(1), array = get(t1, idtab::buckets);
    ASSERT_EQ(count(1), 1u);
    gcall<entry::net_region_table_clear>(ctx, t1);
    EXPECT_EQ(count(1), 0u);
    EXPECT_EQ(get(t1, idtab::buckets), array);
    EXPECT_EQ(rd32(array + 4 * (701u & 7u)), 0u);
    gcall<entry::net_region_delete>(ctx, o);
}

TEST_F(NetRegionClass, CreatedThroughItsRecordFromTheLoaderAndFromAMessage) {
    // The loader's second path: registry B's create routine with the id and the record's stream.
    gcall<entry::type_id_create_b>(ctx, TYPE_ID_B, 801u, stream_of(record(13, CATEGORIES_1_3, {1})));
    const u32 loaded = id_table_find(net_region_table(0), 801, true, PART);
    ASSERT_NE(loaded, 0u);
    EXPECT_EQ(get(loaded, side_filter), 1u);
    // A creation message: the new region keeps the message's id; the answer is its root part.
    const std::vector<u32> w = record(13, CATEGORIES_1_3, {0});
    for (u32 i = 0; i < w.size(); ++i) put_word(BUF + 4 * i, w[i]);
    const u32 root = from_message(message(802, BUF, 4 * (u32)w.size()));
    const u32 made = id_table_find(net_region_table(0), 802, true, PART);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(root, made + ROOT_AT);
    EXPECT_EQ(get(root, oroot::type_id), u16{TYPE_ID});
    EXPECT_EQ(get(made, side_filter), 0u);
    EXPECT_EQ(id_table_find(net_region_table(3), 802, true, PART), made);
    gcall<entry::net_region_delete>(ctx, loaded);
    gcall<entry::net_region_delete>(ctx, made);
}

TEST_F(NetRegionClass, AMessageWithoutAWholeRecordBuildsNothing) {
    const std::vector<u32> whole = record(13, CATEGORIES_1_3, {1});
    for (u32 i = 0; i < whole.size(); ++i) put_word(BUF + 4 * i, whole[i]);
    struct Case {
        const char* what;
        u32 payload, size;
        u32 want_dtors;  // a region begun for the record goes again
    };
    const Case cases[] = {
        {"no payload", 0, 0, 0},
        {"less than a version word", BUF, 3, 0},
        {"a length running past guest memory", BUF, 0x10000000u, 0},
        {"cut inside the region's own words", BUF, 4 * 4, 1},
        {"cut before the side word", BUF, 4 * 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_base_dtors = 0;
        EXPECT_EQ(from_message(message(900, c.payload, c.size)), 0u);
        EXPECT_EQ(g_base_dtors, c.want_dtors);
        for (u32 k = 0; k < TABLE_COUNT; ++k) EXPECT_EQ(count(k), 0u) << k;
    }
}
}  // namespace
}  // namespace replicated_level_net_region_unit_test
