// The beacon path node (type 58): a post (a virtual base) that offers itself to simulation
// objects, to one named object or to a quarter of those in range per pass, on a random delay
// while it is active and not engaged, and lets the engaged object go when it is switched off.
// Its constructors and destructors (registered in the beacon table), the loader's factory, its
// messages, notifications and frame update, the offer pass, the offer and the release, its
// record, the kind test and the file's statics.
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 SAVE_VERSION = 2;
constexpr u16 MSG_DISENGAGE = 65, MSG_SET_FLAGS = 93, MSG_OFFER = 63, MSG_RELEASE = 64;
constexpr u32 SCAN_PHASES = 4;
constexpr u32 TABLE_B_WALK_LIMIT = 0x400000;

// The beacon's own table slots.
constexpr VOff VT_SEARCH = 0x24_vb;
constexpr VOff VT_RELEASE = 0x28_vb;
constexpr VOff VT_OFFER = 0x2C_vb;
constexpr VOff VT_INIT = 0x1C_vb;  // (loader argument): the loader's initialisation step
// A simulation object's position query (address of three floats).
constexpr VOff VT_POSITION = 0x14_vb;

// The offer's payload (kind 63) and the release's (kind 64).
namespace offer = beacon_offer;
namespace release_msg = beacon_release;
namespace flags_msg {
constexpr Field<u32, 4> flags;
constexpr u32 size = 8;
}  // namespace flags_msg

// A simulation object's value that must be positive for it to take offers.
constexpr Field<float, 40> SIM_OFFER_GATE;

u32 table() { return entry::beacon_table; }
u32 table_b() { return entry::object_list; }
// The post part and the record lie where the beacon's table says (words 12 and 16 before it).
u32 post_of(u32 node) { return object_root_of(node, Flavour::shared); }
u32 record_of(u32 node) { return object_root_of(node, Flavour::id_vbase); }
u32 beacon_id(u32 node) { return get(post_of(node), oroot::id); }

// A random delay: the generator's next number times two of the image's factors.
float random_delay(float k1, float k2) { return u32_to_f32(game_rng_draw(entry::rng_main)) * k1 * k2; }

struct Tables {
    u32 own, post, record;
};

// Both constructors after the post part and the record are built: the table words, the own
// fields, the post's type and disabled state, then the beacon table (once per id, never while
// going away).
void construct(CpuContext& ctx, u32 node, const Tables& t, float value_default, float k1, float k2) {
    set(node, beacon::vtable, t.own);
    set(post_of(node), oroot::vtable, t.post);
    set(record_of(node), llink::vtable, t.record);
    set(node, beacon::mode, beacon::MODE_TARGET);
    set(node, beacon::target_id, OBJECT_ID_NONE);
    set(node, beacon::range_unlimited, 0u);
    set(node, beacon::offer_radius, 0.0f);
    set(node, beacon::offer_value, value_default);
    set(node, beacon::flags, 0u);
    set(node, beacon::offer_countdown, random_delay(k1, k2));
    set(node, beacon::scan_phase, 0u);
    set(node, beacon::engaged_id, OBJECT_ID_NONE);
    const u32 p = post_of(node);
    set(p, pnode::type, beacon::TYPE_ID);
    gcall<entry::object_set_enabled>(ctx, p, 0u);
    gcall<entry::beacon_table_insert>(ctx, table(), node);
}

Tables tables_from(u32 vtt) {
    return {rd32(vtt + beacon::CTABLE_OWN), rd32(vtt + beacon::CTABLE_POST), rd32(vtt + beacon::CTABLE_RECORD)};
}
constexpr Tables own_tables() {
    return {entry::beacon_path_node_vtable, entry::beacon_post_vtable, entry::beacon_record_vtable};
}

void set_tables(u32 node, const Tables& t) {
    set(node, beacon::vtable, t.own);
    set(post_of(node), oroot::vtable, t.post);
    set(record_of(node), llink::vtable, t.record);
}

