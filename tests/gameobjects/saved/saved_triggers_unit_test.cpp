// The saved event trigger and the saved box triggers: their level records of every version,
// stream forms at every stream position, raw forms against the saved size, the enter and exit
// checks in normal, inverted and one-shot modes, the view trigger's requests and destruction.
#include "game/gameobjects/paths/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_saved_triggers_unit_test {
namespace {
using namespace saved_test;

// The other offsets in the event trigger test count from the end of these bytes, so a change in
// the part's size moves them all.
constexpr u32 SAVED_PART_BYTES = 8;  // a version-2 saved object part: version, flag
// Six bounds words come first, then four rotation words, of which the last is 1.0 for an unturned
// box. That makes 40 bytes a box, the figure behind the 40 and 80 in the record sizes below.
constexpr u32 BOX_WORDS = 10;

class SavedTriggersTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The default box is expected to end in these same four words, so they have to be in place
        // before a trigger is constructed.
        put_words(entry::quat_identity, {0, 0, 0, bits(1.0f)});  // the image's constant
        // A non-zero fill byte lets the stream form's fill be told from memory that was never
        // written, and from the raw form's fill, which is zero.
        entry::stream_pad_byte.set(0xAB);                        // the image's constant
        slot(TVT, 0x78, "disable hook");
        // With the last argument true the log line carries the call's argument as well, which
        // gives entries such as "fire 4" and "inside 0". The disable hook above is logged by its
        // name alone.
        slot(TVT, 0x94, "fire", true);
        slot(TVT, 0x9C, "inside", true);
    }
    // Copying the bytes keeps the exact pattern without an aliasing cast, so floats can be
    // compared as words, with no tolerance.
    static u32 bits(float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    // A record at RAW: a saved object part (version 2, enabled), the trigger part, then `rest`.
    void record(std::initializer_list<u32> trigger, std::initializer_list<u32> rest = {}) {
        raw_words({});
        u32 at = RAW;
        for (const u32 w : {2u, 1u}) wr32(at, w), at += 4;
        for (const u32 w : trigger) wr32(at, w), at += 4;
        for (const u32 w : rest) wr32(at, w), at += 4;
    }
    // The ids are 16 bits wide, and 0xFFFF marks one that was not set.
    static std::vector<u32> ids(u32 obj) {
        std::vector<u32> v;
        for (u32 i = 0; i < 5; ++i) v.push_back(rd16(obj + saved_slots::id_at(i)));
        return v;
    }
    // The boxes live in a separate array that the object points to, so this follows the pointer
    // first. It is valid only while the object still owns that array and i is below its count.
    static std::vector<u32> box_words(u32 obj, u32 i) {
        std::vector<u32> v;
        for (u32 k = 0; k < BOX_WORDS; ++k) v.push_back(rd32(get(obj, sbt::boxes) + obox::size * i + 4 * k));
        return v;
    }
    static bool on(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
    // The memory is cleared first so that nothing from an earlier object shows through. The test
    // table goes in last because construction stores the class's own table, which would overwrite
    // it.
    u32 make_box_trigger(u32 at, u32 id) {
        guest_fill(at, 0, sbt::size);
        gcall<entry::saved_box_trigger_ctor>(ctx, at, id);
        set(at, oroot::vtable, TVT);
        return at;
    }
};

// A version above 2 carries five ids, and the others carry four and leave the fifth at 0xFFFF.
// Only versions above 3 also take two fill bytes, so version 3 uses 4 + 10 = 14 bytes and version
// 4 uses 16. Version 1 adds a flag word that overrides the enabled state read from the saved
// object part.
TEST_F(SavedTriggersTest, EventTriggerRecordsOfEachVersion) {
    struct Case {
        i32 version;
        std::vector<u32> words;  // after the version word
        // This count includes the trigger's own version word.
        u32 consumed;            // after the saved object part
        std::vector<u32> ids;
        bool enabled;
    };
    // Each word packs two ids with the lower half first, so 0x00020001 reads as 1, then 2. In
    // 0xEEEE0005 only the 5 is an id; the upper half is fill, and version 3 has to stop in front
    // of it.
    const std::vector<u32> ids5 = {0x00020001u, 0x00040003u, 0xEEEE0005u}, ids4 = {0x00020001u, 0x00040003u};
    const Case cases[] = {
        {3, ids5, 14, {1, 2, 3, 4, 5}, true},
        {4, ids5, 16, {1, 2, 3, 4, 5}, true},
        {7, ids5, 16, {1, 2, 3, 4, 5}, true},
        {2, ids4, 12, {1, 2, 3, 4, 0xFFFF}, true},
        {0, ids4, 12, {1, 2, 3, 4, 0xFFFF}, true},
        {-3, ids4, 12, {1, 2, 3, 4, 0xFFFF}, true},
        {1, {0x00020001u, 0x00040003u, 0}, 16, {1, 2, 3, 4, 0xFFFF}, false},  // its own flag
        {1, {0x00020001u, 0x00040003u, 9}, 16, {1, 2, 3, 4, 0xFFFF}, true},
    };
    for (const Case& c : cases) {
        // The saved object part says enabled in every case, so a disabled result can come only
        // from the version 1 flag word.
        raw_words({2, 1, static_cast<u32>(c.version)});
        u32 at = RAW + 12;
        for (const u32 w : c.words) wr32(at, w), at += 4;
        guest_fill(OBJ, 0, 0x80);
        gcall<entry::saved_slots_ctor_record>(ctx, OBJ, 150000u, CURSOR);
        // For version 3 this is 8 + 4 + 10 = 22 bytes.
        EXPECT_EQ(consumed(), SAVED_PART_BYTES + 4 + (c.consumed - 4)) << c.version;
        EXPECT_EQ(ids(OBJ), c.ids) << c.version;
        EXPECT_EQ(on(OBJ), c.enabled) << c.version;
        // The flag bit and membership of the enabled set must agree, because the constructor is
        // responsible for both.
        EXPECT_EQ(in_enabled_set(OBJ), c.enabled) << c.version;
        EXPECT_EQ(get(OBJ, oroot::vtable), entry::saved_slots_vtable);
        // The next round clears and reuses this address and id, so the object has to be taken down
        // properly first.
        gcall<entry::saved_slots_dtor>(ctx, OBJ);
    }
}

// The fill depends on the absolute stream position, not on the length of the part. With a base of
// 8, lead 0 stops at 22 and fills two bytes, lead 1 fills one, lead 2 none, and lead 3 goes from
// 25 to 28.
TEST_F(SavedTriggersTest, EventTriggerStreamFillsToTheNextWordAtEveryPosition) {
    guest_fill(OBJ, 0, 0x80);
    gcall<entry::saved_slots_ctor>(ctx, OBJ, 150000u);
    EXPECT_EQ(ids(OBJ), (std::vector<u32>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    // Five different values make a swapped or dropped id visible after the round trip.
    for (u32 i = 0; i < 5; ++i) wr16(OBJ + saved_slots::id_at(i), static_cast<u16>(10 + i));
    const u32 base = gcall<entry::saved_object_saved_size>(ctx, OBJ);
    for (u32 lead = 0; lead < 4; ++lead) {
        stream_over(0x200);
        gcall<entry::stream_write_bytes>(ctx, path_test::STREAM, lead, 0u);
        gcall<entry::saved_slots_save>(ctx, OBJ, path_test::STREAM);
        const u32 end = stream_position();
        // The 14 bytes are the version word and five 16-bit ids, before any fill.
        const u32 unfilled = lead + base + 14;
        EXPECT_EQ(end, (unfilled + 3) & ~3u) << lead;
        for (u32 p = unfilled; p < end; ++p) EXPECT_EQ(rd8(path_test::BUF + p), 0xABu) << lead;
        // read back from the same position into a second object
        stream_over(end);
        gcall<entry::stream_write_bytes>(ctx, path_test::STREAM, lead, 0u);  // moves past the lead
        guest_fill(OBJ2, 0, 0x80);
        gcall<entry::saved_slots_ctor>(ctx, OBJ2, 150001u);
        gcall<entry::saved_slots_load>(ctx, OBJ2, path_test::STREAM);
        // The reader must skip exactly the fill the writer added, or whatever follows in the
        // stream would be read from the wrong place.
        EXPECT_EQ(stream_position(), end) << lead;
        EXPECT_EQ(ids(OBJ2), ids(OBJ)) << lead;
        gcall<entry::saved_slots_dtor>(ctx, OBJ2);
    }
    // The raw form always ends in two zero bytes and is the saved size.
    raw_words({});
    // The raw form takes 4 + 10 + 2 = 16 bytes after the saved object part wherever it starts,
    // unlike the stream form.
    gcall<entry::saved_slots_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), gcall<entry::saved_slots_saved_size>(ctx, OBJ));
    EXPECT_EQ(consumed(), base + 16);
    EXPECT_EQ(rd16(RAW + consumed() - 2), 0u);
    // Its trigger actions go through its own firing slot.
    set(OBJ, oroot::vtable, TVT);
    // Both actions reach the same virtual slot and differ only in the argument, 4 here and 2 in
    // the next call.
    gcall<entry::saved_slots_on_trigger>(ctx, OBJ);
    gcall<entry::saved_slots_fire_2>(ctx, OBJ);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"fire 4", "fire 2"}));
}

