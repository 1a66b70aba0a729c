// The model-holding object base, continued: applying a replicated state snapshot with its three
// time-stamped groups (level, model, attachment), the class's network messages and the effect
// message, the hidden-state sender, and the frame services: following the transform, the
// tinted second drawing, the ray hit test, the tint, the bounds and activation.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/sound/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/engine/entries.h"
#include "game/replicated/base/entries.h"

namespace {
// The payloads of the messages the object takes: the instance settings (kind 26), the attach
// kinds (142 to 145: words named by offset, and the places of the vectors they hand on) and the
// effect spawn (94).
namespace inst_payload {
constexpr Field<u32, 0> flags;  // bit 0: word, bit 1: value
constexpr Field<u32, 4> word;
constexpr Field<float, 8> value;
}  // namespace inst_payload
namespace attach_payload {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr u32 OFFSET_VECTOR = 8, OFFSET_ROTATION = 20;  // kind 144
constexpr u32 NODE_VECTOR = 12;                         // kind 145
}  // namespace attach_payload
namespace effect_payload {
constexpr Field<u32, 0> effect;
constexpr Field<u32, 4> key;
constexpr Field<u32, 8> flags;
}  // namespace effect_payload
constexpr Flavour VB = Flavour::shared;
constexpr u32 EFFECT_CREATOR = 15;
constexpr u32 FX_NODE_SIZE = 76, FX_OFFSET_NODE_SIZE = 108;
// The effect point a posed model instance keeps.
constexpr u32 INSTANCE_EFFECT_POINT = 292;
// A definition word whose bit 2 keeps the model out of these updates and draws.
constexpr Field<u32, 4> def_word;
constexpr u32 DEF_NEVER_DRAWN = 1u << 2;
// The replicated base's predicate: takes part in the per-frame update.
constexpr VOff VB_UPDATES = 0x38_vb;
// Slots of the attachment node class the effect nodes use.
constexpr VOff NODE_ATTACH = 0x0C_vb;
constexpr VOff NODE_ATTACH_AT_OFFSET = 0x14_vb;
constexpr VOff NODE_DELETE = 0x04_vb;

float message_time(u32 m) { return u2f(get(m, netmsg::time)); }
u32 comp(u32 obj) { return obj + mobj::model; }
u32 def_of(u32 obj) { return get(comp(obj), mcomp::def); }
bool shown(u32 obj) { return get(obj, mobj::hidden) == 0; }
bool drawable(u32 obj) {
    const u32 d = def_of(obj);
    return d == 0 || (get(d, def_word) & DEF_NEVER_DRAWN) == 0;
}
u32 position_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, mobj::vslot::position); }
u32 rotation_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, mobj::vslot::rotation); }
void comp_flag(u32 obj, u32 bit, bool on) {
    const u32 f = get(comp(obj), mcomp::flags);
    set(comp(obj), mcomp::flags, on ? f | bit : f & ~bit);
}
}  // namespace


