// The player's statistics in the save record: 18 counters and 27 per-map entries, and the two
// evaluations that follow every change: awards (each granted once, possibly with a message and
// an automatic save) and unlock tiers (granted in order per group, with a notice).
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/hud/entries.h"
#include "game/sound/entries.h"
#include "game/flow/session/entries.h"
#include "game/session/entries.h"
#include "game/platform/entries.h"
#include "game/math/dlist.h"
#include "game/flow/catalogue/obj_hash_set.h"

namespace {
constexpr Field<u32, 4> map_item_key;  // of a 48-byte map list item
// The block is 18 counter words, then 27 entries of 12 bytes: 18 * 4 = 72 is ENTRY_BASE, and 72 +
// 27 * 12 = 396 bytes end at offset 512 of the save record, where the session values start.
// Changing either count moves saved data.
constexpr u32 COUNTERS = 18;
constexpr u32 ENTRIES = 27;
constexpr u32 BLOCK_OFFSET = 116;  // the statistics inside the save record
constexpr u32 DIRTY_OFFSET = 6;
constexpr u32 ENTRY_BASE = 72;
constexpr u32 ENTRY_SIZE = 12;
// Counters 8 and 13 are derived: flags_update overwrites them with 0 or 1 before every evaluation,
// so nothing else stored there lasts.
constexpr u32 COUNTER_VISIBLE_DONE = 8;
constexpr u32 COUNTER_HIDDEN_DONE = 13;
constexpr u32 KEY_IGNORED = 0x003680BCu;
constexpr u32 CFG_KEY = 32;
constexpr u32 CFG_HIDDEN = 28;
constexpr u32 CFG_ITER_NODES = 4;
constexpr u32 CFG_ITER_COUNT = 8;
constexpr u32 MAP_LIST_TYPE = 0x06219B84u;
constexpr u32 MAP_LIST_KEY = 0xF7A90110u;
constexpr u32 MAP_LIST_COUNT = 34;
constexpr u32 TOP_MODE_GAME = 1;
constexpr u32 NOTICE_UNITS = 512;
constexpr u32 HUD_NOTIFY_FIELD = 212;
constexpr u32 HUD_NOTIFY_KIND = 2;

namespace entryf {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> wins;
constexpr Field<i32, 8> best;
}  // namespace entryf
namespace award {
constexpr Field<i32, 8> kind;
constexpr Field<u32, 12> threshold;
constexpr Field<u32, 16> map_key;
constexpr Field<i32, 20> required;
// Kinds 0 to 17 are counter indexes, so the two special kinds take the first values past that
// range.
constexpr i32 KIND_MAP_BEST = 18;
constexpr i32 KIND_MAP_LIST = 19;
}  // namespace award
namespace group {
constexpr Field<u32, 0> key;
constexpr Field<i32, 8> counter;
constexpr Field<u32, 12> tier_count;
constexpr u32 TIERS = 16;
}  // namespace group
namespace groups {
constexpr Field<u32, 0> count;
constexpr u32 LIST = 4;
}  // namespace groups
constexpr u32 TIER_THRESHOLD = 8;
// Index of the last tier granted to the group. A group with no node in the progress tree has been
// granted none, because index 0 already means the first tier.
constexpr u32 PROGRESS_LAST = 4;

u32 counter_addr(u32 block, u32 k) { return block + 4 * k; }
u32 entry_addr(u32 block, u32 i) { return block + ENTRY_BASE + ENTRY_SIZE * i; }

// Key 0 marks a slot as not filled, and best -1 stays distinct from a real result of 0.
void entry_init(u32 e) {
    set(e, entryf::key, 0u);
    set(e, entryf::wins, 0u);
    set(e, entryf::best, -1);
}

// Both flags start at 1 and a single map without a win clears the one it belongs to. For example,
// if the only map without a win has its hidden byte set, counter 13 becomes 0 and counter 8
// becomes 1. Empty slots, the ignored key and keys without a configuration record hold back
// neither flag.
void flags_update(CpuContext& ctx, u32 block) {
    u32 visible_done = 1, hidden_done = 1;
    for (u32 i = 0; i < ENTRIES; ++i) {
        const u32 e = entry_addr(block, i);
        const u32 key = get(e, entryf::key);
        if (get(e, entryf::wins) != 0 || key == 0 || key == KEY_IGNORED) continue;
        const u32 record = gcall<entry::cfg_record_find>(ctx, key, 1u);
        if (record == 0) continue;
        if (rd8(record + CFG_HIDDEN) != 0) {
            hidden_done = 0;
        } else {
            visible_done = 0;
        }
    }
    wr32(counter_addr(block, COUNTER_HIDDEN_DONE), hidden_done);
    wr32(counter_addr(block, COUNTER_VISIBLE_DONE), visible_done);
}

// The key of entry 0 stands for the whole table: while it is 0 the keys are read from the
// configuration records, afterwards they stay as they are. Wins and bests are not touched. The two
// completion flags are recomputed on every call, filled or not, which is why both evaluations
// start here.
void entries_fill(CpuContext& ctx, u32 block) {
    if (get(entry_addr(block, 0), entryf::key) == 0) {
        const u32 it = gcall<entry::cfg_iter_begin>(ctx);
        if (it != 0) {
            // The walk's snapshot: node pointers in ascending key order, the record after each
            // node's key word.
            const u32 nodes = rd32(it + CFG_ITER_NODES), count = rd32(it + CFG_ITER_COUNT);
            // Records past the 27th get no entry; with fewer records the remaining keys stay 0.
            for (u32 i = 0; i < count && i < ENTRIES; ++i) {
                const u32 record = rd32(nodes + 4 * i) + 4;
                set(entry_addr(block, i), entryf::key, rd32(record + CFG_KEY));
            }
            gcall<entry::cfg_iter_end>(ctx);
        }
    }
    flags_update(ctx, block);
}

// Returns the entry's index, or 27 when the key is absent. Callers must test for 27, since that
// address lies just past the block. Searching for key 0 finds the first unfilled slot.
u32 entry_find(CpuContext& ctx, u32 block, u32 key) {
    if (get(entry_addr(block, 0), entryf::key) == 0) entries_fill(ctx, block);
    for (u32 i = 0; i < ENTRIES; ++i)
        if (get(entry_addr(block, i), entryf::key) == key) return i;
    return ENTRIES;
}

// The -1 test comes first so that a map without a result fails even when the required value is
// negative.
bool best_reaches(u32 e, i32 required) {
    const i32 best = get(e, entryf::best);
    return best != -1 && best >= required;
}

// Looks up the map list and checks each listed key against entries 1 to 26; the first match whose
// best is too low fails the whole list. Keys that match no entry are passed over, and a list that
// is empty or not found counts as satisfied.
bool map_list_satisfied(CpuContext& ctx, u32 block, i32 required) {
    GuestFrame frame(ctx, 64);
    // Cleared beforehand so that a lookup that stores nothing reads as no list.
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, MAP_LIST_TYPE, MAP_LIST_KEY, frame.at(0));
    const u32 list = rd32(frame.at(0));
    if (list == 0) return true;
    const u32 items = rd16(list + MAP_LIST_COUNT);
    for (u32 i = 0; i < items; ++i) {
        const u32 item = frame.at(16);
        // The 48-byte item fills the frame from offset 16 to its end at 64. Clearing it keeps the
        // previous item's key from being read again if the fetch writes nothing.
        for (u32 k = 0; k < 48; k += 4) wr32(item + k, 0);
        gcall<entry::table_get_at>(ctx, list, i, item);
        const u32 key = get(item, map_item_key);

        for (u32 j = 1; j < ENTRIES; ++j) {
            const u32 e = entry_addr(block, j);
            if (get(e, entryf::key) != key) continue;
            if (!best_reaches(e, required)) return false;
        }
    }
    return true;
}

