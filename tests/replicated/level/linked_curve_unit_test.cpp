// The linked curve object: the type test over its parts, creation under both registry ids, the
// block's layouts and versions, the table it stands in while alive, and the entries its other
// parts' tables reach it through.
#include <vector>
#include "game/gameobjects/paths/paths.h"
#include "game/logic/waypoint/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_linked_curve_unit_test {
namespace {
using namespace path_test;

constexpr u32 IDLINK_AT = 160, TAG_AT = 172;
constexpr u32 LAYOUT_VT = S + 0x7000;  // a memory stream class whose slot 6 answers g_layout
constexpr u32 FN = S + 0x9000;
inline u32 g_layout = 0;

class LinkedCurveTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_layout = 1001;
        entry::float_fraction_one.set(1.0f);
        entry::timed_path_base_curve_value.set(0.5f);
        entry::timed_path_base_last_key.set(1.0f);
        entry::timed_path_base_upper_limit.set(10.0f);
        entry::timed_path_loaded_t1.set(1.0f);
        gcall<entry::timed_path_file_init_ctor>(ctx);
        gcall<entry::linked_curve_statics_ctor>(ctx);
        // The image's tables: where each part finds the shared record, the table of tables, the
        // loader's hand-over, and the adjustments of the record's entries.
        image_table_put(entry::linked_curve_vtable - 12, {TAG_AT});
        image_table_put(entry::linked_curve_idlink_vtable - 12, {TAG_AT - IDLINK_AT});
        image_table_put(entry::linked_curve_vtt + 4, {entry::linked_curve_vtable, entry::linked_curve_tag_vtable, entry::linked_curve_idlink_vtable,
                                                      entry::linked_curve_tag_vtable});
        image_table_put(entry::linked_curve_vtable + 0x2C, {guest_entry_address(entry::linked_curve_load)});
        image_table_put(entry::linked_curve_tag_vtable - 16, {(u32)-(i32)TAG_AT});
    }
    u32 make(u32 id) { return gcall<entry::linked_curve_create>(ctx, id); }
    static bool in_table(u32 o) { return id_table_find(entry::anchored_objects_by_id, get(o, oroot::id), false, Flavour::game) == o; }
    void layout_stream(u32 bytes) {
        stream_over(bytes);
        for (u32 off = 0; off < 0x30; off += 4) put_word(LAYOUT_VT + off, rd32(entry::memstream_vtable + off));
        register_double(FN, [](CpuContext& c, u32) { c.v0() = g_layout; });
        put_word(LAYOUT_VT + 0x18, FN);
        put_word(STREAM, LAYOUT_VT);
    }
};

TEST_F(LinkedCurveTest, ConstructionAndTypeTest) {
    const u32 o = make(5100);
    EXPECT_EQ(get(o, oroot::vtable), u32{entry::linked_curve_vtable});
    EXPECT_EQ(rd32(o + 80), u32{entry::linked_curve_path_vtable});
    EXPECT_EQ(rd32(o + IDLINK_AT), u32{entry::linked_curve_idlink_vtable});
    EXPECT_EQ(rd32(o + TAG_AT), u32{entry::linked_curve_tag_vtable});
    EXPECT_EQ(get(o, pnode::type), 0x802Du);
    EXPECT_EQ(get(o + IDLINK_AT, idlink::word), 1u);
    EXPECT_EQ(get(o + IDLINK_AT, idlink::object_id), OBJECT_ID_NONE);
    EXPECT_TRUE(in_table(o));
    struct Case {
        u32 type, want;
    } cases[] = {{0x802D, 1}, {0x802C, 1}, {60, 1}, {59, 1}, {53, 1}, {61, 1}, {0x1802D, 1}, {0x802E, 0}, {0x8030, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::linked_curve_is_type>(ctx, o, c.type), c.want) << std::hex << c.type;
        // The same answers through the id-link part's and the record's entries.
        EXPECT_EQ(gcall<entry::linked_curve_is_type_from_idlink>(ctx, o + IDLINK_AT, c.type), c.want) << std::hex << c.type;
        EXPECT_EQ(gcall<entry::linked_curve_is_type_from_tag>(ctx, o + TAG_AT, c.type), c.want) << std::hex << c.type;
    }
}

