// The list control on the real widget classes, factory, console and UI event queue: rows built
// every frame from the template's children by console commands (texts, visibility, model numbers,
// images), refreshed only when they differ and left intact by a nested build; the view's jump to
// the selection, drawing and indicators; the keys with auto-repeat, wrap and the scroll bar drag;
// list commands and selection reports; and the centred list's slots.
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "tests/ui/controls/list/list_fixture.h"
#include "tests/ui/controls/value_control_fixture.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/engine/streams.h"

namespace frontend_ui_list_unit_test {
namespace {
using namespace list_test;
using namespace widget_records_test;
namespace ul = ui_list;
namespace uc = ui_control;

// The handlers of the console commands the rows run (addresses of the test's own).
constexpr u32 NAME_CMD = 0x09100600u, SHOWN_CMD = 0x09100610u, MODEL_CMD = 0x09100620u, IMAGE_CMD = 0x09100630u,
              INNER_CMD = 0x09100640u, BAR_AT = 0x09100650u, BAR_SET = 0x09100660u;
// Widget type ids: the factory creates by them, and the tests compare them with widget::type_id to
// tell which kind of child a row holds.
constexpr u32 TEXT = 1002, IMAGE = 1001, MODEL = 1004;
// Ids given to the template's children. A console command is bound to an id, not to a position, so
// the same number must be passed to template_child and to bind.
constexpr u32 NAME_ID = 11, FIXED_ID = 12, MODEL_ID = 13, IMAGE_ID = 14;

u32 g_rows = 10;               // rows the commands answer for
std::string g_name_form;       // "" for "Row N"; "upper" for "ROW N"; otherwise a suffix
std::string g_model_text;      // printed by the model command when not empty
u32 g_runs = 0;                // commands run
u32 g_req = 0;                // the image request the image command fills
// Cleared in SetUp, since its closure holds a list of the test that set it.
std::function<void(CpuContext&)> g_nested;  // run by the name command for row 0
u32 g_inner_runs = 0;
float g_bar_value = 0.0f;

// Console output is how a row command hands its text back: the build takes what was printed as the
// row's content, so a handler that returns 1 prints first.
void print(CpuContext& ctx, const std::string& s) { gcall<entry::console_output>(ctx, wtext(ctx, s)); }
// Tells whether the row index in a0 still has a row. With g_rows at 6, rows 0 to 5 answer; row 6
// makes its handler return 0, which ends the build with a row count of 6.
bool counted(CpuContext& ctx) {
    ++g_runs;
    return ctx.a0() < g_rows;
}

class UiListTest : public ListFixture {
protected:
    // The globals outlive a test, so each is put back here; a leftover g_rows of 0 or a leftover
    // name form would change the rows of the next test.
    void SetUp() override {
        ListFixture::SetUp();
        g_rows = 10;
        g_name_form.clear();
        g_model_text.clear();
        g_runs = g_inner_runs = 0;
        g_nested = nullptr;
        g_req = heap(row_image::size);
        g_bar_value = 0.0f;
        register_double(NAME_CMD, [](CpuContext& c, u32) {
            const u32 i = c.a0();
            // Fails before printing, so a row that does not exist leaves no output behind.
            if (!counted(c)) return void(c.v0() = 0);
            std::string s = (g_name_form == "upper" ? "ROW " : "Row ") + std::to_string(i);
            // The suffix form makes the text really different ("Row 3!"), while the "upper" form
            // differs from the default in letter case alone.
            if (g_name_form != "upper") s += g_name_form;
            print(c, s);
            if (i == 0 && g_nested) g_nested(c);  // after its own output: a nested console run ends the output hook
            c.v0() = 1;
        });
        // Visibility is taken from the number at the start of the output: "1 shown" shows the
        // child on even rows, the words after the number being ignored, and "0" hides it on odd
        // ones.
        register_double(SHOWN_CMD, [](CpuContext& c, u32) {
            if (!counted(c)) return void(c.v0() = 0);
            print(c, c.a0() % 2 == 0 ? "1 shown" : "0");
            c.v0() = 1;
        });
        // The default text for row 4 is "0 4 -2": model 0, animation key 4 and mode -2. Having the
        // row index in the middle lets check_rows see that each row got its own output.
        register_double(MODEL_CMD, [](CpuContext& c, u32) {
            if (!counted(c)) return void(c.v0() = 0);
            print(c, g_model_text.empty() ? "0 " + std::to_string(c.a0()) + " -2" : g_model_text);
            c.v0() = 1;
        });
        register_double(IMAGE_CMD, [](CpuContext& c, u32) {
            if (!counted(c)) return void(c.v0() = 0);
            // One request record serves all rows, so it is cleared before each use and no field of
            // the previous row carries over.
            guest_fill(g_req, 0, row_image::size);
            set(g_req, row_image::image, 100 + c.a0());
            wrf(g_req + row_image::uv1, 1.0f);
            wrf(g_req + row_image::uv1 + 4, 1.0f);
            // This command prints nothing: it gives its image straight to the row under
            // construction, found through row_build_target. It therefore works only while a build
            // has that target set.
            gcall<entry::list_row_set_image>(c, entry::row_build_target.get(), g_req);
            c.v0() = 1;
        });
        // Answers for row 0 alone, so the nested list ends with one row although it has two row
        // objects.
        register_double(INNER_CMD, [](CpuContext& c, u32) {
            ++g_inner_runs;
            if (c.a0() >= 1) return void(c.v0() = 0);
            print(c, "inner");
            c.v0() = 1;
        });
        // The names here are the ones bind stores with a template child; the build reaches the
        // handlers through the console by name.
        for (const auto& [name, handler] : std::vector<std::pair<std::string, u32>>{
                 {"row_name", NAME_CMD}, {"row_shown", SHOWN_CMD}, {"row_model", MODEL_CMD}, {"row_image", IMAGE_CMD}, {"inner_name", INNER_CMD}})
            gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, name), handler, 0u, 0u);
    }

