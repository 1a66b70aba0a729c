// The text entry on the real console, UI entry, event queue, keyboard glue and system dialog
// driver (the system's keyboard scripted): an edit through the keyboard reaches the bound string
// variable once; a masked field never shows its text; a field opened on a smaller variable is
// shortened to it; and a length past the cap from a record is held to the cap.
#include <string>
#include "game/console/entries.h"
#include "game/ui/controls/entries.h"
#include "game/platform/entries.h"
#include "game/ui/controls/text_entry.h"
#include "game/ui/core/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "tests/console/console_fixture.h"
#include "tests/platform/system_dialog_script.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/text_widget_fixture.h"
#include "tests/ui/widgets/ui_sound_bank.h"

namespace ui_text_entry_unit_test {
namespace {
using namespace text_widget_test;
namespace te = text_entry;
namespace tw = text_widget;
namespace sd = system_dialog;
using console_test::units_at;

constexpr u32 ENTRY_TABLE = 0x093B0000u, CONTROL_TABLE = 0x093B0400u, PAGE_TABLE = 0x093B0800u;
constexpr u32 BANK = 0x09280000u, DEFS = 0x09200000u;
constexpr u32 DONE_SLOT = 0xB8;  // where the test image keeps the keyboard-done operation
constexpr u32 SOUND = 0x51;
constexpr u32 ENTRY_ID = 70, TEXT_ID = 71, PAGE_ID = 300;
constexpr u32 ACCEPT = 0x10;
const std::u16string MASKED = u"********", MASKED_EMPTY = u"(none)";  // the start-up's

class TextEntryTest : public TextWidgetFixture {
protected:
    // Sets up what an edit passes through: the accept sound, the UI entries, the event queue and
    // the scripted system keyboard. The class tables follow, so that calls made through a widget's
    // table reach the real routines.
    void SetUp() override {
        TextWidgetFixture::SetUp();
        ui_sound_bank::start(ctx, BANK, DEFS, {SOUND});
        gcall<entry::ui_sounds_reset>(ctx);
        gcall<entry::ui_sound_set>(ctx, te::SOUND_ACCEPT, SOUND);
        gcall<entry::ui_entries_create>(ctx);
        ui_probe::start_queue(ctx);
        sd::install(ctx);
        sd::osk_type_table_put();
        const u32 children[] = {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)};
        // Both the entry and the page hold children, so both tables need the routines that count
        // and fetch them.
        for (const u32 t : {ENTRY_TABLE, PAGE_TABLE}) image_table_put(t + 0x78, children, 2);
        image_table_put(ENTRY_TABLE + DONE_SLOT, {guest_entry_address(entry::text_entry_keyboard_done)});
        entry::text_entry_vtable.set(ENTRY_TABLE);
        entry::control_vtable.set(CONTROL_TABLE);
        // The slot given here must be the one the routine was put at in the entry's table, or the
        // finished keyboard would call through a wrong place.
        entry::widget_keyboard_done_slot.set(DONE_SLOT);
    }
    void TearDown() override {
        // The queue is stopped while the base fixture still stands, in the reverse order of SetUp.
        ui_probe::stop_queue(ctx);
        TextWidgetFixture::TearDown();
    }
    // A string variable of the console with room for `room` units.
    u32 variable(const std::string& name, u32 room) {
        // A unit is two bytes, and one more is kept for the terminator.
        const u32 at = heap(2 * room + 2);
        gcall<entry::console_add_string>(ctx, wtext(ctx, name), at, room, 0u, 0u);
        return at;
    }
    // A text entry of `max` characters with a text child, bound to `name`, in a page of the table.
    u32 field(u32 max, const std::string& name = "player") {
        // Order matters: the text child is added before it is bound by its id, and the variable's
        // name is written before the binding is resolved. A name without a variable leaves the
        // binding empty, which one test relies on.
        const u32 c = heap(te::size);
        gcall<entry::text_entry_init>(ctx, c);
        set(c, widget::id, ENTRY_ID);
        const u32 child = gcall<entry::text_widget_create>(ctx);
        set(child, widget::id, TEXT_ID);
        gcall<entry::widget_child_add>(ctx, c, child);
        EXPECT_EQ(gcall<entry::text_entry_bind_text>(ctx, c, TEXT_ID), 1u);
        gcall<entry::text_entry_set_max_length>(ctx, c, max);
        padded_put(c + te::variable + cvar_binding::name, name);
        gcall<entry::widget_cvar_binding_resolve>(ctx, c + te::variable);
        // Each field gets a page with its own id, so a test can make several fields without their
        // pages being confused.
        const u32 page = ui_probe::loaded_object(ctx, PAGE_TABLE, 0x400 + pages_, PAGE_ID + pages_);
        ++pages_;
        gcall<entry::widget_child_add>(ctx, page, c);
        return c;
    }
    u32 press(u32 c, u32 bits) {
        const u32 in = heap(ui_input::size);
        set(in, ui_input::code, bits);
        return gcall<entry::text_entry_handle_input>(ctx, c, in);
    }
    // Writes straight into the entry's buffer without a length check, so the text must fit the
    // length the field was made with.
    void text_put(u32 c, const std::u16string& s) {
        const u32 t = get(c, te::text);
        for (size_t i = 0; i < s.size(); ++i) wr16(t + 2 * (u32)i, (u16)s[i]);
        wr16(t + 2 * (u32)s.size(), 0);
    }
    u32 pages_ = 0;
    static std::u16string shown(u32 c) {
        const u32 own = get(get(c, te::shown), tw::own_text);
        return own != 0 ? units_at(own) : u"<none>";
    }
};

TEST_F(TextEntryTest, AnEditThroughTheKeyboardReachesTheVariableOnce) {
    // The variable is made first, because field() looks it up by name when it resolves the
    // binding.
    const u32 value = variable("player", 16);
    const u32 c = field(12);
    gcall<entry::console_set_string>(ctx, text8("player"), wtext(ctx, "Ann"));
    gcall<entry::text_entry_open_hook>(ctx, c, 0u);
    EXPECT_EQ(units_at(get(c, te::text)), u"Ann") << "the page's opening reads the variable";
    EXPECT_EQ(press(c, ACCEPT), ACCEPT);
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), ENTRY_ID);
    EXPECT_EQ(sd::g_osk.starts, 1u);
    // The keyboard works on two buffers: the entry's own text, named by edit_field, and a copy in
    // which the typed units arrive and from which they are handed back when the dialog ends.
    EXPECT_EQ(entry::edit_field.get(), get(c, te::text));
    // The player types a new name; the keyboard step hands it back.
    const u32 copy = entry::edit_copy.get();
    wr16(copy, 'Z'), wr16(copy + 2, 'e'), wr16(copy + 4, 'd'), wr16(copy + 6, 0);
    sd::finish(sd::g_osk, 0);
    // Closing the dialog takes several steps. The limit of four keeps a dialog that never ends
    // from hanging the test; the next check then fails instead.
    for (int i = 0; i < 4 && gcall<entry::ui_entry_dialog_pending>(ctx) != 0; ++i) gcall<entry::ui_dialog_step>(ctx);
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 0u);
    EXPECT_EQ(units_at(value), u"Zed");
    // Told once: a later change of the variable is not overwritten by further steps.
    gcall<entry::console_set_string>(ctx, text8("player"), wtext(ctx, "Bob"));
    // With the edit finished, a step must not write "Zed" again over the newer "Bob".
    gcall<entry::ui_dialog_step>(ctx);
    EXPECT_EQ(units_at(value), u"Bob");
}

