// The console commands a control runs when it is activated: a list of actions, each naming a
// command and the activation kinds it answers to, its stream form, copy and hash collection, and
// the activation itself (one UI object's controls per frame, the link to another object, the
// confirm or fail sound).
#include "game/engine/entries.h"
#include "game/ui/controls/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/math/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_classes.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 LIST_VERSION_LIMIT = 2;  // list records of version 2 or later are refused
// The fewest bytes one action takes in the stream: its mask, the flags word from version 1 on,
// and a command record's marker.
constexpr u32 ACTION_BYTES_V0 = 8, ACTION_BYTES_V1 = 12;
constexpr u32 VALUE_UNITS = 12;        // the text a numeric argument is written into
constexpr u32 SOUND_CONFIRM = 1, SOUND_FAIL = 4;

u32 action_at(u32 list, u32 i) { return get(list, command_action_list::items) + i * command_action::size; }
u32 command_of(u32 action) { return action + command_action::command; }
bool has_command(u32 action) { return get(command_of(action) + ui_command::command, padded_string::length) != 0; }

// Frees every action's texts, from the last to the first, then the block; `count` stays.
void free_actions(CpuContext& ctx, u32 list) {
    const u32 first = get(list, command_action_list::items);
    if (first == 0) return;
    const u32 n = rd32(first - 4);  // the count the block keeps in front of its elements
    for (u32 i = n; i-- > 0;) {
        const u32 c = command_of(first + i * command_action::size);
        ui_widgets::padded_free(ctx, c + ui_command::argument);
        ui_widgets::padded_free(ctx, c + ui_command::command);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
    set(list, command_action_list::items, 0u);
}

// The number of actions the list's block was made for.
u32 block_capacity(u32 list) {
    const u32 first = get(list, command_action_list::items);
    return first != 0 ? rd32(first - 4) : 0u;
}

// The confirm sound when a command succeeded, else the fail sound when one failed.
void play_result(CpuContext& ctx, u32 successes, u32 failures) {
    if (successes > 0) {
        gcall<entry::ui_sound_play>(ctx, SOUND_CONFIRM);
    } else if (failures > 0) {
        gcall<entry::ui_sound_play>(ctx, SOUND_FAIL);
    }
}

// The UI object a control belongs to, when it is open.
u32 open_root(CpuContext& ctx, u32 w) {
    const u32 root = gcall<entry::widget_root_plain>(ctx, w);
    return root != 0 && get(root, ui_object::ui_state) == ui_object::OPEN ? root : 0u;
}
}  // namespace

// ---- The list ----------------------------------------------------------------------------------
// a0 list: empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_init) {
    const u32 list = ctx.a0();
    set(list, command_action_list::items, 0u);
    set(list, command_action_list::count, 0u);
}

// a0 list: every action and its texts freed; empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_destroy) {
    const u32 list = ctx.a0();
    free_actions(ctx, list);
    set(list, command_action_list::count, 0u);
}

// a0 list, a1 n: the actions freed and a block of n fresh ones (answering to a press, no flags,
// no command) made in their place. The count is the caller's to set.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_resize) {
    const u32 list = ctx.a0(), n = ctx.a1();
    free_actions(ctx, list);
    counted_array_alloc(ctx, command_action_list::items.at(list), n, command_action::size);
    for (u32 i = 0; i < n; ++i) {
        const u32 a = action_at(list, i);
        guest_fill(a, 0, command_action::size);
        set(a, command_action::mask, command_action::DEFAULT_MASK);
    }
}

// a0 list, a1 stream; v0 1 when read. A version of 2 or more, or a count whose actions cannot fit
// in what the stream still holds, leaves the list as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_read) {
    const u32 list = ctx.a0(), s = ctx.a1();
    const u32 version = stream_word(ctx, s);
    if (version >= LIST_VERSION_LIMIT) return void(ctx.v0() = 0);
    const u32 count = stream_word(ctx, s);
    const u64 least = (u64)count * (version == 0 ? ACTION_BYTES_V0 : ACTION_BYTES_V1);
    if (!stream_record_fits(ctx, s, least, "ui command actions")) return void(ctx.v0() = 0);
    gcall<entry::command_action_list_resize>(ctx, list, count);
    set(list, command_action_list::count, count);
    for (u32 i = 0; i < count; ++i) {
        const u32 a = action_at(list, i);
        set(a, command_action::mask, stream_word(ctx, s));
        if (version != 0) set(a, command_action::action_flags, stream_word(ctx, s));
        gcall<entry::ui_console_command_read>(ctx, command_of(a), s);
    }
    ctx.v0() = 1;
}

