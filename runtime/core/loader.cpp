/*
 * Reads a PSP ELF executable from a host file into guest memory at IMAGE_BASE, relocates it there
 * and hands its import stubs to the HLE layer. load_eboot_expect wraps the real work in
 * load_eboot_checked, which goes from file checks through segments, relocations, the entry check
 * and sections to read_imports; the order matters, since each step reads what the one before left
 * in the buffer or in guest memory. The outcome is kept in globals that every load resets or
 * replaces. The loaded_image_ queries answer from them only while the last load succeeded and
 * guest memory is still of the same generation. A failure leaves one sentence in g_problem and a
 * negative code.
 */
#include "runtime/core/loader.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "runtime/core/text.h"

namespace {
constexpr u32 IMAGE_SIZE = IMAGE_END - IMAGE_BASE;
constexpr u32 SHT_PSP_REL = 0x700000A0u;
// addr is a guest address with IMAGE_BASE already added, not the relative address the section
// header holds.
struct ImageSection {
    std::string name;
    u32 addr;
    u32 size;
    u32 flags;  // the section header's flags (SHF_ALLOC = 2: loaded, SHF_EXECINSTR = 4: machine code)
};
constexpr u32 SHF_ALLOC = 2u;
constexpr u32 SHF_EXECINSTR = 4u;
// Every named section of the image; as many as the file's section headers list.
std::vector<ImageSection> g_sections;

// The accepted image: the memory generation it was loaded into, its entry, gp and the file-backed
// ranges of its segments.
struct LoadedRange {
    // Guest addresses, half-open: end is the first byte past the range.
    u32 start, end;
};
bool g_accepted = false;
u32 g_accepted_gen = 0;
u32 g_load_serial = 0;
// Written only at the end of a successful load, so after a failed one they can still hold older
// values; read them through loaded_image_entry and loaded_image_gp, which check acceptance first.
u32 g_entry = 0, g_gp = 0;
// In program header order and not merged: ranges of neighbouring segments may touch or overlap
// here.
std::vector<LoadedRange> g_file_ranges;
// The code the file holds: each section marked as machine code, in header order, cut to the runs
// of bytes segments loaded from the file (bytes a segment only zero-fills hold no code).
std::vector<LoadedRange> g_code_runs;

// The sentence load_eboot_problem gives, and the file it names (as fit for a log line).
char g_problem[768];
char g_path[512];

// Records why the load failed and gives back `code`. The text follows the file's name.
int fail(int code, const char* fmt, ...) ONDREL_PRINTF(2, 3);
// The path is limited to the first 512 of the 768 bytes, so even a very long one leaves space for
// the reason, which vsnprintf cuts if it does not fit. The space written over the path's
// terminator is followed by the new text and its own terminator.
int fail(int code, const char* fmt, ...) {
    copy_cut(g_problem, sizeof g_problem - 256, g_path);  // room left for the reason
    std::size_t n = std::strlen(g_problem);
    g_problem[n++] = ' ';
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_problem + n, sizeof g_problem - n, fmt, ap);
    va_end(ap);
    return code;
}
// The common form of a structure that lies outside the file or the image.
#define DAMAGED "is truncated or damaged: "

// A view of the file's bytes that owns nothing; the buffer must outlive it. The readers check no
// bounds, so has() must have covered the offset first. They copy with memcpy because offsets taken
// from the file need not be aligned.
struct File {
    const u8* data;
    u64 size;
    // Compares len with what is left after off instead of adding the two, so a huge off or len
    // cannot wrap around and pass.
    bool has(u64 off, u64 len) const { return off <= size && len <= size - off; }
    u32 u32at(u64 off) const { u32 v; std::memcpy(&v, data + off, 4); return v; }
    u16 u16at(u64 off) const { u16 v; std::memcpy(&v, data + off, 2); return v; }
};

// vaddr is relative to IMAGE_BASE. paddr takes no part in placing the segment; the first header's
// is used later as the file offset of the module info.
struct Phdr {
    u32 offset, vaddr, paddr, filesz, memsz;
};

