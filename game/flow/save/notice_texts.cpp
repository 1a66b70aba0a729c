// Texts of the unlock and award notices: the unlock notice is put together from a format, a
// word that tells how far the group has come, the group's name and a word for the kind of
// reward; an award message gets its reward word appended unless it holds it already. The words
// come from the localized tables; which word a reward kind gets is decided by jump tables of
// the image. The file also owns three colour constants.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/render/shapes.h"

namespace {
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
constexpr u32 NAME_GROUP = 0x0033155Fu;
constexpr u32 NOTICE_FORMAT = 0x0DFCCE24u;
constexpr u32 WORD_SINGLE_TIER = 0xDF30BB80u;
constexpr u32 WORD_NO_PROGRESS = 0xC1A09FE2u;
constexpr u32 WORD_TIER_0 = 0xDE22ED55u;
constexpr u32 WORD_TIER_1 = 0xDF2D8CA8u;
constexpr u32 KIND_WORDS[] = {0xE86F4C94u, 0xE871E0D2u, 0xE554ABB3u, 0xE554ABB4u, 0x0B3896ECu, 0xAD15E08Eu, 0xACB6D9DCu};
constexpr u32 MAX_KIND = 6;
constexpr u32 MAX_FLAG_KIND = 13;
constexpr u32 WORD_UNITS = 64;
constexpr u32 TEXT_UNITS = 512;
constexpr u32 FILE_PRIORITY = 0xFFFF;

constexpr u32 GROUP_KEY = 0;
constexpr u32 GROUP_TIERS = 12;
constexpr u32 TIER_KIND = 12;
constexpr u32 AWARD_KIND = 28;
constexpr u32 PROGRESS_LAST_TIER = 4;  // in the progress value
// Progress tree: root word, parent-tree word; nodes keep key, 8-byte value, left, right.
constexpr u32 TREE_PARENT = 24;
constexpr u32 NODE_VALUE = 4, NODE_LEFT = 12, NODE_RIGHT = 16;
constexpr u32 WALK_LIMIT = 1u << 22;

// Looks a word up and copies it into the 64-unit buffer `into`.
void word_into(CpuContext& ctx, u32 into, u32 item) {
    const u32 text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, item);
    gcall<entry::text_printf_alt>(ctx, into, u32{entry::notice_word_format}, WORD_UNITS, 1u, text);
}

// The progress value of a group key, or 0.
u32 progress_of(CpuContext& ctx, u32 key) {
    const u32 tree = entry::unlock_progress_tree;
    LoopBound bound("unlock progress walk", WALK_LIMIT);
    for (u32 n = rd32(tree); n != 0; n = (key < rd32(n)) ? rd32(n + NODE_LEFT) : rd32(n + NODE_RIGHT)) {
        bound.step();
        if (rd32(n) == key) return n + NODE_VALUE;
    }
    if (rd32(tree + TREE_PARENT) == 0) return 0;
    return gcall<entry::keyed_tree_find_v8>(ctx, tree, key, 1u);
}

// Index 0..6 of the reward word that a jump table entry's label leads to, or -1 for none.
template <typename Label>
int word_index(Label target, const Label (&word_labels)[7]) {
    for (int i = 0; i < 7; ++i)
        if (target == word_labels[i]) return i;
    return -1;
}

}  // namespace

// a1 destination (512 units), a2 group, a3 tier. The labels inside (the kind words among them)
// are reached through the routine's own jump, with the words on its frame: entering at one from
// outside is fatal. The same holds for the two routines that follow.
GUEST_REGION(unlock_notice_compose, 0x089EE6F4, 0x089EE760, 0x089EE794, 0x089EE7BC, 0x089EE7CC, 0x089EE858, 0x089EE86C, 0x089EE880, 0x089EE894, 0x089EE8A8, 0x089EE8BC, 0x089EE8D0, 0x089EE8DC, 0x089EE908, 0x089EE91C, 0x089EE92C, 0x089EE93C) {
    using L = unlock_notice_compose_label;
    switch (const L at = GUEST_LABEL(unlock_notice_compose)) {
    case L::at_089EE6F4:
        break;
    case L::at_089EE760: case L::at_089EE794: case L::at_089EE7BC: case L::at_089EE7CC:
    case L::at_089EE858: case L::at_089EE86C: case L::at_089EE880: case L::at_089EE894: case L::at_089EE8A8:
    case L::at_089EE8BC: case L::at_089EE8D0: case L::at_089EE8DC: case L::at_089EE908: case L::at_089EE91C:
    case L::at_089EE92C: case L::at_089EE93C:
        label_fatal(ctx, at);
    }
    const u32 dest = ctx.a1(), g = ctx.a2(), t = ctx.a3();
    GuestFrame frame(ctx, 4 * WORD_UNITS);
    const u32 w1 = frame.at(0), w2 = frame.at(2 * WORD_UNITS);
    // Both words start empty: a branch that picks no word leaves an empty text.
    wr16(w1, 0);
    wr16(w2, 0);
    const u32 key = rd32(g + GROUP_KEY);
    const u32 progress = progress_of(ctx, key);
    if (rd32(g + GROUP_TIERS) == 1) word_into(ctx, w1, WORD_SINGLE_TIER);
    else if (progress == 0) word_into(ctx, w1, WORD_NO_PROGRESS);
    else if (rd32(progress + PROGRESS_LAST_TIER) == 0) word_into(ctx, w1, WORD_TIER_0);
    else if (rd32(progress + PROGRESS_LAST_TIER) == 1) word_into(ctx, w1, WORD_TIER_1);
    const u32 kind = rd32(t + TIER_KIND);
    if (kind <= MAX_KIND) {
        static constexpr L word_labels[7] = {L::at_089EE858, L::at_089EE86C, L::at_089EE880, L::at_089EE894,
                                             L::at_089EE8A8, L::at_089EE8BC, L::at_089EE8D0};
        // A table word that is no label of this routine stops; one naming the start would
        // jump back for ever. Any other label of the routine goes on without a word.
        const L target = GUEST_LABEL_AT(unlock_notice_compose, entry::notice_kind_table, kind);
        if (target == L::at_089EE6F4) label_fatal(ctx, target);
        const int i = word_index(target, word_labels);
        if (i >= 0) word_into(ctx, w2, KIND_WORDS[i]);
    }
    const u32 format = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, NOTICE_FORMAT);
    const u32 name = gcall<entry::named_table_lookup>(ctx, NAME_GROUP, key);
    gcall<entry::text_printf_alt>(ctx, dest, format, TEXT_UNITS, 1u, w1, name, w2);
}

