/* A registration sequence in the shape of session_register_variables, linked at its entry: the
 * 47 console registrations the session's rows name, in their order and through the same routines
 * (the second copy of the integer registration, the first for rows 4 and 13), each handed its own
 * name text in a0 and followed by its help. Built for the PSP's CPU (MIPS II) by make_bytes.sh four
 * times: as it is; with EXTRA_CALL one float registration more at the end; with ONE_CALL_FEWER
 * the last bool registration (row 37) left out; with SHARED_NAME row 47 handed row 46's text. */
#ifndef IMAGE_RULES_VALUES_ONLY
void console_add_int_1(const char* name, void* value, int lo, int hi, int a, int b);
/* Takes the same parameter list as the first copy, so a call to the wrong one of the two still
   compiles without a warning. Rows 4 and 13 differ from the other integer rows only in the routine
   called, and that choice has to be kept by hand. */
void console_add_int_2(const char* name, void* value, int lo, int hi, int a, int b);
/* The bounds come last here, after the two ints, while the integer routines take them before. The
   prototype must stay in scope: with it the bounds are passed as float, while a call without one
   would promote them to double and set up other argument registers. */
void console_add_float(const char* name, void* value, int a, int b, float lo, float hi);
void console_add_bool(const char* name, void* value, int a, int b);
void console_add_string(const char* name, void* value, int capacity, int a, int b);
/* Takes a function pointer where the others take the address of a value, so a command row hands
   over no part of session_values. */
void console_add_command_kind2(const char* name, void (*command)(void), int a, int b);
void console_set_help(const char* name, const char* help);
void session_command(void);
/* Indexed in bytes, as it is a char array. A row that has a value hands over the address at four
   times its row number: row 1 gets offset 4, row 28 gets 112 and row 47 gets 188. */
extern char session_values[256];
/* One text for every help call, so two help calls differ only in the name they pass. The help
   argument can't tell one row from another. */
const char session_help[] = "a session setting";
/* Each name is an array of its own and not a literal written in the calls. Separate arrays are
   separate objects with their own addresses, and both calls of a row pass the same address. The
   numbered texts have one length, 15 characters and the closing zero, so they take 16 bytes each. */
const char session_name_01[] = "session name 01";
const char session_name_02[] = "session name 02";
const char session_name_03[] = "session name 03";
const char session_name_04[] = "session name 04";
const char session_name_05[] = "session name 05";
const char session_name_06[] = "session name 06";
const char session_name_07[] = "session name 07";
const char session_name_08[] = "session name 08";
const char session_name_09[] = "session name 09";
const char session_name_10[] = "session name 10";
const char session_name_11[] = "session name 11";
const char session_name_12[] = "session name 12";
const char session_name_13[] = "session name 13";
const char session_name_14[] = "session name 14";
const char session_name_15[] = "session name 15";
const char session_name_16[] = "session name 16";
const char session_name_17[] = "session name 17";
const char session_name_18[] = "session name 18";
const char session_name_19[] = "session name 19";
const char session_name_20[] = "session name 20";
const char session_name_21[] = "session name 21";
const char session_name_22[] = "session name 22";
const char session_name_23[] = "session name 23";
const char session_name_24[] = "session name 24";
const char session_name_25[] = "session name 25";
const char session_name_26[] = "session name 26";
const char session_name_27[] = "session name 27";
const char session_name_28[] = "session name 28";
const char session_name_29[] = "session name 29";
const char session_name_30[] = "session name 30";
const char session_name_31[] = "session name 31";
const char session_name_32[] = "session name 32";
const char session_name_33[] = "session name 33";
const char session_name_34[] = "session name 34";
const char session_name_35[] = "session name 35";
const char session_name_36[] = "session name 36";
const char session_name_37[] = "session name 37";
const char session_name_38[] = "session name 38";
const char session_name_39[] = "session name 39";
const char session_name_40[] = "session name 40";
const char session_name_41[] = "session name 41";
const char session_name_42[] = "session name 42";
const char session_name_43[] = "session name 43";
const char session_name_44[] = "session name 44";
const char session_name_45[] = "session name 45";
const char session_name_46[] = "session name 46";
const char session_name_47[] = "session name 47";
/* Defined whether or not EXTRA_CALL is set, so the macro changes the code of the routine and not
   the set of texts declared here. */
const char session_name_extra[] = "session name extra";

/* The calls name their texts through these macros, so a row's text is chosen in one place for both
   its registration and its help. Rows 1 to 46 map to the text of their own number in every build;
   row 47 alone depends on a build macro. */
