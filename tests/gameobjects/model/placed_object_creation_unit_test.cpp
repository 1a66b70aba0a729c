// The loader's creation table for the event map and the path family: a record of each class
// code, taken by the real "ENTI" record step, makes an object of that class (its table word, its
// block of the class's size, the record's id and the class's type id) and hands the loader's
// stream to the class's own reader, which reads the record from its first word.
#include <string>
#include <vector>
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/objects/objects.h"
#include "game/resources/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace gameobjects_model_placed_object_creation_unit_test {
namespace {
using namespace path_test;

constexpr u32 HEADER = S + 0x7000, DATA = S + 0x7100;
constexpr u32 FLAGS = 0x4000;  // a flag word with no links, no cone registration, state bit clear

struct Place {
    const char* what;
    u8 routine;            // the creation table's entry
    u16 code;              // the record's class code, the class's type id
    u32 table;             // the made object's first word
    u32 size;              // the class's size
    u32 root_at;           // where the object's id and type id lie (a beacon's post part)
    std::vector<u32> record;
    u32 check_at;          // a field the record sets through the class's reader
    u32 check_bytes;       // its width: 1 or 4 (0: the record sets nothing)
    u32 check_value;
};

class PlacedObjectCreation : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        // The timed and curve tracks' construction constants, as their own tests give them.
        entry::float_fraction_one.set(1.0f);
        entry::timed_path_curve_value.set(0.5f);
        entry::timed_path_last_key.set(1.0f);
        entry::timed_path_upper_limit.set(10.0f);
        entry::curve_path_flat_value.set(0.75f);
        entry::curve_path_last_key.set(4.0f);
        entry::curve_path_upper_limit.set(10.0f);
        gcall<entry::event_map_file_statics_ctor>(ctx);
        gcall<entry::cone_path_node_file_statics_ctor>(ctx);
        gcall<entry::group_path_node_file_statics_ctor>(ctx);
        gcall<entry::switch_path_node_file_statics_ctor>(ctx);
        gcall<entry::path_track_file_init_ctor>(ctx);
        gcall<entry::timed_path_file_init_ctor>(ctx);
        gcall<entry::curve_path_file_init_ctor>(ctx);
        // The readers' words of the classes' tables, as the image holds them.
        const std::pair<u32, const GuestEntry*> readers[] = {
            {entry::path_node_vtable, &entry::path_node_load},
            {entry::oriented_path_node_vtable, &entry::oriented_path_node_load},
            {entry::post_path_node_vtable, &entry::post_path_node_load},
            {entry::cone_path_node_vtable, &entry::cone_path_node_load},
            {entry::group_path_node_vtable, &entry::group_path_node_load},
            {entry::path_track_vtable, &entry::path_track_load},
            {entry::timed_path_vtable, &entry::timed_path_load},
            {entry::switch_path_node_vtable, &entry::switch_path_node_load},
            {entry::curve_path_vtable, &entry::curve_path_load},
            {entry::event_map_vtable, &entry::event_map_load},
        };
        for (const auto& [table, fn] : readers) image_table_put(table + path_slot::read_stream.bytes, {guest_entry_address(*fn)});
        image_table_put(entry::beacon_path_node_vtable + 0x1C, {guest_entry_address(entry::beacon_path_node_load)});
        image_table_put(entry::event_map_vtable + 0x0C, {guest_entry_address(entry::event_map_handle_message)});
        // Where the timed track finds its logic link record: 160 bytes in.
        image_table_put(entry::timed_path_vtable - 12, {160});
        image_word_put(entry::object_phase_enabled, 1);
        image_word_put(entry::replica_phase_enabled, 0);
    }

    // Runs one record of `code` through the loader; the blocks it left taken.
    std::vector<u32> instantiate(u32 id, u16 code, const std::vector<u32>& record) {
        for (u32 i = 0; i < record.size(); ++i) put_word(DATA + 4 * i, record[i]);
        put_words(HEADER, {chunk_tag("ENTI"), 24 + 4 * (u32)record.size(), 0, 0, id, code});
        const std::vector<u32> before = heap_live_blocks();
        EXPECT_EQ(gcall<entry::object_records_instantiate>(ctx, HEADER, DATA), 1u);
        std::vector<u32> made;
        for (const u32 b : heap_live_blocks())
            if (!std::binary_search(before.begin(), before.end(), b)) made.push_back(b);
        return made;
    }
};

TEST_F(PlacedObjectCreation, EachPlaceMakesItsClassFromTheRecord) {
    const u32 F = FLAGS, P = pnode::flags.offset, BP = beacon::post_at + pnode::flags.offset;
    const Place places[] = {
        // version 5: the option word, two empty tables and the handler's word
        {"event map", 10, 34, entry::event_map_vtable, 100, 0, {5, 1, 0, 0, 0}, 92, 1, 1},
        {"path node", 20, 53, entry::path_node_vtable, 80, 0, {0, F, 0, 0, 0}, P, 4, F},
        {"oriented node", 21, 54, entry::oriented_path_node_vtable, 84, 0, {2, 0, F, 0, 0, 0}, P, 4, F},
        {"post", 22, 55, entry::post_path_node_vtable, 160, 0, {1, 2, 0, F, 0, 0, 0, 3}, P, 4, F},
        {"cone node", 23, 56, entry::cone_path_node_vtable, 160, 0, {0, 2, 0, F, 0, 0, 0}, P, 4, F},
        {"group node", 24, 57, entry::group_path_node_vtable, 316, 0, {0, 0, F, 0, 0, 0, 0, 0}, P, 4, F},
        {"beacon", 25, 58, entry::beacon_path_node_vtable, 200, beacon::post_at, {0, 1, 2, 0, F, 0, 0, 0, 3, 0, 999, 0, 0}, BP, 4, F},
        {"path track", 26, 59, entry::path_track_vtable, 124, 0, {0, 0, F, 0, 0, 0}, P, 4, F},
        {"timed track", 27, 60, entry::timed_path_vtable, 204, 0, {3}, 0, 0, 0},  // a version that reads nothing
        {"switch node", 29, 63, entry::switch_path_node_vtable, 88, 0, {0, 2, 0, F, 0, 0, 0, 1}, swnode::state.offset, 4, 1},
        {"curve track", 30, 64, entry::curve_path_vtable, 140, 0, {3, 0, 0, F, 0, 0, 0}, P, 4, F},
    };
    u32 id = 4000;
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        // The creation table is the image's data keyed by the class codes the disc's records carry; no
        // rule can find its place, so each case stands in its own code's entry.
        image_bytes_put(image_data_stand_in(entry::entity_create_table_a) + p.code, &p.routine, 1);
        const std::vector<u32> made = instantiate(++id, p.code, p.record);
        u32 obj = 0;
        for (const u32 b : made)
            if (rd32(b) == p.table) obj = b;
        ASSERT_NE(obj, 0u) << "no block with the class's table was made";
        EXPECT_GE(heap_block_size(obj), p.size);
        EXPECT_LT(heap_block_size(obj), p.size + 16);
        const u32 root = obj + p.root_at;
        EXPECT_EQ(get(root, oroot::id), id);
        EXPECT_EQ(get(root, oroot::flags) & oroot::TYPE_MASK, u32{p.code});
        if (p.check_bytes == 1) {
            EXPECT_EQ(u32{rd8(obj + p.check_at)}, p.check_value) << "the byte the record sets";
        }
        if (p.check_bytes == 4) {
            EXPECT_EQ(rd32(obj + p.check_at), p.check_value) << "the word the record sets";
        }
    }
}

}  // namespace
}  // namespace gameobjects_model_placed_object_creation_unit_test
