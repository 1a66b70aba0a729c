// The timed message (type 47): a saved event trigger holding a text, a colour, a start delay and
// a duration. Once started it waits out the delay and then, while the console's switch allows it,
// queues its text every frame on the shared list of message lines, on a line of its own chosen
// from a cycling slot. Also here: that list, its two operations and the console command that
// flips the switch.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"

#include <algorithm>
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace tmsg {
constexpr u32 text = 68;  // a padded string record: characters, length, length + 1
constexpr Field<float, 80> delay;
constexpr Field<float, 84> duration;
constexpr Field<u32, 88> line;
constexpr Field<float, 92> shown;
constexpr Field<float, 96> waited;
constexpr Field<u8, 100> active;
constexpr Field<float, 104> red;
constexpr Field<float, 108> green;
constexpr Field<float, 112> blue;
constexpr Field<u32, 116> setting;
constexpr u32 size = 120;
static_assert(fields_fit(size, delay, duration, line, shown, waited, active, red, green, blue, setting));
constexpr u16 TYPE_ID = 47;
constexpr u32 STREAM_VERSION = 4;
constexpr i32 TEXT_FROM = 1, DELAY_FROM = 2, COLOUR_FROM = 3, SETTING_FROM = 4;
constexpr u32 LINE_SLOTS = 11;
constexpr i32 LINE_SPACING = 20;
constexpr u16 KIND_HIDE = 14;
constexpr u32 EVENT_START = 2, EVENT_STOP = 4;
constexpr VOff VT_FIRE = 0x94_vb;
constexpr VOff VT_READ_RAW = 0x58_vb;
}  // namespace tmsg

// One queued line: where, in which colour (alpha in the top byte), and the message's own text.
namespace mline {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<u32, 8> colour;
constexpr Field<u32, 12> text;
constexpr u32 size = 16;
static_assert(fields_fit(size, x, y, colour, text));
constexpr u32 CAPACITY = 32;
u32 at(u32 i) { return entry::message_lines + size * i; }
}  // namespace mline

u32 text_data(u32 obj) { return get(obj + tmsg::text, padded_string::data); }

// Takes every queued line that shows `text` off the list, keeping the others in their order, so
// no line is left pointing at characters that are about to be given back.
void lines_forget(u32 text) {
    if (text == 0) return;
    const u32 n = std::min(entry::message_lines_count.get(), mline::CAPACITY);
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        if (get(mline::at(i), mline::text) == text) continue;
        if (kept != i)
            for (u32 w = 0; w < mline::size; w += 4) wr32(mline::at(kept) + w, rd32(mline::at(i) + w));
        ++kept;
    }
    entry::message_lines_count.set(kept);
}

void fire(CpuContext& ctx, u32 obj, u32 event) { gcall_virtual(ctx, obj, tmsg::VT_FIRE, event); }

void reset(CpuContext& ctx, u32 obj) {
    const float grey = entry::timed_message_default_colour.get();
    set(obj, tmsg::red, grey);
    set(obj, tmsg::green, grey);
    set(obj, tmsg::blue, grey);
    const u32 rec = obj + tmsg::text, image_text = entry::timed_message_default_text;
    if (get(rec, padded_string::data) != image_text) {
        if (const u32 old = get(rec, padded_string::data)) {
            lines_forget(old);
            gcall<entry::cxx_operator_delete_array>(ctx, old);
            set(rec, padded_string::data, 0u);
        }
        set(rec, padded_string::length, 0u);
        set(rec, padded_string::size, 0u);
        const u32 len = gcall<entry::libc_strlen>(ctx, image_text);
        set(rec, padded_string::length, len);
        set(rec, padded_string::size, len + 1);
        // operator new[] never gives 0 (a failure is fatal), so the copy always has its room.
        const u32 chars = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
        set(rec, padded_string::data, chars);
        gcall<entry::libc_strcpy>(ctx, chars, image_text);
    }
    set(obj, tmsg::duration, entry::timed_message_default_duration.get());
    set(obj, tmsg::setting, 0u);
    set(obj, tmsg::delay, 0.0f);
    set(obj, tmsg::active, u8{0});
    set(obj, tmsg::waited, 0.0f);
    set(obj, tmsg::shown, 0.0f);
    set(obj, tmsg::line, 0u);
}

