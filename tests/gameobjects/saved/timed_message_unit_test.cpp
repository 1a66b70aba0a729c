// The timed message: construction and reset, the cycling line slots, the frame timeline (delay,
// duration, the console switch), the colour word, the shared list's capacity, its messages, the
// stream forms of each version, the loader's creation, and that no queued line outlives the
// characters it points at.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_timed_message_unit_test {
namespace {
using namespace saved_test;

constexpr u32 FIRST_EVENT = 300;  // the message's five event slots name events 300..304
// Byte offsets into the message object. TEXT is three words: the character pointer, the length
// without the terminator, and the size with it, so "hello" gives 5 and 6. ACTIVE is a single byte,
// so it is read with rd8 and not as a word.
constexpr u32 TEXT = 68, DELAY = 80, DURATION = 84, LINE = 88, SHOWN = 92, WAITED = 96, ACTIVE = 100;
constexpr u32 RED = 104, GREEN = 108, BLUE = 112, SETTING = 116;
// One queued line is four words: x at 0, y at 4, the colour word at 8 and the character pointer at
// 12.
constexpr u32 LINE_BYTES = 16;

// Builds messages at given addresses in guest memory and checks them by reading raw offsets, so
// the constants above must match the object's layout.
class TimedMessageTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The image's constants and default text.
        put_string(entry::timed_message_default_text, "hello");
        // The tests rely on these exact values: 3.0 and 0.5 come back as the duration and colour
        // that a new message, a reset or an old stream version leaves in place.
        entry::timed_message_default_duration.set(3.0f);
        entry::timed_message_default_colour.set(0.5f);
        entry::tmsg_colour_scale.set(1.0f);
        entry::tmsg_colour_factor.set(255.0f);
        entry::tmsg_colour_round.set(0.5f);
        entry::message_line_x.set(10.0f);
        // The image's word of the inherited slot firing (bound at start), and events for its slots.
        image_table_put(entry::timed_message_vtable + 0x94, {guest_entry_address(entry::saved_slots_fire)});
        events_put(FIRST_EVENT);
        // With a delta of 1 each update advances the timers by exactly 1, which lets the timeline
        // cases count updates as whole time units.
        entry::game_delta.set(1.0f);
        entry::message_lines_flag.set(1);
    }
    // The event ids are written after the constructor has run, as 16-bit values. The fill wipes
    // whatever the address held without releasing it, so a message already living there has to be
    // destroyed first or its text block is lost.
    u32 make(u32 at, u32 id) {
        guest_fill(at, 0, 0x120);
        gcall<entry::timed_message_ctor>(ctx, at, id);
        for (u32 i = 0; i < 5; ++i) wr16(at + saved_slots::id_at(i), (u16)(FIRST_EVENT + i));
        return at;
    }
    static std::string text_of(u32 obj) { return read_string(rd32(obj + TEXT)); }
    // Stops at the terminator or after 256 characters, so a bad pointer gives a wrong string and
    // not an endless loop.
    static std::string read_string(u32 p) {
        std::string s;
        for (u32 i = 0; i < 256 && rd8(p + i) != 0; ++i) s.push_back(static_cast<char>(rd8(p + i)));
        return s;
    }
    // The list is shared by all messages and constructing one sets this count to 0, so a test that
    // needs several messages builds them all before the first update.
    static u32 lines() { return entry::message_lines_count.get(); }
    static u32 line_word(u32 i, u32 off) { return rd32(entry::message_lines + LINE_BYTES * i + off); }
    void update(u32 obj) { gcall<entry::timed_message_update>(ctx, obj); }
    // A text of the test's own on the heap, as a load would leave it.
    void own_text(u32 obj, const std::string& s) {
        // One byte more than the length leaves room for the terminator. For "loaded" the three
        // words become the pointer, 6 and 7.
        const u32 p = gcall<entry::cxx_operator_new>(ctx, static_cast<u32>(s.size()) + 1);
        put_string(p, s);
        // Releases the copy that the constructor made. The line list is not touched here, so call
        // this before the message has queued a line with its old characters.
        if (const u32 old = rd32(obj + TEXT)) gcall<entry::cxx_operator_delete>(ctx, old);
        put_words(obj + TEXT, {p, static_cast<u32>(s.size()), static_cast<u32>(s.size()) + 1});
    }
};

