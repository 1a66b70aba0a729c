// The item visual (type 0x8011, registry B): what every machine shows of a physics item. It is
// made from the item's first state message, follows the state messages after it, shows the
// model, a looping sound, a point light on a node of the model and a running effect as the
// item's class properties say, plays the impact request and leaves, and keeps itself in the
// table of live item visuals. The constructors and destructors (base and complete), the
// factory, the messages, the frame update, the property set-up and the file's statics.
#include <bit>

#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_visual_derived.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

using namespace ivis;

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
constexpr u16 MSG_STATE = 108, MSG_IMPACT = 0x808C;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 EFFECT_OPTIONS = 0x10F;
// The team a controllable entity answers.
constexpr VOff CTRL_TEAM = 88_vb;
// The carrier node of a pooled element: the animation node's own fields, then the handle.
constexpr u32 CARRIER_SIZE = 72;
// Class properties.
constexpr u32 P_SOUND = 0x85552AC9u, P_LIGHT_SIZE = 0xB56E691Du, P_LIGHT_TEXTURE = 0x8999667Fu,
              P_LIGHT_COLOUR = 0xF8796FE8u, P_SIDE_COLOUR = 0xE4E03FDDu, P_EFFECT = 0xBFBAF153u, P_EFFECT_ON = 0x35E215FEu,
              P_EFFECT_ALONG = 0xC1F02951u, P_EFFECT_UPRIGHT = 0xDCF15860u, P_PARAM_A = 0x27D7AFB9u, P_BEAM_FADE = 0x06940745u,
              P_BEAM_END_FADE = 0x07FF779Au;
// The light node's property: a name hash that, written as one number, would read as an address
// of the image.
constexpr u32 P_LIGHT_NODE = 0x08C7u << 16 | 0x4656u;
constexpr u32 LIGHT_TEXTURE_DEFAULT = 0x98B8DC8Fu, LIGHT_COLOUR_DEFAULT = 0xFFFF0000u;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 root_of(u32 obj) { return wobj::root_of(obj); }
u32 light_pool() { return rd32(entry::fx_pool_global); }

void init_fields(u32 obj) {
    set(obj, age, 0.0f);
    for (u32 i = 0; i < 12; i += 4) wr32(obj + LAST_DIRECTION + i, rd32(entry::vec3_zero + i));
    set(obj, owner, OBJECT_ID_NONE);
    set(obj, sound_voice, NONE);
    set(obj, effect_key, 0u);
    set(obj, param_a, 0.0f);
    set(obj, beam_serial, 0u);
    set(obj, beam_effect_key, 0u);
    set(obj, beam_fade_time, 0.0f);
    set(obj, effect_upright, u8{1});
    set(obj, stuck, u8{0});
    set(obj, state_count, 0u);
    set(obj, light_handle, NONE);
    set(obj, aux_word_b, 0u);
}

void build(CpuContext& ctx, u32 obj, u32 ctab) {
    gcall<entry::world_object_ctor>(ctx, obj, ctab + 4 * CTAB_WORLD);
    install_tables(obj, ctab);
    init_fields(obj);
    set(root_of(obj), oroot::type_id, pitem::TYPE_ID);
    const u32 comp = model_of(obj) + mobj::model;
    set(comp, mcomp::flags, get(comp, mcomp::flags) | COMPONENT_FLAG);
    id_table_insert(ctx, entry::item_visual_table, obj, wobj::ROOT_PART);
}

void build_complete(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::item_visual_model_vtt});
    gcall<entry::transform_mode_mixin_base_ctor>(ctx, obj + PLACED_AT, u32{entry::item_visual_placed_ctable});
    build(ctx, obj, entry::item_visual_ctable);
}

// The destructor's part of this class; `fade` is the default of the beam's end fade, which each
// destructor reads from a constant of its own.
void unbuild(CpuContext& ctx, u32 obj, u32 ctab, float fade) {
    install_tables(obj, ctab);
    if (get(obj, sound_voice) != NONE) gcall<entry::sound_stop>(ctx, sound_voice.at(obj), 0.0f);
    // The running effect dies at its layer's next pass (the key word goes with it).
    if (get(obj, effect_key) != 0) gcall<entry::keyed_table_mark_stop>(ctx, entry::effect_table, effect_key.at(obj));
    if (const u32 e = get(obj, beam_serial) != 0 ? gcall<entry::fxreg_find_index>(ctx, get(obj, beam_serial)) : 0u) {
        const u32 props = gcall<entry::ref_resolve>(ctx, root_of(obj));
        set(e, fxent::fade_rate, gcall_f<entry::param_get_float>(ctx, props, P_BEAM_END_FADE, fade));
    }
    id_table_remove(ctx, entry::item_visual_table, obj, wobj::ROOT_PART);
    gcall<entry::world_object_dtor>(ctx, obj, ctab + 4 * CTAB_WORLD);
}

