// The UI platform glue, the small object and view functions, and the context record lists.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include "game/console/input/entries.h"
#include "game/console/input/input.h"
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/render/entries.h"
#include "game/render/sprite_quads.h"
#include "game/resources/entries.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/platform/heap_guard.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/services_fixture.h"
#include "tests/platform/system_dialog_script.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/support/t04_view_depth.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace platform_ui_records_unit_test {

namespace {
using namespace services_test;


using system_dialog::osk_type_table_put;
using system_dialog::OSK_TYPE_OF_CLASS;

class UiRecordsTest : public ServicesFixture {};

// ---- UI glue ---------------------------------------------------------------------------------------------
TEST_F(UiRecordsTest, InputMappingIsMadeOnceWithItsBindingsAndDestroyed) {
    // The mapping is one real binding set: its channels' source chains show what was bound.
    entry::ui_binding_scale.set(0.25f);
    const u32 blocks_before = live_blocks();
    gcall<entry::ui_input_mapping_create>(ctx);
    const u32 m = entry::ui_mapping.get();
    ASSERT_NE(m, 0u);
    EXPECT_EQ(rd32(m - 4), 1u);
    const u32 blocks_made = live_blocks();
    gcall<entry::ui_input_mapping_create>(ctx);  // a second call changes nothing
    EXPECT_EQ(entry::ui_mapping.get(), m);
    EXPECT_EQ(live_blocks(), blocks_made);

    ASSERT_EQ(get(m, bset::channel_count), 35u);
    EXPECT_EQ(get(m, bset::active), 1u);
    // Each channel's chain: one source per binding, the button sources with their code, mode and
    // the scale as weight; channel 30 the one button-axis source, the scale as its duration too.
    struct Bound {
        u32 channel, code;
        i32 mode;  // of a button source; -1: the button-axis source
    };
    std::vector<Bound> expected;
    const u32 codes[] = {0x1CF, 0x1D0, 0x1D1, 0x1D2, 0x1C3, 0x1C5, 0x1C6, 0, 0x1CA, 0x1C9, 0x1CB, 0x1CC, 0, 0, 0x1C4};
    for (u32 i = 0; i < 15; ++i) {
        if (codes[i] == 0) continue;
        expected.push_back({i, codes[i], 2});
        expected.push_back({i + 15, codes[i], 0});
    }
    expected.push_back({30, 0x1CA, -1});
    const u32 chains = get(m, bset::sources);
    for (u32 ch = 0; ch < 35; ++ch) {
        const u32 first = rd32(chains + 4 * ch);
        const auto want = std::find_if(expected.begin(), expected.end(), [&](const Bound& b) { return b.channel == ch; });
        if (want == expected.end()) {
            EXPECT_EQ(first, 0u) << "channel " << ch << " stays unbound";
            continue;
        }
        ASSERT_NE(first, 0u) << "channel " << ch;
        EXPECT_EQ(get(first, isrc::next), 0u) << "channel " << ch << " has one source";
        EXPECT_EQ(get(first, isrc::code), want->code) << "channel " << ch;
        EXPECT_EQ(get(first, isrc::weight), 0.25f) << "channel " << ch;
        if (want->mode >= 0) {
            EXPECT_EQ(get(first, isrc::vtable), u32{entry::button_source_vtable}) << "channel " << ch;
            EXPECT_EQ(get(first, button_src::mode), want->mode) << "channel " << ch;
        } else {
            EXPECT_EQ(get(first, isrc::vtable), u32{entry::button_axis_source_vtable}) << "channel " << ch;
            EXPECT_EQ(get(first, button_axis_src::ramp_mode), 0u);
            EXPECT_EQ(get(first, button_axis_src::output_mode), 0u);
            EXPECT_EQ(get(first, button_axis_src::duration), 0.25f);
        }
    }

    // The destroy gives back the set's arrays and every source with the mapping's own block.
    gcall<entry::ui_input_mapping_destroy>(ctx);
    EXPECT_EQ(live_blocks(), blocks_before);
    EXPECT_EQ(entry::ui_mapping.get(), 0u);
    gcall<entry::ui_input_mapping_destroy>(ctx);  // nothing left to destroy
    EXPECT_EQ(live_blocks(), blocks_before);
}

TEST_F(UiRecordsTest, EntryArrayIsReplacedAndCleared) {
    gcall<entry::ui_entries_create>(ctx);
    set(entry::ui_entries.get(), ui_entry::screen_index, 5);  // the first array's entry, used
    gcall<entry::ui_entries_create>(ctx);
    const u32 e = entry::ui_entries.get();
    EXPECT_EQ(live_blocks(), 1u);
    // The new array's entry as constructed: no rectangle, its input armed from the first record,
    // nothing focused, no keyboard waiting, the whole screen.
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(rdf(e + ui_entry::rect + 4 * k), 0.0f) << k;
    EXPECT_EQ(get(e, ui_entry::rect_changed), 0u);
    EXPECT_EQ(get(e, ui_entry::input_armed), 1u);
    EXPECT_EQ(get(e, ui_entry::screen_index), -1);
    EXPECT_EQ(get(e, ui_entry::input_index), 0);
    EXPECT_EQ(get(e, ui_entry::last_buttons), 0u);
    EXPECT_EQ(get(e, ui_entry::dialog_widget_id), 0u);
    EXPECT_EQ(get(e, ui_entry::view_index), -1);
    EXPECT_EQ(entry::ui_entry_count.get(), 1u);
    EXPECT_EQ(entry::ui_entries_exist.get(), 1u);
    entry::ui_entry_index.set(3);
    gcall<entry::ui_entries_destroy>(ctx);
    EXPECT_EQ(live_blocks(), 0u);
    for (u32 w : {entry::ui_entries.get(), entry::ui_entry_index.get(), entry::ui_entry_count.get(), entry::ui_entries_exist.get()})
        EXPECT_EQ(w, 0u);
}

TEST_F(UiRecordsTest, SmallAnswers) {
    struct Case {
        u32 now, before, pressed;
    };
    for (const Case& c : {Case{0x20004000, 0, 1}, Case{0x20004000, 0x4000, 0}, Case{0x4000, 0, 0},
                          Case{0x20000000, 0, 0}, Case{0xFFFFFFFF, 0xFFFFBFFF, 1}})
        EXPECT_EQ(gcall<entry::ui_cross_pressed>(ctx, c.now, c.before), c.pressed) << std::hex << c.now << " " << c.before;

    // A dialog is busy while its start went through (result 1) and it is not one of the two kinds
    // that run in the background (2 and 3).
    struct Busy {
        u32 result, kind, busy;
    };
    for (const Busy& b : {Busy{0, 0, 0}, Busy{1, 0, 1}, Busy{1, 1, 1}, Busy{1, 2, 0}, Busy{1, 3, 0}, Busy{4, 1, 0}}) {
        entry::sysdlg_result.set(b.result);
        entry::sysdlg_kind.set(b.kind);
        EXPECT_EQ(gcall<entry::ui_no_dialog_busy>(ctx), b.busy ? 0u : 1u) << b.result << " " << b.kind;
    }
    entry::sysdlg_kind.set(0);
    entry::sysdlg_result.set(0);
    // The per-frame update hands on the dialog driver's result: a keyboard the player cancels is
    // shut down in one frame (1, still running) and ends as a failure (3) in the next.
    system_dialog::install(ctx);
    osk_type_table_put();
    ASSERT_EQ(gcall<entry::sysdlg_osk_open>(ctx, SCRATCH, SCRATCH, SCRATCH + 0x40, 4u, 0u), 1u);
    system_dialog::finish(system_dialog::g_osk, 1);
    EXPECT_EQ(gcall<entry::ui_sysdlg_update>(ctx), 1u);
    EXPECT_EQ(gcall<entry::ui_sysdlg_update>(ctx), 3u);
    EXPECT_EQ(entry::sysdlg_kind.get(), 0u);
    EXPECT_EQ(gcall<entry::ui_platform_true>(ctx), 1u);
    for (u32 r : {0u, 1u, 2u}) {
        entry::sysdlg_result.set(r);
        EXPECT_EQ(gcall<entry::ui_dialog_idle>(ctx), r != 1 ? 1u : 0u);
    }
    entry::ui_pair_default.set(0.5f);
    gcall<entry::ui_pair_set_default>(ctx, SCRATCH);
    EXPECT_EQ(rdf(SCRATCH), 0.5f);
    EXPECT_EQ(rdf(SCRATCH + 4), 0.5f);
}

TEST_F(UiRecordsTest, TextFieldEditCopiesWithinTheFieldLength) {
    constexpr u32 FIELD = SCRATCH, DESC = SCRATCH + 0x100;
    namespace sd = system_dialog;
    sd::install(ctx);
    osk_type_table_put();
    const u32 data = entry::sysdlg_osk_data;
    auto put_w = [](u32 at, const std::u16string& s, bool terminate) {
        for (size_t i = 0; i < s.size(); ++i) wr16(at + 2 * (u32)i, s[i]);
        if (terminate) wr16(at + 2 * (u32)s.size(), 0);
    };
    auto get_w = [](u32 at, u32 max) {
        std::u16string s;
        for (u32 i = 0; i < max && rd16(at + 2 * i) != 0; ++i) s.push_back(rd16(at + 2 * i));
        return s;
    };
    // The system's keyboard ends (result 0 confirmed, else cancelled) and the driver closes it.
    auto close_keyboard = [&](u32 result) {
        sd::finish(sd::g_osk, result);
        for (int i = 0; i < 4 && entry::sysdlg_kind.get() != 0; ++i) gcall<entry::ui_sysdlg_update>(ctx);
        ASSERT_EQ(entry::sysdlg_kind.get(), 0u);
    };
    // A field of at most 5 units whose text runs on past that: the keyboard gets 5 of them.
    put_w(FIELD, u"ABCDEFGH", true);
    wr16(FIELD + 2 * 9, 0x7777);
    EXPECT_EQ(gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u), 1u);
    const u32 osk_out = entry::edit_copy.get();
    EXPECT_EQ(sd::g_osk.starts, 1u);
    EXPECT_EQ(sd::g_osk.block, entry::sysdlg_osk_block);
    EXPECT_EQ(entry::sysdlg_kind.get(), 1u);
    // The keyboard's record: the description, the field as the initial text, the copy as the
    // output of 6 units, and the type the image's table gives class 4.
    EXPECT_EQ(rd32(data + 28), DESC);
    EXPECT_EQ(rd32(data + 32), FIELD);
    EXPECT_EQ(rd32(data + 36), 6u);
    EXPECT_EQ(rd32(data + 40), osk_out);
    EXPECT_EQ(rd32(data + 16), OSK_TYPE_OF_CLASS[4]);
    EXPECT_EQ(entry::edit_active.get(), 1u);
    // The keyboard's start puts the initial text into the output, cut to the output's length.
    EXPECT_EQ(get_w(osk_out, 64), u"ABCDE");
    EXPECT_TRUE(heap_block_made_for(osk_out, 12u));
    EXPECT_NE(rd16(osk_out + 2 * 6), u16('G')) << "nothing written past the copy's 6 units";
    close_keyboard(0);

