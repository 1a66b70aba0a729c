// The console's start-up, close, init, shutdown and static set-up, and its built-in commands.
#include <algorithm>
#include "game/sequence_objects/entries.h"
#include "tests/console/console_view_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace console_console_lifetime_test {
namespace {

using namespace console_test;
using namespace view_test;

namespace {
// Walks a guest linked list whose link field lies next_off bytes into each node. A head of 0
// counts as 0 nodes, and the walk ends only at a zero link, so the list must not be circular.
u32 count_list(u32 head, u32 next_off) {
    u32 n = 0;
    for (u32 at = head; at != 0; at = rd32(at + next_off)) ++n;
    return n;
}
// Looks in the captured log, not in the ring, so it also works for lines printed while other text
// is there; the capture must have been started by the set-up.
u32 printed(const std::string& needle) { return log_count("[console] " + needle); }
// Each call makes a new guest text. Lookups with a fresh copy still find what was registered under
// another copy, so names match by content and not by address.
u32 text16(CpuContext& ctx, const char* s) { return wtext(ctx, std::string(s)); }
// The variable keeps its value in the guest word at storage, which the caller allocates first.
u32 add_int(CpuContext& ctx, const char* name, u32 storage) {
    return gcall<entry::console_add_int>(ctx, text16(ctx, name), storage, 0u, 9u, 0u, 0u);
}

}  // namespace

class ConsoleLifetimeTest : public ConsoleViewFixture {
protected:
    void SetUp() override {
        ConsoleViewFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::status_cmd_texts);
        // The close tests compare the stack's count with exact numbers, so each test has to begin
        // with no binding set on it.
        gcall<entry::binding_statics_ctor>(ctx);  // the binding file's start-up: an empty binding stack
    }
};

TEST_F(ConsoleLifetimeTest, StartUpMakesTheViewTheRingAndAnEmptyEditState) {
    run([&](CpuContext& ctx) {
        // The edit text, cursor, history count and line count all start with values other than the
        // expected ones, so the checks below prove that the start-up resets them and does not
        // merely find them clear.
        set_edit("left over", 4);
        entry::console_history_count.set(3);
        entry::console_line_count.set(5);
        gcall<entry::console_preinit>(ctx);
        const u32 v = entry::console_view.get();
        ASSERT_NE(v, 0u);
        EXPECT_EQ(get(v, ctview::vtable), entry::console_text_view_vtable);
        EXPECT_EQ(entry::console_open_flag.get(), 0u) << "the text view's state answer keeps it closed";
        EXPECT_EQ(entry::console_open_allowed.get(), 1u);
        EXPECT_EQ(edit_text(), "");
        EXPECT_EQ(entry::console_cursor.get(), 0);
        EXPECT_EQ(entry::console_history_count.get(), 0);
        EXPECT_EQ(entry::console_history_browse.get(), -1);
        EXPECT_EQ(entry::console_line_count.get(), 0);
        const u32 table = entry::console_line_table.get();
        ASSERT_NE(table, 0u);
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) EXPECT_EQ(rd32(table + 4 * i), rd32(table) + 2048 * i);
        console::show(ctx, u"first");
        EXPECT_EQ(ring(), std::vector<std::string>{"first"});
    });
}

TEST_F(ConsoleLifetimeTest, ViewThatKeepsItsOwnTextGetsNoRing) {
    // The slot must be replaced before console_preinit, which makes the view and asks it during
    // the same call.
    override_slot(cview::has_own_text, entry::console_view_base_answer_1);
    run([&](CpuContext& ctx) {
        entry::console_line_table.set(0);
        // The 7 shows that the start-up leaves the line count alone as well, instead of only
        // skipping the allocation.
        entry::console_line_count.set(7);
        gcall<entry::console_preinit>(ctx);
        EXPECT_EQ(entry::console_line_table.get(), 0u);
        EXPECT_EQ(entry::console_line_count.get(), 7);
    });
}

