// The emission volume of an effect emitter in its stored forms: read from and written to a stream,
// its size in the raw form of a saved state and that raw form written through a write cursor.
// A volume is the shape record the emitters draw their points from: its kind word, the kind's
// parameter words after it, and a flag word at +28.
#include "game/engine/streams.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr Field<u32, 0> KIND;
constexpr u32 PARAMETERS = 4;  // the first parameter word
constexpr Field<u32, 28> FLAGS;
constexpr u32 KIND_BOX = 1, KIND_SPHERE = 2, KIND_ELLIPSOID = 3;
constexpr u32 HEAD_BYTES = 8;  // the kind and the flag word

// The parameter words a kind carries: a box its six bounds, a sphere its radius, an ellipsoid its
// three radii, any other kind none.
u32 parameter_words(u32 kind) {
    switch (kind) {
    case KIND_BOX: return 6;
    case KIND_SPHERE: return 1;
    case KIND_ELLIPSOID: return 3;
    default: return 0;
    }
}

// The words of the stored form in their order: the kind, the flags, then the parameters of the
// kind the volume holds once the first two are handled (a read has filled the kind in by then).
template <class Each>
void each_stored_word(u32 volume, Each each) {
    each(KIND.at(volume));
    each(FLAGS.at(volume));
    const u32 words = parameter_words(get(volume, KIND));
    for (u32 i = 0; i < words; ++i) each(volume + PARAMETERS + 4 * i);
}
}  // namespace

// a0 volume, a1 stream: the volume's words read in their stored order, four bytes at a time; the
// kind read first decides which parameters follow.
GUEST_FUNCTION_ENTRY_UNKNOWN(emit_volume_read) {
    const u32 v = ctx.a0(), s = ctx.a1();
    each_stored_word(v, [&](u32 at) { gcall_virtual(ctx, s, stream_slot::read, 4u, at); });
}

// a0 volume, a1 stream: the same words written in the same order.
GUEST_FUNCTION_ENTRY_UNKNOWN(emit_volume_write) {
    const u32 v = ctx.a0(), s = ctx.a1();
    each_stored_word(v, [&](u32 at) { gcall_virtual(ctx, s, stream_slot::write, 4u, at); });
}

// a0 volume: v0 the bytes of its raw form, 0 for a kind that is none of the four.
GUEST_FUNCTION_ENTRY_UNKNOWN(emit_volume_raw_size) {
    const u32 kind = get(ctx.a0(), KIND);
    ctx.v0() = kind <= KIND_ELLIPSOID ? HEAD_BYTES + 4 * parameter_words(kind) : 0u;
}

// a0 volume, a1 address of the write cursor: the stored words' bytes put where the cursor points,
// the cursor moved past them.
GUEST_FUNCTION_ENTRY_UNKNOWN(emit_volume_write_raw) {
    const u32 v = ctx.a0(), cursor = ctx.a1();
    each_stored_word(v, [&](u32 at) {
        const u32 to = rd32(cursor);
        for (u32 b = 0; b < 4; ++b) wr8(to + b, rd8(at + b));
        wr32(cursor, to + 4);
    });
}