    // Unchanged text (a cancelled keyboard) is written back as it was given.
    put_w(FIELD, u"HI", true);
    gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u);
    put_w(entry::edit_copy.get(), u"TYPED", true);  // typed, then cancelled
    close_keyboard(1);
    gcall<entry::ui_text_field_edit_finish>(ctx);
    EXPECT_EQ(get_w(FIELD, 64), u"HI");
    EXPECT_EQ(entry::edit_active.get(), 0u);

    // A cancelled keyboard whose field runs on past the output: only the output's units come
    // back into it.
    put_w(FIELD, u"ABCDEFGH", true);
    gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u);
    const u32 copy = entry::edit_copy.get();
    // The two bytes after the copy's 6 units lie outside its block: with the heap's guards on
    // they watch those bytes themselves, else a mark put there shows a write.
    const bool mark = !heap_guard_active();
    if (mark) wr16(copy + 2 * 6, 0x5555);
    close_keyboard(1);
    EXPECT_EQ(get_w(copy, 64), u"ABCDE");
    if (mark) {
        EXPECT_EQ(rd16(copy + 2 * 6), 0x5555u) << "nothing written past the copy's 6 units";
    }
    gcall<entry::ui_text_field_edit_finish>(ctx);
    put_w(FIELD, u"ABCDEFGH", true);

    // Keyboard text without a terminator inside the buffer stops at the field's length.
    gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u);
    const u32 typed = entry::edit_copy.get();
    put_w(typed, u"QRSTUV", false);  // the copy's 6 units, none of them a terminator
    close_keyboard(0);
    gcall<entry::ui_text_field_edit_finish>(ctx);
    EXPECT_EQ(get_w(FIELD, 64), u"QRSTU");
    EXPECT_EQ(rd16(FIELD + 2 * 9), 0x7777u) << "nothing written past the field";
    EXPECT_EQ(live_blocks(), 1u);  // the first edit's copy was never finished
    EXPECT_EQ(entry::edit_copy.get(), 0u);
    EXPECT_EQ(entry::edit_field.get(), 0u);
}

