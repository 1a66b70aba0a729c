// The soldier's smaller actions: a move on the rising edge of a soldier test, a turn on the spot,
// moves the player starts with four input channels (paid from the reserve), three actions that
// only a start request runs (a reaction to another soldier, a turn toward a related soldier with
// a sound and an effect, a timed tint of the model), and a halt that stops the soldier's body.
// Also the file's read of a held object's parameters and its three colour constants.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/entities/effects/entries.h"
#include "game/gameplay/entries.h"
#include "game/sound/entries.h"
#include "game/console/input/entries.h"
#include "game/effects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/peripheral.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/animation/controllers/entries.h"

namespace sa = soldier_action;
using namespace soldier;
using namespace peripheral;

namespace {
// The soldier's slots these actions ask.
constexpr VOff EDGE_TEST = 0x284_vb;       // () -> the condition whose rising edge counts
constexpr VOff RELATED_SOLDIER = 0x15C_vb; // () -> object id, 999: none
constexpr VOff HELD_OBJECT = 0x1D8_vb;     // () -> the held object, 0: none
constexpr Field<float, 576> edge_measure;  // of the soldier: the value the edge's two thresholds test
constexpr Field<float, 116> tint_level;    // of the soldier: what the tint's end resets
constexpr Field<float, 608> halt_float;    // of the soldier: what the halt's extra method resets
constexpr u32 TINTED = 0x80;               // of the soldier's control flags: a tint is on
constexpr u32 HALTED = 0x20000;            // of the soldier's state word
constexpr u32 HALT_ALLOWED = 0x800;        // of the soldier's control flags

void set_flags(u32 c, u32 clear, u32 set_bits) { set(c, sa::flags, (get(c, sa::flags) & ~clear) | set_bits); }
}  // namespace

// ---- The rising-edge move ----------------------------------------------------------------------
namespace {
constexpr u32 EDGE_ID = 0x255AFA9Du;
constexpr Field<u8, 165> edge_latch;  // 1: the test was seen false since the last trigger
constexpr i32 EDGE_LOW = 16, EDGE_HIGH = 17;
}  // namespace

// a0 168-byte block, a1 the component set.
GUEST_FUNCTION(edge_trigger_action_init, 0x08A33A10) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), EDGE_ID);
    set_flags(c, 0x18u, 0x600000u);
    set(c, edge_latch, u8{0});
    set(c, sa::vtable, u32{entry::edge_trigger_action_vtable});
    set(c, sa::code, EDGE_LOW);
}

// a0 component; v0 1 on the first frame the soldier's test holds after having failed, when the
// soldier's measure is above the start threshold. A failed measure uses the edge up.
GUEST_FUNCTION(edge_trigger_can_start, 0x08A33A70) {
    const u32 c = ctx.a0();
    const u32 e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    if (gcall_virtual(ctx, e, EDGE_TEST) == 0) {
        set(c, edge_latch, u8{1});
        return void(ctx.v0() = 0);
    }
    if (get(c, edge_latch) == 0) return void(ctx.v0() = 0);
    set(c, edge_latch, u8{0});
    if (!(get(e, edge_measure) > entry::edge_trigger_start_level.get())) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::component_target_check>(ctx, c);
}

// a0 component, a1 request record or 0: the higher code above the second threshold.
GUEST_FUNCTION(edge_trigger_enter, 0x08A33B2C) {
    const u32 c = ctx.a0();
    if (const u32 e = sa::live_entity(c))
        set(c, sa::code, get(e, edge_measure) > entry::edge_trigger_high_level.get() ? EDGE_HIGH : EDGE_LOW);
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, ctx.a1());
}

// ---- The turn on the spot ----------------------------------------------------------------------
namespace {
constexpr u32 TURN_ID = 0x592829F2u;
constexpr u32 TURN_CHANNEL = 18;
}  // namespace

// a0 168-byte block, a1 the component set.
GUEST_FUNCTION(turn_around_action_init, 0x08A350D4) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), TURN_ID);
    set_flags(c, 0u, 0x80010u);
    set(c, sa::vtable, u32{entry::turn_around_action_vtable});
}