void destroy_complete(CpuContext& ctx, u32 obj, float fade) {
    const u32 model = model_of(obj), root = root_of(obj), placed_part = object_root_of(obj, PLACED_PART);
    unbuild(ctx, obj, entry::item_visual_ctable, fade);
    wr32(placed_part, rd32(entry::item_visual_ctable + 4 * CTAB_PLACED));
    gcall<entry::model_object_dtor>(ctx, model, u32{entry::item_visual_model_vtt});
    replicated_base_teardown(ctx, root);
}

void apply_state(CpuContext& ctx, u32 obj, u32 m) {
    const u32 r = get(m, netmsg::payload), model = model_of(obj);
    gcall<entry::model_object_apply_state>(ctx, model, r, 1u, std::bit_cast<float>(get(m, netmsg::time)));
    const u32 root = root_of(obj);
    set(root, oroot::ref_name, get(r, itemstate::definition));
    set(root, oroot::ref_category, DEFINITION_CATEGORY);
    set(obj, owner, get(r, itemstate::owner));
    if (gcall<entry::modelcomp_get_key>(ctx, model + mobj::model) != 0) gcall_virtual_at(ctx, model, entry::item_visual_direction_slot.get(), obj + LAST_DIRECTION);
    const u32 n = get(obj, state_count) + 1;
    set(obj, state_count, n);
    if (n >= 2) gcall<entry::item_visual_set_shown>(ctx, obj, 1u);
}

// Records from other machines are read only when they are whole; a shorter one is dropped.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m != 0 && get(m, netmsg::kind) == MSG_STATE) {
        if (netmsg::payload_holds(m, itemstate::size)) apply_state(ctx, obj, m);
        return 1;
    }
    if (m != 0 && get(m, netmsg::kind) == MSG_IMPACT) {
        if (netmsg::payload_holds(m, impact::size)) {
            gcall<entry::item_visual_event_apply>(ctx, get(m, netmsg::payload));
            gcall_virtual(ctx, model_of(obj), mobj::vslot::apply_msg2);
        }
        return 1;
    }
    return gcall<entry::world_object_handle_message>(ctx, obj, m) != 0 ? 1u : 0u;
}

u32 create(CpuContext& ctx, u32 m) {
    if (m == 0) return 0;
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    build_complete(ctx, obj);
    const u32 model = model_of(obj);
    pose_from_state(ctx, obj, m);
    handle_message(ctx, obj, m);
    gcall<entry::ref_resolve_call>(ctx, root_of(obj));
    if (gcall<entry::modelcomp_get_key>(ctx, model + mobj::model) == 0) {
        set(obj, wobj::shape_set, 1);
        gcall<entry::world_object_body_rebuild>(ctx, obj);
    }
    gcall<entry::item_visual_set_shown>(ctx, obj, 0u);
    return root_of(obj);
}

void update(CpuContext& ctx, u32 obj) {
    set(obj, age, get(obj, age) + entry::game_delta.get());
    const u32 model = model_of(obj);
    const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
    if (get(obj, sound_voice) != NONE) gcall<entry::sound_voice_set_position>(ctx, u32(get(obj, sound_voice)), pos);
    if (const u32 key = get(obj, effect_key)) {
        if (const u32 fx = gcall<entry::keyed_table_get>(ctx, entry::effect_table, key)) {
            GuestFrame frame(ctx, 12 + 36);
            const u32 dir = frame.at(0), basis = frame.at(12);
            gcall_virtual_at(ctx, model, entry::item_visual_direction_slot.get(), dir);
            gcall<entry::basis_from_direction>(ctx, basis, dir);
            gcall<entry::effect_set_transform>(ctx, fx, pos, basis, u32{get(obj, effect_upright)});
        }
    }
    if (get(root_of(obj), oroot::ref_name) == BEAM_DEFINITION) gcall<entry::item_visual_special_update>(ctx, obj);
    gcall<entry::world_object_flush_flag80>(ctx, obj);
}

