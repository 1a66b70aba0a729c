/*
 * Assembles a synthetic relocatable ELF image in memory and can save it to disk. Callers queue
 * segments, relocations, imports and named sections on an EbootBuilder; build() works on copies of
 * those lists, adds the import segment and any leading segment, then lays everything out front to
 * back in one byte vector. Header fields that depend on later offsets are filled in once those
 * offsets are known. Relocations name segments by program-header index, so a segment inserted in
 * front has to renumber them. The remaining code gives tests a temporary folder and whole-file
 * reads and writes.
 */
#include "tests/support/eboot_builder.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "runtime/core/guest_memory.h"
#include "game/libc/entries.h"

namespace {
constexpr u32 IMPORT_SEG_VADDR = 0x3E0000;  // guest 0x08BF0000, below the stub area
// Grows the vector with zeros when the field lies past its end, so fields can be written in any
// order. The bytes are copied in host order, which gives the file's little-endian form on a
// little-endian host.
void put16(std::vector<u8>& v, u32 off, u16 w) {
    if (v.size() < off + 2) v.resize(off + 2);
    std::memcpy(&v[off], &w, 2);
}
}  // namespace

EbootBuilder::EbootBuilder() : entry_offset(entry::libc_start - IMAGE_BASE) {}

// Each placement must lie wholly inside [from, to), because the buffer is exactly that long. With
// `from` at image offset 0x100 and `to` at 0x120, a word at image offset 0x108 lands at byte 8 of
// a 32-byte segment. Where placements overlap, the later one wins.
int EbootBuilder::add_words_section(const char* name, u32 from, u32 to, std::initializer_list<Words> places) {
    std::vector<u8> bytes(to - from, 0);
    for (const Words& p : places) std::memcpy(bytes.data() + (p.at - from), p.words, 4 * p.count);
    const int index = add_segment(from - IMAGE_BASE, std::move(bytes));
    sections.push_back(Section{name, from - IMAGE_BASE, to - from});
    return index;
}

void EbootBuilder::put32(std::vector<u8>& v, u32 off, u32 w) {
    if (v.size() < off + 4) v.resize(off + 4);
    std::memcpy(&v[off], &w, 4);
}

// Unlike put32 this does not grow the vector: off + 4 must not exceed its size.
u32 EbootBuilder::get32(const std::vector<u8>& v, u32 off) {
    u32 w;
    std::memcpy(&w, &v[off], 4);
    return w;
}

int EbootBuilder::add_segment(u32 vaddr, std::vector<u8> data, u32 memsz) {
    // A memsz of 0 stands for the data's own size, which has to be read before the data is moved
    // away below.
    u32 ms = memsz ? memsz : (u32)data.size();
    segments.push_back(Segment{vaddr, std::move(data), ms});
    return (int)segments.size() - 1;
}

void EbootBuilder::add_import(const std::string& module, std::vector<u32> nids) {
    imports.push_back(Import{module, std::move(nids)});
}

// `.text` matches as a prefix, so `.text.hot` counts as code; the other names must match exactly,
// so `.init_array` does not.
bool EbootBuilder::code_section_name(const std::string& n) {
    return n.rfind(".text", 0) == 0 || n == ".init" || n == ".fini" || n == ".sceStub.text";
}

