// The box list value and the box zone over it: the list's stream versions (negative and refused counts),
// its saved, raw and skipped forms, the point test of an empty list; the zone's registration,
// messages, prioritised queries with owners, load and destructors.
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_box_zone_unit_test {
namespace {
using namespace saved_test;

// Guest address of the list built on its own, outside any zone; the list tests construct, load and
// destroy it here.
constexpr u32 LIST = S + 0x5000;
constexpr u32 ROOT_AT = bzone::size;  // the test class places its virtual base after the zone part

// Copies the bit pattern instead of converting the number, so 1.0f becomes 0x3F800000, the form in
// which the streams carry floats.
u32 bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
// A box from `lo` to `hi` on every axis, no rotation.
std::vector<u32> box_words(float lo, float hi) { return {bits(lo), bits(hi), bits(lo), bits(hi), bits(lo), bits(hi), 0, 0, 0, bits(1.0f)}; }

// Builds lists and zones in guest memory by hand. Because a test class stands in as the most
// derived one, the fixture supplies what that class would: the place of the virtual base, the VTT
// and the two switching hooks.
class BoxZoneTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::box_zone_file_statics_ctor>(ctx);
        // The word 12 bytes ahead of a table gives the distance to the virtual base. Zone code
        // that looks up its root through TVT lands on obj + ROOT_AT, where zone_make builds it.
        put_word(TVT - 12, ROOT_AT);
        // The derived class's VTT: words 3 to 5 are virtual-base tables.
        for (u32 i = 0; i < 8; ++i) put_word(VTT + 4 * i, i >= 3 && i <= 5 ? TVB : TVT);
        // Both hooks log their names, which is how ZoneMessages tells a real switch from a message
        // that changed nothing.
        slot(TVT, 0x24, "enable hook");
        slot(TVT, 0x28, "disable hook");
    }
    // A list of the given boxes and priority, loaded through the list's own reader.
    void list_make(u32 list, const std::vector<std::vector<u32>>& boxes, u32 priority) {
        // Constructs in place without destroying what is there, so the list must hold no boxes
        // when this is called; an earlier box block would be lost. A zone's freshly constructed
        // list meets this.
        gcall<entry::box_list_ctor>(ctx, list);
        // Version 2 record: version, count, ten words a box, then the priority. One box makes 2 +
        // 10 + 1 = 13 words. Version 1 is the same without the last word.
        std::vector<u32> w = {2, static_cast<u32>(boxes.size())};
        for (const auto& b : boxes) w.insert(w.end(), b.begin(), b.end());
        w.push_back(priority);
        stream_vec(w);
        gcall<entry::box_list_load>(ctx, list, path_test::STREAM);
    }
    // Places the words at the start of the buffer and opens the stream over exactly their bytes.
    // The exact length matters: the oversized count case relies on the stream having too little
    // left.
    void stream_vec(const std::vector<u32>& w) {
        for (u32 i = 0; i < w.size(); ++i) wr32(path_test::BUF + 4 * i, w[i]);
        stream_over(4 * static_cast<u32>(w.size()));
    }
    // Builds a zone the way a derived class's constructor would: root first at its offset, then
    // the zone part with the VTT. The zone constructor run here does not build the virtual base
    // itself, so the order cannot be swapped. The memory is zeroed first so that nothing carries
    // over from an earlier object.
    u32 zone_make(u32 obj, u32 id) {
        guest_fill(obj, 0, bzone::COMPLETE_SIZE);
        gcall<entry::object_root_ctor>(ctx, obj + ROOT_AT);
        set(obj + ROOT_AT, oroot::id, id);
        gcall<entry::box_zone_ctor>(ctx, obj, VTT, id);
        return obj;
    }
    static bool on(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }
    // Writes the bit directly and runs no hook, so a test can choose the starting state without
    // adding to the log.
    static void on_set(u32 obj, bool v) {
        const u32 w = get(obj, switchable::flags);
        set(obj, switchable::flags, v ? w | switchable::ENABLED : w & ~switchable::ENABLED);
    }
    // Looks the id up in the zones' shared table; 0 means that no zone is registered under it.
    u32 find(u32 id) { return gcall<entry::box_zone_table_find>(ctx, entry::box_zone_table, id, 1u); }
};

