// The registry-entry proxy (type 0x0e): a saved object that stands for one entry of the sound
// system's emitter set by its key. Its save carries the entry's position of the moment (never
// read back); it posts its three plain notices to route 2 and answers kind 5 by switching itself
// on and running its first outcome. Every live proxy is in the file's id table.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace kproxy {
constexpr Field<u32, 60> entry_id;
constexpr u32 size = 64;
static_assert(fields_fit(size, entry_id));
constexpr u16 TYPE_ID = 0x0e;
constexpr u32 VERSION = 1;
constexpr u32 NO_ENTRY = 999;
constexpr u32 POSITION_AT = semitter::position;  // the emitter's place in the entry's value
constexpr u32 POSITION_BYTES = 12;
constexpr u32 RECEIVER = 2;
constexpr u16 KIND_SWITCH_ON = 5;
constexpr u32 INSTANCE_EXPONENT = 2;  // 4 buckets
}  // namespace kproxy
constexpr VOff VT_ON_CHECK_A = 0x7C_vb;

void post(CpuContext& ctx, u32 obj, u32 kind) {
    object_message_send(ctx, kind, 0u, 0u, obj, kproxy::RECEIVER, [](u32, u32) {});
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::keyed_entry_proxy_vtable);
    id_table_remove(ctx, entry::keyed_entry_proxy_instances, obj, Flavour::game);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// The class's table. Where its own operations sit is ours to choose, as long as the saved
// object's callers find them: the destructors, handler, load and save where the saved object keeps
// its own; the three notices on the three hooks a message can run, so the proxy passes each on
// to route 2 (3 before it is switched on, 4 before it is switched off, 5 on its first outcome,
// which kind 5 runs). It has no raw form of its own, and every other slot is the saved object's,
// taken from that class's table in the image where we name no routine.
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x00, keyed_entry_proxy_dtor)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x04, keyed_entry_proxy_dtor_delete)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x08, saved_object_vtable)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x0C, keyed_entry_proxy_handle_message)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x10, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x14, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x18, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x1C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x20, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x24, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x28, saved_object_vtable)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x2C, keyed_entry_proxy_load)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x30, keyed_entry_proxy_save)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x34, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x38, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x3C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x40, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x44, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x48, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x4C, saved_object_vtable)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x50, saved_object_saved_size)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x54, saved_object_write_raw)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x5C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x60, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x64, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x68, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x6C, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x70, saved_object_vtable)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x74, keyed_entry_proxy_post3)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x78, keyed_entry_proxy_post4)
GUEST_TABLE_SLOT(keyed_entry_proxy_vtable, 0x7C, keyed_entry_proxy_post5)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x80, saved_object_vtable)
GUEST_TABLE_SLOT_FROM_BASE(keyed_entry_proxy_vtable, 0x84, saved_object_vtable)

// At start the empty table of live proxies; at exit its nodes and buckets go.
GUEST_STATIC_INIT(keyed_entry_proxy_statics) {
    if (construct) {
        id_table_init(ctx, entry::keyed_entry_proxy_instances, kproxy::INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::keyed_entry_proxy_instances);
    }
}

// a0 object, a1 object id: no entry named yet.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::keyed_entry_proxy_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | kproxy::TYPE_ID);
    set(obj, kproxy::entry_id, kproxy::NO_ENTRY);
    id_table_insert(ctx, entry::keyed_entry_proxy_instances, obj, Flavour::game);
    ctx.v0() = obj;
}

// a0 object id, a1 the loader's stream: a new proxy read from its record.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_create) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, kproxy::size);
    gcall<entry::keyed_entry_proxy_ctor>(ctx, obj, id);
    gcall<entry::keyed_entry_proxy_load>(ctx, obj, s);
    ctx.v0() = obj;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: the saved object, version 1, the entry's key and where the entry is now
// (looked for in the current set, then the sets behind it; zeros when it is in none).
GUEST_ENTRY_RULE(keyed_entry_proxy_save, calls * stream_write_u32 stream_write_u32 * stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, kproxy::VERSION);
    const u32 key = get(obj, kproxy::entry_id);
    gcall<entry::stream_write_u32>(ctx, s, key);
    const u32 value = gcall<entry::keyed_tree_find_v120>(ctx, entry::sound_emitter_set_current.get(), key, 1u);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_u32>(ctx, s, value != 0 ? rd32(value + kproxy::POSITION_AT + 4 * i) : 0u);
}

// a0 object, a1 stream: the saved object, a version, the key; a saved position is passed over.
GUEST_ENTRY_RULE(keyed_entry_proxy_load, calls saved_object_load stream_read_u32 stream_read_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | kproxy::TYPE_ID);
    gcall<entry::saved_object_load>(ctx, obj, s);
    const i32 v = (i32)stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, kproxy::entry_id.at(obj));
    if (v > 0) gcall_virtual(ctx, s, stream_slot::skip, kproxy::POSITION_BYTES);
}

// a0 object, a1 message: kind 5 switches the proxy on (once) and runs its first outcome (the
// notice 5); other kinds go to the saved object's handler.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) {
        ctx.v0() = 1;
        return;
    }
    if (m == 0) {
        ctx.v0() = 0;
        return;
    }
    if (get(m, netmsg::kind) != kproxy::KIND_SWITCH_ON) {
        ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
        return;
    }
    if ((get(obj, saved::flags) & saved::ENABLED) == 0) gcall<entry::saved_object_set_bit3>(ctx, obj);
    gcall_virtual(ctx, obj, VT_ON_CHECK_A);
    ctx.v0() = 1;
}

// a0 object: one notice without payload to route 2, the proxy as its sender.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_post3) { post(ctx, ctx.a0(), 3u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_post4) { post(ctx, ctx.a0(), 4u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_entry_proxy_post5) { post(ctx, ctx.a0(), 5u); }
