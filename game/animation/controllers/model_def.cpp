// ModelDef: its whole life (build, set up, empty, destroy), the slots that hold references to
// it, and the bind-pose matrices (world and inverted) computed over its bone hierarchy.
#include <algorithm>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/transform.h"
#include "game/platform/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"

namespace {
// The small object every definition owns at +92.
namespace mdef_aux {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> a;
constexpr Field<u32, 8> b;
constexpr Field<u32, 12> c;
constexpr Field<u32, 16> limit;
constexpr Field<u8, 20> fresh;
constexpr u32 size = 24;
static_assert(fields_fit(size, vtable, a, b, c, limit, fresh));
}  // namespace mdef_aux

constexpr u32 NAME_BUFFER = skeldef::name;  // the name text's buffer, length, capacity
constexpr u32 MEMORY_CONTEXT = 2;
constexpr u32 BOUNDS_HELD = 0x3;             // owned or shared bounds object
// No skeleton has more bones than guest memory has room for their bind matrices.
constexpr u32 BONE_LIMIT = 0x10000000u / MATRIX_SIZE;

void free_block(CpuContext& ctx, u32 block) {
    if (block != 0) gcall<entry::mem_free>(ctx, block);
}

template <class F>
void free_word(CpuContext& ctx, u32 def, F field) {
    free_block(ctx, get(def, field));
    set(def, field, 0u);
}

// Counted arrays: the allocation begins one word early, where the count is kept, so that is the
// address to free.
u32 counted_block(u32 array) { return array - 4; }

void release_contents(CpuContext& ctx, u32 def) {
    gcall<entry::context_id_push>(ctx, MEMORY_CONTEXT);
    if (const u32 next = get(def, skeldef::next_variant)) {
        gcall_virtual(ctx, next, 0x4_vb);
        set(def, skeldef::next_variant, 0u);
    }
    free_word(ctx, def, skeldef::array_a);
    free_word(ctx, def, skeldef::array_b);
    if (const u32 aux = get(def, skeldef::aux)) {
        gcall_virtual(ctx, aux, 0x4_vb);
        set(def, skeldef::aux, 0u);
    }
    // A level-of-detail variant uses the skeleton arrays of the definition it came from.
    if (get(def, skeldef::prev_variant) == 0) {
        if (const u32 refs = get(def, skeldef::bone_shapes)) {
            const u32 n = rd32(counted_block(refs));
            LoopBound bound("model definition references", 0x04000000u);
            for (u32 i = n; i > 0; --i) {
                bound.step();
                gcall<entry::modeldef_ref_release>(ctx, refs + 4 * (i - 1));
            }
            free_block(ctx, counted_block(refs));
            set(def, skeldef::bone_shapes, 0u);
        }
        free_word(ctx, def, skeldef::parents);
        free_word(ctx, def, skeldef::bone_words);
        free_word(ctx, def, skeldef::bones);
        free_word(ctx, def, skeldef::bone_boxes);
        free_word(ctx, def, skeldef::matrices_b);
        free_word(ctx, def, skeldef::matrices_a);
        // The named points go through the 68-byte array release: each record's text, from the
        // last record to the first, then the array.
        gcall<entry::array68_delete_and_null>(ctx, skeldef::points.at(def));
    }
    if (get(def, skeldef::bounds_object) != 0 && (get(def, skeldef::bounds_flags) & BOUNDS_HELD) != 0)
        gcall_virtual(ctx, get(def, skeldef::bounds_object), 0x10_vb);
    free_word(ctx, def, skeldef::cues);
    gcall<entry::context_id_pop>(ctx);
}

void destroy(CpuContext& ctx, u32 def) {
    set(def, skeldef::vtable, entry::modeldef_vtable);
    gcall<entry::modeldef_release_contents>(ctx, def);
    if (const u32 buffer = rd32(def + NAME_BUFFER)) gcall<entry::cxx_operator_delete_array>(ctx, buffer);
    for (u32 off = 0; off < 12; off += 4) wr32(def + NAME_BUFFER + off, 0);
}

// ---- bind matrices --------------------------------------------------------------------------
struct Mat4 {
    float m[4][4];
};

Mat4 read_mat(u32 at) {
    Mat4 r{};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) r.m[i][j] = rdf(at + 16 * i + 4 * j);
    return r;
}

