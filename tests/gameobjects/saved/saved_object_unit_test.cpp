// SavedObject: the message kinds through the image's action table, the enabled bit and the
// object manager's set, the stored forms of every version, the saved size and the destructor's
// record of the destroyed id.
#include <cstdio>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/math/entries.h"
#include "game/math/locked_pool.h"
#include "game/objects/entries.h"
#include "game/session/store/entries.h"
#include "game/session/store/store.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/stub_table.h"

namespace gameobjects_saved_saved_object_unit_test {
namespace {
using namespace saved_test;

// Objects here come from the real constructor, and the slots the code under test may call are
// replaced by logging doubles. A test can therefore see which hook ran and in which state of the
// object it ran.
class SavedObjectTest : public SavedFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first: it empties the shared log and the answers that the
        // doubles and tests rely on.
        SavedFixture::SetUp();
        // The derived class's hooks log their name and the enabled bit they see.
        const std::pair<u32, const char*> hooks[] = {{0x08, "message2"}, {0x74, "enable hook"}, {0x78, "disable hook"},
                                                     {0x7C, "action a"}, {0x80, "action b"},    {0x84, "reset hook"}};
        // The address FN + off serves as both slot value and key into g_doubles, so one lambda
        // without captures can serve six hooks: it finds its name by the address it was called at.
        // These doubles leave the return register alone, so the answers tested below come from the
        // routines that call them.
        for (const auto& [off, name] : hooks) {
            put_word(TVT + off, FN + off);
            g_doubles[FN + off] = {name, false, 0};
            register_double(FN + off, [](CpuContext& c, u32 at) {
                g_log.push_back(g_doubles[at].name + ((get(c.a0(), saved::flags) & saved::ENABLED) != 0 ? " (on)" : " (off)"));
            });
        }
    }
    // Builds an object in a known state. The storage is zeroed first so nothing from an earlier
    // case in the same place shows through.
    u32 make(u32 at, u32 id, bool on) {
        guest_fill(at, 0, 0x80);
        // The constructor writes the class's own table address into the object, so the derived
        // table can only be put in after it; the other order would lose the doubles.
        gcall<entry::saved_object_ctor>(ctx, at, id);
        set(at, oroot::vtable, TVT);  // as a derived constructor does
        // Construction leaves the object enabled. Switching it off through the routine rather than
        // by writing the flag word keeps the bit and the object manager's set in agreement, and it
        // runs no hook.
        if (!on) gcall<entry::saved_object_clear_bit3>(ctx, at);
        return at;
    }
    // Reads only the bit in the flag word. Membership in the manager's set is separate state,
    // which is why tests often check in_enabled_set beside this.
    static bool on(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
    // The image's table of the message actions: labels inside its handler, none a routine of ours.
    void actions_put() { image_case_table_put(entry::saved_object_message_actions, 11); }
};

// Enabled is bit 3 (0x8) of a word that also holds other flags, so both switches must change that
// bit and leave the rest.
TEST_F(SavedObjectTest, ConstructionEnablesAndKeepsTheOtherFlagBits) {
    make(OBJ, 150000, true);
    EXPECT_TRUE(on(OBJ));
    EXPECT_TRUE(in_enabled_set(OBJ));
    set(OBJ, saved::flags, get(OBJ, saved::flags) | 0xABCD0005u);
    // The word goes in as 0xABCD000D, the constructor's 0x8 plus the added bits, and must come out
    // as 0xABCD0005.
    gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, saved::flags), 0xABCD0005u);
    EXPECT_FALSE(in_enabled_set(OBJ));
    gcall<entry::saved_object_set_bit3>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, saved::flags), 0xABCD000Du);
    EXPECT_TRUE(in_enabled_set(OBJ));
    EXPECT_TRUE(log_take().empty());  // neither runs a hook
    // Unlike the two plain switches, this one calls slot 0x08 and then disables. The logged "(on)"
    // proves the order: the hook still sees the object enabled.
    gcall<entry::saved_object_apply_and_disable>(ctx, OBJ);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"message2 (on)"}));
    EXPECT_FALSE(on(OBJ));
    EXPECT_FALSE(in_enabled_set(OBJ));
}

