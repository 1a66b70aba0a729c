// The display copy base of networked lights: construction and the three destructors, the state
// message that fills its light slot, the glow entry it keeps in step with the light, the colour
// setter, the release once the model's level is spent, and the file's statics with the table of
// live light copies.
#include "game/gameobjects/common/entries.h"
#include <algorithm>
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/lights.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 KIND_STATE = 108;
// The light part's id lives in the replicated base named by the table word at -16; the model
// part's own id-carrying base is named by its table word at -12.
constexpr Flavour LIGHT = Flavour::id_vbase;
constexpr Flavour MODEL = Flavour::shared;
constexpr VOff TAKES_UPDATES = 0x38_vb;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
// Where the complete object's parts lie.
constexpr u32 COMPLETE_MODEL_AT = lrep::size;
constexpr u32 COMPLETE_REPLICATED_AT = COMPLETE_MODEL_AT + mobj::size;
static_assert(COMPLETE_REPLICATED_AT == 280);
// The complete class's table of tables: its three tables, then the model object's six words.
constexpr u32 COMPLETE_VTT_MODEL = 12;

u32 sub_object(u32 part, u32 back) { return part + rd32(rd32(part) - back); }
u32 replicated_part(u32 part) { return sub_object(part, lrep::REPLICATED_BACK); }

void install_tables(u32 part, u32 vtt) {
    wr32(part, vtt_table(vtt, 0));
    const u32 backs[3] = {lrep::THIRD_BACK, lrep::MODEL_BACK, lrep::REPLICATED_BACK};
    for (u32 i = 0; i < 3; ++i) wr32(sub_object(part, backs[i]), vtt_table(vtt, 1 + i));
}

u32 glow_pool() { return rd32(entry::fx_pool_global); }

void release_glow(CpuContext& ctx, u32 part) {
    if (get(part, lrep::glow) == fxpool::NO_HANDLE) return;
    gcall<entry::fx_handle_release>(ctx, entry::fx_pool_global, lrep::glow.at(part));
    set(part, lrep::glow, fxpool::NO_HANDLE);
}

void release_record(CpuContext& ctx, u32 part) {
    if (const u32 rec = get(part, lrep::record)) {
        gcall<entry::handle_pool_release>(ctx, rec);
        set(part, lrep::record, 0u);
    }
}

void enrol(CpuContext& ctx, u32 model) {
    if (gcall_virtual(ctx, object_root_of(model, MODEL), TAKES_UPDATES) != 0) gcall<entry::objmgr_update_set_add>(ctx, model);
    else set(model, sroot::flags, get(model, sroot::flags) | 1u);
}

void construct(CpuContext& ctx, u32 part, u32 vtt) {
    install_tables(part, vtt);
    set(part, lrep::glow, fxpool::NO_HANDLE);
    set(part, lrep::record, 0u);
    const u32 root = replicated_part(part);
    set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | lrep::TYPE);
    id_table_insert(ctx, entry::light_replica_table, part, LIGHT);
    enrol(ctx, light_model_part(part));
}

// What every destructor does once the tables are in place: the slot, the glow, the table entry
// and the update set. The slot +56 answer is asked for, as the game does, and not used.
void teardown(CpuContext& ctx, u32 part) {
    release_record(ctx, part);
    release_glow(ctx, part);
    gcall<entry::light_replica_table_remove>(ctx, entry::light_replica_table, part);
    const u32 model = light_model_part(part);
    gcall_virtual(ctx, object_root_of(model, MODEL), TAKES_UPDATES);
    gcall<entry::objmgr_update_set_remove>(ctx, model, 0u);
    set(model, sroot::flags, get(model, sroot::flags) & ~1u);
}

void destroy_complete(CpuContext& ctx, u32 o) {
    wr32(o, entry::light_replica_vtable);
    set(o + COMPLETE_MODEL_AT, mobj::vtable, entry::light_replica_model_vtable);
    set(o + COMPLETE_REPLICATED_AT, oroot::vtable, entry::light_replica_replicated_vtable);
    teardown(ctx, o);
    const u32 vtt = entry::light_replica_vtt;
    wr32(o, vtt_table(vtt, 0));
    wr32(sub_object(o, lrep::MODEL_BACK), vtt_table(vtt, 1));
    wr32(sub_object(o, lrep::REPLICATED_BACK), vtt_table(vtt, 2));
    gcall<entry::model_object_dtor>(ctx, o + COMPLETE_MODEL_AT, vtt + COMPLETE_VTT_MODEL);
    replicated_base_teardown(ctx, o + COMPLETE_REPLICATED_AT);
}


u32 set_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }

