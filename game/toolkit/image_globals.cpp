// The rules that find the image's places of globals and of its own data rows (image_globals.h).
#include "game/toolkit/image_globals.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_order.h"
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/image_trace.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/guest_global.h"
#include "game/toolkit/image_rules_model.h"
#include "game/toolkit/image_small_data_model.h"

namespace image_analysis {
namespace {
std::vector<u8> g_globals_found;              // per global rule index: the last run found it
u32 g_globals_gen = 0;                        // the guest memory those findings speak of
std::vector<std::string> g_data_reasons;      // per global rule index: why no place was found
u32 g_data_reasons_gen = ~0u;                 // the guest memory those reasons speak of
// ---- Globals found in the image's code ---------------------------------------------------
// The `handed` clauses' search, made at the first such clause of a run of the locator (or of one
// image_global_find) and dropped at its end: the image's routines are listed once for every row.
std::unique_ptr<ImageHandedSearch> g_handed;
ImageHandedSearch& handed_search() {
    if (!g_handed) g_handed = std::make_unique<ImageHandedSearch>(image_text_of_loaded_image());
    return *g_handed;
}

// Whether the name is one of the image's sections of writable data (by the exact names:
// `.data.rel.ro` is read-only data).
bool writable_section(const char* sec) {
    return sec && (std::strcmp(sec, ".data") == 0 || std::strcmp(sec, ".sdata") == 0 || std::strcmp(sec, ".bss") == 0 ||
                   std::strcmp(sec, ".sbss") == 0);
}
bool writable_place(u32 addr, u32 size) { return writable_section(loaded_image_section_of(addr, size)); }

// Where one clause of a global's rule puts the global, or false with the reason.
bool global_clause_find(const ImageGlobalRule& g, const ImageGlobalClause& c, TraceCache& traces, u32* out,
                        std::string* why) {
    if (c.form == ImageGlobalForm::handed) {
        // The address at the one call to the callee, of all the image's calls, that passes the word.
        const u32 callee = entry_of_name(c.callee, c.callee_addr, why);
        if (callee == 0) return false;
        return handed_search().find(callee, c.callee, c.word_reg, c.word, c.reg, out, why);
    }
    const u32 fn = entry_of_name(c.function, c.function_addr, why);
    if (fn == 0) return false;
    if (c.form == ImageGlobalForm::arg) {
        // The address handed over: the arg form of the constants, which every way must agree on.
        ImageConstantRule q{g.name, 0u, ImageValueType::u32_, true, g.text, ImageRuleKind::arg, c.function, fn, c.reg, 0,
                            c.callee, c.callee_addr, c.nth, 0};
        return rule_find(q, traces, out, why);
    }
    if (c.form == ImageGlobalForm::made) {
        // The float the operation reads beside its constant: the constants' made form, its other operand.
        ImageConstantRule q{g.name, 0u, ImageValueType::f32_, false, g.text, ImageRuleKind::made, c.function, fn, c.reg, 0,
                            c.callee, c.callee_addr, c.nth, c.op};
        return made_operand_place(q, traces, out, why);
    }
    if (c.form == ImageGlobalForm::beside) {
        // The address handed at the one call to the callee that the word in another register tells
        // apart: the beside form of the constants.
        ImageConstantRule q{g.name, 0u, ImageValueType::u32_, true, g.text, ImageRuleKind::beside, c.function, fn, c.reg, 0,
                            c.callee, c.callee_addr, 0, 0};
        q.beside_reg = c.word_reg, q.beside_base = IMAGE_RULE_GLOBAL, q.beside_what = c.word;
        return rule_find(q, traces, out, why);
    }
    if (c.form == ImageGlobalForm::jumps) {
        // The table of the routine's switch on the word at REG+OFF, its bound the row's words.
        ImageJumpTable j;
        if (!image_jump_table(fn, &j, why)) {
            *why = std::string(c.function) + ": " + *why;
            return false;
        }
        if (!j.index_field || j.index_reg != c.reg || j.index_offset != c.offset) {
            *why = std::string(c.function) + ": the check at " + hex(j.check) + " bounds no word loaded from " + reg_name(c.reg) +
                   (c.offset < 0 ? "-" : "+") + std::to_string(c.offset < 0 ? -c.offset : c.offset) + " as it was entered";
            return false;
        }
        if (4 * j.count != g.size) {
            *why = std::string(c.function) + ": the check at " + hex(j.check) + " bounds the index below " + std::to_string(j.count) +
                   ", and the row holds " + std::to_string(g.size / 4) + " words";
            return false;
        }
        *out = j.table;
        return true;
    }
    if (c.form == ImageGlobalForm::stored) {
        // The address the routine stores at REG+OFF on every way: the store form of the constants.
        ImageConstantRule q{g.name, 0u, ImageValueType::u32_, true, g.text, ImageRuleKind::store, c.function, fn, c.reg,
                            c.offset, nullptr, 0u, 0, 0};
        return rule_find(q, traces, out, why);
    }
    const Trace& t = traces.of(fn);
    if (!t.problem.empty()) {
        *why = std::string(c.function) + " cannot be traced: " + t.problem;
        return false;
    }
    // The accesses of the global's width at a place the code fixes (through gp, or a register a
    // lui set); for a record, text or table of the image, accesses of any width.
    // A global's are those of a place of the image's writable data, the only place its row may take,
    // and no literal (a word of .sdata no code of the image stores to, where a compiler keeps
    // the constants it loads through gp).
    const bool load = c.form == ImageGlobalForm::load;
    const bool any_width = g.image && !g.typed;
    const char* noun = load ? "load" : "store";
    const auto of_kind = [&](u32 addr, u32 size) {
        return (any_width || size == g.size) && (g.image || (writable_place(addr, size) && !literal_word(addr, size)));
    };
    struct Access {
        u32 pc, addr, unit;
        bool operator<(const Access& o) const { return pc < o.pc; }
    };
    std::vector<Access> at;
    if (load) {
        for (const LoadSite& l : t.loads)
            if (of_kind(l.at, l.size)) at.push_back(Access{l.pc, l.at, l.node});
    } else {
        for (const StoreSite& st : t.stores)
            if (st.base.k == VK::konst && of_kind(st.base.v + (u32)st.imm, st.size)) at.push_back(Access{st.pc, st.base.v + (u32)st.imm, st.node});
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end(), [](const Access& a, const Access& b) { return a.pc == b.pc; }), at.end());
    const i64 k = c.nth > 0 ? (i64)c.nth - 1 : (i64)at.size() + c.nth;
    if (c.nth == 0 || k < 0 || k >= (i64)at.size()) {
        *why = std::string(c.function) + " makes " + std::to_string(at.size()) + " " + (any_width ? std::string() : std::to_string(g.size) + "-byte ") +
               noun + "s at a fixed place: it has no " + noun + " " + std::to_string(c.nth);
        // Where the access would be one of another kind of place, that place's.
        std::vector<std::pair<u32, u32>> other;  // pc, address
        if (load) {
            for (const LoadSite& l : t.loads)
                if (l.size == g.size && !of_kind(l.at, l.size)) other.emplace_back(l.pc, l.at);
        } else {
            for (const StoreSite& st : t.stores)
                if (st.base.k == VK::konst && st.size == g.size && !of_kind(st.base.v + (u32)st.imm, st.size))
                    other.emplace_back(st.pc, st.base.v + (u32)st.imm);
        }
        if (!other.empty()) {
            const char* sec = loaded_image_section_of(other.front().second, g.size);
            const bool literal = writable_place(other.front().second, g.size);  // of kind but for being a literal
            *why += std::string(" of a global (the ") + noun + " at " + hex(other.front().first) + ": the place found, " + hex(other.front().second) +
                    (literal ? std::string(", is a literal of .sdata, which no code of the image stores to")
                              : ", is no " + std::to_string(g.size) + "-byte place of the image's writable data" +
                                    (sec ? std::string(" (it lies in ") + sec + ")" : std::string())) + ")";
        }
        return false;
    }
    // The K-th in the order the routine's source has them (image_order.h): two accesses of one
    // place that may each stand K-th name that place either way.
    std::vector<u32> nodes;
    for (const Access& a : at) nodes.push_back(run_node(t, a.unit));
    SiteOrder order(run_graph(t), std::move(nodes));
    const std::string unsure = std::string(noun) + " " + std::to_string(c.nth) + " of " + c.function + " is not sure";
    const u32 want = c.nth > 0 ? (u32)c.nth : (u32)-(i64)c.nth;
    const bool from_end = c.nth < 0;
    const i32 picked = order.nth(
        want, from_end, [&](size_t a, size_t b) { return at[a].addr == at[b].addr; },
        [&](size_t a) { return std::string("the ") + noun + " at " + hex(at[a].pc) + " (of " + hex(at[a].addr) + ")"; }, why);
    if (picked < 0) {
        *why += ": " + unsure;
        return false;
    }
    const Access& chosen = at[(size_t)picked];
    // An access of that width through an address the trace cannot fix (a place a branch or an index
    // picks) may be one at a fixed place in another compiler's code: one that may stand on the counted
    // side of the chosen access (before it, or after it counting from the end) leaves the count unsure.
    for (const StoreSite& u : load ? t.unfixed_loads : t.stores) {
        if (!(any_width || u.size == g.size) || !unfixed_address(u.base) || !order.may_stand_before(run_node(t, u.node), -1, want, from_end)) continue;
        *why = std::string("the ") + noun + " at " + hex(u.pc) + " goes through " + describe(u.base) + ", which may be a fixed place: " + unsure;
        return false;
    }
    // The count holds for one place: an access of another place that may stand on the counted side
    // may be the access the rule means in another compiler's code.
    for (size_t j = 0; j < at.size(); ++j) {
        const Access& a = at[j];
        if (a.addr == chosen.addr || !order.may_stand_before(run_node(t, a.unit), (i32)j, want, from_end)) continue;
        *why = std::string("the ") + noun + " at " + hex(a.pc) + " is of another place (" + hex(a.addr) + ") and may stand before it counts " +
               hex(chosen.addr) + ": " + unsure;
        return false;
    }
    *out = chosen.addr - (u32)c.offset;
    return true;
}

// Whether [addr, addr + len) touches a section of the image that holds machine code.
bool in_code_section(u32 addr, u32 len) {
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i)
        if (addr < at + size && at < addr + len) return true;
    return false;
}

