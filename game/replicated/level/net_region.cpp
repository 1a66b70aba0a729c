// The networked region class (type 0x8032, registry B): construction on its replicated root and
// base chain, the two ways of creating one (the loader's second path hands an id and a stream, a
// creation message its payload), teardown, the record it reads (the level region's own record),
// its category flags with the flight-zone parameters, the eight tables it files itself into with
// the file's copies of the id table operations, the entries its root part is reached through, and
// the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/net_region.h"
#include "game/resources/entries.h"
#include "game/session/store/store.h"

using namespace netregion;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 OLDEST_VERSION = 10, NO_LEGACY_FROM = 12, SIDE_FROM = 13;
constexpr u32 LEGACY_FLAG = 1;  // the stack gate that takes an old record's game-type block
// The class record's boolean property of each table (none for the first).
constexpr u32 TABLE_HASH[TABLE_COUNT] = {0, 0xCB607BA0u, 0x0D8D87C4u, 0x1C06E40Au, 0xBB7834A9u, 0x7BAAF3F1u, 0xB663578Au, 0x4151B32Du};
// The order in which a load files a region: categories 1, 3, 2, 4, 5, the flight zones, 11.
constexpr u32 LOAD_ORDER[] = {1, 3, 2, 4, 5, FLIGHT_ZONE_TABLE, 7};
// The flight-zone properties, read in this order: six flag bits, the four limits, the last bit.
struct ZoneParam {
    u32 hash;
    i32 bit;    // the flag bit it sets, or -1 for a limit
    u32 limit;  // the limit's offset
};
constexpr ZoneParam ZONE_PARAMS[] = {
    {0x286BB2F4u, 0, 0},  {0xAAFDF800u, 1, 0},  {0x70E62C80u, 2, 0},  {0xE33BDB0Au, 3, 0},
    {0x380E6330u, 4, 0},  {0x45E978DFu, 5, 0},  {0x193EB1AAu, -1, 40}, {0x193EB298u, -1, 44},
    {0x193EB348u, -1, 48}, {0x54BEB126u, -1, 52}, {0x0E90FE9Au, 6, 0},
};
constexpr VOff VT_TAKE_RECORD = 28_vb;  // on the object: (stream), the record a creation hands over
constexpr VOff VT_ROOT_PRESENT = 56_vb;  // on the root part: () -> non-zero while it takes part
// Where each entry of the root part finds the whole object: the word this many bytes before the
// root's table address point holds the distance.
constexpr u32 BACK_TO_OBJECT = 12, BACK_TO_LOAD = 52, BACK_TO_FORWARD = 24;

// The flight zones' table is the one the starfighter and the controllers walk by its own name.
static_assert(entry::net_region_tables + idtab::record_size * FLIGHT_ZONE_TABLE == entry::region_objects);

u32 root_of(u32 o) { return object_root_of(o, PART); }

u32 class_flag(CpuContext& ctx, u32 o, u32 hash) {
    const u32 def = gcall<entry::ref_resolve>(ctx, root_of(o));
    return def != 0 ? (gcall<entry::param_get_bool>(ctx, def, hash, 0u) != 0 ? 1u : 0u) : 0u;
}

void construct(CpuContext& ctx, u32 o, u32 id) {
    const u32 root = o + ROOT_AT;
    gcall<entry::replicated_base_ctor>(ctx, root, OBJECT_ID_NONE);
    gcall<entry::shape_trigger_ctor_base>(ctx, o, u32{entry::net_region_ctable}, id);
    set(o, sroot::vtable, u32{entry::net_region_vtable});
    set(root, oroot::vtable, u32{entry::net_region_root_vtable});
    set(o, conditions, 0u);
    set(o, side_filter, ANY_SIDE);
    set(o, zone_flags, (get(o, zone_flags) | ZONE_FLAGS_START) & ~(ZONE_FLAG_BITS & ~ZONE_FLAGS_START));
    set(o, limit0, 0.0f);
    set(o, limit1, 0.0f);
    set(o, limit2, entry::net_region_limit_start.get());
    set(o, limit3, entry::net_region_limit_start.get());
    set(root, oroot::type_id, TYPE_ID);
    gcall<entry::net_region_table_insert>(ctx, net_region_table(0), o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, sroot::vtable, u32{entry::net_region_vtable});
    set(o + ROOT_AT, oroot::vtable, u32{entry::net_region_root_vtable});
    for (u32 k = 0; k < TABLE_COUNT; ++k) gcall<entry::net_region_table_remove>(ctx, net_region_table(k), o);
    gcall<entry::shape_trigger_dtor_base>(ctx, o, u32{entry::net_region_ctable});
    replicated_base_teardown(ctx, o + ROOT_AT);
}

