#include "runtime/core/loader.h"
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"

namespace {
constexpr u32 IMAGE_SIZE = IMAGE_END - IMAGE_BASE;
constexpr u32 SHT_PSP_REL = 0x700000A0u;
struct ImageSection {
    std::string name;
    u32 addr;
    u32 size;
};
// Every named section of the image; as many as the file's section headers list.
std::vector<ImageSection> g_sections;

struct File {
    const u8* data;
    u64 size;
    bool has(u64 off, u64 len) const { return off <= size && len <= size - off; }
    u32 u32at(u64 off) const { u32 v; std::memcpy(&v, data + off, 4); return v; }
    u16 u16at(u64 off) const { u16 v; std::memcpy(&v, data + off, 2); return v; }
};

struct Phdr {
    u32 offset, vaddr, paddr, filesz, memsz;
};

// Reads the import table: module info -> stub libraries -> one StubEntry per stub.
int read_imports(u32 modinfo_addr) {
    if (modinfo_addr < IMAGE_BASE || modinfo_addr + 52 > IMAGE_END) return -3;
    const u32 stub_top = rd32(modinfo_addr + 44) & GUEST_ADDR_MASK;
    const u32 stub_end = rd32(modinfo_addr + 48) & GUEST_ADDR_MASK;
    if (stub_top > stub_end || stub_top < IMAGE_BASE || stub_end > IMAGE_END) return -3;
    static StubEntry rows[HLE_MAX_STUBS];
    u32 count = 0;
    u32 p = stub_top;
    while (p < stub_end) {
        if (p + 20 > stub_end) return -3;
        const u32 name_addr = rd32(p) & GUEST_ADDR_MASK;
        const u8 words = rd8(p + 8);
        const u16 nstubs = rd16(p + 10);
        const u32 nid_table = rd32(p + 12) & GUEST_ADDR_MASK;
        const u32 stub_table = rd32(p + 16) & GUEST_ADDR_MASK;
        if (words != 5 && words != 6) return -3;
        if (p + 4u * words > stub_end) return -3;
        char module[32] = "";
        if (name_addr) {
            if (name_addr < IMAGE_BASE || name_addr >= IMAGE_END) return -3;
            guest_read_cstr(name_addr, module, sizeof module);
        }
        for (u32 i = 0; i < nstubs; ++i) {
            const u64 at = (u64)stub_table + 8ull * i;
            const u64 nid_at = (u64)nid_table + 4ull * i;
            if (at < STUB_AREA_START || at + 8 > STUB_AREA_END) return -3;
            if (nid_at < IMAGE_BASE || nid_at + 4 > IMAGE_END) return -3;
            if (count >= HLE_MAX_STUBS) return -3;
            StubEntry& e = rows[count++];
            std::memcpy(e.module, module, sizeof e.module);
            e.nid = rd32((u32)nid_at);
            e.addr = (u32)at;
        }
        p += 4u * words;
    }
    hle_set_stubs(rows, count);
    return 0;
}
}  // namespace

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

int load_eboot(const char* path) { return load_eboot_expect(path, runtime_game_entries().user_main); }