// The image's words that constants' `word` rules read their values from, where those rules find
// them: a global or a row of the image's data placed over one would be another thing than the
// constant. (A rule that finds nothing, or a value that fails its check, leaves no word.)
struct ConstantWord {
    u32 at, size;
    const char* name;
};
std::vector<ConstantWord> constant_words(TraceCache& traces) {
    std::vector<ConstantWord> out;
    for (u32 i = 0; i < image_constant_rule_count; ++i) {
        const ImageConstantRule& r = image_constant_rules[i];
        if (!r.word) continue;
        u32 at = 0, value = 0;
        std::string why;
        if (rule_evaluate(r, traces, &at, &why) && rule_find(r, traces, &value, &why)) out.push_back(ConstantWord{at, type_size(r.type), r.name});
    }
    return out;
}

// Whether a found place is one the rule's row may take: for a global, a place of its width and
// alignment in a section of the image's writable data (by the sections' exact names:
// `.data.rel.ro` is read-only data); for a row of the image's data, a place in the image's data (a
// text, table or record whose first byte the file loaded, a word anywhere in its data), not in
// its code. Neither may touch a row whose image address is known or a constant's word: those are
// other things than this row. Each found place spans its row's size from where it starts (all the
// bytes our code may read there).
// The bytes a found place covers: a text its characters and the NUL that ends it, no more than
// its row's room (the whole room where no NUL lies within it); anything else its row's size.
u32 found_extent(const ImageGlobalRule& g, u32 at) {
    if (!g.nul_ended) return g.size;
    for (u32 k = 0; k < g.size; ++k)
        if (rd8(at + k) == 0) return k + 1u;
    return g.size;
}

