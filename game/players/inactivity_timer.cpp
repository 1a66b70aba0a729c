// The idle watch of a networked session: a player who touches nothing while the round is played
// first sees a countdown text, and once the allowed idle time has run out the game flow leaves to
// its message state with the idle reason. Any button or stick input restarts the idle clock. A
// console command shows the current text.
#include <bit>

#include "game/toolkit/toolkit.h"
#include "game/ui/module/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/players/entries.h"

namespace {
// The watch's states.
constexpr u32 OFF = 0, WATCHING = 1, WARNING = 2, DISMISSED = 3, EXPIRED = 4;
constexpr u32 STATE_TABLE_WORDS = 5;
constexpr u32 IDLE_REASON = 19;
constexpr u32 TEXT_UNITS = 128;
constexpr u32 POWER_TICK_ALL = 0;  // the tick resets every power-save timer
// Where the countdown's format lives in the text groups.
constexpr u32 FORMAT_GROUP = 0x8F1639D0u, FORMAT_ITEM = 0xAEC38231u;
constexpr u32 ADD_TRANSIENT = 1, ADD_PERMISSIONS = 0;

// The round is played in flow states 3 and 7 only.
bool in_play() { return ((u32)entry::flow_state.get() | 4u) == 7u; }
float now() { return entry::real_time.get(); }
float last() { return entry::inactivity_last_activity.get(); }
void touch() { entry::inactivity_last_activity.set(now()); }

bool any_button(CpuContext& ctx) { return (gcall<entry::input_any_unsuppressed_down>(ctx) & 0xFFu) != 0; }
bool any_stick(CpuContext& ctx) { return (gcall<entry::input_analog_active>(ctx) & 0xFFu) != 0; }

void watching(CpuContext& ctx) {
    if (now() >= last() + entry::inactivity_warn_delay.get()) {
        gsyscall<sys::sceKernelPowerTick>(ctx, POWER_TICK_ALL);
        entry::inactivity_state.set(WARNING);
    }
}

// Rewrites the countdown text on every pass, then decides whether the time is up or the player
// has come back.
void warning(CpuContext& ctx) {
    gcall<entry::ui_entry_clear_flag17>(ctx, 0u);
    const float t = now();
    const float remaining = entry::inactivity_timeout.get() - (t - last());
    const u32 format = gcall<entry::named_table_lookup>(ctx, FORMAT_GROUP, FORMAT_ITEM);
    const u64 seconds = std::bit_cast<u64>(f32_to_f64(remaining));
    gcall<entry::text_printf_alt>(ctx, u32{entry::inactivity_text}, format, TEXT_UNITS, 1u, seconds);
    const float since = last();
    if (t > since + entry::inactivity_timeout.get()) {
        entry::inactivity_state.set(EXPIRED);
        gcall<entry::flow_message_request>(ctx, IDLE_REASON);
    } else if (since + entry::inactivity_warn_delay.get() > t) {
        entry::inactivity_state.set(DISMISSED);
    }
}

// Back to watching only once nothing is held any more.
void dismissed(CpuContext& ctx) {
    gcall<entry::ui_entry_clear_flag17>(ctx, 0u);
    if (!any_button(ctx)) entry::inactivity_state.set(WATCHING);
}
}  // namespace

// Once per pass of the game flow's loop. The image's table of five words picks the body of the
// state; the bodies read the clock and the last activity from their globals again.
GUEST_REGION(inactivity_timer_step, 0x089FF278, 0x089FF2B4, 0x089FF2B8, 0x089FF354, 0x089FF38C, 0x089FF41C, 0x089FF43C) {
    using L = inactivity_timer_step_label;
    auto body = [&](L at) {
        switch (at) {
        case L::at_089FF354: return watching(ctx);
        case L::at_089FF38C: return warning(ctx);
        case L::at_089FF41C: return dismissed(ctx);
        case L::at_089FF43C: return;  // the epilogue: nothing is left to do
        case L::at_089FF278:
        case L::at_089FF2B4:
        case L::at_089FF2B8: break;
        }
        label_fatal(ctx, at);
    };
    const L at = GUEST_LABEL(inactivity_timer_step);
    if (at != L::at_089FF278) return body(at);
    const u32 s = entry::inactivity_state.get();
    if (s == OFF || s == EXPIRED) return;
    if (!in_play()) return touch();
    if (entry::net_session_networked.get() == 0) return entry::inactivity_state.set(OFF);
    if (any_button(ctx) || any_stick(ctx)) touch();
    const u32 again = entry::inactivity_state.get();
    if (again >= STATE_TABLE_WORDS) return;
    body(GUEST_LABEL_AT(inactivity_timer_step, entry::inactivity_state_table, again));
}

