// "HSKN" builds a named model definition (bones, bind pose, bounds) and files it in the skeleton
// tree of the animation registry; "HSKL" makes a named variant that shares the bone data of a
// definition filed earlier and hangs it at the end of that definition's variant chain.
//
// Bone data from a file is checked before anything is registered: more than 32 bones (the
// skinned pass has 32 palette matrices) or a bone whose parent does not come before it (which
// also rules out cycles) refuses the chunk. Bone 0 is the root and its parent word is not used.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 NAME_BUFFER = 100;         // 99 characters kept
constexpr u32 BONE_NAME_BUFFER = 200;    // 199 characters kept
constexpr u32 SKIPPED_RECORD = 72;
constexpr u32 BOUNDS_SHAPE_SIZE = 68;

namespace hskn {
constexpr Field<i32, 16> skipped;   // X
constexpr Field<i32, 20> bones;     // N
constexpr u32 FLAG_BONE_SHAPES = 0x1, FLAG_BOX = 0x2, FLAG_SHAPE = 0x4, FLAG_BLOCK28 = 0x10, FLAG_BLOCK4 = 0x20,
              FLAG_NO_RECORDS = 0x40;
}  // namespace hskn
constexpr u32 HSKL_FLAG_NO_RECORDS = 0x1;

// A bounds shape made and read in place from the stream.
u32 load_bounds_shape(CpuContext& ctx, u32 stream, u32 remap) {
    const u32 shape = gcall<entry::cxx_operator_new>(ctx, BOUNDS_SHAPE_SIZE);
    gcall<entry::bounds_shape_construct>(ctx, shape);
    gcall<entry::bounds_shape_load>(ctx, shape, stream, remap);
    return shape;
}

// Parents must precede their children; bone 0 is skipped.
bool parents_ok(u32 parents, u32 n) {
    for (u32 i = 1; i < n; ++i)
        if (rd32(parents + 4 * i) >= i) return false;
    return true;
}
}  // namespace

