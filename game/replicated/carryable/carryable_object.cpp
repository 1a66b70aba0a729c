// The carryable team object (type 0x8018, registry B): made from the first state message of a
// carryable item, it follows the item's records (pose, countdown, carrier), shows the model the
// local player's team should see, keeps the carrier's link to it, and owns a marker record and
// two blinking lights. Construction, the factory with the lights' set-up, the destructors, the
// messages and the record's application, the small overrides and the file's statics.
#include <bit>

#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/player_replica.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/carryable_object.h"
#include "game/replicated/carryable/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace carry;

namespace {
constexpr u16 MSG_STATE = 108;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 TABLE_EXPONENT = 0;  // one bucket
constexpr u32 TEAM_NONE = 4;
constexpr i32 GAME_TYPE_FREE_TEAMS = 1;
constexpr u32 RELATION_ANY = 5;
constexpr u32 DESCRIPTOR_KIND = 5, DESCRIPTOR_LOW_BITS = 7, DESCRIPTOR_LOW_VALUE = 3;
// The schema: the pose block's fields and the two of this record.
constexpr u32 SCHEMA_FIELDS = 22;
// Class properties: the definition's category, the class's own entry, each light's model node
// (the first hash, written as one number, would read as an address of the image), the texture,
// and the blink timings.
constexpr u32 PROPERTY_CATEGORY = 0x8B251982u, CLASS_PROPERTIES = 0xC72CFD72u;
constexpr u32 P_LIGHT_NODE[LIGHTS] = {0x08B0u << 16 | 0xB02Bu, 0xACBF3801u};
constexpr u32 P_TEXTURE = 0x8999667Fu, TEXTURE_DEFAULT = 0x98B8DC8Fu;
constexpr u32 LIGHT_COLOUR_DEFAULT = 0xFFFFFF00u;  // 0xAARRGGBB: opaque yellow
constexpr u32 P_ON_TIME0 = 0x0CD2751Du, P_OFF_TIME0 = 0x7F1512EBu, P_ON_TIME1 = 0xB0E1BCF3u, P_OFF_TIME1 = 0x5CEEC5D5u,
              P_DELAY1 = 0x51B751AFu;
// The element starts switched off (bit 0), refreshed and unlimited by distance.
constexpr u32 LIGHT_START_FLAGS = sprec::NO_DISTANCE_LIMIT | sprec::NEEDS_REFRESH | sprec::HIDDEN;
// The carrier node that moves a pooled element with a node of the model: the animation node's
// own fields, then the element's handle.
constexpr u32 CARRIER_SIZE = 72;
constexpr Field<u32, 68> carrier_handle;
// The file's colours: blue-grey, red and yellow, as integers times the image's scale.
constexpr i32 COLOUR_COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 47, 255};

u32 light_pool() { return rd32(entry::fx_pool_global); }

void install_tables(u32 obj, u32 ct) {
    set(obj, wobj::vtable, rd32(ct + 4 * CTAB_OWN));
    set(model_of(obj), mobj::vtable, rd32(ct + 4 * CTAB_MODEL));
    set(root_of(obj), oroot::vtable, rd32(ct + 4 * CTAB_ROOT));
}

void init_fields(u32 obj) {
    set(obj, countdown_end, 0.0f);
    set(obj, marker_handle, NONE);
    set(obj, carrier_id, OBJECT_ID_NONE);
    set(obj, light_handle0, NONE);
    set(obj, light_handle1, NONE);
}

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::carryable_model_vtt});
    gcall<entry::world_object_ctor>(ctx, obj, entry::carryable_ctable + 4 * CTAB_WORLD);
    install_tables(obj, entry::carryable_ctable);
    init_fields(obj);
    set(root_of(obj), oroot::type_id, TYPE_ID);
    id_table_insert(ctx, entry::linked_object_table, obj, wobj::ROOT_PART);
    gcall<entry::object_list_add_a>(ctx, obj);
}

u32 controllable(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED);
}

