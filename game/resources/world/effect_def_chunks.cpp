// The effect definition chunks: particle ("FXPT"), emitter ("FXST") and effect ("FXET")
// definitions, read from the chunk and filed with the effect code's keyed tables.
//
// Counts in the payload (particle records, effect elements, extra names, skipped pairs) must fit
// in what is left of the chunk before they size an allocation or a loop; a definition whose
// count does not is destroyed unregistered and the chunk refused.
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/resources/util/table_curves.h"
#include "game/resources/world/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace fx_head {
constexpr Field<i32, 8> version;
constexpr Field<u32, 16> key;
}  // namespace fx_head

namespace emitter_def {
constexpr u32 curves = 0;  // eight curves of 20 bytes; the second and fourth are vector curves
constexpr u32 vector = 160;
constexpr u32 particle_key = 172;  // then value1 to value12
constexpr Field<u32, 224> value13;
constexpr Field<u32, 228> value14;
constexpr u32 size = 232;
}  // namespace emitter_def

namespace particle_def {
constexpr u32 curve0 = 0;  // four-float curve, then three scalar curves
constexpr Field<u32, 92> record_count;
constexpr Field<u32, 132> resource_id;
constexpr Field<u32, 136> records;
constexpr Field<u32, 140> flags;
constexpr Field<u32, 144> value13;
constexpr u32 size = 148;
constexpr u32 record_size = 20;
// Where the thirteen words after the records go, in file order.
constexpr u32 word_slots[13] = {80, 84, 88, 96, 100, 108, 104, 112, 116, 140, 120, 124, 128};
}  // namespace particle_def

namespace effect_def {
constexpr Field<u32, 0> element_count;
constexpr Field<u32, 4> elements;
constexpr u32 curve0 = 8;   // four-float curve
constexpr u32 curve1 = 28;  // scalar curve
constexpr Field<u32, 48> value1;
constexpr Field<u32, 52> value2;
constexpr Field<u32, 56> extra;
constexpr Field<u32, 60> value3;
constexpr Field<u32, 64> flags;
constexpr u32 size = 72;
}  // namespace effect_def

namespace effect_element {
constexpr u32 file_head = 68;  // emitter key, two vectors around a nine-word block, value1
constexpr u32 shape = 68;
constexpr Field<u32, 100> value2;
constexpr u32 size = 104;
// The least one element takes in the file: its fixed words and the shape's two words.
constexpr u32 min_file_size = file_head + 8 + 4;
}  // namespace effect_element

namespace fx_shape {
constexpr Field<u32, 0> kind;
[[maybe_unused]] constexpr u32 data = 4;
constexpr Field<u32, 28> last;
}  // namespace fx_shape

namespace effect_extra {
constexpr Field<u32, 0> name_count;
constexpr Field<u32, 4> names;
constexpr u32 values = 8;  // value1 to value7
constexpr u32 size = 36;
}  // namespace effect_extra

constexpr u32 FX_CONTEXT_ID = 14;
constexpr u32 FLAG_EXTRA = 0x20, FLAG_BIT8 = 0x100, FLAG_BIT9 = 0x200;

void read_into(CpuContext& ctx, u32 h, u32 dst, u32 n) {
    if (n != 0) gcall<entry::file_read>(ctx, h, dst, n);
}
void skip(CpuContext& ctx, u32 h, u32 n) {
    if (n != 0) gcall<entry::file_skip>(ctx, h, n);
}

void read_float_curve(CpuContext& ctx, u32 h, u32 curve) {
    LoaderFileStream fs(ctx, h);
    gcall<entry::float_curve_read>(ctx, curve, fs.stream());
}
void read_vec3_curve(CpuContext& ctx, u32 h, u32 curve) {
    LoaderFileStream fs(ctx, h);
    gcall<entry::fx_vec3_curve_read>(ctx, curve, fs.stream());
}
void read_vec4_curve(CpuContext& ctx, u32 h, u32 curve) {
    LoaderFileStream fs(ctx, h);
    gcall<entry::vec4_curve_read>(ctx, curve, fs.stream());
}

bool emitter_vector_curve(u32 i) { return i == 1 || i == 3; }