TEST_F(TimedMessageTest, ConstructionCopiesTheDefaultTextAndEmptiesTheList) {
    // A count that is not zero beforehand makes the constructor's emptying of the list visible.
    entry::message_lines_count.set(5);
    const u32 obj = make(OBJ, 7000u);
    EXPECT_EQ(get(obj, oroot::flags) & 0xFFFFu, 47u);
    EXPECT_EQ(get(obj, oroot::vtable), u32{entry::timed_message_vtable});
    EXPECT_EQ(lines(), 0u);
    EXPECT_NE(rd32(obj + TEXT), u32{entry::timed_message_default_text}) << "a copy of its own";
    EXPECT_EQ(text_of(obj), "hello");
    EXPECT_EQ(rd32(obj + TEXT + 4), 5u);
    EXPECT_EQ(rd32(obj + TEXT + 8), 6u);
    EXPECT_EQ(rdf(obj + DURATION), 3.0f);
    for (const u32 off : {RED, GREEN, BLUE}) EXPECT_EQ(rdf(obj + off), 0.5f);
    for (const u32 off : {DELAY, LINE, SHOWN, WAITED, SETTING}) EXPECT_EQ(rd32(obj + off), 0u) << off;
    EXPECT_EQ(rd8(obj + ACTIVE), 0u);
    // A reset after a load gives the loaded text back and takes a fresh copy.
    own_text(obj, "loaded");
    // Duration and active byte are moved off their defaults so that the reset has something to
    // undo besides the text.
    put_float(obj + DURATION, -1.0f);
    wr8(obj + ACTIVE, 1);
    gcall<entry::timed_message_reset>(ctx, obj);
    EXPECT_EQ(text_of(obj), "hello");
    EXPECT_EQ(rdf(obj + DURATION), 3.0f);
    EXPECT_EQ(rd8(obj + ACTIVE), 0u);
    gcall<entry::timed_message_dtor>(ctx, obj);
    // The destructor leaves a null text pointer behind, not the address of the freed block.
    EXPECT_EQ(rd32(obj + TEXT), 0u);
}

TEST_F(TimedMessageTest, StartsCycleThroughElevenLinesAndFireTheirEvents) {
    const u32 obj = make(OBJ, 7001u);
    entry::message_line_slot.set(0);
    std::vector<u32> got;
    // A start advances the shared slot word first and then takes it, so from 0 the first line is
    // 1. Twelve starts are enough to pass 10, wrap to 0 and go on to 1.
    for (int i = 0; i < 12; ++i) {
        gcall<entry::timed_message_start>(ctx, obj);
        got.push_back(rd32(obj + LINE));
    }
    EXPECT_EQ(got, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1}));
    // Every start fires slot 2, even with no stop in between. Reading the fired events also uses
    // them up, which is why the next check expects a single 2 and not thirteen.
    EXPECT_EQ(events_fired(FIRST_EVENT, 7001u), std::vector<u32>(12, 2u));
    EXPECT_EQ(gcall<entry::timed_message_is_active>(ctx, obj), 1u);
    // A slot word left out of range (as a loaded image might hold it) starts over at 0.
    entry::message_line_slot.set(0xFFFFFFFFu);
    gcall<entry::timed_message_start>(ctx, obj);
    EXPECT_EQ(rd32(obj + LINE), 0u);
    EXPECT_EQ(events_fired(FIRST_EVENT, 7001u), std::vector<u32>{2u});
    // No update has run, so both timers are set by hand to show that the stop clears them. The
    // stop then fires slot 4.
    put_float(obj + SHOWN, 2.0f);
    put_float(obj + WAITED, 2.0f);
    gcall<entry::timed_message_stop>(ctx, obj);
    EXPECT_EQ(gcall<entry::timed_message_is_active>(ctx, obj), 0u);
    EXPECT_EQ(rdf(obj + SHOWN), 0.0f);
    EXPECT_EQ(rdf(obj + WAITED), 0.0f);
    EXPECT_EQ(events_fired(FIRST_EVENT, 7001u), std::vector<u32>{4u});
    gcall<entry::timed_message_dtor>(ctx, obj);
}

