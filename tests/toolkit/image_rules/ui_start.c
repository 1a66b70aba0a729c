/* The UI module's start in the shape the image's has (it loads the language file first, registers
 * three integer readouts and a flag readout with the console, calls its hook when one is set and
 * marks the module started; the language file's loader formats the file's path from its format
 * text, so the path format's rule finds that text), with the places it uses chosen so that the
 * start-up must refuse
 * three of the UI's globals: the language file's loader keeps the language in one word while the
 * start hands the console another, and the start hands the console one word for both of its first
 * two integer readouts. The flag readout and the hook word stay findable. Built for the PSP's CPU
 * (MIPS II) by make_bytes.sh at ui_init's entry, the loader right after it. */
#ifndef IMAGE_RULES_VALUES_ONLY
void console_add_bool(const unsigned short* name, unsigned char* at, int a, int b);
void console_add_int(const unsigned short* name, int* at, int lo, int hi, int a, int b);
void ui_text_pack_load(const unsigned short* base, unsigned group, int language);
int ui_start_group_find(unsigned group);
void ui_start_file_load(const char* path, int language);
int text_printf(char* out, const char* format, unsigned size, int flags, ...);
int ui_start_readout;
int ui_start_language_kept, ui_start_language_shown;
unsigned char ui_start_flag_readout;
void (*ui_start_hook)(void);
unsigned char ui_start_done;
static const unsigned short ui_start_name[] = {'U', 'i', 0};
static const char ui_start_path_format[] = "%s%s.res";
static const char ui_start_no_suffix[] = "";
void ui_init(void) {
    ui_text_pack_load(ui_start_name, 0x0033155Fu, -1);
    console_add_int(ui_start_name, &ui_start_readout, (int)0x80000000u, 0x7FFFFFFF, 1, 0);
    console_add_int(ui_start_name, &ui_start_readout, (int)0x80000000u, 0x7FFFFFFF, 1, 0);
    console_add_int(ui_start_name, &ui_start_language_shown, 0, 12, 1, 0);
    console_add_bool(ui_start_name, &ui_start_flag_readout, 1, 0);
    if (ui_start_hook) ui_start_hook();
    ui_start_done = 1;
}
/* Formats the file's path, loads the file unless its group is loaded already, and keeps the
 * language. */
__attribute__((noinline)) void ui_text_pack_load(const unsigned short* base, unsigned group, int language) {
    char path[50];
    text_printf(path, ui_start_path_format, sizeof path, 1, base, ui_start_no_suffix);
    if (!ui_start_group_find(group)) ui_start_file_load(path, language);
    ui_start_language_kept = language;
}
#endif
