#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::updater {

// A semantic version: major.minor.patch, an optional pre-release ("-beta.2") and build part
// ("+linux"). A pre-release orders before its release; the build part only breaks ties.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // Nothing for text that is not exactly a semantic version.
    static std::optional<Version> parse(std::string_view text);

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// The version of this program.
inline constexpr std::string_view current_version = "3.0.17";

} // namespace quorvex::updater
