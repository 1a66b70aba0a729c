// Texture animations of materials and the scopes that hold them.
//
// An animation entry names a set of curves, one of them selected by a play state (time, curve
// index, rate). Sampling a curve at the state's time gives a texture offset (u, v) and a pair of
// bit masks that a material's flag word is combined with (one adds bits, the other removes them). Entries live in scopes: one keyed tree of
// entries per engine context key, each scope falling back to a parent scope. The registry of
// scopes is a keyed tree too; the engine layer selects the current scope, the "TXAN" loader fills
// it, the render effects advance its entries once a frame and the material readers ask it for
// the current values (through a one-slot memo per frame).
//
// Both tree kinds have 48-byte nodes: key, a 36-byte value (an entry, or a scope that is itself a
// tree record), left and right links.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/toolkit/toolkit.h"

namespace {
// A play state: entries carry their own, other records (a model instance) may pass theirs.
namespace tatime {
constexpr Field<float, 0> time;
constexpr Field<i32, 4> mark;      // -1 after a reset; nothing here reads it
constexpr Field<u32, 8> curve;     // index of the selected curve
constexpr Field<float, 12> rate;
constexpr u32 size = 16;
static_assert(fields_fit(size, time, mark, curve, rate));
}  // namespace tatime

// An animation: its name (an owned text record), its curves and its own play state.
namespace taentry {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> name_len;
constexpr Field<u32, 8> name_size;
constexpr Field<u32, 12> curve_count;
constexpr Field<u32, 16> curves;   // counted array (the count in the word before it), or 0
constexpr u32 own_time = 20;
constexpr u32 size = 36;
static_assert(fields_fit(size, name, name_len, name_size, curve_count, curves));
static_assert(own_time + tatime::size == size);
}  // namespace taentry

namespace tacurve {
constexpr Field<u32, 0> key_count;
constexpr Field<u32, 4> keys;
constexpr Field<float, 8> length;
constexpr Field<u32, 12> mode;
constexpr u32 size = 16;
static_assert(fields_fit(size, key_count, keys, length, mode));
constexpr u32 WRAP = 0x1, BLEND = 0x2, RANDOM = 0x4, PING_PONG = 0x8;
}  // namespace tacurve

namespace takey {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<float, 8> time;    // 0 at the curve's start, 1 at its end
constexpr Field<u32, 12> set_mask;
constexpr Field<u32, 16> clear_mask;
constexpr u32 size = 20;
static_assert(fields_fit(size, u, v, time, set_mask, clear_mask));
}  // namespace takey

namespace taresult {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<u32, 8> set_mask;
constexpr Field<u32, 12> clear_mask;
constexpr u32 size = 16;
static_assert(fields_fit(size, u, v, set_mask, clear_mask));
}  // namespace taresult

// The two words the item query copies the answer's (u, v) into, bit for bit.
namespace uv_out {
constexpr Field<u32, 0> u;
constexpr Field<u32, 4> v;
constexpr u32 size = 8;
static_assert(fields_fit(size, u, v));
}  // namespace uv_out

// The search record of the any-scope lookup: the name hash, then the entry found and its scope.
namespace tasearch {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> found;
constexpr Field<u32, 8> scope;
constexpr u32 size = 12;
static_assert(fields_fit(size, key, found, scope));
}  // namespace tasearch

// The payload of a play-command message.
namespace tacommand {
constexpr Field<u32, 0> name;
constexpr Field<i16, 4> rate;      // fixed point
constexpr Field<u8, 6> curve;
constexpr u32 size = 8;
static_assert(fields_fit(size, name, rate, curve));
}  // namespace tacommand

constexpr u32 VALUE_SIZE = 36;  // an entry, or a scope's tree record
constexpr u32 NODE_SIZE = ktree_node_size(VALUE_SIZE);
constexpr u32 NODE_LEFT = ktree_left_link(VALUE_SIZE);
constexpr u32 CONTEXT_TEXANIM = 21;
constexpr u32 COUNT_WORD = 4;
constexpr u16 COMMAND_MESSAGE = 139;

u32 registry() { return entry::anim_ctrl_scope_map; }
bool byte_set(u32 word) { return (word & 0xFFu) != 0; }

// Heap context of the texture animations around `body`.
template <class F>
void in_texanim_context(CpuContext& ctx, F body) {
    gcall<entry::context_id_push>(ctx, CONTEXT_TEXANIM);
    body();
    gcall<entry::context_id_pop>(ctx);
}

void advance(u32 e) {
    const u32 t = e + taentry::own_time;
    set(t, tatime::time, get(t, tatime::time) + entry::game_delta.get() * get(t, tatime::rate));
}

// Picks the curve's new play position when the index changes: the time starts over.
void select_curve(u32 t, u32 index) {
    if (index == get(t, tatime::curve)) return;
    set(t, tatime::curve, index);
    set(t, tatime::time, 0.0f);
}

// Brings a time outside [0, period] back into it by whole periods (the game's truncating
// conversion decides how many), then clamps what rounding leaves outside.
float wrap_into(float t, float period, bool above) {
    if (period == 0.0f) return 0.0f;
    i32 w = f32_to_i32(t / period);
    if (!above) w = guest_add_i32(w, -1);
    t = t - i32_to_f32(w) * period;
    if (!(t >= 0.0f)) t = 0.0f;
    if (!(t <= period)) t = period;
    return t;
}

u32 sample(u32 e, u32 t, u32 out) {
    const bool own = t == 0;
    if (own) t = e + taentry::own_time;
    const u32 index = get(t, tatime::curve);
    if (index >= get(e, taentry::curve_count)) return 0;
    const u32 c = get(e, taentry::curves) + index * tacurve::size;
    const u32 n = get(c, tacurve::key_count), keys = get(c, tacurve::keys);
    const float length = get(c, tacurve::length);
    // A curve without keys or of no length has nothing to sample (the game would read a null
    // key array or divide by zero): no answer, and the play state stays as it was.
    if (n == 0 || keys == 0 || length == 0.0f) return 0;
    const u32 mode = get(c, tacurve::mode);
    const bool repeats = (mode & (tacurve::WRAP | tacurve::PING_PONG)) != 0;
    const float period = (mode & tacurve::PING_PONG) != 0 ? 2.0f * length : length;
    float x = get(t, tatime::time);
    if (x > period)
        x = repeats ? wrap_into(x, period, true) : period;
    else if (x < 0.0f)
        x = repeats ? wrap_into(x, period, false) : 0.0f;
    if (own) set(t, tatime::time, x);
    if ((mode & tacurve::PING_PONG) != 0 && x > length) {
        x = period - x;
        if (x < 0.0f) x = 0.0f;
        if (x > length) x = length;
    }
    x = x / length;
    // The last key at or before x; key 0 when none of the later ones is (its own time is not
    // compared).
    u32 k = 0;
    for (u32 j = n - 1; j >= 1; --j) {
        if (get(keys + j * takey::size, takey::time) <= x) {
            k = j;
            break;
        }
    }
    const u32 a = keys + k * takey::size;
    float u = get(a, takey::u), v = get(a, takey::v);
    if ((mode & tacurve::RANDOM) != 0) {
        const float s = entry::texanim_random_scale.get();
        const u32 r1 = game_rng_draw(entry::rng_main);
        const u32 r2 = game_rng_draw(entry::rng_main);
        u = s * u32_to_f32(r1) * u;
        v = u32_to_f32(r2) * s * v;
    } else if ((mode & tacurve::BLEND) != 0 && k != n - 1) {
        const u32 b = a + takey::size;
        const float at = get(a, takey::time);
        float f = (x - at) / (get(b, takey::time) - at);
        if (!(f >= 0.0f)) f = 0.0f;
        const float limit = entry::texanim_blend_limit.get();
        if (!(f <= limit)) f = limit;
        u = u + (get(b, takey::u) - u) * f;
        v = v + (get(b, takey::v) - v) * f;
    }
    set(out, taresult::u, u);
    set(out, taresult::v, v);
    set(out, taresult::set_mask, get(a, takey::set_mask));
    set(out, taresult::clear_mask, get(a, takey::clear_mask));
    return 1;
}

// The scope's own entries first, then its parents'. No scope holds nothing.
u32 find_entry(CpuContext& ctx, u32 scope, u32 key) {
    if (scope == 0) return 0;
    return gcall<entry::texanim_entry_tree_find>(ctx, scope, key, 1u);
}

u32 evaluate(CpuContext& ctx, u32 scope, u32 key, u32 t) {
    const u32 frame = entry::frame_count.get();
    if (key == entry::texanim_memo_key.get() && t == entry::texanim_memo_time.get() && frame == entry::texanim_memo_frame.get())
        return entry::texanim_memo_answer.get();
    u32 e = find_entry(ctx, scope, key);
    if (e == 0) e = gcall<entry::texanim_find_any_scope>(ctx, key);
    const u32 answer = e != 0 ? gcall<entry::texanim_sample>(ctx, e, t, entry::texanim_result) & 0xFFu : 0u;
    entry::texanim_memo_answer.set((u8)answer);
    entry::texanim_memo_key.set(key);
    entry::texanim_memo_time.set(t);
    entry::texanim_memo_frame.set(frame);
    return answer;
}

void drop_pending(CpuContext& ctx, u32 tree) {
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

void release_entry_node(CpuContext& ctx, u32 tree, u32 node) {
    gcall<entry::texanim_entry_release>(ctx, node + KTREE_VALUE);
    tree_release(ctx, tree, node);
}
void release_scope_node(CpuContext& ctx, u32 tree, u32 node) {
    gcall<entry::texanim_scope_destroy>(ctx, node + KTREE_VALUE);
    tree_release(ctx, tree, node);
}

// Carries out the removals that waited for a walk of `tree`, in the order they came.
template <class Erase, class Release>
void purge(CpuContext& ctx, u32 tree, Erase erase, Release release) {
    const u32 arr = get(tree, ktree::deferred);
    const i32 n = get(tree, ktree::deferred_count);
    for (i32 i = 0; arr != 0 && i < n; ++i)
        if (const u32 node = erase(rd32(arr + 4u * (u32)i))) release(node);
    drop_pending(ctx, tree);
}

// The registry walks set its busy byte; a walk that starts inside another one leaves the byte
// and the waiting removals to the outer walk, so no scope is freed while that walk holds it.
template <class F>
void holding_registry(CpuContext& ctx, u32 tree, F walk) {
    const u8 outer = get(tree, ktree::busy_flag);
    set(tree, ktree::busy_flag, 1);
    walk();
    if (outer == 0) gcall<entry::texanim_scope_tree_purge>(ctx, tree);
    set(tree, ktree::busy_flag, outer);
}

u32 find_or_add_entry(CpuContext& ctx, u32 tree, u32 key, u32 existed, bool parents) {
    if (tree_busy(tree)) return 0;
    if (const u32 node = tree_find(tree, key, NODE_LEFT, false)) {
        if (existed != 0) wr8(existed, 1);
        return node + KTREE_VALUE;
    }
    if (parents) {
        if (const u32 parent = get(tree, ktree::parent)) {
            if (const u32 v = gcall<entry::texanim_entry_tree_find>(ctx, parent, key, 1u)) return v;
        }
    }
    const u32 node = tree_add(ctx, tree, key, NODE_SIZE, NODE_LEFT);
    if (node == 0) return 0;
    gcall<entry::texanim_entry_init>(ctx, node + KTREE_VALUE);
    if (existed != 0) wr8(existed, 0);
    return node + KTREE_VALUE;
}

u32 scope_remove(CpuContext& ctx, u32 key) {
    const u32 r = registry();
    const u32 scope = gcall<entry::anim_scope_map_find>(ctx, r, key, 1u);
    if (entry::anim_scope_entry.get() == scope) entry::anim_scope_entry.set(0u);
    if (tree_busy(r)) {
        tree_defer(ctx, r, key, NODE_LEFT);
        return 1;
    }
    const u32 node = gcall<entry::texanim_scope_tree_erase>(ctx, r, key);
    if (node == 0) return 0;
    release_scope_node(ctx, r, node);
    return 1;
}

void link_parent(CpuContext& ctx, u32 scope, u32 parent_key) {
    const u32 r = registry();
    u32 parent = ktree_value_of(tree_find(r, parent_key, NODE_LEFT, false));
    if (parent == 0) {
        if (const u32 up = get(r, ktree::parent)) parent = gcall<entry::anim_scope_map_find>(ctx, up, parent_key, 1u);
    }
    if (parent != 0) set(scope, ktree::parent, parent);
}
}  // namespace

// ---- Records ---------------------------------------------------------------------------------

// a0 = entry: no name, no curves, a reset play state.
GUEST_FUNCTION(texanim_entry_init, 0x0882CAF8) {
    const u32 e = ctx.a0();
    set(e, taentry::name, 0u);
    set(e, taentry::name_len, 0u);
    set(e, taentry::name_size, 0u);
    set(e, taentry::curve_count, 0u);
    set(e, taentry::curves, 0u);
    gcall<entry::texanim_time_init>(ctx, e + taentry::own_time);
    ctx.v0() = e;
}

// a0 = play state: time 0 on curve 0 at the image's rate one.
GUEST_FUNCTION(texanim_time_init, 0x0882D010) {
    const u32 t = ctx.a0();
    set(t, tatime::time, 0.0f);
    set(t, tatime::mark, -1);
    set(t, tatime::curve, 0u);
    wr32(tatime::rate.at(t), rd32(entry::model_clock_rate_default.addr));
}

// a0 = play state, a1 = curve index: another index restarts the time.
GUEST_FUNCTION(inst_word_select, 0x0882D030) { select_curve(ctx.a0(), ctx.a1()); }

// a0 = curve: empty, wrapping.
GUEST_FUNCTION(texanim_curve_init, 0x0882CFA0) {
    const u32 c = ctx.a0();
    set(c, tacurve::key_count, 0u);
    set(c, tacurve::keys, 0u);
    set(c, tacurve::length, 0.0f);
    set(c, tacurve::mode, tacurve::WRAP);
    ctx.v0() = c;
}

// a0 = address of a curve's key pointer, a1 = key count: room for the keys, or 0 for none. A
// count whose byte size does not fit in 32 bits gets none either (it would wrap to a small block
// that the reader then writes past).
GUEST_FUNCTION(anim_subpart_array_alloc, 0x08B9FB30) {
    const u32 at = ctx.a0(), n = ctx.a1();
    const u64 bytes = (u64)n * takey::size;
    const u32 keys = n == 0 || bytes > 0xFFFFFFFFu ? 0u : gcall<entry::cxx_operator_new>(ctx, (u32)bytes);
    wr32(at, keys);
    ctx.v0() = keys;
}

// a0 = address of a curve's key pointer: the keys go back to the heap.
GUEST_FUNCTION(texanim_keys_free, 0x08B9FAF0) {
    const u32 at = ctx.a0();
    if (const u32 keys = rd32(at)) gcall<entry::cxx_operator_delete>(ctx, keys);
    wr32(at, 0);
}

// a0 = curve: its keys, freed under the texture animations' heap context.
GUEST_FUNCTION(texanim_curve_release, 0x0882CFB8) {
    const u32 c = ctx.a0();
    in_texanim_context(ctx, [&] { gcall<entry::texanim_keys_free>(ctx, tacurve::keys.at(c)); });
}

// a0 = address of an entry's curve pointer: every curve (last first), then the counted block.
GUEST_FUNCTION(texanim_curves_delete, 0x08B9FA88) {
    const u32 at = ctx.a0();
    const u32 curves = rd32(at);
    if (curves == 0) return;
    const u32 block = curves - COUNT_WORD;
    for (u32 i = rd32(block); i > 0; --i) gcall<entry::texanim_curve_release>(ctx, curves + (i - 1) * tacurve::size);
    gcall<entry::cxx_operator_delete_array>(ctx, block);
    wr32(at, 0);
}

// a0 = entry: its curves and its name go; the curve count stays.
GUEST_FUNCTION(texanim_entry_release, 0x0882CB34) {
    const u32 e = ctx.a0();
    in_texanim_context(ctx, [&] { gcall<entry::texanim_curves_delete>(ctx, taentry::curves.at(e)); });
    if (const u32 text = get(e, taentry::name)) gcall<entry::cxx_operator_delete_array>(ctx, text);
    set(e, taentry::name, 0u);
    set(e, taentry::name_len, 0u);
    set(e, taentry::name_size, 0u);
}

// a0 = text record {text, length, size}, a1 = text: the record takes a copy of its own (none
// for 0). Handing it its own text changes nothing.
GUEST_FUNCTION(owned_string_assign, 0x0882CB90) {
    const u32 rec = ctx.a0(), text = ctx.a1();
    const u32 old = get(rec, taentry::name);
    if (old == text) return;
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, taentry::name, 0u);
    set(rec, taentry::name_len, 0u);
    set(rec, taentry::name_size, 0u);
    if (text == 0) return;
    const u32 len = gcall<entry::libc_strlen>(ctx, text);
    // operator new never returns 0, so the game's path for a failed allocation is not reached.
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    gcall<entry::libc_strcpy>(ctx, copy, text);
    set(rec, taentry::name, copy);
    set(rec, taentry::name_len, len);
    set(rec, taentry::name_size, len + 1);
}