// The backdrop is drawn by the real 2D sprite draw into an open display list.
class DialogOverlayTest : public render_test::RenderFixture {
protected:
    static constexpr u32 LIST = 0x09500000u, MATRICES = 0x09510000u;
    void SetUp() override {
        RenderFixture::SetUp();
        g_calls.clear();
        render_test::mode_case_tables_put();
        open_list(LIST, 0x10000);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        gcall<entry::matlib_update>(ctx);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
    }
    // What the frame drew into the list: one line per primitive, with the quad's record as it
    // was drawn (its rectangle from the corners, colour, texture word and word 84) and whether
    // the draw cleared the quad's flags after it.
    std::vector<std::string> drawn() {
        std::vector<std::string> out;
        const u32 q = entry::backdrop_quad;
        for (const GeWord& w : written(LIST)) {
            if (w.op != 0x04) continue;
            std::string line = "prim " + std::to_string((w.arg >> 16) & 7) + " " + std::to_string(w.arg & 0xFFFF);
            line += " rect " + std::to_string(rdf(q)) + " " + std::to_string(rdf(q + 16)) + " " +
                    std::to_string(rdf(q + 8) - rdf(q)) + " " + std::to_string(rdf(q + 24) - rdf(q + 16));
            for (u32 i = 0; i < 4; ++i)
                if (rdf(q + 4 * i) != (i == 1 || i == 2 ? rdf(q + 8) : rdf(q)) ||
                    rdf(q + 16 + 4 * i) != (i >= 2 ? rdf(q + 24) : rdf(q + 16)))
                    line += " corner " + std::to_string(i) + " off the rectangle";
            line += " " + hex(rd32(q + 64)) + " " + hex(rd32(q + 80)) + " " + hex(rd32(q + 84));
            line += rd8(q + 93) == 0 ? " cleared" : " kept";
            out.push_back(line);
        }
        return out;
    }
};