// a0 destination, a1 source: the destination gets the source's count and a copy of each of its
// actions. A destination whose block is too small for them is made over first.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_assign) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    if (dst == src) return;
    const u32 count = get(src, command_action_list::count);
    if (block_capacity(dst) < count) gcall<entry::command_action_list_resize>(ctx, dst, count);
    set(dst, command_action_list::count, count);
    for (u32 i = 0; i < count; ++i) {
        const u32 d = action_at(dst, i), s = action_at(src, i);
        set(d, command_action::action_flags, get(s, command_action::action_flags));
        set(d, command_action::mask, get(s, command_action::mask));
        gcall<entry::ui_console_command_assign>(ctx, command_of(d), command_of(s));
    }
}

// a0 list: v0 its count.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_count) { ctx.v0() = get(ctx.a0(), command_action_list::count); }

// a0 list, a1 index: v0 that action, or 0 at or past the count.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_at) {
    const u32 list = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < get(list, command_action_list::count) ? action_at(list, i) : 0u;
}

// a0 action, a1 flags: v0 1 when stored (0 to 3); any other value is refused and changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_set_flags) {
    const u32 value = ctx.a1();
    if (value >= command_action::FLAGS_LIMIT) return void(ctx.v0() = 0);
    set(ctx.a0(), command_action::action_flags, value);
    ctx.v0() = 1;
}

// a0 list: v0 1 when some action keeps the press itself from following the link.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_has_exclusive) {
    const u32 list = ctx.a0();
    u32 found = 0;
    for (u32 i = 0; i < get(list, command_action_list::count) && found == 0; ++i)
        if ((get(action_at(list, i), command_action::action_flags) & command_action::EXCLUSIVE) != 0) found = 1;
    ctx.v0() = found;
}

// a0 list, a1 WordList: the name hash of each action's command, in action order; actions
// without a command add nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_collect_hashes) {
    const u32 list = ctx.a0(), words = ctx.a1();
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    for (u32 i = 0; i < get(list, command_action_list::count); ++i) {
        const u32 c = command_of(action_at(list, i)) + ui_command::command;
        if (ui_widgets::padded_is_empty(c)) continue;
        wr32(word, gcall<entry::hash_path>(ctx, get(c, padded_string::data)));
        gcall<entry::nodelist_push_back>(ctx, words, word);
    }
}

// a0 control, a1 bits: v0 1 when the control's flag word has one of them.
GUEST_FUNCTION_ENTRY_UNKNOWN(control_flags_test) { ctx.v0() = (get(ctx.a0(), control_2001::flags) & ctx.a1()) != 0 ? 1u : 0u; }

// ---- Running -----------------------------------------------------------------------------------
// a0 list, a1 activation mask, a2 play sound (its low byte), a3 control: every action that answers
// to the mask runs its command (after re-activating the control when it asks to); then, unless
// the control is silent, the confirm or fail sound. The count is read again after each command,
// which may change the list.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_run) {
    const u32 list = ctx.a0(), mask = ctx.a1(), sound = ctx.a2() & 0xFFu, control = ctx.a3();
    u32 successes = 0, failures = 0;
    for (u32 i = 0; i < get(list, command_action_list::count); ++i) {
        const u32 a = action_at(list, i);
        if ((mask & get(a, command_action::mask)) == 0) continue;
        if ((get(a, command_action::action_flags) & (command_action::REACTIVATE | command_action::EXCLUSIVE)) != 0)
            gcall<entry::control_activate>(ctx, control, control::ACTIVATE, 1u);
        if (!has_command(a)) continue;
        if (gcall<entry::ui_console_command_run>(ctx, command_of(a), 0u, 0u) != 0) {
            ++successes;
        } else {
            ++failures;
        }
    }
    if (sound != 0 && (get(control, control_2001::flags) & control_2001::CF_SILENT) == 0) play_result(ctx, successes, failures);
}

