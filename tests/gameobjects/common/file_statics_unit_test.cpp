// The game-object source files' static set-up: each file's constructor wrapper writes its three
// colours from its own scale and builds its table with the file's bucket count; its destructor
// wrapper gives the table back; any other (flag, priority) pair does nothing.
#include <vector>

#include "game/flow/catalogue/entries.h"
#include "game/effects/render/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_common_file_statics_unit_test {
namespace {

using Wrapper = void (*)(CpuContext&);
using Routine = void (*)(CpuContext&, u32, u32);
// One row per source file under test. `routine` takes the flag and priority directly, so a test
// can pass pairs the wrappers never would; `ctor` and `dtor` take only the context. `colours`,
// `scale` and `table` are guest addresses, and `table` is 0 for a file that has none.
struct File {
    const char* name;
    Routine routine;
    Wrapper ctor, dtor;  // dtor null: a colours-only file, nothing to undo
    u32 colours, scale, table, buckets;
};
// The file name is pasted into the entry names, while the table is passed separately because its
// name need not follow the file's: place_marker builds active_set_host. The lambdas capture
// nothing, which lets them convert to the plain function pointers of the row.
#define WITH_TABLE(f, c, t, n)                                                                                             \
    {#f, [](CpuContext& x, u32 a, u32 b) { gcall<entry::f##_file_statics>(x, a, b); },                                    \
     [](CpuContext& x) { gcall<entry::f##_file_statics_ctor>(x); }, [](CpuContext& x) { gcall<entry::f##_file_statics_dtor>(x); }, \
     entry::c##_colours, entry::c##_colour_scale.addr, entry::t, n}
// Leaves `dtor` null and `table` 0. The tests branch on these two values, so a row without a table
// must keep both.
#define COLOURS_ONLY(f)                                                                                                    \
    {#f, [](CpuContext& x, u32 a, u32 b) { gcall<entry::f##_file_statics>(x, a, b); },                                    \
     [](CpuContext& x) { gcall<entry::f##_file_statics_ctor>(x); }, nullptr, entry::f##_colours, entry::f##_colour_scale.addr, 0, 0}
const File FILES[] = {
    WITH_TABLE(sim_object, sim_object, object_list, 32),
    WITH_TABLE(physics_object, physics_object, motion_holder_table, 32),
    WITH_TABLE(net_place_marker, net_place_marker, active_set_client, 4),
    WITH_TABLE(spare_id, spare_id, spare_id_table, 4),
    WITH_TABLE(place_marker, place_marker, active_set_host, 4),
    WITH_TABLE(point_marker, point_marker, fx_pose_objects, 4),
    WITH_TABLE(box_zone, box_zone, box_zone_table, 4),
    WITH_TABLE(debug_marker, debug_marker, debug_marker_table, 4),
    WITH_TABLE(sound_emitter_switch, sound_emitter_switch, sound_emitter_switch_table, 16),
    WITH_TABLE(saved_xform, saved_xform, saved_xform_table, 16),
    WITH_TABLE(region_box, region_box, region_box_table, 4),
    COLOURS_ONLY(kind125_schema),
    COLOURS_ONLY(rotating_object),
    COLOURS_ONLY(kind108_schema),
    COLOURS_ONLY(switchable_object),
    COLOURS_ONLY(box_trigger),
    COLOURS_ONLY(view_box_trigger),
    COLOURS_ONLY(look_target),
    COLOURS_ONLY(sound_switch_next),
    COLOURS_ONLY(shape_trigger),
    COLOURS_ONLY(saved_box_trigger),
    COLOURS_ONLY(saved_box_zone),
    COLOURS_ONLY(saved_view_box_trigger),
    COLOURS_ONLY(wall_clock),
    COLOURS_ONLY(threshold_counter),
    COLOURS_ONLY(timed_message),
};

// Single-precision products k × S for k = 80, 108, 179, 255, 47 (python3: struct.pack('<f', ...)
// of the f32 product), as bit patterns, for the two scales the test stands in for the image's.
struct Scale {
    u32 s;
    u32 k80, k108, k179, k255, k47;
};
// The patterns are compared bit for bit, so rounding counts. 0.7 as a float lies just under 0.7,
// and 179 times it rounds to 0x42FA9999, one step below the float nearest 125.3. The zero row
// expects every channel to be overwritten with 0.
constexpr Scale SCALES[] = {
    {0x3B808081u /* 1/255 */, 0x3EA0A0A1u, 0x3ED8D8DAu, 0x3F33B3B4u, 0x3F800000u, 0x3E3CBCBDu},
    {0x3F333333u /* 0.7 */, 0x42600000u, 0x42973333u, 0x42FA9999u, 0x43328000u, 0x42039999u},
    {0u, 0u, 0u, 0u, 0u, 0u},
};

class FileStaticsTest : public GuestFixture {
protected:
    // The tests compare the list of live heap blocks before and after, so the tables have to be
    // allocated from the real heap.
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
    }
    // Gives each of the twelve words its own marker, none of them an expected product, so a
    // channel left unwritten shows up in the comparison.
    void fill_colours(u32 at) {
        for (u32 i = 0; i < 12; ++i) put_word(at + 4 * i, 0x7F7F0000u + i);
    }
    // Reads the channels as raw words, which keeps the comparison exact.
    std::vector<u32> colours(u32 at) {
        std::vector<u32> v;
        for (u32 i = 0; i < 12; ++i) v.push_back(rd32(at + 4 * i));
        return v;
    }
};

TEST_F(FileStaticsTest, ConstructWritesTheColoursAndBuildsTheTableDestroyGivesItBack) {
    for (const File& f : FILES) {
        for (const Scale& s : SCALES) {
            SCOPED_TRACE(std::string(f.name) + " scale " + std::to_string(s.s));
            put_word(f.scale, s.s);  // the image's scale for this file
            fill_colours(f.colours);
            // Taken before the constructor runs, so that equality after the destructor means the
            // bucket array was released.
            const std::vector<u32> before = heap_live_blocks();
            f.ctor(ctx);
            // Three colours of four channels: 80, 108, 179, 255, then 179, 47, 47, 255, then four
            // times 255, each times the scale.
            EXPECT_EQ(colours(f.colours), (std::vector<u32>{s.k80, s.k108, s.k179, s.k255, s.k179, s.k47, s.k47, s.k255, s.k255,
                                                              s.k255, s.k255, s.k255}));
            if (f.dtor == nullptr) continue;
            EXPECT_EQ(get(f.table, idtab::size), f.buckets);
            EXPECT_EQ(get(f.table, idtab::count), 0u);
            EXPECT_NE(get(f.table, idtab::buckets), 0u);
            const std::vector<u32> written = colours(f.colours);
            f.dtor(ctx);  // never filled: only the bucket array goes back
            EXPECT_EQ(heap_live_blocks(), before);
            EXPECT_EQ(colours(f.colours), written);  // destroying leaves the colours alone
            // The same table record serves the next scale. Clearing its six words keeps values
            // from this pass from satisfying the next pass's checks.
            put_words(f.table, {0, 0, 0, 0, 0, 0});
        }
    }
}

TEST_F(FileStaticsTest, OtherFlagOrPriorityDoesNothing) {
    struct Pair {
        // 0x1FFFF has the same low sixteen bits as 0xFFFF, so this pair does nothing only if the
        // priority is compared as a whole word.
        u32 flag, priority;
    } pairs[] = {{1, 0xFFFE}, {2, 0xFFFF}, {0, 0xFFFE}, {1, 0x1FFFF}};
    for (const File& f : FILES) {
        SCOPED_TRACE(f.name);
        put_word(f.scale, SCALES[0].s);
        fill_colours(f.colours);
        const std::vector<u32> before = heap_live_blocks();
        // Starts the size at 0 so that a table built by mistake is noticed; the guard keeps rows
        // without a table from writing at address 0.
        if (f.table != 0) put_words(f.table, {0, 0, 0, 0, 0, 0});
        for (const Pair& p : pairs) f.routine(ctx, p.flag, p.priority);
        // The first word is enough: a construct at this scale would replace the marker with
        // 0x3EA0A0A1.
        EXPECT_EQ(rd32(f.colours), 0x7F7F0000u);
        if (f.table != 0) {
            EXPECT_EQ(get(f.table, idtab::size), 0u);
        }
        EXPECT_EQ(heap_live_blocks(), before);
    }
}

// The simulation objects' table filled by its own copies, then destroyed: every node and the
// bucket array go back, the count is 0.
TEST_F(FileStaticsTest, DestroyReleasesTheNodesOfAFilledTable) {
    put_word(entry::sim_object_colour_scale.addr, SCALES[0].s);
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    constexpr u32 VT = 0x09A30000u, OBJ = VT + 0x100;
    // This word holds 0x20, the same distance from each object at which the loop writes its id and
    // flags. The two have to stay equal.
    put_word(VT - 12, 0x20);
    for (u32 i = 0; i < 3; ++i) {
        const u32 o = OBJ + 0x40 * i;
        put_word(o, VT);
        set(o + 0x20, oroot::id, 40 + i);
        set(o + 0x20, oroot::flags, 0u);
        id_table_insert(ctx, entry::object_list, o, Flavour::shared);
    }
    // Id 41 belongs to the second object, at OBJ + 0x40. Finding it shows the table really is
    // filled before it is destroyed.
    EXPECT_EQ(gcall<entry::id_table_find_b>(ctx, entry::object_list, 41u, 1u), OBJ + 0x40);
    gcall<entry::sim_object_file_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::object_list, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

}  // namespace
}  // namespace gameobjects_common_file_statics_unit_test
