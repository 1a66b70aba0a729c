// Clip requests of steerable entities and vehicles (restart in the request layer, a new track
// with its own fade link in that layer, start once in
// the root layer, the running test, the registry test), the vehicle's state-clip selectors, its
// death clip check and the steering blend: three tracks held at phases that follow the axes.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"

using namespace vehicle;

namespace {
constexpr u32 REQUEST_LAYER = 0xC052BFB6u;
constexpr u32 TRACK_PLAIN = 1, TRACK_ALTERNATE = 0x10009;
constexpr u32 START_PLAIN = 11, START_ONCE = 9, START_ALTERNATE = 0x10009, START_FADES = 0x4;
constexpr u32 TRACK_TREE = 80, TRACK_TREE_PARENT = 104, LAYER_TREE = 44;  // of the model instance
constexpr u32 REGISTRY_PARENT = 24;
constexpr VOff track_busy = 44_vb;  // of a track: () -> 0 while it runs
constexpr VOff death_done_hook = 664_vb;
constexpr u32 CLIP_AUX = 0x42B82BBAu, CLIP_NEG = 0x9E52E615u, CLIP_POS = 0x6594D5A8u, BLEND_RATE = 0x903F8E9Cu;
constexpr u32 BLEND_TRACK_FLAGS = 13, HELD = 2;
constexpr u32 DRIVER_SIZE = 20;
constexpr Field<float, 12> driver_weight;
constexpr Field<float, 84> hit_points;  // of the model object

u32 model_of(u32 e) { return rd32(model_base_of(e) + mobj::model + mcomp::instance.offset); }

// The value word of `key` in a tree: the tree's own nodes first, then its parent trees.
u32 track_slot(CpuContext& ctx, u32 m, u32 key) {
    if (const u32 n = tree_find(m + TRACK_TREE, key, ktree_left_link(4), false)) return ktree_value_of(n);
    const u32 parent = rd32(m + TRACK_TREE_PARENT);
    return parent != 0 ? gcall<entry::keyed_tree_find>(ctx, parent, key, 1u) : 0u;
}

bool key_known(CpuContext& ctx, u32 key) {
    const u32 t = entry::current_model_registry.get();
    if (tree_find(t, key, ktree_left_link(112), false) != 0) return true;
    const u32 parent = rd32(t + REGISTRY_PARENT);
    return parent != 0 && gcall<entry::keyed_tree_find_v112>(ctx, parent, key, 1u) != 0;
}

void play(CpuContext& ctx, u32 self, u32 key, bool alternate) {
    if (key == 0 || !key_known(ctx, key)) return;
    const u32 m = model_of(self);
    if (m == 0) return;
    const u32 flags = alternate ? TRACK_ALTERNATE : TRACK_PLAIN;
    const u32 slot = gcall<entry::keyed_tree_find_b>(ctx, m + LAYER_TREE, REQUEST_LAYER, 1u);
    u32 layer = slot != 0 ? rd32(slot) : 0u;
    if (layer == 0) layer = gcall<entry::anim_layer_create>(ctx, m, REQUEST_LAYER, 1u, 1u, 0u, 0u);
    if (clip_track(ctx, m, key) != 0) gcall<entry::anim_stop_by_key>(ctx, m, key);
    const u32 track = gcall<entry::anim_track_start>(ctx, m, key, flags, 0u, key, 0u, layer);
    if (track != 0) gcall<entry::anim_track_request_state>(ctx, track, 1u);
}

// A fresh fade link for each start, both times at the image's value; the track it is handed to
// owns it from then on.
u32 new_start_link(CpuContext& ctx, u32 self) {
    const u32 link = gcall<entry::cxx_operator_new>(ctx, afade::size);  // never 0: failure is fatal
    const float t = entry::vehicle_start_blend_time.get();
    gcall<entry::fade_link_alt_construct>(ctx, link, 0u, t, t);
    set(self, word1072, link);
    return link;
}

void start(CpuContext& ctx, u32 self, u32 key, bool alternate, bool once) {
    if (!key_known(ctx, key) || key == 0 || model_of(self) == 0) return;
    const u32 flags = alternate ? START_ALTERNATE : once ? START_ONCE : START_PLAIN;
    const u32 link = new_start_link(ctx, self);
    const u32 m = model_of(self);
    if (m == 0) return;
    const u32 slot = gcall<entry::keyed_tree_find_b>(ctx, m + LAYER_TREE, REQUEST_LAYER, 1u);
    u32 layer = slot != 0 ? rd32(slot) : 0u;
    if (layer == 0) layer = gcall<entry::anim_layer_create>(ctx, m, REQUEST_LAYER, 1u, 1u, 0u, 0u);
    // Without a track nothing took the link: it stays in +1072 unowned (see the note there).
    const u32 track = gcall<entry::anim_track_start>(ctx, m, key, flags | START_FADES, 0u, key, link, layer);
    if (track != 0) gcall<entry::anim_track_request_state>(ctx, track, 1u);
}

u32 primary_clip(CpuContext& ctx, u32 self) { return gcall<entry::vehicle_class_int_b>(ctx, self); }

u32 new_driver(CpuContext& ctx, float weight) {
    const u32 d = gcall<entry::cxx_operator_new>(ctx, DRIVER_SIZE);
    if (d == 0) return 0;
    wr32(d, entry::anim_link_vtable);
    wr32(d + 4, 0);
    wr32(d + 8, 0);
    set(d, driver_weight, weight);
    wr8(d + 16, 0);
    return d;
}

// Moves the phase at `field` toward t by r, stopping on t; every step is stored.
void approach(u32 field, float t, float r) {
    float x = rdf(field);
    if (t > x) {
        x = x + r;
        wrf(field, x);
        if (x > t) wrf(field, t);
    } else if (t < x) {
        x = x - r;
        wrf(field, x);
        if (x < t) wrf(field, t);
    }
}
float clampf(float v, float lo, float hi) {
    const float a = v > lo ? v : lo;
    return a < hi ? a : hi;
}
void weight(CpuContext& ctx, u32 driver, float w) { gcall<entry::blend_link_set_weight>(ctx, driver, w); }
}  // namespace

