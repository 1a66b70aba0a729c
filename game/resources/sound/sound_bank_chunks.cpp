// "SDEV", "SDSM" and "SDMA": sound definitions, sample definitions and aliases of the default
// sound bank. Each chunk carries one record; a name the bank already knows keeps its first
// record and the chunk is refused. Variants are resolved while the definition is read, so a
// variant that the bank does not hold yet is left out.
#include "game/resources/sound/sound_chunks.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// A group name with this hash stands for "no group".
constexpr u32 GROUP_NONE_HASH = 0xBF8D2A62u;
constexpr i32 DEF_VERSION_MAX = 8, SAMPLE_VERSION_MAX = 5, ALIAS_VERSION_MAX = 0;
// The fewest bytes one variant entry takes on file: its name hash and its kind word.
constexpr u32 VARIANT_FILE_SIZE = 8;

u32 version_of(u32 buf) { return get(buf, chunk_head::version); }

void set_flag_bits(u32 rec, u32 bits, bool on) {
    const u32 f = get(rec, sound_def::flags);
    set(rec, sound_def::flags, on ? f | bits : f & ~bits);
}

// Reads the variant list and keeps the entries the bank resolves, in file order. False when the
// count cannot be right for this chunk (the list then stays empty).
bool read_variants(CpuContext& ctx, SoundChunkReader& in, u32 rec) {
    const u32 n = in.u32v();
    if (n == 0) return true;
    if (!in.room_for(n, VARIANT_FILE_SIZE) || !alloc_fits(n, 4)) {
        log_printf("resources: sound definition %08X names %u variants, more than its chunk holds", get(rec, sound_def::name_hash), n);
        return false;
    }
    const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    set(rec, sound_def::variant_count, n);
    set(rec, sound_def::variants, list);
    const u32 bank = entry::sound_default_bank.get();
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 key = in.u32v();
        const u32 kind = in.u32v();
        const u32 found = kind != 0 ? gcall<entry::sound_bank_find>(ctx, bank, key) : gcall<entry::sound_bank_find_sample>(ctx, bank, key);
        if (found != 0) wr32(list + 4 * kept++, found);
    }
    if (kept < n) {
        set(rec, sound_def::variant_count, kept);
        if (kept == 0) {
            gcall<entry::cxx_operator_delete_array>(ctx, list);
            set(rec, sound_def::variants, 0u);
        }
    }
    return true;
}
}  // namespace