// The table has eleven words, for kinds 0 to 10. A kind inside it must stop with a message naming
// the case and the word found there, while a larger kind is answered with 0.
TEST_F(SavedObjectTest, EveryKindOfTheTableStopsWhereItHasNoRoutineOfOursAndTheOthersAreNotTaken) {
    actions_put();
    make(OBJ, 150000, true);
    for (u32 kind = 0; kind <= 10; ++kind) {
        // Eight hex digits and the terminating zero. The expected word is the address of its own
        // table entry, so kind 3 gives the table's address plus 12.
        char word[9];
        std::snprintf(word, sizeof word, "%08X", entry::saved_object_message_actions + 4 * kind);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::saved_object_handle_message>(ctx, OBJ, message(kind)); }),
                  "saved_object_message_actions: case " + std::to_string(kind) +
                      " of saved_object_handle_message has no routine of ours (the word holds " + word +
                      ", a label inside the image's own handler)")
            << kind;
    }
    // After eleven stops no hook has run and the object is unchanged, so the stop comes before any
    // effect.
    EXPECT_TRUE(log_take().empty());
    EXPECT_TRUE(on(OBJ));
    // Past the table (and no message): not taken, the table not read.
    EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, message(11)), 0u);
    // 0xFFFF is the largest kind the 16-bit value can carry. Taken as signed it would be -1 and
    // pass a check against the upper bound alone.
    EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, message(0xFFFF)), 0u);
    gcall<entry::saved_object_dtor>(ctx, OBJ);
}

// The actions are called directly by address, since going through the handler with these table
// words would stop. The log gives both the hook and the state it saw, which fixes whether the hook
// runs before or after the bit changes.
TEST_F(SavedObjectTest, EachActionRunsAsItsOwnRoutine) {
    struct Case {
        const GuestEntry* action;
        bool start_on;
        u32 answer;
        std::vector<std::string> log;
        bool end_on;
    };
    // Enable and disable run their hook only on a real change and before it. Actions a and b need
    // an enabled object, yet still answer 1 when it is off. Only the last routine answers 0.
    const Case cases[] = {
        {&entry::saved_object_msg_taken, true, 1, {}, true},                        // the common exit: taken, nothing done
        {&entry::saved_object_msg_enable, false, 1, {"enable hook (off)"}, true},   // the hook sees the old state
        {&entry::saved_object_msg_enable, true, 1, {}, true},                       // already enabled: no hook, still taken
        {&entry::saved_object_msg_disable, true, 1, {"disable hook (on)"}, false},
        {&entry::saved_object_msg_disable, false, 1, {}, false},
        {&entry::saved_object_msg_action_a, true, 1, {"action a (on)"}, true},
        {&entry::saved_object_msg_action_a, false, 1, {}, false},
        {&entry::saved_object_msg_action_b, true, 1, {"action b (on)"}, true},
        {&entry::saved_object_msg_action_b, false, 1, {}, false},
        {&entry::saved_object_msg_reset, false, 1, {"reset hook (off)"}, false},    // a reset runs its hook whatever the state
        {&entry::saved_object_msg_reset, true, 1, {"reset hook (on)"}, false},
        {&entry::saved_object_msg_not_taken, true, 0, {}, true},
    };
    for (const Case& c : cases) {
        make(OBJ, 150000, c.start_on);
        log_take();
        const u32 at = guest_entry_address(*c.action);
        // The message is of kind 0 in every case: the address called selects the action, not the
        // kind.
        EXPECT_EQ(gcall_addr(ctx, at, OBJ, message(0)), c.answer) << at;
        EXPECT_EQ(log_take(), c.log) << at;
        EXPECT_EQ(on(OBJ), c.end_on) << at;
        // The set must follow the bit; a routine that changed only the flag word would pass the
        // previous check and fail here.
        EXPECT_EQ(in_enabled_set(OBJ), c.end_on) << at;
        gcall<entry::saved_object_dtor>(ctx, OBJ);
    }
}