// The light's colour: the property's, unless the light takes the side colour of an owner that
// is still there, as the local player sees it.
void light_colour(CpuContext& ctx, u32 obj, u32 table, float rgb[3]) {
    const u32 w = gcall<entry::param_get_word>(ctx, table, P_LIGHT_COLOUR, LIGHT_COLOUR_DEFAULT);
    const float k = entry::item_light_colour_scale.get();
    rgb[0] = u32_to_f32((w >> 16) & 0xFFu) * k;
    rgb[1] = u32_to_f32((w >> 8) & 0xFFu) * k;
    rgb[2] = u32_to_f32(w & 0xFFu) * k;
    if ((gcall<entry::param_get_bool>(ctx, table, P_SIDE_COLOUR, 0u) & 0xFFu) == 0) return;
    const u32 player = gcall<entry::registry_walk_find>(ctx, 0u);
    const u32 owner_id = get(obj, owner);
    if (player == 0 || owner_id == OBJECT_ID_NONE) return;
    const u32 o = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, owner_id, SKIP_REMOVED);
    if (o == 0) return;
    const u32 owner_team = gcall_virtual(ctx, o, CTRL_TEAM);
    const bool friendly = owner_team == get(player, lpc::team);
    const u32 c = scaled_colours(entry::item_visual_colours, entry::item_visual_colour_scale) + (friendly ? 0u : 16u);
    for (u32 i = 0; i < 3; ++i) rgb[i] = rdf(c + 4 * i);
}

void load_light(CpuContext& ctx, u32 obj, u32 table, u32 node_name) {
    const i32 handle = static_cast<i32>(gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global));
    set(obj, light_handle, handle);
    const float size = gcall_f<entry::param_get_float>(ctx, table, P_LIGHT_SIZE, entry::item_light_size_default.get());
    const u32 texture = gcall<entry::param_get_ref>(ctx, table, P_LIGHT_TEXTURE, LIGHT_TEXTURE_DEFAULT);
    float rgb[3];
    light_colour(ctx, obj, table, rgb);
    const u32 model = model_of(obj);
    auto element = [&] { return gcall<entry::idpool_find64>(ctx, light_pool(), u32(handle)); };
    if (const u32 e = element()) {
        const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
        bool moved = false;
        for (u32 i = 0; i < 3; ++i) moved |= rdf(pos + 4 * i) != rdf(e + sprec::POSITION + 4 * i);
        if ((get(e, sprec::flags) & sprec::TEST_CELLS) != 0 && moved) gcall<entry::geom_query_at_point>(ctx, e);
        for (u32 i = 0; i < 3; ++i) wrf(e + sprec::POSITION + 4 * i, rdf(pos + 4 * i));
        set(e, sprec::flags, get(e, sprec::flags) | sprec::REFRESHED);
    }
    if (const u32 e = element())
        for (u32 i = 0; i < 3; ++i) wrf(e + sprec::COLOUR + 4 * i, rgb[i]);
    if (const u32 e = element()) set(e, sprec::half_size, size * entry::item_light_size_scale.get());
    if (const u32 e = element()) set(e, sprec::texture, static_cast<i32>(gcall<entry::idmap_lookup_banked>(ctx, texture)));
    if (const u32 e = element()) set(e, sprec::flags, get(e, sprec::flags) | sprec::NO_DISTANCE_LIMIT);
    if (const u32 e = element()) set(e, sprec::flags, get(e, sprec::flags) | sprec::NEEDS_REFRESH);
    const u32 carrier = gcall<entry::cxx_operator_new>(ctx, CARRIER_SIZE);
    gcall<entry::fx_handle_node_construct>(ctx, carrier, u32(handle), 1u);
    // The node's answer is not looked at: a node that does not take hold stays as it is, and so
    // does the light it carries.
    gcall_virtual(ctx, carrier, anode::vslot::attach, mobj::instance_of(model), node_name, 1u);
}

