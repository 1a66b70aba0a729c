// The position cache over the real tree copies and heap: objects report through their own view
// point slot, a second report of one id overwrites the first, a held tree stores nothing, and
// the file's statics (run through the wrapper the image's list reaches) start it empty and give
// every node back at the end, while any other pair leaves it alone.
#include <bit>
#include "game/engine/keyed_tree.h"
#include "game/events/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/world_object.h"
#include "game/text/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"

namespace position_cache_test {
constexpr u32 S = 0x09000000u;
constexpr u32 VT = S + 0x100, OBJ = S + 0x400, ROOT_AT = 0x40, FN = 0x09100000u;
float g_x = 0.0f;

class PositionCacheTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, 0x2000);
        gcall<entry::side_status_file_statics_ctor>(ctx);
        put_word(VT - 16, ROOT_AT);
        put_word(VT + wobj::vslot::view_position.bytes, FN);
        register_double(FN, [](CpuContext& c, u32) {
            EXPECT_EQ(rd32(c.a1()), 0u) << "the slot starts from the zero vector";
            wrf(c.a1(), g_x);
            wrf(c.a1() + 4, g_x + 1.0f);
            wrf(c.a1() + 8, g_x + 2.0f);
        });
    }
    void report(u32 id, float x) {
        put_word(OBJ, VT);
        put_word(OBJ + ROOT_AT + oroot::id.offset, id);
        g_x = x;
        gcall<entry::view_position_record>(ctx, OBJ);
    }
    float cached_x(u32 id) {
        const u32 v = gcall<entry::object_pos_cache_find>(ctx, id);
        return v != 0 ? rdf(v) : -1.0f;
    }
};

TEST_F(PositionCacheTest, LatestReportWinsAndUnknownIdsAreMissing) {
    const size_t before = live_blocks();
    struct Step { u32 id; float x; };
    for (const Step s : {Step{30, 1.0f}, Step{10, 2.0f}, Step{30, 3.0f}, Step{20, 4.0f}}) report(s.id, s.x);
    EXPECT_EQ(cached_x(30), 3.0f);
    EXPECT_EQ(rdf(gcall<entry::object_pos_cache_find>(ctx, 30u) + 8), 5.0f);
    EXPECT_EQ(cached_x(10), 2.0f);
    EXPECT_EQ(cached_x(20), 4.0f);
    EXPECT_EQ(gcall<entry::object_pos_cache_find>(ctx, 25u), 0u);
    EXPECT_EQ(get(entry::late_objects_tree, ktree::count), 3);
    // Any pair but (0, 0xFFFF) leaves the cache as it is; that one gives every node back.
    for (const auto& [a0, a1] : {std::pair{1u, 0u}, std::pair{2u, 0xFFFFu}, std::pair{0u, 0u}}) {
        call(side_status_file_statics, entry::side_status_file_statics.addr, {a0, a1});
        EXPECT_EQ(cached_x(10), 2.0f);
    }
    call(side_status_file_statics, entry::side_status_file_statics.addr, {0u, 0xFFFFu});
    EXPECT_EQ(live_blocks(), before);
}

TEST_F(PositionCacheTest, HeldCacheStoresNothing) {
    report(7, 1.0f);
    for (const bool byte_lock : {true, false}) {
        if (byte_lock) set(entry::late_objects_tree, ktree::busy_flag, u8{1});
        else set(entry::late_objects_tree, ktree::busy_word, 1u);
        report(7, 9.0f);
        report(8, 9.0f);
        EXPECT_EQ(cached_x(7), 1.0f);
        EXPECT_EQ(cached_x(8), -1.0f);
        set(entry::late_objects_tree, ktree::busy_flag, u8{0});
        set(entry::late_objects_tree, ktree::busy_word, 0u);
    }
}

// The colours are the listed components times the image's scale.
TEST_F(PositionCacheTest, StaticsWriteTheScaledColours) {
    image_table_put(entry::side_status_colour_scale.addr, {std::bit_cast<u32>(0.5f)});
    gcall<entry::side_status_file_statics_ctor>(ctx);
    const float want[12] = {40, 54, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::side_status_colours + 4 * i), want[i]) << i;
}
}  // namespace position_cache_test