    // A list of `max_rows` row objects whose template has a text from a command, a text of its own
    // shown on even rows only, a model view and an image, each filled by a command.
    u32 four_child_list(u32 max_rows) {
        const u32 l = make_list();
        // The order in which the children are added is the order check_rows reads them in: name,
        // fixed text, model, image.
        template_child(l, TEXT, NAME_ID);
        const u32 fixed = template_child(l, TEXT, FIXED_ID);
        gcall<entry::widget_text_set_wide>(ctx, fixed, wtext(ctx, "fixed"));
        template_child(l, MODEL, MODEL_ID);
        template_child(l, IMAGE, IMAGE_ID);
        bind(l, NAME_ID, true, "row_name");
        // With false the command goes to the visibility tree instead of the content tree. This
        // child thus keeps its own text "fixed", copied from the template, and the command decides
        // just whether it shows.
        bind(l, FIXED_ID, false, "row_shown");
        bind(l, MODEL_ID, true, "row_model");
        bind(l, IMAGE_ID, true, "row_image");
        gcall<entry::ui_list_max_rows_set>(ctx, l, max_rows);
        return l;
    }
    // A list whose template has no children: every row object makes a row.
    u32 plain_list(u32 rows, u32 visible, bool centred = false, float height = 40.0f) {
        const u32 l = make_list(centred, height);
        gcall<entry::ui_list_max_rows_set>(ctx, l, rows);
        gcall<entry::ui_list_visible_rows_set>(ctx, l, visible);
        // Builds the rows once, so that the row count, the selection and the scroll limit are
        // valid before a test touches them.
        update(l);
        return l;
    }
    // Sends one frame of input and returns the bits the list took. The point's coordinates count
    // when `point` is set; calling it with no bits means that the keys and the pointer are
    // released.
    u32 input(u32 l, u32 bits, float x = 0.0f, float y = 0.0f, bool point = false) {
        const u32 in = heap(ui_input::size);
        set(in, ui_input::code, bits);
        wrf(in + 4, x);
        wrf(in + 8, y);
        set(in, ui_input::has_point, u8{point});
        return gcall<entry::ui_list_input>(ctx, l, in);
    }
    // Checks the first n rows against what the four commands give for their index. A failed ASSERT
    // leaves this helper but not the test that called it.
    void check_rows(u32 l, u32 n) {
        ASSERT_EQ(get(l, ul::row_count), n);
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            const u32 r = row(l, i);
            ASSERT_EQ(get(r, widget::child_count), 4u);
            const u32 name = row_child(r, 0), fixed = row_child(r, 1), model = row_child(r, 2), image = row_child(r, 3);
            EXPECT_EQ(get(name, widget::type_id), TEXT);
            EXPECT_EQ(text_of(name), "Row " + std::to_string(i));
            EXPECT_EQ(text_of(fixed), "fixed");
            // Row 3 printed "0", so its second child must carry the off flag, while row 2 printed
            // "1 shown" and must not.
            EXPECT_EQ((get(fixed, widget::flags) & list_row::WF_OFF) != 0, i % 2 == 1) << "odd rows hide it";
            EXPECT_EQ(get(name, widget::flags) & list_row::WF_OFF, 0u) << "a child without a visibility command shows";
            EXPECT_EQ(get(model, widget::type_id), MODEL);
            EXPECT_EQ(get(model, model_view::anim_key), i);
            EXPECT_EQ(get(model, model_view::anim_mode), (u32)-2);
            EXPECT_EQ(get(image, widget::type_id), IMAGE);
            // The image command asked for texture 100 + i, so row 3 must hold 103; a request that
            // reached a wrong row shows up here.
            EXPECT_EQ(get(image, image_widget::texture_id), (i32)(100 + i));
            EXPECT_EQ(get(r, widget::parent), l);
            EXPECT_EQ(get(r, list_row::owner_list), l);
        }
    }
};

// Twelve row objects meet commands that answer for ten, so the failing command decides the count
// and not the number of objects. The last selectable row is then 10 - 1 = 9.
TEST_F(UiListTest, RowsAreBuiltFromTheTemplateByConsoleCommandsUntilOneFails) {
    const u32 l = four_child_list(12);
    update(l);
    check_rows(l, 10);
    EXPECT_EQ(get(templ(l), widget::child_count), 4u) << "the template keeps its own children";
    EXPECT_EQ(get(l, ul::selection), 0u);
    EXPECT_EQ(get(l, ul::last_selectable), 9u);
    // One fewer row answers: the build stops there; a row after it is not looked at.
    g_rows = 6;
    update(l);
    EXPECT_EQ(get(l, ul::row_count), 6u);
    // With no row at all the selection is all bits set and nothing else breaks.
    g_rows = 0;
    update(l);
    EXPECT_EQ(get(l, ul::row_count), 0u);
    // With no rows there is no valid index, and code that reads the selection must compare it with
    // the row count before using it.
    EXPECT_EQ(get(l, ul::selection), 0xFFFFFFFFu);
}

