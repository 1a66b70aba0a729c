// Building the list of zone files that the next level load reads. The title screen has a fixed list; a level
// lists the shared files once (until the UI reset forgets them), then the map's base file and
// the file of the mode being played. The file paths are formatted from the current
// configuration record into two fixed buffers. A dedicated server may append the other modes'
// files through the runtime hook at the end.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "runtime/shell/server_hooks.h"

namespace {
namespace cfgz {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 4> stem;
constexpr Field<u32, 12> mask_word0;
constexpr Field<u32, 16> mask_word1;
// Mode 16 has a byte of its own per side here, while the other modes are tested as bits of the
// mask words.
constexpr Field<u8, 20> bit16_word0;
constexpr Field<u8, 21> bit16_word1;
constexpr Field<u32, 24> mask_type5;
constexpr Field<u8, 28> has_hub;
}  // namespace cfgz

constexpr u32 TOP_MODE_HUB = 2;
constexpr i32 TOP_MODE_TITLE = 4;
constexpr i32 GAME_TYPE_SIDE_FIXED = 5;  // its zones use their own side text and mask
constexpr i32 GAME_TYPE_BASE_ALT = 4;
constexpr u32 PATH_SIZE = 1024;
constexpr u32 MODE_BIT_EXTRA = 16;

constexpr u32 KIND_FIXED_SIDE = 1, KIND_WORD0 = 2, KIND_WORD1 = 3, KIND_HUB = 4;

u32 table_slot(u32 i) { return entry::zone_file_table + 4 * i; }

// Does two jobs: it formats the path when a buffer is given, and reports whether the record has
// that file. The path is written even if the answer is 0, and a zero buffer or size turns the call
// into a plain query.
u32 resolve(CpuContext& ctx, u32 cfg, u32 buffer, u32 size, u32 kind, u32 mode) {
    const bool write = buffer != 0 && size != 0;
    if (kind == KIND_HUB) {
        if (write)
            gcall<entry::text_printf>(ctx, buffer, entry::zone_hub_path_format, size, 1u, get(cfg, cfgz::tag),
                                      get(cfg, cfgz::stem));
        // The hub has one file per record, so the mode plays no part in its path or its answer.
        return get(cfg, cfgz::has_hub);
    }
    // An unknown kind, including 0, leaves the buffer untouched.
    if (kind < KIND_FIXED_SIDE || kind > KIND_HUB) return 0;
    if (write) {
        const u32 side = kind == KIND_FIXED_SIDE
                             ? entry::zone_side_text_fixed
                             : gcall<entry::team_table_entry>(ctx, kind == KIND_WORD0 ? 0u : 1u);
        const u32 mode_text = gcall<entry::mode_bit_name>(ctx, mode);
        gcall<entry::text_printf>(ctx, buffer, entry::zone_path_format, size, 1u, side, get(cfg, cfgz::tag),
                                  get(cfg, cfgz::stem), mode_text);
    }
    // Tested ahead of the masks, so a bit of value 16 in a mask word has no effect. The byte is
    // returned as stored, so callers should test for nonzero rather than for 1.
    if (mode == MODE_BIT_EXTRA) {
        if (kind == KIND_WORD0) return get(cfg, cfgz::bit16_word0);
        if (kind == KIND_WORD1) return get(cfg, cfgz::bit16_word1);
        return 0;
    }
    // Without this case mode 0 would always fail the mask test below, as it has no bit to match.
    if (mode == 0) return 1;
    const u32 mask = kind == KIND_FIXED_SIDE ? get(cfg, cfgz::mask_type5)
                     : kind == KIND_WORD0    ? get(cfg, cfgz::mask_word0)
                                             : get(cfg, cfgz::mask_word1);
    // With a mask of 6, mode 4 gives 1 and mode 8 gives 0.
    return (mask & mode) != 0 ? 1u : 0u;
}

u32 load_file(CpuContext& ctx, u32 cfg, u32 buffer, u32 size, bool base) {
    u32 kind = 0;
    // The order matters: the hub wins over the game type, and the game type wins over the mode
    // word. Any other mode word returns 0 without writing a path.
    if (entry::flow_mode.get() == TOP_MODE_HUB) kind = KIND_HUB;
    else if (entry::session_game_type.get() == GAME_TYPE_SIDE_FIXED) kind = KIND_FIXED_SIDE;
    else if (entry::global_mode_word.get() == 1) kind = KIND_WORD1;
    else if (entry::global_mode_word.get() == 0) kind = KIND_WORD0;
    else return 0;
    u32 mode = 0;
    // The base file takes its mode from a fixed word chosen by game type; the mode file follows
    // the current mode bit.
    if (base)
        mode = entry::session_game_type.get() == GAME_TYPE_BASE_ALT ? entry::base_zone_mode_type4.get()
                                                                     : entry::base_zone_mode.get();
    else
        mode = gcall<entry::mode_flags_get>(ctx);
    return resolve(ctx, cfg, buffer, size, kind, mode);
}

// Fills the table from slot 0, so it has to run before anything is appended; the result is the
// next free slot.
u32 list_names(const u32* names, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(table_slot(i), names[i]);
    return n;
}

u32 load_all(CpuContext& ctx) {
    u32 count = 0;
    // Cleared up front because the title screen, the hub and the early return never set it.
    entry::zone_base_file_count.set(0);
    if (entry::top_mode_request.get() == TOP_MODE_TITLE) {
        const u32 title[] = {entry::zone_name_a, entry::zone_name_f, entry::zone_name_g, entry::zone_name_h,
                             entry::zone_name_i, entry::zone_name_j, entry::zone_name_k, entry::zone_name_m,
                             entry::zone_name_l, entry::zone_name_e};
        count = list_names(title, 10);
        // The title list has no mode file, so the index points just past its last entry.
        entry::zone_mode_file_index.set((i32)count);
        return count;
    }
    const u32 cfg = entry::cfg_record_current.get();
    if (cfg == 0) return 0;
    const bool hub = entry::flow_mode.get() == TOP_MODE_HUB;
    // A nonzero answer skips both the shared files and the base file, leaving the mode file alone
    // in slot 0.
    if (gcall<entry::level_kind_test_a>(ctx) == 0) {
        // The first level load lists 5 shared files, the base file in slot 5 and the mode file in
        // slot 6, and returns 7. While the flag stays set, the next one has the base file in slot
        // 0 and the mode file in slot 1, and returns 2.
        if (entry::zone_common_loaded.get() == 0) {
            const u32 hub_common[] = {entry::zone_name_a, entry::zone_name_c, entry::zone_name_d, entry::zone_name_m};
            const u32 level_common[] = {entry::zone_name_a, entry::zone_name_b, entry::zone_name_c,
                                        entry::zone_name_d, entry::zone_name_m};
            count = hub ? list_names(hub_common, 4) : list_names(level_common, 5);
            entry::zone_common_loaded.set(1);
        }
        if (!hub) {
            load_file(ctx, cfg, entry::zone_path_base, PATH_SIZE, true);
            // The table stores the buffer's address, not a copy of the text, so the base and mode
            // paths need separate buffers. The entry is added whatever load_file answered.
            wr32(table_slot(count), entry::zone_path_base);
            ++count;
            // Counts everything up to and including the base file, so it is 6 when the shared
            // files were listed too.
            entry::zone_base_file_count.set(count);
        }
    }
    // Taken before the mode file is added, so it is that file's own slot.
    entry::zone_mode_file_index.set((i32)count);
    load_file(ctx, cfg, entry::zone_path_mode, PATH_SIZE, false);
    wr32(table_slot(count), entry::zone_path_mode);
    return count + 1;
}
}  // namespace