void destroy(CpuContext& ctx, u32 obj) {
    const u32 model = model_of(obj), root = root_of(obj);
    install_tables(obj, entry::carryable_ctable);
    id_table_remove(ctx, entry::linked_object_table, obj, wobj::ROOT_PART);
    gcall<entry::object_list_remove_a>(ctx, obj);
    if (const u32 e = controllable(ctx, get(obj, carrier_id))) gcall<entry::controllable_carried_set>(ctx, e, OBJECT_ID_NONE);
    set(obj, carrier_id, OBJECT_ID_NONE);
    if (get(obj, marker_handle) != NONE)
        if (const u32 rec = gcall<entry::handle_pool_lookup>(ctx, u32(get(obj, marker_handle)))) gcall<entry::handle_pool_release>(ctx, rec);
    set(obj, marker_handle, NONE);
    gcall<entry::world_object_dtor>(ctx, obj, entry::carryable_ctable + 4 * CTAB_WORLD);
    gcall<entry::model_object_dtor>(ctx, model, u32{entry::carryable_model_vtt});
    gcall<entry::object_base_dtor>(ctx, root);
}

// The walk keeps the table's walk count raised while it looks, and puts it back on every way out.
class WalkGuard {
public:
    explicit WalkGuard(u32 table) : table_(table) { set(table_, idtab::walks, get(table_, idtab::walks) + 1); }
    ~WalkGuard() { set(table_, idtab::walks, get(table_, idtab::walks) - 1); }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    u32 table_;
};

// The local participant's replica: the first live node of its id's bucket that is no object on
// its way out.
u32 local_replica(u32 id) {
    const u32 table = entry::player_replica_table;
    const u32 size = get(table, idtab::size), buckets = get(table, idtab::buckets);
    if (size == 0 || buckets == 0) return 0;
    const WalkGuard guard(table);
    LoopBound bound("player replica bucket walk", 0x400000u);
    for (u32 n = rd32(buckets + 4 * (id & (size - 1))); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) != 0) continue;
        const u32 r = get(n, idnode::item);
        if (root_id(r, Flavour::shared) == id && !root_removing(r, Flavour::shared)) return r;
    }
    return 0;
}

// The key the local participant should see for an item of `owner_team`, or the neutral key when
// there is no such participant, it has no team or the game is not played by teams.
u32 key_for_local(CpuContext& ctx, u32 owner_team) {
    const u32 me = gcall<entry::net_local_id>(ctx);
    if (me == OBJECT_ID_NONE) return NEUTRAL_KEY;
    const u32 r = local_replica(me);
    if (r == 0) return NEUTRAL_KEY;
    const u32 mine = get(r, prep::team);
    if (mine == TEAM_NONE) return NEUTRAL_KEY;
    const i32 type = entry::game_type.get();
    if (type < 1 || type > 3 || owner_team >= 4) return NEUTRAL_KEY;
    return TEAM_KEYS[owner_team][mine == owner_team ? 0 : 1];
}

void apply_state(CpuContext& ctx, u32 rec, u32 obj, float stamp) {
    if (gcall_virtual(ctx, obj, wobj::vslot::accepts_state, stamp) == 0) return;
    const bool neutral = get(rec, pose::model_key) == NEUTRAL_KEY;
    if (neutral) set(rec, pose::model_key, key_for_local(ctx, get(rec, pose::team)));
    gcall<entry::world_object_apply_state>(ctx, rec, obj, 1u, stamp);
    set(obj, countdown_end, get(rec, record::countdown_end));
    set(obj, carrier_id, get(rec, record::carrier_id));
    // The record goes on with the key it came with.
    if (neutral) set(rec, pose::model_key, NEUTRAL_KEY);
}

void pickup_sound(CpuContext& ctx, u32 obj) {
    const u32 def = gcall<entry::sound_play_id>(ctx, entry::carryable_pickup_sound_id.get(), 1u);
    const u32 pos = gcall_virtual(ctx, model_of(obj), mobj::vslot::position);
    const float v = entry::carryable_pickup_sound_value.get();
    gcall<entry::sound_play_def>(ctx, def, 0u, pos, v, v);
}

