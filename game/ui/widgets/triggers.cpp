// Trigger records: a condition set, the widget states the trigger applies in, the draw parameter
// it drives and one typed heap value (a word, a float, two or four floats, a text or a named id).
// Triggers load from layout streams, copy into independent records and free their values.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/ui/widgets/widget_records.h"

namespace {
constexpr u32 NEWEST_VERSION = 2;
constexpr u32 ID_NAME_BYTES = 256;
constexpr u32 TEXT_UNIT_LIMIT = 1u << 20;  // far beyond any text a widget shows

u32 value_of(u32 t) { return get(t, trigger::value); }

// Bytes of one element of a kind's value, and how many elements a kind holds (texts: `count`).
u32 element_bytes(u32 kind) {
    switch (kind) {
    case trigger::WIDE_TEXT: return 2;
    case trigger::TEXT: return 1;
    default: return 4;
    }
}
u32 element_count(u32 kind, u32 count) {
    switch (kind) {
    case trigger::NONE: return 0;
    case trigger::VEC4:
    case trigger::RECT4: return 4;
    case trigger::VEC2: return 2;
    case trigger::WIDE_TEXT:
    case trigger::TEXT: return count;
    default: return 1;
    }
}

void value_free(CpuContext& ctx, u32 t) {
    if (const u32 v = value_of(t)) gcall<entry::cxx_operator_delete_array>(ctx, v);
    set(t, trigger::value, 0u);
}

// The trigger's value as a fresh block for `kind` (texts: `count` units), the old one freed.
void set_kind(CpuContext& ctx, u32 t, u32 kind, u32 count) {
    gcall<entry::trigger_value_free>(ctx, t);
    if (kind <= trigger::LAST_KIND)
        typed_array_alloc(ctx, trigger::value.at(t), element_count(kind, count), element_bytes(kind));
    set(t, trigger::value_kind, kind);
}

// The value block of `kind`, made when the trigger holds another kind or no value yet.
u32 value_for(CpuContext& ctx, u32 t, u32 kind) {
    if (get(t, trigger::value_kind) != kind || value_of(t) == 0) gcall<entry::trigger_set_kind>(ctx, t, kind, 0u);
    return value_of(t);
}

void set_words(CpuContext& ctx, u32 t, u32 kind, u32 from, u32 n) {
    const u32 v = value_for(ctx, t, kind);
    for (u32 i = 0; i < n; ++i) wr32(v + 4 * i, rd32(from + 4 * i));
}

// A text of `unit` bytes per character copied with its terminator into a block of its own.
void set_text(CpuContext& ctx, u32 t, u32 kind, u32 text, u32 unit) {
    if (text == 0) return;
    u32 n = 0;
    LoopBound bound("ui trigger text", TEXT_UNIT_LIMIT);
    while ((unit == 2 ? rd16(text + 2 * n) : rd8(text + n)) != 0) bound.step(), ++n;
    gcall<entry::trigger_set_kind>(ctx, t, kind, n + 1);
    const u32 v = value_of(t);
    for (u32 i = 0; i <= n; ++i) {
        if (unit == 2) wr16(v + 2 * i, rd16(text + 2 * i));
        else wr8(v + i, rd8(text + i));
    }
}

// Reads a count and that many text units of `unit` bytes and hands them with a terminator to the
// kind's setter. A count the stream cannot hold refuses the value.
bool read_text(CpuContext& ctx, u32 t, u32 s, u32 kind, u32 unit, u32 scratch) {
    const u32 n = stream_word_in(ctx, s, scratch, 0);
    const u64 bytes = (u64)n * unit;
    if (!stream_record_fits(ctx, s, bytes, "ui trigger text")) return false;
    const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, (u32)bytes + unit);
    guest_fill(buffer, 0, (u32)bytes + unit);  // a stream that runs dry leaves zeros, not old heap bytes
    if (bytes != 0) gcall_virtual(ctx, s, stream_slot::read, (u32)bytes, buffer);
    gcall<entry::trigger_set_kind>(ctx, t, kind, n + 1);
    if (unit == 2) gcall<entry::trigger_set_wide_text>(ctx, t, buffer);
    else gcall<entry::trigger_set_text>(ctx, t, buffer);
    gcall<entry::cxx_operator_delete_array>(ctx, buffer);
    return true;
}
}  // namespace

// a0 trigger: an empty condition set, state mask 2, no effect and no value.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_init) {
    const u32 t = ctx.a0();
    gcall<entry::condition_set_init>(ctx, t);
    set(t, trigger::state_mask, trigger::DEFAULT_STATE_MASK);
    set(t, trigger::effect, 0u);
    set(t, trigger::value_kind, 0u);
    set(t, trigger::value, 0u);
}

// a0 trigger: its value, then its conditions.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_destroy) {
    const u32 t = ctx.a0();
    gcall<entry::trigger_value_free>(ctx, t);
    gcall<entry::condition_set_destroy>(ctx, t);
}

// a0 trigger: the value goes, the kind stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_value_free) { value_free(ctx, ctx.a0()); }