namespace {
u32 model_def_load_body(CpuContext& ctx) {
    const u32 fixed = ctx.a0(), stream = ctx.a1(), existing = ctx.a2(), remap = ctx.a3() & 0xFFu;
    const i32 version = (i32)get(fixed, chunk_head::version);
    const u32 flags = get(fixed, chunk_head::flags);
    const i32 skipped = get(fixed, hskn::skipped), n = get(fixed, hskn::bones);
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    GuestFrame frame(ctx, NAME_BUFFER + BONE_NAME_BUFFER + 4 * skeldef::MAX_BONES + 24);
    const u32 name = frame.at(0), bone_name = frame.at(NAME_BUFFER);
    const u32 parents_local = frame.at(NAME_BUFFER + BONE_NAME_BUFFER);
    const u32 box = parents_local + 4 * skeldef::MAX_BONES;
    guest_fill(frame.base(), 0, NAME_BUFFER + BONE_NAME_BUFFER + 4 * skeldef::MAX_BONES + 24);
    gcall<entry::stream_read_cstring>(ctx, stream, name, NAME_BUFFER);

    const u32 registry = anim_registry();
    if (existing == 0) {
        if (registry == 0) return 0;
        // A name already filed keeps its earlier skeleton.
        if (gcall<entry::keyed_lookup_word_by_name>(ctx, registry, name) != 0) return 0;
    }
    if (n < 0 || n > skeldef::MAX_BONES) {
        log_printf("resources: skeleton with %d bones refused", n);
        return 0;
    }
    const u32 count = (u32)n;
    const bool skip_records = skipped != 0 && (flags & hskn::FLAG_NO_RECORDS) == 0;
    if (skip_records && !stream_room_for(ctx, stream, (u32)skipped, SKIPPED_RECORD)) {
        log_printf("resources: skeleton with %d skipped records refused", skipped);
        return 0;
    }
    if (skip_records) stream_skip_raw(ctx, stream, SKIPPED_RECORD * (u32)skipped);
    stream_read_raw(ctx, stream, 4 * count, parents_local);
    if (!parents_ok(parents_local, count)) {
        log_printf("resources: skeleton with a bone whose parent does not precede it refused");
        return 0;
    }

    u32 def = existing;
    if (def != 0) {
        anim_name_record_set(ctx, def + skeldef::name, name);
        set(def, skeldef::name_hash, gcall<entry::hash_path>(ctx, get(def + skeldef::name, padded_string::data)));
    } else {
        GuestFrame out(ctx, 4);
        wr32(out.at(0), 0);
        if (gcall<entry::model_registry_add_def>(ctx, registry, name, out.at(0)) == 0) return 0;
        def = rd32(out.at(0));
        if (def == 0) return 0;
    }

    set(def, skeldef::bone_count, n);
    set(def, skeldef::skipped_count, skipped);
    {
        ContextIdScope arrays(ctx, ANIM_CONTEXT_ID);
        gcall<entry::array_alloc_u32_b>(ctx, skeldef::parents.at(def), count);
        gcall<entry::array_alloc_bone_record>(ctx, skeldef::bones.at(def), count);
        gcall<entry::array_alloc_mat4>(ctx, skeldef::matrices_b.at(def), count);
        gcall<entry::array_alloc_mat4>(ctx, skeldef::matrices_a.at(def), count);
    }
    if (const u32 parents = get(def, skeldef::parents); parents != 0)
        for (u32 i = 0; i < count; ++i) wr32(parents + 4 * i, rd32(parents_local + 4 * i));
    if (const u32 bones = get(def, skeldef::bones); bones != 0) stream_read_raw(ctx, stream, BONE_RECORD_SIZE * count, bones);

    if (flags & hskn::FLAG_BONE_SHAPES) {
        gcall<entry::array_new_bounds_shape_ptrs>(ctx, skeldef::bone_shapes.at(def), count);
        const u32 shapes = get(def, skeldef::bone_shapes);
        for (u32 i = 0; i < count; ++i) {
            gcall<entry::stream_read_cstring>(ctx, stream, bone_name, BONE_NAME_BUFFER);
            if (stream_word(ctx, stream) == 0) continue;
            const u32 shape = gcall<entry::cxx_operator_new>(ctx, BOUNDS_SHAPE_SIZE);
            gcall<entry::bounds_shape_construct>(ctx, shape);
            if (shapes != 0) wr32(shapes + 4 * i, shape);
            gcall<entry::bounds_shape_load>(ctx, shape, stream, remap);
        }
    }
    gcall<entry::modeldef_build_bind_matrices>(ctx, def);
    if (version >= 5 && (flags & hskn::FLAG_BOX)) {
        gcall<entry::stream_read_word_loop>(ctx, stream, box);
        gcall<entry::modeldef_set_box>(ctx, def, box);
    }
    if (version >= 6 && (flags & hskn::FLAG_SHAPE)) {
        stream_word(ctx, stream);  // not used
        gcall<entry::modeldef_set_bounds_object>(ctx, def, load_bounds_shape(ctx, stream, remap));
    }
    if (version >= 7) {
        gcall<entry::array_alloc_u32_b>(ctx, skeldef::bone_words.at(def), count);
        if (const u32 words = get(def, skeldef::bone_words); words != 0) stream_read_raw(ctx, stream, 4 * count, words);
    }
    if ((flags & hskn::FLAG_BLOCK28) && version >= 8) stream_skip_raw(ctx, stream, BONE_RECORD_SIZE * count);
    if ((flags & hskn::FLAG_BLOCK4) && version >= 9) stream_skip_raw(ctx, stream, 4 * count);
    return def;
}
}  // namespace

// a0 fixed part, a1 stream, a2 existing definition or 0, a3 id-remap flag byte: v0 = the
// definition read, or 0 when the chunk was refused.
GUEST_FUNCTION(model_def_load, 0x0883AA88) { ctx.v0() = model_def_load_body(ctx); }