void load_zone_params(CpuContext& ctx, u32 o) {
    const u32 def = gcall<entry::ref_resolve>(ctx, root_of(o));
    if (def == 0) return;
    for (const ZoneParam& p : ZONE_PARAMS) {
        if (p.bit < 0) {
            const u32 at = o + p.limit;
            wrf(at, gcall_f<entry::param_get_float>(ctx, def, p.hash, rdf(at)));
            continue;
        }
        const u32 bit = 1u << p.bit, w = get(o, zone_flags);
        const bool on = gcall<entry::param_get_bool>(ctx, def, p.hash, (w & bit) != 0 ? 1u : 0u) != 0;
        set(o, zone_flags, on ? get(o, zone_flags) | bit : get(o, zone_flags) & ~bit);
    }
}

// Versions 10 to 13: the base chain's record, the condition mask and the class reference, the
// side filter from 13 on, an old game-type block before 12. Then the region joins the tables its
// class names and leaves the update set while its root does not take part. False when the record
// runs out before its own words: the region then stays as the base chain's record left it.
bool load(CpuContext& ctx, u32 o, u32 s) {
    GuestFrame frame(ctx, 4 + presence::size);
    const u32 word = frame.at(0), gate = frame.at(4);
    const u32 version = stream_word_in(ctx, s, word, 0);
    if (version - OLDEST_VERSION >= 4) return true;  // the rest stays unread
    gcall<entry::shape_trigger_load>(ctx, o, s);
    const u32 root = o + ROOT_AT;
    const u32 own_words = 3 + (version >= SIDE_FROM ? 1u : 0u) + (version < NO_LEGACY_FROM ? 1u : 0u);
    if (stream_bytes_left(s) < 4 * own_words) return false;
    gcall<entry::stream_read_u32>(ctx, s, conditions.at(o));
    gcall<entry::stream_read_u32>(ctx, s, oroot::ref_category.at(root));
    gcall<entry::stream_read_u32>(ctx, s, oroot::ref_name.at(root));
    if (version >= SIDE_FROM) gcall<entry::stream_read_u32>(ctx, s, side_filter.at(o));
    if (version < NO_LEGACY_FROM) {
        gcall<entry::presence_ctor>(ctx, gate, LEGACY_FLAG);
        gcall<entry::presence_read>(ctx, gate, s);
        gcall<entry::presence_dtor>(ctx, gate);
    }
    for (const u32 k : LOAD_ORDER) {
        if (class_flag(ctx, o, TABLE_HASH[k]) == 0) continue;
        gcall<entry::net_region_table_insert>(ctx, net_region_table(k), o);
        if (k == FLIGHT_ZONE_TABLE) load_zone_params(ctx, o);
    }
    const u32 present = gcall_virtual(ctx, root, VT_ROOT_PRESENT);
    gcall<entry::objmgr_update_set_remove>(ctx, o, present != 0 ? 1u : 0u);
    set(o, chain_flags, get(o, chain_flags) & ~OUT_OF_UPDATES);
    return true;
}

// A creation in progress notes here whether the record it handed over was whole.
bool* g_record_whole = nullptr;

u32 create(CpuContext& ctx, u32 id, u32 s) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
    construct(ctx, o, id);
    gcall_virtual(ctx, o, VT_TAKE_RECORD, s);
    return o;
}

// The creation record of a message comes from another machine. Its payload must lie whole in
// guest memory and hold at least the version word, and the record must carry the region's own
// words after its base chain's part: otherwise the message builds nothing (v0 0), and a region
// begun for a record that ran short goes again.
u32 create_from_message(CpuContext& ctx, u32 m) {
    const u32 payload = get(m, netmsg::payload), n = get(m, netmsg::size);
    if (!netmsg::payload_holds(m, 4) || guest_clip_len(payload, n) != n) {
        log_printf("networked region: creation message for %u carries %u bytes that are no whole record; nothing built",
                   get(m, netmsg::id), n);
        return 0;
    }
    GuestFrame frame(ctx, memstream::size);
    const u32 s = frame.at(0);
    store_memstream_open(s, payload, n, true);
    bool whole = true;
    bool* const outer = g_record_whole;
    g_record_whole = &whole;
    const u32 o = create(ctx, get(m, netmsg::id), s);
    g_record_whole = outer;
    gcall<entry::memstream_dtor>(ctx, s);
    if (whole) return root_of(o);
    log_printf("networked region: creation record for %u runs short; nothing built", get(m, netmsg::id));
    gcall<entry::net_region_delete>(ctx, o);
    return 0;
}