// a0 trigger, a1 kind, a2 units of a text kind: a fresh value of that kind (none above 9).
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_kind) { set_kind(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 trigger, a1 word.
// The value is taken from its register before the storage is made: making it calls the
// allocator, which leaves a1 and f12 changed.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_word) {
    const u32 t = ctx.a0(), v = ctx.a1();
    wr32(value_for(ctx, t, trigger::WORD), v);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_word2) {
    const u32 t = ctx.a0(), v = ctx.a1();
    wr32(value_for(ctx, t, trigger::WORD2), v);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_id) {
    const u32 t = ctx.a0(), v = ctx.a1();
    wr32(value_for(ctx, t, trigger::ID), v);
}
// a0 trigger, f12 value.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_float) {
    const u32 t = ctx.a0();
    const float v = ctx.getf(12);
    wrf(value_for(ctx, t, trigger::FLOAT), v);
}
// a0 trigger, a1 the floats.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_vec4) { set_words(ctx, ctx.a0(), trigger::VEC4, ctx.a1(), 4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_vec2) { set_words(ctx, ctx.a0(), trigger::VEC2, ctx.a1(), 2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_rect4) { set_words(ctx, ctx.a0(), trigger::RECT4, ctx.a1(), 4); }
// a0 trigger, a1 text (0 changes nothing).
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_wide_text) { set_text(ctx, ctx.a0(), trigger::WIDE_TEXT, ctx.a1(), 2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_set_text) { set_text(ctx, ctx.a0(), trigger::TEXT, ctx.a1(), 1); }

// a0 trigger, a1 stream; v0 1 when read. Versions 1 and 2 carry a condition set; a kind above 9
// carries no value.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_read) {
    const u32 t = ctx.a0(), s = ctx.a1();
    GuestFrame frame(ctx, 16 + ID_NAME_BYTES);
    const u32 words = frame.at(0), name = frame.at(16);
    const u32 version = stream_word_in(ctx, s, words, 0);
    if (version > NEWEST_VERSION) {
        ctx.v0() = 0;
        return;
    }
    if (version != 0) gcall<entry::condition_set_read>(ctx, t, s);  // a refused set does not stop the read
    gcall<entry::stream_read_u32>(ctx, s, trigger::state_mask.at(t));
    gcall<entry::stream_read_u32>(ctx, s, trigger::effect.at(t));
    const u32 kind = stream_word_in(ctx, s, words, 0);
    set(t, trigger::value_kind, kind);
    bool ok = true;
    switch (kind) {
    case trigger::NONE: break;
    case trigger::WORD:
        set_kind(ctx, t, kind, 0);
        gcall<entry::trigger_set_word>(ctx, t, stream_word_in(ctx, s, words, 0));
        break;
    case trigger::WORD2:
        set_kind(ctx, t, kind, 0);
        gcall<entry::trigger_set_word2>(ctx, t, stream_word_in(ctx, s, words, 0));
        break;
    case trigger::FLOAT:
        set_kind(ctx, t, kind, 0);
        gcall<entry::trigger_set_float>(ctx, t, u2f(stream_word_in(ctx, s, words, 0)));
        break;
    case trigger::VEC4:
    case trigger::RECT4:
        for (u32 i = 0; i < 4; ++i) stream_word_in(ctx, s, words + 4 * i, 0);
        set_kind(ctx, t, kind, 0);
        if (kind == trigger::VEC4) gcall<entry::trigger_set_vec4>(ctx, t, words);
        else gcall<entry::trigger_set_rect4>(ctx, t, words);
        break;
    case trigger::VEC2:
        stream_word_in(ctx, s, words, 0);
        stream_word_in(ctx, s, words + 4, 0);
        if (version < NEWEST_VERSION) stream_word_in(ctx, s, words + 8, 0);  // older records keep a third float
        set_kind(ctx, t, kind, 0);
        gcall<entry::trigger_set_vec2>(ctx, t, words);
        break;
    case trigger::WIDE_TEXT: ok = read_text(ctx, t, s, kind, 2, words); break;
    case trigger::TEXT: ok = read_text(ctx, t, s, kind, 1, words); break;
    case trigger::ID: {
        wr8(name, 0);
        gcall<entry::stream_read_cstring>(ctx, s, name, ID_NAME_BYTES);
        const u32 id = rd8(name) == 0 ? 0xFFFFFFFFu
                                      : gcall<entry::idmap_acquire_by_name>(ctx, name, (u32)entry::idmap_current_bank.get(), 0u);
        set_kind(ctx, t, kind, 0);
        gcall<entry::trigger_set_id>(ctx, t, id);
        break;
    }
    default: break;  // no value
    }
    ctx.v0() = ok ? 1u : 0u;
}

// a0 destination, a1 source: the conditions, states and effect, and a copy of a value of kinds
// 1 to 9 (a text kind without a text leaves the destination's own value and kind).
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_assign) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    if (dst == src) return;
    gcall<entry::condition_set_copy>(ctx, dst, src);
    set(dst, trigger::state_mask, get(src, trigger::state_mask));
    set(dst, trigger::effect, get(src, trigger::effect));
    const u32 kind = get(src, trigger::value_kind), from = value_of(src);
    if (kind > trigger::LAST_KIND) return;
    switch (kind) {
    case trigger::WIDE_TEXT:
    case trigger::TEXT:
        // No source text to copy: the destination keeps what it had.
        if (from != 0) set_text(ctx, dst, kind, from, element_bytes(kind));
        break;
    default:
        set_kind(ctx, dst, kind, 0);
        if (from != 0) {
            const u32 to = value_of(dst);
            for (u32 i = 0; i < element_count(kind, 0); ++i) wr32(to + 4 * i, rd32(from + 4 * i));
        }
        break;
    }
}
