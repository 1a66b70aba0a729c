// The post list: the register of the capturable posts the display shows, with the queries for
// an entity's post (the nearest whose zone holds it, or the first not locked),
// and the statics of its file.
#include "game/engine/engine.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/simulation/entries.h"

namespace {
// One registered post with what it was at registration.
namespace pentry {
constexpr Field<u32, 0> object;
constexpr Field<u32, 4> owner_team;
constexpr Field<u32, 8> acting_team;
constexpr Field<float, 12> running_time;
constexpr Field<u8, 20> byte_a;
constexpr Field<u8, 21> byte_b;
constexpr Field<u32, 24> word;
constexpr u32 size = 28;
static_assert(fields_fit(size, object, owner_team, acting_team, running_time, byte_a, byte_b, word));
}  // namespace pentry

constexpr VOff POST_POSITION = 0x1C_vb;   // of its second base: address of three floats
constexpr VOff ENTITY_POSITION = 0x13C_vb;
constexpr u32 RECORD_A_WORDS = 4, RECORD_B_WORDS = 2;

const u32 LIST = entry::post_list;

void entry_init(u32 e, u32 obj, u32 owner, u32 acting, float running) {
    set(e, pentry::object, obj);
    set(e, pentry::owner_team, owner);
    set(e, pentry::acting_team, acting);
    set(e, pentry::running_time, running);
    set(e, pentry::word, 0u);
    set(e, pentry::byte_a, u8{0});
    set(e, pentry::byte_b, u8{0});
}

// Every registered entry from the head (newest first), at most as many as the list counts, so
// broken links cannot keep a walk going. `act` returns true to stop.
template <typename Act>
void each_node(Act&& act) {
    const u32 n = get(LIST, dlist::count);
    u32 node = get(LIST, dlist::head);
    for (u32 i = 0; i < n && node != 0; ++i, node = get(node, dlist_node::next))
        if (act(node)) return;
}

void add(CpuContext& ctx, u32 obj) {
    const u32 e = gcall<entry::cxx_operator_new>(ctx, pentry::size);
    entry_init(e, obj, get(obj, cpw::owner), get(obj, cpw::capturing_team), get(obj, cpw::hold));
    dlist_push_front(ctx, LIST, e, DListHookArg::size);  // this copy hands the node's size
}

void remove(CpuContext& ctx, u32 obj) {
    if (obj == 0) return;
    u32 found = 0, e = 0;
    each_node([&](u32 node) {
        e = get(node, dlist_node::value);
        if (e == 0 || get(e, pentry::object) != obj) return false;
        found = node;
        return true;
    });
    if (found == 0) return;
    dlist_unlink_node(ctx, LIST, found);
    gcall<entry::cxx_operator_delete>(ctx, e);
}

u32 object_of(u32 node) {
    const u32 e = get(node, dlist_node::value);
    return e != 0 ? get(e, pentry::object) : 0u;
}

bool contains_id(u32 id) {
    bool found = false;
    each_node([&](u32 node) {
        const u32 obj = object_of(node);
        found = obj != 0 && root_id(obj, Flavour::id_vbase) == id;
        return found;
    });
    return found;
}

u32 nearest(CpuContext& ctx, u32 point) {
    float best = entry::post_nearest_bound.get();
    u32 result = 0;
    const float px = rdf(point), py = rdf(point + 4), pz = rdf(point + 8);
    each_node([&](u32 node) {
        const u32 obj = object_of(node);
        if (obj == 0) return false;
        const u32 q = gcall_virtual(ctx, object_root_of(obj, Flavour::shared), POST_POSITION);
        if (gcall<entry::cylinder_contains>(ctx, q, point) == 0) return false;
        const float dx = rdf(q) - px, dy = rdf(q + 4) - py, dz = rdf(q + 8) - pz;
        if (const float d = dx * dx + dy * dy + dz * dz; d < best) {
            best = d;
            result = obj;
        }
        return false;
    });
    return result;
}

u32 for_entity(CpuContext& ctx, u32 entity) {
    GuestFrame frame(ctx, 12);
    const u32 p = frame.at(0);
    const u32 at = gcall_virtual(ctx, entity, ENTITY_POSITION);
    for (u32 i = 0; i < 12; i += 4) wr32(p + i, rd32(at + i));
    if (const u32 handle = gcall<entry::object_sim_handle>(ctx, entity)) {
        // The centre of the body's box.
        const u32 b = gcall<entry::simbody_get_sub328>(ctx, handle);
        const float h = entry::post_centre_factor.get();
        for (u32 i = 0; i < 3; ++i) wrf(p + 4 * i, (rdf(b + 8 * i) + rdf(b + 8 * i + 4)) * h);
    }
    return nearest(ctx, p);
}

u32 first_open(CpuContext& ctx) {
    u32 result = 0;
    each_node([&](u32 node) {
        const u32 obj = object_of(node);
        if (obj == 0 || gcall<entry::capture_post_is_special>(ctx, obj) == 0) return false;
        result = obj;
        return true;
    });
    return result;
}

void file_start() {
    store_scaled_colours(entry::post_colours, entry::post_colour_scale);
    for (u32 i = 0; i < RECORD_A_WORDS; ++i) wr32(entry::post_record_a + 4 * i, rd32(entry::post_record_a_source + 4 * i));
    for (u32 i = 0; i < RECORD_B_WORDS; ++i) wr32(entry::post_record_b + 4 * i, rd32(entry::post_record_b_source + 4 * i));
    dlist_init(LIST, 0u, 0u);
}

// The nodes go back; the entries they held stay where they are.
void file_end(CpuContext& ctx) { dlist_free_all(ctx, LIST); }
}  // namespace

