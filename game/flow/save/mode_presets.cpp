// Game-mode presets of the game data: a named record whose ten reference properties become the
// ten option values of a mode option set. Which property fills which option comes from the
// image's ten-word switch table: each word leads to one case of the routine.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"

namespace {
constexpr u32 PRESET_TYPE_KEY = 0x1410F8A8u;
constexpr u32 OPTIONS = 10;
// The game data's "none" value, stored as an empty option.
constexpr u32 NONE_VALUE = 0x05C2854Du;

void store(CpuContext& ctx, u32 dst, u32 record, u32 c, u32 hash) {
    const u32 v = param_ref(ctx, record, hash, 0u);
    wr32(dst + 4 + 4 * c, v == NONE_VALUE ? 0u : v);
}
}  // namespace

// a0 preset key, a1 a 48-byte option set: words +4 .. +40 are written, +0 and +44 are not. The
// cases the table leads to are entered only from inside: their registers (the record, the set,
// the option index) are the routine's own, so an entry there from outside is fatal, except at
// the epilogue, where the work is done.
GUEST_REGION(mode_preset_build, 0x08AEE048, 0x08AEE0B4, 0x08AEE0BC, 0x08AEE0DC, 0x08AEE0F0, 0x08AEE10C, 0x08AEE118, 0x08AEE124, 0x08AEE130, 0x08AEE13C, 0x08AEE148, 0x08AEE154, 0x08AEE160, 0x08AEE16C) {
    using L = mode_preset_build_label;
    const L first = GUEST_LABEL(mode_preset_build);
    if (first == L::at_08AEE0F0) return;
    if (first != L::at_08AEE048) label_fatal(ctx, first);
    const u32 key = ctx.a0(), dst = ctx.a1();
    const u32 record = registry_entry_find(PRESET_TYPE_KEY, key);
    if (record == 0) {
        for (u32 c = 0; c < OPTIONS; ++c) wr32(dst + 4 + 4 * c, 0u);
        return;
    }
    for (u32 c = 0; c < OPTIONS; ++c) {
        switch (const L at = GUEST_LABEL_AT(mode_preset_build, entry::mode_preset_cases, c)) {
        case L::at_08AEE048: label_fatal(ctx, at);  // the table never leads back to the entry
        case L::at_08AEE0B4: store(ctx, dst, record, c, 0x1D54C69Eu); break;
        case L::at_08AEE10C: store(ctx, dst, record, c, 0xB58C4C90u); break;
        case L::at_08AEE118: store(ctx, dst, record, c, 0x13E433E5u); break;
        case L::at_08AEE124: store(ctx, dst, record, c, 0xCC09B74Cu); break;
        case L::at_08AEE130: store(ctx, dst, record, c, 0xE8E06A60u); break;
        case L::at_08AEE13C: store(ctx, dst, record, c, 0xF1B35A9Cu); break;
        case L::at_08AEE148: store(ctx, dst, record, c, 0xB735025Cu); break;
        case L::at_08AEE154: store(ctx, dst, record, c, 0x06890047u); break;
        case L::at_08AEE160: store(ctx, dst, record, c, 0xC0F9F045u); break;
        case L::at_08AEE16C: store(ctx, dst, record, c, 0x0031F42Eu); break;
        case L::at_08AEE0BC: store(ctx, dst, record, c, 0u); break;  // the shared read, with no hash
        case L::at_08AEE0DC: break;                                  // this option is left as it is
        case L::at_08AEE0F0: return;                                 // straight to the epilogue
        }
    }
}