// a0 component; v0 1 to start while channel 18 is held. The target (the soldier's place, facing
// back along its flat heading) is set even when the last check then refuses.
GUEST_FUNCTION(turn_around_can_start, 0x08A35120) {
    const u32 c = ctx.a0();
    const u32 e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    const u32 mapping = get(e, controllable::input_mapping);
    if (mapping == 0 || channel(ctx, mapping, TURN_CHANNEL) == 0.0f) return void(ctx.v0() = 0);
    const u32 m = orientation_of(ctx, e);
    const Vec3 h{rdf(m + 8), 0.0f, rdf(m + 32)};
    face_along(ctx, c, e, Vec3{-h.x, -h.y, -h.z});
    ctx.v0() = gcall<entry::component_target_check>(ctx, c);
}

// a0 component: the soldier takes the heading its model now has.
GUEST_FUNCTION(turn_around_on_finished, 0x08A352E4) {
    const u32 c = ctx.a0();
    gcall<entry::component_finish>(ctx, c);
    if (const u32 e = sa::live_entity(c)) gcall<entry::soldier_set_heading_from>(ctx, e, orientation_of(ctx, e));
}

// ---- The input moves ---------------------------------------------------------------------------
namespace {
constexpr u32 INPUT_ID = 0x0035807Du;
constexpr u32 PLAYER_RECORDS = 0xDE3546B6u;  // registry kind of the per-player property records
constexpr u32 MOVE_COST = 0x578CBDA1u;
constexpr u32 AFTER_MOVE = 0xBEF994D5u;
constexpr i32 OWN_SLOT = -1;
constexpr Field<u32, 12> request_word;  // of a start request: the class's start word
}  // namespace

// a0 168-byte block, a1 the component set.
GUEST_FUNCTION(input_trigger_action_init, 0x08A34B04) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), INPUT_ID);
    set(c, Field<float, 104>{}, entry::input_trigger_blend.get());
    set_flags(c, 0x40000u, 0x200040u);
    set(c, sa::keep_tracks, u8{0});
    set(c, sa::vtable, u32{entry::input_trigger_action_vtable});
}

// a0 component; v0 1 to start. The move's cost is paid before the animation is looked for, so
// a held channel with no animation in the current row pays again at every test (as the game
// does).
GUEST_FUNCTION(input_trigger_can_start, 0x08A34B64) {
    const u32 c = ctx.a0();
    if (gcall<entry::component_target_check>(ctx, c) == 0) return void(ctx.v0() = 0);
    const u32 e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    if (gcall_virtual(ctx, e, ANIM_TABLE) == 0 || gcall_virtual(ctx, e, EDGE_TEST) == 0 ||
        gcall<entry::soldier_item_is_kind2>(ctx, e) != 0)
        return void(ctx.v0() = 0);
    const u32 mapping = get(e, controllable::input_mapping);
    if (mapping == 0) return void(ctx.v0() = 0);
    const bool c11 = channel(ctx, mapping, 11) != 0.0f, c12 = channel(ctx, mapping, 12) != 0.0f;
    const bool c13 = channel(ctx, mapping, 13) != 0.0f, c14 = channel(ctx, mapping, 14) != 0.0f;
    if (!c11 && !c12 && !c13 && !c14) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, PLAYER_RECORDS, gcall<entry::input_mapping_layout_name>(ctx, mapping, (u32)OWN_SLOT), frame.base());
    const float cost = gcall_f<entry::param_get_float>(ctx, rd32(frame.base()), MOVE_COST, entry::input_trigger_cost_default.get());
    if (gcall<entry::try_consume_reserve>(ctx, e, cost) == 0) return void(ctx.v0() = 0);
    set(c, sa::code, c11 ? 37 : c12 ? 38 : c14 ? 36 : 35);
    ctx.v0() = table_key(ctx, e, (u32)get(c, sa::code)) != ANIM_NONE ? 1u : 0u;
}