bool place_ok(const ImageGlobalRule& g, u32 at, const std::vector<ConstantWord>& words, std::string* why) {
    const u32 width = found_extent(g, at);
    const char* sec = loaded_image_section_of(at, g.image && !g.typed ? 1u : width);
    const std::string lies_in = sec ? std::string(" (it lies in ") + sec + ")" : std::string();
    if (g.image) {
        const bool loaded = g.typed ? sec != nullptr : loaded_image_file_bytes(at, 1u);
        if ((g.typed && at % g.size != 0) || !loaded || in_code_section(at, width)) {
            *why = "the place found, " + hex(at) + ", is no place of the image's " + (g.typed ? "data" : "loaded data") + lies_in;
            return false;
        }
    } else {
        const bool writable = writable_section(sec);
        if (at % g.size != 0 || !writable) {
            *why = "the place found, " + hex(at) + ", is no " + std::to_string(g.size) + "-byte place of the image's writable data" + lies_in;
            return false;
        }
    }
    const u64 lo = at, hi = (u64)at + width;
    // The known rows are sorted by address: those that start before the place's end, walked back
    // as far as the widest row reaches.
    static const u32 widest = [] {
        u32 w = 1;
        for (u32 k = 0; k < guest_known_data_row_count; ++k) w = std::max(w, guest_known_data_rows[k].size);
        return w;
    }();
    const ImageKnownRow* rows_end = guest_known_data_rows + guest_known_data_row_count;
    const ImageKnownRow* k = std::lower_bound(guest_known_data_rows, rows_end, hi, [](const ImageKnownRow& r, u64 a) { return r.addr < a; });
    while (k != guest_known_data_rows && (u64)(k - 1)->addr + widest > lo) {
        --k;
        if ((u64)k->addr + k->size > lo) {
            *why = "the place found, " + hex(at) + ", lies over " + k->name + ", a row whose image address is known (" + hex(k->addr) + ")";
            return false;
        }
    }
    for (const ConstantWord& c : words)
        if ((u64)c.at < hi && (u64)c.at + c.size > lo) {
            *why = "the place found, " + hex(at) + ", lies over the image's word of the constant " + c.name + " (" + hex(c.at) + ")";
            return false;
        }
    return true;
}

