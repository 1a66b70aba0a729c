// Binding sets: each channel's value is the strongest positive plus the strongest negative
// contribution of its source chain, times the channel's scale; the binding stack keeps exactly
// its top set active.
#include "game/console/input/input.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Channel counts above this are refused: no layout has more than a few dozen channels, and the
// arrays must not be sized by a corrupt count.
constexpr u32 CHANNEL_LIMIT = 1024;

u32 chain_at(u32 bs, u32 channel) { return get(bs, bset::sources) + 4 * channel; }

void construct(u32 bs) {
    set(bs, bset::active, 1);
    set(bs, bset::channel_count, 0);
    set(bs, bset::sources, 0);
    set(bs, bset::scales, 0);
    set(bs, bset::values, 0);
    set(bs, bset::strengths, 0);
}

void init(CpuContext& ctx, u32 bs, u32 count) {
    if (get(bs, bset::sources) != 0 || count > CHANNEL_LIMIT) return;
    set(bs, bset::channel_count, count);
    const u32 sources = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    const u32 scales = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    const u32 strengths = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    set(bs, bset::sources, sources);
    set(bs, bset::scales, scales);
    set(bs, bset::values, values);
    set(bs, bset::strengths, strengths);
    for (u32 i = 0; i < count; ++i) {
        wr32(sources + 4 * i, 0);
        wrf(scales + 4 * i, BINDING_DEFAULT_SCALE);
        wrf(values + 4 * i, 0.0f);
        wrf(strengths + 4 * i, 0.0f);
    }
}

void destroy(CpuContext& ctx, u32 bs) {
    if (const u32 sources = get(bs, bset::sources)) {
        const u32 n = get(bs, bset::channel_count);
        for (u32 i = 0; i < n; ++i) {
            // The first source's deleting destructor takes the rest of its chain with it.
            if (const u32 first = rd32(sources + 4 * i)) gcall_virtual(ctx, first, isrc::destroy_delete);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, sources);
    }
    if (const u32 p = get(bs, bset::scales)) gcall<entry::cxx_operator_delete_array>(ctx, p);
    if (const u32 p = get(bs, bset::values)) gcall<entry::cxx_operator_delete_array>(ctx, p);
    if (const u32 p = get(bs, bset::strengths)) gcall<entry::cxx_operator_delete_array>(ctx, p);
    set(bs, bset::strengths, 0);
}

void update(CpuContext& ctx, u32 bs) {
    if (get(bs, bset::sources) == 0) return;
    const u32 n = get(bs, bset::channel_count);
    const u8 active = get(bs, bset::active);
    GuestFrame frame(ctx, 8);
    const u32 v_out = frame.at(0), w_out = frame.at(4);
    for (u32 i = 0; i < n; ++i) {
        float high = 0.0f, low = 0.0f, sum = 0.0f;
        LoopBound bound("binding bs chain", BINDING_CHAIN_LIMIT);
        for (u32 s = rd32(chain_at(bs, i)); s != 0; s = get(s, isrc::next)) {
            bound.step();
            wrf(v_out, 0.0f);
            wrf(w_out, 0.0f);
            gcall_virtual(ctx, s, isrc::evaluate, (u32)active, v_out, w_out);
            if ((get(s, isrc::flags) & isrc::ENGAGED) == 0) continue;
            const float weight = get(s, isrc::weight);
            const float q = rdf(v_out) * weight;
            if (q >= 0.0f) {
                if (q > high) high = q;
            } else if (q < low) {
                low = q;
            }
            sum = sum + weight * rdf(w_out);
        }
        wrf(get(bs, bset::values) + 4 * i, rdf(get(bs, bset::scales) + 4 * i) * (high + low));
        if (sum < BINDING_STRENGTH_MIN) sum = BINDING_STRENGTH_MIN;
        if (sum > BINDING_STRENGTH_MAX) sum = BINDING_STRENGTH_MAX;
        wrf(get(bs, bset::strengths) + 4 * i, sum);
    }
}

// Resets every source of one channel and clears its results. Channels outside the set are
// ignored rather than trusted to the caller.
void reset_channel(CpuContext& ctx, u32 bs, u32 channel) {
    if (get(bs, bset::sources) == 0 || channel >= get(bs, bset::channel_count)) return;
    LoopBound bound("binding bs chain", BINDING_CHAIN_LIMIT);
    for (u32 s = rd32(chain_at(bs, channel)); s != 0; s = get(s, isrc::next)) {
        bound.step();
        gcall_virtual(ctx, s, isrc::reset);
    }
    wrf(get(bs, bset::values) + 4 * channel, 0.0f);
    wrf(get(bs, bset::strengths) + 4 * channel, 0.0f);
}