#define SESSION_NAME_01 session_name_01
#define SESSION_NAME_02 session_name_02
#define SESSION_NAME_03 session_name_03
#define SESSION_NAME_04 session_name_04
#define SESSION_NAME_05 session_name_05
#define SESSION_NAME_06 session_name_06
#define SESSION_NAME_07 session_name_07
#define SESSION_NAME_08 session_name_08
#define SESSION_NAME_09 session_name_09
#define SESSION_NAME_10 session_name_10
#define SESSION_NAME_11 session_name_11
#define SESSION_NAME_12 session_name_12
#define SESSION_NAME_13 session_name_13
#define SESSION_NAME_14 session_name_14
#define SESSION_NAME_15 session_name_15
#define SESSION_NAME_16 session_name_16
#define SESSION_NAME_17 session_name_17
#define SESSION_NAME_18 session_name_18
#define SESSION_NAME_19 session_name_19
#define SESSION_NAME_20 session_name_20
#define SESSION_NAME_21 session_name_21
#define SESSION_NAME_22 session_name_22
#define SESSION_NAME_23 session_name_23
#define SESSION_NAME_24 session_name_24
#define SESSION_NAME_25 session_name_25
#define SESSION_NAME_26 session_name_26
#define SESSION_NAME_27 session_name_27
#define SESSION_NAME_28 session_name_28
#define SESSION_NAME_29 session_name_29
#define SESSION_NAME_30 session_name_30
#define SESSION_NAME_31 session_name_31
#define SESSION_NAME_32 session_name_32
#define SESSION_NAME_33 session_name_33
#define SESSION_NAME_34 session_name_34
#define SESSION_NAME_35 session_name_35
#define SESSION_NAME_36 session_name_36
#define SESSION_NAME_37 session_name_37
#define SESSION_NAME_38 session_name_38
#define SESSION_NAME_39 session_name_39
#define SESSION_NAME_40 session_name_40
#define SESSION_NAME_41 session_name_41
#define SESSION_NAME_42 session_name_42
#define SESSION_NAME_43 session_name_43
#define SESSION_NAME_44 session_name_44
#define SESSION_NAME_45 session_name_45
#define SESSION_NAME_46 session_name_46
#ifdef SHARED_NAME
/* Both calls of row 47 now pass row 46's address, so that one address goes to two registrations
   and two help calls. The values stay apart, at offsets 184 and 188, and session_name_47 is still
   defined although no call passes it. */
#define SESSION_NAME_47 session_name_46
#else
#define SESSION_NAME_47 session_name_47
#endif

/* Runs straight through with no branch and no result to check, so the order of the source lines is
   the order of the registrations. Each row is a pair, the registration and then its help, and the
   name is the only thing that ties the two together. Moving a row, or parting it from its help,
   changes the sequence this routine exists to show. */
