// Fragment sets: what a model breaks into. Each set, found by its 32-bit key through an ordered
// index tree, lists fragments (game object ids with an offset and a count) and replacement entries.
// Spawning turns every fragment into a debris object thrown away from the model; a set flagged as a
// whole model gives one placed model instead. The sets live in a fixed table of 100 slots that the
// tree's node index selects; the level loader fills it, world set-up empties it.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/math/game_rng.h"
#include "game/sides/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// The ordered index tree's 24-byte header as this table builds it.
namespace fragtree {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> pool;
constexpr Field<i32, 8> counter;
constexpr Field<i32, 12> limit;
constexpr Field<u32, 16> alloc_fn;
constexpr Field<u32, 20> release_fn;
constexpr u32 size = 24;
static_assert(fields_fit(size, root, pool, counter, limit, alloc_fn, release_fn));
constexpr u32 LEFT = 8, RIGHT = 12;  // a node's child links
}  // namespace fragtree

// The index pool a tree may carry: +4 array, +8 capacity, +12 taken.
namespace fragpool {
constexpr Field<u32, 4> array;
constexpr Field<i32, 8> capacity;
constexpr Field<i32, 12> taken;
}  // namespace fragpool

namespace fragset {
constexpr Field<u32, 0> key;
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> entries;
constexpr Field<u8, 12> whole_model;
constexpr u32 size = 16;
static_assert(fields_fit(size, key, count, entries, whole_model));
}  // namespace fragset

namespace fragentry {
constexpr Field<u32, 0> id;
constexpr Field<float, 4> ox;
constexpr Field<float, 8> oy;
constexpr Field<float, 12> oz;
constexpr Field<u32, 16> flags;
constexpr Field<i32, 20> count;
constexpr u32 size = 24;
static_assert(fields_fit(size, id, ox, oy, oz, flags, count));
constexpr u32 FIXED_OFFSET = 1u, REPLACEMENT = 2u;
}  // namespace fragentry

constexpr i32 SLOT_COUNT = 100;
constexpr u32 ENTRY_CONTEXT_ID = 6;  // engine context id around the entry arrays' release
// A set's counts come from level files. One spawn makes at most this many debris objects (each
// is a 340-byte heap object), and the random direction search gives up after this many tries.
constexpr u32 MAX_OBJECTS_PER_SPAWN = 256;
constexpr u32 MAX_DIRECTION_TRIES = 1000;
// Model component fields and model definition fields read by the per-model spawn.
constexpr u32 COMP_MODEL_KEY = 4, COMP_POSITION = 56, COMP_ROTATION = 68;
constexpr u32 DEF_FRAG_KEY = 12, DEF_BOUNDS = 16, BOUNDS_BOX = 4;

u32 slot_addr(i32 index) { return entry::frag_set_slots + 4u * (u32)index; }
bool slot_index_ok(i32 index) { return index >= 0 && index < SLOT_COUNT; }

// How many of a set's entries may be walked: never past the end of guest memory.
u32 entry_walk_count(u32 set) {
    const i32 n = get(set, fragset::count);
    if (n <= 0) return 0;
    const u32 array = get(set, fragset::entries);
    return guest_clip_len(array, (u64)(u32)n * fragentry::size) / fragentry::size;
}

float fraction() {
    return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::frag_fraction_scale.get();
}

Vec3 rotate(u32 m, Vec3 v) {
    auto row = [&](u32 r) { return rdf(m + r) * v.x + rdf(m + r + 4) * v.y + rdf(m + r + 8) * v.z; };
    return {row(0), row(12), row(24)};
}

void write_vec(u32 addr, Vec3 v) { vec3_put(addr, v); }
Vec3 read_vec(u32 addr) { return vec3_at(addr); }

// Frees a set's entry array and the set itself, with the loader's context id around it.
void free_set(CpuContext& ctx, u32 set) {
    gcall<entry::context_id_push>(ctx, ENTRY_CONTEXT_ID);
    gcall<entry::frag_entries_free>(ctx, fragset::entries.at(set));
    gcall<entry::context_id_pop>(ctx);
    gcall<entry::cxx_operator_delete>(ctx, set);
}