void destroy_complete(CpuContext& ctx, u32 node) {
    set_tables(node, own_tables());
    const u32 p = post_of(node), r = record_of(node);
    gcall<entry::beacon_table_remove>(ctx, table(), node);
    gcall<entry::post_path_node_base_dtor>(ctx, p, entry::beacon_post_ctable);
    gcall<entry::logic_link_record_dtor>(ctx, r);
}

bool active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, path_slot::active) != 0; }

// Whether a simulation object takes offers at all: active, with a positive gate value.
bool takes_offers(CpuContext& ctx, u32 obj) { return active(ctx, obj) && get(obj, SIM_OFFER_GATE) > 0.0f; }

u32 handle_message(CpuContext& ctx, u32 node, u32 m) {
    switch (m != 0 ? get(m, netmsg::kind) : u16{0}) {
    case MSG_DISENGAGE:
        set(node, beacon::engaged_id, OBJECT_ID_NONE);
        gcall<entry::object_set_state_bit>(ctx, post_of(node), 0u);
        return 1;
    case MSG_SET_FLAGS: {
        // The payload comes from the network: its word +4 is read only when it is there.
        const u32 p = get(m, netmsg::payload);
        if (p != 0 && get(m, netmsg::size) >= flags_msg::size) {
            const u32 bit = get(p, flags_msg::flags) & beacon::ANY_STATE;
            set(node, beacon::flags, (get(node, beacon::flags) & ~beacon::ANY_STATE) | bit);
        }
        return 1;
    }
    default:
        return gcall<entry::post_path_node_handle_message>(ctx, post_of(node), m);
    }
}

void update(CpuContext& ctx, u32 node) {
    const u32 p = post_of(node);
    gcall<entry::object_noop>(ctx, p);
    if (!active(ctx, p)) return;
    if (get(node, beacon::engaged_id) != OBJECT_ID_NONE) return;
    const float left = get(node, beacon::offer_countdown) - entry::game_delta.get();
    set(node, beacon::offer_countdown, left);
    if (!(left < 0.0f)) return;
    gcall_virtual(ctx, node, VT_SEARCH);
    const float lo = entry::beacon_delay_lo.get(), hi = entry::beacon_delay_hi.get();
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    set(node, beacon::offer_countdown, lo + (hi - lo) * entry::beacon_delay_scale.get() * r);
}

// The image's hook word (no code of the game stores it): 0 is no hook; a set word is called like
// any other code address, and a non-zero answer means it dealt with the pass itself.
bool hook_claims(CpuContext& ctx, u32 node) {
    const u32 hook = entry::beacon_target_hook.get();
    if (hook == 0) return false;
    return gcall_addr(ctx, hook, get(node, beacon::target_id), node) != 0;
}

