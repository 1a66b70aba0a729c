/* Objects of more than 8 bytes in .sdata, as an image built with a larger small-data limit
 * (-G 16) keeps them there, with the routines that read one word of each through gp, and the
 * writers that reach those words at an index or an offset the scan of the stores does not see as
 * a fixed place: a table's element at a computed index from gp, a record's last word through a
 * pointer variable the code loads (its word in the image's data holds the record's address), and,
 * from a file built with -G 0 (SDL_FAR), a second table's element at an index from its full
 * address (lui and addiu into a register the index then moves on, the element's offset in the
 * store), which no register holds as the writer returns. Each word read lies more than
 * 8 bytes from its object's start; only sdl_kept, before them all, is a literal. Built for the
 * PSP's CPU (MIPS II) by make_bytes.sh; the values are the tests'. */
#define SDL_KEPT 4.0f
#define SDL_ENTRY 2.5f
#define SDL_FIELD 1.25f
#define SDL_LIST 0.75f
#ifndef IMAGE_RULES_VALUES_ONLY
#ifdef SDL_FAR
extern float sdl_list[4];
void sdl_list_set(int i, float v) { sdl_list[i + 1] = v; }
#else
struct sdl_record {
    float a, b, c, d;
};
float sdl_kept = SDL_KEPT;
float sdl_table[4] = {0.0f, 0.0f, 0.0f, SDL_ENTRY};
struct sdl_record sdl_record = {0.0f, 0.0f, 0.0f, SDL_FIELD};
float sdl_list[4] = {0.0f, 0.0f, 0.0f, SDL_LIST};
struct sdl_record *sdl_pointer = &sdl_record;
void sdl_table_set(int i, float v) { sdl_table[i] = v; }
void sdl_record_set_last(float v) { sdl_pointer->d = v; }
float sdl_read_kept(float x) { return x * sdl_kept; }
float sdl_read_entry(float x) { return x * sdl_table[3]; }
float sdl_read_field(float x) { return x * sdl_record.d; }
float sdl_read_list(float x) { return x * sdl_list[3]; }
#endif
#endif