// Every case loads over a list that already holds one box and priority 7, so a count of 1 and a
// priority of 7 afterwards mean the load left the list alone.
TEST_F(BoxZoneTest, ListLoadKeepsOrReplacesByVersion) {
    const auto inner = box_words(-1.0f, 1.0f), outer = box_words(4.0f, 6.0f);
    struct Case {
        std::vector<u32> words;
        i32 count_after, priority_after;
        u32 consumed;
    };
    // Two header words and two boxes of ten words give 22 words, the 88 bytes the second case
    // expects to be consumed.
    const std::vector<u32> v1 = [&] {
        std::vector<u32> w = {1, 2};
        w.insert(w.end(), inner.begin(), inner.end());
        w.insert(w.end(), outer.begin(), outer.end());
        return w;
    }();
    // The consumed bytes show where the reader stopped. An unknown version stops after its own
    // word, 4 bytes; a count that cannot fit stops after version and count, 8 bytes, before the
    // old boxes are dropped.
    const Case cases[] = {
        {{0}, 0, 7, 4},                    // empties, keeps the priority
        {v1, 2, 7, 88},                    // boxes, the priority kept
        {{2, 0, 9}, 0, 9, 12},             // no boxes, the priority read
        {{3, 5, 5, 5}, 1, 7, 4},           // newer than the code: untouched
        {{2, 0xFFFFFFFFu, 9}, 0, 9, 12},   // a negative count is no boxes; the priority still read
        {{2, 0x0FFFFFFFu, 9}, 1, 7, 8},    // a count the stream cannot hold: untouched
        {{1, 0x80000000u}, 0, 7, 8},       // no boxes, the priority kept
    };
    for (const Case& c : cases) {
        // Taken before the first load, so the final comparison also catches a box block that the
        // second load replaced but did not free.
        const auto before = heap_live_blocks();
        list_make(LIST, {inner}, 7);
        stream_vec(c.words);
        gcall<entry::box_list_load>(ctx, LIST, path_test::STREAM);
        EXPECT_EQ(get(LIST, blist::count), c.count_after) << c.words[0] << " " << c.words.size();
        EXPECT_EQ(get(LIST, blist::priority), c.priority_after) << c.words[0];
        EXPECT_EQ(stream_position(), c.consumed) << c.words[0];
        if (c.count_after == 2) {
            // A box takes 40 bytes, so this is the first word of the second box, its lower x
            // limit. It shows that the boxes lie back to back in stream order.
            EXPECT_EQ(rdf(get(LIST, blist::boxes) + 40), 4.0f);
        }
        // The next round constructs the list afresh, so this round's boxes have to be released
        // here.
        gcall<entry::box_list_dtor>(ctx, LIST);
        EXPECT_EQ(heap_live_blocks(), before) << c.words[0];
    }
}

TEST_F(BoxZoneTest, ListSavedRawAndSkippedFormsAgree) {
    const auto a = box_words(-1.0f, 1.0f), b = box_words(4.0f, 6.0f);
    // Loaded from version 1 (priority kept at 50), written back as version 2 with it.
    std::vector<u32> v1 = {1, 2};
    v1.insert(v1.end(), a.begin(), a.end());
    v1.insert(v1.end(), b.begin(), b.end());
    // The constructor's priority of 50 survives the load below, because a version 1 record has no
    // priority word to replace it.
    gcall<entry::box_list_ctor>(ctx, LIST);
    stream_vec(v1);
    gcall<entry::box_list_load>(ctx, LIST, path_test::STREAM);
    std::vector<u32> expect = {2, 2};
    expect.insert(expect.end(), a.begin(), a.end());
    expect.insert(expect.end(), b.begin(), b.end());
    expect.push_back(50);
    // Room to spare for the save: the record is 2 + 20 + 1 = 23 words, 92 bytes. What was written
    // is judged by the stream position, not by this size.
    stream_over(0x400);
    gcall<entry::box_list_save>(ctx, LIST, path_test::STREAM);
    EXPECT_EQ(written(), expect);
    EXPECT_EQ(gcall<entry::box_list_saved_size>(ctx, LIST), 4 * expect.size());
    // Points the cursor back at the start of RAW; consumed() then measures how far the writer
    // moved it.
    raw_words({});
    gcall<entry::box_list_write_raw>(ctx, LIST, CURSOR);
    // Stops the test on a wrong length, so the loop below does not compare words that were never
    // written.
    ASSERT_EQ(consumed(), 4 * expect.size());
    for (u32 i = 0; i < expect.size(); ++i) EXPECT_EQ(rd32(RAW + 4 * i), expect[i]) << i;
    // Skipping the raw form reads over exactly those bytes; the stream skip builds nothing.
    put_word(CURSOR, RAW);
    gcall<entry::box_list_skip_raw>(ctx, CURSOR);
    EXPECT_EQ(consumed(), 4 * expect.size());
    // Counted while LIST still owns its boxes, so that block is in both counts and only the skip
    // could make them differ.
    const auto before = heap_live_blocks();
    stream_vec(expect);
    gcall<entry::box_list_skip>(ctx, path_test::STREAM);
    EXPECT_EQ(stream_position(), 4 * expect.size());
    EXPECT_EQ(heap_live_blocks(), before);
    gcall<entry::box_list_dtor>(ctx, LIST);
    // The empty record pair.
    EXPECT_EQ(gcall<entry::box_list_empty_size>(ctx), 4u);
    // The filler makes the zero written below visible; a cursor that moved without writing would
    // leave 0xAAAAAAAA. That single zero is also a version 0 record, which the loader reads as an
    // empty list.
    raw_words({0xAAAAAAAAu});
    gcall<entry::box_list_write_raw_empty>(ctx, CURSOR);
    EXPECT_EQ(consumed(), 4u);
    EXPECT_EQ(rd32(RAW), 0u);
}

