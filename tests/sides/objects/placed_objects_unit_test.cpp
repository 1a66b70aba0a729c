// The small placed-object classes of game/sides/objects on the real saved transform base and the
// real container copies: each class's saved form through a memory stream (every version its
// loader tells apart), the stored counts that come from outside (point sets above four points,
// element sets above the cap, streams that end early), and the tables and keyed lists the objects
// stand in from construction to destruction, and the element sets on the real sector timers.
#include <string>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/math/dlist.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/sectors/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/support/stub_table.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sides_placed_objects_unit_test {
namespace {
constexpr u32 T = 0x09A00000u;
constexpr u32 LAYOUT_STREAM_VT = T;         // a memory stream whose slot 6 answers g_layout
constexpr u32 FN = T + 0x200;               // its methods, 16 apart
constexpr u32 RECORD = T + 0x400;           // a kind-83 record
constexpr u32 POSED = T + 0x500, POSED_VT = T + 0x600;
inline std::vector<std::string> g_log;
inline u32 g_layout = 0;

std::string take() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

class PlacedObjectsTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        g_log.clear();
        g_layout = 0;
        gcall<entry::saved_xform_file_statics_ctor>(ctx);
        for (const u32 ctor : {entry::point_object_static_init_ctor.addr, entry::linked_point_static_init_ctor.addr,
                               entry::four_point_static_init_ctor.addr, entry::type44_static_init_ctor.addr,
                               entry::point_set_static_init_ctor.addr, entry::element_set_static_init_ctor.addr})
            call_at(ctor);
        // The pose link base's start-up and its float default of the image; the elements are
        // not built: stand-ins that leave what a test reads.
        gcall<entry::pose_link_statics_ctor>(ctx);
        entry::pose_link_value_default.set(1.0f);
        // The element sets' timers are the real sector timers: their table's start-up and a flow
        // pool for the table's nodes.
        gcall<entry::sector_timer_statics_ctor>(ctx);
        install_more_stubs("PlacedObjectsTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                                 "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, 972u);
        gcall<entry::locked_pool_init>(ctx, pool, gcall<entry::cxx_operator_new_array>(ctx, 0x4000u), 0x4000u);
        entry::flow_pool.set(pool);
        // The effects' pose table holds the object a kind-83 message moves things onto (id 42,
        // its own root); the level's transform hook reports the move.
        id_table_init(ctx, entry::fx_pose_objects, 2);
        put_word(POSED_VT - 12, 0);
        put_word(POSED, POSED_VT);
        put_word(POSED + 4, 42);
        id_table_push(ctx, entry::fx_pose_objects, POSED, 42);
        register_double(FN + 0x40, [](CpuContext& c, u32) {
            g_log.push_back("move " + std::to_string(c.a0()));
            c.v0() = 1;
        });
        entry::fx_level_hook_word.set(FN + 0x40);
    }
    void method(u32 slot, u32 fn, GuestFn f) {
        put_word(slot, fn);
        register_double(fn, f);
    }
    // The memory stream over the buffer, its class answering `layout` from slot 6.
    void layout_stream(u32 bytes, u32 layout) {
        stream_over(bytes);
        for (u32 off = 0; off < 0x30; off += 4) put_word(LAYOUT_STREAM_VT + off, rd32(entry::memstream_vtable + off));
        method(LAYOUT_STREAM_VT + 0x18, FN + 0x30, [](CpuContext& c, u32) { c.v0() = g_layout; });
        set(path_test::STREAM, stream_base::vtable, LAYOUT_STREAM_VT);
        g_layout = layout;
    }
    u32 save(u32 entry_save, u32 o) {
        stream_over(path_test::BUF_SIZE);
        call_at(entry_save, {o, path_test::STREAM});
        return stream_position();
    }
    // The last `n` words the save wrote.
    std::vector<u32> tail(u32 end, u32 n) {
        std::vector<u32> w;
        for (u32 i = 0; i < n; ++i) w.push_back(rd32(path_test::BUF + end - 4 * (n - i)));
        return w;
    }
    static u32 id_of(u32 o) { return get(o, oroot::id); }
    u32 found(u32 find, u32 table, u32 o) { return call_at(find, {table, id_of(o), 0u}); }
};

// ---- Saved forms ----------------------------------------------------------------------------------