void search_target(CpuContext& ctx, u32 node) {
    if (hook_claims(ctx, node)) return;
    const u32 id = get(node, beacon::target_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 obj = id_table_find(table_b(), id, true, Flavour::shared);
    if (obj != 0 && takes_offers(ctx, obj)) gcall_virtual(ctx, node, VT_OFFER, obj);
}

// One quarter of table B per pass, by id: removals while walking only mark their entries, and
// the outermost walk purges them after.
void search_area(CpuContext& ctx, u32 node) {
    u32 phase = get(node, beacon::scan_phase) + 1;
    if (phase >= SCAN_PHASES) phase = 0;
    set(node, beacon::scan_phase, phase);
    const u32 t = table_b();
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    IdIter it{t, 0, 0};
    id_table_iter_step(it, true, Flavour::shared);
    LoopBound bound("beacon offer pass", TABLE_B_WALK_LIMIT);
    while (it.node != 0) {
        bound.step();
        const u32 obj = get(it.node, idnode::item);
        if ((root_id(obj, Flavour::shared) & (SCAN_PHASES - 1)) == phase) {
            gcall_virtual(ctx, node, VT_OFFER, obj);
            if (get(node, beacon::engaged_id) != OBJECT_ID_NONE) break;
        }
        id_table_iter_step(it, true, Flavour::shared);
    }
    const u32 walks = get(t, idtab::walks) - 1;
    set(t, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, t);
}

void search(CpuContext& ctx, u32 node) {
    switch (get(node, beacon::mode)) {
    case beacon::MODE_TARGET: search_target(ctx, node); break;
    case beacon::MODE_AREA: search_area(ctx, node); break;
    default: break;  // other modes make no offers
    }
}

void make_offer(CpuContext& ctx, u32 node, u32 cand) {
    if (!takes_offers(ctx, cand)) return;
    const u32 p = post_of(node);
    if (get(node, beacon::range_unlimited) == 0) {
        const u32 at = gcall_virtual(ctx, cand, VT_POSITION);
        const Vec3 c = vec3_at(at);
        const float dx = c.x - get(p, pnode::x), dy = c.y - get(p, pnode::y), dz = c.z - get(p, pnode::z);

        const float r = get(node, beacon::offer_radius);
        if (dx * dx + dy * dy + dz * dz > r * r) return;  // a candidate on the radius is in range
    }
    object_message_send(ctx, (u32)MSG_OFFER, offer::size, 0u, p, root_id(cand, Flavour::shared), [&](u32, u32 pl) {
        beacon_offer_fill(pl, node, p);
    });
}

void release(CpuContext& ctx, u32 node) {
    const u32 id = get(node, beacon::engaged_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 obj = gcall<entry::id_table_find_b>(ctx, table_b(), id, 1u);
    if (obj == 0 || !active(ctx, obj)) {
        set(node, beacon::engaged_id, OBJECT_ID_NONE);
        return;
    }
    if (get(obj, SIM_OFFER_GATE) > 0.0f) {
        const bool sent = object_message_send(ctx, (u32)MSG_RELEASE, release_msg::size, 0u, post_of(node), id, [&](u32, u32 pl) {
            set(pl, release_msg::beacon_id, beacon_id(node));
        });
        if (!sent) return;  // still engaged: the release is tried again next time
    }
    set(node, beacon::engaged_id, OBJECT_ID_NONE);
}

void load(CpuContext& ctx, u32 node, u32 s) {
    const u32 version = stream_word(ctx, s);
    if (version > 2) return;  // a version this reader does not know: nothing more
    gcall<entry::post_path_node_load>(ctx, post_of(node), s);
    for (const u32 at : {beacon::mode.at(node), beacon::target_id.at(node), beacon::range_unlimited.at(node),
                         beacon::offer_radius.at(node)})
        gcall<entry::stream_read_u32>(ctx, s, at);
    if (version == 2) gcall<entry::stream_read_u32>(ctx, s, beacon::offer_value.at(node));
    else set(node, beacon::offer_value, entry::beacon_offer_value_old.get());
    if (version >= 1) gcall<entry::stream_read_u32>(ctx, s, beacon::flags.at(node));
}

void save(CpuContext& ctx, u32 node, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::post_path_node_save>(ctx, post_of(node), s);
    gcall<entry::stream_write_u32>(ctx, s, get(node, beacon::mode));
    gcall<entry::stream_write_u32>(ctx, s, get(node, beacon::target_id));
    gcall<entry::stream_write_u32>(ctx, s, get(node, beacon::range_unlimited));
    gcall<entry::stream_write_f32>(ctx, s, get(node, beacon::offer_radius));
    gcall<entry::stream_write_f32>(ctx, s, get(node, beacon::offer_value));
    gcall<entry::stream_write_u32>(ctx, s, get(node, beacon::flags));
}
}  // namespace

// a0 beacon, a1 table of tables (own, post part, record); the post part and the record are built.
GUEST_REGION(beacon_path_node_base_ctor, 0x0886DD70, 0x0886DEE0, 0x0886DF38) {
    using L = beacon_path_node_base_ctor_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_base_ctor)) {
    case L::at_0886DD70:
        construct(ctx, ctx.a0(), tables_from(ctx.a1()), entry::beacon_offer_value_base.get(), entry::beacon_delay_base_a.get(),
                  entry::beacon_delay_base_b.get());
        break;
    // Inside the table insertion: where the beacon and the bucket are kept is not known.
    case L::at_0886DEE0:
    case L::at_0886DF38:
        label_fatal(ctx, at);
    }
}

