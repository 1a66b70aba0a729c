// A control's command actions on the real console, sound slots and UI object table: which
// commands a press runs, which sound follows, when the control's link is followed and its UI
// object closed, the one-control-per-input-step rule, and the list's stream form and copy.
#include <string>
#include <vector>
#include "game/math/idlist.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/widgets/widget_classes.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/ui_sound_bank.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_command_actions_unit_test {
namespace {
using namespace widget_records_test;

// These are the addresses at which SetUp registers the C++ doubles. The same values go to the
// console, so a command name leads to its double only while both calls use the same constant.
constexpr u32 OK_COMMAND = 0x09100400u, BAD_COMMAND = 0x09100410u, LEVEL_COMMAND = 0x09100420u;
constexpr u32 BANK = 0x09280000u, DEFS = 0x09200000u;
// The sound bank reports voices by these numbers. SetUp puts 71 in slot 1 and 70 in slot 4, and
// sounds() turns them back into names.
constexpr u32 CONFIRM_ID = 71, FAIL_ID = 70;
constexpr u32 OBJECT_KEY = 0x5151, OBJECT_ID = 40, CONTROL_ID = 2;
constexpr u32 PRESS = control::ACTIVATE;

// Kept at namespace scope because the doubles are lambdas that capture nothing. SetUp clears it,
// and the table test clears it again for each case.
std::vector<std::string> g_log;  // commands run, in order

class CommandActionsTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        g_log.clear();
        // The value left in v0 is the command's result: 1 counts as a success and leads to the
        // confirm sound, 0 as a failure.
        register_double(OK_COMMAND, [](CpuContext& c, u32) {
            g_log.push_back("ok");
            c.v0() = 1;
        });
        register_double(BAD_COMMAND, [](CpuContext& c, u32) {
            g_log.push_back("bad");
            c.v0() = 0;
        });
        // The argument arrives in a0 as an unsigned word. The cast to i32 restores its sign, so
        // 0xFFFFFFD6 is logged as "level -42".
        register_double(LEVEL_COMMAND, [](CpuContext& c, u32) {
            g_log.push_back("level " + std::to_string((i32)c.a0()));
            c.v0() = 1;
        });
        gcall<entry::console_add_command_kind0>(ctx, wtext(ctx, "ok"), OK_COMMAND, 0u, 0u);
        gcall<entry::console_add_command_kind0>(ctx, wtext(ctx, "bad"), BAD_COMMAND, 0u, 0u);
        // "level" is added as the kind that passes an argument, because its double reads a0. "ok"
        // and "bad" read none and use kind 0.
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "level"), LEVEL_COMMAND, 0u, 0u);
        // The format variable holds the address of the text, not the text itself. With "%d" a
        // value run hands its number to the command in signed decimal.
        image_text_put(TEXTS + 0x100, std::string("%d"));
        entry::ui_action_value_format.set(TEXTS + 0x100);
        sounds_start();
        ui_probe::start_queue(ctx);
        object_ = ui_probe::object(ctx, OBJECT_KEY, OBJECT_ID);
    }
    void TearDown() override {
        // The queue stops while the base fixture is still up, the reverse of the order in SetUp.
        ui_probe::stop_queue(ctx);
        WidgetRecordsFixture::TearDown();
    }
    // The sound manager with one sound per id; slot 1 names the confirm sound and slot 4 the fail sound.
    void sounds_start() {
        ui_sound_bank::start(ctx, BANK, DEFS, {FAIL_ID, CONFIRM_ID});
        gcall<entry::ui_sounds_reset>(ctx);
        gcall<entry::ui_sound_set>(ctx, 1u, CONFIRM_ID);
        gcall<entry::ui_sound_set>(ctx, 4u, FAIL_ID);
    }
    // The sounds started so far, by name: "confirm", "fail".
    static std::vector<std::string> sounds() {
        std::vector<std::string> out;
        // The list grows over a whole test, so a caller that wants the sounds of one press has to
        // compare against an earlier call. An id with no name comes out as its number and so shows
        // up in a failed comparison.
        for (const u32 id : ui_sound_bank::voices_out())
            out.push_back(id == CONFIRM_ID ? "confirm" : id == FAIL_ID ? "fail" : std::to_string(id));
        return out;
    }

    // An action runs when its mask shares a bit with the mask of the activation; the flags are
    // written to the record unchanged.
    struct Action {
        u32 mask;
        u32 flags;
        const char* command;  // "" for none
    };
    // A control 2001 of the UI object with these actions.
    u32 control_with(const std::vector<Action>& actions, u32 parent, u32 id = CONTROL_ID) {
        // The control starts in state 2, the value the press cases expect back when nothing
        // re-activates it. A test that needs other control flags overwrites the 0 after this call.
        const u32 c = heap(control_2001::size);
        set(c, widget::type_id, control_2001::TYPE);
        set(c, widget::id, id);
        set(c, widget::parent, parent);
        set(c, control::state, 2u);
        set(c, control_2001::flags, 0u);  // a press without a target then leads nowhere
        fill_list(c + control_2001::actions, actions);
        return c;
    }
    void fill_list(u32 list, const std::vector<Action>& actions) {
        // The order matters: init, then resize for the room, then the count.
        // command_action_list_at gives 0 for an index at or past the count, so with the count
        // still unset the writes in the loop would have no valid record to go to.
        gcall<entry::command_action_list_init>(ctx, list);
        gcall<entry::command_action_list_resize>(ctx, list, (u32)actions.size());
        set(list, command_action_list::count, (u32)actions.size());
        for (u32 i = 0; i < actions.size(); ++i) {
            const u32 a = gcall<entry::command_action_list_at>(ctx, list, i);
            set(a, command_action::mask, actions[i].mask);
            set(a, command_action::action_flags, actions[i].flags);
            // An empty command is not written at all, so the record keeps the state the list gave
            // it, which is how an action without a command is made.
            if (*actions[i].command != 0) padded_put(a + command_action::command + ui_command::command, actions[i].command);
        }
    }
    // The index must be below the count; otherwise the lookup gives 0 and the text would be read
    // from the bare field offsets.
    std::string command_at(u32 list, u32 i) {
        return padded(gcall<entry::command_action_list_at>(ctx, list, i) + command_action::command + ui_command::command);
    }
    // With immediate at 0 the control's actions run; with 1 the control is marked activated and
    // its actions are left alone.
    void activate(u32 c, u32 mask, u32 immediate = 0) { gcall<entry::control_activate>(ctx, c, mask, immediate); }
    u32 object_ = 0;
};

