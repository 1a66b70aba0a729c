// Absolute paths of this build, defined in a file the build generates (build/gen/test_paths.cpp)
// so that compile lines stay free of clone-specific paths.
#pragma once

extern const char* const ondrel_binary_path;  // the ondrel program
extern const char* const ondrel_source_dir;   // the source tree
extern const char* const ondrel_python_path;  // the Python interpreter CMake found
extern const char* const ondrel_cxx_path;     // the C++ compiler of this build
extern const char* const ondrel_gen_dir;      // generated sources and headers of this build
