// Sounds driven by animation events. Clips list events at phases; once a frame each active track
// of a model compares its old and new phase with them. An instant event that the phase crossed
// fires a one-shot sound, a stream and a cue at the model's root bone; a ranged event keeps a
// voice alive while the phase stays inside it. The model's list of sound entries (one per event
// key) is then brought up to date: voices restarted, streams started and moved, stale ones
// stopped. Models held by attached nodes get the same treatment.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/event_sounds.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// No list of a real model comes near this.
constexpr u32 LIST_STEP_LIMIT = 1u << 20;
// Held models of held models: real attachments go two or three levels deep. A model that holds
// itself (directly or not) would otherwise recurse until the host stack runs out.
constexpr u32 HELD_DEPTH_LIMIT = 8;

constexpr u32 TRACK_ACTIVE = 0x1;
constexpr u32 TRACK_LOOPING = 0x10000;
constexpr u32 TRACK_BACKWARD = 0x20000;
constexpr i32 TRACK_PLAYING = 1;
constexpr u32 NO_HANDLE = 0xFFFFFFFFu;

u32 g_depth = 0;

struct DepthGuard : HeldDepthGuard {
    explicit DepthGuard(const char* what) : HeldDepthGuard(g_depth, HELD_DEPTH_LIMIT, what, " are skipped") {}
};

// Root bone in world space, else the instance's stored position, into `out` (three floats).
void sound_position(CpuContext& ctx, u32 inst, u32 out) {
    if (gcall<entry::bone_chain_transform>(ctx, inst, 0u, out, 0u, 1u) != 0) return;
    for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, rdf(inst + minst::position + 4 * i));
}

u32 held_model(CpuContext& ctx, u32 node) { return gcall_virtual(ctx, node, anode::vslot::held_model); }

// First entry of the instance's list with `key`, or 0.
u32 find_entry(u32 inst, u32 key) {
    LoopBound bound("event sound list", LIST_STEP_LIMIT);
    for (u32 e = get(inst, minst::sounds); e != 0; e = get(e, evsound::next)) {
        bound.step();
        if (get(e, evsound::key) == key) return e;
    }
    return 0;
}

void push_entry(u32 inst, u32 e) {
    set(e, evsound::next, get(inst, minst::sounds));
    set(inst, minst::sounds, e);
}

// Whether an instant event at phase w fires for a track that moved from `old_p` to `new_p`.
bool instant_fires(float w, float old_p, float new_p, float start, float end, bool loop, bool backward) {
    const bool stops_at_end = w == new_p && w == end && !loop;
    if (!backward) {
        if (!(new_p < old_p)) return (old_p <= w && w < new_p) || stops_at_end;
        return (old_p <= w && w <= end) || (start <= w && w < new_p);
    }
    if (!(new_p > old_p)) return (new_p < w && w <= old_p) || stops_at_end;
    return (start <= w && w <= old_p) || (new_p < w && w <= end);
}
}  // namespace

// ---- Event definitions ---------------------------------------------------------------------------

// a0 = clip record, a1 = key. v0 = a definition from the clip's table, or 0.
GUEST_FUNCTION(clip_find_event_def, 0x08828FF8) {
    const u32 clip = ctx.a0(), key = ctx.a1();
    const i32 n = get(clip, clip_events::def_count);
    ctx.v0() = n == 0 ? 0u : gcall<entry::keyed_entry_pick>(ctx, n, get(clip, clip_events::defs), key);
}

// a0 = model definition, a1 = key. v0 = a definition from its table, or 0.
GUEST_FUNCTION(modeldef_find_event, 0x08828FBC) {
    const u32 def = ctx.a0(), key = ctx.a1();
    const i32 n = get(def, mdef_events::def_count);
    ctx.v0() = n == 0 ? 0u : gcall<entry::keyed_entry_pick>(ctx, n, get(def, mdef_events::defs), key);
}

