// The network signal (type 31): a saved object holding one value and a flag word. Posting it
// sends up to two small messages to everyone (route 8), chosen by the flags; each carries the
// flags' bit 0.
#include "game/engine/engine.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace nsig {
constexpr Field<u32, 60> value;
constexpr Field<u32, 64> flags;
constexpr u32 size = 68;
static_assert(fields_fit(size, value, flags));
constexpr u16 TYPE_ID = 31;
constexpr u32 OWN_BYTES = 12;  // version, value, flags
constexpr u32 CARRIED = 1u << 0, SEND_VALUE = 1u << 4, SEND_PLAIN = 1u << 5;
constexpr u32 CODE_A = 1u << 1, CODE_B = 1u << 2, CODE_C = 1u << 3;
}  // namespace nsig
constexpr u32 KIND_VALUE = 129, KIND_CODE = 130, KIND_PLAIN = 131;

// One message of `kind` with `bytes` of payload, filled by `fill`; none when the pool is empty.
template <typename Fill>
void send(CpuContext& ctx, u32 obj, u32 kind, u32 bytes, Fill fill) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, bytes, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) fill(p);
    set(m, netmsg::route, netmsg::ROUTE_ALL);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::net_signal_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// The class's table. Its record is read only by its constructor: the raw reader is the saved
// object's, which takes the saved object's part back and not the fields the raw writer adds.
GUEST_TABLE_SLOT(net_signal_vtable, 0x00, net_signal_dtor)
GUEST_TABLE_SLOT(net_signal_vtable, 0x04, net_signal_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x08)
GUEST_TABLE_SLOT(net_signal_vtable, 0x0C, saved_object_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x28)
GUEST_TABLE_SLOT(net_signal_vtable, 0x2C, saved_object_load)
GUEST_TABLE_SLOT(net_signal_vtable, 0x30, saved_object_save)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(net_signal_vtable, 0x4C)
GUEST_TABLE_SLOT(net_signal_vtable, 0x50, net_signal_saved_size)
GUEST_TABLE_SLOT(net_signal_vtable, 0x54, net_signal_serialise)
GUEST_TABLE_SLOT(net_signal_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOTS_UNKNOWN(net_signal_vtable, 0x5C, 0x88)  // on to the saved object's hooks, +0x74 to +0x84

// a0 object, a1 object id, a2 cursor address: the saved object's record, then a version word
// that is not looked at, the value and the flags.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_signal_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_object_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::net_signal_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | nsig::TYPE_ID);
    cursor_skip(cursor, 4);
    set(obj, nsig::value, cursor_take32(cursor));
    set(obj, nsig::flags, cursor_take32(cursor));
    ctx.v0() = obj;
}

// a0 object: kind 129 with the value when asked for (a value of 0 ends the post there), else
// kind 131 when asked for; then kind 130 with a code when any of the code bits is set.
GUEST_ENTRY_RULE(net_signal_post, passes netmsg_acquire a0 129, calls netmsg_acquire netmsg_dispatch netmsg_acquire netmsg_dispatch netmsg_acquire netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_signal_post) {
    const u32 obj = ctx.a0();
    const u32 flags = get(obj, nsig::flags), value = get(obj, nsig::value);
    const u8 carried = (u8)(flags & nsig::CARRIED);
    if ((flags & nsig::SEND_VALUE) != 0) {
        send(ctx, obj, KIND_VALUE, 8, [&](u32 p) {
            wr32(p, value);
            wr8(p + 4, carried);
        });
        if (value == 0) return;
    } else if ((flags & nsig::SEND_PLAIN) != 0) {
        send(ctx, obj, KIND_PLAIN, 1, [&](u32 p) { wr8(p, carried); });
    }
    if ((flags & (nsig::CODE_A | nsig::CODE_B | nsig::CODE_C)) == 0) return;
    const u8 code = (flags & nsig::CODE_A) != 0 ? 4 : (flags & nsig::CODE_B) != 0 ? 7 : 10;
    send(ctx, obj, KIND_CODE, 2, [&](u32 p) {
        wr8(p, code);
        wr8(p + 1, carried);
    });
}

GUEST_FUNCTION_ENTRY_UNKNOWN(net_signal_saved_size) {
    ctx.v0() = gcall<entry::saved_object_saved_size>(ctx, ctx.a0()) + nsig::OWN_BYTES;
}
// a0 object, a1 cursor address: the saved object's record, version 0, the value, the flags.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_signal_serialise) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_object_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, 0u);
    cursor_put32(cursor, get(obj, nsig::value));
    cursor_put32(cursor, get(obj, nsig::flags));
}

GUEST_FUNCTION_ENTRY_UNKNOWN(net_signal_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(net_signal_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The file's colour constants, scaled by the image's factor.
GUEST_STATIC_INIT(net_signal_statics) {
    if (construct) store_scaled_colours(entry::net_signal_colours, entry::net_signal_colour_scale);
}