GUEST_REGION(zone_load_all, 0x089E6A6C, 0x089E6B28, 0x089E6BA8) {
    switch (const zone_load_all_label at = GUEST_LABEL(zone_load_all)) {
    case zone_load_all_label::at_089E6A6C:
        break;
    case zone_load_all_label::at_089E6B28:
    case zone_load_all_label::at_089E6BA8:
        label_fatal(ctx, at);
    }
    ctx.v0() = load_all(ctx);
    // Runs last, when the table is filled and v0 already holds the count.
    zone_files_hook(ctx);
}

// a0 record, a1 buffer or 0, a2 its size, a3 1 for the base file and 0 for the mode file.
GUEST_REGION(zone_load_file, 0x089E8B08, 0x089E8BA8) {
    switch (const zone_load_file_label at = GUEST_LABEL(zone_load_file)) {
    case zone_load_file_label::at_089E8B08:
        break;
    case zone_load_file_label::at_089E8BA8:
        label_fatal(ctx, at);
    }
    // Only the low byte of a3 is tested, so 0x100 selects the mode file.
    ctx.v0() = load_file(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0);
}

// a0 record, a1 buffer or 0, a2 its size, a3 zone kind, t0 mode value.
GUEST_REGION(zone_file_resolve, 0x089E8BE8, 0x089E8CE8) {
    switch (const zone_file_resolve_label at = GUEST_LABEL(zone_file_resolve)) {
    case zone_file_resolve_label::at_089E8BE8:
        break;
    case zone_file_resolve_label::at_089E8CE8:
        label_fatal(ctx, at);
    }
    // Kind and mode come straight from the caller here, whereas zone_load_file derives both from
    // the session state.
    ctx.v0() = resolve(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
}
