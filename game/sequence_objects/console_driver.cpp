// The console-variable driver (type 0x4a): a game object with the id of one console-variable
// binding, its partner. Every frame it samples a source object, and when the sample is not what
// the partner's variable holds it sends a set edit (kind 0x58, route 2) under its own id;
// unforced edits are held back to one per send interval on the machine that serves the session.
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/entry/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace cdrv {
constexpr Field<i32, 60> kind;
constexpr Field<u32, 64> source;
constexpr Field<u32, 68> flags;
constexpr Field<float, 72> last_send;
constexpr u32 size = 76;
static_assert(fields_fit(size, kind, source, flags, last_send));
constexpr u32 TIME_DIFFERENCE = 1u << 0;
constexpr u16 TYPE_ID = 0x4a;
constexpr u32 VERSION = 1;
}  // namespace cdrv
// The binding's name text and its hash (its field layout: console_binding.cpp).
constexpr Field<u32, 8> PARTNER_NAME;
constexpr Field<u32, 12> PARTNER_HASH;
// The longest partner name the record takes along; the binding's own reader takes any length the
// stream holds, so this only stops a walk over memory with no terminator.
constexpr u32 NAME_LIMIT = 0x10000;
// The timer's period and time left, where a source of type 1 (and 13, as an integer) keeps them.
constexpr Field<float, 68> SOURCE_PERIOD;
constexpr Field<i32, 68> SOURCE_WORD;
constexpr Field<float, 72> SOURCE_LEFT;
constexpr u32 KIND_EDIT = 0x58, EDIT_SIZE = 8, ROUTE_EDITS = 2, NO_OBJECT = 999;
constexpr u16 TYPE_TIMER = 1, TYPE_WORD = 13;
constexpr u32 INSTANCE_EXPONENT = 4;

// The bindings' table finds ids through the binding's one virtual base (console_binding.cpp).
u32 partner_of(u32 obj) { return id_table_find(entry::console_binding_instances, get(obj, oroot::id), true, Flavour::shared); }
u32 pad_to_word(u32 s) { return (0u - get(s, stream_base::transferred)) & 3u; }
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::console_driver_vtable);
    id_table_remove(ctx, entry::console_driver_instances, obj, Flavour::game);
    gcall<entry::object_dtor>(ctx, obj);
}

u32 binding_entry(CpuContext& ctx, u32 obj) {
    const u32 partner = partner_of(obj);
    return partner != 0 ? gcall<entry::console_find_hash>(ctx, get(partner, PARTNER_HASH)) : 0u;
}
i32 round_off(float x) {
    const float c = entry::console_driver_round.get();
    return f32_to_i32(x > 0.0f ? x + c : x - c);
}
}  // namespace

// The file's static objects: the table of live drivers.
GUEST_STATIC_INIT(console_driver_statics) {
    if (construct) {
        id_table_init(ctx, entry::console_driver_instances, INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::console_driver_instances);
    }
}

GUEST_TABLE_SLOT(console_driver_vtable, 0x00, console_driver_dtor)
GUEST_TABLE_SLOT(console_driver_vtable, 0x04, console_driver_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x08)
GUEST_TABLE_SLOT(console_driver_vtable, 0x0C, console_driver_handle_message)
GUEST_TABLE_SLOT(console_driver_vtable, 0x10, console_driver_step)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(console_driver_vtable, 0x28)
GUEST_TABLE_SLOT(console_driver_vtable, 0x2C, console_driver_load)
GUEST_TABLE_SLOT(console_driver_vtable, 0x30, console_driver_save)

// a0 object (allocated by the loader), a1 object id: no source, no kind, listed among the
// drivers and kept out of the manager's distribution set. The loader runs the load next.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_35) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::console_driver_vtable);
    set(obj, cdrv::kind, -1);
    set(obj, cdrv::source, NO_OBJECT);
    set(obj, cdrv::flags, 0u);
    set(obj, cdrv::last_send, 0.0f);
    set(obj, oroot::type_id, cdrv::TYPE_ID);
    id_table_insert(ctx, entry::console_driver_instances, obj, Flavour::game);
    gcall<entry::objmgr_idset_erase_in>(ctx, entry::replication_schedule, obj);
    ctx.v0() = obj;
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: a binding's record of version 1, with the partner's name (and its end
// byte) when there is one, then the source and the flags.
GUEST_ENTRY_RULE(console_driver_save, calls stream_write_u32 * stream_write_u32 stream_write_u32 stream_write_u8 stream_write_u8 stream_write_bytes stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, cdrv::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(obj, cdrv::kind));
    const u32 partner = partner_of(obj);
    const u32 name = partner != 0 ? get(partner, PARTNER_NAME) : 0u;
    u32 n = 0;
    if (name != 0) {
        while (n < NAME_LIMIT && rd8(name + n) != 0) ++n;
        n += 1;
    }
    gcall<entry::stream_write_u32>(ctx, s, n);
    if (n != 0) {
        for (u32 i = 0; i + 1 < n; ++i) gcall<entry::stream_write_u8>(ctx, s, (u32)rd8(name + i));
        gcall<entry::stream_write_u8>(ctx, s, 0u);
        gcall<entry::stream_write_bytes>(ctx, s, pad_to_word(s), (u32)entry::stream_pad_byte.get());
    }
    gcall<entry::stream_write_u32>(ctx, s, get(obj, cdrv::source));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, cdrv::flags));
}