TEST_F(UiListTest, ARowsContentsChangeOnlyWhenTheOutputDiffers) {
    const u32 l = four_child_list(10);
    update(l);
    const u32 name = row_child(row(l, 3), 0);
    // The address of the text buffer is kept, not its contents: an unchanged address shows that
    // the text was not even set again.
    const u32 text_before = get(name, text_widget::own_text);
    update(l);
    EXPECT_EQ(get(l, ul::rows_changed), 0u) << "the same outputs change nothing";
    g_name_form = "upper";  // differs in letter case only
    update(l);
    // "ROW 3" compares equal to "Row 3", because letter case is ignored, so the buffer stays and
    // the old spelling with it.
    EXPECT_EQ(get(name, text_widget::own_text), text_before);
    EXPECT_EQ(text_of(name), "Row 3");
    g_name_form = "!";
    update(l);
    EXPECT_EQ(text_of(name), "Row 3!");
    // The child is updated in place, so an address taken before a build stays valid as long as its
    // type matches the template's.
    EXPECT_EQ(row_child(row(l, 3), 0), name) << "a child of the right type is kept";
    EXPECT_EQ(get(row(l, 3), list_row::row_changed), 0u) << "the last setter (the unchanged image) speaks for the row";
}

// Runs one row through list_row_build with different model texts and reads the three numbers from
// the model view. The row is built once through the list first, and then directly, so that each
// case needs no full update.
TEST_F(UiListTest, ModelTextsGiveUpToThreeNumbers) {
    struct Case {
        const char* text;
        i32 r, a, p;
    };
    // Hexadecimal is accepted, so "0x10  5" gives 16 and 5, and the missing third number is 0.
    // Reading stops at the first word that is no number: "3 x 9" gives 3, 0, 0 and the 9 is lost.
    // A fourth number is ignored.
    const Case cases[] = {
        {"3 7 -2", 3, 7, -2}, {"0x10  5", 16, 5, 0}, {"3 x 9", 3, 0, 0}, {"x", 0, 0, 0}, {"1 2 3 4", 1, 2, 3},
    };
    const u32 l = make_list();
    template_child(l, MODEL, MODEL_ID);
    bind(l, MODEL_ID, true, "row_model");
    gcall<entry::ui_list_max_rows_set>(ctx, l, 1u);
    gcall<entry::ui_list_rows_build>(ctx, l, 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_model_text = c.text;
        ASSERT_EQ(gcall<entry::list_row_build>(ctx, row(l, 0), 0u, templ(l)), 1u);
        const u32 m = row_child(row(l, 0), 0);
        EXPECT_EQ((i32)get(m, model_view::model_key), c.r);
        EXPECT_EQ((i32)get(m, model_view::anim_key), c.a);
        EXPECT_EQ((i32)get(m, model_view::anim_mode), c.p);
        gcall<entry::model_view_set_model>(ctx, m, 0u);  // no model is made at the next frame
    }
}

// Puts an image where the template has a text. The build matches children by position and type, so
// the image must give way to a new copy of the template's text child.
TEST_F(UiListTest, AChildOfAnotherTypeIsReplacedByAFreshCopy) {
    const u32 l = make_list();
    template_child(l, TEXT, NAME_ID);
    bind(l, NAME_ID, true, "row_name");
    gcall<entry::ui_list_max_rows_set>(ctx, l, 1u);
    update(l);
    const u32 r = row(l, 0);
    const u32 text = row_child(r, 0);
    // The child is taken out of the row before it is destroyed, so that the row does not keep the
    // address of freed memory.
    gcall<entry::list_row_child_remove>(ctx, r, text);
    gcall_virtual(ctx, text, widget::destroy_and_free);
    const u32 image = gcall<entry::screen_create_by_id>(ctx, IMAGE, heap(16));
    gcall<entry::widget_child_add>(ctx, r, image);
    update(l);
    ASSERT_EQ(get(r, widget::child_count), 1u);
    EXPECT_EQ(get(row_child(r, 0), widget::type_id), TEXT);
    EXPECT_EQ(text_of(row_child(r, 0)), "Row 0");
    EXPECT_EQ(get(image, widget::parent) == r && row_child(r, 0) == image, false) << "the image left the row";
}