void construct(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::saved_slots_ctor>(ctx, obj, id);
    set(obj, oroot::vtable, u32{entry::timed_message_vtable});
    set(obj + tmsg::text, padded_string::data, 0u);
    set(obj + tmsg::text, padded_string::length, 0u);
    set(obj + tmsg::text, padded_string::size, 0u);
    entry::message_lines_count.set(0);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | tmsg::TYPE_ID);
    gcall<entry::timed_message_reset>(ctx, obj);
}

bool removing(u32 obj) { return (get(obj, oroot::flags) & oroot::REMOVING) != 0; }

// One colour byte: the component scaled twice, pushed half a step away from zero, truncated.
i32 colour_part(float c) {
    const float v = c * entry::tmsg_colour_scale.get() * entry::tmsg_colour_factor.get();
    const float q = entry::tmsg_colour_round.get();
    return f32_to_i32(v > 0.0f ? v + q : v - q);
}

void line_add(u32 colour, u32 text, float x, float y) {
    const u32 n = entry::message_lines_count.get();
    if (n >= mline::CAPACITY) return;
    const u32 e = mline::at(n);
    entry::message_lines_count.set(n + 1);
    set(e, mline::x, x);
    set(e, mline::y, y);
    set(e, mline::colour, colour);
    set(e, mline::text, text);
}

void update(CpuContext& ctx, u32 obj) {
    if (removing(obj) || get(obj, tmsg::active) == 0) return;
    const float dt = entry::game_delta.get();
    if (get(obj, tmsg::waited) < get(obj, tmsg::delay)) {
        set(obj, tmsg::waited, get(obj, tmsg::waited) + dt);
        return;
    }
    const float shown = get(obj, tmsg::shown) + dt;
    set(obj, tmsg::shown, shown);
    const float duration = get(obj, tmsg::duration);
    if (duration <= shown) set(obj, tmsg::active, u8{0});
    if (duration < 0.0f) set(obj, tmsg::active, u8{1});
    if (entry::message_lines_flag.get() == 0) return;
    const u32 alpha = entry::tmsg_colour_factor.get() > 0.0f ? 255u : 254u;
    u32 colour = alpha;
    for (const float c : {get(obj, tmsg::red), get(obj, tmsg::green), get(obj, tmsg::blue)})
        colour = static_cast<u32>(guest_add_i32(guest_mul_i32(static_cast<i32>(colour), 256), colour_part(c)));
    const float x = entry::message_line_x.get();
    const float y = x + i32_to_f32(guest_mul_i32(tmsg::LINE_SPACING, static_cast<i32>(get(obj, tmsg::line))));
    gcall<entry::message_line_add>(ctx, colour, text_data(obj), x, y);
}

void load(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::saved_slots_load>(ctx, obj, s);
    const i32 version = static_cast<i32>(stream_word(ctx, s));
    if (version >= tmsg::TEXT_FROM) {
        gcall<entry::stream_read_u32>(ctx, s, tmsg::duration.at(obj));
        // The reader gives the old characters back: no queued line may keep pointing at them.
        lines_forget(text_data(obj));
        gcall<entry::stream_read_string_copy>(ctx, s, obj + tmsg::text);
    }
    if (version >= tmsg::DELAY_FROM) gcall<entry::stream_read_u32>(ctx, s, tmsg::delay.at(obj));
    if (version >= tmsg::COLOUR_FROM)
        for (const u32 at : {tmsg::red.at(obj), tmsg::green.at(obj), tmsg::blue.at(obj)}) gcall<entry::stream_read_u32>(ctx, s, at);
    if (version >= tmsg::SETTING_FROM) gcall<entry::stream_read_u32>(ctx, s, tmsg::setting.at(obj));
}
}  // namespace

