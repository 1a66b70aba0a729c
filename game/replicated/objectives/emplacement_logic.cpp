// The logic side every emplacement shares: it joins the emplacements' table, takes repairs
// (message 0x8081), marks itself wrecked when it dies, reads its health and model from its
// definition, rebuilds its body, measures distances and tests whether another object can be
// seen, saves itself, and adds its wreck byte to the state record and its schema.
#include <cmath>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/emplacement_sight.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/entries.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

using namespace emlogic;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 P_MAX_HEALTH = 0xB735025Cu, P_MODEL = 0x0035E57Du, P_IDLE = 0x0352F7E5u, P_KEEP_BODY_WORD = 0x61AE0229u;
constexpr u32 BODY_WORD = 32;
constexpr u16 MSG_STATE = 108, MSG_SPAWN = 109;
constexpr u32 MSGFLAG_FIRST = 1u << 0;
constexpr VOff VT_SIM_POSITION = 0x14_vb;
// The record byte's schema row: kind 0, eight bits, count 1, sent always.
constexpr u32 K_PLAIN = 0, BYTE_BITS = 8, ONE = 1, SEND_ALWAYS = 1;
LogLimit newer_version_log("emplacement logic version");

u32 sim_part(u32 obj) { return rsim_sim_part(obj); }
u32 object_part(u32 obj) { return rsim_object_part(obj); }
// The logic side's own wreck test: no health left, or the wreck byte.
bool wrecked(CpuContext& ctx, u32 obj) { return gcall<entry::sim_object_destroyed>(ctx, obj) != 0; }

void install(u32 obj, u32 ct) {
    set(obj, rsim::vtable, rd32(ct + 4 * CT_OWN));
    set(sim_part(obj), simo::vtable, rd32(ct + 4 * CT_SIM));
    set(object_part(obj), oroot::vtable, rd32(ct + 4 * CT_OBJECT));
}

void build(CpuContext& ctx, u32 obj, u32 ct) {
    gcall<entry::replicated_sim_ctor>(ctx, obj, ct + 4 * CT_ROOT, OBJECT_ID_NONE);
    install(obj, ct);
    set(obj, timer, 0.0f);
    set(obj, spare, 0u);
    set(obj, destroyed, u8{0});
    const u32 sim = sim_part(obj);
    set(sim, simo::state, get(sim, simo::state) | simo::STATE_MESSAGE);  // damage reaches it
    id_table_insert(ctx, entry::emplacement_logic_table, obj, rsim::TABLE_FLAVOUR);
    set(sim, simo::flags, get(sim, simo::flags) | simo::BLOCKS_LINKS | simo::BIT13);
}

void teardown(CpuContext& ctx, u32 obj, u32 ct) {
    install(obj, ct);
    id_table_remove(ctx, entry::emplacement_logic_table, obj, rsim::TABLE_FLAVOUR);
    gcall<entry::replicated_sim_dtor_base>(ctx, obj, ct + 4 * CT_ROOT);
}

void build_complete(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::object_base_ctor>(ctx, obj + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, obj + SIM_AT, u32{entry::emplacement_logic_sim_ctable}, 0xFFFFFFFFu);
    build(ctx, obj, entry::emplacement_logic_ctable);
}

void destroy_complete(CpuContext& ctx, u32 obj) {
    const u32 sim = sim_part(obj), root = object_part(obj);
    teardown(ctx, obj, entry::emplacement_logic_ctable);
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

// A repair comes from another machine: it counts only when the whole payload is there and the
// amount is a number.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0 || get(m, netmsg::kind) != MSG_REPAIR) return gcall<entry::object_handle_message>(ctx, obj, m);
    if (!netmsg::payload_holds(m, REPAIR_SIZE)) return 1;
    const float amount = u2f(rd32(get(m, netmsg::payload) + REPAIR_AMOUNT_AT));
    if (std::isnan(amount)) return 1;
    const u32 sim = sim_part(obj);
    const float max = get(sim, simo::health_max);
    float h = get(sim, simo::health) + amount;
    if (h < 0.0f) h = 0.0f;
    if (h > max) h = max;
    gcall<entry::object_float40_set>(ctx, sim, h);
    if (wrecked(ctx, obj) && max <= get(sim, simo::health)) set(obj, destroyed, u8{0});
    return 1;
}

