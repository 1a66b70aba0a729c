// Float constants of the image that the gameplay, console, input, vehicle B, resource and lighting
// code reads, and the colour bytes of the players' file next to the frame overlay, stood in for by
// tests whose image has none of them: no rule finds them on a test's image, so each stays marked
// and its first read would stop. The values are the ones these tests were written against (a
// colour byte becomes a unit float, a 31-bit draw a fraction, an empty box starts at the float
// extremes, a half rounds away from zero, the ten colours are opaque white, and so on). Call it
// once the start values are installed (GuestFixture::SetUp does that) and, for a test that runs
// the whole start-up, before the statics construct: several file statics read their colour scale
// or bytes.
#pragma once
#include <limits>
#include <string>

#include "tests/support/image_table.h"

#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/entries.h"
#include "game/render/lighting/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/entries.h"
#include "game/resources/world/entries.h"

// The colour scale every file's statics multiply their colour bytes by, and the other readers of
// a byte-to-unit colour scale.
inline void assumed_a_colour_scales_stand_in() {
    constexpr float BYTE = 1.0f / 255.0f;
    for (const GuestVar<float>* c : {
             &entry::camera_file_colour_scale,
             &entry::team_units_colour_scale,
             &entry::loaded_objects_colour_scale,
             &entry::level_chunks_colour_scale,
             &entry::reload_window_colour_scale,
             &entry::aim_pose_colour_scale,
             &entry::trail_beam_colour_scale,
             &entry::trail_beam_props_colour_scale,
             &entry::trail_beam_copy_colour_scale,
             &entry::model_draws_colour_scale,
             &entry::fx_beam_statics_colour_scale,
             &entry::fx_beam_colour_scale,
             &entry::view_shake_file_colour_scale,
             &entry::effect_beam_colour_scale,
             &entry::tint_colour_scale,
             &entry::vehicle_b_file_scale,
             &entry::vehicle_b_companion_file_scale,
             &entry::loader_colours_a_scale,
             &entry::loader_colours_b_scale,
             &entry::loader_colours_c_scale,
             &entry::loader_colours_d_scale,
         })
        c->set(BYTE);
}

// The bytes of the ten colours the file next to the frame overlay makes at start-up.
inline void assumed_a_colour_bytes_stand_in() {
    constexpr u32 WHITE = 0xFFFFFFFFu;
    for (const GuestVar<u32>* c : {
             &entry::stat_container_colour_0, &entry::stat_container_colour_1, &entry::stat_container_colour_2,
             &entry::stat_container_colour_3, &entry::stat_container_colour_4, &entry::stat_container_colour_5,
             &entry::stat_container_colour_6, &entry::stat_container_colour_7, &entry::stat_container_colour_8,
             &entry::stat_container_colour_9,
         })
        c->set(WHITE);
}

// The console text view's sizes, speeds and times and its three texts, as the console's tests
// were written against them: a margin of one space, a unit text scale, half a second for each
// phase of the cursor, a view that opens to 136 pixels at 680 pixels a second, 14 lines shown,
// scrolled one at a time, and the prompt "> " before the edit text with "_" as its cursor.
inline void console_view_image_data_stand_in() {
    entry::console_view_margin.set(1.0f);
    entry::console_view_text_scale.set(1.0f);
    entry::console_view_cursor_start_off.set(0.5f);
    entry::console_view_cursor_on_time.set(0.5f);
    entry::console_view_cursor_off_time.set(0.5f);
    entry::console_view_open_height.set(136.0f);
    entry::console_view_lines_extra.set(8.0f);
    entry::console_view_slide_speed.set(680.0f);
    entry::console_view_bottom_spacing.set(4.0f);
    entry::console_view_texture_span.set(1.0f);
    entry::console_view_lines_shown.set(14u);
    entry::console_view_scroll_step.set(1u);
    image_text_put(entry::console_view_prompt_format, u"> %s");
    image_text_put(entry::console_view_prompt_prefix, u"> ");
    image_text_put(entry::console_view_cursor_text, u"_");
}

// The formats the console's typed setters write a number and widen a variable's name with.
inline void console_setter_formats_stand_in() {
    image_text_put(entry::console_int_format, u"%d");
    image_text_put(entry::console_float_format, u"%f");
    image_text_put(entry::console_name_widen_format, u"%S");
}