// The buffer is shared by all awards of one pass and emptied only when awards_check ends, so the
// message is set again from the whole buffer after each addition.
void award_text(CpuContext& ctx, u32 record, u32 a) {
    gcall<entry::award_text_append_kind>(ctx, record, entry::award_text_buffer, a);
    gcall<entry::message_text_set>(ctx, entry::award_text_buffer);
}

// Walks the set of awards still open. A granted award is added to the granted ones and taken out
// of the set, so later passes no longer meet it. The notify argument governs only the text of
// map-best awards; counter awards ask unlock_kind_flag instead, and map-list awards produce no
// text.
void awards_check(CpuContext& ctx, u32 record, bool notify) {
    const u32 block = record + BLOCK_OFFSET;
    entries_fill(ctx, block);
    bool granted_any = false;
    const u32 set_addr = entry::award_set;
    // Bucket array and size are read once, so the walk relies on removals leaving the array in
    // place.
    const u32 buckets = get(set_addr, hset::buckets), size = get(set_addr, hset::size);
    // One limit of 4,194,304 steps covers all buckets together, so a chain that loops back on
    // itself cannot keep the walk going forever.
    LoopBound bound("award set walk", 1u << 22);
    for (u32 b = 0; b < size; ++b) {
        for (u32 node = rd32(buckets + 4 * b); node != 0;) {
            bound.step();
            const u32 next = get(node, hnode::next);  // read before a removal can free the node
            const u32 a = get(node, hnode::item);
            node = next;
            if (a == 0) continue;
            const i32 kind = get(a, award::kind);
            bool grant = false, text = false;
            // Example: kind 5 with threshold 10 is granted once the word at block + 20 reaches 10.
            // A threshold of 0 is met at once, unlike in the unlock tiers, where 0 grants nothing.
            if (kind >= 0 && (u32)kind < COUNTERS) {
                grant = rd32(counter_addr(block, (u32)kind)) >= get(a, award::threshold);
                text = grant && gcall<entry::unlock_kind_flag>(ctx, (u32)kind) == 1;
            } else if (kind == award::KIND_MAP_BEST) {
                const u32 key = get(a, award::map_key);
                // One entry with the award's key and a sufficient best is enough, and the loop
                // stops there.
                for (u32 i = 0; i < ENTRIES && !grant; ++i) {
                    const u32 e = entry_addr(block, i);
                    grant = get(e, entryf::key) == key && best_reaches(e, get(a, award::required));
                }
                text = grant && notify;
            } else if (kind == award::KIND_MAP_LIST) {
                grant = map_list_satisfied(ctx, block, get(a, award::required));
            }
            if (!grant) continue;
            // Map-best text is composed before the award joins the granted ones, the text of
            // counter awards after it. Keep this order if the text calls depend on that list.
            if (kind == award::KIND_MAP_BEST && text) award_text(ctx, record, a);
            gcall<entry::award_granted_add>(ctx, a);
            granted_any = true;
            if (kind != award::KIND_MAP_BEST && text) award_text(ctx, record, a);
            gcall<entry::obj_hash_set_remove>(ctx, set_addr, a);
        }
    }
    // Emptied even when nothing was granted, so the next pass starts without leftover text.
    wr16(entry::award_text_buffer, 0);
    // However many awards were granted, at most one save is requested, after the walk has finished
    // changing the set.
    if (granted_any && entry::flow_mode.get() == TOP_MODE_GAME && gcall<entry::session_state_is_2_or_3>(ctx) != 0) {
        gcall<entry::save_write_if_ready>(ctx);
    }
}

