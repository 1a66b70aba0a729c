// The sector point (type 0x8033, also created for the base's type 0x38): a cone path node with a
// horizontal sector, kept in `spot_table` once loaded. Its construction and teardown, the level
// reader and writer, the type test, the score reset of the spawn choice, the sector test, the
// query for the nearest point that lies on a member's side of a target unit, and the file's
// statics with the table's own init and remove copies.
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/rules/entries.h"
#include "game/math/transform.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u16 BASE_TYPE_ID = cnode::TYPE_ID;
constexpr u32 FIRST_BLOCK = 1000;
constexpr u32 MEMBER_RANGE_RECORD = 256;  // a member's word: its range record, or 0
constexpr u32 RANGE_ENTRY_VALUE = 76;     // the range entry's float handed to the sector test
constexpr VOff STREAM_LAYOUT = 0x18_vb;   // the stream's answer: which saved layout it carries
constexpr VOff POSITION = 0x14_vb;        // on an object's shared base: () -> three floats

u32 table() { return entry::spot_table; }

void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::cone_path_node_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::sector_point_vtable});
    set(o, sector::outer, entry::sector_point_outer_default.get());
    set(o, sector::link_id, OBJECT_ID_NONE);
    set(o, sector::value, entry::sector_point_value_default.get());
    set(o, sector::type, sector::TYPE_ID);
    set(o, sector::inner, entry::sector_point_inner_default.get());
    set(o, sector::saved_word, 0u);
    set(o, sector::score, 0.0f);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::sector_point_vtable});
    id_table_remove(ctx, table(), o, Flavour::game);
    gcall<entry::cone_path_node_dtor>(ctx, o);
}

// Streams of an older layout carry only the cone node's block, and such a point stays out of the
// table. Block 1002 carries all three own fields, 1000 and 1001 only the saved word, 1000 also an
// old gate block.
void load(CpuContext& ctx, u32 o, u32 s) {
    if (gcall_virtual(ctx, s, STREAM_LAYOUT) < FIRST_BLOCK) {
        gcall<entry::cone_path_node_load>(ctx, o, s);
        return;
    }
    const u32 v = stream_word(ctx, s);
    gcall<entry::cone_path_node_load>(ctx, o, s);
    if (v >= FIRST_BLOCK) gcall<entry::stream_read_u32>(ctx, s, sector::saved_word.at(o));
    if (v >= sector::BLOCK_VERSION) {
        gcall<entry::stream_read_u32>(ctx, s, sector::link_id.at(o));
        gcall<entry::stream_read_u32>(ctx, s, sector::value.at(o));
    }
    if (v == FIRST_BLOCK) gcall<entry::presence_read>(ctx, o + GAME_OBJECT_GATE_AT, s);
    if ((get(o, sector::flags) & sector::JOINS_TABLE) != 0) id_table_insert(ctx, table(), o, Flavour::game);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, sector::BLOCK_VERSION);
    gcall<entry::cone_path_node_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, get(o, sector::saved_word));
    gcall<entry::stream_write_u32>(ctx, s, get(o, sector::link_id));
    gcall<entry::stream_write_f32>(ctx, s, get(o, sector::value));
}

Vec3 object_position(CpuContext& ctx, u32 obj) {
    return vec3_at(gcall_virtual(ctx, object_root_of(obj, Flavour::shared), POSITION));
}

// The member's range for the sector test: the value of the entry its range record selects, else
// the default.
float member_range(u32 member) {
    const u32 r = rd32(member + MEMBER_RANGE_RECORD);
    if (r == 0) return entry::sector_range_default.get();
    const u32 e = rd32(r + 4 + 4 * u32{rd8(r)});  // the index is a byte: at most 255 words on
    return e != 0 ? rdf(e + RANGE_ENTRY_VALUE) : entry::sector_range_default.get();
}

Vec3 unit_or_self(Vec3 v, float len) { return len != 0.0f ? Vec3{v.x / len, v.y / len, v.z / len} : v; }

struct Limits {
    float wanted_max, unit_min, unit_max;  // squared distances
};

