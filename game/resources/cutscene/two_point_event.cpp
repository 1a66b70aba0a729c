// The event kind with two points, a word and 21 floats (112 stored bytes after the common
// fields, the same at every version). Its packed form stores each point relative to the game's
// shared reference vector; the written and read forms keep the points as they are.
#include <initializer_list>
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/entry_rule_form.h"

namespace two_point {
constexpr u32 point_a = cut_event::size;       // three floats
constexpr u32 point_b = cut_event::size + 12;  // three floats
constexpr Field<float, cut_event::size + 24> lead_value;
constexpr u32 values_a = cut_event::size + 28;  // four floats
constexpr Field<u32, cut_event::size + 48> word;
constexpr u32 values_b = cut_event::size + 56;  // sixteen floats
constexpr u32 size = cut_event::size + 128;
constexpr u32 stored = 112;
static_assert(fields_fit(size, lead_value, word) && values_b + 64 <= size);
}  // namespace two_point

namespace {
// The 22 stored fields after the points, in their stored order.
template <typename F>
void tail_fields(u32 ev, F each) {
    each(two_point::word.at(ev));
    for (u32 i = 0; i < 4; ++i) each(ev + two_point::values_a + 4 * i);
    each(two_point::lead_value.at(ev));
    for (u32 i = 0; i < 16; ++i) each(ev + two_point::values_b + 4 * i);
}
}  // namespace

// a0 event: v0 = bytes of its whole chunk.
GUEST_FUNCTION_ENTRY_UNKNOWN(two_point_event_size) { ctx.v0() = gcall<entry::cutscene_event_size>(ctx, ctx.a0()) + two_point::stored; }

// a0 event, a1 char** cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(two_point_event_pack) {
    const u32 ev = ctx.a0(), cursor = ctx.a1();
    gcall<entry::cutscene_event_pack>(ctx, ev, cursor);
    PackCursor out(cursor);
    for (u32 point : {two_point::point_a, two_point::point_b})
        for (u32 i = 0; i < 3; ++i) out.f32v(rdf(ev + point + 4 * i) - rdf(entry::shared_constant_vector + 4 * i));
    tail_fields(ev, [&](u32 at) { out.word(rd32(at)); });
}

// a0 event, a1 stream.
GUEST_ENTRY_RULE(two_point_event_write, calls * stream_write_vec3 stream_write_vec3 stream_write_u32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(two_point_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::record_write_common>(ctx, ev, s);
    gcall<entry::stream_write_vec3>(ctx, s, ev + two_point::point_a);
    gcall<entry::stream_write_vec3>(ctx, s, ev + two_point::point_b);
    gcall<entry::stream_write_u32>(ctx, s, get(ev, two_point::word));
    tail_fields(ev, [&](u32 at) {
        if (at != two_point::word.at(ev)) gcall<entry::stream_write_f32>(ctx, s, rdf(at));
    });
}

// a0 event, a1 chunk header, a2 file handle.
GUEST_ENTRY_RULE(two_point_event_read_file, calls * file_read file_read file_read)
GUEST_FUNCTION_ENTRY_UNKNOWN(two_point_event_read_file) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
    gcall<entry::file_read>(ctx, handle, ev + two_point::point_a, 12u);
    gcall<entry::file_read>(ctx, handle, ev + two_point::point_b, 12u);
    tail_fields(ev, [&](u32 at) { gcall<entry::file_read>(ctx, handle, at, 4u); });
}