// A carrier that changed gains the link (with the sound) and the one before loses it; ids that
// name no controllable entity are passed over.
void relink_carrier(CpuContext& ctx, u32 obj, u32 before, u32 now) {
    if (before == now) return;
    if (now != OBJECT_ID_NONE) {
        gcall<entry::carryable_pickup_sound>(ctx, obj);
        if (const u32 e = controllable(ctx, now)) gcall<entry::controllable_carried_set>(ctx, e, wobj::id_of(obj));
    }
    if (before != OBJECT_ID_NONE)
        if (const u32 e = controllable(ctx, before)) gcall<entry::controllable_carried_set>(ctx, e, OBJECT_ID_NONE);
}

// The state record is the message's own payload, taken only when all 104 bytes of it are there;
// a word of the payload is never followed as an address.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0 || get(m, netmsg::kind) != MSG_STATE) return gcall<entry::world_object_handle_message>(ctx, obj, m) != 0 ? 1u : 0u;
    if (!netmsg::payload_holds(m, record::size)) return 0;
    const u32 rec = get(m, netmsg::payload);
    relink_carrier(ctx, obj, get(obj, carrier_id), get(rec, record::carrier_id));
    gcall<entry::carryable_apply_state>(ctx, rec, obj, std::bit_cast<float>(get(m, netmsg::time)));
    return 1;
}

// Places a new element at the object and gives it the light's look; each store looks the element
// up again, as a store may have moved the pool.
void light_element_put(CpuContext& ctx, u32 obj, i32 handle, float size, const float rgb[3], u32 texture) {
    auto element = [&] { return gcall<entry::idpool_find64>(ctx, light_pool(), u32(handle)); };
    if (const u32 e = element()) {
        const u32 pos = gcall_virtual(ctx, model_of(obj), mobj::vslot::position);
        bool moved = false;
        for (u32 i = 0; i < 3; ++i) moved |= !(rdf(pos + 4 * i) == rdf(e + sprec::POSITION + 4 * i));
        if ((get(e, sprec::flags) & sprec::TEST_CELLS) != 0 && moved) gcall<entry::geom_query_at_point>(ctx, e);
        if (const u32 e2 = element()) {
            for (u32 i = 0; i < 3; ++i) wrf(e2 + sprec::POSITION + 4 * i, rdf(pos + 4 * i));
            set(e2, sprec::flags, get(e2, sprec::flags) | sprec::REFRESHED);
        }
    }
    if (const u32 e = element())
        for (u32 i = 0; i < 3; ++i) wrf(e + sprec::COLOUR + 4 * i, rgb[i]);
    if (const u32 e = element()) set(e, sprec::half_size, size);
    if (const u32 e = element()) set(e, sprec::texture, static_cast<i32>(gcall<entry::idmap_lookup_banked>(ctx, texture)));
    if (const u32 e = element()) set(e, sprec::flags, get(e, sprec::flags) | LIGHT_START_FLAGS);
}