// The list keeps two trees from child id to command, one for contents and one for visibility. The
// template is the row that keeps them in step when a child is renumbered or removed.
TEST_F(UiListTest, TheTemplateKeepsBothTreesInStepWithItsChildren) {
    const u32 l = make_list();
    template_child(l, TEXT, 41);
    const u32 b = template_child(l, TEXT, 42);
    bind(l, 41, true, "row_name");
    // The same id gets a second command in the other tree, so the renumbering below has two
    // entries to move.
    bind(l, 41, false, "row_shown");
    // An id change moves both commands; a removed child takes its entries along.
    gcall<entry::list_row_child_id_changed>(ctx, templ(l), 41u, 51u);
    EXPECT_EQ(gcall<entry::ui_list_binding_a_find>(ctx, l, 41u), 0u);
    EXPECT_EQ(padded(gcall<entry::ui_list_binding_a_find>(ctx, l, 51u) + ui_command::command), "row_name");
    EXPECT_EQ(padded(gcall<entry::ui_list_binding_b_find>(ctx, l, 51u) + ui_command::command), "row_shown");
    EXPECT_EQ(gcall<entry::list_row_child_remove>(ctx, templ(l), b), 1u);
    EXPECT_EQ(gcall<entry::ui_list_binding_a_find>(ctx, l, 42u), 0u);
    EXPECT_EQ(gcall<entry::ui_list_binding_b_find>(ctx, l, 42u), 0u);
    // A row's own children are only copies: they touch no tree.
    gcall<entry::ui_list_max_rows_set>(ctx, l, 2u);
    update(l);
    const u32 copy = row_child(row(l, 0), 0);
    ASSERT_NE(copy, 0u);
    // Renumbers a child of a built row from 51 to 61. The entry for 51 must survive, or one row's
    // change would cut the command off from the template and from the rows built after it.
    gcall<entry::list_row_child_id_changed>(ctx, row(l, 0), 51u, 61u);
    EXPECT_NE(gcall<entry::ui_list_binding_a_find>(ctx, l, 51u), 0u);
    EXPECT_EQ(gcall<entry::list_row_is_template>(ctx, templ(l)), 1u);
    EXPECT_EQ(gcall<entry::list_row_is_template>(ctx, row(l, 0)), 0u);
    // Layout carries the list's children, then the template, then this frame's rows.
    const u32 own = list_child(l, TEXT, 43);
    // One own child, the template and two rows make four linked widgets, at indices 0 to 3. The
    // last check asks for index 4 and gets 0, which is how a caller sees the end.
    EXPECT_EQ(gcall<entry::ui_list_linked_count>(ctx, l), 1u + 1u + get(l, ul::row_count));
    EXPECT_EQ(gcall<entry::ui_list_linked_at>(ctx, l, 0u), own);
    EXPECT_EQ(gcall<entry::ui_list_linked_at>(ctx, l, 1u), templ(l));
    EXPECT_EQ(gcall<entry::ui_list_linked_at>(ctx, l, 2u), row(l, 0));
    EXPECT_EQ(gcall<entry::ui_list_linked_at>(ctx, l, 2u + get(l, ul::row_count)), 0u);
}

// Both lists start with our repeat timings: the centred list's own pair, the plain list's from
// the two rows the start-up wrote (half a second, then a quarter).
TEST_F(UiListTest, BothListsStartWithOurRepeatTimings) {
    const u32 l = make_list(true);
    EXPECT_EQ(get(l, ul::repeat_delay), list_choice::CENTRED_REPEAT_DELAY);
    EXPECT_EQ(get(l, ul::repeat_interval), list_choice::CENTRED_REPEAT_INTERVAL);
    const u32 plain = make_list();
    EXPECT_EQ(get(plain, ul::repeat_delay), 0.5f);
    EXPECT_EQ(get(plain, ul::repeat_interval), 0.25f);
}

// Both ways of naming a list give its template the list's name with our suffix.
TEST_F(UiListTest, NamingAListNamesItsTemplateAfterIt) {
    // A widget keeps the hash of its name and not the text, so the names are compared through the
    // same hash function.
    const auto hash = [this](const std::string& s) { return gcall<entry::hash_path>(ctx, text8(s)); };
    const u32 l = make_list();
    gcall<entry::ui_list_name_set>(ctx, l, text8("menu"));
    EXPECT_EQ(get(l, widget::key), hash("menu"));
    EXPECT_EQ(get(templ(l), widget::key), hash("menu_row"));
    // The second way takes the address of a record whose first word points to the name, not the
    // name itself.
    const u32 holder = heap(8);
    wr32(holder, text8("scores"));
    gcall<entry::ui_list_key_set_from_holder>(ctx, l, holder);
    EXPECT_EQ(get(l, widget::key), hash("scores"));
    EXPECT_EQ(get(templ(l), widget::key), hash("scores_row"));
    // A null name gives the list key 0. The template is still named, from an empty string and the
    // suffix, so its key is not 0.
    wr32(holder, 0);
    gcall<entry::ui_list_key_set_from_holder>(ctx, l, holder);
    EXPECT_EQ(get(l, widget::key), 0u);
    EXPECT_EQ(get(templ(l), widget::key), hash("_row")) << "an empty first part";
}

// The name command for row 0 of the outer list updates another list in the middle of the build.
// Both builds use the same global target and template, so the inner one has to put the outer one's
// values back: row 0's image command runs afterwards and finds its row through them.
TEST_F(UiListTest, ANestedBuildLeavesTheOuterRowsIntact) {
    const u32 inner = make_list();
    template_child(inner, TEXT, 21);
    bind(inner, 21, true, "inner_name");
    gcall<entry::ui_list_max_rows_set>(ctx, inner, 2u);
    const u32 outer = four_child_list(10);
    // The closure runs after row 0's name was printed, so that text must also survive the inner
    // build's own output.
    g_nested = [inner](CpuContext& c) { gcall<entry::ui_list_update>(c, inner, 0.0f); };
    update(outer);
    check_rows(outer, 10);
    EXPECT_EQ(get(inner, ul::row_count), 1u);
    EXPECT_EQ(text_of(row_child(row(inner, 0), 0)), "inner");
    EXPECT_EQ(entry::row_build_target.get(), 0u) << "outside a build the state is clear";
    EXPECT_EQ(entry::row_build_template.get(), 0u);
}