TEST_F(TextEntryTest, AMaskedFieldNeverShowsItsText) {
    const u32 c = field(100);
    set(c, te::masked, u8{1});
    set(c, widget::flags, get(c, widget::flags) | widget::WF_HIDDEN_BY_CONDITION);  // its children are not drawn here
    const std::u16string long_text(70, u'x');
    // While editing, there is a star for each character, up to STARS_MAX, so 70 characters give
    // just that many. Otherwise a fixed row of eight stars stands for a text of whatever length,
    // so that three characters do not show as three, and an empty field has its own wording.
    const struct {
        std::u16string text;
        bool editing;
        std::u16string want;
    } cases[] = {
        {u"abc", true, u"***"},
        {u"abc", false, MASKED},
        {u"", true, u"<none>"},
        {u"", false, MASKED_EMPTY},
        {long_text, true, std::u16string(te::STARS_MAX, u'*')},
    };
    const u32 e = entry::ui_entries.get();
    for (const auto& k : cases) {
        text_put(c, k.text);
        set(e, ui_entry::dialog_widget_id, k.editing ? ENTRY_ID : 0u);
        gcall<entry::text_entry_draw>(ctx, c, 0u);
        EXPECT_EQ(shown(c), k.want) << (k.editing ? "editing " : "") << k.text.size();
    }
    set(e, ui_entry::dialog_widget_id, 0u);
}

