// The table of loaded UI objects: each object is registered once under its name key in its UI
// entry (a second load of the same layout only counts), and found again by that key. Outside
// entry 0 a key is folded with the entry's number, so every entry may hold the same layout.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/core/own_texts.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 ENTRY_TEXT_BYTES = 8;
constexpr char ENTRY_KEY_FORMAT[] = "%d";  // our form of an entry's number: plain decimal
constexpr u32 NOT_FOUND = 0xFFFFFFFFu;

u32 object_at(u32 i) { return rd32(entry::ui_object_table + 4 * i); }
u32 object_count() { return std::min<u32>(entry::ui_object_count.get(), ui_objects::CAPACITY); }
}  // namespace

// a0 key: v0 the key as the current UI entry registers it: entry 0 (or an entry past the last)
// keeps it, any other folds it with the entry's number written as text. The index lookup makes
// no other call.
GUEST_ENTRY_RULE(ui_entry_key, call ui_object_index_of 1, call ui_object_index_of -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_key) {
    const u32 key = ctx.a0();
    const u32 index = entry::ui_entry_index.get();
    if (index == 0 || index >= entry::ui_entry_count.get()) return void(ctx.v0() = key);
    GuestFrame frame(ctx, ENTRY_TEXT_BYTES);
    const u32 text = frame.at(0);
    const u32 format = ui_texts::put(entry::ui_entry_key_format, ENTRY_KEY_FORMAT);
    gcall<entry::text_printf>(ctx, text, format, ENTRY_TEXT_BYTES, 1u, index);
    ctx.v0() = gcall<entry::hash_path_seeded>(ctx, key, text);
}

// a0 key, a1 per entry (its low byte): v0 the index of the first registered object with that
// key (the current entry's form of it when a1 is set), or -1.
GUEST_ENTRY_RULE(ui_object_index_of, call ui_object_find 1, call ui_object_find -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_index_of) {
    u32 key = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0) key = gcall<entry::ui_entry_key>(ctx, key);
    ctx.v0() = NOT_FOUND;
    for (u32 i = 0; i < object_count(); ++i) {
        const u32 o = object_at(i);
        if (o != 0 && get(o, widget::key) == key) return void(ctx.v0() = i);
    }
}

// a0 UI object: v0 1 when it joined the table. A key the current entry holds already keeps the
// first object, which counts the registration, and the new one is destroyed; a full table leaves
// the object alive and unregistered.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_register) {
    const u32 o = ctx.a0();
    ctx.v0() = 0;
    if (o == 0) return;
    const u32 n = entry::ui_object_count.get();
    if (n >= ui_objects::CAPACITY) {
        static bool told = false;
        if (!told) log_printf("ui objects: the table holds %u objects; further objects stay unregistered", n);
        told = true;
        return;
    }
    const u32 found = gcall<entry::ui_object_index_of>(ctx, get(o, widget::key), 1u);
    if (found != NOT_FOUND) {
        gcall_virtual(ctx, o, widget::destroy_and_free);
        const u32 first = object_at(found);
        set(first, ui_object::ref_count, get(first, ui_object::ref_count) + 1);
        ctx.v0() = 0;
        return;
    }
    wr32(entry::ui_object_table + 4 * n, o);
    entry::ui_object_count.set(n + 1);
    set(o, ui_object::ref_count, get(o, ui_object::ref_count) + 1);
    ctx.v0() = 1;
}