// a0 beacon, a1 id: the record, the post part with the beacon's table of tables, the own part.
GUEST_FUNCTION(beacon_path_node_ctor, 0x0886DF7C) {
    const u32 node = ctx.a0(), id = ctx.a1();
    gcall<entry::logic_link_record_ctor>(ctx, node + beacon::record_at);
    gcall<entry::post_path_node_base_ctor>(ctx, node + beacon::post_at, entry::beacon_post_ctable, id);
    construct(ctx, node, own_tables(), entry::beacon_offer_value_default.get(), entry::beacon_delay_a.get(),
              entry::beacon_delay_b.get());
}

// a0 id, a1 the loader's argument, handed to the new beacon's initialisation step.
GUEST_REGION(beacon_path_node_create, 0x0886E408, 0x0886E44C) {
    using L = beacon_path_node_create_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_create)) {
    case L::at_0886E408: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, beacon::complete_size);
        gcall<entry::beacon_path_node_ctor>(ctx, node, id);
        gcall_virtual(ctx, node, VT_INIT, arg);
        break;
    }
    case L::at_0886E44C:  // after the allocation: which register holds the beacon is not known
        label_fatal(ctx, at);
    }
}

// a0 beacon, a1 table of tables: the beacon as a base part.
GUEST_FUNCTION(beacon_path_node_base_dtor, 0x0886E094) {
    const u32 node = ctx.a0();
    set_tables(node, tables_from(ctx.a1()));
    gcall<entry::beacon_table_remove>(ctx, table(), node);
}

// a0 beacon.
GUEST_FUNCTION(beacon_path_node_dtor, 0x0886E0EC) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION(beacon_path_node_delete, 0x0886E164) {
    const u32 node = ctx.a0();
    destroy_complete(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 beacon, a1 message or 0: v0 = 1 for kinds 65 and 93, else the post's answer.
GUEST_REGION(beacon_path_node_handle_message, 0x0886E1EC, 0x0886E230, 0x0886E234) {
    using L = beacon_path_node_handle_message_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_handle_message)) {
    case L::at_0886E1EC:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the kind switch: which registers hold the beacon and the message is not known.
    case L::at_0886E230:
    case L::at_0886E234:
        label_fatal(ctx, at);
    }
}

// a0 beacon: switched on, it fires its links and makes one pass at once.
GUEST_FUNCTION(beacon_path_node_on_enable, 0x0886E284) {
    const u32 node = ctx.a0();
    gcall<entry::object_fire_links_on>(ctx, post_of(node));
    gcall_virtual(ctx, node, VT_SEARCH);
}

// a0 beacon: switched off, it lets the engaged object go first.
GUEST_FUNCTION(beacon_path_node_on_disable, 0x0886E2C4) {
    const u32 node = ctx.a0();
    gcall_virtual(ctx, node, VT_RELEASE);
    gcall<entry::object_fire_links_off>(ctx, post_of(node));
}

// a0 beacon.
GUEST_REGION(beacon_path_node_update, 0x0886E304, 0x0886E380) {
    using L = beacon_path_node_update_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_update)) {
    case L::at_0886E304:
        update(ctx, ctx.a0());
        break;
    case L::at_0886E380:  // after the pass: where the beacon is kept is not known
        label_fatal(ctx, at);
    }
}

