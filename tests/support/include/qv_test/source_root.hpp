#pragma once

namespace qv_test {

// The checkout's root folder, without a trailing slash: where the tests find their fixtures.
const char* source_root();

} // namespace qv_test