// a0 list, a1 activation mask, a2 value, a3 play sound (its low byte): every action that answers to
// the mask runs its command with the value written as its argument; then the result's sound.
GUEST_FUNCTION_ENTRY_UNKNOWN(command_action_list_run_value) {
    const u32 list = ctx.a0(), mask = ctx.a1(), value = ctx.a2(), sound = ctx.a3() & 0xFFu;
    GuestFrame frame(ctx, VALUE_UNITS + 4);
    const u32 text = frame.at(0);
    u32 successes = 0, failures = 0;
    for (u32 i = 0; i < get(list, command_action_list::count); ++i) {
        const u32 a = action_at(list, i);
        if ((mask & get(a, command_action::mask)) == 0 || !has_command(a)) continue;
        wr8(text, 0);
        gcall<entry::text_printf>(ctx, text, entry::ui_action_value_format.get(), VALUE_UNITS, 1u, value);
        if (gcall<entry::ui_console_command_run>(ctx, command_of(a), text, 0u) != 0) {
            ++successes;
        } else {
            ++failures;
        }
    }
    if (sound != 0) play_result(ctx, successes, failures);
}

// a0 control, a1 activation mask, a2 immediate (its low byte): the control of an open UI object
// acts on the mask, unless another control acted in this input step or it is hidden. A
// press marks it, may follow its link and post its activation event; an immediate activation
// only marks it and follows the link, without running its actions. When the link leads away,
// its UI object closes.
GUEST_FUNCTION_ENTRY_UNKNOWN(control_activate) {
    const u32 c = ctx.a0(), immediate = ctx.a2() & 0xFFu;
    u32 mask = ctx.a1();
    const u32 root = open_root(ctx, c);
    if (root == 0 || (get(c, widget::flags) & widget::WF_HIDDEN) != 0) return;
    // One control acts per input step (the step clears the claim); it may act more than once.
    const u32 owner = entry::ui_input_claim.get(), id = get(c, widget::id);
    if (owner != 0 && owner != id) return;
    entry::ui_input_claim.set(id);

    const u32 actions = c + control_2001::actions;
    bool changed = false;
    if ((get(actions, command_action_list::count) == 0 && (mask & control::ACTIVATE) != 0) || immediate != 0) {
        set(c, control::state, control::STATE_ACTIVATED);
        changed = true;
    }
    u32 sound = 1;
    if (mask == control::ACTIVATE_ALT) mask = control::ACTIVATE;
    u32 link = 0;
    const bool link_held = immediate != 1 && gcall<entry::command_action_list_has_exclusive>(ctx, actions) != 0;
    if (!link_held && (mask & control::ACTIVATE) != 0) {
        GuestFrame frame(ctx, 4);
        const u32 navigated = frame.at(0);
        wr32(navigated, 0);
        link = gcall<entry::ui_button_action>(ctx, c, navigated);
        sound = rd8(navigated) == 0 ? 1u : 0u;
    }
    if (changed && (get(c, widget::flags) & control::WF_POSTS_ACTIVATION) != 0 && (mask & control::ACTIVATE) != 0) {
        GuestFrame frame(ctx, ui_event::size);
        const u32 e = frame.at(0);
        gcall<entry::ui_event_set>(ctx, e, (u32)ui_event::TO_PEERS, get(c, widget::id), control::EVENT_ACTIVATED,
                                   control_2001::TYPE, 0u);
        gcall<entry::ui_event_post>(ctx, e);
    }
    if (immediate == 0) gcall<entry::command_action_list_run>(ctx, actions, mask, sound, c);
    if (link != 0) {
        if (const u32 r = open_root(ctx, c)) gcall<entry::ui_object_show>(ctx, ui_object::key_of(r), 1u);
    }
}

// a0 control: v0 1; its own command ran and it is marked as having run it.
GUEST_FUNCTION_ENTRY_UNKNOWN(control_run_command) {
    const u32 c = ctx.a0();
    gcall<entry::ui_console_command_run>(ctx, c + control::command, 0u, 0u);
    set(c, control::state, control::STATE_RAN_COMMAND);
    ctx.v0() = 1;
}
