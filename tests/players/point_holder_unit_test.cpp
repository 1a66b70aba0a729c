// Type 51: registration and tables from the two files' statics, the instance half's creation on
// its box zone base, its reader keeping a kind only with a record (kind 3, a second read, kind 0
// keeping the record it holds) after the zone's own part, and the class half streaming its saved
// base and its partner's record and skipping the record again on reading.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/point_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/k6_point_holder.h"

namespace players_point_holder_unit_test {
namespace {
namespace pr = point_rec;
using namespace stream_test;

constexpr u32 S = 0x09200000u;
constexpr u32 STRM = S, MEM = S + 0x100, CLASS_OBJ = S + 0x400;
// The holder's set-up method is an image method with no known entry: a double at a code
// address of the test stands for it.
constexpr u32 SETUP = 0x09F00020u;
u32 g_setup_data = 0;

class PointHolder : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        install_stream_tables();
        g_setup_data = 0;
        register_double(SETUP, [](CpuContext& c, u32) { g_setup_data = c.a1(); });
        entry::saved_box_zone_version.set(5);
        entry::point_base_version.set(2);
        entry::point_record_version.set(3);
        entry::attached_point_version.set(4);
        entry::point_class_version.set(6);
        for (u32 t : {entry::point_record_vtable, entry::attached_point_vtable}) {
            const bool att = t == entry::attached_point_vtable;
            image_table_put(t, {att ? entry::attached_point_dtor : entry::point_record_dtor,
                                att ? entry::attached_point_delete : entry::point_record_delete, 0,
                                att ? entry::attached_point_read : entry::point_record_read,
                                att ? entry::attached_point_write : entry::point_record_write});
        }
        // The instance half's tables: the replicated base 36 bytes on, named 12 words back.
        image_table_put(entry::point_holder_vtable - 12, {36});
        image_table_put(entry::point_holder_vtable, {entry::point_holder_dtor, entry::point_holder_delete, 0, 0, 0, 0, 0, SETUP});
        k6_point_holder_bases_start(ctx);
        gcall<entry::point_holder_statics_ctor>(ctx);
        gcall<entry::point_class_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::point_holder_statics_dtor>(ctx);
        gcall<entry::point_class_statics_dtor>(ctx);
        StreamFixture::TearDown();
    }
    u32 holder(u32 id = 5) {
        const u32 base = gcall<entry::point_holder_create>(ctx, id, 0x1234u);
        return base - 36;
    }
    // A holder stream: version, the zone's part (its version, the switchable part enabled, an
    // empty box list of priority `priority`), kind and (for kinds 1 and 2) a record's stream form.
    u32 holder_stream(u32 kind, u32 priority = 9) {
        make_memstream(STRM, MEM, 0x100);
        gcall<entry::stream_write_u32>(ctx, STRM, 1u);
        k6_zone_part_write(ctx, STRM, priority);
        gcall<entry::stream_write_u32>(ctx, STRM, kind);
        if (kind == 1 || kind == 2) {
            const u32 r = gcall<entry::point_record_create>(ctx, kind);
            set(r, pr::flags, 0x40u + kind);
            gcall_virtual(ctx, r, 0x10_vb, STRM);
            gcall_virtual(ctx, r, 0x4_vb);
        }
        const u32 n = get(STRM, memstream::position);
        make_memstream(STRM, MEM, n, true);
        return n;
    }
};

TEST_F(PointHolder, StaticsRegisterBothHalvesAndCreationFillsTheInstanceHalf) {
    EXPECT_EQ(rd16(entry::point_holder_type_record), 51u);
    EXPECT_EQ(rd32(entry::point_holder_type_record + 16), guest_entry_address(entry::point_holder_create));
    EXPECT_EQ(rd32(entry::point_class_type_record + 8), guest_entry_address(entry::point_class_factory));
    const u32 h = holder();
    EXPECT_EQ(g_setup_data, 0x1234u);
    EXPECT_EQ(rd32(h), entry::point_holder_vtable);
    EXPECT_EQ(rd32(h + 36), entry::point_holder_root_vtable);
    EXPECT_EQ(rd16(h + 44), 51u);
    EXPECT_EQ(rd32(h + 28), 0u);
    EXPECT_EQ(rd32(h + 32), 0u);
    EXPECT_EQ(get(entry::point_holder_table, idtab::count), 1u);
    // The zone base: any owner, disabled, listed under the holder's id.
    EXPECT_EQ(get(h, bzone::owner), 999u);
    EXPECT_EQ(get(h, switchable::flags) & switchable::ENABLED, 0u);
    EXPECT_EQ(gcall<entry::box_zone_table_find>(ctx, entry::box_zone_table, 5u, 1u), h);
    gcall<entry::point_holder_delete>(ctx, h);
    EXPECT_EQ(get(entry::point_holder_table, idtab::count), 0u);
    EXPECT_EQ(gcall<entry::box_zone_table_find>(ctx, entry::box_zone_table, 5u, 1u), 0u);
}

