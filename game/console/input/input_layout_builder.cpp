// Building a mapping's layouts from the control-layout definitions of the name registry: one
// binding set per enabled definition of the mapping's family, one input source per binding
// property, plus the three classes that add to the generic build.
#include <map>
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 ENABLED_HASH = 0x9d51ec56u;
constexpr u32 DEAD_ZONE_HASH = 0x1e0b4e10u;
constexpr u32 SCALE_HASH = 0xaf2b7f6eu;
constexpr u32 BINDING_CLASS = 0x9c706d0bu;
constexpr u32 FAMILY_TEXT_SIZE = 256;
constexpr u32 FIELD_COUNT = 8;
constexpr u32 COMBINE_BIT = 1u << 18;
constexpr u32 ALTERNATE_BIT = 1u << 19;

// One descriptor per quantised field: bit width, lower and upper bound.
namespace field_desc {
constexpr Field<u32, 0> width;
constexpr Field<float, 4> lo;
constexpr Field<float, 8> hi;
constexpr u32 size = 12;
static_assert(fields_fit(size, width, lo, hi));
}  // namespace field_desc

u32 kind_of(u32 word) { return word & 0x1Fu; }
u32 target_of(u32 word) { return (word >> 5) & 0x1Fu; }

// Kinds 20 to 31 fit in the word's kind bits but have no code entry: they read no input.
u32 code_of_kind(u32 m, u32 kind) { return kind < imap::KIND_COUNT ? rd32(kind_code_at(m, kind)) : 0u; }

// All-ones mask of field d's bit width (0 for a field of no width).
u32 field_mask(u32 d) {
    const u32 w = get(entry::binding_field_descriptors + field_desc::size * d, field_desc::width);
    return w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1u;
}
u32 field_shift(u32 d) { return rd32(entry::binding_field_shifts + 4 * d); }

float field(u32 word, u32 d) {
    if (d >= FIELD_COUNT) return 0.0f;
    const u32 desc = entry::binding_field_descriptors + field_desc::size * d;
    const u32 max = field_mask(d);
    if (max == 0) return 0.0f;
    const u32 shift = field_shift(d);
    const u32 raw = guest_srl(word, shift) & max;
    const float lo = get(desc, field_desc::lo), hi = get(desc, field_desc::hi);
    return u32_to_f32(raw) / u32_to_f32(max) * (hi - lo) + lo;
}

i32 nearest(float x) {
    const float r = entry::binding_rounding.get();
    return f32_to_i32(x > 0.0f ? x + r : x - r);
}

// Stores value * factor, rounded and capped at `limit`, into field d of the word at `p`. The cap
// is the caller's; the value is also cut to the field's own width so that no neighbouring field
// changes.
void field_store(u32 p, u32 d, float value, float factor, u32 limit) {
    if (d >= FIELD_COUNT) return;
    u32 raw = (u32)nearest(value * factor);
    if (raw > limit) raw = limit;
    const u32 mask = field_mask(d), shift = field_shift(d);
    const u32 placed = guest_sll(mask, shift);
    wr32(p, (rd32(p) & ~placed) | (guest_sll(raw & mask, shift) & placed));
}

u32 new_source(CpuContext& ctx, u32 size) { return gcall<entry::cxx_operator_new>(ctx, size); }

u32 source_from_word(CpuContext& ctx, u32 m, u32 word) {
    const u32 kind = kind_of(word), code = code_of_kind(m, kind);
    // Every quantised field of the word through the shared decoder.
    const auto field_of = [&](u32 d) { return gcall_f<entry::binding_field_decode>(ctx, word, d); };
    const bool alternate = (word & ALTERNATE_BIT) != 0;
    const float f0 = field_of(0);
    const float f2 = field_of(2);
    // The hold value of the plain forms: the image's default stands in for a zero field only there.
    const auto hold = [&] { return f2 == 0.0f ? entry::binding_hold_default.get() : f2; };
    if (kind < imap::ANALOG_KINDS) {
        if (alternate) {
            const u32 s = new_source(ctx, axis_src::size);
            const float f5 = field_of(5);
            const float f6 = field_of(6);
            gcall<entry::axis_source_ctor>(ctx, s, code, 0u, f0, f5, f6, entry::binding_axis_exponent.get());
            return s;
        }
        const u32 s = new_source(ctx, analog_src::size);
        const float g = hold();
        const u32 f1 = (u32)nearest(field_of(1));
        const float f7 = field_of(7);
        gcall<entry::analog_source_ctor>(ctx, s, code, f1, 0u, g, g, f7, f0);
        return s;
    }
    if (alternate) {
        const u32 s = new_source(ctx, button_axis_src::size);
        gcall<entry::button_axis_source_ctor>(ctx, s, code, (word >> 20) & 3u, word >> 31, field_of(4), f0);
        return s;
    }
    const u32 s = new_source(ctx, button_value_src::size);
    const u32 mode = kind == 16 || kind == 17 ? 2u : 3u;
    const u32 f1 = (u32)nearest(field_of(1));
    const float g = hold();
    const float f3 = field_of(3);
    gcall<entry::button_value_source_ctor>(ctx, s, code, f1, mode, g, f3, f0);
    return s;
}

