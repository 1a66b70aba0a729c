// The point records: stream round trips of every level (and a version the build cannot read),
// clones through the virtual getters, and the attached point following its object, losing it,
// and being placed with and without one.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/point_records.h"
#include "game/replicated/base/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace players_point_records_unit_test {
namespace {
namespace pr = point_rec;
using namespace stream_test;

// Runs the point-record routines on records laid out in guest memory, then checks the fields they
// leave behind. The fixture first writes the dispatch tables, the level versions and one object
// with an id, since virtual calls and the object lookup go through these. Tests then fill a record
// and write, read, clone or move it, while a shared counter tallies change notices. The object
// stays out of the id table until a test inserts it, so a single test can cover both the missing
// and the found object.
constexpr u32 S = 0x09100000u;
// OBJ gets 0x200 bytes, not 0x100, because its dispatch table sits at OBJ + 0x100 with two more
// words just below it.
constexpr u32 A = S, B = S + 0x100, OBJ = S + 0x200, PLACE = S + 0x400, STRM = S + 0x500, MEM = S + 0x600;
constexpr u32 OBJ_ID = 77;
// The record's flag getter and change notice are image methods with no known entry: a test
// double at a code address of the test stands for each.
constexpr u32 FLAGS_GETTER = 0x09F00000u, CHANGED = 0x09F00010u;
// Global because the double that raises it is a lambda without captures; SetUp zeroes it so that
// counts do not carry over between tests.
u32 g_changed = 0;

class PointRecords : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        // Clones are allocated by the code under test and later released through the delete slot,
        // so a working heap is needed.
        use_real_heap();
        install_stream_tables();
        g_changed = 0;
        register_double(FLAGS_GETTER, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 12); });
        register_double(CHANGED, [](CpuContext&, u32) { ++g_changed; });
        // The three versions differ, so the first word of a stream shows which level wrote it.
        entry::point_base_version.set(2);
        entry::point_record_version.set(3);
        entry::attached_point_version.set(4);
        // Position in the list is the slot: entry n lands at byte 4 * n, so delete is at 0x4, read
        // at 0x0C and write at 0x10, the offsets the tests call through. Inserting an entry would
        // shift every later slot.
        image_table_put(entry::point_base_vtable, {entry::point_base_dtor, entry::point_base_delete, 0, entry::point_base_read,
                                                   entry::point_base_write, CHANGED, 0, 0, FLAGS_GETTER, entry::point_value_b_get,
                                                   entry::point_value_a_get});
        // Both tables share the first eleven slots in the base table's order. Only the attached
        // one fills slots 13, 14 and 16, for its offset and id; the plain table keeps zeros there.
        for (u32 t : {entry::point_record_vtable, entry::attached_point_vtable}) {
            const bool att = t == entry::attached_point_vtable;
            image_table_put(t, {att ? entry::attached_point_dtor : entry::point_record_dtor,
                                att ? entry::attached_point_delete : entry::point_record_delete, 0,
                                att ? entry::attached_point_read : entry::point_record_read,
                                att ? entry::attached_point_write : entry::point_record_write, CHANGED, entry::point_position_ptr,
                                entry::point_second_ptr, FLAGS_GETTER, entry::point_value_b_get, entry::point_value_a_get, 0, 0,
                                att ? entry::attached_offset_ptr : 0u, att ? entry::attached_id_get : 0u, 0,
                                att ? entry::attached_offset_set : 0u});
        }
        assumed_c_image_data_stand_in();
        // The object-id table with one object: its id on itself, its place 28 bytes in.
        gcall<entry::world_object_statics_ctor>(ctx);  // builds the object-id table
        // Zeros in the two words below the table mean no base adjustment, so the id is looked for
        // on the object itself.
        put_word(OBJ + 0x100 - 16, 0);
        put_word(OBJ + 0x100 - 12, 0);
        // Slot 28 borrows the record's own getter for its second vector, which also lies 28 bytes
        // in, so asking the object for its place yields OBJ + 28.
        put_word(OBJ + 0x100 + 28, entry::point_second_ptr);
        put_word(OBJ, OBJ + 0x100);
        put_word(OBJ + 4, OBJ_ID);
        put_word(OBJ + 8, 0);
        put_vec(OBJ + 28, 10.0f, 20.0f, 30.0f);
    }
    void TearDown() override {
        // Undoes the table construction of SetUp before the base fixture is taken down.
        gcall<entry::world_object_statics_dtor>(ctx);
        StreamFixture::TearDown();
    }
    void put_vec(u32 at, float x, float y, float z) {
        put_float(at, x);
        put_float(at + 4, y);
        put_float(at + 8, z);
    }
    void expect_vec(u32 at, float x, float y, float z) {
        EXPECT_FLOAT_EQ(rdf(at), x);
        EXPECT_FLOAT_EQ(rdf(at + 4), y);
        EXPECT_FLOAT_EQ(rdf(at + 8), z);
    }
    // Leaves a distinct value in each field, so that a swapped or skipped one shows up.
    // expect_filled holds the same numbers; change both together.
    void fill(u32 r, bool attached) {
        gcall<entry::attached_point_ctor>(ctx, r);
        // The plain constructor runs over an already built attached record, which leaves the plain
        // dispatch table in place for later virtual calls.
        if (!attached) gcall<entry::point_record_ctor>(ctx, r);
        set(r, pr::value_a, 1.5f);
        set(r, pr::value_b, -2.0f);
        set(r, pr::flags, 0x21u);
        put_vec(pr::position.at(r), 1, 2, 3);
        put_vec(pr::second.at(r), 4, 5, 6);
        if (attached) {
            put_vec(pr::offset.at(r), 7, 8, 9);
            set(r, pr::attached_id, OBJ_ID);
        }
    }
    void expect_filled(u32 r, bool attached) {
        EXPECT_FLOAT_EQ(get(r, pr::value_a), 1.5f);
        EXPECT_FLOAT_EQ(get(r, pr::value_b), -2.0f);
        EXPECT_EQ(get(r, pr::flags), 0x21u);
        expect_vec(pr::position.at(r), 1, 2, 3);
        expect_vec(pr::second.at(r), 4, 5, 6);
        if (attached) {
            expect_vec(pr::offset.at(r), 7, 8, 9);
            EXPECT_EQ(get(r, pr::attached_id), OBJ_ID);
        }
    }
};