namespace {
// ---- time-stamped setters -------------------------------------------------------------------

void set_level(CpuContext& ctx, u32 obj, float value, float time) {
    if (get(obj, mobj::level_time) > time) return;
    set(obj, mobj::level_time, time);
    const float old = get(obj, mobj::level);
    if (value == old) return;  // a NaN on either side is a change
    if (old > 0.0f && value <= 0.0f) {
        gcall_virtual(ctx, obj, mobj::vslot::level_dropped, value);
        set(obj, mobj::level, 0.0f);
    } else {
        gcall_virtual(ctx, obj, mobj::vslot::level_changed, value);
        set(obj, mobj::level, value);
    }
}

bool model_stamp(u32 obj, float time) {
    if (get(obj, mobj::model_time) > time) return false;
    set(obj, mobj::model_time, time);
    return true;
}
void model_create_timed(CpuContext& ctx, u32 obj, u32 key, u32 anim, u32 param, float start, float time) {
    if (model_stamp(obj, time)) gcall<entry::modelcomp_create_instance>(ctx, comp(obj), key, anim, param, start);
}
void model_set_key_timed(CpuContext& ctx, u32 obj, u32 key, float time) {
    if (model_stamp(obj, time)) gcall<entry::modelcomp_set_key>(ctx, comp(obj), key);
}

void set_fx_listed(CpuContext& ctx, u32 obj, u8 v) {
    if (get(obj, mobj::fx_listed) == v) return;
    set(obj, mobj::fx_listed, v);
    if (v != 0) gcall<entry::sky_object_add>(ctx, obj);
    else gcall<entry::sky_object_remove>(ctx, obj);
}

void set_suspended(CpuContext& ctx, u32 obj, u8 v) {
    const u8 now = get(obj, mobj::suspended);
    if (v != 0 && now == 0) {
        gcall<entry::placed_object_index_remove>(ctx, obj);
        set(obj, mobj::suspended, 1);
    } else if (v == 0 && now != 0) {
        gcall<entry::placed_object_index_add>(ctx, obj);
        set(obj, mobj::suspended, 0);
    }
}

// ---- snapshots ------------------------------------------------------------------------------

// The handle's current track (key 0: the handle's own key). Its time here is the track's range
// end, and a track with flag 0x10000 (the flag the handle's loop query reads) simply takes the
// sender's time; any other track a whole number of units away from the sender keeps running.
void sync_animation(CpuContext& ctx, u32 inst, float sender_time) {
    const u32 pair = inst + 4;
    const float now = gcall_f<entry::anim_handle_range_end>(ctx, pair, 0u);
    if (gcall<entry::anim_handle_is_looping>(ctx, pair, 0u) != 0) {
        gcall<entry::anim_handle_set_range_end>(ctx, pair, 0u, sender_time);
        return;
    }
    const float d = sender_time - now;
    const float r = entry::model_object_sync_round.get();
    const i32 n = f32_to_i32(d > 0.0f ? d + r : d - r);
    if (std::fabs(d - i32_to_f32(n)) > entry::model_object_sync_tolerance.get())
        gcall<entry::anim_handle_set_range_end>(ctx, pair, 0u, sender_time);
}

void apply_model(CpuContext& ctx, u32 obj, u32 st, float time) {
    const u32 flags = get(st, mostate::flags);
    const u32 anim = get(st, mostate::anim_key);
    if ((flags & mostate::NO_MODEL) != 0) {
        model_set_key_timed(ctx, obj, 0u, time);
    } else if (anim != 0 || (flags & mostate::FORCE_INSTANCE) != 0) {
        model_create_timed(ctx, obj, get(st, mostate::model_key), anim, (u32)get(st, mostate::anim_param),
                           get(st, mostate::anim_start), time);
        const u32 inst = mobj::instance_of(obj);
        if (get(st, mostate::anim_param) < 0 && inst != 0) sync_animation(ctx, inst, get(st, mostate::anim_time));
        if (inst != 0) set(inst, minst::owner_id, (i32)root_id(obj, VB));
    } else {
        model_set_key_timed(ctx, obj, get(st, mostate::model_key), time);
    }
    comp_flag(obj, 1u << 1, (flags & mostate::COMP_BIT1) != 0);
    comp_flag(obj, 1u << 6, (flags & mostate::COMP_BIT6) != 0);
    comp_flag(obj, 1u << 7, (flags & mostate::COMP_BIT7) != 0);
    comp_flag(obj, 1u << 9, (flags & mostate::COMP_BIT9) != 0);
}

void place_from_state(CpuContext& ctx, u32 obj, u32 st, float time) {
    if (get(obj, mobj::placed) == 0 || get(obj, mobj::local_anim) == 1) {
        gcall<entry::object_set_transform>(ctx, obj, st + mostate::position, st + mostate::rotation, time);
        GuestFrame frame(ctx, 48);
        const u32 m = frame.at(0);
        quat_matrix_put(m, quat_at(st + mostate::rotation));
        const u32 c = comp(obj);
        const bool has_def = get(c, mcomp::def) != 0;
        if (has_def || get(c, mcomp::instance) != 0) {
            gcall<entry::modelcomp_set_transform>(ctx, c, st + mostate::position, m);
            if (has_def) gcall<entry::modelcomp_find_zones>(ctx, c);
        }
        set(obj, mobj::placed, 1);
        set(obj, mobj::local_anim, 0);
    } else {
        // Placed and not moved locally since: the model stops following the transform.
        set(obj, mobj::flags, get(obj, mobj::flags) & ~mobj::FOLLOWS_TRANSFORM);
    }
}

void apply_state(CpuContext& ctx, u32 obj, u32 st, u8 force, float time) {
    const u32 flags = get(st, mostate::flags);
    set_level(ctx, obj, get(st, mostate::level), time);
    if (get(obj, mobj::model_locked) == 0) apply_model(ctx, obj, st, time);
    set_fx_listed(ctx, obj, (flags & mostate::FX_LISTED) != 0 ? 1 : 0);
    set_suspended(ctx, obj, get(obj, mobj::fx_listed) != 0 || (flags & mostate::SUSPEND) != 0 ? 1 : 0);
    if (get(obj, mobj::attach_id) == OBJECT_ID_NONE) {
        if ((flags & mostate::CARRIES_TRANSFORM) != 0)
            place_from_state(ctx, obj, st, time);
        else if (force != 0)
            gcall<entry::object_set_transform>(ctx, obj, st + mostate::position, st + mostate::rotation, time);
    }
    gcall<entry::placed_object_set_hide9>(ctx, obj, (flags & mostate::HIDE9) != 0 ? 1u : 0u);
    if (mobj::instance_of(obj) != 0) {
        gcall<entry::modelcomp_set_inst_f184>(ctx, comp(obj),
                                              i32_to_f32(get(st, mostate::rate)) * entry::model_object_rate_scale.get());
        gcall<entry::modelcomp_set_inst_word>(ctx, comp(obj), (u32)get(st, mostate::selector));
    }
    const u32 want = (u32)get(st, mostate::attach_id);
    if (get(obj, mobj::attach_time) < time && get(obj, mobj::attach_id) != want) {
        if (want == OBJECT_ID_NONE)
            gcall_virtual(ctx, obj, mobj::vslot::detach, OBJECT_ID_NONE, time);
        else
            gcall_virtual(ctx, obj, mobj::vslot::attach, want, get(st, mostate::attach_key),
                          (flags & mostate::ATTACH_FLAG) != 0 ? 1u : 0u, time);
    }
}

// ---- messages -------------------------------------------------------------------------------

// The animation record of message 8.
namespace animmsg {
constexpr Field<u32, 0> key;
constexpr Field<u32, 8> flags;
constexpr Field<float, 12> fa;
constexpr Field<float, 16> fb;
constexpr Field<float, 20> fc;
constexpr u32 size = 24;
static_assert(fields_fit(size, key, flags, fa, fb, fc));
constexpr u32 NO_BLEND = 1u << 2, EXTENDED = 1u << 30, TIMED = 1u << 31;
}  // namespace animmsg

void play_animation(CpuContext& ctx, u32 obj, u32 r) {
    const u32 key = get(r, animmsg::key), f = get(r, animmsg::flags);
    const float fa = get(r, animmsg::fa), fb = get(r, animmsg::fb), fc = get(r, animmsg::fc);
    const float blend = entry::model_object_kind8_blend.get();
    const u32 c = comp(obj);
    if ((f & animmsg::EXTENDED) != 0) {
        const bool timed = (f & animmsg::TIMED) != 0;
        const float x = timed ? fc : ((f & animmsg::NO_BLEND) != 0 ? 0.0f : blend);
        gcall<entry::modelcomp_play_anim3>(ctx, c, key, timed ? f & ~1u : f, fa, fb, x);
    } else if ((f & animmsg::TIMED) != 0) {
        const u32 inst = mobj::instance_of(obj);
        if (inst != 0 && gcall<entry::anim_lookup_word36>(ctx, inst + 4) == key)
            gcall<entry::anim_handle_set_range_end>(ctx, inst + 4, 0u, fc);
        else
            gcall<entry::modelcomp_play_anim3>(ctx, c, key, f & ~1u, fa, (f & animmsg::NO_BLEND) != 0 ? blend : 0.0f, fc);
    } else {
        gcall<entry::modelcomp_play_anim>(ctx, c, key, 0u, fa);
    }
    set(obj, mobj::local_anim, 1);
}

// The bytes each kind's payload must hold before it is read: a message from a peer may be short.
u32 payload_need(u32 kind) {
    switch (kind) {
    case 8: return animmsg::size;
    case 26: return 12;
    case 94: return 12;
    case 121: return 1;
    case 142: case 143: return 8;
    case 144: return 36;  // target id, bone, position, then a four-float quaternion
    case 145: return 24;
    case 148: return 28;
    default: return 0;
    }
}

bool in_guest_memory(u32 addr, u32 len) { return guest_clip_len(addr, len) == len; }

void spawn_effect(CpuContext& ctx, u32 obj, u32 payload);

// Returns false for a kind this class does not take.
bool take_message(CpuContext& ctx, u32 obj, u32 m) {
    const u32 kind = get(m, netmsg::kind);
    const float time = message_time(m);
    const u32 p = get(m, netmsg::payload);
    switch (kind) {
    case 2: gcall_virtual(ctx, obj, mobj::vslot::apply_msg2, m); return true;
    case 27: gcall<entry::placed_object_set_hide9>(ctx, obj, 1u); return true;
    case 28: gcall<entry::placed_object_set_hide9>(ctx, obj, 0u); return true;
    case 146: gcall_virtual(ctx, obj, mobj::vslot::detach, m, time); return true;
    case 8: case 26: case 94: case 121: case 142: case 143: case 144: case 145: case 148: break;
    default: return false;
    }
    // A payload that is missing, shorter than its kind or not inside guest memory is dropped.
    const u32 need = payload_need(kind);
    if (p == 0 || get(m, netmsg::size) < need || !in_guest_memory(p, need)) return true;
    switch (kind) {
    case 8: play_animation(ctx, obj, p); break;
    case 26:
        if (mobj::instance_of(obj) != 0) {
            const u32 f = get(p, inst_payload::flags);
            if ((f & 1u) != 0) gcall<entry::modelcomp_set_inst_word>(ctx, comp(obj), get(p, inst_payload::word));
            if ((f & 2u) != 0) gcall<entry::modelcomp_set_inst_f184>(ctx, comp(obj), get(p, inst_payload::value));
        }
        break;
    case 94: spawn_effect(ctx, obj, p); break;
    case 121: gcall<entry::placed_object_set_hide10>(ctx, obj, rd8(p) != 0 ? 1u : 0u); break;
    case 142:
    case 143:
        gcall_virtual(ctx, obj, mobj::vslot::attach, get(p, attach_payload::word0), get(p, attach_payload::word4), kind == 143 ? 1u : 0u,
                      time);
        break;
    case 144:
        gcall_virtual(ctx, obj, mobj::vslot::attach_offset, get(p, attach_payload::word0), p + attach_payload::OFFSET_VECTOR,
                      p + attach_payload::OFFSET_ROTATION, get(p, attach_payload::word4), time);
        break;
    case 145:
        gcall_virtual(ctx, obj, mobj::vslot::attach_node, get(p, attach_payload::word0), get(p, attach_payload::word4),
                      get(p, attach_payload::word8), p + attach_payload::NODE_VECTOR, time);
        break;
    case 148: {
        GuestFrame frame(ctx, 48);
        const u32 mat = frame.at(0);
        quat_matrix_put(mat, quat_at(p + 12));
        gcall_virtual(ctx, obj, mobj::vslot::set_transform, p, mat);
        break;
    }
    default: break;
    }
    return true;
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m != 0 && take_message(ctx, obj, m)) return 1;
    return gcall<entry::replicated_dispatch_message>(ctx, object_root_of(obj, VB), m);
}