// The modal loop's black backdrop, drawn by the real sprite draw with the texture extent the
// start-up wrote (ours: the whole texture), covers the screen in opaque black and resets the
// render mode after it; the page's first frame goes on past it.
TEST_F(DialogOverlayTest, ModalBackdropCoversTheScreenWithOurTextureExtent) {
    for (u32 i = 0; i < 16; ++i) wrf(entry::backdrop_quad + spr::X + 4 * i, -7.0f);
    entry::render_mode_cache.set(5);
    gcall<entry::ui_black_backdrop_draw>(ctx);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"prim 6 2 rect 0.000000 0.000000 480.000000 272.000000 FF000000 FFFFFFFF 0 cleared"}));
    EXPECT_EQ(entry::render_mode_cache.get(), 0u) << "the render mode is reset after the draw";
    const float u[4] = {0.0f, 1.0f, 1.0f, 0.0f}, v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(rdf(entry::backdrop_quad + spr::U + 4 * i), u[i]) << i;
        EXPECT_EQ(rdf(entry::backdrop_quad + spr::V + 4 * i), v[i]) << i;
    }
}

TEST_F(DialogOverlayTest, DialogOverlayFrameDrawsTheBackdropAndDrivesTheOverlay) {
    constexpr u32 VTABLE = SCRATCH + 0x200, SLOT2 = 0x08910000u, SLOT4 = 0x08910100u;
    // The dialog counts as busy through the driver's own words (a started keyboard).
    auto set_busy = [](u32 b) {
        entry::sysdlg_kind.set(b ? 1u : 0u);
        entry::sysdlg_result.set(b ? 1u : 0u);
    };
    set_busy(0);
    // The object of key 0x44 (its id too) in the real UI object table, of a test class: the
    // opening's preparation, bounds and entry slots as the page probe's class has them, and the
    // two slots the overlay's frames call noted. It starts as no popup.
    constexpr u32 KEY = 0x44;
    use_real_heap();  // the event queue's records
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    image_table_put(VTABLE + 0x08, {SLOT2, ui_open_probe::NOTHING, SLOT4});
    image_table_put(VTABLE + ui_object::get_bounds.bytes, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(VTABLE + ui_object::set_bounds.bytes, {ui_open_probe::NOTHING});
    image_table_put(VTABLE + ui_open_probe::ENTRY_SLOT, {ui_open_probe::FIRST_ENTRY});
    register_double(SLOT2, [](CpuContext& c, u32) { note("slot2 " + hex(c.a0()) + " " + hex(c.a1())); });
    register_double(SLOT4, [](CpuContext& c, u32) { note("slot4 " + hex(c.a0()) + " " + std::to_string(c.getf(12))); });
    ui_probe::start_queue(ctx);
    const u32 WIDGET = ui_probe::object(ctx, KEY, KEY, ui_object::CLOSED);
    set(WIDGET, widget::vtable, VTABLE);
    entry::backdrop_width.set(480.0f);
    entry::backdrop_height.set(272.0f);
    entry::game_delta.set(0.125f);
    const u32 word = entry::sysdlg_title_record.addr;
    // One untextured sprite of two vertices over the whole screen, opaque black, word 84
    // cleared, the quad's flags cleared after the draw; then the render mode reset.
    const std::string backdrop[] = {"prim 6 2 rect 0.000000 0.000000 480.000000 272.000000 FF000000 FFFFFFFF 0 cleared",
                                    "reset"};
    // Each frame starts from a quad with stale corners and word 84, and a render mode in the cache;
    // the cache cleared after the frame is the render-mode reset.
    // The draw sets the render mode it needs; a cache still 0 after the frame is the reset,
    // and it came after the draw.
    auto frame = [&](u32 expect_v0) {
        g_calls.clear();
        for (u32 i = 0; i < 8; ++i) wrf(entry::backdrop_quad + 4 * i, -7.0f);
        wr8(entry::backdrop_quad + 93, 0);
        wr32(entry::backdrop_quad + 84, 0x99);
        entry::render_mode_cache.set(5);
        open_list(LIST, 0x10000);
        EXPECT_EQ(gcall<entry::ui_dialog_overlay_frame>(ctx), expect_v0);
        std::vector<std::string> seen = ui_probe::events(ctx);  // what the object's opening or closing queued
        for (const std::string& c : g_calls) seen.push_back(c);
        for (const std::string& d : drawn()) seen.push_back(d);
        if (entry::render_mode_cache.get() == 0) seen.push_back("reset");
        return seen;
    };

    // No dialog: nothing to do.
    EXPECT_TRUE(frame(1).empty());
    EXPECT_EQ(entry::overlay_word_addr.get(), word);
    EXPECT_EQ(entry::backdrop_ready.get(), 1u);

    set_busy(1);
    wr32(word, 0);
    EXPECT_EQ(frame(0), std::vector<std::string>(std::begin(backdrop), std::end(backdrop)));

    // An object to dismiss that is no popup gives no overlay: nothing opens, it is forgotten,
    // the backdrop drawn.
    wr32(word, KEY);
    auto seen = frame(0);
    EXPECT_EQ(seen, std::vector<std::string>(std::begin(backdrop), std::end(backdrop)));
    EXPECT_EQ(get(WIDGET, ui_object::ui_state), ui_object::CLOSED);
    EXPECT_EQ(rd32(word), 0u);

    // A popup of the key opens and is the overlay: the widget is kept and updated on the next
    // frames.
    set(WIDGET, ui_object::ui_flags, get(WIDGET, ui_object::ui_flags) | ui_object::UOB_POPUP);
    wr32(word, KEY);
    seen = frame(0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "opened " + std::to_string(KEY));
    EXPECT_EQ(get(WIDGET, ui_object::ui_state), ui_object::OPENING);
    EXPECT_EQ(entry::overlay_widget.get(), WIDGET);
    EXPECT_EQ(rd32(word), KEY);
    EXPECT_EQ(frame(0), (std::vector<std::string>{"slot4 " + hex(WIDGET) + " 0.125000", "slot2 " + hex(WIDGET) + " 2"}));

    // The dialog is over: the object is shown again and the widget let go.
    set_busy(0);
    EXPECT_EQ(frame(1), std::vector<std::string>{"closed " + std::to_string(KEY)});
    EXPECT_EQ(get(WIDGET, ui_object::ui_state), ui_object::CLOSING);
    EXPECT_EQ(entry::overlay_widget.get(), 0u);
}

// ---- Small object and view functions -----------------------------------------------------------------------
TEST_F(UiRecordsTest, ObjectColourAndFlagBits) {
    constexpr u32 REC = SCRATCH;
    wr32(REC + 116, 0xFFFFFFFF);
    gcall<entry::object_colour_set_bytes>(ctx, REC, 0x12u, 0x34u, 0x56u, 0x78u);
    EXPECT_EQ(rd32(REC + 104), 0x78123456u);
    EXPECT_EQ(rd32(REC + 116), 0xFFFFFFDFu);
    // Only the low byte of the three lower bytes counts.
    gcall<entry::object_colour_set_bytes>(ctx, REC, 0x312u, 0x334u, 0x356u, 0x78u);
    EXPECT_EQ(rd32(REC + 104), 0x78123456u);
    gcall<entry::object_flag20_set>(ctx, REC);
    EXPECT_EQ(rd32(REC + 116), 0xFFFFFFFFu);
    gcall<entry::object_colour_set>(ctx, REC, 0xCAFEF00Du);
    EXPECT_EQ(rd32(REC + 104), 0xCAFEF00Du);
    EXPECT_EQ(rd32(REC + 116), 0xFFFFFFDFu);

    wr32(REC + 200, 1000);
    EXPECT_EQ(gcall<entry::object_vtable_place>(ctx, REC, REC + 200), 1260u);
    EXPECT_EQ(rd32(REC + 200), 1260u);
    EXPECT_EQ(rd32(REC), entry::object_vtable_word);
}

TEST_F(UiRecordsTest, DefinitionFlagsThroughTheTreeAndIdRecords) {
    // The definition tree (empty, as its start-up leaves it) with two values: key 7 holds an id
    // the id records hand out, key 9 an id no record holds; its parent tree holds key 11 (the
    // same id as key 7). Key 8 is in neither. The key is the argument itself.
    constexpr u32 TREE = SCRATCH + 0x800, PARENT = SCRATCH + 0x880;
    guest_fill(TREE, 0, 64);
    guest_fill(PARENT, 0, 64);
    entry::component_mesh_table.set(TREE);
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);  // a record is tagged with the bank it was made in (0: none)
    const u32 id = gcall<entry::idrec_alloc>(ctx);
    ASSERT_NE(id, 0xFFFFFFFFu);
    const u32 rec = gcall<entry::idrec_lookup>(ctx, id);
    ASSERT_NE(rec, 0u);
    const u32 value7 = gcall<entry::component_mesh_register>(ctx, TREE, 7u);
    const u32 value9 = gcall<entry::component_mesh_register>(ctx, TREE, 9u);
    const u32 value11 = gcall<entry::component_mesh_register>(ctx, PARENT, 11u);
    ASSERT_NE(value7, 0u);
    ASSERT_NE(value9, 0u);
    ASSERT_NE(value11, 0u);
    wr32(TREE + 24, PARENT);
    wr32(value7, id);
    wr32(value9, 1500u);
    wr32(value11, id);
    EXPECT_EQ(gcall<entry::def_tree_find>(ctx, 7u), value7);
    EXPECT_EQ(gcall<entry::def_tree_find>(ctx, 9u), value9);
    EXPECT_EQ(gcall<entry::def_tree_find>(ctx, 11u), value11) << "found in the parent tree";
    EXPECT_EQ(gcall<entry::def_tree_find>(ctx, 8u), 0u) << "a key in no tree finds nothing";

    struct Case {
        u32 key, flags, result;
    };
    // Flags count only on the record of the id the found value holds: key 9 names an id without
    // a record and key 8 finds none (id 0, which no record has), so both answer 1 whatever the
    // handed-out record holds.
    for (const Case& c : {Case{8, 0x2, 1}, Case{9, 0x2, 1}, Case{7, 0, 1}, Case{7, 0x2, 0}, Case{7, 0x1000, 0},
                          Case{7, 0x1002, 0}, Case{7, 0xFFFFEFFD, 1}, Case{11, 0x1000, 0}}) {
        wr32(rec + 24, c.flags);
        EXPECT_EQ(gcall<entry::def_flags_clear>(ctx, c.key), c.result) << c.key << " " << std::hex << c.flags;
    }
}