// ---- Loaders: a definition fresh from operator new, the file, the payload version ----------
bool emitter_load(CpuContext& ctx, u32 def, u32 h, i32 version) {
    guest_fill(def, 0, emitter_def::size);
    const float t1 = entry::fx_emitter_curve_default.get();
    for (u32 i = 0; i < 8; ++i) table_curve_init(def + emitter_def::curves + i * table_curve::size, t1);
    set(def, emitter_def::value13, 0xFFFFFFFFu);
    for (u32 i = 0; i < 8; ++i) {
        const u32 curve = def + emitter_def::curves + i * table_curve::size;
        if (emitter_vector_curve(i)) read_vec3_curve(ctx, h, curve);
        else read_float_curve(ctx, h, curve);
    }
    read_into(ctx, h, def + emitter_def::vector, 12);
    read_into(ctx, h, def + emitter_def::particle_key, 13 * 4);
    if (version >= 5) set(def, emitter_def::value13, file_read_word(ctx, h));
    set(def, emitter_def::value14, file_read_word(ctx, h));
    return true;
}

bool particle_load(CpuContext& ctx, u32 def, u32 h, i32 version) {
    guest_fill(def, 0, particle_def::size);
    const float t1 = entry::fx_particle_curve_default.get();
    for (u32 i = 0; i < 4; ++i) table_curve_init(def + particle_def::curve0 + i * table_curve::size, t1);
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    read_vec4_curve(ctx, h, def + particle_def::curve0);
    for (u32 i = 1; i < 4; ++i) read_float_curve(ctx, h, def + particle_def::curve0 + i * table_curve::size);
    const u32 n = file_read_word(ctx, h);
    if (!chunk_room_for(ctx, h, n, particle_def::record_size)) {
        gcall<entry::context_id_pop>(ctx);
        return false;
    }
    set(def, particle_def::record_count, n);
    gcall<entry::particle_record_array_alloc>(ctx, particle_def::records.at(def), n);
    read_into(ctx, h, get(def, particle_def::records), n * particle_def::record_size);
    for (u32 slot : particle_def::word_slots) wr32(def + slot, file_read_word(ctx, h));
    const u32 name = gcall<entry::file_read_string_padded>(ctx, h, 0u, 0u);
    const u32 name_hash = gcall<entry::hash_path_stem>(ctx, name);
    set(def, particle_def::value13, file_read_word(ctx, h));
    if (version < 14) set(def, particle_def::flags, get(def, particle_def::flags) & ~FLAG_EXTRA);
    set(def, particle_def::resource_id, gcall<entry::idmap_lookup_banked>(ctx, name_hash));
    gcall<entry::context_id_pop>(ctx);
    return true;
}

bool effect_extra_load(CpuContext& ctx, u32 def, u32 h, i32 version) {
    if (version < 3) return true;
    if (version < 10) return skip(ctx, h, 16), true;
    const u32 names = file_read_word(ctx, h);
    if (names == 0) return skip(ctx, h, version == 10 ? 8u : version == 11 ? 20u : 28u), true;
    if (!chunk_room_for(ctx, h, names, 4)) return false;
    const u32 extra = gcall<entry::cxx_operator_new>(ctx, effect_extra::size);
    const float d = entry::fx_effect_curve_default.get();
    const float defaults[5] = {d, d, d, entry::fx_extra_value4_default.get(), d};
    set(extra, effect_extra::name_count, names);
    set(extra, effect_extra::names, 0u);
    for (u32 i = 0; i < 5; ++i) wrf(extra + effect_extra::values + 4 * i, defaults[i]);
    wr32(extra + effect_extra::values + 20, 0);
    wr32(extra + effect_extra::values + 24, 0);
    gcall<entry::array_alloc_u32>(ctx, effect_extra::names.at(extra), names);
    set(def, effect_def::extra, extra);
    const u32 values = version >= 12 ? 7u : version >= 11 ? 5u : 2u;
    for (u32 i = 0; i < values; ++i) wr32(extra + effect_extra::values + 4 * i, file_read_word(ctx, h));
    const u32 hashes = get(extra, effect_extra::names);
    for (u32 i = 0; i < names; ++i) {
        const u32 text = gcall<entry::file_read_string_padded>(ctx, h, 0u, 0u);
        wr32(hashes + 4 * i, gcall<entry::hash_path>(ctx, text));
    }
    return true;
}

