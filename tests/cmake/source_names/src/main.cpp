/*
 * Prints __FILE__ as seen here, in two sources and in a header.
 */
#include <cstdio>

#include "source_names/names.hpp"

int main() {
    std::printf("%s\n%s\n%s\n%s\n", __FILE__, merged_name(), alone_name(), header_name());
}