TEST_F(ConsoleLifetimeTest, CloseNeedsTheViewsAgreement) {
    run([&](CpuContext& ctx) {
        gcall<entry::console_preinit>(ctx);
        const u32 v = entry::console_view.get();
        const u32 set_ = entry::console_binding_set;
        const u32 game = gcall<entry::cxx_operator_new>(ctx, bset::size);
        // The memory from operator new is raw, so a set has to be constructed before it is pushed.
        // The console's own set has a fixed address, and it is constructed here because this test
        // does not run console_statics.
        gcall<entry::binding_set_construct_count>(ctx, game, 1u);
        gcall<entry::binding_set_construct_count>(ctx, set_, 1u);
        // The game's set goes on first so that it lies below the console's. Closing takes the
        // console's set off, which leaves a count of 1 and the game's set active.
        gcall<entry::binding_stack_push>(ctx, game);
        gcall<entry::binding_stack_push>(ctx, set_);
        gcall<entry::console_open>(ctx);
        EXPECT_EQ(gcall<entry::console_is_open>(ctx), 1u);
        EXPECT_EQ(get(v, ctview::open), 1u);
        set_edit("half", 2);
        entry::console_history_browse.set(3);

        EXPECT_EQ(gcall<entry::console_close>(ctx, 0u, 0u), 1u);
        EXPECT_EQ(gcall<entry::console_is_open>(ctx), 0u);
        EXPECT_EQ(get(v, ctview::open), 0u);
        EXPECT_EQ(edit_text(), "");
        EXPECT_EQ(entry::console_history_browse.get(), -1);
        EXPECT_EQ(get(entry::binding_stack, dlist::count), 1u);
        EXPECT_EQ(get(game, bset::active), 1u) << "the set below is active again";
    });
}

TEST_F(ConsoleLifetimeTest, CloseRefusedByTheViewChangesNothing) {
    // One answer has two effects here: a state of 0 makes the start-up open the console, and it
    // later makes console_close return 0 before it touches the edit line or the binding stack.
    override_slot(cview::state_query, entry::console_view_base_answer_0);
    run([&](CpuContext& ctx) {
        gcall<entry::console_preinit>(ctx);
        EXPECT_EQ(entry::console_open_flag.get(), 1u) << "a state answer of 0 starts the console open";
        const u32 bs = gcall<entry::cxx_operator_new>(ctx, bset::size);
        gcall<entry::binding_set_construct_count>(ctx, bs, 1u);
        gcall<entry::binding_stack_push>(ctx, bs);
        set_edit("keep", 4);
        EXPECT_EQ(gcall<entry::console_close>(ctx, 1u, 0u), 0u);
        EXPECT_EQ(entry::console_open_flag.get(), 1u);
        EXPECT_EQ(edit_text(), "keep");
        EXPECT_EQ(get(entry::binding_stack, dlist::count), 1u);
    });
}

TEST_F(ConsoleLifetimeTest, ShutdownFreesEverythingAndStaticCleanUpFindsNoTree) {
    run([&](CpuContext& ctx) {
        // The pair 1 and 0xFFFF builds the console's static objects, and 0 with 0xFFFF further
        // down takes them apart. The build has to come before the start-up and the registrations
        // that use them.
        gcall<entry::console_statics>(ctx, 1u, 0xFFFFu);
        EXPECT_EQ(get(entry::console_binding_set, bset::active), 1u);
        EXPECT_NE(get(entry::console_binding_set, bset::sources), 0u);
        gcall<entry::console_preinit>(ctx);
        // Kept now because the shutdown sets console_view to 0, and the heap check afterwards
        // needs the old address.
        const u32 v = entry::console_view.get();
        // The names of the debug overlay's switch command and flag variable (texts of the image).
        entry::debug_overlay_command_name.set(text16(ctx, "OverlaySwitch"));
        // Both names must be in place before console_init, which registers the overlay's flag
        // along with NetFlag and NetMillis.
        entry::debug_overlay_flag_name.set(text16(ctx, "OverlayFlag"));
        gcall<entry::console_init>(ctx);
        EXPECT_EQ(count_list(entry::console_variables.get(), cvar::next.offset), 3u) << "the network variables and the overlay flag";
        for (const char* name : {"NetFlag", "NetMillis"})
            EXPECT_NE(gcall<entry::console_find>(ctx, text16(ctx, name)), 0u) << name << ": a network variable under our name";
        const u32 storage = gcall<entry::cxx_operator_new>(ctx, 4);
        add_int(ctx, "Speed", storage);
        gcall<entry::console_add_command_kind0>(ctx, text16(ctx, "Jump"), HANDLER, 0u, 0u);
        gcall<entry::console_add_command_kind0>(ctx, text16(ctx, "Duck"), HANDLER, 0u, 0u);

        gcall<entry::console_shutdown>(ctx);
        EXPECT_EQ(entry::console_commands.get(), 0u);
        EXPECT_EQ(entry::console_variables.get(), 0u);
        // Registrations are held in a list and in a tree, so the shutdown has to clear both; a
        // root left behind would still lead to freed entries.
        EXPECT_EQ(get(entry::console_command_tree, ktree::root), 0u);
        EXPECT_EQ(get(entry::console_variable_tree, ktree::root), 0u);
        EXPECT_EQ(get(entry::console_variable_tree, ktree::count), 0);
        EXPECT_EQ(entry::console_line_table.get(), 0u);
        EXPECT_EQ(entry::console_view.get(), 0u);
        // The view's deleting destructor gives it back to the heap (once: no block sits twice in
        // the heap's free lists).
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::count(live.begin(), live.end(), v), 0) << "the view's deleting destructor frees it";
        EXPECT_TRUE(heap_fast_lists_distinct());
        // The name for this lookup is itself allocated on the guest heap, so it comes after the
        // heap checks, which should see the heap as the shutdown left it.
        EXPECT_EQ(gcall<entry::console_find>(ctx, text16(ctx, "Speed")), 0u);

        gcall<entry::console_statics>(ctx, 0u, 0xFFFFu);
        EXPECT_EQ(get(entry::console_binding_set, bset::strengths), 0u);

        // Any other pair does nothing.
        wr32(entry::console_command_tree, 0x1234u);
        // 0x1234 is only a marker and not a real node: a build or a clean-up would have changed
        // it. It is set back to 0 afterwards so that nothing later follows it as an address.
        gcall<entry::console_statics>(ctx, 1u, 0xFFFEu);
        EXPECT_EQ(rd32(entry::console_command_tree), 0x1234u);
        wr32(entry::console_command_tree, 0);
    });
}

