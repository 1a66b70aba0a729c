// The notification panel of a HUD record: its channel pools, the two kind groups built by the
// first panel, and the routing of posts, queries, dismissals, clears and pins by kind, with the
// centre message for kind 10 and the plain channel-4 posts for kind 11.
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/notify.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"

namespace {
constexpr u32 FORMAT_COPY = 1;
constexpr u32 WIDE_SLOTS = 4;
constexpr u32 CH4_PROBES = 4;
constexpr u32 GROUP_A[] = {9, 7, 4, 3, 8};
constexpr u32 GROUP_B[] = {2, 10, 1, 11};

// The pools' rings never have zero slots (construction gives 1 or 4); one that did would make
// every ring index a division by zero.
u32 ring_index(u32 pool, u32 offset) {
    const u32 n = get(pool, npool::count);
    if (n == 0) runtime_fatal("notification pool %08X has no slots", pool);  // guard: bound
    return (get(pool, npool::cursor) + offset) % n;
}

void pool_build(CpuContext& ctx, u32 pool, u32 count) {
    set(pool, npool::capacity, count);
    set(pool, npool::count, 0u);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, count * nslot::size + 4);
    wr32(block, count);
    const u32 slots = block + 4;
    for (u32 i = 0; i < count; ++i) notify_slot_init(ctx, slots + i * nslot::size, 0u);
    set(pool, npool::slots, slots);
    set(pool, npool::count, count < get(pool, npool::capacity) ? count : get(pool, npool::capacity));
    set(pool, npool::cursor, 0u);
    set(pool, npool::pinned, u8{0});
}

void pool_push(CpuContext& ctx, u32 pool, u32 src) {
    set(pool, npool::cursor, ring_index(pool, 1));
    notify_slot_copy_from(ctx, notify_pool_slot(pool, get(pool, npool::cursor)), src);
}

void groups_build(CpuContext& ctx) {
    const u32 a = entry::notify_group_a, b = entry::notify_group_b;
    set(a, hvec::count, 0u);
    set(b, hvec::count, 0u);
    hud_vector_reserve(ctx, a, 5, 4);
    for (const u32 k : GROUP_A) hud_word_vector_append(a, k);
    hud_vector_reserve(ctx, b, 4, 4);
    for (const u32 k : GROUP_B) hud_word_vector_append(b, k);
    entry::notify_groups_ready.set(1);
}

void panel_build(CpuContext& ctx, u32 panel) {
    set(panel, npanel::changed, 0u);
    // The selections are written by the first frame update; until then a reader (the record's
    // console prints) would see whatever the heap held, so they start as "none".
    set(panel, npanel::shown_a, 0u);
    set(panel, npanel::shown_b, 0u);
    notify_slot_init(ctx, panel + npanel::centre, 0u);
    const u32 vec = panel + npanel::channels;
    set(vec, hvec::capacity, npanel::CHANNELS);
    set(vec, hvec::count, 0u);
    set(vec, hvec::data, gcall<entry::cxx_operator_new_array>(ctx, 4 * npanel::CHANNELS));
    for (u32 c = 0; c < npanel::CHANNELS; ++c) hud_word_vector_append(vec, 0u);
    for (u32 c = 0; c < npanel::CHANNELS; ++c) {
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, npool::size);
        pool_build(ctx, pool, c == npanel::WIDE_CHANNEL ? WIDE_SLOTS : 1u);
        wr32(get(panel, npanel::channel_data) + 4 * c, pool);
    }
    if (entry::notify_groups_ready.get() == 0) groups_build(ctx);
    gcall<entry::ptr_list_insert>(ctx, u32{entry::notify_panel_list}, panel, 1u);
}

void panel_free(CpuContext& ctx, u32 panel) {
    dlist_remove_first(ctx, entry::notify_panel_list, panel);
    const u32 data = get(panel, npanel::channel_data);
    const u32 n = get(panel, npanel::channel_count);
    for (u32 c = 0; c < n; ++c) {
        const u32 pool = rd32(data + 4 * c);
        if (pool == 0) continue;
        // The slots own nothing; their block goes back from the count word before them.
        if (const u32 slots = get(pool, npool::slots)) gcall<entry::cxx_operator_delete_array>(ctx, slots - 4);
        gcall<entry::cxx_operator_delete>(ctx, pool);
    }
    if (data != 0) gcall<entry::cxx_operator_delete_array>(ctx, data);
}

