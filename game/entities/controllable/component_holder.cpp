// The entity's holder of action components: its construction (two empty keyed trees, the owner,
// no current component, the records the current component writes at their rest values) and the
// source file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"

namespace {
// An empty keyed tree. The bytes after its busy flag are left as they are.
void tree_empty(u32 tree) {
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    set(tree, ktree::busy_flag, u8{0});
    for (u32 off = ktree::busy_word.offset; off < ktree::size; off += 4) wr32(tree + off, 0);
}

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}
}  // namespace

// a0 156 bytes, a1 the owning entity. The message-hold byte is not written.
GUEST_FUNCTION(component_holder_init, 0x08A89998) {
    const u32 holder = ctx.a0();
    set(holder, compholder::vtable, entry::component_holder_vtable);
    tree_empty(holder + compholder::components);
    tree_empty(holder + compholder::second_components);
    set(holder, compholder::owner, ctx.a1());
    set(holder, compholder::current, 0u);
    copy_words(holder + compholder::position, entry::vec3_zero, 3);
    copy_words(holder + compholder::velocity, entry::vec3_zero, 3);
    copy_words(holder + compholder::rotation, entry::mat3_identity, 9);
    set(holder, compholder::owned, 0u);
    set(holder, compholder::held_message, 0u);
}

// The file's statics: three colours and a name hash that nothing here reads. Nothing to undo.
GUEST_STATIC_INIT(component_holder_static_init, 0x08A8A5B8, 0x08A8A69C, -) {
    if (!construct) return;
    store_scaled_colours(entry::component_holder_colours, entry::component_holder_colour_scale);
    entry::component_holder_name_hash.set(gcall<entry::hash_path>(ctx, u32{entry::component_holder_name}));
}