TEST_F(TimedMessageTest, FrameTimelineOfDelayDurationAndSwitch) {
    struct Case {
        const char* what;
        float delay, duration;
        std::vector<u8> flag;      // the switch before each update
        std::vector<u32> added;    // lines added by each update
        std::vector<u8> active;    // active after each update
    };
    // Delay 2, duration 2: two updates only wait, the third adds a line and brings the shown time
    // to 1, the fourth adds a line, reaches 2 and ends the message. The ending update still draws,
    // so duration 0 shows one line. A negative duration has no end. With the switch off no line is
    // added but the shown time still runs: in the last case the first of three units passes
    // unseen, leaving two lines.
    const Case cases[] = {
        {"delay 2", 2.0f, 2.0f, {1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0}, {1, 1, 1, 0, 0, 0}},
        {"duration 0", 0.0f, 0.0f, {1, 1}, {1, 0}, {0, 0}},
        {"never ends", 0.0f, -1.0f, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"switch off, times out", 0.0f, 2.0f, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}},
        {"switch on again", 0.0f, 3.0f, {0, 1, 1, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const u32 obj = make(OBJ, 7002u);
        put_float(obj + DURATION, c.duration);
        put_float(obj + DELAY, c.delay);
        gcall<entry::timed_message_start>(ctx, obj);
        for (size_t i = 0; i < c.flag.size(); ++i) {
            entry::message_lines_flag.set(c.flag[i]);
            // Lines pile up because nothing clears the list between updates, so each step is
            // judged by the difference.
            const u32 before = lines();
            update(obj);
            EXPECT_EQ(lines() - before, c.added[i]) << c.what << " update " << i;
            EXPECT_EQ(rd8(obj + ACTIVE), c.active[i]) << c.what << " update " << i;
        }
        gcall<entry::timed_message_dtor>(ctx, obj);
    }
    // A line stands at x, at x plus 20 per line slot, with the message's own characters.
    const u32 obj = make(OBJ, 7003u);
    // The start moves the slot from 2 to 3, so y is 10 + 20 * 3 = 70.
    entry::message_line_slot.set(2);
    gcall<entry::timed_message_start>(ctx, obj);
    update(obj);
    ASSERT_EQ(lines(), 1u);
    EXPECT_EQ(u2f(line_word(0, 0)), 10.0f);
    EXPECT_EQ(u2f(line_word(0, 4)), 70.0f);
    // The line holds the message's own pointer, not a copy of the characters, so they must stay
    // allocated as long as the line is queued.
    EXPECT_EQ(line_word(0, 12), rd32(obj + TEXT));
    // Nothing runs while the object is being removed.
    set(obj, oroot::flags, get(obj, oroot::flags) | oroot::REMOVING);
    update(obj);
    EXPECT_EQ(lines(), 1u);
    // The shown time is still 1 from the first update: the refused update advanced no timer
    // either.
    EXPECT_EQ(rdf(obj + SHOWN), 1.0f);
    set(obj, oroot::flags, get(obj, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::timed_message_dtor>(ctx, obj);
}

TEST_F(TimedMessageTest, ColourWordFromScaledComponents) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float r, g, b, factor;
        u32 colour;
    };
    // Each component is multiplied by the scale and factor, moved half a unit away from zero and
    // truncated. The results are added into the word at their byte positions without clamping or
    // masking, so the sum wraps at 32 bits: 0xFF000000 + 0x7FFFFFFF gives 0x7EFFFFFF in the NaN
    // case.
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 255.0f, 0xFFFF8000u},   // 127.5 + 0.5 truncates to 128; 0 - 0.5 to 0
        {0.0f, 0.0f, 2.0f, 255.0f, 0xFF0001FEu},   // 510 spills into the green byte
        {0.0f, 0.0f, -1.0f, 255.0f, 0xFEFFFF01u},  // -255 borrows from the bytes above
        {0.0f, 0.0f, 0.0f, -1.0f, 0xFE000000u},    // a factor not above zero: alpha 254
        {0.0f, 0.0f, nan, 255.0f, 0x7EFFFFFFu},    // NaN converts to 0x7FFFFFFF
    };
    for (const Case& c : cases) {
        entry::tmsg_colour_factor.set(c.factor);
        entry::message_lines_count.set(0);
        const u32 obj = make(OBJ, 7004u);
        put_float(obj + RED, c.r);
        put_float(obj + GREEN, c.g);
        put_float(obj + BLUE, c.b);
        gcall<entry::timed_message_start>(ctx, obj);
        update(obj);
        ASSERT_EQ(lines(), 1u);
        EXPECT_EQ(line_word(0, 8), c.colour) << c.r << " " << c.g << " " << c.b << " " << c.factor;
        gcall<entry::timed_message_dtor>(ctx, obj);
    }
}

