// Members of the save record: the defaults of the session settings, the player record with its
// four choice slots, the profile name and three texts, the session-value table, the content
// flags and the message text shown by the front end. A setter that changes stored bytes marks
// the record dirty; none clears the mark.
#include <initializer_list>
#include <utility>
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/flow/save/save_record.h"

namespace {
// Byte offsets and sizes within the save record, counted from the record's start. Several meet end
// to end: the player record runs from 2912 for 188 bytes and stops at 3100, where the value table
// begins. Changing one size therefore moves its neighbours.
constexpr u32 DIRTY = 6;
constexpr u32 NAME = 8;
// Counted in two-byte units, so the name covers bytes 8 to 49 of the record.
constexpr u32 NAME_UNITS = 21;
constexpr u32 PLAYER_RECORD = 2912;
constexpr u32 PLAYER_RECORD_SIZE = 188;
// The flag arrays at the head of the player record stop here. The choice slots start at 136, so
// bytes 134 and 135 belong to neither.
constexpr u32 PLAYER_ARRAYS = 134;
constexpr u32 VALUE_TABLE = 3100;
constexpr u32 FLAG_WORD = 3116;
// Each text starts where the one before it ends: 3118 + 31 * 2 = 3180, and 3180 + 51 * 2 = 3282.
constexpr u32 TEXT_1 = 3118, TEXT_2 = 3180, TEXT_3 = 3282;
constexpr u32 TEXT_1_UNITS = 31, TEXT_2_UNITS = 51, TEXT_3_UNITS = 31;
// Equal to TEXT_2 - TEXT_1 and TEXT_3 - TEXT_1, so the source block of save_texts_set must be laid
// out like the three texts in the record.
constexpr u32 SOURCE_TEXT_2 = 62, SOURCE_TEXT_3 = 164;
constexpr u32 MESSAGE_UNITS = 384;
constexpr u32 COPY_FLAG = 1;
constexpr u32 STAT_ENTRIES = 27;
constexpr u32 STAT_COUNTERS = 18;
constexpr u32 SAVE_EXTRA_BYTES = 0x6000;
constexpr u32 CHOICES = 3;
constexpr u32 CHOICE_TYPE_KEY = 0x203E217Du;
constexpr u32 SLOT_CHOICE = 0, SLOT_VARIANT = 4;

// The mark goes to the global record at entry::save_record, not to an address handed in by the
// calling setter. A false argument leaves an earlier mark standing.
void mark_dirty_if(bool changed) {
    if (changed) wr8(entry::save_record + DIRTY, 1);
}

// The slot of a kind within player 0's record.
u32 slot_offset(u32 kind) {
    // The four slots lie 12 bytes apart from 136 on, but kinds do not follow that order: kind 2
    // owns the first slot and kind 0 the third. Every kind from 3 up lands on 148, so a caller
    // that can receive larger kinds has to check first.
    switch (kind) {
    case 0: return 160;
    case 1: return 172;
    case 2: return 136;
    default: return 148;
    }
}

// Returns 0 when the choice names no key. The kind is not checked here. A negative choice arrives
// as a large unsigned number and fails the same test.
u32 choice_key(u32 kind, u32 choice) {
    // The choice index comes from the save data: only 0..2 name a key of the table.
    if (choice >= CHOICES) return 0;
    // Each kind has a row of three words, 12 bytes. Kind 2 with choice 1 reads the word at 24 + 4
    // = 28.
    return rd32(entry::choice_key_table + 12 * kind + 4 * choice);
}

// Looks up the choice's record in the registry by type and key, then asks that record for the
// parameter whose name belongs to the variant.
u32 choice_property(CpuContext& ctx, u32 kind, u32 variant, u32 choice) {
    const u32 key = choice_key(kind, choice);
    GuestFrame frame(ctx, 8);
    // The lookup hands its result back through this stack word. Zeroing it first means a lookup
    // that writes nothing yields record 0 and not leftover stack contents.
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, CHOICE_TYPE_KEY, key, frame.at(0));
    const u32 record = rd32(frame.at(0));
    u32 name = 0;
    const u32 texts[3] = {entry::variant_name_0, entry::variant_name_1, entry::variant_name_2};
    // The name is hashed from its text on every call. A variant of 3 or more keeps name 0, and the
    // parameter query is still made with it.
    if (variant < 3) name = gcall<entry::hash_path>(ctx, texts[variant]);
    return gcall<entry::param_get_ref>(ctx, record, name, 0u);
}