// Walks from the head, so the cost grows with the index. Returns 0 when the list ends early;
// callers treat that like an element of value 0.
u32 dlist_element(u32 list, u32 index) {
    u32 node = get(list, dlist::head);
    for (u32 i = 0; i < index && node != 0; ++i) node = get(node, dlist_node::next);
    return node != 0 ? get(node, dlist_node::value) : 0u;
}

// Without a first HUD record there is neither notice nor sound; the tier has already been granted
// by then.
void tier_notice(CpuContext& ctx, u32 record, u32 grp, u32 tier) {
    const u32 hud = gcall<entry::hud_record_by_index>(ctx, 0u);
    if (hud == 0) return;
    // Room for 512 UTF-16 units of two bytes each, begun as an empty string.
    GuestFrame frame(ctx, 2 * NOTICE_UNITS);
    wr16(frame.at(0), 0);
    gcall<entry::unlock_notice_compose>(ctx, record, frame.at(0), grp, tier);
    gcall<entry::hud_notify>(ctx, hud + HUD_NOTIFY_FIELD, HUD_NOTIFY_KIND, frame.at(0), 1u, 0.0f);
    const u32 sound = gcall<entry::sound_play_id>(ctx, rd32(entry::unlock_sound_word), 1u);
    const float volume = entry::unlock_sound_level.get();
    if (sound != 0) gcall<entry::sound_play_def>(ctx, sound, 0u, 0u, volume, volume);
}

