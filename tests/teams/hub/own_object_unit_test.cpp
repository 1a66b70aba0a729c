// The object the board's own view follows: the first live type-51 point holder (in table order)
// whose point record carries the board's mark, among real holders whose records came in through
// their reader; 999 when none carries it.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/point_records.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/k6_point_holder.h"

namespace teams_own_object_unit_test {
namespace {
using namespace stream_test;
constexpr u32 S = 0x09200000u;
constexpr u32 STRM = S, MEM = S + 0x100, HUB = S + 0x1000;
constexpr u32 SETUP = 0x09F00020u;  // the holder's set-up method: an image method, entry not known
constexpr u32 HOLDER_ROOT = 36;     // the holder's replicated base

class OwnObjectTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        install_stream_tables();
        register_double(SETUP, [](CpuContext&, u32) {});
        k6_point_holder_bases_start(ctx);
        entry::point_base_version.set(2);
        entry::point_record_version.set(3);
        image_table_put(entry::point_record_vtable,
                        {entry::point_record_dtor, entry::point_record_delete, 0, entry::point_record_read, entry::point_record_write});
        image_table_put(entry::point_holder_vtable - 12, {HOLDER_ROOT});
        image_table_put(entry::point_holder_vtable, {entry::point_holder_dtor, entry::point_holder_delete, 0, 0, 0, 0, 0, SETUP});
        gcall<entry::point_holder_statics_ctor>(ctx);
        guest_fill(HUB, 0, hub::size);
        set(u32{HUB}, hub::view_mode, hub::VIEW_MODE_DEFAULT);
    }
    void TearDown() override {
        for (const u32 h : holders_) gcall<entry::point_holder_delete>(ctx, h);
        gcall<entry::point_holder_statics_dtor>(ctx);
        StreamFixture::TearDown();
    }
    // A holder with the id `id`, its point record read with `flags` (no record for kind 0).
    u32 holder(u32 id, u32 kind, u32 flags) {
        const u32 h = gcall<entry::point_holder_create>(ctx, id, 0u) - HOLDER_ROOT;
        make_memstream(STRM, MEM, 0x100);
        gcall<entry::stream_write_u32>(ctx, STRM, 1u);
        k6_zone_part_write(ctx, STRM, 0u);
        gcall<entry::stream_write_u32>(ctx, STRM, kind);
        if (kind == 1) {
            const u32 r = gcall<entry::point_record_create>(ctx, kind);
            set(r, point_rec::flags, flags);
            gcall_virtual(ctx, r, 0x10_vb, STRM);
            gcall_virtual(ctx, r, 0x4_vb);
        }
        make_memstream(STRM, MEM, get(STRM, memstream::position), true);
        gcall<entry::point_holder_read>(ctx, h, STRM);
        holders_.push_back(h);
        return h;
    }
    u32 pick() {
        set(u32{HUB}, hub::own_object, 1234u);
        gcall<entry::turn_hub_pick_own_object>(ctx, u32{HUB});
        return get(u32{HUB}, hub::own_object);
    }
    std::vector<u32> holders_;
};

TEST_F(OwnObjectTest, TheFirstMarkedHolderIsTheOwnObject) {
    EXPECT_EQ(pick(), hub::NO_ID) << "no holder at all";
    holder(40, 0, 0);      // no record
    holder(41, 1, 0x37u);  // every bit but the mark
    EXPECT_EQ(pick(), hub::NO_ID);
    holder(42, 1, 0x08u);
    EXPECT_EQ(pick(), 42u);
    EXPECT_EQ(get(u32{HUB}, hub::view_target), 42u) << "the own view follows it at once";
}
}  // namespace
}  // namespace teams_own_object_unit_test