// The raw form has no length to check a count against, so the skip must settle odd counts by
// itself. Only version and count are put in place, since skipping needs no box contents.
TEST_F(BoxZoneTest, RawSkipOfEachVersionAndCount) {
    struct Case {
        u32 version, count, skipped;
    };
    // Three boxes add 3 * 40 = 120 bytes. Versions 0 and 3 skip just the version word. The count
    // 0x7FFFFFFF is taken as no boxes: multiplied by 40 in 32 bits it would wrap to -40 and move
    // the cursor backwards.
    const Case cases[] = {{1, 3, 8 + 120}, {2, 3, 12 + 120}, {2, 0, 12}, {0, 3, 4}, {3, 3, 4},
                          {2, 0xFFFFFFFFu, 12}, {1, 0x80000000u, 8}, {2, 0x7FFFFFFFu, 12}};
    for (const Case& c : cases) {
        raw_words({c.version, c.count});
        gcall<entry::box_list_skip_raw>(ctx, CURSOR);
        EXPECT_EQ(consumed(), c.skipped) << c.version << " " << c.count;
    }
}

// Separates a count of exactly zero, which accepts every point, from a negative one, which accepts
// none.
TEST_F(BoxZoneTest, ListPointTest) {
    gcall<entry::box_list_ctor>(ctx, LIST);
    put_words(POINT, {bits(5.0f), bits(5.0f), bits(5.0f)});
    EXPECT_EQ(gcall<entry::box_list_contains>(ctx, LIST, POINT), 1u);  // no boxes: every point
    set(LIST, blist::count, -1);
    EXPECT_EQ(gcall<entry::box_list_contains>(ctx, LIST, POINT), 0u);
    // Constructing again replaces the count of -1 before the boxes are loaded. (5, 5, 5) misses
    // the first box, so the test has to go on to the second.
    list_make(LIST, {box_words(-1.0f, 1.0f), box_words(4.0f, 6.0f)}, 50);
    EXPECT_EQ(gcall<entry::box_list_contains>(ctx, LIST, POINT), 1u);  // the second box
    // x = 2 falls in the gap between the boxes, above 1 and below 4.
    put_words(POINT, {bits(2.0f), 0, 0});
    EXPECT_EQ(gcall<entry::box_list_contains>(ctx, LIST, POINT), 0u);
    gcall<entry::box_list_dtor>(ctx, LIST);
}

