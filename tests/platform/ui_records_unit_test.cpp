// The UI platform glue, the small object and view functions, and the context record lists.
#include <gtest/gtest.h>
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "tests/platform/services_fixture.h"

namespace platform_ui_records_unit_test {

namespace {
using namespace services_test;

void noting1(const char* what, CpuContext& c) { note(std::string(what) + " " + hex(c.a0())); }
void noting(const char* what, CpuContext& c) {
    note(std::string(what) + " " + hex(c.a0()) + " " + hex(c.a1()) + " " + hex(c.a2()) + " " + hex(c.a3()));
}

class UiRecordsTest : public ServicesFixture {};

// ---- UI glue ---------------------------------------------------------------------------------------------
TEST_F(UiRecordsTest, InputMappingIsMadeOnceWithItsBindingsAndDestroyed) {
    // The construct takes the mapping, the init the mapping and its action count.
    stand_in_placeholder("ctrl_mapping_construct", [](CpuContext& c, u32) { noting1("construct", c); });
    stand_in_placeholder("ctrl_mapping_init", [](CpuContext& c, u32) { note("init " + hex(c.a0()) + " " + hex(c.a1())); });
    stand_in_placeholder("ctrl_mapping_bind", [](CpuContext& c, u32) {
        note("bind " + std::to_string(c.a1()) + " " + hex(c.a2()) + " " + std::to_string(c.a3()) + " " +
             std::to_string(c.getf(12)));
    });
    stand_in_placeholder("ctrl_mapping_bind2", [](CpuContext& c, u32) {
        note("bind2 " + std::to_string(c.a1()) + " " + hex(c.a2()) + " " + std::to_string(c.a3()) + " " +
             std::to_string(c.t0()) + " " + std::to_string(c.getf(12)) + " " + std::to_string(c.getf(13)));
    });
    stand_in_placeholder("ctrl_mapping_element_destroy", [](CpuContext& c, u32) { noting1("destroy", c); });
    entry::ui_binding_scale.set(0.25f);

    gcall<entry::ui_input_mapping_create>(ctx);
    const u32 m = entry::ui_mapping.get();
    ASSERT_NE(m, 0u);
    EXPECT_EQ(rd32(m - 4), 1u);
    gcall<entry::ui_input_mapping_create>(ctx);  // a second call changes nothing
    EXPECT_EQ(entry::ui_mapping.get(), m);
    EXPECT_EQ(live_blocks(), 1u);

    const auto& seen = calls();
    ASSERT_EQ(seen.size(), 2u + 24u + 1u);
    EXPECT_EQ(seen[0], "construct " + hex(m));
    EXPECT_EQ(seen[1], "init " + hex(m) + " 23");
    std::vector<bool> bound(35, false);
    for (size_t i = 2; i < 26; ++i) {
        unsigned action = 0, source = 0, mode = 0;
        ASSERT_EQ(std::sscanf(seen[i].c_str(), "bind %u %x %u", &action, &source, &mode), 3) << seen[i];
        ASSERT_LT(action, 35u);
        bound[action] = true;
        EXPECT_EQ(mode, action < 15 ? 2u : 0u) << seen[i];
        EXPECT_NE(seen[i].find(" 0.250000"), std::string::npos);
    }
    EXPECT_EQ(seen[3], "bind 1 1D0 2 0.250000");
    EXPECT_EQ(seen[25], "bind 29 1C4 0 0.250000");
    EXPECT_EQ(seen[26], "bind2 30 1CA 0 0 0.250000 0.250000");
    for (u32 a : {7u, 12u, 13u, 22u, 27u, 28u}) EXPECT_FALSE(bound[a]) << a;

    g_calls.clear();
    gcall<entry::ui_input_mapping_destroy>(ctx);
    EXPECT_EQ(calls(), std::vector<std::string>{"destroy " + hex(m)});
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_EQ(entry::ui_mapping.get(), 0u);
    gcall<entry::ui_input_mapping_destroy>(ctx);  // nothing left to destroy
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(UiRecordsTest, EntryArrayIsReplacedAndCleared) {
    stand_in_placeholder("ui_entry_construct", [](CpuContext& c, u32) { noting1("make", c); });
    stand_in_placeholder("ui_entry_destroy", [](CpuContext& c, u32) { noting1("drop", c); });
    gcall<entry::ui_entries_create>(ctx);
    const u32 first = entry::ui_entries.get();
    gcall<entry::ui_entries_create>(ctx);
    const u32 second = entry::ui_entries.get();
    EXPECT_EQ(calls(), (std::vector<std::string>{"make " + hex(first), "drop " + hex(first), "make " + hex(second)}));
    EXPECT_EQ(live_blocks(), 1u);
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

    static u32 busy = 0;
    stand_in(entry::sysdlg_busy, [](CpuContext& c, u32) { c.v0() = busy; });
    stand_in(entry::sysdlg_update, [](CpuContext& c, u32) { c.v0() = 3; });
    for (u32 b : {0u, 1u}) {
        busy = b;
        EXPECT_EQ(gcall<entry::ui_no_dialog_busy>(ctx), b ? 0u : 1u);
    }
    EXPECT_EQ(gcall<entry::ui_sysdlg_update>(ctx), 3u);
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
    static u32 osk_out = 0;
    stand_in(entry::sysdlg_osk_open, [](CpuContext& c, u32) {
        note("osk " + hex(c.a0()) + " " + hex(c.a1()) + " " + std::to_string(c.a3()) + " " + std::to_string(c.t0()));
        osk_out = c.a2();
        c.v0() = 1;
    });
    auto put_w = [](u32 at, const std::u16string& s, bool terminate) {
        for (size_t i = 0; i < s.size(); ++i) wr16(at + 2 * (u32)i, s[i]);
        if (terminate) wr16(at + 2 * (u32)s.size(), 0);
    };
    auto get_w = [](u32 at, u32 max) {
        std::u16string s;
        for (u32 i = 0; i < max && rd16(at + 2 * i) != 0; ++i) s.push_back(rd16(at + 2 * i));
        return s;
    };
    // A field of at most 5 units whose text runs on past that: the keyboard gets 5 of them.
    put_w(FIELD, u"ABCDEFGH", true);
    wr16(FIELD + 2 * 9, 0x7777);
    EXPECT_EQ(gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u), 1u);
    EXPECT_EQ(calls(), std::vector<std::string>{"osk " + hex(DESC) + " " + hex(FIELD) + " 6 4"});
    EXPECT_EQ(osk_out, entry::edit_copy.get());
    EXPECT_EQ(entry::edit_active.get(), 1u);
    EXPECT_EQ(get_w(osk_out, 64), u"ABCDE");
    EXPECT_TRUE(heap_block_made_for(osk_out, 12u));

    // Unchanged text (a cancelled keyboard) is written back as it was given.
    put_w(FIELD, u"HI", true);
    gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u);
    gcall<entry::ui_text_field_edit_finish>(ctx);
    EXPECT_EQ(get_w(FIELD, 64), u"HI");
    EXPECT_EQ(entry::edit_active.get(), 0u);