TEST_F(PointRecords, EveryLevelRoundTripsThroughAStream) {
    struct Case {
        bool attached;
        u32 bytes;
    };
    // 44 bytes are two version words (8), two values and the flags (12) and two vectors (24). The
    // attached level adds its own version (4), an offset (12) and an id (4), giving 64.
    for (const Case c : {Case{false, 44}, Case{true, 64}}) {
        SCOPED_TRACE(c.attached);
        fill(A, c.attached);
        make_memstream(STRM, MEM, 0x100);
        gcall_virtual(ctx, A, 0x10_vb, STRM);
        EXPECT_EQ(get(STRM, memstream::position), c.bytes);
        EXPECT_EQ(rd32(MEM), c.attached ? 4u : 3u) << "the outer level's version comes first";
        // B is built afresh, so the filled values can only have come from the stream.
        if (c.attached) gcall<entry::attached_point_ctor>(ctx, B);
        else gcall<entry::point_record_ctor>(ctx, B);
        // The reading stream is exactly as long as what was written, so the final position also
        // shows that nothing is left over.
        make_memstream(STRM, MEM, c.bytes, true);
        gcall_virtual(ctx, B, 0x0C_vb, STRM);
        EXPECT_EQ(get(STRM, memstream::position), c.bytes);
        expect_filled(B, c.attached);
    }
}