// The table keeps the first zone under an id. A second one with the same id is still a working
// object, but lookups do not reach it.
TEST_F(BoxZoneTest, ZoneRegistersOncePerIdAndLeavesOnDestruction) {
    zone_make(OBJ, 160000);
    EXPECT_EQ(find(160000), OBJ);
    EXPECT_EQ(rd16(OBJ + ROOT_AT + 8), bzone::TYPE_ID);
    // 999 is the owner value of a zone that answers any asker; zone A in the query test keeps it.
    EXPECT_EQ(get(OBJ, bzone::owner), 999u);
    EXPECT_EQ(get(OBJ, bzone::priority), 50);
    EXPECT_EQ(get(OBJ + bzone::list, blist::vtable), entry::box_list_vtable);
    EXPECT_FALSE(on(OBJ));
    zone_make(OBJ2, 160000);  // the id is taken: not inserted
    EXPECT_EQ(find(160000), OBJ);
    // Destroying the zone that was refused must not take out the entry of the one registered under
    // the same id.
    gcall<entry::box_zone_dtor>(ctx, OBJ2, VTT);
    EXPECT_EQ(find(160000), OBJ);
    gcall<entry::box_zone_dtor>(ctx, OBJ, VTT);
    EXPECT_EQ(find(160000), 0u);
}