TEST_F(TimedMessageTest, ListHoldsThirtyTwoLinesUntilCleared) {
    for (u32 i = 0; i < 40; ++i) {
        // The position travels in float registers 12 (x) and 13 (y), the colour and character
        // pointer as ordinary arguments. An x of 1.0 has nonzero bits, so a 33rd line written past
        // the end would show up in the check below.
        ctx.setf(12, 1.0f);
        ctx.setf(13, i32_to_f32(static_cast<i32>(i)));
        gcall<entry::message_line_add>(ctx, i, 0x1000u + i);
    }
    EXPECT_EQ(lines(), 32u);
    // Lines beyond the 32nd are dropped and do not replace the last one: entry 31 keeps 0x101F,
    // where overwriting would have left 0x1027.
    EXPECT_EQ(line_word(31, 12), 0x1000u + 31);
    EXPECT_EQ(rd32(entry::message_lines + LINE_BYTES * 32), 0u) << "nothing written past the list";
    gcall<entry::message_lines_clear>(ctx);
    EXPECT_EQ(lines(), 0u);
    ctx.setf(12, 2.0f);
    ctx.setf(13, 3.0f);
    gcall<entry::message_line_add>(ctx, 0xAAu, 0x2000u);
    EXPECT_EQ(lines(), 1u);
    EXPECT_EQ(u2f(line_word(0, 0)), 2.0f);
    EXPECT_EQ(u2f(line_word(0, 4)), 3.0f);
    EXPECT_EQ(line_word(0, 8), 0xAAu);
    EXPECT_EQ(line_word(0, 12), 0x2000u);
}

