// The names the session's console registration hands over (one per registration, commands
// included): their addresses are constants the image's code gives, so a test whose image has none
// stands in for them: with the UTF-16 texts "v1" .. "v47", 16 bytes apart from `base`, or, where a
// test registers every module and looks none of these names up, with no text at all (0).
#pragma once
#include <string>
#include <vector>
#include "game/flow/session/entries.h"
#include "runtime/core/guest_memory.h"

inline std::vector<const GuestVar<u32>*> session_var_names() {
    using namespace entry;
    return {
        &session_var_name_01, &session_var_name_02, &session_var_name_03, &session_var_name_04, &session_var_name_05,
        &session_var_name_06, &session_var_name_07, &session_var_name_08, &session_var_name_09, &session_var_name_10,
        &session_var_name_11, &session_var_name_12, &session_var_name_13, &session_var_name_14, &session_var_name_15,
        &session_var_name_16, &session_var_name_17, &session_var_name_18, &session_var_name_19, &session_var_name_20,
        &session_var_name_21, &session_var_name_22, &session_var_name_23, &session_var_name_24, &session_var_name_25,
        &session_var_name_26, &session_var_name_27, &session_var_name_28, &session_var_name_29, &session_var_name_30,
        &session_var_name_31, &session_var_name_32, &session_var_name_33, &session_var_name_34, &session_var_name_35,
        &session_var_name_36, &session_var_name_37, &session_var_name_38, &session_var_name_39, &session_var_name_40,
        &session_var_name_41, &session_var_name_42, &session_var_name_43, &session_var_name_44, &session_var_name_45,
        &session_var_name_46, &session_var_name_47,
    };
}

// The first `count` names (all of them by default).
inline void session_var_names_put(u32 base, u32 count = 47) {
    u32 i = 0;
    for (const GuestVar<u32>* name : session_var_names()) {
        if (i == count) break;
        const std::string n = "v" + std::to_string(i + 1);
        const u32 at = base + 16 * i;
        for (u32 k = 0; k <= n.size(); ++k) wr16(at + 2 * k, k < n.size() ? (u16)n[k] : 0);
        name->set(at);
        ++i;
    }
}

inline void session_var_names_stand_in() {
    for (const GuestVar<u32>* name : session_var_names()) name->set(0u);
}