// Reads the import table: module info -> stub libraries -> one StubEntry per stub.
int read_imports(u32 modinfo_addr) {
    if (modinfo_addr < IMAGE_BASE || modinfo_addr + 52 > IMAGE_END)
        return fail(-3, DAMAGED "its module info at %08X lies outside the image.", modinfo_addr);
    // The pointers are masked before the range checks, so that the comparisons with IMAGE_BASE and
    // IMAGE_END see plain addresses.
    const u32 stub_top = rd32(modinfo_addr + 44) & GUEST_ADDR_MASK;
    const u32 stub_end = rd32(modinfo_addr + 48) & GUEST_ADDR_MASK;
    if (stub_top > stub_end || stub_top < IMAGE_BASE || stub_end > IMAGE_END)
        return fail(-3, DAMAGED "its import table (%08X-%08X) lies outside the image.", stub_top, stub_end);
    // Static, so the table takes no stack and outlives the call; the next load writes over it.
    static StubEntry rows[HLE_MAX_STUBS];
    u32 count = 0;
    u32 p = stub_top;
    while (p < stub_end) {
        // 20 bytes is the part each record has in common, and the reads below reach up to p + 19.
        // The length the record claims can be checked only after this.
        if (p + 20 > stub_end) return fail(-3, DAMAGED "the import record at %08X is cut off by the end of the import table.", p);
        const u32 name_addr = rd32(p) & GUEST_ADDR_MASK;
        const u8 words = rd8(p + 8);
        const u16 nstubs = rd16(p + 10);
        const u32 nid_table = rd32(p + 12) & GUEST_ADDR_MASK;
        const u32 stub_table = rd32(p + 16) & GUEST_ADDR_MASK;
        // The size is 5 or 6 words, so p moves on by 20 or 24 bytes. Refusing 0 here also keeps
        // the loop from standing still on one record.
        if (words != 5 && words != 6)
            return fail(-3, DAMAGED "the import record at %08X claims %u words (5 or 6 are valid).", p, (unsigned)words);
        if (p + 4u * words > stub_end)
            return fail(-3, DAMAGED "the import record at %08X is cut off by the end of the import table.", p);
        char module[32] = "";
        // A null name is accepted and leaves the module name empty; a name outside the image is an
        // error.
        if (name_addr) {
            if (name_addr < IMAGE_BASE || name_addr >= IMAGE_END)
                return fail(-3, DAMAGED "the module name of the import record at %08X lies outside the image.", p);
            guest_read_cstr(name_addr, module, sizeof module);
        }
        // Stubs lie 8 bytes apart and their NIDs 4, so import 3 has its stub at stub_table + 24
        // and its NID at nid_table + 12. Both addresses are computed in 64 bits, so a table near
        // the top of the address space fails the range checks instead of wrapping past them.
        for (u32 i = 0; i < nstubs; ++i) {
            const u64 at = (u64)stub_table + 8ull * i;
            const u64 nid_at = (u64)nid_table + 4ull * i;
            if (at < STUB_AREA_START || at + 8 > STUB_AREA_END)
                return fail(-3, DAMAGED "import %u of module '%s' has its stub at %08llX, outside the stub area %08X-%08X.", i,
                            LogText(module, sizeof module).c_str(), (unsigned long long)at, STUB_AREA_START, STUB_AREA_END);
            if (nid_at < IMAGE_BASE || nid_at + 4 > IMAGE_END)
                return fail(-3, DAMAGED "the NID of import %u of module '%s' lies outside the image.", i,
                            LogText(module, sizeof module).c_str());
            if (count >= HLE_MAX_STUBS)
                return fail(-3, DAMAGED "its import table lists more than %u functions.", HLE_MAX_STUBS);
            StubEntry& e = rows[count++];
            std::memcpy(e.module, module, sizeof e.module);
            e.nid = rd32((u32)nid_at);
            e.addr = (u32)at;
        }
        p += 4u * words;
    }
    // Reached only when every record was valid: a table that fails halfway hands over nothing.
    hle_set_stubs(rows, count);
    return 0;
}
}  // namespace