// ---- Lookup, sampling and evaluation ---------------------------------------------------------

// a0 = scope, a1 = name text, a2 = where the entry's address goes; v0 = 1 for a new entry (named
// after the text), 0 when the name is known in the scope or its parents (or no entry could be
// had, or there is no scope).
GUEST_FUNCTION(anim_item_find_or_create, 0x0882C230) {
    const u32 scope = ctx.a0(), name = ctx.a1(), out = ctx.a2();
    const u32 key = gcall<entry::hash_path>(ctx, name);
    GuestFrame frame(ctx, 4);
    const u32 existed = frame.at(0);
    wr8(existed, 1);
    const u32 e = scope != 0 ? gcall<entry::texanim_entry_tree_find_or_add>(ctx, scope, key, existed, 1u) : 0u;
    wr32(out, e);
    ctx.v0() = 0;
    if (e == 0 || rd8(existed) != 0) return;
    gcall<entry::owned_string_assign>(ctx, e, name);
    ctx.v0() = 1;
}

// a0 = scope, a1 = name hash; v0 = the entry from the scope or its parents, or 0.
GUEST_FUNCTION(texanim_find, 0x0882C2BC) { ctx.v0() = find_entry(ctx, ctx.a0(), ctx.a1()); }

// a0 = entry, a1 = play state or 0 for the entry's own, a2 = result record; v0 = 1 with the
// result written, 0 for a curve index past the curves (or a curve with nothing to sample). The
// own state keeps the time brought into the curve's period.
GUEST_FUNCTION(texanim_sample, 0x0882CC34) { ctx.v0() = sample(ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 = scope, a1 = name hash, a2 = play state or 0; v0 = 1 with texanim_result filled, or 0
// when the name is in no scope. A second question with the same name and state in one frame
// gets the first answer (whatever the scope).
GUEST_FUNCTION(texanim_evaluate, 0x0882C43C) { ctx.v0() = evaluate(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 = scope, a1 = name hash, a2 = play state or 0, a3 = two words for (u, v); v0 = 1 when
// they were written.
GUEST_FUNCTION(anim_item_query, 0x0882C328) {
    const u32 scope = ctx.a0(), key = ctx.a1(), t = ctx.a2(), out = ctx.a3();
    const bool known = key != 0 && gcall<entry::texanim_evaluate>(ctx, scope, key, t) != 0;
    if (known) {
        set(out, uv_out::u, rd32(taresult::u.at(entry::texanim_result)));
        set(out, uv_out::v, rd32(taresult::v.at(entry::texanim_result)));
    }
    ctx.v0() = known ? 1u : 0u;
}

// a0 = scope, a1 = name hash, a2 = play state or 0, a3 = flag word; v0 = the word with the
// current key's masks applied (unchanged when the name is unknown).
GUEST_FUNCTION(anim_item_current_value, 0x0882C384) {
    const u32 scope = ctx.a0(), key = ctx.a1(), t = ctx.a2(), flags = ctx.a3();
    const bool known = key != 0 && gcall<entry::texanim_evaluate>(ctx, scope, key, t) != 0;
    const u32 r = entry::texanim_result;
    ctx.v0() = known ? (flags | get(r, taresult::set_mask)) & ~get(r, taresult::clear_mask) : flags;
}

// a0 = scope, a1 = play command or 0: the named entry (here or in a parent scope) takes the
// command's curve and rate.
GUEST_FUNCTION(texanim_apply_command, 0x0882C3D8) {
    const u32 scope = ctx.a0(), cmd = ctx.a1();
    if (cmd == 0) return;
    const u32 e = gcall<entry::texanim_find>(ctx, scope, get(cmd, tacommand::name));
    if (e == 0) return;
    const u32 t = e + taentry::own_time;
    select_curve(t, get(cmd, tacommand::curve));
    set(t, tatime::rate, i32_to_f32(get(cmd, tacommand::rate)) * entry::texanim_rate_scale.get());
}

// a0 = entry: its own time moves on by this frame's step at its rate.
GUEST_FUNCTION(texanim_entry_advance, 0x0882CF38) { advance(ctx.a0()); }

// ---- Keyed-tree copies of the entry trees (scopes) and of the registry --------------------------

// a0 = tree, a1 = key, a2 = fallback byte; v0 = the value, or 0.
GUEST_FUNCTION(texanim_entry_tree_find, 0x08B9FD44) {
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), VALUE_SIZE, byte_set(ctx.a2()));
}
GUEST_FUNCTION(anim_scope_map_find, 0x08B9FB7C) {
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), VALUE_SIZE, byte_set(ctx.a2()));
}

