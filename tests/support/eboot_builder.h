// Test support: builds small synthetic EBOOT.BIN files (ELF header, program headers, PSP
// relocation sections, module info, stub libraries, named sections).
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>
#include "runtime/core/types.h"

struct EbootBuilder {
    struct Segment {
        u32 vaddr;              // relative to the image base
        std::vector<u8> data;   // file bytes
        u32 memsz;              // >= data.size(); the rest is zero-filled by the loader
    };
    struct Reloc {
        u32 offset;      // relative to the offset base segment's vaddr
        u8 type;
        u8 offset_base;  // program-header index
        u8 addr_base;    // program-header index
    };
    struct Import {
        std::string module;
        std::vector<u32> nids;
    };
    struct Section {
        std::string name;
        u32 vaddr;  // relative
        u32 size;
    };

    u32 entry_offset;                 // e_entry (relative); default: the main thread's entry
    std::vector<Segment> segments;    // program headers in order
    std::vector<std::vector<Reloc>> reloc_sections;
    std::vector<Import> imports;      // stub libraries; stubs placed from the stub area start
    std::vector<Section> sections;    // extra named sections (e.g. ".ctors"); ".text*", ".init",
                                      // ".fini" and ".sceStub.text" are marked as machine code
    bool with_module_info = true;
    bool module_info_section = true;  // name it ".rodata.sceModuleInfo" (else only p_paddr)
    bool relocate_import_words = true; // store import addresses relative + type-2 relocations
    int record_words = 5;             // length of a stub library record (5 or 6)
    u32 gp = 0;                       // the module info's gp (the small-data base)
    // Laid out as a module linked from 0 is (the default): `.text` begins at relative 0 (the
    // bytes before its first placed code zero-filled by a segment at vaddr 0 with no file bytes,
    // the first program header), and the stubs (.sceStub.text), stub library records
    // (.lib.stub), module info, module names (.rodata.sceResident) and NID tables
    // (.rodata.sceNid) follow in that order from the stub area on. False: `.text` begins where
    // its first words are placed, and the module info, records, names and NIDs come before the
    // stub area.
    bool module_layout = true;

    EbootBuilder();

    // Adds a code/data segment at a relative vaddr; returns its program-header index.
    int add_segment(u32 vaddr, std::vector<u8> data, u32 memsz = 0);
    // Words at guest addresses, for add_words_section.
    struct Words {
        u32 at;
        const u32* words;
        size_t count;
    };
    // A segment and a named section covering the guest addresses [from, to), zeros but for the
    // words placed; returns the segment's program-header index.
    int add_words_section(const char* name, u32 from, u32 to, std::initializer_list<Words> places);
    // Convenience: import `count` functions of one module with NIDs nid0, nid0+1, ...
    void add_import(const std::string& module, std::vector<u32> nids);

    std::vector<u8> build();
    void write(const std::string& path);

    // Words placed in a segment (little-endian helpers for tests).
    static void put32(std::vector<u8>& v, u32 off, u32 w);
    static u32 get32(const std::vector<u8>& v, u32 off);
    // Whether a section of this name is machine code (its header marked executable).
    static bool code_section_name(const std::string& name);
};

// The whole content of a file; empty when it cannot be read.
std::vector<u8> read_file_bytes(const std::string& path);

// A temporary folder removed at the end of the test.
struct TempDir {
    std::string path;  // ends without a separator
    TempDir();
    ~TempDir();
    std::string file(const std::string& rel) const { return path + "/" + rel; }
    void write_file(const std::string& rel, const std::vector<u8>& bytes) const;
    void write_text(const std::string& rel, const std::string& text) const;
    std::string read_text(const std::string& rel) const;
    void mkdirs(const std::string& rel) const;
};
