// Sound emitters: placed sounds of the level, kept in one set per sound context. Each frame an
// enabled emitter holds a voice while a listener is inside its audible sphere or box and lets it
// go the moment none is; while it holds one it starts its definition again whenever the voice has
// fallen silent and its restart rule allows. The sets, the ids and the small methods the game's
// objects call live here too.
#include <cmath>
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/play.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"

namespace {
constexpr i32 NONE = -1;
constexpr u32 NO_ID = 999;         // what the game passes for "any free id"
constexpr u32 HIGH_IDS = 200000;   // ids from here on count on the high counter
constexpr u32 LOW_START = 100000;  // where the counters start again after the sets are destroyed
constexpr u32 SET_LINKS = 40;      // left link of a set node (key, 36-byte nested tree)
constexpr u32 EMITTER_LINKS = 124;  // left link of an emitter node (key, 120-byte record)
constexpr u32 VALUE = 4;
constexpr u32 REGION_SIZE = 16;
constexpr u32 ID_SEARCH_LIMIT = 1u << 20;

u32 sets() { return entry::sound_emitter_trees; }

void stop_voice(CpuContext& ctx, u32 e) { gcall<entry::sound_stop>(ctx, semitter::voice.at(e), 0.0f); }

bool voice_sounds(CpuContext& ctx, u32 e) {
    return gcall<entry::sound_voice_status>(ctx, (u32)get(e, semitter::voice)) != 0;
}

// Whether a listener is inside the emitter's audible box (turned when asked) or sphere.
bool audible(CpuContext& ctx, u32 e) {
    if (get(e, semitter::box) != 0) {
        const u32 turn = get(e, semitter::box_turned) != 0 ? e + semitter::orientation : 0u;
        return gcall<entry::sound_listener_in_box>(ctx, e + semitter::position, e + semitter::outer_box, turn) != 0;
    }
    return gcall<entry::sound_in_listener_range>(ctx, e + semitter::position, get(e, semitter::audible_radius)) != 0;
}

// A silent voice asks for a new start when its definition loops or its rule says so.
void decide_restart(CpuContext& ctx, u32 e, u32 def) {
    if (get(def, sdef::looping) != 0) return set(e, semitter::start_request, u8{1});
    if (get(e, semitter::retrigger_rule) == 0) return;
    u32 again = 1;
    if (get(e, semitter::retrigger_in_range) != 0) {
        again = gcall<entry::sound_in_listener_range>(ctx, e + semitter::position, get(e, semitter::retrigger_radius));
    } else if (get(e, semitter::retrigger_in_bounds) != 0) {
        again = gcall<entry::sound_listener_in_bounds>(ctx, e + semitter::retrigger_bounds);
    }
    set(e, semitter::start_request, (u8)(again != 0 ? 1 : 0));
}

// Removes and frees one set (its emitters stopped and destroyed), or lets it wait for the walk
// that holds the outer tree.
u32 remove_set(CpuContext& ctx, u32 key) { return gcall<entry::sound_emitter_sets_remove>(ctx, sets(), key); }
}  // namespace

// a0 = context key (not used), a1 = emitter: one frame of the emitter.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_update) {
    const u32 e = ctx.a1();
    if (entry::sound_emitters_off.get() != 0) return stop_voice(ctx, e);
    const bool wanted = audible(ctx, e) && get(e, semitter::enabled) != 0;
    if (get(e, semitter::voice) == NONE) {
        if (!wanted) return;
        set(e, semitter::voice, (i32)gcall<entry::sound_voice_alloc>(ctx, e));
        set(e, semitter::voice_new, (u8)(get(e, semitter::voice) != NONE ? 1 : 0));
    } else if (!wanted) {
        return stop_voice(ctx, e);
    }
    if (get(e, semitter::voice) == NONE) return;
    if (get(e, semitter::voice_new) != 0) set(e, semitter::voice_new, u8{0});
    if (!voice_sounds(ctx, e)) {
        if (const u32 def = get(e, semitter::def)) {
            decide_restart(ctx, e, def);
            if (get(e, semitter::start_request) != 0) {
                gcall<entry::sound_emitter_start>(ctx, (u32)get(e, semitter::voice), e);
                set(e, semitter::start_request, u8{0});
            }
        }
    }
    if (voice_sounds(ctx, e)) entry::sound_emitters_active.set(entry::sound_emitters_active.get() + 1);
}

