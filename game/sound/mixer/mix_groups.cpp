// Mix groups and the mixer: the group tree, its fades (solo, mute and a timed level fade), the
// effective level of every group and the five switches that children inherit.
//
// A group's effective level multiplies its level by what its parent ended up with, then by its
// mute fade and by a solo factor that all groups share (the lowest solo fade of the pass pulls
// every other group down). It is recomputed only on frames where something changed.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mix_groups.h"
#include "game/sound/mixer/mixer.h"
#include "game/toolkit/scratch.h"

namespace {
// Far above any group tree a mix file holds; a loop in corrupt parent links ends here.
constexpr u32 CHAIN_LIMIT = 1u << 20;
constexpr u32 FEATURE_SWITCHES = 4;

u32 mixer() { return entry::sound_mixer.get(); }

void add_solo(i32 by) {
    const u32 m = mixer();
    if (m == 0) return;
    set(m, mix_mixer::solo_count, get(m, mix_mixer::solo_count) + by);
    set(m, mix_mixer::dirty, 1);
}

// A fade value moves towards 0 while its request is set and back up to the top when it is
// clear; the group's matching byte is set once the value reaches 0 and cleared once it rises
// above 0. The solo fade also keeps the mixer's count of soloed groups. True when it moved.
struct Fade {
    u32 request_off, value_off, on_off;
    bool counts_solo;
};

bool step_fade(CpuContext& ctx, u32 g, const Fade& f, float step, float top) {
    const float v = rdf(g + f.value_off);
    if (rd8(g + f.request_off) != 0) {
        if (v == 0.0f) return false;
        float nv = v - step;
        if (nv <= 0.0f) {
            nv = 0.0f;
            if (rd8(g + f.on_off) == 0) {
                wr8(g + f.on_off, 1);
                if (f.counts_solo) gcall<entry::sound_mixer_solo_add>(ctx);
            }
        }
        wrf(g + f.value_off, nv);
        return true;
    }
    if (v == top) return false;
    float nv = v + step;
    if (nv > top) nv = top;
    wrf(g + f.value_off, nv);
    if (rd8(g + f.on_off) != 0 && nv > 0.0f) {
        wr8(g + f.on_off, 0);
        if (f.counts_solo) gcall<entry::sound_mixer_solo_remove>(ctx);
    }
    return true;
}

constexpr Fade SOLO_FADE{mix_group::solo_request.offset, mix_group::solo_value.offset, mix_group::soloed.offset, true};
constexpr Fade MUTE_FADE{mix_group::mute_request.offset, mix_group::mute_value.offset, mix_group::muted.offset, false};

u32 parent_of(u32 g) { return get(g, mix_group::parent); }
}  // namespace

void mix_group_fade_step(CpuContext& ctx, u32 g) {
    const float time = get(g, mix_group::fade_time);
    if (time == 0.0f) return;
    const float step = entry::frame_time.get() / time;
    const float top = entry::mix_fade_top.get();
    bool changed = step_fade(ctx, g, SOLO_FADE, step, top);
    changed = step_fade(ctx, g, MUTE_FADE, step, top) || changed;
    const float p = get(g, mix_group::fade_progress);
    if (p != top) {
        float np = p + step;
        if (np > top) np = top;
        set(g, mix_group::fade_progress, np);
        set(g, mix_group::level, get(g, mix_group::fade_from) * (top - np) + get(g, mix_group::fade_to) * np);
        changed = true;
    }
    if (changed) {
        mix_mark_dirty();
    } else {
        set(g, mix_group::fade_time, 0.0f);
    }
}

