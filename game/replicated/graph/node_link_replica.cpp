// The link's receiving side (type 0x8034, registry B): the two end nodes' ids with a small code
// at each end, drawn as one segment of the beam registry between the two nodes in one of four
// styles. The style tells how the link's owners relate to the manager's owner, or that it is
// the highlighted link. The link display (its start and end) builds and frees the style
// records and attaches every link to its end nodes.
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/toolkit/entry_rule_form.h"

using namespace nlrep;

namespace {
constexpr i32 STYLE_NEXT_OWNER_FLAGGED = 2, STYLE_OWN_FLAGGED = 0;

u32 root_of(u32 link) { return object_root_of(link, PART); }
u32 id_of(u32 link) { return get(root_of(link), oroot::id); }
u32 node_position(CpuContext& ctx, u32 node) { return gcall_virtual(ctx, wobj::model_of(node), mobj::vslot::position); }

void build(CpuContext& ctx, u32 link) {
    gcall<entry::replicated_base_ctor>(ctx, link + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::placed_object_ctor>(ctx, link, u32{entry::node_link_replica_vtt});
    set(link, code_a, u8{0});
    set(link, code_b, u8{0});
    set(link, style, STYLE_PLAIN);
    set(link, end_a, OBJECT_ID_NONE);
    set(link, end_b, OBJECT_ID_NONE);
    set(link, serial, 0u);
    set(root_of(link), oroot::type_id, graph::TYPE_LINK);
    id_table_insert(ctx, entry::node_link_replica_table, link, PART);
}

void drop_effect(CpuContext& ctx, u32 link) {
    if (const u32 s = get(link, serial)) {
        gcall<entry::fxreg_remove>(ctx, s);
        set(link, serial, 0u);
    }
}

void destroy(CpuContext& ctx, u32 link) {
    const u32 root = root_of(link);
    gcall<entry::node_link_replica_drop_effect>(ctx, link);
    id_table_remove(ctx, entry::node_link_replica_table, link, PART);
    // No node may keep a freed link in its table: every live node lets go of this one.
    id_table_each(ctx, entry::link_node_replica_table, false, wobj::ROOT_PART, [&](u32 node) {
        id_table_remove(ctx, node + lnrep::links, link, PART);
        return false;
    });
    gcall<entry::placed_object_dtor>(ctx, link, u32{entry::node_link_replica_vtt});
    replicated_base_teardown(ctx, root);
}

// The end ids in order (unsigned); each code goes to the end whose id it came with.
void apply_state(u32 p, u32 link) {
    const u32 a = get(p, nlmsg::end_1), b = get(p, nlmsg::end_2);
    set(link, end_a, a < b ? a : b);
    set(link, end_b, a < b ? b : a);
    const auto put_code = [&](u32 id, u8 code) {
        if (id == get(link, end_a)) set(link, code_a, code);
        else if (id == get(link, end_b)) set(link, code_b, code);
    };
    put_code(a, static_cast<u8>(get(p, nlmsg::code_1) & CODE_MASK));
    put_code(b, static_cast<u8>(get(p, nlmsg::code_2) & CODE_MASK));
}

void refresh_effect(CpuContext& ctx, u32 link) {
    gcall<entry::node_link_replica_drop_effect>(ctx, link);
    const u32 a = node_replica_find(get(link, end_a));
    const u32 records = entry::link_style_records.get();
    const u32 b = node_replica_find(get(link, end_b));
    const i32 s = get(link, style);
    if (a == 0 || records == 0 || b == 0 || s < 0 || s >= STYLE_COUNT) return;
    const u32 pa = node_position(ctx, a), pb = node_position(ctx, b);
    if (const u32 e = gcall<entry::fxreg_add_segment>(ctx, pa, pb, records + fxdef::size * static_cast<u32>(s)))
        set(link, serial, get(e, fxent::serial));
}

void set_style(CpuContext& ctx, u32 link, i32 s) {
    if (s == get(link, style)) return;
    if (s >= 0 && s < STYLE_COUNT) set(link, style, s);
    gcall<entry::node_link_replica_refresh_effect>(ctx, link);
}

i32 owner_style(CpuContext& ctx, u32 o) {
    if (o == OBJECT_ID_NONE) return STYLE_PLAIN;
    const u32 m = entry::manager_singleton.get();
    if (m == 0) return STYLE_PLAIN;
    const u32 own = owner_replica_find(get(m, hub::current_team));
    const u32 next = owner_replica_find(gcall<entry::team_list_find>(ctx, m));
    if (own == 0 || next == 0) return STYLE_PLAIN;
    const bool flagged = (get(own, ownrep::flags) & ownrep::OWNER_FLAG) != 0;
    if (get(object_root_of(next, ownrep::PART), oroot::id) == o) return flagged ? STYLE_NEXT_OWNER_FLAGGED : STYLE_OWN_FLAGGED;
    if (get(object_root_of(own, ownrep::PART), oroot::id) == o) return flagged ? STYLE_OWN_FLAGGED : STYLE_NEXT_OWNER_FLAGGED;
    return STYLE_PLAIN;
}

void evaluate_style(CpuContext& ctx, u32 link) {
    if (entry::link_style_records.get() == 0) return;
    i32 s = STYLE_PLAIN;
    if (id_of(link) == entry::highlighted_link_id.get()) {
        s = STYLE_HIGHLIGHT;
    } else {
        const u32 a = node_replica_find(get(link, end_a)), b = node_replica_find(get(link, end_b));
        if (a != 0 && b != 0) {
            const u32 o = get(a, lnrep::owner_id);
            if (o != OBJECT_ID_NONE && o == get(b, lnrep::owner_id)) s = owner_style(ctx, o);
        }
    }
    gcall<entry::node_link_replica_set_style>(ctx, link, s);
}

void attach(CpuContext& ctx, u32 link) {
    const u32 a = node_replica_find(get(link, end_a)), b = node_replica_find(get(link, end_b));
    if (a == 0 || b == 0) return;
    gcall<entry::link_node_replica_add_link>(ctx, a, id_of(link));
    gcall<entry::link_node_replica_add_link>(ctx, b, id_of(link));
}

u32 handle_message(CpuContext& ctx, u32 link, u32 m) {
    if (m == 0) return 1;
    if (get(m, netmsg::kind) != graph::MSG_STATE) return gcall<entry::replicated_dispatch_message>(ctx, root_of(link), m);
    // The payload comes from another machine: one shorter than 12 bytes is no payload.
    if (netmsg::payload_holds(m, nlmsg::size)) gcall<entry::node_link_replica_apply_state>(ctx, get(m, netmsg::payload), link);
    gcall<entry::node_link_replica_evaluate_style>(ctx, link);
    return 1;
}

u32 create(CpuContext& ctx, u32 m) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 link = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::node_link_replica_ctor>(ctx, link);
    if (m != 0) set(root_of(link), oroot::type_id, get(m, netmsg::flags));
    gcall<entry::node_link_replica_handle_message>(ctx, link, m);
    return root_of(link);
}

void style_records_free(CpuContext& ctx) {
    if (const u32 r = entry::link_style_records.get()) gcall<entry::cxx_operator_delete_array>(ctx, r);
    entry::link_style_records.set(0);
}

// Record i draws style i: two widths, no speeds or fade, the effect's bank, then the same four
// colour components four times over.
void style_records_build(CpuContext& ctx) {
    gcall<entry::link_style_records_free>(ctx);
    const u32 r = gcall<entry::cxx_operator_new_array>(ctx, fxdef::size * STYLE_COUNT);
    entry::link_style_records.set(r);
    const float g0 = entry::link_style_g0.get(), g1 = entry::link_style_g1.get(), g2 = entry::link_style_g2.get(),
                g3 = entry::link_style_g3.get();
    const float widths[STYLE_COUNT] = {g0, g0, g0, g1};
    const float colours[STYLE_COUNT][4] = {{g1, 0.0f, 0.0f, g2}, {0.0f, g3, 0.0f, g1}, {0.0f, 0.0f, g1, g1}, {g1, g1, g1, g2}};
    for (u32 i = 0; i < static_cast<u32>(STYLE_COUNT); ++i) {
        const u32 d = r + fxdef::size * i;
        set(d, fxdef::width_live, widths[i]);
        set(d, fxdef::width_dead, widths[i]);
        set(d, fxdef::back_speed, 0.0f);
        set(d, fxdef::front_speed, 0.0f);
        set(d, fxdef::fade_rate, 0.0f);
        set(d, fxdef::texture_key, gcall<entry::hash_path>(ctx, entry::link_style_effect_name.get()));
        set(d, fxdef::bank_index, fxdef::UNRESOLVED);
        for (const u32 set_at : {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD})
            for (u32 c = 0; c < 4; ++c) wrf(d + set_at + 4 * c, colours[i][c]);
    }
    gcall<entry::fxrec_resolve_bank_indices>(ctx, r, static_cast<u32>(STYLE_COUNT));
}

template <typename Act>
void each_link(CpuContext& ctx, Act&& act) {
    id_table_each(ctx, entry::node_link_replica_table, true, PART, [&](u32 link) {
        act(link);
        return false;
    });
}
}  // namespace
static_assert(fxdef::size == nlrep::STYLE_WORDS * 4);