// a0 component, a1 request record or 0: a request brings the code the starting machine chose.
GUEST_FUNCTION(input_trigger_enter, 0x08A34E2C) {
    const u32 c = ctx.a0();
    if (const u32 r = ctx.a1()) set(c, sa::code, (i32)get(r, request_word));
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component: the soldier's countdown after the move, from the player's record when it has an
// input mapping, else from its own definition.
GUEST_FUNCTION(input_trigger_on_finished, 0x08A34E5C) {
    const u32 c = ctx.a0();
    gcall<entry::component_finish>(ctx, c);
    const u32 s = listed_soldier(c);
    if (s == 0) return;
    u32 record = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(s));
    if (const u32 mapping = get(s, controllable::input_mapping)) {
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), 0);
        gcall<entry::registry_find>(ctx, PLAYER_RECORDS, gcall<entry::input_mapping_layout_name>(ctx, mapping, (u32)OWN_SLOT), frame.base());
        record = rd32(frame.base());
    }
    set(s, controllable::ready_countdown, gcall_f<entry::param_get_float>(ctx, record, AFTER_MOVE, entry::input_trigger_after_default.get()));
}

// ---- The reaction to another soldier ----------------------------------------------------------
namespace {
constexpr u32 REACTION_ID = 0x5B20CC85u;
namespace reaction_request {
constexpr Field<u32, 12> anim_key;
constexpr Field<u32, 16> soldier_word;
constexpr Field<u8, 20> face_toward;
constexpr Field<u8, 21> face_away;
constexpr Field<u32, 24> other_id;
constexpr Field<u32, 28> fx_word;
constexpr Field<u32, 36> attach;
constexpr Field<u32, 40> effect;
}  // namespace reaction_request
constexpr u32 TRACKED_REACTION = 0x79F5DAE3u;
constexpr u32 FX_KIND = 3;
constexpr u32 EFFECT_PARAM = 15;
}  // namespace

// a0 168-byte block, a1 the component set.
GUEST_FUNCTION(reaction_action_init, 0x08A35364) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), REACTION_ID);
    set(c, sa::anim_key, 0u);
    set_flags(c, 0x80u, 0x200000u);
    set(c, sa::vtable, u32{entry::reaction_action_vtable});
    set(c, sa::keep_tracks, u8{0});
}

// a0 component, a1 request record or 0. Facing away is applied after facing toward, so with
// both asked the soldier ends up facing away; the effect, word and key apply even when the
// other soldier is gone.
GUEST_FUNCTION(reaction_enter, 0x08A353B8) {
    namespace rq = reaction_request;
    const u32 c = ctx.a0(), r = ctx.a1();
    const u32 e = sa::live_entity(c);
    if (r != 0 && e != 0) {
        const u32 other = lod_entity_find(get(r, rq::other_id));
        if (other != 0) {
            const Vec3 own = vec3_at(position_of(ctx, e));
            const Vec3 far = vec3_at(position_of(ctx, other));
            if (get(r, rq::face_toward) != 0) face_along(ctx, c, e, Vec3{far.x - own.x, far.y - own.y, far.z - own.z});
            if (get(r, rq::face_away) != 0) face_along(ctx, c, e, Vec3{own.x - far.x, own.y - far.y, own.z - far.z});
        }
        const u32 h = get(r, rq::effect);
        if (h == TRACKED_REACTION) {
            gcall<entry::tracked_fx_spawn_a>(ctx, get(r, rq::other_id), root_id(e, Flavour::id_vbase), get(r, rq::fx_word), FX_KIND,
                                             u32{entry::reaction_fx_record}, u32{entry::reaction_fx_shape});
            gcall<entry::object_model_effect_attach>(ctx, e, h, entry::reaction_fx_level.get());
        } else if (h != 0) {
            gcall<entry::effect_spawn_on_object>(ctx, e, h, get(r, rq::attach), 0u, EFFECT_PARAM);
        }
        set(e, word744, get(r, rq::soldier_word));
        set(c, sa::anim_key, get(r, rq::anim_key));
    }
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component: never starts by itself.
GUEST_COPIES(request_only_can_start, 0x08A35714, 0x08A35B70, 0x08A35D4C) { ctx.v0() = 0; }

// ---- The turn toward a related soldier --------------------------------------------------------
namespace {
constexpr u32 FACING_ID = 0x9D4A123Cu;
namespace facing_request {
constexpr Field<u32, 12> column;
constexpr Field<u32, 16> attach;
constexpr Field<u32, 20> effect;
constexpr Field<u32, 24> sound;
}  // namespace facing_request
constexpr u32 TRACKED_FACING = 0xDBB5F67Fu;
constexpr u32 BODY_FREE = 0x8000;  // of the component's flags: the entity's body test failed
}  // namespace

// a0 168-byte block, a1 the component set.
GUEST_FUNCTION(facing_request_action_init, 0x08A35754) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), FACING_ID);
    set_flags(c, 0x238080u, 0x238000u);
    set(c, sa::vtable, u32{entry::facing_request_action_vtable});
    set(c, sa::anim_key, 0u);
}

