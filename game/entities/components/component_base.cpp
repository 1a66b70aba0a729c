// The action component base: construction (which files the component in its holder), the three
// destructors, the test whether it may still act on its entity, linking components to each other
// by their ids, and the search for the first linked component that wants to take over.
//
// The later labels of these routines are points after calls or inside loops; nothing says which
// registers carry the component or the walk there, so entering at one of them is fatal, except
// where a case says otherwise.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/component_trees.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"

namespace {
void copy_vec3(u32 to, u32 from) {
    for (u32 off = 0; off < 12; off += 4) wr32(to + off, rd32(from + off));
}

void construct(CpuContext& ctx, u32 comp, u32 host, u32 id) {
    set(comp, acomp::vtable, entry::component_base_vtable);
    set(comp, acomp::host, host);
    copy_vec3(comp + acomp::entered_position, entry::vec3_zero);
    gcall<entry::quat_from_matrix>(ctx, comp + acomp::entered_rotation, entry::mat3_identity);
    set(comp, acomp::blend_time, entry::component_blend_default.get());
    set(comp, acomp::float108, entry::component_clip_limit_default.get());
    set(comp, acomp::clip_limit, entry::component_clip_limit_default.get());
    set(comp, acomp::approach_speed, entry::component_approach_default.get());
    set(comp, acomp::idle_timer, entry::component_idle_default.get());
    set(comp, acomp::duration_timer, entry::component_duration_default.get());
    set(comp, acomp::id, id);
    // The own tree starts empty; the three bytes after its busy flag are not touched.
    const u32 tree = comp + acomp::links;
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    set(tree, ktree::busy_flag, u8{0});
    for (u32 off = ktree::busy_word.offset; off < ktree::size; off += 4) wr32(tree + off, 0);
    set(comp, acomp::previous, 0u);
    set(comp, acomp::clip, 0u);
    set(comp, acomp::clip_flags, 0u);
    set(comp, acomp::clip_argument, 0u);
    set(comp, acomp::word96, 0u);
    set(comp, acomp::clip_start, 0.0f);
    set(comp, acomp::layer_key, 0u);
    set(comp, acomp::flags, 0u);
    copy_vec3(comp + acomp::reference_position, entry::vec3_zero);
    gcall<entry::quat_from_matrix>(ctx, comp + acomp::reference_rotation, entry::mat3_identity);
    gcall<entry::component_register_by_id>(ctx, host, comp);
    set(comp, acomp::flags, (get(comp, acomp::flags) & acomp::INIT_KEEP) | acomp::INIT_SET);
}

// The linked components are not the base's to destroy: only the nodes that name them go.
void destroy(CpuContext& ctx, u32 comp) {
    set(comp, acomp::vtable, entry::component_base_vtable);
    const u32 tree = comp + acomp::links;
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_free_nodes>(ctx, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

// Holds a tree busy for the length of a walk, and frees it again on every way out.
class BusyHold {
public:
    explicit BusyHold(u32 tree) : tree_(tree) { set(tree_, ktree::busy_flag, u8{1}); }
    ~BusyHold() { set(tree_, ktree::busy_flag, u8{0}); }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

private:
    u32 tree_;
};

u32 find_ready(CpuContext& ctx, u32 comp) {
    const u32 tree = comp + acomp::links;
    BusyHold hold(tree);
    // The walk is bounded by the node count the tree keeps (at least one node when there is a root).
    const u32 root = get(tree, ktree::root);
    const i32 count = get(tree, ktree::count);
    const u32 found = root == 0 ? 0u : component_tree_first_starter(ctx, root, count > 0 ? (u32)count : 1u);
    // Removals asked for while the walk held the tree are carried out now.
    if (get(tree, ktree::deferred) != 0) keyed_tree_apply_deferred(ctx, tree, LINKS_V4, nullptr);
    return found;
}
}  // namespace

// a0 component (160 bytes or a derived record), a1 holder, a2 id.
GUEST_FUNCTION(component_base_init, 0x08A8A6BC) { construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 component. The base-object and the complete-object destructor share the body; the deleting
// one frees the record afterwards. Every derived class's destructor ends with the first.
GUEST_REGION(component_base_destroy, 0x08A8A834, 0x08A8A864, 0x08A8A870, 0x08A8A8A4, 0x08A8A8D4, 0x08A8A8E0, 0x08A8A914, 0x08A8A94C, 0x08A8A958) {
    using L = component_base_destroy_label;
    switch (const L at = GUEST_LABEL(component_base_destroy)) {
    case L::at_08A8A834:
    case L::at_08A8A8A4:
        destroy(ctx, ctx.a0());
        break;
    case L::at_08A8A914: {
        const u32 comp = ctx.a0();
        destroy(ctx, comp);
        gcall<entry::cxx_operator_delete>(ctx, comp);
        break;
    }
    case L::at_08A8A864:
    case L::at_08A8A870:
    case L::at_08A8A8D4:
    case L::at_08A8A8E0:
    case L::at_08A8A94C:
    case L::at_08A8A958:
        label_fatal(ctx, at);
    }
}

// a0 component: v0 1 while it may act on its entity, else 0. No entity, or one on its way out,
// counts as alive; a dead one (level 0 or below) leaves the answer to the component's own flag
// bit, answered as 0 or 1: the callers (the holder's start and entry tests among them) look at
// the low byte only.
GUEST_FUNCTION(component_owner_alive, 0x08A8A998) {
    const u32 comp = ctx.a0();
    const u32 e = acomp::live_entity(comp);
    if (e == 0 || get(controllable::model_base_of(e), mobj::level) > 0.0f) return void(ctx.v0() = 1);
    ctx.v0() = (get(comp, acomp::flags) & acomp::ACTS_WHEN_DEAD) != 0 ? 1u : 0u;
}

// a0 the record whose links tree (at +40, as in a component) takes the entry, a1 component: filed
// under its id. A walked or locked tree, an id already there and a node the tree's allocation
// routine does not give all leave the tree as it was.
GUEST_REGION(component_register, 0x08A8B310, 0x08A8B3AC) {
    using L = component_register_label;
    switch (const L at = GUEST_LABEL(component_register)) {
    case L::at_08A8B310: {
        const u32 tree = ctx.a0() + acomp::links, comp = ctx.a1();
        if (tree_busy(tree)) return;
        if (const u32 node = tree_add(ctx, tree, get(comp, acomp::id), 16, LINKS_V4))
            set(node, ktnode4::value, comp);
        break;
    }
    case L::at_08A8B3AC:
        label_fatal(ctx, at);
    }
}

// a0 component, a1 id: links the holder's component of that id (parent trees included), if any.
// Also named component_link_existing.
GUEST_FUNCTION(component_link_by_id, 0x08A8B400) {
    const u32 comp = ctx.a0();
    if (const u32 other = gcall<entry::component_lookup>(ctx, get(comp, acomp::host), ctx.a1()))
        gcall<entry::component_register>(ctx, comp, other);
}

// a0 key, a1 value address, a2 result word: the holder's start search callback at another
// address. The second label is its last step, which hands back the answer kept in v1.
GUEST_REGION(component_ready_visit, 0x08A8B43C, 0x08A8B468) {
    using L = component_ready_visit_label;
    switch (GUEST_LABEL(component_ready_visit)) {
    case L::at_08A8B43C:
        ctx.v0() = gcall<entry::component_wants_start_cb>(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08A8B468:
        ctx.v0() = ctx.v1();
        break;
    }
}

// a0 component: v0 the first linked component, children first, whose slot +12 says it is ready,
// or 0. The own tree is held busy meanwhile and its waiting removals done afterwards.
GUEST_REGION(component_find_ready, 0x08A8B4A4, 0x08A8B4EC, 0x08A8B538, 0x08A8B560, 0x08A8B584) {
    using L = component_find_ready_label;
    switch (const L at = GUEST_LABEL(component_find_ready)) {
    case L::at_08A8B4A4:
        ctx.v0() = find_ready(ctx, ctx.a0());
        break;
    case L::at_08A8B4EC:
    case L::at_08A8B538:
    case L::at_08A8B560:
    case L::at_08A8B584:
        label_fatal(ctx, at);
    }
}