// Grants each group's tiers strictly in order, starting after the index kept in the progress tree.
// With thresholds 5, 10 and 20, a counter of 12 and no progress, round 0 grants tier 0 and creates
// the node, round 1 grants tier 1, and round 2 stops short at 20, leaving the stored index at 1.
void unlocks_check(CpuContext& ctx, u32 record, bool notify) {
    const u32 block = record + BLOCK_OFFSET;
    entries_fill(ctx, block);
    const u32 table = gcall<entry::unlock_groups_get>(ctx);
    const u32 count = get(table, groups::count);
    const u32 list = table + groups::LIST;
    for (u32 g = 0; g < count; ++g) {
        // The table's count and the list's own count are separate words; the smaller one limits
        // the groups visited.
        if (g >= get(list, dlist::count)) continue;
        const u32 grp = dlist_element(list, g);
        if (grp == 0) continue;
        u32 progress = gcall<entry::keyed_tree_find_v8>(ctx, entry::unlock_progress_tree, get(grp, group::key), 0u);
        const u32 tiers = get(grp, group::tier_count);
        // The stored word is an index, not a count: a finished group of 3 tiers holds 2, passes
        // this test, and ends in the loop when next is 3 and the tier list has no such element.
        if (progress != 0 ? rd32(progress + PROGRESS_LAST) >= tiers : tiers == 0) continue;
        const i32 counter = get(grp, group::counter);
        const u32 tier_list = grp + group::TIERS;
        // A tier that is not reached leaves the progress unchanged, so the remaining rounds test
        // the same tier again and no later tier can be granted ahead of it.
        for (u32 round = 0; round < tiers; ++round) {
            const u32 next = progress == 0 ? 0u : rd32(progress + PROGRESS_LAST) + 1u;
            if ((i32)next < 0 || next >= get(tier_list, dlist::count)) break;
            const u32 tier = dlist_element(tier_list, next);
            if (tier == 0) break;
            const u32 threshold = rd32(tier + TIER_THRESHOLD);
            // A group naming no counter of the block grants nothing.
            if (threshold == 0 || counter < 0 || (u32)counter >= COUNTERS) continue;
            if (rd32(counter_addr(block, (u32)counter)) < threshold) continue;
            gcall<entry::unlock_new_add>(ctx, tier);
            if (notify) tier_notice(ctx, record, grp, tier);
            if (progress != 0) {
                wr32(progress + PROGRESS_LAST, rd32(progress + PROGRESS_LAST) + 1);
            } else {
                // The insert leaves the value for its caller to fill, so the index of the first
                // tier is written here. It answers 0 when it adds no node, and then nothing is
                // written.
                progress = gcall<entry::keyed_tree_insert_v8>(ctx, entry::unlock_progress_tree, get(grp, group::key));
                if (progress != 0) wr32(progress + PROGRESS_LAST, 0);
            }
        }
    }
}

// The message is cleared first so that it shows only texts from this change. Awards run before
// unlocks, so a save triggered by an award happens before the tiers of the same change are
// granted.
void evaluate_awards_first(CpuContext& ctx) {
    gcall<entry::message_text_clear>(ctx);
    gcall<entry::award_check_all>(ctx, entry::save_record, 1u);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 1u);
}
}  // namespace

GUEST_COPIES(stat_entry_init, 0x089EAB10, 0x089EAB2C) { entry_init(ctx.a0()); }

// Zeroing the keys also makes the next entries_fill read them again from the configuration
// records.
GUEST_FUNCTION(stat_block_init, 0x089EACB0) {
    const u32 block = ctx.a0();
    for (u32 i = ENTRIES; i-- > 0;) entry_init(entry_addr(block, i));
    for (u32 k = 0; k < COUNTERS; ++k) wr32(counter_addr(block, k), 0);
}

GUEST_REGION(stat_entries_fill, 0x089EAD18, 0x089EAD4C, 0x089EADEC, 0x089EAE58, 0x089EAE98, 0x089EAEBC) {
    // Only the first label is a usable entry; the others lead to label_fatal. The other regions in
    // these statistics routines follow the same pattern.
    switch (const stat_entries_fill_label at = GUEST_LABEL(stat_entries_fill)) {
    case stat_entries_fill_label::at_089EAD18:
        break;
    case stat_entries_fill_label::at_089EAD4C:
    case stat_entries_fill_label::at_089EADEC:
    case stat_entries_fill_label::at_089EAE58:
    case stat_entries_fill_label::at_089EAE98:
    case stat_entries_fill_label::at_089EAEBC:
        label_fatal(ctx, at);
    }
    entries_fill(ctx, ctx.a0());
}

GUEST_REGION(stat_flags_update, 0x089EAEF4, 0x089EAF54) {
    switch (const stat_flags_update_label at = GUEST_LABEL(stat_flags_update)) {
    case stat_flags_update_label::at_089EAEF4:
        break;
    case stat_flags_update_label::at_089EAF54:
        label_fatal(ctx, at);
    }
    flags_update(ctx, ctx.a0());
}