// Versions 2 to 4 hold a counted list of boxes; every other version tried holds the bounds of a
// single box. The version also limits which flag bits survive: from a stored 0x7, version 2 keeps
// 0x1, version 3 and the single forms up to 1 keep 0x3, and versions 4 and 5 keep everything.
TEST_F(SavedTriggersTest, BoxTriggerRecordsOfEachVersion) {
    const std::vector<u32> slots = {4, 0x00020001u, 0x00040003u, 0x00000005u};  // a version-4 trigger part: 16 bytes
    const u32 b[6] = {bits(-1.0f), bits(1.0f), bits(-2.0f), bits(2.0f), bits(-3.0f), bits(3.0f)};
    // The rotation differs from the unturned default, so a box that was read cannot be mistaken
    // for one that was only initialised.
    const std::vector<u32> box1 = {b[0], b[1], b[2], b[3], b[4], b[5], bits(0.5f), 0, 0, bits(0.5f)};
    const std::vector<u32> one_default = {0, 0, 0, 0, 0, 0, 0, 0, 0, bits(1.0f)};
    // The single form stores no rotation, so the box must come out unturned.
    const std::vector<u32> one_bounds = {b[0], b[1], b[2], b[3], b[4], b[5], 0, 0, 0, bits(1.0f)};
    struct Case {
        const char* what;
        std::vector<u32> rest;
        u32 consumed;  // after the trigger part
        i32 count;
        u32 flags, other_id;
        std::vector<u32> first_box;
    };
    // The stated count and the number of boxes actually written are separate, which allows a
    // record to claim boxes it does not contain.
    auto list = [&](u32 version, u32 count, u32 n) {
        std::vector<u32> v = {version, 0x77u, 0x7u, 4242u, count};
        for (u32 i = 0; i < n; ++i) v.insert(v.end(), box1.begin(), box1.end());
        return v;
    };
    // The length is 4 + 24 + 8 = 36 bytes, or 40 with the id. Without an id in the record the
    // trigger keeps the default 999.
    auto single = [&](i32 version, bool with_id) {
        std::vector<u32> v = {static_cast<u32>(version)};
        v.insert(v.end(), b, b + 6);
        v.insert(v.end(), {0x77u, 0x7u});
        if (with_id) v.push_back(4242u);
        return v;
    };
    // A count of 0xFFFFFFFF is -1 when signed, and 0x10000000 boxes of 40 bytes would need more
    // than a 32-bit address space. Both must end with one default box and must consume only the 20
    // header bytes. A count of zero is valid and stays zero.
    const Case cases[] = {
        {"v4 list", list(4, 2, 2), 20 + 80, 2, 0x7, 4242, box1},
        {"v3 list", list(3, 1, 1), 20 + 40, 1, 0x3, 4242, box1},
        {"v2 list", list(2, 1, 1), 20 + 40, 1, 0x1, 4242, box1},
        {"v4 empty", list(4, 0, 0), 20, 0, 0x7, 4242, {}},
        {"v4 negative count", list(4, 0xFFFFFFFFu, 0), 20, 1, 0x7, 4242, one_default},
        {"v4 count beyond memory", list(4, 0x10000000u, 0), 20, 1, 0x7, 4242, one_default},
        {"v1", single(1, true), 40, 1, 0x3, 4242, one_bounds},
        {"v0", single(0, false), 36, 1, 0x3, 999, one_bounds},
        {"v-2", single(-2, false), 36, 1, 0x3, 999, one_bounds},
        {"v5", single(5, false), 36, 1, 0x7, 999, one_bounds},
    };
    for (const Case& c : cases) {
        raw_words({});
        u32 at = RAW;
        for (const u32 w : {2u, 1u}) wr32(at, w), at += 4;
        for (const u32 w : slots) wr32(at, w), at += 4;
        for (const u32 w : c.rest) wr32(at, w), at += 4;
        guest_fill(OBJ, 0, sbt::size);
        gcall<entry::saved_box_trigger_ctor_record>(ctx, OBJ, 150000u, CURSOR);
        EXPECT_EQ(consumed(), SAVED_PART_BYTES + 16 + c.consumed) << c.what;
        EXPECT_EQ(rd16(OBJ + 8), sbt::TYPE_ID) << c.what;
        EXPECT_EQ(get(OBJ, sbt::count), c.count) << c.what;
        EXPECT_EQ(get(OBJ, sbt::flags), c.flags) << c.what;
        EXPECT_EQ(get(OBJ, sbt::other_id), c.other_id) << c.what;
        EXPECT_EQ(get(OBJ, sbt::value), 0x77u) << c.what;
        // An empty trigger has no first box to read, so its row leaves this list empty.
        if (!c.first_box.empty()) { EXPECT_EQ(box_words(OBJ, 0), c.first_box) << c.what; }
        // The origin lies within the bounds of box1, so an answer of 0 shows that no box is
        // consulted when the count is zero.
        if (c.count == 0) {
            put_words(POINT, {0, 0, 0});
            EXPECT_EQ(gcall<entry::saved_box_trigger_point_inside>(ctx, OBJ, POINT), 0u) << c.what;
        }
        // This releases the box array before the next round clears the object and loses the
        // pointer to it.
        gcall<entry::saved_box_trigger_dtor_complete>(ctx, OBJ);
    }
}