void session_register_variables(void) {
    console_add_int_2(SESSION_NAME_01, &session_values[4], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_01, session_help);
    console_add_int_2(SESSION_NAME_02, &session_values[8], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_02, session_help);
    console_add_int_2(SESSION_NAME_03, &session_values[12], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_03, session_help);
    /* The first row to call the other integer routine. Its arguments follow the same pattern as
       its neighbours', with offset 16 for row 4, so nothing but the call's target sets it apart. */
    console_add_int_1(SESSION_NAME_04, &session_values[16], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_04, session_help);
    console_add_int_2(SESSION_NAME_05, &session_values[20], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_05, session_help);
    console_add_int_2(SESSION_NAME_06, &session_values[24], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_06, session_help);
    console_add_int_2(SESSION_NAME_07, &session_values[28], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_07, session_help);
    /* The first float row: 1 and 0 are the two ints, and the range 0 to 100 follows them. */
    console_add_float(SESSION_NAME_08, &session_values[32], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_08, session_help);
    console_add_float(SESSION_NAME_09, &session_values[36], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_09, session_help);
    console_add_float(SESSION_NAME_10, &session_values[40], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_10, session_help);
    console_add_int_2(SESSION_NAME_11, &session_values[44], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_11, session_help);
    console_add_int_2(SESSION_NAME_12, &session_values[48], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_12, session_help);
    /* The second and last use of the first integer routine; the integer rows after it all go back
       to the second copy. */
    console_add_int_1(SESSION_NAME_13, &session_values[52], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_13, session_help);
    console_add_float(SESSION_NAME_14, &session_values[56], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_14, session_help);
    /* A bool row has no range to pass, so it makes its call with four arguments. */
    console_add_bool(SESSION_NAME_15, &session_values[60], 1, 0);
    console_set_help(SESSION_NAME_15, session_help);
    console_add_float(SESSION_NAME_16, &session_values[64], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_16, session_help);
    console_add_float(SESSION_NAME_17, &session_values[68], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_17, session_help);
    console_add_float(SESSION_NAME_18, &session_values[72], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_18, session_help);
    console_add_float(SESSION_NAME_19, &session_values[76], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_19, session_help);
    console_add_bool(SESSION_NAME_20, &session_values[80], 1, 0);
    console_set_help(SESSION_NAME_20, session_help);
    console_add_int_2(SESSION_NAME_21, &session_values[84], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_21, session_help);
    /* The only string row. The third argument is a capacity here, where an integer row has its
       lower bound. */
    console_add_string(SESSION_NAME_22, &session_values[88], 16, 1, 0);
    console_set_help(SESSION_NAME_22, session_help);
    console_add_bool(SESSION_NAME_23, &session_values[92], 1, 0);
    console_set_help(SESSION_NAME_23, session_help);
    console_add_float(SESSION_NAME_24, &session_values[96], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_24, session_help);
    console_add_float(SESSION_NAME_25, &session_values[100], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_25, session_help);
    console_add_float(SESSION_NAME_26, &session_values[104], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_26, session_help);
    console_add_bool(SESSION_NAME_27, &session_values[108], 1, 0);
    console_set_help(SESSION_NAME_27, session_help);
    console_add_int_2(SESSION_NAME_28, &session_values[112], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_28, session_help);
    console_add_int_2(SESSION_NAME_29, &session_values[116], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_29, session_help);
    console_add_float(SESSION_NAME_30, &session_values[120], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_30, session_help);
    /* No value goes with a command, yet its place is kept: offset 124, four times 31, is skipped,
       so the rows after it still follow the rule. */
    console_add_command_kind2(SESSION_NAME_31, session_command, 1, 0);
    console_set_help(SESSION_NAME_31, session_help);
    /* Carries on at 128, four times 32, and not at 124. */
    console_add_bool(SESSION_NAME_32, &session_values[128], 1, 0);
    console_set_help(SESSION_NAME_32, session_help);
    console_add_bool(SESSION_NAME_33, &session_values[132], 1, 0);
    console_set_help(SESSION_NAME_33, session_help);
    console_add_bool(SESSION_NAME_34, &session_values[136], 1, 0);
    console_set_help(SESSION_NAME_34, session_help);
    console_add_int_2(SESSION_NAME_35, &session_values[140], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_35, session_help);
    /* Hands over the same routine as row 31, so the two command rows differ only in their names.
       Offset 144 is skipped in the same way. */
    console_add_command_kind2(SESSION_NAME_36, session_command, 1, 0);
    console_set_help(SESSION_NAME_36, session_help);
#ifndef ONE_CALL_FEWER
    /* The registration and its help are left out together, which leaves 46 pairs. Dropping only
       one of the two lines would break the pairing as well as the count. */
    console_add_bool(SESSION_NAME_37, &session_values[148], 1, 0);
    console_set_help(SESSION_NAME_37, session_help);
#endif
    /* The offsets are written out and not counted up, so this row keeps 152 when row 37 is left
       out. Only its place in the sequence moves, from 38th to 37th. */
    console_add_float(SESSION_NAME_38, &session_values[152], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_38, session_help);
    console_add_float(SESSION_NAME_39, &session_values[156], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_39, session_help);
    console_add_float(SESSION_NAME_40, &session_values[160], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_40, session_help);
    console_add_int_2(SESSION_NAME_41, &session_values[164], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_41, session_help);
    console_add_int_2(SESSION_NAME_42, &session_values[168], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_42, session_help);
    console_add_float(SESSION_NAME_43, &session_values[172], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_43, session_help);
    console_add_int_2(SESSION_NAME_44, &session_values[176], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_44, session_help);
    console_add_int_2(SESSION_NAME_45, &session_values[180], 0, 10, 1, 0);
    console_set_help(SESSION_NAME_45, session_help);
    console_add_float(SESSION_NAME_46, &session_values[184], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_46, session_help);
    /* The name depends on SHARED_NAME, but the value's address doesn't: it is offset 188 in every
       build. */
    console_add_float(SESSION_NAME_47, &session_values[188], 1, 0, 0.0f, 100.0f);
    console_set_help(SESSION_NAME_47, session_help);
#ifdef EXTRA_CALL
    /* Has no help call after it, so this build makes 48 registrations and 47 help calls. Its
       offset, 200, lies outside the rule of four times the row, which would give 192 for a row 48,
       and it shares no address with a numbered row. */
    console_add_float(session_name_extra, &session_values[200], 1, 0, 0.0f, 100.0f);
#endif
}
#endif