// Light `l` on the model node its property names; -1 when there is no node or the node would
// not take the light. A carrier node that did not take hold gives its element back; the node
// itself is left as it is.
i32 build_light(CpuContext& ctx, u32 obj, u32 props, u32 l) {
    const u32 node = gcall<entry::param_get_ref>(ctx, props, P_LIGHT_NODE[l], 0u);
    if (node == 0) return NONE;
    const i32 handle = static_cast<i32>(gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global));
    const u32 hashes = entry::carryable_light_hashes + 8 * l;
    const float size = gcall_f<entry::param_get_float>(ctx, props, rd32(hashes + 4), entry::carryable_light_size_default.get());
    const u32 colour = gcall<entry::param_get_word>(ctx, props, rd32(hashes), LIGHT_COLOUR_DEFAULT);
    const float k = entry::carryable_light_colour_scale.get();
    const float rgb[3] = {u32_to_f32((colour >> 16) & 0xFFu) * k, u32_to_f32((colour >> 8) & 0xFFu) * k, u32_to_f32(colour & 0xFFu) * k};
    const u32 texture = gcall<entry::param_get_ref>(ctx, props, P_TEXTURE, TEXTURE_DEFAULT);
    light_element_put(ctx, obj, handle, size, rgb, texture);
    const u32 carrier = gcall<entry::cxx_operator_new>(ctx, CARRIER_SIZE);
    gcall<entry::fx_handle_node_construct>(ctx, carrier, u32(handle), 1u);
    if (gcall_virtual(ctx, carrier, anode::vslot::attach, mobj::instance_of(model_of(obj)), node, 1u) != 0) return handle;
    // The node's word goes back to -1 with the release, so the node no longer names the element.
    gcall<entry::fx_handle_release>(ctx, entry::fx_pool_global, carrier_handle.at(carrier));
    return NONE;
}

void lights_set(u32 obj, i32 h0, i32 h1, float on0, float off0, float on1, float off1, float delay1) {
    set(obj, light_handle0, h0);
    set(obj, light_handle1, h1);
    set(obj, light_on_time0, on0);
    set(obj, light_off_time0, off0);
    set(obj, light_on_time1, on1);
    set(obj, light_off_time1, off1);
    set(obj, light_timer1, delay1);
    set(obj, light_on0, u8{0});
    set(obj, light_on1, u8{0});
    set(obj, light_timer0, 0.0f);
}

void build_lights(CpuContext& ctx, u32 obj) {
    GuestFrame frame(ctx, 4);
    gcall<entry::registry_find>(ctx, PROPERTY_CATEGORY, CLASS_PROPERTIES, frame.at(0));
    const u32 props = rd32(frame.at(0));
    i32 handles[LIGHTS];
    for (u32 l = 0; l < LIGHTS; ++l) handles[l] = build_light(ctx, obj, props, l);
    auto timing = [&](u32 hash) { return gcall_f<entry::param_get_float>(ctx, props, hash, 0.0f); };
    const float on0 = timing(P_ON_TIME0), off0 = timing(P_OFF_TIME0), on1 = timing(P_ON_TIME1), off1 = timing(P_OFF_TIME1),
                delay1 = timing(P_DELAY1);
    gcall<entry::carryable_lights_set>(ctx, obj, handles[0], handles[1], on0, off0, on1, off1, delay1);
}

u32 create(CpuContext& ctx, u32 m) {
    if (m == 0) return 0;
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::carryable_ctor>(ctx, obj);
    gcall<entry::carryable_handle_message>(ctx, obj, m);
    build_lights(ctx, obj);
    return root_of(obj);
}

u32 team_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, wobj::vslot::team_code); }

u32 relation(CpuContext& ctx, u32 obj, u32 team) {
    if (entry::game_type.get() == GAME_TYPE_FREE_TEAMS) return RELATION_ANY;
    const u32 own = team_of(ctx, obj);
    if (own == TEAM_NONE) return RELATION_ANY;
    return gcall<entry::team_relation_code>(ctx, team, own);
}

void marker_shown(CpuContext& ctx, u32 obj, bool on) {
    if (get(obj, marker_handle) == NONE) return;
    if (const u32 rec = gcall<entry::handle_pool_lookup>(ctx, u32(get(obj, marker_handle)))) {
        const u32 f = get(rec, light_elem::flags);
        set(rec, light_elem::flags, on ? f | light_elem::ACTIVE : f & ~light_elem::ACTIVE);
    }
}
}  // namespace

bool carry::is_team_key(u32 key) {
    if (key == NEUTRAL_KEY) return true;
    for (const auto& pair : TEAM_KEYS)
        if (key == pair[0] || key == pair[1]) return true;
    return false;
}