// Bit 1 of the flag word records that the trigger is occupied, 2 is one-shot and 4 is inverted.
// Inversion flips the test's answer: with flags 0x4 and an answer of 0 the enter check reports 1
// and leaves 0x5. The one-shot bit has no effect on the checks.
TEST_F(SavedTriggersTest, ChecksInNormalInvertedAndOneShotModes) {
    make_box_trigger(OBJ, 150000);
    struct Case {
        const char* what;
        u32 flags;
        u32 inside;
        u32 enter, exit;
        u32 flags_after;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"normal, outside, test true", 0x0, 1, 1, 0, 0x1, {"inside 0"}},
        {"normal, outside, test false", 0x0, 0, 0, 0, 0x0, {"inside 0"}},
        {"normal, inside, test false", 0x1, 0, 0, 1, 0x0, {"inside 0"}},
        {"normal, inside, test true", 0x1, 1, 0, 0, 0x1, {"inside 0"}},
        {"inverted, outside, test false", 0x4, 0, 1, 0, 0x5, {"inside 0"}},
        {"inverted, outside, test true", 0x4, 1, 0, 0, 0x4, {"inside 0"}},
        {"inverted, inside, test true", 0x5, 1, 0, 1, 0x4, {"inside 0"}},
        {"one-shot, outside, test true", 0x2, 1, 1, 0, 0x3, {"inside 0"}},
    };
    for (const Case& c : cases) {
        set(OBJ, sbt::flags, c.flags);
        // Answers are indexed by slot number, which is the table offset divided by four.
        g_answer[0x9C / 4] = c.inside;
        log_take();
        // The occupied bit decides which transition is possible, and so which of the two checks is
        // expected to ask the test.
        const bool inside = (c.flags & boxflag::INSIDE) != 0;
        const u32 r = inside ? gcall<entry::saved_box_trigger_exit_check>(ctx, OBJ) : gcall<entry::saved_box_trigger_enter_check>(ctx, OBJ);
        EXPECT_EQ(r, inside ? c.exit : c.enter) << c.what;
        EXPECT_EQ(get(OBJ, sbt::flags), c.flags_after) << c.what;
        EXPECT_EQ(log_take(), c.log) << c.what;
        // The check for the transition that cannot happen answers 0 without asking the test.
        set(OBJ, sbt::flags, c.flags);
        // The flags were put back just before this, since the first check may have changed the
        // occupied bit.
        const u32 other = inside ? gcall<entry::saved_box_trigger_enter_check>(ctx, OBJ) : gcall<entry::saved_box_trigger_exit_check>(ctx, OBJ);
        EXPECT_EQ(other, 0u) << c.what;
        EXPECT_EQ(get(OBJ, sbt::flags), c.flags) << c.what;
        EXPECT_TRUE(log_take().empty()) << c.what;
    }
    struct Fire {
        u32 flags;
        std::vector<std::string> log;
    };
    // The trigger fires first and runs the disable hook afterwards, and only when one-shot is set.
    for (const Fire& f : {Fire{0x0, {"fire 4"}}, Fire{0x4, {"fire 4"}}, Fire{0x2, {"fire 4", "disable hook"}}}) {
        set(OBJ, sbt::flags, f.flags);
        log_take();
        gcall<entry::saved_box_trigger_on_trigger>(ctx, OBJ);
        EXPECT_EQ(log_take(), f.log) << f.flags;
    }
}