bool is_composite(CpuContext& ctx, u32 source) { return (gcall_virtual(ctx, source, isrc::is_composite) & 0xFFu) != 0; }

// Attaches the source to the channel; a source the set has no channel for is released.
void attach(CpuContext& ctx, u32 bs, u32 channel, u32 source) {
    if (channel < get(bs, bset::channel_count) && get(bs, bset::sources) != 0) {
        gcall<entry::binding_set_append>(ctx, bs, channel, source);
    } else {
        gcall_virtual(ctx, source, isrc::destroy_delete);
    }
}

u32 composite(CpuContext& ctx, u32 first, u32 second, float weight) {
    const u32 s = new_source(ctx, composite_src::size);
    gcall<entry::composite_source_ctor>(ctx, s, first, second, weight);
    return s;
}

u32 family_hash(CpuContext& ctx, u32 m) {
    const u32 name = gcall_virtual(ctx, m, imap::name);
    GuestFrame frame(ctx, FAMILY_TEXT_SIZE);
    const u32 buf = frame.at(0);
    wr8(buf, 0);
    // The image's two texts, the format first: both are needed now.
    const u32 format = entry::input_layout_family_format;
    const u32 fixed = entry::input_layout_family_text;
    gcall<entry::text_printf>(ctx, buf, format, FAMILY_TEXT_SIZE, 1u, name, fixed);
    return gcall<entry::hash_path>(ctx, buf);
}

u32 find_definition(CpuContext& ctx, u32 key2) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find_typed>(ctx, LAYOUT_TYPE_HASH, key2, frame.at(0));
    return rd32(frame.at(0));
}

// Candidate 0 is the family's base definition, candidates 1..count its derived ones.
template <typename Visit>
void each_enabled(CpuContext& ctx, u32 family, Visit visit) {
    const u32 base = find_definition(ctx, family);
    const i32 derived = (i32)gcall<entry::registry_get_entry_short>(ctx, LAYOUT_TYPE_HASH, family, 0u);
    for (i32 i = -1; i < derived; ++i) {
        const u32 def = i < 0 ? base : gcall<entry::registry_nth_derived>(ctx, LAYOUT_TYPE_HASH, family, 0u, (u32)i);
        if (def == 0) continue;
        if ((gcall<entry::param_get_bool>(ctx, def, ENABLED_HASH, 0u) & 0xFFu) == 0) continue;
        visit(def);
    }
}

void count_layouts(CpuContext& ctx, u32 m) {
    i32 n = 0;
    each_enabled(ctx, gcall<entry::input_layout_family_hash>(ctx, m), [&](u32) { ++n; });
    set(m, imap::layout_count, n);
}

