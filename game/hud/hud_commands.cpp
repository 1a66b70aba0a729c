// The record's console commands. Each prints one text the display is showing right now to the
// player whose UI entry is current: a notification kind's text, the centred message, what
// channel 4 holds, the pick of either kind group, or the name of the record's target.
#include "game/console/entries.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/frontend/entries.h"

namespace {
// The record of the current UI entry, or 0.
u32 current_record(CpuContext& ctx) {
    const i32 i = (i32)gcall<entry::ui_current_entry_get>(ctx);
    const u32 tab = entry::hud_record_table.get();
    if (tab == 0 || get(tab, hudtab::records) == 0 || i < 0 || i >= (i32)get(tab, hudtab::count)) return 0;
    return get(tab, hudtab::records) + (u32)i * hudrec::size;
}

u8 low(u32 v) { return (u8)(v & 0xFFu); }

// The text of kind k; the kind goes to the printer by address.
u32 print_kind(CpuContext& ctx, u32 k, u32 n, u8 f1, u8 f2) {
    const u32 rec = current_record(ctx);
    if (rec == 0) return 0;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), k);
    return gcall<entry::notify_print_kind>(ctx, rec + hudrec::panel, frame.at(0), n, u32{f1}, u32{f2});
}

// The kind a group of the panel shows now (group A's word first, group B's after it).
u32 print_group(CpuContext& ctx, u32 group, u32 n, u8 f1, u8 f2) {
    const u32 rec = current_record(ctx);
    if (rec == 0) return 0;
    const u32 panel = rec + hudrec::panel;
    return low(gcall<entry::notify_print_kind>(ctx, panel, panel + 4 * group, n, u32{f1}, u32{f2}));
}

u32 print_centre(CpuContext& ctx, u32 n, u8 f1, u8 f2) {
    const u32 rec = current_record(ctx);
    return rec == 0 ? 0 : gcall<entry::notify_print_center>(ctx, rec + hudrec::panel, n, u32{f1}, u32{f2});
}

void print_ch4(CpuContext& ctx, u32 n, u8 f1, u8 f2) {
    if (const u32 rec = current_record(ctx)) gcall<entry::notify_print_ch4>(ctx, rec + hudrec::panel, n, u32{f1}, u32{f2});
}

void print_text(CpuContext& ctx, u32 rec, u8 f1, u8 f2) {
    if (f1 != 0 || f2 != 0) {
        gcall<entry::console_printf>(ctx, u32{entry::hud_target_usage});
        return;
    }
    if (const u32 text = get(rec, hudrec::target_text)) gcall<entry::console_write_raw>(ctx, text);
}

// The fixed-kind handlers: a0 the index among the kind's texts, a1 and a2 the usage flag bytes.
template <u32 K>
void fixed_kind(CpuContext& ctx) {
    ctx.v0() = print_kind(ctx, K, ctx.a0(), low(ctx.a1()), low(ctx.a2()));
}
}  // namespace

// a0 kind, a1 index, a2 and a3 the usage flag bytes. The label is the common return.
GUEST_REGION(hud_cmd_print_kind, 0x08B2FFA8, 0x08B30014) {
    using L = hud_cmd_print_kind_label;
    switch (GUEST_LABEL(hud_cmd_print_kind)) {
    case L::at_08B2FFA8: ctx.v0() = print_kind(ctx, ctx.a0(), ctx.a1(), low(ctx.a2()), low(ctx.a3())); break;
    case L::at_08B30014: break;
    }
}
// The two group commands: the low byte of the printer's answer. Each label is the return.
GUEST_REGION(hud_cmd_print_selection_a, 0x08B30070, 0x08B300D8) {
    using L = hud_cmd_print_selection_a_label;
    switch (GUEST_LABEL(hud_cmd_print_selection_a)) {
    case L::at_08B30070: ctx.v0() = print_group(ctx, 0, ctx.a0(), low(ctx.a1()), low(ctx.a2())); break;
    case L::at_08B300D8: break;
    }
}
GUEST_REGION(hud_cmd_print_selection_b, 0x08B30134, 0x08B3019C) {
    using L = hud_cmd_print_selection_b_label;
    switch (GUEST_LABEL(hud_cmd_print_selection_b)) {
    case L::at_08B30134: ctx.v0() = print_group(ctx, 1, ctx.a0(), low(ctx.a1()), low(ctx.a2())); break;
    case L::at_08B3019C: break;
    }
}
GUEST_FUNCTION(hud_cmd_print_kind1, 0x08B301F8) { fixed_kind<1>(ctx); }
GUEST_FUNCTION(hud_cmd_print_kind9, 0x08B30224) { fixed_kind<9>(ctx); }
GUEST_REGION(hud_cmd_print_centre, 0x08B30250, 0x08B302BC) {
    using L = hud_cmd_print_centre_label;
    switch (GUEST_LABEL(hud_cmd_print_centre)) {
    case L::at_08B30250: ctx.v0() = print_centre(ctx, ctx.a0(), low(ctx.a1()), low(ctx.a2())); break;
    case L::at_08B302BC: break;
    }
}
GUEST_FUNCTION(hud_cmd_print_kind2, 0x08B302F8) { fixed_kind<2>(ctx); }
// The channel-4 command answers 0 whatever it printed.
GUEST_REGION(hud_cmd_print_ch4, 0x08B30324, 0x08B30390) {
    using L = hud_cmd_print_ch4_label;
    switch (GUEST_LABEL(hud_cmd_print_ch4)) {
    case L::at_08B30324:
        print_ch4(ctx, ctx.a0(), low(ctx.a1()), low(ctx.a2()));
        ctx.v0() = 0;
        break;
    case L::at_08B30390: break;
    }
}
GUEST_FUNCTION(hud_cmd_print_kind4, 0x08B303C8) { fixed_kind<4>(ctx); }
GUEST_FUNCTION(hud_cmd_print_kind3, 0x08B303F4) { fixed_kind<3>(ctx); }
GUEST_FUNCTION(hud_cmd_print_kind5, 0x08B30420) { fixed_kind<5>(ctx); }
GUEST_FUNCTION(hud_cmd_print_kind8, 0x08B3044C) { fixed_kind<8>(ctx); }
GUEST_FUNCTION(hud_cmd_print_kind7, 0x08B30478) { fixed_kind<7>(ctx); }
GUEST_REGION(hud_cmd_print_target_name, 0x08B304A4, 0x08B30510) {
    using L = hud_cmd_print_target_name_label;
    switch (GUEST_LABEL(hud_cmd_print_target_name)) {
    case L::at_08B304A4: {
        const u32 rec = current_record(ctx);
        ctx.v0() = rec == 0 ? 0u : gcall<entry::hud_record_print_text>(ctx, rec, ctx.a0(), u32{low(ctx.a1())}, u32{low(ctx.a2())});
        break;
    }
    case L::at_08B30510: break;
    }
}
// a0 record, a1 index (unused), a2 and a3 the usage flag bytes; v0 = 1. The label is the
// epilogue, with the 1 in place.
GUEST_REGION(hud_record_print_text, 0x08B30AB0, 0x08B30AE4) {
    using L = hud_record_print_text_label;
    switch (GUEST_LABEL(hud_record_print_text)) {
    case L::at_08B30AB0:
        print_text(ctx, ctx.a0(), low(ctx.a2()), low(ctx.a3()));
        ctx.v0() = 1;
        break;
    case L::at_08B30AE4: ctx.v0() = 1; break;
    }
}