TEST_F(UiRecordsTest, ViewsAreMadeCurrentInTurnAndTheSelectedOnesDrawn) {
    constexpr u32 VIEW = 284;
    // Each draw notes which view the set-up applied just before it.
    t04::view_depths_put();
    // A real run: where views_draw_selected gives way to the image's code at start-up, view_draw is not reached; else
    // it logs once and goes on with 0 here: the view draws nothing.
    stand_in_placeholder("view_draw", [](CpuContext& c, u32) {
        note(t04::applied_note());
        note("draw " + hex(c.a0()) + " " + hex(c.a1()) + " " + hex(c.a2()));  // its three arguments
    });
    auto set_view = [](u32 i, u8 active, u32 object) {
        wr8(entry::view_records + VIEW * i + 280, active);
        wr32(entry::view_records + VIEW * i + 276, object);
    };
    set_view(0, 1, 5);
    set_view(1, 1, 999);
    set_view(2, 0, 5);
    set_view(3, 1, 6);
    entry::view_index.set(0);
    entry::view_dirty.set(0);

    // A mask of 0 only walks the views; the last one made current is view 0.
    entry::view_count.set(3);
    gcall<entry::views_draw_selected>(ctx, 1u, 2u, 3u, 0u);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(entry::view_current.get(), entry::view_records);
    EXPECT_EQ(entry::view_select_bit.get(), 1u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);

    entry::view_count.set(4);
    gcall<entry::views_draw_selected>(ctx, 1u, 2u, 3u, 0xFu);
    const std::string d = "draw 1 2 3";
    EXPECT_EQ(calls(), (std::vector<std::string>{"applied 3", d, "applied 0", d}));

    // A count beyond the four records of the array stops at them.
    g_calls.clear();
    entry::view_count.set(40);
    set_view(3, 0, 6);
    set_view(4, 1, 5);  // what lies just past the array
    gcall<entry::views_draw_selected>(ctx, 1u, 2u, 3u, 0xFFFFFFFFu);
    EXPECT_EQ(calls(), (std::vector<std::string>{"applied 0", "draw 1 2 3"}));
}

