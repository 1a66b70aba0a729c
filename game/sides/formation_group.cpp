// The formation group: creation for a leader, the destructor, membership (join in the lowest free
// slot, leave, disband), the first follower, the file's tunables and its start-up, and the file's
// id-table copies (the group table, the member record table and the linked point table).
//
// Labels: the finds' tails and the removals' returns are epilogues (v0 holds the answer); the exit
// after marking a node answers 1 and the not-listed exit 0; every other continuation sits inside a
// walk or a call sequence whose registers nothing describes, so entering there is fatal.
#include "game/sides/formation_group.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/session/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/store/entries.h"
#include "game/sides/commander_tables.h"
#include "game/sides/entries.h"
#include "game/sides/id_table_copies.h"

using namespace formation_group;

namespace {
constexpr u32 GROUP_BUCKET_BITS = 2;
constexpr u32 JOIN_EVENT = 0x83B817DB, LEFT_DEAD_EVENT = 0x77733AEE;
constexpr u32 TUNABLES_KEY = 0xC28;
constexpr VOff LEAVE_PLAY = 0x08_vb;
constexpr u32 MAT3_BYTES = 36;

u32 groups() { return entry::anchor_id_table; }
bool high_range(CpuContext& ctx, u32 f) { return gcall<entry::id_in_high_range>(ctx, f) != 0; }
void tell_group(CpuContext& ctx, u32 f, u32 group_id) { gcall_virtual(ctx, f, flyer::SET_GROUP, group_id, 0u); }

u32 new_record(CpuContext& ctx, u32 id, u32 slot) {
    const u32 r = gcall<entry::cxx_operator_new>(ctx, slot_record::SIZE);
    set(r, slot_record::id, OBJECT_ID_NONE);
    set(r, slot_record::slot, slot_record::NO_SLOT);
    set(r, slot_record::id, id);
    set(r, slot_record::slot, slot);
    return r;
}

void ctor(CpuContext& ctx, u32 g, u32 side_value, u32 id) {
    gcall<entry::object_base_ctor>(ctx, g, id);
    set(g, scan_timer, entry::formation_scan_start.get());
    set(g, dwell, 0.0f);
    set(g, cooldown, 0.0f);
    set(g, side, side_value);
    const Vec3 dv = vec3_at(entry::vec3_zero);
    vec3_put(g + leader_position, dv);
    vec3_put(g + leader_second, dv);
    set(g, oroot::vtable, u32{entry::formation_group_vtable});
    for (u32 i = 0; i < MAT3_BYTES; i += 4) wr32(g + leader_basis + i, rd32(entry::mat3_identity + i));
    set(g, target, OBJECT_ID_NONE);
    set(g, leader, OBJECT_ID_NONE);
    gcall<entry::formation_table_init>(ctx, g + members, MEMBER_BUCKET_BITS);
    set(g, oroot::type_id, TYPE_ID);
    gcall<entry::objmgr_idset_erase>(ctx, g);
    gcall<entry::formation_table_insert>(ctx, groups(), g);
}

// Every record freed (the walk advances before each removal), the group unlisted, the member
// table emptied and its buckets returned.
void dtor(CpuContext& ctx, u32 g) {
    set(g, oroot::vtable, u32{entry::formation_group_vtable});
    const u32 t = g + members;
    if (get(t, idtab::buckets) != 0) {
        GuestFrame frame(ctx, iditer::size);
        const u32 it = frame.base();
        set(it, iditer::table, t);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
        id_table_iter_advance_any(it);
        LoopBound bound("formation group records", 0x10000);
        while (const u32 node = get(it, iditer::node)) {
            bound.step();
            const u32 rec = get(node, idnode::item);
            id_table_iter_advance_any(it);
            id_record_drop(ctx, t, rec);
            gcall<entry::cxx_operator_delete>(ctx, rec);
        }
    }
    gcall<entry::formation_table_remove>(ctx, groups(), g);
    if (get(t, idtab::buckets) != 0) id_table_destroy(ctx, t);
    gcall<entry::object_dtor>(ctx, g);
}

u32 create(CpuContext& ctx, u32 side_value, u32 leader_id) {
    const u32 g = gcall<entry::cxx_operator_new>(ctx, SIZE);
    if (g == 0) return 0;
    ctor(ctx, g, side_value, OBJECT_ID_NONE);
    const u32 r = new_record(ctx, leader_id, 0);
    set(g, leader, leader_id);
    if (id_record_lookup(g + members, leader_id) == 0) id_record_add(ctx, g + members, r);
    return g;
}

u32 add_member(CpuContext& ctx, u32 group_id, u32 member_id) {
    const u32 g = formation_group_find(group_id);
    if (g == 0 || member_count(g) >= MAX_RECORDS) return 0;
    SlotWalk walk(ctx, g);
    u32 c = 0;
    LoopBound bound("formation free slot", MAX_RECORDS + 1);
    while (walk.find([&](u32 rec) { return get(rec, slot_record::slot) == c; }) != 0) {
        bound.step();
        if (++c == MAX_RECORDS) return 0;
    }
    id_record_add(ctx, g + members, new_record(ctx, member_id, c));
    if (const u32 lead = flyer_find(ctx, get(g, leader)); lead != 0 && high_range(ctx, lead))
        if (const u32 m = flyer_find(ctx, member_id))
            gcall<entry::net_event_send_809d>(ctx, m, JOIN_EVENT, member_id, 1u);
    return 1;
}

void disband(CpuContext& ctx, u32 group_id) {
    const u32 g = formation_group_find(group_id);
    if (g == 0) return;
    {
        SlotWalk walk(ctx, g);
        walk.find([&](u32 rec) {
            if (const u32 f = flyer_find(ctx, get(rec, slot_record::id))) tell_group(ctx, f, OBJECT_ID_NONE);
            return false;
        });
    }
    gcall_virtual(ctx, g, LEAVE_PLAY);
}

void remove_member(CpuContext& ctx, u32 group_id, u32 member_id) {
    const u32 g = formation_group_find(group_id);
    if (g == 0) return;
    const u32 rec = id_record_lookup(g + members, member_id);
    if (rec == 0) return;
    const u32 leader_id = get(g, leader);
    if (get(rec, slot_record::slot) != 0) {
        id_record_drop(ctx, g + members, rec);
        gcall<entry::cxx_operator_delete>(ctx, rec);
        const u32 f = flyer_find(ctx, member_id);
        if (f == 0) return;
        tell_group(ctx, f, OBJECT_ID_NONE);
    } else {
        disband(ctx, group_id);
    }
    const u32 lead = flyer_find(ctx, leader_id);
    if (lead == 0 || !high_range(ctx, lead)) return;
    const u32 m = flyer_find(ctx, member_id);
    // Dead means a health of 0 or below: a NaN health is not "not alive" here.
    if (m == 0 || !(flyer::health(m) <= 0.0f)) return;
    gcall<entry::net_event_send_809d>(ctx, m, LEFT_DEAD_EVENT, root_id(m, Flavour::id_vbase), 1u);
}

u32 first_follower(CpuContext& ctx, u32 g) {
    u32 found = 0;
    SlotWalk walk(ctx, g);
    walk.find([&](u32 rec) {
        const u32 id = get(rec, slot_record::id);
        if (id == get(g, leader)) return false;
        found = flyer_find(ctx, id);
        return found != 0;
    });
    return found;
}

void tunables_load(CpuContext& ctx) {
    const u32 table = gcall<entry::registry_entry_at>(ctx, TUNABLES_KEY, 0u);
    if (table == 0) return;
    GuestFrame frame(ctx, 12);
    const u32 out = frame.base();
    for (u32 i = 0; i < 12; i += 4) wr32(out + i, 0);
    struct Tunable {
        u32 hash;
        GuestVar<float> var;
    };
    const Tunable rows[] = {{0x50BF9FEF, entry::formation_radius},
                            {0x1F8F9D50, entry::formation_angle},
                            {0x2899558E, entry::formation_distance1},
                            {0xEAE7BD75, entry::formation_distance2}};
    for (const Tunable& t : rows) {
        if (gcall<entry::table_find>(ctx, table, t.hash, out) == 0) continue;
        const float v = rdf(out + 4);
        t.var.set(v);
        if (t.hash == rows[0].hash) entry::formation_radius_sq.set(v * v);
    }
}
}  // namespace

