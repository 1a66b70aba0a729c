// A test encoder for the file layer's coded files (the format its compressed-read decoder
// reads), shared by the tests that need a coded file on disc.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "runtime/core/types.h"

namespace coded_file {
// Canonical prefix codes of at most 11 bits, given as (byte, length) in code order (lengths not
// decreasing). The header holds the stream size, a spare word, the count per length and the 256
// byte values stored back to front; the stream is little-endian words filled from bit 0 up, each
// code sent from its first (most significant) bit. After the message the stream holds a run of
// one bits, which no code of an incomplete set matches, so the decoder stops there; without
// `end_marker` the message's last word is filled up with zero bits instead, as a stream that only
// its size ends.
struct CodeSet {
    std::vector<std::pair<u8, u32>> codes;
};

inline std::vector<u8> encode(const CodeSet& set, const std::string& message, bool end_marker = true) {
    std::map<u8, std::pair<u32, u32>> table;  // byte -> (code, length)
    u32 counts[11] = {};
    u32 code = 0, prev = 0;
    for (const auto& [byte, l] : set.codes) {
        code = prev == 0 ? 0 : (code + 1) << (l - prev);
        prev = l;
        table[byte] = {code, l};
        ++counts[l - 1];
    }
    std::vector<bool> bits;
    for (char ch : message) {
        const auto [c, l] = table.at((u8)ch);
        for (u32 i = l; i-- > 0;) bits.push_back(((c >> i) & 1u) != 0);
    }
    if (end_marker)
        for (u32 i = 0; i < 64; ++i) bits.push_back(true);
    std::vector<u32> words((bits.size() + 31) / 32, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) words[i / 32] |= 1u << (i % 32);

    std::vector<u8> out;
    auto put = [&](u32 w) {
        for (u32 k = 0; k < 4; ++k) out.push_back((u8)(w >> (8 * k)));
    };
    put((u32)words.size() * 4);
    put(0);
    for (u32 c : counts) put(c);
    std::vector<u8> values(256, 0);
    for (size_t k = 0; k < set.codes.size(); ++k) values[255 - k] = set.codes[k].first;
    out.insert(out.end(), values.begin(), values.end());
    for (u32 w : words) put(w);
    return out;
}

}  // namespace coded_file