u32 vehicle::clip_track(CpuContext& ctx, u32 m, u32 key) {
    const u32 s = track_slot(ctx, m, key);
    return s != 0 ? rd32(s) : 0u;
}

// a0 not read, a1 clip key; v0 1 when the clip registry holds it.
GUEST_FUNCTION(anim_key_known, 0x08A6D8DC) { ctx.v0() = key_known(ctx, ctx.a1()) ? 1u : 0u; }

// a0 entity, a1 clip key, a2 byte: the alternate track form. Restarts the clip in the request layer.
GUEST_FUNCTION(vehicle_anim_play, 0x08A6D458) { play(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); }

// a0 vehicle, a1 clip key, a2 and a3 flag bytes (the first asks for the alternate form, the
// second for a clip that plays once): the clip starts as a new track in the request layer,
// fading in through a link of its own. Both labels resume with only part of the state in known
// registers (the layer search's result, the layer), so entering there is fatal.
GUEST_REGION(vehicle_anim_start, 0x08A6D2BC, 0x08A6D3B0, 0x08A6D3C8) {
    using L = vehicle_anim_start_label;
    switch (const L at = GUEST_LABEL(vehicle_anim_start)) {
    case L::at_08A6D2BC:
        start(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, (ctx.a3() & 0xFFu) != 0);
        break;
    case L::at_08A6D3B0:
    case L::at_08A6D3C8:
        label_fatal(ctx, at);
    }
}