// a0 = scope tree, a1 = key, a2 = address of the existed byte or 0, a3 = parent byte; v0 = the
// entry under the key: found here (byte 1), found in a parent (byte untouched), or new (byte 0);
// 0 while a walk holds the tree or when no node could be had.
GUEST_FUNCTION(texanim_entry_tree_find_or_add, 0x08B9F844) {
    const u32 tree = ctx.a0(), key = ctx.a1(), existed = ctx.a2();
    const bool parents = byte_set(ctx.a3());
    ctx.v0() = find_or_add_entry(ctx, tree, key, existed, parents);
}

// a0 = tree, a1 = key; v0 = the unlinked node (the caller releases it), or 0.
GUEST_FUNCTION(texanim_entry_tree_erase, 0x08B9F75C) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), NODE_LEFT); }
GUEST_FUNCTION(texanim_scope_tree_erase, 0x08B9F9A0) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), NODE_LEFT); }

// a0 = tree, a1 = subtree: every node goes, its value released first. The tree record is left
// to the caller.
GUEST_FUNCTION(texanim_entry_tree_clear, 0x08B9FC18) {
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), VALUE_SIZE,
                        [](CpuContext& c, u32 value) { gcall<entry::texanim_entry_release>(c, value); });
}
GUEST_FUNCTION(texanim_scope_tree_clear, 0x08B9FDBC) {
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), VALUE_SIZE,
                        [](CpuContext& c, u32 value) { gcall<entry::texanim_scope_destroy>(c, value); });
}