// The walk holds the table's walk counter and gives it back (purging what was removed meanwhile)
// however the loop is left.
u32 find_best(CpuContext& ctx, u32 member_id, u32 unit_id, u32 out, u32 wanted, Limits lim) {
    const u32 member = id_table_find(entry::member_table, member_id, true, Flavour::id_vbase);
    const u32 unit = id_table_find(entry::entity_id_table, unit_id, true, Flavour::id_vbase);
    if (member == 0 || unit == 0) return 0;
    const float g = member_range(member);
    GuestFrame frame(ctx, 16);
    const u32 u_copy = frame.at(0);
    const Vec3 u = object_position(ctx, unit);
    vec3_put(u_copy, u);
    const Vec3 m = object_position(ctx, member);
    const Vec3 d = u - m;
    const float d_len = std::sqrt(dot3(d, d));
    const Vec3 dir = unit_or_self(d, d_len);
    const Vec3 w = vec3_at(wanted);
    float best = entry::sector_best_start.get();
    u32 found = 0;
    IdLiveWalk walk(ctx, table(), true, Flavour::game);
    while (const u32 p = walk.next()) {
        if ((get(p, sector::flags) & sector::OUT_OF_SERVICE) != 0) continue;
        const Vec3 at = vec3_at(p + sector::position);
        const Vec3 e = at - w, gv = at - u;
        const float e_len = std::sqrt(dot3(e, e)), g_len = std::sqrt(dot3(gv, gv));
        const Vec3 g_dir = unit_or_self(gv, g_len);
        if (dot3(dir * -1.0f, g_dir) <= 0.0f) continue;
        const float e2 = e_len * e_len, g2 = g_len * g_len;
        if (e2 == 0.0f || d_len * d_len == 0.0f) continue;
        if (e2 > lim.wanted_max || g2 < lim.unit_min || g2 > lim.unit_max) continue;
        if (gcall_virtual(ctx, p, sector::CONTAINS, u_copy, g) == 0) continue;
        if (e2 < best) {
            best = e2;
            wr32(out, get(p, oroot::id));
            found = 1;
        }
    }
    return found;
}
}  // namespace

// a0 point, a1 position (three floats), f12 range: used in place of the squared outer radius
// when above 0. v0 1 when the position lies in the point's horizontal sector.
u32 sector_point_holds(u32 pt, u32 pos, float range) {
    const float dx = rdf(pos) - rdf(pt + sector::position), dz = rdf(pos + 8) - rdf(pt + sector::position + 8);
    const float h2 = dx * dx + dz * dz;
    const float in = get(pt, sector::inner), out = get(pt, sector::outer);
    if (h2 < in * in) return 0;
    if (h2 > (range > 0.0f ? range : out * out)) return 0;
    const Quat q = quat_unpack_10bit(get(pt, sector::rotation), entry::sector_unpack_scale.get(), entry::sector_unpack_offset.get(),
                                     entry::sector_unpack_unit.get());
    const float fx = 2.0f * (q.x * q.z + q.w * q.y), fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    return fx * dx + fz * dz >= std::sqrt(h2) * get(pt, sector::cosine) ? 1u : 0u;
}

// a0 point, a1 object id.
GUEST_FUNCTION(sector_point_ctor, 0x08AD21C4) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 point: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION(sector_point_dtor, 0x08AD2230) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(sector_point_delete, 0x08AD2274) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object id (999: a new one); v0 the new point. Both registry records name it.
GUEST_FUNCTION(sector_point_create, 0x08AD22C0) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, sector::size);  // never 0
    construct(ctx, o, id);
    ctx.v0() = o;
}

// a0 point, a1 stream.
GUEST_REGION(sector_point_load, 0x08AD2304, 0x08AD234C, 0x08AD2394, 0x08AD23A4, 0x08AD2450) {
    using L = sector_point_load_label;
    switch (const L at = GUEST_LABEL(sector_point_load)) {
    case L::at_08AD2304:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches: which registers hold the point, the stream and the version is not known.
    case L::at_08AD234C:
    case L::at_08AD2394:
    case L::at_08AD23A4:
    case L::at_08AD2450:
        label_fatal(ctx, at);
    }
}
// a0 point, a1 stream: block 1002.
GUEST_FUNCTION(sector_point_save, 0x08AD24E0) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 point: the base operation does nothing but run the object model's empty one.
GUEST_FUNCTION(sector_point_base_op, 0x08AD2548) { gcall<entry::object_noop>(ctx, ctx.a0()); }
// a0 point, a1 type id: v0 1 for its own type, else as the cone node answers.
GUEST_FUNCTION(sector_point_is_type, 0x08AD2564) {
    if ((ctx.a1() & 0xFFFFu) == sector::TYPE_ID) ctx.v0() = 1;
    else ctx.v0() = gcall<entry::cone_path_node_is_kind>(ctx, ctx.a0(), ctx.a1());
}

