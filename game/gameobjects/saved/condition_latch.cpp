// The condition latch (type 0x4e): an event-slot object that keeps one latched bit. A condition
// that the derived class answers switches it on, and the opposite answer switches it off, so the
// event slots' evaluation runs outcome A once on switching on and outcome B once on switching
// off. It owns a render-data holder of shapes and keeps one object id for the derived class, and
// can announce its starts and stops to the network instead of evaluating itself. The replicated
// region class builds on it; there it is called the region base (`region_base_*`: the constructor,
// destructor, load and save below, `region_base_settle` = the switch-off test and
// `region_base_update` = the frame step).
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace latch {
constexpr Field<u32, 68> shapes;
constexpr Field<u32, 72> bound_id;
constexpr Field<u32, 76> flags;
constexpr u32 size = 80;
static_assert(fields_fit(size, shapes, bound_id, flags));
static_assert(saved_slots::size == shapes.offset, "the latch's fields follow the event slots");
[[maybe_unused]] constexpr u32 LATCHED = 1u << 0, ENABLE_AFTER_MOMENT = 1u << 1, INVERTED = 1u << 2,
                                NETWORKED = 1u << 3;
constexpr u32 DEFAULT_FLAGS = ENABLE_AFTER_MOMENT;
constexpr u32 INVERTED_SHIFT = 2;
constexpr u16 TYPE_ID = 0x4E;
constexpr u32 VERSION = 0;
constexpr u32 MSG_START = 3, MSG_STOP = 4;
constexpr u32 MOMENT_SLOT = 4;
}  // namespace latch
constexpr VOff VT_ON_ENABLE = 0x78_vb, VT_FIRE_SLOT = 0x94_vb, VT_CONDITION = 0x9C_vb, VT_HOLDER_DELETE = 0x04_vb;

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::condition_latch_vtable);
    if (const u32 h = get(obj, latch::shapes)) gcall_virtual(ctx, h, VT_HOLDER_DELETE);
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
u32 inverted(u32 obj) { return (get(obj, latch::flags) >> latch::INVERTED_SHIFT) & 1u; }
void flags_put(u32 obj, u32 bits, bool on) {
    const u32 w = get(obj, latch::flags);
    set(obj, latch::flags, on ? w | bits : w & ~bits);
}
u32 condition(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, VT_CONDITION) != 0 ? 1u : 0u; }
// The start or stop notice of a networked latch, straight to the dispatch on route 2. A pool
// without a free message sends nothing.
void notice(CpuContext& ctx, u32 obj, u32 kind) {
    if ((get(obj, latch::flags) & latch::NETWORKED) == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// The class's own words in its table of the image: the destructors, its save and load, the two
// tests in the places of the event slots' two conditions, and the frame step.
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x04, condition_latch_dtor_delete)
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x2C, condition_latch_load)
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x30, condition_latch_save)
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x10, condition_latch_step)
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x88, condition_latch_test_on)
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x8C, condition_latch_test_off)
// The slot firing it inherits from the event slots.
GUEST_IMAGE_SLOT(condition_latch_vtable, 0x94, saved_slots_fire)

// a0 object, a1 object id: not latched, self-evaluating, no bound object, an empty holder.
// (region_base_ctor)
GUEST_FUNCTION(condition_latch_ctor, 0x0889404C) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::condition_latch_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | latch::TYPE_ID);
    const u32 h = gcall<entry::cxx_operator_new>(ctx, rd_holder::size);
    gcall<entry::renderdata_holder_ctor>(ctx, h);
    set(obj, latch::shapes, h);
    set(obj, latch::bound_id, OBJECT_ID_NONE);
    set(obj, latch::flags, latch::DEFAULT_FLAGS);
    ctx.v0() = obj;
}

