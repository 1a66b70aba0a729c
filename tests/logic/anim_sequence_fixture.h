// Test support for the animation sequences: the image's class tables of the four sequence and
// four step kinds as the image holds them (each slot the built routine's address), the image's
// defaults, and a writer of "AXAT" chunk bodies following the chunk's record layout.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "game/logic/core/anim_sequence.h"
#include "game/models/entries.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace anim_seq_test {
constexpr float DELAY_MAX = 4.0f, DELAY_MIN = 1.0f, BLEND = 0.2f, WEIGHT = 1.0f, RNG_SCALE = 1.0f / 2147483648.0f, CLIP_END = 1.0f;
constexpr u32 NO_LINK = 0xFFFFFFFEu;

inline void put_table(u32 at, std::initializer_list<u32> words) {
    for (u32 w : words) {
        wr32(at, w);
        at += 4;
    }
}

// The image's tables and constants that the sequence code reads.
inline void put_sequence_image() {
    const u32 dtor = guest_entry_address(entry::anim_sequence_dtor), del = guest_entry_address(entry::anim_sequence_delete);
    const u32 eval = guest_entry_address(entry::anim_sequence_eval_default), read = guest_entry_address(entry::anim_sequence_read);
    put_table(entry::anim_sequence_vtable, {dtor, del, eval, guest_entry_address(entry::anim_sequence_read_common)});
    put_table(entry::anim_sequence_linked_vtable, {dtor, del, eval, read});
    put_table(entry::anim_sequence_timed_vtable, {dtor, del, eval, read});
    put_table(entry::anim_sequence_transform_vtable, {dtor, del, guest_entry_address(entry::anim_sequence_eval_transform), read});
    put_table(entry::anim_sequence_random_vtable, {dtor, del, eval, guest_entry_address(entry::anim_sequence_random_read)});
    const u32 sdtor = guest_entry_address(entry::anim_step_dtor), sdel = guest_entry_address(entry::anim_step_delete);
    put_table(entry::anim_step_vtable, {sdtor, sdel, guest_entry_address(entry::anim_step_read)});
    put_table(entry::anim_step_linked_vtable, {sdtor, sdel, guest_entry_address(entry::anim_step_linked_read)});
    put_table(entry::anim_step_timed_vtable, {sdtor, sdel, guest_entry_address(entry::anim_step_value_read)});
    put_table(entry::anim_step_transform_vtable, {sdtor, sdel, guest_entry_address(entry::anim_step_transform_read)});
    put_table(entry::anim_step_weighted_vtable, {sdtor, sdel, guest_entry_address(entry::anim_step_value_read)});
    const char* name = "seq";  // the image has 4 bytes for it
    for (u32 i = 0; i <= std::strlen(name); ++i) wr8(entry::anim_sequence_default_name + i, (u8)name[i]);
    entry::anim_step_no_link.set(NO_LINK);
    entry::anim_step_blend_default.set(BLEND);
    entry::anim_step_weight_default.set(WEIGHT);
    entry::anim_random_delay_max.set(DELAY_MAX);
    entry::anim_random_delay_min.set(DELAY_MIN);
    entry::anim_rng_scale.set(RNG_SCALE);
    entry::anim_clip_time_end.set(CLIP_END);
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(entry::mat3_identity + 4 * i, ident[i]);
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
}

// An AXAT body in the making (little-endian words, floats and NUL-padded names).
struct Axat {
    std::vector<u8> b;
    Axat& word(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Axat& f(float v) {
        u32 u;
        std::memcpy(&u, &v, 4);
        return word(u);
    }
    // The characters and a NUL, zero-padded to whole 4-byte groups.
    Axat& name(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        b.push_back(0);
        while (b.size() % 4 != 0) b.push_back(0);
        return *this;
    }
    Axat& no_name() { return word(0x00FFFF00u); }
    // The record head: kind, the kind's own version, the common version, id, name, step count.
    Axat& sequence(u32 kind, u32 id, const std::string& nm, u32 steps, u32 kind_version = 0) {
        word(kind).word(kind_version).word(0).word(id);
        return name(nm).word(steps);
    }
    // A step's versions and common part (base version 1 carries the blend time).
    Axat& step(u32 flags, u32 key, u32 base_version = 1, float blend = 0.5f, u32 step_version = 0) {
        word(step_version).word(base_version);
        if (base_version > 1) return *this;
        word(flags);
        if (base_version == 1) f(blend);
        return word(key).word(0x20).word(0x24).word(0x28);
    }
};

inline std::string name_of(u32 s) {
    std::string out;
    const u32 text = get(s, anim_sequence::name_text);
    if (text == 0) return "<none>";
    for (u32 i = 0; i < 600 && rd8(text + i) != 0; ++i) out.push_back((char)rd8(text + i));
    return out;
}

// The table as "count: id id - id" (- for an empty slot).
inline std::string table_text() {
    const u32 n = entry::anim_registry_count.get(), items = entry::anim_registry_items.get();
    std::string s = std::to_string(n) + ":";
    for (u32 i = 0; i < n; ++i) {
        const u32 seq = rd32(items + 4 * i);
        s += seq == 0 ? " -" : " " + std::to_string(get(seq, anim_sequence::id));
    }
    return s;
}
}  // namespace anim_seq_test
