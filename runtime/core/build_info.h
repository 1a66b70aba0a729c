// What this program is: "ondrel VERSION (commit COMMIT)", the line `ondrel --version` prints and
// the log's first line. COMMIT is the tree's commit at build time (12 hex digits, "-dirty" after
// them when tracked files had changes not committed, "unknown" when the tree was not a git work
// tree). Generated at every build (tools/build_info.cmake).
#pragma once

extern const char BUILD_VERSION_LINE[];