// Position, range and scaled colour of the light slot from the payload.
void fill_record(u32 rec, u32 p) {
    for (u32 i = 0; i < 3; ++i) wrf(rec + 4 * i, rdf(p + mostate::position + 4 * i));
    set(rec, light_elem::range, get(p, lpay::range));
    const float s = get(p, lpay::intensity) * entry::light_replica_intensity_scale.get();
    for (u32 i = 0; i < 3; ++i) wrf(rec + light_elem::red.offset + 4 * i, rdf(p + lpay::COLOUR + 4 * i) * s);
}

u32 handle_message(CpuContext& ctx, u32 part, u32 m) {
    if (m == 0 || get(m, netmsg::kind) != KIND_STATE) return 0;
    if (!netmsg::payload_holds(m, lpay::size)) return 1;
    const u32 p = get(m, netmsg::payload);
    const u32 model = light_model_part(part);
    gcall<entry::model_object_apply_state>(ctx, model, p, 1u, u2f(get(m, netmsg::time)));
    if (get(model, mobj::level) <= 0.0f) return 1;  // a level that is no number goes on
    const u32 flags = get(p, lpay::flags);
    if (get(part, lrep::record) == 0) {
        if (const u32 rec = gcall<entry::handle_pool_acquire>(ctx)) {
            set(part, lrep::record, rec);
            for (u32 i = 0; i < lpay::PARAM_WORDS; ++i) wr32(rec + light_elem::clip_min_x.offset + 4 * i, rd32(p + lpay::PARAMS + 4 * i));
            set(rec, light_elem::flags, set_bit(get(rec, light_elem::flags), lrep::REC_BIT3, (flags & lpay::TO_REC_BIT3) != 0));
        }
    }
    if (const u32 rec = get(part, lrep::record)) {
        fill_record(rec, p);
        set(rec, light_elem::flags, set_bit(get(rec, light_elem::flags), lrep::REC_BIT6, (flags & lpay::TO_REC_BIT6) != 0));
    }
    gcall<entry::light_replica_glow_apply>(ctx, part, p);
    return 1;
}

void glow_apply(CpuContext& ctx, u32 part, u32 p) {
    const u32 flags = get(p, lpay::flags);
    if ((flags & lpay::GLOW) == 0) {
        release_glow(ctx, part);
        return;
    }
    if (get(part, lrep::glow) == fxpool::NO_HANDLE)
        set(part, lrep::glow, (i32)gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global));
    const u32 def = gcall<entry::idmap_lookup_banked>(ctx, get(p, lpay::glow_key));
    const u32 pool = glow_pool();
    const i32 h = get(part, lrep::glow);
    light_glow_move(ctx, part, p + mostate::position);
    auto entry_now = [&]() { return (u32)gcall<entry::idpool_find64>(ctx, pool, h); };
    if (const u32 e = entry_now()) set(e, sprec::half_size, get(p, lpay::glow_size));
    if (const u32 e = entry_now()) set(e, sprec::texture, (i32)def);
    if (const u32 e = entry_now())
        set(e, sprec::flags, set_bit(get(e, sprec::flags), sprec::NO_DISTANCE_LIMIT, (flags & lpay::TO_GLOW_BIT5) != 0));
    const float s = get(p, lpay::intensity) * entry::light_glow_intensity_scale.get();
    const float cap = entry::light_glow_cap.get();
    for (u32 i = 0; i < 3; ++i)
        if (const u32 e = entry_now()) wrf(e + sprec::COLOUR + 4 * i, std::min(rdf(p + lpay::COLOUR + 4 * i) * s, cap));
}

}  // namespace

void light_glow_move(CpuContext& ctx, u32 part, u32 pos) {
    const u32 e = fx_pool_lookup_caching(glow_pool(), get(part, lrep::glow));
    if (e == 0) return;
    bool moved = false;
    for (u32 i = 0; i < 3; ++i) moved |= rdf(pos + 4 * i) != rdf(e + sprec::POSITION + 4 * i);
    if (moved && (get(e, sprec::flags) & sprec::TEST_CELLS) != 0) gcall<entry::geom_query_at_point>(ctx, e);
    set(e, sprec::flags, get(e, sprec::flags) | sprec::REFRESHED);
    for (u32 i = 0; i < 3; ++i) wrf(e + sprec::POSITION + 4 * i, rdf(pos + 4 * i));
}