bool effect_load_body(CpuContext& ctx, u32 def, u32 h, i32 version) {
    read_vec4_curve(ctx, h, def + effect_def::curve0);
    read_float_curve(ctx, h, def + effect_def::curve1);
    if (version >= 13) set(def, effect_def::value1, file_read_word(ctx, h));
    const u32 n = file_read_word(ctx, h);
    if (!chunk_room_for(ctx, h, n, effect_element::min_file_size)) return false;
    set(def, effect_def::element_count, n);
    gcall<entry::effect_def_element_array_alloc>(ctx, effect_def::elements.at(def), n);
    const u32 elements = get(def, effect_def::elements);
    for (u32 i = 0; i < n; ++i) {
        const u32 el = elements + i * effect_element::size;
        read_into(ctx, h, el, effect_element::file_head);
        gcall<entry::tagged_floats_read_file>(ctx, el + effect_element::shape, h);
        set(el, effect_element::value2, file_read_word(ctx, h));
    }
    set(def, effect_def::value2, file_read_word(ctx, h));
    if (!effect_extra_load(ctx, def, h, version)) return false;
    u32 flags = file_read_word(ctx, h);
    if (get(def, effect_def::extra) == 0) flags &= ~FLAG_EXTRA;
    if (version < 9) flags &= ~FLAG_BIT9;
    if (version < 8) flags &= ~FLAG_BIT8;
    set(def, effect_def::flags, flags);
    if (version >= 7) {
        const u32 pairs = file_read_word(ctx, h);
        if (!chunk_room_for(ctx, h, pairs, 8)) return false;
        skip(ctx, h, pairs * 8);
    }
    if (version >= 14) set(def, effect_def::value3, file_read_word(ctx, h));
    return true;
}

bool effect_load(CpuContext& ctx, u32 def, u32 h, i32 version) {
    guest_fill(def, 0, effect_def::size);
    const float t1 = entry::fx_effect_curve_default.get();
    table_curve_init(def + effect_def::curve0, t1);
    table_curve_init(def + effect_def::curve1, t1);
    set(def, effect_def::value1, 0xFFFFFFFFu);
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    const bool ok = effect_load_body(ctx, def, h, version);
    gcall<entry::context_id_pop>(ctx);
    return ok;
}

// ---- Destruction of a definition the table did not take --------------------------------------
void emitter_destroy(CpuContext& ctx, u32 def) {
    for (u32 i = 0; i < 8; ++i) {
        const u32 curve = def + emitter_def::curves + i * table_curve::size;
        if (emitter_vector_curve(i)) gcall<entry::vec3_curve_free>(ctx, curve);
        else gcall<entry::node_list_free>(ctx, curve);
    }
    gcall<entry::cxx_operator_delete>(ctx, def);
}

void particle_destroy(CpuContext& ctx, u32 def) {
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    gcall<entry::fx_array_free_a>(ctx, particle_def::records.at(def));
    gcall<entry::context_id_pop>(ctx);
    for (u32 i = 3; i >= 1; --i) gcall<entry::node_list_free>(ctx, def + particle_def::curve0 + i * table_curve::size);
    gcall<entry::vec4_curve_free>(ctx, def + particle_def::curve0);
    gcall<entry::cxx_operator_delete>(ctx, def);
}

void effect_destroy(CpuContext& ctx, u32 def) {
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    gcall<entry::fx_array_free_b>(ctx, effect_def::elements.at(def));
    gcall<entry::context_id_pop>(ctx);
    if (const u32 extra = get(def, effect_def::extra)) {
        gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
        gcall<entry::fx_array_free_a>(ctx, effect_extra::names.at(extra));
        gcall<entry::context_id_pop>(ctx);
        gcall<entry::cxx_operator_delete>(ctx, extra);
    }
    gcall<entry::node_list_free>(ctx, def + effect_def::curve1);
    gcall<entry::vec4_curve_free>(ctx, def + effect_def::curve0);
    gcall<entry::cxx_operator_delete>(ctx, def);
}

