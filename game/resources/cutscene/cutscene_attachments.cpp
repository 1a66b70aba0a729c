// Stored forms of the attachments a cutscene actor carries: the common part (two names, a value
// and the flags) and six kinds that add a few fields each. None of the own fields depends on the
// chunk version; only the second name does (from version 1).
#include <array>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 A = cut_attach::size;

// A name of size 0 becomes a copy of the default literal before the size is taken, so that the
// writers that follow store the literal instead of the null marker.
void normalise(CpuContext& ctx, u32 rec) {
    if (get(rec, heap_string::size) == 0) heap_string_set(ctx, rec, entry::cutscene_default_literal);
}
u32 file_text(CpuContext& ctx, u32 handle) { return gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u); }

// One own field of a kind: its offset and whether the stream gets it as a float.
struct Word {
    u32 offset;
    bool is_float;
};
template <size_t N>
struct WordKind {
    const std::array<Word, N>& f;
    void size(CpuContext& ctx) const { ctx.v0() = gcall<entry::attachment_size>(ctx, ctx.a0()) + 4u * (u32)N; }
    void pack(CpuContext& ctx) const {
        const u32 at = ctx.a0(), cursor = ctx.a1();
        gcall<entry::attachment_pack>(ctx, at, cursor);
        PackCursor out(cursor);
        for (const Word& w : f) out.word(rd32(at + w.offset));
    }
    void write(CpuContext& ctx) const {
        const u32 at = ctx.a0(), s = ctx.a1();
        gcall<entry::attachment_write>(ctx, at, s);
        for (const Word& w : f) {
            if (w.is_float)
                gcall<entry::stream_write_f32>(ctx, s, rdf(at + w.offset));
            else
                gcall<entry::stream_write_u32>(ctx, s, rd32(at + w.offset));
        }
    }
    void read_file(CpuContext& ctx) const {
        const u32 at = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
        gcall<entry::attachment_read_file>(ctx, at, header, handle);
        for (const Word& w : f) gcall<entry::file_read>(ctx, handle, at + w.offset, 4u);
    }
};

constexpr std::array<Word, 2> kIndexPair{{{A, false}, {A + 4, false}}};
constexpr std::array<Word, 1> kObject{{{A + 12, false}}};  // the object id after three floats
constexpr std::array<Word, 1> kWord{{{A, false}}};
constexpr WordKind<2> index_pair{kIndexPair};
constexpr WordKind<1> object_kind{kObject}, word_kind{kWord};

namespace model_attach {
constexpr u32 model = A;                 // the model component; its key is its second word
constexpr Field<u32, A + 4> key;
}  // namespace model_attach
namespace named_attach {
constexpr u32 extra_name = A;            // heap string
}  // namespace named_attach
namespace resource_attach {
constexpr u32 values = A;                // four floats
constexpr Field<u32, A + 16> word;
constexpr Field<u32, A + 20> resource_id;
constexpr Field<u32, A + 24> resource_index;
constexpr u32 NONE = 0xFFFFFFFFu;
}  // namespace resource_attach
}  // namespace

// ---- Common part ---------------------------------------------------------------------------------
// a0 attachment: v0 = bytes of its common part (both names normalised first).
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_size) {
    const u32 at = ctx.a0();
    normalise(ctx, at + cut_attach::point_name);
    normalise(ctx, at + cut_attach::second_name);
    ctx.v0() = heap_string_padded(at + cut_attach::point_name) + heap_string_padded(at + cut_attach::second_name) + 8u;
}
// a0 attachment, a1 char** cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_pack) {
    const u32 at = ctx.a0();
    PackCursor out(ctx.a1());
    out.text(at + cut_attach::point_name);
    out.text(at + cut_attach::second_name);
    out.word(get(at, cut_attach::param));
    out.word(get(at, cut_attach::flags));
}
// a0 attachment, a1 stream.
GUEST_ENTRY_RULE(attachment_write, calls stream_write_string_padded stream_write_string_padded stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_write) {
    const u32 at = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_string_padded>(ctx, s, at + cut_attach::point_name);
    gcall<entry::stream_write_string_padded>(ctx, s, at + cut_attach::second_name);
    gcall<entry::stream_write_u32>(ctx, s, get(at, cut_attach::param));
    gcall<entry::stream_write_u32>(ctx, s, get(at, cut_attach::flags));
}
// a0 attachment, a1 chunk header, a2 file handle.
GUEST_ENTRY_RULE(attachment_read_file, call model_attachment_read_file 1, call model_attachment_read_file -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_read_file) {
    const u32 at = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    heap_string_set(ctx, at + cut_attach::point_name, file_text(ctx, handle));
    if ((i32)get(header, chunk_head::version) > 0) heap_string_set(ctx, at + cut_attach::second_name, file_text(ctx, handle));
    gcall<entry::file_read>(ctx, handle, cut_attach::param.at(at), 4u);
    gcall<entry::file_read>(ctx, handle, cut_attach::flags.at(at), 4u);
}