TEST_F(SavedTriggersTest, StreamAndRawFormsOfTheBoxTriggers) {
    make_box_trigger(OBJ, 150000);
    EXPECT_EQ(get(OBJ, sbt::count), 1);
    EXPECT_EQ(get(OBJ, sbt::other_id), 999u);
    EXPECT_EQ(box_words(OBJ, 0), (std::vector<u32>{0, 0, 0, 0, 0, 0, 0, 0, 0, bits(1.0f)}));
    // two boxes of its own
    const u32 two = gcall<entry::cxx_operator_new_array>(ctx, 2 * obox::size);
    // Twenty running values cover both boxes, so the second box holds 0x10A to 0x113 and an error
    // in the stride would show.
    for (u32 k = 0; k < 20; ++k) wr32(two + 4 * k, 0x100 + k);
    // The trigger owns its default array, so that is released before the pointer to it is
    // replaced.
    gcall<entry::cxx_operator_delete_array>(ctx, get(OBJ, sbt::boxes));
    set(OBJ, sbt::boxes, two);
    set(OBJ, sbt::count, 2);
    set(OBJ, sbt::flags, 0x6u);
    set(OBJ, sbt::other_id, 31337u);
    stream_over(0x400);
    gcall<entry::saved_box_trigger_save>(ctx, OBJ, path_test::STREAM);
    const u32 end = stream_position();
    // Loading replaces the three boxes a second trigger has, and keeps the flag word whole.
    make_box_trigger(OBJ2, 150001);
    // Loading may put the new array at another address, so only the number of live blocks is
    // compared afterwards, not the blocks themselves.
    const auto before = heap_live_blocks();
    stream_over(end);
    gcall<entry::saved_box_trigger_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_EQ(get(OBJ2, sbt::count), 2);
    EXPECT_EQ(get(OBJ2, sbt::flags), 0x6u);
    EXPECT_EQ(get(OBJ2, sbt::other_id), 31337u);
    EXPECT_EQ(box_words(OBJ2, 1), box_words(OBJ, 1));
    EXPECT_EQ(heap_live_blocks().size(), before.size()) << "the old array went back";
    // Raw form: exactly the saved size, the same bytes as the stream when written at 0.
    const u32 size = gcall<entry::saved_box_trigger_saved_size>(ctx, OBJ);
    raw_words({});
    gcall<entry::saved_box_trigger_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), size);
    // The terms are the saved object part, the event trigger part with its fill, five header words
    // and two boxes of 40 bytes.
    EXPECT_EQ(size, gcall<entry::saved_object_saved_size>(ctx, OBJ) + 16 + 20 + 80);
    // A view trigger's raw form is one zero word longer.
    set(OBJ, oroot::vtable, entry::saved_view_box_trigger_vtable);
    EXPECT_EQ(gcall<entry::saved_view_box_trigger_saved_size>(ctx, OBJ), size + 4);
    raw_words({});
    gcall<entry::saved_view_box_trigger_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), size + 4);
    EXPECT_EQ(rd32(RAW + size), 0u);
    // The level loader's creation routine reads that form back: type 40, the extra word consumed.
    put_word(CURSOR, RAW);
    // The third object sits 0x100 past OBJ2, because OBJ2 is still alive and owns an array. Its
    // type id is therefore read at 0x108.
    guest_fill(OBJ2 + 0x100, 0, sbt::size);
    gcall<entry::placed_object_create_14>(ctx, OBJ2 + 0x100, 150002u, CURSOR);
    EXPECT_EQ(consumed(), size + 4);
    EXPECT_EQ(rd16(OBJ2 + 0x108), sbt::VIEW_TYPE_ID);
    EXPECT_EQ(get(OBJ2 + 0x100, oroot::vtable), entry::saved_view_box_trigger_vtable);
    EXPECT_EQ(get(OBJ2 + 0x100, sbt::count), 2);
    EXPECT_EQ(get(OBJ2 + 0x100, sbt::flags), 0x6u);
    // Each of the three objects owns its own box array, so each needs its own destructor call.
    gcall<entry::saved_view_box_trigger_dtor_complete>(ctx, OBJ2 + 0x100);
    gcall<entry::saved_box_trigger_dtor>(ctx, OBJ2);
    gcall<entry::saved_box_trigger_dtor>(ctx, OBJ);
}

