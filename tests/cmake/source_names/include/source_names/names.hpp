/*
 * Declares functions that report __FILE__ from a header and two sources.
 */
#pragma once

inline const char* header_name() { return __FILE__; }
const char* merged_name();
const char* alone_name();
