// The scene kind of the "RSCF" model chunks: scene objects (simple ones of one mesh, and models of
// level-of-detail groups of parts), their per-mesh GE display lists, and the placed scene nodes
// with their instances. Every count from the file is checked against the bytes the kind data can
// still hold (in 64 bits) before it sizes an allocation or drives a loop; a scene that fails such
// a check is refused there and the file is moved to the end of the kind data.
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/kind_data.h"
#include "game/models/scene.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/log.h"

namespace {
// Byte sizes of records as the file stores them. A simple model's 24 are two skipped words plus
// the four words that open its mesh record, and a part's tail of 20 is four floats plus a skipped
// word.
constexpr u32 SIMPLE_HEADER = 24, SPHERE = 8, PART_TAIL = 20, GROUP_HEAD = 8, LOD_HEAD = 8;
// Model index, six box floats and instance count: 32 bytes.
constexpr u32 NODE_HEAD = 4 + 24 + 4;
// An instance takes 56 + 48 + 4 + 12 + 4 = 124 bytes in the file but sinst::size (172) in memory,
// so the two sizes must not be mixed.
constexpr u32 INSTANCE_FILE = sinst::COMMAND_BYTES + 48 + 4 + 12 + 4;
constexpr u32 SPATIAL_CACHE_BYTES = scache::size;
constexpr u32 GE_RET = 0x0B;

// GE commands an instance's own list may not hold before its RET: jumps, calls, list ends,
// signals, finishes, and the offset and origin commands whose effect outlives the sub-list.
bool command_forbidden(u32 cmd) {
    switch (cmd) {
    case 0x08: case 0x0A: case 0x0C: case 0x0E: case 0x0F: case 0x13: case 0x14:
        return true;
    default:
        return false;
    }
}

void refuse(const char* why) { log_printf("scene_load: %s, scene load stopped", why); }

// Bounds-checked view of the kind data shared by the steps of one load. Once `failed` is set it
// stays set, and the loops test it to unwind.
struct SceneReader {
    CpuContext& ctx;
    KindData& in;
    bool failed = false;