// a1 message (512 units, rewritten), a2 award record.
GUEST_REGION(award_text_append_kind, 0x089EE94C, 0x089EE9B0, 0x089EE9C0, 0x089EEA04, 0x089EEA38, 0x089EEA4C, 0x089EEA60, 0x089EEA74, 0x089EEA88, 0x089EEA9C) {
    using L = award_text_append_kind_label;
    switch (const L at = GUEST_LABEL(award_text_append_kind)) {
    case L::at_089EE94C:
        break;
    case L::at_089EE9B0: case L::at_089EE9C0: case L::at_089EEA04: case L::at_089EEA38:
    case L::at_089EEA4C: case L::at_089EEA60: case L::at_089EEA74: case L::at_089EEA88: case L::at_089EEA9C:
        label_fatal(ctx, at);
    }
    const u32 message = ctx.a1(), a = ctx.a2();
    GuestFrame frame(ctx, 2 * TEXT_UNITS + 2 * WORD_UNITS);
    const u32 copy = frame.at(0), word = frame.at(2 * TEXT_UNITS);
    for (u32 i = 0; i < TEXT_UNITS; ++i) wr16(copy + 2 * i, rd16(message + 2 * i));
    wr16(word, 0);  // no word for kinds above the table
    const u32 kind = rd32(a + AWARD_KIND);
    if (kind <= MAX_KIND) {
        static constexpr L word_labels[7] = {L::at_089EEA04, L::at_089EEA38, L::at_089EEA4C, L::at_089EEA60,
                                             L::at_089EEA74, L::at_089EEA88, L::at_089EEA9C};
        // As in the notice: a word that is no label of this routine, or its start, stops.
        const L target = GUEST_LABEL_AT(award_text_append_kind, entry::award_kind_table, kind);
        if (target == L::at_089EE94C) label_fatal(ctx, target);
        const int i = word_index(target, word_labels);
        if (i < 0) return;  // the kind has no word: the message stays
        word_into(ctx, word, KIND_WORDS[i]);
    }
    if (gcall<entry::wstr_find_index>(ctx, copy, word, 0u) != 0) return;
    gcall<entry::text_printf_alt>(ctx, message, u32{entry::notice_append_format}, TEXT_UNITS, 1u, copy, word);
}

GUEST_REGION(unlock_kind_flag, 0x089EEAB0, 0x089EEAD4, 0x089EEADC) {
    using L = unlock_kind_flag_label;
    switch (const L at = GUEST_LABEL(unlock_kind_flag)) {
    case L::at_089EEAB0:
        break;
    case L::at_089EEAD4:
    case L::at_089EEADC:
        label_fatal(ctx, at);
    }
    const u32 kind = ctx.a0();
    if (kind > MAX_FLAG_KIND) {
        ctx.v0() = 0;
        return;
    }
    // A table word that is no label of this routine, or its start, stops.
    const L target = GUEST_LABEL_AT(unlock_kind_flag, entry::kind_flag_table, kind);
    if (target == L::at_089EEAB0) label_fatal(ctx, target);
    ctx.v0() = target == L::at_089EEAD4 ? 1u : 0u;
}

GUEST_FUNCTION(notice_colours_init, 0x089EFAF4) {
    if (ctx.a0() != 1 || ctx.a1() != FILE_PRIORITY) return;
    const float s = entry::notice_colour_factor.get();
    rgbaf_set_scaled(entry::notice_colour_a, s, 80.0f, 108.0f, 179.0f, 255.0f);
    rgbaf_set_scaled(entry::notice_colour_b, s, 179.0f, 47.0f, 47.0f, 255.0f);
    rgbaf_set_scaled(entry::notice_colour_c, s, 255.0f, 255.0f, 255.0f, 255.0f);
}

GUEST_FUNCTION(notice_colours_static_init, 0x089EFBB4) { gcall<entry::notice_colours_init>(ctx, 1u, FILE_PRIORITY); }
