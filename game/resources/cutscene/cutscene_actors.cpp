// Stored forms of the cutscene actors: the base actor (its name and three values) and three
// derived forms. Readers take a field only from the "CTAC" version that carries it; the rest keep
// the values the actor was built with.
#include <initializer_list>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
u32 version_of(u32 header) { return get(header, chunk_head::version); }
u32 file_text(CpuContext& ctx, u32 handle) { return gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u); }
void file_into(CpuContext& ctx, u32 handle, u32 dst) { gcall<entry::file_read>(ctx, handle, dst, 4u); }

// The two-word actor: its own fields after the base.
namespace two_word_actor {
constexpr Field<u32, 112> word_a;
constexpr Field<u32, 116> word_b;
}  // namespace two_word_actor

// The actor with a parameter block. The offsets of its run-time fields are this port's choice;
// only the stored fields are placed here.
namespace param_actor {
constexpr u32 second_name = 112;  // heap string
constexpr Field<float, 124> value;
constexpr u32 params = 132;       // 28-byte parameter block
constexpr Field<u32, 168> word_a;
constexpr Field<float, 180> value_b;
constexpr Field<float, 184> value_c;
constexpr u32 size = 188;
static_assert(fields_fit(size, value, word_a, value_b, value_c) && params + 28 <= word_a.offset);
}  // namespace param_actor

// The attachment actor's stored fields in their stored order (after the base).
template <typename F>
void attach_actor_fields(u32 a, F each) {
    each(attach_actor::model_index.at(a), false);
    each(attach_actor::anim_index.at(a), false);
    each(attach_actor::anim_flags.at(a), false);
    each(attach_actor::value.at(a), true);
    each(attach_actor::attachment_count.at(a), false);
    each(attach_actor::actor_flags.at(a), false);
    each(attach_actor::banked_id.at(a), false);
    each(attach_actor::extra.at(a), false);
    for (u32 i = 0; i < 4; ++i) each(a + attach_actor::vector + 4 * i, true);
}
}  // namespace

// ---- Base actor: size (a0) -> v0; pack (a0, a1 cursor); write (a0, a1 stream); read_file (a0,
// a1 header, a2 file handle) ----------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_size) { ctx.v0() = heap_string_padded(ctx.a0() + cut_actor::name) + 12u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_pack) {
    const u32 a = ctx.a0();
    PackCursor out(ctx.a1());
    out.text(a + cut_actor::name);
    out.word(get(a, cut_actor::param_b));
    out.word(get(a, cut_actor::param_c));
    out.word(get(a, cut_actor::param_a));
}
GUEST_ENTRY_RULE(actor_write, calls stream_write_string_padded stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_write) {
    const u32 a = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_string_padded>(ctx, s, a + cut_actor::name);
    gcall<entry::stream_write_u32>(ctx, s, get(a, cut_actor::param_b));
    gcall<entry::stream_write_u32>(ctx, s, get(a, cut_actor::param_c));
    gcall<entry::stream_write_u32>(ctx, s, get(a, cut_actor::param_a));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_read_file) {
    const u32 a = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    const u32 v = version_of(header);
    heap_string_set(ctx, a + cut_actor::name, file_text(ctx, handle));
    if ((i32)v < 5) return;
    file_into(ctx, handle, cut_actor::param_b.at(a));
    if (v >= 14) file_into(ctx, handle, cut_actor::param_c.at(a));
    if (v >= 12) file_into(ctx, handle, cut_actor::param_a.at(a));
}

// ---- The actor with attachment slots ---------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_actor_size) { ctx.v0() = gcall<entry::actor_size>(ctx, ctx.a0()) + 48u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_actor_pack) {
    const u32 a = ctx.a0(), cursor = ctx.a1();
    gcall<entry::actor_pack>(ctx, a, cursor);
    PackCursor out(cursor);
    attach_actor_fields(a, [&](u32 at, bool) { out.word(rd32(at)); });
}
GUEST_ENTRY_RULE(attachment_actor_write, calls * stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_actor_write) {
    const u32 a = ctx.a0(), s = ctx.a1();
    gcall<entry::actor_write>(ctx, a, s);
    attach_actor_fields(a, [&](u32 at, bool is_float) {
        if (is_float)
            gcall<entry::stream_write_f32>(ctx, s, rdf(at));
        else
            gcall<entry::stream_write_u32>(ctx, s, rd32(at));
    });
}
// The slot count sizes the slot array: a count beyond max_attachments gets no slots (count 0).
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_actor_read_file) {
    const u32 a = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    const u32 v = version_of(header);
    gcall<entry::context_id_push>(ctx, 4u);
    gcall<entry::actor_read_file>(ctx, a, header, handle);
    for (auto f : {attach_actor::model_index.at(a), attach_actor::anim_index.at(a), attach_actor::anim_flags.at(a), attach_actor::value.at(a),
                   attach_actor::attachment_count.at(a)})
        file_into(ctx, handle, f);
    const u32 n = get(a, attach_actor::attachment_count);
    if (n > attach_actor::max_attachments) set(a, attach_actor::attachment_count, 0u);
    if (get(a, attach_actor::attachment_count) != 0) {
        const u32 bytes = 4u * get(a, attach_actor::attachment_count);
        const u32 slots = gcall<entry::cxx_operator_new_array>(ctx, bytes);
        guest_fill(slots, 0, bytes);
        set(a, attach_actor::attachments, slots);
    }
    file_into(ctx, handle, attach_actor::actor_flags.at(a));
    if (v >= 11) file_into(ctx, handle, attach_actor::banked_id.at(a));
    if (v >= 18) file_into(ctx, handle, attach_actor::extra.at(a));
    if (v >= 19)
        for (u32 i = 0; i < 4; ++i) file_into(ctx, handle, a + attach_actor::vector + 4 * i);
    gcall<entry::context_id_pop>(ctx);
}