void show_centre(CpuContext& ctx, u32 panel, u32 kind, u32 format_key, u32 argument_key, float duration) {
    const u32 format = gcall<entry::named_table_lookup>(ctx, HUD_TEXT_GROUP, format_key);
    const u32 argument = gcall<entry::named_table_lookup>(ctx, HUD_TEXT_GROUP, argument_key);
    GuestFrame frame(ctx, nslot::TEXT_BYTES);
    wr16(frame.at(0), 0);  // a missing format writes nothing: the text is then empty, not stale
    gcall<entry::text_printf_alt>(ctx, frame.at(0), format, nslot::TEXT_UNITS, FORMAT_COPY, argument, notify_double_arg(duration));
    notify_slot_fill(ctx, panel + npanel::centre, kind, frame.at(0), format_key, argument_key, 0u, duration);
    notify_panel_mark(panel, npanel::CENTRE_BIT);
}

// Walking channel 4 from its cursor: the first live slot whose keys match, or 0.
u32 ch4_find(u32 panel, u32 key_a, u32 key_b) {
    const u32 pool = notify_panel_pool(panel, npanel::CH4);
    if (pool == 0) return 0;
    for (u32 i = 0; i < get(pool, npool::count); ++i) {
        const u32 s = notify_pool_ring(pool, i);
        if (notify_slot_keys_match(s, key_a, key_b)) return s;
    }
    return 0;
}

void post_ch4(CpuContext& ctx, u32 panel, u32 text, u32 key_a, u32 key_b) {
    const u32 pool = notify_panel_pool(panel, npanel::CH4);
    if (pool == 0) return;
    u32 slot = notify_pool_ring(pool, 0);
    for (u32 k = 0; k < CH4_PROBES; ++k) {
        const u32 s = notify_pool_ring(pool, k);
        if (get(s, nslot::active) == 0) {
            slot = s;
            break;
        }
    }
    notify_slot_fill_plain(ctx, slot, text, key_a, key_b);
    notify_panel_mark(panel, npanel::CH4);
}

void post_keyed_ch4(CpuContext& ctx, u32 panel, u32 item, u32 group) {
    const u32 text = gcall<entry::named_table_lookup>(ctx, group, item);
    post_ch4(ctx, panel, text, item, group);
}

void dismiss_ch4(u32 panel, u32 key_a, u32 key_b) {
    // Only a message no tick has seen yet is withdrawn.
    const u32 s = ch4_find(panel, key_a, key_b);
    if (s != 0 && get(s, nslot::elapsed) == 0.0f) set(s, nslot::active, u8{0});
}

void route_text(CpuContext& ctx, u32 panel, u32 kind, u32 text, u32 key_a, u32 key_c, u32 key_b, float duration) {
    if (kind == npanel::KIND_CH4) return post_ch4(ctx, panel, text, key_a, key_b);
    if (kind == npanel::KIND_CENTRE) return show_centre(ctx, panel, npanel::KIND_CENTRE, key_a, key_c, duration);
    const u32 channel = notify_channel_of(ctx, kind);
    const u32 pool = notify_panel_pool(panel, channel);
    if (pool == 0) return;
    GuestFrame frame(ctx, nslot::size);
    const u32 temp = frame.at(0);
    notify_slot_init(ctx, temp, 0u);
    notify_slot_fill(ctx, temp, kind, text, key_a, key_c, key_b, duration);
    pool_push(ctx, pool, temp);
    notify_panel_mark(panel, channel);
}

void dismiss(CpuContext& ctx, u32 panel, u32 kind, u32 key_a, u32 key_b) {
    const u32 channel = notify_channel_of(ctx, kind);
    const u32 pool = notify_panel_pool(panel, channel);
    if (pool == 0 || get(pool, npool::pinned) != 0) return;
    const u32 i = notify_pool_offset_of(pool, kind, key_a, key_b);
    if (i >= get(pool, npool::count)) return;
    set(notify_pool_ring(pool, i), nslot::active, u8{0});
    notify_panel_mark(panel, channel);
}

void clear_kind(CpuContext& ctx, u32 panel, u32 kind) {
    const u32 channel = notify_channel_of(ctx, kind);
    const u32 pool = notify_panel_pool(panel, channel);
    if (pool == 0) return;
    notify_pool_wipe(pool, false);
    notify_panel_mark(panel, channel);
}

