// The scan of the stores into small data (see SmallDataScan, image_small_data.h) and the check of a
// literal word that rests on it.
#include "game/toolkit/image_small_data_model.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_routines_model.h"

namespace image_analysis {
namespace {
// Whether the scan of the region [from, to) may mark a word of .sdata. The scan marks a word only
// through a value it takes for an address that reaches .sdata: gp (the region names it as an
// operand), or a constant word it formed that lies within the window below (a base whose
// offsets reach .sdata, an address in it, a base a store's offset moves into it). It starts
// knowing nothing but gp, so every constant it forms comes from the region's own words: a leaf
// (`lui`, a small number put together from zero, an `andi`, a call's return address) moved on by
// the region's additions (`addiu`, `ori`, `xori`, moves). Where two ways bring two constants
// that are no such address, the scan keeps neither, so along any way it follows each of those
// additions moves a constant once at most: every constant it can form lies within the sum of
// all their offsets of a leaf. A region where none comes within that distance of the window makes
// no such address and is not scanned. An operation that makes a constant of two constants, or
// shifts or negates one (where the region may hold a constant in the registers it reads), has no
// such bound: its region is scanned.
// `ops` and `leaves`: room the caller lends, for one region after another.
bool region_reaches_small_data(const SmallDataScan& sc, u32 from, u32 to, std::vector<Insn>& ops,
                               std::vector<std::pair<i64, i64>>& leaves) {
    const i64 lo = (i64)sc.sd - 0x10000, hi = (i64)sc.sd + sc.sd_size + OFFSET_REACH;  // the window
    ops.clear();  // the words that may write a constant into a register
    leaves.clear();
    for (u32 pc = from; pc < to; pc += 4) {
        const u32 w = rd32(pc), rs = (w >> 21) & 31u, rt = (w >> 16) & 31u;
        if (rs == mips::R_GP || rt == mips::R_GP) return true;
        Insn i = mips::decode(w, pc);
        if (mips::is_call(i.op)) i.imm = (i32)(pc + 8u);  // the return address it leaves in rd
        switch (i.op) {
        case Op::lui: case Op::addiu: case Op::ori: case Op::andi: case Op::xori: case Op::addu: case Op::subu:
        case Op::or_: case Op::and_: case Op::xor_: case Op::nor: case Op::sll: case Op::srl: case Op::sra: break;
        default:
            if (!mips::is_call(i.op)) continue;
        }
        if (i.rd != 0 && i.rd < 32) ops.push_back(i);
    }
    // Which registers may hold a constant anywhere in the region (zero always does).
    u32 konst = 1u;
    const auto k = [&konst](u8 r) { return r < 32 && (konst >> r & 1u) != 0; };
    const auto makes = [&k](const Insn& i) {
        switch (i.op) {
        case Op::addiu: case Op::ori: case Op::andi: case Op::xori: return k(i.rs);
        case Op::sll: case Op::srl: case Op::sra: return k(i.rt);
        case Op::addu: case Op::subu: case Op::or_: case Op::and_: case Op::xor_: case Op::nor: return k(i.rs) && k(i.rt);
        default: return true;  // lui, a call's link
        }
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const Insn& i : ops)
            if (!k(i.rd) && makes(i)) konst |= 1u << i.rd, grew = true;
    }
    // The leaves, and how far the additions may move them up and down.
    i64 up = 0, down = 0;
    for (const Insn& i : ops) {
        if (!makes(i)) continue;
        const i64 imm = i.imm;
        const bool from_zero = i.rs == 0;
        switch (i.op) {
        case Op::lui: leaves.emplace_back((u32)i.imm, (u32)i.imm); break;
        case Op::addiu:
            if (from_zero) leaves.emplace_back((u32)i.imm, (u32)i.imm);
            else up += std::max<i64>(imm, 0), down += std::max<i64>(-imm, 0);
            break;
        case Op::ori: case Op::xori:
            if (from_zero) leaves.emplace_back(imm, imm);
            else up += imm, down += i.op == Op::xori ? imm : 0;
            break;
        case Op::andi: leaves.emplace_back(0, imm); break;
        case Op::sll: case Op::srl: case Op::sra:
            if (i.rt != 0) return true;  // a constant shifted
            leaves.emplace_back(0, 0);
            break;
        case Op::addu: case Op::or_: case Op::xor_:
            if (i.rs != 0 && i.rt != 0) return true;  // two constants put together
            break;                                     // a move
        case Op::subu:
            if (i.rs == 0) {
                if (i.rt != 0) return true;  // a constant negated
                leaves.emplace_back(0, 0);
            } else if (i.rt != 0) {
                return true;
            }
            break;
        case Op::and_:
            if (i.rs != 0 && i.rt != 0) return true;
            leaves.emplace_back(0, 0);
            break;
        case Op::nor:
            if (i.rs != 0 || i.rt != 0) return true;  // a constant inverted
            leaves.emplace_back(0xFFFFFFFF, 0xFFFFFFFF);
            break;
        default: leaves.emplace_back((u32)i.imm, (u32)i.imm); break;  // a call's link
        }
    }
    for (const auto& [a, b] : leaves) {
        const i64 first = a - down, last = b + up;
        if (last - first >= ((i64)1 << 32)) return true;
        for (const i64 wrap : {(i64)0, (i64)1 << 32, -((i64)1 << 32)})  // the words wrap round at 2^32
            if (first + wrap < hi && last + wrap >= lo) return true;
    }
    return false;
}

// The words of .sdata the image's code may write (see SmallDataScan). Each code section's file
// bytes (what the interpreter runs) are cut at each routine start, and a region longer than a
// routine's trace may be at that length; each region is scanned by itself, so the states held at
// once stay those of one region and the cost stays in proportion to the code. Only the regions
// that may reach .sdata are scanned (region_reaches_small_data); `every_region` scans the others
// too, which must change nothing.
SmallDataScan small_data_writes_scan(bool every_region = false) {
    SmallDataScan sc;
    if (!image_find_section(".sdata", &sc.sd, &sc.sd_size) || sc.sd_size == 0) return sc;
    sc.gp = loaded_image_gp();
    sc.written.assign((sc.sd_size + 3u) / 4u, 0);
    sc.starts.assign(sc.sd_size, 0);
    sc.objects.assign(sc.written.size(), 0);
    const std::vector<std::pair<u32, u32>> code = code_file_ranges();
    u64 words = 0;
    for (const auto& [s, e] : code) words += (e - s) / 4u;
    // Routine starts: each section's start and each target of a `jal` (image_routines_model.h).
    const std::vector<u32>& starts = code_routine_starts();
    const auto in_code = [&](u32 a) { return in_ranges(code, a); };
    // A word of the image's data (a pointer variable, a table of pointers among the constants, a
    // word of .sdata itself) that holds an address in .sdata: code that loads it may store
    // through it at any offset, and the scan takes no loaded word for an address. The object there
    // counts as written, as for an address the code hands on.
    for (u32 a = IMAGE_BASE; a + 4 <= IMAGE_END && !sc.all; a += 4) {
        const u32 v = rd32(a);
        if (sc.inside(v) && !in_code(a) && loaded_image_file_bytes(a, 4)) sc.object_at(v);
    }
    sc.steps_left = 64u * words + 4096u;
    std::vector<Insn> ops;
    std::vector<std::pair<i64, i64>> leaves;
    for (const auto& [s, e] : code) {
        auto next = std::upper_bound(starts.begin(), starts.end(), s);
        for (u32 from = s; from < e && !sc.all;) {
            while (next != starts.end() && *next <= from) ++next;
            u32 to = next != starts.end() && *next < e ? *next : e;
            to = (u32)std::min<u64>(to, (u64)from + 4u * TRACE_MAX_INSNS);
            if (every_region || region_reaches_small_data(sc, from, to, ops, leaves)) scan_region(from, to, &sc, &starts);
            from = to;
        }
    }
    if (!sc.all) sc.settle_objects();
    return sc;
}

ImageFact<SmallDataScan> g_small_data{[] { return small_data_writes_scan(); }};
}  // namespace

const SmallDataScan& small_data_written() { return g_small_data.get(); }

bool literal_section(const char* name) {
    return name && (std::strncmp(name, ".rodata", 7) == 0 || std::strncmp(name, ".lit", 4) == 0 ||
                    std::strcmp(name, ".sdata") == 0);
}

bool literal_word(u32 at, u32 size, bool* small_data) {
    const char* sec = loaded_image_section_of(at, size);
    if (!literal_section(sec)) return false;
    if (std::strcmp(sec, ".sdata") != 0) return true;
    const SmallDataScan& w = small_data_written();
    if (w.all || !w.inside(at) || w.written[(at - w.sd) / 4u]) return false;
    if (small_data) *small_data = true;
    return true;
}
}  // namespace image_analysis

using namespace image_analysis;

std::vector<u32> image_small_data_written(bool every_region) {
    std::vector<u32> out;
    if (!loaded_image_accepted()) return out;
    const SmallDataScan sc = small_data_writes_scan(every_region);
    for (u32 k = 0; k < sc.written.size(); ++k)
        if (sc.all || sc.written[k]) out.push_back(sc.sd + 4u * k);
    return out;
}