// The local offset of the posed model's effect point in the object's frame: R^T (p - position).
void local_offset(u32 out, u32 point, u32 pos, u32 rot) {
    const Vec3 a = vec3_at(point), b = vec3_at(pos);
    const float d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (u32 c = 0; c < 3; ++c)
        wrf(out + 4 * c, rdf(rot + 4 * c) * d[0] + rdf(rot + 12 + 4 * c) * d[1] + rdf(rot + 24 + 4 * c) * d[2]);
}

void spawn_effect(CpuContext& ctx, u32 obj, u32 payload) {
    if (payload == 0) return;
    if (gcall_virtual(ctx, object_root_of(obj, VB), VB_UPDATES) == 0) return;
    const u32 model = gcall_virtual(ctx, obj, mobj::vslot::effect_model);
    const u32 effect = get(payload, effect_payload::effect), key = get(payload, effect_payload::key),
              flags = get(payload, effect_payload::flags);

    if (model == 0 || effect == 0) return;
    if ((flags & 1u) != 0 && key != 0) {
        // The node belongs to the model's attached children from here on.
        const u32 node = gcall<entry::cxx_operator_new>(ctx, FX_NODE_SIZE);
        gcall<entry::effect_node_create>(ctx, node, effect, EFFECT_CREATOR);
        gcall_virtual(ctx, node, NODE_ATTACH, model, key, 1u);
        return;
    }
    if (key != 0) {
        GuestFrame frame(ctx, 48);
        const u32 pos = frame.at(0), rot = frame.at(12);
        if (gcall<entry::model_query_bone_transform>(ctx, model, key, pos, rot, 1u, 0xFFFFFFFFu) != 0)
            gcall<entry::effect_create>(ctx, pos, rot, effect, 0u, EFFECT_CREATOR);
        return;
    }
    u32 node = 0;
    if ((flags & 1u) != 0) {
        node = gcall<entry::cxx_operator_new>(ctx, FX_OFFSET_NODE_SIZE);
        gcall<entry::bone_effect_node_create>(ctx, node, effect, EFFECT_CREATOR);
    }
    const u32 pos = position_of(ctx, obj);
    const u32 rot = rotation_of(ctx, obj);
    gcall<entry::model_instance_update_bounds>(ctx, model, pos, rot);
    const u32 point = model + INSTANCE_EFFECT_POINT;
    if (node == 0) {
        gcall<entry::effect_create>(ctx, point, rot, effect, 0u, EFFECT_CREATOR);
        return;
    }
    GuestFrame frame(ctx, 16 + 64);
    const u32 offset = frame.at(0), result = frame.at(16);
    local_offset(offset, point, pos, rot);
    if (gcall<entry::model_instance_relative_place>(ctx, model, rot, entry::quat_identity, 0u, offset, result) != 0)
        gcall_virtual(ctx, node, NODE_ATTACH_AT_OFFSET, model, offset, rot, 0u, 1u);
    else
        gcall_virtual(ctx, node, NODE_DELETE);  // nobody else would ever free it
}