    // True when `bytes` can still come from the kind data; otherwise the load stops here.
    bool room(u64 bytes, const char* why) {
        // An earlier failure answers false without a second log line, so callers can test room()
        // again after a step that may have failed.
        if (failed) return false;
        if (in.fits(bytes)) return true;
        fail(why);
        return false;
    }
    void fail(const char* why) {
        refuse(why);
        in.skip_rest();
        failed = true;
    }
    // With no destination the bytes are still consumed, which keeps the next record at its right
    // place in the file.
    void read(u32 dst, u32 n) {
        if (dst != 0) in.into(dst, n);
        else in.skip(n);
    }
};

// The seven words that set the vertex format, point the GE at both arrays and draw the strip.
void build_mesh_list(u32 rec) {
    // Both arrays must already be allocated, because their addresses are baked into the command
    // words.
    const u32 v = get(rec, pmesh::vertices), i = get(rec, pmesh::indices), t = get(rec, pmesh::triangles);
    const u32 l = rec + pmesh::LIST;
    // A GE address is split in two: a base command carries the high bits and the address command
    // the low 24. A vertex array at 0x08A01230 gives 0x10080000, then 0x01A01230. The base is set
    // again before the index address. A strip of t triangles draws t + 2 indices.
    const u32 commands[7] = {0x120011E3u,
                             0x10000000u | ((v >> 8) & 0x00FF0000u),
                             0x01000000u | (v & 0x00FFFFFFu),
                             0x10000000u | ((i >> 8) & 0x00FF0000u),
                             0x02000000u | (i & 0x00FFFFFFu),
                             0x04040000u | ((t + 2) & 0xFFFFu),
                             GE_RET << 24};
    for (u32 k = 0; k < 7; ++k) wr32(l + 4 * k, commands[k]);
}

// A strip the GE could run past its arrays with is never drawn: its list returns at once.
void check_mesh(u32 rec) {
    const u32 vc = get(rec, pmesh::vertex_count), ic = get(rec, pmesh::index_count);
    // The sum is made in 64 bits because a triangle count of 0xFFFFFFFF plus 2 would wrap to 1 and
    // pass. An empty mesh fails here too, since even zero triangles ask for two indices.
    bool ok = (u64)get(rec, pmesh::triangles) + 2 <= ic && get(rec, pmesh::indices) != 0 && get(rec, pmesh::vertices) != 0;
    // Every index is read, including those beyond the strip's end, and one equal to the vertex
    // count already fails.
    for (u32 k = 0; ok && k < ic; ++k) ok = rd16(get(rec, pmesh::indices) + 2 * k) < vc;
    if (ok) return;
    log_printf("scene_load: mesh strip outside its arrays, not drawn");
    // Replacing the first word is enough: the GE returns there and never reaches the other six.
    wr32(rec + pmesh::LIST, GE_RET << 24);
}

// Reads a kind 0/1 record into the part's PartMesh (the part already has its kind set up).
void load_mesh_record(SceneReader& r, u32 rec) {
    wr32(rec + pmesh::LIST, GE_RET << 24);  // inert until the whole record is in
    // The file order is material, index count, triangle count, vertex count, so w2 and w3 do not
    // follow the order in which the fields are set below.
    const u32 w0 = r.in.word(), w1 = r.in.word(), w2 = r.in.word(), w3 = r.in.word();
    set(rec, pmesh::material, gcall<entry::idrec_word_at>(r.ctx, w0));
    set(rec, pmesh::index_count, w1);
    set(rec, pmesh::vertex_count, w3);
    set(rec, pmesh::triangles, w2);
    // Both arrays are measured together before either is allocated. On refusal the record keeps
    // its counts, but its list is still the lone RET, so nothing is drawn from it.
    if (!r.room((u64)w3 * pmesh::VERTEX + (u64)w1 * pmesh::INDEX, "mesh counts larger than the chunk")) return;
    if (w3 != 0) {
        gcall<entry::array_alloc_part_vertices>(r.ctx, pmesh::vertices.at(rec), w3);
        r.read(get(rec, pmesh::vertices), w3 * pmesh::VERTEX);
    }
    if (w1 != 0) {
        gcall<entry::array_alloc_u16>(r.ctx, pmesh::indices.at(rec), w1);
        r.read(get(rec, pmesh::indices), w1 * pmesh::INDEX);
    }
    // The order matters: check_mesh overwrites the first word of the finished list, and building
    // afterwards would bring a rejected strip back.
    build_mesh_list(rec);
    check_mesh(rec);
}

void load_mesh_part(SceneReader& r, u32 group, u32 kind, u32 k) {
    // The group's parts array must already be allocated with more than k entries. model_part_init
    // comes first because the record address is read from the part afterwards.
    const u32 part = get(group, sgroup::parts) + spart::size * k;
    gcall<entry::model_part_init>(r.ctx, part, kind);
    load_mesh_record(r, get(part, spart::record));
}

void load_quads_part(SceneReader& r, u32 group, u32 k) {
    const u32 part = get(group, sgroup::parts) + spart::size * k;
    gcall<entry::model_part_init>(r.ctx, part, (u32)spart::QUADS);
    const u32 rec = get(part, spart::record);
    const u32 w0 = r.in.word(), w1 = r.in.word(), w2 = r.in.word();
    set(rec, pquads::material, gcall<entry::idrec_word_at>(r.ctx, w0));
    set(rec, pquads::corner_count, w2);
    set(rec, pquads::count, w1);
    // Each corner takes 16 bytes, and each quad takes 12 in both of the arrays that follow. Three
    // quads with 12 corners need 192 + 72 = 264 bytes. The counts were stored above, so a refusal
    // has to zero them again.
    if (!r.room((u64)w2 * pquads::CORNER + 2 * (u64)w1 * pquads::POSITION, "quad counts larger than the chunk")) {
        set(rec, pquads::count, 0u);
        set(rec, pquads::corner_count, 0u);
        return;
    }
    if (w2 != 0) {
        gcall<entry::array_alloc_quad_corners>(r.ctx, pquads::corners.at(rec), w2);
        r.read(get(rec, pquads::corners), w2 * pquads::CORNER);
    }
    gcall<entry::array_alloc_vec3>(r.ctx, pquads::positions.at(rec), w1);
    r.read(get(rec, pquads::positions), w1 * pquads::POSITION);
    gcall<entry::array_alloc_vec3>(r.ctx, pquads::extra.at(rec), w1);
    r.read(get(rec, pquads::extra), w1 * pquads::POSITION);
    // Tested only after all three arrays are read, so the file position is right for the next part
    // and the load goes on. Three quads with 11 corners fail, since 11 < 12.
    if ((u64)w2 < 4 * (u64)w1) {  // quad i reads corners 4i..4i+3
        log_printf("scene_load: quad set with too few corners, not drawn");
        set(rec, pquads::count, 0u);
    }
}

void load_sprites_part(SceneReader& r, u32 group, u32 k) {
    const u32 part = get(group, sgroup::parts) + spart::size * k;
    gcall<entry::model_part_init>(r.ctx, part, (u32)spart::SPRITES);
    const u32 rec = get(part, spart::record);
    set(rec, psprites::material, gcall<entry::idrec_word_at>(r.ctx, r.in.word()));
    const u32 w1 = r.in.word();
    set(rec, psprites::count, (i32)w1);
    // The product needs 64 bits: 76695845 sprites of 56 bytes would wrap to 24 in 32 bits and look
    // as if they fit.
    if (!r.room((u64)w1 * vsprite::size, "sprite count larger than the chunk")) {
        set(rec, psprites::count, 0);
        return;
    }
    typed_array_alloc(r.ctx, psprites::sprites.at(rec), w1, vsprite::size);
    r.read(get(rec, psprites::sprites), w1 * vsprite::size);
}

// Fills the objects from index `first` on, giving each one group that holds one mesh part. The
// caller must have constructed the object array and sized the table for first + count entries.
u32 objects_load_simple(SceneReader& r, u32 count, u32 first, u32 table) {
    for (u32 i = 0; i < count && !r.failed; ++i) {
        const u32 m = entry::scene_objects.get() + sobj::size * (first + i);
        // Two words of the simple header are read only to step over them.
        r.in.word();
        r.in.word();
        wr32(table + 4 * (first + i), m);
        const u32 group = counted_array_alloc(r.ctx, sobj::groups.at(m), 1, sgroup::size);
        gcall<entry::scene_group_clear>(r.ctx, group);
        const u32 part = counted_array_alloc(r.ctx, sgroup::parts.at(group), 1, spart::size);
        gcall<entry::scene_part_clear>(r.ctx, part);
        gcall<entry::model_part_init>(r.ctx, part, (u32)spart::MESH);
        load_mesh_record(r, get(part, spart::record));
        // Also ends the loop when the mesh record above was refused, as room() then returns false
        // at once.
        if (!r.room(SPHERE, "simple model cut short")) break;
        r.in.into(sgroup::offset_y.at(group), 4);
        r.in.into(sgroup::radius.at(group), 4);
    }
    // The result is the same after a failure, so the next loader's indices do not depend on how
    // far this one got.
    return first + count;
}

// The part kinds the loader can read, with the fewest bytes one of their records takes in the file.
bool part_kind_size(u32 kind, u32* bytes) {
    switch (kind) {
    // These are the fixed words that open each record: four for a mesh, three for quads, two for
    // sprites. The arrays behind them are measured later by the part's own loader.
    case 0: case 1: *bytes = 16; return true;
    case 2: *bytes = 12; return true;
    case 3: *bytes = 8; return true;
    default: return false;
    }
}

u32 objects_load_lod(SceneReader& r, u32 count, u32 first, u32 table) {
    for (u32 i = 0; i < count && !r.failed; ++i) {
        const u32 m = entry::scene_objects.get() + sobj::size * (first + i);
        const u32 x0 = r.in.word(), c = r.in.word();
        set(m, sobj::index, (i32)(first + i));
        set(m, sobj::file_word, x0);
        wr32(table + 4 * (first + i), m);
        // A group takes at least 16 bytes: kind, part count and two sphere floats.
        if (!r.room((u64)c * (GROUP_HEAD + SPHERE), "group count larger than the chunk")) break;
        const u32 groups = counted_array_alloc(r.ctx, sobj::groups.at(m), c, sgroup::size);
        // All groups are cleared before the first one is read, so a load that stops midway leaves
        // the later ones cleared rather than uninitialised.
        for (u32 j = 0; j < c; ++j) gcall<entry::scene_group_clear>(r.ctx, groups + sgroup::size * j);
        set(m, sobj::group_count, c);
        for (u32 j = 0; j < c && !r.failed; ++j) {
            const u32 g = groups + sgroup::size * j;
            const u32 kind = r.in.word(), p = r.in.word();
            u32 rec_bytes = 0;
            // One kind word serves all parts of the group. A group with no parts is accepted
            // whatever its kind says.
            if (p != 0 && !part_kind_size(kind, &rec_bytes)) {
                r.fail("unknown part kind");
                break;
            }
            // A lower bound that limits the allocation below. Two mesh parts need at least 2 * (16
            // + 20) + 8 = 80 bytes.
            if (!r.room((u64)p * (rec_bytes + PART_TAIL) + SPHERE, "part count larger than the chunk")) break;
            const u32 parts = counted_array_alloc(r.ctx, sgroup::parts.at(g), p, spart::size);
            for (u32 q = 0; q < p; ++q) gcall<entry::scene_part_clear>(r.ctx, parts + spart::size * q);
            set(g, sgroup::part_count, p);
            for (u32 q = 0; q < p && !r.failed; ++q) {
                if (kind == 2) load_quads_part(r, g, q);
                else if (kind == 3) load_sprites_part(r, g, q);
                else load_mesh_part(r, g, kind, q);
            }
            // The earlier bound left out the arrays inside the records, so the sphere and tails
            // are measured again now that those bytes are used up.
            if (r.failed || !r.room(SPHERE + (u64)p * PART_TAIL, "group cut short")) {
                set(g, sgroup::part_count, 0u);  // parts left half read are never drawn
                break;
            }
            r.in.into(sgroup::offset_y.at(g), 4);
            r.in.into(sgroup::radius.at(g), 4);
            // The tails of all parts follow the group's sphere, not each part's own record, hence
            // a second pass.
            for (u32 q = 0; q < p; ++q) {
                const u32 part = parts + spart::size * q;
                // One 16-byte read fills near0, near1, far0 and far1, which must stay adjacent and
                // in this order.
                r.in.into(spart::near0.at(part), 16);
                r.in.word();
            }
        }
    }
    return first + count;
}

// An instance's own commands must reach a RET before any command that could leave the sub-list
// or outlive it; otherwise the list is cut to a lone RET.
void check_instance_commands(u32 inst) {
    // The 56 bytes hold 14 command words, with the command in the top byte. Words after the first
    // RET are not examined, since the GE does not run them.
    for (u32 k = 0; k < sinst::COMMAND_BYTES / 4; ++k) {
        const u32 cmd = rd32(inst + 4 * k) >> 24;
        if (cmd == GE_RET) return;
        if (command_forbidden(cmd)) break;
    }
    // Reached by a forbidden command or by 14 words with no RET among them.
    log_printf("scene_load: instance commands without a clean RET, replaced");
    wr32(inst + sinst::COMMANDS, GE_RET << 24);
}

// Must run after both object loaders, because it takes model addresses from the table and radii
// from the objects. Simple models fill the first simple_count table entries, so the index alone
// tells whether an instance is simple.
void load_nodes(SceneReader& r, u32 simple_count, u32 model_count, u32 table) {
    const u32 nodes = entry::scene_nodes.get(), node_count = entry::scene_node_count.get();
    for (u32 g = 0; g < node_count && !r.failed; ++g) {
        const u32 node = nodes + snode::size * g;
        if (!r.room(NODE_HEAD, "scene node cut short")) break;
        const u32 n = r.in.word();
        set(node, snode::model_index, (i32)n);
        const bool known = n < model_count;
        const u32 model = known ? rd32(table + 4 * n) : 0u;
        const float grow = model != 0 ? get(model, sobj::radius) : 0.0f;
        for (u32 k = 0; k < 6; ++k) {
            const u32 at = node + snode::BOX + 4 * k;
            r.in.into(at, 4);
            // Even k is an axis minimum and odd k its maximum. With a radius of 2, a pair of 10
            // and 14 becomes 8 and 16.
            wrf(at, (k & 1) != 0 ? rdf(at) + grow : rdf(at) - grow);
        }
        const u32 p = r.in.word();
        if (!r.room((u64)p * INSTANCE_FILE, "instance count larger than the chunk")) break;
        if (!known) {
            log_printf("scene_load: node model index %u outside the %u models, node left empty", n, model_count);
            // Stepping over the instances keeps the following nodes aligned: three of them are 372
            // bytes. The load itself does not fail here.
            r.in.skip((u64)p * INSTANCE_FILE);
            continue;
        }
        set(node, snode::model, model);
        const u32 insts = counted_array_alloc(r.ctx, snode::instances.at(node), p, sinst::size);
        // Done for the whole array before the count is published, so no instance holds a stray
        // cache pointer, which node_destroy would free.
        for (u32 k = 0; k < p; ++k) {
            set(insts + sinst::size * k, sinst::model, 0u);
            set(insts + sinst::size * k, sinst::cache, 0u);
        }
        set(node, snode::instance_count, p);
        for (u32 k = 0; k < p; ++k) {
            const u32 inst = insts + sinst::size * k;
            r.in.into(inst + sinst::COMMANDS, sinst::COMMAND_BYTES);
            check_instance_commands(inst);
            set(inst, sinst::simple, n < simple_count ? 1u : 0u);
            set(inst, sinst::model, model);
            // Each instance owns its cache; node_destroy releases and deletes it.
            const u32 cache = gcall<entry::cxx_operator_new>(r.ctx, SPATIAL_CACHE_BYTES);
            gcall<entry::spatial_cache_init>(r.ctx, cache, 1u, 0u);
            set(inst, sinst::cache, cache);
            r.in.into(inst + sinst::ROWS, 48);
            r.in.into(sinst::scale.at(inst), 4);
            r.in.into(sinst::x.at(inst), 12);
            r.in.into(sinst::file_word.at(inst), 4);
        }
    }
}

// While this is set, the guest entries below share one file position and one failure flag with
// scene_load.
SceneReader* g_reader = nullptr;  // the load in progress, for the guest entries of its steps

// Runs `fn` on the load in progress, or on a reader of its own when a step is called alone.
template <class F>
void with_reader(CpuContext& ctx, u32 header, u32 handle, F fn) {
    // The header and handle are ignored in this case, as a second KindData would not share the
    // running reader's state.
    if (g_reader != nullptr) {
        fn(*g_reader);
        return;
    }
    KindData in(ctx, header, handle);
    SceneReader r{ctx, in};
    g_reader = &r;
    fn(r);
    g_reader = nullptr;
}
}  // namespace