// a0 = tree, a1 = subtree, a2 = routine(key, value): called on every node after its subtrees.
GUEST_FUNCTION(texanim_entry_tree_walk, 0x08B9FCC0) { ktree_walk_every(ctx, ctx.a1(), ctx.a2(), VALUE_SIZE); }

// a0 = tree, a1 = subtree, a2 = routine(key, value, user), a3 = user word; v0 = 0 as soon as the
// routine answers 0, else its answer for the subtree's top node.
GUEST_FUNCTION(texanim_scope_tree_walk_until, 0x08B9FF20) {
    ctx.v0() = ktree_walk_until_zero(ctx, ctx.a1(), ctx.a2(), ctx.a3(), VALUE_SIZE);
}

// a0 = tree: the removals that waited for a walk are carried out.
GUEST_FUNCTION(texanim_scope_tree_purge, 0x08B9FFC8) {
    const u32 tree = ctx.a0();
    purge(ctx, tree, [&](u32 key) { return gcall<entry::texanim_scope_tree_erase>(ctx, tree, key); },
          [&](u32 node) { release_scope_node(ctx, tree, node); });
}

// a0 = tree, a1 = routine(key, scope, user), a2 = user word, a3 = parents byte: the routine sees
// every scope until it answers 0; with the byte set the walk goes on into the parent tree.
GUEST_FUNCTION(texanim_scope_tree_for_each, 0x08B9FE64) {
    const u32 routine = ctx.a1(), user = ctx.a2();
    const bool parents = byte_set(ctx.a3());
    LoopBound bound("texture-animation registry walk", 1u << 16);
    for (u32 tree = ctx.a0(); tree != 0; tree = get(tree, ktree::parent)) {
        bound.step();
        u32 go_on = 1;
        holding_registry(ctx, tree, [&] {
            if (const u32 root = get(tree, ktree::root))
                go_on = gcall<entry::texanim_scope_tree_walk_until>(ctx, tree, root, routine, user);
        });
        if (!parents || go_on == 0) break;
    }
}