// a0 storage: the complete object, its root first.
GUEST_ENTRY_RULE(node_link_replica_ctor, call node_link_replica_create 2, call node_link_replica_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_ctor) { build(ctx, ctx.a0()); }
// a0 link: the complete destructor and the deleting one. Its segment goes, and no node keeps it.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_delete) {
    const u32 link = ctx.a0();
    gcall<entry::node_link_replica_dtor>(ctx, link);
    gcall<entry::cxx_operator_delete>(ctx, link);
}
// a0 link, a1 message or 0; v0 1 for no message and for a state message (its ends taken when
// the payload is whole, the style evaluated in either case), else what the root answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 the first state message; v0 the new link's root, which took the message's ends.
GUEST_ENTRY_RULE(node_link_replica_create, handed type_id_register4 a1 0x8034 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_create) { ctx.v0() = create(ctx, ctx.a0()); }
// a0 payload (12 bytes), a1 link.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_apply_state) { apply_state(ctx.a0(), ctx.a1()); }
// a0 link, a1 and a2 the two end ids: the smaller becomes end A.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_set_ends) {
    const u32 link = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    set(link, end_a, a < b ? a : b);
    set(link, end_b, a < b ? b : a);
}
// a0 link, a1 address of a code byte, a2 end id: that end takes the code.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_set_end_code) {
    const u32 link = ctx.a0(), id = ctx.a2();
    const u8 code = rd8(ctx.a1());
    if (id == get(link, end_a)) set(link, code_a, code);
    else if (id == get(link, end_b)) set(link, code_b, code);
}
// a0 link, a1 address of a code byte, a2 end id; v0 the other end when the code is that end's, else 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_other_end) {
    const u32 link = ctx.a0(), id = ctx.a2();
    const u8 code = rd8(ctx.a1());
    if (id == get(link, end_a) && code == get(link, code_a)) ctx.v0() = get(link, end_b);
    else if (id == get(link, end_b) && code == get(link, code_b)) ctx.v0() = get(link, end_a);
    else ctx.v0() = OBJECT_ID_NONE;
}
// a0 link: it joins both end nodes' tables when both live.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_attach) { attach(ctx, ctx.a0()); }
// a0 link.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_evaluate_style) { evaluate_style(ctx, ctx.a0()); }
// a0 link, a1 style: a new style is stored when it is 0 to 3, and the link is drawn again.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_set_style) { set_style(ctx, ctx.a0(), static_cast<i32>(ctx.a1())); }
// a0 link.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_refresh_effect) { refresh_effect(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_replica_drop_effect) { drop_effect(ctx, ctx.a0()); }
// The link display starts: no highlight, the style records, every link attached and drawn.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_begin) {
    entry::highlighted_link_id.set(OBJECT_ID_NONE);
    if (entry::link_style_records.get() == 0) gcall<entry::link_style_records_build>(ctx);
    each_link(ctx, [&](u32 link) {
        gcall<entry::node_link_replica_attach>(ctx, link);
        gcall<entry::node_link_replica_refresh_effect>(ctx, link);
    });
}
// The link display ends: the records go and no link keeps a segment.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_end) {
    gcall<entry::link_style_records_free>(ctx);
    each_link(ctx, [&](u32 link) { gcall<entry::node_link_replica_drop_effect>(ctx, link); });
    entry::highlighted_link_id.set(OBJECT_ID_NONE);
}
// a0 link id (999: none): the old highlighted link and the new one take their styles again.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_link_set_highlight) {
    const u32 id = ctx.a0(), old = entry::highlighted_link_id.get();
    if (id == old) return;
    entry::highlighted_link_id.set(id);
    if (const u32 l = link_replica_find(old)) gcall<entry::node_link_replica_evaluate_style>(ctx, l);
    if (const u32 l = link_replica_find(id)) gcall<entry::node_link_replica_evaluate_style>(ctx, l);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_style_records_build) { style_records_build(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_style_records_free) { style_records_free(ctx); }

// The file's statics: the colours, the registry-B record of type 0x8034 (a creator for message
// 108 only) and the live links' table of 8 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(node_link_replica_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::node_link_replica_table);
        return;
    }
    store_scaled_colours(entry::node_link_replica_colours, entry::node_link_replica_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::node_link_replica_type_record}, u32{graph::TYPE_LINK},
                                    u32{entry::node_link_replica_descriptor}, guest_entry_address(entry::node_link_replica_create), 0u, 0u);
    id_table_init(ctx, entry::node_link_replica_table, graph::CLASS_TABLE_EXPONENT);
}
