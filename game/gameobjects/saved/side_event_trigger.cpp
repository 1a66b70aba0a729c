// The side event trigger (type 0x802B). The loader makes it from level data or a saved game and
// loads its four words; firing announces the pair of words that belongs to the side in play, and
// only where this machine decides for the game. A pair of two zero words means the side has no
// event. Its remaining operations are the saved object's.
//
// Outside input: the word count of a stored record comes from level data or a save. At most the
// four words the object has are stored; the rest are passed over, never more than the stream
// still holds.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/events/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/side_event_trigger.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace st = side_trigger;

u32 word_at(u32 o, u32 i) { return o + st::words + 4 * i; }

void ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::saved_object_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::side_event_trigger_vtable});
    set(o, oroot::type_id, st::TYPE_ID);
    for (u32 i = 0; i < st::WORD_COUNT; ++i) wr32(word_at(o, i), 0);
}
void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::side_event_trigger_vtable});
    gcall<entry::saved_object_dtor>(ctx, o);
}

// A signed word of the stream; 0 where the stream has nothing left.
i32 read_i32(CpuContext& ctx, u32 s) { return static_cast<i32>(stream_word(ctx, s)); }

void load(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_object_load>(ctx, o, s);
    const i32 version = read_i32(ctx, s);
    if (version < 0) return;  // an empty record: the words stay as they are
    const i32 count = read_i32(ctx, s);
    if (count > 0) {
        const u32 stored = std::min((u32)count, st::WORD_COUNT);
        for (u32 i = 0; i < stored; ++i) gcall<entry::stream_read_u32>(ctx, s, word_at(o, i));
        const u32 surplus = (u32)count - stored;
        if (surplus != 0) {
            const u32 bytes = std::min(surplus, stream_bytes_left(s) / 4) * 4;
            if (bytes != 0) gcall_virtual(ctx, s, stream_slot::skip, bytes);
        }
    }
    // The identity part is the object's presence record: a flag word and, when it is 0, the mask.
    if (version == st::IDENTITY_VERSION) gcall<entry::presence_read>(ctx, o + GAME_OBJECT_GATE_AT, s);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_object_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, st::SAVE_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, st::WORD_COUNT);
    for (u32 i = 0; i < st::WORD_COUNT; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(word_at(o, i)));
}

void fire(CpuContext& ctx, u32 o) {
    if (gcall<entry::has_local_authority>(ctx, (u32)entry::session_game_type.get()) == 0) return;
    const i32 side = entry::global_mode_word.get();
    if (side != 0 && side != 1) return;
    const u32 first = rd32(word_at(o, 2 * (u32)side)), second = rd32(word_at(o, 2 * (u32)side + 1));
    if (first == 0 && second == 0) return;
    gcall<entry::net_msg_8d_send>(ctx, first, second, get(o, oroot::id), st::ANNOUNCE_FILTER, st::ANNOUNCE_FLAG);
}
}  // namespace

// a0 object id (999 for a new one): v0 the new trigger.
GUEST_ENTRY_RULE(side_event_trigger_create, handed type_id_register3 a1 0x802B a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_create) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, st::size);
    gcall<entry::side_event_trigger_ctor>(ctx, o, id);
    ctx.v0() = o;
}
// a0 object, a1 object id: no event for either side.
GUEST_ENTRY_RULE(side_event_trigger_ctor, call side_event_trigger_create 2, call side_event_trigger_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_ctor) {
    ctor(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = ctx.a0();
}
GUEST_ENTRY_RULE(side_event_trigger_dtor, table side_event_trigger_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_dtor) {
    destroy(ctx, ctx.a0());
    ctx.v0() = ctx.a0();
}
GUEST_ENTRY_RULE(side_event_trigger_delete, table side_event_trigger_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_delete) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
    ctx.v0() = o;
}
// a0 object, a1 stream: the saved object's part, version 2, a count of 4 and the four words.
GUEST_ENTRY_RULE(side_event_trigger_save, table side_event_trigger_image_table 0x30)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_save) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 stream: v0 1 whatever the record holds. A negative version ends the record after
// the saved object's part; version 1 carries the network identity after the words.
GUEST_ENTRY_RULE(side_event_trigger_load, table side_event_trigger_image_table 0x2C)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_load) {
    load(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}
// a0 object: the announcement of the pair of the side in play.
GUEST_ENTRY_RULE(side_event_trigger_fire, calls has_local_authority net_msg_8d_send)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_event_trigger_fire) { fire(ctx, ctx.a0()); }

// The class's table: its own destructors, load and save, and the saved object's handler and raw
// forms at the places the saved object's interface gives them. Which of the remaining slots the
// firing takes, and what the rest hold, no description says: each is the word the class's own
// table in the image holds there. The table reaches past the saved object's hooks (+0x74 to
// +0x84), which its message handler calls.
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x00, side_event_trigger_dtor)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x04, side_event_trigger_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x08, side_event_trigger_image_table)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x0C, saved_object_handle_message)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x10, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x14, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x18, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x1C, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x20, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x24, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x28, side_event_trigger_image_table)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x2C, side_event_trigger_load)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x30, side_event_trigger_save)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x34, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x38, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x3C, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x40, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x44, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x48, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x4C, side_event_trigger_image_table)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x50, saved_object_saved_size)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x54, saved_object_write_raw)
GUEST_TABLE_SLOT(side_event_trigger_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x5C, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x60, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x64, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x68, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x6C, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x70, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x74, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x78, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x7C, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x80, side_event_trigger_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(side_event_trigger_vtable, 0x84, side_event_trigger_image_table)

// At start the class's record goes into type registry A under 0x802B, with the creation routine
// and no handler for the network layer. Nothing is torn down.
GUEST_STATIC_INIT(side_event_trigger_register) {
    if (!construct) return;
    gcall<entry::type_id_register3>(ctx, u32{entry::side_event_trigger_type_record}, u32{side_trigger::TYPE_ID},
                                    u32{entry::side_event_trigger_descriptor},
                                    guest_entry_address(entry::side_event_trigger_create), 0u);
}