void free_all_sets(CpuContext& ctx, bool clear_slots) {
    const i32 count = entry::frag_set_count.get();
    for (i32 i = 0; i < count && i < SLOT_COUNT; ++i) {
        if (const u32 set = rd32(slot_addr(i))) free_set(ctx, set);
        if (clear_slots) wr32(slot_addr(i), 0);
    }
}

void release_node(CpuContext& ctx, u32 tree, u32 node) {
    if (const u32 hook = get(tree, fragtree::release_fn))
        gcall_addr(ctx, hook, node);
    else
        gcall<entry::cxx_operator_delete>(ctx, node);
}

void table_reset(CpuContext& ctx) {
    free_all_sets(ctx, true);
    entry::frag_set_count.set(0);
    const u32 tree = entry::frag_tree_header.get();
    if (tree == 0) return;
    if (const u32 root = get(tree, fragtree::root)) {
        const u32 left = rd32(root + fragtree::LEFT), right = rd32(root + fragtree::RIGHT);
        if (left != 0) gcall<entry::index_tree_free_nodes>(ctx, tree, left);
        if (right != 0) gcall<entry::index_tree_free_nodes>(ctx, tree, right);
        release_node(ctx, tree, root);
    }
    set(tree, fragtree::counter, 0);
    set(tree, fragtree::root, 0u);
    if (const u32 pool = get(tree, fragtree::pool)) {
        set(pool, fragpool::taken, 0);
        const u32 array = get(pool, fragpool::array);
        const i32 cap = get(pool, fragpool::capacity);
        const u32 n = cap > 0 ? guest_clip_len(array, (u64)(u32)cap * 4u) / 4u : 0u;
        for (u32 i = 0; i < n; ++i) wr32(array + 4u * i, i);
    }
}

void table_shutdown(CpuContext& ctx) {
    free_all_sets(ctx, false);
    if (const u32 tree = entry::frag_tree_header.get()) {
        if (const u32 root = get(tree, fragtree::root)) gcall<entry::index_tree_free_nodes>(ctx, tree, root);
        if (const u32 pool = get(tree, fragtree::pool)) {
            if (const u32 hook = get(tree, fragtree::release_fn)) {
                gcall_virtual(ctx, pool, 0x0_vb);
                gcall_addr(ctx, hook, pool);
            } else {
                gcall_virtual(ctx, pool, 0x4_vb);
            }
        }
        gcall<entry::cxx_operator_delete>(ctx, tree);
    }
    entry::frag_set_count.set(0);
    entry::frag_tree_header.set(0);
}

// Looks the key up in the table's tree; a found index outside the slot table counts as absent.
bool tree_find(CpuContext& ctx, u32 key, bool insert, i32& index) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), (u32)index);
    const bool found = gcall<entry::index_tree_find_or_insert>(ctx, entry::frag_tree_header.get(), key,
                                                               insert ? 1u : 0u, frame.base()) != 0;
    index = (i32)rd32(frame.base());
    return found;
}

u32 find_set(CpuContext& ctx, u32 key) {
    i32 index = -1;
    if (!tree_find(ctx, key, false, index) || !slot_index_ok(index)) return 0;
    return rd32(slot_addr(index));
}

// The set of the key, made empty when missing. A full table refuses a new key before the tree
// grows: the caller sees "not created" with no set, as for a key it must skip.
u32 find_or_create(CpuContext& ctx, u32 key, u32 out) {
    i32 index = -1;
    if (tree_find(ctx, key, false, index)) {
        wr32(out, slot_index_ok(index) ? rd32(slot_addr(index)) : 0u);
        return 0;
    }
    if (entry::frag_set_count.get() >= SLOT_COUNT) {
        log_printf("fragment sets: table full, set 0x%08X refused", key);
        wr32(out, 0);
        return 0;
    }
    index = 0;
    tree_find(ctx, key, true, index);
    if (!slot_index_ok(index)) {
        log_printf("fragment sets: tree index %d of set 0x%08X has no slot", index, key);
        wr32(out, 0);
        return 0;
    }
    entry::frag_set_count.set(entry::frag_set_count.get() + 1);
    const u32 made = gcall<entry::cxx_operator_new>(ctx, fragset::size);
    set(made, fragset::key, key);
    set(made, fragset::count, 0);
    set(made, fragset::entries, 0u);
    set(made, fragset::whole_model, (u8)0);
    wr32(slot_addr(index), made);
    wr32(out, made);
    return 1;
}