// A rule's place: every clause finds the same place, and place_ok lets the row take it.
bool global_find(const ImageGlobalRule& g, TraceCache& traces, const std::vector<ConstantWord>& words, u32* out,
                 std::string* why) {
    if (g.image && g.clause_count == 0) {
        *why = g.no_rule ? std::string("no rule can find it: ") + g.no_rule : std::string("no rule finds it in the image yet");
        return false;
    }
    u32 agreed = 0;
    for (u32 k = 0; k < g.clause_count; ++k) {
        u32 a = 0;
        if (!global_clause_find(g, g.clauses[k], traces, &a, why)) return false;
        if (k > 0 && a != agreed) {
            *why = "the clauses disagree: " + hex(agreed) + " by the first, " + hex(a) + " by clause " + std::to_string(k + 1);
            return false;
        }
        agreed = a;
    }
    if (!place_ok(g, agreed, words, why)) return false;
    *out = agreed;
    return true;
}

// Every rule's place (0 where none, whys[i] saying why), then two places found that overlap,
// each spanning what it covers from where it starts (a table or record of the image its row's size
// as a variable does, a text up to its NUL): one of the rules is wrong, and nothing says which, so
// both are refused. Sorted by place, each compared with those that start before its end.
void places_settle(const ImageGlobalRule* rules, u32 count, TraceCache& traces, std::vector<u32>& found,
                   std::vector<std::string>& whys) {
    found.assign(count, 0);
    whys.assign(count, std::string());
    const std::vector<ConstantWord> words = constant_words(traces);
    for (u32 i = 0; i < count; ++i)
        if (!global_find(rules[i], traces, words, &found[i], &whys[i])) found[i] = 0;
    const auto width = [&](u32 i) { return found_extent(rules[i], found[i]); };
    std::vector<u32> by_place;
    for (u32 i = 0; i < count; ++i)
        if (found[i]) by_place.push_back(i);
    std::sort(by_place.begin(), by_place.end(), [&](u32 a, u32 b) { return found[a] < found[b]; });
    for (size_t x = 0; x < by_place.size(); ++x)
        for (size_t y = x + 1; y < by_place.size() && found[by_place[y]] < found[by_place[x]] + width(by_place[x]); ++y) {
            const u32 i = by_place[x], j = by_place[y];
            whys[i] = "its place, " + hex(found[i]) + ", overlaps the place found for " + rules[j].name;
            whys[j] = "its place, " + hex(found[j]) + ", overlaps the place found for " + rules[i].name;
        }
}
}  // namespace

