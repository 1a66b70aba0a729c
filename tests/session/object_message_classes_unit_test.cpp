// Object records of the saved and small objects, the further small kinds and the objects with
// lists and arrays: every class's payload through a memory stream (read into the object and
// into none, the next record read after it), the rules of each class's fields, counts from
// outside that the stream or the object cannot back, and the 49 class singletons.
#include <iterator>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/session/messages/body_messages.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "game/sides/entries.h"
#include "tests/engine/stream_fixture.h"

namespace session_object_message_classes_unit_test {
namespace {

using namespace stream_test;

// Objects, one slot each. An object with a virtual base has its id-carrying part at +0x400,
// named by both words in front of its table.
constexpr u32 OBJS = 0x09100000u;
// A slot is split in two by ROOT_OFF: an object's own fields lie in the first 0x400 bytes and a
// virtual-base part in the second, so neither half may grow past 0x400.
constexpr u32 OBJ_SLOT = 0x800u;
constexpr u32 ROOT_OFF = 0x400u;
// Starts 0x20 past a round address because SetUp also writes the two words at VT - 16 and VT - 12,
// which lead from the object to its id-carrying part.
constexpr u32 VT = 0x09180020u;   // the virtual-base objects' own table
constexpr u32 RVT = 0x09181000u;  // the parts' and plain objects' table
constexpr u32 ELEMENT_VT = 0x09182000u;
// Methods of the test classes (game classes not built here).
constexpr u32 METHODS = 0x09190000u;
// Guest addresses without code behind them: SetUp attaches a host lambda to each through
// register_double, and tests put the addresses into tables or object fields.
constexpr u32 M_STATE = METHODS, M_HANDLE = METHODS + 0x10, M_ELEMENT_SET = METHODS + 0x20, M_ELEMENT_CLEARED = METHODS + 0x30,
              M_NODE_ALLOCATE = METHODS + 0x40, M_NODE_RELEASE = METHODS + 0x50;
// An element array or node set must stay below 0x1000 bytes, or it runs into the next one; the
// largest here is the 128 words of the type 0x803a test, 512 bytes.
constexpr u32 ARRAYS = 0x091A0000u;  // element arrays, 0x1000 apart
constexpr u32 NODE = 0x091B0000u;    // a handler the current context names
constexpr u32 REGISTRY = 0x091B0800u, REGISTRY_NODE = 0x091B0840u;  // the current context's named set
constexpr u32 HOOK_NODES = 0x091B1000u;
u32 POOL_MESSAGE = 0;  // the pool's one free message record, once it is open
constexpr u32 HEADER = 0x09010700u;
// Id of the small record written after the one under test. Reading it back shows that the first
// read stopped at the right byte.
constexpr u32 OTHER_ID = 1000999u;
// No test lists an object under this id, so a lookup with it misses. That is how the cases without
// an object are made.
constexpr u32 UNKNOWN_ID = 1000777u;
// Size given to the stream for writing, far above the largest record here, so that a short write
// comes from the writer and not from a full stream.
constexpr u32 BIG = 0x4000u;

// Calls seen by the doubles, in order. Tests compare the whole vector, so an extra, missing or
// reordered call fails; clear it before the step that is to be checked.
std::vector<std::string> g_log;
// The answer of the M_STATE double, read at call time and put back to this value by SetUp.
u32 g_state = 0x10001u;
// Number of nodes the allocation double has handed out in the current test; SetUp resets it, or a
// later test would start with the hook already used up.
u32 g_hook_nodes = 0;

void note(const std::string& s) { g_log.push_back(s); }
u32 obj_at(u32 i) { return OBJS + OBJ_SLOT * i; }
u32 array_at(u32 i) { return ARRAYS + 0x1000u * i; }
std::string num(u32 v) { return std::to_string(v); }
// Writes consecutive guest words from `at`. A free function, so that the prep functions, which are
// no members of the fixture, can use it.
void put_words_of(u32 at, std::initializer_list<u32> ws) {
    u32 i = 0;
    for (u32 w : ws) wr32(at + 4 * i++, w);
}
void put_two_floats(u32 at, float a, float b) {
    wrf(at, a);
    wrf(at + 4, b);
}

// Fixture for all the tests here: it builds guest objects by hand in fixed slots, lists them in
// the id tables and keeps two streams over the same bytes at BUF, STREAM for writing and STREAM2
// for reading. Because both share BUF, a test can write a record, patch single bytes of it and
// read it back without copying.
class ObjectMessageClasses : public GuestFixture {
protected:
    // SetUp creates these tables and TearDown destroys them, and the class loop clears them
    // between classes. A table named in a CLASSES row has to be listed here too, or the insert
    // would meet a table that was not set up.
    static constexpr u32 TABLES[] = {entry::game_objects_by_id,     entry::slots_objects_by_id,    entry::type8013_objects_by_id,
                                     entry::objective_table,        entry::shared_objects_by_id,   entry::type22_objects_by_id,
                                     entry::type803c_objects_by_id, entry::type8032_objects_by_id, entry::type802e_objects_by_id,
                                     entry::type801f_objects_by_id, entry::type800c_objects_by_id, entry::type800b_objects_by_id,
                                     entry::type803a_objects_by_id, entry::type803e_objects_by_id, entry::member_table};
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        install_stream_tables();
        log_capture_start();
        g_log.clear();
        g_state = 0x10001u;
        g_hook_nodes = 0;
        // The 4 gives 16 buckets, picked by the low bits of the id; the key test for type 0x800c
        // relies on this when it chooses ids that share a bucket.
        for (u32 t : TABLES) id_table_init(ctx, t, 4);
        // Fills all 37 answers with the "no team" one, so that no type used here is taken for one
        // with a team.
        for (u32 i = 0; i < 37; ++i) put_word(entry::type_team_answers + 4 * i, entry::type_has_team_no);
        // Both words hold the same distance, so the part is found at object + 0x400 by whichever
        // of the two a lookup uses.
        put_word(VT - 16, ROOT_OFF);
        put_word(VT - 12, ROOT_OFF);
        // Table offsets are slot * 4: 0x3C is slot 15 and 0x0C slot 3. They go into RVT, which
        // plain objects carry at +0 and virtual-base objects at +0x400.
        put_word(RVT + 0x3C, M_STATE);
        put_word(RVT + 0x0C, M_HANDLE);
        put_word(ELEMENT_VT + 0x0C, M_ELEMENT_SET);
        put_word(ELEMENT_VT + 0x10, M_ELEMENT_CLEARED);
        // Returns g_state in v0, the guest's return register, without touching anything else.
        register_double(M_STATE, [](CpuContext& c, u32) { c.v0() = g_state; });
        register_double(M_HANDLE, [](CpuContext& c, u32) { note("message " + num(get(c.a1(), netmsg::kind))); });
        register_double(M_ELEMENT_SET, [](CpuContext& c, u32) { note("set " + num(c.a0())); });
        register_double(M_ELEMENT_CLEARED, [](CpuContext& c, u32) { note("cleared " + num(c.a0())); });
        register_double(M_NODE_ALLOCATE, [](CpuContext& c, u32) {
            // Hands out HOOK_NODES, then HOOK_NODES + 16, then 0. The old node that the hook test
            // places at HOOK_NODES + 64 lies clear of both.
            c.v0() = g_hook_nodes < 2 ? HOOK_NODES + 16 * g_hook_nodes++ : 0u;  // the third call finds no room
        });
        register_double(M_NODE_RELEASE, [](CpuContext& c, u32) { note("release " + num(c.a0())); });
    }
    // The tables go first, while the context and memory that the base fixture set up are still
    // there for id_table_destroy to use.
    void TearDown() override {
        for (u32 t : TABLES) id_table_destroy(ctx, t);
        GuestFixture::TearDown();
    }

