// Caption lines on the display: the sound side hands each caption line to the display, which
// works out from the line's speaker which side it is meant for and as which notification kind it
// shows, and posts it to the notification panel of every record on that side.
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_elements.h"
#include "game/hud/hud_record.h"
#include "game/sound/cueplay/entries.h"

namespace {
constexpr u32 SPEAKERS = 47, NO_SPEAKER = SPEAKERS, CASES = 45;
constexpr u32 SIDE_B = 0, SIDE_A = 1, ALL_SIDES = 2;
constexpr u32 KIND_DEFAULT = 8, NOTIFY_KINDS = 12;
constexpr u32 RECORD_LIMIT = 0x10000;

u32 speaker_index(u32 key) {
    for (u32 i = 0; i < SPEAKERS; ++i)
        if (rd32(entry::hud_caption_speakers + 4 * i) == key) return i;
    return NO_SPEAKER;
}

u32 side_class(u32 i) { return i < 9 ? SIDE_A : i <= 17 ? SIDE_B : ALL_SIDES; }

// The case table names, per speaker, the place that answers the kind: the routine's own start
// (the table's default) or its inner label, or one of the three answer routines after it. A word
// that names none of them stops the run naming it, as every other case table does.
u32 kind_of(CpuContext& ctx, u32 i) {
    if (i >= CASES) return KIND_DEFAULT;
    const u32 at = rd32(entry::hud_caption_kind_table + 4 * i);
    if (at == entry::hud_caption_kind_4.addr) return 4;
    if (at == entry::hud_caption_kind_8.addr) return KIND_DEFAULT;
    if (at == entry::hud_caption_kind_9.addr) return 9;
    using L = hud_caption_kind_label;
    switch (GUEST_LABEL_AT(hud_caption_kind, entry::hud_caption_kind_table, i)) {
    case L::at_08B30960: return KIND_DEFAULT;
    case L::at_08B30984: return 3;
    }
    return KIND_DEFAULT;
}

void caption_line(CpuContext& ctx, u32 line) {
    if (entry::draw_override.get() != 0) {
        gcall<entry::subtitle_line_draw>(ctx, line, entry::hud_caption_weight.get());
        return;
    }
    const u32 key = gcall<entry::subtitle_role_key>(ctx);
    if (key == 0) return;
    const u32 i = speaker_index(key), side = side_class(i), kind = kind_of(ctx, i);
    if (kind >= NOTIFY_KINDS) return;
    LoopBound bound("hud_caption_line records", RECORD_LIMIT);
    for (u32 r = 0; entry::hud_record_table.get() != 0 && r < get(entry::hud_record_table.get(), hudtab::count); ++r) {
        bound.step();
        const u32 rec = gcall<entry::hud_record_by_index>(ctx, r);
        if (rec == 0) continue;
        if (side != ALL_SIDES && side != hud_record_int(rec, hudslot::I_SIDE)) continue;
        gcall<entry::hud_route_text>(ctx, rec + hudrec::panel, kind, line, 0u, 0u, 0u, 1u, 0.0f);
    }
}
}  // namespace

// a0 the line (UTF-16, ending in 0). The label resumes the record walk with registers nothing
// describes.
GUEST_REGION(hud_caption_line, 0x08B309A4, 0x08B30A50) {
    using L = hud_caption_line_label;
    switch (const L at = GUEST_LABEL(hud_caption_line)) {
    case L::at_08B309A4: caption_line(ctx, ctx.a0()); break;
    case L::at_08B30A50: label_fatal(ctx, at);
    }
}
// a0 speaker key; v0 its place in the speaker table, 47 when it has none.
GUEST_FUNCTION(hud_caption_speaker_index, 0x08B30910) { ctx.v0() = speaker_index(ctx.a0()); }
// a0 speaker index; v0 the side the line is for (2: every side), v1 = 1.
GUEST_FUNCTION(hud_caption_side_class, 0x08B30940) {
    ctx.v0() = side_class(ctx.a0());
    ctx.v1() = 1;
}
// a0 speaker index; v0 the notification kind. The case table's answers sit at the label and
// at the three routines below.
GUEST_REGION(hud_caption_kind, 0x08B30960, 0x08B30984) {
    using L = hud_caption_kind_label;
    switch (GUEST_LABEL(hud_caption_kind)) {
    case L::at_08B30960: ctx.v0() = kind_of(ctx, ctx.a0()); break;
    case L::at_08B30984: ctx.v0() = 3; break;
    }
}
GUEST_FUNCTION(hud_caption_kind_4, 0x08B3098C) { ctx.v0() = 4; }
GUEST_FUNCTION(hud_caption_kind_8, 0x08B30994) { ctx.v0() = KIND_DEFAULT; }
GUEST_FUNCTION(hud_caption_kind_9, 0x08B3099C) { ctx.v0() = 9; }