// a0 chunk buffer, a1 stream: v0 = 1 when a definition was read, 0 when the chunk was refused.
GUEST_FUNCTION_DIRECT(sound_def_chunk_load) {
    const u32 buf = ctx.a0();
    const i32 v = (i32)version_of(buf);
    if (v > DEF_VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    const u32 name = in.name();
    const u32 bank = entry::sound_default_bank.get();
    if (gcall<entry::sound_bank_find>(ctx, bank, in.hash(name)) != 0) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, sound_def::size);
    gcall<entry::sound_def_construct>(ctx, rec, name);

    in.into_f32s(rec + sound_def::values_a, 6);
    in.into_f32s(rec + sound_def::values_b, 3);
    const u32 kind = in.u32v();
    if (v >= 8) {
        in.into_u32(sound_def::flags.at(rec));
    } else {
        set_flag_bits(rec, sound_def::FLAG_BIT0, in.boolv() != 0);
        if (v <= 6) set_flag_bits(rec, sound_def::FLAG_BITS_1_4, in.boolv() != 0);
        set_flag_bits(rec, sound_def::FLAG_BIT5, in.boolv() != 0);
    }
    if (v >= 1) in.into_bool(sound_def::option.at(rec));
    in.into_u32(sound_def::word_k.at(rec));
    in.into_f32s(rec + sound_def::values_d, 2);
    // A variant count larger than the chunk leaves the record as built so far; nothing behind the
    // count can be found in step with the file.
    if (!read_variants(ctx, in, rec)) return void(ctx.v0() = 0);

    // The first change leaves the constructor's kind, so the second builds the kind's own
    // record over the variant list just read.
    gcall<entry::sound_def_set_kind>(ctx, rec, (u32)sound_def::KIND_PLAIN);
    gcall<entry::sound_def_set_kind>(ctx, rec, kind);
    if (get(rec, sound_def::kind) == sound_def::KIND_MODULATED) {
        const u32 block = get(rec, sound_def::kind5_values);
        if (block != 0) {
            in.into_f32s(block, 6);
        } else {
            in.skip(24);
        }
    }
    const u32 group_hash = in.hash(in.name());
    if (group_hash != GROUP_NONE_HASH) set(rec, sound_def::group, gcall<entry::sound_group_find>(ctx, group_hash));
    in.drop_text();
    in.drop_text();
    in.boolv();
    if (v >= 2) in.boolv();
    if (v >= 3) in.drop_text();
    if (v >= 5) {
        in.into_f32(sound_def::range.at(rec));
        for (u32 i = 0; i < 3; ++i) in.into_u32(rec + sound_def::words_f + 4 * i);
        in.drop_text();
    }
    if (v >= 6) set(rec, sound_def::play_chance, in.u8v());
    if (v == 7) {
        for (u32 bit = 1; bit <= 4; ++bit) set_flag_bits(rec, 1u << bit, in.boolv() != 0);
    }
    if (v >= 8) in.into_f32s(rec + sound_def::values_g, 2);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 stream: v0 = 1 when a sample definition was read, 0 when refused.
GUEST_FUNCTION_DIRECT(sound_sample_def_chunk_load) {
    const i32 v = (i32)version_of(ctx.a0());
    if (v > SAMPLE_VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    const u32 name = in.name();
    const u32 name_hash = in.hash(name);
    if (gcall<entry::sound_bank_find_sample>(ctx, entry::sound_default_bank.get(), name_hash) != 0) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, sound_sample_def::size);
    gcall<entry::sound_sample_def_construct>(ctx, rec, name);

    const u32 key = in.u32v();
    in.drop_text();
    if (key != 0) set(rec, sound_sample_def::registry_entry, gcall<entry::sound_registry_lookup>(ctx, key));
    // The first and third values both land in level 1: the file's third one is what stays.
    in.into_f32(sound_sample_def::level1.at(rec));
    in.into_f32(sound_sample_def::level2.at(rec));
    in.into_f32(sound_sample_def::level1.at(rec));
    in.into_bool(sound_sample_def::flag.at(rec));
    in.drop_text();
    in.drop_text();
    if (v >= 1) {
        const i32 bytes = (i32)guest_mul_i32((i32)in.u32v(), 8);
        if (bytes > 0) in.skip((u32)bytes);
    }
    if (v >= 2) in.drop_text();
    if (v == 3 || v == 4) in.boolv();
    if (v >= 4) in.into_f32(sound_sample_def::value3.at(rec));
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 stream: v0 = 1 after the alias was offered to the bank, 0 when refused.
GUEST_FUNCTION_DIRECT(sound_alias_chunk_load) {
    if ((i32)version_of(ctx.a0()) > ALIAS_VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    in.drop_text();
    const u32 alias = in.u32v();
    const u32 target = in.u32v();
    gcall<entry::sound_bank_add_alias>(ctx, entry::sound_default_bank.get(), alias, target);
    ctx.v0() = 1;
}

// The three chunk handlers: a0 chunk buffer, a1 file handle.
GUEST_ENTRY_RULE(sound_def_chunk_handler, when chunk_dispatch 0x56454453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_chunk_handler) { load_through_file_stream<entry::sound_def_chunk_load>(ctx); }
GUEST_ENTRY_RULE(sound_sample_def_chunk_handler, when chunk_dispatch 0x4D534453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_def_chunk_handler) { load_through_file_stream<entry::sound_sample_def_chunk_load>(ctx); }
GUEST_ENTRY_RULE(sound_alias_chunk_handler, when chunk_dispatch 0x414D4453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_alias_chunk_handler) { load_through_file_stream<entry::sound_alias_chunk_load>(ctx); }