// a0 beacon, a1 stream: the version, the post's record (versions 0-2), then the own fields.
GUEST_REGION(beacon_path_node_load, 0x0886E478, 0x0886E4C0, 0x0886E4C4, 0x0886E570) {
    using L = beacon_path_node_load_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_load)) {
    case L::at_0886E478:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches: where the beacon and the version are kept is not known.
    case L::at_0886E4C0:
    case L::at_0886E4C4:
    case L::at_0886E570:
        label_fatal(ctx, at);
    }
}

// a0 beacon, a1 stream: version 2.
GUEST_FUNCTION(beacon_path_node_save, 0x0886E5D8) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 beacon: one offer pass (mode 0: the target; mode 1: a quarter of table B).
GUEST_REGION(beacon_path_node_search, 0x0886E66C, 0x0886E6A4, 0x0886E77C, 0x0886E7CC, 0x0886E7EC, 0x0886E7F4, 0x0886E8F8, 0x0886E918, 0x0886E920, 0x0886E980, 0x0886E9F0) {
    using L = beacon_path_node_search_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_search)) {
    case L::at_0886E66C:
        search(ctx, ctx.a0());
        break;
    // The mode branches, the target lookup, the table walk and its purge: the registers that
    // carry the beacon, the table and the walk there are not known.
    case L::at_0886E6A4:
    case L::at_0886E77C:
    case L::at_0886E7CC:
    case L::at_0886E7EC:
    case L::at_0886E7F4:
    case L::at_0886E8F8:
    case L::at_0886E918:
    case L::at_0886E920:
    case L::at_0886E980:
    case L::at_0886E9F0:
        label_fatal(ctx, at);
    }
}

// a0 beacon, a1 candidate: an offer when it is active, takes offers and is in range.
GUEST_FUNCTION(beacon_path_node_offer, 0x0886EA7C) { make_offer(ctx, ctx.a0(), ctx.a1()); }

// a0 beacon.
GUEST_REGION(beacon_path_node_release, 0x0886EC1C, 0x0886ECA4) {
    using L = beacon_path_node_release_label;
    switch (const L at = GUEST_LABEL(beacon_path_node_release)) {
    case L::at_0886EC1C:
        release(ctx, ctx.a0());
        break;
    case L::at_0886ECA4:  // the message step: where the beacon and the object are kept is not known
        label_fatal(ctx, at);
    }
}

// a0 beacon, a1 type (low 16 bits): its own kind, then its post's.
GUEST_FUNCTION(beacon_path_node_is_kind, 0x0886ED14) {
    const u32 node = ctx.a0(), type = ctx.a1();
    ctx.v0() = (type & 0xFFFFu) == beacon::TYPE_ID ? 1u : gcall<entry::post_path_node_is_kind>(ctx, post_of(node), type);
}

// The colour copies and the beacon table (4 buckets).
GUEST_STATIC_INIT(beacon_path_node_file_statics, 0x0886ED58, 0x0886EF10, 0x0886EF30, 0x0886EE9C, 0x0886EED4) {
    if (construct) store_scaled_colours(entry::beacon_colours, entry::beacon_colour_scale);
    path_file_statics<entry::beacon_table_init>(ctx, construct, table());
}

void beacon_offer_fill(u32 pl, u32 node, u32 p) {
    set(pl, beacon_offer::beacon_id, get(p, oroot::id));
    for (u32 off = 0; off < 12; off += 4) wr32(pl + beacon_offer::position + off, rd32(p + pnode::position + off));
    set(pl, beacon_offer::range_unlimited, get(node, beacon::range_unlimited));
    set(pl, beacon_offer::value, get(node, beacon::offer_value));
    const u32 any = (get(node, beacon::flags) & beacon::ANY_STATE) != 0 ? beacon_offer::ANY_STATE : 0u;
    set(pl, beacon_offer::flags, (get(pl, beacon_offer::flags) & ~beacon_offer::ANY_STATE) | any);
}