// a0 chunk header, a1 file handle.
GUEST_FUNCTION(scene_load, 0x08934578) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    KindData in(ctx, header, handle);
    SceneReader r{ctx, in};
    SceneReader* const outer = g_reader;
    g_reader = &r;
    gcall<entry::context_id_push>(ctx, SCENE_CONTEXT_ID);
    const u32 s = in.word(), l = in.word(), g = in.word();
    const u64 models = (u64)s + l;
    // The least the three counts can take. Two simple models, one LOD model and three nodes need 2
    // * 32 + 8 + 3 * 32 = 168 bytes. If this fails, the globals are left untouched.
    if (r.room((u64)s * (SIMPLE_HEADER + SPHERE) + (u64)l * LOD_HEAD + (u64)g * NODE_HEAD, "counts larger than the chunk")) {
        entry::scene_node_count.set(g);
        const u32 objects = counted_array_alloc(ctx, entry::scene_objects.addr, (u32)models, sobj::size);
        for (u32 i = 0; i < models; ++i) gcall<entry::scene_object_ctor>(ctx, objects + sobj::size * i);
        entry::scene_object_count.set((u32)models);
        const u32 nodes = counted_array_alloc(ctx, entry::scene_nodes.addr, g, snode::size);
        for (u32 i = 0; i < g; ++i) gcall<entry::scene_node_construct>(ctx, nodes + snode::size * i);
        // typed_array_alloc stores the array's address through a guest pointer, so the temporary
        // table needs a word of guest stack.
        GuestFrame frame(ctx, 8);
        const u32 table_word = frame.at(0);
        const u32 table = typed_array_alloc(ctx, table_word, (u32)models, 4);
        for (u32 i = 0; i < models; ++i) wr32(table + 4 * i, 0);
        // This goes through the guest entry, which finds `r` in g_reader. `next` comes back as s,
        // so the LOD models follow the simple ones in both the object array and the table.
        const u32 next = gcall<entry::scene_objects_load_simple>(ctx, header, handle, s, 0u, table);
        gcall<entry::scene_objects_load_lod>(ctx, header, handle, l, next, table);
        load_nodes(r, s, (u32)models, table);
        // The table is only needed during the load, as the nodes and instances have copied the
        // addresses out of it.
        if (table != 0) gcall<entry::cxx_operator_delete_array>(ctx, table);
    }
    gcall<entry::context_id_pop>(ctx);
    // Restoring the saved value rather than null keeps an enclosing load working. This and the id
    // pop run on the refused path too.
    g_reader = outer;
}