// a0 not read, a1 entity, a2 clip key: started in the root layer unless a track of it is there.
GUEST_FUNCTION(entity_anim_start_once, 0x08A6D5C4) {
    const u32 e = ctx.a1(), key = ctx.a2();
    if (key == 0 || !key_known(ctx, key)) return;
    const u32 m = model_of(e);
    if (m == 0) return;
    if (const u32 s = gcall<entry::keyed_tree_find>(ctx, m + TRACK_TREE, key, 1u); s != 0 && rd32(s) != 0) return;
    const u32 track = gcall<entry::anim_track_start>(ctx, m, key, TRACK_ALTERNATE, 0u, key, 0u, 0u);
    if (track == 0) return;
    gcall<entry::anim_track_request_state>(ctx, track, 1u);
    gcall<entry::hooked_model_instance_reset>(ctx, m);
}

// a0 entity, a1 clip key; v0 1 while its track runs.
GUEST_FUNCTION(vehicle_anim_playing, 0x08A6D690) {
    const u32 m = model_of(ctx.a0()), key = ctx.a1();
    u32 playing = 0;
    if (m != 0) {
        const u32 s = gcall<entry::keyed_tree_find>(ctx, m + TRACK_TREE, key, 1u);
        if (s != 0 && rd32(s) != 0) playing = gcall_virtual(ctx, rd32(s), track_busy) == 0 ? 1u : 0u;
    }
    ctx.v0() = playing;
}

// a0 vehicle: standing still, its state clip chosen again.
GUEST_FUNCTION(vehicle_motion_reset, 0x08A6D6FC) {
    const u32 self = ctx.a0();
    for (u32 i = 0; i < 3; ++i) wrf(self + local_velocity + 4 * i, 0.0f);
    set(self, flags, get(self, flags) & ~DRIFT_COPY);
    gcall<entry::vehicle_anim_select_play>(ctx, self);
}

// a0 vehicle: the primary state clip, unless the class suppresses state clips.
GUEST_FUNCTION(vehicle_primary_anim_play, 0x08A76758) {
    const u32 self = ctx.a0();
    if ((get(self, flags) & NO_STATE_CLIPS) == 0) play(ctx, self, primary_clip(ctx, self), true);
}

// a0 vehicle: the primary clip and the steering blend where the blend is on, else the other clip.
GUEST_FUNCTION(vehicle_anim_select_play, 0x08A767A4) {
    const u32 self = ctx.a0();
    if ((get(self, flags) & NO_STATE_CLIPS) != 0) return;
    if ((get(self, flags) & STEER_BLEND) != 0) {
        play(ctx, self, primary_clip(ctx, self), true);
        gcall<entry::steer_blend_setup>(ctx, self);
    } else {
        play(ctx, self, gcall<entry::vehicle_tunable_int_get_1ACFB5C1>(ctx, self), true);
    }
}

// a0 vehicle: once a destroyed vehicle's death clip has run, the sequence is marked done.
GUEST_FUNCTION(vehicle_death_anim_check, 0x08A76548) {
    const u32 self = ctx.a0();
    if (get(model_base_of(self), hit_points) > 0.0f) return;
    if (gcall<entry::vehicle_base_has_tunables>(ctx, self) == 0 || (get(self, flags) & DEATH_DONE) != 0) return;
    const u32 clip = gcall<entry::vehicle_base_tunable_key>(ctx, self);
    if (gcall<entry::vehicle_anim_playing>(ctx, self, clip) != 0) return;
    set(self, flags, get(self, flags) | DEATH_DONE);
    if ((gcall<entry::vehicle_property_bool_get_6339A58A>(ctx, self) & 0xFFu) != 0)
        gcall_virtual(ctx, self, death_done_hook);
}

