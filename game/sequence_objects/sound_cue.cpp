// The sound cue (type 62): a saved object naming a sound by id; it keeps the definition found
// for that id, some pairs of words and a halfword. Posting it hands all of these to everyone (route 8)
// as one message; message 138 fires its links of key 12.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/cues/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace scue {
constexpr Field<u32, 60> sound_id;
constexpr Field<u32, 64> definition;  // not saved
constexpr Field<u32, 68> pairs;       // a pair list, owned
constexpr Field<u16, 72> value;
constexpr u32 size = 76;
static_assert(fields_fit(size, sound_id, definition, pairs, value));
constexpr u16 TYPE_ID = 62;
constexpr u32 VERSION = 1;
constexpr u16 NO_VALUE = 0xFFFF;
// The most pairs one cue takes from a record; its message grows by 8 bytes a pair.
constexpr u32 PAIRS_MAX = 4096;
}  // namespace scue
namespace plist {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> items;  // operator new[], 8 bytes a pair; 0 without pairs
constexpr u32 size = 8;
constexpr u32 PAIR = 8;
}  // namespace plist
constexpr u32 KIND_POST = 141, KIND_FIRE = 138;
constexpr u32 FIRE_KEY = 12;
constexpr u32 PAYLOAD_HEAD = 12;

u32 pair_count(u32 obj) {
    const u32 l = get(obj, scue::pairs);
    return l != 0 ? get(l, plist::count) : 0u;
}
// A pair count from a record: at most the limit and what the record after the cursor holds.
bool pair_count_fits(u32 cursor, u32 n) {
    return n <= scue::PAIRS_MAX && (u64)n * plist::PAIR <= cursor_bytes_left(cursor);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::sound_cue_vtable);
    if (const u32 l = get(obj, scue::pairs)) {
        if (const u32 a = get(l, plist::items)) gcall<entry::cxx_operator_delete_array>(ctx, a);
        gcall<entry::cxx_operator_delete>(ctx, l);
        set(obj, scue::pairs, 0u);
    }
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// The class's table: its destructors, message handler, stream record and raw forms; every other
// slot, on to the saved object's hooks (+0x74 to +0x84), is the word the class's own table in the
// image holds there.
GUEST_TABLE_SLOT(sound_cue_vtable, 0x00, sound_cue_dtor)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x04, sound_cue_dtor_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x08, sound_cue_image_table)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x0C, sound_cue_handle_message)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x10, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x14, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x18, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x1C, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x20, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x24, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x28, sound_cue_image_table)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x2C, saved_object_load)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x30, sound_cue_save)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x34, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x38, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x3C, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x40, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x44, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x48, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x4C, sound_cue_image_table)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x50, saved_object_saved_size)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x54, saved_object_write_raw)
GUEST_TABLE_SLOT(sound_cue_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x5C, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x60, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x64, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x68, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x6C, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x70, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x74, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x78, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x7C, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x80, sound_cue_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(sound_cue_vtable, 0x84, sound_cue_image_table)

// a0 object, a1 object id, a2 cursor address: the saved object's record, then version, sound id,
// pair count and pairs, and from version 1 on the value and two bytes not used. A pair count
// past the limit or past the end of guest memory gives a cue without pairs.
GUEST_ENTRY_RULE(sound_cue_ctor_record, calls saved_object_ctor_record sound_def_find_global * *)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_object_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::sound_cue_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | scue::TYPE_ID);
    const i32 version = (i32)cursor_take32(cursor);
    const u32 sound = cursor_take32(cursor);
    set(obj, scue::sound_id, sound);
    set(obj, scue::definition, gcall<entry::sound_def_find_global>(ctx, sound));
    const u32 n = cursor_take32(cursor);
    const u32 l = gcall<entry::cxx_operator_new>(ctx, plist::size);
    set(l, plist::count, 0u);
    set(l, plist::items, 0u);
    set(obj, scue::pairs, l);
    if (n != 0 && pair_count_fits(cursor, n)) {
        const u32 a = gcall<entry::cxx_operator_new_array>(ctx, n * plist::PAIR);
        set(l, plist::count, n);
        set(l, plist::items, a);
        cursor_copy_out(cursor, a, n * plist::PAIR);
    } else if (n != 0) {
        log_printf("sound cue: %u pairs do not fit the record; none read", n);
    }
    if (version > 0) {
        set(obj, scue::value, cursor_take16(cursor));
        cursor_skip(cursor, 2);
    } else {
        set(obj, scue::value, scue::NO_VALUE);
    }
    ctx.v0() = obj;
}

// a0 object id, a1 cursor address: a new cue read from the record.
GUEST_ENTRY_RULE(sound_cue_create, calls cxx_operator_new sound_cue_ctor_record)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_create) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, scue::size);
    ctx.v0() = gcall<entry::sound_cue_ctor_record>(ctx, obj, id, cursor);
}

// a0 object, a1 stream: the saved object, version 1, sound id, pair count, pairs, the value,
// then padding so the stream ends word-aligned.
GUEST_ENTRY_RULE(sound_cue_save, calls * stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u16 stream_write_bytes)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, scue::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, scue::sound_id));
    const u32 n = pair_count(obj);
    gcall<entry::stream_write_u32>(ctx, s, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 pair = get(get(obj, scue::pairs), plist::items) + plist::PAIR * i;
        gcall<entry::stream_write_u32>(ctx, s, rd32(pair));
        gcall<entry::stream_write_u32>(ctx, s, rd32(pair + 4));
    }
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(obj, scue::value));
    const u32 pad = (0u - get(s, stream_base::transferred)) & 3u;
    gcall<entry::stream_write_bytes>(ctx, s, pad, (u32)entry::stream_pad_byte.get());
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_sound_id) { ctx.v0() = get(ctx.a0(), scue::sound_id); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_pair_count) { ctx.v0() = pair_count(ctx.a0()); }

// a0 object: one message with the sound id, the pair count, the value and the pairs; nothing
// when the pool has no message free.
GUEST_ENTRY_RULE(sound_cue_post, calls netmsg_acquire netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_post) {
    const u32 obj = ctx.a0();
    const u32 n = pair_count(obj);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_POST, PAYLOAD_HEAD + plist::PAIR * n, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) {
        wr32(p, get(obj, scue::sound_id));
        wr32(p + 4, n);
        wr16(p + 8, get(obj, scue::value));
        for (u32 i = 0, a = get(get(obj, scue::pairs), plist::items); i < 2 * n; ++i) wr32(p + PAYLOAD_HEAD + 4 * i, rd32(a + 4 * i));
    }
    set(m, netmsg::route, netmsg::ROUTE_ALL);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 object, a1 message; v0 1 when taken. An object on its way out takes everything.
GUEST_ENTRY_RULE(sound_cue_handle_message, calls object_fire_links saved_object_handle_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return void(ctx.v0() = 1);
    if (m != 0 && get(m, netmsg::kind) == KIND_FIRE) {
        gcall<entry::object_fire_links>(ctx, obj, FIRE_KEY);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
}

GUEST_ENTRY_RULE(sound_cue_dtor, table sound_cue_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_dtor) { destroy(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(sound_cue_dtor_delete, table sound_cue_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The file's colour constants, scaled by the image's factor.
GUEST_STATIC_INIT(sound_cue_statics) {
    if (construct) store_scaled_colours(entry::sound_cue_colours, entry::sound_cue_colour_scale);
}
