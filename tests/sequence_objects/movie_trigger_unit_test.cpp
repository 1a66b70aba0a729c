// The movie trigger on the saved objects' fixture: built from a record at a cursor (its table
// filled by the start-up), its name forms (text, empty text, the no-text word, a text without an
// end), its record written back, the default name its saved size gives, its one automatic
// outcome and its play without the movie flag.
#include <string>
#include <vector>
#include "game/gameobjects/saved/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_movie_trigger_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 180000;
constexpr u32 FIRST_EVENT = 100;
constexpr u32 NAME = 68, NAME_LEN = 72, NAME_SIZE = 76, FLAGS = 80;
constexpr u32 DEFAULT_NAME = RAW + 0xC00;
using Words = std::vector<u32>;

class MovieTrigger : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        events_put(FIRST_EVENT);
        put_string(DEFAULT_NAME, "intro");
        entry::movie_trigger_default_name.set(DEFAULT_NAME);  // the image's default name
        // The event slots' raw record of a running object with events 100..104.
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 68u);
        gcall<entry::saved_slots_ctor>(ctx, o, ID);
        for (u32 i = 0; i < 5; ++i) wr16(o + 58 + 2 * i, (u16)(FIRST_EVENT + i));
        put_word(CURSOR, RAW);
        gcall<entry::saved_slots_write_raw>(ctx, o, CURSOR);
        prefix_bytes_ = consumed();
        for (u32 i = 0; i < prefix_bytes_; ++i) prefix_.push_back(rd8(RAW + i));
        gcall<entry::saved_slots_dtor_delete>(ctx, o);
    }
    void TearDown() override {
        for (const u32 o : made_) gcall<entry::movie_trigger_dtor_delete>(ctx, o);
        SavedFixture::TearDown();
    }
    // A record: the event slots' part, version, flags, then `name` bytes as given.
    u32 make(u32 flags, const std::vector<u8>& name) {
        guest_fill(RAW, 0xAB, 0x600);  // below the event records at RAW + 0x800
        u32 at = RAW;
        for (const u8 b : prefix_) wr8(at++, b);
        wr32(at, 0), wr32(at + 4, flags), at += 8;
        for (const u8 b : name) wr8(at++, b);
        put_word(CURSOR, RAW);
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 84u);
        gcall<entry::movie_trigger_ctor_record>(ctx, o, ID + (u32)made_.size(), CURSOR);
        made_.push_back(o);
        return o;
    }
    static std::vector<u8> text(const char* s, u32 padded) {
        std::vector<u8> v(padded, 0);
        for (u32 i = 0; s[i] != 0; ++i) v[i] = (u8)s[i];
        return v;
    }
    std::string name_of(u32 o) { return rd32(o + NAME) != 0 ? get_string(rd32(o + NAME)) : "(none)"; }
    std::vector<u8> prefix_;
    u32 prefix_bytes_ = 0;
    std::vector<u32> made_;
};

