// The path set (type 0x803C): construction, its saved form, the team-change message, the
// announcements to the commanders when it is resumed or suspended, the update that moves the
// origin after its owner, and the file's table copies and start-up.
//
// Outside input: the saved path count sizes the record array. It is bounded (at most MAX_PATHS,
// the byte size worked out in 64 bits), the records are read only while the stream still gives
// bytes, and a second load destroys the array of the first before making its own. The message
// handler reads the new team only from a payload that holds it.
//
// Trust: any peer may send the team change (message 0x800C) for any path set; the game takes it
// as it comes, and so do we.
#include "game/sides/path_set.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/libcxx/typed_arrays.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/id_table_copies.h"

namespace {
using namespace path_set;
constexpr VOff RECORD_DTOR = 0x00_vb;
constexpr VOff RECORD_READ = 0x08_vb;   // (stream)
constexpr VOff RECORD_WRITE = 0x0C_vb;  // (stream)
constexpr VOff OWNER_POSITION = 0x14_vb;  // on the owner's sub-object: () -> three floats
constexpr u32 SUB_OBJECT_BACK = 12;
constexpr u16 MSG_TEAM = 0x800C;
constexpr u32 TEAM_BODY = 8;            // the new team is the body's second word
constexpr u32 CMD_RESUMED = 7, CMD_SUSPENDED = 8, CMD_TEAM = 9;
constexpr u32 TABLE_BUCKET_BITS = 2;

u32 table() { return entry::type803c_objects_by_id; }

void ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::object_base_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::path_set_vtable});
    const Vec3 dv = vec3_at(entry::vec3_zero);
    for (u32 v : {fallback, owner_offset, owner_seen, origin}) vec3_put(o + v, dv);
    set(o, team, 2u);
    set(o, target_kind, 1u);
    set(o, path_count, 0u);
    set(o, paths, 0u);
    set(o, saved_word, OBJECT_ID_NONE);
    set(o, owner, OBJECT_ID_NONE);
    set(o, linked, OBJECT_ID_NONE);
    set(o, key, 0u);
    set(o, flags, 0u);
    set(o, oroot::type_id, TYPE_ID);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::path_set_table_insert>(ctx, table(), o);
}

// The records from the last to the first, then the block with its count word.
void destroy_paths(CpuContext& ctx, u32 o) {
    const u32 a = get(o, paths);
    if (a == 0) return;
    const u32 n = rd32(a - 4);
    for (u32 i = n; i-- > 0;) gcall_virtual(ctx, a + RECORD_SIZE * i, RECORD_DTOR);
    gcall<entry::cxx_operator_delete_array>(ctx, a - 4);
    set(o, paths, 0u);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::path_set_vtable});
    gcall<entry::path_set_table_remove>(ctx, table(), o);
    destroy_paths(ctx, o);
    gcall<entry::object_dtor>(ctx, o);
}

void put_vec(CpuContext& ctx, u32 s, u32 at) {
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(at + 4 * i));
}
void get_vec(FieldReader& in, u32 at) {
    for (u32 i = 0; i < 3; ++i) wrf(at + 4 * i, in.f32());
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, get(o, team));
    gcall<entry::stream_write_u32>(ctx, s, get(o, target_kind));
    const u32 n = get(o, path_count), a = get(o, paths);
    gcall<entry::stream_write_u32>(ctx, s, n);
    // The count word and the array go together; a count without an array writes no bodies.
    if (a != 0)
        for (u32 i = 0; i < n && i < rd32(a - 4); ++i) gcall_virtual(ctx, a + RECORD_SIZE * i, RECORD_WRITE, s);
    for (u32 v : {fallback, owner_offset, owner_seen, origin}) put_vec(ctx, s, o + v);
    gcall<entry::stream_write_u32>(ctx, s, get(o, saved_word));
    gcall<entry::stream_write_u32>(ctx, s, get(o, owner));
    gcall<entry::stream_write_u32>(ctx, s, get(o, flags));
}

