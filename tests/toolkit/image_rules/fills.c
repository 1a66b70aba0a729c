/* Static initialisers that fill colour tables from a scale, for the rules that read a fill: the
 * one scale every product multiplies by (scale), the whole factors of the products stored at a
 * table of the image (factors), and the one initialiser of the image's list of constructors that
 * calls a routine (ctors), which also hands the place of its ranges beside a box's address
 * (beside). Each initialiser has the image's shape: one routine entered with (construct,
 * priority) that acts only on (1, 0xFFFF), and a wrapper that enters it. Built for the PSP's CPU
 * (MIPS II) by make_bytes.sh, with fills_data.c (the scales and ranges, in another file, as the
 * image keeps its constants). */
#define FILLS_PRIORITY 0xFFFFu
#define FILLS_SCALE 0.003921569f
#define FILLS_BYTES_SCALE 0.5f
#define FILLS_BYTES_0 0xFF38220Cu /* 12, 34, 56, 255 */
#define FILLS_BYTES_1 0x80000301u /* 1, 3, 0, 128 */
#ifndef IMAGE_RULES_VALUES_ONLY
extern const float fills_scale, fills_other_scale, fills_bytes_scale;
extern const float fills_default_ranges[6], fills_slot_ranges[12];
extern float fills_colours[12], fills_other_colours[16];
extern float fills_table[16];                 /* the image's table the factors rule reads */
extern float fills_cleared[12];               /* a table cleared after its fill */
extern unsigned char fills_boxes[2][40], fills_default_box[40];
void box_build(void* box, const float* ranges);
void shared_call(int what);
void self_call(void);

/* The colour fill of the file's three colours, then its boxes: the default one, and two slots
 * from their ranges. */
__attribute__((noinline)) void fills_init(int construct, unsigned priority) {
    if (priority != FILLS_PRIORITY || construct != 1) return;
    const float s = fills_scale;
    const float c[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (int i = 0; i < 12; ++i) fills_colours[i] = c[i] * s;
    box_build(fills_default_box, fills_default_ranges);
    box_build(fills_boxes[0], fills_slot_ranges);
    box_build(fills_boxes[1], fills_slot_ranges + 6);
    shared_call(1);
}
/* The same fill with one more product, of a factor the fill does not have. */
__attribute__((noinline)) void fills_init_other(int construct, unsigned priority) {
    if (priority != FILLS_PRIORITY || construct != 1) return;
    const float s = fills_other_scale;
    const float c[16] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255, 80, 108, 179, 3};
    for (int i = 0; i < 16; ++i) fills_other_colours[i] = c[i] * s;
    shared_call(2);
}
/* Four channels of three colours of the image's table, each a byte times the scale; the third
 * colour's blue is scaled by another float. */
__attribute__((noinline)) void fills_bytes_init(int construct, unsigned priority) {
    if (priority != FILLS_PRIORITY || construct != 1) return;
    const float k = fills_bytes_scale;
    const float b[12] = {12, 34, 56, 255, 1, 3, 0, 128, 7, 8, 9, 10};
    for (int i = 0; i < 12; ++i) fills_table[i] = b[i] * k;
    fills_table[10] = 9 * fills_other_scale;
}
void fills_ctor(void) { fills_init(1, FILLS_PRIORITY); }
void fills_other_ctor(void) { fills_init_other(1, FILLS_PRIORITY); }
void fills_bytes_ctor(void) { fills_bytes_init(1, FILLS_PRIORITY); }
/* A word of the list whose code does its work itself. */
void fills_self_ctor(void) { self_call(); }
/* The fill of fills_init over as many channels as the caller asks: how many products its loop
 * makes, and of which factors, no code of the routine fixes. */
__attribute__((noinline)) void fills_init_some(int construct, unsigned priority, int n) {
    if (priority != FILLS_PRIORITY || construct != 1) return;
    const float s = fills_scale;
    const float c[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (int i = 0; i < n; ++i) fills_colours[i] = c[i] * s;
}
/* The fill of fills_bytes_init's first three colours over a second table, then clears over it
 * from its start: of 16 bytes (the first colour, up to the second), and of 20 bytes and of as many
 * bytes as the caller asks (into the second colour, and up to where the caller says). */
void* memset(void* at, int byte, unsigned n);
static inline __attribute__((always_inline)) void fills_cleared_fill(void) {
    const float k = fills_bytes_scale;
    const float b[12] = {12, 34, 56, 255, 1, 3, 0, 128, 7, 8, 9, 10};
    for (int i = 0; i < 12; ++i) fills_cleared[i] = b[i] * k;
}
__attribute__((noinline)) void fills_cleared_init(int construct, unsigned priority) {
    if (priority != FILLS_PRIORITY || construct != 1) return;
    fills_cleared_fill();
    memset(fills_cleared, 0, 16);
}
__attribute__((noinline)) void fills_cleared_over_init(int construct, unsigned priority, unsigned n) {
    if (priority != FILLS_PRIORITY || construct != 1) return;
    fills_cleared_fill();
    memset(fills_cleared, 0, 20);
    memset(fills_cleared, 0, n);
}
__attribute__((used, section(".ctors"))) static void (*const fills_ctors[])(void) = {
    fills_ctor, fills_other_ctor, fills_bytes_ctor, fills_self_ctor};
#endif