// The parent is worked out first (each group once per pass, by its stamp); a muted group gives
// 0, which its children then multiply by. The chain is walked with a host list so a deep tree
// costs no stack.
void mix_group_effective_level(u32 g, u32 generation, float minimum) {
    ScratchList<u32> list;
    std::vector<u32>& chain = *list;
    LoopBound bound("mix group parents", CHAIN_LIMIT);
    bool stopped_on_muted = false;
    for (u32 cur = g; cur != 0 && get(cur, mix_group::stamp) != generation; cur = parent_of(cur)) {
        bound.step();
        set(cur, mix_group::stamp, generation);
        chain.push_back(cur);
        if (get(cur, mix_group::muted) != 0) {
            set(cur, mix_group::effective, 0.0f);
            stopped_on_muted = true;
            break;
        }
    }
    const float k2 = entry::mix_solo_constant.get();
    const size_t first = stopped_on_muted ? chain.size() - 1 : chain.size();
    for (size_t i = first; i-- > 0;) {
        const u32 cur = chain[i];
        float e = get(cur, mix_group::level);
        if (const u32 p = parent_of(cur)) e *= get(p, mix_group::effective);
        e = (k2 - get(cur, mix_group::solo_value) + minimum) * (get(cur, mix_group::mute_value) * e);
        set(cur, mix_group::effective, e);
    }
}

void mix_mark_dirty() {
    if (const u32 m = mixer()) set(m, mix_mixer::dirty, 1);
}

u32 mix_update(CpuContext& ctx, u32 m) {
    if (get(m, mix_mixer::dirty) == 0) return 0;
    set(m, mix_mixer::dirty, 0);
    const i32 n = get(m, mix_mixer::count);
    const u32 count = n > 0 ? (u32)n : 0u;
    const u32 groups = get(m, mix_mixer::groups);
    float minimum = entry::mix_solo_min_start.get();
    for (u32 i = 0; i < count; ++i) {
        const u32 g = rd32(groups + 4 * i);
        if (g == 0) continue;
        gcall<entry::sound_group_fade_step>(ctx, g);
        const float s = get(g, mix_group::solo_value);
        if (s < minimum) minimum = s;
    }
    const u32 generation = get(m, mix_mixer::generation) + 1;
    set(m, mix_mixer::generation, generation);
    for (u32 i = 0; i < count; ++i) {
        const u32 g = rd32(groups + 4 * i);
        if (g == 0) continue;
        gcall<entry::sound_group_effective_level>(ctx, g, generation, minimum);
        set(g, mix_group::effective, get(g, mix_group::effective) * get(m, mix_mixer::master));
    }
    return 1;
}

void mix_group_set_solo(u32 g, u8 flag) {
    if (get(g, mix_group::soloed) == flag) return;
    set(g, mix_group::soloed, flag);
    add_solo(flag != 0 ? 1 : -1);
    set(g, mix_group::solo_request, flag);
    set(g, mix_group::solo_value, flag != 0 ? 0.0f : entry::mix_solo_off_value.get());
}

u32 mix_group_find(CpuContext& ctx, u32 hash) {
    const u32 value = gcall<entry::sound_keyed_tree_find>(ctx, entry::sound_group_index, hash, 1u);
    return value != 0 ? rd32(value) : 0u;
}

// Switch +15 is on when the group or any ancestor has it; each of +16 .. +19 only when the group
// and every ancestor have it. A top group answers with its own byte.
u32 mix_switch_or(u32 g, u32 off) {
    LoopBound bound("mix group parents", CHAIN_LIMIT);
    for (;; g = parent_of(g)) {
        bound.step();
        const u8 b = rd8(g + off);
        if (parent_of(g) == 0) return b;
        if (b != 0) return 1;
    }
}

u32 mix_switch_and(u32 g, u32 off) {
    LoopBound bound("mix group parents", CHAIN_LIMIT);
    for (;; g = parent_of(g)) {
        bound.step();
        const u8 b = rd8(g + off);
        if (parent_of(g) == 0 || b == 0) return b;
    }
}

