/*
 * Returns the path that QV_TEST_SOURCE_ROOT stands for at compile time.
 */
#include "qv_test/source_root.hpp"

namespace qv_test {

const char* source_root() { return QV_TEST_SOURCE_ROOT; }

} // namespace qv_test