// a0 = key, a1 = scope, a2 = play command; v0 = 1 (the walk goes on).
GUEST_FUNCTION(texanim_scope_command_cb, 0x08B9FBF4) {
    gcall<entry::texanim_apply_command>(ctx, ctx.a1(), ctx.a2());
    ctx.v0() = 1;
}

// ---- Scopes ---------------------------------------------------------------------------------

// a0 = scope: an empty tree record.
GUEST_FUNCTION(texanim_scope_init, 0x0882C04C) { guest_fill(ctx.a0(), 0u, ktree::size); }

// a0 = scope: its entries and its waiting-removal array go (root and count are left).
GUEST_FUNCTION(texanim_scope_destroy, 0x0882C074) {
    const u32 scope = ctx.a0();
    if (const u32 root = get(scope, ktree::root)) gcall<entry::texanim_entry_tree_clear>(ctx, scope, root);
    drop_pending(ctx, scope);
}

// a0 = scope or 0: every entry's own time moves on by this frame's step; entries removed
// meanwhile go once the walk is over.
GUEST_FUNCTION(texanim_update, 0x0882C0D4) {
    const u32 scope = ctx.a0();
    if (scope == 0) return;
    set(scope, ktree::busy_flag, 1);
    if (const u32 root = get(scope, ktree::root))
        gcall<entry::texanim_entry_tree_walk>(ctx, scope, root, guest_entry_address(entry::texanim_update_cb));
    purge(ctx, scope, [&](u32 key) { return gcall<entry::texanim_entry_tree_erase>(ctx, scope, key); },
          [&](u32 node) { release_entry_node(ctx, scope, node); });
    set(scope, ktree::busy_flag, 0);
}