// This destructor gets no VTT argument, so it works from the image's own tables rather than the
// fixture's, and those need the same virtual base offset.
TEST_F(BoxZoneTest, CompleteDeletingDestructorGivesEverythingBack) {
    // The image's words of the complete class: where its tables find the virtual base, and the
    // switchable base's tables in its sub-VTT.
    put_word(entry::box_zone_vtable - 12, ROOT_AT);
    put_words(entry::box_zone_switchable_vtt, {TVT, TVT, TVB, TVB});
    const auto before = heap_live_blocks();
    // The storage must come from the guest's operator new because the deleting destructor frees
    // it. With the count taken earlier, the object, its boxes and its table entry all have to be
    // gone at the end.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, bzone::COMPLETE_SIZE);
    zone_make(obj, 160001);
    list_make(obj + bzone::list, {box_words(-1.0f, 1.0f)}, 60);
    gcall<entry::box_zone_dtor_delete>(ctx, obj);
    EXPECT_EQ(find(160001), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

// Kind 3 switches on and kind 4 off. Both are answered with 1 even when nothing changes, while a
// hook runs just for an actual change.
TEST_F(BoxZoneTest, ZoneMessages) {
    zone_make(OBJ, 160000);
    struct Case {
        u32 kind;
        bool on_before, removing;
        u32 answer;
        bool on_after;
        std::vector<std::string> log;
    };
    // The last case is a zone being removed: it takes the message and answers 1, yet stays off and
    // runs no hook.
    const Case cases[] = {
        {3, false, false, 1, true, {"enable hook"}}, {3, true, false, 1, true, {}},
        {4, true, false, 1, false, {"disable hook"}}, {4, false, false, 1, false, {}},
        {5, false, false, 0, false, {}}, {3, false, true, 1, false, {}},
    };
    for (const Case& c : cases) {
        on_set(OBJ, c.on_before);
        // The removing bit is in the root, not in the zone part. It is written both ways so that
        // one case's setting does not reach the next.
        const u32 w = get(OBJ + ROOT_AT, oroot::flags);
        set(OBJ + ROOT_AT, oroot::flags, c.removing ? w | oroot::REMOVING : w & ~oroot::REMOVING);
        EXPECT_EQ(gcall<entry::box_zone_handle_message>(ctx, OBJ, message(c.kind)), c.answer) << c.kind;
        EXPECT_EQ(on(OBJ), c.on_after) << c.kind;
        EXPECT_EQ(log_take(), c.log) << c.kind;
    }
    // A null message is answered 0, like an unknown kind.
    EXPECT_EQ(gcall<entry::box_zone_handle_message>(ctx, OBJ, 0u), 0u);
    set(OBJ + ROOT_AT, oroot::flags, get(OBJ + ROOT_AT, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::box_zone_dtor>(ctx, OBJ, VTT);
}

TEST_F(BoxZoneTest, QueriesKeepTheHighestMatchingPriority) {
    // Zone A: priority 60, any owner, one box round the origin. Zone B: priority 80, owner 7,
    // no boxes (every point).
    zone_make(OBJ, 160000);
    zone_make(OBJ2, 160002);
    list_make(OBJ + bzone::list, {box_words(-1.0f, 1.0f)}, 60);
    list_make(OBJ2 + bzone::list, {}, 80);
    gcall<entry::box_zone_owner_set>(ctx, OBJ2, 7u);
    EXPECT_EQ(gcall<entry::box_zone_owner_get>(ctx, OBJ2), 7u);
    on_set(OBJ, true);
    on_set(OBJ2, true);
    // The best priority so far, read and written by each query; it lies clear of the three words
    // of the point.
    const u32 best = POINT + 0x40;
    struct Case {
        float x;
        i32 best_before;
        u32 asking;
        bool a_on;
        u32 answer_a, answer_b;
        i32 best_after;
    };
    // An answer needs an enabled zone, a matching owner, a priority strictly above the best and a
    // point inside. In the first case the best goes from 0 to 60 with A, then to 80 with B. In the
    // disabled case 60 would beat -5, so the enabled bit alone decides.
    const Case cases[] = {
        {0.0f, 0, 7, true, 1, 1, 80},     // both match; B raises it further
        {0.0f, 0, 8, true, 1, 0, 60},     // B answers only its owner
        {9.0f, 0, 8, true, 0, 0, 0},      // outside A's box
        {0.0f, 60, 8, true, 0, 0, 60},    // an equal priority does not answer
        {0.0f, -5, 8, false, 0, 0, -5},   // a disabled zone does not answer
        {9.0f, 79, 7, true, 0, 1, 80},
    };
    for (const Case& c : cases) {
        on_set(OBJ, c.a_on);
        put_words(POINT, {bits(c.x), 0, 0});
        put_word(best, static_cast<u32>(c.best_before));
        // A has to be asked before B because they share the best word; after B raised it to 80,
        // A's 60 could no longer answer.
        EXPECT_EQ(gcall<entry::box_zone_query>(ctx, OBJ, POINT, best, c.asking), c.answer_a) << c.x << " " << c.asking;
        EXPECT_EQ(gcall<entry::box_zone_query>(ctx, OBJ2, POINT, best, c.asking), c.answer_b) << c.x << " " << c.asking;
        EXPECT_EQ(static_cast<i32>(rd32(best)), c.best_after) << c.x << " " << c.asking;
    }
    gcall<entry::box_zone_dtor>(ctx, OBJ, VTT);
    gcall<entry::box_zone_dtor>(ctx, OBJ2, VTT);
}

TEST_F(BoxZoneTest, LoadReadsTheSwitchablePartAndTheList) {
    zone_make(OBJ, 160000);
    // Three words for the switchable part, then a version 2 list record with one box: 3 + 2 + 10 +
    // 1 = 16 words, 64 bytes.
    std::vector<u32> w = {0x1234, 2, 1, 2, 1};
    const auto b = box_words(-1.0f, 1.0f);
    w.insert(w.end(), b.begin(), b.end());
    w.push_back(70);
    stream_vec(w);
    gcall<entry::box_zone_load>(ctx, OBJ, path_test::STREAM);
    EXPECT_EQ(stream_position(), 4 * w.size());
    // The zone is constructed switched off, so the bit seen here came from the stream.
    EXPECT_TRUE(on(OBJ));
    EXPECT_EQ(get(OBJ, bzone::priority), 70);
    EXPECT_EQ(get(OBJ + bzone::list, blist::count), 1);
    gcall<entry::box_zone_dtor>(ctx, OBJ, VTT);
}


// ---- SavedBoxZone --------------------------------------------------------------------------------
constexpr u32 SBZ = S + 0x6800, SBZ2 = S + 0x6900;

// Adds the saved counterpart of the zone, which finds its box zone by sharing the id. It has its
// root at offset 0, so its fields are read from the object's own address.
class SavedBoxZoneTest : public BoxZoneTest {
protected:
    void SetUp() override {
        BoxZoneTest::SetUp();
        entry::saved_box_zone_version.set(0x11);  // the image's word
        // The two slots through which messages switch the object. They get the real methods rather
        // than doubles, so the tests see the bit change and the notice go out.
        image_table_put(entry::saved_box_zone_vtable + 0x74,
                        {guest_entry_address(entry::saved_box_zone_enable), guest_entry_address(entry::saved_box_zone_disable)});
    }
    // Clears and constructs in place; the caller runs the matching destructor. 0x40 bytes is also
    // what the deleting destructor test allocates.
    u32 saved_make(u32 at, u32 id) {
        guest_fill(at, 0, 0x40);
        gcall<entry::saved_box_zone_ctor>(ctx, at, id);
        return at;
    }
    static bool saved_on(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
};

// The enabled bit and the manager's set are separate here: the object starts with the bit set but
// is not entered in the set.
TEST_F(SavedBoxZoneTest, ConstructedEnabledOutsideTheManagersSet) {
    saved_make(SBZ, 160000);
    EXPECT_EQ(get(SBZ, oroot::vtable), entry::saved_box_zone_vtable);
    EXPECT_EQ(rd16(SBZ + 8), bzone::TYPE_ID);
    EXPECT_TRUE(saved_on(SBZ));
    EXPECT_FALSE(in_enabled_set(SBZ));
    gcall<entry::saved_box_zone_dtor>(ctx, SBZ);
}

// Saving writes the list of the zone found under the saved object's id, or one zero word if there
// is none to use. Loading reads past that list without applying it, so the live zone keeps its
// own.
TEST_F(SavedBoxZoneTest, SavedFormsCarryTheLinkedZonesList) {
    struct Case {
        const char* name;
        u32 saved_id;
        bool zone_removing;
        u32 boxes;  // of the linked zone; ~0u: no zone found
    };
    const Case cases[] = {{"linked, two boxes", 160000, false, 2},
                          {"linked, no boxes", 160000, false, 0},
                          {"no zone with the id", 160005, false, ~0u},
                          {"the zone on its way out", 160000, true, ~0u},
                          {"id 999", 999, false, ~0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zone_make(OBJ, 160000);
        std::vector<std::vector<u32>> boxes;
        // Where no zone should be found, OBJ still gets two boxes, so a save that used it by
        // mistake would show in the tail.
        for (u32 i = 0; i < (c.boxes == ~0u ? 2u : c.boxes); ++i) boxes.push_back(box_words(-1.0f - i, 1.0f + i));
        list_make(OBJ + bzone::list, boxes, 65);
        if (c.zone_removing) set(OBJ + ROOT_AT, oroot::flags, get(OBJ + ROOT_AT, oroot::flags) | oroot::REMOVING);
        saved_make(SBZ, c.saved_id);
        // The stream form: the version word, the saved object, then the list or an empty record.
        stream_over(0x400);
        gcall<entry::saved_box_zone_save>(ctx, SBZ, path_test::STREAM);
        const std::vector<u32> w = written();
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[0], 0x11u);
        // A list record is version, count, ten words a box and priority: 23 words for two boxes, 3
        // for none. The empty record is one word.
        const u32 list_words = c.boxes == ~0u ? 1 : 3 + 10 * c.boxes;
        // Cut from the end, so the check does not depend on how many words the saved object itself
        // takes.
        const std::vector<u32> tail(w.end() - list_words, w.end());
        if (c.boxes == ~0u) {
            EXPECT_EQ(tail, std::vector<u32>{0u});
        } else {
            EXPECT_EQ(tail[0], 2u);
            EXPECT_EQ(tail[1], c.boxes);
            EXPECT_EQ(tail.back(), 65u);
        }
        // The raw form: the same bytes, as many as the saved size.
        const u32 size = gcall<entry::saved_box_zone_saved_size>(ctx, SBZ);
        raw_words({});
        gcall<entry::saved_box_zone_write_raw>(ctx, SBZ, CURSOR);
        EXPECT_EQ(consumed(), size);
        EXPECT_EQ(size, 4 * w.size());
        EXPECT_EQ(stream_test::bytes_at(path_test::BUF, size), stream_test::bytes_at(RAW, size));
        // Reading either back reads over the list and leaves the zone's own alone.
        saved_make(SBZ2, 160007);
        set(SBZ2, saved::flags, get(SBZ2, saved::flags) & ~saved::ENABLED);
        // Reopens the stream over the bytes the save left in the buffer. The enabled bit was
        // cleared just before, so finding it set afterwards shows the load restored it.
        stream_over(size);
        gcall<entry::saved_box_zone_load>(ctx, SBZ2, path_test::STREAM);
        EXPECT_EQ(stream_position(), size);
        EXPECT_TRUE(saved_on(SBZ2));
        put_word(CURSOR, RAW);
        gcall<entry::saved_box_zone_read_raw>(ctx, SBZ2, CURSOR);
        EXPECT_EQ(consumed(), size);
        EXPECT_FALSE(in_enabled_set(SBZ2));
        // Count and priority are still those given by list_make, after a stream load and a raw
        // read.
        EXPECT_EQ(get(OBJ + bzone::list, blist::count), static_cast<i32>(boxes.size()));
        EXPECT_EQ(get(OBJ, bzone::priority), 65);
        gcall<entry::saved_box_zone_dtor>(ctx, SBZ2);
        gcall<entry::saved_box_zone_dtor>(ctx, SBZ);
        set(OBJ + ROOT_AT, oroot::flags, get(OBJ + ROOT_AT, oroot::flags) & ~oroot::REMOVING);
        // Frees the id for the next round; a zone made while it is still taken would not be
        // registered, and the save would not find it.
        gcall<entry::box_zone_dtor>(ctx, OBJ, VTT);
    }
}

// A change of the enabled bit sends one notice of the same kind as the message. A repeated state,
// an unknown kind or an object being removed sends nothing.
TEST_F(SavedBoxZoneTest, MessagesSwitchThroughTheHooksAndAnnounceEachChange) {
    saved_make(SBZ, 160000);
    struct Case {
        u32 kind;
        bool on_before, removing;
        u32 answer;
        bool on_after;
        std::vector<u32> sent_kinds;
    };
    const Case cases[] = {
        {4, true, false, 1, false, {4}}, {4, false, false, 1, false, {}}, {3, false, false, 1, true, {3}},
        {3, true, false, 1, true, {}},   {6, true, false, 0, true, {}},   {4, true, true, 1, true, {}},
    };
    for (const Case& c : cases) {
        set(SBZ, saved::flags, c.on_before ? get(SBZ, saved::flags) | saved::ENABLED : get(SBZ, saved::flags) & ~saved::ENABLED);
        const u32 w = get(SBZ, oroot::flags);
        set(SBZ, oroot::flags, c.removing ? w | oroot::REMOVING : w & ~oroot::REMOVING);
        // The pool's next record, marked so a test sees whether it went out.
        const u32 m = path_test::POOL_STORAGE;
        set(m, netmsg::kind, u16{0});
        EXPECT_EQ(gcall<entry::saved_box_zone_handle_message>(ctx, SBZ, message(c.kind)), c.answer) << c.kind;
        EXPECT_EQ(saved_on(SBZ), c.on_after) << c.kind;
        std::vector<u32> kinds;
        // The record is back in the pool by now, but its contents can still be read. A kind other
        // than the 0 written beforehand means it was used for a notice.
        if (get(m, netmsg::kind) != 0) {
            kinds.push_back(get(m, netmsg::kind));
            EXPECT_EQ(get(m, netmsg::id), 160000u);
            // The notice has no payload; its kind and the object's id say everything.
            EXPECT_EQ(get(m, netmsg::size), 0u);
            EXPECT_NE(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, 0u);
        }
        EXPECT_EQ(path_test::pool_in_use(), 0u);
        EXPECT_EQ(kinds, c.sent_kinds) << c.kind;
        EXPECT_FALSE(in_enabled_set(SBZ)) << c.kind;  // the set is never touched
    }
    EXPECT_EQ(gcall<entry::saved_box_zone_handle_message>(ctx, SBZ, 0u), 0u);
    set(SBZ, oroot::flags, get(SBZ, oroot::flags) & ~oroot::REMOVING);
    // With the pool empty the bit still changes and nothing goes out.
    net_message_pool_open(0);
    // The last case left the object enabled, so there is a bit to clear. The missing record costs
    // the notice, not the switch.
    gcall<entry::saved_box_zone_disable>(ctx, SBZ);
    EXPECT_FALSE(saved_on(SBZ));
    EXPECT_EQ(path_test::pool_in_use(), 0u);
    gcall<entry::saved_box_zone_dtor>(ctx, SBZ);
}

TEST_F(SavedBoxZoneTest, DeletingDestructorThroughItsTable) {
    // The table's first word is the complete destructor and the second the deleting one, so the
    // call through byte offset 4 below must reach the latter.
    image_table_put(entry::saved_box_zone_vtable, {guest_entry_address(entry::saved_box_zone_dtor_complete),
                                                   guest_entry_address(entry::saved_box_zone_dtor_delete)});
    const auto before = heap_live_blocks();
    // Allocated with the guest's operator new, since the call below both destroys the object and
    // frees its block.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, 0x40u);
    saved_make(obj, 160000);
    gcall_virtual(ctx, obj, 0x04_vb);
    EXPECT_EQ(heap_live_blocks(), before);
}

}  // namespace
}  // namespace gameobjects_saved_box_zone_unit_test