TEST_F(PointRecords, ANewerVersionIsReadAloneAndLeavesTheRecordAsItWas) {
    fill(A, true);
    make_memstream(STRM, MEM, 0x100);
    gcall<entry::attached_point_write>(ctx, A, STRM);
    put_word(MEM, 5);  // above the attached level's version
    gcall<entry::attached_point_ctor>(ctx, B);
    // The stream still offers 0x100 bytes, so stopping at 4 comes from the version check and not
    // from running out of data.
    make_memstream(STRM, MEM, 0x100, true);
    gcall<entry::attached_point_read>(ctx, B, STRM);
    EXPECT_EQ(get(STRM, memstream::position), 4u);
    EXPECT_EQ(get(B, pr::attached_id), pr::NOT_ATTACHED);
    EXPECT_FLOAT_EQ(get(B, pr::value_a), 0.0f);
    // The plain level alone.
    put_words(MEM, {3, 0x7, 0, 0});
    make_memstream(STRM, MEM, 16, true);
    // 3 is the record level's valid version but lies above the base level's 2: the base reader
    // compares with its own number only.
    gcall<entry::point_base_read>(ctx, B, STRM);
    EXPECT_EQ(get(STRM, memstream::position), 4u);
    EXPECT_EQ(get(B, pr::flags), 0u);
}

TEST_F(PointRecords, ClonesCopyEveryFieldThroughTheGetters) {
    for (bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        fill(A, attached);
        const u32 c = attached ? gcall<entry::attached_point_clone>(ctx, A) : gcall<entry::point_record_clone>(ctx, A);
        EXPECT_EQ(rd32(c), attached ? entry::attached_point_vtable : entry::point_record_vtable);
        expect_filled(c, attached);
        // The flags are 0x21, that is 0x20 and 0x01, so asking for 0x20 succeeds and 0x02 fails.
        EXPECT_EQ(gcall<entry::point_record_has_flags>(ctx, c, 0x20u), 1u);
        EXPECT_EQ(gcall<entry::point_record_has_flags>(ctx, c, 0x02u), 0u);
        // Slot 4 is the delete entry; it releases the clone, which the test owns.
        gcall_virtual(ctx, c, 0x4_vb);
    }
}

TEST_F(PointRecords, AnAttachedPointFollowsItsObjectAndKeepsItsPlaceWhenItIsGone) {
    fill(A, true);
    gcall<entry::attached_point_update>(ctx, A);
    {
        SCOPED_TRACE("the object is not in the table yet");
        expect_vec(pr::position.at(A), 1, 2, 3);
    }
    id_table_insert(ctx, entry::object_id_table, OBJ, Flavour::id_vbase);
    gcall<entry::attached_point_update>(ctx, A);
    // Object place plus offset: 10 + 7, 20 + 8, 30 + 9.
    expect_vec(pr::position.at(A), 17, 28, 39);
    set(A, pr::attached_id, pr::NOT_ATTACHED);
    // The object moves to the origin while still in the table, so a point that wrongly kept
    // following would land on 7, 8, 9.
    put_vec(OBJ + 28, 0, 0, 0);
    gcall<entry::attached_point_update>(ctx, A);
    {
        SCOPED_TRACE("a free point stays");
        expect_vec(pr::position.at(A), 17, 28, 39);
    }
}

TEST_F(PointRecords, PlacingAPointMovesAFreeOneOrReOffsetsAnAttachedOne) {
    fill(A, true);
    put_vec(PLACE, 11, 22, 33);
    // The id is set but the table has no such object, so there is no place to measure a new offset
    // from.
    gcall<entry::attached_point_set_position>(ctx, A, PLACE);
    {
        SCOPED_TRACE("its object is gone: nothing changes");
        expect_vec(pr::offset.at(A), 7, 8, 9);
    }
    expect_vec(pr::position.at(A), 1, 2, 3);
    EXPECT_EQ(g_changed, 1u) << "the change is still reported";
    id_table_insert(ctx, entry::object_id_table, OBJ, Flavour::id_vbase);
    gcall<entry::attached_point_set_position>(ctx, A, PLACE);
    // The new offset is the wanted place minus the object's: 11 - 10, 22 - 20, 33 - 30.
    expect_vec(pr::offset.at(A), 1, 2, 3);
    EXPECT_EQ(g_changed, 2u);
    set(A, pr::attached_id, pr::NOT_ATTACHED);
    // With no id the place goes straight into the position, and no object is consulted.
    gcall<entry::attached_point_set_position>(ctx, A, PLACE);
    expect_vec(pr::position.at(A), 11, 22, 33);
    EXPECT_EQ(g_changed, 3u);
}
}  // namespace
}  // namespace players_point_records_unit_test