// a0 component, a1 request record or 0: faces the related soldier, sounds and shows the
// request's effect (neither without an effect name) and takes the column's animation.
GUEST_FUNCTION(facing_request_enter, 0x08A357B8) {
    namespace rq = facing_request;
    const u32 c = ctx.a0(), r = ctx.a1();
    const u32 e = sa::live_entity(c);
    if (r != 0 && e != 0) {
        if (const u32 id = gcall_virtual(ctx, e, RELATED_SOLDIER); id != ID_NONE) {
            if (const u32 other = lod_entity_find(id)) {
                const Vec3 own = vec3_at(position_of(ctx, e)), far = vec3_at(position_of(ctx, other));
                face_along(ctx, c, e, Vec3{far.x - own.x, far.y - own.y, far.z - own.z});
            }
        }
        if (const u32 h = get(r, rq::effect)) {
            if (const u32 snd = gcall<entry::sound_play_id>(ctx, get(r, rq::sound), 1u)) {
                GuestFrame frame(ctx, 12);
                Vec3 at = vec3_at(position_of(ctx, e));
                at.y += entry::facing_sound_lift.get();
                vec3_put(frame.base(), at);
                const float level = entry::facing_sound_level.get();
                gcall<entry::sound_play_def>(ctx, snd, 0u, frame.base(), level, level);
            }
            if (h == TRACKED_FACING)
                gcall<entry::tracked_fx_spawn_b>(ctx, root_id(e, Flavour::id_vbase), get(r, rq::attach), FX_KIND,
                                                 u32{entry::reaction_fx_record}, u32{entry::facing_fx_shape},
                                                 entry::facing_fx_level.get());
            else
                gcall<entry::effect_spawn_on_object>(ctx, e, h, get(r, rq::attach), 0u, EFFECT_PARAM);
        }
        set(c, sa::anim_key, table_key(ctx, e, get(r, rq::column)));
    }
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component: the body-free flag follows the entity's body test; without a live entity there
// is nothing to test and the flag stays as it is.
GUEST_FUNCTION(facing_request_update, 0x08A35AFC) {
    const u32 c = ctx.a0();
    if (const u32 e = sa::live_entity(c)) {
        const bool stands = gcall<entry::world_object_body_test>(ctx, e) != 0;
        set_flags(c, BODY_FREE, stands ? 0u : BODY_FREE);
    }
    ctx.v0() = gcall<entry::component_next>(ctx, c);
}

// ---- The timed tint ----------------------------------------------------------------------------
namespace {
constexpr u32 TINT_ID = 0xB4843A97u;
constexpr Field<float, 168> tint_left;
namespace tint_request {
constexpr Field<u32, 12> anim_key;
constexpr Field<u32, 20> attach_point;
constexpr Field<u32, 24> effect;
constexpr Field<float, 28> duration;
}  // namespace tint_request
constexpr u32 TINT_KIND = 0x8B251982u, TINT_NAME = 0x084AFBE2u, TINT_COLOUR = 0x15B9F654u;
constexpr u32 TINT_DEFAULT = 0xFF808080u;
constexpr u32 EFFECT_NODE_SIZE = 76;
constexpr VOff NODE_ATTACH = 0x0C_vb;  // on the effect node: (model, point key, 1)

u32 model_of(u32 s) { return mobj::instance_of(controllable::model_base_of(s)); }
}  // namespace

// a0 172-byte block, a1 the component set.
GUEST_FUNCTION(tint_effect_action_init, 0x08A35BB0) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), TINT_ID);
    set(c, sa::anim_key, 0u);
    set_flags(c, 0x80u, 0x200000u);
    set(c, sa::vtable, u32{entry::tint_effect_action_vtable});
    set(c, tint_left, 0.0f);
}

