// The panel's frame update (every channel ticked, then the showing kind of each group chosen),
// the visibility rules built on that choice, the show-all switch and the image's per-kind filter,
// the text of the n-th showing message of a channel, and the console prints of the record's
// commands.
#include "game/console/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/notify.h"
#include "game/platform/entries.h"

namespace {
constexpr u32 FILTER_FIRST = 3, FILTER_KINDS = 7;  // the filter table covers kinds 3 to 9
constexpr u32 VISIBLE_FIRST = 1;                   // kind 0 is a fresh slot, never shown

bool group_has(u32 vec, u32 kind) {
    const u32 data = get(vec, hvec::data);
    for (u32 i = 0; i < get(vec, hvec::count); ++i)
        if (rd32(data + 4 * i) == kind) return true;
    return false;
}

bool grouped(u32 kind) { return group_has(entry::notify_group_b, kind) || group_has(entry::notify_group_a, kind); }

bool hidden(CpuContext& ctx, u32 kind) {
    if (kind - FILTER_FIRST >= FILTER_KINDS) return false;
    using L = notify_kind_hidden_label;
    switch (const L at = GUEST_LABEL_AT(notify_kind_hidden, entry::notify_filter_table, kind - FILTER_FIRST)) {
    case L::at_08B207D4: return true;
    case L::at_08B207D8:
    case L::at_08B207E0: return false;
    case L::at_08B207A8: label_fatal(ctx, at);
    }
    return false;
}

// A grouped kind shows only while it is its group's choice.
bool passes_groups(u32 panel, u32 kind) {
    return !grouped(kind) || kind == get(panel, npanel::shown_a) || kind == get(panel, npanel::shown_b);
}

bool slot_visible(CpuContext& ctx, u32 panel, u32 kind) {
    if (kind < VISIBLE_FIRST || kind >= npanel::KIND_COUNT) return false;
    if (!passes_groups(panel, kind)) return false;
    if (entry::movie_trigger_byte.get() != 0) return true;
    return !hidden(ctx, kind);
}

bool selection_visible(CpuContext& ctx, u32 panel) {
    const u32 k = get(panel, npanel::shown_a);
    if (k == 0) return false;
    return entry::movie_trigger_byte.get() != 0 || !hidden(ctx, k);
}

void channel_tick(CpuContext& ctx, u32 panel, u32 channel) {
    const u32 pool = notify_panel_pool(panel, channel);
    if (pool == 0) return;
    for (u32 i = 0; i < get(pool, npool::count); ++i) {
        const u32 s = notify_pool_ring(pool, i);
        if (get(s, nslot::active) == 0) continue;
        notify_slot_step(ctx, s);
        if (get(notify_pool_ring(pool, i), nslot::active) == 0) notify_panel_mark(panel, channel);
    }
}

// The first kind of the group, in its order, that shows becomes the choice; its channel is marked
// on every frame it stays chosen.
void select_group(CpuContext& ctx, u32 panel, u32 vec, u32 field) {
    wr32(field, 0u);
    const u32 data = get(vec, hvec::data);
    for (u32 i = 0; i < get(vec, hvec::count); ++i) {
        const u32 k = rd32(data + 4 * i);
        if (!notify_panel_showing(ctx, panel, k, 0u, 0u)) continue;
        wr32(field, k);
        notify_panel_mark(panel, notify_channel_of(ctx, k));
        return;
    }
}

void update(CpuContext& ctx, u32 panel) {
    for (u32 c = 0; c < npanel::CHANNELS; ++c) channel_tick(ctx, panel, c);
    select_group(ctx, panel, entry::notify_group_a, npanel::shown_a.at(panel));
    select_group(ctx, panel, entry::notify_group_b, npanel::shown_b.at(panel));
}

u32 pool_text_at(u32 pool, i32 n) {
    const u32 count = get(pool, npool::count);
    if (n < 0) {
        if (count == 0) return entry::notify_empty_text;
        const u32 s = notify_pool_ring(pool, 0);
        return get(s, nslot::active) != 0 ? s + nslot::text : u32{entry::notify_empty_text};
    }
    i32 seen = 0;
    for (u32 j = 0; j < count; ++j) {
        const u32 s = notify_pool_ring(pool, j);
        if (get(s, nslot::active) == 0) continue;
        if (seen == n) return s + nslot::text;
        ++seen;
    }
    return entry::notify_empty_text;
}

bool usage(u32 a, u32 b) { return (a & 0xFFu) != 0 || (b & 0xFFu) != 0; }

void print_centre(CpuContext& ctx, u32 panel, u32 n, u32 flag_a, u32 flag_b) {
    if (usage(flag_a, flag_b)) {
        gcall<entry::console_printf>(ctx, u32{entry::notify_centre_usage});
        return;
    }
    u32 text = entry::notify_empty_text;
    const bool selected = get(panel, npanel::shown_b) == npanel::KIND_CENTRE || get(panel, npanel::shown_a) == npanel::KIND_CENTRE;
    if (get(panel, npanel::centre_active) != 0 && n == 0 && selected) text = panel + npanel::centre + nslot::text;
    gcall<entry::console_write_raw>(ctx, text);
}

void print_ch4(CpuContext& ctx, u32 panel, u32 n, u32 flag_a, u32 flag_b) {
    if (usage(flag_a, flag_b)) {
        gcall<entry::console_printf>(ctx, u32{entry::notify_ch4_usage});
        return;
    }
    if (get(panel, npanel::shown_a) != npanel::KIND_CH4 && get(panel, npanel::shown_b) != npanel::KIND_CH4) return;
    if (const u32 pool = notify_panel_pool(panel, npanel::CH4)) gcall<entry::console_write_raw>(ctx, pool_text_at(pool, (i32)n));
}

u32 print_kind(CpuContext& ctx, u32 panel, u32 kind_at, u32 n, u32 flag_a, u32 flag_b) {
    if (usage(flag_a, flag_b)) {
        gcall<entry::console_printf>(ctx, u32{entry::notify_kind_usage});
        return 1;
    }
    const u32 kind = rd32(kind_at);
    if (kind == npanel::KIND_CENTRE) {
        print_centre(ctx, panel, n, 0u, 0u);
        return 0;
    }
    if (!slot_visible(ctx, panel, kind)) return 0;
    const u32 pool = notify_panel_pool(panel, notify_channel_of(ctx, kind));
    if (pool == 0) return 0;
    gcall<entry::console_write_raw>(ctx, pool_text_at(pool, (i32)n));
    return 1;
}
}  // namespace