// The being-removed check has to come before the others. Without it a null message would answer 0
// and kind 1 would stop at the table, but here both answer 1.
TEST_F(SavedObjectTest, AnObjectBeingRemovedTakesEveryMessageAndChangesNothing) {
    actions_put();
    make(OBJ, 150000, false);
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, 0u), 1u);
    EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, message(1)), 1u);
    EXPECT_FALSE(on(OBJ));
    EXPECT_TRUE(log_take().empty());
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) & ~oroot::REMOVING);
    // With the removing bit cleared, the same null message is not taken, so the earlier answer of
    // 1 came from that bit alone.
    EXPECT_EQ(gcall<entry::saved_object_handle_message>(ctx, OBJ, 0u), 0u);
}

TEST_F(SavedObjectTest, StreamLoadOfEachVersion) {
    // Versions below 3 carry no base record; the load reads the flag whatever the version.
    struct Case {
        std::vector<u32> words;
        bool enabled;
    };
    // Any nonzero flag word enables, not just 1: 5 and 0xFFFFFFFF do too. Version 0xFFFFFFFF must
    // count as below 3, so the comparison is signed; as an unsigned number it would call for a
    // base record.
    const Case cases[] = {{{2, 5}, true}, {{2, 0}, false}, {{1, 1}, true}, {{1, 0}, false}, {{0, 0xFFFFFFFFu}, true}, {{0xFFFFFFFFu, 0}, false}};
    for (const Case& c : cases) {
        // The object starts in the opposite state, so a load that did nothing would fail.
        make(OBJ, 150000, !c.enabled);
        u32 at = path_test::BUF;
        for (const u32 w : c.words) wr32(at, w), at += 4;
        stream_over(at - path_test::BUF);
        gcall<entry::saved_object_load>(ctx, OBJ, path_test::STREAM);
        // Two words, version and flag, make 8 bytes. A version 1 stream also carries the flag,
        // unlike a version 1 raw record, which ends after 4.
        EXPECT_EQ(stream_position(), 8u) << c.words[0];
        EXPECT_EQ(on(OBJ), c.enabled) << c.words[0];
        EXPECT_EQ(in_enabled_set(OBJ), c.enabled) << c.words[0];
        gcall<entry::saved_object_dtor>(ctx, OBJ);
    }
}

TEST_F(SavedObjectTest, RecordsOfEachVersion) {
    // The record constructor reads no flag from a version-1 record: the object stays enabled.
    struct Case {
        std::vector<u32> words;
        u32 consumed;
        bool enabled;
    };
    // Of these versions only 1 lacks the flag word: {1, 0} uses 4 bytes and its 0 is left unread,
    // whereas {0, 0} uses 8 and disables the object.
    const Case cases[] = {{{1, 0}, 4, true}, {{2, 0}, 8, false}, {{2, 7}, 8, true}, {{0, 0}, 8, false}};
    for (const Case& c : cases) {
        // Fills the buffer with 0xAB and rewinds the cursor, so reading past the case's words
        // would meet nonzero data rather than a harmless 0.
        raw_words({});
        u32 at = RAW;
        for (const u32 w : c.words) wr32(at, w), at += 4;
        guest_fill(OBJ, 0, 0x80);
        gcall<entry::saved_object_ctor_record>(ctx, OBJ, 150000u, CURSOR);
        EXPECT_EQ(consumed(), c.consumed) << c.words[0];
        EXPECT_EQ(on(OBJ), c.enabled) << c.words[0];
        EXPECT_EQ(in_enabled_set(OBJ), c.enabled) << c.words[0];
        // the raw reader on a live object does the same
        set(OBJ, saved::flags, get(OBJ, saved::flags) ^ saved::ENABLED);
        // The bit was just flipped directly in the flag word, so the reader has to restore it. For
        // {1, 0} it goes from off back to on, which shows that a version 1 record enables the
        // object without reading a flag.
        put_word(CURSOR, RAW);
        gcall<entry::saved_object_read_raw>(ctx, OBJ, CURSOR);
        EXPECT_EQ(consumed(), c.consumed) << c.words[0];
        EXPECT_EQ(on(OBJ), c.enabled) << c.words[0];
        gcall<entry::saved_object_dtor>(ctx, OBJ);
    }
}