TEST_F(LinkedCurveTest, RemovalDuringAWalkOnlyMarks) {
    const u32 o = make(5200);
    const u32 count = get(entry::anchored_objects_by_id, idtab::count);
    {
        IdLiveWalk walk(ctx, entry::anchored_objects_by_id, true, Flavour::game);
        gcall<entry::linked_curve_delete_from_idlink>(ctx, o + IDLINK_AT);
        EXPECT_EQ(get(entry::anchored_objects_by_id, idtab::count), count);
    }
    EXPECT_EQ(get(entry::anchored_objects_by_id, idtab::count), count - 1);
}

TEST_F(LinkedCurveTest, BothIdsCreateItAndBlockVersions) {
    const u32 a = make(5300);
    set(a + IDLINK_AT, idlink::word, 7u);
    set(a + IDLINK_AT, idlink::object_id, 4321u);
    stream_over(BUF_SIZE);
    gcall<entry::linked_curve_save>(ctx, a, STREAM);
    const u32 whole = stream_position();
    EXPECT_EQ(rd32(BUF), 1001u);
    EXPECT_EQ(written(whole - 12), (std::vector<u32>{0, 7, 4321}));
    u32 id = 5400;
    for (const u32 type : {0x802Du, 0x3Cu}) {
        layout_stream(whole);
        ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, type, ++id, STREAM), 1u) << type;
        const u32 o = id_table_find(entry::anchored_objects_by_id, id, false, Flavour::game);
        ASSERT_NE(o, 0u) << type;
        EXPECT_EQ(get(o, pnode::type), 0x802Du) << type;
        EXPECT_EQ(stream_position(), whole) << "1001 has no gate block";
        EXPECT_EQ(get(o + IDLINK_AT, idlink::object_id), 4321u);
    }
    // Block 1000: a gate block (its version word 0, then the mask) follows the id link's.
    wr32(BUF, 1000);
    wr32(BUF + whole, 0);
    wr32(BUF + whole + 4, 0x15);
    layout_stream(whole + 8);
    const u32 b = make(5500);
    gcall<entry::linked_curve_load>(ctx, b, STREAM);
    EXPECT_EQ(stream_position(), whole + 8);
    EXPECT_EQ(get(b + GAME_OBJECT_GATE_AT, presence::mask), 0x15u);
    // An older stream layout: the track's block alone, the id link as constructed.
    g_layout = 999;
    for (u32 off = 0; off < whole - 16; off += 4) wr32(BUF + off, rd32(BUF + 4 + off));
    layout_stream(whole - 16);
    const u32 c = make(5501);
    gcall<entry::linked_curve_load>(ctx, c, STREAM);
    EXPECT_EQ(stream_position(), whole - 16);
    EXPECT_EQ(get(c + IDLINK_AT, idlink::object_id), OBJECT_ID_NONE);
}

// 66 reaches the base as the state kind 3 (the state bit set), 67 as 4 (cleared); the received
// message keeps its kind and the copy goes back to the pool.
TEST_F(LinkedCurveTest, SwitchMessagesReachTheBaseAsStateKinds) {
    // The notices of a state change: routines of the image's table not known here.
    for (const VOff slot : {VT_ACTIVATE, VT_DEACTIVATE, VT_ON_ACTIVATED, VT_ON_DEACTIVATING})
        image_table_put(entry::linked_curve_vtable + slot.bytes, {FN + 0x10});
    register_double(FN + 0x10, [](CpuContext&, u32) {});
    const u32 o = make(5600);
    const u32 m = SCRATCH + 0xA00;
    for (const u16 kind : {u16{66}, u16{67}, u16{66}}) {
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, kind);
        EXPECT_EQ(gcall<entry::linked_curve_handle_message>(ctx, o, m), 1u) << kind;
        EXPECT_EQ((get(o, oroot::flags) & oroot::STATE_ON) != 0, kind == 66) << kind;
        EXPECT_EQ(get(m, netmsg::kind), kind);
        EXPECT_EQ(pool_in_use(), 0u);
    }
}
}  // namespace
}  // namespace replicated_level_linked_curve_unit_test