// a0 object id, a1 address of the level record's cursor word: a new message reads its record
// through its own raw reader.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_18) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, tmsg::size);
    gcall<entry::timed_message_ctor>(ctx, obj, id);
    gcall_virtual(ctx, obj, tmsg::VT_READ_RAW, cursor);
}
// a0 object, a1 object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_reset) { reset(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_start) {
    const u32 obj = ctx.a0();
    set(obj, tmsg::shown, 0.0f);
    const u32 next = entry::message_line_slot.get() + 1;
    entry::message_line_slot.set(next < tmsg::LINE_SLOTS ? next : 0u);
    set(obj, tmsg::active, u8{1});
    set(obj, tmsg::line, entry::message_line_slot.get());
    set(obj, tmsg::waited, 0.0f);
    fire(ctx, obj, tmsg::EVENT_START);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_stop) {
    const u32 obj = ctx.a0();
    set(obj, tmsg::waited, 0.0f);
    set(obj, tmsg::active, u8{0});
    set(obj, tmsg::shown, 0.0f);
    fire(ctx, obj, tmsg::EVENT_STOP);
}
// a0 object; v0 1 while started and not finished.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_is_active) { ctx.v0() = get(ctx.a0(), tmsg::active) != 0 ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_update) { update(ctx, ctx.a0()); }
// a0 object, a1 message or 0; v0 the answer. Kind 14 hides the message without an event.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_handle_message) {
    const u32 obj = ctx.a0(), msg = ctx.a1();
    if (removing(obj)) {
        ctx.v0() = 1;
        return;
    }
    if (msg != 0 && get(msg, netmsg::kind) == tmsg::KIND_HIDE) {
        set(obj, tmsg::active, u8{0});
        set(obj, tmsg::shown, 0.0f);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, msg);
}
// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_load) { load(ctx, ctx.a0(), ctx.a1()); }
GUEST_ENTRY_RULE(timed_message_save, calls * stream_write_u32 stream_write_f32 stream_write_string_padded stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, tmsg::STREAM_VERSION);
    gcall<entry::stream_write_f32>(ctx, s, get(obj, tmsg::duration));
    gcall<entry::stream_write_string_padded>(ctx, s, obj + tmsg::text);
    for (const float v : {get(obj, tmsg::delay), get(obj, tmsg::red), get(obj, tmsg::green), get(obj, tmsg::blue)})
        gcall<entry::stream_write_f32>(ctx, s, v);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, tmsg::setting));
}
// a0 object, a1 cursor address: the stream form read at that cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_read_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    load(ctx, obj, frame.base());
}

// The shared list: emptied (reached through the image's data), and one line appended.
GUEST_FUNCTION_ENTRY_UNKNOWN(message_lines_clear) { entry::message_lines_count.set(0); }
// a0 colour, a1 text, f12 x, f13 y.
GUEST_FUNCTION_ENTRY_UNKNOWN(message_line_add) { line_add(ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13)); }
// Called by a destroyed message's destructor with its characters (a0).
GUEST_FUNCTION_DIRECT(message_lines_forget) { lines_forget(ctx.a0()); }

// The console command that switches the lines on and off (registered by the console's start).
GUEST_FUNCTION_DIRECT(objects_b_console_register) {
    gcall<entry::console_add_command_kind1>(ctx, u32{entry::message_lines_command_name}, guest_entry_address(entry::message_lines_command), 0u, 0u);
}
// a0 value, a1 keep (report only), a2 help; v0 1.
GUEST_ENTRY_RULE(message_lines_command, calls console_output console_output console_output)
GUEST_FUNCTION_ENTRY_UNKNOWN(message_lines_command) {
    const u32 value = ctx.a0() & 0xFFu, keep = ctx.a1() & 0xFFu, help = ctx.a2() & 0xFFu;
    if (help != 0) {
        gcall<entry::console_output>(ctx, u32{entry::message_lines_help_a});
        gcall<entry::console_output>(ctx, u32{entry::message_lines_help_b});
        ctx.v0() = 1;
        return;
    }
    if (keep == 0) entry::message_lines_flag.set(static_cast<u8>(value));
    const u32 state = entry::message_lines_flag.get() != 0 ? u32{entry::message_lines_set_text} : u32{entry::message_lines_clear_text};
    gcall<entry::console_output>(ctx, u32{entry::message_lines_state_format}, state);
    ctx.v0() = 1;
}

GUEST_IMAGE_SLOT(timed_message_vtable, 0x0C, timed_message_handle_message)
GUEST_IMAGE_SLOT(timed_message_vtable, 0x10, timed_message_update)
GUEST_IMAGE_SLOT(timed_message_vtable, 0x2C, timed_message_load)
GUEST_IMAGE_SLOT(timed_message_vtable, 0x30, timed_message_save)
GUEST_IMAGE_SLOT(timed_message_vtable, 0x58, timed_message_read_raw)