// a0 = voice handle, a1 = emitter: its definition starts on that voice, where the emitter stands,
// unless the chance, the free channels or the limit of its kind refuse it.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_start) {
    const i32 h = (i32)ctx.a0();
    const u32 e = ctx.a1();
    const u32 table = entry::sound_voice_table.get(), def = get(e, semitter::def);
    if (entry::sound_voice_pool.get() == 0 || table == 0 || h < 0 || h >= svoice::COUNT || def == 0) return;
    if (!sound_def_may_play(def) || !sound_def_under_limit(def)) return;
    const u32 v = table + svoice::size * (u32)h;
    gcall<entry::sound_voice_stop_now>(ctx, v);
    // The voice follows the emitter, and starts at the level the mixer's solo constant gives
    // (both its volume and its distance scale); the voice's own emitter start reads another float.
    set(v, svoice::emitter, e);
    const float level = entry::mix_solo_constant.get();
    gcall<entry::sound_voice_start>(ctx, v, def, e + semitter::position, level, level);
}

// a0 = key (not used), a1 = emitter: its voice stops at once.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_stop_cb) { stop_voice(ctx, ctx.a1()); }

// a0 = emitter: its audible radius, the length of the outer half extents for a box emitter,
// else its outer distance.
GUEST_FUNCTION_DIRECT(sound_emitter_update_radius) {
    const u32 e = ctx.a0();
    if (get(e, semitter::box) == 0) return set(e, semitter::audible_radius, get(e, semitter::outer_distance));
    const u32 h = e + semitter::outer_box;
    const Vec3 v = vec3_at(h);
    const float x = v.x, y = v.y, z = v.z;

    set(e, semitter::audible_radius, std::sqrt(std::fabs(x * x + y * y + z * z)));
}

// a0 = emitter: a fresh, empty sound region of its own.
GUEST_ENTRY_RULE(sound_emitter_region_init, calls cxx_operator_new renderdata_holder_ctor)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_region_init) {
    const u32 e = ctx.a0();
    const u32 region = gcall<entry::cxx_operator_new>(ctx, REGION_SIZE);
    gcall<entry::renderdata_holder_ctor>(ctx, region);
    set(e, semitter::region, region);
}

// a0 = emitter going away: its region is deleted through the region's class.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_destroy) {
    const u32 e = ctx.a0();
    if (const u32 region = get(e, semitter::region)) gcall_virtual(ctx, region, 0x4_vb);  // slot 1: the deleting destructor
    set(e, semitter::region, 0u);
}

// a0 = emitter set, a1 = id: a new emitter of that id (disabled, one start asked for, no voice),
// or 0 when the set is being walked or has the id already. Id 999 takes the next free low id.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_acquire) {
    const u32 s = ctx.a0(), id = ctx.a1();
    if (id == NO_ID) return void(ctx.v0() = gcall<entry::sound_emitter_create_fresh>(ctx, s, 0u));
    const auto& counter = id < HIGH_IDS ? entry::sound_emitter_next_id_low : entry::sound_emitter_next_id_high;
    if (id >= counter.get()) counter.set(id + 1);
    ctx.v0() = 0;
    if (tree_busy(s) || tree_find(s, id, EMITTER_LINKS, false) != 0) return;
    const u32 e = gcall<entry::sound_emitter_tree_insert>(ctx, s, id);
    if (e == 0) return;
    gcall<entry::sound_emitter_region_init>(ctx, e);
    set(e, semitter::id, id);
    set(e, semitter::start_request, u8{1});
    set(e, semitter::voice, NONE);
    set(e, semitter::enabled, u8{0});
    ctx.v0() = e;
}

// a0 = emitter set, a1 = byte: a new emitter under the next id that neither the set nor the sets
// behind it use, from the high range when the byte is set.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_create_fresh) {
    const u32 s = ctx.a0();
    const auto& counter = (ctx.a1() & 0xFFu) != 0 ? entry::sound_emitter_next_id_high : entry::sound_emitter_next_id_low;
    const u32 parent = get(s, ktree::parent);
    LoopBound bound("sound emitter id search", ID_SEARCH_LIMIT);
    u32 id = counter.get();
    while (tree_find(s, id, EMITTER_LINKS, false) != 0 || (parent != 0 && tree_find(parent, id, EMITTER_LINKS, true) != 0)) {
        bound.step();
        counter.set(id + 1);
        id = counter.get();
    }
    counter.set(id + 1);
    ctx.v0() = gcall<entry::sound_emitter_acquire>(ctx, s, id);
}

// ---- Small methods (a0 = emitter) --------------------------------------------------------------

// v0 = whether the emitter holds a voice.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_has_voice) { ctx.v0() = get(ctx.a0(), semitter::voice) != NONE ? 1u : 0u; }

// The emitter takes a voice of its own (-1 when none is free or it plays nothing).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_take_voice) {
    const u32 e = ctx.a0();
    set(e, semitter::voice, (i32)gcall<entry::sound_voice_alloc>(ctx, e));
}