GUEST_REGION(sector_point_contains, 0x08AD259C, 0x08AD2600, 0x08AD2638, 0x08AD265C, 0x08AD287C) {
    using L = sector_point_contains_label;
    switch (const L at = GUEST_LABEL(sector_point_contains)) {
    case L::at_08AD259C:
        ctx.v0() = sector_point_holds(ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    // Inside the test: which registers hold the differences and the limits is not known.
    case L::at_08AD2600:
    case L::at_08AD2638:
    case L::at_08AD265C:
    case L::at_08AD287C:
        label_fatal(ctx, at);
    }
}

// a0 member id, a1 target unit id, a2 result word, a3 wanted position; f12 bounds the squared
// distance to that position, f13 and f14 bound the squared distance to the unit from below and
// above. v0 is 1 with the nearest accepted point's id in the result word, else 0 and the word
// keeps what it held.
GUEST_REGION(sector_point_find_best, 0x08AD2944, 0x08AD2A14, 0x08AD2A88, 0x08AD2AC0, 0x08AD2C94, 0x08AD2CF4, 0x08AD2D14, 0x08AD2D1C) {
    using L = sector_point_find_best_label;
    switch (const L at = GUEST_LABEL(sector_point_find_best)) {
    case L::at_08AD2944:
        ctx.v0() = find_best(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), Limits{ctx.getf(12), ctx.getf(13), ctx.getf(14)});
        break;
    // Inside the walk and its purge: the registers there are not known.
    case L::at_08AD2A14:
    case L::at_08AD2A88:
    case L::at_08AD2AC0:
    case L::at_08AD2C94:
    case L::at_08AD2CF4:
    case L::at_08AD2D14:
    case L::at_08AD2D1C:
        label_fatal(ctx, at);
    }
}

// Every point in the table gets score 0; the walk purges what was removed meanwhile.
GUEST_REGION(sector_points_clear_scores, 0x08AD3040, 0x08AD3084, 0x08AD3098) {
    using L = sector_points_clear_scores_label;
    switch (const L at = GUEST_LABEL(sector_points_clear_scores)) {
    case L::at_08AD3040: {
        IdLiveWalk walk(ctx, table(), true, Flavour::game);
        while (const u32 p = walk.next()) set(p, sector::score, 0.0f);
        break;
    }
    case L::at_08AD3084:
    case L::at_08AD3098:
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(sector_point_const_zero, 0x08AD30E0) { ctx.v0() = 0; }

// The table's own copies of the id table's init (a0 table, a1 size exponent) and remove (a0
// table, a1 point; v0 1 when its node was unlinked or marked).
GUEST_FUNCTION(sector_point_table_init, 0x08BF0AF0) { id_instance::init(ctx); }
GUEST_REGION(sector_point_table_remove, 0x08BF0A24, 0x08BF0A84, 0x08BF0AA0, 0x08BF0AB4, 0x08BF0ACC) {
    using L = sector_point_table_remove_label;
    switch (const L at = GUEST_LABEL(sector_point_table_remove)) {
    case L::at_08BF0A24:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BF0A84:
    case L::at_08BF0AA0:
    case L::at_08BF0AB4:
    case L::at_08BF0ACC:
        label_fatal(ctx, at);
    }
}

// The colours, the two registry-A records (own type and the base's) and the table of 4 buckets,
// whose nodes and bucket array go back at exit.
GUEST_STATIC_INIT(sector_point_statics, 0x08AD30E8, 0x08AD32E8, 0x08AD3308, 0x08AD3274, 0x08AD32AC) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::sector_point_colours, entry::sector_point_colour_scale);
    const u32 create = guest_entry_address(entry::sector_point_create);
    gcall<entry::type_id_register3>(ctx, u32{entry::sector_point_type_record}, u32{sector::TYPE_ID}, u32{entry::sector_point_descriptor},
                                    create, 0u);
    gcall<entry::type_id_register3>(ctx, u32{entry::sector_point_base_type_record}, u32{BASE_TYPE_ID},
                                    u32{entry::sector_point_base_descriptor}, create, 0u);
    gcall<entry::sector_point_table_init>(ctx, table(), TABLE_EXPONENT);
}