// Writes layout records of several versions by hand, loads each into a new list and checks the
// fields. What a version lacks must be left out of the record too, or the fields after it are read
// from wrong places.
TEST_F(UiListTest, TheLayoutRecordIsReadByVersionAndRowCountsAreBounded) {
    struct Case {
        u32 v, max_rows, visible;
        bool wrap;
        u32 want_max, want_visible;  // the refused counts leave the defaults
    };
    // The limit is 256 for both counts, itself allowed. They are taken or refused together: 300
    // rows with 4 visible leaves 0 and 1, although 4 alone would fit, and 8 rows with 257 visible
    // does the same. Zero visible rows is accepted.
    const Case cases[] = {
        {0, 6, 3, true, 6, 3}, {3, 6, 3, true, 6, 3}, {5, 6, 2, true, 6, 2}, {6, 8, 4, true, 8, 4},
        {6, 300, 4, false, 0, 1}, {6, 8, 257, false, 0, 1}, {6, 256, 0, false, 256, 0},
    };
    log_capture_start();
    u32 id = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.v) + ", " + std::to_string(c.max_rows) + " rows, " +
                     std::to_string(c.visible) + " visible");
        // Each control header takes a new id. The second increment belongs to the template, so
        // `id` holds the template's id when it is checked after the load.
        Bytes r = value_control_test::control_record(++id);
        r.word(0);                                   // no children
        // Up to version 5 the record carries its own size; from version 6 these two floats are
        // absent.
        if (c.v < 6) r.f32(40.0f).f32(30.0f);        // width, height
        r.word(c.max_rows).word(c.visible);
        r.word(0).word(0);                           // an empty command list
        r.word(0).word(list_row::TYPE);              // the template's header
        r.append(value_control_test::control_record(++id)).word(0);
        r.f32(0.5f).f32(0.75f);                      // repeat timings
        // The wrap flag is a single byte, not a word, and exists from version 3. A version 0
        // record therefore loads with wrap off even though its case asks for it.
        if (c.v >= 3) r.v.push_back(c.wrap ? 1 : 0);
        // The three child ids exist from version 5. As no child matches, the lookup finds nothing
        // and more_above stays 0.
        if (c.v >= 5) r.word(9001).word(9002).word(9003);  // ids no child has
        // A marker after the record: if the loader reads a byte too few or too many, the next word
        // of the stream is not this one.
        r.word(0xEEEEEEEEu);
        const u32 l = gcall<entry::control_2010_create>(ctx);
        gcall<entry::ui_list_load>(ctx, l, stream_of(r), 0u, c.v);
        EXPECT_EQ(stream_word(ctx, STREAM), 0xEEEEEEEEu) << "the stream stays in step";
        EXPECT_EQ(get(l, ul::max_rows), c.want_max);
        EXPECT_EQ(get(l, ul::visible_rows), c.want_visible);
        EXPECT_EQ(get(l, ul::repeat_delay), 0.5f);
        EXPECT_EQ(get(l, ul::repeat_interval), 0.75f);
        EXPECT_EQ(get(l, ul::wrap) != 0, c.wrap && c.v >= 3);
        EXPECT_EQ(get(l, ul::more_above), 0u);
        EXPECT_EQ(get(templ(l), widget::id), id) << "the template read its own record";
        // The rectangle is left, top, right, bottom in four floats, so the height is the fourth
        // minus the second.
        const float h = rdf(l + widget::rect + 12) - rdf(l + widget::rect + 4);
        if (c.v < 6) {
            EXPECT_EQ(rdf(l + widget::rect + 8) - rdf(l + widget::rect), 40.0f);
        }
        if (c.v < 6) {
            EXPECT_EQ(h, 30.0f);
        }
        const u32 n = get(l, ul::visible_rows);
        // Row height is the list's height shared among the visible rows: 30 / 3 = 10 in version 3
        // and 30 / 2 = 15 in version 5. With no visible rows it is 0, which avoids a division by
        // zero.
        EXPECT_EQ(get(l, ul::row_height), n != 0 ? std::fabs(h) / (float)n : 0.0f);
    }
    EXPECT_TRUE(log_contains("ui list: a record asks for 300 rows"));
}

// With eight rows and five in view the last page starts at 8 - 5 = 3, the highest scroll there is.
TEST_F(UiListTest, TheViewJumpsToTheSelectionButNotPastTheLastPage) {
    const u32 l = plain_list(8, 5);
    // Indexed by the selection. Rows 0 to 4 fit on the first page and give 0; 5 and 6 give 3.
    // Going down from 6, row 4 is still in view at scroll 3, yet the view returns to 0. The last
    // entry is not read, as the loop starts at 6.
    const float want[8] = {0, 0, 0, 0, 0, 3, 3, 0};
    for (u32 sel : {6u, 5u, 4u, 3u, 2u, 1u, 0u}) {
        gcall<entry::ui_list_select>(ctx, l, sel);
        EXPECT_EQ(get(l, ul::scroll_target), want[sel]) << sel;
        EXPECT_EQ(get(l, ul::scroll), want[sel]) << sel;
    }
    gcall<entry::ui_list_select>(ctx, l, 20u);
    update(l);
    EXPECT_EQ(get(l, ul::selection), 7u) << "a selection past the rows becomes the last row";
    EXPECT_EQ(get(l, ul::scroll), 3.0f);
}

