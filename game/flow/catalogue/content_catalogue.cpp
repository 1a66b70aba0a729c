// The content catalogue: the platform layer's disc scan hands every content file to this code,
// which classifies the file's folder by its component prefix (kinds 1..4), derives the folder's
// tag, and merges the file into the configuration record of that tag. The file's name gives the
// record's stem and, from its last two letters, the mode bit it adds to the record's masks.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/registry/entries.h"

namespace {
constexpr Field<u32, 4> found_value;  // of the table lookup's answer record
constexpr u32 KINDS = 4;
constexpr u32 KIND_HIDDEN = 4;
constexpr u32 MODE_BIT_EXTRA = 16;
constexpr i32 NO_MODE_BIT = -1;
constexpr u32 NAME_MIN = 6, NAME_MAX = 20;  // with the dot and the three-letter extension
constexpr u32 STEM_BUFFER_SIZE = 20;
constexpr u32 SLOT_NAME_SIZE = 100;
constexpr u32 DEFINITION_TYPE = 0x06219B84u;
constexpr u32 PROP_TITLE = 0x00337A8Bu;
constexpr u32 MODE_BIT_CODES = 6;
constexpr i32 MODE_BIT_OF_CODE[MODE_BIT_CODES] = {1, 2, 8, 4, 0, 16};
constexpr u32 MODE_BIT_NAME_CASES = 17;

u32 text_len(CpuContext& ctx, u32 s) { return s != 0 ? gcall<entry::libc_strlen>(ctx, s) : 0u; }

// A heap copy of a text with its terminating zero.
u32 copy_text(CpuContext& ctx, u32 s) {
    const u32 n = text_len(ctx, s);
    const u32 out = gcall<entry::cxx_operator_new_array>(ctx, n + 1);
    for (u32 i = 0; i < n; ++i) wr8(out + i, rd8(s + i));
    wr8(out + n, 0);
    return out;
}

u32 path_kind(CpuContext& ctx, u32 path, u32 buffer, u32 size) {
    const u32 len = text_len(ctx, path);
    u32 kind = 0, start = 0;
    for (u32 c = len; c-- > 0;) {
        const u8 ch = rd8(path + c);
        if (ch != '/' && ch != '\\') continue;
        for (u32 k = 1; k <= KINDS; ++k) {
            const u32 prefix = rd32(entry::content_prefix_table + 4 * k);
            if (gcall<entry::str_has_prefix>(ctx, path + c + 1, prefix, 1u) == 0) continue;
            kind = k;
            start = c + text_len(ctx, prefix) + 2;
            break;
        }
    }
    if (kind == 0) return 0;
    // The tag skips the prefix and the character after it; a path that ends right after the
    // prefix has no such character, so the start is kept at the terminator (an empty tag).
    if (start > len) start = len;
    gcall<entry::text_printf>(ctx, buffer, entry::content_copy_format, size, 1u, path + start);
    return kind;
}

i32 parse_mode_bit(CpuContext& ctx, u32 text) {
    for (u32 i = 0; i < MODE_BIT_CODES; ++i)
        if (gcall<entry::libc_strncasecmp>(ctx, text, entry::mode_bit_codes + 4 * i, 2u) == 0) return MODE_BIT_OF_CODE[i];
    return NO_MODE_BIT;
}

void add_content(u32 record, u32 kind, u32 bit) {
    switch (kind) {
    case 1: set(record, cfg::mask_type5, get(record, cfg::mask_type5) | bit); break;
    case 2:
        if (bit == MODE_BIT_EXTRA) set(record, cfg::bit16_word0, u8{1});
        else set(record, cfg::mask_word0, get(record, cfg::mask_word0) | bit);
        break;
    case 3:
        if (bit == MODE_BIT_EXTRA) set(record, cfg::bit16_word1, u8{1});
        else set(record, cfg::mask_word1, get(record, cfg::mask_word1) | bit);
        break;
    case 4: set(record, cfg::hidden, u8{1}); break;
    default: break;
    }
}

void record_setup(CpuContext& ctx, u32 record, u32 tag, u32 stem) {
    if (tag == 0 || stem == 0) return;
    set(record, cfg::stem, copy_text(ctx, stem));
    set(record, cfg::tag, copy_text(ctx, tag));
    const u32 key = gcall<entry::hash_path>(ctx, get(record, cfg::tag));
    set(record, cfg::key, key);
    if (gcall<entry::registry_find>(ctx, DEFINITION_TYPE, gcall<entry::hash_path>(ctx, get(record, cfg::tag)),
                                    cfg::definition.at(record)) == 0)
        return;
    const u32 definition = get(record, cfg::definition);
    set(record, cfg::title_ref, gcall<entry::param_get_ref>(ctx, definition, PROP_TITLE, 0u));
    GuestFrame frame(ctx, 16);
    const u32 found = frame.at(0);
    for (u32 slot = 0; slot < 4; ++slot) {
        const u32 name = rd32(entry::cfg_slot_name_hashes + 4 * slot);
        if (gcall<entry::table_find>(ctx, definition, name, found) != 0) wr32(record + cfg::slots + 4 * slot, get(found, found_value));

    }
}

void file_register(CpuContext& ctx, u32 tag, u32 name, u32 kind) {
    if (gcall<entry::str_has_suffix>(ctx, name, entry::content_extension, 1u) == 0 || kind == 0) return;
    const u32 len = text_len(ctx, name);
    if (len < NAME_MIN || len > NAME_MAX) return;
    const u32 buf = entry::cfg_stem_buffer;
    gcall<entry::text_printf>(ctx, buf, entry::content_copy_format, STEM_BUFFER_SIZE, 1u, name);
    wr8(buf + len - 4, 0);
    u32 bit = 0;
    if (kind != KIND_HIDDEN) {
        const i32 parsed = parse_mode_bit(ctx, buf + len - 6);
        if (parsed == NO_MODE_BIT) return;
        bit = (u32)parsed;
        wr8(buf + len - 6, 0);
    }
    const u32 key = gcall<entry::hash_path>(ctx, tag);
    GuestFrame frame(ctx, 16);
    const u32 existed = frame.at(0);
    wr8(existed, 0);
    const u32 record = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, existed, 1u);
    if (record == 0) return;
    if (rd8(existed) == 0) {
        record_setup(ctx, record, tag, buf);
    } else {
        const u32 stem = get(record, cfg::stem);
        if (stem == 0 || gcall<entry::libc_strcasecmp>(ctx, buf, stem) != 0) return;
    }
    add_content(record, kind, bit);
}