// a0 storage: the complete object, its virtual bases first; it joins the live carryables' table
// and the first global list. The factory's second call, after operator new.
GUEST_ENTRY_RULE(carryable_ctor, call carryable_create 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_ctor) { build(ctx, ctx.a0()); }

// a0 object: the complete destructor (the carrier's link and the marker go with the object), and
// the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::carryable_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 the first state message; v0 the new object's root, 0 for no message.
GUEST_ENTRY_RULE(carryable_create, handed type_id_register4 a1 0x8018 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_create) { ctx.v0() = create(ctx, ctx.a0()); }

// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 record, a1 object, f12 the message's time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 object: the world object's steps, then the marker is shown or hidden with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_activate) {
    const u32 obj = ctx.a0();
    gcall<entry::world_object_activate>(ctx, obj);
    marker_shown(ctx, obj, true);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_deactivate) {
    const u32 obj = ctx.a0();
    gcall<entry::world_object_deactivate>(ctx, obj);
    marker_shown(ctx, obj, false);
}

// a0 object: a new body, which neither the moving grid nor contacts touch.
GUEST_ENTRY_RULE(carryable_body_rebuild, calls world_object_body_rebuild simbody_set_flag23 simbody_set_flag22)
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_body_rebuild) {
    const u32 obj = ctx.a0();
    gcall<entry::world_object_body_rebuild>(ctx, obj);
    if (const u32 b = get(obj, wobj::body)) {
        gcall<entry::simbody_set_flag23>(ctx, b, 1u);
        gcall<entry::simbody_set_flag22>(ctx, b, 1u);
    }
}

// a0 object, a1 team code; v0 how that team stands to the item (5: any team may take it).
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_relation) { ctx.v0() = relation(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 not used, a2 the three-word descriptor to fill.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_describe) {
    const u32 obj = ctx.a0(), out = ctx.a2();
    wr32(out, DESCRIPTOR_KIND);
    wr32(out + 4, gcall_virtual_at(ctx, obj, entry::carryable_descriptor_value_slot.get()));
    wr32(out + 8, (rd32(out + 8) & ~DESCRIPTOR_LOW_BITS) | DESCRIPTOR_LOW_VALUE);
}

// a0 object, a1 and a2 the two light handles, f12..f16 light 0's lit and dark times, light 1's,
// and light 1's first delay. Both lights start dark; light 0 comes on at the next update.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_lights_set) {
    lights_set(ctx.a0(), static_cast<i32>(ctx.a1()), static_cast<i32>(ctx.a2()), ctx.getf(12), ctx.getf(13), ctx.getf(14), ctx.getf(15),
               ctx.getf(16));
}

// a0 object: the pick-up sound at the object.
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_pickup_sound) { pickup_sound(ctx, ctx.a0()); }

// a0 and a1 the schema's 16-bit kind and id; v0 its size. The registry-A record of the type
// names it.
GUEST_ENTRY_RULE(carryable_build_schema, calls cxx_operator_new netschema_create * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(carryable_build_schema) {
    const u32 kind = ctx.a0() & 0xFFFFu, id = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, id, SCHEMA_FIELDS, record::size);
    gcall<entry::carryable_sim_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}

// The file's statics: the colours, the registry-B record of type 0x8018 (a factory for the state
// message, none for the creation message) and the one-bucket table; at exit the table's nodes
// and buckets go back.
GUEST_STATIC_INIT(carryable_statics) {
    const u32 table = entry::linked_object_table;
    if (!construct) {
        if (get(table, idtab::buckets) != 0) id_table_destroy(ctx, table);
        return;
    }
    const float k = entry::carryable_colour_scale.get();
    for (u32 i = 0; i < 12; ++i) wrf(entry::carryable_colours + 4 * i, i32_to_f32(COLOUR_COMPONENTS[i]) * k);
    gcall<entry::type_id_register4>(ctx, u32{entry::carryable_type_record}, u32{TYPE_ID}, u32{entry::carryable_datum},
                                    guest_entry_address(entry::carryable_create), 0u, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
}