u32 replacement_of(u32 set) {
    const u32 n = entry_walk_count(set), array = get(set, fragset::entries);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = array + i * fragentry::size;
        if (get(e, fragentry::flags) & fragentry::REPLACEMENT) return get(e, fragentry::id);
    }
    return 0;
}

Vec3 local_offset(u32 e, u32 box) {
    if (get(e, fragentry::flags) & fragentry::FIXED_OFFSET)
        return {get(e, fragentry::ox), get(e, fragentry::oy), get(e, fragentry::oz)};
    float o[3];
    for (u32 axis = 0; axis < 3; ++axis) {
        if (box != 0) {
            const float lo = rdf(box + 8u * axis), hi = rdf(box + 8u * axis + 4u);
            o[axis] = lo + fraction() * (hi - lo);
        } else {
            o[axis] = entry::frag_place_low.get() + fraction() * entry::frag_place_width.get();
        }
    }
    return {o[0], o[1], o[2]};
}

// A random direction whose squared length lies in the accepted range, scaled to the fixed
// length. Should the image constants leave that range out of reach, the search ends after a
// fixed number of tries with a straight-up direction.
Vec3 random_direction() {
    const float low = entry::frag_dir_low.get(), max2 = entry::frag_dir_max_len2.get();
    for (u32 tries = 0; tries < MAX_DIRECTION_TRIES; ++tries) {
        const float x = low + 2.0f * fraction();
        const float y = low + 2.0f * fraction();
        const float z = low + 2.0f * fraction();
        const float len2 = x * x + y * y + z * z;
        if (len2 > max2 || len2 < entry::frag_dir_min_len2.get()) continue;
        const float s = max2 / std::sqrt(len2);
        return {x * s, y * s, z * s};
    }
    log_printf("fragment sets: no random direction found, using a fixed one");
    return {0.0f, max2, 0.0f};
}

Vec3 velocity(Vec3 o, u32 m, u32 direction, float speed) {
    if (direction != 0) {
        const Vec3 d = read_vec(direction), u = random_direction();
        return {d.x + u.x * speed, d.y + u.y * speed, d.z + u.z * speed};
    }
    Vec3 d;
    if (o.x == 0.0f && o.y == 0.0f && o.z == 0.0f) {
        d = {0.0f, entry::frag_dir_low.get(), 0.0f};
    } else {
        const float len2 = o.x * o.x + o.y * o.y + o.z * o.z;
        if (len2 == 0.0f) {
            d = o;
        } else {
            const float len = std::sqrt(len2);
            d = {o.x / len, o.y / len, o.z / len};
        }
    }
    const float low = entry::frag_jitter_low.get();
    const float jx = low + fraction() * entry::frag_jitter_width.get();
    const float jy = low + fraction() * entry::frag_jitter_width.get();
    const float jz = low + fraction() * entry::frag_jitter_width.get();
    const float k = 2.0f * speed;
    return rotate(m, {(d.x + jx) * k, (d.y + jy) * k, (d.z + jz) * k});
}

void spawn_set(CpuContext& ctx, u32 set, u32 position, u32 m, u32 box, u32 direction, float speed) {
    if (get(set, fragset::whole_model) != 0) {
        const u32 key = get(set, fragset::key);
        gcall<entry::effect_object_create>(ctx, key, key, position, m);
        return;
    }
    GuestFrame frame(ctx, 24);
    const u32 world = frame.at(0), vel = frame.at(12);
    const u32 n = entry_walk_count(set), array = get(set, fragset::entries);
    u32 made = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = array + i * fragentry::size;
        if (get(e, fragentry::flags) & fragentry::REPLACEMENT) continue;
        const i32 count = get(e, fragentry::count);
        for (i32 rep = 0; rep < count; ++rep) {
            if (made == MAX_OBJECTS_PER_SPAWN) {
                log_printf("fragment sets: set 0x%08X stopped at %u fragments", get(set, fragset::key), made);
                return;
            }
            const Vec3 o = local_offset(e, box);
            write_vec(vel, velocity(o, m, direction, speed));
            const Vec3 p = read_vec(position), r = rotate(m, o);
            write_vec(world, {p.x + r.x, p.y + r.y, p.z + r.z});
            gcall<entry::debris_create>(ctx, get(e, fragentry::id), world, m, vel);
            ++made;
        }
    }
}

