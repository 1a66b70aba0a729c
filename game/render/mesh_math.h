// 4 x 4 matrices of the mesh draws and model passes, held on the host while they are worked on:
// sixteen floats column after column, the translation last, in the GE library's own order.
#pragma once
#include "runtime/core/guest_memory.h"

struct Mat4 {
    float m[16];  // column c, row r at m[4c + r]
    float& at(u32 c, u32 r) { return m[4 * c + r]; }
    float at(u32 c, u32 r) const { return m[4 * c + r]; }
};

// Byte offset of element (column c, row r) in a stored matrix.
constexpr u32 mat4_offset(u32 c, u32 r) { return 4 * (4 * c + r); }

inline Mat4 mat4_load(u32 addr) {
    Mat4 a{};
    for (u32 i = 0; i < 16; ++i) a.m[i] = rdf(addr + 4 * i);
    return a;
}
inline void mat4_store(u32 addr, const Mat4& a) {
    for (u32 i = 0; i < 16; ++i) wrf(addr + 4 * i, a.m[i]);
}
inline Mat4 mat4_identity() {
    Mat4 a{};
    for (u32 i = 0; i < 4; ++i) a.at(i, i) = 1.0f;
    return a;
}
// The product whose right-hand factor transforms a point before the left one does.
inline Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (u32 c = 0; c < 4; ++c)
        for (u32 row = 0; row < 4; ++row)
            r.at(c, row) = a.at(0, row) * b.at(c, 0) + a.at(1, row) * b.at(c, 1) + a.at(2, row) * b.at(c, 2) +
                           a.at(3, row) * b.at(c, 3);
    return r;
}