// a0 post object. The labels resume after the node's allocation and around its link, with the
// entry and the node in registers nothing describes.
GUEST_REGION(post_list_add, 0x08B26780, 0x08B267F4, 0x08B2680C) {
    using L = post_list_add_label;
    switch (const L at = GUEST_LABEL(post_list_add)) {
    case L::at_08B26780: add(ctx, ctx.a0()); break;
    case L::at_08B267F4:
    case L::at_08B2680C: label_fatal(ctx, at);
    }
}

// a0 entry, a1 object, a2 owner team, a3 acting team, f12 running time.
GUEST_FUNCTION(post_entry_init, 0x08B26C94) { entry_init(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12)); }

// a0 post object (0 does nothing). The labels resume inside the search and the unlink.
GUEST_REGION(post_list_remove, 0x08B2685C, 0x08B268A0, 0x08B268FC, 0x08B2691C, 0x08B26944) {
    using L = post_list_remove_label;
    switch (const L at = GUEST_LABEL(post_list_remove)) {
    case L::at_08B2685C: remove(ctx, ctx.a0()); break;
    case L::at_08B268A0:
    case L::at_08B268FC:
    case L::at_08B2691C:
    case L::at_08B26944: label_fatal(ctx, at);
    }
}

// a0 object id; v0 1 when a registered post has it.
GUEST_REGION(post_list_contains_id, 0x08B26970, 0x08B269A8) {
    using L = post_list_contains_id_label;
    switch (const L at = GUEST_LABEL(post_list_contains_id)) {
    case L::at_08B26970: ctx.v0() = contains_id(ctx.a0()) ? 1u : 0u; break;
    case L::at_08B269A8: label_fatal(ctx, at);
    }
}

// a0 point (three floats); v0 the nearest post whose zone holds it, or 0. Of two at the same
// distance the newer one (nearer the head) is kept.
GUEST_REGION(post_nearest, 0x08B269FC, 0x08B26A84) {
    using L = post_nearest_label;
    switch (const L at = GUEST_LABEL(post_nearest)) {
    case L::at_08B269FC: ctx.v0() = nearest(ctx, ctx.a0()); break;
    case L::at_08B26A84: label_fatal(ctx, at);
    }
}

// a0 entity; v0 the post nearest to it (its body's box centre when it has a body), or 0.
GUEST_REGION(hud_post_for_entity, 0x08B26B44, 0x08B26B88) {
    using L = hud_post_for_entity_label;
    switch (const L at = GUEST_LABEL(hud_post_for_entity)) {
    case L::at_08B26B44: ctx.v0() = for_entity(ctx, ctx.a0()); break;
    case L::at_08B26B88: label_fatal(ctx, at);
    }
}

// v0 the newest registered post that is not an ordinary one, or 0.
GUEST_REGION(hud_post_first, 0x08B26C04, 0x08B26C74) {
    using L = hud_post_first_label;
    switch (const L at = GUEST_LABEL(hud_post_first)) {
    case L::at_08B26C04: ctx.v0() = first_open(ctx); break;
    case L::at_08B26C74: label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(post_file_init, 0x08B26CB4, 0x08B26E68, 0x08B26E88, 0x08B26E30) {
    if (construct) {
        file_start();
    } else {
        file_end(ctx);
    }
}