    // A plain object (its own id-carrying part) in slot `i`, listed in `table`.
    u32 dobj(u32 i, u32 type, u32 id, u32 table = entry::game_objects_by_id) {
        // The whole slot is zeroed first, so a slot can be reused within a test without fields of
        // the earlier object showing through. Fields must therefore be set after this call. With
        // `table` 0 the object is not listed, which suits tests that hand it straight to a reader.
        const u32 o = obj_at(i);
        guest_fill(o, 0, OBJ_SLOT);
        put_words(o, {RVT, id, type});
        if (table != 0) id_table_insert(ctx, table, o, Flavour::game);
        return o;
    }
    // An object with its id-carrying part as a virtual base.
    u32 vobj(u32 i, u32 type, u32 id, u32 table, Flavour f) {
        // Takes the same slots as dobj, but the id and type go to +0x400. The table gets the
        // address of the whole object, not of the part, and the flavour tells the table code how
        // to get from one to the other.
        const u32 o = obj_at(i);
        guest_fill(o, 0, OBJ_SLOT);
        put_word(o, VT);
        put_words(o + ROOT_OFF, {RVT, id, type});
        if (table != 0) id_table_insert(ctx, table, o, f);
        return o;
    }
    // Bytes consumed so far. Most tests check it, since a reader that takes too few or too many
    // bytes puts every later record out of step.
    u32 pos() { return get(STREAM2, memstream::position); }
    u32 written() { return get(STREAM, memstream::position); }
    // Ends the reading stream exactly where the writing ended, so a reader cannot run on into old
    // bytes of BUF unnoticed.
    void reader_over_written() { make_memstream(STREAM2, BUF, written()); }
    void reader_over(u32 n) { make_memstream(STREAM2, BUF, n); }
    void next_header() {
        // Cleared before the read, so that a header read that fails leaves zeros and not the
        // previous record's id, which could make the next check pass by accident.
        gcall<entry::msg_header_clear>(ctx, HEADER);
        gcall<entry::msg_read_header>(ctx, STREAM2, HEADER);
    }
    // The bytes after the header, as a reader reads them into `obj` (or none).
    void read_payload(GuestFn read, u32 obj, u32 type, u32 n) {
        // Builds the header by hand in place of reading one: the low half of the second word is 1,
        // the state bit, and the high half the type, so type 0x21 gives 0x00210001. The id 1 need
        // not match the object, which is passed directly.
        put_words(HEADER, {obj != 0 ? 1u : UNKNOWN_ID, type << 16 | 1u});
        // The payload starts at BUF itself here, without a header in front, and `n` is where the
        // stream ends. Tests pass a small `n` to cut a record short.
        make_memstream(STREAM2, BUF, n);
        gcall_fn(ctx, read, 0, STREAM2, obj, HEADER);
    }
    u32 node_count(u32 list) {
        u32 n = 0;
        // The link to the next node is a node's first word. The bound of 100 keeps a list that has
        // become a ring from hanging the test.
        for (u32 node = rd32(list); node != 0 && n < 100; node = rd32(node)) ++n;
        return n;
    }
};

// ---- Every class: what is written is what a read takes, with and without the object -------------------

struct ClassCase {
    const char* name;
    // The writer gets an id and finds the object itself; the reader gets the header already read
    // and finds the object from it.
    GuestFn write_by_id, read_by_header;
    u32 type;
    // 0 stands for the general table, entry::game_objects_by_id.
    u32 table;
    Flavour flavour;
    // Bytes after the header that a record takes with the fields that `prep` sets; changing a
    // count in a prep function changes this too.
    u32 payload;
    // Sets the counts and pointers that the writer follows. It runs after the slot is zeroed and
    // before the write.
    void (*prep)(CpuContext&, u32 obj);
};
// Sizes of the leading parts that many payloads share; the rows add each class's own bytes to
// them. A switch object, for example, takes SAVED + 2 = 11.
constexpr u32 PAIR = 8;
constexpr u32 SAVED = PAIR + 1;

void prep_none(CpuContext&, u32) {}
// Count at +72, then the array of flags at +76 and the array of floats at +80. Two elements take 2
// * 4 + 2 = 10 bytes on the wire.
void prep_array(CpuContext&, u32 o) { put_words_of(o + 72, {2, array_at(0), array_at(1)}); }
// Count at +60 and array at +64. The wire carries the count as a word and then one byte for each
// element, hence 4 + 3 in the row.
void prep_flag_list(CpuContext&, u32 o) { put_words_of(o + 60, {3, array_at(0)}); }
void prep_weight_list(CpuContext&, u32 o) { put_words_of(o + 60, {2, array_at(0)}); }
// Builds the doubly linked list 7, 8, 9 with its head at +64 and tail at +68; a node is next,
// previous, value. The nodes come from the guest heap because reading a record into this object
// replaces the list and gives the old nodes back.
void prep_id_list(CpuContext& ctx, u32 o) {
    u32 last = 0;
    for (u32 v : {7u, 8u, 9u}) {
        const u32 node = gcall<entry::cxx_operator_new>(ctx, 12u);
        put_words_of(node, {0, last, v});
        // The first node has no predecessor and becomes the head; a later one is hooked behind the
        // node before it, so 8 is stored as the next of 7.
        if (last != 0) wr32(last, node);
        else wr32(o + 64, node);
        last = node;
    }
    wr32(o + 68, last);
}
// Count at +72 and array at +76. A pair is a halfword and a word on the wire, so two elements give
// the 12 in the row, after two words that take 8.
void prep_0d(CpuContext&, u32 o) { put_words_of(o + 72, {2, array_at(0)}); }
// The key by which a reader finds this object. The class loop patches the same value into the
// record, so the two must be kept equal.
void prep_800c(CpuContext&, u32 o) { wr32(o + 164, 0xC0DE800Cu); }
void prep_800b(CpuContext&, u32 o) {
    // Member ids start at +192 and their count is at +212, which leaves room for five: 192 + 5 * 4
    // = 212.
    put_words_of(o + 192, {1000301, 1000302});
    wr32(o + 212, 2);
}
void prep_803a(CpuContext&, u32 o) {
    // Count at +132 and array pointer at +164. The three words make up the last 12 bytes of the
    // payload, behind the count's 4.
    wr32(o + 132, 3);
    wr32(o + 164, array_at(0));
}
void prep_803e(CpuContext&, u32 o) {
    // Three list nodes of element, unused word and next, with the middle one holding no element.
    // The object's count is 2, which gives two pairs of five bytes, the 10 in the row. The same
    // list serves the test with too large a count, where the empty node matters.
    const u32 n = array_at(2), e = array_at(3);
    put_words_of(n, {e, 0, n + 16});
    put_words_of(n + 16, {0, 0, n + 32});
    put_words_of(n + 32, {e + 64, 0, 0});
    wr32(e, ELEMENT_VT);
    wr32(e + 64, ELEMENT_VT);
    put_words_of(o + 60, {n});
    wr32(o + 76, 2);
}

// A row holds the name, writer, reader, type, id table (0 for the general one), flavour, payload
// size and preparation. The sizes are written as sums of the parts: type 0x8032 has the saved
// part, a word and two flag bytes, 9 + 6 = 15, while type 0x8009 is a bare header with 0.
const ClassCase CLASSES[] = {
    {"effect object", effect_object_msg_write_by_id, effect_object_msg_read_by_header, 0x21, 0, Flavour::game, PAIR + 5, prep_none},
    {"slots object", slots_object_msg_write_by_id, slots_object_msg_read_by_header, 0x14, entry::slots_objects_by_id, Flavour::game, SAVED,
     prep_none},
    {"switch object", switch_object_msg_write_by_id, switch_object_msg_read_by_header, 0x28, 0, Flavour::game, SAVED + 2, prep_none},
    {"float object", float_object_msg_write_by_id, float_object_msg_read_by_header, 0x01, 0, Flavour::game, SAVED + 4, prep_none},
    {"node state", node_state_msg_write_by_id, node_state_msg_read_by_header, 0x03, 0, Flavour::game, 10, prep_none},
    {"array object", array_object_msg_write_by_id, array_object_msg_read_by_header, 0x0B, 0, Flavour::game, 1 + 4 + 10, prep_array},
    {"flag list", flag_list_msg_write_by_id, flag_list_msg_read_by_header, 0x26, 0, Flavour::game, SAVED + 4 + 3, prep_flag_list},
    {"weight list", weight_list_msg_write_by_id, weight_list_msg_read_by_header, 0x2A, 0, Flavour::game, SAVED + 6 + 10, prep_weight_list},
    {"id list", id_list_msg_write_by_id, id_list_msg_read_by_header, 0x34, 0, Flavour::game, 4 + 12, prep_id_list},
    {"type 0x8013", type8013_msg_write_by_id, type8013_msg_read_by_header, 0x8013, entry::type8013_objects_by_id, Flavour::game, PAIR + 16,
     prep_none},
    {"team object", team_object_msg_write_by_id, team_object_msg_read_by_header, 0x8008, entry::objective_table, Flavour::id_vbase, 19,
     prep_none},
    {"saved only 0x20", saved_only_msg_write_by_id, saved_only_msg_read_by_header, 0x20, 0, Flavour::game, SAVED, prep_none},
    {"saved only 0x801c", saved_only_msg_write_by_id, saved_only_msg_read_by_header, 0x801C, 0, Flavour::game, SAVED, prep_none},
    {"type 0x8009", header_only_msg_write_by_id, header_only_msg_read_by_header, 0x8009, 0, Flavour::game, 0, prep_none},
    {"type 0x2b", type2b_msg_write_by_id, type2b_msg_read_by_header, 0x2B, 0, Flavour::game, PAIR + 8, prep_none},
    {"type 0x22", type22_msg_write_by_id, type22_msg_read_by_header, 0x22, entry::type22_objects_by_id, Flavour::game, 1, prep_none},
    {"type 0x803c", type803c_msg_write_by_id, type803c_msg_read_by_header, 0x803C, entry::type803c_objects_by_id, Flavour::game, PAIR + 8,
     prep_none},
    {"type 0x8032", type8032_msg_write_by_id, type8032_msg_read_by_header, 0x8032, entry::type8032_objects_by_id, Flavour::game, SAVED + 6,
     prep_none},
    {"type 0x802e", type802e_msg_write_by_id, type802e_msg_read_by_header, 0x802E, entry::type802e_objects_by_id, Flavour::id_vbase, 6,
     prep_none},
    {"type 0x801f", type801f_msg_write_by_id, type801f_msg_read_by_header, 0x801F, entry::type801f_objects_by_id, Flavour::shared,
     SAVED + 5, prep_none},
    {"type 0x0d", type0d_msg_write_by_id, type0d_msg_read_by_header, 0x0D, 0, Flavour::game, SAVED + 8 + 12, prep_0d},
    {"type 0x800c", type800c_msg_write_by_id, type800c_msg_read_by_key, 0x800C, entry::type800c_objects_by_id, Flavour::game,
     4 + PAIR + 8 + 96, prep_800c},
    {"type 0x800b", type800b_msg_write_by_id, type800b_msg_read_by_header, 0x800B, entry::type800b_objects_by_id, Flavour::game,
     PAIR + 8 + 8 + 8 + 12 + 3, prep_800b},
    {"type 0x803a", type803a_msg_write_by_id, type803a_msg_read_by_header, 0x803A, entry::type803a_objects_by_id, Flavour::game,
     PAIR + 12 + 16 + 12 + 2 + 4 + 12, prep_803a},
    {"type 0x803e", type803e_msg_write_by_id, type803e_msg_read_by_header, 0x803E, entry::type803e_objects_by_id, Flavour::game,
     PAIR + 4 + 10, prep_803e},
};

// For each class one record is written with a second, small record behind it, and the same bytes
// are read twice: once with the object found and once with none. Both reads must stop at the same
// byte, since a receiver without the object still has to reach the next record.
TEST_F(ObjectMessageClasses, EveryClassReadsExactlyWhatItWrote) {
    for (const ClassCase& c : CLASSES) {
        SCOPED_TRACE(c.name);
        const u32 id = 1000100;
        const u32 table = c.table != 0 ? c.table : entry::game_objects_by_id;
        // Only the game flavour has its id in the object itself; the other flavours need the part
        // at +0x400.
        const u32 o = c.flavour == Flavour::game ? dobj(0, c.type, id, table) : vobj(0, c.type, id, table, c.flavour);
        c.prep(ctx, o);
        dobj(1, 0x04, OTHER_ID);
        make_memstream(STREAM, BUF, BIG);
        call(c.write_by_id, 0, {0, STREAM, id});
        // An assertion that ends the test, because the checks below take offsets from this size
        // and would only report follow-up errors.
        ASSERT_EQ(written(), msghdr::size + c.payload);
        EXPECT_EQ(rd32(BUF), id);
        EXPECT_EQ(rd16(BUF + 4), c.type);
        call(object_msg_write_by_id, 0, {0, STREAM, OTHER_ID});
        const u32 total = written();
        // The found case comes first. The second pass changes the id or key in BUF again and reads
        // from the start, so nothing has to be written anew.
        for (bool listed : {true, false}) {
            SCOPED_TRACE(listed ? "into the object" : "into none");
            // The type-0x800c records find their object by the key that leads the payload.
            if (c.type == 0x800C) wr32(BUF + msghdr::size, listed ? 0xC0DE800Cu : 0x12345u);
            else wr32(BUF, listed ? id : UNKNOWN_ID);
            reader_over_written();
            next_header();
            call(c.read_by_header, 0, {0, STREAM2, HEADER});
            // Holds in both passes: without an object the payload has to be consumed and dropped.
            EXPECT_EQ(pos(), msghdr::size + c.payload);
            // Were the first read off by even one byte, this header would be put together from the
            // wrong bytes and its id would not match.
            next_header();
            EXPECT_EQ(get(HEADER, msghdr::id), OTHER_ID);
            call(object_msg_read_by_header, 0, {0, STREAM2, HEADER});
            EXPECT_EQ(pos(), total);
        }
        const u32 root = object_root_of(o, c.flavour);
        EXPECT_NE(get(root, oroot::flags) & oroot::STATE_ON, 0u) << "the header's state bit reached the object";
        // With an id that names no object the writer leaves the stream empty, without even a
        // header that a reader would then expect a payload for.
        make_memstream(STREAM, BUF, BIG);
        call(c.write_by_id, 0, {0, STREAM, UNKNOWN_ID});
        EXPECT_EQ(written(), 0u);
        // The next class uses the same slot and the same id 1000100. An entry left behind would
        // point to an object of another type.
        for (u32 t : TABLES) id_table_clear(ctx, t);
    }
}

// ---- The fields' own rules ------------------------------------------------------------------------------

TEST_F(ObjectMessageClasses, FlagBitsReplaceOnlyTheirOwnBits) {
    // `base` zero bytes stand in front of `payload`; `before` and `after` are the word at `field`
    // around the read.
    struct Case {
        const char* name;
        GuestFn read;
        u32 type;
        std::vector<u8> payload;  // after the base part
        u32 base, field, before, after;
    };
    // The words before the read hold the opposite of what arrives plus bits that must survive. In
    // the first row 0xFFFFFFFE has bit 0 clear and bit 1 set; the flags (1, 0) turn that into
    // 0xFFFFFFFD, and the upper bits stay. Values such as 5, 7 and 3 show that any nonzero byte
    // sets just the one bit.
    const Case cases[] = {
        // Type 0x8032: a word, then flags for bits 0 and 1 of +76.
        {"type 0x8032 (1, 0)", type8032_msg_read, 0x8032, {0, 0, 0, 0, 1, 0}, SAVED, 76, 0xFFFFFFFEu, 0xFFFFFFFDu},
        {"type 0x8032 (0, 5)", type8032_msg_read, 0x8032, {0, 0, 0, 0, 0, 5}, SAVED, 76, 0x10u, 0x12u},
        {"type 0x22", type22_msg_read, 0x22, {7}, 0, 96, 0xF0u, 0xF1u},
        {"saved flag", saved_flag_msg_read, 0x20, {0}, SAVED, 84, 0x3u, 0x2u},
        {"switch", switch_object_msg_read, 0x28, {3, 0}, SAVED, 84, 0xF0u, 0xF1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 o = dobj(0, c.type, 1000200, 0);
        put_word(o + c.field, c.before);
        // Zeros the leading part as well, so that bytes of the previous case are not read as its
        // fields.
        guest_fill(BUF, 0, 64);
        for (u32 i = 0; i < c.payload.size(); ++i) wr8(BUF + c.base + i, c.payload[i]);
        read_payload(c.read, o, c.type, c.base + (u32)c.payload.size());
        EXPECT_EQ(pos(), c.base + c.payload.size());
        EXPECT_EQ(rd32(o + c.field), c.after);
    }
    // Type 0x802e: bits 6 and 7 of the part's +84, one after the other.
    const u32 o = vobj(1, 0x802E, 1000201, 0, Flavour::id_vbase);
    // 0x41 is bit 6 and bit 0. The bytes 0 and 1 clear bit 6 and set bit 7, and bit 0 is kept:
    // 0x81.
    put_word(o + ROOT_OFF + 84, 0x41u);
    wr8(BUF, 0);
    wr8(BUF + 1, 1);
    put_word(BUF + 2, 77u);
    read_payload(type802e_msg_read, o, 0x802E, 6);
    EXPECT_EQ(rd32(o + ROOT_OFF + 84), 0x81u);
    EXPECT_EQ(rd32(o + ROOT_OFF + 108), 77u);
}

// Bit 2 of the word at +176 holds a team object back: with 0x5 nothing is written, with 0x3 the
// whole record is. The 19 payload bytes are four words from +148 and three flag bytes.
TEST_F(ObjectMessageClasses, TeamObjectsNotToBeSentWriteNothing) {
    const u32 o = vobj(0, 0x8008, 1000300, entry::objective_table, Flavour::id_vbase);
    put_words(o + 148, {11, f2u(1.5f), f2u(2.5f), 12});
    // The held-back case must come first: the checks after the loop read the record that the
    // second pass leaves in BUF.
    for (const u32 flags : {0x4u | 0x1u, 0x3u}) {
        SCOPED_TRACE(flags);
        put_word(o + 176, flags);
        make_memstream(STREAM, BUF, BIG);
        call(team_object_msg_write_by_id, 0, {0, STREAM, 1000300});
        EXPECT_EQ(written(), (flags & 4u) != 0 ? 0u : msghdr::size + 19);
    }
    EXPECT_EQ(rd32(BUF + msghdr::size), 11u);
    // A receiver takes the three flags into bits 2, 0 and 1, the rest of the word kept.
    const u32 r = vobj(1, 0x8008, 1000301, 0, Flavour::id_vbase);
    put_word(r + 176, 0xF0u);
    // The flag bytes follow the four words, at payload offsets 16 to 18. Sent as 1, 0, 1 they set
    // bits 2 and 1 and leave bit 0 clear, so 0xF0 becomes 0xF6.
    wr8(BUF + msghdr::size + 16, 1);
    wr8(BUF + msghdr::size + 17, 0);
    wr8(BUF + msghdr::size + 18, 1);
    // Starts behind the header, because this reader takes the payload alone.
    make_memstream(STREAM2, BUF + msghdr::size, 19);
    gcall<entry::team_object_msg_read>(ctx, STREAM2, r, HEADER);
    EXPECT_EQ(rd32(r + 176), 0xF0u | 4u | 2u);
    EXPECT_EQ(rd32(r + 148), 11u);
    EXPECT_EQ(rdf(r + 156), 2.5f);
}

// Reading the bit sets it in the switch object at +84 and also in the object listed as shared
// under the same id, at +32. With OBJECT_ID_NONE the switch object still takes the bit and the
// shared one stays as it was.
TEST_F(ObjectMessageClasses, SwitchBitReachesTheSharedObjectOfTheSameId) {
    const u32 shared = vobj(2, 0x28, 1000400, entry::shared_objects_by_id, Flavour::shared);
    // Starts with another bit set, so the check tells setting bit 0 (0x11) from overwriting the
    // word (0x01).
    put_word(shared + 32, 0x10u);
    for (const u32 id : {1000400u, OBJECT_ID_NONE}) {
        SCOPED_TRACE(id);
        const u32 o = dobj(0, 0x28, id, 0);
        guest_fill(BUF, 0, 16);
        wr16(BUF + SAVED, 1);
        read_payload(switch_object_msg_read, o, 0x28, SAVED + 2);
        EXPECT_EQ(rd32(o + 84), 1u);
        EXPECT_EQ(rd32(shared + 32), id == 1000400u ? 0x11u : 0x10u);
        // Put back so that the second pass would notice a bit set by that pass itself.
        put_word(shared + 32, 0x10u);
    }
}

// The state reaches the handler controller (type 3), which takes it over: the wire's bits 0 to 2
// are its disabled, running and auto-start-check bits, and a running state that is not disabled
// waits for a quiet restart.
TEST_F(ObjectMessageClasses, NodeStateDropsTheSecondBitOnlyForAnIdleNode) {
    // `node` says whether the tree holds a node under the object's name; `cached` goes to the
    // node's +208 and `node_flags` to its +72.
    struct Case {
        bool node;
        u32 cached, node_flags;
        u32 controller_flags;  // disabled 0x02, running 0x08 (no restart while disabled)
    };
    // The same wire state is read each time. The running bit 0x08 is lost just in the second row,
    // where the node exists, counts no cameras and has no flag set. A missing node, a camera count
    // of 1 or the node flag 2 each keeps it.
    const Case cases[] = {
        {false, 0, 0, 0x0A},
        {true, 0, 0, 0x02},
        {true, 1, 0, 0x0A},
        {true, 0, 2, 0x0A},
    };
    put_string(array_at(0), "lamp");
    // The node is looked up by the hash of the name the object points to at +60. Storing it under
    // hash + 1 gives a tree that has a node, but not this one.
    const u32 hash = gcall<entry::hash_path>(ctx, array_at(0));
    for (const Case& c : cases) {
        const u32 o = dobj(0, 0x03, 1000500, 0);
        put_word(o + 60, array_at(0));
        handler_tree_doubles::put_one_node_tree(REGISTRY, REGISTRY_NODE, c.node ? hash : hash + 1, NODE);
        entry::handler_registry.set(REGISTRY);
        // The node's camera count, as counted already (the node has or has no camera actors).
        put_word(NODE + 208, c.cached);
        put_word(NODE + 72, c.node_flags);
        g_log.clear();
        // The record is a halfword of state, a word and a float, 2 + 4 + 4 = 10 bytes without a
        // leading part. State 7 has all three wire bits set.
        wr16(BUF, 7);
        put_word(BUF + 2, 55);
        put_float(BUF + 6, 0.5f);
        read_payload(node_state_msg_read, o, 0x03, 10);
        EXPECT_EQ(pos(), 10u);
        EXPECT_EQ(rd32(o + 72), c.controller_flags);
        EXPECT_EQ(rd32(o + 76), 55u);
        EXPECT_EQ(rdf(o + 80), 0.5f);
        // The read sets the state directly and sends the object no message.
        EXPECT_TRUE(g_log.empty());
    }
}

TEST_F(ObjectMessageClasses, ElementArraysTakeOnlyTheObjectsOwnCount) {
    // Array object: two floats and two flags; the object holding two elements takes them.
    const u32 s = dobj(0, 0x0B, 1000600, 0);
    // Two elements, flags at array 0 and floats at array 1, then a word at +84 that travels in
    // front of both.
    put_words(s + 72, {2, array_at(0), array_at(1), 0x1234u});
    // Flag elements are 8 bytes apart and the bit that travels is bit 16, so the sender's flags
    // are 1 and 0.
    put_words(array_at(0), {0x10000u, 0, 0x0u, 0});
    put_two_floats(array_at(1), 1.25f, -2.0f);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::array_object_msg_write>(ctx, STREAM, s, 0u);
    EXPECT_EQ(written(), 1u + 4 + 10);
    // The record holds two elements. A receiver with two takes them; one with three leaves its
    // arrays alone, yet still consumes the bytes and takes the word at +84.
    for (const u32 count : {2u, 3u}) {
        SCOPED_TRACE(count);
        const u32 r = dobj(1, 0x0B, 1000601, 0);
        put_words(r + 72, {count, array_at(2), array_at(3)});
        // Each element starts with bit 16 opposite to what arrives, and with bit 0 set, which must
        // stay: 0x1 becomes 0x10001 and 0x10001 becomes 0x1.
        put_words(array_at(2), {0x1u, 0, 0x10001u, 0});
        put_two_floats(array_at(3), 9.0f, 9.0f);
        read_payload(array_object_msg_read, r, 0x0B, written());
        EXPECT_EQ(pos(), written());
        EXPECT_EQ(rd32(r + 84), 0x1234u);
        EXPECT_EQ(rdf(array_at(3)), count == 2 ? 1.25f : 9.0f);
        EXPECT_EQ(rd32(array_at(2)), count == 2 ? 0x10001u : 0x1u);
        EXPECT_EQ(rd32(array_at(2) + 8), count == 2 ? 0x1u : 0x10001u);
    }
    // A sender without arrays sends zeros.
    put_words(s + 76, {0, 0});
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::array_object_msg_write>(ctx, STREAM, s, 0u);
    EXPECT_EQ(bytes_at(BUF + 5, 10), std::vector<u8>(10, 0));
}

// ---- Counts from outside --------------------------------------------------------------------------------

TEST_F(ObjectMessageClasses, HostileCountsStayInsideTheObjectAndTheStream) {
    // Marks memory that a read must leave alone. Its bit 0 is set, so clearing a flag there shows
    // as 0xA5A5A5A4.
    constexpr u32 GUARD = 0xA5A5A5A5u;
    // Flag list: 1000 flags for an object with three elements; the stream holds them all.
    {
        const u32 o = dobj(0, 0x26, 1000700, 0);
        put_words(o + 60, {3, array_at(0)});
        // Eight elements are marked although the object owns three, so a write past the third
        // would be seen.
        for (u32 i = 0; i < 8; ++i) put_words(array_at(0) + 8 * i, {GUARD, GUARD});
        guest_fill(BUF, 0, SAVED);
        put_word(BUF + SAVED, 1000);
        guest_fill(BUF + SAVED + 4, 0, 1000);
        read_payload(flag_list_msg_read, o, 0x26, SAVED + 4 + 1000);
        // All 1000 flags are consumed, though just three have a place to go: 9 + 4 + 1000 = 1013.
        EXPECT_EQ(pos(), SAVED + 4 + 1000u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(array_at(0) + 8 * i + 4), GUARD & ~1u);
        EXPECT_EQ(rd32(array_at(0) + 8 * 3 + 4), GUARD) << "nothing past the object's own count";
        // A count of 0xFFFFFFFF on a 40-byte stream ends with the stream.
        put_word(BUF + SAVED, 0xFFFFFFFFu);
        // The loop has to be bounded by the bytes left, not by the count; position 40 shows that
        // it stopped at the end.
        read_payload(flag_list_msg_read, o, 0x26, 40);
        EXPECT_EQ(pos(), 40u);
        // An object without its array takes nothing.
        put_word(o + 64, 0);
        put_word(BUF + SAVED, 3);
        read_payload(flag_list_msg_read, o, 0x26, SAVED + 7);
        EXPECT_EQ(pos(), SAVED + 7);
    }
    // Type 0x0d: five pairs for an object with two elements.
    {
        const u32 o = dobj(0, 0x0D, 1000701, 0);
        // Sets +68 to 0, the count at +72 to 2 and the array at +76. Elements are 12 bytes apart,
        // so the 16 marked words cover five of them, as many as the record sends.
        put_words(o + 68, {0, 2, array_at(1)});
        for (u32 i = 0; i < 16; ++i) put_word(array_at(1) + 4 * i, GUARD);
        guest_fill(BUF, 0, SAVED);
        put_words(BUF + SAVED, {99, 5});
        for (u32 i = 0; i < 5; ++i) {
            // A pair is six bytes: a halfword i + 1 and a word 100 + i, so each value tells which
            // pair it came from.
            wr16(BUF + SAVED + 8 + 6 * i, (u16)(i + 1));
            wr32(BUF + SAVED + 10 + 6 * i, 100 + i);
        }
        read_payload(type0d_msg_read, o, 0x0D, SAVED + 8 + 30);
        EXPECT_EQ(pos(), SAVED + 8 + 30u);
        EXPECT_EQ(rd32(o + 68), 99u);
        EXPECT_EQ(rd32(o + 72), 2u) << "the object's count stays";
        // The second pair (2, 101) lands in the second element, the halfword at its +10 and the
        // word at its +4. The third element keeps its marks.
        EXPECT_EQ(rd16(array_at(1) + 12 + 10), 2u);
        EXPECT_EQ(rd32(array_at(1) + 12 + 4), 101u);
        EXPECT_EQ(rd32(array_at(1) + 24 + 4), GUARD);
        EXPECT_EQ(rd32(array_at(1) + 24 + 8), GUARD);
    }
    // Type 0x803a: 150 words for an object of 120; at most 100 are kept.
    {
        const u32 o = dobj(0, 0x803A, 1000702, 0);
        put_word(o + 132, 120);
        put_word(o + 164, array_at(2));
        for (u32 i = 0; i < 128; ++i) put_word(array_at(2) + 4 * i, GUARD);
        // The fixed part before the count, 8 + 12 + 16 + 12 + 2 = 50 bytes.
        const u32 head = PAIR + 12 + 16 + 12 + 2;
        guest_fill(BUF, 0, head);
        put_word(BUF + head, 150);
        // Word n holds n + 1, so the last one kept, at index 99, is 100. Three limits meet here:
        // 150 sent, 120 owned and 100 taken at most; the smallest wins, while the stream moves
        // past all 150.
        for (u32 i = 0; i < 150; ++i) put_word(BUF + head + 4 + 4 * i, i + 1);
        read_payload(type803a_msg_read, o, 0x803A, head + 4 + 600);
        EXPECT_EQ(pos(), head + 4 + 600u);
        EXPECT_EQ(rd32(array_at(2) + 4 * 99), 100u);
        EXPECT_EQ(rd32(array_at(2) + 4 * 100), GUARD);
        // Fewer words sent than the object holds: only those are copied.
        put_word(BUF + head, 2);
        read_payload(type803a_msg_read, o, 0x803A, head + 12);
        EXPECT_EQ(rd32(array_at(2) + 4), 2u);
        EXPECT_EQ(rd32(array_at(2) + 8), 3u) << "the third word is the earlier record's";
    }
    // Id list: 0x40000000 values on a stream that holds three makes three nodes.
    {
        const u32 o = dobj(0, 0x34, 1000703, 0);
        const u32 live = (u32)heap_live_blocks().size();
        // Four bytes times this count is 2 to the 32nd and comes to 0 in 32 bits, so a size worked
        // out that way would look small enough. The list has to end with the stream instead: one
        // count and three values in 16 bytes.
        put_words(BUF, {0x40000000u, 5, 6, 7});
        read_payload(id_list_msg_read, o, 0x34, 16);
        EXPECT_EQ(pos(), 16u);
        EXPECT_EQ(node_count(o + 64), 3u);
        // Three more live blocks than before: a node for each value read and nothing allocated for
        // the rest of the count.
        EXPECT_EQ(heap_live_blocks().size(), live + 3);
        EXPECT_EQ(rd32(rd32(o + 68) + 8), 7u);
        // An empty list on the wire empties the object's list.
        put_word(BUF, 0);
        read_payload(id_list_msg_read, o, 0x34, 4);
        EXPECT_EQ(rd32(o + 64), 0u);
        EXPECT_EQ(rd32(o + 68), 0u);
        // Back at the number from before the first read, so emptying the list gives every node
        // back to the heap.
        EXPECT_EQ(heap_live_blocks().size(), live);
    }
    // Type 0x800b: an object with three members receives three more and a hostile count.
    {
        const u32 o = dobj(0, 0x800B, 1000704, 0);
        // Three of the five places are taken. The count lies right behind the fifth, at +212, so a
        // sixth id would overwrite it.
        put_words(o + 192, {1, 2, 3});
        put_word(o + 212, 3);
        guest_fill(BUF, 0, 64);
        // After the leading part come a word, the count 3, the ids 11 to 13 and two words that end
        // up at +104 and +88.
        put_words(BUF + PAIR, {0x64, 3, 11, 12, 13, 0x104, 0x88});
        read_payload(type800b_msg_read, o, 0x800B, PAIR + 8 + 12 + 8 + 12 + 3);
        EXPECT_EQ(pos(), PAIR + 8 + 12 + 8 + 12 + 3u);
        // The ids name no member here; the reader appends them all the same, up to five.
        EXPECT_EQ(rd32(o + 212), 5u);
        // Three old ids and three new ones make six; 13 finds no place and is dropped, though its
        // bytes are consumed.
        const u32 ids[] = {1, 2, 3, 11, 12};
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rd32(o + 192 + 4 * i), ids[i]) << i;
        EXPECT_EQ(rd32(o + 104), 0x104u);
        EXPECT_EQ(rd32(o + 88), 0x88u);
        EXPECT_EQ(rd8(o + 281), 1u) << "the list asks to re-form";
        put_words(BUF + PAIR, {0x64, 0xFFFFFFFFu, 21, 22});
        // Emptied, so that the two ids left in the stream are the limit this time and not the five
        // places.
        put_word(o + 212, 0);
        read_payload(type800b_msg_read, o, 0x800B, PAIR + 16);
        EXPECT_EQ(pos(), PAIR + 16u);
        EXPECT_EQ(rd32(o + 212), 2u) << "what the stream held, no more";
        EXPECT_EQ(rd32(o + 192), 21u);
        EXPECT_EQ(rd32(o + 196), 22u);
    }
    // Type 0x803e: a count above the list's length consumes every pair.
    {
        const u32 o = dobj(0, 0x803E, 1000705, 0);
        prep_803e(ctx, o);
        g_log.clear();
        guest_fill(BUF, 0, PAIR);
        // Four pairs meet a list of three nodes, the second without an element. Pair 0 goes to the
        // first element, pair 1 is dropped, pair 2 goes to the second element and pair 3 has no
        // node left.
        put_word(BUF + PAIR, 4);
        for (u32 i = 0; i < 4; ++i) {
            // A pair is a flag byte and a float at the next byte, unaligned; the floats are 0.5,
            // 1.5, 2.5 and 3.5.
            wr8(BUF + PAIR + 4 + 5 * i, 1);
            wr32(BUF + PAIR + 5 + 5 * i, f2u(0.5f + (float)i));
        }
        read_payload(type803e_msg_read, o, 0x803E, PAIR + 24);
        EXPECT_EQ(pos(), PAIR + 24u);
        const u32 e = array_at(3);
        EXPECT_EQ(rdf(e + 24), 0.5f);
        EXPECT_EQ(rdf(e + 64 + 24), 2.5f) << "pair 1 met a node without an element";
        // A flag of 1 calls the element's "set" method, once for each element and in list order.
        EXPECT_EQ(g_log, (std::vector<std::string>{"set " + num(e), "set " + num(e + 64)}));
    }
}

// With hooks at +72 (allocate) and +76 (release) the list's nodes come from and go back to the
// object and not the heap. The old node is released first; then two of the three values get a
// node, and the list must be whole when the third gets none.
TEST_F(ObjectMessageClasses, IdListThroughTheObjectsNodeHooks) {
    const u32 o = dobj(0, 0x34, 1000800, 0);
    // A one-node list with value 1, so head and tail are the same node.
    put_words(HOOK_NODES + 64, {0, 0, 1});
    put_words(o + 64, {HOOK_NODES + 64, HOOK_NODES + 64, M_NODE_ALLOCATE, M_NODE_RELEASE});
    put_words(BUF, {3, 41, 42, 43});
    read_payload(id_list_msg_read, o, 0x34, 16);
    EXPECT_EQ(g_log, (std::vector<std::string>{"release " + num(HOOK_NODES + 64)}));
    EXPECT_EQ(rd32(o + 64), HOOK_NODES);
    EXPECT_EQ(rd32(o + 68), HOOK_NODES + 16) << "the hook had no node for the third value";
    // Forward link, back link and value of the two nodes: the list reads 41, 42 and is closed at
    // both ends.
    EXPECT_EQ(rd32(HOOK_NODES), HOOK_NODES + 16);
    EXPECT_EQ(rd32(HOOK_NODES + 16 + 4), HOOK_NODES);
    EXPECT_EQ(rd32(HOOK_NODES + 16 + 8), 42u);
    EXPECT_EQ(rd32(o + 80) & 1u, 1u) << "the header's state bit";
}

// Three objects carry the same key. The read has to pass over an erased entry, take the first live
// match and leave the other one alone.
TEST_F(ObjectMessageClasses, Type800cFindsTheFirstObjectWithTheKey) {
    const u32 table = entry::type800c_objects_by_id;
    // Ids 1 and 2 share bucket 1 of the 16; the one pushed last leads it. A third, in bucket 0,
    // is erased while the table is walked.
    const u32 a = dobj(0, 0x800C, 1000001, table), b = dobj(1, 0x800C, 1000017, table), gone = dobj(2, 0x800C, 1000016, table);
    // The erased object gets the key too; a search that did not skip its entry would stop there,
    // in bucket 0.
    for (u32 o : {a, b, gone}) put_word(o + 164, 0x77u);
    set(table, idtab::walks, 1u);
    // While the walk counter is nonzero, a removed entry stays in place and is still counted. It
    // is taken out when a walk ends.
    id_table_remove(ctx, table, gone, Flavour::game);
    set(table, idtab::walks, 0u);
    const u32 nodes = get(table, idtab::count);
    make_memstream(STREAM, BUF, BIG);
    // The word at the far end of the block of words from +60, so the check also covers the block's
    // length.
    put_word(b + 60 + 4 * 23, 0xBEEFu);
    wr8(b + 169, 1);
    gcall<entry::type800c_msg_write>(ctx, STREAM, b, 1u);
    // Wiped after the write, so the values found later can only have come from the record.
    put_word(b + 60 + 4 * 23, 0);
    wr8(b + 169, 0);
    reader_over_written();
    next_header();
    put_word(HEADER, 5u);  // the header's id plays no part
    call(type800c_msg_read_by_key, 0, {0, STREAM2, HEADER});
    EXPECT_EQ(pos(), written());
    // Bucket 0 holds only the erased node; in bucket 1, the object pushed last comes first.
    EXPECT_EQ(rd32(b + 60 + 4 * 23), 0xBEEFu);
    EXPECT_EQ(rd8(b + 169), 1u);
    EXPECT_EQ(rd32(a + 60 + 4 * 23), 0u);
    EXPECT_EQ(get(table, idtab::walks), 0u);
    // The lookup was itself a walk: it left the counter at 0 and cleared the waiting entry on its
    // way out.
    EXPECT_EQ(get(table, idtab::count), nodes - 1) << "the erased node went when the walk ended";
}

// ---- The singletons ------------------------------------------------------------------------------------

TEST_F(ObjectMessageClasses, SingletonsAreBuiltAndUndone) {
    // 49 words in a row, each a singleton that consists of its table pointer alone.
    const u32 first = entry::msg_class_singletons, last = entry::msg_class_singletons + 4 * 48;
    entry::message_colour_scale.set(0.5f);
    // Neither pair may build anything. These calls have to come before the constructor entry
    // below, which fills the words checked here.
    for (const std::pair<u32, u32>& skip : {std::pair<u32, u32>{1, 0x7FFF}, {2, 0xFFFF}}) {
        call(message_singletons_init, 0, {skip.first, skip.second});
        EXPECT_EQ(rd32(first), 0u);
        EXPECT_EQ(rdf(entry::message_colour_c), 0.0f);
    }
    call(message_singletons_init_ctor, 0);
    // Table k lies 32 * (k + 1) bytes below the base table: 0x120 is 32 * 9, the class of
    // constructor 8, and 0x20 is that of constructor 0. The singletons therefore do not stand in
    // the order of the constructors.
    EXPECT_EQ(rd32(first), entry::session_message_vtable - 0x120);
    EXPECT_EQ(rd32(last), entry::session_message_vtable - 0x20);
    const float a[4] = {40.0f, 54.0f, 89.5f, 127.5f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(rdf(entry::message_colour_a + 4 * i), a[i]);
        EXPECT_EQ(rdf(entry::message_colour_c + 4 * i), 127.5f);
    }
    EXPECT_EQ(rdf(entry::message_colour_b + 4), 23.5f);
    call(message_singletons_init_dtor, 0);
    // Undoing them leaves the words in place but sets each back to the base class's table.
    for (u32 i = 0; i < 49; ++i) EXPECT_EQ(rd32(first + 4 * i), entry::session_message_vtable) << i;
    // Each constructor stores its own class's table.
    for (u32 k = 0; k < 49; ++k) call_at(guest_entry_address(entry::msg_class_ctor) + 16 * k, {array_at(0) + 4 * k});
    for (u32 k = 0; k < 49; ++k) EXPECT_EQ(rd32(array_at(0) + 4 * k), entry::session_message_vtable - 32 * (k + 1)) << k;
    // The destructors leave the base's table; the deleting ones free the object too.
    call_at(guest_entry_address(entry::session_message_base_dtor) + 0x60 + 56 * 47, {array_at(0)});
    EXPECT_EQ(rd32(array_at(0)), entry::session_message_vtable);
    // Four bytes, since such an object holds just its table pointer. It comes from the guest heap
    // because the deleting destructor frees it, and the number of live blocks must drop by one.
    const u32 block = gcall<entry::cxx_operator_new>(ctx, 4u);
    const u32 live = (u32)heap_live_blocks().size();
    call_at(guest_entry_address(entry::msg_class_deleting_dtor) + 0x28 + 56 * 48, {block});
    EXPECT_EQ(heap_live_blocks().size(), live - 1);
}

// Follows a type to its singleton, from there to the table and to slot 2, and compares the write
// found there with the expected one. The class tables have to be filled by hand first, in the
// order of the constructors.
TEST_F(ObjectMessageClasses, EveryTypeReachesItsClassThroughItsSingleton) {
    // The image's class tables, as the fixture stands them in: slot 2 of table k holds the write
    // of the class that constructor k builds.
    const GuestEntry* const by_table[] = {
        &entry::object_msg_write_by_id,
        &entry::id_list_msg_write_by_id,
        &entry::effect_object_msg_write_by_id,
        &entry::slots_object_msg_write_by_id,
        &entry::node_state_msg_write_by_id,
        &entry::flag_list_msg_write_by_id,
        &entry::switch_object_msg_write_by_id,
        &entry::quad_word_object_msg_write_by_id,
        &entry::body_word_msg_write_by_id,
        &entry::header_only_msg_write_by_id,
        &entry::type8032_msg_write_by_id,
        &entry::type22_msg_write_by_id,
        &entry::type8013_msg_write_by_id,
        &entry::team_object_msg_write_by_id,
        &entry::type800e_msg_write_by_id,
        &entry::type800f_msg_write_by_id,
        &entry::type8018_msg_write_by_id,
        &entry::type8015_msg_write_by_id,
        &entry::type803c_msg_write_by_id,
        &entry::soldier_companion_msg_write_by_id,
        &entry::type8006_companion_msg_write_by_id,
        &entry::flyer_companion_msg_write_by_id,
        &entry::vehicle_b_companion_msg_write_by_id,
        &entry::ground_vehicle_companion_msg_write_by_id,
        &entry::walker_companion_msg_write_by_id,
        &entry::type800c_msg_write_by_id,
        &entry::type800b_msg_write_by_id,
        &entry::type803a_msg_write_by_id,
        &entry::type802e_msg_write_by_id,
        &entry::type803e_msg_write_by_id,
        &entry::header_only_msg_write_by_id,
        &entry::type800d_msg_write_by_id,
        &entry::owner_class_msg_write_by_id,
        &entry::type2b_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
        &entry::array_object_msg_write_by_id,
        &entry::weight_list_msg_write_by_id,
        &entry::float_object_msg_write_by_id,
        &entry::type0d_msg_write_by_id,
        &entry::type801f_msg_write_by_id,
        &entry::saved_only_msg_write_by_id,
    };
    // The loop below indexes this list up to 48, and the position of an entry is its constructor
    // number, so an entry left out would shift all those after it.
    static_assert(std::size(by_table) == 49);
    // The + 8 is slot 2. For k = 8, for example, the write of the body word class goes to the base
    // table's address - 0x120 + 8.
    for (u32 k = 0; k < 49; ++k) put_word(entry::session_message_vtable - 32 * (k + 1) + 8, guest_entry_address(*by_table[k]));
    call(message_singletons_init_ctor, 0);
    struct Case {
        u32 type;
        const GuestEntry& write;
    };
    // Several types may lead to one write: 0x800F and 0x8010 share theirs, as do the saved-only
    // types. For those the check proves the write that is reached, not which singleton was used.
    const Case cases[] = {
        {0x07, entry::body_word_msg_write_by_id},     {0x33, entry::header_only_msg_write_by_id},
        {0x8009, entry::header_only_msg_write_by_id}, {0x21, entry::effect_object_msg_write_by_id},
        {0x14, entry::slots_object_msg_write_by_id},  {0x03, entry::node_state_msg_write_by_id},
        {0x8032, entry::type8032_msg_write_by_id},    {0x34, entry::id_list_msg_write_by_id},
        {0x22, entry::type22_msg_write_by_id},        {0x8013, entry::type8013_msg_write_by_id},
        {0x8008, entry::team_object_msg_write_by_id}, {0x800E, entry::type800e_msg_write_by_id},
        {0x800F, entry::type800f_msg_write_by_id},    {0x8010, entry::type800f_msg_write_by_id},
        {0x8018, entry::type8018_msg_write_by_id},    {0x803C, entry::type803c_msg_write_by_id},
        {0x8005, entry::soldier_companion_msg_write_by_id}, {0x8006, entry::type8006_companion_msg_write_by_id},
        {0x8004, entry::flyer_companion_msg_write_by_id},   {0x801D, entry::vehicle_b_companion_msg_write_by_id},
        {0x801E, entry::ground_vehicle_companion_msg_write_by_id}, {0x8014, entry::walker_companion_msg_write_by_id},
        {0x800C, entry::type800c_msg_write_by_id},    {0x800B, entry::type800b_msg_write_by_id},
        {0x803A, entry::type803a_msg_write_by_id},    {0x802E, entry::type802e_msg_write_by_id},
        {0x803E, entry::type803e_msg_write_by_id},    {0x800D, entry::type800d_msg_write_by_id},
        {0x8002, entry::owner_class_msg_write_by_id}, {0x801B, entry::quad_word_object_msg_write_by_id},
        {0x2B, entry::type2b_msg_write_by_id},        {0x28, entry::switch_object_msg_write_by_id},
        {0x0B, entry::array_object_msg_write_by_id},  {0x2A, entry::weight_list_msg_write_by_id},
        {0x01, entry::float_object_msg_write_by_id},  {0x26, entry::flag_list_msg_write_by_id},
        {0x0D, entry::type0d_msg_write_by_id},        {0x801F, entry::type801f_msg_write_by_id},
        {0x20, entry::saved_only_msg_write_by_id},    {0x801C, entry::saved_only_msg_write_by_id},
        {0x8023, entry::saved_only_msg_write_by_id},  {0x18, entry::saved_only_msg_write_by_id},
        {0x1C, entry::saved_only_msg_write_by_id},    {0x1F, entry::saved_only_msg_write_by_id},
        {0x0E, entry::saved_only_msg_write_by_id},    {0x3E, entry::saved_only_msg_write_by_id},
        {0x46, entry::saved_only_msg_write_by_id},    {0x2F, entry::saved_only_msg_write_by_id},
        {0x04, entry::object_msg_write_by_id},        {0x803F, entry::object_msg_write_by_id},
    };
    for (const Case& c : cases) {
        const u32 cls = gcall<entry::msg_class_for_type>(ctx, c.type);
        // Stops on a type without a class, since the next line would otherwise follow a null
        // pointer.
        ASSERT_NE(cls, 0u) << std::hex << c.type;
        // Two reads: the singleton's word gives the table, and the table's +8 gives the write.
        EXPECT_EQ(rd32(rd32(cls) + 8), guest_entry_address(c.write)) << std::hex << c.type;
    }
}

// The payload is the leading part, a float and a playing byte. The float is taken in each case,
// but the object gets its message just when the byte is exactly 1.
TEST_F(ObjectMessageClasses, EffectRecordsSendTheStateMessageOnlyForAPlayingEffect) {
    // One record is enough, as one message at most is sent in this test. It is zeroed so that no
    // old field shows in the message.
    POOL_MESSAGE = net_message_pool_open(1);
    for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(POOL_MESSAGE + off, 0);
    const u32 o = dobj(0, 0x21, 1000900, 0);
    // No effect under the object's key: the sender says not playing.
    put_float(o + 188, 4.5f);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::effect_object_msg_write>(ctx, STREAM, o, 0u);
    EXPECT_EQ(rd8(BUF + PAIR + 4), 0u);
    // 2 is there to show that the byte is compared with 1 and not merely tested for nonzero.
    for (const u8 playing : {u8{0}, u8{2}, u8{1}}) {
        g_log.clear();
        wr8(BUF + PAIR + 4, playing);
        // Cleared before each read, so that 4.5 has to come from the record, where the write above
        // left it.
        put_float(o + 188, 0.0f);
        read_payload(effect_object_msg_read, o, 0x21, PAIR + 5);
        EXPECT_EQ(rdf(o + 188), 4.5f);
        EXPECT_EQ(g_log, playing == 1 ? std::vector<std::string>{"message 3"} : std::vector<std::string>{}) << (u32)playing;
    }
    // Takes the pool away again, so that nothing run after this test finds its one record through
    // the pointer.
    entry::net_msg_pool.set(0);
}

}  // namespace
}  // namespace session_object_message_classes_unit_test