// Gives the first section of that name in header order; either output may be null. Unlike the
// loaded_image_ queries it does not ask whether the load was accepted.
bool image_find_section(const char* name, u32* addr, u32* size) {
    for (const ImageSection& s : g_sections) {
        if (s.name == name) {
            if (addr) *addr = s.addr;
            if (size) *size = s.size;
            return true;
        }
    }
    return false;
}

// Points at a static buffer that the next load empties and may refill; it is empty after a
// successful load.
const char* load_eboot_problem() { return g_problem; }

int load_eboot(const char* path) { return load_eboot_expect(path, runtime_game_entries().user_main); }

namespace {
int load_eboot_checked(const char* path, u32 expected_entry);
}

// The serial goes up for failed loads too, so a change in it means that a load was tried, not that
// one succeeded. The generation is taken after the load, and the ranges a failed load had gathered
// are dropped here.
int load_eboot_expect(const char* path, u32 expected_entry) {
    const int rc = load_eboot_checked(path, expected_entry);
    ++g_load_serial;
    g_accepted = rc == 0;
    g_accepted_gen = guest_mem_generation();
    if (!g_accepted) g_file_ranges.clear(), g_code_runs.clear();
    return rc;
}

// Once guest memory moves to another generation the image counts as gone, although the globals
// still describe it.
bool loaded_image_accepted() { return g_accepted && g_accepted_gen == guest_mem_generation(); }
u32 loaded_image_serial() { return g_load_serial; }
u32 loaded_image_entry() { return loaded_image_accepted() ? g_entry : 0u; }
u32 loaded_image_gp() { return loaded_image_accepted() ? g_gp : 0u; }

// The whole of [addr, addr + len) must lie in one section: in a section of 0x20 bytes, offset 0x18
// with len 8 fits and with len 9 does not. The name belongs to g_sections, so the pointer is good
// only until the next load.
const char* loaded_image_section_of(u32 addr, u32 len) {
    if (!loaded_image_accepted()) return nullptr;
    for (const ImageSection& s : g_sections)
        if (addr >= s.addr && (u64)addr + len <= (u64)s.addr + s.size) return s.name.c_str();
    return nullptr;
}

// The span must fit inside a single segment's range. One that crosses from a segment into another
// touching it gives false, as the ranges are not joined here.
bool loaded_image_file_bytes(u32 addr, u32 len) {
    if (!loaded_image_accepted()) return false;
    for (const LoadedRange& r : g_file_ranges)
        if (addr >= r.start && (u64)addr + len <= r.end) return true;
    return false;
}

// For walking the ranges by index from 0 until it returns false. The outputs must not be null and
// are left alone on false.
bool loaded_image_file_range(u32 index, u32* start, u32* end) {
    if (!loaded_image_accepted() || index >= g_file_ranges.size()) return false;
    *start = g_file_ranges[index].start;
    *end = g_file_ranges[index].end;
    return true;
}

// The index counts runs, not sections: a section whose file bytes are split by a gap gives
// several, and one without file bytes gives none.
bool loaded_image_code_section(u32 index, u32* addr, u32* size) {
    if (!loaded_image_accepted() || index >= g_code_runs.size()) return false;
    *addr = g_code_runs[index].start;
    *size = g_code_runs[index].end - g_code_runs[index].start;
    return true;
}