// "HSKN": a0 fixed part, a1 file handle. v0 = 1 when a definition was made.
GUEST_ENTRY_RULE(hskn_chunk_load, when chunk_dispatch 0x4E4B5348 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(hskn_chunk_load) {
    const u32 fixed = ctx.a0(), handle = ctx.a1();
    u32 result = 0;
    {
        LoaderFileStream reader(ctx, handle);
        result = gcall<entry::model_def_load>(ctx, fixed, reader.stream(), 0u, 1u) != 0 ? 1u : 0u;
    }
    ctx.v0() = result;
}

namespace {
u32 model_def_variant_load_body(CpuContext& ctx) {
    const u32 fixed = ctx.a0(), stream = ctx.a1(), existing = ctx.a2(), base_rec = ctx.a3();
    const u32 flags = get(fixed, chunk_head::flags);
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    GuestFrame frame(ctx, NAME_BUFFER + 4);
    guest_fill(frame.base(), 0, NAME_BUFFER + 4);
    const u32 name = frame.at(0), value = frame.at(NAME_BUFFER);
    gcall<entry::stream_read_cstring>(ctx, stream, name, NAME_BUFFER);
    if (base_rec != 0) anim_name_record_set(ctx, base_rec, name);

    u32 base = 0, variant = existing;
    if (variant == 0) {
        const u32 registry = anim_registry();
        base = registry == 0 ? 0 : gcall<entry::keyed_lookup_word_by_name>(ctx, registry, name);
        if (base == 0) {
            log_printf("resources: skeleton variant of an unknown skeleton refused");
            return 0;
        }
        variant = gcall<entry::modeldef_create>(ctx);
        gcall<entry::modeldef_share_skeleton>(ctx, variant, base);
    }
    const u32 rec = variant + skeldef::name;
    gcall<entry::stream_read_string_copy>(ctx, stream, rec);
    set(variant, skeldef::name_hash, gcall<entry::hash_path>(ctx, get(rec, padded_string::data)));
    const i32 skipped = (i32)stream_word(ctx, stream);
    set(variant, skeldef::skipped_count, skipped);
    if (skipped != 0 && (flags & HSKL_FLAG_NO_RECORDS) == 0) {
        // A count the chunk cannot hold leaves the new variant out of the chain.
        if (!stream_room_for(ctx, stream, (u32)skipped, SKIPPED_RECORD)) {
            log_printf("resources: skeleton variant with %d skipped records refused", skipped);
            return 0;
        }
        stream_skip_raw(ctx, stream, SKIPPED_RECORD * (u32)skipped);
    }
    gcall<entry::stream_read_u32>(ctx, stream, value);
    set(variant, skeldef::variant_value, rdf(value));

    if (existing == 0) {
        u32 last = base;
        LoopBound bound("model_def_variant_load", 0x100000);
        while (get(last, skeldef::next_variant) != 0) {
            bound.step();
            last = get(last, skeldef::next_variant);
        }
        set(variant, skeldef::prev_variant, last);
        set(last, skeldef::next_variant, variant);
    }
    return 1;
}
}  // namespace

// a0 fixed part, a1 stream, a2 existing variant or 0, a3 string record for the base name or 0.
// v0 = 1; 0 when the base name names no definition or the chunk's counts do not fit it.
GUEST_FUNCTION(model_def_variant_load, 0x0883AF18) { ctx.v0() = model_def_variant_load_body(ctx); }

// "HSKL": a0 fixed part, a1 file handle.
GUEST_ENTRY_RULE(hskl_chunk_load, when chunk_dispatch 0x4C4B5348 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(hskl_chunk_load) {
    const u32 fixed = ctx.a0(), handle = ctx.a1();
    u32 result = 0;
    {
        LoaderFileStream reader(ctx, handle);
        result = gcall<entry::model_def_variant_load>(ctx, fixed, reader.stream(), 0u, 0u);
    }
    ctx.v0() = result;
}