void write_mat(u32 at, const Mat4& w) {
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) wrf(at + 16 * i + 4 * j, w.m[i][j]);
}

// The bone's local matrix from its bind record: the rotation of its quaternion as it stands
// (not normalised), its position in row 3.
Mat4 local_matrix(u32 bone) {
    const BoneXf b = bone_at(bone);
    const float tx = b.t.x, ty = b.t.y, tz = b.t.z;
    const float x = b.q.x, y = b.q.y, z = b.q.z, w = b.q.w;
    Mat4 l{};
    l.m[0][0] = w * w + x * x - y * y - z * z;
    l.m[0][1] = 2.0f * (x * y + w * z);
    l.m[0][2] = 2.0f * (x * z - w * y);
    l.m[1][0] = 2.0f * (x * y - w * z);
    l.m[1][1] = w * w - x * x + y * y - z * z;
    l.m[1][2] = 2.0f * (y * z + w * x);
    l.m[2][0] = 2.0f * (x * z + w * y);
    l.m[2][1] = 2.0f * (y * z - w * x);
    l.m[2][2] = w * w - x * x - y * y + z * z;
    l.m[3][0] = tx;
    l.m[3][1] = ty;
    l.m[3][2] = tz;
    l.m[3][3] = entry::modeldef_matrix_one.get();
    return l;
}

// The bone's world matrix (local times parent) and its rigid inverse, stored in the definition.
void bone_matrices(u32 def, u32 bone, const Mat4& parent) {
    const Mat4 l = local_matrix(get(def, skeldef::bones) + BONE_RECORD_SIZE * bone);
    Mat4 w{};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (u32 k = 0; k < 4; ++k) s += l.m[i][k] * parent.m[k][j];
            w.m[i][j] = s;
        }
    write_mat(get(def, skeldef::matrices_a) + MATRIX_SIZE * bone, w);
    Mat4 inv{};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) inv.m[i][j] = w.m[j][i];
    for (u32 j = 0; j < 3; ++j)
        inv.m[3][j] = -(w.m[j][0] * w.m[3][0] + w.m[j][1] * w.m[3][1] + w.m[j][2] * w.m[3][2]);
    inv.m[3][3] = 1.0f;
    write_mat(get(def, skeldef::matrices_b) + MATRIX_SIZE * bone, inv);
}

// The start bone from `parent`, then every bone whose chain of parents leads to it, each from
// its parent's world matrix. Worked from an explicit list (a chain of bones is as deep as it is
// long), each bone at most once, so a parent index that loops or leads elsewhere is never
// followed.
void subtree_matrices(u32 def, u32 start, u32 parent_matrix) {
    bone_matrices(def, start, read_mat(parent_matrix));
    const i32 stored = get(def, skeldef::bone_count);
    const u32 count = stored > 0 ? ((u32)stored < BONE_LIMIT ? (u32)stored : BONE_LIMIT) : 0u;
    if (count < 2) return;
    const u32 parents = get(def, skeldef::parents);
    // Children of each bone in increasing order: first[b] .. through next[].
    ScratchList<u32> links;
    std::vector<u32>& first = *links;
    first.assign(2 * (size_t)count, 0xFFFFFFFFu);
    u32* next = first.data() + count;
    for (u32 i = count - 1; i >= 1; --i) {
        const u32 p = rd32(parents + 4 * i);
        // The start bone is never its own descendant: a parent chain looping back to it ends.
        if (p < count && i != start) {
            next[i] = first[p];
            first[p] = i;
        }
    }
    ScratchList<u32> pending;
    std::vector<u32>& stack = *pending;
    if (start < count) stack.push_back(start);
    const u32 matrices = get(def, skeldef::matrices_a);
    while (!stack.empty()) {
        const u32 b = stack.back();
        stack.pop_back();
        // Children of b, pushed so that the lowest index comes off first.
        const size_t mark = stack.size();
        for (u32 c = first[b]; c != 0xFFFFFFFFu; c = next[c]) stack.push_back(c);
        std::reverse(stack.begin() + (std::ptrdiff_t)mark, stack.end());
        for (size_t i = stack.size(); i > mark; --i) {
            const u32 c = stack[i - 1];
            bone_matrices(def, c, read_mat(matrices + MATRIX_SIZE * b));
        }
    }
}
}  // namespace