// a0 = instance, a1 = key. v0 = the definition from the instance's own definition, else from the
// models its nodes hold (in list order, depth first), else 0.
GUEST_FUNCTION(model_find_event_def, 0x08817950) {
    const u32 inst = ctx.a0(), key = ctx.a1();
    ctx.v0() = 0;
    DepthGuard depth("model_find_event_def");
    if (!depth.ok) return;
    const u32 def = get(inst, minst::def);
    if (def != 0 && get(def, mdef_events::def_count) != 0) {
        if (const u32 r = gcall<entry::modeldef_find_event>(ctx, def, key)) {
            ctx.v0() = r;
            return;
        }
    }
    LoopBound bound("model node list", LIST_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        const u32 held = held_model(ctx, n);
        if (held == 0) continue;
        if (const u32 r = gcall<entry::model_find_event_def>(ctx, held, key)) {
            ctx.v0() = r;
            return;
        }
    }
    ctx.v0() = 0;
}

// a0 = instance, a1 = key, a2 = clip record. v0 = the model's definition, else the clip's, else 0.
GUEST_FUNCTION(anim_event_find, 0x088179FC) {
    const u32 inst = ctx.a0(), key = ctx.a1(), clip = ctx.a2();
    const u32 r = gcall<entry::model_find_event_def>(ctx, inst, key);
    ctx.v0() = r == 0 ? gcall<entry::clip_find_event_def>(ctx, clip, key) : r;
}

// ---- Entries -------------------------------------------------------------------------------------

// v0 = a cleared entry from the pool, or 0 when the pool has none.
GUEST_FUNCTION(event_sound_entry_alloc, 0x08813E44) {
    const u32 e = gcall<entry::pool_alloc>(ctx, u32{entry::event_sound_pool});
    if (e != 0) {
        set(e, evsound::handle, -1);
        set(e, evsound::key, NO_HANDLE);
        set(e, evsound::sound, 0);
        set(e, evsound::tag, 0);
        set(e, evsound::marked, 0);
        set(e, evsound::stream, 0);
        set(e, evsound::next, 0);
    }
    ctx.v0() = e;
}

// a0 = entry.
GUEST_FUNCTION(event_sound_entry_free, 0x08813E88) {
    gcall<entry::pool_free>(ctx, u32{entry::event_sound_pool}, ctx.a0());
}

// a0 = entry: its stream released or its voice stopped at once; the handle becomes -1.
GUEST_FUNCTION(anim_sound_entry_stop, 0x08815F14) {
    const u32 e = ctx.a0();
    if (get(e, evsound::stream) != 0) gcall<entry::sound_stream_release>(ctx, e);
    else gcall<entry::sound_stop>(ctx, e, 0.0f);
}

// a0 = instance, a1 = key, a2 = clip record, a3 = stream id. Files (or turns an entry into) a
// stream entry that the next pass starts. v0 = 1 when an entry was marked, 0 when the pool ran out.
GUEST_FUNCTION(model_event_stream_start, 0x08815DE4) {
    const u32 inst = ctx.a0(), key = ctx.a1(), clip = ctx.a2(), stream = ctx.a3();
    const u32 tag = get(clip, clip_events::name_hash);
    u32 e = find_entry(inst, key);
    if (e != 0) {
        if (get(e, evsound::stream) == 0) {
            gcall<entry::anim_sound_entry_stop>(ctx, e);
            set(e, evsound::sound, stream);
            set(e, evsound::tag, tag);
            set(e, evsound::stream, 1);
        }
    } else {
        e = gcall<entry::event_sound_entry_alloc>(ctx);
        if (e == 0) {
            ctx.v0() = 0;
            return;
        }
        set(e, evsound::key, key);
        set(e, evsound::sound, stream);
        set(e, evsound::tag, tag);
        set(e, evsound::stream, 1);
        push_entry(inst, e);
    }
    set(e, evsound::marked, 1);
    ctx.v0() = 1;
}

