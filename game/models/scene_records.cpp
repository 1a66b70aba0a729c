// Scene objects, their level-of-detail groups and parts: the clearing constructors, the part-kind
// set-up and the releases that free what each record owns.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// n counts 32-bit words, not bytes: 7 clears 28 bytes.
void clear_words(u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(at + 4 * i, 0);
}

// Frees the array whose first element is in the word at `word` (when set) and clears the word.
void drop_array(CpuContext& ctx, u32 word) {
    // The pointer is freed exactly as stored and no element is released first, so this suits only
    // arrays of plain data without a count word in front.
    const u32 p = rd32(word);
    if (p != 0) gcall<entry::cxx_operator_delete_array>(ctx, p);
    wr32(word, 0);
}

// The element count kept in front of an array made with a count word.
u32 count_word(u32 first) { return rd32(first - 4); }
}  // namespace

GUEST_FUNCTION(scene_object_ctor, 0x08932D88) {
    const u32 o = ctx.a0();
    set(o, sobj::vtable, entry::scene_object_vtable);
    set(o, sobj::index, sobj::NO_INDEX);
    set(o, sobj::radius, 0.0f);  // never written by the game; a node box then keeps its file size
    set(o, sobj::groups, 0u);
    set(o, sobj::file_word, 0u);
    set(o, sobj::group_count, 0u);
}

GUEST_FUNCTION(scene_group_clear, 0x08931C08) { clear_words(ctx.a0(), 4); }
GUEST_FUNCTION(scene_part_clear, 0x08931D4C) { clear_words(ctx.a0(), 7); }

GUEST_FUNCTION(part_mesh_clear, 0x089320CC) {
    const u32 m = ctx.a0();
    // Only these four words and the two pointers below are set; any other word keeps what the
    // allocation held. The pointers matter most, as part_mesh_release frees whatever is not 0.
    clear_words(m, 4);
    set(m, pmesh::vertices, 0u);
    set(m, pmesh::indices, 0u);
}
GUEST_FUNCTION(part_quads_clear, 0x08932234) { clear_words(ctx.a0(), 6); }
GUEST_FUNCTION(part_sprites_clear, 0x089326F0) { clear_words(ctx.a0(), 3); }

// a0 part, a1 kind: makes the kind's record; an unknown kind gets none.
GUEST_FUNCTION(model_part_init, 0x08932028) {
    // The part must not own a record yet, since the old pointer would be overwritten without being
    // freed.
    const u32 part = ctx.a0();
    const i32 kind = (i32)ctx.a1();
    set(part, spart::kind, kind);
    u32 rec = 0;
    switch (kind) {
    case spart::MESH:
    case spart::MESH_NO_CULL:
        rec = gcall<entry::cxx_operator_new>(ctx, pmesh::size);
        // operator new does not clear memory. Without this step a part released before it was
        // filled would free stray pointers.
        gcall<entry::part_mesh_clear>(ctx, rec);
        break;
    case spart::QUADS:
        rec = gcall<entry::cxx_operator_new>(ctx, pquads::size);
        gcall<entry::part_quads_clear>(ctx, rec);
        break;
    case spart::SPRITES:
        rec = gcall<entry::cxx_operator_new>(ctx, psprites::size);
        gcall<entry::part_sprites_clear>(ctx, rec);
        break;
    default:
        // The kind is stored but the record word stays as it was. scene_part_release likewise
        // leaves unknown kinds alone.
        return;
    }
    set(part, spart::record, rec);
}

