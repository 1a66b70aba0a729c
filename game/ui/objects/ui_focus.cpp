// The focus of a UI object: which of its controls it finds by id (remembered in the focus cache),
// which it focuses first when nothing else is asked for, and the ids it is told to focus.
#include "game/ui/controls/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/objects/ui_objects.h"

namespace {
constexpr u32 DIRECTIONS = 4;
// More levels of fallback caches than any UI makes: a chain that goes on is corrupt data.
constexpr u32 FALLBACK_DEPTH = 64;

bool in_focus_range(u32 w) {
    const u32 t = get(w, widget::type_id);
    return t >= control_widget::TYPE_FIRST && t <= control_widget::FOCUS_TYPE_LAST;
}

// The node holding `id` in the tree under `cache`, or 0; `parent_link` receives the link word the
// search ended at (where a new node for the id belongs).
u32 tree_find(u32 cache, u32 id, u32* parent_link) {
    u32 link = focus_cache::root.at(cache);
    LoopBound bound("ui focus cache search", 1u << 20);
    while (const u32 n = rd32(link)) {
        bound.step();
        const u32 key = get(n, focus_cache::node::id);
        if (key == id) return n;
        link = id < key ? focus_cache::node::left.at(n) : focus_cache::node::right.at(n);
    }
    if (parent_link) *parent_link = link;
    return 0;
}

// How many of the four directions lead on from the control to another focusable one.
u32 reach(CpuContext& ctx, u32 c) {
    u32 n = 0;
    for (u32 d = 0; d < DIRECTIONS; ++d)
        if (gcall<entry::widget_neighbour_from>(ctx, c, d) != 0) ++n;
    return n;
}
}  // namespace

// a0 widget: v0 1 for the control types (2000 to 3999).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_is_control) { ctx.v0() = control_widget::is_control(ctx.a0()) ? 1u : 0u; }

// a0 control, a1 direction (0 to 3): v0 the id of the next control that way that can hold the
// focus, the search starting with only the control itself as seen.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_neighbour_from) {
    const u32 c = ctx.a0(), direction = ctx.a1();
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), get(c, widget::id));
    ctx.v0() = gcall<entry::ui_control_resolve_link>(ctx, c, direction, frame.at(0), 1u);
}

// a0 id: v0 the cached pair (owner object, control) for it, or 0. An id this cache lacks is asked
// of its fallback cache, when it has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_focus_cache_find) {
    const u32 id = ctx.a0();
    u32 cache = entry::ui_focus_cache;
    u32 found = 0;
    for (u32 depth = 0; cache != 0 && found == 0; ++depth) {
        if (depth == FALLBACK_DEPTH) runtime_fatal("ui focus cache fallbacks: guest data loop did not end");  // guard: loop
        if (const u32 n = tree_find(cache, id, nullptr)) found = focus_cache::node::owner.at(n);
        else cache = get(cache, focus_cache::fallback);
    }
    ctx.v0() = found;
}

// a0 control, a1 its object: the pair cached under the control's id, unless the cache is locked
// or busy or holds that id already.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_focus_cache_insert) {
    const u32 control = ctx.a0(), owner = ctx.a1();
    const u32 cache = entry::ui_focus_cache;
    if (get(cache, focus_cache::locked) != 0 || get(cache, focus_cache::busy) != 0) return;
    const u32 id = get(control, widget::id);
    u32 link = 0;
    if (tree_find(cache, id, &link) != 0) return;
    const u32 hook = get(cache, focus_cache::alloc_hook);
    const u32 n = hook != 0 ? gcall_addr(ctx, hook, focus_cache::node::size)
                            : gcall<entry::cxx_operator_new>(ctx, focus_cache::node::size);
    if (n == 0) return;  // a hook that had no storage
    guest_fill(n, 0, focus_cache::node::size);
    set(n, focus_cache::node::id, id);
    set(n, focus_cache::node::owner, owner);
    set(n, focus_cache::node::control, control);
    wr32(link, n);
    set(cache, focus_cache::count, get(cache, focus_cache::count) + 1);
}

// a0 object, a1 id: v0 the control of that id in the object's tree (the types 2000 to 2999 only),
// or 0. A hit is cached for the next search.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_find_control) {
    const u32 o = ctx.a0(), id = ctx.a1();
    if (const u32 pair = gcall<entry::ui_focus_cache_find>(ctx, id)) {
        const u32 owner = rd32(pair), control = rd32(pair + 4);
        if (owner != 0 && control != 0 && get(owner, widget::id) == get(o, widget::id) && get(control, widget::id) == id)
            return void(ctx.v0() = control);
    }
    u32 found = 0;
    for (u32 i = 0; found == 0 && i < gcall_virtual(ctx, o, widget::child_count_get); ++i) {
        const u32 c = gcall_virtual(ctx, o, widget::child_at, i);
        if (c == 0) continue;
        u32 hit = 0;
        if (get(c, widget::id) == id && in_focus_range(c)) hit = c;
        else if (const u32 w = gcall<entry::widget_find_by_id>(ctx, c, id); w != 0 && in_focus_range(w)) hit = w;
        if (hit == 0) continue;
        gcall<entry::ui_focus_cache_insert>(ctx, hit, o);
        found = hit;
    }
    ctx.v0() = found;
}

// a0 object: v0 the child control it focuses when nothing else is asked for, or 0. Only direct
// children that can hold the focus count; the first wins, except that a button (2001) beats any
// other type and, against an earlier button, only by leading on in more directions. A choice that
// is the object's default or pending focus ends the search.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_default_focus) {
    const u32 o = ctx.a0();
    const u32 n = gcall_virtual(ctx, o, widget::child_count_get);
    const i32 wanted = get(o, ui_object::default_focus_id), pending = get(o, ui_object::pending_focus_id);
    u32 best = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 c = gcall_virtual(ctx, o, widget::child_at, i);
        if (c == 0 || !control_widget::is_control(c) || !control_widget::focusable(c)) continue;
        if (best == 0) {
            best = c;
        } else if (get(c, widget::type_id) == control_widget::TYPE_BUTTON) {
            if (get(best, widget::type_id) != control_widget::TYPE_BUTTON) {
                best = c;
            } else {
                // The candidate's reach, then the best one's.
                const u32 reach_c = reach(ctx, c);
                if (reach_c > reach(ctx, best)) best = c;
            }
        }
        const i32 id = (i32)get(best, widget::id);
        if (id == wanted || id == pending) break;
    }
    ctx.v0() = best;
}

// a0 object, a1 id: the object's default focus, when its tree holds a control of that id.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_default_focus_set) {
    const u32 o = ctx.a0(), id = ctx.a1();
    const u32 w = gcall<entry::widget_find_by_id>(ctx, o, id);
    if (w != 0 && control_widget::is_control(w)) set(o, ui_object::default_focus_id, (i32)id);
}

// a0 object, a1 id: the focus for its next opening, when its tree holds a widget of that id.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_pending_focus_set) {
    const u32 o = ctx.a0(), id = ctx.a1();
    if (gcall<entry::widget_find_by_id>(ctx, o, id) != 0) set(o, ui_object::pending_focus_id, (i32)id);
}

// a0 object, a1 key, a2 focus id: where the object's way back leads (the object to open and the
// widget to focus there).
GUEST_FUNCTION_DIRECT(ui_object_return_set) {
    set(ctx.a0(), ui_object::return_key, (i32)ctx.a1());
    set(ctx.a0(), ui_object::return_focus_id, (i32)ctx.a2());
}