TEST_F(UiListTest, DrawingShowsTheRowsInViewAndHighlightsTheSelectionWhileFocused) {
    // Eight rows of height 10, five in view.
    const u32 l = plain_list(8, 5, false, 50.0f);
    struct Case {
        u32 selection;
        u32 first_shown;
        bool above_hidden, below_hidden;  // without a scroll bar: by the selection
    };
    // Without a scroll bar the arrows follow the selection, not the view: with row 4 selected the
    // view is still at the top, yet the upper arrow shows. It hides at row 0, the lower one at row
    // 7.
    const Case cases[] = {{0, 0, true, false}, {4, 0, false, false}, {7, 3, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        const u32 above = list_child(l, TEXT, 31), below = list_child(l, TEXT, 32);
        gcall<entry::ui_list_more_above_set>(ctx, l, above);
        gcall<entry::ui_list_more_below_set>(ctx, l, below);
        gcall<entry::ui_list_select>(ctx, l, c.selection);
        update(l);
        set(l, uc::state, uc::FOCUSED);
        gcall<entry::ui_list_draw>(ctx, l, 0u);
        for (u32 i = 0; i < 8; ++i) {
            // The window is five rows from first_shown: rows 0 to 4, or 3 to 7 for the last case.
            const bool shown = i >= c.first_shown && i < c.first_shown + 5;
            EXPECT_EQ((get(row(l, i), widget::flags) & list_row::WF_OFF) == 0, shown) << i;
            if (shown) {
                EXPECT_EQ(get(row(l, i), uc::state), i == c.selection ? uc::FOCUSED : uc::NORMAL) << i;
            }
            // Rows outside the view are placed too: with row 3 on top, row 0 lies at -30 and row 7
            // at 40.
            EXPECT_EQ(rdf(row(l, i) + widget::rect + 4), (float)((i32)i - (i32)c.first_shown) * 10.0f) << "placed under each other";
        }
        EXPECT_EQ((get(above, widget::flags) & list_row::WF_OFF) != 0, c.above_hidden);
        EXPECT_EQ((get(below, widget::flags) & list_row::WF_OFF) != 0, c.below_hidden);
        for (const u32 w : {above, below}) {
            // The list must let go of the indicator before it is freed, as it holds its address.
            // New indicators are made for the next case.
            gcall<entry::ui_list_child_remove>(ctx, l, w);
            gcall_virtual(ctx, w, widget::destroy_and_free);
        }
        EXPECT_EQ(get(l, ul::more_above), 0u) << "a removed indicator is forgotten";
    }
    // Not focused: no row is highlighted.
    set(l, uc::state, uc::NORMAL);
    // Row 7 is still selected from the last case, so it is the row that would light up if the
    // focus were not checked.
    gcall<entry::ui_list_draw>(ctx, l, 0u);
    EXPECT_EQ(get(row(l, 7), uc::state), uc::NORMAL);
}

TEST_F(UiListTest, WithAScrollBarTheIndicatorsFollowTheView) {
    // The bar here is a plain text widget, so the routine that sets a bar's value is replaced by
    // one that records the value, which arrives in f12.
    register_double(entry::scroll_bar_value_set, [](CpuContext& c, u32) { g_bar_value = c.getf(12); });
    const u32 l = plain_list(8, 5, false, 50.0f);
    const u32 bar = list_child(l, TEXT, 33), above = list_child(l, TEXT, 34), below = list_child(l, TEXT, 35);
    gcall<entry::ui_list_scroll_bar_set>(ctx, l, bar);
    gcall<entry::ui_list_more_above_set>(ctx, l, above);
    gcall<entry::ui_list_more_below_set>(ctx, l, below);
    struct Case {
        float scroll;
        bool above_hidden, below_hidden;
        float bar;
    };
    // The bar gets the scroll as a share of the highest scroll, 8 - 5 = 3: 1.5 gives 0.5. At 2.5
    // the lower arrow is already hidden, although the view has half a row to go.
    const Case cases[] = {{0.0f, true, false, 0.0f}, {1.5f, false, false, 0.5f}, {2.5f, false, true, 2.5f / 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        set(l, ul::scroll, c.scroll);
        // Called directly, so that the scroll written by hand is what the indicators see.
        gcall<entry::ui_list_indicators_update>(ctx, l);
        EXPECT_EQ((get(above, widget::flags) & list_row::WF_OFF) != 0, c.above_hidden);
        EXPECT_EQ((get(below, widget::flags) & list_row::WF_OFF) != 0, c.below_hidden);
        EXPECT_FLOAT_EQ(g_bar_value, c.bar);
    }
}

TEST_F(UiListTest, HeldKeysRepeatAfterTheDelayThenEveryInterval) {
    const u32 l = plain_list(10, 4);
    set(l, ul::repeat_delay, 0.25f);  // as a record gives them
    set(l, ul::repeat_interval, 0.125f);
    // A frame lasts 0.125 s. The press moves to row 1 at once, frames 1 and 2 wait out the delay
    // of 0.25 s, frame 3 gives the first repeat, and from there each frame moves one row. These
    // times are exact in binary, so no rounding shifts a step.
    const u32 want[] = {1, 1, 1, 2, 3, 4, 5, 6};
    for (u32 f = 0; f < 8; ++f) {
        // The update comes first because it lets the time pass that the input then compares with
        // the delay.
        update(l, 0.125f);
        EXPECT_EQ(input(l, ul::KEY_DOWN), ul::KEY_DOWN) << "the key is taken even between repeats";
        EXPECT_EQ(get(l, ul::selection), want[f]) << "frame " << f;
    }
    update(l, 0.125f);
    // No bits means the key was let go, which ends the hold; otherwise the next press would count
    // as a repeat and wait.
    input(l, 0);
    update(l, 0.125f);
    input(l, ul::KEY_UP | ul::KEY_DOWN);
    EXPECT_EQ(get(l, ul::selection), 5u) << "a fresh press acts at once; up wins";
}

// The view moves toward its target at our four rows a second, both ways, and stops at the target.
TEST_F(UiListTest, TheViewScrollsFourRowsASecondUntilItReachesItsTarget) {
    const u32 l = plain_list(10, 4);
    struct Step {
        float dt, scroll, velocity;
    };
    update(l);  // the rows built, the view at the selection
    set(l, ul::scroll_target, 3.0f);
    set(l, ul::scroll_velocity, 1.0f);
    // At velocity 1, 0.125 s moves 4 * 0.125 = 0.5 rows and 0.5 s two more, to 2.5. The third step
    // would reach 4.5, past the target, so the view stops at exactly 3 and the velocity becomes 0.
    for (const Step& s : {Step{0.125f, 0.5f, 1.0f}, Step{0.5f, 2.5f, 1.0f}, Step{0.5f, 3.0f, 0.0f}}) {
        update(l, s.dt);
        EXPECT_EQ(get(l, ul::scroll), s.scroll);
        EXPECT_EQ(get(l, ul::scroll_velocity), s.velocity);
    }
    set(l, ul::scroll_target, 1.0f);
    set(l, ul::scroll_velocity, -1.0f);
    // Upwards the same holds: 3 - 1 = 2, then 2 - 2 = 0 would pass the target 1, so it ends there.
    for (const Step& s : {Step{0.25f, 2.0f, -1.0f}, Step{0.5f, 1.0f, 0.0f}}) {
        update(l, s.dt);
        EXPECT_EQ(get(l, ul::scroll), s.scroll);
        EXPECT_EQ(get(l, ul::scroll_velocity), s.velocity);
    }
}

TEST_F(UiListTest, KeysWrapOnlyWhenAllowedAndTheViewJumps) {
    struct Case {
        bool wrap;
        u32 from, key, to;
        float scroll;
    };
    // Ten rows with four in view give a highest scroll of 6, the target whenever row 9 is
    // selected. Going down from row 3 to 4 sets it to 1, so that row 4 comes in as the last of
    // rows 1 to 4.
    const Case cases[] = {
        {false, 0, ul::KEY_UP, 0, 0.0f}, {true, 0, ul::KEY_UP, 9, 6.0f}, {true, 9, ul::KEY_DOWN, 0, 0.0f},
        {false, 9, ul::KEY_DOWN, 9, 6.0f}, {false, 3, ul::KEY_DOWN, 4, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wrap) + " " + std::to_string(c.from) + " " + std::to_string(c.key));
        // A new list for each case, so that a key held in one case is not taken for a repeat in
        // the next.
        const u32 l = plain_list(10, 4);
        set(l, ul::wrap, u8{c.wrap});
        gcall<entry::ui_list_select>(ctx, l, c.from);
        update(l, 0.125f);
        input(l, c.key);
        EXPECT_EQ(get(l, ul::selection), c.to);
        EXPECT_EQ(get(l, ul::scroll_target), c.scroll);
    }
}

TEST_F(UiListTest, DraggingTheScrollBarSetsTheScrollTarget) {
    // Stands in for the routine that turns a point on the bar into a value, and answers 1, the far
    // end. The target is then 1 * (10 - 4) = 6.
    register_double(entry::scroll_bar_value_at, [](CpuContext& c, u32) { c.setf(0, 1.0f); });
    const u32 l = plain_list(10, 4);
    const u32 bar = list_child(l, TEXT, 36);
    const float b[4] = {100, 0, 110, 40};
    // The bounds are written by hand so that the point 105, 20 falls inside the bar, which spans
    // 100 to 110 across and 0 to 40 down.
    for (u32 i = 0; i < 4; ++i) wrf(bar + widget::bounds + 4 * i, b[i]);
    gcall<entry::ui_list_scroll_bar_set>(ctx, l, bar);
    const u32 took = input(l, ul::POINTER_PRESS | ul::POINTER_HELD, 105.0f, 20.0f, true);
    EXPECT_NE(took & ul::POINTER_PRESS, 0u);
    EXPECT_EQ(get(l, ul::dragging_bar), 1u);
    EXPECT_EQ(get(l, ul::scroll_target), 6.0f);
    // The view starts at 0, so the velocity here equals the distance to the target.
    EXPECT_EQ(get(l, ul::scroll_velocity), 6.0f);
    // The point is still over the bar; the missing held bit is what ends the drag.
    input(l, 0, 105.0f, 20.0f, true);
    EXPECT_EQ(get(l, ul::dragging_bar), 0u) << "released";
}

TEST_F(UiListTest, ListCommandsFromOtherListsAreObeyed) {
    const u32 l = plain_list(10, 4);
    const u32 e = heap(ui_event::size);
    struct Case {
        u32 command, sender, value;
        u32 selection, row_count;
        float scroll;
    };
    // The cases run on one list, each starting from the state the last one left. Command 3
    // selects: 7 is taken, while 12, past the rows, is ignored and not cut to 9. An event with the
    // list's own id as sender is ignored, as is command 0. Command 1 clears the rows but keeps the
    // selection.
    const Case cases[] = {
        {3, 5, 7, 7, 10, 6.0f}, {3, 5, 12, 7, 10, 6.0f}, {3, LIST_ID, 2, 7, 10, 6.0f}, {0, 5, 2, 7, 10, 6.0f},
        {3, 5, 2, 2, 10, 0.0f}, {1, 5, 0, 2, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " from " + std::to_string(c.sender) + " value " + std::to_string(c.value));
        gcall<entry::ui_event_set>(ctx, e, (u32)LIST_ID, c.sender, (c.command << 16) | uc::EV_VALUE, ul::TYPE, c.value);
        // The hook reports the event as handled even when the list ignores it.
        EXPECT_EQ(gcall<entry::ui_list_command_hook>(ctx, l, e), 1u);
        EXPECT_EQ(get(l, ul::selection), c.selection);
        EXPECT_EQ(get(l, ul::row_count), c.row_count);
        EXPECT_EQ(get(l, ul::scroll), c.scroll);
    }
    update(l);
    EXPECT_EQ(get(l, ul::row_count), 10u) << "cleared rows come back at the next update";
}

TEST_F(UiListTest, TheCentredListKeepsTheSelectionInTheMiddleSlot) {
    struct Case {
        u32 rows;
        bool wrap;
        u32 selection_after;
        std::vector<i32> last_slot;  // per row: the slot it was last put in, -1 for none
    };
    // Slot 2 is the middle of five. Without wrap the selection moves up to row 2, so that two rows
    // stand above it. With wrap row 0 stays selected and rows 8 and 9 fill the slots above. A
    // single wrapping row ends in slot 3, the last place it was given, so the slots are not filled
    // simply from top to bottom.
    const Case cases[] = {
        {10, false, 2, {0, 1, 2, 3, 4, -1, -1, -1, -1, -1}},
        {10, true, 0, {2, 3, 4, -1, -1, -1, -1, -1, 0, 1}},
        {3, false, 2, {0, 1, 2}},
        {4, false, 2, {0, 1, 2, 3}},
        {1, true, 0, {3}},
        {0, false, 0xFFFFFFFFu, {}},
    };
    // UNPLACED is a height no slot has, so a row that still holds it after the draw was never
    // placed.
    constexpr float H = 8.0f, UNPLACED = -1000.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.wrap ? " wrapping" : ""));
        const u32 l = make_list(true, 5 * H);
        set(l, ul::wrap, u8{c.wrap});
        gcall<entry::ui_list_max_rows_set>(ctx, l, c.rows);
        gcall<entry::ui_list_visible_rows_set>(ctx, l, 5u);
        update(l);
        set(l, uc::state, uc::FOCUSED);
        // Marked after the update and before the draw, so that a position left from anything
        // earlier is not taken for the draw's work.
        for (u32 i = 0; i < c.rows; ++i) wrf(row(l, i) + widget::rect + 4, UNPLACED);
        gcall<entry::centred_list_draw>(ctx, l, 0u);
        EXPECT_EQ(get(l, ul::selection), c.selection_after);
        for (u32 i = 0; i < c.rows; ++i) {
            const i32 s = c.last_slot[i];
            EXPECT_EQ(rdf(row(l, i) + widget::rect + 4), s < 0 ? UNPLACED : ORIGIN_Y + H * (float)s) << "row " << i;
            if (s >= 0) {
                EXPECT_EQ(rdf(row(l, i) + widget::rect), ORIGIN_X);
                EXPECT_EQ(get(row(l, i), uc::state), i == c.selection_after ? uc::FOCUSED : uc::NORMAL) << "row " << i;
            }
        }
    }
}

