// "ENTI" records: the two creation phases against the object model's real id tables and the real
// type-id registries (their classes' routines are doubles) and the real creation routines (a
// path node stands for the routines that take the id and the record stream); the argument form
// of each kind of creation routine; id reservation. The objects are made on the real game heap.
// (The chunk step that reads a record from its file is tested on real files in
// placed_objects_file_test.cpp.)
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/gameplay/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace resources_placed_objects_unit_test {

namespace {
constexpr u32 HEADER = 0x09100000u;   // the chunk buffer
constexpr u32 DATA = 0x09100100u;     // record data for direct calls
constexpr u32 OBJECTS = 0x09200000u;  // objects already filed
constexpr u32 OBJ_VTABLE = 0x09210000u;
constexpr u32 ACCEPT_FN = 0x08920000u, REFUSE_FN = 0x08920010u, READ_STREAM_FN = 0x08920020u, READ_CURSOR_FN = 0x08920030u;
// The registered classes' records and routines, and the object registry A's class makes.
constexpr u32 TYPE_RECORDS = 0x09180000u;
constexpr u32 REGISTERED_TYPES = 96;
constexpr u32 CREATE_A_FN = 0x08920040u, LOAD_B_FN = 0x08920050u, NOTHING_FN = 0x08920060u;
constexpr u32 MADE_A = 0x09190000u, MADE_A_TABLE = 0x09190100u;

std::vector<std::string> g_log;
u32 g_registry_a = 0;
u32 g_data = 0;              // where the record's data lies

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%X", v);
    return b;
}

// The first word of the record, read through the stream in a1 (or the cursor address in a1).
std::string read_word_text(CpuContext& c, u32 stream) {
    GuestFrame f(c, 8);
    gcall_virtual(c, stream, stream_slot::read, 4u, f.at(0));
    return hex(rd32(f.at(0)));
}
std::string cursor_word(u32 cursor_addr) {
    const u32 at = rd32(cursor_addr);
    wr32(cursor_addr, at + 4);   // a reader advances the cursor
    return hex(rd32(at));
}

// Registry A's class: (id) -> an object when g_registry_a is set, else nothing.
void create_a(CpuContext& c, u32) {
    g_log.push_back("A " + hex(rd32(g_data)));
    c.v0() = g_registry_a != 0 ? MADE_A : 0u;
}
// Registry B's class: (id, stream) reads the record itself.
void load_b(CpuContext& c, u32) { g_log.push_back("B " + read_word_text(c, c.a1())); }

// The routine a path node's record goes to: (id, stream), the node reading its record from the
// stream (the test records' first word, a negative version, makes it read nothing more).
constexpr u8 PATH_NODE_ROUTINE = 20;
template <int N>
void ctor_plain(CpuContext& c, u32) {  // (object, id): becomes an object with the test table
    wr32(c.a0(), OBJ_VTABLE);
    g_log.push_back("r" + std::to_string(N) + " on @" + hex(c.a0()) + " id " + std::to_string(c.a1()));
}
void read_stream(CpuContext& c, u32) {
    const u32 obj = c.a0(), stream = c.a1();
    g_log.push_back("slot11 @" + hex(obj) + " reads " + read_word_text(c, stream));
}
void read_cursor(CpuContext& c, u32) { g_log.push_back("slot22 @" + hex(c.a0()) + " reads " + cursor_word(c.a1())); }
void accept(CpuContext& c, u32) { c.v0() = 1; }
void refuse(CpuContext& c, u32) { c.v0() = 0; }


class PlacedObjects : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_registry_a = 0;
        stream_test::install_stream_tables();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
        gcall<entry::console_binding_statics_ctor>(ctx);  // routine 44's file: its table of live bindings
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::path_node_file_statics_ctor>(ctx);  // routine 20's file: its table of path nodes
        image_table_put(entry::path_node_vtable + 0x2C, {guest_entry_address(entry::path_node_load)});
        entry::next_object_id.set(OBJECT_ID_FIRST);
        image_word_put(entry::object_phase_enabled, 1);
        image_word_put(entry::replica_phase_enabled, 1);
        g_data = DATA;
        register_double(CREATE_A_FN, create_a);
        register_double(LOAD_B_FN, load_b);
        register_double(NOTHING_FN, [](CpuContext&, u32) {});
        put_word(MADE_A, MADE_A_TABLE);
        put_word(MADE_A_TABLE + 0x2C, NOTHING_FN);
        for (u32 code = 0; code < REGISTERED_TYPES; ++code) {
            const u32 a = TYPE_RECORDS + 0x40 * code;
            gcall<entry::type_id_register3>(ctx, a, code, 0u, CREATE_A_FN, 0u);
            gcall<entry::type_id_register4>(ctx, a + 0x20, code, 0u, 0u, 0u, LOAD_B_FN);
        }
        register_double(ACCEPT_FN, accept);
        register_double(REFUSE_FN, refuse);
        register_double(READ_STREAM_FN, read_stream);
        register_double(READ_CURSOR_FN, read_cursor);
        // Slot 5 accepts; slots 11 and 22 read the object's fields.
        for (u32 i = 0; i < 24; ++i) wr32(OBJ_VTABLE + 4 * i, 0);
        wr32(OBJ_VTABLE + 0x14, ACCEPT_FN);
        wr32(OBJ_VTABLE + 0x2C, READ_STREAM_FN);
        wr32(OBJ_VTABLE + 0x58, READ_CURSOR_FN);
        for (u32 i = 0; i < 80; ++i) wr8(image_data_stand_in(entry::entity_create_table_a) + i, 0);
        for (u32 i = 0; i < 64; ++i) wr8(image_data_stand_in(entry::entity_create_table_b) + i, 0);
        put_words(DATA, {0xAAAA0001u, 0xAAAA0002u, 0xAAAA0003u});
    }
    void header(u32 id, u32 code, u32 flags, u32 length = 36) {
        put_words(HEADER, {chunk_tag("ENTI"), length, 0, flags, id, code});
    }
    std::set<u32> bindings_seen_, nodes_seen_;
    std::vector<u32> made_;  // the heap blocks the last record's creation left taken
    u32 last_binding_ = 0;
    std::vector<std::string> instantiate(u32 id, u32 code, u32 flags = 0, u32 length = 36) {
        header(id, code, flags, length);
        g_log.clear();
        const std::vector<u32> before = heap_live_blocks();
        EXPECT_EQ(call(object_records_instantiate, 0, {HEADER, DATA}), 1u);
        made_.clear();
        for (u32 b : heap_live_blocks())
            if (!std::binary_search(before.begin(), before.end(), b)) made_.push_back(b);
        // Routine 44, the console-variable binding's factory, runs for real: each binding it made
        // is logged with its id.
        const u32 t = entry::console_binding_instances;
        for (u32 b = 0; b < get(t, idtab::size); ++b)
            for (u32 n = rd32(get(t, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next)) {
                const u32 obj = get(n, idnode::item);
                if (bindings_seen_.insert(obj).second) {
                    g_log.push_back("binding id " + std::to_string(root_id(obj, Flavour::shared)));
                    last_binding_ = obj;
                }
            }
        // So does routine 20: each path node it made is logged with its id ("new" for a fresh one).
        const u32 nodes = entry::waypoint_object_table;
        for (u32 b = 0; b < get(nodes, idtab::size); ++b)
            for (u32 n = rd32(get(nodes, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next)) {
                const u32 obj = get(n, idnode::item), node_id = get(obj, oroot::id);
                if (nodes_seen_.insert(obj).second)
                    g_log.push_back("path node id " + (node_id >= OBJECT_ID_FIRST ? std::string("new") : std::to_string(node_id)));
            }
        return g_log;
    }
    // A game object (or, with `shared`, an object whose virtual base sits 16 bytes in) filed
    // under its id.
    // The block of those made whose first word is `table`, or 0.
    u32 made_with_table(u32 table) const {
        for (u32 b : made_)
            if (rd32(b) == table) return b;
        return 0;
    }
    u32 file_object(u32 slot, u32 id, u32 type, bool shared, u32 query_fn = ACCEPT_FN, bool removing = false) {
        const u32 obj = OBJECTS + 0x100 * slot, table = OBJECTS + 0x8000 + 0x100 * slot;
        for (u32 i = 0; i < 24; ++i) wr32(table + 4 * i, 0);
        wr32(table + 0x14, query_fn);
        const u32 root = shared ? obj + 16 : obj;
        if (shared) {
            wr32(obj, table);
            wr32(table - 12, 16);
        }
        put_words(root, {table, id, type | (removing ? oroot::REMOVING : 0u)});
        id_table_insert(ctx, shared ? entry::shared_objects_by_id : entry::game_objects_by_id, obj, shared ? Flavour::shared : Flavour::game);
        return obj;
    }
};

using Log = std::vector<std::string>;

TEST_F(PlacedObjects, PhasesRegistriesAndTablesFollowFlagsAndCodes) {
    wr8(image_data_stand_in(entry::entity_create_table_a) + 3, PATH_NODE_ROUTINE);
    wr8(image_data_stand_in(entry::entity_create_table_a) + 74, PATH_NODE_ROUTINE);
    wr8(image_data_stand_in(entry::entity_create_table_a) + 79, PATH_NODE_ROUTINE);
    wr8(image_data_stand_in(entry::entity_create_table_b) + (74 - 14), 44);
    wr8(image_data_stand_in(entry::entity_create_table_b) + 0, 44);
    struct Case {
        u32 objects_on, replicas_on, flags, code, reg_a;
        Log want;
    };
    const Case cases[] = {
        {1, 1, 0, 3, 0, {"A AAAA0001", "B AAAA0001", "path node id new"}},
        {1, 1, 0, 3, 1, {"A AAAA0001", "B AAAA0001"}},               // registry A took it
        {1, 1, 0, 79, 0, {"A AAAA0001", "B AAAA0001", "path node id new"}},
        {1, 1, 0, 80, 0, {"A AAAA0001", "B AAAA0001"}},              // past table A
        {1, 1, 0, 74, 0, {"A AAAA0001", "B AAAA0001", "binding id 999", "path node id new"}},
        {1, 1, 0, 14, 1, {"A AAAA0001", "B AAAA0001", "binding id 999"}},  // table B's first code
        {1, 1, 0, 13, 1, {"A AAAA0001", "B AAAA0001"}},                // below table B
        {1, 1, 0, 75, 1, {"A AAAA0001", "B AAAA0001"}},                // past table B
        {1, 1, 1, 74, 0, {"B AAAA0001", "binding id 999"}},              // game-object phase skipped
        {1, 1, 2, 74, 0, {"A AAAA0001", "path node id new"}},  // replicated phase skipped
        {1, 0, 0, 74, 0, {"A AAAA0001", "path node id new"}},
        {0, 1, 0, 74, 0, {"B AAAA0001", "binding id 999"}},
        {1, 1, 3, 6, 0, {}},                                         // nothing runs
        {0, 0, 3, 6, 0, {"A AAAA0001"}},                             // class 6 is offered once anyway
        {0, 1, 0, 6, 0, {"A AAAA0001", "B AAAA0001"}},
        {0, 0, 0, 7, 0, {}},
    };
    for (const Case& c : cases) {
        image_word_put(entry::object_phase_enabled, c.objects_on);
        image_word_put(entry::replica_phase_enabled, c.replicas_on);
        g_registry_a = c.reg_a;
        EXPECT_EQ(instantiate(999, c.code, c.flags), c.want) << "code " << c.code << " flags " << c.flags << " on " << c.objects_on << c.replicas_on;
    }
    // Registry B's class loads the object itself and the loader still goes on with table B.
    image_word_put(entry::object_phase_enabled, 1);
    image_word_put(entry::replica_phase_enabled, 1);
    EXPECT_EQ(instantiate(999, 74, 1), (Log{"B AAAA0001", "binding id 999"}));
}

TEST_F(PlacedObjects, ExistingObjectsDecideWhetherTheirPhaseRuns) {
    wr8(image_data_stand_in(entry::entity_create_table_a) + 20, PATH_NODE_ROUTINE);
    wr8(image_data_stand_in(entry::entity_create_table_b) + (20 - 14), 44);
    file_object(0, 500, 20, false);                   // same class: the record goes through
    file_object(1, 501, 21, false);                   // another class: phase 1 makes nothing
    file_object(2, 502, 20, false, REFUSE_FN);        // refuses: phase 1 makes nothing
    file_object(3, 503, 21, false, ACCEPT_FN, true);  // being removed: as if absent
    file_object(4, 501, 20, true);                    // replicated, same class
    file_object(5, 500, 22, true);                    // replicated, another class
    file_object(6, 502, 20, true, REFUSE_FN);         // replicated, refuses
    EXPECT_EQ(instantiate(500, 20), (Log{"A AAAA0001", "path node id 500"}));
    EXPECT_EQ(instantiate(501, 20), (Log{"B AAAA0001", "binding id 501"}));
    EXPECT_EQ(instantiate(502, 20), Log{});
    EXPECT_EQ(instantiate(503, 20), (Log{"A AAAA0001", "B AAAA0001", "binding id 503", "path node id 503"}));
    EXPECT_EQ(instantiate(504, 20), (Log{"A AAAA0001", "B AAAA0001", "binding id 504", "path node id 504"}));
}

TEST_F(PlacedObjects, IdsAboveTheLoadedRangeAreReserved) {
    struct Case {
        u32 id, counter_before, counter_after;
    };
    const Case cases[] = {
        {999999, 1000000, 1000000},
        {1000000, 1000000, 1000001},
        {1000000, 1000005, 1000005},
        {2000000, 1000005, 2000001},
        {999, 1000000, 1000000},
    };
    image_word_put(entry::object_phase_enabled, 0);
    image_word_put(entry::replica_phase_enabled, 0);
    for (const Case& c : cases) {
        entry::next_object_id.set(c.counter_before);
        instantiate(c.id, 7);
        EXPECT_EQ(entry::next_object_id.get(), c.counter_after) << c.id;
    }
}

// Every form of creation routine gets its own arguments; both phases read the record from its
// first byte, whatever the first phase's routine consumed.
TEST_F(PlacedObjects, CreationRoutinesGetTheirArguments) {
    // Routine 35 is the console-variable driver's constructor, run on the block the loader gives.
    gcall<entry::console_driver_statics_ctor>(ctx);
    // (id, stream) in phase 1, the path node's; in phase 2 that form is routine 40's, the effect
    // emitter's own creation, which its class's tests run through this loader.
    const std::pair<u32, u32> routines[] = {{23, 19}, {25, 35}, {26, PATH_NODE_ROUTINE}, {28, 44}};
    for (auto [code, r] : routines) (r < 39 ? wr8(image_data_stand_in(entry::entity_create_table_a) + code, (u8)r) : wr8(image_data_stand_in(entry::entity_create_table_b) + code - 14, (u8)r));
    struct Case {
        u32 code;
        Log want;
    };
    const Case cases[] = {
        // ctor(new object, id), then its load (slot 11) with the shared stream (checked below).
        {25, {}},
        {26, {"A AAAA0001", "B AAAA0001", "path node id 7"}},
        {28, {"A AAAA0001", "B AAAA0001", "binding id 8"}},
    };
    for (const Case& c : cases) {
        // The binding gets an id of its own: a later record with its id would ask the binding
        // whether it takes records again, an answer its class table does not give us.
        const Log log = instantiate(c.code == 28 ? 8 : c.code == 26 ? 7 : 5, c.code);
        if (c.code == 28) {
            // The binding's factory makes it on a 68-byte block of its own (its table entries
            // are blocks of their own too).
            EXPECT_EQ(log, c.want) << c.code;
            ASSERT_NE(std::find(made_.begin(), made_.end(), last_binding_), made_.end());
            EXPECT_GE(heap_block_size(last_binding_), 68u);
            EXPECT_LT(heap_block_size(last_binding_), 68u + 16u);
            EXPECT_GT(made_.size(), 1u);
            continue;
        }
        if (c.code != 25) {
            EXPECT_EQ(log, c.want) << c.code;
            continue;
        }
        // The driver is made on the block the loader takes for it, of its class's size (its
        // table entries are blocks of their own), and the second phase still reads the record
        // from its first word.
        EXPECT_EQ(log, (Log{"A AAAA0001", "B AAAA0001"}));
        const u32 driver = made_with_table(entry::console_driver_vtable);
        ASSERT_NE(driver, 0u);
        EXPECT_GE(heap_block_size(driver), 76u);
        EXPECT_LT(heap_block_size(driver), 76u + 16u);
        EXPECT_EQ(get(driver, oroot::type_id), u16{0x4a});
        gcall<entry::console_driver_dtor>(ctx, driver);
    }

    // (id, record address): routine 19 is the relay group's, which reads its fields from the
    // record itself (the record's first word, a negative version, carries no more than its flags,
    // member type and count).
    EXPECT_EQ(instantiate(6, 23), (Log{"A AAAA0001", "B AAAA0001"}));
    u32 group = 0;  // the group itself, an 84-byte block (its parts are blocks of their own)
    for (u32 b : made_)
        if (heap_block_size(b) >= 84 && heap_block_size(b) < 84 + 16 && get(b, oroot::type_id) == 0x34) group = b;
    EXPECT_NE(group, 0u);
    gcall<entry::console_driver_statics_dtor>(ctx);
}

TEST_F(PlacedObjects, TableEntriesOutsideTheirPhaseAreIgnored) {
    // Table A naming a replicated routine, table B naming a game-object one, or numbers past 44.
    wr8(image_data_stand_in(entry::entity_create_table_a) + 30, 41);
    wr8(image_data_stand_in(entry::entity_create_table_a) + 31, 200);
    wr8(image_data_stand_in(entry::entity_create_table_b) + 30 - 14, 3);
    wr8(image_data_stand_in(entry::entity_create_table_b) + 31 - 14, 45);
    for (u32 code : {30u, 31u}) {
        EXPECT_EQ(entity_creation_routine(ENTITY_TABLE_A, code), 0u);
        EXPECT_EQ(entity_creation_routine(ENTITY_TABLE_B, code), 0u);
        EXPECT_EQ(instantiate(999, code), (Log{"A AAAA0001", "B AAAA0001"}));
    }
    EXPECT_EQ(entity_object_size(0), 0u);
    EXPECT_EQ(entity_object_size(45), 0u);
}

// The block of every routine that constructs on a new object is its class's size as our layout
// fixes it (the size comes from no table of the image), and a routine that makes its own object
// gets none.
TEST_F(PlacedObjects, EveryConstructorOnANewObjectGetsItsClasssSize) {
    const std::pair<u32, u32> sizes[] = {{1, 80}, {2, 84}, {6, 76}, {7, 84}, {8, 68}, {12, 140}, {14, 88},
                                         {16, 80}, {17, 72}, {35, 76}, {37, 132}, {39, 48}, {42, 72}};
    for (u32 r = 1; r <= 44; ++r) {
        const auto* it = std::find_if(std::begin(sizes), std::end(sizes), [&](const auto& s) { return s.first == r; });
        EXPECT_EQ(entity_object_size(r), it == std::end(sizes) ? 0u : it->second) << "routine " << r;
    }
}

// A damaged record of 16 bytes whose console binding takes a name length past the record's end
// (what follows the record in memory is other data): the binding is made without a name, and
// the log says which length was not read.
TEST_F(PlacedObjects, ANameLengthPastTheRecordsEndGivesNoName) {
    constexpr u32 NAME_AT = 8;  // the binding's name text, 0 for none
    wr8(image_data_stand_in(entry::entity_create_table_b) + (74 - 14), 44);
    image_word_put(entry::object_phase_enabled, 0);
    // Version 0, then words that the handle, the kind and the name length take: whichever of
    // them is the length, it is 64, and what is left of the record holds at most 4 bytes.
    put_words(DATA, {0, 0, 0x40, 0x40});
    for (u32 i = 4; i < 40; ++i) put_word(DATA + 4 * i, 0x41414141u);
    log_capture_start();
    log_capture_clear();
    EXPECT_EQ(instantiate(999, 74, 0, 24 + 16), (Log{"B 0", "binding id 999"}));
    ASSERT_NE(last_binding_, 0u);
    EXPECT_EQ(rd32(last_binding_ + NAME_AT), 0u) << "no name from past the record";
    EXPECT_TRUE(log_contains("console binding: name: a length of 64 bytes runs past the")) << "the refused length is logged";
    // The same length inside a longer record is read.
    EXPECT_EQ(instantiate(1000, 74, 0, 24 + 16 + 64), (Log{"B 0", "binding id 1000"}));
    EXPECT_NE(rd32(last_binding_ + NAME_AT), 0u);
}

// Without the image's creation tables (no rule finds them on this test's image), a record whose
// class code a table decides stops with the fatal naming the table it needs first, instead of
// reading zeros and creating nothing; the object's size, ours, never stops it.
class PlacedObjectsWithoutTheImagesTables : public PlacedObjects {
protected:
    void SetUp() override {
        PlacedObjects::SetUp();
        // Back to what the start-up leaves on an image where no rule found them.
        for (const ImageData* d : {&entry::entity_create_table_a, &entry::entity_create_table_b})
            guest_global_addresses[d->index] = 0;
    }
};
TEST_F(PlacedObjectsWithoutTheImagesTables, ARecordStopsAtTheFirstRowItNeeds) {
    struct Case {
        const char* what;
        u32 code;
        bool give_a, give_b;
        u32 routine_a;  // what the given table A names for the code
        const char* row;
    };
    const Case cases[] = {
        {"phase 1 reads table A", 3, false, false, 0, "entity_create_table_a"},
        {"table A names nothing: phase 2 reads table B", 20, true, false, 0, "entity_create_table_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.give_a) wr8(image_data_stand_in(entry::entity_create_table_a) + c.code, (u8)c.routine_a);
        if (c.give_b) image_data_stand_in(entry::entity_create_table_b);
        header(5, c.code, 0);
        EXPECT_EQ(fatal_message_of([&] { call(object_records_instantiate, 0, {HEADER, DATA}); }),
                  std::string("image data: ") + c.row + " is used, but where the game image keeps it is not known");
    }
    // Table A names the console-variable driver's constructor: it runs on a block of its class's
    // size, and nothing stops.
    gcall<entry::console_driver_statics_ctor>(ctx);
    wr8(image_data_stand_in(entry::entity_create_table_a) + 25, 35);
    image_data_stand_in(entry::entity_create_table_b);
    EXPECT_EQ(instantiate(5, 25), (Log{"A AAAA0001", "B AAAA0001"}));
    const u32 driver = made_with_table(entry::console_driver_vtable);
    ASSERT_NE(driver, 0u);
    EXPECT_GE(heap_block_size(driver), 76u);
    EXPECT_LT(heap_block_size(driver), 76u + 16u);
    gcall<entry::console_driver_dtor>(ctx, driver);
    gcall<entry::console_driver_statics_dtor>(ctx);
}

}  // namespace

}  // namespace resources_placed_objects_unit_test