// The source is passed as an argument of a fixed format and not as the format itself, so its
// characters are not taken for conversions. The size is given in units, not bytes.
void copy_text(CpuContext& ctx, u32 dest, u32 units, u32 source) {
    gcall<entry::text_printf_alt>(ctx, dest, entry::save_text_format, units, COPY_FLAG, source);
}
}  // namespace

// Returns the address of a table word, not its value. The index is clamped as a signed number: -1
// gives the word at 3100 and 7 gives the one at 3108.
GUEST_FUNCTION(session_value_table_word, 0x089EF4C4) {
    const i32 index = (i32)ctx.a1();
    const i32 clamped = index < 0 ? 0 : index > 2 ? 2 : index;
    ctx.v0() = ctx.a0() + VALUE_TABLE + 4 * (u32)clamped;
}

// Takes the address of the section, not of the record, as do the other section resets below.
// save_record_reset writes these defaults itself without calling here, so a changed default has to
// be changed in both places.
GUEST_FUNCTION(save_value52_reset, 0x089ED9A4) {
    set(ctx.a0(), value52::value, 1u);
    set(ctx.a0(), value52::flag, u8{1});
}

GUEST_FUNCTION(save_bytes60_reset, 0x089ED9B4) {
    const u32 p = ctx.a0();
    set(p, bytes60::value, u8{50});
    set(p, bytes60::switch_1, u8{0});
    set(p, bytes60::switch_2, u8{1});
    set(p, bytes60::switch_3, u8{1});
    set(p, bytes60::word_a, 0u);
    set(p, bytes60::word_b, 0u);
}

// save_record_reset has its own loop over the same four floats and the same default.
GUEST_FUNCTION(save_floats100_reset, 0x089ED9D8) {
    for (u32 i = 0; i < 4; ++i) wrf(ctx.a0() + 4 * i, entry::save_float_default.get());
}

// 18 counters fill bytes 0 to 71, then 27 entries of 12 bytes follow. The last entry starts at 72
// + 12 * 26 = 384, which makes the block 396 bytes long.
GUEST_FUNCTION(save_block116_reset, 0x089ED9F4) {
    const u32 block = ctx.a0();
    for (u32 k = 0; k < STAT_COUNTERS; ++k) wr32(block + 4 * k, 0);
    for (u32 i = 0; i < STAT_ENTRIES; ++i) gcall<entry::stat_entry_init>(ctx, block + 72 + 12 * i);
}

GUEST_FUNCTION(save_session512_reset, 0x089EDA50) {
    const u32 p = ctx.a0();
    const float f = entry::session_float_default.get();
    for (u32 i = 0; i < 3; ++i) wrf(p + 4 * i, f);
    // Stored from offset 12, right after the three floats, so the order of this list fixes the
    // field: 1000 is number 5 and lands at 12 + 20 = 32. save_record_reset repeats these values
    // field by field.
    const u32 words[] = {16, 6, 6, 1, 3, 1000, 5, 50};
    for (u32 i = 0; i < 8; ++i) wr32(p + 12 + 4 * i, words[i]);
}

GUEST_FUNCTION(player_record_clear_arrays, 0x089EDF2C) {
    for (u32 i = 0; i < PLAYER_ARRAYS; ++i) wr8(ctx.a0() + i, 0);
}

// Resets the four choice slots, the word at 184 that follows them, and the flag arrays. The dirty
// byte lies outside the player record and is not touched.
GUEST_FUNCTION(player_record_reset, 0x089EDEB0) {
    const u32 r = ctx.a0();
    // These are bytes 8 and 9 of each slot. The slot at 136, for example, gets 14 at 144 and 6 at
    // 145.
    const std::pair<u32, u8> bytes[] = {{168, 12}, {180, 2}, {181, 13}, {144, 14}, {145, 6}, {156, 8}, {157, 1}, {169, 1}};
    for (const auto& [offset, value] : bytes) wr8(r + offset, value);
    // Choice and variant of each slot go to 0, along with the record's last word.
    for (u32 offset : {184u, 164u, 160u, 176u, 172u, 140u, 136u, 152u, 148u}) wr32(r + offset, 0);
    gcall<entry::player_record_clear_arrays>(ctx, r);
}

// Only player 0 has a record.
GUEST_FUNCTION(player_record_set, 0x089EE0A0) {
    const u32 rec = ctx.a0(), source = ctx.a1(), player = ctx.a2();
    if (player != 0) return;
    const u32 dest = rec + PLAYER_RECORD;
    bool differs = false;
    // The comparison ends at the first differing byte. It has to run before the copy, which makes
    // both sides equal.
    for (u32 i = 0; i < PLAYER_RECORD_SIZE && !differs; ++i) differs = rd8(dest + i) != rd8(source + i);
    if (differs) wr8(rec + DIRTY, 1);
    for (u32 i = 0; i < PLAYER_RECORD_SIZE; ++i) wr8(dest + i, rd8(source + i));
}