// v0 = whether the emitter's voice still sounds (0 without one).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_voice_status) { ctx.v0() = voice_sounds(ctx, ctx.a0()) ? 1u : 0u; }

// The emitter's voice stops at once and goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_stop) { stop_voice(ctx, ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_enable) { set(ctx.a0(), semitter::enabled, u8{1}); }

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_disable) { set(ctx.a0(), semitter::enabled, u8{0}); }

// Enabled, and asked to start its definition once more when its voice is next found silent.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_trigger) {
    set(ctx.a0(), semitter::enabled, u8{1});
    set(ctx.a0(), semitter::start_request, u8{1});
}

// a1 = three floats: the emitter moves there, and its voice with it when it has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_set_position) {
    const u32 e = ctx.a0(), p = ctx.a1();
    for (u32 i = 0; i < 12; i += 4) wr32(e + semitter::position + i, rd32(p + i));
    if (get(e, semitter::voice) != NONE) gcall<entry::sound_voice_set_position>(ctx, (u32)get(e, semitter::voice), e + semitter::position);
}

// ---- Emitter sets ------------------------------------------------------------------------------

// a0 = set, a1 = parent context key: the set falls back to the parent's set when that one exists.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_set_link) {
    const u32 s = ctx.a0(), parent_key = ctx.a1();
    if (const u32 parent = gcall<entry::sound_emitter_sets_find>(ctx, sets(), parent_key, 1u)) set(s, ktree::parent, parent);
}

// a0 = context key, a1 = parent key: the context's set, made (and linked) when it has none; 0
// while the sets are being walked.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_set_get) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 found = gcall<entry::sound_emitter_sets_find>(ctx, sets(), key, 1u)) return void(ctx.v0() = found);
    ctx.v0() = 0;
    if (tree_busy(sets())) return;
    const u32 s = gcall<entry::sound_emitter_sets_insert>(ctx, sets(), key);
    if (s == 0) return;
    gcall<entry::sound_emitter_set_link>(ctx, s, parent);
    ctx.v0() = s;
}

// a0 = context key, a1 = parent key.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_set_link_key) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 s = gcall<entry::sound_emitter_sets_find>(ctx, sets(), key, 1u)) gcall<entry::sound_emitter_set_link>(ctx, s, parent);
}

// a0 = context key: v0 = 1 when its set went (or waits to go), 0 for an unknown key. The set
// selected for the game's objects is forgotten with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_set_remove) {
    const u32 key = ctx.a0();
    const u32 s = gcall<entry::sound_emitter_sets_find>(ctx, sets(), key, 1u);
    if (s != 0 && entry::sound_emitter_set_current.get() == s) entry::sound_emitter_set_current.set(0);
    ctx.v0() = remove_set(ctx, key);
}

// Every emitter's voice stops; sets removed meanwhile go at the end.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitters_stop_all) {
    const u32 t = sets();
    set(t, ktree::busy_flag, u8{1});
    ScratchList<u32> list;
    std::vector<u32>& nodes = *list;
    tree_post_order(get(t, ktree::root), SET_LINKS, nodes);
    for (const u32 node : nodes)
        gcall<entry::sound_emitter_tree_visit>(ctx, node + VALUE, guest_entry_address(entry::sound_emitter_stop_cb), 0u);
    gcall<entry::sound_emitter_sets_purge>(ctx, t);
    set(t, ktree::busy_flag, u8{0});
}

namespace {
// Frees every set with its emitters and the list of removals that were waiting.
void destroy_sets(CpuContext& ctx) {
    const u32 t = sets();
    if (const u32 root = get(t, ktree::root)) gcall<entry::sound_emitter_sets_destroy_nodes>(ctx, t, root);
    if (const u32 keys = get(t, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
}
}  // namespace

// Every set goes with its emitters; the id counters start again.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_destroy) {
    const u32 t = sets();
    destroy_sets(ctx);
    entry::sound_emitter_next_id_low.set(LOW_START);
    entry::sound_emitter_next_id_high.set(HIGH_IDS);
    set(t, ktree::root, 0u);
    set(t, ktree::count, 0);
    set(t, ktree::deferred, 0u);
    set(t, ktree::deferred_count, 0);
    entry::sound_emitter_set_current.set(0);
}

// The file's statics: the tree of emitter sets starts empty; at exit whatever sets are left are
// freed with their emitters.
GUEST_STATIC_INIT(sound_emitter_statics) {
    if (construct) {
        guest_fill(sets(), 0, ktree::size);
        return;
    }
    destroy_sets(ctx);
}
