/*
 * Returns the path the compiler uses for this source file.
 */
#include "source_names/names.hpp"

const char* alone_name() { return __FILE__; }