void globals_found_forget() { g_globals_found.clear(); }
void handed_search_drop() { g_handed.reset(); }
}  // namespace image_analysis

using namespace image_analysis;

bool image_global_places(const ImageGlobalRule* rules, u32 count, std::vector<u32>* found, std::vector<std::string>* whys) {
    TraceCache traces;
    std::string why;
    if (!image_accepted(&why)) return false;
    g_handed.reset();
    places_settle(rules, count, traces, *found, *whys);
    g_handed.reset();
    return true;
}

bool image_global_find(const ImageGlobalRule& rule, u32* addr, std::string* why) {
    TraceCache traces;
    if (!image_accepted(why)) return false;
    g_handed.reset();
    const bool found = global_find(rule, traces, constant_words(traces), addr, why);
    g_handed.reset();
    return found;
}

// Fresh guest memory puts every global back at its state-area place: what an earlier run found
// no longer holds there.
bool image_global_found(u32 index) {
    return g_globals_gen == guest_mem_generation() && index < g_globals_found.size() && g_globals_found[index];
}

void image_globals_phase(ImageReport& report, bool write) {
    TraceCache traces;
    g_globals_found.assign(image_global_rule_count, 0);
    g_globals_gen = guest_mem_generation();
    std::vector<u32> found;
    std::vector<std::string> whys;
    places_settle(image_global_rules, image_global_rule_count, traces, found, whys);
    if (write) {
        g_data_reasons.assign(image_global_rule_count, std::string());
        g_data_reasons_gen = guest_mem_generation();
    }
    for (u32 i = 0; i < image_global_rule_count; ++i) {
        const ImageGlobalRule& g = image_global_rules[i];
        const bool ok = found[i] != 0 && whys[i].empty();
        if (ok && write) guest_global_addresses[g.index] = found[i];
        if (ok && g.index < g_globals_found.size()) g_globals_found[g.index] = 1;
        if (!ok && write && g.index < g_data_reasons.size()) g_data_reasons[g.index] = whys[i];
        // A place that rests on one clause is said to: nothing else confirms it.
        report.lines.push_back(ImageReportLine{g.image ? "data" : "global", g.name, ok, ok ? hex(found[i]) : "",
                                               ok ? std::string(g.text) + (g.clause_count == 1 ? "; rests on one clause" : "") : whys[i]});
    }
}

const char* image_data_reason(u32 index) {
    if (g_data_reasons_gen != guest_mem_generation() || index >= g_data_reasons.size() || g_data_reasons[index].empty())
        return nullptr;
    return g_data_reasons[index].c_str();
}