namespace {
void set_colour(CpuContext& ctx, u32 part, float r, float g, float b) {
    const float c[3] = {r, g, b};
    if (const u32 rec = get(part, lrep::record))
        for (u32 i = 0; i < 3; ++i) wrf(rec + light_elem::red.offset + 4 * i, c[i]);
    if (get(part, lrep::glow) == fxpool::NO_HANDLE) return;
    const u32 e = gcall<entry::idpool_find64>(ctx, glow_pool(), get(part, lrep::glow));
    if (e == 0) return;
    const float cap = entry::light_glow_colour_cap.get();
    for (u32 i = 0; i < 3; ++i) wrf(e + sprec::COLOUR + 4 * i, std::min(2.0f * c[i], cap));
}

void release_if_dark(CpuContext& ctx, u32 part) {
    if (get(light_model_part(part), mobj::level) > 0.0f) return;
    release_record(ctx, part);
    release_glow(ctx, part);
}
}  // namespace

// a0 = light part, a1 = its four-word construction table.
GUEST_REGION(light_replica_base_ctor, 0x0887735C, 0x08877460, 0x0887749C, 0x08877500) {
    using L = light_replica_base_ctor_label;
    switch (const L at = GUEST_LABEL(light_replica_base_ctor)) {
    case L::at_0887735C:
        construct(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0887749C:  // the epilogue: the part is built
        break;
    // The update registration and the table's node link: where the part and the node are held
    // there is not known.
    case L::at_08877460:
    case L::at_08877500:
        label_fatal(ctx, at);
    }
}

// a0 = light part, a1 = its four-word construction table.
GUEST_REGION(light_replica_base_dtor, 0x08877548, 0x088775AC) {
    using L = light_replica_base_dtor_label;
    switch (const L at = GUEST_LABEL(light_replica_base_dtor)) {
    case L::at_08877548:
        install_tables(ctx.a0(), ctx.a1());
        teardown(ctx, ctx.a0());
        break;
    case L::at_088775AC:  // after the slot release: the part's register there is not known
        label_fatal(ctx, at);
    }
}

// a0 = a complete light copy.
GUEST_REGION(light_replica_dtor, 0x08877640, 0x08877688) {
    using L = light_replica_dtor_label;
    switch (const L at = GUEST_LABEL(light_replica_dtor)) {
    case L::at_08877640:
        destroy_complete(ctx, ctx.a0());
        break;
    case L::at_08877688:
        label_fatal(ctx, at);
    }
}

// a0 = a complete light copy: destroyed, then its memory goes back.
GUEST_REGION(light_replica_delete, 0x08877774, 0x088777BC) {
    using L = light_replica_delete_label;
    switch (const L at = GUEST_LABEL(light_replica_delete)) {
    case L::at_08877774: {
        const u32 o = ctx.a0();
        destroy_complete(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_088777BC:
        label_fatal(ctx, at);
    }
}

// a0 = light part, a1 = message. v0 = 1 for a state message (also a short one, which changes
// nothing), else 0.
GUEST_REGION(light_replica_handle_message, 0x088778B0, 0x088778DC, 0x0887799C) {
    using L = light_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(light_replica_handle_message)) {
    case L::at_088778B0:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_088778DC:  // the tail for any other message: the answer is 0
        ctx.v0() = 0;
        break;
    case L::at_0887799C:  // the record flag step: where the part and payload are held is not known
        label_fatal(ctx, at);
    }
}

// a0 = light part.
GUEST_REGION(light_replica_release_if_dark, 0x08877A98, 0x08877ADC) {
    using L = light_replica_release_if_dark_label;
    switch (const L at = GUEST_LABEL(light_replica_release_if_dark)) {
    case L::at_08877A98:
        release_if_dark(ctx, ctx.a0());
        break;
    case L::at_08877ADC:
        label_fatal(ctx, at);
    }
}

// a0 = light part, a1 = state payload.
GUEST_REGION(light_replica_glow_apply, 0x08877B20, 0x08877B70, 0x08877C1C, 0x08877D90) {
    using L = light_replica_glow_apply_label;
    switch (const L at = GUEST_LABEL(light_replica_glow_apply)) {
    case L::at_08877B20:
        glow_apply(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08877D90:  // the epilogue: the entry is up to date
        break;
    // The definition lookup and the cached-entry path: the working registers are not known.
    case L::at_08877B70:
    case L::at_08877C1C:
        label_fatal(ctx, at);
    }
}

// a0 = light part, f12..f14 = red, green, blue.
GUEST_FUNCTION(light_replica_set_colour, 0x08877E04) { set_colour(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14)); }

// The file's colour copies and the table of live light copies.
GUEST_STATIC_INIT(light_replica_file_statics, 0x08877EB8, 0x08878070, 0x08878090, 0x08877FFC, 0x08878034) {
    if (construct) {
        store_scaled_colours(entry::light_replica_colours, entry::light_replica_colour_scale);
        gcall<entry::light_replica_table_init>(ctx, entry::light_replica_table, TABLE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::light_replica_table);
    }
}