u32 flyer_find(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, id, 1u);
}
u32 formation_group_find(u32 id) { return id_table_find(entry::anchor_id_table, id, true, Flavour::game); }

SlotWalk::SlotWalk(CpuContext& ctx, u32 g) : ctx_(ctx), table_(g + members) {
    set(table_, idtab::walks, get(table_, idtab::walks) + 1);
}
SlotWalk::~SlotWalk() {
    const u32 left = get(table_, idtab::walks) - 1;
    set(table_, idtab::walks, left);
    if (left == 0) gcall<entry::formation_member_purge>(ctx_, table_);
}

// a0 side, a1 leader id: v0 = the new group with the leader in slot 0, or 0.
GUEST_REGION(formation_group_create, 0x08A1611C, 0x08A161D4) {
    using L = formation_group_create_label;
    switch (const L at = GUEST_LABEL(formation_group_create)) {
    case L::at_08A1611C: ctx.v0() = create(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A161D4: label_fatal(ctx, at);  // after the construction
    }
}

// a0 group, a1 side, a2 the object id argument.
GUEST_FUNCTION(formation_group_ctor, 0x08A14E70) { ctor(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 group: the complete destructor and the deleting one.
GUEST_REGION(formation_group_dtor, 0x08A14F94, 0x08A15068, 0x08A14FE4, 0x08A15004, 0x08A150B8, 0x08A150D8) {
    using L = formation_group_dtor_label;
    switch (const L at = GUEST_LABEL(formation_group_dtor)) {
    case L::at_08A14F94: dtor(ctx, ctx.a0()); break;
    case L::at_08A15068: {
        const u32 g = ctx.a0();
        dtor(ctx, g);
        gcall<entry::cxx_operator_delete>(ctx, g);
        break;
    }
    case L::at_08A14FE4:  // inside the record walks
    case L::at_08A15004:
    case L::at_08A150B8:
    case L::at_08A150D8:
        label_fatal(ctx, at);
    }
}

// a0 group id, a1 member id: v0 = 1 when filed in the lowest free slot, else 0.
GUEST_REGION(formation_group_add_member, 0x08A16438, 0x08A1648C, 0x08A16530, 0x08A165A0) {
    using L = formation_group_add_member_label;
    switch (const L at = GUEST_LABEL(formation_group_add_member)) {
    case L::at_08A16438: ctx.v0() = add_member(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1648C:  // inside the slot scan
    case L::at_08A16530:
    case L::at_08A165A0:
        label_fatal(ctx, at);
    }
}

// a0 group id, a1 member id.
GUEST_REGION(formation_group_remove_member, 0x08A16618, 0x08A16690, 0x08A166FC) {
    using L = formation_group_remove_member_label;
    switch (const L at = GUEST_LABEL(formation_group_remove_member)) {
    case L::at_08A16618: remove_member(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A16690:  // between the release and the event
    case L::at_08A166FC:
        label_fatal(ctx, at);
    }
}

// a0 group id.
GUEST_REGION(formation_group_disband, 0x08A16230, 0x08A16398, 0x08A163B8, 0x08A163C0) {
    using L = formation_group_disband_label;
    switch (const L at = GUEST_LABEL(formation_group_disband)) {
    case L::at_08A16230: disband(ctx, ctx.a0()); break;
    case L::at_08A16398:  // the scan's end and purge
    case L::at_08A163B8:
    case L::at_08A163C0:
        label_fatal(ctx, at);
    }
}

// a0 group: v0 = the first member other than the leader that resolves, or 0.
GUEST_REGION(formation_group_first_follower, 0x08A16784, 0x08A16830) {
    using L = formation_group_first_follower_label;
    switch (const L at = GUEST_LABEL(formation_group_first_follower)) {
    case L::at_08A16784: {
        const u32 f = first_follower(ctx, ctx.a0());
        ctx.v0() = f;
        break;
    }
    case L::at_08A16830: label_fatal(ctx, at);  // the scan's end
    }
}

GUEST_FUNCTION(formation_tunables_load, 0x08A15144) { tunables_load(ctx); }

// The file's colours, the group table of four buckets and the squared radius from the image's
// radius; destroying frees every node and the bucket array.
GUEST_STATIC_INIT(formation_group_static_init, 0x08A16884, 0x08A16A50, 0x08A16A70, 0x08A169DC, 0x08A16A14) {
    const u32 t = groups();
    if (construct) {
        const float k = entry::formation_group_colour_scale.get();
        const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
        for (u32 c = 0; c < 3; ++c)
            for (u32 j = 0; j < 4; ++j) wrf(entry::formation_group_colours + 16 * c + 4 * j, colours[c][j] * k);
        gcall<entry::formation_table_init>(ctx, t, GROUP_BUCKET_BITS);
        const float r = entry::formation_radius.get();
        entry::formation_radius_sq.set(r * r);
        return;
    }
    if (get(t, idtab::buckets) == 0) return;
    id_table_destroy(ctx, t);
}

// ---- The group table's and the linked point table's copies (objects carry their id) -----------
GUEST_COPIES(formation_table_init, 0x08BD6A0C, 0x08BD6A7C, 0x08BD70E4) { id_copy_init(ctx); }
GUEST_REGION(formation_table_insert, 0x08BD6AEC, 0x08BD6B54) {
    using L = formation_table_insert_label;
    switch (const L at = GUEST_LABEL(formation_table_insert)) {
    case L::at_08BD6AEC: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD6B54: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(linked_point_table_insert, 0x08BD7154, 0x08BD71BC) {
    using L = linked_point_table_insert_label;
    switch (const L at = GUEST_LABEL(linked_point_table_insert)) {
    case L::at_08BD7154: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD71BC: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(formation_table_find, 0x08BD6C5C, 0x08BD6CBC) {
    using L = formation_table_find_label;
    switch (GUEST_LABEL(formation_table_find)) {
    case L::at_08BD6C5C: id_copy_find(ctx, Flavour::game); break;
    case L::at_08BD6CBC: break;  // the return
    }
}
GUEST_REGION(linked_point_table_find, 0x08BD7210, 0x08BD7270) {
    using L = linked_point_table_find_label;
    switch (GUEST_LABEL(linked_point_table_find)) {
    case L::at_08BD7210: id_copy_find(ctx, Flavour::game); break;
    case L::at_08BD7270: break;  // the return
    }
}
GUEST_REGION(formation_table_remove, 0x08BD6938, 0x08BD6998, 0x08BD69B4, 0x08BD69C8, 0x08BD69E0, 0x08BD6A04) {
    using L = formation_table_remove_label;
    switch (const L at = GUEST_LABEL(formation_table_remove)) {
    case L::at_08BD6938: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD6998: break;               // the common return
    case L::at_08BD69B4: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD6A04: ctx.v0() = 0; break;  // the exit for an object not listed
    case L::at_08BD69C8:                       // the free-hook call
    case L::at_08BD69E0:                       // the count decrement
        label_fatal(ctx, at);
    }
}
GUEST_REGION(linked_point_table_remove, 0x08BD6FCC, 0x08BD702C, 0x08BD7048, 0x08BD705C, 0x08BD7074, 0x08BD7098) {
    using L = linked_point_table_remove_label;
    switch (const L at = GUEST_LABEL(linked_point_table_remove)) {
    case L::at_08BD6FCC: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD702C: break;
    case L::at_08BD7048: ctx.v0() = 1; break;
    case L::at_08BD7098: ctx.v0() = 0; break;
    case L::at_08BD705C:
    case L::at_08BD7074:
        label_fatal(ctx, at);
    }
}

// ---- The member record table (records keyed by their first word) -------------------------------
// a0 table, a1 key: v0 = the record or 0.
GUEST_FUNCTION(formation_member_find, 0x08BD6D54) { ctx.v0() = id_record_lookup(ctx.a0(), ctx.a1()); }
// a0 table, a1 record.
GUEST_REGION(formation_member_insert, 0x08BD6DB8, 0x08BD6E10) {
    using L = formation_member_insert_label;
    switch (const L at = GUEST_LABEL(formation_member_insert)) {
    case L::at_08BD6DB8:
        id_record_add(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = 1;
        break;
    case L::at_08BD6E10: label_fatal(ctx, at);  // the link step after the node allocation
    }
}
// a0 table, a1 record: v0 = 1 when it was listed, else 0.
GUEST_REGION(formation_member_remove, 0x08BD686C, 0x08BD68CC, 0x08BD68E8, 0x08BD68FC, 0x08BD6914) {
    using L = formation_member_remove_label;
    switch (const L at = GUEST_LABEL(formation_member_remove)) {
    case L::at_08BD686C: ctx.v0() = id_record_drop(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    case L::at_08BD68CC: break;               // the common return
    case L::at_08BD68E8: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD68FC:                       // the free-hook call and the count step
    case L::at_08BD6914:
        label_fatal(ctx, at);
    }
}
// a0 iterator: to the next node not marked.
GUEST_REGION(formation_member_iter_next, 0x08BD6E64, 0x08BD6E80) {
    using L = formation_member_iter_next_label;
    switch (const L at = GUEST_LABEL(formation_member_iter_next)) {
    case L::at_08BD6E64: id_table_iter_advance(ctx.a0(), false, Flavour::game); break;
    case L::at_08BD6E80: label_fatal(ctx, at);  // the loop's tail
    }
}
// a0 iterator: to the next node, marked ones included.
GUEST_REGION(formation_member_iter_next_any, 0x08BD6CE4, 0x08BD6D00, 0x08BD6D20) {
    using L = formation_member_iter_next_any_label;
    switch (const L at = GUEST_LABEL(formation_member_iter_next_any)) {
    case L::at_08BD6CE4: id_table_iter_advance_any(ctx.a0()); break;
    case L::at_08BD6D00:  // the bucket scan and the next-bucket step
    case L::at_08BD6D20:
        label_fatal(ctx, at);
    }
}
// a0 table: every marked node unlinked and freed.
GUEST_REGION(formation_member_purge, 0x08BD6EE0, 0x08BD6F40, 0x08BD6F60, 0x08BD6F68) {
    using L = formation_member_purge_label;
    switch (const L at = GUEST_LABEL(formation_member_purge)) {
    case L::at_08BD6EE0: id_table_purge_deleted(ctx, ctx.a0()); break;
    case L::at_08BD6F40:  // inside the bucket loop
    case L::at_08BD6F60:
    case L::at_08BD6F68:
        label_fatal(ctx, at);
    }
}
// a0 table: every node freed (the records stay), the buckets and the count cleared.
GUEST_REGION(formation_member_clear, 0x08BD6BA8, 0x08BD6C08) {
    using L = formation_member_clear_label;
    switch (const L at = GUEST_LABEL(formation_member_clear)) {
    case L::at_08BD6BA8: id_table_clear_if_built(ctx, ctx.a0()); break;
    case L::at_08BD6C08: label_fatal(ctx, at);  // the return point after a node is freed
    }
}