void load_properties(CpuContext& ctx, u32 obj, u32 def) {
    const u32 sim = sim_part(obj);
    const float max = gcall_f<entry::param_get_float>(ctx, def, P_MAX_HEALTH, get(sim, simo::health_max));
    set(sim, simo::health_max, max);
    gcall<entry::object_float40_set>(ctx, sim, max);
    const u32 model = gcall<entry::param_get_ref>(ctx, def, P_MODEL, 0u);
    const u32 idle = gcall<entry::param_get_ref>(ctx, def, P_IDLE, 0u);
    set(sim, simo::def_key, model);
    set(sim, simo::def_override, idle);
    const u32 f = get(sim, simo::flags);
    set(sim, simo::flags, model != 0 ? f | SIM_HAS_MODEL : f & ~SIM_HAS_MODEL);
    gcall<entry::sim_object_shape_update>(ctx, sim);
}

void body_rebuild(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_sim_body_rebuild>(ctx, obj);
    const u32 h = get(sim_part(obj), simo::handle);
    if (h == 0) return;
    const u32 def = gcall<entry::ref_resolve>(ctx, object_part(obj));
    const bool keep = def != 0 && (gcall<entry::param_get_bool>(ctx, def, P_KEEP_BODY_WORD, 0u) & 0xFFu) != 0;
    if (!keep) gcall<entry::simbody_set_word392>(ctx, h, BODY_WORD);
}

float distance_sq(CpuContext& ctx, u32 obj, u32 other) {
    const u32 a = gcall_virtual(ctx, sim_part(obj), VT_SIM_POSITION);
    const u32 b = gcall_virtual(ctx, sim_part(other), VT_SIM_POSITION);
    float s = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(b + 4 * i) - rdf(a + 4 * i);
        s += d * d;
    }
    return s;
}

bool line_of_sight(CpuContext& ctx, u32 obj, u32 other) {
    const u32 a = get(sim_part(obj), simo::handle);
    const u32 b = other != 0 ? get(sim_part(other), simo::handle) : 0u;
    if (a == 0 || b == 0) return false;
    return emplacement_bodies_see(ctx, a, b, get(object_part(obj), oroot::id));
}

void load(CpuContext& ctx, u32 obj, u32 s) {
    emplacement_logic_read_version(ctx, s, SAVE_VERSION, newer_version_log, "emplacement");
    gcall<entry::object_read_state>(ctx, obj, s);
}

void record_capture(CpuContext& ctx, u32 rec, u32 obj) {
    gcall<entry::object_pose_capture>(ctx, rec, obj);
    set(rec, rec_destroyed, u8{wrecked(ctx, obj) ? u8{1} : u8{0}});
}

void record_fields(CpuContext& ctx, u32 schema) {
    gcall<entry::replicated_fields_register>(ctx, schema);
    gcall<entry::netschema_add>(ctx, schema, 0u, K_PLAIN, rec_destroyed.offset, BYTE_BITS, ONE, SEND_ALWAYS, 0.0f);
}
}  // namespace

// The shared sight test of both sides: from the bottom centre of one body's bounds to the
// other's, a world ray that ignores the looking object.
bool emplacement_bodies_see(CpuContext& ctx, u32 from_body, u32 to_body, u32 self_id) {
    const float h = entry::emplacement_bounds_factor.get();
    float p[2][3];
    const u32 bodies[2] = {from_body, to_body};
    for (u32 k = 0; k < 2; ++k) {
        const u32 b = gcall<entry::simbody_get_sub328>(ctx, bodies[k]);
        p[k][0] = (rdf(b) + rdf(b + 4)) * h;
        p[k][1] = rdf(b + 8);
        p[k][2] = (rdf(b + 16) + rdf(b + 20)) * h;
    }
    float d[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len != 0.0f)
        for (float& c : d) c /= len;
    GuestFrame frame(ctx, 24 + query::size);
    const u32 origin = frame.at(0), dir = frame.at(12), q = frame.at(24);
    for (u32 i = 0; i < 3; ++i) {
        wrf(origin + 4 * i, p[0][i]);
        wrf(dir + 4 * i, d[i]);
    }
    gcall<entry::query_init_a>(ctx, q, origin, dir, self_id, len);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    return get(r, qresult::world_hit) == 0;
}

void emplacement_logic_send_state(CpuContext& ctx, u32 obj, u32 type, u32 size, EmplacementRecordFill fill) {
    object_message_send(ctx, u32{MSG_STATE}, size, type, object_part(obj), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        fill(ctx, p, obj);
    });
}

