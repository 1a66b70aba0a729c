// The colour-fill forms of the constant rules: `scale` (the one float a fill multiplies each of its
// factors by) and `factors` (the packed word of the factors a fill's stores make), read from the
// trace of the fill's routine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_rules_model.h"
#include "game/toolkit/image_small_data_model.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/image_trace_model.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"

namespace image_analysis {
// The value of a float word as the report prints it.
std::string float_text(u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", (double)f);
    return b;
}

// `scale FUNC K...`: the one float by which FUNC's colour fill multiplies each of its factors. Every
// mul.s of the routine must be such a product: both operands constants (literals of the image),
// one of them a factor of the list; the scale is the other operand, the one value all products
// share, and each factor must be met. A mul.s with an operand that is no constant, or with no
// factor among its constants, is some other computation the rule cannot tell from the fill's: the
// value stays unknown.
bool fill_scale(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why) {
    const std::string in_fn = std::string(" in ") + r.function;
    const auto factor = [&](u32 w) { return std::find(r.factors, r.factors + r.factor_count, w) != r.factors + r.factor_count; };
    std::vector<u32> shared;  // the scales every product so far allows
    bool first = true;
    std::vector<const FloatOp*> products;
    for (const FloatOp& o : t.fops) {
        if (o.op != Op::mul_s) continue;
        for (const Val* v : {&o.in1, &o.in2}) {
            if (v->k == VK::konst) continue;
            *why = "an operand of the mul.s at " + hex(o.pc) + in_fn + " is no constant: " + describe(*v);
            return false;
        }
        std::vector<u32> here;
        if (factor(o.in1.v)) here.push_back(o.in2.v);
        if (factor(o.in2.v)) here.push_back(o.in1.v);
        if (here.empty()) {
            *why = "the mul.s at " + hex(o.pc) + in_fn + " multiplies " + float_text(o.in1.v) + " by " + float_text(o.in2.v) +
                   ", neither of them a factor of the fill";
            return false;
        }
        if (first) {
            shared = here;
        } else {
            std::vector<u32> both;
            for (const u32 w : shared)
                if (std::find(here.begin(), here.end(), w) != here.end()) both.push_back(w);
            if (both.empty()) {
                *why = "the products" + in_fn + " share no one scale (the mul.s at " + hex(o.pc) + " multiplies " +
                       float_text(o.in1.v) + " by " + float_text(o.in2.v) + ")";
                return false;
            }
            shared = both;
        }
        first = false;
        products.push_back(&o);
    }
    if (products.empty()) {
        *why = std::string("no mul.s") + in_fn;
        return false;
    }
    std::sort(shared.begin(), shared.end());
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    if (shared.size() != 1) {
        *why = "the products" + in_fn + " leave two scales open (" + float_text(shared[0]) + " and " + float_text(shared[1]) + ")";
        return false;
    }
    const u32 scale = shared[0];
    for (u8 k = 0; k < r.factor_count; ++k) {
        const u32 f = r.factors[k];
        const bool met = std::any_of(products.begin(), products.end(), [&](const FloatOp* o) {
            return (o->in1.v == f && o->in2.v == scale) || (o->in2.v == f && o->in1.v == scale);
        });
        if (!met) {
            *why = "no mul.s" + in_fn + " multiplies the factor " + float_text(f) + " by the scale " + float_text(scale);
            return false;
        }
    }
    for (const FloatOp* o : products) g_small_data_read |= o->in1.op == FROM_SMALL_DATA || o->in2.op == FROM_SMALL_DATA;
    *out = scale;
    return true;
}

// The mul.s whose product the store `s` writes, where its value is one (*made null where no mul.s
// of the trace is at the value's place). A mul.s that ran in the rounds of a loop is the one of
// the store's own round, where it comes before the store there and no word between writes the
// register it wrote, the register the store writes out: the round's product, not another's. Any
// other store of such a product is refused, with the reason.
bool round_product(const Trace& t, const StoreSite& s, const FloatOp** made, std::string* why) {
    *made = nullptr;
    bool rounds = false;
    for (const FloatOp& o : t.fops) {
        if (o.pc != s.value.v || o.op != Op::mul_s) continue;
        if (o.round == 0) *made = &o;
        else rounds = true;
        if (o.round != 0 && o.round == s.round) *made = &o;
    }
    if (!rounds) return true;
    const char* problem = nullptr;
    if (!*made || (*made)->round == 0) {
        problem = "which the store does not run beside in its round";
    } else {
        const u8 fd = mips::decode(rd32(s.value.v), s.value.v).rd;
        if (s.pc <= s.value.v || mips::decode(rd32(s.pc), s.pc).rt != fd) problem = "which is not the register the store writes out";
        for (u32 q = s.value.v + 4u; q < s.pc && !problem; q += 4u) {
            const Insn i = mips::decode(rd32(q), q);
            if (mips::writes_fpr(i.op) && i.rd == fd) problem = "which a word between them writes over";
        }
    }
    if (!problem) return true;
    *why = "the store at " + hex(s.pc) + " writes a product of the mul.s at " + hex(s.value.v) + " of a loop's rounds, " + problem;
    *made = nullptr;
    return false;
}

// `factors FUNC GLOBAL+OFF SCALE`: the four whole factors of the products FUNC stores at the four
// words from the image address, each made by a mul.s of its factor and the float at SCALE (loaded
// from its place, or a literal of the image that holds the same word). Every store of a word there
// must be such a product, all agreeing; a store through an address the trace cannot fix may write
// there too, as may a call handed an address at or below them that it cannot bound, and a factor
// must be a whole number from 0 to 255: otherwise nothing is found. A store
// of the scale itself is its product with 1, and one of the scale added to itself its product with
// 2, which a compiler makes without a mul.s.
bool fill_factors(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why) {
    const std::string in_fn = std::string(" in ") + r.function;
    if (!loaded_image_file_bytes(r.scale_at, 4) || (r.scale_at & 3u)) {
        *why = "the scale at " + hex(r.scale_at) + " is no word the image's file holds";
        return false;
    }
    const u32 scale = rd32(r.scale_at);
    // The products multiply by the file's word at SCALE only where the routine leaves it as it is.
    for (const StoreSite& s : t.stores) {
        if (s.base.k != VK::konst || s.base.v + (u32)s.imm + s.size <= r.scale_at || s.base.v + (u32)s.imm >= r.scale_at + 4u) continue;
        *why = "the store at " + hex(s.pc) + in_fn + " writes over the scale at " + hex(r.scale_at);
        return false;
    }
    for (const CallSite& c : t.calls)
        for (const Val& v : c.a)
            if (v.k == VK::konst && v.v == r.scale_at) {
                *why = "the call at " + hex(c.pc) + in_fn + " is handed the scale's place, " + hex(r.scale_at) + ", and may write over it";
                return false;
            }
    // A call handed an address at or below the fill's places, in the object they may share (the
    // places' section; the whole image where no section holds them), may write over them the way
    // a memset does: only one handed that base in a0 and a length in a2 that stops short of the
    // places is bounded.
    const u32 places = (u32)r.offset;
    const char* places_in = loaded_image_section_of(places, 16);
    const auto shares = [&](u32 at) {
        if (at < IMAGE_BASE || (u64)at >= (u64)places + 16u) return false;
        if (!places_in) return true;
        const char* sec = loaded_image_section_of(at, 1);
        return sec && std::strcmp(sec, places_in) == 0;
    };
    for (const CallSite& c : t.calls)
        for (u32 k = 0; k < 8; ++k) {
            const Val& v = c.a[k];
            if (v.k != VK::konst || !shares(v.v)) continue;
            const bool length = k == 0 && c.a[2].k == VK::konst;
            if (length && v.v < places && (u64)v.v + c.a[2].v <= places) continue;
            *why = "the call at " + hex(c.pc) + in_fn + " is handed " + hex(v.v) +
                   (v.v >= places ? ", one of the fill's places"
                    : length      ? " and a length of " + std::to_string(c.a[2].v) + " bytes, which reaches the fill's places"
                                  : ", below the fill's places, with no length that stops short of them") +
                   " at " + hex(places) + ", and may write over them";
            return false;
        }
    const auto is_scale = [&](const Val& v) { return (v.k == VK::konst && v.v == scale) || v.same(global_val(r.scale_at)); };
    constexpr u32 ONE = 0x3F800000u, TWO = 0x40000000u;  // 1.0f, 2.0f
    for (const StoreSite& s : t.stores) {
        if (!unfixed_address(s.base)) continue;
        // A store in a counted loop: each round's place, none of them the fill's.
        std::vector<Val> bases;
        std::string loop_why;
        const LoopRounds lr = loop_rounds_at(t, s.pc, mips::decode(rd32(s.pc), s.pc).rs, &bases, &loop_why);
        if (lr == LoopRounds::rounds) {
            bool apart = true;
            for (size_t k = 0; k < bases.size() && apart; ++k) {
                const u32 place = bases[k].v + (u32)s.imm;
                if (bases[k].k != VK::konst) {
                    *why = "the store at " + hex(s.pc) + " goes through " + describe(bases[k]) + " in round " + std::to_string(k + 1) +
                           " of its loop, which may be one of the fill's places" + in_fn;
                    apart = false;
                } else if (place < (u32)r.offset + 16u && place + s.size > (u32)r.offset) {
                    *why = "the store at " + hex(s.pc) + " writes " + hex(place) + " in round " + std::to_string(k + 1) +
                           " of its loop, one of the fill's places" + in_fn;
                    apart = false;
                }
            }
            if (apart) continue;
            return false;
        }
        *why = "the store at " + hex(s.pc) + " goes through " + describe(s.base) + ", which may be one of the fill's places" + in_fn;
        if (lr == LoopRounds::refused) *why += ": " + loop_why;
        return false;
    }
    u32 packed = 0;
    for (u32 ch = 0; ch < 4; ++ch) {
        const u32 at = (u32)r.offset + 4u * ch;
        std::vector<std::pair<u32, Val>> sites;
        for (const StoreSite& s : t.stores) {
            if (s.base.k != VK::konst) continue;
            const u32 place = s.base.v + (u32)s.imm;
            if (place + s.size <= at || place >= at + 4u) continue;
            if (place != at || s.size != 4) {
                *why = "a store of " + std::to_string(s.size) + " bytes at " + hex(place) + " at " + hex(s.pc) + " overlaps " + hex(at) + in_fn;
                return false;
            }
            // The product: the mul.s that made the stored value.
            const FloatOp* made = nullptr;
            if (s.value.k == VK::unknown && s.value.why == Why::op && s.value.op == (u8)Op::mul_s && !round_product(t, s, &made, why)) {
                *why += in_fn;
                return false;
            }
            if (!made && is_scale(s.value)) {
                sites.emplace_back(s.pc, konst(ONE));
                continue;
            }
            // Twice the scale, which a compiler makes as the scale added to itself.
            if (!made && s.value.k == VK::unknown && s.value.why == Why::op && s.value.op == (u8)Op::add_s) {
                const auto twice = std::find_if(t.fops.begin(), t.fops.end(), [&](const FloatOp& o) {
                    return o.pc == s.value.v && o.op == Op::add_s && is_scale(o.in1) && is_scale(o.in2);
                });
                if (twice != t.fops.end()) {
                    sites.emplace_back(s.pc, konst(TWO));
                    continue;
                }
            }
            if (!made) {
                *why = "the store at " + hex(at) + " (at " + hex(s.pc) + ")" + in_fn + " is no product of a mul.s: " + describe(s.value);
                return false;
            }
            const Val* other = is_scale(made->in1) ? &made->in2 : is_scale(made->in2) ? &made->in1 : nullptr;
            if (!other) {
                *why = "the mul.s at " + hex(made->pc) + in_fn + ", whose product is stored at " + hex(at) + ", does not multiply by the scale at " +
                       hex(r.scale_at);
                return false;
            }
            sites.emplace_back(s.pc, *other);
        }
        if (sites.empty()) {
            *why = "no store at " + hex(at) + in_fn;
            return false;
        }
        u32 w = 0;
        if (!one_value(sites, "factor", " of the product stored at " + hex(at), &w, why)) {
            *why += in_fn;
            return false;
        }
        float f;
        std::memcpy(&f, &w, 4);
        if (!(f >= 0.0f && f <= 255.0f) || f != (float)(u32)f) {
            *why = "the factor of the product stored at " + hex(at) + in_fn + ", " + float_text(w) + ", is no whole number from 0 to 255";
            return false;
        }
        packed |= (u32)f << (8u * ch);
    }
    *out = packed;
    return true;
}
}  // namespace image_analysis
