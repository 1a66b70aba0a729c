// The logic link record (kind 61): the small virtual base that ties a path object to a logic
// object of the logic core by id. Defaults, the three record versions it reads (it writes the
// newest), and the check that drops a logic-object id the logic core does not know.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/logic/core/entries.h"
#include "game/gameobjects/paths/paths.h"

namespace {
constexpr u32 SAVE_VERSION = 2;

void skip_word(CpuContext& ctx, u32 s) { (void)stream_word(ctx, s); }

// Versions 0, 1 and 2 differ only at the ends and in the third float: version 0 has a word
// before and after the fields, and the older two carry one float for both value_b and value_c.
void load(CpuContext& ctx, u32 r, u32 s) {
    {
        PathContextScope scope(ctx);
        const u32 version = stream_word(ctx, s);
        if (version <= 2) {  // a version this reader does not know reads nothing more
            if (version == 0) skip_word(ctx, s);
            stream_word_in(ctx, s, llink::setting.at(r));
            stream_word_in(ctx, s, llink::value_b.at(r));
            if (version == 2) stream_word_in(ctx, s, llink::value_c.at(r));
            else set(r, llink::value_c, get(r, llink::value_b));
            for (const u32 at : {llink::value_a.at(r), llink::value_d.at(r), llink::object_id.at(r),
                                 llink::logic_object_id.at(r), llink::word_a.at(r), llink::word_b.at(r)})
                stream_word_in(ctx, s, at);
            if (version == 0) skip_word(ctx, s);
        }
    }
    const i32 id = get(r, llink::logic_object_id);
    if (id != llink::NO_LOGIC_OBJECT && (i32)gcall<entry::anim_registry_find>(ctx, (u32)id) == -1)
        set(r, llink::logic_object_id, llink::NO_LOGIC_OBJECT);
}
}  // namespace

// a0 record.
GUEST_FUNCTION(logic_link_record_ctor, 0x08872898) {
    const u32 r = ctx.a0();
    set(r, llink::vtable, entry::logic_link_record_vtable);
    set(r, llink::setting, llink::DEFAULT_SETTING);
    set(r, llink::state, -1);
    set(r, llink::value_a, entry::logic_link_value_default.get());
    set(r, llink::value_b, 0.0f);
    set(r, llink::value_c, 0.0f);
    set(r, llink::logic_object_id, llink::NO_LOGIC_OBJECT);
    set(r, llink::word_a, 0u);
    set(r, llink::word_b, 0u);
    set(r, llink::value_d, 0.0f);
    set(r, llink::object_id, OBJECT_ID_NONE);
}

// a0 record: it owns nothing, so only its table word goes back.
GUEST_FUNCTION(logic_link_record_dtor, 0x088728E4) { set(ctx.a0(), llink::vtable, entry::logic_link_record_vtable); }

// a0 record, a1 stream: version 2.
GUEST_FUNCTION(logic_link_record_save, 0x088728F4) {
    const u32 r = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(r, llink::setting));
    gcall<entry::stream_write_f32>(ctx, s, get(r, llink::value_b));
    gcall<entry::stream_write_f32>(ctx, s, get(r, llink::value_c));
    gcall<entry::stream_write_f32>(ctx, s, get(r, llink::value_a));
    gcall<entry::stream_write_f32>(ctx, s, get(r, llink::value_d));
    gcall<entry::stream_write_u32>(ctx, s, get(r, llink::object_id));
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(r, llink::logic_object_id));
    gcall<entry::stream_write_u32>(ctx, s, get(r, llink::word_a));
    gcall<entry::stream_write_u32>(ctx, s, get(r, llink::word_b));
}

// a0 record, a1 stream.
GUEST_REGION(logic_link_record_load, 0x08872998, 0x088729E4, 0x08872A94, 0x08872AC4) {
    using L = logic_link_record_load_label;
    switch (const L at = GUEST_LABEL(logic_link_record_load)) {
    case L::at_08872998:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches: where the record and the stream are kept is not known.
    case L::at_088729E4:
    case L::at_08872A94:
    case L::at_08872AC4:
        label_fatal(ctx, at);
    }
}

// a0 record, a1 type: its low 16 bits.
GUEST_FUNCTION(logic_link_record_is_kind, 0x08872B34) { ctx.v0() = (ctx.a1() & 0xFFFFu) == llink::KIND ? 1u : 0u; }