TEST_F(SavedTriggersTest, ViewTriggerPostsEnableAndDisableRequests) {
    make_box_trigger(OBJ, 150000);
    // Each request takes the next record of the pool, names the trigger and goes out on the
    // objects' route; the dispatch gives the record back.
    for (const u32 kind : {3u, 4u}) {
        // Both rounds look at the first record of the pool: the first request has returned it by
        // the time the second asks. Its contents can still be read after it is returned.
        const u32 m = path_test::POOL_STORAGE;
        if (kind == 3) gcall<entry::saved_view_box_trigger_post_enable>(ctx, OBJ);
        else gcall<entry::saved_view_box_trigger_post_disable>(ctx, OBJ);
        EXPECT_EQ(get(m, netmsg::kind), kind);
        EXPECT_EQ(get(m, netmsg::id), 150000u);
        EXPECT_EQ(get(m, netmsg::size), 0u);
        EXPECT_EQ(path_test::pool_in_use(), 0u);
    }
    // With no record free nothing is sent and nothing fails.
    net_message_pool_open(0);
    // A pool opened with no records makes the request find none.
    gcall<entry::saved_view_box_trigger_post_enable>(ctx, OBJ);
    EXPECT_EQ(path_test::pool_in_use(), 0u);
}

TEST_F(SavedTriggersTest, DestroyingGivesBackTheBoxesAndEndsInTheSavedObject) {
    // The list is taken before the object itself is allocated, so equality at the end requires
    // both the object and its box array to be gone.
    const auto before = heap_live_blocks();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, sbt::size);
    gcall<entry::saved_box_trigger_ctor>(ctx, obj, 150000u);
    set(obj, oroot::vtable, entry::saved_view_box_trigger_vtable);
    // The constructor built the plain box trigger; the view trigger's table was put in so that the
    // object matches the destructor used here.
    gcall<entry::saved_view_box_trigger_dtor_delete>(ctx, obj);
    EXPECT_EQ(heap_live_blocks(), before);
}

}  // namespace
}  // namespace gameobjects_saved_saved_triggers_unit_test
