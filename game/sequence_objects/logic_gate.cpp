// The logic gate (type 38): a saved object with a list of inputs, each an object id with a state
// bit. Messages 20 and 21 set and clear one input's bit; the gate combines the bits by AND, OR or
// XOR and, while it runs, fires its true or false event when the combined result changes. Message
// 5 fires the event of the result as it stands. Every live gate is in the file's id table.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace lgate {
constexpr Field<u32, 60> count;
constexpr Field<u32, 64> inputs;  // operator new[]; owned
constexpr Field<u32, 68> mode;
constexpr Field<u16, 72> event_true;
constexpr Field<u16, 74> event_false;
constexpr Field<u32, 76> options;
constexpr u32 size = 80;
static_assert(fields_fit(size, count, inputs, mode, event_true, event_false, options));
constexpr u16 TYPE_ID = 38;
constexpr u32 VERSION = 2, OPTIONS_FROM = 2;
constexpr u32 MODE_AND = 0, MODE_OR = 1, MODE_XOR = 2;
constexpr u32 FIRE_ON_CHANGE = 1u << 0;
constexpr u32 INSTANCE_EXPONENT = 5;  // 32 buckets
// The most inputs one gate takes from a stream; a real gate has a handful.
constexpr u32 INPUTS_MAX = 4096;
}  // namespace lgate
namespace ginput {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> state;
constexpr u32 size = 8;
constexpr u32 BIT = 1u << 0;
}  // namespace ginput
constexpr u32 MSG_FIRE = 5, MSG_SET = 20, MSG_CLEAR = 21;
constexpr u16 NO_EVENT = 0xFFFF;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
u32 input_at(u32 obj, u32 i) { return get(obj, lgate::inputs) + ginput::size * i; }

u32 evaluate(u32 obj) {
    const u32 n = get(obj, lgate::count);
    if (n == 0) return 0;
    u32 on = 0;
    for (u32 i = 0; i < n; ++i) on += get(input_at(obj, i), ginput::state) & ginput::BIT;
    switch (get(obj, lgate::mode)) {
    case lgate::MODE_AND: return on == n ? 1u : 0u;
    case lgate::MODE_OR: return on != 0 ? 1u : 0u;
    case lgate::MODE_XOR: return on & 1u;
    default: return 0;
    }
}
void fire(CpuContext& ctx, u32 obj, u32 result) {
    const u16 id = result != 0 ? get(obj, lgate::event_true) : get(obj, lgate::event_false);
    if (id == NO_EVENT) return;
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)id, get(obj, oroot::id), 0.0f);
}
void inputs_free(CpuContext& ctx, u32 obj) {
    if (const u32 a = get(obj, lgate::inputs)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    set(obj, lgate::inputs, 0u);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::logic_gate_vtable);
    id_table_remove(ctx, entry::logic_gate_instances, obj, Flavour::game);
    inputs_free(ctx, obj);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// The class's table: the gate's own operations are its destructors, message handler and stream
// save and load; every other slot, the raw form and the hooks (+0x74 to +0x84) among them, is the
// saved object's, taken from the saved object's table in the image where we name no routine.
GUEST_TABLE_SLOT(logic_gate_vtable, 0x00, logic_gate_dtor)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x04, logic_gate_dtor_delete)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x08, saved_object_vtable)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x0C, logic_gate_handle_message)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x10, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x14, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x18, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x1C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x20, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x24, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x28, saved_object_vtable)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x2C, logic_gate_load)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x30, logic_gate_save)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x34, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x38, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x3C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x40, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x44, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x48, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x4C, saved_object_vtable)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x50, saved_object_saved_size)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x54, saved_object_write_raw)
GUEST_TABLE_SLOT(logic_gate_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x5C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x60, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x64, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x68, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x6C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x70, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x74, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x78, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x7C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x80, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(logic_gate_vtable, 0x84, saved_object_vtable)

// At start the empty table of live gates; at exit its nodes and buckets go.
GUEST_STATIC_INIT(logic_gate_statics) {
    if (construct) {
        id_table_init(ctx, entry::logic_gate_instances, lgate::INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::logic_gate_instances);
    }
}

// a0 object, a1 object id: an AND gate without inputs or events that fires on change.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::logic_gate_vtable);
    id_table_insert(ctx, entry::logic_gate_instances, obj, Flavour::game);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | lgate::TYPE_ID);
    set(obj, lgate::count, 0u);
    set(obj, lgate::inputs, 0u);
    set(obj, lgate::mode, lgate::MODE_AND);
    set(obj, lgate::event_true, NO_EVENT);
    set(obj, lgate::event_false, NO_EVENT);
    set(obj, lgate::options, lgate::FIRE_ON_CHANGE);
    ctx.v0() = obj;
}

