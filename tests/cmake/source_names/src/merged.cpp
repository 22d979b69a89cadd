/*
 * Returns this source's own __FILE__ for main to print.
 */
#include "source_names/names.hpp"

const char* merged_name() { return __FILE__; }