void load_effect(CpuContext& ctx, u32 obj, u32 table) {
    const u32 e = gcall<entry::param_get_ref>(ctx, table, P_EFFECT, 0u);
    const bool on = (gcall<entry::param_get_bool>(ctx, table, P_EFFECT_ON, 0u) & 0xFFu) != 0;
    const bool along = (gcall<entry::param_get_bool>(ctx, table, P_EFFECT_ALONG, 0u) & 0xFFu) != 0;
    const u8 upright = static_cast<u8>(gcall<entry::param_get_bool>(ctx, table, P_EFFECT_UPRIGHT, 1u) & 0xFFu);
    if (e == 0 || !on) return;
    const u32 model = model_of(obj);
    GuestFrame frame(ctx, 12 + 36);
    const u32 dir = frame.at(0), basis = frame.at(12);
    for (u32 i = 0; i < 36; i += 4) wr32(basis + i, rd32(entry::mat3_identity + i));
    if (along) {
        gcall_virtual_at(ctx, model, entry::item_visual_direction_slot.get(), dir);
        gcall<entry::basis_from_direction>(ctx, basis, dir);
    }
    const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
    set(obj, effect_key, gcall<entry::effect_create>(ctx, pos, basis, e, 0u, EFFECT_OPTIONS));
    set(obj, effect_upright, upright);
}

void load_properties(CpuContext& ctx, u32 obj, u32 table) {
    const u32 model = model_of(obj);
    if (const u32 s = gcall<entry::param_get_ref>(ctx, table, P_SOUND, 0u)) {
        if (const u32 d = gcall<entry::sound_play_id>(ctx, s)) {
            const float v = entry::item_visual_sound_value.get();
            gcall<entry::sound_play_def>(ctx, d, sound_voice.at(obj), gcall_virtual(ctx, model, mobj::vslot::position), v, v);
        }
    }
    if (const u32 n = gcall<entry::param_get_ref>(ctx, table, P_LIGHT_NODE, 0u)) load_light(ctx, obj, table, n);
    load_effect(ctx, obj, table);
    set(obj, param_a, gcall_f<entry::param_get_float>(ctx, table, P_PARAM_A, entry::item_visual_param_a_default.get()));
    if (get(root_of(obj), oroot::ref_name) == BEAM_DEFINITION) gcall<entry::item_visual_special_setup>(ctx, obj);
    set(obj, beam_fade_time, gcall_f<entry::param_get_float>(ctx, table, P_BEAM_FADE, 0.0f));
}
}  // namespace

// a0 storage: the complete object (virtual bases first, then the class's own part); it joins
// the live item visuals' table.
GUEST_FUNCTION(item_visual_complete_ctor, 0x08AAC744) { build_complete(ctx, ctx.a0()); }

// a0 object, a1 construction table (seven words): the derived classes' constructor of this
// part, run once they have built the virtual bases.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_ctor) { build(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 construction table: the derived classes' destructor of this part.
GUEST_FUNCTION(item_visual_dtor, 0x08AAC864) { unbuild(ctx, ctx.a0(), ctx.a1(), entry::item_visual_fade_base.get()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION(item_visual_complete_dtor, 0x08AAC97C) { destroy_complete(ctx, ctx.a0(), entry::item_visual_fade_complete.get()); }
GUEST_FUNCTION(item_visual_complete_delete, 0x08AACAE0) {
    const u32 obj = ctx.a0();
    destroy_complete(ctx, obj, entry::item_visual_fade_delete.get());
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 the first state message; v0 the new object's root, 0 for no message. The object starts
// hidden; the next state message shows it.
GUEST_FUNCTION(item_visual_create, 0x08AAD87C) { ctx.v0() = create(ctx, ctx.a0()); }

// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION(item_visual_handle_message, 0x08AACC4C) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the frame update the derived classes run first.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_update) { update(ctx, ctx.a0()); }

// a0 object, a1 the class's property table.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_load_properties) { load_properties(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the world object's update and nothing more.
GUEST_FUNCTION(item_visual_world_update, 0x08AAD04C) { gcall<entry::world_object_update>(ctx, ctx.a0()); }

// a0 object; v0 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_visual_query_false) { ctx.v0() = 0; }

// The file's statics: the colours, the registry-B record of type 0x8011 (the factory for the
// state messages, none for the other two words), the live visuals' table of 32 buckets, and
// the beam style's texture name; at exit the table's nodes and buckets go back.
GUEST_STATIC_INIT(item_visual_statics) {
    const u32 table = entry::item_visual_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::item_visual_colours, entry::item_visual_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::item_visual_type_record}, u32{pitem::TYPE_ID}, u32{entry::item_visual_datum},
                                    guest_entry_address(entry::item_visual_create), 0u, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
    set(entry::item_beam_style, fxdef::texture_key, gcall<entry::hash_path>(ctx, u32{entry::item_beam_texture_name}));
}