// ---- Groups ------------------------------------------------------------------------------------
// a0 group, a1 name: every field at its first value, then the group joins the index by name.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_construct) {
    const u32 g = ctx.a0(), name = ctx.a1();
    const float one = entry::mix_fade_start.get();
    set(g, mix_group::level, entry::mix_level_start.get());
    set(g, mix_group::param_a, rd32(entry::mix_param_start.addr));
    set(g, mix_group::param_b, rd32(entry::mix_level_start.addr));
    for (u32 off = mix_group::option.offset; off < mix_group::features; ++off) wr8(g + off, 0);
    for (u32 i = 0; i < FEATURE_SWITCHES; ++i) wr8(g + mix_group::features + i, 1);
    set(g, mix_group::parent, 0u);
    set(g, mix_group::locked, 0);
    set(g, mix_group::effective, one);
    set(g, mix_group::stamp, 0u);
    set(g, mix_group::solo_request, 0);
    set(g, mix_group::mute_request, 0);
    set(g, mix_group::solo_value, one);
    set(g, mix_group::mute_value, one);
    set(g, mix_group::fade_from, one);
    set(g, mix_group::fade_to, one);
    set(g, mix_group::fade_progress, one);
    set(g, mix_group::fade_time, 0.0f);
    set(g, mix_group::name_hash, gcall<entry::hash_path>(ctx, name));
    gcall<entry::sound_group_index_insert>(ctx, g);
}

// a0 group, a1 parent name. A name that is not indexed leaves the group without a parent. A
// parent that is the group itself or one of its descendants would close a loop that the switch
// walks and the level pass would follow for ever: it is refused and the group keeps the parent
// it had.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_set_parent) {
    const u32 g = ctx.a0();
    const u32 p = mix_group_find(ctx, gcall<entry::hash_path>(ctx, ctx.a1()));
    bool loop = false;
    LoopBound bound("mix group parents", CHAIN_LIMIT);
    for (u32 a = p; a != 0 && !loop; a = parent_of(a)) {
        bound.step();
        loop = a == g;
    }
    if (loop) {
        log_printf("sound_group_set_parent: group %08x refused as the parent of %08x, it would close a loop", p, g);
    } else {
        set(g, mix_group::parent, p);
    }
    mix_mark_dirty();
}

// a0 group: indexed by its name hash unless the index is being walked or the name is taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_index_insert) {
    const u32 g = ctx.a0();
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), g);
    gcall<entry::sound_word_tree_insert>(ctx, entry::sound_group_index, get(g, mix_group::name_hash), frame.at(0));
}

// a0 group: leaves the index (at once, or once the running walk ends); nothing while the mixer
// is being torn down.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_index_remove) {
    if (entry::sound_mixer_closing.get() != 0) return;
    gcall<entry::sound_word_tree_remove>(ctx, entry::sound_group_index, get(ctx.a0(), mix_group::name_hash));
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_release) { gcall<entry::sound_group_index_remove>(ctx, ctx.a0()); }

// a0 group, a1 flag byte: solo on (fade value 0) or off at once.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_set_solo) { mix_group_set_solo(ctx.a0(), (u8)(ctx.a1() & 0xFFu)); }

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_fade_step) { mix_group_fade_step(ctx, ctx.a0()); }

// a0 group, a1 generation, f12 solo minimum.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_effective_level) { mix_group_effective_level(ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 name hash: v0 the group or 0 (the index's parent tree is searched too).
GUEST_FUNCTION(sound_group_find, 0x08919A78) { ctx.v0() = mix_group_find(ctx, ctx.a0()); }

// ---- The mixer ---------------------------------------------------------------------------------
// a0 mixer: v0 1 when the effective levels were computed (only when something changed).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_update) {
    const u32 computed = mix_update(ctx, ctx.a0());
    ctx.v0() = computed;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_solo_add) { add_solo(1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_solo_remove) { add_solo(-1); }

// a0 mixer: clean state, master level at its start value, dirty so the first frame computes.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_init) { mix_mixer_init(ctx.a0()); }

// a0 mixer: v0 the new solo count.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_solo_inc) {
    const u32 m = ctx.a0();
    set(m, mix_mixer::solo_count, get(m, mix_mixer::solo_count) + 1);
    set(m, mix_mixer::dirty, 1);
    ctx.v0() = (u32)get(m, mix_mixer::solo_count);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_solo_dec) {
    const u32 m = ctx.a0();
    set(m, mix_mixer::solo_count, get(m, mix_mixer::solo_count) - 1);
    set(m, mix_mixer::dirty, 1);
    ctx.v0() = (u32)get(m, mix_mixer::solo_count);
}