TEST_F(TimedMessageTest, MessagesHideWithoutAnEvent) {
    const u32 obj = make(OBJ, 7005u);
    gcall<entry::timed_message_start>(ctx, obj);
    update(obj);
    // Also uses up the start's event, so that the empty list expected after the message proves
    // hiding fires nothing, unlike a stop, which fires slot 4.
    EXPECT_EQ(events_fired(FIRST_EVENT, 7005u), std::vector<u32>{2u});
    EXPECT_EQ(gcall<entry::timed_message_handle_message>(ctx, obj, message(14)), 1u);
    EXPECT_EQ(rd8(obj + ACTIVE), 0u);
    EXPECT_EQ(rdf(obj + SHOWN), 0.0f);
    EXPECT_TRUE(events_fired(FIRST_EVENT, 7005u).empty());
    // Being removed: taken, nothing changes.
    gcall<entry::timed_message_start>(ctx, obj);
    set(obj, oroot::flags, get(obj, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::timed_message_handle_message>(ctx, obj, message(14)), 1u);
    EXPECT_EQ(rd8(obj + ACTIVE), 1u);
    set(obj, oroot::flags, get(obj, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::timed_message_dtor>(ctx, obj);
}

TEST_F(TimedMessageTest, StreamFormsOfEachVersion) {
    const u32 obj = make(OBJ, 7006u);
    own_text(obj, "saved words");
    put_float(obj + DURATION, 4.5f);
    put_float(obj + DELAY, 1.25f);
    put_float(obj + RED, 0.1f);
    put_float(obj + GREEN, 0.2f);
    put_float(obj + BLUE, 0.3f);
    wr32(obj + SETTING, 0x1234u);
    stream_over(0x400);
    // Saving just the inherited part first measures its length, which is where the message's own
    // version word lies in the full save below.
    gcall<entry::saved_slots_save>(ctx, obj, path_test::STREAM);
    const u32 version_at = stream_position();
    stream_over(0x400);
    gcall<entry::timed_message_save>(ctx, obj, path_test::STREAM);
    const u32 end = stream_position();
    EXPECT_EQ(rd32(path_test::BUF + version_at), 4u);
    // Forty bytes: the version, the duration, "saved words" with its terminator (11 + 1 = 12,
    // already a whole number of words), the delay with three colour floats, and the setting.
    EXPECT_EQ(end, version_at + 4 + 4 + 12 + 16 + 4) << "text with its terminator, padded to 12";
    struct Case {
        u32 version;
        std::string text;
        float duration, delay, red;
        u32 setting;
    };
    // Each older version reads a shorter run of the same bytes: 3 stops before the setting, 2
    // before the colour, 1 before the delay, and 0 takes none of these fields. What is not read
    // keeps the constructor's default. This works because later versions append their fields, so a
    // new field belongs at the end under a new version number.
    const Case cases[] = {
        {4, "saved words", 4.5f, 1.25f, 0.1f, 0x1234u},
        {3, "saved words", 4.5f, 1.25f, 0.1f, 0u},
        {2, "saved words", 4.5f, 1.25f, 0.5f, 0u},
        {1, "saved words", 4.5f, 0.0f, 0.5f, 0u},
        {0, "hello", 3.0f, 0.0f, 0.5f, 0u},
    };
    for (const Case& c : cases) {
        wr32(path_test::BUF + version_at, c.version);
        stream_over(end);
        // A newly built message for each version keeps values loaded in the previous pass from
        // hiding a field that was not read.
        const u32 other = make(OBJ2, 7007u);
        gcall<entry::timed_message_load>(ctx, other, path_test::STREAM);
        EXPECT_EQ(text_of(other), c.text) << c.version;
        EXPECT_EQ(rdf(other + DURATION), c.duration) << c.version;
        EXPECT_EQ(rdf(other + DELAY), c.delay) << c.version;
        EXPECT_EQ(rdf(other + RED), c.red) << c.version;
        EXPECT_EQ(rd32(other + SETTING), c.setting) << c.version;
        gcall<entry::timed_message_dtor>(ctx, other);
    }
    gcall<entry::timed_message_dtor>(ctx, obj);
}

TEST_F(TimedMessageTest, LoaderCreatesAMessageFromItsRecord) {
    const u32 obj = make(OBJ, 7008u);
    own_text(obj, "from the level");
    put_float(obj + DURATION, 9.0f);
    stream_over(0x400);
    gcall<entry::timed_message_save>(ctx, obj, path_test::STREAM);
    const u32 bytes = stream_position();
    gcall<entry::timed_message_dtor>(ctx, obj);
    // The record sits where the loader's cursor points; the creation reads it through the
    // class's raw-reader word.
    image_table_put(entry::timed_message_vtable + 0x58, {guest_entry_address(entry::timed_message_read_raw)});
    raw_words({});
    // The saved stream bytes serve unchanged as the raw record, and the check on consumed bytes
    // confirms that the raw reader takes exactly as many as the save wrote.
    for (u32 i = 0; i < bytes; ++i) wr8(RAW + i, rd8(path_test::BUF + i));
    put_word(CURSOR, RAW);
    gcall<entry::placed_object_create_18>(ctx, 7009u, CURSOR);
    EXPECT_EQ(consumed(), bytes);
    // The new message is found by its id in the game's object table, so this also shows that the
    // creation registers it.
    const u32 made = id_table_find(entry::game_objects_by_id, 7009u, false, Flavour::game);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(text_of(made), "from the level");
    EXPECT_EQ(rdf(made + DURATION), 9.0f);
    // The test gave the loader no address for this object, so it ends with the deleting
    // destructor, where messages built by make use the plain one.
    gcall<entry::timed_message_dtor_delete>(ctx, made);
}

TEST_F(TimedMessageTest, NoQueuedLineOutlivesItsCharacters) {
    const u32 a = make(OBJ, 7010u), b = make(OBJ2, 7011u);
    own_text(a, "first");
    own_text(b, "second");
    // The order a, b, a puts b's line between two of a's, so removing a's lines has to close gaps
    // on both sides.
    for (const u32 obj : {a, b, a}) {
        gcall<entry::timed_message_start>(ctx, obj);
        update(obj);
    }
    ASSERT_EQ(lines(), 3u);
    const u32 b_text = rd32(b + TEXT);
    // Destroying one message takes its lines off and keeps the other's.
    gcall<entry::timed_message_dtor>(ctx, a);
    // Both of a's lines are gone, and b's has moved from index 1 to index 0.
    ASSERT_EQ(lines(), 1u);
    EXPECT_EQ(line_word(0, 12), b_text);
    // A reload replaces the characters: their line goes first.
    stream_over(0x400);
    gcall<entry::timed_message_save>(ctx, b, path_test::STREAM);
    const u32 end = stream_position();
    stream_over(end);
    gcall<entry::timed_message_load>(ctx, b, path_test::STREAM);
    // The text reads the same after the load, but the line held the old block's address, so it has
    // to leave the list even when the words do not change.
    EXPECT_EQ(lines(), 0u);
    EXPECT_EQ(text_of(b), "second");
    // So does a reset.
    gcall<entry::timed_message_start>(ctx, b);
    update(b);
    ASSERT_EQ(lines(), 1u);
    gcall<entry::timed_message_reset>(ctx, b);
    EXPECT_EQ(lines(), 0u);
    gcall<entry::timed_message_dtor>(ctx, b);
}

}  // namespace
}  // namespace gameobjects_saved_timed_message_unit_test