TEST_F(PlacedObjectsTest, PointAndLinkedPointRoundTrip) {
    const u32 p = gcall<entry::point_object_create>(ctx, 999u);
    put_float(p + 60, 4.5f);
    const u32 end = save(entry::point_object_save.addr, p);
    EXPECT_EQ(rd32(path_test::BUF), 0u) << "the point's version word leads";
    // Any leading word is read and passed over.
    wr32(path_test::BUF, 0x1234u);
    const u32 q = gcall<entry::point_object_create>(ctx, 999u);
    stream_over(end);
    gcall<entry::point_object_load>(ctx, q, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_FLOAT_EQ(rdf(q + 60), 4.5f);

    const u32 l = gcall<entry::linked_point_create>(ctx, 999u);
    EXPECT_EQ(rd32(l + 108), 999u);
    wr32(l + 108, 77);
    const u32 lend = save(entry::linked_point_save.addr, l);
    EXPECT_EQ(tail(lend, 2), (std::vector<u32>{1, 77}));
    const u32 m = gcall<entry::linked_point_create>(ctx, 999u);
    stream_over(lend);
    gcall<entry::linked_point_load>(ctx, m, path_test::STREAM);
    EXPECT_EQ(rd32(m + 108), 77u);
    // Another version keeps the link and reads nothing after it.
    wr32(path_test::BUF + lend - 8, 2);
    const u32 n = gcall<entry::linked_point_create>(ctx, 999u);
    stream_over(lend);
    gcall<entry::linked_point_load>(ctx, n, path_test::STREAM);
    EXPECT_EQ(rd32(n + 108), 999u);
    EXPECT_EQ(stream_position(), lend - 4);
}

TEST_F(PlacedObjectsTest, FourPointRoundTripAndVersionZero) {
    const u32 o = gcall<entry::four_point_create>(ctx, 999u);
    EXPECT_EQ(get(o, oroot::type_id), 0x8016);
    EXPECT_EQ(rd32(o + 196), 1u);
    wr32(o + 108, 11);
    wr32(o + 112, 12);
    put_float(o + 192, 0.25f);
    wr16(o + 180, 0x4321);
    for (u32 i = 0; i < 12; ++i) put_float(o + 116 + 4 * i, 1.0f + (float)i);
    wr32(o + 196, 6);
    wr32(o + 188, 9);
    wr8(o + 164, 1);
    wr32(o + 184, 5);
    const u32 end = save(entry::four_point_save.addr, o);
    const std::vector<u32> own = tail(end, 19);
    EXPECT_EQ(own[0], 1u);
    EXPECT_EQ(own[1], 11u);
    EXPECT_EQ(own[2], 12u);
    EXPECT_EQ(own[3], f2u(0.25f));
    EXPECT_EQ(own[4], 0x4321u) << "the value and a 16-bit 0 after it";
    EXPECT_EQ(own[17], 6u);
    EXPECT_EQ(own[18], 9u);
    const u32 g = gcall<entry::four_point_create>(ctx, 999u);
    stream_over(end);
    EXPECT_EQ(gcall<entry::four_point_load>(ctx, g, path_test::STREAM), 1u);
    EXPECT_EQ(stream_position(), end);
    for (const u32 off : {108u, 112u, 192u, 188u, 196u}) EXPECT_EQ(rd32(g + off), rd32(o + off)) << off;
    EXPECT_EQ(rd16(g + 180), 0x4321u);
    for (u32 i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(rdf(g + 116 + 4 * i), 1.0f + (float)i);
    EXPECT_EQ(rd8(g + 164), 0u) << "the point bytes are not saved";
    EXPECT_EQ(rd32(g + 184), 0u);
    // Version 0: the points are read, the two last words keep what construction gave.
    wr32(path_test::BUF + end - 76, 0);
    const u32 z = gcall<entry::four_point_create>(ctx, 999u);
    stream_over(end);
    gcall<entry::four_point_load>(ctx, z, path_test::STREAM);
    EXPECT_EQ(stream_position(), end - 8);
    EXPECT_EQ(rd32(z + 196), 1u);
    EXPECT_FLOAT_EQ(rdf(z + 116 + 44), 12.0f);
}

TEST_F(PlacedObjectsTest, Type44SavedLayoutFollowsTheStream) {
    const u32 o = gcall<entry::type44_create>(ctx, 999u);
    EXPECT_EQ(get(o, oroot::type_id), 0x44);
    wr32(o + 72, 0xFF00AA00u);
    const u32 end = save(entry::type44_save.addr, o);
    const std::vector<u32> w = written();
    ASSERT_GE(w.size(), 8u);
    EXPECT_EQ(w[0], 2u);
    EXPECT_EQ(w[1], 1u) << "the base's own version";
    EXPECT_EQ(w[w.size() - 3], 0xFF00AA00u);
    struct Case {
        u32 layout, first_word, colour, consumed;
    };
    const Case cases[] = {
        {0, 2, 0xFF000000u, 0},      // reads nothing
        {1, 2, 0xFF000000u, 4},      // no version word: the base takes the 2 as its own and stops
        {2, 2, 0xFF00AA00u, end},    // the version word, then the base
        {5, 1, 0xFF00AA00u, end},    // a version word of 1 too
        {2, 3, 0xFF000000u, 4},      // a version above 2 stops the load
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.layout * 100 + k.first_word);
        const u32 g = gcall<entry::type44_create>(ctx, 999u);
        wr32(path_test::BUF, k.first_word);
        layout_stream(end, k.layout);
        gcall<entry::type44_load>(ctx, g, path_test::STREAM);
        EXPECT_EQ(stream_position(), k.consumed);
        EXPECT_EQ(rd32(g + 72), k.colour);
        wr32(path_test::BUF, 2);
    }
}

TEST_F(PlacedObjectsTest, PointSetRoundTripAndStoredCounts) {
    const u32 o = gcall<entry::point_set_create>(ctx, 999u);
    EXPECT_EQ(rd32(o + 108), 999u);
    EXPECT_EQ(rd32(o + 120), 1u);
    wr32(o + 108, 21);
    wr32(o + 112, 22);
    wr32(o + 116, 4);
    wr32(o + 120, 23);
    for (u32 i = 0; i < 12; ++i) put_float(o + 124 + 4 * i, 10.0f + (float)i);
    const u32 end = save(entry::point_set_save.addr, o);
    const std::vector<u32> own = tail(end, 17);
    EXPECT_EQ((std::vector<u32>{own[0], own[1], own[2], own[3], own[16]}), (std::vector<u32>{1, 21, 22, 4, 23}));
    const u32 g = gcall<entry::point_set_create>(ctx, 999u);
    stream_over(end);
    gcall<entry::point_set_load>(ctx, g, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    for (u32 off = 108; off < 172; off += 4) EXPECT_EQ(rd32(g + off), rd32(o + off)) << off;

    // A stored count of 5 keeps four points, reads the fifth into nothing and goes on.
    const u32 base = end - 17 * 4;
    std::vector<u32> five = {1, 21, 22, 5};
    for (u32 i = 0; i < 15; ++i) five.push_back(f2u(30.0f + (float)i));
    five.push_back(24);
    for (u32 i = 0; i < five.size(); ++i) wr32(path_test::BUF + base + 4 * i, five[i]);
    const u32 five_end = base + 4 * (u32)five.size();
    const u32 f = gcall<entry::point_set_create>(ctx, 999u);
    wr32(f + 172, 0xABABABABu);  // the flag rows after the points
    wr32(f + 176, 0xCDCDCDCDu);
    stream_over(five_end);
    gcall<entry::point_set_load>(ctx, f, path_test::STREAM);
    EXPECT_EQ(stream_position(), five_end);
    EXPECT_EQ(rd32(f + 116), 4u);
    EXPECT_FLOAT_EQ(rdf(f + 124 + 44), 41.0f);
    EXPECT_EQ(rd32(f + 120), 24u);
    EXPECT_EQ(rd32(f + 172), 0xABABABABu) << "nothing written past the fourth point";
    EXPECT_EQ(rd32(f + 176), 0xCDCDCDCDu);
    const u32 f_end = save(entry::point_set_save.addr, f);
    EXPECT_EQ(f_end, end) << "the save writes the four points it holds";

    // A count no stream holds: the reading stops where the stream ends.
    wr32(path_test::BUF + base + 12, 0xFFFFFFF0u);
    const u32 h = gcall<entry::point_set_create>(ctx, 999u);
    stream_over(base + 16 + 24);
    gcall<entry::point_set_load>(ctx, h, path_test::STREAM);
    EXPECT_EQ(stream_position(), base + 16 + 24);
    EXPECT_EQ(rd32(h + 116), 4u);
    EXPECT_EQ(rd32(h + 120), 1u) << "the last word is not in the stream";

    // Version 0 with two points: the last word is not read.
    const std::vector<u32> v0 = {0, 1, 2, 2, f2u(1), f2u(2), f2u(3), f2u(4), f2u(5), f2u(6), 99};
    for (u32 i = 0; i < v0.size(); ++i) wr32(path_test::BUF + base + 4 * i, v0[i]);
    const u32 z = gcall<entry::point_set_create>(ctx, 999u);
    stream_over(base + 4 * (u32)v0.size());
    gcall<entry::point_set_load>(ctx, z, path_test::STREAM);
    EXPECT_EQ(stream_position(), base + 40);
    EXPECT_EQ(rd32(z + 120), 1u);
    EXPECT_FLOAT_EQ(rdf(z + 136 + 8), 6.0f);
}

// One timer's stream record: version 1, id, no event, inactive, no group, a 1 to 1 second wait,
// no name.
void timer_record(std::vector<u8>& b, u32 id) {
    const auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
    };
    word(1);
    word(id);
    b.push_back(0xFF);
    b.push_back(0xFF);
    b.push_back(0);
    word(0);
    word(0x3F800000u);
    word(0x3F800000u);
    word(0);
}

TEST_F(PlacedObjectsTest, ElementSetListReversesAndCountsAreBounded) {
    const u32 o = gcall<entry::element_set_create>(ctx, 999u);
    EXPECT_EQ(get(o, oroot::type_id), 0x803E);
    const u32 end = save(entry::element_set_save.addr, o);
    EXPECT_EQ(rd32(path_test::BUF), 1u);
    EXPECT_EQ(rd32(path_test::BUF + end - 4), 0u) << "an empty list saves a count of 0";
    const u32 base_end = end - 4;  // version and base record
    const auto form = [&](u32 count, std::initializer_list<u32> ids) {
        std::vector<u8> b;
        for (int i = 0; i < 4; ++i) b.push_back(u8(count >> (8 * i)));
        for (const u32 id : ids) timer_record(b, id);
        guest_write_bytes(path_test::BUF + base_end, b.data(), u32(b.size()));
        return base_end + u32(b.size());
    };
    const auto ids = [&](u32 g) {
        std::vector<u32> v;
        for (u32 n = get(g + 60, dlist::head); n != 0; n = get(n, dlist_node::next)) v.push_back(rd32(get(n, dlist_node::value) + 4));
        return v;
    };
    const u32 e3 = form(3, {31, 32, 33});
    const u32 g = gcall<entry::element_set_create>(ctx, 999u);
    stream_over(e3);
    gcall<entry::element_set_load>(ctx, g, path_test::STREAM);
    EXPECT_EQ(stream_position(), e3);
    EXPECT_EQ(ids(g), (std::vector<u32>{33, 32, 31})) << "elements go in at the front";
    const u32 again = save(entry::element_set_save.addr, g);
    EXPECT_EQ(again, e3) << "each timer writes the record it was read from";
    // Enabling puts every timer into the timer table by id; disabling takes them out again.
    gcall<entry::element_set_enable>(ctx, g);
    EXPECT_EQ(get(entry::sector_timer_table, idtab::count), 3u);
    for (const u32 id : {31u, 32u, 33u}) EXPECT_NE(id_table_find(entry::sector_timer_table, id, false, Flavour::game), 0u) << id;
    gcall<entry::element_set_disable>(ctx, g);
    EXPECT_EQ(get(entry::sector_timer_table, idtab::count), 0u);

    // A stream that ends after two timers: the third made is deleted again and the load ends.
    const u32 cut = form(100, {41, 42});
    const u32 c = gcall<entry::element_set_create>(ctx, 999u);
    stream_over(cut);
    gcall<entry::element_set_load>(ctx, c, path_test::STREAM);
    EXPECT_EQ(ids(c), (std::vector<u32>{42, 41}));
    // A huge count stops at the stream's end as well, without looping through it.
    const u32 one = form(0x7FFFFFFFu, {51});
    const u32 h = gcall<entry::element_set_create>(ctx, 999u);
    stream_over(one);
    gcall<entry::element_set_load>(ctx, h, path_test::STREAM);
    EXPECT_EQ(ids(h), (std::vector<u32>{51}));
    // Version 2 carries no elements: the list keeps what it holds.
    wr32(path_test::BUF, 2);
    form(1, {61});
    stream_over(one);
    gcall<entry::element_set_load>(ctx, g, path_test::STREAM);
    EXPECT_EQ(stream_position(), base_end);
    EXPECT_EQ(ids(g), (std::vector<u32>{33, 32, 31}));
    // Destruction takes each timer out of the timer table and deletes it, then leaves the table.
    gcall<entry::element_set_enable>(ctx, g);
    const u32 gid = id_of(g);
    gcall<entry::element_set_dtor>(ctx, g);
    EXPECT_EQ(get(entry::sector_timer_table, idtab::count), 0u);
    EXPECT_EQ(gcall<entry::element_set_table_find>(ctx, u32{entry::type803e_objects_by_id}, gid, 0u), 0u);
    EXPECT_EQ(get(g + 60, dlist::head), 0u);
}

// ---- Messages -------------------------------------------------------------------------------------

// The three timer kinds reach the timers (a body too short for the timer id is taken and
// ignored); the others go to the object base.
TEST_F(PlacedObjectsTest, ElementSetRoutesItsThreeKinds) {
    const u32 o = gcall<entry::element_set_create>(ctx, 999u);
    for (const u32 kind : {0x802Du, 0x8031u}) EXPECT_EQ(gcall<entry::element_set_handle_message>(ctx, o, message(kind)), 0u) << std::hex << kind;
    const u32 m = message(0x802F);
    EXPECT_EQ(gcall<entry::element_set_handle_message>(ctx, o, m), 1u) << "a message without a body";
    const u32 body = m + 0x40;
    set(m, netmsg::payload, body);
    set(m, netmsg::size, 4u);
    EXPECT_EQ(gcall<entry::element_set_handle_message>(ctx, o, m), 1u) << "a short body";
}

TEST_F(PlacedObjectsTest, Type44Kind83MovesTheNamedObject) {
    const u32 o = gcall<entry::type44_create>(ctx, 999u);
    wr32(o + 76, 42);
    struct Case {
        const char* what;
        u32 mode, count, record;
        std::string calls;
    };
    put_word(RECORD, 1234);
    wr8(RECORD + 4, 1);
    const Case cases[] = {
        {"mode bit clear", 2, 4, RECORD, ""},
        {"no record", 3, 4, 0, ""},
        {"a record, short count", 3, 4, RECORD, "move 1234"},
        {"a record with a sub-kind", 3, 8, RECORD, "move 1234"},
        {"a record outside main memory", 3, 8, 0x0C000000u, ""},
        {"a record below the image", 3, 8, 0x08000010u, ""},
    };
    for (const Case& k : cases) {
        wr32(o + 60, k.mode);
        const u32 m = message(83);
        set(m, netmsg::size, k.count);
        set(m, netmsg::payload, k.record);
        EXPECT_EQ(gcall<entry::type44_handle_message>(ctx, o, m), 1u) << k.what;
        EXPECT_EQ(take(), k.calls) << k.what;
    }
    // An object id word naming nothing in the pose table: nothing moves.
    wr32(o + 76, 43);
    const u32 m = message(83);
    set(m, netmsg::payload, RECORD);
    EXPECT_EQ(gcall<entry::type44_handle_message>(ctx, o, m), 1u);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(gcall<entry::type44_handle_message>(ctx, o, message(4)), 1u) << "the base's stop";
    EXPECT_EQ(rd32(o + 60) & 1u, 0u);
}

// ---- Tables ---------------------------------------------------------------------------------------

TEST_F(PlacedObjectsTest, ObjectsStandInTheirTablesUntilDestroyed) {
    struct Case {
        const char* what;
        u32 create, dtor, find, table;
    };
    const Case cases[] = {
        {"point", entry::point_object_create.addr, entry::point_object_dtor.addr, entry::point_table_find.addr, entry::random_target_table},
        {"linked point", entry::linked_point_create.addr, entry::linked_point_dtor.addr, entry::linked_point_table_find.addr,
         entry::linked_point_table},
        {"four-point", entry::four_point_create.addr, entry::four_point_dtor.addr, entry::point_table_find.addr, entry::route_object_table},
        {"type 0x44", entry::type44_create.addr, entry::type44_dtor.addr, entry::type44_table_find.addr, entry::type44_table},
        {"point set", entry::point_set_create.addr, entry::point_set_dtor.addr, entry::point_set_table_find.addr, entry::point_set_table},
        {"element set", entry::element_set_create.addr, entry::element_set_dtor.addr, entry::element_set_table_find.addr,
         entry::type803e_objects_by_id},
    };
    for (const Case& k : cases) {
        const u32 a = call_at(k.create, {999u}), b = call_at(k.create, {999u});
        EXPECT_EQ(found(k.find, k.table, a), a) << k.what;
        EXPECT_EQ(get(k.table, idtab::count), 2u) << k.what;
        const u32 id = id_of(a);
        call_at(k.dtor, {a});
        EXPECT_EQ(call_at(k.find, {k.table, id, 0u}), 0u) << k.what;
        EXPECT_EQ(found(k.find, k.table, b), b) << k.what;
        // While a walk of the table is open the node is only marked.
        set(k.table, idtab::walks, 1u);
        call_at(k.dtor, {b});
        EXPECT_EQ(get(k.table, idtab::count), 1u) << k.what;
        set(k.table, idtab::walks, 0u);
        id_table_purge_deleted(ctx, k.table);
        EXPECT_EQ(get(k.table, idtab::count), 0u) << k.what;
    }
}

TEST_F(PlacedObjectsTest, KeyedListsAndTheDisabledTable) {
    const u32 f = gcall<entry::four_point_create>(ctx, 999u);
    const u32 fk = entry::four_point_keyed;
    EXPECT_EQ(gcall<entry::four_point_keyed_find>(ctx, fk, id_of(f), 0u), f);
    // Destroying while the keyed lists are walked marks the entry.
    set(fk, klists::walks, 1u);
    gcall<entry::four_point_dtor>(ctx, f);
    EXPECT_EQ(gcall<entry::four_point_keyed_find>(ctx, fk, id_of(f), 0u), 0u);
    set(fk, klists::walks, 0u);

    const u32 s = gcall<entry::point_set_create>(ctx, 999u), d = entry::base_object_table;
    EXPECT_EQ(gcall<entry::point_set_keyed_find>(ctx, u32{entry::point_set_keyed}, id_of(s), 0u), s);
    gcall<entry::point_set_disable>(ctx, s);
    gcall<entry::point_set_disable>(ctx, s);
    EXPECT_EQ(get(d, idtab::count), 1u);
    EXPECT_NE(get(s, saved::flags) & saved::ENABLED, 0u);
    gcall<entry::point_set_set_enabled>(ctx, s);
    EXPECT_EQ(get(d, idtab::count), 1u) << "only the running state changes";
    gcall<entry::point_set_enable>(ctx, s);
    EXPECT_EQ(get(d, idtab::count), 0u);
    EXPECT_EQ(get(s, saved::flags) & saved::ENABLED, 0u);
    // A set loaded switched off is listed; its destruction takes it out of all three.
    gcall<entry::saved_object_set_bit3>(ctx, s);
    const u32 end = save(entry::point_set_save.addr, s);
    const u32 g = gcall<entry::point_set_create>(ctx, 999u);
    stream_over(end);
    gcall<entry::point_set_load>(ctx, g, path_test::STREAM);
    EXPECT_EQ(gcall<entry::point_set_table_find>(ctx, d, id_of(g), 0u), g);
    const u32 gid = id_of(g);
    gcall<entry::point_set_dtor>(ctx, g);
    EXPECT_EQ(get(d, idtab::count), 0u);
    EXPECT_EQ(gcall<entry::point_set_keyed_find>(ctx, u32{entry::point_set_keyed}, gid, 0u), 0u);
}

TEST_F(PlacedObjectsTest, StaticsRegisterAndTearDown) {
    for (const u32 rec : {entry::point_object_type_record, entry::linked_point_type_record, entry::four_point_type_record,
                          entry::type44_type_record, entry::point_set_type_record, entry::element_set_type_record})
        EXPECT_NE(rd32(rec + 8), 0u) << std::hex << rec;
    EXPECT_EQ(rd32(entry::four_point_type_record + 8), guest_entry_address(entry::four_point_create));
    EXPECT_EQ(get(u32{entry::type44_table}, idtab::size), 4u);
    EXPECT_EQ(get(u32{entry::base_object_table}, idtab::size), 8u);
    gcall<entry::point_object_create>(ctx, 999u);
    const auto before = heap_live_blocks().size();
    for (const u32 dtor : {entry::point_object_static_init_dtor.addr, entry::linked_point_static_init_dtor.addr,
                           entry::four_point_static_init_dtor.addr, entry::type44_static_init_dtor.addr,
                           entry::point_set_static_init_dtor.addr, entry::element_set_static_init_dtor.addr})
        call_at(dtor);
    EXPECT_EQ(heap_live_blocks().size(), before - 8) << "one node and seven bucket arrays";
    call_at(entry::point_object_static_init_dtor.addr);  // once more: nothing is left to free
    EXPECT_EQ(heap_live_blocks().size(), before - 8);
}

}  // namespace
}  // namespace sides_placed_objects_unit_test