int load_eboot_expect(const char* path, u32 expected_entry) {
    g_sections.clear();
    HostFile h = host_file_open(path, HOST_READ);
    if (h < 0) return -1;
    const i64 size = host_file_seek(h, 0, 2);
    if (size < 0 || host_file_seek(h, 0, 0) != 0) {
        host_file_close(h);
        return -2;
    }
    // The whole file is read into memory: refuse one far larger than an image can use.
    if ((u64)size > EBOOT_FILE_MAX) {
        host_file_close(h);
        log_printf("loader: %s is %lld bytes, more than the %llu an image can use", path, (long long)size,
                   (unsigned long long)EBOOT_FILE_MAX);
        return -2;
    }
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[(std::size_t)size + 16]());
    if (!buf) {
        host_file_close(h);
        return -2;
    }
    const i64 got = host_file_read(h, buf.get(), (u64)size);
    host_file_close(h);
    if (got != size) return -2;
    const File f{buf.get(), (u64)size};

    if (!f.has(0, 52) || f.u32at(0) != 0x464C457Fu) return -3;
    const u32 e_entry = f.u32at(24), e_phoff = f.u32at(28), e_shoff = f.u32at(32);
    const u16 e_phnum = f.u16at(44), e_shnum = f.u16at(48), e_shstrndx = f.u16at(50);
    if (!f.has(e_phoff, 32ull * e_phnum)) return -3;
    if (e_shnum && !f.has(e_shoff, 40ull * e_shnum)) return -3;

    // Program headers: every one is loaded.
    std::vector<Phdr> ph(e_phnum);
    for (u32 i = 0; i < e_phnum; ++i) {
        const u64 o = e_phoff + 32ull * i;
        ph[i] = Phdr{f.u32at(o + 4), f.u32at(o + 8), f.u32at(o + 12), f.u32at(o + 16), f.u32at(o + 20)};
        const u64 span = ph[i].memsz > ph[i].filesz ? ph[i].memsz : ph[i].filesz;
        if (!f.has(ph[i].offset, ph[i].filesz) || (u64)ph[i].vaddr + span > IMAGE_SIZE) return -3;
    }
    for (const Phdr& p : ph) {
        std::memcpy(gptr(IMAGE_BASE + p.vaddr), f.data + p.offset, p.filesz);
        if (p.memsz > p.filesz) std::memset(gptr(IMAGE_BASE + p.vaddr + p.filesz), 0, p.memsz - p.filesz);
    }

    // The high-half rule reads the immediates from the image as loaded, before relocation.
    std::unique_ptr<u8[]> snap(new u8[IMAGE_SIZE]);
    std::memcpy(snap.get(), gptr(IMAGE_BASE), IMAGE_SIZE);
    auto snap32 = [&](u32 off) { u32 v; std::memcpy(&v, snap.get() + off, 4); return v; };

    // Relocations.
    int count = 0;
    for (u32 s = 0; s < e_shnum; ++s) {
        const u64 sh = e_shoff + 40ull * s;
        if (f.u32at(sh + 4) != SHT_PSP_REL) continue;
        const u32 off = f.u32at(sh + 16), sz = f.u32at(sh + 20);
        if (sz < 8) continue;
        if (!f.has(off, sz)) return -3;
        const u32 n = sz / 8;
        // Validates one entry and gives its place (image offset).
        auto place = [&](u32 j, u32* P, u32* info) -> bool {
            const u32 r_offset = f.u32at(off + 8ull * j), r_info = f.u32at(off + 8ull * j + 4);
            const u32 ob = (r_info >> 8) & 0xFF, ab = (r_info >> 16) & 0xFF;
            if (ob >= e_phnum || ab >= e_phnum) return false;
            const u64 p = (u64)ph[ob].vaddr + r_offset;
            if (p + 4 > IMAGE_SIZE) return false;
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
            u32 W = rd32(IMAGE_BASE + P);
            if (type >= 2 && type <= 6) {
                const u32 S = IMAGE_BASE + ph[(info >> 16) & 0xFF].vaddr;
                switch (type) {
                case 2: W = W + S; break;
                case 3: break;
                case 4: W = (W & 0xFC000000u) | ((W + (S >> 2)) & 0x03FFFFFFu); break;
                case 5: {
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
                    const u32 LO = low_found ? (u32)(i32)(i16)(snap32(low_place) & 0xFFFF) : 0u;
                    const u32 HI = snap32(P) & 0xFFFF;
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
    log_printf("loaded %s: %d relocations, image %08X-%08X", path, count, IMAGE_BASE, IMAGE_END);
    if (IMAGE_BASE + e_entry != expected_entry) return -4;

    // Named sections (constructor lists and the module info are found by name).
    u32 modinfo = 0;
    if (e_shnum && e_shstrndx < e_shnum) {
        const u64 strsh = e_shoff + 40ull * e_shstrndx;
        const u32 str_off = f.u32at(strsh + 16), str_size = f.u32at(strsh + 20);
        if (f.has(str_off, str_size)) {
            g_sections.reserve(e_shnum);
            for (u32 s = 0; s < e_shnum; ++s) {
                const u64 sh = e_shoff + 40ull * s;
                const u32 name = f.u32at(sh), addr = f.u32at(sh + 12), sz = f.u32at(sh + 20);
                if (name >= str_size || addr == 0 || (u64)addr + sz > IMAGE_SIZE) continue;
                const char* nm = reinterpret_cast<const char*>(f.data + str_off + name);
                const std::size_t len = strnlen(nm, str_size - name);
                g_sections.push_back(ImageSection{std::string(nm, len), IMAGE_BASE + addr, sz});
                if (g_sections.back().name == ".rodata.sceModuleInfo") modinfo = g_sections.back().addr;
            }
        }
    }
    // Relocatable images also name the module info's file offset in the first program header.
    if (!modinfo && e_phnum) {
        const u32 foff = ph[0].paddr & 0x7FFFFFFFu;
        for (const Phdr& p : ph) {
            if (foff >= p.offset && (u64)foff + 52 <= (u64)p.offset + p.filesz) {
                modinfo = IMAGE_BASE + p.vaddr + (foff - p.offset);
                break;
            }
        }
    }
    if (!modinfo) return -3;
    return read_imports(modinfo);
}
