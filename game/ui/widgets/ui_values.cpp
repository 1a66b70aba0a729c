// The type queries of the ten typed value classes a widget property's value can be: each answers
// its own class's value type and looks at nothing else.
#include "game/ui/widgets/widget_records.h"

GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_none) { ctx.v0() = trigger::NONE; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_word) { ctx.v0() = trigger::WORD; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_word2) { ctx.v0() = trigger::WORD2; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_float) { ctx.v0() = trigger::FLOAT; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_vec4) { ctx.v0() = trigger::VEC4; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_vec2) { ctx.v0() = trigger::VEC2; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_wide_text) { ctx.v0() = trigger::WIDE_TEXT; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_text) { ctx.v0() = trigger::TEXT; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_rect4) { ctx.v0() = trigger::RECT4; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_type_tag_id) { ctx.v0() = trigger::ID; }