// The layout is a version word, the base record, then the enabled flag as the last word. Two links
// and a reference name give the base record content that can be compared after reading.
TEST_F(SavedObjectTest, RawFormIsTheSavedSizeAndReadsBack) {
    make(OBJ, 150000, false);
    const u32 links = S + 0x3800;
    put_words(links, {0x00070003u, 0x00090004u});
    set(OBJ, gobj::link_count, 2);
    set(OBJ, gobj::links, links);
    set(OBJ, oroot::ref_name, 0x1234u);
    const u32 size = gcall<entry::saved_object_saved_size>(ctx, OBJ);
    // The 8 bytes beyond the base size are the version word in front and the flag word at the end.
    EXPECT_EQ(size, gcall<entry::object_base_saved_size>(ctx, OBJ) + 8);
    raw_words({});
    gcall<entry::saved_object_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), size);
    EXPECT_EQ(rd32(RAW), 3u);
    EXPECT_EQ(rd32(RAW + size - 4), 0u);
    set(OBJ, gobj::links, 0u);  // the links are the reader's now
    set(OBJ, gobj::link_count, 0);
    // Read back through the record constructor: base record into the new object, flag off.
    put_word(CURSOR, RAW);
    guest_fill(OBJ2, 0, 0x80);
    gcall<entry::saved_object_ctor_record>(ctx, OBJ2, 150001u, CURSOR);
    EXPECT_EQ(consumed(), size);
    EXPECT_FALSE(on(OBJ2));
    EXPECT_EQ(get(OBJ2, oroot::ref_name), 0x1234u);
    // This must stop the test on failure, because the next check reads through the link pointer at
    // its second word.
    ASSERT_EQ(get(OBJ2, gobj::link_count), 2);
    EXPECT_EQ(rd32(get(OBJ2, gobj::links) + 4), 0x00090004u);
    // The same bytes through a stream.
    stream_over(0x200);
    gcall<entry::saved_object_save>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), size);
    // The stream is written from the object that was read back, the raw bytes from the first one.
    // Equality covers both the round trip and the agreement of the two writers.
    EXPECT_EQ(stream_test::bytes_at(path_test::BUF, size), stream_test::bytes_at(RAW, size));
}

// Here the object keeps the table its constructor installs, so calls by slot offset check that the
// table's positions match the operations.
TEST_F(SavedObjectTest, ItsOwnTableReachesItsOperations) {
    // The image's words of the class's table, bound by the start-up.
    image_table_put(entry::saved_object_vtable,
                    {guest_entry_address(entry::saved_object_dtor_complete), guest_entry_address(entry::saved_object_dtor_delete), 0,
                     guest_entry_address(entry::saved_object_handle_message)});
    // Slots 0x50 and 0x54 are the saved size and the raw writer, the pair that must agree on the
    // byte count.
    image_table_put(entry::saved_object_vtable + 0x50,
                    {guest_entry_address(entry::saved_object_saved_size), guest_entry_address(entry::saved_object_write_raw)});
    actions_put();
    const auto before = heap_live_blocks();
    // The object must come from the heap, because slot 0x04 at the end is the deleting destructor
    // and gives the storage back; the block count then has to equal the one taken before.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, 0x40u);
    guest_fill(obj, 0, 0x40);
    gcall<entry::saved_object_ctor>(ctx, obj, 150000u);
    EXPECT_EQ(get(obj, oroot::vtable), entry::saved_object_vtable);
    EXPECT_EQ(gcall_virtual(ctx, obj, 0x50_vb), gcall<entry::object_base_saved_size>(ctx, obj) + 8);
    raw_words({});
    gcall_virtual(ctx, obj, 0x54_vb, CURSOR);
    EXPECT_EQ(consumed(), gcall<entry::saved_object_saved_size>(ctx, obj));
    // rfind with position 0 answers 0 only if the text begins with the given prefix, so the table
    // word at the end of the message is not compared.
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, obj, 0x0C_vb, message(1)); }).rfind("saved_object_message_actions: case 1 of saved_object_handle_message has no routine of ours", 0),
              0u);
    EXPECT_EQ(gcall_virtual(ctx, obj, 0x0C_vb, message(11)), 0u);
    EXPECT_TRUE(on(obj));
    gcall_virtual(ctx, obj, 0x04_vb);
    EXPECT_EQ(heap_live_blocks(), before);
}