void pin_kind(CpuContext& ctx, u32 panel, u32 kind, u8 pinned) {
    if (const u32 pool = notify_panel_pool(panel, notify_channel_of(ctx, kind))) set(pool, npool::pinned, pinned);
}
}  // namespace

u32 notify_pool_slot(u32 pool, u32 index) { return get(pool, npool::slots) + index * nslot::size; }
u32 notify_pool_ring(u32 pool, u32 offset) { return notify_pool_slot(pool, ring_index(pool, offset)); }

u32 notify_pool_offset_of(u32 pool, u32 kind, u32 key_a, u32 key_b) {
    u32 i = 0;
    for (; i < get(pool, npool::count); ++i)
        if (notify_slot_kind_match(notify_pool_ring(pool, i), kind, key_a, key_b)) return i;
    return i;
}

void notify_pool_wipe(u32 pool, bool force) {
    if (get(pool, npool::pinned) != 0 && !force) return;
    for (u32 i = 0; i < get(pool, npool::count); ++i) set(notify_pool_slot(pool, i), nslot::active, u8{0});
}

// Kinds are taken as unsigned: one of 12 or more (a negative one too) goes to the wide channel
// without reading the table, so no case is looked up outside its 12 words.
u32 notify_channel_of(CpuContext& ctx, u32 kind) {
    if (kind >= npanel::KIND_COUNT) return npanel::WIDE_CHANNEL;
    using L = notify_kind_channel_label;
    switch (GUEST_LABEL_AT(notify_kind_channel, entry::notify_channel_table, kind)) {
    case L::at_08B2067C: return 0;
    case L::at_08B20688: return 3;
    case L::at_08B20690: return 2;
    case L::at_08B20698: return 5;
    case L::at_08B206A0: return 6;
    case L::at_08B206A8: return 7;
    case L::at_08B206B0: return 8;
    case L::at_08B206B8: return 1;
    case L::at_08B206C0: return 4;
    case L::at_08B20680: return npanel::WIDE_CHANNEL;
    case L::at_08B20654: break;  // the routine's own start is no case
    }
    runtime_fatal("notify_kind_channel: the case table of kind %u leads back to the entry", kind);  // guard: link
}

u32 notify_panel_pool(u32 panel, u32 channel) {
    if (channel >= get(panel, npanel::channel_count)) return 0;
    return rd32(get(panel, npanel::channel_data) + 4 * channel);
}

void notify_panel_mark(u32 panel, u32 bit) {
    const u32 word = npanel::changed.at(panel) + 4 * (bit / 32);
    wr32(word, rd32(word) | 1u << (bit % 32));
}

bool notify_panel_showing(CpuContext& ctx, u32 panel, u32 kind, u32 key_a, u32 key_b) {
    if (kind == npanel::KIND_CH4) {
        const u32 pool = notify_panel_pool(panel, npanel::CH4);
        return pool != 0 && notify_pool_offset_of(pool, npanel::CH4_KIND, key_a, key_b) < get(pool, npool::count);
    }
    if (kind == npanel::KIND_CENTRE) return get(panel, npanel::centre_active) != 0;
    const u32 pool = notify_panel_pool(panel, notify_channel_of(ctx, kind));
    return pool != 0 && notify_pool_offset_of(pool, kind, key_a, key_b) < get(pool, npool::count);
}

void notify_panel_wipe(u32 panel, bool force) {
    for (u32 c = 0; c < npanel::CHANNELS; ++c) {
        if (c == npanel::WIDE_CHANNEL) continue;
        if (const u32 pool = notify_panel_pool(panel, c)) notify_pool_wipe(pool, force);
    }
    set(panel, npanel::centre_active, u8{0});
}

void notify_panel_wipe_all(u32 panel, bool force) {
    if (const u32 pool = notify_panel_pool(panel, npanel::WIDE_CHANNEL)) notify_pool_wipe(pool, force);
    notify_panel_wipe(panel, force);
}