    // Keyboard text without a terminator inside the buffer stops at the field's length.
    gcall<entry::ui_text_field_edit>(ctx, DESC, FIELD, 5u);
    put_w(osk_out, u"QRSTUVWXYZ", false);
    gcall<entry::ui_text_field_edit_finish>(ctx);
    EXPECT_EQ(get_w(FIELD, 64), u"QRSTU");
    EXPECT_EQ(rd16(FIELD + 2 * 9), 0x7777u) << "nothing written past the field";
    EXPECT_EQ(live_blocks(), 1u);  // the first edit's copy was never finished
    EXPECT_EQ(entry::edit_copy.get(), 0u);
    EXPECT_EQ(entry::edit_field.get(), 0u);
}

TEST_F(UiRecordsTest, DialogOverlayFrameDrawsTheBackdropAndDrivesTheOverlay) {
    constexpr u32 WIDGET = SCRATCH + 0x100, VTABLE = SCRATCH + 0x200, SLOT2 = 0x08910000u, SLOT4 = 0x08910100u;
    static u32 busy = 0, dismissed = 0, found = 0;
    stand_in(entry::sysdlg_busy, [](CpuContext& c, u32) { c.v0() = busy; });
    register_double(entry::ui_object_show_overlay, [](CpuContext& c, u32) { noting1("show", c); });
    register_double(entry::ui_object_dismiss, [](CpuContext& c, u32) {
        noting("dismiss", c);
        c.v0() = dismissed;
    });
    register_double(entry::ui_object_find, [](CpuContext& c, u32) {
        noting1("find", c);
        c.v0() = found;
    });
    register_double(entry::sprite2d_set_rect, [](CpuContext& c, u32) {
        note("rect " + hex(c.a0()) + " " + std::to_string(c.getf(12)) + " " + std::to_string(c.getf(13)) + " " +
             std::to_string(c.getf(14)) + " " + std::to_string(c.getf(15)));
    });
    register_double(entry::sprite2d_draw, [](CpuContext& c, u32) {
        note("draw " + hex(rd32(c.a0() + 64)) + " " + hex(rd32(c.a0() + 80)) + " " + hex(rd32(c.a0() + 84)) + " " +
             std::to_string(c.a1()));
    });
    register_double(entry::gfx_reset_render_mode, [](CpuContext&, u32) { note("reset"); });
    register_double(SLOT2, [](CpuContext& c, u32) { note("slot2 " + hex(c.a0()) + " " + hex(c.a1())); });
    register_double(SLOT4, [](CpuContext& c, u32) { note("slot4 " + hex(c.a0()) + " " + std::to_string(c.getf(12))); });
    put_words(VTABLE, {0, 0, SLOT2, 0, SLOT4});
    wr32(WIDGET, VTABLE);
    entry::backdrop_width.set(480.0f);
    entry::backdrop_height.set(272.0f);
    entry::game_delta.set(0.125f);
    wr32(entry::backdrop_quad + 84, 0x99);
    const u32 word = entry::sysdlg_title_record.addr;
    const std::string backdrop[] = {"rect " + hex(entry::backdrop_quad) + " 0.000000 0.000000 480.000000 272.000000",
                                    "draw FF000000 FFFFFFFF 0 1", "reset"};
    auto frame = [&](u32 expect_v0) {
        g_calls.clear();
        EXPECT_EQ(gcall<entry::ui_dialog_overlay_frame>(ctx), expect_v0);
        return calls();
    };

    // No dialog: nothing to do.
    EXPECT_TRUE(frame(1).empty());
    EXPECT_EQ(entry::overlay_word_addr.get(), word);
    EXPECT_EQ(entry::backdrop_ready.get(), 1u);

    busy = 1;
    wr32(word, 0);
    EXPECT_EQ(frame(0), std::vector<std::string>(std::begin(backdrop), std::end(backdrop)));

    // An object to dismiss that gives no overlay: it is forgotten, the backdrop drawn.
    wr32(word, 0x44);
    auto seen = frame(0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].rfind("dismiss 44 0 ", 0), 0u) << seen[0];
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), std::vector<std::string>(std::begin(backdrop), std::end(backdrop)));
    EXPECT_EQ(rd32(word), 0u);

    // Dismissed with an overlay: the widget is kept and updated on the next frames.
    wr32(word, 0x44);
    dismissed = 1;
    found = WIDGET;
    seen = frame(0);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], "find 1");
    EXPECT_EQ(entry::overlay_widget.get(), WIDGET);
    EXPECT_EQ(rd32(word), 0x44u);
    EXPECT_EQ(frame(0), (std::vector<std::string>{"slot4 " + hex(WIDGET) + " 0.125000", "slot2 " + hex(WIDGET) + " 2"}));

    // The dialog is over: the object is shown again and the widget let go.
    busy = 0;
    EXPECT_EQ(frame(1), std::vector<std::string>{"show 44"});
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
    constexpr u32 REC = SCRATCH;
    static u32 flags = 0, with_record = 0;
    entry::component_mesh_table.set(0x09300000u);
    register_double(entry::component_mesh_material_of, [](CpuContext& c, u32) {
        noting("tree", c);
        c.v0() = c.a1() == 7 ? 1234u : 0u;
    });
    register_double(entry::idrec_lookup, [](CpuContext& c, u32) {
        note("id " + std::to_string(c.a0()));
        wr32(REC + 24, flags);
        c.v0() = with_record ? REC : 0u;
    });
    EXPECT_EQ(gcall<entry::def_tree_find>(ctx, 7u), 1234u);
    EXPECT_EQ(calls(), std::vector<std::string>{"tree 9300000 7 0 0"});

    struct Case {
        u32 key, record, flags, result;
    };
    for (const Case& c : {Case{8, 0, 0, 1}, Case{7, 0, 0, 1}, Case{7, 1, 0x2, 0}, Case{7, 1, 0x1000, 0},
                          Case{7, 1, 0x1002, 0}, Case{7, 1, 0xFFFFEFFD, 1}}) {
        g_calls.clear();
        with_record = c.record;
        flags = c.flags;
        EXPECT_EQ(gcall<entry::def_flags_clear>(ctx, c.key), c.result) << c.key << " " << std::hex << c.flags;
        EXPECT_EQ(calls()[1], c.key == 7 ? "id 1234" : "id 0");
    }
}