// ---- Context record lists -----------------------------------------------------------------------------
constexpr u32 LIST = SCRATCH, STREAM = SCRATCH + 0x10, TABLES = SCRATCH + 0x1000, SUBS = SCRATCH + 0x2000;
constexpr u32 STREAM_BYTES = SCRATCH + 0x3000;
constexpr u32 DISPATCH = SCRATCH + 0x2800, SUBS_LISTS = SCRATCH + 0x2900, SUBS_COUNTS = SCRATCH + 0x2980;
constexpr u32 SELECTOR_ID = 5;  // the id a selector names in its low 16 bits

class RecordListTest : public ServicesFixture {
protected:
    static constexpr float CHANCE = 0.625f;
    void SetUp() override {
        ServicesFixture::SetUp();
        // The list is read from a real memory stream over the image's stream tables.
        stream_test::install_stream_tables();
        entry::context_id_count.set(0);
        // The image's default chance of a fresh entry, which the array's allocation copies.
        entry::event_record_chance_default.set(CHANCE);
        // Entries that pass their roll take the image's no-draw chance; the test makes the
        // others fail by giving them a chance below any draw.
        entry::event_chance_always.set(CHANCE);
        entry::event_chance_scale.set(1.0f / 2147483648.0f);
        // The sends go through the real message pool to this host's handler, which notes them:
        // kind (hex), route, first payload word, id word.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 16);
        object_message_log::g_also = [](const object_message_log::Sent& m) {
            note("send " + hex(m.kind) + " " + std::to_string(m.route) + " " + (m.words.empty() ? "-" : hex(m.words[0])) +
                 " " + std::to_string(m.id));
        };
        // A kind-73 entry chooses from the record lists of the timed event dispatch the caller
        // names: here one at DISPATCH whose first table holds the ids 0 to 9 of the first range
        // (a range whose bounds are the image's, stood in).
        entry::event_range0_start.set(0);
        entry::event_range0_end.set(9);
        entry::event_range1_start.set(100);
        entry::event_range1_end.set(109);
        guest_fill(DISPATCH, 0, evdispatch::table_size * 2);
        set(DISPATCH, evtable::id_count, u16{10});
        set(DISPATCH, evtable::lists, SUBS_LISTS);
        set(DISPATCH, evtable::counts, SUBS_COUNTS);
        guest_fill(SUBS_LISTS, 0, 40);
        guest_fill(SUBS_COUNTS, 0, 10);
        wr32(SUBS_LISTS + 4 * SELECTOR_ID, SUBS);
        wr8(SUBS_COUNTS + SELECTOR_ID, 3);
    }
    // A stream holding `words` for the load to read.
    static void stream_of(std::initializer_list<u32> words) { stream_words(std::vector<u32>(words)); }
    static void stream_words(const std::vector<u32>& words) {
        u32 at = STREAM_BYTES;
        for (u32 w : words) wr32(at, w), at += 4;
        stream_test::make_memstream(STREAM, STREAM_BYTES, 4 * (u32)words.size(), true);
    }
    // An entry of the list's array. Its payload word goes into a heap buffer of its own, as a
    // loaded entry's payload does; a kind-73 entry keeps its table's address there instead.
    void put_entry(u32 array, u32 i, u16 kind, u32 route, u32 payload, bool passes = true) {
        const u32 e = array + 24 * i;
        wr16(e, kind);
        wr16(e + 2, 4);
        wr32(e + 4, route);
        u32 p = payload;
        if (kind != 73) {
            p = gcall<entry::cxx_operator_new>(ctx, 4u);
            wr32(p, payload);
        }
        wr32(e + 8, p);
        wrf(e + 16, passes ? CHANCE : -1.0f);
    }
};

