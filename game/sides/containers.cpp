// The container copies of the group planner's, the point set's and the element set's files: their
// id tables (objects carry their id themselves), the point sets' keyed object lists (under the
// object manager's lock, entries of objects without a type id kept pending), the element sets'
// linked list, and two constant virtual methods that stand among them.
//
// Labels: a find's return is an epilogue (v0 holds the answer) and a removal's exit after
// marking a node answers 1; every other inner label (free-hook calls, count decrements, the
// point after a node allocation, the keyed lists' and lists' tails) holds registers nothing
// describes, so entering there is fatal.
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/sides/entries.h"
#include "game/sides/id_table_copies.h"

namespace {
constexpr Flavour G = Flavour::game;

// Whether the keyed lists hold `obj` where a removal looks for it: the first group whose key is
// not below the object's type id, else the pending entries.
bool keyed_holds(u32 lists, u32 obj) {
    const u32 key = get(obj, oroot::flags) & oroot::TYPE_MASK;
    LoopBound bound("keyed list groups", 0x100000);
    u32 g = get(lists, klists::groups);
    while (g != 0 && get(g, kgroup::key) < key) {
        bound.step();
        g = get(g, kgroup::next);
    }
    const auto holds = [obj](u32 e) {
        LoopBound entries("keyed list entries", 0x100000);
        for (; e != 0; e = get(e, kentry::next)) {
            entries.step();
            if (get(e, kentry::object) == obj) return true;
        }
        return false;
    };
    if (g != 0 && holds(get(g, kgroup::entries))) return true;
    return holds(get(lists, klists::pending));
}
}  // namespace

// a0 lists, a1 object: v0 = 1 when an entry held it (only marked while a walk runs).
void keyed_copy_remove(CpuContext& ctx) {
    const u32 lists = ctx.a0(), obj = ctx.a1();
    bool held = false;
    {
        const ObjectLock lock(ctx);
        held = keyed_holds(lists, obj);
        keyed_lists_erase(ctx, lists, obj, G);
    }
    ctx.v0() = held ? 1u : 0u;  // after the unlock, whose system call leaves v0 changed
}