// n records constructed empty, then read in order while the stream still gives bytes.
void load_paths(CpuContext& ctx, u32 o, u32 s, u32 n) {
    destroy_paths(ctx, o);
    GuestFrame frame(ctx, 8);
    const u32 a = counted_array_alloc(ctx, frame.at(0), n, RECORD_SIZE);
    for (u32 i = 0; i < n; ++i) gcall<entry::oriented_curve_init_b>(ctx, a + RECORD_SIZE * i);
    set(o, paths, a);
    for (u32 i = 0; i < n; ++i) {
        const u32 before = gcall_virtual(ctx, s, stream_slot::tell);
        gcall_virtual(ctx, a + RECORD_SIZE * i, RECORD_READ, s);
        if (gcall_virtual(ctx, s, stream_slot::tell) == before) break;  // the stream has ended
    }
}

void load(CpuContext& ctx, u32 o, u32 s) {
    FieldReader in(ctx, s);
    const u32 version = in.word();
    gcall<entry::object_base_read>(ctx, o, s);
    if (version < 2) {
        set(o, team, in.word());
        set(o, target_kind, in.word());
        const u32 n = in.word();
        if (n > MAX_PATHS) {
            // Refused: no records, and nothing after the count can be found in the stream.
            set(o, path_count, 0u);
        } else {
            set(o, path_count, n);
            if (n != 0) load_paths(ctx, o, s, n);
            get_vec(in, o + fallback);
            if ((i32)version > 0)
                for (u32 v : {owner_offset, owner_seen, origin}) get_vec(in, o + v);
            set(o, saved_word, in.word());
            set(o, owner, in.word());
            set(o, flags, in.word());
            if (get(o, owner) == OBJECT_ID_NONE) vec3_put(o + origin, vec3_at(entry::vec3_zero));
        }
    }
    if (get(o, path_count) == 0) gcall<entry::path_set_table_remove>(ctx, table(), o);
}

void announce(CpuContext& ctx, u32 o, u32 code) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), code);
    wr32(frame.at(4), get(o, oroot::id));
    gcall<entry::commander_broadcast_event>(ctx, 0u, frame.at(0));
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (get(m, netmsg::kind) != MSG_TEAM) return gcall<entry::object_handle_base_message>(ctx, o, m);
    if (!netmsg::payload_holds(m, TEAM_BODY)) return 1;  // nothing to take from a short body
    set(o, team, rd32(get(m, netmsg::payload) + 4));
    announce(ctx, o, CMD_TEAM);
    return 1;
}

// The owner's position: from the all-objects table, else from the entity table's objects
// through their position accessor; 0 when neither lists the id.
u32 owner_position(CpuContext& ctx, u32 id) {
    if (const u32 hit = id_table_find(entry::all_objects_table, id, true, Flavour::game))
        return gcall<entry::resolve_id60>(ctx, hit);
    const u32 hit = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u);
    if (hit == 0) return 0;
    const u32 sub = hit + rd32(rd32(hit) - SUB_OBJECT_BACK);
    return gcall_virtual(ctx, sub, OWNER_POSITION);
}

void update(CpuContext& ctx, u32 o) {
    if ((get(o, flags) & FOLLOWS_OWNER) == 0) {
        gcall<entry::object_set_enabled>(ctx, o, 1u);
        return;
    }
    gcall<entry::object_noop>(ctx, o);
    if (get(o, owner) == OBJECT_ID_NONE) return;
    const u32 at = owner_position(ctx, get(o, owner));
    if (at == 0) return;
    const Vec3 p = vec3_at(at);
    const Vec3 d = p - vec3_at(o + owner_seen);
    if (dot3(d, d) < entry::path_set_follow_min2.get()) return;
    vec3_put(o + origin, p - vec3_at(o + owner_offset));
    vec3_put(o + owner_seen, p);
}

u32 make(CpuContext& ctx, u32 id) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, id);
    return o;
}
}  // namespace

// a0 creation argument (the object id, 999 = a new one): v0 = a new path set.
GUEST_FUNCTION(path_set_create, 0x08BD4744) { ctx.v0() = make(ctx, ctx.a0()); }

// a0 path set, a1 object id.
GUEST_FUNCTION(type803c_ctor, 0x08A0FC54) { ctor(ctx, ctx.a0(), ctx.a1()); }