// Finds how far the bytes from the file go on without a gap from addr, no further than the end of
// the first section that holds it. Gives 0 if no section holds addr or its byte did not come from
// the file.
u32 loaded_image_section_file_end(u32 addr) {
    if (!loaded_image_accepted()) return 0;
    for (const ImageSection& s : g_sections) {
        if (addr < s.addr || addr >= s.addr + s.size) continue;
        // Segments whose bytes meet or overlap make one run: the first word past every one of
        // them that holds the end found so far ends it.
        const auto past = [](u32 at) {
            u32 end = 0;
            for (const LoadedRange& r : g_file_ranges)
                if (at >= r.start && at < r.end) end = std::max(end, r.end);
            return end;
        };
        u32 end = past(addr);
        if (end == 0) return 0;
        const u32 limit = s.addr + s.size;
        // end is itself the first byte past the run, so looking it up finds a range that starts
        // exactly there. With a section 0x1000-0x1800 and ranges 0x1000-0x1200 and 0x1200-0x1500,
        // addr 0x1100 gives 0x1200, then 0x1500, where nothing follows. Each step returns a larger
        // end, so the loop stops.
        for (u32 more = end; end < limit && (more = past(end)) != 0;) end = more;
        return std::min(limit, end);
    }
    return 0;
}

namespace {
// Returns 0, -1 if the file cannot be opened, -2 if it cannot be read, -3 if its contents are not
// usable, or -4 if the entry is another one. Guest memory is written before the later checks, so a
// failure from the relocations on leaves a partly prepared image there.
int load_eboot_checked(const char* path, u32 expected_entry) {
    g_sections.clear();
    g_file_ranges.clear();
    g_code_runs.clear();
    g_problem[0] = 0;
    copy_cut(g_path, sizeof g_path, LogText(path).c_str());
    HostFile h = host_file_open(path, HOST_READ);
    if (h < 0) {
        int is_dir = 0;
        if (host_stat(path, nullptr, &is_dir) != 0) return fail(-1, "does not exist.");
        if (is_dir) return fail(-1, "is a folder, not a file.");
        return fail(-1, "exists but cannot be opened for reading (check its permissions).");
    }
    const i64 size = host_file_seek(h, 0, 2);
    if (size < 0 || host_file_seek(h, 0, 0) != 0) {
        host_file_close(h);
        return fail(-2, "cannot be read: its size cannot be found.");
    }
    // The whole file is read into memory: refuse one far larger than an image can use.
    if ((u64)size > EBOOT_FILE_MAX) {
        host_file_close(h);
        log_printf("loader: %s is %lld bytes, more than the %llu an image can use", g_path, (long long)size,
                   (unsigned long long)EBOOT_FILE_MAX);
        return fail(-2, "is too large: %lld bytes, more than the %llu bytes an image of this game can use.", (long long)size,
                    (unsigned long long)EBOOT_FILE_MAX);
    }
    // The nothrow form gives null when memory is short, so that case ends in a message and not an
    // exception.
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[(std::size_t)size + 16]());
    if (!buf) {
        host_file_close(h);
        return fail(-2, "cannot be read: there is not enough memory for its %lld bytes.", (long long)size);
    }
    const i64 got = host_file_read(h, buf.get(), (u64)size);
    host_file_close(h);
    if (got != size)
        return fail(-2, "could not be read whole: %lld of its %lld bytes were read.", (long long)(got < 0 ? 0 : got),
                    (long long)size);
    const File f{buf.get(), (u64)size};

    // The checks go from the plainest cause to the most detailed, so an empty or encrypted file
    // gets its own message before the ELF tests would reject it. The has(0, 4) tests cover files
    // shorter than a signature.
    if (size == 0) return fail(-3, "is empty, so it is not a PSP executable.");
    if (f.has(0, 4) && std::memcmp(f.data, "~PSP", 4) == 0)
        return fail(-3, "is still encrypted (it begins with ~PSP): this program needs the decrypted EBOOT.BIN.");
    if (!f.has(0, 4) || f.u32at(0) != 0x464C457Fu)
        return fail(-3, "is not a PSP executable: it does not begin with the ELF signature 7F 45 4C 46.");
    if (!f.has(0, 52)) return fail(-3, DAMAGED "the ELF header is cut short (%lld of its 52 bytes).", (long long)size);
    const u32 e_entry = f.u32at(24), e_phoff = f.u32at(28), e_shoff = f.u32at(32);
    const u16 e_phnum = f.u16at(44), e_shnum = f.u16at(48), e_shstrndx = f.u16at(50);
    if (!f.has(e_phoff, 32ull * e_phnum))
        return fail(-3, DAMAGED "the program header table (%u entries at offset 0x%X) runs past the end of the file (%lld bytes).",
                    (unsigned)e_phnum, e_phoff, (long long)size);
    // A file without section headers passes. It then gets no relocations and no named sections,
    // and the module info has to come from the first program header.
    if (e_shnum && !f.has(e_shoff, 40ull * e_shnum))
        return fail(-3, DAMAGED "the section header table (%u entries at offset 0x%X) runs past the end of the file (%lld bytes).",
                    (unsigned)e_shnum, e_shoff, (long long)size);

