// The one helper through which tests and benchmarks put a table of the image's code addresses in
// place: it writes the words as the image holds them and runs the start-up step that binds such
// tables (game_image_slots_bind), so what a call through the table reaches is decided by the
// start-up, as in a real run. Header only: the benchmarks use it too.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>
#include "game/toolkit/case_table.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/guest_global.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"

// Puts `words` from `table` on (the table's start or any word of it) and runs the binding step.
// A word given as the reserved address of an entry-unknown routine that a GUEST_IMAGE_SLOT line
// describes at that slot stands for the image's own address of the routine, which this test image
// does not have: what goes in is a stand-in code address of the image (the table word's own
// address, where no function sits), and the step binds it to the routine, so a call through the
// table takes the path of a real run and depends on the description being right. Every other word
// (a data word, a known entry, the address of an unbuilt callee's double) goes in as given.
inline void image_table_put(u32 table, const u32* words, u32 count) {
    u32 at = table;
    for (u32 k = 0; k < count; ++k) {
        const u32 w = words[k];
        u32 put = w;
        const bool reserved = w >= RESERVED_CODE_START && w < RESERVED_CODE_END;  // no image entry known
        for (u32 i = 0; reserved && i < guest_image_slot_count; ++i) {
            const GuestImageSlot& s = guest_image_slots[i];
            if (s.table_addr + s.offset == at && dispatch_lookup(w) == s.fn && dispatch_lookup(at) == nullptr) put = at;
        }
        wr32(at, put);
        at += 4;
    }
    game_image_slots_bind();
}
inline void image_table_put(u32 table, std::initializer_list<u32> words) {
    image_table_put(table, words.begin(), (u32)words.size());
}

// An image table of case labels (an entries.list row `data cases N`, game/toolkit/case_table.h) as
// the image holds it: every word a label inside the image's own handler. Each word goes in as a
// stand-in code address of the image where no function runs (the word's own address); the binding
// step then binds the words a GUEST_IMAGE_SLOT line describes to their routines, and the start-up's
// marking step marks the others, so a call through the table reaches what a real run reaches.
inline void image_case_table_put(u32 table, u32 words) {
    for (u32 k = 0; k < words; ++k) wr32(table + 4u * k, table + 4u * k);
    game_image_slots_bind();
    game_case_tables_mark();
}

// The fatal a call through such a table stops with at a word that holds no routine of ours.
inline std::string image_case_fatal(u32 table, const char* name, u32 index, const char* handler) {
    char word[9];
    std::snprintf(word, sizeof word, "%08X", rd32(table + 4u * index));
    return std::string(name) + ": case " + std::to_string(index) + " of " + handler + " has no routine of ours (the word holds " + word +
           ", a label inside the image's own handler)";
}

// Data the image holds that is not made of whole words (a text, a run of bytes) goes in through
// the same helper: the bytes from `at` on, packed into the words they fall in (the rest of a word
// they only partly fill keeps what it holds).
inline void image_bytes_put(u32 at, const u8* bytes, u32 count) {
    const u32 first = at & ~3u, end = (at + count + 3u) & ~3u;
    std::vector<u32> words;
    for (u32 w = first; w < end; w += 4) {
        u32 v = rd32(w);
        for (u32 b = 0; b < 4; ++b)
            if (w + b >= at && w + b < at + count) v = (v & ~(0xFFu << (8 * b))) | (u32)bytes[w + b - at] << (8 * b);
        words.push_back(v);
    }
    image_table_put(first, words.data(), (u32)words.size());
}
// An 8-bit text of the image and its zero byte.
inline void image_text_put(u32 at, const std::string& text) {
    image_bytes_put(at, reinterpret_cast<const u8*>(text.c_str()), (u32)text.size() + 1);
}
// A UTF-16 text of the image and its zero unit.
inline void image_text_put(u32 at, const std::u16string& text) {
    std::vector<u8> bytes;
    for (const char16_t c : text) bytes.push_back((u8)c), bytes.push_back((u8)(c >> 8));
    bytes.push_back(0), bytes.push_back(0);
    image_bytes_put(at, bytes.data(), (u32)bytes.size());
}

// The image's own data (a row marked `image`: a text, table, record or word of the image whose
// place no rule found on the test's image) given by a test, as a test gives an unknown constant's
// value: the row is placed in its room of the state area, as if the start-up had found it there,
// and the test's bytes put there are what our code reads. Returns the place.
inline u32 image_data_stand_in(const ImageData& d) {
    guest_global_addresses[d.index] = d.place;
    return d.place;
}
template <typename T>
inline u32 image_data_stand_in(const ImageGlobal<T>& g) {
    return image_data_stand_in(g.data);
}
// The row back to what an image where no rule found it gives: no place, so using it is fatal.
inline void image_data_unplace(const ImageData& d) { guest_global_addresses[d.index] = 0; }
// A word of the image (a typed row marked `image`) stood in for, to be read or set by the test.
template <typename T>
inline const ImageGlobal<T>& image_global_stand_in(const ImageGlobal<T>& g) {
    image_data_stand_in(g.data);
    return g;
}
// The put helpers above, for such a row from its start: the row is stood in for first.
inline void image_table_put(const ImageData& table, std::initializer_list<u32> words) {
    image_table_put(image_data_stand_in(table), words.begin(), (u32)words.size());
}
inline void image_table_put(const ImageData& table, const u32* words, u32 count) {
    image_table_put(image_data_stand_in(table), words, count);
}
inline void image_bytes_put(const ImageData& at, const u8* bytes, u32 count) { image_bytes_put(image_data_stand_in(at), bytes, count); }
inline void image_text_put(const ImageData& at, const std::string& text) { image_text_put(image_data_stand_in(at), text); }
inline void image_text_put(const ImageData& at, const std::u16string& text) { image_text_put(image_data_stand_in(at), text); }
// A word of the image's variables (a typed row marked `image`) given by a test where the image's
// code would have written it: the row is stood in for, then the value stored.
template <typename T, typename V>
inline void image_word_put(const ImageGlobal<T>& g, V value) {
    image_data_stand_in(g);
    g.set((T)value);
}