// The destroyed id is recorded when a store is set as manager and the clearing flag is 0. The
// other effects of destruction must happen in all three cases.
TEST_F(SavedObjectTest, DestructionRecordsTheIdOnlyWithAManagerThatIsNotClearing) {
    // The store's pools take their semaphores from the kernel; the one guest thread has id 1.
    install_more_stubs("SavedObjectTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema", "sceKernelSignalSema",
                                           "sceKernelGetThreadId"});
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_resolve_stubs();
    // The image's MemWriteStream table and the store's stream magic; the game flow's pool, which
    // serves the store's tree nodes.
    stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                     {4, entry::memwriter_read}, {5, entry::memwriter_read_skip},
                                                     {7, entry::memwriter_size}, {8, entry::memwriter_rewind},
                                                     {9, entry::memwriter_reset}, {11, entry::memwriter_write_zero16},
                                                     {12, entry::memwriter_reserve}});
    put_bytes(entry::memwriter_header, "SeSs0001", 8);
    put_bytes(entry::store_magic_text, "sEsS0001", 8);
    constexpr u32 FLOW_POOL_BYTES = 0x40000;
    const u32 area = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, locked_pool::size);
    // The pool is set up over its own area and published in the flow globals before the store is
    // built, since the store's tree nodes come from it.
    gcall<entry::locked_pool_init>(ctx, pool, area, FLOW_POOL_BYTES);
    entry::flow_pool.set(pool);
    entry::flow_pool_buffer.set(area);
    const u32 store = gcall<entry::cxx_operator_new>(ctx, sstore::size);
    gcall<entry::session_msg_manager_ctor>(ctx, store);
    struct Case {
        u32 manager;
        u8 clearing;
        u32 id;
        u32 recorded;
    };
    // The ids differ because the cases share one store: a record left under one id cannot answer
    // the lookup for another.
    const Case cases[] = {{0, 0, 150000, 0}, {store, 1, 150001, 0}, {store, 0, 150002, 1}};
    for (const Case& c : cases) {
        entry::session_msg_manager.set(c.manager);
        entry::objmgr_clearing.set(c.clearing);
        make(OBJ, c.id, true);
        gcall<entry::saved_object_dtor_complete>(ctx, OBJ);
        EXPECT_FALSE(in_enabled_set(OBJ));
        EXPECT_EQ(get(OBJ, oroot::vtable), entry::object_root_vtable);  // the object model's destructors ran
        // The lookup is given the store directly, so it also works in the first case, where the
        // manager global is 0, and shows that nothing was written there.
        EXPECT_EQ(gcall<entry::id_map_find>(ctx, store, c.id), c.recorded) << c.id;
    }
    // The globals are reset before the store is destroyed, so the manager global does not keep
    // pointing at it.
    entry::session_msg_manager.set(0);
    entry::objmgr_clearing.set(0);
    gcall<entry::session_msg_manager_dtor>(ctx, store);
}

}  // namespace
}  // namespace gameobjects_saved_saved_object_unit_test
