// The environment zone's level object (type 0x802A, registry A): it carries the zone's block,
// reads and writes its stream form, and passes its switch-on and switch-off messages to the other
// machines. The block's stream form is shared with the replica, so it lives here too.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/environment.h"

using namespace envrec;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 RELAY_ROUTE = 2;
constexpr u32 FIRST_WORDS = 1 + FOG_WORDS;  // flags, then the fog values (up to the idle word)

u32 block_of(u32 o) { return o + envzone::BLOCK; }

void construct(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::object_base_ctor>(ctx, o, arg);
    set(o, oroot::vtable, u32{entry::environment_zone_vtable});
    gcall<entry::environment_zone_table_add>(ctx, u32{entry::environment_zone_table}, o);
    set(o, oroot::type_id, TYPE_ID);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::object_set_enabled>(ctx, o, 1u);
    set(block_of(o), box_count, 0u);
    set(block_of(o), boxes, 0u);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::environment_zone_vtable});
    gcall<entry::environment_zone_table_remove>(ctx, u32{entry::environment_zone_table}, o);
    environment_record_release(ctx, block_of(o));
    gcall<entry::object_dtor>(ctx, o);
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (m != 0) {
        const u16 kind = get(m, netmsg::kind);
        environment_record_switch(block_of(o), m);
        if (kind == MSG_ENABLE || kind == MSG_DISABLE) gcall<entry::netmsg_clone_send>(ctx, m, RELAY_ROUTE, OBJECT_ID_NONE, 0u);
    }
    return gcall<entry::object_handle_base_message>(ctx, o, m);
}

void read_words(CpuContext& ctx, u32 s, u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_u32>(ctx, s, at + 4 * i);
}
void write_words(CpuContext& ctx, u32 s, u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(at + 4 * i));
}
}  // namespace

