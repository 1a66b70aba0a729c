// The map rotation: a list of up to sixteen levels that a hosted session plays one after
// another, each with its own game type, mode word and mode bit. The runtime's dedicated server
// reads the entries, the count and the current index straight from guest memory, so their
// layout stays as it is.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/platform/entries.h"

namespace {
namespace rentry {
constexpr Field<u32, 0> record;
constexpr Field<i32, 4> game_type;
constexpr Field<i32, 8> mode_word;
constexpr Field<u32, 12> mode_bit;
constexpr u32 size = 16;
static_assert(fields_fit(size, record, game_type, mode_word, mode_bit));
}  // namespace rentry
constexpr u32 ROTATION_MAX = 16;

u32 entry_at(u32 i) { return entry::map_rotation + rentry::size * i; }

// The console lets the count be set to any non-negative value, but the table has room for
// sixteen entries: reads never look past them.
u32 used_count() { return std::min(entry::rotation_count.get(), ROTATION_MAX); }

bool is_mode_bit(u32 v) { return v == 1 || v == 2 || v == 4 || v == 8; }

void apply_entry(CpuContext& ctx, u32 e) {
    if (entry::rotation_count.get() == 0 || get(e, rentry::record) == 0) {
        entry::cfg_record_current.set(0);
        entry::mode_flags.set(0);
        return;
    }
    const u32 record = get(e, rentry::record);
    const i32 type = get(e, rentry::game_type);
    const u32 bit = get(e, rentry::mode_bit);
    entry::global_mode_word.set(get(e, rentry::mode_word));
    if (type <= 5) entry::session_game_type.set(type);
    gcall<entry::cfg_record_select>(ctx, record);
    if (bit != 0) gcall<entry::mode_flags_set>(ctx, bit);
}

void advance(CpuContext& ctx, bool apply) {
    const u32 count = used_count();
    if (count == 0) return;
    const u32 index = guest_remu(entry::rotation_index.get() + 1, count);
    entry::rotation_index.set(index);
    if (apply) apply_entry(ctx, entry_at(index));
}
}  // namespace

GUEST_REGION(rotation_entry_apply, 0x089F0A70, 0x089F0AAC) {
    switch (GUEST_LABEL(rotation_entry_apply)) {
    case rotation_entry_apply_label::at_089F0A70:
        apply_entry(ctx, ctx.a0());
        break;
    case rotation_entry_apply_label::at_089F0AAC:  // the epilogue: the entry is applied, nothing is left
        break;
    }
}

GUEST_FUNCTION(rotation_start, 0x089F0AEC) {
    entry::rotation_index.set(0);
    apply_entry(ctx, entry_at(0));
}

GUEST_REGION(rotation_advance, 0x089F0B14, 0x089F0B5C) {
    switch (GUEST_LABEL(rotation_advance)) {
    case rotation_advance_label::at_089F0B14:
        advance(ctx, (ctx.a0() & 0xFFu) != 0);
        break;
    case rotation_advance_label::at_089F0B5C:  // the epilogue: the index has moved, nothing is left
        break;
    }
}

GUEST_FUNCTION(rotation_entry_get, 0x089F0B74) {
    const u32 index = ctx.a0();
    ctx.v0() = index < used_count() ? entry_at(index) : 0u;
}

// Arguments: the rotation record (a0), game type (a1), mode word (a2) and bit (a3), and in t0 a
// byte saying whether to check first. The inner labels sit
// between the checks, where nothing says which registers still hold the arguments: an entry there
// is fatal rather than an append built from whatever the registers hold.
GUEST_REGION(rotation_add, 0x089F0BA0, 0x089F0C04, 0x089F0C60, 0x089F0C64) {
    using L = rotation_add_label;
    switch (const L at = GUEST_LABEL(rotation_add)) {
    case L::at_089F0BA0:
        break;
    case L::at_089F0C04:
    case L::at_089F0C60:
    case L::at_089F0C64:
        label_fatal(ctx, at);
    }
    const u32 record = ctx.a0(), type = ctx.a1(), word = ctx.a2(), bit = ctx.a3();
    const bool check = (ctx.t0() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (record == 0) return;
    if (check && gcall<entry::cfg_record_slot_test>(ctx, record, type, word, bit) != 1) {
        ctx.v0() = 0;
        return;
    }
    bool ok = false;
    if (is_mode_bit(bit)) ok = gcall<entry::cfg_record_mode_mask>(ctx, record, type, word) != 0;
    else ok = gcall<entry::has_local_authority>(ctx, type) != 0 && bit == 0;
    if (ok) ok = gcall<entry::cfg_record_mode_mask>(ctx, record, type, word) != 0;
    const u32 count = entry::rotation_count.get();
    if (!ok || count >= ROTATION_MAX) {
        ctx.v0() = 0;
        return;
    }
    const u32 e = entry_at(count);
    set(e, rentry::record, record);
    set(e, rentry::game_type, (i32)type);
    set(e, rentry::mode_word, (i32)word);
    set(e, rentry::mode_bit, bit);
    entry::rotation_count.set(count + 1);
    if (count + 1 == ROTATION_MAX) gcall<entry::rotation_full_flag_set>(ctx, 1u);
    ctx.v0() = 1;
}

// An index at or past the count is ignored: on an empty list the count would otherwise wrap.
// The inner labels' register state is not known.
GUEST_REGION(rotation_remove, 0x089F0CCC, 0x089F0CF0, 0x089F0DA0) {
    using L = rotation_remove_label;
    switch (const L at = GUEST_LABEL(rotation_remove)) {
    case L::at_089F0CCC:
        break;
    case L::at_089F0CF0:
    case L::at_089F0DA0:
        label_fatal(ctx, at);
    }
    const u32 i = ctx.a0();
    const u32 old_count = entry::rotation_count.get();
    if (i >= old_count || old_count > ROTATION_MAX) return;
    if (i == entry::rotation_index.get()) advance(ctx, false);
    const u32 count = old_count - 1;
    entry::rotation_count.set(count);
    for (u32 k = i + 1; k < old_count; ++k) {
        for (u32 w = 0; w < rentry::size; w += 4) wr32(entry_at(k - 1) + w, rd32(entry_at(k) + w));
    }
    u32 index = entry::rotation_index.get();
    if (i < index) --index;
    if (count == 0) index = 0;
    else if (index >= count) index = count - 1;
    entry::rotation_index.set(index);
    if (count < ROTATION_MAX) gcall<entry::rotation_full_flag_set>(ctx, 0u);
}

GUEST_FUNCTION(rotation_clear, 0x089F0DD0) {
    entry::rotation_index.set(0);
    entry::rotation_count.set(0);
    gcall<entry::rotation_full_flag_set>(ctx, 0u);
}
