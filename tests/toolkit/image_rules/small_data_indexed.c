/* Tables of 16 bytes in .sdata (built with a small-data limit of 16 bytes, -G 16), each written at
 * an index from gp that the scan of the stores does not know: one at an argument shifted into a
 * byte offset, one at an index loaded from a variable the image also writes. The routines read
 * the last word of each table through gp; the third table is written by sdi_gcc_set, which
 * small_data_indexed_gcc.s holds in GCC's order. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh; the values are the tests'. */
#define SDI_KEPT 4.0f
#define SDI_SHIFTED 2.5f
#define SDI_LOADED 1.25f
#define SDI_GCC 0.75f
#ifndef IMAGE_RULES_VALUES_ONLY
float sdi_kept = SDI_KEPT;
float sdi_shifted[4] = {0.0f, 0.0f, 0.0f, SDI_SHIFTED};
float sdi_loaded[4] = {0.0f, 0.0f, 0.0f, SDI_LOADED};
float sdi_gcc[4] = {0.0f, 0.0f, 0.0f, SDI_GCC};
int sdi_index = 1;
void sdi_shifted_set(int i, float v) { sdi_shifted[i] = v; }
void sdi_index_set(int i) { sdi_index = i; }
void sdi_loaded_set(float v) { sdi_loaded[sdi_index] = v; }
float sdi_read_kept(float x) { return x * sdi_kept; }
float sdi_read_shifted(float x) { return x * sdi_shifted[3]; }
float sdi_read_loaded(float x) { return x * sdi_loaded[3]; }
float sdi_read_gcc(float x) { return x * sdi_gcc[3]; }
#endif