void environment_record_release(CpuContext& ctx, u32 block) {
    if (const u32 a = get(block, boxes)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    set(block, boxes, 0u);
}

void environment_record_switch(u32 block, u32 m) {
    if (m == 0) return;
    const u16 kind = get(m, netmsg::kind);
    if (kind == MSG_ENABLE) set(block, flags, get(block, flags) | ENABLED);
    else if (kind == MSG_DISABLE) set(block, flags, get(block, flags) & ~ENABLED);
}

void environment_record_load(CpuContext& ctx, u32 block, u32 s) {
    GuestFrame frame(ctx, BOX_SIZE);
    const u32 scratch = frame.at(0);
    stream_word(ctx, s);  // the version: every one reads alike
    read_words(ctx, s, block, FIRST_WORDS);
    read_words(ctx, s, block + GRADE, GRADE_WORDS);
    read_words(ctx, s, centre_x.at(block), 4);  // centre, then radius
    gcall<entry::stream_read_u32>(ctx, s, box_count.at(block));
    const u32 n = get(block, box_count);
    // The count comes from level or network data: it must fit in what the stream still holds,
    // or it would size the array and drive the reads.
    if (!stream_length_fits(s, u64{n} * BOX_SIZE, "environment zone boxes")) {
        set(block, box_count, 0u);
        set(block, boxes, 0u);
        return;
    }
    // A zone is read once: an array an earlier read left is not given back here. A box zone
    // gets its array even for no boxes; a sphere zone keeps none and reads its boxes past.
    u32 out = 0;
    if ((get(block, flags) & BOXES) != 0) out = gcall<entry::cxx_operator_new_array>(ctx, n * BOX_SIZE);  // never 0
    set(block, boxes, out);
    for (u32 i = 0; i < n; ++i) read_words(ctx, s, out != 0 ? out + BOX_SIZE * i : scratch, BOX_WORDS);
}

void environment_record_save(CpuContext& ctx, u32 block, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    write_words(ctx, s, block, FIRST_WORDS);
    write_words(ctx, s, block + GRADE, GRADE_WORDS);
    write_words(ctx, s, centre_x.at(block), 4);
    const u32 n = get(block, box_count), a = get(block, boxes);
    gcall<entry::stream_write_u32>(ctx, s, n);
    // A sphere zone keeps no boxes but its count may be above 0: zero boxes keep the record the
    // length its reader expects.
    for (u32 i = 0; i < n; ++i) {
        if (a != 0) write_words(ctx, s, a + BOX_SIZE * i, BOX_WORDS);
        else
            for (u32 w = 0; w < BOX_WORDS; ++w) gcall<entry::stream_write_u32>(ctx, s, 0u);
    }
}

// a0 creation argument (the object id); v0 the new zone.
GUEST_FUNCTION(environment_zone_create, 0x08BEF364) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, envzone::size);  // never 0
    construct(ctx, o, arg);
    ctx.v0() = o;
}
// a0 storage of 136 bytes, a1 creation argument: no boxes yet, in the zones' table, enabled.
GUEST_FUNCTION(environment_zone_ctor, 0x08ACBAE4) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 zone: out of the table, its boxes freed; the deleting form frees the zone too.
GUEST_REGION(environment_zone_dtor, 0x08ACBB40, 0x08ACBB78) {
    using L = environment_zone_dtor_label;
    switch (const L at = GUEST_LABEL(environment_zone_dtor)) {
    case L::at_08ACBB40:
        destroy(ctx, ctx.a0());
        break;
    case L::at_08ACBB78:  // after the boxes went back: which register holds the zone is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(environment_zone_delete, 0x08ACBBA0, 0x08ACBBD8) {
    using L = environment_zone_delete_label;
    switch (const L at = GUEST_LABEL(environment_zone_delete)) {
    case L::at_08ACBBA0: {
        const u32 o = ctx.a0();
        destroy(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08ACBBD8:
        label_fatal(ctx, at);
    }
}
// a0 zone, a1 message or 0: kinds 3 and 4 switch the zone and go on to the other machines; every
// message then reaches the object base. v0 what the base answers.
GUEST_REGION(environment_zone_handle_message, 0x08ACBC08, 0x08ACBC4C) {
    using L = environment_zone_handle_message_label;
    switch (const L at = GUEST_LABEL(environment_zone_handle_message)) {
    case L::at_08ACBC08: {
        const u32 v = handle_message(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = v;
        break;
    }
    case L::at_08ACBC4C:
        label_fatal(ctx, at);
    }
}
// a0 zone, a1 stream.
GUEST_REGION(environment_zone_load, 0x08ACBC80, 0x08ACBDA0) {
    using L = environment_zone_load_label;
    switch (GUEST_LABEL(environment_zone_load)) {
    case L::at_08ACBC80:
        environment_record_load(ctx, block_of(ctx.a0()), ctx.a1());
        break;
    case L::at_08ACBDA0:  // the epilogue: the record is read
        break;
    }
}
GUEST_FUNCTION(environment_zone_save, 0x08ACBE38) { environment_record_save(ctx, block_of(ctx.a0()), ctx.a1()); }

// The table's own copies of the id table's operations (the id on the zone itself).
GUEST_FUNCTION(environment_zone_table_init, 0x08BEF3A8) { id_instance::init(ctx); }
GUEST_REGION(environment_zone_table_add, 0x08BEF418, 0x08BEF480) {
    using L = environment_zone_table_add_label;
    switch (const L at = GUEST_LABEL(environment_zone_table_add)) {
    case L::at_08BEF418:
        id_instance::insert<Flavour::game>(ctx);
        break;
    case L::at_08BEF480:  // after the node's allocation: the registers there are not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(environment_zone_table_find, 0x08BEF4D4, 0x08BEF534, 0x08BEF55C) {
    using L = environment_zone_table_find_label;
    switch (GUEST_LABEL(environment_zone_table_find)) {
    case L::at_08BEF4D4:
        id_instance::find<Flavour::game>(ctx);
        break;
    case L::at_08BEF534:  // the return: v0 holds the answer
        break;
    case L::at_08BEF55C:  // the type-0x01 object's complete destructor shares this routine
        type01_object_destroy(ctx, ctx.a0());
        break;
    }
}
GUEST_REGION(environment_zone_table_remove, 0x08BEF288, 0x08BEF2E8, 0x08BEF304, 0x08BEF318, 0x08BEF330) {
    using L = environment_zone_table_remove_label;
    switch (const L at = GUEST_LABEL(environment_zone_table_remove)) {
    case L::at_08BEF288:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BEF2E8:
    case L::at_08BEF304:
    case L::at_08BEF318:
    case L::at_08BEF330:
        label_fatal(ctx, at);
    }
}

// One-instruction methods of the file's classes; the presence volume's code area holds two more copies
// of the one answering 0.
GUEST_FUNCTION(vfunc_return_true, 0x08BEF354) { ctx.v0() = 1; }
GUEST_COPIES(vfunc_return_false, 0x08BEE798, 0x08BEE998, 0x08BEF35C) { ctx.v0() = 0; }

// The colours, the registry-A record and the table of 4 buckets, whose nodes and bucket array
// go back at exit.
GUEST_STATIC_INIT(environment_zone_static_init, 0x08ACBF68, 0x08ACC144, 0x08ACC164, 0x08ACC0D0, 0x08ACC108) {
    if (!construct) {
        id_table_destroy(ctx, entry::environment_zone_table);
        return;
    }
    store_scaled_colours(entry::environment_zone_colours, entry::environment_zone_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::environment_zone_type_record}, u32{TYPE_ID}, u32{entry::environment_zone_descriptor},
                                    guest_entry_address(entry::environment_zone_create), 0u);
    gcall<entry::environment_zone_table_init>(ctx, u32{entry::environment_zone_table}, TABLE_EXPONENT);
}
