// The configuration records: one 56-byte record per content folder of the disc, kept in one
// keyed tree by the hash of the folder's tag. Lookups, the one snapshot walk over all records,
// the record's own accessors (masks, options and definition properties) and the static set-up
// and teardown of the tree, its iterator and the available list.
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/platform/entries.h"

namespace {
namespace citer {
constexpr Field<u32, 0> tree;
constexpr Field<u32, 4> array;
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> index;
constexpr Field<u8, 16> in_use;
constexpr u32 size = 20;
static_assert(fields_fit(size, tree, array, count, index, in_use));
}  // namespace citer

constexpr u32 CFG_LEFT = 60;
constexpr i32 GAME_TYPE_SIDE_FIXED = 5;
constexpr i32 GAME_TYPE_CAPPED = 4;
constexpr u32 TOP_MODE_GAME = 1, TOP_MODE_HUB = 2;
constexpr i32 TOP_MODE_TITLE = 4;
constexpr u32 PROP_REF_A = 0xF65CC480u;
constexpr u32 PROP_REF_B = 0x99A2DB83u;
constexpr u32 PROP_MODE_WORD = 0x7C342E44u;
constexpr u32 DEFAULT_MODE_WORD = 2;

// Drops a snapshot left in the iterator and the lock it held on the tree.
void drop_snapshot(CpuContext& ctx, u32 it) {
    const u32 array = get(it, citer::array);
    if (array == 0) return;
    gcall<entry::cxx_operator_delete_array>(ctx, array);
    set(it, citer::array, 0u);
    set(it, citer::count, 0u);
    set(it, citer::index, 0u);
    gcall<entry::cfg_tree_unlock>(ctx, get(it, citer::tree));
}

u32 mode_mask(u32 record, i32 type, i32 word) {
    if (type == GAME_TYPE_SIDE_FIXED) return get(record, cfg::mask_type5);
    if (type == GAME_TYPE_CAPPED) {
        // Game type 4 has masks only for the mode words 0 and 1; any other word offers nothing.
        if (word < 0 || word > 1) return 0;
        const u32 mask = rd32(record + cfg::mask_word0.offset + 4 * (u32)word);
        return rd8(record + cfg::bit16_word0.offset + (u32)word) != 0 ? mask : 0u;
    }
    // The other types refuse a word above 1 only (a signed test): a negative word reads the
    // record's words before the masks, as the game does.
    if (word > 1) return 0;
    return rd32(record + cfg::mask_word0.offset + 4u * (u32)word);
}

u32 option(CpuContext& ctx, u32 record, u32 word, u32 flag) {
    return gcall<entry::cfg_record_int_param>(ctx, record, word, flag & 0xFFu);
}
}  // namespace

// a0 key, a1 include records marked hidden: v0 the record or 0.
GUEST_REGION(cfg_record_find, 0x089E96BC, 0x089E9718) {
    switch (const cfg_record_find_label at = GUEST_LABEL(cfg_record_find)) {
    case cfg_record_find_label::at_089E96BC:
        break;
    case cfg_record_find_label::at_089E9718:
        label_fatal(ctx, at);
    }
    const u32 key = ctx.a0();
    const bool hidden_too = (ctx.a1() & 0xFFu) != 0;
    const u32 node = tree_find(entry::cfg_record_tree, key, CFG_LEFT, true);
    const u32 record = node != 0 ? node + 4 : 0u;
    ctx.v0() = record != 0 && (hidden_too || get(record, cfg::hidden) == 0) ? record : 0u;
}

GUEST_FUNCTION(cfg_record_init, 0x089E87B0) {
    const u32 record = ctx.a0();
    for (u32 off = 0; off < cfg::size; off += 4) wr32(record + off, 0);
}

// Frees the record's two texts.
GUEST_REGION(cfg_payload_release, 0x089E8820, 0x089E8840, 0x089E884C) {
    switch (const cfg_payload_release_label at = GUEST_LABEL(cfg_payload_release)) {
    case cfg_payload_release_label::at_089E8820:
        break;
    case cfg_payload_release_label::at_089E8840:
    case cfg_payload_release_label::at_089E884C:
        label_fatal(ctx, at);
    }
    const u32 record = ctx.a0();
    const u32 tag = get(record, cfg::tag), stem = get(record, cfg::stem);
    if (tag != 0) gcall<entry::cxx_operator_delete_array>(ctx, tag);
    if (stem != 0) gcall<entry::cxx_operator_delete_array>(ctx, stem);
}

// v0 the iterator with a fresh snapshot, or 0 while another walk runs.
GUEST_REGION(cfg_iter_begin, 0x089E9758, 0x089E97A0, 0x089E97B4) {
    switch (const cfg_iter_begin_label at = GUEST_LABEL(cfg_iter_begin)) {
    case cfg_iter_begin_label::at_089E9758:
        break;
    case cfg_iter_begin_label::at_089E97A0:
    case cfg_iter_begin_label::at_089E97B4:
        label_fatal(ctx, at);
    }
    const u32 it = entry::cfg_record_iterator;
    ctx.v0() = 0;
    if (get(it, citer::in_use) != 0) return;
    set(it, citer::in_use, u8{1});
    drop_snapshot(ctx, it);
    gcall<entry::cfg_iter_snapshot>(ctx, it);
    set(it, citer::index, 0u);
    ctx.v0() = it;
}