void send_hidden(CpuContext& ctx, u32 obj, u32 v) {
    const u8 byte = (v & 0xFFu) != 0 ? 1 : 0;
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, 121u, 1u, 0u, 0u)) {
        wr8(get(m, netmsg::payload), byte);
        const u32 id = root_id(obj, VB);
        set(m, netmsg::route, id);
        set(m, netmsg::id, id);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
    gcall<entry::placed_object_set_hide10>(ctx, obj, v);
}

// ---- frame, draw and queries ----------------------------------------------------------------

void frame_update(CpuContext& ctx, u32 obj) {
    if (get(obj, mobj::fx_listed) != 0) return;
    if (get(obj, mobj::attach_id) != OBJECT_ID_NONE) {
        const u32 inst = mobj::instance_of(obj);
        if (inst == 0) return;
        GuestFrame frame(ctx, 48);
        const u32 m = frame.at(0);
        quat_matrix_put(m, quat_at(inst + minst::rotation));
        gcall_virtual(ctx, obj, mobj::vslot::set_transform, inst + minst::position, m);
        return;
    }
    const u32 pos = position_of(ctx, obj);
    const u32 rot = rotation_of(ctx, obj);
    if ((get(obj, mobj::flags) & mobj::FOLLOWS_TRANSFORM) != 0) gcall<entry::modelcomp_set_transform>(ctx, comp(obj), pos, rot);
    if (shown(obj) && drawable(obj)) gcall<entry::modelcomp_update>(ctx, comp(obj), 0u);
}

