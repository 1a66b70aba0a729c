// The game flow's three event categories (a root, its child and a grandchild) as the engine's
// module lists create and remove them, and the link, unlink and code look-up the level phases and
// the zone loader use as well.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/sound/manager/entries.h"

namespace {
constexpr u32 ROOT = 0x5C13D641u;
constexpr u32 CHILD = 0xAF3F29EBu;
constexpr u32 GRANDCHILD = 0x003923ACu;

// The small code each category carries; any other hash has none.
u32 category_code(u32 hash) {
    switch (hash) {
    case ROOT: return 3;
    case CHILD: return 2;
    case GRANDCHILD: return 10;
    default: return 0;
    }
}
}  // namespace

// The module's init hook: the three categories.
GUEST_FUNCTION(flow_hooks_init, 0x089E6210) { gcall<entry::flow_categories_create>(ctx); }

// The module's shutdown hook: the three categories go, children first.
GUEST_FUNCTION(flow_hooks_shutdown, 0x089E622C) { gcall<entry::flow_categories_remove>(ctx); }

GUEST_FUNCTION(flow_categories_create, 0x089E5F4C) {
    gcall<entry::category_link>(ctx, ROOT, 0u, entry::category_name_root);
    gcall<entry::category_event_post>(ctx, ROOT);
    gcall<entry::startup_resource_load>(ctx);
    gcall<entry::category_link>(ctx, CHILD, ROOT, entry::category_name_child);
    gcall<entry::category_link>(ctx, GRANDCHILD, CHILD, entry::category_name_grandchild);
    gcall<entry::category_event_post>(ctx, ROOT);
}

GUEST_FUNCTION(flow_categories_remove, 0x089E5FD0) {
    gcall<entry::category_unlink>(ctx, GRANDCHILD);
    gcall<entry::category_unlink>(ctx, CHILD);
    gcall<entry::category_unlink>(ctx, ROOT);
}

// Arguments: the new category, the one above it and its display name.
GUEST_REGION(category_link, 0x089E611C, 0x089E6188) {
    using L = category_link_label;
    const u32 hash = ctx.a0(), parent = ctx.a1(), name = ctx.a2();
    switch (const L at = GUEST_LABEL(category_link)) {
    case L::at_089E6188:
        label_fatal(ctx, at);
    case L::at_089E611C:
        if (hash == GRANDCHILD) {
            gcall<entry::scope_open_ext>(ctx, GRANDCHILD, category_code(hash), name, parent, GRANDCHILD, 1u);
            return;
        }
        gcall<entry::scope_open>(ctx, hash, category_code(hash), name, parent);
        return;
    }
}

// a0 = category hash.
GUEST_REGION(category_unlink, 0x089E61AC, 0x089E61F4) {
    using L = category_unlink_label;
    const u32 hash = ctx.a0();
    switch (const L at = GUEST_LABEL(category_unlink)) {
    case L::at_089E61F4:
        label_fatal(ctx, at);
    case L::at_089E61AC:
        if (hash == GRANDCHILD) {
            gcall<entry::scope_close_ext>(ctx, GRANDCHILD, category_code(hash), 1u);
            return;
        }
        gcall<entry::scope_close>(ctx, hash, category_code(hash));
        return;
    }
}

// a0 = category hash, a1 = word to receive its code (left alone for an unlisted hash); v0 = 1.
GUEST_REGION(category_code_get, 0x089E6248, 0x089E6274, 0x089E627C) {
    using L = category_code_get_label;
    const u32 hash = ctx.a0(), out = ctx.a1();
    switch (const L at = GUEST_LABEL(category_code_get)) {
    case L::at_089E6274:
    case L::at_089E627C:
        label_fatal(ctx, at);
    case L::at_089E6248:
        if (category_code(hash) != 0) wr32(out, category_code(hash));
        ctx.v0() = 1;
        return;
    }
}