TEST_F(PointHolder, TheReaderKeepsAKindOnlyWithItsRecordAndReplacesAnOldOne) {
    const u32 h = holder();
    struct Case {
        u32 kind, kept;
        u32 record_flags;  // of the record held afterwards, 0 for none
    };
    // Kind 0 reads no record and leaves the one read before (kind 1's) where it is.
    for (const Case c : {Case{1, 1, 0x41}, Case{2, 2, 0x42}, Case{3, 0, 0}, Case{1, 1, 0x41}, Case{0, 0, 0x41}}) {
        SCOPED_TRACE(c.kind);
        const u32 n = holder_stream(c.kind, 10 + c.kind);
        gcall<entry::point_holder_read>(ctx, h, STRM);
        EXPECT_EQ(get(STRM, memstream::position), n);
        EXPECT_EQ(get(h, bzone::priority), (i32)(10 + c.kind)) << "the zone's own part is read first";
        EXPECT_NE(get(h, switchable::flags) & switchable::ENABLED, 0u);
        EXPECT_EQ(rd32(h + 28), c.kept);
        const u32 r = rd32(h + 32);
        EXPECT_EQ(r != 0, c.record_flags != 0);
        if (r != 0) { EXPECT_EQ(get(r, pr::flags), c.record_flags); }
    }
    gcall<entry::point_holder_delete>(ctx, h);
}

TEST_F(PointHolder, TheClassHalfWritesItsPartnersRecordAndSkipsItOnReading) {
    constexpr u32 id = 500;
    const u32 h = holder(id);
    holder_stream(2, 42);
    gcall<entry::point_holder_read>(ctx, h, STRM);
    const u32 o = gcall<entry::point_class_factory>(ctx, id);
    EXPECT_EQ(rd32(o), entry::point_class_vtable);
    EXPECT_EQ(rd16(o + 8), 51u);
    EXPECT_EQ(get(entry::point_class_table, idtab::count), 1u);
    // What the saved base writes on its own: its version, the saved object, and the box list of
    // the zone with the same id, which is the partner's zone part.
    make_memstream(STRM, MEM, 0x100);
    gcall<entry::saved_box_zone_save>(ctx, o, STRM);
    const u32 base = get(STRM, memstream::position);
    ASSERT_GE(base, 16u);
    EXPECT_EQ(rd32(MEM + base - 4), 42u) << "the partner zone's priority closes the base's part";
    struct Case {
        bool partner;
        u32 bytes, read;
    };
    // Without a partner the empty word after kind 0 is written but not read back.
    for (const Case c : {Case{true, 4 + base + 4 + 64, 4 + base + 4 + 64}, Case{false, 4 + base + 4 + 4, 4 + base + 4}}) {
        SCOPED_TRACE(c.partner);
        if (!c.partner) id_table_remove(ctx, entry::point_holder_table, h, Flavour::shared);
        make_memstream(STRM, MEM, 0x100);
        gcall<entry::point_class_write>(ctx, o, STRM);
        EXPECT_EQ(get(STRM, memstream::position), c.bytes);
        EXPECT_EQ(rd32(MEM), 6u);
        EXPECT_EQ(rd32(MEM + 4), 5u) << "the saved base follows the class's own version";
        EXPECT_EQ(rd32(MEM + 4 + base), c.partner ? 2u : 0u);
        make_memstream(STRM, MEM, c.bytes, true);
        gcall<entry::point_class_read>(ctx, o, STRM);
        EXPECT_EQ(get(STRM, memstream::position), c.read);
    }
    gcall<entry::point_class_delete>(ctx, o);
    EXPECT_EQ(get(entry::point_class_table, idtab::count), 0u);
    id_table_insert(ctx, entry::point_holder_table, h, Flavour::shared);
    gcall<entry::point_holder_delete>(ctx, h);
}
}  // namespace
}  // namespace players_point_holder_unit_test