// One colour channel as the tinted draw packs it: v scaled, rounded away from zero.
u32 tint_byte(float v) {
    const float k = entry::model_object_tint_scale.get();
    const float t = v * k;
    return (u32)f32_to_i32(t > 0.0f ? t + k : t - k) & 0xFFu;
}

void draw_tinted(CpuContext& ctx, u32 obj, u32 offset, float a, float b, float c) {
    if (!shown(obj) || !drawable(obj)) return;
    const u32 cp = comp(obj);
    set(cp, mcomp::flags, get(cp, mcomp::flags) | 0x43u);
    gcall<entry::object_colour_set_bytes>(ctx, cp, tint_byte(a), tint_byte(b), tint_byte(c), 255u);
    const u32 pos = position_of(ctx, obj);
    GuestFrame frame(ctx, 16);
    const u32 moved = frame.at(0);
    for (u32 i = 0; i < 3; ++i) wrf(moved + 4 * i, rdf(pos + 4 * i) + rdf(offset + 4 * i));
    gcall<entry::modelcomp_set_transform>(ctx, cp, moved, rotation_of(ctx, obj));
    gcall<entry::modelcomp_update>(ctx, cp, 0u);
}

// The query's word that names an object the ray passes through.
constexpr Field<u32, 36> query_ignore;
constexpr Field<u32, 4> result_object;