TEST_F(RecordListTest, LoadReadsTheHeaderAndEveryEntry) {
    gcall<entry::record_list_init>(ctx, LIST);
    EXPECT_EQ(rd32(LIST), 0u);
    EXPECT_EQ(rd32(LIST + 4), 0u);
    // The header (a word nobody reads, the element version, the flags, the count), then each
    // entry: kind and data size, route, delay, chance, from version 6 the condition, with flag
    // bit 0 four bytes that are skipped, then the data rounded up to whole words.
    struct Case {
        u32 version, flags;
        bool condition, tail;
    };
    for (const Case& c : {Case{0x20, 0x31, true, true}, Case{6, 0, true, false}, Case{5, 1, false, true}}) {
        SCOPED_TRACE(c.version);
        const u32 f = std::bit_cast<u32>(0.25f), h = std::bit_cast<u32>(0.75f);
        std::vector<u32> words{0x10, c.version, c.flags, 2};
        for (u32 w : {0x00050013u, 12u, f, h}) words.push_back(w);
        if (c.condition) words.push_back(0x33);
        if (c.tail) words.push_back(0xBADBAD);
        for (u32 w : {0x04030201u, 0x05u}) words.push_back(w);  // five bytes of data in two words
        for (u32 w : {0x00000040u, 7u, h, f}) words.push_back(w);
        if (c.condition) words.push_back(0x44);
        if (c.tail) words.push_back(0xBADBAD);
        words.push_back(0xE0DE0DE0u);  // what follows the list
        stream_words(words);
        gcall<entry::record_list_load>(ctx, LIST, STREAM);
        ASSERT_EQ(rd32(LIST), 2u);
        const u32 array = rd32(LIST + 4);
        ASSERT_NE(array, 0u);
        const u32 e0 = array, e1 = array + 24;
        EXPECT_EQ(rd16(e0), 0x13u);
        EXPECT_EQ(rd16(e0 + 2), 5u);
        EXPECT_EQ(rd32(e0 + 4), 12u);
        EXPECT_EQ(rdf(e0 + 12), 0.25f);
        EXPECT_EQ(rdf(e0 + 16), 0.75f);
        EXPECT_EQ(rd32(e0 + 20), c.condition ? 0x33u : 0u);
        const u32 data = rd32(e0 + 8);
        ASSERT_NE(data, 0u);
        EXPECT_EQ(rd32(data), 0x04030201u);
        EXPECT_EQ(rd32(data + 4), 5u);
        EXPECT_EQ(rd16(e1), 0x40u);
        EXPECT_EQ(rd16(e1 + 2), 0u);
        EXPECT_EQ(rd32(e1 + 4), 7u);
        EXPECT_EQ(rd32(e1 + 8), 0u) << "no data, no block";
        EXPECT_EQ(rdf(e1 + 12), 0.75f);
        EXPECT_EQ(rdf(e1 + 16), 0.25f);
        EXPECT_EQ(rd32(e1 + 20), c.condition ? 0x44u : 0u);
        EXPECT_EQ(get(STREAM, memstream::position), 4 * ((u32)words.size() - 1)) << "the list ends where its bytes do";
        EXPECT_EQ(entry::context_id_count.get(), 0);
        gcall<entry::record_list_clear>(ctx, LIST);
    }

    // An empty list loads nothing; a count whose array size would wrap is refused.
    for (u32 count : {0u, 0x0AAAAAABu, 0xFFFFFFFFu}) {
        stream_of({0, 6, 0, count});
        gcall<entry::record_list_load>(ctx, LIST, STREAM);
        EXPECT_EQ(rd32(LIST), 0u) << count;
        EXPECT_EQ(rd32(LIST + 4), 0u) << count;
        EXPECT_EQ(get(STREAM, memstream::position), 16u) << count;
        EXPECT_EQ(entry::context_id_count.get(), 0) << count;
    }
}