std::vector<u8> EbootBuilder::build() {
    // Working on copies keeps the queued lists as the caller left them, so build() can run again
    // without adding the leading segment or import data twice.
    std::vector<Segment> segs = segments;
    std::vector<std::vector<Reloc>> relocs = reloc_sections;
    std::vector<Section> secs = sections;
    u32 modinfo_vaddr = 0;
    int modinfo_seg = -1;
    // A segment put in front of the others moves the relocations' program-header indices on.
    const auto put_first = [&](Segment seg) {
        // Only relocations already in `relocs` are renumbered. The import relocations built
        // further down join that list after their own indices are settled.
        segs.insert(segs.begin(), std::move(seg));
        for (auto& rs : relocs)
            for (auto& r : rs) ++r.offset_base, ++r.addr_base;
    };

    if (module_layout) {
        // Linked from 0, the module begins with its code: `.text` runs from relative 0 to the end
        // of the code placed in it, and holds the other `.text...` sections that lie before that
        // end (the linker puts every input's code there). The bytes before the placed code are
        // zero-filled by a segment of their own at vaddr 0 that loads nothing from the file: what
        // the file does not give holds no code, so the analysis reads the test's code as before,
        // at no cost for the megabytes before it.
        const auto text = std::find_if(secs.begin(), secs.end(), [](const Section& x) { return x.name == ".text"; });
        if (text != secs.end() && text->vaddr > 0) {
            // For example, code placed at 0x1000 with size 0x200 gives a section from 0 to 0x1200
            // and a leading segment of 0x1000 zero bytes.
            const u32 placed = text->vaddr, end = text->vaddr + text->size;
            text->vaddr = 0;
            text->size = end;
            // Copied because the erase below also removes the `.text` entry itself and invalidates
            // the iterator; the copy then goes back in first place.
            const Section whole = *text;
            std::erase_if(secs, [&](const Section& x) { return x.name.rfind(".text", 0) == 0 && x.vaddr + x.size <= end; });
            secs.insert(secs.begin(), whole);
            put_first(Segment{0, {}, placed});
        }
    }

    if (with_module_info) {
        // One segment holds the module info, library records, names, NID tables and stubs. In the
        // module layout it begins with the stubs (the code after the module's own) and the
        // records, module info, names and NIDs follow the stub area, in that order; in the other
        // layout the module info, records, names and NIDs come before the stub area.
        const u32 stub_area = STUB_AREA_START - IMAGE_BASE;
        // Offsets into `d` below are relative to this base, and adding it gives the vaddr. In the
        // module layout the segment starts at the stub area, so stub_rel is 0.
        const u32 base = module_layout ? stub_area : IMPORT_SEG_VADDR;
        const u32 stub_rel = stub_area - base;
        const u32 rec_bytes = 4u * (u32)record_words;
        u32 stub_count = 0;
        for (auto& im : imports) stub_count += (u32)im.nids.size();
        // A stub is two words, hence 8 bytes for each imported function.
        if (8u * stub_count > STUB_AREA_END - STUB_AREA_START) throw std::runtime_error("more stubs than the stub area holds");
        // The records start after the whole stub area, however few stubs are used, or at 0x40, the
        // first multiple of 16 past the 52-byte module info.
        const u32 lib_at = module_layout ? STUB_AREA_END - STUB_AREA_START : 0x40u;
        const u32 lib_end = lib_at + rec_bytes * (u32)imports.size();
        const u32 info_at = module_layout ? lib_end : 0u;
        std::vector<u8> d(module_layout ? info_at + 52u : 0x40u, 0);
        u32 names_at = module_layout ? info_at + 52u : lib_end;
        u32 p = names_at;
        std::vector<u32> name_off, nid_off;
        for (auto& im : imports) {
            name_off.push_back(p);
            for (std::size_t i = 0; i < im.module.size(); ++i) {
                if (d.size() <= p + i) d.resize(p + i + 1);
                d[p + i] = (u8)im.module[i];
            }
            // Leaves room for the terminator, then rounds up to a word boundary so the next name
            // and the NID tables stay aligned: a 5-letter name at 0x40 ends at 0x46 and the next
            // begins at 0x48.
            p += (u32)im.module.size() + 1;
            p = (p + 3) & ~3u;
        }
        const u32 nids_at = p;
        for (auto& im : imports) {
            nid_off.push_back(p);
            for (u32 n : im.nids) {
                put32(d, p, n);
                p += 4;
            }
        }
        if (!module_layout && p > stub_rel) throw std::runtime_error("import data overlaps the stub area");
        if (module_layout && base + p > IMAGE_END - IMAGE_BASE) throw std::runtime_error("import data runs past the image");
        std::vector<Reloc> rel;
        const int seg_index = (int)segs.size();
        // Stores an address in one of two forms: relative value 0x100 is written as 0x100 with a
        // relocation to add the base at load, or as IMAGE_BASE + 0x100 with no relocation.
        auto addr_word = [&](u32 off, u32 rel_value) {
            if (relocate_import_words) {
                put32(d, off, rel_value);
                rel.push_back(Reloc{off, 2, 0, 0});  // bases filled in below
            } else {
                put32(d, off, IMAGE_BASE + rel_value);
            }
        };
        u32 stub_at = stub_rel;
        for (std::size_t i = 0; i < imports.size(); ++i) {
            u32 r = lib_at + rec_bytes * (u32)i;
            addr_word(r, base + name_off[i]);
            put16(d, r + 4, 0x0011);
            put16(d, r + 6, 0x0009);
            // The direct byte writes below do not grow the vector as put16 and put32 do, so the
            // record's first 12 bytes must exist first.
            d.resize(std::max<std::size_t>(d.size(), r + 12));
            d[r + 8] = (u8)record_words;
            d[r + 9] = 0;
            put16(d, r + 10, (u16)imports[i].nids.size());
            addr_word(r + 12, base + nid_off[i]);
            // Has to be written before the inner loop moves stub_at on. Stubs are contiguous
            // across libraries: after a first library of three functions, the second one's stubs
            // begin 24 bytes further.
            addr_word(r + 16, base + stub_at);
            if (record_words == 6) put32(d, r + 20, 0);
            for (std::size_t k = 0; k < imports[i].nids.size(); ++k) {
                put32(d, stub_at, 0x03E00008);  // jr ra
                // The instruction after a MIPS jump runs in its delay slot; a zero word is a nop.
                put32(d, stub_at + 4, 0);
                stub_at += 8;
            }
        }
        // Module info: attributes, version, name, gp, ent_top, ent_end, stub_top, stub_end.
        put16(d, info_at + 0, 0);
        put16(d, info_at + 2, 0x0101);
        const char* nm = "TestModule";
        for (std::size_t i = 0; nm[i]; ++i) d[info_at + 4 + i] = (u8)nm[i];
        put32(d, info_at + 32, gp);
        put32(d, info_at + 36, 0);
        put32(d, info_at + 40, 0);
        // The record range is half-open, so both words are equal when there are no imports.
        addr_word(info_at + 44, base + lib_at);
        addr_word(info_at + 48, base + lib_end);
        if (!module_layout && d.size() < stub_rel) d.resize(stub_rel);
        segs.push_back(Segment{base, d, (u32)d.size()});
        modinfo_vaddr = base + info_at;
        modinfo_seg = seg_index;
        if (!rel.empty()) {
            // The import words' offsets are relative to the import segment; their address base
            // is a segment at vaddr 0 (a 4-byte one is added in front when there is none).
            int zero_seg = -1;
            for (std::size_t i = 0; i < segs.size(); ++i)
                if (segs[i].vaddr == 0) { zero_seg = (int)i; break; }
            if (zero_seg < 0) {
                put_first(Segment{0, std::vector<u8>(4, 0), 4});
                // The segment put in front moves the import segment up by one, and its relocations
                // must take the new index.
                ++modinfo_seg;
                zero_seg = 0;
            }
            for (auto& r : rel) {
                r.offset_base = (u8)modinfo_seg;
                r.addr_base = (u8)zero_seg;
            }
            relocs.push_back(rel);
        }
        if (module_layout) {
            if (stub_count) secs.push_back(Section{".sceStub.text", stub_area, 8u * stub_count});
            if (!imports.empty()) secs.push_back(Section{".lib.stub", base + lib_at, lib_end - lib_at});
        }
        if (module_info_section) secs.push_back(Section{".rodata.sceModuleInfo", modinfo_vaddr, 52});
        if (module_layout && !imports.empty()) {
            secs.push_back(Section{".rodata.sceResident", base + names_at, nids_at - names_at});
            if (p > nids_at) secs.push_back(Section{".rodata.sceNid", base + nids_at, p - nids_at});
        }
    }

    // Layout: ELF header, program headers, segment data, relocation data, strtab, sections.
    std::vector<u8> out(52, 0);
    out[0] = 0x7F; out[1] = 'E'; out[2] = 'L'; out[3] = 'F';
    out[4] = 1; out[5] = 1; out[6] = 1;
    put16(out, 16, 0xFFA0);
    put16(out, 18, 8);
    put32(out, 20, 1);
    put32(out, 24, entry_offset);
    const u32 phoff = 52;
    put32(out, 28, phoff);
    put16(out, 40, 52);
    put16(out, 42, 32);
    put16(out, 44, (u16)segs.size());
    put16(out, 46, 40);
    // Reserves the program headers now, because their file offsets are known only after the
    // segment data is appended.
    out.resize(phoff + 32 * segs.size(), 0);
    std::vector<u32> seg_file_off;
    for (auto& s : segs) {
        while (out.size() % 16) out.push_back(0);
        seg_file_off.push_back((u32)out.size());
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    for (std::size_t i = 0; i < segs.size(); ++i) {
        u32 ph = phoff + 32 * (u32)i;
        put32(out, ph + 0, 1);
        put32(out, ph + 4, seg_file_off[i]);
        put32(out, ph + 8, segs[i].vaddr);
        u32 paddr = segs[i].vaddr;
        // The first program header's physical address carries the module info's file offset. With
        // the import segment at file offset 0x200 and the info 0x40 into it, this gives 0x240,
        // whether or not a section names the info.
        if (i == 0 && modinfo_seg >= 0) paddr = seg_file_off[modinfo_seg] + (modinfo_vaddr - segs[modinfo_seg].vaddr);
        put32(out, ph + 12, paddr);
        put32(out, ph + 16, (u32)segs[i].data.size());
        put32(out, ph + 20, segs[i].memsz);
        put32(out, ph + 24, 7);
        put32(out, ph + 28, 16);
    }
    std::vector<u32> rel_off;
    for (auto& rs : relocs) {
        while (out.size() % 4) out.push_back(0);
        rel_off.push_back((u32)out.size());
        for (auto& r : rs) {
            u32 at = (u32)out.size();
            put32(out, at, r.offset);
            // Packs type and both segment indices into one word: type 2, offset base 3 and address
            // base 1 give 0x00010302.
            put32(out, at + 4, (u32)r.type | (u32)r.offset_base << 8 | (u32)r.addr_base << 16);
        }
    }
    // Section name table.
    std::string strtab(1, '\0');
    // Returns the name's offset in the table. Offset 0 is already the empty name, and all names
    // must be added before the table is copied into the output.
    auto add_name = [&](const std::string& n) {
        u32 o = (u32)strtab.size();
        strtab += n;
        strtab.push_back('\0');
        return o;
    };
    u32 shstr_name = add_name(".shstrtab");
    std::vector<u32> sec_names, rel_names;
    for (auto& s : secs) sec_names.push_back(add_name(s.name));
    for (std::size_t i = 0; i < relocs.size(); ++i) rel_names.push_back(add_name(".rel.sceStub"));
    u32 strtab_off = (u32)out.size();
    out.insert(out.end(), strtab.begin(), strtab.end());
    while (out.size() % 4) out.push_back(0);
    u32 shoff = (u32)out.size();
    // The 2 counts the null section at index 0 and the name table at index 1, the index stored in
    // the last header field.
    u32 nsec = 2 + (u32)secs.size() + (u32)relocs.size();
    out.resize(shoff + 40 * nsec, 0);
    auto sh = [&](u32 idx, u32 name, u32 type, u32 addr, u32 off, u32 size) {
        u32 b = shoff + 40 * idx;
        put32(out, b + 0, name);
        put32(out, b + 4, type);
        put32(out, b + 12, addr);
        put32(out, b + 16, off);
        put32(out, b + 20, size);
    };
    sh(1, shstr_name, 3, 0, strtab_off, (u32)strtab.size());
    u32 idx = 2;
    for (std::size_t i = 0; i < secs.size(); ++i) {
        // The file offset is left at 0, so a section's bytes are found through its address and the
        // program headers.
        sh(idx, sec_names[i], 1, secs[i].vaddr, 0, secs[i].size);
        // Flags as a real file has them: allocated, and machine code for the code sections.
        put32(out, shoff + 40 * idx + 8, code_section_name(secs[i].name) ? 6u : 2u);
        ++idx;
    }
    for (std::size_t i = 0; i < relocs.size(); ++i)
        sh(idx++, rel_names[i], 0x700000A0, 0, rel_off[i], (u32)relocs[i].size() * 8);
    put32(out, 32, shoff);
    put16(out, 48, (u16)nsec);
    put16(out, 50, 1);
    return out;
}

void EbootBuilder::write(const std::string& path) {
    std::vector<u8> b = build();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/ondrel_test_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char* p = mkdtemp(tmpl);
    if (!p) throw std::runtime_error("mkdtemp failed");
    path = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

void TempDir::write_file(const std::string& rel, const std::vector<u8>& bytes) const {
    std::filesystem::path p = file(rel);
    // Creates missing parent folders, so `rel` may name a nested file.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

void TempDir::write_text(const std::string& rel, const std::string& text) const {
    write_file(rel, std::vector<u8>(text.begin(), text.end()));
}

// Gives an empty string when the file cannot be opened.
std::string TempDir::read_text(const std::string& rel) const {
    std::ifstream f(file(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void TempDir::mkdirs(const std::string& rel) const { std::filesystem::create_directories(file(rel)); }

std::vector<u8> read_file_bytes(const std::string& path) {
    std::vector<u8> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        u8 buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}
