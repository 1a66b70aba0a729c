// The calls and stores one routine's trace shows to the rules outside the analysis
// (image_trace.h): each call's argument, the routine's callees, and the words it stores at a place
// of its object.
#include "game/toolkit/image_trace.h"
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_texts.h"
#include "game/toolkit/image_trace_model.h"

using namespace image_analysis;

bool image_call_arguments(u32 fn, u32 callee, u8 reg, std::vector<ImageCallArgument>* out, std::string* why) {
    out->clear();
    const std::shared_ptr<const Trace> kept = trace_accepted(fn, why);
    if (!kept) return false;
    const Trace& t = *kept;
    for (const CallSite& c : t.calls) {
        if (c.target.k != VK::konst || c.target.v != callee) continue;
        const Val& v = c.a[(reg - 4u) & 7u];
        out->push_back(ImageCallArgument{c.pc, v.k == VK::konst, v.k == VK::konst ? v.v : 0u, v.k == VK::konst ? "" : describe(v), {}});
        if (v.k == VK::konst) continue;
        // A call in a counted loop: the word of each round, where every round's is known.
        std::vector<Val> each;
        std::string loop_why;
        const LoopRounds lr = loop_rounds_at(t, c.pc, reg, &each, &loop_why);
        ImageCallArgument& a = out->back();
        for (size_t k = 0; k < each.size() && lr == LoopRounds::rounds && loop_why.empty(); ++k)
            if (each[k].k != VK::konst) loop_why = "in round " + std::to_string(k + 1) + " of its loop, " + describe(each[k]);
        if (lr == LoopRounds::rounds && loop_why.empty() && !each.empty())
            for (const Val& w : each) a.rounds.push_back(w.v);
        else if (lr != LoopRounds::none)
            a.unknown_why += "; " + (loop_why.empty() ? "its loop runs no round of the call" : loop_why);
    }
    return true;
}

bool image_routine_calls(u32 fn, ImageRoutineCalls* out, std::string* why) {
    *out = ImageRoutineCalls{};
    const std::shared_ptr<const Trace> kept = trace_accepted(fn, why);
    if (!kept) return false;
    const Trace& t = *kept;
    std::map<u32, std::vector<u32>> units;  // each direct target, with the units that call it
    for (const CallSite& c : t.calls) {
        if (c.target.k == VK::konst) {
            out->targets.push_back(c.target.v);
            units[c.target.v].push_back(c.pc);
        } else if (out->computed_at == 0) {
            out->computed_at = c.pc;
        }
    }
    out->sites = out->targets;
    std::sort(out->sites.begin(), out->sites.end());
    std::sort(out->targets.begin(), out->targets.end());
    out->targets.erase(std::unique(out->targets.begin(), out->targets.end()), out->targets.end());
    if (way_avoiding(t, {}, 0, true))
        for (const auto& [target, at] : units)
            for (const u32 pc : at)
                if (!way_avoiding(t, {pc}, 0, true)) out->every_way_sites.push_back(target);
    return true;
}

bool image_routine_stores_at(u32 fn, u8 reg, i32 offset, ImageStoresAt* out, std::string* why) {
    *out = ImageStoresAt{};
    const std::shared_ptr<const Trace> kept = trace_accepted(fn, why);
    if (!kept) return false;
    const Trace& t = *kept;
    // Each constant word stored there, with the units that store it; whether anything else is.
    std::map<u32, std::vector<u32>> words;
    bool other = false;
    for (const StoreSite& s : t.stores) {
        if (s.base.k != VK::entry || s.base.reg != reg) continue;
        const i32 off = (i32)(s.base.v + (u32)s.imm);
        if (off + (i32)s.size <= offset || off >= offset + 4) continue;
        if (computed(s.value)) {
            // An argument, an object's word, a call's answer: the caller's word, not one of the
            // routine's own; another word on this way all the same.
            other = true;
        } else if (s.value.k != VK::konst) {
            // What the trace cannot tell (two constants that meet, a computed one): it may be any word.
            if (!out->unclear) out->unclear = true, out->unclear_pc = s.pc;
        } else if (off == offset && s.size == 4) {
            words[s.value.v].push_back(s.node);
        } else {
            // A part of the word: the routine may put a word together in pieces.
            if (!out->unclear) out->unclear = true, out->unclear_pc = s.pc;
        }
    }
    u32 exit_at = 0;
    for (const auto& [word, units] : words)
        out->words.emplace_back(word, words.size() > 1 || other || way_avoiding(t, units, 0, false, &exit_at) ? ImageWordStore::some_ways
                                                                                                       : ImageWordStore::every_way);
    return true;
}