// a0 header, a1 handle, a2 model count, a3 first model index, t0 model table; v0 next index.
GUEST_FUNCTION(scene_objects_load_simple, 0x089339F4) {
    const u32 header = ctx.a0(), handle = ctx.a1(), count = ctx.a2(), first = ctx.a3(), table = ctx.t0();
    u32 next = first + count;
    with_reader(ctx, header, handle, [&](SceneReader& r) { next = objects_load_simple(r, count, first, table); });
    ctx.v0() = next;
}

GUEST_FUNCTION(scene_objects_load_lod, 0x089341AC) {
    const u32 header = ctx.a0(), handle = ctx.a1(), count = ctx.a2(), first = ctx.a3(), table = ctx.t0();
    u32 next = first + count;
    with_reader(ctx, header, handle, [&](SceneReader& r) { next = objects_load_lod(r, count, first, table); });
    ctx.v0() = next;
}

// a0 header, a1 handle, a2 group, a3 kind, t0 part index.
GUEST_FUNCTION(scene_part_load_mesh, 0x08933D5C) {
    const u32 header = ctx.a0(), handle = ctx.a1(), group = ctx.a2(), kind = ctx.a3(), k = ctx.t0();
    with_reader(ctx, header, handle, [&](SceneReader& r) { load_mesh_part(r, group, kind, k); });
}
GUEST_FUNCTION(scene_part_load_quads, 0x08933F48) {
    const u32 header = ctx.a0(), handle = ctx.a1(), group = ctx.a2(), k = ctx.t0();
    with_reader(ctx, header, handle, [&](SceneReader& r) { load_quads_part(r, group, k); });
}
GUEST_FUNCTION(scene_part_load_sprites, 0x089340C8) {
    const u32 header = ctx.a0(), handle = ctx.a1(), group = ctx.a2(), k = ctx.t0();
    with_reader(ctx, header, handle, [&](SceneReader& r) { load_sprites_part(r, group, k); });
}