// After the panel, a kind; answers 1 when either group lists it.
GUEST_FUNCTION(notify_kind_grouped, 0x08B206C8) { ctx.v0() = grouped(ctx.a1()) ? 1u : 0u; }

// Takes (panel, kind); answers 1 (a byte) when it shows and, if grouped, is its group's choice.
GUEST_REGION(notify_kind_showing_filtered, 0x08B1FDD8, 0x08B1FE24) {
    using L = notify_kind_showing_filtered_label;
    switch (const L at = GUEST_LABEL(notify_kind_showing_filtered)) {
    case L::at_08B1FDD8: {
        const u32 panel = ctx.a0(), kind = ctx.a1();
        const bool shows = passes_groups(panel, kind) && notify_panel_showing(ctx, panel, kind, 0u, 0u);
        ctx.v0() = shows ? 1u : 0u;
        break;
    }
    case L::at_08B1FE24: label_fatal(ctx, at);
    }
}

// Takes the panel; answers 1 when group A has a choice the filter lets through.
GUEST_REGION(notify_selection_visible, 0x08B203D4, 0x08B20400) {
    using L = notify_selection_visible_label;
    switch (const L at = GUEST_LABEL(notify_selection_visible)) {
    case L::at_08B203D4: ctx.v0() = selection_visible(ctx, ctx.a0()) ? 1u : 0u; break;
    case L::at_08B20400: label_fatal(ctx, at);
    }
}

