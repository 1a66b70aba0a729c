// Doubles placed by address: at the built function's entry as a number and through a constant of
// the file; at a test's own address and at the callee's entry they are none.
constexpr u32 DEMO_BUILT_AT = 0x08900000u;
constexpr u32 OWN_METHOD = 0x08F00000u;
TEST_F(Demo, ByAddress) {
    register_double(0x08900000, [](CpuContext& c, u32) { c.v0() = 1; });
    stand_in(DEMO_BUILT_AT, [](CpuContext& c, u32) { c.v0() = 2; });
    register_double(OWN_METHOD, [](CpuContext& c, u32) { c.v0() = 3; });
    register_double(0x08900100u, [](CpuContext& c, u32) { c.v0() = 4; });
}