TEST_F(MovieTrigger, NamesOfRecordsAndTheirRecordsWrittenBack) {
    struct Case {
        const char* what;
        std::vector<u8> name;
        u32 name_bytes;  // consumed by the name
        std::string got;
        u32 length, size;
    };
    const Case cases[] = {
        {"text", text("abcdef", 8), 8, "abcdef", 6, 7},
        {"text filling its words", text("abc", 4), 4, "abc", 3, 4},
        {"empty text", {0, 0, 0, 0}, 4, "", 0, 1},
        {"no text", {0x00, 0xFF, 0xFF, 0x00}, 4, "(none)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(0x10, c.name);
        EXPECT_EQ(consumed(), prefix_bytes_ + 8 + c.name_bytes);
        EXPECT_EQ(get(o, oroot::flags) & 0xFFFFu, 28u);
        EXPECT_EQ(rd32(o + FLAGS), 0x10u);
        EXPECT_EQ(name_of(o), c.got);
        EXPECT_EQ(rd32(o + NAME_LEN), c.length);
        EXPECT_EQ(rd32(o + NAME_SIZE), c.size);
    }
    // A name without text, or an empty one, takes the default before it is measured; the record
    // written is as long as the saved size says and reads back the same.
    for (const u32 o : {made_[0], made_[2], made_[3]}) {
        const u32 size = gcall<entry::movie_trigger_saved_size>(ctx, o);
        const std::string want = o == made_[0] ? "abcdef" : "intro";
        EXPECT_EQ(name_of(o), want);
        EXPECT_NE(rd32(o + NAME), DEFAULT_NAME);  // a copy
        put_word(CURSOR, RAW + 0x600);
        gcall<entry::movie_trigger_serialise>(ctx, o, CURSOR);
        EXPECT_EQ(rd32(CURSOR) - (RAW + 0x600), size);
        EXPECT_EQ(get_string(RAW + 0x600 + prefix_bytes_ + 8), want);
        EXPECT_EQ(rd32(RAW + 0x600 + prefix_bytes_ + 4), 0x10u);
    }
    // An empty text is written as one zero word; no text as the no-text word.
    const u32 e = make(0, {0, 0, 0, 0});
    put_word(CURSOR, RAW + 0x600);
    gcall<entry::movie_trigger_serialise>(ctx, e, CURSOR);
    EXPECT_EQ(rd32(CURSOR) - (RAW + 0x600), prefix_bytes_ + 12);
    EXPECT_EQ(rd32(RAW + 0x600 + prefix_bytes_ + 8), 0u);
    const u32 n = make(0, {0x00, 0xFF, 0xFF, 0x00});
    put_word(CURSOR, RAW + 0x600);
    gcall<entry::movie_trigger_serialise>(ctx, n, CURSOR);
    EXPECT_EQ(rd32(RAW + 0x600 + prefix_bytes_ + 8), 0x00FFFF00u);
}

// A name whose text has no end within the limit is not taken; the record after it is not
// walked past the limit.
// The trigger keeps its own fields in the raw form only: through its table, the stream save and
// load are the event slots' own, which bring its event ids and running bit back and no more.
TEST_F(MovieTrigger, StreamSaveAndLoadThroughTheTableAreTheEventSlots) {
    fatal_throw_install();
    const u32 o = make(0x10u, text("intro", 8));
    const u32 on = get(o, saved::flags) & saved::ENABLED;
    stream_over(0x200);
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, o, 0x30_vb, u32{path_test::STREAM}); }), "");
    const u32 saved_bytes = stream_position();
    for (u32 i = 0; i < 5; ++i) wr16(o + 58 + 2 * i, 0xFFFFu);
    set(o, saved::flags, get(o, saved::flags) ^ saved::ENABLED);
    stream_over(0x200);
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, o, 0x2C_vb, u32{path_test::STREAM}); }), "");
    EXPECT_EQ(stream_position(), saved_bytes);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rd16(o + 58 + 2 * i), FIRST_EVENT + i) << i;
    EXPECT_EQ(get(o, saved::flags) & saved::ENABLED, on);
    EXPECT_EQ(rd32(o + FLAGS), 0x10u);
    EXPECT_EQ(name_of(o), "intro");
}

TEST_F(MovieTrigger, ANameWithoutAnEndIsNotTaken) {
    std::vector<u8> endless(1100, (u8)0x78);
    const u32 o = make(0, endless);
    EXPECT_EQ(name_of(o), "(none)");
    EXPECT_EQ(consumed(), prefix_bytes_ + 12);
}

// Flags 0x100 on a running trigger run outcome A (slot 2) once and record it; 0x300 never; a
// stopped trigger waits until it runs.
TEST_F(MovieTrigger, StepRunsOutcomeAOnce) {
    struct Case {
        u32 flags;
        bool running;
        std::vector<u32> fired;
        u32 flags_after;
    };
    const Case cases[] = {
        {0x100, true, {2}, 0x300},
        {0x300, true, {}, 0x300},
        {0x110, false, {}, 0x110},
        {0x0, true, {}, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const u32 o = make(c.flags, text("m", 4));
        if (!c.running) gcall<entry::saved_object_clear_bit3>(ctx, o);
        for (int i = 0; i < 3; ++i) gcall<entry::movie_trigger_step>(ctx, o);
        EXPECT_EQ(events_fired(FIRST_EVENT, get(o, oroot::id)), c.fired);
        EXPECT_EQ(rd32(o + FLAGS), c.flags_after);
    }
}

// Without the movie flag, play shows nothing and still fires slot 2.
TEST_F(MovieTrigger, PlayWithoutTheMovieFlagFiresSlotTwo) {
    const u32 o = make(0x100, text("m", 4));
    gcall<entry::movie_trigger_play>(ctx, o);
    EXPECT_EQ(events_fired(FIRST_EVENT, get(o, oroot::id)), (std::vector<u32>{2}));
}
}  // namespace
}  // namespace sequence_objects_movie_trigger_unit_test