u32 case_text(u32 label_index) {
    // The five case entries in order, then the short case and the shared default.
    const u32 texts[] = {entry::mode_bit_name_b, entry::mode_bit_name_c, entry::mode_bit_name_d,
                         entry::mode_bit_name_e, entry::mode_bit_name_f};
    return texts[label_index];
}
}  // namespace

// a0 folder path, a1 tag buffer, a2 its size: v0 the kind 0..4.
GUEST_REGION(content_path_kind, 0x089E9924, 0x089E99CC, 0x089E99E4) {
    switch (const content_path_kind_label at = GUEST_LABEL(content_path_kind)) {
    case content_path_kind_label::at_089E9924:
        break;
    case content_path_kind_label::at_089E99CC:
    case content_path_kind_label::at_089E99E4:
        label_fatal(ctx, at);
    }
    ctx.v0() = path_kind(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 folder path (unused), a1 tag, a2 file name, a3 kind.
GUEST_REGION(content_file_register, 0x089E9A48, 0x089E9A98, 0x089E9B80) {
    switch (const content_file_register_label at = GUEST_LABEL(content_file_register)) {
    case content_file_register_label::at_089E9A48:
        break;
    case content_file_register_label::at_089E9A98:
    case content_file_register_label::at_089E9B80:
        label_fatal(ctx, at);
    }
    file_register(ctx, ctx.a1(), ctx.a2(), ctx.a3());
}

GUEST_REGION(mode_bit_parse, 0x089E9D30, 0x089E9D64) {
    switch (const mode_bit_parse_label at = GUEST_LABEL(mode_bit_parse)) {
    case mode_bit_parse_label::at_089E9D30:
        break;
    case mode_bit_parse_label::at_089E9D64:
        label_fatal(ctx, at);
    }
    ctx.v0() = (u32)parse_mode_bit(ctx, ctx.a0());
}

GUEST_REGION(cfg_record_setup, 0x089E8878, 0x089E88B4) {
    switch (const cfg_record_setup_label at = GUEST_LABEL(cfg_record_setup)) {
    case cfg_record_setup_label::at_089E8878:
        break;
    case cfg_record_setup_label::at_089E88B4:
        label_fatal(ctx, at);
    }
    record_setup(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

GUEST_FUNCTION(cfg_record_add_content, 0x089E89D8) { add_content(ctx.a0(), ctx.a1(), ctx.a2()); }

GUEST_FUNCTION(cfg_slot_hashes_init, 0x089E9130) {
    GuestFrame frame(ctx, SLOT_NAME_SIZE);
    const u32 name = frame.at(0);
    for (u32 word = 0; word < 2; ++word) {
        for (u32 i = 0; i < 2; ++i) {
            const u32 side = gcall<entry::team_table_entry>(ctx, word);
            const u32 bit_name = gcall<entry::mode_bit_name>(ctx, i == 0 ? 2u : 4u);
            gcall<entry::text_printf>(ctx, name, entry::cfg_slot_name_format, SLOT_NAME_SIZE, 1u, side, bit_name);
            wr32(entry::cfg_slot_name_hashes + 4 * (2 * word + i), gcall<entry::hash_path>(ctx, name));
        }
    }
}

// The text of one case of the name routine; the entry itself and the default case share one.
static u32 mode_bit_case_text(mode_bit_name_label label) {
    switch (label) {
    case mode_bit_name_label::at_089E9CB8:
    case mode_bit_name_label::at_089E9CEC: return entry::mode_bit_name_default;
    case mode_bit_name_label::at_089E9CE4: return entry::mode_bit_name_a;
    case mode_bit_name_label::at_089E9CF4: return case_text(0);
    case mode_bit_name_label::at_089E9D00: return case_text(1);
    case mode_bit_name_label::at_089E9D0C: return case_text(2);
    case mode_bit_name_label::at_089E9D18: return case_text(3);
    case mode_bit_name_label::at_089E9D24: return case_text(4);
    }
    return entry::mode_bit_name_default;
}

// a0 mode bit: v0 its name. The image's jump table picks the case for 0..16. Each case only
// returns its text, so entering at one needs no register; what 0x089E9CEC does is not known.
GUEST_REGION(mode_bit_name, 0x089E9CB8, 0x089E9CE4, 0x089E9CEC, 0x089E9CF4, 0x089E9D00, 0x089E9D0C, 0x089E9D18, 0x089E9D24) {
    const mode_bit_name_label label = GUEST_LABEL(mode_bit_name);
    if (label == mode_bit_name_label::at_089E9CEC) label_fatal(ctx, label);
    if (label != mode_bit_name_label::at_089E9CB8) {
        ctx.v0() = mode_bit_case_text(label);
        return;
    }
    const u32 bit = ctx.a0();
    ctx.v0() = bit < MODE_BIT_NAME_CASES
                   ? mode_bit_case_text(GUEST_LABEL_AT(mode_bit_name, entry::mode_bit_name_table, bit))
                   : entry::mode_bit_name_default;
}