// After the panel, a kind; answers 1 (in v0 and a2) when the image's filter hides it; kinds
// outside 3..9 never are. Entered from outside, the case bodies the filter table reaches do
// this: the first hides, the default one answers what the switch left in a2, and the last (the
// "shown" body) clears a2 and answers 0.
GUEST_REGION(notify_kind_hidden, 0x08B207A8, 0x08B207D4, 0x08B207D8, 0x08B207E0) {
    using L = notify_kind_hidden_label;
    u32 answer = 0;
    switch (GUEST_LABEL(notify_kind_hidden)) {
    case L::at_08B207A8: answer = hidden(ctx, ctx.a1()) ? 1u : 0u; break;
    case L::at_08B207D4: answer = 1; break;
    case L::at_08B207D8: answer = ctx.a2(); break;
    case L::at_08B207E0: answer = 0; break;
    }
    ctx.a2() = answer;
    ctx.v0() = answer;
}

// Takes (panel, any record that starts with a kind word); answers 1 when that kind may show.
GUEST_REGION(notify_slot_visible, 0x08B207E8, 0x08B2081C) {
    using L = notify_slot_visible_label;
    switch (const L at = GUEST_LABEL(notify_slot_visible)) {
    case L::at_08B207E8: ctx.v0() = slot_visible(ctx, ctx.a0(), rd32(ctx.a1())) ? 1u : 0u; break;
    case L::at_08B2081C: label_fatal(ctx, at);
    }
}

// Takes the panel: the frame's tick of every channel and the groups' choices.
GUEST_REGION(notify_panel_update, 0x08B2088C, 0x08B20920, 0x08B20974) {
    using L = notify_panel_update_label;
    switch (const L at = GUEST_LABEL(notify_panel_update)) {
    case L::at_08B2088C: update(ctx, ctx.a0()); break;
    case L::at_08B20920:
    case L::at_08B20974: label_fatal(ctx, at);
    }
}

// Takes (panel, channel): ticks its active slots; one that expires marks the channel.
GUEST_REGION(notify_channel_tick, 0x08B20A6C, 0x08B20AF4) {
    using L = notify_channel_tick_label;
    switch (const L at = GUEST_LABEL(notify_channel_tick)) {
    case L::at_08B20A6C: channel_tick(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B20AF4: label_fatal(ctx, at);
    }
}

// After the panel: (pool, signed n); answers the text of the n-th active slot from the cursor,
// else the empty text; a negative n asks for the cursor's slot.
GUEST_FUNCTION(notify_pool_text_at, 0x08B20B70) { ctx.v0() = pool_text_at(ctx.a1(), (i32)ctx.a2()); }

// Takes (panel, n, two usage flag bytes); answers 1.
GUEST_REGION(notify_print_center, 0x08B20E4C, 0x08B20E80, 0x08B20EB8) {
    using L = notify_print_center_label;
    switch (const L at = GUEST_LABEL(notify_print_center)) {
    case L::at_08B20E4C:
        print_centre(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        ctx.v0() = 1;
        break;
    case L::at_08B20E80:
    case L::at_08B20EB8: label_fatal(ctx, at);
    }
}

// Takes (panel, n, two usage flag bytes); answers 1.
GUEST_REGION(notify_print_ch4, 0x08B20ED0, 0x08B20F00) {
    using L = notify_print_ch4_label;
    switch (const L at = GUEST_LABEL(notify_print_ch4)) {
    case L::at_08B20ED0:
        print_ch4(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        ctx.v0() = 1;
        break;
    case L::at_08B20F00: label_fatal(ctx, at);
    }
}

// Takes (panel, address of a kind word, n, two usage flag bytes); answers 1 when something was
// printed.
GUEST_REGION(notify_print_kind, 0x08B20F40, 0x08B20F94) {
    using L = notify_print_kind_label;
    switch (const L at = GUEST_LABEL(notify_print_kind)) {
    case L::at_08B20F40: {
        const u32 printed = print_kind(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
        ctx.v0() = printed;
        break;
    }
    case L::at_08B20F94: label_fatal(ctx, at);
    }
}
