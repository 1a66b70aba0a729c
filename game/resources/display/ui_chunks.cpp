// "UIMP", "UIAU", "UIAN" and "UITP": a widget that loads itself from its chunk, the six UI sound
// ids, named UI animation curves, and a text pack loaded once per text group.
#include "game/resources/display/display_chunks.h"
#include "game/engine/streams.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/module/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 WIDGET_KIND_PLAIN = 1;
// A UI animation curve: eight curve words and its name key.
constexpr u32 UI_ANIM_SIZE = 36;
constexpr u32 ANIM_NAME_SIZE = 256, PACK_NAME_SIZE = 200;

// Only version 0 (or a lower word) of these chunks is known.
bool known_version(u32 buf) { return (i32)get(buf, chunk_head::version) <= 0; }

// "UIMP" on an open stream: the load argument, the widget kind, then the widget's own data.
u32 widget_from_stream(CpuContext& ctx, u32 buf, u32 s) {
    if (!known_version(buf)) return 0;
    GuestFrame frame(ctx, 8);
    const u32 argument = stream_word_in(ctx, s, frame.at(0), 0);
    const u32 kind = stream_word_in(ctx, s, frame.at(4), 0);
    if (kind != WIDGET_KIND_PLAIN) return 0;
    const u32 widget = gcall<entry::ui_plain_widget_create>(ctx);
    // The widget is the UI's from here on; what its load reports is not used.
    // Its load sits at an offset of the image's widget tables.
    gcall_virtual_at(ctx, widget, entry::widget_load_slot.get(), s, 0u, argument);
    return 1;
}

}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 when a plain widget was made and loaded.
GUEST_ENTRY_RULE(ui_widget_chunk_load, when chunk_dispatch 0x504D4955 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_widget_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    LoaderFileStream fs(ctx, handle);
    ctx.v0() = widget_from_stream(ctx, buf, fs.stream());
}
// a0 chunk buffer, a1 open stream: the same reader for callers that already hold a stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_widget_chunk_load_stream) { ctx.v0() = widget_from_stream(ctx, ctx.a0(), ctx.a1()); }

// a0 chunk buffer, a1 file handle: v0 = 0 always, also after the ids were taken (the dispatcher
// goes on to the next chunk either way).
GUEST_ENTRY_RULE(ui_sound_chunk_load, when chunk_dispatch 0x55414955 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sound_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    if (known_version(buf)) {
        LoaderFileStream fs(ctx, handle);
        // The count is held against what the chunk still holds before any id is read (the
        // reader asks the chunk through its stream).
        gcall<entry::ui_sounds_load>(ctx, fs.stream());
    }
    ctx.v0() = 0;
}
// a0 chunk buffer, a1 open stream: v0 = 0 always, as for the file form.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sound_chunk_load_stream) {
    const u32 buf = ctx.a0(), s = ctx.a1();
    if (known_version(buf)) gcall<entry::ui_sounds_load>(ctx, s);
    ctx.v0() = 0;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when every entry was read or passed over.
GUEST_ENTRY_RULE(ui_anim_chunk_load, when chunk_dispatch 0x4E414955 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_anim_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    ctx.v0() = 0;
    if (!known_version(buf)) return;
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();
    GuestFrame frame(ctx, ANIM_NAME_SIZE + 4);
    const u32 name = frame.at(0), scratch = frame.at(ANIM_NAME_SIZE);
    const u32 n = stream_word_in(ctx, s, scratch, 0);
    // Each entry takes at least its name's 4-byte unit.
    if (!chunk_room_for(ctx, handle, n, 4)) return void(ctx.v0() = 0);
    for (u32 i = 0; i < n; ++i) {
        guest_fill(name, 0, ANIM_NAME_SIZE);
        gcall<entry::stream_read_cstring>(ctx, s, name, ANIM_NAME_SIZE);
        terminate_field(name, ANIM_NAME_SIZE);
        const u32 h = gcall<entry::hash_path>(ctx, name);
        u32 ok;
        if (gcall<entry::widget_anim_curve_find>(ctx, h) != 0) {
            ok = gcall<entry::widget_anim_curve_skip>(ctx, s);
        } else {
            const u32 anim = gcall<entry::cxx_operator_new>(ctx, UI_ANIM_SIZE);
            gcall<entry::widget_anim_curve_create>(ctx, anim, name);
            ok = gcall<entry::widget_anim_curve_read>(ctx, anim, s);
        }
        if (ok == 0) return void(ctx.v0() = 0);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when taken.
GUEST_ENTRY_RULE(ui_text_pack_chunk_load, when chunk_dispatch 0x50544955 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_pack_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    ctx.v0() = 0;
    if (!known_version(buf)) return;
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();
    GuestFrame frame(ctx, PACK_NAME_SIZE + 4);
    const u32 name = frame.at(0), scratch = frame.at(PACK_NAME_SIZE);
    guest_fill(name, 0, PACK_NAME_SIZE);
    gcall<entry::stream_read_cstring>(ctx, s, name, PACK_NAME_SIZE);
    terminate_field(name, PACK_NAME_SIZE);
    const u32 group = stream_word_in(ctx, s, scratch, 0);
    gcall<entry::ui_text_pack_load>(ctx, name, group, (u32)-1, (u32)-1);
    ctx.v0() = 1;
}