u32 hit_test(CpuContext& ctx, u32 obj, u32 query, u32 result) {
    if (!shown(obj) || get(obj, mobj::suspended) != 0 || query == 0 || result == 0) return 0;
    const u32 ignore = get(query, query_ignore);
    const u32 own = root_id(obj, VB);
    if (ignore != OBJECT_ID_NONE && (ignore == own || ignore == get(obj, mobj::attach_id))) return 0;
    const u32 pos = position_of(ctx, obj);
    const u32 rot = rotation_of(ctx, obj);
    if (gcall<entry::modelcomp_draw_at>(ctx, comp(obj), pos, rot, query, result) == 0) return 0;
    set(result, result_object, own);
    return 1;
}

void set_follow(CpuContext& ctx, u32 obj, u32 v) {
    const u32 cp = comp(obj);
    if (gcall<entry::modelcomp_has_definition>(ctx, cp) != 0) {
        if ((get(obj, mobj::flags) & mobj::FOLLOWS_TRANSFORM) != 0) {
            GuestFrame frame(ctx, 48);
            const u32 rot = frame.at(0);
            gcall<entry::placed_object_sample_rotation>(ctx, obj, rot);
            const u32 pos = gcall<entry::placed_object_position_ptr>(ctx, obj);
            gcall<entry::modelcomp_set_transform>(ctx, cp, pos, rot);
            gcall<entry::modelcomp_find_zones>(ctx, cp);
        } else {
            gcall<entry::modelcomp_clear_zones>(ctx, cp);
        }
    }
    const u32 f = get(obj, mobj::flags);
    set(obj, mobj::flags, (v & 1u) != 0 ? f | mobj::FOLLOWS_TRANSFORM : f & ~mobj::FOLLOWS_TRANSFORM);
}

void sync_transform(CpuContext& ctx, u32 obj) {
    const u32 pos = position_of(ctx, obj);
    const u32 rot = rotation_of(ctx, obj);
    gcall<entry::modelcomp_set_transform>(ctx, comp(obj), pos, rot);
    if (def_of(obj) != 0) gcall<entry::modelcomp_find_zones>(ctx, comp(obj));
}

void get_bounds(CpuContext& ctx, u32 obj, u32 box) {
    if (const u32 inst = mobj::instance_of(obj)) {
        const u32 pos = position_of(ctx, obj);
        const u32 rot = rotation_of(ctx, obj);
        gcall<entry::model_instance_bounds_box>(ctx, inst, box, pos, rot, 0u);
        return;
    }
    for (u32 i = 0; i < 24; i += 4) wr32(box + i, rd32(comp(obj) + mcomp::box + i));
}