// a0 vehicle: the three blend tracks started and held, each with its own weight driver.
GUEST_FUNCTION(steer_blend_setup, 0x08A76820) {
    const u32 self = ctx.a0();
    if ((get(self, flags) & STEER_BLEND) == 0) return;
    const u32 def = vehicle_definition(ctx, self);
    const u32 aux = gcall<entry::param_get_ref>(ctx, def, CLIP_AUX, 0u);
    const u32 neg = gcall<entry::param_get_ref>(ctx, def, CLIP_NEG, 0u);
    const u32 pos = gcall<entry::param_get_ref>(ctx, def, CLIP_POS, 0u);
    set(self, blend_rate, gcall_f<entry::param_get_float>(ctx, def, BLEND_RATE, entry::steer_blend_rate_default.get()));
    if (!key_known(ctx, aux) || !key_known(ctx, neg) || !key_known(ctx, pos)) return;
    const u32 m = model_of(self);
    if (m == 0) return;
    auto start = [&](u32 key, u32 track_at, u32 driver_at, float w) {
        const u32 d = new_driver(ctx, w);
        wr32(self + driver_at, d);
        wr32(self + track_at, gcall<entry::anim_track_start>(ctx, m, key, BLEND_TRACK_FLAGS, 0u, key, d, 0u));
    };
    start(neg, blend_tracks + 4, blend_drivers, entry::steer_blend_rate_default.get());
    start(pos, blend_tracks + 8, blend_drivers + 4, 0.0f);
    start(aux, blend_tracks, blend_drivers + 8, 0.0f);
    const u32 tn = rd32(self + blend_tracks + 4), tp = rd32(self + blend_tracks + 8), ta = rd32(self + blend_tracks);
    if (tn != 0 && tp != 0 && ta != 0) {
        gcall<entry::anim_track_request_state>(ctx, tn, HELD);
        gcall<entry::anim_track_request_state>(ctx, tp, HELD);
        gcall<entry::anim_track_request_state>(ctx, ta, HELD);
        wrf(self + blend_phases + 8, 0.0f);
        wrf(self + blend_phases, 0.0f);
        wrf(self + blend_phases + 4, 0.0f);
    } else {
        set(self, flags, get(self, flags) & ~STEER_BLEND);
    }
}

// a0 vehicle: the blend phases follow the axes; the leading side takes the weight.
GUEST_FUNCTION(steer_blend_update, 0x08A76AB0) {
    const u32 self = ctx.a0();
    if ((get(self, flags) & STEER_BLEND) == 0) return;
    if (const u32 h = get(self, controllable::components); h != 0 && get(h, compholder::current) != 0) return;
    if ((get(self, flags_b) & BLEND_PAUSED) != 0) return;
    const u32 ta = rd32(self + blend_tracks), tn = rd32(self + blend_tracks + 4), tp = rd32(self + blend_tracks + 8);
    if (ta == 0 || tn == 0 || tp == 0 || model_of(self) == 0) return;
    const float r = entry::game_delta.get() * get(self, blend_rate);
    const float lim = entry::steer_blend_limit.get(), wt = entry::steer_blend_weight.get();
    const u32 pn = self + blend_phases, pp = self + blend_phases + 4, pa = self + blend_phases + 8;
    const float axis = get(self, steer_yaw);
    approach(pn, clampf(-axis, 0.0f, lim), r);
    approach(pp, clampf(axis, 0.0f, lim), r);
    const u32 dn = rd32(self + blend_drivers), dp = rd32(self + blend_drivers + 4), da = rd32(self + blend_drivers + 8);
    if (rdf(pp) > rdf(pn)) {
        weight(ctx, dn, 0.0f);
        weight(ctx, dp, wt);
    } else if (rdf(pn) > rdf(pp)) {
        weight(ctx, dn, wt);
        weight(ctx, dp, 0.0f);
    }
    gcall<entry::anim_track_set_phase>(ctx, tn, 0u, rdf(pn));
    gcall<entry::anim_track_set_phase>(ctx, tp, 0u, rdf(pp));
    approach(pa, clampf(-get(self, axis_blend), entry::steer_blend_aux_low.get(), lim), r);
    if (rdf(pa) < 0.0f) wrf(pa, 0.0f);
    weight(ctx, da, rdf(pa) >= entry::steer_blend_aux_threshold.get() ? wt : 0.0f);
    gcall<entry::anim_track_set_phase>(ctx, ta, 0u, rdf(pa));
}