TEST_F(CommandActionsTest, APressRunsTheMatchingCommandsFollowsTheLinkAndPlaysTheResult) {
    // The sounds are those added by this one press, and the state is the control's value after it.
    struct Case {
        const char* name;
        std::vector<Action> actions;
        u32 mask;
        u32 control_flags;
        std::vector<std::string> log;
        std::vector<std::string> sounds;
        u32 state;
    };
    // One sound stands for the whole press: "bad" gives 0 and "ok" gives 1, so the pair plays a
    // single confirm, while two "bad" play a single fail. A press that runs no command plays
    // nothing, but a name the console does not know counts as a failure.
    const Case cases[] = {
        {"one success", {{PRESS, 0, "ok"}}, PRESS, 0, {"ok"}, {"confirm"}, 2},
        {"a success among failures", {{PRESS, 0, "bad"}, {PRESS, 0, "ok"}}, PRESS, 0, {"bad", "ok"}, {"confirm"}, 2},
        {"only failures", {{PRESS, 0, "bad"}, {PRESS, 0, "bad"}}, PRESS, 0, {"bad", "bad"}, {"fail"}, 2},
        {"a command the console lacks fails", {{PRESS, 0, "ghost"}}, PRESS, 0, {}, {"fail"}, 2},
        {"an action without a command", {{PRESS, 0, ""}}, PRESS, 0, {}, {}, 2},
        {"a silent control", {{PRESS, 0, "ok"}}, PRESS, control_2001::CF_SILENT, {"ok"}, {}, 2},
        // The press closes the page and plays its own sound, so the commands' result is not heard.
        {"the press played its sound", {{PRESS, 0, "ok"}}, PRESS, 1, {"ok"}, {"confirm"}, 2},
        {"the other press kind", {{PRESS, 0, "ok"}}, control::ACTIVATE_ALT, 0, {"ok"}, {"confirm"}, 2},
        {"another kind of activation", {{PRESS, 0, "ok"}, {0x20, 0, "bad"}}, 0x20, 0, {"bad"}, {"fail"}, 2},
        {"an action of another kind", {{0x20, 0, "ok"}}, PRESS, 0, {}, {}, 2},
        {"no actions", {}, PRESS, 0, {}, {}, control::STATE_ACTIVATED},
        {"a re-activating action", {{PRESS, command_action::REACTIVATE, "ok"}}, PRESS, 0, {"ok"}, {"confirm"},
         control::STATE_ACTIVATED},
        {"an exclusive action", {{PRESS, 0, "bad"}, {PRESS, command_action::EXCLUSIVE, "ok"}}, PRESS, 0, {"bad", "ok"},
         {"confirm"}, control::STATE_ACTIVATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. The case with control flags 1 closes the object, and a
        // press under an object that is not open does nothing, so the log and the object's state
        // are both put back first.
        g_log.clear();
        set(object_, ui_object::ui_state, ui_object::OPEN);
        // The controls here share id 2, so a claim left by the previous case would already satisfy
        // the last check below. Starting from 0 shows that this press made it.
        entry::ui_input_claim.set(0);  // a new input step
        const auto before = sounds();
        const u32 w = control_with(c.actions, object_);
        set(w, control_2001::flags, c.control_flags);
        activate(w, c.mask);
        EXPECT_EQ(g_log, c.log);
        const auto after = sounds();
        // Skips the sounds of earlier cases: with three before the press and four after, just the
        // fourth is compared.
        EXPECT_EQ(std::vector<std::string>(after.begin() + (long)before.size(), after.end()), c.sounds);
        EXPECT_EQ(get(w, control::state), c.state);
        // The claim holds the control's id, not its address, and is made even when no action
        // matched or the list is empty.
        EXPECT_EQ(entry::ui_input_claim.get(), CONTROL_ID);
    }
}

TEST_F(CommandActionsTest, OnlyAVisibleControlOfAnOpenObjectActsAndOnlyOnePerInputStep) {
    // Made without a state argument, this object is open: its control does run at the end of the
    // test.
    const u32 other = ui_probe::object(ctx, 0x5252, 41);
    const u32 opening = ui_probe::object(ctx, 0x5353, 42, ui_object::OPENING);
    const u32 closing = ui_probe::object(ctx, 0x5454, 43, ui_object::CLOSING);
    const u32 closed = ui_probe::object(ctx, 0x5555, 44, ui_object::CLOSED);
    // These controls have id 2 like the first one pressed below, so a claim made by an ignored
    // press would be seen in the check for 0.
    for (const u32 o : {opening, closing, closed}) activate(control_with({{PRESS, 0, "ok"}}, o), PRESS);
    const u32 loose = control_with({{PRESS, 0, "ok"}}, 0);  // no UI object above it
    activate(loose, PRESS);
    const u32 hidden = control_with({{PRESS, 0, "ok"}}, object_);
    set(hidden, widget::flags, widget::WF_HIDDEN);
    activate(hidden, PRESS);
    EXPECT_TRUE(g_log.empty());
    // An ignored press must not use up the input step, or a hidden control could block a visible
    // one.
    EXPECT_EQ(entry::ui_input_claim.get(), 0u);

    const u32 first = control_with({{PRESS, 0, "ok"}}, object_);
    activate(first, PRESS);
    // The ids 3 and 4 matter: the claim is held under id 2, and a control with that same id would
    // be let through.
    activate(control_with({{PRESS, 0, "bad"}}, other, 3), PRESS);   // another control in the same step
    activate(control_with({{PRESS, 0, "bad"}}, object_, 4), PRESS);  // even one of the same object
    activate(first, PRESS);                                          // the first control again
    // Two entries, both from the first control: its claim stops the others but not its own second
    // press.
    EXPECT_EQ(g_log, (std::vector<std::string>{"ok", "ok"}));
    entry::ui_input_claim.set(0);  // the next input step
    // The same press that was refused above now runs, so it was the claim that held it back and
    // not the object.
    activate(control_with({{PRESS, 0, "bad"}}, other, 3), PRESS);
    EXPECT_EQ(g_log.back(), "bad");
}

TEST_F(CommandActionsTest, ALinkThatLeadsAwayClosesTheControlsObject) {
    // A control two levels below the object: the root is the topmost widget.
    const u32 panel = heap(widget::size);
    set(panel, widget::parent, object_);
    // The chain is control, panel, object. The close event names id 40, so the object is found by
    // climbing past the panel rather than by taking the direct parent.
    const u32 w = control_with({{PRESS, 0, "ok"}}, panel);
    set(w, control_2001::flags, 1u);  // without a target a press closes the page
    activate(w, PRESS);
    // Closing the page does not replace the commands; the press does both.
    EXPECT_EQ(g_log, (std::vector<std::string>{"ok"}));
    EXPECT_EQ(ui_probe::events(ctx), (std::vector<std::string>{"closed " + std::to_string(OBJECT_ID)}));
    // The press only starts the close, so the object is at CLOSING, not yet at CLOSED, when the
    // call returns.
    EXPECT_EQ(get(object_, ui_object::ui_state), ui_object::CLOSING);
}

TEST_F(CommandActionsTest, AnImmediateActivationMarksAndLinksWithoutRunningTheActions) {
    // The action would log "ok" if it ran, so an empty log together with the activated state shows
    // that the mark comes from the activation itself.
    const u32 w = control_with({{PRESS, command_action::EXCLUSIVE, "ok"}}, object_);
    activate(w, PRESS, 1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(w, control::state), control::STATE_ACTIVATED);

    gcall<entry::control_run_command>(ctx, w);  // its own command is empty
    // The state moves on even though there was no command to run, so it tells that the step was
    // taken, not that a command succeeded.
    EXPECT_EQ(get(w, control::state), control::STATE_RAN_COMMAND);
    // This is the control's own command, a field apart from its action list. The single "ok" in
    // the log comes from here.
    padded_put(w + control::command + ui_command::command, "ok");
    EXPECT_EQ(gcall<entry::control_run_command>(ctx, w), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ok"}));
}

TEST_F(CommandActionsTest, AValueRunGivesEachMatchingCommandTheNumberAsItsArgument) {
    const u32 list = heap(command_action_list::size);
    // PRESS matches the first, third and fourth actions. The fourth has no command and adds
    // nothing, which leaves two log entries.
    fill_list(list, {{PRESS, 0, "level"}, {0x20, 0, "level"}, {PRESS, command_action::EXCLUSIVE, "level"}, {PRESS, 0, ""}});
    gcall<entry::command_action_list_run_value>(ctx, list, PRESS, (u32)-42, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"level -42", "level -42"})) << "no re-activation, no link";
    // Two successful commands still give one confirm sound.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"confirm"}));
    // Mask 0x20 picks the second action alone. The number is the largest signed 32-bit value,
    // which must come through the text form unchanged, and the last argument 0 turns the sound
    // off.
    gcall<entry::command_action_list_run_value>(ctx, list, 0x20, 2147483647u, 0u);
    EXPECT_EQ(g_log.back(), "level 2147483647");
    EXPECT_EQ(sounds().size(), 1u) << "quiet when asked";
}