TEST_F(UiListTest, TheCentredListsSelectableRangeKeepsTheViewFull) {
    struct Case {
        u32 rows, visible;
        bool wrap;
        u32 first, last;
    };
    // Without wrap the range leaves out the rows that cannot reach the middle slot with a full
    // view. Five slots need two rows on each side: 2 to 10 - 1 - 2 = 7. Four slots need one above
    // and two below: 1 to 7. With three rows the end would fall to 0, so it is held at the start,
    // 2. Wrapping allows all rows.
    const Case cases[] = {{10, 5, false, 2, 7}, {3, 5, false, 2, 2}, {10, 4, false, 1, 7}, {10, 5, true, 0, 9}, {10, 1, false, 0, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " " + std::to_string(c.visible));
        const u32 l = make_list(true);
        set(l, ul::wrap, u8{c.wrap});
        set(l, ul::row_count, c.rows);
        set(l, ul::visible_rows, c.visible);
        // The routine returns the end of the range and stores its start in the list; it needs just
        // the counts, so no rows are built.
        EXPECT_EQ(gcall<entry::centred_list_selectable_reset>(ctx, l), c.last);
        EXPECT_EQ(get(l, ul::first_selectable), c.first);
    }
}
}  // namespace
}  // namespace frontend_ui_list_unit_test