void build_layout(CpuContext& ctx, u32 m, u32 bs, u32 def) {
    std::map<u32, u32> seen;       // property name hash -> record
    std::map<u32, u32> combined;   // channel -> source
    // A base chain deeper than the registry's own lookups follow (a loop in damaged data)
    // stops there instead of walking forever.
    u32 depth = 0;
    for (u32 w = def; w != 0 && depth < REGISTRY_MAX_DEPTH; w = get(w, registry_entry::parent), ++depth) {
        const HashedTable props = eight_bucket_table(w + registry_entry::table);
        const u32 n = props.count(), array = props.array();
        for (u32 i = 0; i < n && array != 0; ++i) {
            const u32 p = array + property_record::size * i;
            if (get(p, property_record::extra) != BINDING_CLASS) continue;
            const u32 key = get(p, property_record::key);
            if (seen.count(key) != 0) continue;
            const u32 word = gcall<entry::param_get_word>(ctx, def, key, 0u);
            const u32 source = gcall<entry::input_source_from_word>(ctx, m, word);
            const u32 target = target_of(word);
            if ((word & COMBINE_BIT) != 0) {
                auto it = combined.find(target);
                if (it != combined.end()) {
                    it->second = composite(ctx, it->second, source, entry::binding_composite_weight.get());
                } else {
                    combined[target] = source;
                }
            } else {
                attach(ctx, bs, target, source);
            }
            seen[key] = p;
        }
    }
    // Only channels named by two or more combining bindings get their composite; a lone
    // combining source is released.
    for (const auto& [channel, source] : combined) {
        if (is_composite(ctx, source)) {
            attach(ctx, bs, channel, source);
        } else {
            gcall_virtual(ctx, source, isrc::destroy_delete);
        }
    }
    const float dz = gcall_f<entry::param_get_float>(ctx, def, DEAD_ZONE_HASH, entry::layout_dead_zone_default.get());
    gcall<entry::pad_dead_zone_set>(ctx, dz);
}

void layout_build(CpuContext& ctx, u32 m) {
    if (get(m, imap::layout_count) == -1) gcall<entry::input_mapping_count_layouts>(ctx, m);
    const i32 count = get(m, imap::layout_count);
    if (count <= 0) return;
    const u32 n = (u32)count;
    const u32 sets = array_new_counted(ctx, n, bset::size);
    for (u32 k = 0; k < n; ++k) gcall<entry::binding_set_construct>(ctx, sets + bset::size * k);
    const u32 names = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    set(m, imap::layouts, sets);
    set(m, imap::layout_names, names);
    const u32 channels = gcall_virtual(ctx, m, imap::channel_count);
    u32 k = 0;
    each_enabled(ctx, gcall<entry::input_layout_family_hash>(ctx, m), [&](u32 def) {
        // The count was taken once; definitions enabled since then get no slot.
        if (k >= n) return;
        const u32 bs = sets + bset::size * k;
        gcall<entry::binding_set_init>(ctx, bs, channels);
        wr32(names + 4 * k, get(def, registry_entry::key2));
        build_layout(ctx, m, bs, def);
        ++k;
    });
    for (; k < n; ++k) wr32(names + 4 * k, 0);
    const u32 s = input_mapping_settings(ctx, m);
    gcall<entry::input_mapping_select_layout>(ctx, m, s != 0 ? (u32)get(s, control_opts::layout_index) : 0u);
}
}  // namespace

// a0 mapping.
GUEST_ENTRY_RULE(input_layout_build, slot flyer_input_mapping_image_table 0x08, call soldier_input_build 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_layout_build) { layout_build(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_count_layouts) { count_layouts(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(input_layout_family_hash, calls text_printf hash_path)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_layout_family_hash) { ctx.v0() = family_hash(ctx, ctx.a0()); }
// a0 mapping, a1 binding word; v0 the new source.
GUEST_FUNCTION_ENTRY_UNKNOWN(input_source_from_word) { ctx.v0() = source_from_word(ctx, ctx.a0(), ctx.a1()); }
// a0 word, a1 field; f0 its value.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_field_decode) { ctx.setf(0, field(ctx.a0(), ctx.a1())); }
// a0 address of the binding word, a1 field, a2 largest raw value, f12 value, f13 factor; v0 1.
// Only the image's tables reach it.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_field_encode) {
    field_store(ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13), ctx.a2());
    ctx.v0() = 1;
}
// f12 value from the layout.
GUEST_FUNCTION_ENTRY_UNKNOWN(pad_dead_zone_set) {
    entry::pad_dead_zone.set(ctx.getf(12) * entry::pad_dead_zone_factor.get());
}