GUEST_FUNCTION(choice_key_get, 0x089EF250) { ctx.v0() = choice_key(ctx.a0(), ctx.a1()); }

// Only the first address is accepted as an entry; arriving at either of the other two ends in
// label_fatal. The remaining regions here treat their inner labels alike.
GUEST_REGION(choice_property_get, 0x089EF10C, 0x089EF160, 0x089EF180) {
    switch (const choice_property_get_label at = GUEST_LABEL(choice_property_get)) {
    case choice_property_get_label::at_089EF10C:
        break;
    case choice_property_get_label::at_089EF160:
    case choice_property_get_label::at_089EF180:
        label_fatal(ctx, at);
    }
    ctx.v0() = choice_property(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

GUEST_REGION(choice_slot_key, 0x089EF274, 0x089EF2A8) {
    switch (const choice_slot_key_label at = GUEST_LABEL(choice_slot_key)) {
    case choice_slot_key_label::at_089EF274:
        break;
    case choice_slot_key_label::at_089EF2A8:
        label_fatal(ctx, at);
    }
    const u32 rec = ctx.a0(), kind = ctx.a1(), player = ctx.a2();
    if (player != 0) {
        ctx.v0() = 0;
        return;
    }
    // Only the choice word of the slot matters for the key; the variant is not read.
    ctx.v0() = choice_key(kind, rd32(rec + PLAYER_RECORD + slot_offset(kind) + SLOT_CHOICE));
}

GUEST_REGION(choice_slot_property, 0x089EF19C, 0x089EF1D8, 0x089EF1F0) {
    switch (const choice_slot_property_label at = GUEST_LABEL(choice_slot_property)) {
    case choice_slot_property_label::at_089EF19C:
        break;
    case choice_slot_property_label::at_089EF1D8:
    case choice_slot_property_label::at_089EF1F0:
        label_fatal(ctx, at);
    }
    const u32 rec = ctx.a0(), kind = ctx.a1(), player = ctx.a2();
    // slot_offset turns no kind away: kind 5 would read the slot at 148. The check keeps such
    // kinds out and answers 0.
    if (player != 0 || kind > 3) {
        ctx.v0() = 0;
        return;
    }
    // For kind 1 the slot is at 2912 + 172 = 3084, with the choice at 3084 and the variant at
    // 3088.
    const u32 slot = rec + PLAYER_RECORD + slot_offset(kind);
    ctx.v0() = choice_property(ctx, kind, rd32(slot + SLOT_VARIANT), rd32(slot + SLOT_CHOICE));
}

// Takes the address of the first text, not of the record. Only the first unit of each text is
// zeroed, which makes it read as empty while the later units keep their old contents. The dirty
// byte is not touched.
GUEST_FUNCTION(save_texts_clear, 0x089EDFFC) {
    const u32 first = ctx.a0();
    wr16(first, 0);
    wr16(first + (TEXT_2 - TEXT_1), 0);
    wr16(first + (TEXT_3 - TEXT_1), 0);
}

GUEST_REGION(save_texts_set, 0x089EE580, 0x089EE5C8, 0x089EE604) {
    switch (const save_texts_set_label at = GUEST_LABEL(save_texts_set)) {
    case save_texts_set_label::at_089EE580:
        break;
    case save_texts_set_label::at_089EE5C8:
    case save_texts_set_label::at_089EE604:
        label_fatal(ctx, at);
    }
    const u32 rec = ctx.a0(), source = ctx.a1();
    // Each comparison runs only while no difference has been found. One differing text is enough
    // to have all three copied again.
    bool changed = gcall<entry::wstr_cmp>(ctx, rec + TEXT_1, source) != 0;
    if (!changed) changed = gcall<entry::wstr_cmp>(ctx, rec + TEXT_2, source + SOURCE_TEXT_2) != 0;
    if (!changed) changed = gcall<entry::wstr_cmp>(ctx, rec + TEXT_3, source + SOURCE_TEXT_3) != 0;
    mark_dirty_if(changed);
    if (!changed) return;
    copy_text(ctx, rec + TEXT_1, TEXT_1_UNITS, source);
    copy_text(ctx, rec + TEXT_2, TEXT_2_UNITS, source + SOURCE_TEXT_2);
    copy_text(ctx, rec + TEXT_3, TEXT_3_UNITS, source + SOURCE_TEXT_3);
}

GUEST_FUNCTION(save_name_set, 0x089EF804) {
    const u32 rec = ctx.a0(), text = ctx.a1();
    if (text == 0) return;
    // Compared before the copy, since afterwards the two texts would match and the change would be
    // missed. A null text has already returned and leaves the name as it was.
    mark_dirty_if(gcall<entry::wstr_cmp>(ctx, text, rec + NAME) != 0);
    copy_text(ctx, rec + NAME, NAME_UNITS, text);
}

GUEST_FUNCTION(message_text_set, 0x089FD8B0) {
    const u32 text = ctx.a0();
    gcall<entry::text_printf_alt>(ctx, entry::message_text, entry::message_text_format, MESSAGE_UNITS, COPY_FLAG, text);
    // Tested on the stored text after formatting, not on the source, so the flag tells whether
    // there is anything to show.
    entry::message_text_present.set(rd16(entry::message_text) != 0 ? 1u : 0u);
}

GUEST_FUNCTION(save_data_size, 0x089EF88C) { ctx.v0() = gcall<entry::admin_block_size>(ctx) + SAVE_EXTRA_BYTES; }

// Flag numbers 0..5 pick one of six handlers through the image's table; 6 and above read 0.
// Which handler reads which bit follows the table's order, not the labels': entering at a
// handler from outside is fatal.
GUEST_REGION(save_flag_get, 0x089EFA14, 0x089EFA3C, 0x089EFA48, 0x089EFA54, 0x089EFA60, 0x089EFA6C, 0x089EFA74) {
    auto label = GUEST_LABEL(save_flag_get);
    if (label != save_flag_get_label::at_089EFA14) label_fatal(ctx, label);
    const u32 word = rd16(ctx.a0() + FLAG_WORD);
    const u32 flag = ctx.a1();
    if (flag >= 6) {
        ctx.v0() = 0;
        return;
    }
    // The table word for this flag is turned into one of the region's labels, and the switch acts
    // on that label, not on the flag number.
    label = GUEST_LABEL_AT(save_flag_get, entry::save_flag_read_table, flag);
    u32 bit = 0;
    switch (label) {
    case save_flag_get_label::at_089EFA3C: bit = 8; break;
    case save_flag_get_label::at_089EFA48: bit = 11; break;
    case save_flag_get_label::at_089EFA54: bit = 9; break;
    case save_flag_get_label::at_089EFA60: bit = 10; break;
    // This handler has no bit behind it and reads 0 whatever the word holds.
    case save_flag_get_label::at_089EFA6C:
        ctx.v0() = 0;
        return;
    case save_flag_get_label::at_089EFA14:  // a word naming the start would jump back forever
        label_fatal(ctx, label);
    case save_flag_get_label::at_089EFA74: bit = 12; break;
    }
    // With the word at 0x0900, a handler for bit 11 gives 1 and one for bit 9 gives 0.
    ctx.v0() = (word >> bit) & 1u;
}

// As save_flag_get: entering at a handler from outside is fatal.
GUEST_REGION(save_flag_set, 0x089EFA80, 0x089EFAA8, 0x089EFAB0, 0x089EFAB8, 0x089EFAC4, 0x089EFAD0, 0x089EFADC, 0x089EFAE4) {
    auto label = GUEST_LABEL(save_flag_set);
    if (label != save_flag_set_label::at_089EFA80) label_fatal(ctx, label);
    const u32 addr = ctx.a0() + FLAG_WORD;
    const u32 flag = ctx.a1();
    if (flag >= 6) return;
    label = GUEST_LABEL_AT(save_flag_set, entry::save_flag_write_table, flag);
    u32 mask = 0;
    // The masks pair with the bits read by save_flag_get: 0x100 is bit 8, 0x800 bit 11, 0x200 bit
    // 9, 0x400 bit 10 and 0x1000 bit 12. A change to one switch needs the same change in the
    // other.
    switch (label) {
    case save_flag_set_label::at_089EFAB0: mask = 0x100; break;
    case save_flag_set_label::at_089EFAB8: mask = 0x800; break;
    case save_flag_set_label::at_089EFAC4: mask = 0x200; break;
    case save_flag_set_label::at_089EFAD0: mask = 0x400; break;
    case save_flag_set_label::at_089EFAE4: mask = 0x1000; break;
    // Both labels leave the word unwritten.
    case save_flag_set_label::at_089EFADC:
    case save_flag_set_label::at_089EFAA8:
        return;
    case save_flag_set_label::at_089EFA80:  // a word naming the start would jump back forever
        label_fatal(ctx, label);
    }
    // The OR keeps the other flags. There is no value argument: a flag can be raised here but not
    // lowered.
    wr16(addr, (u16)(rd16(addr) | mask));
}