void run_by_key(CpuContext& ctx, u32 key, u32 position, u32 m, u32 box, u32 direction, float speed) {
    if (const u32 set = find_set(ctx, key)) spawn_set(ctx, set, position, m, box, direction, speed);
}

void spawn_for_model(CpuContext& ctx, u32 component, u32 direction, float speed) {
    const u32 key = rd32(component + COMP_MODEL_KEY);
    if (key == 0) return;
    const u32 def = gcall<entry::keyed_tree_find_v32>(ctx, entry::model_component_scope_entry.get(), key, 1u);
    if (def == 0) return;
    const u32 bounds = rd32(def + DEF_BOUNDS);
    run_by_key(ctx, rd32(def + DEF_FRAG_KEY), component + COMP_POSITION, component + COMP_ROTATION,
               bounds != 0 ? bounds + BOUNDS_BOX : 0u, direction, speed);
}
}  // namespace

// Engine init list: an empty table and its tree header.
GUEST_FUNCTION(frag_table_init, 0x089291A8) {
    entry::frag_set_count.set(0);
    const u32 tree = gcall<entry::cxx_operator_new>(ctx, fragtree::size);
    entry::frag_tree_header.set(tree);
    set(tree, fragtree::root, 0u);
    set(tree, fragtree::pool, 0u);
    set(tree, fragtree::counter, 0);
    set(tree, fragtree::limit, 0x7FFFFFFF);
    set(tree, fragtree::alloc_fn, 0u);
    set(tree, fragtree::release_fn, 0u);
}

// Engine shutdown list: every set, the tree and its header go. The later labels lie inside the
// loops and the teardown; nothing enters there from outside.
GUEST_REGION(frag_table_shutdown, 0x089291F4, 0x0892923C, 0x08929268, 0x08929294) {
    switch (GUEST_LABEL(frag_table_shutdown)) {
    case frag_table_shutdown_label::at_089291F4:
        table_shutdown(ctx);
        break;
    // Points inside the set loop and the tree teardown: the loop's position and bounds are held in registers
    // not known here, so entering one is fatal.
    case frag_table_shutdown_label::at_0892923C:
    case frag_table_shutdown_label::at_08929268:
    case frag_table_shutdown_label::at_08929294:
        region_label_fatal(ctx, entry::frag_table_shutdown, entry);
    }
}

// World set-up: every set goes and the tree empties; its header stays.
GUEST_REGION(frag_table_reset, 0x089292F8, 0x0892933C, 0x08929374, 0x08929380, 0x08929394) {
    switch (GUEST_LABEL(frag_table_reset)) {
    case frag_table_reset_label::at_089292F8:
        table_reset(ctx);
        break;
    // Points inside the set loop and the tree emptying: the loop's position and bounds are held in registers
    // not known here, so entering one is fatal.
    case frag_table_reset_label::at_0892933C:
    case frag_table_reset_label::at_08929374:
    case frag_table_reset_label::at_08929380:
    case frag_table_reset_label::at_08929394:
        region_label_fatal(ctx, entry::frag_table_reset, entry);
    }
}

// a0 key, a1 where the set goes; v0 1 when the set was made now, 0 when it existed (or was refused).
GUEST_REGION(frag_set_find_or_create, 0x08929430, 0x08929498) {
    switch (GUEST_LABEL(frag_set_find_or_create)) {
    case frag_set_find_or_create_label::at_08929430:
        ctx.v0() = find_or_create(ctx, ctx.a0(), ctx.a1());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case frag_set_find_or_create_label::at_08929498:
        region_label_fatal(ctx, entry::frag_set_find_or_create, entry);
    }
}

// a0 key; v0 its set or 0.
GUEST_FUNCTION(frag_set_find, 0x089294FC) { ctx.v0() = find_set(ctx, ctx.a0()); }

// a0 key; v0 the model id of the set's first replacement entry, 0 when none.
GUEST_FUNCTION(frag_set_replacement_id, 0x089295B8) {
    const u32 set = find_set(ctx, ctx.a0());
    ctx.v0() = set != 0 ? replacement_of(set) : 0u;
}