// a0 component, a1 request record or 0. The effect node made here is the model's from then on:
// this class never takes it off again.
GUEST_FUNCTION(tint_effect_enter, 0x08A35C04) {
    namespace rq = tint_request;
    const u32 c = ctx.a0(), r = ctx.a1();
    const u32 e = sa::live_entity(c);
    if (r != 0 && e != 0) {
        if (const u32 id = get(r, rq::effect)) {
            const u32 at = position_of(ctx, e);
            const u32 orientation = orientation_of(ctx, e);
            const u32 fx = gcall<entry::effect_create>(ctx, at, orientation, id, 0u, EFFECT_PARAM);
            const u32 node = gcall<entry::cxx_operator_new>(ctx, EFFECT_NODE_SIZE);
            gcall<entry::animnode_construct_b>(ctx, node, fx, 1u);
            if (const u32 m = model_of(e)) gcall_virtual(ctx, node, NODE_ATTACH, m, get(r, rq::attach_point), 1u);
        }
        set(c, tint_left, get(r, rq::duration));
        set(c, sa::anim_key, get(r, rq::anim_key));
    }
    gcall<entry::tint_effect_apply>(ctx, c);
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component; v0 1 once its time is used up.
GUEST_FUNCTION(tint_effect_is_done, 0x08A35D54) { ctx.v0() = get(ctx.a0(), tint_left) <= 0.0f ? 1u : 0u; }

GUEST_FUNCTION(tint_effect_on_finished, 0x08A35D78) {
    gcall<entry::component_finish>(ctx, ctx.a0());
    gcall<entry::tint_effect_clear>(ctx, ctx.a0());
}

// a0 component: counts its time down to zero, then the base step.
GUEST_FUNCTION(tint_effect_update, 0x08A35DA4) {
    const u32 c = ctx.a0();
    const float left = get(c, tint_left) - entry::game_delta.get();
    set(c, tint_left, left <= 0.0f ? 0.0f : left);
    ctx.v0() = gcall<entry::component_next>(ctx, c);
}

// a0 component: cut off, the tint goes before the base exit.
GUEST_FUNCTION(tint_effect_exit, 0x08A35DE8) {
    gcall<entry::tint_effect_clear>(ctx, ctx.a0());
    ctx.v0() = gcall<entry::component_release>(ctx, ctx.a0(), 0u);
}

// a0 component: the soldier marked tinted, and its model tinted with the configured colour.
GUEST_FUNCTION(tint_effect_apply, 0x08A35E18) {
    const u32 e = sa::live_entity(ctx.a0());
    if (e == 0) return;
    set(e, controllable::control_flags, get(e, controllable::control_flags) | TINTED);
    const u32 m = model_of(e);
    if (m == 0) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, TINT_KIND, TINT_NAME, frame.base());
    const u32 colour = gcall<entry::param_get_word>(ctx, rd32(frame.base()), TINT_COLOUR, TINT_DEFAULT);
    const float k = entry::tint_component_scale.get();
    const auto byte_at = [&](u32 i) { return i32_to_f32((i32)((colour >> (8 * i)) & 0xFFu)) * k; };
    gcall<entry::model_instance_set_vec140>(ctx, m, 0u, byte_at(2), byte_at(1), byte_at(0));
}