void run_load(CpuContext& ctx, u32 o, u32 s) {
    if (!load(ctx, o, s) && g_record_whole != nullptr) *g_record_whole = false;
}

// The object a root-part entry runs on: `self` plus the distance its table keeps `back` bytes
// before the address point.
u32 adjusted(u32 self, u32 back) { return self + rd32(get(self, sroot::vtable) - back); }
}  // namespace

u32 net_region_table(u32 k) { return entry::net_region_tables + idtab::record_size * k; }

// a0 object id, a1 stream holding the record; v0 the new region's root part.
GUEST_FUNCTION(net_region_create, 0x08AC7384) {
    const u32 o = create(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = root_of(o);
}

// a0 creation message (its id and its payload, the record); v0 the new region's root part, or 0
// for a message that carries no whole record.
GUEST_REGION(net_region_create_from_message, 0x08AC73F4, 0x08AC7494) {
    using L = net_region_create_from_message_label;
    switch (const L at = GUEST_LABEL(net_region_create_from_message)) {
    case L::at_08AC73F4: {
        const u32 r = create_from_message(ctx, ctx.a0());
        ctx.v0() = r;
        break;
    }
    case L::at_08AC7494:  // after the creation, while the stream goes: its registers are not known
        label_fatal(ctx, at);
    }
}

// a0 memory of 92 bytes, a1 object id: no conditions, any side, the first three flight-zone bits
// and the limits' start values; in the table of all networked regions.
GUEST_FUNCTION(net_region_ctor, 0x08AC6350) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 region: out of all eight tables, then the base chain and the root; the deleting form frees it.
GUEST_FUNCTION(net_region_dtor, 0x08AC640C) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(net_region_delete, 0x08AC64F4) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 region, a1 stream.
GUEST_REGION(net_region_load, 0x08AC6D3C, 0x08AC6D74, 0x08AC6DE8, 0x08AC6DF4, 0x08AC6E04, 0x08AC6E14, 0x08AC6E24, 0x08AC6E34, 0x08AC6E44, 0x08AC6E54, 0x08AC6E64) {
    using L = net_region_load_label;
    switch (const L at = GUEST_LABEL(net_region_load)) {
    case L::at_08AC6D3C:
        run_load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches and the category steps: which registers hold the region and the
    // stream there is not known.
    case L::at_08AC6D74:
    case L::at_08AC6DE8:
    case L::at_08AC6DF4:
    case L::at_08AC6E04:
    case L::at_08AC6E14:
    case L::at_08AC6E24:
    case L::at_08AC6E34:
    case L::at_08AC6E44:
    case L::at_08AC6E54:
    case L::at_08AC6E64:
        label_fatal(ctx, at);
    }
}

// a0 region: the flight-zone flags and limits from its class record, each kept where the record
// lacks it; nothing when the class does not resolve.
GUEST_FUNCTION(net_region_load_zone_params, 0x08AC76CC) { load_zone_params(ctx, ctx.a0()); }

// a0 region; v0 the class record's flag (0 when the record does not resolve).
GUEST_FUNCTION(net_region_category_flag_1, 0x08AC7504) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[1]); }
GUEST_FUNCTION(net_region_category_flag_2, 0x08AC759C) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[2]); }
GUEST_FUNCTION(net_region_category_flag_3, 0x08AC7550) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[3]); }
GUEST_FUNCTION(net_region_category_flag_4, 0x08AC75E8) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[4]); }
GUEST_FUNCTION(net_region_category_flag_5, 0x08AC7634) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[5]); }
GUEST_FUNCTION(net_region_flight_zone_flag, 0x08AC74B8) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[FLIGHT_ZONE_TABLE]); }
GUEST_FUNCTION(net_region_category_flag_11, 0x08AC7680) { ctx.v0() = class_flag(ctx, ctx.a0(), TABLE_HASH[7]); }

GUEST_FUNCTION(net_region_false_op, 0x08AC6D34) { ctx.v0() = 0; }
// a0 region: the frame step of its base chain, the shape trigger.
GUEST_FUNCTION(net_region_base_forward, 0x08AC7368) {
    const u32 v = gcall<entry::shape_trigger_update>(ctx, ctx.a0());
    ctx.v0() = v;
}