    // Program headers: every one is loaded.
    std::vector<Phdr> ph(e_phnum);
    // All headers are checked before any segment is copied, so a bad one is refused with guest
    // memory still untouched.
    for (u32 i = 0; i < e_phnum; ++i) {
        const u64 o = e_phoff + 32ull * i;
        ph[i] = Phdr{f.u32at(o + 4), f.u32at(o + 8), f.u32at(o + 12), f.u32at(o + 16), f.u32at(o + 20)};
        // The larger size counts, since filesz bytes are copied and memory is then cleared up to
        // memsz. With filesz 0x300 and memsz 0x500 the span is 0x500 and the last 0x200 bytes are
        // zeroed.
        const u64 span = ph[i].memsz > ph[i].filesz ? ph[i].memsz : ph[i].filesz;
        if (!f.has(ph[i].offset, ph[i].filesz))
            return fail(-3, DAMAGED "segment %u (0x%X bytes at file offset 0x%X) runs past the end of the file (%lld bytes).", i,
                        ph[i].filesz, ph[i].offset, (long long)size);
        if ((u64)ph[i].vaddr + span > IMAGE_SIZE)
            return fail(-3,
                        "is a different build of the game: its segment %u reaches %08llX, past the end of the image "
                        "this program was made for (%08X-%08X).",
                        i, (unsigned long long)(IMAGE_BASE + (u64)ph[i].vaddr + span), IMAGE_BASE, IMAGE_END);
    }
    for (const Phdr& p : ph) {
        if (p.filesz) g_file_ranges.push_back(LoadedRange{IMAGE_BASE + p.vaddr, IMAGE_BASE + p.vaddr + p.filesz});
        std::memcpy(gptr(IMAGE_BASE + p.vaddr), f.data + p.offset, p.filesz);
        if (p.memsz > p.filesz) std::memset(gptr(IMAGE_BASE + p.vaddr + p.filesz), 0, p.memsz - p.filesz);
    }

    // The high-half rule reads the immediates from the image as loaded, before relocation.
    std::unique_ptr<u8[]> snap(new u8[IMAGE_SIZE]);
    std::memcpy(snap.get(), gptr(IMAGE_BASE), IMAGE_SIZE);
    // Takes an offset into the image, not a guest address.
    auto snap32 = [&](u32 off) { u32 v; std::memcpy(&v, snap.get() + off, 4); return v; };