TEST_F(UiRecordsTest, ViewsAreMadeCurrentInTurnAndTheSelectedOnesDrawn) {
    constexpr u32 VIEW = 284;
    stand_in_placeholder("colour_to_rgba8", [](CpuContext&, u32) {
        note("apply " + std::to_string(entry::view_index.get()) + " " + hex(entry::view_current.get()));
    });
    stand_in_placeholder("view_draw", [](CpuContext& c, u32) { noting("draw", c); });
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
    const std::string d = "draw 1 2 3 F";
    EXPECT_EQ(calls(), (std::vector<std::string>{"apply 3 " + hex(entry::view_records + 3 * VIEW), d,
                                                 "apply 0 " + hex(entry::view_records), d}));

    // A count beyond the four records of the array stops at them.
    g_calls.clear();
    entry::view_count.set(40);
    set_view(3, 0, 6);
    set_view(4, 1, 5);  // what lies just past the array
    gcall<entry::views_draw_selected>(ctx, 1u, 2u, 3u, 0xFFFFFFFFu);
    EXPECT_EQ(calls(), (std::vector<std::string>{"apply 0 " + hex(entry::view_records), "draw 1 2 3 FFFFFFFF"}));
}

// ---- Context record lists -----------------------------------------------------------------------------
constexpr u32 LIST = SCRATCH, STREAM = SCRATCH + 0x10, TABLES = SCRATCH + 0x1000, SUBS = SCRATCH + 0x2000;
std::vector<u32> g_stream;
std::vector<u32> g_failing_rolls;

class RecordListTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_stream.clear();
        g_failing_rolls.clear();
        register_double(entry::stream_read_u32, [](CpuContext& c, u32) {
            wr32(c.a1(), g_stream.empty() ? 0u : g_stream.front());
            if (!g_stream.empty()) g_stream.erase(g_stream.begin());
            c.v0() = c.a0();
        });
        register_double(entry::context_id_push, [](CpuContext& c, u32) { note("push " + std::to_string(c.a0())); });
        register_double(entry::context_id_pop, [](CpuContext&, u32) { note("pop"); });
        stand_in_placeholder("context_array_alloc", [](CpuContext& c, u32) {
            note("alloc " + std::to_string(c.a1()));
            const u32 slot = c.a0(), n = c.a1();
            wr32(slot, n ? gcall<entry::mem_alloc>(c, n * 24) : 0u);
            c.v0() = 1;
        });
        stand_in_placeholder("context_array_free", [](CpuContext& c, u32) {
            const u32 array = rd32(c.a0());
            note("free array");
            gcall<entry::mem_free>(c, array);
            wr32(LIST + 4, 0);
        });
        stand_in_placeholder("context_entry_load", [](CpuContext& c, u32) {
            note("load " + hex(c.a0()) + " " + hex(c.a1()) + " " + std::to_string((c.a2() - rd32(LIST + 4)) / 24) + " " +
                 std::to_string(c.a3()));
        });
        stand_in_placeholder("context_entry_free", [](CpuContext& c, u32) { note("free " + hex(c.a0())); });
        stand_in_placeholder("context_entry_roll", [](CpuContext& c, u32) {
            c.v0() = std::find(g_failing_rolls.begin(), g_failing_rolls.end(), c.a0()) == g_failing_rolls.end() ? 1u : 0u;
        });
        stand_in_placeholder("context_range_lookup", [](CpuContext& c, u32) {
            note("range " + std::to_string(c.a0()) + " " + hex(c.a1()));
            c.v0() = 3;
        });
        stand_in_placeholder("context_subentry", [](CpuContext& c, u32) { c.v0() = SUBS + 24 * c.a2(); });
        stand_in_placeholder("context_entry_send", [](CpuContext& c, u32) {
            note("send " + hex(rd16(c.a0())) + " " + std::to_string(rd32(c.a0() + 4)) + " " + hex(rd32(c.a0() + 8)) + " " +
                 std::to_string(c.a1()));
        });
    }
    // An entry of the list's array.
    static void put_entry(u32 array, u32 i, u16 kind, u32 route, u32 payload) {
        const u32 e = array + 24 * i;
        wr16(e, kind);
        wr16(e + 2, 4);
        wr32(e + 4, route);
        wr32(e + 8, payload);
    }
};

