// "SDPH": placed sound emitters. Each entry names an object id; the emitter of that id is found
// or created in the current emitter table and refilled from the file, then its range derived.
#include "game/resources/sound/sound_chunks.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 VERSION_MAX = 3;
constexpr u32 FLAG_EXTRA_DATA = 1;
constexpr u32 SHAPE_ITEM_SIZE = 48;
// Fewest bytes one entry takes on file: its object id and every fixed field of an emitter.
constexpr u32 ENTRY_FILE_SIZE = 4 + 4 + 12 + 1 + 16 + 4 + 4 + 12 + 12 + 5 + 1 + 4 + 1 + 24;
// The file order of the five flag bytes of field 9.
constexpr u32 FILE_FLAG_ORDER[5] = {0, 1, 5, 2, 3};
}  // namespace

// a0 chunk buffer, a1 emitter, a2 stream: reads one emitter; v0 = 1.
GUEST_FUNCTION_DIRECT(sound_emitter_read) {
    const u32 buf = ctx.a0(), em = ctx.a1();
    const i32 v = (i32)get(buf, chunk_head::version);
    SoundChunkReader in(ctx, ctx.a2());
    if (const u32 key = in.u32v(); key != 0) set(em, sound_emitter::definition, gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), key));
    const u32 flags = em + sound_emitter::flags;
    gcall<entry::stream_read_vec3>(ctx, in.stream(), em + sound_emitter::position);
    in.into_bool(flags + 4);
    gcall<entry::stream_read_vec4>(ctx, in.stream(), em + sound_emitter::vector);
    in.into_f32(sound_emitter::value1.at(em));
    in.into_f32(sound_emitter::value2.at(em));
    gcall<entry::stream_read_vec3>(ctx, in.stream(), em + sound_emitter::vector1);
    gcall<entry::stream_read_vec3>(ctx, in.stream(), em + sound_emitter::vector2);
    for (u32 f : FILE_FLAG_ORDER) in.into_bool(flags + f);
    if (v >= 2) {
        gcall<entry::renderdata_holder_load>(ctx, get(em, sound_emitter::shape), in.stream());
    } else {
        GuestFrame frame(ctx, 24 + 16);
        const u32 box = frame.base(), vec = box + 24;
        gcall<entry::stream_read_word_loop>(ctx, in.stream(), box);
        if (v == 1) gcall<entry::stream_read_vec4>(ctx, in.stream(), vec);
        if (get(em, sound_emitter::flag2) != 0) {
            // The oldest layout gives no rotation: the default one is taken only for a box kept.
            if (v == 0)
                for (u32 i = 0; i < 16; i += 4) wr32(vec + i, rd32(entry::sound_emitter_default_vector + i));
            const u32 item = gcall<entry::cxx_operator_new>(ctx, SHAPE_ITEM_SIZE);
            gcall<entry::renderdata_box_ctor_from>(ctx, item, box, vec);
            gcall<entry::renderdata_holder_add>(ctx, get(em, sound_emitter::shape), item);
        }
    }
    in.into_bool(flags + 6);
    in.into_f32(sound_emitter::value3.at(em));
    in.into_bool(flags + 7);
    gcall<entry::stream_read_word_loop>(ctx, in.stream(), em + sound_emitter::values);
    if ((get(buf, chunk_head::flags) & FLAG_EXTRA_DATA) != 0) {
        in.skip(8);
        in.drop_text();
        if (v >= 3) in.skip(4);
    }
    set(em, sound_emitter::loaded, u8{1});
    set(em, sound_emitter::flag1_copy, get(em, sound_emitter::flag1));
    gcall<entry::sound_emitter_update_radius>(ctx, em);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 stream: v0 = 1 after the list was read, 0 when the chunk was refused.
GUEST_FUNCTION_DIRECT(sound_emitter_chunk_load) {
    const u32 buf = ctx.a0();
    if ((i32)get(buf, chunk_head::version) > VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    const u32 n = in.u32v();
    if (!in.room_for(n, ENTRY_FILE_SIZE)) return void(ctx.v0() = 0);
    for (u32 i = 0; i < n; ++i) {
        const u32 id = in.u32v();
        const u32 em = gcall<entry::sound_emitter_acquire>(ctx, entry::sound_emitter_set_current.get(), id);
        if (em != 0) {
            gcall<entry::sound_emitter_read>(ctx, buf, em, in.stream());
            continue;
        }
        // The table is busy: the entry is read into a scratch emitter, with a shape holder of its
        // own, and dropped, so the entries behind it stay in step with the file.
        GuestFrame frame(ctx, sound_emitter::size + 16);
        const u32 scratch = frame.base(), holder = scratch + sound_emitter::size;
        guest_fill(scratch, 0, sound_emitter::size);
        gcall<entry::renderdata_holder_ctor>(ctx, holder);
        set(scratch, sound_emitter::shape, holder);
        gcall<entry::sound_emitter_read>(ctx, buf, scratch, in.stream());
        gcall<entry::renderdata_holder_dtor>(ctx, holder);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle.
GUEST_ENTRY_RULE(sound_emitter_chunk_handler, when chunk_dispatch 0x48504453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_chunk_handler) { load_through_file_stream<entry::sound_emitter_chunk_load>(ctx); }