// ---- The two-word actor ------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(two_word_actor_size) { ctx.v0() = gcall<entry::actor_size>(ctx, ctx.a0()) + 8u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(two_word_actor_pack) {
    const u32 a = ctx.a0(), cursor = ctx.a1();
    gcall<entry::actor_pack>(ctx, a, cursor);
    PackCursor out(cursor);
    out.word(get(a, two_word_actor::word_a));
    out.word(get(a, two_word_actor::word_b));
}
GUEST_ENTRY_RULE(two_word_actor_write, calls * stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(two_word_actor_write) {
    const u32 a = ctx.a0(), s = ctx.a1();
    gcall<entry::actor_write>(ctx, a, s);
    gcall<entry::stream_write_u32>(ctx, s, get(a, two_word_actor::word_a));
    gcall<entry::stream_write_u32>(ctx, s, get(a, two_word_actor::word_b));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(two_word_actor_read_file) {
    const u32 a = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::actor_read_file>(ctx, a, header, handle);
    file_into(ctx, handle, two_word_actor::word_a.at(a));
    if (version_of(header) >= 10) file_into(ctx, handle, two_word_actor::word_b.at(a));
}

// ---- The actor with a parameter block -----------------------------------------------------------------
// Its size is what its own writer produces, counted.
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_actor_size) {
    const u32 a = ctx.a0();
    ctx.v0() = counted_bytes(ctx, [&](u32 s) { gcall_virtual(ctx, a, cut_actor_slot::write, s); });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_actor_pack) {
    const u32 a = ctx.a0(), cursor = ctx.a1();
    gcall<entry::actor_pack>(ctx, a, cursor);
    PackCursor out(cursor);
    out.text(a + param_actor::second_name);
    out.f32v(get(a, param_actor::value));
    gcall<entry::float_param_block_pack>(ctx, a + param_actor::params, cursor);
    out.word(get(a, param_actor::word_a));
    out.f32v(get(a, param_actor::value_b));
    out.f32v(get(a, param_actor::value_c));
}
GUEST_ENTRY_RULE(param_block_actor_write, calls * stream_write_string_padded stream_write_f32 * stream_write_u32 stream_write_f32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_actor_write) {
    const u32 a = ctx.a0(), s = ctx.a1();
    gcall<entry::actor_write>(ctx, a, s);
    gcall<entry::stream_write_string_padded>(ctx, s, a + param_actor::second_name);
    gcall<entry::stream_write_f32>(ctx, s, get(a, param_actor::value));
    gcall<entry::float_param_block_write>(ctx, a + param_actor::params, s);
    gcall<entry::stream_write_u32>(ctx, s, get(a, param_actor::word_a));
    gcall<entry::stream_write_f32>(ctx, s, get(a, param_actor::value_b));
    gcall<entry::stream_write_f32>(ctx, s, get(a, param_actor::value_c));
}
// Files older than version 12 carry no second name: it is taken from the first plain actor
// (kind 1) of the owner, else from the default text.
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_actor_read_file) {
    const u32 a = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    const u32 v = version_of(header);
    gcall<entry::actor_read_file>(ctx, a, header, handle);
    if (v >= 12) {
        heap_string_set(ctx, a + param_actor::second_name, file_text(ctx, handle));
    } else {
        const u32 owner = get(a, cut_actor::owner);
        const u32 actors = owner != 0 ? get(owner, cutscene::actors) : 0u;
        const u32 n = actors != 0 ? get(owner, cutscene::actor_capacity) : 0u;
        u32 source = 0;
        bool plain = false;
        for (u32 i = 0; i < n; ++i) {
            const u32 other = rd32(actors + 4 * i);
            if (other == 0 || other == a || get(other, cut_actor::kind) != 1) continue;
            source = get(other + cut_actor::name, heap_string::data);
            plain = true;
            break;
        }
        // The image's default text only where no plain actor gives the name.
        heap_string_set(ctx, a + param_actor::second_name, plain ? source : u32{entry::cutscene_default_actor_text});
    }
    if (v >= 13) file_into(ctx, handle, param_actor::value.at(a));
    if (v >= 15) gcall<entry::float_param_block_read_file>(ctx, a + param_actor::params, handle);
    if (v >= 17) {
        file_into(ctx, handle, param_actor::word_a.at(a));
        file_into(ctx, handle, param_actor::value_b.at(a));
        file_into(ctx, handle, param_actor::value_c.at(a));
    }
}