GUEST_FUNCTION(frag_set_replacement_id_of, 0x0892973C) { ctx.v0() = replacement_of(ctx.a0()); }

// a0 key, a1 position, a2 rotation rows, a3 box or 0, t0 direction or 0, f12 speed.
GUEST_FUNCTION(fx_run_by_key, 0x089295F0) {
    run_by_key(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
}

// a0 set, then the arguments of fx_run_by_key. The later labels lie inside its loops.
GUEST_REGION(frag_set_spawn, 0x08929778, 0x08929838, 0x0892985C, 0x089298AC, 0x089298D0, 0x08929A78, 0x08929BFC, 0x08929ED0) {
    switch (GUEST_LABEL(frag_set_spawn)) {
    case frag_set_spawn_label::at_08929778:
        spawn_set(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
        break;
    // Points inside the entry and repetition loops: the loop's position and bounds are held in registers not
    // known here, so entering one is fatal.
    case frag_set_spawn_label::at_08929838:
    case frag_set_spawn_label::at_0892985C:
    case frag_set_spawn_label::at_089298AC:
    case frag_set_spawn_label::at_089298D0:
    case frag_set_spawn_label::at_08929A78:
    case frag_set_spawn_label::at_08929BFC:
    case frag_set_spawn_label::at_08929ED0:
        region_label_fatal(ctx, entry::frag_set_spawn, entry);
    }
}

// a0 model component, a1 direction or 0, f12 speed.
GUEST_REGION(frag_spawn_for_model, 0x08929668, 0x089296E4) {
    switch (GUEST_LABEL(frag_spawn_for_model)) {
    case frag_spawn_for_model_label::at_08929668:
        spawn_for_model(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    // The tail after the lookup: which registers hold the set found and the caller's direction and
    // speed there is not known, so entering it is fatal.
    case frag_spawn_for_model_label::at_089296E4:
        region_label_fatal(ctx, entry::frag_spawn_for_model, entry);
    }
}

// a0 entry: the defaults the loader starts from; v0 1.
GUEST_FUNCTION(frag_entry_construct, 0x089295A4) {
    const u32 e = ctx.a0();
    set(e, fragentry::id, 0u);
    set(e, fragentry::flags, 0u);
    set(e, fragentry::count, 1);
    ctx.v0() = 1;
}

// a0 set, a1 key: an empty set (the loader's own copy is inline).
GUEST_FUNCTION(frag_set_construct, 0x08929554) {
    const u32 s = ctx.a0();
    set(s, fragset::key, ctx.a1());
    set(s, fragset::count, 0);
    set(s, fragset::entries, 0u);
    set(s, fragset::whole_model, (u8)0);
}

// a0 set: its entry array goes.
GUEST_FUNCTION(frag_set_free_entries, 0x08929568) {
    const u32 set = ctx.a0();
    gcall<entry::frag_entries_free>(ctx, fragset::entries.at(set));
}

// a0 holder of an array address: the array goes and the holder clears; v0 1.
GUEST_REGION(frag_entries_free, 0x08BC71B0, 0x08BC71CC) {
    switch (GUEST_LABEL(frag_entries_free)) {
    case frag_entries_free_label::at_08BC71B0: {
        const u32 holder = ctx.a0();
        if (const u32 array = rd32(holder)) {
            gcall<entry::cxx_operator_delete_array>(ctx, array);
            wr32(holder, 0);
        }
        ctx.v0() = 1;
        break;
    }
    // The shared return: it gives back the frame the body built, which an entry from outside has not
    // set up, so entering it is fatal.
    case frag_entries_free_label::at_08BC71CC:
        region_label_fatal(ctx, entry::frag_entries_free, entry);
    }
}

// The file's static initialiser: three RGBA colour constants that nothing here reads.
GUEST_FUNCTION(frag_static_init, 0x08929F90) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFF) return;
    const float k = entry::frag_colour_scale.get();
    const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i) wrf(entry::frag_colours + 16u * c + 4u * i, colours[c][i] * k);
}

GUEST_FUNCTION(frag_static_init_entry, 0x0892A050) { gcall<entry::frag_static_init>(ctx, 1u, 0xFFFFu); }