// a0 = instance, a1 = key, a2 = clip record. Keeps the key's entry alive for this frame, switching
// its sound when another clip notes it. v0 = 1 when marked or created, 0 otherwise.
GUEST_FUNCTION(anim_event_sound_note, 0x08815C78) {
    const u32 inst = ctx.a0(), key = ctx.a1(), clip = ctx.a2();
    const u32 tag = get(clip, clip_events::name_hash);
    u32 e = find_entry(inst, key);
    if (e != 0) {
        if (get(e, evsound::marked) == 0 && get(e, evsound::tag) != tag && get(e, evsound::stream) == 0) {
            const u32 def = gcall<entry::anim_event_find>(ctx, inst, key, clip);
            if (def != 0 && get(def, evdef::stream) != 0) {
                ctx.v0() = gcall<entry::model_event_stream_start>(ctx, inst, key, clip, get(def, evdef::stream));
                return;
            }
            const u32 voice = def == 0 ? 0u : get(def, evdef::voice);
            if (def == 0 || voice != get(e, evsound::sound)) {
                gcall<entry::sound_stop>(ctx, e, 0.0f);
                set(e, evsound::sound, voice);
            }
            set(e, evsound::tag, tag);
        }
        set(e, evsound::marked, 1);
        ctx.v0() = 1;
        return;
    }
    const u32 def = gcall<entry::anim_event_find>(ctx, inst, key, clip);
    if (def == 0) {
        ctx.v0() = 0;
        return;
    }
    if (const u32 stream = get(def, evdef::stream)) {
        ctx.v0() = gcall<entry::model_event_stream_start>(ctx, inst, key, clip, stream);
        return;
    }
    e = gcall<entry::event_sound_entry_alloc>(ctx);
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    set(e, evsound::key, key);
    set(e, evsound::sound, get(def, evdef::voice));
    set(e, evsound::tag, tag);
    set(e, evsound::stream, 0);
    set(e, evsound::marked, 1);
    push_entry(inst, e);
    ctx.v0() = 1;
}

// ---- Firing and the per-track scan ---------------------------------------------------------------

// a0 = instance, a1 = key, a2 = clip record, a3 = position (three floats).
GUEST_FUNCTION(anim_event_fire, 0x0881587C) {
    const u32 inst = ctx.a0(), key = ctx.a1(), clip = ctx.a2(), pos = ctx.a3();
    u32 def = gcall<entry::model_find_event_def>(ctx, inst, key);
    if (def == 0) def = gcall<entry::clip_find_event_def>(ctx, clip, key);
    if (def == 0) return;
    if (const u32 voice = get(def, evdef::voice)) {
        const u32 s = gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), voice);
        if (s != 0 && get(s, sdef::looping) == 0) {
            const float v = entry::event_oneshot_param.get();
            gcall<entry::sound_play_def>(ctx, s, 0u, pos, v, v);
        }
    }
    if (const u32 stream = get(def, evdef::stream)) gcall<entry::model_event_stream_start>(ctx, inst, key, clip, stream);
    if (const u32 cue = gcall<entry::sound_registry_lookup>(ctx, get(def, evdef::cue))) {
        // The cue may switch the current view; the one that was current comes back afterwards.
        const u32 view = entry::view_index.get();
        gcall<entry::sound_cue_play>(ctx, cue, pos, get(def, evdef::cue_a), get(def, evdef::cue_b),
                                     get(def, evdef::cue_c), get(def, evdef::cue_d));
        render_view_select(view);
    }
}

// a0 = track. Fires the instant events its phase step crossed and notes the ranged events its
// phase lies in while it plays.
GUEST_FUNCTION(anim_track_scan_events, 0x08825BBC) {
    const u32 track = ctx.a0();
    if (get(track, atrack::clip) == 0) return;
    const u32 owner = get(track, aitem::owner);
    GuestFrame frame(ctx, 16);
    const u32 pos = frame.at(0);
    sound_position(ctx, owner, pos);
    const float new_p = get(track, atrack::phase_now), old_p = get(track, atrack::phase_before);
    const bool moved = !(new_p == old_p);
    const bool playing = get(track, atrack::state) == TRACK_PLAYING;
    const u32 flags = get(track, aitem::flags);
    const float start = get(track, atrack::range_start), end = get(track, atrack::range_end);
    // The clip and its count are read afresh for every event: a sound call may run game code.
    for (u32 i = 0;; ++i) {
        const u32 clip = get(track, atrack::clip);
        if (clip == 0) return;
        const i32 count = get(clip, clip_events::count);
        if (count <= 0 || i >= (u32)count) return;
        // The count comes from a clip file: no event is read past the end of guest memory.
        const u32 table = get(clip, clip_events::table);
        const u64 span = (u64)clip_events::event_size * (i + 1);
        if (guest_clip_len(table, span) < span) return;
        const u32 ev = table + clip_events::event_size * i;
        const float w = get(ev, clip_event::start), v = get(ev, clip_event::end);
        const u32 key = get(ev, clip_event::key);
        if (!(w == v)) {
            if (playing && w <= new_p && new_p <= v) gcall<entry::anim_event_sound_note>(ctx, owner, key, clip);
        } else if (moved && instant_fires(w, old_p, new_p, start, end, (flags & TRACK_LOOPING) != 0,
                                          (flags & TRACK_BACKWARD) != 0)) {
            gcall<entry::anim_event_fire>(ctx, owner, key, clip, pos);
        }
    }
}