TEST_F(CommandActionsTest, TheListReadsItsStreamFormAndRefusesWhatItCannotHold) {
    const u32 list = heap(command_action_list::size);
    gcall<entry::command_action_list_init>(ctx, list);
    // The words are version 1 and count 2, then per action a mask, a flags word and a command
    // marker. Marker 0 is followed by the two texts "ok" and "now"; marker 1 ends the second
    // action at once.
    const Bytes v1 = Bytes().word(1).word(2).word(0x30).word(3).word(0).text("ok").text("now").word(0x10).word(1).word(1);
    ASSERT_EQ(gcall<entry::command_action_list_read>(ctx, list, stream_of(v1)), 1u);
    ASSERT_EQ(gcall<entry::command_action_list_count>(ctx, list), 2u);
    const u32 first = gcall<entry::command_action_list_at>(ctx, list, 0u);
    EXPECT_EQ(get(first, command_action::mask), 0x30u);
    EXPECT_EQ(get(first, command_action::action_flags), 3u);
    EXPECT_EQ(command_at(list, 0), "ok");
    EXPECT_EQ(padded(first + command_action::command + ui_command::argument), "now");
    EXPECT_EQ(command_at(list, 1), "<null>") << "a command record with a marker holds no texts";
    // The count is 2, so index 2 is the first one out of range and gives 0 instead of a record.
    EXPECT_EQ(gcall<entry::command_action_list_at>(ctx, list, 2u), 0u);
    EXPECT_EQ(gcall<entry::command_action_list_has_exclusive>(ctx, list), 1u);

    // Version 0 has no flags word; the fresh actions start with none.
    const Bytes v0 = Bytes().word(0).word(1).word(0x10).word(0).text("bad").text("");
    // Reads into the same list, which still holds two actions. The new content replaces them, and
    // the first action's old flags value 3 must not survive.
    ASSERT_EQ(gcall<entry::command_action_list_read>(ctx, list, stream_of(v0)), 1u);
    EXPECT_EQ(get(gcall<entry::command_action_list_at>(ctx, list, 0u), command_action::action_flags), 0u);
    EXPECT_EQ(command_at(list, 0), "bad");
    EXPECT_EQ(gcall<entry::command_action_list_has_exclusive>(ctx, list), 0u);

    // A later version, and a count the record cannot hold, leave the list as it was.
    for (const Bytes& refused : {Bytes().word(2).word(1).word(0x10).word(0).text("ok").text(""),
                                 Bytes().word(1).word(0x10000000).word(0x10).word(0).word(0)}) {
        // Both streams are refused as a whole. The first carries "ok", so a reader that stored the
        // action before checking the version would show up as "ok" in place of "bad".
        EXPECT_EQ(gcall<entry::command_action_list_read>(ctx, list, stream_of(refused)), 0u);
        EXPECT_EQ(gcall<entry::command_action_list_count>(ctx, list), 1u);
        EXPECT_EQ(command_at(list, 0), "bad");
    }
    gcall<entry::command_action_list_destroy>(ctx, list);
    // Destroy frees what the list holds, not the list record, so its fields can still be read and
    // must both be 0.
    EXPECT_EQ(get(list, command_action_list::items), 0u);
    EXPECT_EQ(get(list, command_action_list::count), 0u);
}