    // Relocations.
    int count = 0;
    // Patches guest memory in place, section by section, so a bad entry found late leaves the
    // earlier ones applied.
    for (u32 s = 0; s < e_shnum; ++s) {
        const u64 sh = e_shoff + 40ull * s;
        if (f.u32at(sh + 4) != SHT_PSP_REL) continue;
        const u32 off = f.u32at(sh + 16), sz = f.u32at(sh + 20);
        if (sz < 8) continue;
        if (!f.has(off, sz))
            return fail(-3, DAMAGED "relocation section %u (0x%X bytes at offset 0x%X) runs past the end of the file (%lld bytes).",
                        s, sz, off, (long long)size);
        const u32 n = sz / 8;
        // Validates one entry and gives its place (image offset); a bad entry records why.
        auto place = [&](u32 j, u32* P, u32* info) -> bool {
            const u32 r_offset = f.u32at(off + 8ull * j), r_info = f.u32at(off + 8ull * j + 4);
            // The low byte of r_info is the type, the next the segment the patched word lies in,
            // the third the segment whose address is added. 0x00010005 is type 5, a word in
            // segment 0, with the address of segment 1.
            const u32 ob = (r_info >> 8) & 0xFF, ab = (r_info >> 16) & 0xFF;
            if (ob >= e_phnum || ab >= e_phnum) {
                fail(-3, DAMAGED "relocation %u of section %u names segment %u, and the file has %u.", j, s, ob >= e_phnum ? ob : ab,
                     (unsigned)e_phnum);
                return false;
            }
            const u64 p = (u64)ph[ob].vaddr + r_offset;
            if (p + 4 > IMAGE_SIZE) {
                fail(-3, DAMAGED "relocation %u of section %u patches %08llX, outside the image.", j, s,
                     (unsigned long long)(IMAGE_BASE + p));
                return false;
            }
            *P = (u32)p;
            *info = r_info;
            return true;
        };
        // The low partner of a high-half entry: the next type-6 entry after it. The scan only
        // moves forward, so a section of many high halves costs one pass, not one per entry.
        u32 low_k = 0, low_place = 0;
        bool low_found = false;
        for (u32 j = 0; j < n; ++j) {
            u32 P, info;
            if (!place(j, &P, &info)) return -3;
            const u32 type = info & 0xFF;
            // Read from guest memory, not the snapshot, so entries that patch the same word build
            // on each other. A type outside 2 to 6 writes the word back unchanged and is still
            // counted.
            u32 W = rd32(IMAGE_BASE + P);
            if (type >= 2 && type <= 6) {
                const u32 S = IMAGE_BASE + ph[(info >> 16) & 0xFF].vaddr;
                switch (type) {
                case 2: W = W + S; break;
                case 3: break;
                // A jump holds its target divided by 4 in the low 26 bits, and the opcode above
                // them must survive. With S = 0x08804000, 0x0C000010 becomes 0x0E201010, a call to
                // 0x08804040.
                case 4: W = (W & 0xFC000000u) | ((W + (S >> 2)) & 0x03FFFFFFu); break;
                case 5: {
                    // A partner found earlier still serves while it lies after j: for types 5, 5,
                    // 6 both high halves use entry 2. If none was found, low_k stays at n and no
                    // later high half scans again.
                    if (low_k <= j) {
                        low_found = false;
                        for (low_k = j + 1; low_k < n; ++low_k) {
                            u32 infok;
                            if (!place(low_k, &low_place, &infok)) return -3;
                            if ((infok & 0xFF) == 6) {
                                low_found = true;
                                break;
                            }
                        }
                    }
                    // Sign-extended, because the instruction that uses the low half adds it as a
                    // signed number. Without a partner the low half counts as 0.
                    const u32 LO = low_found ? (u32)(i32)(i16)(snap32(low_place) & 0xFFFF) : 0u;
                    const u32 HI = snap32(P) & 0xFFFF;
                    // Adding 0x8000 rounds the high half up when the final low half will be
                    // negative. With S = 0x08804000, HI = 1 and LO = 0x9000 the result is 0x0881;
                    // type 6 makes the low half 0xD000, which is -0x3000, and together they give
                    // 0x0880D000.
                    W = (W & 0xFFFF0000u) | ((HI + ((S + LO + 0x8000u) >> 16)) & 0xFFFFu);
                    break;
                }
                case 6: W = (W & 0xFFFF0000u) | ((W + S) & 0xFFFFu); break;
                }
            }
            wr32(IMAGE_BASE + P, W);
            ++count;
        }
    }
    log_printf("loaded %s: %d relocations, image %08X-%08X", g_path, count, IMAGE_BASE, IMAGE_END);
    // Compared before any section is recorded, so an image of another build leaves g_sections
    // empty.
    if (IMAGE_BASE + e_entry != expected_entry)
        return fail(-4,
                    "is a different build of the game: its entry address is %08X, and this program was made for the "
                    "build whose entry is %08X.",
                    IMAGE_BASE + e_entry, expected_entry);