// a0 object: the holder goes with its shapes, then the event slots' part. (region_base_dtor)
GUEST_FUNCTION(condition_latch_dtor, 0x088940B4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object; v0 1 when it latches on now: not latched yet, and the condition differs from the
// inverted bit (the condition is not asked while latched).
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_test_on) {
    const u32 obj = ctx.a0();
    if ((get(obj, latch::flags) & latch::LATCHED) != 0) return void(ctx.v0() = 0);
    // The condition is asked before the inverted bit is read.
    const u32 holds = condition(ctx, obj);
    if (holds == inverted(obj)) return void(ctx.v0() = 0);
    flags_put(obj, latch::LATCHED, true);
    ctx.v0() = 1;
}

// a0 object; v0 1 when it latches off now: latched, and the condition equals the inverted bit.
// (region_base_settle)
GUEST_FUNCTION(condition_latch_test_off, 0x0889424C) {
    const u32 obj = ctx.a0();
    if ((get(obj, latch::flags) & latch::LATCHED) == 0) return void(ctx.v0() = 0);
    const u32 holds = condition(ctx, obj);
    if (holds != inverted(obj)) return void(ctx.v0() = 0);
    flags_put(obj, latch::LATCHED, false);
    ctx.v0() = 1;
}

// a0 object; v0 0: the test that never holds.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_test_none) { ctx.v0() = 0; }

// a0 object: the slot-4 moment, followed by the enable hook when the flags ask for it.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_moment4) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, latch::MOMENT_SLOT);
    if ((get(obj, latch::flags) & latch::ENABLE_AFTER_MOMENT) != 0) gcall_virtual(ctx, obj, VT_ON_ENABLE);
}

// a0 object: a networked latch announces the start (or stop) first, then the event slots' own.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_start) {
    const u32 obj = ctx.a0();
    notice(ctx, obj, latch::MSG_START);
    gcall<entry::saved_slots_enable_fire>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_stop) {
    const u32 obj = ctx.a0();
    notice(ctx, obj, latch::MSG_STOP);
    gcall<entry::saved_slots_disable_fire>(ctx, obj);
}

// a0 object: the event slots' evaluation, unless the latch follows the network.
// (region_base_update)
GUEST_FUNCTION(condition_latch_step, 0x08894404) {
    if ((get(ctx.a0(), latch::flags) & latch::NETWORKED) != 0) return;
    gcall<entry::saved_slots_update>(ctx, ctx.a0());
}

// a0 object; v0 1 while the latch is stopped (its running bit clear), 0 while it runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_stopped) {
    ctx.v0() = (get(ctx.a0(), saved::flags) & saved::ENABLED) == 0 ? 1u : 0u;
}

// a0 object, a1 point (three floats); v0 1 when one of the shapes holds it.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_latch_contains) {
    ctx.v0() = gcall<entry::renderdata_holder_contains_point>(ctx, get(ctx.a0(), latch::shapes), ctx.a1());
}

// a0 object, a1 stream: version 0 ahead of the event slots' record, then the flags, the bound id,
// the running bit as one byte and the holder's shapes. (region_base_save)
GUEST_FUNCTION(condition_latch_save, 0x08894384) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, latch::VERSION);
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, latch::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, latch::bound_id));
    gcall<entry::stream_write_u8>(ctx, s, (get(obj, saved::flags) & saved::ENABLED) != 0 ? 1u : 0u);
    gcall<entry::renderdata_holder_write>(ctx, get(obj, latch::shapes), s);
}

// a0 object, a1 stream: the same read back. The version word and the byte are read past: the
// running bit comes from the event slots' record. (region_base_load)
GUEST_FUNCTION(condition_latch_load, 0x08894304) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::saved_slots_load>(ctx, obj, s);
    gcall<entry::stream_read_u32>(ctx, s, latch::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, latch::bound_id.at(obj));
    stream_byte(ctx, s);  // a byte passed over
    gcall<entry::renderdata_holder_load>(ctx, get(obj, latch::shapes), s);
}