void play_model_sound(CpuContext& ctx, u32 obj) {
    const u32 key = gcall<entry::modelcomp_get_key>(ctx, comp(obj));
    if (key == 0) return;
    const u32 pos = position_of(ctx, obj);
    gcall<entry::model_sound_play_for_key>(ctx, entry::gobj_service_scope_entry.get(), key, pos);
}
}  // namespace

// a0 = object, a1 = snapshot, a2 = force byte, f12 = message time.
GUEST_REGION(model_object_apply_state, 0x088796A0, 0x0887973C, 0x08879758, 0x0887975C, 0x0887976C, 0x08879784, 0x0887979C, 0x088797B4, 0x088797F4, 0x088797F8, 0x08879888, 0x088799AC, 0x08879A68) {
    using L = model_object_apply_state_label;
    switch (const L at = GUEST_LABEL(model_object_apply_state)) {
    case L::at_088796A0:
        apply_state(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2(), ctx.getf(12));
        break;
    // The steps inside: where the object, the snapshot and the time are kept is not known.
    default:
        label_fatal(ctx, at);
    }
}

// a0 = object, f12 = value, f13 = message time.
GUEST_REGION(model_object_set_level, 0x08879AE0, 0x08879B54) {
    using L = model_object_set_level_label;
    switch (GUEST_LABEL(model_object_set_level)) {
    case L::at_08879AE0: set_level(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13)); break;
    case L::at_08879B54: break;  // the epilogue
    }
}

// a0 = object, a1 = model key, a2 = animation key, a3 = animation word, f12 = start, f13 = time.
GUEST_REGION(model_object_model_create_timed, 0x0887A0DC, 0x0887A100) {
    using L = model_object_model_create_timed_label;
    switch (GUEST_LABEL(model_object_model_create_timed)) {
    case L::at_0887A0DC:
        model_create_timed(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13));
        break;
    case L::at_0887A100: break;
    }
}

// a0 = object, a1 = model key, f12 = time.
GUEST_REGION(model_object_model_set_key_timed, 0x0887A0A0, 0x0887A0C4) {
    using L = model_object_model_set_key_timed_label;
    switch (GUEST_LABEL(model_object_model_set_key_timed)) {
    case L::at_0887A0A0: model_set_key_timed(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); break;
    case L::at_0887A0C4: break;
    }
}

// a0 = object, a1 = byte.
GUEST_REGION(model_object_set_fx_listed, 0x0887A938, 0x0887A964) {
    using L = model_object_set_fx_listed_label;
    switch (GUEST_LABEL(model_object_set_fx_listed)) {
    case L::at_0887A938: set_fx_listed(ctx, ctx.a0(), (u8)ctx.a1()); break;
    case L::at_0887A964: break;
    }
}

// a0 = object, a1 = byte.
GUEST_REGION(model_object_set_suspended, 0x0887A97C, 0x0887A9A0) {
    using L = model_object_set_suspended_label;
    switch (GUEST_LABEL(model_object_set_suspended)) {
    case L::at_0887A97C: set_suspended(ctx, ctx.a0(), (u8)ctx.a1()); break;
    case L::at_0887A9A0: break;
    }
}