// a0 object of 136 bytes: v0 the definition, its table in place and its fields cleared.
GUEST_FUNCTION(modeldef_construct, 0x08827FCC) {
    const u32 def = ctx.a0();
    set(def, skeldef::vtable, entry::modeldef_vtable);
    for (u32 off = 0; off < 12; off += 4) wr32(def + NAME_BUFFER + off, 0);
    gcall<entry::modeldef_init>(ctx, def);
    ctx.v0() = def;
}

// a0 definition: every field cleared (the name buffer, the key and the box kept; bits of +128
// above 2 kept) and a fresh owned object at +92.
GUEST_FUNCTION(modeldef_init, 0x08828004) {
    const u32 def = ctx.a0();
    for (u32 off = 4; off <= 44; off += 4) wr32(def + off, 0);
    for (u32 off = 64; off <= 88; off += 4) wr32(def + off, 0);
    set(def, skeldef::radius, 0.0f);
    set(def, skeldef::bounds_object, 0u);
    set(def, skeldef::word_132, 0u);
    set(def, skeldef::bounds_flags, get(def, skeldef::bounds_flags) & ~0x7u);
    const u32 aux = gcall<entry::cxx_operator_new>(ctx, mdef_aux::size);
    set(aux, mdef_aux::vtable, entry::modeldef_aux_vtable);
    set(aux, mdef_aux::a, 0u);
    set(aux, mdef_aux::b, 0u);
    set(aux, mdef_aux::c, 0u);
    set(aux, mdef_aux::limit, 0x7FFFFFFFu);
    set(aux, mdef_aux::fresh, 1);
    set(def, skeldef::aux, aux);
}

// a0 definition: its contents released, then its name buffer.
GUEST_FUNCTION(modeldef_destroy, 0x088280BC) {
    destroy(ctx, ctx.a0());
    ctx.v0() = ctx.a0();
}

// a0 definition: destroyed, then given back to the heap.
GUEST_FUNCTION(modeldef_delete, 0x0882811C) {
    const u32 def = ctx.a0();
    if (def != 0) {
        destroy(ctx, def);
        gcall<entry::cxx_operator_delete>(ctx, def);
    }
    ctx.v0() = def;
}

// a0 definition: the next variant, the owned arrays and objects, and (unless another definition
// owns the skeleton) the skeleton arrays and named points are released; the bounds object only
// when this definition holds it. Released words are cleared.
GUEST_FUNCTION(modeldef_release_contents, 0x08828184) { release_contents(ctx, ctx.a0()); }

// a0 reference slot: empty.
GUEST_FUNCTION(modeldef_ref_init, 0x08827F8C) { wr32(ctx.a0(), 0); }

// a0 reference slot: the object it holds is released through its slot 4; the slot is kept.
GUEST_FUNCTION(modeldef_ref_release, 0x08827F94) {
    if (const u32 obj = rd32(ctx.a0())) gcall_virtual(ctx, obj, 0x10_vb);
}

// a0 definition, a1 bone, a2 parent world matrix: the bind matrices of the bone and of every
// bone below it.
GUEST_FUNCTION(modeldef_bind_matrices_subtree, 0x088282BC) { subtree_matrices(ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 definition: made the current skeleton, its bind matrices built from the root.
GUEST_FUNCTION(modeldef_build_bind_matrices, 0x088284E8) {
    const u32 def = ctx.a0();
    entry::skin_current_skeleton.set(def);
    gcall<entry::modeldef_bind_matrices_subtree>(ctx, def, 0u, entry::mathconst_identity);
}