void emplacement_logic_send_spawn(CpuContext& ctx, u32 obj, u32 type, u32 size, EmplacementRecordFill fill, u32 target, u32 flag) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_SPAWN}, size, type, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) fill(ctx, p, obj);
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(object_part(obj), oroot::id));
    if (flag != 0) set(m, netmsg::bits, get(m, netmsg::bits) | MSGFLAG_FIRST);
    gcall<entry::netmsg_send_to>(ctx, m, target);
}

u32 emplacement_logic_read_version(CpuContext& ctx, u32 s, u32 writer, LogLimit& limit, const char* what) {
    const u32 v = stream_word(ctx, s);
    if (v > writer) limit.printf("%s: saved version %u is newer than %u\n", what, v, writer);
    return v;
}

u32 emplacement_logic_schema(CpuContext& ctx, u32 a, u32 b, u32 capacity, u32 size, void (*fields)(CpuContext&, u32)) {
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, a & 0xFFFFu, b & 0xFFFFu, capacity, size);
    fields(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    return get(s, netschema::encoded_size);
}

void emplacement_logic_destroy_class(CpuContext& ctx, u32 obj, u32 ctable, u32 table, u32 vtt) {
    rsim_install_tables(obj, ctable);
    id_table_remove(ctx, table, obj, rsim::TABLE_FLAVOUR);
    const u32 sim = sim_part(obj), root = object_part(obj);
    gcall<entry::emplacement_logic_dtor>(ctx, obj, vtt);
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

void emplacement_logic_save_class(CpuContext& ctx, u32 obj, u32 s, u32 writer) {
    gcall<entry::stream_write_u32>(ctx, s, writer);
    gcall<entry::emplacement_logic_save>(ctx, obj, s);
}

void emplacement_logic_load_class(CpuContext& ctx, u32 obj, u32 s, u32 writer, LogLimit& limit, const char* what, u32 old_name,
                                  u32 old_type) {
    const u32 v = emplacement_logic_read_version(ctx, s, writer, limit, what);
    gcall<entry::emplacement_logic_load>(ctx, obj, s);
    if (v < writer) {
        const u32 root = object_part(obj);
        set(root, oroot::ref_name, old_name);
        set(root, oroot::ref_category, old_type);
    }
}

// a0 object, a1 construction table (six words): the two virtual bases are built already.
GUEST_ENTRY_RULE(emplacement_logic_ctor, call healing_logic_ctor 3, call supply_logic_ctor 3)
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 construction table: the virtual bases stay for the complete destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_dtor) { teardown(ctx, ctx.a0(), ctx.a1()); }
// a0 object storage, a1 id (999: a new one): a plain emplacement with both virtual bases.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_complete_ctor) { build_complete(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_complete_dtor) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::emplacement_logic_complete_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 damage record; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_destroyed) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_sim_killed>(ctx, obj, ctx.a1());
    set(obj, destroyed, u8{1});
    ctx.v0() = 1;
}
// a0 object, a1 definition: the healing logic's definition step starts with it.
GUEST_ENTRY_RULE(emplacement_logic_load_properties, call healing_logic_load_properties 1, call healing_logic_load_properties -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_load_properties) { load_properties(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_body_rebuild) { body_rebuild(ctx, ctx.a0()); }
// a0 object, a1 other; f0 the squared distance between their simulation parts.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_distance_sq) { ctx.setf(0, distance_sq(ctx, ctx.a0(), ctx.a1())); }
// a0 object, a1 other or 0; v0 1 when nothing of the world stands between their bodies.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_line_of_sight) { ctx.v0() = line_of_sight(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 object, a1 stream.
GUEST_ENTRY_RULE(emplacement_logic_save, calls stream_write_u32 object_write_state)
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_write_state>(ctx, obj, s);
}
// a0 object, a1 stream: every version is read the same way; a newer one is noted once.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_logic_load) { load(ctx, ctx.a0(), ctx.a1()); }
// a0 record, a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_record_capture) { record_capture(ctx, ctx.a0(), ctx.a1()); }
// a0 schema.
GUEST_ENTRY_RULE(emplacement_record_fields, call healing_logic_fields 1, call healing_logic_fields -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_record_fields) { record_fields(ctx, ctx.a0()); }

// The file's statics: the colours and the table of every logic-side emplacement (8 buckets),
// whose nodes and bucket array go back at exit.
GUEST_STATIC_INIT(emplacement_logic_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::emplacement_logic_table);
        return;
    }
    store_scaled_colours(entry::emplacement_logic_colours, entry::emplacement_logic_colour_scale);
    id_table_init(ctx, entry::emplacement_logic_table, TABLE_EXPONENT);
}