// ---- Kinds: size (a0) -> v0; pack (a0, a1 cursor); write (a0, a1 stream); read_file (a0, a1
// header, a2 file handle) ------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(index_pair_attachment_size) { index_pair.size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(index_pair_attachment_pack) { index_pair.pack(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(index_pair_attachment_write) { index_pair.write(ctx); }
GUEST_ENTRY_RULE(index_pair_attachment_read_file, calls attachment_read_file file_read file_read)
GUEST_FUNCTION_ENTRY_UNKNOWN(index_pair_attachment_read_file) { index_pair.read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(object_attachment_size) { object_kind.size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(object_attachment_pack) { object_kind.pack(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(object_attachment_write) { object_kind.write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(object_attachment_read_file) { object_kind.read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_attachment_size) { word_kind.size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_attachment_pack) { word_kind.pack(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_attachment_write) { word_kind.write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_attachment_read_file) { word_kind.read_file(ctx); }

// The model kind stores its component's key; reading binds the key through the component.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_size) { ctx.v0() = gcall<entry::attachment_size>(ctx, ctx.a0()) + 4u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_pack) {
    const u32 at = ctx.a0(), cursor = ctx.a1();
    gcall<entry::attachment_pack>(ctx, at, cursor);
    PackCursor(cursor).word(get(at, model_attach::key));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_write) {
    const u32 at = ctx.a0(), s = ctx.a1();
    gcall<entry::attachment_write>(ctx, at, s);
    gcall<entry::stream_write_u32>(ctx, s, get(at, model_attach::key));
}
GUEST_ENTRY_RULE(model_attachment_read_file, calls * file_read modelcomp_set_key)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_read_file) {
    const u32 at = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::attachment_read_file>(ctx, at, header, handle);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    gcall<entry::modelcomp_set_key>(ctx, at + model_attach::model, rd32(frame.at(0)));
}

// The named kind stores a third name, normalised like the common ones.
GUEST_FUNCTION_ENTRY_UNKNOWN(named_attachment_size) {
    const u32 at = ctx.a0();
    const u32 common = gcall<entry::attachment_size>(ctx, at);
    normalise(ctx, at + named_attach::extra_name);
    ctx.v0() = common + heap_string_padded(at + named_attach::extra_name);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(named_attachment_pack) {
    const u32 at = ctx.a0(), cursor = ctx.a1();
    gcall<entry::attachment_pack>(ctx, at, cursor);
    PackCursor(cursor).text(at + named_attach::extra_name);
}
GUEST_ENTRY_RULE(named_attachment_write, calls attachment_write stream_write_string_padded)
GUEST_FUNCTION_ENTRY_UNKNOWN(named_attachment_write) {
    const u32 at = ctx.a0(), s = ctx.a1();
    gcall<entry::attachment_write>(ctx, at, s);
    gcall<entry::stream_write_string_padded>(ctx, s, at + named_attach::extra_name);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(named_attachment_read_file) {
    const u32 at = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::attachment_read_file>(ctx, at, header, handle);
    heap_string_set(ctx, at + named_attach::extra_name, file_text(ctx, handle));
}

// The resource kind stores four floats, a word and its resource index; reading turns the index
// into the id of that name of the last text chunk and keeps the stored index as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_attachment_size) { ctx.v0() = gcall<entry::attachment_size>(ctx, ctx.a0()) + 24u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_attachment_pack) {
    const u32 at = ctx.a0(), cursor = ctx.a1();
    gcall<entry::attachment_pack>(ctx, at, cursor);
    PackCursor out(cursor);
    for (u32 i = 0; i < 4; ++i) out.word(rd32(at + resource_attach::values + 4 * i));
    out.word(get(at, resource_attach::word));
    out.word(get(at, resource_attach::resource_index));
}
GUEST_ENTRY_RULE(resource_attachment_write, calls * stream_write_f32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_attachment_write) {
    const u32 at = ctx.a0(), s = ctx.a1();
    gcall<entry::attachment_write>(ctx, at, s);
    for (u32 i = 0; i < 4; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(at + resource_attach::values + 4 * i));
    gcall<entry::stream_write_u32>(ctx, s, get(at, resource_attach::word));
    gcall<entry::stream_write_u32>(ctx, s, get(at, resource_attach::resource_index));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_attachment_read_file) {
    const u32 at = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::attachment_read_file>(ctx, at, header, handle);
    for (u32 i = 0; i < 4; ++i) gcall<entry::file_read>(ctx, handle, at + resource_attach::values + 4 * i, 4u);
    gcall<entry::file_read>(ctx, handle, resource_attach::word.at(at), 4u);
    gcall<entry::file_read>(ctx, handle, resource_attach::resource_id.at(at), 4u);
    const u32 index = get(at, resource_attach::resource_id);
    if (index != resource_attach::NONE) set(at, resource_attach::resource_id, gcall<entry::idmap_local_get>(ctx, index));
}