TEST_F(ConsoleLifetimeTest, ListCommandsFiltersByPrefixIgnoringCase) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        // A text of 0 with a second argument of 1 stands for a command typed without an argument,
        // which here means no filter. The empty case gives its own message and no heading.
        gcall<entry::console_cmd_list_variables>(ctx, 0u, 1u, 0u);
        EXPECT_EQ(printed("No variables are registered."), 1u);
        EXPECT_EQ(printed("Variables:"), 0u);

        for (const char* n : {"net.Send", "Kill", "NET.recv"})
            gcall<entry::console_add_command_kind0>(ctx, text16(ctx, n), HANDLER, 0u, 0u);
        gcall<entry::console_cmd_list_commands>(ctx, 0u, 1u, 0u);
        log_capture_clear();
        make_ring(ctx);
        // Setting the count to 0 is enough to empty the ring for ring(), which reads only that
        // many lines from the oldest slot. The old texts stay in memory until new lines overwrite
        // them.
        entry::console_line_count.set(0);
        // The prefix "Net." fits both "NET.recv" and "net.Send" but not "Kill". The names come out
        // sorted, not in the order they were registered.
        gcall<entry::console_cmd_list_commands>(ctx, text16(ctx, "Net."), 0u, 0u);
        EXPECT_EQ(ring(), (std::vector<std::string>{"Commands:", "  NET.recv", "  net.Send"}));
        entry::console_line_count.set(0);
        gcall<entry::console_cmd_list_commands>(ctx, 0u, 1u, 0u);
        EXPECT_EQ(ring(), (std::vector<std::string>{"Commands:", "  Kill", "  NET.recv", "  net.Send"}));
        entry::console_line_count.set(0);
        // Finding no match still counts as success, so the result is 1, whereas help for an
        // unknown name returns 0.
        EXPECT_EQ(gcall<entry::console_cmd_list_commands>(ctx, text16(ctx, "zz"), 0u, 0u), 1u);
        EXPECT_EQ(ring(), (std::vector<std::string>{"Commands:", "  (none found)"}));
    });
}