// a0 = object, a1 = message or 0. v0 = 1 taken, else the replicated base's answer.
GUEST_REGION(model_object_handle_message, 0x08878F2C, 0x08878FA0, 0x08878FF0, 0x08879000, 0x0887900C, 0x088790EC, 0x08879124, 0x0887919C, 0x088792B8) {
    using L = model_object_handle_message_label;
    switch (const L at = GUEST_LABEL(model_object_handle_message)) {
    case L::at_08878F2C:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // The shared returns and the animation calls: the registers there are not known.
    default:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = payload (effect id, point key, flags) or 0.
GUEST_REGION(model_object_spawn_effect, 0x08879318, 0x0887937C, 0x08879638) {
    using L = model_object_spawn_effect_label;
    switch (const L at = GUEST_LABEL(model_object_spawn_effect)) {
    case L::at_08879318: spawn_effect(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_0887937C: break;  // the epilogue
    case L::at_08879638: label_fatal(ctx, at);
    }
}

// a0 = object, a1 = byte.
GUEST_FUNCTION(model_object_send_hidden, 0x0887A1DC) { send_hidden(ctx, ctx.a0(), ctx.a1()); }

// a0 = object.
GUEST_REGION(model_object_play_model_sound, 0x08879B7C, 0x08879BA8) {
    using L = model_object_play_model_sound_label;
    switch (GUEST_LABEL(model_object_play_model_sound)) {
    case L::at_08879B7C: play_model_sound(ctx, ctx.a0()); break;
    case L::at_08879BA8: break;
    }
}

// a0 = object, a1 = byte.
GUEST_REGION(model_object_set_follow, 0x08879BE4, 0x08879C50) {
    using L = model_object_set_follow_label;
    switch (const L at = GUEST_LABEL(model_object_set_follow)) {
    case L::at_08879BE4: set_follow(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08879C50: label_fatal(ctx, at);  // the byte's register there is not known
    }
}

// a0 = object.
GUEST_REGION(model_object_frame_update, 0x08879C80, 0x08879D3C, 0x08879D8C) {
    using L = model_object_frame_update_label;
    switch (const L at = GUEST_LABEL(model_object_frame_update)) {
    case L::at_08879C80: frame_update(ctx, ctx.a0()); break;
    case L::at_08879D3C: break;  // the epilogue
    case L::at_08879D8C: label_fatal(ctx, at);
    }
}

// a0 = object, a1 = offset vector, f12..f14 = colour values.
GUEST_FUNCTION(model_object_draw_tinted, 0x08879DD4) {
    draw_tinted(ctx, ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}

// a0 = object: the component's debug hook, which draws nothing.
GUEST_REGION(model_object_debug_draw, 0x08879F3C, 0x08879F58) {
    using L = model_object_debug_draw_label;
    switch (GUEST_LABEL(model_object_debug_draw)) {
    case L::at_08879F3C: {
        const u32 obj = ctx.a0();
        if (get(obj, mobj::attach_id) == OBJECT_ID_NONE && shown(obj) && drawable(obj) &&
            (get(comp(obj), mcomp::flags) & mcomp::FLAG_FORCED) == 0)
            gcall<entry::debug_noop>(ctx, comp(obj), 0u);
        break;
    }
    case L::at_08879F58: break;
    }
}

// a0 = object, a1 = query, a2 = result. v0 = 1 hit.
GUEST_FUNCTION(model_object_hit_test, 0x08879FA8) { ctx.v0() = hit_test(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 = object, a1 = colour word, a2 = enable byte.
GUEST_REGION(model_object_set_tint, 0x0887A118, 0x0887A144) {
    using L = model_object_set_tint_label;
    switch (const L at = GUEST_LABEL(model_object_set_tint)) {
    case L::at_0887A118: {
        const u32 obj = ctx.a0(), on = ctx.a2() & 0xFFu;
        gcall<entry::object_colour_set>(ctx, comp(obj), ctx.a1());
        comp_flag(obj, mcomp::FLAG_TINT, on != 0);
        break;
    }
    case L::at_0887A144: label_fatal(ctx, at);
    }
}

// a0 = object.
GUEST_FUNCTION(model_object_sync_transform, 0x0887A164) { sync_transform(ctx, ctx.a0()); }

// a0 = object, a1 = output box (six floats).
GUEST_REGION(model_object_get_bounds, 0x0887A854, 0x0887A8BC) {
    using L = model_object_get_bounds_label;
    switch (GUEST_LABEL(model_object_get_bounds)) {
    case L::at_0887A854: get_bounds(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_0887A8BC: break;
    }
}

// a0 = object.
GUEST_FUNCTION(model_object_activate, 0x0887A90C) {
    const u32 obj = ctx.a0();
    gcall<entry::placed_object_activate>(ctx, obj);
    gcall<entry::placed_object_index_add>(ctx, obj);
}