// a0 = key, a1 = entry: the update's walk routine.
GUEST_FUNCTION(texanim_update_cb, 0x0882C214) { advance(ctx.a1()); }

// a0 = name hash; v0 = the first entry of that name found in any scope (or its parents), or 0.
GUEST_FUNCTION(texanim_find_any_scope, 0x0882C91C) {
    const u32 r = registry();
    GuestFrame frame(ctx, tasearch::size);
    const u32 search = frame.at(0);
    set(search, tasearch::key, ctx.a0());
    set(search, tasearch::found, 0u);
    set(search, tasearch::scope, 0u);
    holding_registry(ctx, r, [&] {
        if (const u32 root = get(r, ktree::root))
            gcall<entry::texanim_scope_tree_walk_until>(ctx, r, root, guest_entry_address(entry::texanim_find_any_cb), search);
    });
    ctx.v0() = get(search, tasearch::found);
}

// a0 = key, a1 = scope, a2 = search {name hash, entry, scope}; v0 = 0 (stop) once found.
GUEST_FUNCTION(texanim_find_any_cb, 0x0882CAA8) {
    const u32 scope = ctx.a1(), search = ctx.a2();
    const u32 e = gcall<entry::texanim_find>(ctx, scope, get(search, tasearch::key));
    ctx.v0() = 1;
    if (e == 0) return;
    set(search, tasearch::found, e);
    set(search, tasearch::scope, scope);
    ctx.v0() = 0;
}