// The watch runs only in a session this machine joined (not one it serves); the idle clock
// starts now either way.
GUEST_REGION(inactivity_timer_start, 0x089FF4C0, 0x089FF4F0) {
    switch (GUEST_LABEL(inactivity_timer_start)) {
    case inactivity_timer_start_label::at_089FF4C0: {
        const bool watch = entry::net_host_handler.get() == 0 && entry::net_session_networked.get() != 0;
        entry::inactivity_state.set(watch ? WATCHING : OFF);
        break;
    }
    case inactivity_timer_start_label::at_089FF4F0:  // only the clock is left to set
        break;
    }
    touch();
}

GUEST_FUNCTION(inactivity_timer_stop, 0x089FF594) { entry::inactivity_state.set(OFF); }

GUEST_FUNCTION(inactivity_note_activity, 0x089FF50C) { touch(); }

// v0 = 1 while the warning shows or waits for the input to be let go.
GUEST_FUNCTION(inactivity_state_warning_or_dismissed, 0x089FF5A0) {
    ctx.v0() = (entry::inactivity_state.get() & ~1u) == WARNING ? 1u : 0u;
}

// v0 = 1 while the warning stands in play, the network is not stalled and no input came at this
// very clock time.
GUEST_REGION(inactivity_warning_active, 0x089FF5B4, 0x089FF5DC) {
    switch (GUEST_LABEL(inactivity_warning_active)) {
    case inactivity_warning_active_label::at_089FF5DC:  // the epilogue: v0 holds the answer
        return;
    case inactivity_warning_active_label::at_089FF5B4:
        break;
    }
    ctx.v0() = (entry::inactivity_state.get() & ~1u) == WARNING && in_play() && gcall<entry::net_silence_exceeded>(ctx) == 0 &&
                       now() != last()
                   ? 1u
                   : 0u;
}

// v0 = 1 in the flow states that count as play. The second label is a routine of its own that
// gives back its argument.
GUEST_REGION(inactivity_state_counts, 0x089FF634, 0x089FF654) {
    switch (GUEST_LABEL(inactivity_state_counts)) {
    case inactivity_state_counts_label::at_089FF634:
        ctx.v0() = in_play() ? 1u : 0u;
        break;
    case inactivity_state_counts_label::at_089FF654:  // a0 the value to give back
        ctx.v0() = ctx.a0();
        break;
    }
}

// The console command that shows the warning text, added once.
GUEST_REGION(services_register_console, 0x089FF46C, 0x089FF4A4) {
    switch (GUEST_LABEL(services_register_console)) {
    case services_register_console_label::at_089FF4A4:  // the epilogue: nothing is left to do
        return;
    case services_register_console_label::at_089FF46C:
        break;
    }
    const u32 name = entry::inactivity_command_name;
    if (gcall<entry::console_has_command>(ctx, name) != 0) return;
    gcall<entry::console_add_command_kind3>(ctx, name, guest_entry_address(entry::inactivity_command_handler), ADD_TRANSIENT,
                                            ADD_PERMISSIONS);
}

// a0 word, a1 and a2 flag bytes, as the console hands them to this kind of command; v0 = 1.
// Without flags the text goes out as it is: it is handed over as the argument of a "%s" of our
// own, never as the format, so a '%' in it prints as itself.
GUEST_REGION(inactivity_command_handler, 0x089FF520, 0x089FF56C) {
    switch (GUEST_LABEL(inactivity_command_handler)) {
    case inactivity_command_handler_label::at_089FF56C:  // the common exit
        ctx.v0() = 1;
        return;
    case inactivity_command_handler_label::at_089FF520:
        break;
    }
    const u32 word = ctx.a0();
    const bool flagged = (ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0;
    const u32 text = entry::inactivity_text;
    if (flagged) {
        const u32 shown = rd16(text) == 0 ? u32{entry::inactivity_empty_text} : text;
        gcall<entry::console_output>(ctx, u32{entry::inactivity_print_format}, shown);
    } else if (word == 0) {
        GuestFrame frame(ctx, 8);
        const u32 as_text = frame.at(0);
        wr16(as_text, u16{'%'});
        wr16(as_text + 2, u16{'s'});
        wr16(as_text + 4, 0);
        gcall<entry::console_output>(ctx, as_text, text);
    }
    ctx.v0() = 1;
}