TEST_F(TextEntryTest, OpeningShortensTheFieldToTheVariable) {
    const struct {
        u32 room, max, want;
    } cases[] = {{9, 32, 8}, {1, 32, 32}, {0, 32, 32}, {40, 32, 32}, {2, 32, 1}};
    for (const auto& k : cases) {
        const std::string name = "v" + std::to_string(k.room);
        if (k.room != 0) variable(name, k.room);
        const u32 c = field(k.max, name);
        gcall<entry::text_entry_open_hook>(ctx, c, 0u);
        EXPECT_EQ(get(c, te::max_length), k.want) << "room " << k.room;
        // The buffer must hold the kept length plus two units, at two bytes each: 20 bytes for 8
        // characters.
        EXPECT_GE(heap_block_size(get(c, te::text)), 2 * (k.want + 2)) << "room " << k.room;
    }
}

TEST_F(TextEntryTest, HoldingAcceptScrollsATallTextBetweenItsEnds) {
    const u32 c = field(200);
    const u32 child = get(c, te::shown);
    gcall<entry::text_widget_font_set>(ctx, child, text8("Main"));
    const u32 r = heap(16);
    // A right edge of 40 and a bottom of 10 leave room for far less than the ten words, so the
    // text wraps and runs out below.
    wrf(r + 8, 40.0f), wrf(r + 12, 10.0f);
    gcall<entry::widget_layout_rect_set>(ctx, child, r);
    gcall<entry::widget_text_set_wide>(ctx, child, wtext(ctx, "one two three four five six seven eight nine ten"));
    // Measured last, since the result depends on the font, the rectangle and the text set before
    // it.
    gcall<entry::text_entry_measure>(ctx, c);
    const float limit = get(c, te::scroll_limit);
    ASSERT_LT(limit, 0.0f) << "the text is taller than its child";
    const u32 HELD = te::ACCEPT_HELD;
    float last = 0.0f;
    // A hundred presses are more than the way down needs, so the later ones check that the offset
    // stays at the limit. The offset runs from 0 at the top to the negative limit and must not
    // turn back on the way.
    for (int i = 0; i < 100; ++i) {
        // The direction is reported as taken, even at the end of the text; the held accept bit is
        // not.
        EXPECT_EQ(press(c, HELD | te::DOWN_HELD), te::DOWN_HELD);
        const float y = get(child, tw::offset_y);
        EXPECT_LE(y, last);
        EXPECT_GE(y, limit);
        last = y;
    }
    EXPECT_EQ(last, limit) << "down to the measured limit";
    gcall<entry::text_entry_measure>(ctx, c);
    EXPECT_EQ(get(c, te::scroll_limit), limit) << "kept once negative";
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(press(c, HELD | te::UP_HELD), te::UP_HELD);
        EXPECT_LE(get(child, tw::offset_y), 0.0f);
    }
    EXPECT_EQ(get(child, tw::offset_y), 0.0f);
    // Held alone: nothing taken, nothing moves; disabled: no scroll.
    EXPECT_EQ(press(c, HELD), 0u);
    set(c, ui_control::state, ui_control::DISABLED);
    EXPECT_EQ(press(c, HELD | te::DOWN_HELD), 0u);
    EXPECT_EQ(get(child, tw::offset_y), 0.0f);
}

TEST_F(TextEntryTest, ALengthPastTheCapIsHeldToIt) {
    // The cap itself is allowed and anything above it is cut to it. Without the cut, 0xFFFFFFFF
    // plus two units would wrap round to 1 in 32 bits and give a buffer of two bytes.
    const struct {
        u32 asked, kept;
    } cases[] = {{0, 0}, {8, 8}, {te::LENGTH_CAP, te::LENGTH_CAP}, {te::LENGTH_CAP + 1, te::LENGTH_CAP}, {0xFFFFFFFFu, te::LENGTH_CAP}};
    const u32 c = field(4);
    for (const auto& k : cases) {
        gcall<entry::text_entry_set_max_length>(ctx, c, k.asked);
        EXPECT_EQ(get(c, te::max_length), k.kept) << k.asked;
        const u32 t = get(c, te::text);
        ASSERT_NE(t, 0u) << k.asked;
        EXPECT_EQ(rd16(t), 0u) << "a fresh field is empty";
        EXPECT_GE(heap_block_size(t), 2 * (k.kept + 2)) << k.asked;
        // The upper bound shows that the buffer was sized from the kept length and not from the
        // one asked for; 64 bytes allow for the heap's rounding.
        EXPECT_LT(heap_block_size(t), 2 * (k.kept + 2) + 64) << k.asked;
    }
}
}  // namespace
}  // namespace ui_text_entry_unit_test
