// "HSND": a list of sound cues for a clip or a model definition, found by name. Each owner takes
// one list; older versions store fewer cue values and the rest take the game's defaults.
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Field<i32, 16> hsnd_cue_count;
constexpr u32 NAME_BUFFER = 256;
constexpr i32 FIRST_UNKNOWN_VERSION = 6;
constexpr u32 FLAG_CLIP_OWNER = 0x1;

// Bytes of one cue's values in a file of `version` (its name follows).
u32 cue_value_bytes(i32 version) {
    u32 words = 1;
    if (version >= 1) words += 1;
    if (version >= 2) words += 2;
    if (version >= 3) words += 1;
    if (version >= 4) words += 1;
    if (version >= 5) words += 1;
    return 4 * words;
}
}  // namespace

namespace {
u32 sound_cue_list_load_body(CpuContext& ctx) {
    const u32 fixed = ctx.a0(), stream = ctx.a1(), lookup = ctx.a2() & 0xFFu, name_rec = ctx.t1();
    u32 count_dst = ctx.a3(), array_dst = ctx.t0();
    const i32 version = (i32)get(fixed, chunk_head::version);
    const u32 flags = get(fixed, chunk_head::flags);
    const u32 n = (u32)get(fixed, hsnd_cue_count);
    if (version >= FIRST_UNKNOWN_VERSION) return 0;
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    GuestFrame frame(ctx, NAME_BUFFER);
    guest_fill(frame.base(), 0, NAME_BUFFER);
    const u32 name = frame.at(0);
    gcall<entry::stream_read_cstring>(ctx, stream, name, NAME_BUFFER);
    if (name_rec != 0) anim_name_record_set(ctx, name_rec, name);

    if (lookup != 0) {
        const u32 registry = anim_registry();
        if (registry == 0) return 0;
        u32 owner = 0;
        if (flags & FLAG_CLIP_OWNER) {
            const u32 node = tree_find(registry + mreg::clips, gcall<entry::hash_path>(ctx, name), CLIP_NODE_LEFT, true);
            owner = node == 0 ? 0 : node + 4;
            if (owner != 0) {
                count_dst = aclip::cue_count.at(owner);
                array_dst = aclip::cues.at(owner);
            }
        } else {
            owner = gcall<entry::keyed_lookup_word_by_name>(ctx, registry, name);
            if (owner != 0) {
                count_dst = skeldef::cue_count.at(owner);
                array_dst = skeldef::cues.at(owner);
            }
        }
        if (owner == 0 || rd32(count_dst) != 0) return 0;
    }
    const u32 value_bytes = cue_value_bytes(version);
    if (!stream_room_for(ctx, stream, n, value_bytes + 4)) {
        log_printf("resources: %u sound cues do not fit their chunk, refused", n);
        return 0;
    }
    wr32(count_dst, n);
    gcall<entry::array_alloc_sound_cue>(ctx, array_dst, n);
    const u32 cues = rd32(array_dst);
    // The defaults stand in only for the values an older version's file leaves out.
    const auto c1 = [] { return entry::sound_cue_default_a.get(); };
    for (u32 i = 0; cues != 0 && i < n; ++i) {
        const u32 cue = cues + scue::size * i;
        gcall<entry::stream_read_u32>(ctx, stream, scue::value0.at(cue));
        if (version >= 1) gcall<entry::stream_read_u32>(ctx, stream, scue::value1.at(cue));
        else set(cue, scue::value1, c1());
        if (version >= 2) {
            gcall<entry::stream_read_u32>(ctx, stream, scue::value2.at(cue));
            gcall<entry::stream_read_u32>(ctx, stream, scue::value3.at(cue));
        } else {
            set(cue, scue::value2, c1());
            set(cue, scue::value3, entry::sound_cue_default_b.get());
        }
        if (version >= 3) gcall<entry::stream_read_u32>(ctx, stream, scue::value4.at(cue));
        else set(cue, scue::value4, c1());
        if (version >= 4) gcall<entry::stream_read_u32>(ctx, stream, scue::value5.at(cue));
        else set(cue, scue::value5, 0);
        if (version >= 5) gcall<entry::stream_read_u32>(ctx, stream, scue::value6.at(cue));
        else set(cue, scue::value6, 0);
        gcall<entry::stream_read_cstring>(ctx, stream, name, NAME_BUFFER);
        set(cue, scue::sound_hash, gcall<entry::hash_path>(ctx, name));
    }
    return 1;
}
}  // namespace

// a0 fixed part, a1 stream, a2 lookup byte, a3 count destination, t0 array destination, t1
// string record for the owner name or 0. v0 = 1 when the list was read, 0 when refused.
// The cue chunk's one call where its stream is built and dropped in place.
GUEST_ENTRY_RULE(sound_cue_list_load, call hsnd_chunk_load 1, call hsnd_chunk_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cue_list_load) { ctx.v0() = sound_cue_list_load_body(ctx); }

// "HSND": a0 fixed part, a1 file handle.
GUEST_ENTRY_RULE(hsnd_chunk_load, when chunk_dispatch 0x444E5348 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(hsnd_chunk_load) {
    const u32 fixed = ctx.a0(), handle = ctx.a1();
    u32 result = 0;
    {
        LoaderFileStream reader(ctx, handle);
        result = gcall<entry::sound_cue_list_load>(ctx, fixed, reader.stream(), 1u, 0u, 0u, 0u);
    }
    ctx.v0() = result;
}