// a0 object, a1 stream: the same read back; the name is passed over. A name length beyond what
// the stream holds ends the read there.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    const auto word = [&]() { return stream_word(ctx, s); };
    const i32 version = (i32)word();
    gcall<entry::object_base_read>(ctx, obj, s);
    if (version < 0) return;
    set(obj, cdrv::kind, (i32)word());
    const u32 n = word();
    if (n != 0) {
        if ((u64)n > stream_bytes_left(s)) return;
        gcall_virtual(ctx, s, stream_slot::skip, n);
        if (const u32 pad = pad_to_word(s)) gcall_virtual(ctx, s, stream_slot::skip, pad);
    }
    if (version > 0) {
        set(obj, cdrv::source, word());
        set(obj, cdrv::flags, word());
    }
}

// a0 object: v0 the partner's console entry, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_binding_entry) { ctx.v0() = binding_entry(ctx, ctx.a0()); }

// a0 object, f12 value, a1 forced (byte).
GUEST_ENTRY_RULE(console_driver_send_set, calls netmsg_acquire object_send_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_send_set) {
    const u32 obj = ctx.a0();
    const bool forced = (ctx.a1() & 0xFFu) != 0;
    const float x = ctx.getf(12);
    if (!forced && entry::session_server_flag.get() != 0) {
        const float dt = entry::game_time.get() - get(obj, cdrv::last_send);
        if (dt >= 0.0f && dt < entry::console_driver_send_interval.get()) return;
    }
    const bool sent = object_message_send(ctx, KIND_EDIT, EDIT_SIZE, 0u, obj, ROUTE_EDITS, [&](u32 m, u32 p) {
        wr32(p, 0u);
        wrf(p + 4, x);
        if (forced) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
    if (!sent) return;
    set(obj, cdrv::last_send, entry::game_time.get());
}

// a0 object, a1 integer: a forced edit when the variable holds another value.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_offer_int) {
    const u32 obj = ctx.a0();
    const i32 v = (i32)ctx.a1();
    const u32 e = gcall<entry::console_driver_binding_entry>(ctx, obj);
    const u32 at = e != 0 ? get(e, cvar::value) : 0u;
    if (at == 0) return;
    console::value_check(e);
    bool differs = false;
    switch (get(e, cvar::kind)) {
    case VAR_INT: differs = (i32)rd32(at) != v; break;
    case VAR_BOOL: differs = (rd8(at) != 0) != (v != 0); break;
    case VAR_FLOAT: differs = !(rdf(at) == i32_to_f32(v)); break;
    default: return;
    }
    if (differs) gcall<entry::console_driver_send_set>(ctx, obj, i32_to_f32(v), 1u);
}

// a0 object, f12 value, a1 sampled (byte): an edit, forced unless sampled, when the variable
// holds another value.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_offer_float) {
    const u32 obj = ctx.a0();
    const float x = ctx.getf(12);
    const bool sampled = (ctx.a1() & 0xFFu) != 0;
    const u32 e = gcall<entry::console_driver_binding_entry>(ctx, obj);
    const u32 at = e != 0 ? get(e, cvar::value) : 0u;
    if (at == 0) return;
    console::value_check(e);
    bool differs = false;
    switch (get(e, cvar::kind)) {
    case VAR_INT: differs = round_off(x) != (i32)rd32(at); break;
    case VAR_BOOL: differs = (x != 0.0f) != (rd8(at) != 0); break;
    case VAR_FLOAT: differs = !(rdf(at) == x); break;
    default: return;
    }
    if (differs) gcall<entry::console_driver_send_set>(ctx, obj, x, sampled ? 0u : 1u);
}

// a0 object: one reading of the source object.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_sample) {
    const u32 obj = ctx.a0();
    const u32 s = id_table_find(entry::game_objects_by_id, get(obj, cdrv::source), true, Flavour::game);
    if (s == 0) return;
    switch (get(s, oroot::type_id)) {
    case TYPE_WORD: gcall<entry::console_driver_offer_int>(ctx, obj, (u32)get(s, SOURCE_WORD)); break;
    case TYPE_TIMER: {
        const float left = get(s, SOURCE_LEFT);
        const float x = (get(obj, cdrv::flags) & cdrv::TIME_DIFFERENCE) != 0 ? get(s, SOURCE_PERIOD) - left : left;
        gcall<entry::console_driver_offer_float>(ctx, obj, x, 1u);
        break;
    }
    default: break;
    }
}

// a0 object: the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_step) {
    if (get(ctx.a0(), cdrv::source) != NO_OBJECT) gcall<entry::console_driver_sample>(ctx, ctx.a0());
}

// a0 object, a1 message: a received edit goes on to route 2 under the driver's id; other kinds to
// the game object's base handling.
GUEST_ENTRY_RULE(console_driver_handle_message, calls netmsg_clone_send object_handle_base_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_driver_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (m != 0 && get(m, netmsg::kind) == KIND_EDIT) {
        gcall<entry::netmsg_clone_send>(ctx, m, ROUTE_EDITS, get(obj, oroot::id), 1u);
        set(obj, cdrv::last_send, entry::game_time.get());
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::object_handle_base_message>(ctx, obj, m);
}