void reset_all(CpuContext& ctx, u32 bs) {
    if (get(bs, bset::sources) == 0) return;
    const u32 n = get(bs, bset::channel_count);
    for (u32 i = 0; i < n; ++i) reset_channel(ctx, bs, i);
}

void append(u32 bs, u32 channel, u32 source) {
    if (channel >= get(bs, bset::channel_count) || get(bs, bset::sources) == 0) return;
    u32 link = chain_at(bs, channel);
    LoopBound bound("binding bs chain", BINDING_CHAIN_LIMIT);
    while (rd32(link) != 0) {
        bound.step();
        link = isrc::next.at(rd32(link));
    }
    wr32(link, source);
}

u32 stack_top() {
    const u32 head = get(entry::binding_stack, dlist::head);
    return head != 0 ? get(head, dlist_node::value) : 0;
}
}  // namespace

// ---- Binding sets ------------------------------------------------------------------------------
// a0 set.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_construct) { construct(ctx.a0()); }
// a0 set, a1 channel count.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_construct_count) {
    const u32 bs = ctx.a0(), count = ctx.a1();
    construct(bs);
    init(ctx, bs, count);
}
// a0 set, a1 channel count: creates the arrays the first time only.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_init) { init(ctx, ctx.a0(), ctx.a1()); }
// a0 set. The image has two entry points with this behaviour.
GUEST_ENTRY_RULE(binding_set_destroy, call input_mapping_destroy 1, call input_mapping_destroy -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_destroy) { destroy(ctx, ctx.a0()); }
// a0 set.
GUEST_ENTRY_RULE(binding_set_update, call input_mapping_update 2, call input_mapping_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_update) { update(ctx, ctx.a0()); }
// a0 set, a1 channel; f0 the channel's value, 0 outside the set.
GUEST_ENTRY_RULE(binding_set_value, call input_mapping_channel_value 1, call input_mapping_channel_value -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_value) {
    const u32 bs = ctx.a0(), channel = ctx.a1();
    const bool inside = channel < get(bs, bset::channel_count) && get(bs, bset::values) != 0;
    ctx.setf(0, inside ? rdf(get(bs, bset::values) + 4 * channel) : 0.0f);
}
// a0 set, a1 channel.
GUEST_ENTRY_RULE(binding_set_reset_channel, call input_mapping_reset_channel 1, call input_mapping_reset_channel -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_reset_channel) { reset_channel(ctx, ctx.a0(), ctx.a1()); }
// a0 set.
GUEST_ENTRY_RULE(binding_set_reset_all, call input_mapping_reset_all 1, call input_mapping_reset_all -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_reset_all) { reset_all(ctx, ctx.a0()); }
// a0 set, a1 channel, a2 source: appended at the end of the channel's chain. The image has two
// entry points with this behaviour.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_append) { append(ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_activate) { set(ctx.a0(), bset::active, 1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_deactivate) { set(ctx.a0(), bset::active, 0); }

// ---- The binding stack -------------------------------------------------------------------------
// a0 set; v0 the set, now the only active one on the stack.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_stack_push) {
    const u32 bs = ctx.a0();
    if (const u32 top = stack_top()) set(top, bset::active, 0);
    reset_all(ctx, bs);
    set(bs, bset::active, 1);
    dlist_insert_value(ctx, entry::binding_stack, bs, true);
    ctx.v0() = bs;
}

// v0 the new top (now active), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_stack_pop) {
    if (const u32 old = gcall<entry::dlist_pop_front>(ctx, u32{entry::binding_stack})) set(old, bset::active, 0);
    const u32 top = stack_top();
    if (top != 0) set(top, bset::active, 1);
    ctx.v0() = top;
}

// Updates every set on the stack, top first; those below the top are inactive and read 0.
GUEST_FUNCTION(binding_stack_update, 0x088C66E4) {
    LoopBound bound("binding stack", DLIST_WALK_LIMIT);
    for (u32 node = get(entry::binding_stack, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        if (const u32 bs = get(node, dlist_node::value)) update(ctx, bs);
    }
}

// The binding sets' file: the stack starts empty and its nodes are freed at exit.
GUEST_STATIC_INIT(binding_statics) {
    if (construct) {
        for (u32 off = 0; off < dlist::size; off += 4) wr32(entry::binding_stack + off, 0);
    } else {
        dlist_free_all(ctx, entry::binding_stack);
    }
}