// ---- The group planner's table ------------------------------------------------------------------
GUEST_REGION(planner_table_remove, 0x08BD5628, 0x08BD5688, 0x08BD56A4, 0x08BD56B8, 0x08BD56D0) {
    using L = planner_table_remove_label;
    switch (const L at = GUEST_LABEL(planner_table_remove)) {
    case L::at_08BD5628: id_copy_remove(ctx, G); break;
    case L::at_08BD5688: break;
    case L::at_08BD56A4: ctx.v0() = 1; break;
    case L::at_08BD56B8:
    case L::at_08BD56D0:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(planner_table_answer_zero, 0x08BD56F4) { ctx.v0() = 0; }
GUEST_FUNCTION(planner_table_init, 0x08BD5740) { id_copy_init(ctx); }
GUEST_REGION(planner_table_insert, 0x08BD57B0, 0x08BD5818) {
    using L = planner_table_insert_label;
    switch (const L at = GUEST_LABEL(planner_table_insert)) {
    case L::at_08BD57B0: id_copy_insert(ctx, G); break;
    case L::at_08BD5818: label_fatal(ctx, at);
    }
}
GUEST_REGION(planner_table_find, 0x08BD586C, 0x08BD58CC) {
    using L = planner_table_find_label;
    switch (GUEST_LABEL(planner_table_find)) {
    case L::at_08BD586C: id_copy_find(ctx, G); break;
    case L::at_08BD58CC: break;
    }
}

// ---- The point sets' keyed object lists -------------------------------------------------------
// a0 lists: pending entries go into the groups of their type ids.
GUEST_REGION(point_set_keyed_merge, 0x08BD597C, 0x08BD59B8, 0x08BD5A14, 0x08BD5A20, 0x08BD5A64, 0x08BD5AC0, 0x08BD5AE0) {
    using L = point_set_keyed_merge_label;
    switch (const L at = GUEST_LABEL(point_set_keyed_merge)) {
    case L::at_08BD597C: keyed_lists_merge_pending(ctx, ctx.a0(), G); break;
    case L::at_08BD59B8:
    case L::at_08BD5A14:
    case L::at_08BD5A20:
    case L::at_08BD5A64:
    case L::at_08BD5AC0:
    case L::at_08BD5AE0:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 id, a2 flag: pass over disabled objects; v0 = the object or 0.
GUEST_REGION(point_set_keyed_find, 0x08BD5B6C, 0x08BD5BAC, 0x08BD5C7C, 0x08BD5CD4) {
    using L = point_set_keyed_find_label;
    switch (const L at = GUEST_LABEL(point_set_keyed_find)) {
    case L::at_08BD5B6C: ctx.v0() = keyed_lists_find(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, G); break;
    case L::at_08BD5BAC:
    case L::at_08BD5C7C:
    case L::at_08BD5CD4:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 object: v0 = 1 when an entry held it (only marked while a walk runs).
GUEST_REGION(point_set_keyed_remove, 0x08BD5D8C, 0x08BD5DC4, 0x08BD5E3C, 0x08BD5E44, 0x08BD5E80, 0x08BD5F20, 0x08BD5F44) {
    using L = point_set_keyed_remove_label;
    switch (const L at = GUEST_LABEL(point_set_keyed_remove)) {
    case L::at_08BD5D8C: keyed_copy_remove(ctx); break;
    case L::at_08BD5DC4:
    case L::at_08BD5E3C:
    case L::at_08BD5E44:
    case L::at_08BD5E80:
    case L::at_08BD5F20:
    case L::at_08BD5F44:
        label_fatal(ctx, at);
    }
}
// a0 lists, a1 object: a pending entry unless listed already or disabled.
GUEST_REGION(point_set_keyed_insert, 0x08BD61E0, 0x08BD6218, 0x08BD624C, 0x08BD6288) {
    using L = point_set_keyed_insert_label;
    switch (const L at = GUEST_LABEL(point_set_keyed_insert)) {
    case L::at_08BD61E0: keyed_lists_insert(ctx, ctx.a0(), ctx.a1(), G); break;
    case L::at_08BD6218:
    case L::at_08BD624C:
    case L::at_08BD6288:
        label_fatal(ctx, at);
    }
}

// ---- The point sets' tables -------------------------------------------------------------------
GUEST_REGION(point_set_table_remove, 0x08BD5F9C, 0x08BD5FFC, 0x08BD6018, 0x08BD602C, 0x08BD6044) {
    using L = point_set_table_remove_label;
    switch (const L at = GUEST_LABEL(point_set_table_remove)) {
    case L::at_08BD5F9C: id_copy_remove(ctx, G); break;
    case L::at_08BD5FFC: break;
    case L::at_08BD6018: ctx.v0() = 1; break;
    case L::at_08BD602C:
    case L::at_08BD6044:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(point_set_table_answer_zero, 0x08BD6068) { ctx.v0() = 0; }
GUEST_FUNCTION(point_set_table_init, 0x08BD60B4) { id_copy_init(ctx); }
GUEST_REGION(point_set_table_insert, 0x08BD6124, 0x08BD618C) {
    using L = point_set_table_insert_label;
    switch (const L at = GUEST_LABEL(point_set_table_insert)) {
    case L::at_08BD6124: id_copy_insert(ctx, G); break;
    case L::at_08BD618C: label_fatal(ctx, at);
    }
}
GUEST_REGION(point_set_table_find, 0x08BD631C, 0x08BD637C) {
    using L = point_set_table_find_label;
    switch (GUEST_LABEL(point_set_table_find)) {
    case L::at_08BD631C: id_copy_find(ctx, G); break;
    case L::at_08BD637C: break;
    }
}
// a0 table: every node freed, every bucket emptied, the count 0; the bucket array stays (its
// owner frees it).
GUEST_REGION(id_table_free_all, 0x08BD63A4, 0x08BD6404) {
    using L = id_table_free_all_label;
    switch (const L at = GUEST_LABEL(id_table_free_all)) {
    case L::at_08BD63A4:
        if (get(ctx.a0(), idtab::buckets) != 0) id_table_clear(ctx, ctx.a0());
        break;
    case L::at_08BD6404: label_fatal(ctx, at);
    }
}

// ---- The element sets' table and list -----------------------------------------------------------
GUEST_REGION(element_set_table_remove, 0x08BD6458, 0x08BD64B8, 0x08BD64D4, 0x08BD64E8, 0x08BD6500) {
    using L = element_set_table_remove_label;
    switch (const L at = GUEST_LABEL(element_set_table_remove)) {
    case L::at_08BD6458: id_copy_remove(ctx, G); break;
    case L::at_08BD64B8: break;
    case L::at_08BD64D4: ctx.v0() = 1; break;
    case L::at_08BD64E8:
    case L::at_08BD6500:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(element_set_table_answer_zero, 0x08BD6524) { ctx.v0() = 0; }
GUEST_FUNCTION(element_set_table_init, 0x08BD6580) { id_copy_init(ctx); }
GUEST_REGION(element_set_table_insert, 0x08BD65F0, 0x08BD6658) {
    using L = element_set_table_insert_label;
    switch (const L at = GUEST_LABEL(element_set_table_insert)) {
    case L::at_08BD65F0: id_copy_insert(ctx, G); break;
    case L::at_08BD6658: label_fatal(ctx, at);
    }
}
GUEST_REGION(element_set_table_find, 0x08BD671C, 0x08BD677C) {
    using L = element_set_table_find_label;
    switch (GUEST_LABEL(element_set_table_find)) {
    case L::at_08BD671C: id_copy_find(ctx, G); break;
    case L::at_08BD677C: break;
    }
}
// a0 list: every node freed, the list empty.
GUEST_REGION(element_list_clear, 0x08BD66AC, 0x08BD66E4) {
    using L = element_list_clear_label;
    switch (const L at = GUEST_LABEL(element_list_clear)) {
    case L::at_08BD66AC: dlist_free_all(ctx, ctx.a0()); break;
    case L::at_08BD66E4: label_fatal(ctx, at);
    }
}
// a0 list, a1 node: unlinked and freed.
GUEST_REGION(element_list_remove, 0x08BD67C8, 0x08BD67EC, 0x08BD6814) {
    using L = element_list_remove_label;
    switch (const L at = GUEST_LABEL(element_list_remove)) {
    case L::at_08BD67C8: gcall<entry::dlist_unlink>(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08BD67EC:
    case L::at_08BD6814:
        label_fatal(ctx, at);
    }
}

// Constant virtual methods (a0 this); the other files' copies join these as they land. Among them
// are the type-0x8006 entity's and companion's, and the companion's method that first moves its
// pointer by an adjustment word and then answers 0 (the move changes nothing anyone sees).
GUEST_COPIES(method_return_one, 0x08BD652C, 0x08BD4734, 0x08BD5420, 0x08BD9044, 0x08BD950C, 0x08BD9514, 0x08BD9524, 0x08BD9570, 0x08BD9A1C, 0x08BD9A24, 0x08BD9BA4, 0x08BD9BF8, 0x08BD9C00, 0x08BDAE7C, 0x08BDAE9C) { ctx.v0() = 1; }
GUEST_COPIES(method_return_zero, 0x08BD6534, 0x08BD473C, 0x08BD5428, 0x08BD902C, 0x08BD9034, 0x08BD903C, 0x08BD904C, 0x08BD9054, 0x08BD924C, 0x08BD92A8, 0x08BD92B0, 0x08BD92D0, 0x08BD92F8, 0x08BD9300, 0x08BD9318, 0x08BD9320, 0x08BD9338, 0x08BD9340, 0x08BD9348, 0x08BD9350, 0x08BD9358, 0x08BD9360, 0x08BD9368, 0x08BD9370, 0x08BD9378, 0x08BD9380, 0x08BD9388, 0x08BD9390, 0x08BD9398, 0x08BD93C4, 0x08BD9408, 0x08BD9410, 0x08BD9428, 0x08BD9438, 0x08BD9440, 0x08BD9448, 0x08BD9450, 0x08BD9458, 0x08BD94C8, 0x08BD94D0, 0x08BD94D8, 0x08BD94E0, 0x08BD951C, 0x08BD952C, 0x08BD9534, 0x08BD953C, 0x08BD9568, 0x08BD958C, 0x08BD962C, 0x08BD9A0C, 0x08BD9A14, 0x08BD9A2C, 0x08BD9A58, 0x08BD9A60, 0x08BD9B54, 0x08BD9B5C, 0x08BD9B64, 0x08BD9B6C, 0x08BD9B74, 0x08BD9B9C, 0x08BD9A34, 0x08BDAE10, 0x08BDAE18, 0x08BDAE34, 0x08BDAE3C, 0x08BDAE58, 0x08BDAE60, 0x08BDAE68, 0x08BDAE84, 0x08BDAE8C, 0x08BDAE94, 0x08BDAEB0) { ctx.v0() = 0; }
