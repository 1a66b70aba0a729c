// A fixture header's helper that registers a double at its parameter.
inline void quiet(u32 at) { register_double(at, [](CpuContext&, u32) {}); }