TEST_F(CommandActionsTest, CopiesFlagsAndHashesKeepToTheirBounds) {
    const u32 src = heap(command_action_list::size), dst = heap(command_action_list::size);
    // Masks and flags differ from action to action, so a copy that mixed up the order or repeated
    // one record would fail. The middle one has no command, to cover copying an empty text.
    fill_list(src, {{0x10, 1, "ok"}, {0x20, 2, ""}, {0x40, 0, "level"}});
    fill_list(dst, {{0x10, 0, "bad"}});
    // The destination held one action: it is made large enough for the three.
    gcall<entry::command_action_list_assign>(ctx, dst, src);
    ASSERT_EQ(gcall<entry::command_action_list_count>(ctx, dst), 3u);
    for (u32 i = 0; i < 3; ++i) {
        const u32 d = gcall<entry::command_action_list_at>(ctx, dst, i), s = gcall<entry::command_action_list_at>(ctx, src, i);
        EXPECT_EQ(get(d, command_action::mask), get(s, command_action::mask)) << i;
        EXPECT_EQ(get(d, command_action::action_flags), get(s, command_action::action_flags)) << i;
        EXPECT_EQ(command_at(dst, i), command_at(src, i)) << i;
    }
    // Equal texts must sit in separate buffers; with a shared one, changing or destroying one list
    // would reach into the other.
    EXPECT_NE(get(gcall<entry::command_action_list_at>(ctx, dst, 0u) + command_action::command, padded_string::data),
              get(gcall<entry::command_action_list_at>(ctx, src, 0u) + command_action::command, padded_string::data));

    const u32 a = gcall<entry::command_action_list_at>(ctx, src, 0u);
    for (const u32 v : {0u, 3u}) EXPECT_EQ(gcall<entry::command_action_set_flags>(ctx, a, v), 1u) << v;
    // Flags from 0 to 3 are accepted. The last accepted value was 3, so reading 3 afterwards shows
    // that 4 and 0xFFFFFFFF were refused without being stored.
    for (const u32 v : {4u, 0xFFFFFFFFu}) EXPECT_EQ(gcall<entry::command_action_set_flags>(ctx, a, v), 0u) << v;
    EXPECT_EQ(get(a, command_action::action_flags), 3u);

    const u32 control_flags = heap(control_2001::size);
    set(control_flags, control_2001::flags, 0x5u);
    // 0x5 & 0x4 is 4, yet the answer is 1: the test returns a plain yes or no, not the masked
    // bits.
    EXPECT_EQ(gcall<entry::control_flags_test>(ctx, control_flags, 0x4u), 1u);
    EXPECT_EQ(gcall<entry::control_flags_test>(ctx, control_flags, 0x2u), 0u);

    const u32 words = heap(idlist::size);
    // The id list must be initialised before the hashes are added to it.
    idlist_init(words);
    gcall<entry::command_action_list_collect_hashes>(ctx, src, words);
    std::vector<u32> hashes;
    // Follows the nodes from the head until a next of 0, so the vector has the list's own order.
    for (u32 n = get(words, idlist::head); n != 0; n = get(n, idlist_node::next)) hashes.push_back(get(n, idlist_node::value));
    // Three actions give two hashes, since the one without a command is skipped, and they keep the
    // order of the actions. The expected values come from hash_path too, so this checks which
    // texts are hashed and not the hash itself.
    EXPECT_EQ(hashes, (std::vector<u32>{gcall<entry::hash_path>(ctx, text8("ok")), gcall<entry::hash_path>(ctx, text8("level"))}));
}
}  // namespace
}  // namespace ui_widgets_command_actions_unit_test