// ---- Scene nodes ----------------------------------------------------------------------------------
GUEST_FUNCTION(scene_node_construct, 0x08933660) {
    const u32 n = ctx.a0();
    // The zeroed pointers let node_destroy run on a node that was never loaded.
    for (u32 k = 0; k < snode::size / 4; ++k) wr32(n + 4 * k, 0);
    set(n, snode::vtable, entry::scene_node_vtable);
    set(n, snode::model_index, sobj::NO_INDEX);
}

namespace {
void node_destroy(CpuContext& ctx, u32 n) {
    set(n, snode::vtable, entry::scene_node_vtable);
    if (const u32 insts = get(n, snode::instances); insts != 0) {
        // The element count sits in the word before the array, put there by the counted
        // allocation, and is used instead of instance_count. Instances are taken last to first.
        for (u32 k = rd32(insts - 4); k > 0; --k) {
            const u32 cache = get(insts + sinst::size * (k - 1), sinst::cache);
            if (cache == 0) continue;
            gcall<entry::spatial_cache_release>(ctx, cache);
            gcall<entry::cxx_operator_delete>(ctx, cache);
        }
        // The allocation starts at the count word, so that address is the one to free.
        gcall<entry::cxx_operator_delete_array>(ctx, insts - 4);
    }
    set(n, snode::instance_count, 0u);
    set(n, snode::instances, 0u);
    // The pointers are zeroed after freeing, so destroying the node twice frees nothing twice.
    if (const u32 base = get(n, snode::base_array); base != 0) gcall<entry::cxx_operator_delete_array>(ctx, base);
    set(n, snode::base_array, 0u);
    set(n, snode::vtable, entry::scene_node_base_vtable);
    set(n, snode::base_word_a, 0u);
    set(n, snode::base_word_b, 0u);
}
}  // namespace

GUEST_FUNCTION(scene_node_destruct, 0x089336A0) { node_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(scene_node_delete, 0x08933764) {
    const u32 n = ctx.a0();
    node_destroy(ctx, n);
    gcall<entry::cxx_operator_delete>(ctx, n);
}
GUEST_FUNCTION(scene_node_instance_count, 0x08933830) { ctx.v0() = get(ctx.a0(), snode::instance_count); }
// Plain address arithmetic: index 2 gives the array address plus 344. The index is not compared
// with the instance count, so callers must keep it below that.
GUEST_FUNCTION(scene_node_instance_at, 0x08933838) { ctx.v0() = get(ctx.a0(), snode::instances) + sinst::size * ctx.a1(); }