// ---- Pools ------------------------------------------------------------------------------------
// Takes (pool record, slots wanted).
GUEST_FUNCTION(notify_pool_construct, 0x08B1F6D0) { pool_build(ctx, ctx.a0(), ctx.a1()); }
// Takes (pool, source slot): the cursor moves on, then the slot there takes a copy.
GUEST_FUNCTION(notify_pool_push, 0x08B1F788) { pool_push(ctx, ctx.a0(), ctx.a1()); }
// Takes (pool, force byte).
GUEST_FUNCTION(notify_pool_clear, 0x08B1F7D0) { notify_pool_wipe(ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// After the panel: (pool, kind, first key, second key). Answers how far past the cursor the
// first match lies, or the slot count when nothing matches.
GUEST_FUNCTION(notify_pool_find, 0x08B20574) { ctx.v0() = notify_pool_offset_of(ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }
// The same arguments; answers 1 on any match.
GUEST_FUNCTION(notify_pool_contains, 0x08B20628) {
    const u32 pool = ctx.a1();
    ctx.v0() = notify_pool_offset_of(pool, ctx.a2(), ctx.a3(), ctx.t0()) < get(pool, npool::count) ? 1u : 0u;
}

// ---- The panel --------------------------------------------------------------------------------
// Builds the panel in place. The label lies in the pool loop, whose registers nothing describes.
GUEST_REGION(notify_panel_construct, 0x08B1F824, 0x08B1F9EC) {
    using L = notify_panel_construct_label;
    switch (const L at = GUEST_LABEL(notify_panel_construct)) {
    case L::at_08B1F824: panel_build(ctx, ctx.a0()); break;
    case L::at_08B1F9EC: label_fatal(ctx, at);
    }
}

// Builds the two kind groups once.
GUEST_REGION(notify_groups_init, 0x08B20C18, 0x08B20C54, 0x08B20E30) {
    using L = notify_groups_init_label;
    switch (const L at = GUEST_LABEL(notify_groups_init)) {
    case L::at_08B20C18: groups_build(ctx); break;
    case L::at_08B20C54:
    case L::at_08B20E30: label_fatal(ctx, at);
    }
}

// Takes the panel out of the live list and gives back its pools and their slot blocks.
GUEST_REGION(notify_panel_destruct, 0x08B1FA28, 0x08B1FAA8, 0x08B1FAEC) {
    using L = notify_panel_destruct_label;
    switch (const L at = GUEST_LABEL(notify_panel_destruct)) {
    case L::at_08B1FA28: panel_free(ctx, ctx.a0()); break;
    case L::at_08B1FAA8:
    case L::at_08B1FAEC: label_fatal(ctx, at);
    }
}

// After the panel: (kind, format item, argument item), the seconds in f12.
GUEST_FUNCTION(notify_panel_show_center, 0x08B1FB2C) { show_centre(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12)); }

// Takes (item, group); answers the text, or 0.
GUEST_FUNCTION(hud_text_lookup, 0x08B21348) { ctx.v0() = gcall<entry::named_table_lookup>(ctx, ctx.a1(), ctx.a0()); }

// After the panel: (item, group); the text found goes up as a plain channel-4 message.
GUEST_FUNCTION(notify_post_keyed_ch4, 0x08B1FC0C) { post_keyed_ch4(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// After the panel: (text, first key, second key); into the first free of four slots from the
// cursor, else the cursor's own; the cursor stays.
GUEST_REGION(notify_post_ch4, 0x08B1FC64, 0x08B1FCE8) {
    using L = notify_post_ch4_label;
    switch (const L at = GUEST_LABEL(notify_post_ch4)) {
    case L::at_08B1FC64: post_ch4(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case L::at_08B1FCE8: label_fatal(ctx, at);
    }
}

// After the panel, the two keys; answers 1 while channel 4 holds a match.
GUEST_FUNCTION(notify_ch4_contains, 0x08B1FD1C) { ctx.v0() = ch4_find(ctx.a0(), ctx.a1(), ctx.a2()) != 0 ? 1u : 0u; }

// After the panel: (kind, first key, second key); answers 1 (a byte) while a match shows.
GUEST_REGION(hud_route_by_kind, 0x08B204A8, 0x08B2052C, 0x08B20538) {
    using L = hud_route_by_kind_label;
    switch (const L at = GUEST_LABEL(hud_route_by_kind)) {
    case L::at_08B204A8: {
        const bool showing = notify_panel_showing(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        ctx.v0() = showing ? 1u : 0u;
        break;
    }
    case L::at_08B2052C:
    case L::at_08B20538: label_fatal(ctx, at);
    }
}

// After the panel, the two keys: withdraws a channel-4 match that no tick has seen yet.
GUEST_REGION(notify_dismiss_ch4, 0x08B1FE4C, 0x08B1FEE4) {
    using L = notify_dismiss_ch4_label;
    switch (const L at = GUEST_LABEL(notify_dismiss_ch4)) {
    case L::at_08B1FE4C: dismiss_ch4(ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B1FEE4: label_fatal(ctx, at);
    }
}

// After the panel, the force byte: every channel and the centre message.
GUEST_FUNCTION(notify_panel_clear_all, 0x08B1FF48) { notify_panel_wipe_all(ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// After the panel, the force byte: all channels but the wide one, and the centre message.
GUEST_FUNCTION(notify_panel_clear, 0x08B1FF90) { notify_panel_wipe(ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// After the panel: (kind, item, group, flag), seconds in f12; posts the text found.
GUEST_FUNCTION(hud_notify_keyed, 0x08B2004C) {
    const u32 panel = ctx.a0(), kind = ctx.a1(), item = ctx.a2(), group = ctx.a3();
    const float duration = ctx.getf(12);
    const u32 text = gcall<entry::named_table_lookup>(ctx, group, item);
    route_text(ctx, panel, kind, text, item, 0u, group, duration);
}

// After the panel: (kind, text, flag), seconds in f12; posts without keys.
GUEST_FUNCTION(hud_notify, 0x08B200D8) { route_text(ctx, ctx.a0(), ctx.a1(), ctx.a2(), 0u, 0u, 0u, ctx.getf(12)); }

// After the panel: (kind, text, first key, countdown key, second key, unused flag), seconds in f12.
GUEST_REGION(hud_route_text, 0x08B20104, 0x08B20208) {
    using L = hud_route_text_label;
    switch (const L at = GUEST_LABEL(hud_route_text)) {
    case L::at_08B20104: route_text(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.getf(12)); break;
    case L::at_08B20208: label_fatal(ctx, at);
    }
}

// After the panel, a kind; answers its channel. The case bodies the image's table reaches leave
// the channel in v0 and a2; entered from outside, each does just that.
GUEST_REGION(notify_kind_channel, 0x08B20654, 0x08B2067C, 0x08B20680, 0x08B20688, 0x08B20690, 0x08B20698, 0x08B206A0, 0x08B206A8, 0x08B206B0, 0x08B206B8, 0x08B206C0) {
    using L = notify_kind_channel_label;
    u32 channel = 0;
    switch (GUEST_LABEL(notify_kind_channel)) {
    case L::at_08B20654: channel = notify_channel_of(ctx, ctx.a1()); break;
    case L::at_08B2067C: channel = 0; break;
    case L::at_08B20680: channel = npanel::WIDE_CHANNEL; break;
    case L::at_08B20688: channel = 3; break;
    case L::at_08B20690: channel = 2; break;
    case L::at_08B20698: channel = 5; break;
    case L::at_08B206A0: channel = 6; break;
    case L::at_08B206A8: channel = 7; break;
    case L::at_08B206B0: channel = 8; break;
    case L::at_08B206B8: channel = 1; break;
    case L::at_08B206C0: channel = 4; break;
    }
    ctx.a2() = channel;
    ctx.v0() = channel;
}

// After the panel: (kind, first key, second key); withdraws the first match unless pinned.
GUEST_REGION(notify_dismiss, 0x08B20258, 0x08B202C8) {
    using L = notify_dismiss_label;
    switch (const L at = GUEST_LABEL(notify_dismiss)) {
    case L::at_08B20258: dismiss(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case L::at_08B202C8: label_fatal(ctx, at);
    }
}

// After the panel, a kind: its channel emptied without force and marked as changed.
GUEST_FUNCTION(notify_clear_kind, 0x08B20358) { clear_kind(ctx, ctx.a0(), ctx.a1()); }
// After the panel, a kind: its channel pinned, or freed again.
GUEST_FUNCTION(notify_pin_kind, 0x08B2042C) { pin_kind(ctx, ctx.a0(), ctx.a1(), 1); }
GUEST_FUNCTION(notify_unpin_kind, 0x08B2046C) { pin_kind(ctx, ctx.a0(), ctx.a1(), 0); }