// The console's own texts and limits: the built-in commands' names, usage and help lines, list
// texts, ranges and messages, the network variables' names, and the line executor's messages,
// formats, words and type and reason texts, as the console's tests were written against them (the
// names Clear, ?, ConMargin, ConTextScale, ConScroll, SetTimeScale, NetFlag and NetMillis; a margin
// from 0 to 20, a text scale up to 4 and a time scale up to 10). The 8-bit texts are console lines
// and their formats; the UTF-16 ones are the output's formats and their words.
inline void console_texts_stand_in() {
    using S = std::string;
    using W = std::u16string;
    image_text_put(entry::console_clear_name, S("Clear"));
    image_text_put(entry::console_help_alias_name, S("?"));
    image_text_put(entry::console_view_float_a_name, S("ConMargin"));
    image_text_put(entry::console_view_float_b_name, S("ConTextScale"));
    image_text_put(entry::console_view_setting_name, S("ConScroll"));
    image_text_put(entry::console_time_scale_name, S("SetTimeScale"));
    image_text_put(entry::console_net_flag_name, S("NetFlag"));
    image_text_put(entry::console_net_millis_name, S("NetMillis"));
    image_text_put(entry::console_clear_description, S("  Empties the console."));
    image_text_put(entry::console_help_usage, S("  Help <cmd>: shows how to use a command or what a variable holds."));
    image_text_put(entry::console_help_separator, S("-----------------------------------------"));
    image_text_put(entry::console_help_general_1, S("Developer console"));
    image_text_put(entry::console_help_general_2, S("Type a command name, then its argument."));
    image_text_put(entry::console_help_general_3, S("Type a variable name alone to see its value,"));
    image_text_put(entry::console_help_general_4, S("or with a value to set it."));
    image_text_put(entry::console_help_general_5, S("Tab completes a name; Up and Down recall earlier lines."));
    image_text_put(entry::console_help_general_6, S("ListCmds [prefix]: lists the commands."));
    image_text_put(entry::console_help_general_7, S("ListVars [prefix]: lists the variables."));
    image_text_put(entry::console_help_general_8, S("Help <cmd>: describes a command or a variable."));
    image_text_put(entry::console_help_general_9, S("Clear: empties the console."));
    image_text_put(entry::console_help_no_such_name, S("No command or variable is called %s"));
    image_text_put(entry::console_help_no_help, S("%s: no help text"));
    image_text_put(entry::console_help_locked, S("  This variable cannot be set from the console."));
    image_text_put(entry::console_list_commands_usage_1, S("ListCmds [prefix]"));
    image_text_put(entry::console_list_commands_usage_2, S("  Lists the console commands,"));
    image_text_put(entry::console_list_commands_usage_3, S("  only those starting with the prefix when one is given."));
    image_text_put(entry::console_list_variables_usage_1, S("ListVars [prefix]"));
    image_text_put(entry::console_list_variables_usage_2, S("  Lists the console variables,"));
    image_text_put(entry::console_list_variables_usage_3, S("  only those starting with the prefix when one is given."));
    image_text_put(entry::console_list_usage_shared, S("  Letter case does not matter."));
    image_text_put(entry::console_list_commands_empty, S("No commands are registered."));
    image_text_put(entry::console_list_commands_header, S("Commands:"));
    image_text_put(entry::console_list_variables_empty, S("No variables are registered."));
    image_text_put(entry::console_list_variables_header, S("Variables:"));
    image_text_put(entry::console_list_entry_format, S("  %s"));
    image_text_put(entry::console_list_none_found, S("  (none found)"));
    image_text_put(entry::console_view_float_a_usage, S("ConMargin <value>: the console text's left margin, in spaces"));
    image_text_put(entry::console_view_float_a_range_format, S("  from %f to %f"));
    image_text_put(entry::console_view_float_a_value_format, S("ConMargin = %f"));
    image_text_put(entry::console_view_float_a_out_of_range_format, S("ConMargin: the value must lie from %f to %f"));
    image_text_put(entry::console_view_float_b_usage, S("ConTextScale <value>: the console text's size, from 0 to 4.000000"));
    image_text_put(entry::console_view_float_b_value_format, S("ConTextScale = %f"));
    image_text_put(entry::console_view_float_b_out_of_range, S("ConTextScale: the value must lie from 0 to 4.000000"));
    image_text_put(entry::console_view_setting_usage, S("ConScroll <lines>: scrolls the console text"));
    image_text_put(entry::console_time_scale_usage, S("SetTimeScale <factor>: game speed, from 0 to 10.000000"));
    image_text_put(entry::console_time_scale_now_format, S("SetTimeScale = %f"));
    image_text_put(entry::console_time_scale_set_format, S("SetTimeScale = %f"));
    entry::console_view_float_a_min.set(0.0f);
    entry::console_view_float_a_max.set(20.0f);
    const double shown[2] = {0.0, 20.0};
    image_bytes_put(entry::console_view_float_a_min_shown, reinterpret_cast<const u8*>(&shown[0]), 8);
    image_bytes_put(entry::console_view_float_a_max_shown, reinterpret_cast<const u8*>(&shown[1]), 8);
    entry::console_view_float_b_max.set(4.0f);
    entry::console_time_scale_max.set(10.0f);

    image_text_put(entry::console_echo_format, W(u"> %s"));
    image_text_put(entry::console_empty_name_format, S("Missing command name: %s"));
    image_text_put(entry::console_unknown_name_format, S("Unknown command or variable: %s"));
    image_text_put(entry::console_locked_format, S("%s is read-only"));
    image_text_put(entry::console_bad_argument_format, S("%s: the argument could not be read"));
    image_text_put(entry::console_negative_argument_format, S("%s: the argument must not be negative"));
    image_text_put(entry::console_text8_format, S("%S"));
    image_text_put(entry::console_show_text_format, W(u"%s = %s"));
    image_text_put(entry::console_show_int_format, W(u"%s = %d"));
    image_text_put(entry::console_show_float_format, W(u"%s = %f"));
    image_text_put(entry::console_true_word, W(u"true"));
    image_text_put(entry::console_false_word, W(u"false"));
    image_text_put(entry::console_describe_flag_format, W(u"%s: a flag, true or false"));
    image_text_put(entry::console_describe_int_format, W(u"%s: a whole number from %d to %d"));
    image_text_put(entry::console_describe_float_format, W(u"%s: a number from %f to %f"));
    image_text_put(entry::console_describe_text_format, W(u"%s: a text of at most %d characters"));
    image_text_put(entry::console_set_failed_format, W(u"Could not set %s %s: %s"));
    image_text_put(entry::console_set_text_failed_format, W(u"Could not set %s %s: %s"));
    image_text_put(entry::console_type_flag, W(u"flag"));
    image_text_put(entry::console_type_int, W(u"whole number"));
    image_text_put(entry::console_type_float, W(u"number"));
    image_text_put(entry::console_type_text, W(u"text"));
    image_text_put(entry::console_reason_general, W(u"the value could not be read"));
    image_text_put(entry::console_reason_range, W(u"the value is out of range"));
    image_text_put(entry::console_reason_length, W(u"the text is too long"));
}