GUEST_FUNCTION(part_mesh_release, 0x089320E8) {
    const u32 m = ctx.a0();
    gcall<entry::context_id_push>(ctx, SCENE_CONTEXT_ID);
    // The two arrays go back through different calls, mem_free for the indices and the array
    // delete for the vertices, so the code that allocates them has to match. Both words are
    // cleared afterwards, so a second release frees nothing.
    if (const u32 idx = get(m, pmesh::indices); idx != 0) gcall<entry::mem_free>(ctx, idx);
    if (const u32 v = get(m, pmesh::vertices); v != 0) gcall<entry::cxx_operator_delete_array>(ctx, v);
    set(m, pmesh::index_count, 0u);
    set(m, pmesh::triangles, 0u);
    set(m, pmesh::vertex_count, 0u);
    set(m, pmesh::vertices, 0u);
    set(m, pmesh::indices, 0u);
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(part_quads_release, 0x08932250) {
    const u32 q = ctx.a0();
    gcall<entry::context_id_push>(ctx, SCENE_CONTEXT_ID);
    // The record itself survives this call with empty arrays; scene_part_release frees it.
    drop_array(ctx, pquads::corners.at(q));
    drop_array(ctx, pquads::positions.at(q));
    drop_array(ctx, pquads::extra.at(q));
    set(q, pquads::count, 0u);
    set(q, pquads::corner_count, 0u);
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(part_sprites_release, 0x08932700) {
    const u32 s = ctx.a0();
    gcall<entry::context_id_push>(ctx, SCENE_CONTEXT_ID);
    drop_array(ctx, psprites::sprites.at(s));
    set(s, psprites::count, 0);
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(scene_part_release, 0x08931D6C) {
    const u32 part = ctx.a0();
    const u32 rec = get(part, spart::record);
    switch (get(part, spart::kind)) {
    case spart::MESH:
    case spart::MESH_NO_CULL:
        // The record's arrays have to go before the record, because their addresses are stored
        // only inside it as far as this release is concerned.
        if (rec != 0) gcall<entry::part_mesh_release>(ctx, rec);
        break;
    case spart::QUADS:
        if (rec != 0) gcall<entry::part_quads_release>(ctx, rec);
        break;
    case spart::SPRITES:
        if (rec != 0) gcall<entry::part_sprites_release>(ctx, rec);
        break;
    default:
        return;  // a part of an unknown kind owns nothing we know how to free
    }
    if (rec != 0) gcall<entry::cxx_operator_delete>(ctx, rec);
    set(part, spart::record, 0u);
}

GUEST_FUNCTION(scene_group_release, 0x08931C1C) {
    const u32 g = ctx.a0();
    if (const u32 parts = get(g, sgroup::parts); parts != 0) {
        // The number of parts to release comes from the count word and not from part_count, which
        // the drawing loop uses. Parts are released from last to first.
        for (u32 n = count_word(parts); n > 0; --n) gcall<entry::scene_part_release>(ctx, parts + spart::size * (n - 1));
        gcall<entry::cxx_operator_delete_array>(ctx, parts - 4);
    }
    set(g, sgroup::part_count, 0u);
    set(g, sgroup::parts, 0u);
}

GUEST_FUNCTION(scene_object_dtor, 0x08932DB0) {
    const u32 o = ctx.a0();
    set(o, sobj::vtable, entry::scene_object_vtable);
    // Releasing runs down the ownership chain: object to groups, group to parts, part to its
    // record and arrays. The object's own memory is not freed, so this also suits objects that are
    // elements of an array.
    if (const u32 groups = get(o, sobj::groups); groups != 0) {
        for (u32 n = count_word(groups); n > 0; --n) gcall<entry::scene_group_release>(ctx, groups + sgroup::size * (n - 1));
        gcall<entry::cxx_operator_delete_array>(ctx, groups - 4);
    }
    set(o, sobj::vtable, entry::scene_object_base_vtable);
    set(o, sobj::groups, 0u);
    set(o, sobj::group_count, 0u);
}

GUEST_FUNCTION(scene_object_delete, 0x08932E2C) {
    const u32 o = ctx.a0();
    // Only for an object allocated by itself. An element of an array must not come here, since its
    // address is not the start of an allocation.
    gcall<entry::scene_object_dtor>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
