// The four cutscene event kinds with type ids 1000 to 1003, which the event factory offers
// every type id before its own table: each is the event base plus a few words of its own.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"

namespace {
constexpr u32 KIND_1000 = 1000, KIND_1001 = 1001, KIND_1002 = 1002, KIND_1003 = 1003;
constexpr u32 SIZE_1000 = 88, SIZE_1001 = 92, SIZE_PLAIN = 72;
// A plain word kind 1001 keeps where kind 1000 keeps its float.
constexpr u32 KIND_1001_WORD = 0x05D04860u;

// Fields the two larger kinds add behind the base part.
namespace vkind {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 72> w72;
constexpr Field<u32, 76> w76;
constexpr Field<u32, 80> w80;
constexpr Field<u32, 84> w84;
constexpr Field<u32, 88> w88;
}  // namespace vkind

u32 make(CpuContext& ctx, u32 size, u32 kind, u32 owner) {
    const u32 ev = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::variant_base_ctor>(ctx, ev, kind, owner);
    return ev;
}

// The words kinds 1001 and 1000 add once the base part stands, in the order they are stored.
void fill_1001(u32 ev) {
    set(ev, vkind::w72, 1u);
    set(ev, vkind::w76, KIND_1001_WORD);
    set(ev, vkind::w84, 0xFFFFFFFFu);
    set(ev, vkind::w88, 0u);
    set(ev, vkind::w80, 0u);
    set(ev, vkind::vtable, entry::variant_kind1001_vtable);
}
void fill_1000(u32 ev) {
    set(ev, vkind::w76, entry::variant_kind1000_default.get());
    set(ev, vkind::w84, 0u);
    set(ev, vkind::w72, 0u);
    set(ev, vkind::w80, 0u);
    set(ev, vkind::vtable, entry::variant_kind1000_vtable);
}
}  // namespace

// a0 type id, a1 owner cutscene; v0 the new event, or 0 for a type id this factory does not
// make. 0x089F25BC stores a kind's table word into the new object and returns, but which
// registers hold the object and the word there is not known: entering there is fatal.
GUEST_REGION(variant_kind1000_create, 0x089F250C, 0x089F2544, 0x089F25BC) {
    switch (const variant_kind1000_create_label at = GUEST_LABEL(variant_kind1000_create)) {
    case variant_kind1000_create_label::at_089F250C:
        break;
    case variant_kind1000_create_label::at_089F2544:  // the epilogue: v0 already holds the answer
        return;
    case variant_kind1000_create_label::at_089F25BC:
        label_fatal(ctx, at);
    }
    const u32 kind = ctx.a0(), owner = ctx.a1();
    u32 ev = 0;
    if (kind == KIND_1001) {
        ev = make(ctx, SIZE_1001, kind, owner);
        fill_1001(ev);
    } else if (kind == KIND_1000) {
        ev = make(ctx, SIZE_1000, kind, owner);
        fill_1000(ev);
    } else if (kind == KIND_1002) {
        ev = make(ctx, SIZE_PLAIN, kind, owner);
        set(ev, vkind::vtable, entry::variant_kind1002_vtable);
    } else if (kind == KIND_1003) {
        ev = make(ctx, SIZE_PLAIN, kind, owner);
        set(ev, vkind::vtable, entry::variant_kind1003_vtable);
    }
    ctx.v0() = ev;
}

// a0 object, a1 kind, a2 owner cutscene: the two larger kinds built in place, as the image's
// pointers to them expect.
GUEST_FUNCTION(variant_kind1000_ctor, 0x089F3830) {
    const u32 ev = ctx.a0();
    gcall<entry::variant_base_ctor>(ctx, ev, ctx.a1(), ctx.a2());
    fill_1000(ev);
}
GUEST_FUNCTION(variant_kind1001_ctor, 0x089F3BC0) {
    const u32 ev = ctx.a0();
    gcall<entry::variant_base_ctor>(ctx, ev, ctx.a1(), ctx.a2());
    fill_1001(ev);
}

// The file's three colours; there is nothing to undo at exit.
GUEST_STATIC_INIT(variant_file_statics, 0x089F2628, 0x089F26E8, -) {
    if (construct) store_scaled_colours(entry::variant_file_colours, entry::variant_file_colour_scale);
}