GUEST_REGION(stat_entry_find, 0x089EB22C, 0x089EB250) {
    switch (const stat_entry_find_label at = GUEST_LABEL(stat_entry_find)) {
    case stat_entry_find_label::at_089EB22C:
        break;
    case stat_entry_find_label::at_089EB250:
        label_fatal(ctx, at);
    }
    const u32 block = ctx.a0(), key = ctx.a1();
    // The answer is an entry index, with 27 meaning not found, and the search may fill the table
    // first.
    ctx.v0() = entry_find(ctx, block, key);
}

// Counts into the save record's own block whatever block is passed, as the evaluation does.
GUEST_FUNCTION(stat_counter_add, 0x089EAFB0) {
    // The increment goes to the block passed in a0, while the dirty byte and both evaluations use
    // the global save record. They see the new count when a0 is that record's own block, at offset
    // 116.
    const u32 block = ctx.a0();
    const i32 index = (i32)ctx.a1();
    // An index outside 0 to 17 changes no counter, but both evaluations still run.
    if (index >= 0 && (u32)index < COUNTERS) {
        wr32(counter_addr(block, (u32)index), rd32(counter_addr(block, (u32)index)) + 1);
        wr8(entry::save_record + DIRTY_OFFSET, 1);
    }
    // Unlocks come before awards here, the reverse of evaluate_awards_first, and the message text
    // is not cleared beforehand.
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 1u);
    gcall<entry::award_check_all>(ctx, entry::save_record, 1u);
}

GUEST_FUNCTION(stat_entry_count_add, 0x089EAC64) {
    // a0 is the address of the entry itself, not an index or the block, and is used without a
    // range check.
    const u32 e = ctx.a0();
    set(e, entryf::wins, get(e, entryf::wins) + 1);
    evaluate_awards_first(ctx);
}

GUEST_REGION(stat_entry_best_set, 0x089EAC0C, 0x089EAC2C) {
    switch (const stat_entry_best_set_label at = GUEST_LABEL(stat_entry_best_set)) {
    case stat_entry_best_set_label::at_089EAC0C:
        break;
    case stat_entry_best_set_label::at_089EAC2C:
        label_fatal(ctx, at);
    }
    const u32 e = ctx.a0();
    const i32 value = (i32)ctx.a1();
    // The best only ever rises. An equal or lower value returns without an evaluation; a first
    // result of 0 is stored because it is above -1.
    if (get(e, entryf::best) >= value) return;
    set(e, entryf::best, value);
    evaluate_awards_first(ctx);
}

GUEST_FUNCTION(message_text_clear, 0x089FD89C) {
    // A zero first unit makes the text empty, and the separate present flag is dropped with it.
    wr16(entry::message_text, 0);
    entry::message_text_present.set(0);
}

// The last label is a separate small routine that answers 1.
GUEST_REGION(award_check_all, 0x089EEDC0, 0x089EEE9C, 0x089EEEA8, 0x089EEED0, 0x089EEF80, 0x089EEF9C, 0x089EF050, 0x089EF0D0, 0x089EF104) {
    switch (const award_check_all_label at = GUEST_LABEL(award_check_all)) {
    case award_check_all_label::at_089EF104:  // a routine of its own: nothing is read
        ctx.v0() = 1;
        return;
    case award_check_all_label::at_089EEDC0:
        break;
    case award_check_all_label::at_089EEE9C:
    case award_check_all_label::at_089EEEA8:
    case award_check_all_label::at_089EEED0:
    case award_check_all_label::at_089EEF80:
    case award_check_all_label::at_089EEF9C:
    case award_check_all_label::at_089EF050:
    case award_check_all_label::at_089EF0D0:
        label_fatal(ctx, at);
    }
    // Only the low byte of a1 counts as the notify flag, so 0x100 means no notice.
    awards_check(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
}

GUEST_REGION(unlock_check_all, 0x089EEAE4, 0x089EEBB8, 0x089EEBFC, 0x089EEC30, 0x089EEC9C, 0x089EECB0, 0x089EED98) {
    switch (const unlock_check_all_label at = GUEST_LABEL(unlock_check_all)) {
    case unlock_check_all_label::at_089EEAE4:
        break;
    case unlock_check_all_label::at_089EEBB8:
    case unlock_check_all_label::at_089EEBFC:
    case unlock_check_all_label::at_089EEC30:
    case unlock_check_all_label::at_089EEC9C:
    case unlock_check_all_label::at_089EECB0:
    case unlock_check_all_label::at_089EED98:
        label_fatal(ctx, at);
    }
    unlocks_check(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
}

