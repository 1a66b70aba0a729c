// Cutscene records: every event kind and the cutscene itself packed, written and read back, the
// common fields at each stored version, actor lookup, the string pools (with hostile counts and
// indexes), and the "CTEV" chunk. The file layer is a double over a byte vector that stands for
// the chunk being handled.
#include "tests/resources/cutscene_fixture.h"
#include "game/math/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/image_table.h"

namespace resources_cutscene_records_unit_test {

namespace {

// ---- Every event kind: size, pack, write and read agree ---------------------------------------
struct Kind {
    // Label for SCOPED_TRACE, so that a failure inside the shared loop says which kind was being
    // checked.
    const char* what;
    GuestFn size, pack, write, read;
    // Counted separately from `words`, because a kind may store fewer bytes than its object holds:
    // the two-point kind has 32 words (128 bytes) in the object and 112 bytes in its stored form.
    u32 own;  // stored bytes of the kind's own fields
    // Copied word by word to EV + 72 before the size call. Any word the stored form does not carry
    // must be 0 here, since the read-back compares all of them against an event that fresh_event
    // has zeroed.
    std::vector<u32> words;  // own fields in object order, from offset 72
};

TEST_F(CutsceneRecords, EveryKindRoundTrips) {
    const float f1 = 1.5f, f2 = -2.25f, f3 = 1e-3f, f4 = 7.0f, f5 = 8.5f, f6 = -0.5f, f7 = 3.0f;
    std::vector<u32> two_point;
    // Words 11, 13, 30 and 31 stay 0: these four make up the 16 bytes by which the object exceeds
    // its 112 stored bytes. The others get distinct floats, from -3.0 at word 0 in steps of 0.25,
    // so a swapped pair of fields would show.
    for (u32 i = 0; i < 32; ++i) two_point.push_back(i == 11 || i == 13 || i >= 30 ? 0u : f2u(0.25f * (float)i - 3.0f));
    // The formula gives 0.25 * 12 - 3 = 0 for this index, which a reader that skipped the word
    // would also leave, so a non-zero pattern replaces it.
    two_point[12] = 0xDEADBEEFu;  // the word
    const Kind kinds[] = {
        {"pooled name", pooled_name_event_size, pooled_name_event_pack, pooled_name_event_write, pooled_name_event_read_file, 20,
         {7, 0x11223344u, f2u(f1), f2u(f2), f2u(f3)}},
        {"pooled name ext", pooled_name_event_ext_size, pooled_name_event_ext_pack, pooled_name_event_ext_write,
         pooled_name_event_ext_read_file, 28, {7, 0x11223344u, f2u(f1), f2u(f2), f2u(f3), f2u(f4), f2u(f5)}},
        {"word float word", word_float_word_event_size, word_float_word_event_pack, word_float_word_event_write,
         word_float_word_event_read_file, 12, {0xA1u, f2u(f6), 0xB2u}},
        {"float", float_event_size, float_event_pack, float_event_write, float_event_read_file, 4, {f2u(f7)}},
        {"two floats", two_float_event_size, two_float_event_pack, two_float_event_write, two_float_event_read_file, 8, {f2u(f1), f2u(f2)}},
        {"short", short_event_size, short_event_pack, short_event_write, short_event_read_file, 4, {0x1234u}},
        {"float word", float_word_event_size, float_word_event_pack, float_word_event_write, float_word_event_read_file, 8,
         {f2u(f3), 0xFFFFFFFEu}},
        {"word", word_event_size, word_event_pack, word_event_write, word_event_read_file, 4, {0xCAFEu}},
        {"two points", two_point_event_size, two_point_event_pack, two_point_event_write, two_point_event_read_file, 112, two_point},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        // The actor name varies the length of what comes before the kind's own fields: null is
        // stored as a 4-byte marker, "cam" fits 4 bytes with its NUL, and "Walker" needs 8.
        for (const char* actor : {(const char*)nullptr, "", "cam", "Walker"}) {
            fresh_event(EV);
            name(EV + cut_event::actor_name, actor);
            name(EV + cut_event::trigger_name, "trig");
            // Two adjacent words are set here, param and then the trigger mask, which is why the
            // comparison after the read takes 8 bytes from the same offset.
            put_words(EV + cut_event::param.offset, {0x10u, 0x20u});
            set(EV, cut_event::condition_bit, 3u);
            set(EV, cut_event::flags, 0x40u);
            for (size_t i = 0; i < k.words.size(); ++i) wr32(EV + cut_event::size + 4 * (u32)i, k.words[i]);
            const u32 size = call(k.size, 0, {EV});
            const u32 packed = pack(k.pack, EV), written = write(k.write, EV);
            // The size function counts the 24-byte chunk header, while pack and write produce only
            // the payload after it. This is an ASSERT because `written` is used below as the
            // length of the file to read back.
            ASSERT_EQ(packed, size - cut_event::chunk_header);
            ASSERT_EQ(written, packed);
            EXPECT_EQ(bytes(PACKED, packed), bytes(WRITTEN, written));
            // The 8 is "trig" with its NUL padded to whole words, and the 44 is the 24-byte header
            // plus five common words. For the float kind with "Walker" that gives 8 + 8 + 44 + 4 =
            // 64, so 40 bytes of payload.
            EXPECT_EQ(size, heap_string_padded(EV + cut_event::actor_name) + 8 + 44 + k.own);

            // The target starts with both names "default" and construction values in its fields,
            // so a match with EV below can only come from what the reader stored.
            fresh_event(EV2);
            serve(bytes(WRITTEN, written));
            header(11);
            call(k.read, 0, {EV2, HEADER, handle_});
            // The reader has to stop exactly at the end of the record: a field skipped or read
            // twice moves the position even when the values happen to agree.
            EXPECT_EQ(file_pos(), written);
            EXPECT_EQ(name_of(EV2 + cut_event::actor_name), name_of(EV + cut_event::actor_name));
            EXPECT_EQ(name_of(EV2 + cut_event::trigger_name), "trig");
            EXPECT_EQ(bytes(EV2 + cut_event::param.offset, 8), bytes(EV + cut_event::param.offset, 8));
            EXPECT_EQ(bytes(EV2 + cut_event::condition_bit.offset, 8), bytes(EV + cut_event::condition_bit.offset, 8));
            // The comparison is on raw bytes, so floats must come back bit for bit and patterns
            // such as 0xDEADBEEF are not treated as numbers.
            EXPECT_EQ(bytes(EV2 + cut_event::size, 4 * (u32)k.words.size()), bytes(EV + cut_event::size, 4 * (u32)k.words.size()));
        }
    }
}

TEST_F(CutsceneRecords, CommonFieldsPackToTheStoredForm) {
    fresh_event(EV);
    name(EV + cut_event::actor_name, nullptr);
    name(EV + cut_event::trigger_name, nullptr);
    put_words(EV + cut_event::param.offset, {0x01020304u, 0x05u});
    set(EV, cut_event::condition_bit, 6u);
    set(EV, cut_event::flags, 7u);
    // 24 bytes of chunk header and 28 of payload: two null names at 4 bytes each and five words.
    EXPECT_EQ(call(cutscene_event_size, 0, {EV}), 52u);
    // The cursor is itself a word in guest memory holding the output address; pack advances it,
    // which is how the number of bytes packed is found.
    wr32(CURSOR, PACKED + 1);  // no alignment needed
    call(cutscene_event_pack, 0, {EV, CURSOR});
    EXPECT_EQ(rd32(CURSOR), PACKED + 29);
    // The stored order is actor name, param, trigger name, trigger mask, flags, condition bit and
    // a last word of 0. A null name is the word 0x00FFFF00, that is the bytes 00 FF FF 00, which
    // differs from the four zero bytes of an empty text. Flags come before the condition bit,
    // although they are set the other way round above.
    EXPECT_EQ(bytes(PACKED + 1, 28), Bytes().w(0x00FFFF00u).w(0x01020304u).w(0x00FFFF00u).w(5).w(7).w(6).w(0).b);
    // Three characters fit one word with their NUL; four take two words.
    for (auto [s, expect] : {std::pair<const char*, std::vector<u8>>{"abc", {'a', 'b', 'c', 0}}, {"abcd", {'a', 'b', 'c', 'd', 0, 0, 0, 0}}}) {
        name(EV + cut_event::actor_name, s);
        wr32(CURSOR, PACKED);
        call(cutscene_event_pack, 0, {EV, CURSOR});
        // The actor name is the first thing packed, so comparing only expect.size() bytes from
        // PACKED looks at the name and its padding and leaves the following fields out.
        EXPECT_EQ(bytes(PACKED, (u32)expect.size()), expect) << s;
    }
}

// Stored forms of older versions carry fewer fields; the rest keep their construction values.
TEST_F(CutsceneRecords, CommonFieldsByVersion) {
    struct Case {
        u32 version;
        // The complete common part as that version stores it, from the actor name on; its length
        // is also the expected file position.
        Bytes stored;
        // Expected values after the read. Where a version lacks the field, this is the value
        // fresh_event gave it, such as 0xFFFFFFFF for param and 1 for the mask.
        u32 param, mask, flags, bit;
        const char* trigger;
    };
    // Each row adds what its version brings: param by 7, the trigger name and mask at 8, flags at
    // 10, the condition bit at 11. The two extra words at version 9 are read past without reaching
    // a field. At version 11 the word 12 is followed by 12 bytes, which are likewise passed over.
    const Case cases[] = {
        {3, Bytes().s("a"), 0xFFFFFFFFu, 1, 0, 0, "default"},
        {7, Bytes().s("a").w(9), 9, 1, 0, 0, "default"},
        {8, Bytes().s("a").w(9).s("b").w(5), 9, 5, 0, 0, "b"},
        {9, Bytes().s("a").w(9).s("b").w(5).w(4).w(0xEEEEEEEEu), 9, 5, 0, 0, "b"},
        {10, Bytes().s("a").w(9).s("b").w(5).w(2).w(0), 9, 5, 2, 0, "b"},
        {11, Bytes().s("a").w(9).s("b").w(5).w(2).w(3).w(12).w(1).w(1).w(1), 9, 5, 2, 3, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        fresh_event(EV);
        std::vector<u8> file = c.stored.b;
        Bytes tail;
        // With a word after the record, a reader that takes one field too many advances into it
        // and fails the position check, instead of merely meeting the end of the file.
        tail.w(0x5A5A5A5Au);  // what a kind reads next
        file.insert(file.end(), tail.b.begin(), tail.b.end());
        serve(file);
        header(c.version);
        call(cutscene_event_read_file, 0, {EV, HEADER, handle_});
        EXPECT_EQ(file_pos(), (u32)c.stored.b.size());
        EXPECT_EQ(name_of(EV + cut_event::actor_name), "a");
        EXPECT_EQ(get(EV, cut_event::param), c.param);
        EXPECT_EQ(get(EV, cut_event::trigger_mask), c.mask);
        EXPECT_EQ(get(EV, cut_event::flags), c.flags);
        EXPECT_EQ(get(EV, cut_event::condition_bit), c.bit);
        EXPECT_EQ(name_of(EV + cut_event::trigger_name), c.trigger);
    }
}

TEST_F(CutsceneRecords, NamesResolveToActorsOfTheCurrentCutscene) {
    const u32 actors = 0x09103000u, a1 = 0x09103100u, a2 = 0x09103200u;
    guest_fill(CS, 0, cutscene::size);
    set(CS, cutscene::actor_capacity, 3u);
    set(CS, cutscene::actors, actors);
    // The first of the three places is empty, so the lookup has to step over a null actor rather
    // than stop there or read a name through it.
    put_words(actors, {0, a1, a2});
    guest_fill(a1, 0, 32);
    guest_fill(a2, 0, 32);
    name(a1 + cut_actor::name, "HERO");
    name(a2 + cut_actor::name, "Villain");
    struct Case {
        const char* cutscene_set;
        std::string actor, trigger;
        u32 want_actor, want_trigger;
    };
    // A recognisable value put in both actor fields before the read, to tell "left alone" apart
    // from "set to null".
    const u32 KEEP = 0x0BADu;
    // Names match without regard to case, so "hero" finds "HERO". An empty actor name leaves the
    // field as it was, while a name that no actor bears ("nobody") sets it to 0. With no current
    // cutscene both lookups give 0.
    for (const auto& c : {Case{"yes", "hero", "VILLAIN", a1, a2}, Case{"yes", "", "nobody", KEEP, 0}, Case{nullptr, "hero", "hero", 0, 0}}) {
        entry::current_cutscene.set(c.cutscene_set ? CS : 0u);
        fresh_event(EV);
        set(EV, cut_event::actor, KEEP);
        set(EV, cut_event::trigger_actor, KEEP);
        // The version 11 layout: actor name, param 0, trigger name, mask 1, then flags, condition
        // bit and trailing word, all 0.
        serve(Bytes().s(c.actor).w(0).s(c.trigger).w(1).w(0).w(0).w(0).b);
        header(11);
        call(cutscene_event_read_file, 0, {EV, HEADER, handle_});
        EXPECT_EQ(get(EV, cut_event::actor), c.want_actor) << c.actor;
        EXPECT_EQ(get(EV, cut_event::trigger_actor), c.want_trigger) << c.trigger;
    }
}

TEST_F(CutsceneRecords, KindsWithTheirOwnRules) {
    // The short value keeps the low half of its word.
    fresh_event(EV);
    // The last word is the kind's own field. Its high half is filled with ones so that the checks
    // below can tell whether any of it is kept or written back.
    serve(Bytes().s("a").w(0).s("b").w(1).w(0).w(0).w(0).w(0xFFFF1234u).b);
    header(11);
    call(short_event_read_file, 0, {EV, HEADER, handle_});
    EXPECT_EQ(rd16(EV + cut_event::size), 0x1234u);
    // The names are now "a" and "b", 4 bytes each when padded, so the common part is 28 bytes and
    // the kind's own field starts right after it.
    const u32 common = call(cutscene_event_size, 0, {EV}) - cut_event::chunk_header;
    EXPECT_EQ(write(short_event_write, EV), common + 4);
    // The field still takes a whole stored word: the value in the low half, low byte first, and
    // zeros above it, not the 0xFFFF that was read.
    EXPECT_EQ(bytes(WRITTEN + common, 4), (std::vector<u8>{0x34, 0x12, 0, 0}));

    // The float-word kind reads its word only from version 6.
    for (u32 v : {5u, 6u}) {
        fresh_event(EV);
        // Preset so that a version 5 read, which must not touch the word, can be told from one
        // that stored a zero.
        wr32(EV + cut_event::size + 4, 0xFFFFFFFFu);
        // Versions 5 and 6 have no trigger name or mask, so the kind's own fields follow param
        // directly. The word 0x77 is in the file for both versions, and only the version in the
        // header decides whether it is used.
        serve(Bytes().s("a").w(0).f(2.0f).w(0x77u).b);
        header(v);
        call(float_word_event_read_file, 0, {EV, HEADER, handle_});
        EXPECT_EQ(rdf(EV + cut_event::size), 2.0f);
        EXPECT_EQ(rd32(EV + cut_event::size + 4), v >= 6 ? 0x77u : 0xFFFFFFFFu);
    }

    // Pairs with a second value of 0 are left out of every stored form; the reader keeps all.
    fresh_event(EV);
    const u32 pairs = 0x09104000u;
    // Two pairs, (5, 0) and (6, 7); the first is the one the stored form leaves out.
    put_words(pairs, {5, 0, 6, 7});
    // The object holds a pair count and then the address of the pair array, not the pairs
    // themselves.
    put_words(EV + cut_event::size, {2, pairs});
    const u32 base = call(cutscene_event_size, 0, {EV});
    // One word for the count and 8 bytes for the single pair that is stored. The size function has
    // to skip the same pairs as write and pack, or the chunk size would not match the payload.
    EXPECT_EQ(call(pair_list_event_size, 0, {EV}), base + 4 + 8);
    const u32 n = write(pair_list_event_write, EV);
    EXPECT_EQ(pack(pair_list_event_pack, EV), n);
    EXPECT_EQ(bytes(PACKED, n), bytes(WRITTEN, n));
    const std::vector<u8> stored = bytes(WRITTEN, n);
    // The stored count is 1, the number of pairs written, and not the object's 2; a reader relies
    // on it to know how many pairs follow.
    EXPECT_EQ(std::vector<u8>(stored.end() - 12, stored.end()), Bytes().w(1).w(6).w(7).b);
    fresh_event(EV2);
    serve(Bytes().s("a").w(0).s("b").w(1).w(0).w(0).w(0).w(2).w(5).w(0).w(6).w(7).b);
    header(11);
    call(pair_list_event_read_file, 0, {EV2, HEADER, handle_});
    ASSERT_EQ(rd32(EV2 + cut_event::size), 2u);
    EXPECT_EQ(bytes(rd32(EV2 + cut_event::size + 4), 16), Bytes().w(5).w(0).w(6).w(7).b);
    // No pairs: the array stays null. A count the chunk cannot hold reads as no pairs.
    for (u32 count : {0u, 0x20000000u}) {
        fresh_event(EV2);
        // A non-null junk address is in place beforehand, so the reader has to clear the pointer
        // itself when there are no pairs.
        wr32(EV2 + cut_event::size + 4, 0x1234u);
        // At 8 bytes a pair, 0x20000000 pairs come to 2^32 bytes, which wraps to 0 in 32 bits. The
        // count therefore has to be checked before it is multiplied, as a wrapped product would
        // look like a small array.
        serve(Bytes().s("a").w(0).s("b").w(1).w(0).w(0).w(0).w(count).w(1).w(2).b);
        call(pair_list_event_read_file, 0, {EV2, HEADER, handle_});
        EXPECT_EQ(rd32(EV2 + cut_event::size), 0u);
        EXPECT_EQ(rd32(EV2 + cut_event::size + 4), 0u);
    }

    // The two-point kind packs its points relative to the shared vector, which is ours, the
    // origin (the start-up's): pack and write then give the same bytes, and nothing stops.
    fresh_event(EV);
    for (u32 i = 0; i < 6; ++i) wrf(EV + cut_event::size + 4 * i, 10.0f + (float)i);
    const u32 w = write(two_point_event_write, EV);
    pack(two_point_event_pack, EV);
    // The kind's own 112 bytes end the record, so counting back from the end finds them whatever
    // length the names have.
    const u32 at = w - 112;
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(rdf(WRITTEN + at + 4 * i), 10.0f + (float)i);
        EXPECT_EQ(rdf(PACKED + at + 4 * i), 10.0f + (float)i);
    }
    // The 88 bytes after the six point floats (112 - 24) are compared directly between the two
    // forms.
    EXPECT_EQ(bytes(PACKED + at + 24, 88), bytes(WRITTEN + at + 24, 88));
}

// The oldest pooled-name forms store names, which land in the cutscene's third and fourth pools.
TEST_F(CutsceneRecords, OldPooledNameFormsFillThePools) {
    guest_fill(CS, 0, cutscene::size);
    entry::current_cutscene.set(CS);
    struct Case {
        u32 version;
        Bytes stored;
        u32 want_index;
        std::string third, fourth;
        float value_a;
    };
    // Version 4 stores a word, a name, a float and a second name; version 1 stops after the first
    // name, so the value stays at its preset 9.0 and the fourth pool gets an empty text. When the
    // first name is empty no index is given out, yet the rest of the record is still read.
    const Case cases[] = {
        {4, Bytes().w(3).s("Run").f(0.5f).s("Walk"), 0, "Run", "Walk", 0.5f},
        {1, Bytes().w(3).s("Jump"), 0, "Jump", "", 9.0f},
        {4, Bytes().w(3).s("").f(0.5f).s("Walk"), 0xFFFFFFFFu, "", "", 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        for (const bool ext : {false, true}) {
            // The pools are emptied for every round, so the first name added gets index 0 each
            // time.
            guest_fill(CS, 0, cutscene::size);
            fresh_event(EV);
            // The index and the word after it start with values the checks would notice: the word
            // must become 3, and index 0 can only come from an addition to the pool.
            put_words(EV + cut_event::size, {0xFFFFFFFFu, 1});
            wrf(EV + cut_event::size + 8, 9.0f);
            std::vector<u8> file = c.version >= 4 ? Bytes().s("a").w(0).b : Bytes().s("a").b;  // param from version 4
            file.insert(file.end(), c.stored.b.begin(), c.stored.b.end());
            // The extended kind's two floats come after the whole old-form part, in object words 5
            // and 6, so they land correctly only if the names before them were read to their exact
            // padded length.
            const std::vector<u8> ext_fields = Bytes().f(5.0f).f(6.0f).b;
            if (ext) file.insert(file.end(), ext_fields.begin(), ext_fields.end());
            serve(file);
            header(c.version);
            call(ext ? pooled_name_event_ext_read_file : pooled_name_event_read_file, 0, {EV, HEADER, handle_});
            EXPECT_EQ(file_pos(), (u32)file.size());
            EXPECT_EQ(rd32(EV + cut_event::size + 4), 3u);
            EXPECT_EQ(rdf(EV + cut_event::size + 8), c.value_a);
            if (ext) {
                EXPECT_EQ(rdf(EV + cut_event::size + 24), 6.0f);
            }
            const u32 index = rd32(EV + cut_event::size);
            EXPECT_EQ(index, c.want_index);
            // No pool place belongs to this index, and 12 * 0xFFFFFFFF would lead to a wrong
            // address, so the lookups below are skipped.
            if (index == 0xFFFFFFFFu) continue;
            // pool() counts from 0, so 2 and 3 are the third and fourth pools. One index serves
            // both, which means the two names must be added in step. Each entry is a 12-byte heap
            // string.
            EXPECT_EQ(name_of(get(cutscene::pool(CS, 2), string_pool::entries) + 12 * index), c.third);
            EXPECT_EQ(name_of(get(cutscene::pool(CS, 3), string_pool::entries) + 12 * index), c.fourth);
        }
    }
}

TEST_F(CutsceneRecords, StringPoolAddFillsFreePlacesAndGrowsWhenFull) {
    const u32 pool = 0x09105000u, nm = 0x09105100u;
    guest_fill(pool, 0, 16);
    std::vector<u32> got;
    for (const char* s : {"a", "b", "c", "d", "e"}) {
        guest_fill(nm, 0, 12);
        name(nm, s);
        got.push_back(call(string_pool_add, 0, {pool, nm}));
    }
    EXPECT_EQ(got, (std::vector<u32>{0, 1, 2, 3, 4}));
    // The pool starts with no array at all, so these adds cover the first allocation as well as
    // growth; capacity ends at 8 with three places free.
    EXPECT_EQ(get(pool, string_pool::capacity), 8u);
    EXPECT_EQ(get(pool, string_pool::count), 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(name_of(get(pool, string_pool::entries) + 12 * i), std::string(1, (char)('a' + i)));
    // A null name is refused; a pool that is not full but has no free place refuses too.
    guest_fill(nm, 0, 12);
    EXPECT_EQ(call(string_pool_add, 0, {pool, nm}), 0xFFFFFFFFu);
    set(pool, string_pool::count, 4u);
    // Places 5 to 7 are filled behind the pool's back, while its count is set to 4. The count then
    // says there is room, but the search finds all 8 places taken, and the add has to refuse
    // instead of overwriting a text.
    for (u32 i = 5; i < 8; ++i) heap_string_set(ctx, get(pool, string_pool::entries) + 12 * i, text("x"));
    name(nm, "z");
    EXPECT_EQ(call(string_pool_add, 0, {pool, nm}), 0xFFFFFFFFu);
}

// ---- The cutscene record ------------------------------------------------------------------------
TEST_F(CutsceneRecords, CutsceneRoundTripsThroughItsChunkForm) {
    // Fixing a pool's paths needs both prefixes and stops with a fatal without them. The path
    // "a/b//c" begins with neither, so its slashes survive the read.
    put_string(image_data_stand_in(entry::cutscene_path_prefix_a), "x:");
    put_string(image_data_stand_in(entry::cutscene_path_prefix_b), "y:");
    guest_fill(CS, 0, cutscene::size);
    set(CS, cutscene::vtable, CS_TABLE);
    name(CS + cutscene::name, "intro");
    name(CS + cutscene::text_a, "Opening");
    name(CS + cutscene::text_b, "b");
    set(CS, cutscene::has_text_b, u8{1});
    set(CS, cutscene::value_a, 1.25f);
    set(CS, cutscene::value_b, -3.0f);
    set(CS, cutscene::value_c, 0.5f);
    set(CS, cutscene::flags, 0xA0A0u);
    set(CS, cutscene::target_mode, u8{0x7F});
    set(CS, cutscene::end_event, u16{0xBEEF});
    set(CS, cutscene::word_b, 0xB0B0u);
    set(CS, cutscene::word_c, 0xC0C0u);
    set(CS, cutscene::option_flag, u8{1});
    // Pools: one empty, one with a gap, one single, one with a path that keeps its slashes.
    const char* texts[4][3] = {{nullptr, nullptr, nullptr}, {"zero", nullptr, "two"}, {"solo", nullptr, nullptr}, {nullptr, "a/b//c", nullptr}};
    for (u32 p = 0; p < 4; ++p) {
        const u32 pool = cutscene::pool(CS, p), entries = 0x09106000u + 0x100 * p;
        guest_fill(entries, 0, 36);
        u32 used = 0;
        for (u32 i = 0; i < 3; ++i)
            if (texts[p][i]) heap_string_set(ctx, entries + 12 * i, text(texts[p][i])), ++used;
        // A pool record is its entry array, the number of texts in use and the capacity, in that
        // order. All four get capacity 3 here, whatever they hold.
        put_words(pool, {entries, used, 3});
    }
    const u32 size = call(cutscene_size, 0, {CS});
    const u32 packed = pack(cutscene_pack, CS), written = write(cutscene_write, CS);
    ASSERT_EQ(packed, size - cuts_chunk::size);
    ASSERT_EQ(written, packed);
    EXPECT_EQ(bytes(PACKED, packed), bytes(WRITTEN, written));
    // The handler reads the name, the class word and the flag word; the record reads the rest.
    const std::vector<u8> all = bytes(WRITTEN, written);
    // "intro" with its NUL is padded to 8 bytes, so the class word and the flag word are bytes 8
    // to 15. The class word comes from the function in CS_TABLE, and the 0x7F is the target mode
    // widened to a word.
    EXPECT_EQ(std::vector<u8>(all.begin() + 8, all.begin() + 16), Bytes().w(0x00C1A55u).w(0x7F).b);
    serve(std::vector<u8>(all.begin() + 16, all.end()));
    // The header carries what the payload does not: version 21, room for 3 actors and 5 events,
    // and from offset 24 the three position floats.
    put_words(HEADER, {chunk_tag("CUTS"), size, 21, 0, 3, 5});
    for (u32 i = 0; i < 3; ++i) wrf(HEADER + 24 + 4 * i, 1.0f + (float)i);
    const u32 back = 0x09107000u;
    guest_fill(back, 0, cutscene::size);
    call(cutscene_read_file, 0, {back, HEADER, handle_});
    EXPECT_EQ(file_pos(), (u32)all.size() - 16u);
    EXPECT_EQ(name_of(back + cutscene::text_a), "Opening");
    EXPECT_EQ(name_of(back + cutscene::text_b), "b");
    EXPECT_EQ(get(back, cutscene::has_text_b), 1u);
    // Every word from value_a up to target_mode is compared in one sweep; the offset is printed to
    // show which one differs.
    for (u32 off = cutscene::value_a.offset; off < cutscene::target_mode.offset; off += 4) EXPECT_EQ(rd32(back + off), rd32(CS + off)) << off;
    EXPECT_EQ(get(back, cutscene::end_event), 0xBEEFu);
    EXPECT_EQ(bytes(back + cutscene::word_b.offset, 8), bytes(CS + cutscene::word_b.offset, 8));
    EXPECT_EQ(get(back, cutscene::option_flag), 1u);
    EXPECT_EQ(get(back, cutscene::actor_capacity), 3u);
    // The actor array is made for the 3 places named in the header and starts as null pointers, 12
    // bytes of zeros, ready for actors to be added later.
    EXPECT_EQ(bytes(get(back, cutscene::actors), 12), std::vector<u8>(12, 0));
    EXPECT_EQ(get(back, cutscene::event_capacity), 5u);
    EXPECT_EQ(rdf(back + cutscene::position + 8), 3.0f);
    // A pool's capacity follows its highest index; every text is back at its index.
    const u32 want_cap[4] = {0, 3, 1, 2};
    for (u32 p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const u32 pool = cutscene::pool(back, p);
        EXPECT_EQ(get(pool, string_pool::capacity), want_cap[p]);
        EXPECT_EQ(get(pool, string_pool::count), get(cutscene::pool(CS, p), string_pool::count));
        // The second pool's highest index is 2, which gives capacity 3, with a null text at the
        // gap. The fourth holds only index 1, so it comes back with capacity 2 although it was
        // written from a pool of 3.
        for (u32 i = 0; i < want_cap[p]; ++i)
            EXPECT_EQ(name_of(get(pool, string_pool::entries) + 12 * i), texts[p][i] ? texts[p][i] : "<null>");
    }
    // Writing the read cutscene gives the same bytes from the first text on.
    name(back + cutscene::name, "intro");
    set(back, cutscene::vtable, CS_TABLE);
    set(back, cutscene::target_mode, u8{0x7F});
    // The name, class table and target mode were put in by hand because the record reader does not
    // supply them. The bytes can match even though some pool capacities shrank, since the stored
    // form carries the highest index and not the capacity.
    EXPECT_EQ(write(cutscene_write, back), written);
    EXPECT_EQ(bytes(WRITTEN, written), all);
}

TEST_F(CutsceneRecords, CutsceneSizeAndVersionGates) {
    // An empty cutscene: 36 + 44 + three empty strings + four empty pools, once our default
    // second text (the empty text, as the start-up writes it) is in place.
    guest_fill(CS, 0, cutscene::size);
    // Each empty string takes 4 bytes and each empty pool 8 (a count and a highest index), so 36 +
    // 44 + 12 + 32 = 124. The size call also changes the record: it fills in the second text, as
    // the next checks show.
    EXPECT_EQ(call(cutscene_size, 0, {CS}), 124u);
    EXPECT_EQ(get(CS + cutscene::text_b, heap_string::size), 1u) << "the empty text, stored";
    EXPECT_EQ(name_of(CS + cutscene::text_b), "");

    struct Case {
        u32 version;
        Bytes tail;  // after short_word
        float value_a, value_b;
        u32 word_b, word_c, option;
    };
    // The tail changes shape with the version: value_b is there by 15, one of the earlier words is
    // gone at 16, two words are added by 20, and the option word at 21. Any non-zero option is
    // stored as 1, as the 7 shows.
    const Case cases[] = {
        {9, Bytes().w(1).w(0xEE).f(2.0f), 2.0f, 0.0f, 0, 0, 0},
        {12, Bytes().w(0xEE).w(0).f(2.0f), 2.0f, 0.0f, 0, 0, 0},
        {15, Bytes().w(0xEE).w(0).f(2.0f).f(3.0f), 2.0f, 3.0f, 0, 0, 0},
        {16, Bytes().w(0).f(2.0f).f(3.0f), 2.0f, 3.0f, 0, 0, 0},
        {20, Bytes().w(0).f(2.0f).f(3.0f).w(4).w(5), 2.0f, 3.0f, 4, 5, 0},
        {21, Bytes().w(0).f(2.0f).f(3.0f).w(4).w(5).w(7), 2.0f, 3.0f, 4, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes file;
        file.s("").s("").f(1.0f);
        // An empty pool is a count of 0 and a highest index of -1, so that highest index plus one
        // gives capacity 0.
        for (int p = 0; p < 4; ++p) file.w(0).w(0xFFFFFFFFu);
        // The second word's high half is set on purpose: end_event is 16 bits wide, so 0xFFFF0008
        // has to come out as 8.
        file.w(9).w(0xFFFF0008u);
        file.b.insert(file.b.end(), c.tail.b.begin(), c.tail.b.end());
        file.w(7);  // whatever follows the record
        guest_fill(CS, 0, cutscene::size);
        set(CS, cutscene::option_flag, u8{1});
        serve(file.b);
        put_words(HEADER, {chunk_tag("CUTS"), 0, c.version, 0, 0, 0});
        call(cutscene_read_file, 0, {CS, HEADER, handle_});
        EXPECT_EQ(file_pos(), (u32)file.b.size() - 4);
        EXPECT_EQ(get(CS, cutscene::end_event), 8u);
        EXPECT_EQ(get(CS, cutscene::value_a), c.value_a);
        EXPECT_EQ(get(CS, cutscene::value_b), c.value_b);
        EXPECT_EQ(get(CS, cutscene::word_b), c.word_b);
        EXPECT_EQ(get(CS, cutscene::word_c), c.word_c);
        // The flag was set to 1 before the read, so the versions that do not store it must clear
        // it actively and not just leave it alone.
        EXPECT_EQ(get(CS, cutscene::option_flag), c.option);
        EXPECT_EQ(get(CS, cutscene::has_text_b), 0u);
        // The header asks for no actors, and a capacity of 0 leaves a null pointer instead of an
        // empty allocation.
        EXPECT_EQ(get(CS, cutscene::actors), 0u);
    }
}

// A pool whose highest index is beyond the pool grows to it, its old texts released; indexes and
// counts that the pool or the chunk cannot hold are refused.
TEST_F(CutsceneRecords, StringPoolReadGrowsAndRefusesHostileForms) {
    // The old entries as the array form of new leaves them: their count in the word before.
    const u32 pool = 0x09108000u;
    struct Case {
        const char* what;
        // The stored form is a count, the highest index, and then for each text its index followed
        // by the padded text.
        Bytes stored;
        u32 want_capacity, want_count;
        std::vector<std::string> want;  // texts at 0..capacity-1
        bool old_released;
    };
    // Growing replaces the whole array, so "p" and "q" are gone; a form that fits only overwrites
    // the places it names. With index 7 in a pool of 2, "far" is still read past, so "near" lands
    // at 0. A highest index of 0x7FFFFFFF would need 2^31 entries of 12 bytes, which wraps to 0 in
    // 32 bits. The pool's count follows the stored one even when a text is refused, but is 0 when
    // the count itself is impossible.
    const Case cases[] = {
        {"grows to the highest index", Bytes().w(2).w(5).w(5).s("five").w(1).s("one"), 6, 2, {"<null>", "one", "<null>", "<null>", "<null>", "five"}, true},
        {"fits", Bytes().w(1).w(1).w(1).s("new"), 2, 1, {"p", "new"}, false},
        {"empty pool", Bytes().w(0).w(0xFFFFFFFFu), 2, 0, {"p", "q"}, false},
        {"index beyond the pool", Bytes().w(2).w(0).w(7).s("far").w(0).s("near"), 2, 2, {"near", "q"}, false},
        {"impossible highest index", Bytes().w(1).w(0x7FFFFFFFu).w(0x7FFFFFFFu).s("x"), 2, 1, {"p", "q"}, false},
        {"count beyond the chunk", Bytes().w(0x40000000u).w(1).w(0).s("x"), 2, 0, {"p", "q"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One block holds the count word and two 12-byte entries. The pool points past the count
        // word, so releasing the array has to step back 4 bytes to reach the block's start.
        const u32 old_block = gcall<entry::mem_alloc>(ctx, 4u + 24u), old = old_block + 4;  // a heap block
        put_word(old_block, 2);
        guest_fill(old, 0, 24);
        heap_string_set(ctx, old, text("p"));
        heap_string_set(ctx, old + 12, text("q"));
        put_words(pool, {old, 2, 2});
        std::vector<u8> file = c.stored.b;
        file.push_back(0xAB);
        serve(file);
        call(string_pool_read, 0, {pool, handle_});
        EXPECT_EQ(get(pool, string_pool::capacity), c.want_capacity);
        EXPECT_EQ(get(pool, string_pool::count), c.want_count);
        for (u32 i = 0; i < c.want_capacity; ++i) EXPECT_EQ(name_of(get(pool, string_pool::entries) + 12 * i), c.want[i]) << i;
        const std::vector<u32> live = heap_live_blocks();
        // The heap knows the block by its start, so the search uses old_block; looking for `old`
        // would report it as released in every case.
        const bool released = std::find(live.begin(), live.end(), old_block) == live.end();
        EXPECT_EQ(released, c.old_released);
    }
}

TEST_F(CutsceneRecords, HostileCutsceneCapacitiesGetNoArray) {
    Bytes file;
    file.s("").s("").f(1.0f);
    for (int p = 0; p < 4; ++p) file.w(0).w(0xFFFFFFFFu);
    file.w(0).w(0).w(0).f(0.0f);
    // An array of pointers takes 4 bytes a place: 0x40000000 places wrap to 0 bytes and 0xFFFFFFFF
    // to 0xFFFFFFFC. The third value is the first one above the accepted range.
    for (const u32 cap : {0x40000000u, 0xFFFFFFFFu, cutscene::max_capacity + 1}) {
        guest_fill(CS, 0, cutscene::size);
        serve(file.b);
        put_words(HEADER, {chunk_tag("CUTS"), 0, 9, 0, cap, cap});
        call(cutscene_read_file, 0, {CS, HEADER, handle_});
        // The capacity is cleared along with the array. Code that adds an actor or event trusts
        // the capacity, so a large value beside a null array would let it write through null.
        EXPECT_EQ(get(CS, cutscene::actor_capacity), 0u);
        EXPECT_EQ(get(CS, cutscene::event_capacity), 0u);
        EXPECT_EQ(get(CS, cutscene::actors), 0u);
        EXPECT_EQ(get(CS, cutscene::events), 0u);
    }
}

TEST_F(CutsceneRecords, PathPrefixesAreStripped) {
    put_string(image_data_stand_in(entry::cutscene_path_prefix_a), "x:");
    put_string(image_data_stand_in(entry::cutscene_path_prefix_b), "y:");
    const u32 pool = 0x09109000u, entries = 0x09109100u;
    guest_fill(entries, 0, 48);
    // "X:" matches "x:" in either case and is cut off, after which slashes become backslashes and
    // a double slash becomes one. "plain/path" has no prefix and keeps its slashes; the null entry
    // has to be passed over.
    const char* in[4] = {"X:/dir//name", "y:/a/b", "plain/path", nullptr};
    for (u32 i = 0; i < 4; ++i)
        if (in[i]) heap_string_set(ctx, entries + 12 * i, text(in[i]));
    // Three texts in use out of four places: the walk has to follow the capacity or check for
    // null, as the places in use need not be consecutive in general.
    put_words(pool, {entries, 3, 4});
    call(string_pool_fix_paths, 0, {pool});
    EXPECT_EQ(name_of(entries), "\\dir\\name");
    EXPECT_EQ(name_of(entries + 12), "\\a\\b");
    EXPECT_EQ(name_of(entries + 24), "plain/path");
    EXPECT_EQ(name_of(entries + 36), "<null>");
}

// Without the image's two path prefixes (no rule finds them on this test's image), fixing a
// pool's paths stops with the fatal naming the prefix it needs, instead of testing every path
// against an empty prefix (which every path begins with) and cutting its first two characters.
TEST_F(CutsceneRecords, WithoutTheImagesPrefixesFixingPathsStopsNamingThePrefix) {
    const u32 pool = 0x09109000u, entries = 0x09109100u;
    // The first round has neither prefix and stops at a; the second supplies only a, so the
    // message must move on to b.
    for (const bool give_a : {false, true}) {
        SCOPED_TRACE(give_a);
        if (give_a) put_string(image_data_stand_in(entry::cutscene_path_prefix_a), "x:");
        guest_fill(entries, 0, 12);
        heap_string_set(ctx, entries, text("plain/path"));
        put_words(pool, {entries, 1, 1});
        EXPECT_EQ(fatal_message_of([&] { call(string_pool_fix_paths, 0, {pool}); }),
                  std::string("image data: ") + (give_a ? "cutscene_path_prefix_b" : "cutscene_path_prefix_a") +
                      " is used, but where the game image keeps it is not known");
        // The stop comes before any path is changed, so the pool is still as it was.
        EXPECT_EQ(name_of(entries), "plain/path");
    }
}

// ---- "CTEV" ----------------------------------------------------------------------------------
// The real factory makes each event and its class table's record reader takes the payload.
TEST_F(CutsceneRecords, EventChunksAppendToTheCurrentCutscene) {
    const u32 events = 0x0910A000u;
    image_data_stand_in(entry::sequence_event_default_name);  // the image's default name of the events, as zeros
    guest_fill(CS, 0, cutscene::size);
    put_words(events, {0, 0});
    set(CS, cutscene::event_capacity, 2u);
    set(CS, cutscene::events, events);
    // The stored form of a type-5 event (a float and a word) and of a type-6 one (a word).
    fresh_event(EV);
    name(EV + cut_event::trigger_name, "trig");
    // The type-5 event uses both words, while the type-6 writer below stores only the first, so
    // its one field will hold the bits of 2.5.
    put_words(EV + cut_event::size, {f2u(2.5f), 7u});
    // Both writers put their output at WRITTEN, so each result is copied out by bytes() before the
    // next write overwrites it.
    const std::vector<u8> rewind = bytes(WRITTEN, write(float_word_event_write, EV));
    const std::vector<u8> attachment = bytes(WRITTEN, write(word_event_write, EV));

    header(11, 5, 3.0f);
    serve(rewind);
    EXPECT_EQ(call(cutscene_event_chunk_load, 0, {HEADER, handle_}), 0u) << "no cutscene yet";
    // The refusal happens before any payload is read, which is why the same served file can be
    // used again once a cutscene is set.
    EXPECT_EQ(file_pos(), 0u);

    entry::current_cutscene.set(CS);
    EXPECT_EQ(call(cutscene_event_chunk_load, 0, {HEADER, handle_}), 1u);
    EXPECT_EQ(file_pos(), (u32)rewind.size()) << "the whole payload read";
    header(11, 27, 1.0f);
    // The refused type must take no place in the array: the next event still goes to the second
    // slot, and the count ends at 2.
    EXPECT_EQ(call(cutscene_event_chunk_load, 0, {HEADER, handle_}), 0u) << "a type the factory does not make";
    header(11, 6, 4.0f);
    serve(attachment);
    EXPECT_EQ(call(cutscene_event_chunk_load, 0, {HEADER, handle_}), 1u);
    // Both places are taken now, so the loader has to compare the count with the capacity before
    // storing; the word after the array does not belong to it.
    EXPECT_EQ(call(cutscene_event_chunk_load, 0, {HEADER, handle_}), 0u) << "the array is full";
    EXPECT_EQ(entry::cutscene_event_count.get(), 2);

    const u32 first = rd32(events), second = rd32(events + 4);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(get(first, cut_event::owner), CS);
    EXPECT_EQ(get(first, cut_event::kind), 5u);
    // Kind and time come from the chunk header, not from the payload, which holds only the common
    // fields and the kind's own.
    EXPECT_EQ(get(first, cut_event::time), 3.0f);
    EXPECT_EQ(name_of(first + cut_event::trigger_name), "trig");
    EXPECT_EQ(rdf(first + cut_event::size), 2.5f);
    EXPECT_EQ(rd32(first + cut_event::size + 4), 7u);
    EXPECT_EQ(get(second, cut_event::kind), 6u);
    EXPECT_EQ(get(second, cut_event::time), 4.0f);
    EXPECT_EQ(rd32(second + cut_event::size), f2u(2.5f)) << "the word event's one field";
}
}  // namespace

}  // namespace resources_cutscene_records_unit_test