GUEST_REGION(cfg_iter_end, 0x089E9894, 0x089E98CC) {
    switch (const cfg_iter_end_label at = GUEST_LABEL(cfg_iter_end)) {
    case cfg_iter_end_label::at_089E9894:
        break;
    case cfg_iter_end_label::at_089E98CC:
        label_fatal(ctx, at);
    }
    const u32 it = entry::cfg_record_iterator;
    if (get(it, citer::in_use) == 0) return;
    drop_snapshot(ctx, it);
    set(it, citer::in_use, u8{0});
}

GUEST_FUNCTION(cfg_record_stem, 0x089E8D80) { ctx.v0() = get(ctx.a0(), cfg::stem); }

GUEST_FUNCTION(cfg_record_ref_a, 0x089E903C) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, get(ctx.a0(), cfg::definition), PROP_REF_A, 0u);
}

GUEST_FUNCTION(cfg_record_ref_b, 0x089E9064) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, get(ctx.a0(), cfg::definition), PROP_REF_B, 0u);
}

// The index of the lowest set bit of the definition's mode-word property; 0 for a value <= 0.
GUEST_FUNCTION(cfg_record_default_mode_word, 0x089E908C) {
    const i32 w = (i32)gcall<entry::param_get_word>(ctx, get(ctx.a0(), cfg::definition), PROP_MODE_WORD,
                                                   DEFAULT_MODE_WORD);
    u32 index = 0;
    if (w > 0)
        while ((((u32)w >> index) & 1u) == 0) ++index;
    ctx.v0() = index;
}

// a0 record, a1 property name hash, f12 default: f0 the value.
GUEST_FUNCTION(cfg_record_float, 0x089E90E0) {
    const u32 definition = get(ctx.a0(), cfg::definition), name = ctx.a1();
    const float fallback = ctx.getf(12);
    ctx.setf(0, gcall_f<entry::param_get_float>(ctx, definition, name, fallback));
}

// Arguments: record, type, word (a0..a2). Answers the mask of offered mode bits.
GUEST_REGION(cfg_record_mode_mask, 0x089E8A88, 0x089E8AAC) {
    switch (const cfg_record_mode_mask_label at = GUEST_LABEL(cfg_record_mode_mask)) {
    case cfg_record_mode_mask_label::at_089E8A88:
        break;
    case cfg_record_mode_mask_label::at_089E8AAC:
        label_fatal(ctx, at);
    }
    ctx.v0() = mode_mask(ctx.a0(), (i32)ctx.a1(), (i32)ctx.a2());
}

GUEST_FUNCTION(cfg_record_option, 0x089E9F88) { ctx.v0() = option(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// The record's option for the session being played; 0 outside a game or hub, or on the way to
// the title.
GUEST_REGION(cfg_record_mode_option, 0x089E9F1C, 0x089E9F40) {
    switch (const cfg_record_mode_option_label at = GUEST_LABEL(cfg_record_mode_option)) {
    case cfg_record_mode_option_label::at_089E9F1C:
        break;
    case cfg_record_mode_option_label::at_089E9F40:
        label_fatal(ctx, at);
    }
    const u32 record = ctx.a0();
    const u32 top = entry::flow_mode.get();
    ctx.v0() = 0;
    if (top != TOP_MODE_GAME && top != TOP_MODE_HUB) return;
    if (entry::top_mode_request.get() == TOP_MODE_TITLE) return;
    const u32 flag = entry::session_game_type.get() == GAME_TYPE_SIDE_FIXED ? 1u : 0u;
    ctx.v0() = option(ctx, record, (u32)entry::global_mode_word.get(), flag);
}

GUEST_STATIC_INIT(cfg_static_init_fini, 0x089EA0DC, 0x089EA2EC, 0x089EA30C, 0x089EA23C, 0x089EA25C, 0x089EA268, 0x089EA280) {
    const u32 tree = entry::cfg_record_tree, it = entry::cfg_record_iterator;
    if (construct) {
        for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0);
        set(it, citer::tree, tree);
        set(it, citer::array, 0u);
        set(it, citer::count, 0u);
        set(it, citer::index, 0u);
        dlist_init(entry::cfg_available_list, 0, 0);
        gcall<entry::cfg_iter_snapshot>(ctx, it);
        return;
    }
    drop_snapshot(ctx, it);
    if (const u32 root = get(tree, ktree::root)) gcall<entry::tree_destroy_subtree>(ctx, tree, root);
    set(tree, ktree::root, 0u);  // no pointer to freed nodes is left behind
    set(tree, ktree::count, 0);
    if (const u32 keys = get(tree, ktree::deferred)) {
        gcall<entry::cxx_operator_delete_array>(ctx, keys);
        set(tree, ktree::deferred, 0u);
        set(tree, ktree::deferred_count, 0);
    }
    gcall<entry::dlist_clear_q>(ctx, entry::cfg_available_list);
}
