// The resource entries of "RSCF" that are not models: textures created from the data behind the
// entry's name, sound samples, sample level overrides and links, and a nested resource file.
#include "game/libc/libc.h"
#include "game/math/entries.h"
#include "game/render/entries.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/sound/manager/entries.h"

namespace {
// Rows of the texture id map's per-slot tables.
constexpr i32 IDMAP_SLOTS = 500;
// Characters before a texture's own name, after its leading spaces.
constexpr u32 TEXTURE_NAME_SKIP = 9;
constexpr u32 PATH_SIZE = 200;
constexpr u32 FLAG_LANGUAGE_SUFFIX = 1;

// A sample record as the sound system keeps it: two words, then four levels.
namespace sample_record {
constexpr u32 levels = 8;
constexpr u32 LEVEL_COUNT = 4;
}  // namespace sample_record

// Skips what is left of a texture's data, never past its chunk.
void skip_data(CpuContext& ctx, u32 handle, u32 size) {
    const u32 left = chunk_bytes_left(ctx, handle);
    gcall<entry::file_skip>(ctx, handle, size < left ? size : left);
}

// The nested file's path: the name through the image's format, and with the flag the language
// suffix in place of the extension. Everything stays inside the path buffer.
void nested_path(CpuContext& ctx, u32 path, u32 name, u32 format_word) {
    guest_fill(path, 0, PATH_SIZE);
    gcall<entry::text_printf>(ctx, path, u32{entry::nested_file_path_format}, PATH_SIZE - 1, 1u, name);
    wr8(path + PATH_SIZE - 1, 0);
    if ((format_word & FLAG_LANGUAGE_SUFFIX) == 0) return;
    u32 dot = libc::strrchr(path, '.');
    if (dot == 0) {
        const u32 len = libc::strlen(path);
        if (len + 1 >= PATH_SIZE) return;  // no room for the dot
        dot = path + len;
        wr8(dot, '.');
        wr8(dot + 1, 0);
    }
    const u32 suffix = gcall<entry::language_suffix_get>(ctx);
    const u32 end = path + PATH_SIZE - 1;
    u32 at = dot + 1;
    for (u32 s = suffix; s != 0 && at < end && rd8(s) != 0; ++s, ++at) wr8(at, rd8(s));
    wr8(at, 0);
}
}  // namespace

// a0 handle, a1 data size, a2 entry name, a3 flag word, t0 format word.
GUEST_FUNCTION_DIRECT(texture_entry_load) {
    const u32 handle = ctx.a0(), size = ctx.a1(), flags = ctx.a3(), format = ctx.t0();
    u32 name = ctx.a2();
    while (rd8(name) == ' ') ++name;
    // The texture's own name follows the first few characters; a shorter name has none.
    const u32 len = libc::strlen(name);
    name += len < TEXTURE_NAME_SKIP ? len : TEXTURE_NAME_SKIP;
    const i32 id = (i32)gcall<entry::idmap_acquire_by_name>(ctx, name, (u32)entry::idmap_current_bank.get(), 0u);
    // With no slot (a full map) or one outside the per-slot tables there is nothing to create.
    if (id < 0 || id >= IDMAP_SLOTS) return skip_data(ctx, handle, size);
    const u32 bank_at = entry::idmap_owner_bank + 4 * (u32)id, flags_at = entry::idmap_attributes + 4 * (u32)id;
    if (flags != 0) wr32(flags_at, rd32(flags_at) | flags);
    if ((i32)rd32(bank_at) > 0) return skip_data(ctx, handle, size);
    wr32(bank_at, (u32)entry::idmap_current_bank.get());
    gcall<entry::gfx_create_texture>(ctx, handle, size, (u32)id, format);
}

// a0 chunk buffer, a1 handle: v0 = 1. Each level that is 0 or more replaces the sample's own.
GUEST_FUNCTION_DIRECT(sample_levels_entry_load) {
    const u32 handle = ctx.a1();
    ctx.v0() = 1;
    file_read_word(ctx, handle);
    const u32 n = file_read_word(ctx, handle);
    if (!chunk_room_for(ctx, handle, n, 4 * (1 + sample_record::LEVEL_COUNT))) return void(ctx.v0() = 1);
    for (u32 i = 0; i < n; ++i) {
        const u32 key = file_read_word(ctx, handle);
        float levels[sample_record::LEVEL_COUNT];
        for (float& l : levels) l = u2f(file_read_word(ctx, handle));
        const u32 rec = gcall<entry::sound_sample_record_find>(ctx, key);
        if (rec == 0) continue;
        for (u32 k = 0; k < sample_record::LEVEL_COUNT; ++k)
            if (levels[k] >= 0.0f) wrf(rec + sample_record::levels + 4 * k, levels[k]);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 handle: v0 = 1.
GUEST_FUNCTION_DIRECT(sample_links_entry_load) {
    const u32 handle = ctx.a1();
    ctx.v0() = 1;
    const i32 version = (i32)file_read_word(ctx, handle);
    const u32 n = file_read_word(ctx, handle);
    if (!chunk_room_for(ctx, handle, n, version >= 1 ? 12u : 8u)) return void(ctx.v0() = 1);
    for (u32 i = 0; i < n; ++i) {
        const u32 key = file_read_word(ctx, handle);
        const u32 target = file_read_word(ctx, handle);
        const u32 scope = version >= 1 ? file_read_word(ctx, handle) : 0u;
        gcall<entry::sound_sample_link>(ctx, key, target, scope);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 handle, a2 the entry's name (a copy the caller owns), a3 the case the
// handler selected for the entry's kind (a ResourceEntryCase): v0 = the entry's result. The model
// case is the handler's own and does not come here; a word that is no case answers 0.
GUEST_FUNCTION_DIRECT(resource_entry_cases) {
    const u32 buf = ctx.a0(), handle = ctx.a1(), name = ctx.a2(), which = ctx.a3();
    const u32 size = get(buf, rscf::data_size), word = get(buf, rscf::word);
    ctx.v0() = 0;
    if (which > (u32)ResourceEntryCase::model) return;
    switch ((ResourceEntryCase)which) {
    case ResourceEntryCase::none:
    case ResourceEntryCase::model:
        ctx.v0() = 0;
        return;
    case ResourceEntryCase::texture:
        // Data that would reach past the chunk is not handed on.
        if (size != 0 && size <= chunk_bytes_left(ctx, handle))
            gcall<entry::texture_entry_load>(ctx, handle, size, name, word, get(buf, chunk_head::flags));
        ctx.v0() = 1;
        return;
    case ResourceEntryCase::sound_sample:
        ctx.v0() = size <= chunk_bytes_left(ctx, handle) ? gcall<entry::sound_sample_load>(ctx, handle, size, word, name) : 0u;
        return;
    case ResourceEntryCase::sample_levels:
        ctx.v0() = gcall<entry::sample_levels_entry_load>(ctx, buf, handle);
        return;
    case ResourceEntryCase::sample_links:
        ctx.v0() = gcall<entry::sample_links_entry_load>(ctx, buf, handle);
        return;
    case ResourceEntryCase::nested_file: {
        GuestFrame frame(ctx, PATH_SIZE);
        nested_path(ctx, frame.at(0), name, get(buf, chunk_head::flags));
        gcall<entry::resource_file_load>(ctx, frame.at(0), 0u);
        ctx.v0() = 1;
        return;
    }
    }
}