// a0 = scope, a1 = parent scope key: the scope falls back to that key's scope when one is
// registered; otherwise its link stays as it was.
GUEST_FUNCTION(texanim_scope_link_parent, 0x0882C600) { link_parent(ctx, ctx.a0(), ctx.a1()); }

// a0 = scope key, a1 = parent scope key: relinks a registered scope.
GUEST_FUNCTION(anim_ctrl_scope_slot2, 0x0882C680) {
    const u32 parent_key = ctx.a1();
    if (const u32 scope = gcall<entry::anim_scope_map_find>(ctx, registry(), ctx.a0(), 1u))
        gcall<entry::texanim_scope_link_parent>(ctx, scope, parent_key);
}

// a0 = scope key, a1 = parent scope key; v0 = the key's scope (an existing one keeps its parent
// link), or 0 while the registry is walked or no node could be had. The engine's scope-open
// step hands over only the key, so a1 holds whatever it held there: a value that names no scope
// links nothing.
GUEST_FUNCTION(anim_ctrl_scope_open, 0x0882C6CC) {
    const u32 key = ctx.a0(), parent_key = ctx.a1();
    const u32 r = registry();
    ctx.v0() = gcall<entry::anim_scope_map_find>(ctx, r, key, 1u);
    if (ctx.v0() != 0) return;
    if (tree_busy(r)) return;
    const u32 node = tree_add(ctx, r, key, NODE_SIZE, NODE_LEFT);
    if (node == 0) return void(ctx.v0() = 0);
    gcall<entry::texanim_scope_init>(ctx, node + KTREE_VALUE);
    gcall<entry::anim_ctrl_scope_slot2>(ctx, key, parent_key);
    ctx.v0() = node + KTREE_VALUE;
}