TEST_F(ConsoleLifetimeTest, HelpForCommandsVariablesAndUnknownNames) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        gcall<entry::console_cmd_help>(ctx, 0u, 1u, 0u);
        EXPECT_EQ(entry::console_line_count.get(), 11);

        gcall<entry::console_add_command_kind0>(ctx, text16(ctx, "Jump"), HANDLER, 0u, 0u);
        // "jump" finds "Jump", so the lookup ignores case. Help for a command prints nothing of
        // its own accord here but calls the handler with 1 as its first argument.
        EXPECT_EQ(gcall<entry::console_cmd_help>(ctx, text16(ctx, "jump"), 0u, 0u), 1u);
        ASSERT_EQ(g_handled.size(), 1u);
        EXPECT_EQ(g_handled[0].a0, 1u) << "the command is asked for its usage";

        const u32 storage = gcall<entry::cxx_operator_new>(ctx, 4);
        add_int(ctx, "Speed", storage);
        // The help text is a format whose %s takes the variable's name, giving "Speed sets the
        // pace". A second line follows it, and setting the flag below turns that line into the
        // notice that the variable cannot be set.
        gcall<entry::console_set_help>(ctx, text16(ctx, "Speed"), guest_text(ctx, "%s sets the pace"));
        entry::console_line_count.set(0);
        EXPECT_EQ(gcall<entry::console_cmd_help>(ctx, text16(ctx, "Speed"), 0u, 0u), 1u);
        ASSERT_EQ(ring().size(), 2u);
        EXPECT_EQ(ring()[0], "Speed sets the pace");

        gcall<entry::console_set_flag>(ctx, text16(ctx, "Speed"));
        entry::console_line_count.set(0);
        gcall<entry::console_cmd_help>(ctx, text16(ctx, "Speed"), 0u, 0u);
        EXPECT_EQ(ring()[1], "  This variable cannot be set from the console.");

        entry::console_line_count.set(0);
        EXPECT_EQ(gcall<entry::console_cmd_help>(ctx, text16(ctx, "Nope"), 0u, 0u), 0u);
        EXPECT_EQ(ring(), std::vector<std::string>{"No command or variable is called Nope"});
    });
}

TEST_F(ConsoleLifetimeTest, ViewAndClockSettingsKeepTheirLimits) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        const u32 v = make_view(ctx);
        struct Case {
            float value;
            u32 result;
            float stored;
        } a_cases[] = {{2.0f, 1, 2.0f}, {25.0f, 0, 2.0f}, {-1.0f, 0, 2.0f}};
        // The accepted 2.0 comes first on purpose: 25.0 and -1.0 are refused with a result of 0,
        // and the margin must then still be 2.0, not a clamped value.
        for (const Case& c : a_cases) {
            EXPECT_EQ(gcall<entry::console_cmd_view_float_a>(ctx, c.value, 0u, 0u), c.result) << c.value;
            EXPECT_EQ(get(v, ctview::margin), c.stored) << c.value;
        }
        EXPECT_EQ(gcall<entry::console_cmd_view_float_b>(ctx, 9.0f, 0u, 0u), 0u);
        EXPECT_EQ(gcall<entry::console_cmd_view_float_b>(ctx, 0.5f, 0u, 0u), 1u);
        EXPECT_EQ(get(v, ctview::text_scale), 0.5f);
        // The ring holds no lines here, yet 3 is stored unchanged: this setting does not limit the
        // scroll to the lines that exist, so code reading the scroll has to allow for that.
        EXPECT_EQ(gcall<entry::console_cmd_view_setting>(ctx, 3u, 0u, 0u), 1u);
        EXPECT_EQ(get(v, ctview::scroll), 3u);

        struct Clock {
            float value;
            float stored;
        } clock_cases[] = {{-2.0f, 0.0f}, {0.5f, 0.5f}, {1000.0f, 10.0f}};
        // Unlike the margin, the time scale is clamped and not refused: -2.0 becomes 0.0, 1000.0
        // becomes 10.0, and the result is 1 each time.
        for (const Clock& c : clock_cases) {
            EXPECT_EQ(gcall<entry::console_cmd_time_scale>(ctx, c.value, 0u, 0u), 1u);
            EXPECT_EQ(entry::time_scale.get(), c.stored) << c.value;
        }
        // The last case left 10.0 stored, yet with paused set the query prints 0.000000.
        entry::paused.set(1);
        entry::console_line_count.set(0);
        gcall<entry::console_cmd_time_scale>(ctx, 0.0f, 1u, 0u);
        EXPECT_EQ(ring(), std::vector<std::string>{"SetTimeScale = 0.000000"});

        set(v, ctview::scroll, 0);
        fill_ring(ctx, 3);
        gcall<entry::console_cmd_clear>(ctx, 0u);
        EXPECT_EQ(entry::console_line_count.get(), 0);
    });
}

}  // namespace
}  // namespace console_console_lifetime_test