TEST_F(RecordListTest, FireSendsThePassingEntriesToTheirRoutes) {
    stream_of({0, 0, 0, 7});
    gcall<entry::record_list_load>(ctx, LIST, STREAM);
    const u32 a = rd32(LIST + 4);
    put_entry(a, 0, 5, 1, 0xA0);               // sent as it is
    put_entry(a, 1, 6, 12, 0xA1);              // routed to the target
    put_entry(a, 2, 7, 1, 0xA2, false);        // fails its roll
    put_entry(a, 3, 73, 1, TABLES);            // w = 1 < 3 records of the id: record 1
    put_entry(a, 4, 73, 1, TABLES + 4);        // w = 3: not below the range
    put_entry(a, 5, 73, 1, TABLES + 8);        // w negative
    put_entry(a, 6, 73, 1, TABLES + 12);       // w = 2: its sub-entry fails its roll
    put_words(TABLES, {1, 3, 0xFFFFFFFEu, 2});
    put_entry(SUBS, 1, 40, 12, 0xB1);
    put_entry(SUBS, 2, 41, 1, 0xB2, false);

    struct Case {
        u32 target, flag;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {55, DISPATCH, {"send 5 1 A0 999", "send 6 55 A1 999", "send 28 55 B1 999"}},
        {999, DISPATCH, {"send 5 1 A0 999"}},
        {55, 0, {"send 5 1 A0 999", "send 6 55 A1 999"}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        gcall<entry::record_list_fire>(ctx, LIST, c.target, 0x10000u | SELECTOR_ID, c.flag);
        EXPECT_EQ(calls(), c.sent) << c.target << " " << c.flag;
        EXPECT_EQ(rd32(a + 24 + 4), 12u) << "the entry itself keeps its route";
    }
    // A selector whose id has no records in the dispatch chooses nothing.
    g_calls.clear();
    gcall<entry::record_list_fire>(ctx, LIST, 55u, 6u, DISPATCH);
    EXPECT_EQ(calls(), (std::vector<std::string>{"send 5 1 A0 999", "send 6 55 A1 999"}));
}

TEST_F(RecordListTest, ClearFreesPayloadsAndArrayButKeepsTheCount) {
    const u32 blocks_before = live_blocks();  // the message pool's storage stays
    stream_of({0, 0, 0, 2});
    gcall<entry::record_list_load>(ctx, LIST, STREAM);
    const u32 a = rd32(LIST + 4);
    put_entry(a, 0, 5, 1, 0xA0);
    put_entry(a, 1, 6, 12, 0xA1);
    g_calls.clear();
    gcall<entry::record_list_clear>(ctx, LIST);
    // Both payloads and the array went back to the heap (no block is left below), and the
    // context id the clear pushed is popped again.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(entry::context_id_count.get(), 0);
    EXPECT_EQ(rd32(LIST), 2u);
    EXPECT_EQ(rd32(LIST + 4), 0u);
    EXPECT_EQ(live_blocks(), blocks_before);

    // With no array, clearing and firing do nothing (the count would otherwise index address 0).
    g_calls.clear();
    gcall<entry::record_list_clear>(ctx, LIST);
    gcall<entry::record_list_fire>(ctx, LIST, 55u, 1u, 1u);
    EXPECT_TRUE(calls().empty());
}
}  // namespace

}  // namespace platform_ui_records_unit_test