// a0 = key, a1 = address of the track word (tree walk callback).
GUEST_FUNCTION(track_event_visit_cb, 0x08815838) {
    const u32 at = ctx.a1();
    if (at == 0) return;
    const u32 track = rd32(at);
    if (track != 0 && (get(track, aitem::flags) & TRACK_ACTIVE) != 0) gcall<entry::anim_track_scan_events>(ctx, track);
}

// ---- The per-frame pass --------------------------------------------------------------------------

// a0 = instance.
GUEST_FUNCTION(model_instance_update_event_sounds, 0x088159E4) {
    const u32 inst = ctx.a0();
    DepthGuard depth("model_instance_update_event_sounds");
    if (!depth.ok) return;
    {
        LoopBound bound("event sound list", LIST_STEP_LIMIT);
        for (u32 e = get(inst, minst::sounds); e != 0; e = get(e, evsound::next)) {
            bound.step();
            set(e, evsound::marked, 0);
        }
    }
    const u32 root = get(inst, minst::root_layer);
    if (get(inst, minst::def) != 0 && root != 0 && (get(root, aitem::flags) & aitem::FLAG_ACTIVE) != 0) {
        const u32 tree = inst + minst::tracks;
        set(tree, ktree::busy_flag, 1);
        std::vector<u32> nodes;
        tree_post_order(get(tree, ktree::root), WORD_NODE_LEFT, nodes);
        for (u32 n : nodes) gcall<entry::track_event_visit_cb>(ctx, rd32(n), n + 4);
        set(tree, ktree::busy_flag, 0);
    }
    if (get(inst, minst::sounds) != 0) {
        GuestFrame frame(ctx, 16);
        const u32 pos = frame.at(0);
        sound_position(ctx, inst, pos);
        const float param = entry::event_voice_param.get();
        LoopBound bound("event sound list", LIST_STEP_LIMIT);
        u32 link = minst::sounds.at(inst);
        for (u32 e = rd32(link); e != 0; e = rd32(link)) {
            bound.step();
            bool keep = false;
            if (get(e, evsound::stream) != 0) {
                if (get(e, evsound::handle) == -1) {
                    const u32 d = gcall<entry::sound_def_find_global>(ctx, get(e, evsound::sound));
                    if (d != 0) {
                        gcall<entry::cue_start_at>(ctx, d, pos, (u32)get(inst, minst::owner_id), e);
                        keep = get(e, evsound::handle) != -1;
                    }
                } else if (gcall<entry::sound_stream_status>(ctx, (u32)get(e, evsound::handle)) != 0) {
                    // By handle: the handle's own position step, not the stream record's.
                    gcall<entry::stream_handle_set_position>(ctx, (u32)get(e, evsound::handle), pos);
                    keep = true;
                }
            } else if (get(e, evsound::marked) != 0) {
                keep = true;
                if (get(e, evsound::handle) != -1 &&
                    gcall<entry::sound_voice_status>(ctx, (u32)get(e, evsound::handle)) == 0)
                    gcall<entry::sound_stop>(ctx, e, 0.0f);
                if (get(e, evsound::handle) != -1) {
                    gcall<entry::sound_voice_set_position>(ctx, (u32)get(e, evsound::handle), pos);
                } else if (const u32 id = get(e, evsound::sound)) {
                    // A voice that ended while its range still holds starts again here.
                    const u32 s = gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), id);
                    if (s != 0) gcall<entry::sound_play_def>(ctx, s, e, pos, param, param);
                }
            }
            if (keep) {
                link = evsound::next.at(e);
            } else {
                wr32(link, get(e, evsound::next));
                gcall<entry::anim_sound_entry_stop>(ctx, e);
                gcall<entry::event_sound_entry_free>(ctx, e);
            }
        }
    }
    LoopBound bound("model node list", LIST_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        if (const u32 held = held_model(ctx, n)) gcall<entry::model_instance_update_event_sounds>(ctx, held);
    }
}