TEST_F(RecordListTest, LoadReadsTheHeaderAndEveryEntry) {
    gcall<entry::record_list_init>(ctx, LIST);
    EXPECT_EQ(rd32(LIST), 0u);
    EXPECT_EQ(rd32(LIST + 4), 0u);
    g_stream = {0x10, 0x20, 0x31, 2};
    gcall<entry::record_list_load>(ctx, LIST, STREAM);
    EXPECT_EQ(rd32(LIST), 2u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"push 18", "alloc 2", "pop", "load 20 " + hex(STREAM) + " 0 1",
                                                 "load 20 " + hex(STREAM) + " 1 1"}));

    // An empty list loads nothing; a count whose array size would wrap is refused.
    for (u32 count : {0u, 0x0AAAAAABu, 0xFFFFFFFFu}) {
        g_calls.clear();
        g_stream = {0, 0, 0, count};
        gcall<entry::record_list_load>(ctx, LIST, STREAM);
        EXPECT_EQ(rd32(LIST), 0u) << count;
        EXPECT_EQ(calls(), (std::vector<std::string>{"push 18", "alloc 0", "pop"})) << count;
    }
}

TEST_F(RecordListTest, FireSendsThePassingEntriesToTheirRoutes) {
    g_stream = {0, 0, 0, 7};
    gcall<entry::record_list_load>(ctx, LIST, STREAM);
    const u32 a = rd32(LIST + 4);
    put_entry(a, 0, 5, 1, 0xA0);               // sent as it is
    put_entry(a, 1, 6, 12, 0xA1);              // routed to the target
    put_entry(a, 2, 7, 1, 0xA2);               // fails its roll
    put_entry(a, 3, 73, 1, TABLES);            // w = 1 < 3: sub-entry 1
    put_entry(a, 4, 73, 1, TABLES + 4);        // w = 3: not below the range
    put_entry(a, 5, 73, 1, TABLES + 8);        // w negative
    put_entry(a, 6, 73, 1, TABLES + 12);       // w = 2: its sub-entry fails its roll
    put_words(TABLES, {1, 3, 0xFFFFFFFEu, 2});
    put_entry(SUBS, 1, 40, 12, 0xB1);
    put_entry(SUBS, 2, 41, 1, 0xB2);
    g_failing_rolls = {a + 48, SUBS + 48};

    struct Case {
        u32 target, flag;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {55, 9, {"send 5 1 A0 999", "send 6 55 A1 999", "range 9 BEEF", "send 28 55 B1 999", "range 9 BEEF",
                 "range 9 BEEF", "range 9 BEEF"}},
        {999, 9, {"send 5 1 A0 999", "range 9 BEEF", "range 9 BEEF", "range 9 BEEF", "range 9 BEEF"}},
        {55, 0, {"send 5 1 A0 999", "send 6 55 A1 999"}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        gcall<entry::record_list_fire>(ctx, LIST, c.target, 0x1BEEFu, c.flag);
        EXPECT_EQ(calls(), c.sent) << c.target << " " << c.flag;
        EXPECT_EQ(rd32(a + 24 + 4), 12u) << "the entry itself keeps its route";
    }
}

TEST_F(RecordListTest, ClearFreesPayloadsAndArrayButKeepsTheCount) {
    g_stream = {0, 0, 0, 2};
    gcall<entry::record_list_load>(ctx, LIST, STREAM);
    const u32 a = rd32(LIST + 4);
    g_calls.clear();
    gcall<entry::record_list_clear>(ctx, LIST);
    EXPECT_EQ(calls(), (std::vector<std::string>{"push 18", "free " + hex(a), "free " + hex(a + 24), "free array", "pop"}));
    EXPECT_EQ(rd32(LIST), 2u);
    EXPECT_EQ(rd32(LIST + 4), 0u);
    EXPECT_EQ(live_blocks(), 0u);

    // With no array, clearing and firing do nothing (the count would otherwise index address 0).
    g_calls.clear();
    gcall<entry::record_list_clear>(ctx, LIST);
    gcall<entry::record_list_fire>(ctx, LIST, 55u, 1u, 1u);
    EXPECT_TRUE(calls().empty());
}
}  // namespace

}  // namespace platform_ui_records_unit_test