// The handler shared by the three kinds: the name is read and dropped, the definition built and
// filed under the head's key; one the table does not take (its key is there already, or its
// payload was refused) is destroyed.
struct Kind {
    u32 size;
    bool (*load)(CpuContext&, u32, u32, i32);
    void (*destroy)(CpuContext&, u32);
    u32 (*reg)(CpuContext&, u32, u32);
};
u32 handle_chunk(CpuContext& ctx, u32 head, u32 h, const Kind& k) {
    gcall<entry::file_read_string_padded>(ctx, h, 0u, 0u);
    const u32 def = gcall<entry::cxx_operator_new>(ctx, k.size);
    if (!k.load(ctx, def, h, get(head, fx_head::version))) {
        k.destroy(ctx, def);
        return 0;
    }
    if (k.reg(ctx, get(head, fx_head::key), def) == 0) k.destroy(ctx, def);
    return 1;
}
u32 register_emitter(CpuContext& ctx, u32 key, u32 def) { return gcall<entry::fxst_registry_add>(ctx, key, def); }
u32 register_particle(CpuContext& ctx, u32 key, u32 def) { return gcall<entry::fxpt_registry_add>(ctx, key, def); }
u32 register_effect(CpuContext& ctx, u32 key, u32 def) { return gcall<entry::fxet_registry_add>(ctx, key, def); }
// Each handler reads its payload through its kind's load routine.
template <const GuestEntry& LOAD>
bool load_by_entry(CpuContext& ctx, u32 def, u32 h, i32 version) {
    return gcall<LOAD>(ctx, def, h, version) != 0;
}
const Kind EMITTER{emitter_def::size, load_by_entry<entry::emitter_def_load>, emitter_destroy, register_emitter};
const Kind PARTICLE{particle_def::size, load_by_entry<entry::particle_def_load>, particle_destroy, register_particle};
const Kind EFFECT{effect_def::size, load_by_entry<entry::effect_def_load>, effect_destroy, register_effect};
}  // namespace

// a0 chunk head (20 bytes: header and key), a1 file handle: v0 = 1 once the chunk was taken
// (also when the key was already filed), 0 when its payload was refused.
GUEST_ENTRY_RULE(emitter_def_chunk_handler, when chunk_dispatch 0x54535846 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(emitter_def_chunk_handler) { ctx.v0() = handle_chunk(ctx, ctx.a0(), ctx.a1(), EMITTER); }
GUEST_ENTRY_RULE(particle_def_chunk_handler, when chunk_dispatch 0x54505846 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(particle_def_chunk_handler) { ctx.v0() = handle_chunk(ctx, ctx.a0(), ctx.a1(), PARTICLE); }
GUEST_ENTRY_RULE(effect_def_chunk_handler, when chunk_dispatch 0x54455846 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_def_chunk_handler) { ctx.v0() = handle_chunk(ctx, ctx.a0(), ctx.a1(), EFFECT); }

// a0 definition, a1 file handle, a2 payload version: v0 = 1 when the payload was read.
GUEST_FUNCTION_ENTRY_UNKNOWN(emitter_def_load) { ctx.v0() = emitter_load(ctx, ctx.a0(), ctx.a1(), (i32)ctx.a2()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(particle_def_load) { ctx.v0() = particle_load(ctx, ctx.a0(), ctx.a1(), (i32)ctx.a2()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_def_load) { ctx.v0() = effect_load(ctx, ctx.a0(), ctx.a1(), (i32)ctx.a2()) ? 1u : 0u; }

// a0 element array pointer's address, a1 count: the shapes start without a kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_def_element_array_alloc) {
    const u32 out = ctx.a0(), n = ctx.a1();
    const u32 a = n != 0 ? gcall<entry::cxx_operator_new_array>(ctx, n * effect_element::size) : 0u;
    for (u32 i = 0; i < n; ++i) {
        set(a + i * effect_element::size + effect_element::shape, fx_shape::kind, 0u);
        set(a + i * effect_element::size + effect_element::shape, fx_shape::last, 0u);
    }
    wr32(out, a);
    ctx.v0() = 1;
}
// The arguments are taken before any nested call, which reuses the argument registers.
// a0 pointer's address, a1 count of raw 20-byte records.
GUEST_FUNCTION_ENTRY_UNKNOWN(particle_record_array_alloc) {
    const u32 out = ctx.a0(), n = ctx.a1();
    wr32(out, n != 0 ? gcall<entry::cxx_operator_new_array>(ctx, n * particle_def::record_size) : 0u);
    ctx.v0() = 1;
}
// a0 pointer's address: a set array is given back and the pointer cleared.
namespace {
void fx_array_free(CpuContext& ctx, u32 at) {
    if (const u32 a = rd32(at)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    wr32(at, 0);
}
}  // namespace
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_array_free_a) { fx_array_free(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_array_free_b) { fx_array_free(ctx, ctx.a0()); }