// a0 object id, a1 record cursor word: a new gate, its fields read from the record (a stream
// save at the cursor).
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_create) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, lgate::size);
    gcall<entry::logic_gate_ctor>(ctx, obj, id);
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    gcall<entry::logic_gate_load>(ctx, obj, frame.base());
    ctx.v0() = obj;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: the saved object, version 2, mode, input count, the two events, the
// options, the inputs and an empty tail.
GUEST_ENTRY_RULE(logic_gate_save, calls * stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u16 stream_write_u16 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, lgate::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, lgate::mode));
    const u32 n = get(obj, lgate::count);
    gcall<entry::stream_write_u32>(ctx, s, n);
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(obj, lgate::event_true));
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(obj, lgate::event_false));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, lgate::options));
    for (u32 i = 0; i < n; ++i) {
        gcall<entry::stream_write_u32>(ctx, s, get(input_at(obj, i), ginput::id));
        gcall<entry::stream_write_u32>(ctx, s, get(input_at(obj, i), ginput::state));
    }
    gcall<entry::stream_write_u32>(ctx, s, 0u);
}

// a0 object, a1 stream: the same read back; version 1 has no options word (they keep their
// value). The input count comes from outside: one that the stream cannot hold, or past the
// gate's limit, leaves the gate without inputs and reads nothing after the header.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_load>(ctx, obj, s);
    const u32 version = stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, lgate::mode.at(obj));
    const u32 n = stream_word(ctx, s);
    gcall<entry::stream_read_u16>(ctx, s, lgate::event_true.at(obj));
    gcall<entry::stream_read_u16>(ctx, s, lgate::event_false.at(obj));
    if (version >= lgate::OPTIONS_FROM) gcall<entry::stream_read_u32>(ctx, s, lgate::options.at(obj));
    inputs_free(ctx, obj);
    set(obj, lgate::count, 0u);
    if (n > lgate::INPUTS_MAX || n > stream_bytes_left(s) / ginput::size) {
        log_printf("logic gate: %u inputs do not fit the stream; none loaded", n);
        return;
    }
    if (n != 0) set(obj, lgate::inputs, gcall<entry::cxx_operator_new_array>(ctx, n * ginput::size));
    set(obj, lgate::count, n);
    for (u32 i = 0; i < n; ++i) {
        gcall<entry::stream_read_u32>(ctx, s, ginput::id.at(input_at(obj, i)));
        gcall<entry::stream_read_u32>(ctx, s, ginput::state.at(input_at(obj, i)));
    }
    if (const u32 k = stream_word(ctx, s)) gcall_virtual(ctx, s, stream_slot::skip, k);
}

// a0 object; v0 the combined result, 0 or 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_evaluate) { ctx.v0() = evaluate(ctx.a0()); }

// a0 object, a1 message; v0 1 when taken. Kinds 20 and 21 name the input by the first payload
// word: without one the message is taken and changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(logic_gate_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (m == 0) return void(ctx.v0() = 0);
    const u32 kind = get(m, netmsg::kind);
    if (kind == MSG_FIRE) {
        if (running(obj)) fire(ctx, obj, gcall<entry::logic_gate_evaluate>(ctx, obj));
        return void(ctx.v0() = 1);
    }
    if (kind != MSG_SET && kind != MSG_CLEAR) {
        ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
        return;
    }
    ctx.v0() = 1;
    const u32 n = get(obj, lgate::count);
    if (n == 0 || !netmsg::payload_holds(m, 4)) return;
    // The answer is 1 from here on, whatever the firing leaves in v0.
    const u32 id = rd32(get(m, netmsg::payload));
    u32 input = 0;
    for (u32 i = 0; i < n && input == 0; ++i)
        if (get(input_at(obj, i), ginput::id) == id) input = input_at(obj, i);
    if (input == 0) return;
    const u32 before = gcall<entry::logic_gate_evaluate>(ctx, obj);
    const u32 state = get(input, ginput::state);
    set(input, ginput::state, kind == MSG_SET ? state | ginput::BIT : state & ~ginput::BIT);
    const u32 after = gcall<entry::logic_gate_evaluate>(ctx, obj);
    if ((get(obj, lgate::options) & lgate::FIRE_ON_CHANGE) != 0 && after != before && running(obj)) fire(ctx, obj, after);
    ctx.v0() = 1;
}