// a0 path set: the complete destructor and the deleting one.
GUEST_REGION(path_set_dtor, 0x08A0FD4C, 0x08A0FDE0, 0x08A0FD9C, 0x08A0FE30) {
    using L = path_set_dtor_label;
    switch (const L at = GUEST_LABEL(path_set_dtor)) {
    case L::at_08A0FD4C: dtor(ctx, ctx.a0()); break;
    case L::at_08A0FDE0: {
        const u32 o = ctx.a0();
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08A0FD9C:  // the shared tails: their registers are not described
    case L::at_08A0FE30:
        label_fatal(ctx, at);
    }
}

// a0 path set, a1 stream.
GUEST_FUNCTION(path_set_save, 0x08A0FE7C) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_REGION(path_set_load, 0x08A0FF88, 0x08A0FFD8, 0x08A0FFE8, 0x08A10058) {
    using L = path_set_load_label;
    switch (const L at = GUEST_LABEL(path_set_load)) {
    case L::at_08A0FF88: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A0FFD8:  // the tails inside the loading: their registers are not described
    case L::at_08A0FFE8:
    case L::at_08A10058:
        label_fatal(ctx, at);
    }
}

// a0 path set, a1 message: v0 = 1 for the team change, else the object base's answer.
GUEST_REGION(path_set_handle_message, 0x08A10170, 0x08A10190) {
    using L = path_set_handle_message_label;
    switch (const L at = GUEST_LABEL(path_set_handle_message)) {
    case L::at_08A10170: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A10190: label_fatal(ctx, at);  // the tail: its registers are not described
    }
}

// a0 path set.
GUEST_FUNCTION(path_set_resume, 0x08A101C4) {
    const u32 o = ctx.a0();
    gcall<entry::object_sets_restore>(ctx, o);
    announce(ctx, o, CMD_RESUMED);
}
GUEST_FUNCTION(path_set_suspend, 0x08A10204) {
    const u32 o = ctx.a0();
    gcall<entry::object_sets_save_and_leave>(ctx, o);
    announce(ctx, o, CMD_SUSPENDED);
}

// a0 path set: once per frame.
GUEST_REGION(path_set_update, 0x08A10244, 0x08A1026C, 0x08A102EC, 0x08A102F4, 0x08A102F8, 0x08A10330) {
    using L = path_set_update_label;
    switch (const L at = GUEST_LABEL(path_set_update)) {
    case L::at_08A10244: update(ctx, ctx.a0()); break;
    case L::at_08A1026C:  // inside the owner lookup and the move: their registers are not described
    case L::at_08A102EC:
    case L::at_08A102F4:
    case L::at_08A102F8:
    case L::at_08A10330:
        label_fatal(ctx, at);
    }
}

// The file's colours, the class record and the path set table of four buckets; destroying frees
// every node and the bucket array.
GUEST_STATIC_INIT(path_set_static_init, 0x08A114E4, 0x08A116C0, 0x08A116E0, 0x08A1164C, 0x08A11684) {
    const u32 t = table();
    if (construct) {
        const float k = entry::path_set_colour_scale.get();
        const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
        for (u32 c = 0; c < 3; ++c)
            for (u32 j = 0; j < 4; ++j) wrf(entry::path_set_colours + 16 * c + 4 * j, colours[c][j] * k);
        gcall<entry::type_id_register3>(ctx, u32{entry::path_set_type_record}, (u32)TYPE_ID, u32{entry::path_set_descriptor},
                                        guest_entry_address(entry::path_set_create), 0u);
        gcall<entry::path_set_table_init>(ctx, t, TABLE_BUCKET_BITS);
        return;
    }
    if (get(t, idtab::buckets) == 0) return;
    id_table_destroy(ctx, t);
}

// ---- The path set table's copies (objects carry their id themselves) ---------------------------
GUEST_REGION(path_set_table_remove, 0x08BD4660, 0x08BD46C0, 0x08BD46DC, 0x08BD46F0, 0x08BD4708, 0x08BD472C) {
    using L = path_set_table_remove_label;
    switch (const L at = GUEST_LABEL(path_set_table_remove)) {
    case L::at_08BD4660: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD46C0: break;               // the common return
    case L::at_08BD46DC: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD472C: ctx.v0() = 0; break;  // the exit for an object not listed
    case L::at_08BD46F0:                       // the free-hook call
    case L::at_08BD4708:                       // the count decrement
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(path_set_table_init, 0x08BD4788) { id_copy_init(ctx); }
GUEST_REGION(path_set_table_insert, 0x08BD47F8, 0x08BD4860) {
    using L = path_set_table_insert_label;
    switch (const L at = GUEST_LABEL(path_set_table_insert)) {
    case L::at_08BD47F8: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD4860: label_fatal(ctx, at);  // after the node allocation
    }
}
