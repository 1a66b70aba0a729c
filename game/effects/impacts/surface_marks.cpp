// Surface mark definitions by kind. The image holds a table of definitions, each a kind and the
// nine words the decal placement reads (its size and texture layout, the marks' texture, its
// flags). At the effects' start-up the tree by kind is built from that table anew, after the
// marks' resource file is loaded, and every definition gets the handle of the one marks texture.
// The batch renderer that draws the marks is made the first time only.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/effects/impacts/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/match_events/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// A node of the tree: the kind, the definition's nine words, then the two links.
constexpr u32 VALUE = 4;
constexpr u32 VALUE_WORDS = 9;
constexpr u32 LINKS = VALUE + 4 * VALUE_WORDS;
constexpr u32 NODE_SIZE = LINKS + 8;
// The definition's word that holds the texture handle, and an image table entry's size.
constexpr u32 TEXTURE_WORD = 7;
constexpr u32 ENTRY_SIZE = 4 + 4 * VALUE_WORDS;
// The image's table ends at a kind of 0; a table running on past this many entries is taken as
// ended (the game's holds a handful).
constexpr u32 MOST_ENTRIES = 4096;
// The ending is a short text ("at most three characters"); more is not read.
constexpr u32 SUFFIX_MOST = 3;
constexpr u32 PATH_MOST = 256;

u32 table() { return entry::surface_mark_table; }

void clear(CpuContext& ctx) {
    const u32 t = table();
    if (const u32 root = get(t, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, LINKS, nodes);
        for (const u32 n : nodes) tree_release(ctx, t, n);
    }
    if (const u32 owned = get(t, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, owned);
    set(t, ktree::root, 0u);
    set(t, ktree::count, 0u);
    set(t, ktree::deferred, 0u);
    set(t, ktree::deferred_count, 0u);
}

// A text of the image, read up to its end or `most` characters.
std::string image_text(u32 at, u32 most) {
    std::string s;
    if (at == 0) return s;
    for (u32 i = 0; i < most; ++i) {
        const u8 c = rd8(at + i);
        if (c == 0) break;
        s.push_back((char)c);
    }
    return s;
}

// The path of the marks' resource file, in a buffer of the game heap (0 when it is empty).
u32 resource_path(CpuContext& ctx) {
    const std::string path = image_text(entry::surface_mark_path_prefix.get(), PATH_MOST) +
                             image_text(entry::surface_mark_path_suffix.get(), SUFFIX_MOST);
    const u32 buf = gcall<entry::cxx_operator_new_array>(ctx, (u32)path.size() + 1);
    for (u32 i = 0; i < path.size(); ++i) wr8(buf + i, (u8)path[i]);
    wr8(buf + (u32)path.size(), 0);
    return buf;
}

// The node of `kind`, made when it is missing; 0 when the tree refuses a new node.
u32 node_of(CpuContext& ctx, u32 kind) {
    if (const u32 n = tree_find(table(), kind, LINKS, true)) return n;
    if (tree_busy(table())) return 0;
    return tree_add(ctx, table(), kind, NODE_SIZE, LINKS);
}

// The image's table of definitions, its texts and the resource path it names, are known.
bool image_given() {
    return guest_constant_given(entry::surface_mark_defs) && guest_constant_given(entry::surface_mark_path_prefix) &&
           guest_constant_given(entry::surface_mark_path_suffix) &&
           guest_constant_given(entry::surface_mark_texture_name);
}

void make_renderer(CpuContext& ctx) {
    if (entry::surface_mark_batch_renderer.get() != 0) return;
    const u32 renderer = gcall<entry::surface_mark_batch_renderer_new>(ctx);
    gcall<entry::surface_mark_batches_build>(ctx, renderer);
    entry::surface_mark_batch_renderer.set(renderer);
}

void load(CpuContext& ctx) {
    clear(ctx);
    // Until the image's table and texts are found the game starts without mark kinds (every
    // placement finds none) rather than stopping at the effects' start-up.
    if (!image_given()) {
        log_printf("surface marks: the image's table of mark definitions is not known; no mark kind is defined");
        make_renderer(ctx);
        return;
    }
    const u32 path = resource_path(ctx);
    gcall<entry::idmap_load>(ctx, path, 1u);
    const u32 name = entry::surface_mark_texture_name.get();
    const u32 handle = gcall<entry::idmap_lookup_banked>(ctx, gcall<entry::hash_path_stem>(ctx, name));
    u32 at = entry::surface_mark_defs.get();
    for (u32 i = 0;; ++i, at += ENTRY_SIZE) {
        const u32 kind = rd32(at);
        if (kind == 0) break;
        if (i == MOST_ENTRIES) {
            log_printf("surface marks: the definition table has no end within %u entries; the rest is left out", MOST_ENTRIES);
            break;
        }
        const u32 n = node_of(ctx, kind);
        if (n == 0) continue;
        for (u32 w = 0; w < VALUE_WORDS; ++w) wr32(n + VALUE + 4 * w, rd32(at + 4 + 4 * w));
        wr32(n + VALUE + 4 * TEXTURE_WORD, handle);
    }
    make_renderer(ctx);
    gcall<entry::cxx_operator_delete_array>(ctx, path);
}
}  // namespace

// Rebuilds the definitions from the image's table (the effects' start-up calls it first).
GUEST_ENTRY_RULE(decal_materials_load, call fx_decal_init 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(decal_materials_load) { load(ctx); }

// a0 kind: v0 its definition (the node's value), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(decal_material_find) {
    const u32 n = tree_find(table(), ctx.a0(), LINKS, true);
    ctx.v0() = n != 0 ? n + VALUE : 0u;
}

// The tree starts empty, and at the program's end its nodes go.
GUEST_STATIC_INIT(surface_marks_statics) {
    if (construct) {
        guest_fill(table(), 0, ktree::size);
    } else {
        clear(ctx);
    }
}