// a0 mixer, a1 group or 0: f0 the group's effective level, or the master level without a group.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_group_level) {
    const u32 g = ctx.a1();
    ctx.setf(0, g != 0 ? get(g, mix_group::effective) : get(ctx.a0(), mix_mixer::master));
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_touch) { mix_mark_dirty(); }


// ---- Inherited switches ------------------------------------------------------------------------
namespace {
// The query's own step on group g: a top group answers with its byte; otherwise the byte decides
// when it is set (+15) or clear (+16 .. +19), and the parent's recursion answers the rest.
template <const GuestEntry& PARENT_CHAIN>
u32 switch_query(CpuContext& ctx, u32 g, u32 off, bool any) {
    const u8 b = rd8(g + off);
    const u32 p = parent_of(g);
    if (p == 0) return b;
    if (any ? b != 0 : b == 0) return any ? 1u : 0u;
    return gcall<PARENT_CHAIN>(ctx, p);
}
}  // namespace

// a0 mixer (not read), a1 group or 0. Without a group +15 is off and the others on.
GUEST_FUNCTION(sound_group_flag15, 0x0891A4E4) {
    const u32 g = ctx.a1();
    const u32 on = g != 0 ? switch_query<entry::sound_group_flag15_chain>(ctx, g, 15, true) : 0u;
    ctx.v0() = on;
}
GUEST_FUNCTION(sound_group_flag16, 0x0891A5A8) {
    const u32 g = ctx.a1();
    const u32 on = g != 0 ? switch_query<entry::sound_group_flag16_chain>(ctx, g, 16, false) : 1u;
    ctx.v0() = on;
}
GUEST_FUNCTION(sound_group_flag17, 0x0891A548) {
    const u32 g = ctx.a1();
    const u32 on = g != 0 ? switch_query<entry::sound_group_flag17_chain>(ctx, g, 17, false) : 1u;
    ctx.v0() = on;
}
GUEST_FUNCTION(sound_group_flag18, 0x0891A608) {
    const u32 g = ctx.a1();
    const u32 on = g != 0 ? switch_query<entry::sound_group_flag18_chain>(ctx, g, 18, false) : 1u;
    ctx.v0() = on;
}
GUEST_FUNCTION(sound_group_flag19, 0x0891A668) {
    const u32 g = ctx.a1();
    const u32 on = g != 0 ? switch_query<entry::sound_group_flag19_chain>(ctx, g, 19, false) : 1u;
    ctx.v0() = on;
}

// a0 group: the same answers from the group upwards (the recursions of the queries above).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_flag15_chain) { ctx.v0() = mix_switch_or(ctx.a0(), 15); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_flag16_chain) { ctx.v0() = mix_switch_and(ctx.a0(), 16); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_flag17_chain) { ctx.v0() = mix_switch_and(ctx.a0(), 17); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_flag18_chain) { ctx.v0() = mix_switch_and(ctx.a0(), 18); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_flag19_chain) { ctx.v0() = mix_switch_and(ctx.a0(), 19); }

// The one-argument forms for the mixer in use (level and switches of a group or of no group)
// are the channel code's: sound_category_level and sound_category_switch_0 … _4.

void mix_mixer_init(u32 m) {
    set(m, mix_mixer::dirty, 1);
    set(m, mix_mixer::master, entry::mix_master_start.get());
    set(m, mix_mixer::count, 0);
    set(m, mix_mixer::groups, 0u);
    set(m, mix_mixer::solo_count, 0);
    set(m, mix_mixer::generation, 0u);
}
