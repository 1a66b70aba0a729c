// The id-link base (type 0x802C): a word and an object id that the relay and curve classes carry
// in front of their logic link record. Its construction and destruction steps, its short save
// block, its type test and the entries its virtual base's table reaches it through.
#include "game/engine/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"

namespace {
// A block whose leading tag is not 0 holds nothing more.
constexpr u32 TAG_FIELDS = 0;

void destroy(CpuContext& ctx, u32 o) {
    set(o, idlink::vtable, u32{entry::id_link_base_vtable});
    wr32(o + idlink::size, entry::id_link_base_tag_vtable);
    gcall<entry::logic_link_record_dtor>(ctx, o + idlink::size);
}
}  // namespace

void id_link_base_construct(u32 o, u32 ctable) {
    const u32 own = rd32(ctable + idlink::CTABLE_OWN);
    set(o, idlink::vtable, own);
    wr32(id_link_tag_of(o), rd32(ctable + idlink::CTABLE_BASE));
    set(o, idlink::object_id, OBJECT_ID_NONE);
    set(o, idlink::word, idlink::WORD_START);
}

void id_link_base_restore(u32 o, u32 ctable) {
    set(o, idlink::vtable, rd32(ctable + idlink::CTABLE_OWN));
    wr32(id_link_tag_of(o), rd32(ctable + idlink::CTABLE_BASE));
}

bool id_link_base_type_is(CpuContext& ctx, u32 o, u32 type) {
    if ((type & 0xFFFFu) == idlink::TYPE_ID) return true;
    return gcall<entry::logic_link_record_is_kind>(ctx, id_link_tag_of(o), type) != 0;
}

// a0 object, a1 construction table (own table, virtual base's table).
GUEST_FUNCTION(id_link_base_ctor, 0x08AD4594) { id_link_base_construct(ctx.a0(), ctx.a1()); }
// a0 object, a1 construction table: only the two table words go back.
GUEST_FUNCTION(id_link_base_dtor_vtt, 0x08AD45C0) { id_link_base_restore(ctx.a0(), ctx.a1()); }
// a0 object standing alone, its virtual base right behind it.
GUEST_FUNCTION(id_link_base_dtor, 0x08AD45DC) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(id_link_base_delete, 0x08AD4610) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 object, a1 stream: the tag, then the two fields only after a tag of 0.
GUEST_REGION(id_link_base_load, 0x08AD4654, 0x08AD4694) {
    using L = id_link_base_load_label;
    switch (GUEST_LABEL(id_link_base_load)) {
    case L::at_08AD4654: {
        const u32 o = ctx.a0(), s = ctx.a1();
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0xFFFFFFFFu);  // a stream with nothing left reads as a tag without fields
        gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
        if (rd32(frame.at(0)) != TAG_FIELDS) break;
        gcall<entry::stream_read_u32>(ctx, s, idlink::word.at(o));
        gcall<entry::stream_read_u32>(ctx, s, idlink::object_id.at(o));
        break;
    }
    case L::at_08AD4694:  // the exit: the block is read and nothing is returned
        break;
    }
}

// a0 object, a1 stream.
GUEST_FUNCTION(id_link_base_save, 0x08AD46C0) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, TAG_FIELDS);
    gcall<entry::stream_write_u32>(ctx, s, get(o, idlink::word));
    gcall<entry::stream_write_u32>(ctx, s, get(o, idlink::object_id));
}

// a0 object, a1 type (its low 16 bits); v0 1 for 0x802C or a kind its virtual base takes.
GUEST_FUNCTION(id_link_base_is_type, 0x08AD4710) { ctx.v0() = id_link_base_type_is(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// Reached through the virtual base's table: each moves a0 by the word the given distance before
// that table's address point and runs the operation.
GUEST_FUNCTION(id_link_base_dtor_entry, 0x08BF0F50) { vbase_forward<entry::id_link_base_dtor>(ctx, 12); }
GUEST_FUNCTION(id_link_base_delete_entry, 0x08BF0F74) { vbase_forward<entry::id_link_base_delete>(ctx, 12); }
GUEST_FUNCTION(id_link_base_load_entry, 0x08BF0F98) { vbase_forward<entry::id_link_base_load>(ctx, 20); }
GUEST_FUNCTION(id_link_base_save_entry, 0x08BF0FBC) { vbase_forward<entry::id_link_base_save>(ctx, 24); }
GUEST_FUNCTION(id_link_base_is_type_entry, 0x08BF0FE0) { vbase_forward<entry::id_link_base_is_type>(ctx, 16); }