    // Named sections (constructor lists and the module info are found by name).
    u32 modinfo = 0;
    // A missing or unusable name table is not an error in itself: the sections stay unnamed and
    // the module info is looked for through the program header below.
    if (e_shnum && e_shstrndx < e_shnum) {
        const u64 strsh = e_shoff + 40ull * e_shstrndx;
        const u32 str_off = f.u32at(strsh + 16), str_size = f.u32at(strsh + 20);
        if (f.has(str_off, str_size)) {
            g_sections.reserve(e_shnum);
            for (u32 s = 0; s < e_shnum; ++s) {
                const u64 sh = e_shoff + 40ull * s;
                const u32 name = f.u32at(sh), flags = f.u32at(sh + 8), addr = f.u32at(sh + 12), sz = f.u32at(sh + 20);
                // Only the sections the image loads have a place in it: in a module linked from 0
                // the first of them lies at relative 0, while the string table and relocation
                // sections also say 0 and are not loaded.
                if (name >= str_size || !(flags & SHF_ALLOC) || (u64)addr + sz > IMAGE_SIZE) continue;
                const char* nm = reinterpret_cast<const char*>(f.data + str_off + name);
                // The length stops at the end of the string table, so a last name without a
                // terminator is not read past it.
                const std::size_t len = strnlen(nm, str_size - name);
                g_sections.push_back(ImageSection{std::string(nm, len), IMAGE_BASE + addr, sz, flags});
                if (g_sections.back().name == ".rodata.sceModuleInfo") modinfo = g_sections.back().addr;
            }
        }
    }
    // Relocatable images also name the module info's file offset in the first program header.
    if (!modinfo && e_phnum) {
        // The top bit is not part of the offset. All 52 bytes of the module info must lie in one
        // segment's file bytes; with p.offset 0x60 and vaddr 0, a file offset of 0x1060 becomes
        // IMAGE_BASE + 0x1000.
        const u32 foff = ph[0].paddr & 0x7FFFFFFFu;
        for (const Phdr& p : ph) {
            if (foff >= p.offset && (u64)foff + 52 <= (u64)p.offset + p.filesz) {
                modinfo = IMAGE_BASE + p.vaddr + (foff - p.offset);
                break;
            }
        }
    }
    if (!modinfo)
        return fail(-3, DAMAGED "it has no module info (no .rodata.sceModuleInfo section, and its first program header "
                            "points at none).");
    const int rc = read_imports(modinfo);
    if (rc == 0) {
        // Works on a copy, because loaded_image_file_range gives out g_file_ranges in header
        // order.
        std::vector<LoadedRange> runs = g_file_ranges;
        std::sort(runs.begin(), runs.end(), [](const LoadedRange& a, const LoadedRange& b) { return a.start < b.start; });
        std::vector<LoadedRange> apart;
        for (const LoadedRange& r : runs) {
            // Touching ranges are joined as well, so code that runs across two segments stays one
            // run. The max keeps a range lying wholly inside the previous one from shortening it.
            if (!apart.empty() && r.start <= apart.back().end) apart.back().end = std::max(apart.back().end, r.end);
            else apart.push_back(r);
        }
        for (const ImageSection& sec : g_sections) {
            if (!(sec.flags & SHF_EXECINSTR) || sec.size == 0) continue;
            for (const LoadedRange& r : apart) {
                // The overlap of section and range; it is empty when from is not below to. A
                // section of 0x0-0x300 over ranges 0x0-0x100 and 0x200-0x400 gives the runs
                // 0x0-0x100 and 0x200-0x300.
                const u32 from = std::max(sec.addr, r.start), to = std::min(sec.addr + sec.size, r.end);
                if (from < to) g_code_runs.push_back(LoadedRange{from, to});
            }
        }
        g_entry = IMAGE_BASE + e_entry;
        g_gp = rd32(modinfo + 32);
    }
    return rc;
}
}  // namespace