// Falls back to one built-in layout when no definition exists.
GUEST_FUNCTION_ENTRY_UNKNOWN(small_controllable_input_build) {
    const u32 m = ctx.a0();
    layout_build(ctx, m);
    if (get(m, imap::layout_count) != 0) return;
    set(m, imap::layout_count, 1);
    const u32 bs = array_new_counted(ctx, 1, bset::size);
    gcall<entry::binding_set_construct>(ctx, bs);
    const u32 names = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(names, 0);
    set(m, imap::layouts, bs);
    set(m, imap::layout_names, names);
    gcall<entry::binding_set_init>(ctx, bs, gcall_virtual(ctx, m, imap::channel_count));
    const float a = entry::small_layout_a.get(), b = entry::small_layout_b.get();
    auto code = [&](u32 kind) { return rd32(kind_code_at(m, kind)); };
    gcall<entry::binding_set_add_axis>(ctx, bs, 2u, code(1), 0u, a, 0.0f, b, a);
    gcall<entry::binding_set_add_axis>(ctx, bs, 4u, code(0), 0u, a, 0.0f, b, a);
    struct ButtonAxis {
        u32 channel, kind;
        bool weight_a;
    };
    constexpr ButtonAxis BUTTON_AXES[] = {{1, 4, true},  {1, 7, false}, {0, 5, false},
                                          {0, 6, true},  {3, 9, true},  {3, 8, false}};
    for (const ButtonAxis& e : BUTTON_AXES) {
        gcall<entry::binding_set_add_button_axis>(ctx, bs, e.channel, code(e.kind), 0u, 0u, 0.0f, e.weight_a ? a : b);
    }
    gcall<entry::binding_set_add_button>(ctx, bs, 5u, code(12), 0u, a);
    gcall<entry::binding_set_add_button>(ctx, bs, 5u, code(13), 0u, b);
    gcall<entry::binding_set_add_button_value>(ctx, bs, 6u, code(15), a, a);
    gcall<entry::binding_set_add_button_value>(ctx, bs, 7u, code(17), a, a);
    gcall<entry::binding_set_add_button_value>(ctx, bs, 8u, code(16), a, a);
}

// The generic build, then one scale per layout.
GUEST_ENTRY_RULE(soldier_input_build, slot soldier_input_mapping_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_input_build) {
    const u32 m = ctx.a0();
    layout_build(ctx, m);
    const i32 count = get(m, imap::layout_count);
    const u32 n = count > 0 ? (u32)count : 0u;
    const u32 scales = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    set(m, imap::layout_scales, scales);
    const u32 names = get(m, imap::layout_names);
    for (u32 i = 0; i < n; ++i) {
        const u32 def = names != 0 ? find_definition(ctx, rd32(names + 4 * i)) : 0u;
        wrf(scales + 4 * i, gcall_f<entry::param_get_float>(ctx, def, SCALE_HASH, entry::layout_scale_default.get()));
    }
}

// f0 the scale of the layout the owner chose; 1 when there is none to read.
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_layout_scale) {
    const u32 m = ctx.a0();
    const u32 s = input_mapping_settings(ctx, m);
    const i32 i = s != 0 ? get(s, control_opts::layout_index) : 0;
    const u32 scales = get(m, imap::layout_scales);
    const bool ok = scales != 0 && i >= 0 && i < get(m, imap::layout_count);
    ctx.setf(0, ok ? rdf(scales + 4 * (u32)i) : 1.0f);
}

// The generic build, then a composite of six buttons on channel 7 of every layout.
GUEST_ENTRY_RULE(player_input_build, slot input_mapping_vtable_a 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(player_input_build) {
    const u32 m = ctx.a0();
    layout_build(ctx, m);
    const u32 sets = get(m, imap::layouts);
    const i32 count = get(m, imap::layout_count);
    if (sets == 0) return;
    const float p = entry::player_layout_p.get(), q = entry::player_layout_q.get();
    for (i32 k = 0; k < count; ++k) {
        auto leaf = [&](u32 kind) {
            const u32 s = new_source(ctx, button_axis_src::size);
            gcall<entry::button_axis_source_ctor>(ctx, s, rd32(kind_code_at(m, kind)), 0u, 0u, p, q);
            return s;
        };
        const u32 k8 = leaf(8), k9 = leaf(9), k4 = leaf(4), k7 = leaf(7), k6 = leaf(6), k5 = leaf(5);
        const u32 c1 = composite(ctx, k8, k9, q);
        const u32 c2 = composite(ctx, k7, k4, q);
        const u32 c3 = composite(ctx, k6, k5, q);
        const u32 c4 = composite(ctx, c1, c2, q);
        const u32 c5 = composite(ctx, c3, c4, q);
        attach(ctx, sets + bset::size * (u32)k, 7u, c5);
    }
}