// a0 = scope key; v0 = 1 when removed or put off until the registry's walk ends, 0 when no such
// scope is registered. A removed scope that was current stops being current at once. A key
// that waits is kept once, and only when the registry holds it, in an array that grows.
GUEST_FUNCTION(anim_ctrl_scope_close, 0x0882C818) {
    ctx.v0() = scope_remove(ctx, ctx.a0());
}

// a0 = network message: a play command (kind 139) goes to the entry of its name in every scope.
GUEST_FUNCTION(texanim_net_message, 0x0882CF58) {
    const u32 m = ctx.a0();
    if (get(m, netmsg::kind) != COMMAND_MESSAGE) return;
    gcall<entry::texanim_scope_tree_for_each>(ctx, registry(), guest_entry_address(entry::texanim_scope_command_cb),
                                              get(m, netmsg::payload), 0u);
}

// The module's start-up step: nothing to do.
GUEST_FUNCTION(anim_ctrl_init, 0x0882C514) {}

// The module's shutdown: every scope and its entries go, and no scope is current.
GUEST_FUNCTION(anim_ctrl_shutdown, 0x0882C51C) {
    const u32 r = registry();
    if (const u32 root = get(r, ktree::root)) {
        for (const u32 off : {NODE_LEFT, NODE_LEFT + 4})
            if (const u32 child = rd32(root + off)) gcall<entry::texanim_scope_tree_clear>(ctx, r, child);
        release_scope_node(ctx, r, root);
    }
    drop_pending(ctx, r);
    set(r, ktree::root, 0u);
    set(r, ktree::count, 0);
    entry::anim_scope_entry.set(0u);
}

// The file's statics: an empty registry; at exit the scopes left and the waiting array go.
GUEST_STATIC_INIT(texanim_file_static_init, 0x0882D04C, 0x0882D104, 0x0882D124) {
    const u32 r = registry();
    if (construct) {
        guest_fill(r, 0, ktree::size);
        return;
    }
    if (const u32 root = get(r, ktree::root)) gcall<entry::texanim_scope_tree_clear>(ctx, r, root);
    drop_pending(ctx, r);
}
