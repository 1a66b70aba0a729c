// The sound emitter switch (type 14): a level object that names one emitter of the sound system's
// current emitter set by its key, places it where the level record says and switches it on, off
// or into a retrigger as it is enabled, disabled or poked by a message. It plays nothing itself.
// Live switches are filed in their class's id table by object id.
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"

namespace {
namespace sesw {
constexpr Field<u32, 8> key;
constexpr u32 ROOT_AT = 12;
[[maybe_unused]] constexpr u32 size = 48;
constexpr u16 TYPE_ID = 14;
constexpr u32 REPLICATED_SUB_AT = 20;
constexpr u16 KIND_ON = 3, KIND_OFF = 4, KIND_RETRIGGER = 5;
constexpr u32 EMITTER_NODE_LINKS = 124;  // a node: key, the 120-byte emitter, left, right
constexpr u32 NODE_VALUE = 4;
}  // namespace sesw

// The switch's emitter in the current set (and the sets behind it), or 0.
u32 emitter_of(u32 obj) {
    const u32 node = tree_find(entry::sound_emitter_set_current.get(), get(obj, sesw::key), sesw::EMITTER_NODE_LINKS, true);
    return node == 0 ? 0u : node + sesw::NODE_VALUE;
}
template <const GuestEntry& Request>
void request(CpuContext& ctx, u32 obj) {
    if (const u32 e = emitter_of(obj)) gcall<Request>(ctx, e);
}
void set_position(CpuContext& ctx, u32 obj, u32 position) {
    if (const u32 e = emitter_of(obj)) gcall<entry::sound_emitter_set_position>(ctx, e, position);
}

void tables_put(u32 obj) {
    set(obj, oroot::vtable, u32{entry::sound_emitter_switch_vtable});
    set(obj + sesw::ROOT_AT, oroot::vtable, u32{entry::sound_emitter_switch_vbase_vtable});
}

void construct(CpuContext& ctx, u32 obj, u32 s, u32 id) {
    const u32 root = obj + sesw::ROOT_AT;
    gcall<entry::replicated_base_ctor>(ctx, root, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, obj, entry::sound_emitter_switch_vtt, id);
    tables_put(obj);
    GuestFrame frame(ctx, 16);
    // A version-1 record carries no flag: such a switch starts on, as an enabled saved object does.
    wr8(frame.at(0), 1);
    gcall<entry::saved_object_read_fields>(ctx, s, frame.at(0), 0u);
    set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | sesw::TYPE_ID);
    const i32 version = static_cast<i32>(stream_word(ctx, s));
    gcall<entry::stream_read_u32>(ctx, s, sesw::key.at(obj));
    if (version > 0) {
        GuestFrame position(ctx, 12);
        gcall<entry::stream_read_vec3>(ctx, s, position.base());
        set_position(ctx, obj, position.base());
    }
    if (rd8(frame.at(0)) != 0) request<entry::sound_emitter_enable>(ctx, obj);
    else request<entry::sound_emitter_disable>(ctx, obj);
    gcall<entry::sound_emitter_switch_table_insert>(ctx, entry::sound_emitter_switch_table, obj);
}

void destroy(CpuContext& ctx, u32 obj) {
    tables_put(obj);
    gcall<entry::sound_emitter_switch_table_remove>(ctx, entry::sound_emitter_switch_table, obj);
    gcall<entry::object_virtual_dtor>(ctx, obj, entry::sound_emitter_switch_vtt);
    const u32 root = obj + sesw::ROOT_AT;
    set(root, oroot::vtable, entry::replicated_object_vtable);
    wr32(root + sesw::REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}
}  // namespace

// The loader's routine: a0 new object of 48 bytes, a1 stream over its record, a2 object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_39) { construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object, a1 message; v0 1 for kinds 3, 4 and 5 (on, off, retrigger, even without an
// emitter), else the replicated base's answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_handle_message) {
    const u32 obj = ctx.a0(), msg = ctx.a1();
    switch (get(msg, netmsg::kind)) {
    case sesw::KIND_ON: request<entry::sound_emitter_enable>(ctx, obj); break;
    case sesw::KIND_OFF: request<entry::sound_emitter_disable>(ctx, obj); break;
    case sesw::KIND_RETRIGGER: request<entry::sound_emitter_trigger>(ctx, obj); break;
    default: ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, obj + sesw::ROOT_AT, msg); return;
    }
    ctx.v0() = 1;
}
// a0 object, a1 three floats.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_set_position) { set_position(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 byte: on when set, else off.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_set) {
    if ((ctx.a1() & 0xFFu) != 0) request<entry::sound_emitter_enable>(ctx, ctx.a0());
    else request<entry::sound_emitter_disable>(ctx, ctx.a0());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_on) { request<entry::sound_emitter_enable>(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_off) { request<entry::sound_emitter_disable>(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_retrigger) { request<entry::sound_emitter_trigger>(ctx, ctx.a0()); }

// a0 tree, a1 key, a2 byte: the 120-byte value under the key, or 0; with the byte set a miss goes
// on through the parent trees.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_find_v120) {
    const u32 node = tree_find(ctx.a0(), ctx.a1(), sesw::EMITTER_NODE_LINKS, (ctx.a2() & 0xFFu) != 0);
    ctx.v0() = node == 0 ? 0u : node + sesw::NODE_VALUE;
}

// The entries the virtual base's table reaches the destructors (slots +0/+4, word 12) and the
// handler (slot +12, word 20) through.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_dtor_complete_vbase) { vbase_forward<entry::sound_emitter_switch_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_dtor_delete_vbase) { vbase_forward<entry::sound_emitter_switch_dtor_delete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_handle_message_vbase) { vbase_forward<entry::sound_emitter_switch_handle_message>(ctx, 20); }

GUEST_IMAGE_SLOT(sound_emitter_switch_vbase_vtable, 0x00, sound_emitter_switch_dtor_complete_vbase)
GUEST_IMAGE_SLOT(sound_emitter_switch_vbase_vtable, 0x04, sound_emitter_switch_dtor_delete_vbase)
GUEST_IMAGE_SLOT(sound_emitter_switch_vbase_vtable, 0x0C, sound_emitter_switch_handle_message_vbase)