// a0 component: the listed soldier's tint and mark taken off.
GUEST_FUNCTION(tint_effect_clear, 0x08A35F30) {
    const u32 s = listed_soldier(ctx.a0());
    if (s == 0) return;
    set(s, controllable::control_flags, get(s, controllable::control_flags) & ~TINTED);
    set(s, tint_level, entry::tint_level_reset.get());
    if (const u32 m = model_of(s)) {
        const float v = entry::tint_plain.get();
        gcall<entry::model_instance_set_vec140>(ctx, m, 0u, v, v, v);
    }
}

// ---- The halt ----------------------------------------------------------------------------------
namespace {
constexpr u32 HALT_ID = 0x2B85D92Cu;
}  // namespace

// a0 168-byte block, a1 the component set.
GUEST_FUNCTION(halt_action_init, 0x08A37048) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), HALT_ID);
    set_flags(c, 0x414078u, 0x10u);
    set(c, sa::vtable, u32{entry::halt_action_vtable});
    set(c, sa::keep_tracks, u8{1});
    set(c, sa::code, 0);
}

// a0 component, a1 the start request or 0. Refused (v0 0) when asked for by another machine.
GUEST_FUNCTION(halt_enter, 0x08A370AC) {
    const u32 c = ctx.a0();
    if (ctx.a1() != 0 || sa::live_entity(c) == 0) return void(ctx.v0() = 0);
    if (const u32 body = gcall<entry::world_object_body_handle>(ctx, sa::live_entity(c))) {
        gcall<entry::simbody_set_velocity>(ctx, body, u32{entry::vec3_zero});
        gcall<entry::simbody_set_angular_velocity>(ctx, body, u32{entry::vec3_zero});
    }
    const u32 e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    set(e, state_flags, get(e, state_flags) | HALTED);
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component; v0 1 when nothing else runs and the soldier, allowed to halt and not halted
// yet, has a body whose flag allows it.
GUEST_FUNCTION(halt_can_start, 0x08A37284) {
    const u32 c = ctx.a0();
    const u32 e = sa::live_entity(c);
    if (e == 0 || get(get(c, sa::owner), compholder::current) != 0) return void(ctx.v0() = 0);
    if ((get(e, controllable::control_flags) & HALT_ALLOWED) == 0) return void(ctx.v0() = 0);
    const u32 body = gcall<entry::world_object_body_handle>(ctx, e);
    if (body == 0 || gcall<entry::simbody_test_flag25>(ctx, body) == 0) return void(ctx.v0() = 0);
    if ((get(e, state_flags) & HALTED) != 0) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::component_target_check>(ctx, c);
}

// a0 component: the soldier's float that this method of the class resets.
GUEST_FUNCTION(halt_reset_entity_float, 0x08A37348) {
    const u32 c = ctx.a0();
    if (get(c, sa::owner) == 0) return;
    if (const u32 e = sa::live_entity(c)) set(e, halt_float, entry::halt_float_reset.get());
}

namespace {
constexpr Field<u32, 440> held_params;   // of a held object: its parameter definition
constexpr Field<u32, 444> held_has_params;
}  // namespace

// a0 any action component: the common parameters of the soldier's held object, when it has them.
GUEST_FUNCTION(held_object_read_params, 0x08A373C8) {
    const u32 e = sa::live_entity(ctx.a0());
    if (e == 0) return;
    const u32 h = gcall_virtual(ctx, e, HELD_OBJECT);
    if (h != 0 && get(h, held_has_params) != 0)
        gcall<entry::def_read_common_params>(ctx, get(h, held_params), root_id(e, Flavour::id_vbase));
}

// The file's three colours, each component times the image's scale.
GUEST_STATIC_INIT(action_colour_constants, 0x08A37460, 0x08A37520, -) {
    if (!construct) return;
    store_scaled_colours(entry::action_colours, entry::action_colour_scale);
    ctx.v0() = 1;
}