inline void assumed_a_image_data_stand_in() {
    console_texts_stand_in();
    assumed_a_colour_scales_stand_in();
    console_view_image_data_stand_in();
    console_setter_formats_stand_in();
    assumed_a_colour_bytes_stand_in();
    constexpr float HALF = 0.5f, DRAW = 1.0f / 2147483648.0f;  // 2^-31
    constexpr float TOP = std::numeric_limits<float>::max();
    entry::camera_degrees_to_radians.set(0.017453292f);
    entry::camera_one.set(1.0f);
    entry::spawn_draw_scale.set(DRAW);
    entry::trail_beam_colour_max.set(1.0f);
    entry::trail_beam_colour_range.set(255.0f);
    entry::trail_beam_rounding.set(HALF);
    entry::trail_beam_random_unit.set(DRAW);
    entry::view_shake_sign_p.set(1.0f);
    entry::view_shake_sign_n.set(-1.0f);
    entry::tint_colour_unscale.set(255.0f);
    entry::tint_colour_half.set(HALF);
    entry::binding_rounding.set(HALF);
    entry::colour_filter_round.set(HALF);
    entry::bone_box_empty_min.set(TOP);
    entry::bone_box_empty_max.set(-TOP);
    entry::env_box_empty_low.set(TOP);
    entry::env_box_empty_high.set(-TOP);
    entry::light_empty_box_min.set(TOP);
    entry::light_empty_box_max.set(-TOP);
}
