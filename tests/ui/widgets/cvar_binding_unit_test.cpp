// Console-variable bindings on the real console: their stream form, resolution before and after
// the variable exists, reads and writes that reach the variable, and copies.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_cvar_binding_unit_test {
namespace {
using namespace widget_records_test;

// Adds no setup of its own. The tests count on starting with an empty console, so a variable
// exists only once the test registers it, and bindings made before that stay unresolved.
class CvarBindingTest : public WidgetRecordsFixture {};

// Each case goes through a read, a measurement and a write on the same binding, so what is
// measured and written depends on what the read left behind. The sizes count the marker word plus
// the text with its terminator, filled up to whole words: "speed" needs 6 bytes, takes 8, and
// gives 12 with the marker. An empty name and a null name both measure 8, so only the content of
// the second word tells them apart.
TEST_F(CvarBindingTest, StreamFormReadsWritesAndMeasures) {
    const u32 null_word = 0x00FFFF00u;
    struct Case {
        const char* what;
        Bytes in;
        u32 ok;
        std::string name;  // after the read
        u32 size;          // its stream form's bytes
        Bytes out;         // what a write gives
    };
    const Case cases[] = {
        {"marker 1 is refused", Bytes().word(1).text("speed"), 0, DEFAULT_TEXT, 12, Bytes().word(0).text(DEFAULT_TEXT)},
        {"a five-character name", Bytes().word(0).text("speed"), 1, "speed", 12, Bytes().word(0).text("speed")},
        {"an empty heap name", Bytes().word(0).text(""), 1, "", 8, Bytes().word(0).text("")},
        {"a null name", Bytes().word(0).word(null_word), 1, "<null>", 8, Bytes().word(0).word(null_word)},
        {"the placeholder goes out as the default", Bytes().word(0).text(PLACEHOLDER), 1, PLACEHOLDER, 12,
         Bytes().word(0).text(DEFAULT_TEXT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new binding per case keeps the default name in place, which is what a refused read
        // must leave untouched.
        const u32 b = binding();
        EXPECT_EQ(gcall<entry::widget_cvar_binding_read>(ctx, b, stream_of(c.in)), c.ok);
        // A refused marker consumes its own word and nothing of the name behind it, hence position
        // 4.
        EXPECT_EQ(position(STREAM), c.ok != 0 ? (u32)c.in.v.size() : 4u);
        EXPECT_EQ(padded(b + cvar_binding::name), c.name);
        EXPECT_EQ(gcall<entry::widget_cvar_binding_size>(ctx, b), c.size);
        gcall<entry::widget_cvar_binding_write>(ctx, b, out_stream());
        EXPECT_EQ(written(), c.out.v);
        // The measured size must match the bytes really written, also where the name written
        // differs from the name held.
        EXPECT_EQ(written().size(), c.size);
    }
}

TEST_F(CvarBindingTest, AFreshBindingIsUnresolvedAndNamedByTheDefault) {
    const u32 b = binding();
    EXPECT_EQ(get(b, cvar_binding::kind), -1);
    EXPECT_EQ(get(b, cvar_binding::hash), 0u);
    EXPECT_EQ(padded(b + cvar_binding::name), DEFAULT_TEXT);
    EXPECT_EQ(get(b, cvar_binding::name_size), (u32)DEFAULT_TEXT.size() + 1);
    // Empty means having no name buffer here: the default text counts as a name, and freeing it is
    // what turns the answer to 1.
    EXPECT_EQ(gcall<entry::widget_cvar_binding_is_empty>(ctx, b), 0u);
    ui_widgets::padded_free(ctx, b + cvar_binding::name);
    EXPECT_EQ(gcall<entry::widget_cvar_binding_is_empty>(ctx, b), 1u);
    // Unbound: every read leaves its output alone, and writes reach nothing.
    const u32 out = storage(8);
    // The pattern would show a stray write of one, two or four bytes. With the hash still 0, even
    // the string read, given room for 4 units, must not store an empty text.
    wr32(out, 0xABCDABCDu);
    gcall<entry::widget_cvar_read_int>(ctx, b, out);
    gcall<entry::widget_cvar_read_bool>(ctx, b, out);
    gcall<entry::widget_cvar_read_string>(ctx, b, out, 4u);
    EXPECT_EQ(rd32(out), 0xABCDABCDu);
    EXPECT_EQ(gcall<entry::widget_cvar_string_capacity>(ctx, b), 0u);
}

TEST_F(CvarBindingTest, ABindingReadBeforeItsVariableWorksOnceTheVariableExists) {
    const u32 b = binding();
    gcall<entry::widget_cvar_binding_read>(ctx, b, stream_of(Bytes().word(0).text("speed")));
    EXPECT_EQ(get(b, cvar_binding::kind), -1) << "no variable yet";
    // The read stores the hash although the lookup found nothing. That hash separates this state
    // from a fresh binding: a read through it gives 0 instead of leaving the output alone.
    EXPECT_EQ(get(b, cvar_binding::hash), gcall<entry::hash_path>(ctx, text8("speed")));
    const u32 out = storage(4);
    // Starting from 7 proves that the 0 below was stored by the read.
    wrf(out, 7.0f);
    gcall<entry::widget_cvar_read_float>(ctx, b, out);
    EXPECT_EQ(rdf(out), 0.0f) << "a missing variable reads as 0";

    const u32 value = storage(4);
    wrf(value, 2.5f);
    ASSERT_NE(gcall<entry::console_add_float>(ctx, wtext(ctx, "speed"), value, 0u, 0u, 0.0f, 10.0f), 0u);
    gcall<entry::widget_cvar_read_float>(ctx, b, out);
    EXPECT_EQ(rdf(out), 2.5f) << "found by the hash kept since the read";
    gcall<entry::widget_cvar_write_float>(ctx, b, 4.0f);
    EXPECT_EQ(rdf(value), 4.0f) << "the write reaches the console variable";
    // The reads and writes above worked without this call. The kind is checked only after an
    // explicit resolve.
    gcall<entry::widget_cvar_binding_resolve>(ctx, b);
    EXPECT_EQ(get(b, cvar_binding::kind), (i32)VAR_FLOAT);
}

TEST_F(CvarBindingTest, WritesAndReadsOfEachKindReachTheVariable) {
    const u32 flag = storage(4), count = storage(4), title = storage(32);
    gcall<entry::console_add_bool>(ctx, wtext(ctx, "flag"), flag, 0u, 0u);
    gcall<entry::console_add_int>(ctx, wtext(ctx, "count"), count, (u32)-100, 100u, 0u, 0u);
    gcall<entry::console_add_string>(ctx, wtext(ctx, "title"), title, 16u, 0u, 0u);
    // Puts the name in directly, bypassing the stream, so the hash and kind come from the resolve
    // call. The variables must therefore be registered before this runs.
    const auto bound_to = [&](const std::string& name) {
        const u32 b = binding();
        padded_put(b + cvar_binding::name, name);
        gcall<entry::widget_cvar_binding_resolve>(ctx, b);
        return b;
    };
    const u32 bf = bound_to("flag"), bc = bound_to("count"), bt = bound_to("title");
    const u32 out = storage(64);
    gcall<entry::widget_cvar_write_bool>(ctx, bf, 0x101u);
    EXPECT_EQ(rd8(flag), 1u) << "the low byte counts";
    gcall<entry::widget_cvar_read_bool>(ctx, bf, out);
    EXPECT_EQ(rd8(out), 1u);
    gcall<entry::widget_cvar_write_int>(ctx, bc, (u32)-42);
    EXPECT_EQ((i32)rd32(count), -42);
    gcall<entry::widget_cvar_read_int>(ctx, bc, out);
    EXPECT_EQ((i32)rd32(out), -42);
    gcall<entry::widget_cvar_write_string>(ctx, bt, text8("hello"));
    EXPECT_EQ(console_test::units_at(title), u"hello");
    // The capacity is the 16 given at registration, counted in two-byte units, which fill the 32
    // bytes of storage.
    EXPECT_EQ(gcall<entry::widget_cvar_string_capacity>(ctx, bt), 16u);
    EXPECT_EQ(gcall<entry::widget_cvar_string_capacity>(ctx, bc), 0u) << "not a string";

    // The string read stays inside the given capacity, terminator included.
    guest_fill(out, 0x55, 64);
    // Capacity 4 leaves three characters and a terminator, 8 bytes in all, so the fill pattern
    // must survive from offset 8 on.
    gcall<entry::widget_cvar_read_string>(ctx, bt, out, 4u);
    EXPECT_EQ(console_test::units_at(out, 8), u"hel");
    EXPECT_EQ(rd16(out + 8), 0x5555u) << "nothing past the buffer";
    // A variable that is no string gives an empty text, unless there is no room at all.
    gcall<entry::widget_cvar_read_string>(ctx, bc, out, 4u);
    EXPECT_EQ(rd16(out), 0u);
    wr16(out, 0x5555u);
    // With capacity 0 even the terminator has no room, so the pattern has to stay.
    gcall<entry::widget_cvar_read_string>(ctx, bc, out, 0u);
    EXPECT_EQ(rd16(out), 0x5555u);
}

TEST_F(CvarBindingTest, AssignCopiesTheNameAndSelfAssignKeepsTheBuffer) {
    const u32 src = binding(), dst = binding();
    padded_put(src + cvar_binding::name, "count");
    // No "count" variable is registered in this test, so resolving supplies just the hash. The
    // kind is then set by hand, which shows that assigning copies the field and needs no variable
    // to exist.
    gcall<entry::widget_cvar_binding_resolve>(ctx, src);
    set(src, cvar_binding::kind, (i32)VAR_INT);
    gcall<entry::widget_cvar_binding_assign>(ctx, dst, src);
    EXPECT_EQ(padded(dst + cvar_binding::name), "count");
    EXPECT_NE(get(dst, cvar_binding::name_data), get(src, cvar_binding::name_data)) << "a copy of its own";
    // Five characters and the terminator; the length field checked at the end of the test leaves
    // the terminator out.
    EXPECT_EQ(get(dst, cvar_binding::name_size), 6u);
    EXPECT_EQ(get(dst, cvar_binding::hash), get(src, cvar_binding::hash));
    EXPECT_EQ(get(dst, cvar_binding::kind), (i32)VAR_INT);

    // An assign that freed the destination's name before copying would destroy its own source
    // here, so the same buffer must still be in place afterwards.
    const u32 buffer = get(src, cvar_binding::name_data);
    gcall<entry::widget_cvar_binding_assign>(ctx, src, src);
    EXPECT_EQ(get(src, cvar_binding::name_data), buffer);
    EXPECT_EQ(padded(src + cvar_binding::name), "count");

    // A source without a name leaves the destination without one.
    ui_widgets::padded_free(ctx, src + cvar_binding::name);
    // The destination still holds "count" from the first assign, so this also checks that an old
    // name is dropped and its length goes back to 0.
    gcall<entry::widget_cvar_binding_assign>(ctx, dst, src);
    EXPECT_EQ(padded(dst + cvar_binding::name), "<null>");
    EXPECT_EQ(get(dst, cvar_binding::name_length), 0u);
}
}  // namespace
}  // namespace ui_widgets_cvar_binding_unit_test
