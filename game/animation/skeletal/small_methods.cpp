// The one-line methods the skeletal classes share through their class tables: the fade links'
// destructors, constant answers and empty hooks, and the getters and setters of a few words.
// Nothing in our code calls most of them; the image's tables reach them.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
// The words the generic getters and setters touch, by the record they were written for.
namespace shared_words {
constexpr Field<u32, 68> word68;
constexpr u32 vec72 = 72;   // three floats
constexpr u32 quat84 = 84;  // four floats
constexpr Field<u32, 100> word100;
constexpr Field<u32, 40> child;         // the object whose byte +32 says it is active
constexpr Field<u8, 32> child_active;
constexpr u32 FLAG_BIT0 = 0x1;
constexpr u32 FLAG_BIT19 = 0x80000;
constexpr i32 STATE_FINISHED = 2;
}  // namespace shared_words
namespace sw = shared_words;

void copy_words(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}
}  // namespace

// a0 = fade link: the fade class's table word goes back in, then the base link's teardown runs
// (it deletes the item below) and the memory is freed.
GUEST_COPIES(fade_link_delete, 0x08B9E00C, 0x08B9E07C, 0x08B9E164) {
    const u32 link = ctx.a0();
    set(link, alink::vtable, entry::anim_link_a_vtable);
    gcall<entry::blend_link_destroy>(ctx, link);
    gcall<entry::cxx_operator_delete>(ctx, link);
}

// a0 = fade link: as above without freeing it.
GUEST_COPIES(fade_link_destroy, 0x08B9E044, 0x08B9E0B4, 0x08B9E13C) {
    const u32 link = ctx.a0();
    set(link, alink::vtable, entry::anim_link_a_vtable);
    gcall<entry::blend_link_destroy>(ctx, link);
}

// a0 = fade-out link: the same two with the fade-out class's table.
GUEST_FUNCTION(fade_out_link_destroy, 0x08B9E0DC) {
    const u32 link = ctx.a0();
    set(link, alink::vtable, entry::anim_link_d_vtable);
    gcall<entry::blend_link_destroy>(ctx, link);
}

GUEST_FUNCTION(fade_out_link_delete, 0x08B9E104) {
    const u32 link = ctx.a0();
    set(link, alink::vtable, entry::anim_link_d_vtable);
    gcall<entry::blend_link_destroy>(ctx, link);
    gcall<entry::cxx_operator_delete>(ctx, link);
}

// a0 = link, f12 = weight of the item below.
GUEST_FUNCTION(anim_set_f12, 0x08B9E06C) { set(ctx.a0(), alink::weight, ctx.getf(12)); }

// a0 = scaled fade link, f12 = weight before the link's own scale.
GUEST_FUNCTION(anim_scale_f12, 0x08B9E19C) { set(ctx.a0(), alink::weight, get(ctx.a0(), afade::scale) * ctx.getf(12)); }

// Bit 0 of the flag word of a tree item (a track's or layer's activity bit).
GUEST_FUNCTION(anim_flag_set, 0x08B9E1AC) { set(ctx.a0(), aitem::flags, get(ctx.a0(), aitem::flags) | sw::FLAG_BIT0); }
GUEST_FUNCTION(anim_flag_clear, 0x08B9E1BC) { set(ctx.a0(), aitem::flags, get(ctx.a0(), aitem::flags) & ~sw::FLAG_BIT0); }
GUEST_FUNCTION(anim_flag19, 0x08B9E1E8) { ctx.v0() = get(ctx.a0(), aitem::flags) & sw::FLAG_BIT19; }

// a0 = object; v0 = 1 when it points at +40 to an object whose byte +32 is set.
GUEST_FUNCTION(anim_has_active_child, 0x08B9E1CC) {
    const u32 child = get(ctx.a0(), sw::child);
    ctx.v0() = child != 0 && get(child, sw::child_active) != 0 ? 1u : 0u;
}

// a0 = track; v0 = whether it has finished playing.
GUEST_FUNCTION(anim_state_is_2, 0x08B9E1F4) { ctx.v0() = get(ctx.a0(), atrack::state) == sw::STATE_FINISHED ? 1u : 0u; }

// a0 = track; f0 = the play time it has left.
GUEST_FUNCTION(anim_get_f92, 0x08B9E204) { ctx.setf(0, get(ctx.a0(), atrack::duration_copy)); }

GUEST_COPIES(anim_false, 0x08B9DD7C, 0x08B9DD84, 0x08B9DD94, 0x08B9DD9C, 0x08B9DDD4) { ctx.v0() = 0; }
GUEST_FUNCTION(anim_true, 0x08B9E074) { ctx.v0() = 1; }
GUEST_COPIES(anim_noop, 0x08B9DD8C, 0x08B9DDA4, 0x08B9DDAC, 0x08B9DDB4, 0x08B9DDBC, 0x08B9DDC4, 0x08B9DDCC, 0x08B9DDDC) {}

GUEST_COPIES(anim_get_word68, 0x08B9DDE4, 0x08B9DE88) { ctx.v0() = get(ctx.a0(), sw::word68); }
GUEST_FUNCTION(anim_get_word100, 0x08B9DED4) { ctx.v0() = get(ctx.a0(), sw::word100); }
GUEST_FUNCTION(anim_addr72, 0x08B9DE78) { ctx.v0() = ctx.a0() + sw::vec72; }
GUEST_FUNCTION(anim_addr84, 0x08B9DE80) { ctx.v0() = ctx.a0() + sw::quat84; }
// a0 = object, a1 = three (four) words to copy in.
GUEST_FUNCTION(anim_set_vec72, 0x08B9DE90) { copy_words(ctx.a0() + sw::vec72, ctx.a1(), 3); }
GUEST_FUNCTION(anim_set_quat84, 0x08B9DEB0) { copy_words(ctx.a0() + sw::quat84, ctx.a1(), 4); }

// a0 = node, a1 = model, a2 = point name, a3 = owned flag: passed on with the flag cut to a byte.
GUEST_FUNCTION(anim_forward_f183, 0x08B9DE24) {
    ctx.v0() = gcall<entry::animnode_attach_by_name>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3() & 0xFFu);
}