// Entries of the root part: a0 the root part; each runs the method on the whole object.
GUEST_FUNCTION(net_region_dtor_vbase, 0x08BEDF54) { gcall<entry::net_region_dtor>(ctx, adjusted(ctx.a0(), BACK_TO_OBJECT)); }
GUEST_FUNCTION(net_region_delete_vbase, 0x08BEDF78) { gcall<entry::net_region_delete>(ctx, adjusted(ctx.a0(), BACK_TO_OBJECT)); }
GUEST_FUNCTION(net_region_load_vbase, 0x08BEDF9C) { gcall<entry::net_region_load>(ctx, adjusted(ctx.a0(), BACK_TO_LOAD), ctx.a1()); }
GUEST_FUNCTION(net_region_base_forward_vbase, 0x08BEDFC0) {
    const u32 v = gcall<entry::net_region_base_forward>(ctx, adjusted(ctx.a0(), BACK_TO_FORWARD), ctx.a1(), ctx.a2(), ctx.a3());
    ctx.v0() = v;
}

// The tables' own copies of the id table operations; the id lies in the root part named 12
// bytes before the table. The walk step is shared with the linked objects' tables, whose
// objects name the part that carries the removal bit 16 bytes before theirs.
GUEST_FUNCTION(net_region_table_init, 0x08BEE0C4) { id_instance::init(ctx); }
GUEST_REGION(net_region_table_insert, 0x08BEE134, 0x08BEE1B4) {
    using L = net_region_table_insert_label;
    switch (const L at = GUEST_LABEL(net_region_table_insert)) {
    case L::at_08BEE134:
        id_instance::insert<PART>(ctx);
        break;
    case L::at_08BEE1B4:  // after the node's allocation: the registers there are not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(net_region_table_find, 0x08BEE208, 0x08BEE274) {
    using L = net_region_table_find_label;
    switch (const L at = GUEST_LABEL(net_region_table_find)) {
    case L::at_08BEE208:
        id_instance::find<PART>(ctx);
        break;
    case L::at_08BEE274:  // inside the bucket walk: its registers are not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(net_region_table_remove, 0x08BEDFE4, 0x08BEE058, 0x08BEE074, 0x08BEE088, 0x08BEE0A0) {
    using L = net_region_table_remove_label;
    switch (const L at = GUEST_LABEL(net_region_table_remove)) {
    case L::at_08BEDFE4:
        if (ctx.a1() == 0) ctx.v0() = 0;
        else id_instance::remove<PART>(ctx);
        break;
    case L::at_08BEE058:
    case L::at_08BEE074:
    case L::at_08BEE088:
    case L::at_08BEE0A0:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(net_region_table_clear, 0x08BEE344, 0x08BEE3A4) {
    using L = net_region_table_clear_label;
    switch (const L at = GUEST_LABEL(net_region_table_clear)) {
    case L::at_08BEE344:  // a table never made has nothing to clear
        if (get(ctx.a0(), idtab::buckets) != 0) id_table_clear(ctx, ctx.a0());
        break;
    case L::at_08BEE3A4:
        label_fatal(ctx, at);
    }
}
// a0 iterator {table, bucket, node}, a1 skip byte.
GUEST_REGION(net_region_iter_next, 0x08BEE29C, 0x08BEE2BC) {
    using L = net_region_iter_next_label;
    switch (const L at = GUEST_LABEL(net_region_iter_next)) {
    case L::at_08BEE29C:
        id_instance::iter_next<Flavour::id_vbase>(ctx);
        break;
    case L::at_08BEE2BC:  // the loop head: which registers carry the walk is not known
        label_fatal(ctx, at);
    }
}

// The colours, the eight tables of 8 buckets and the registry-B record (which stays registered
// at exit); at exit every table's nodes and bucket array go back, the last table first.
GUEST_STATIC_INIT(net_region_static_init, 0x08AC7854, 0x08AC7C28, 0x08AC7C48, 0x08AC7A40, 0x08AC7A78, 0x08AC7A88, 0x08AC7A98, 0x08AC7AA8, 0x08AC7AB8, 0x08AC7AC8, 0x08AC7AD8, 0x08AC7AE8) {
    if (!construct) {
        for (u32 k = TABLE_COUNT; k-- > 0;) id_table_destroy(ctx, net_region_table(k));
        return;
    }
    store_scaled_colours(entry::net_region_colours, entry::net_region_colour_scale);
    for (u32 k = 0; k < TABLE_COUNT; ++k) gcall<entry::net_region_table_init>(ctx, net_region_table(k), TABLE_EXPONENT);
    gcall<entry::type_id_register4>(ctx, u32{entry::net_region_type_record}, u32{TYPE_ID}, u32{entry::net_region_descriptor}, 0u,
                                    guest_entry_address(entry::net_region_create_from_message),
                                    guest_entry_address(entry::net_region_create));
}
