/*
 * Turns version text into a Version and gives two versions a total order. Parsing cuts the text
 * from the back: the build part goes first, then the pre-release, and the three numbers must fill
 * what is left. One malformed piece makes the whole result empty. Ordering goes through the
 * numbers, then the pre-release and last the build list, and stops at the first difference.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace quorvex::updater {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading zeros are refused, so "0" passes and "01" does not. A value too large for 64 bits comes
// back from from_chars as an error and also gives nothing.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits at dots. An empty part fails, which rules out "", "a..b" and a trailing dot.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    while (true) {
        const auto dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        if (part.empty()) return std::nullopt;
        for (char c : part) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) {
                return std::nullopt;
            }
        }
        // "01" is refused in a pre-release but allowed in a build part; "0a" is not numeric and
        // passes in both.
        if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

// Numeric identifiers order by value and before alphanumeric ones, which order by their bytes.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // Comparing digits as text avoids overflow at any length. Leading zeros are dropped but
        // one digit stays: "007" becomes "7" and "000" becomes "0". The longer rest is then the
        // larger number.
        const std::string_view ta = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size() - 1));
        const std::string_view tb = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size() - 1));
        if (ta.size() != tb.size()) return ta.size() <=> tb.size();
        if (auto c = ta <=> tb; c != 0) return c;
        // Equal values with different zeros still differ, "1" before "01", so only identical text
        // compares equal.
        return a.size() <=> b.size();
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

std::strong_ordering compare_list(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

} // namespace

std::optional<Version> Version::parse(std::string_view text) {
    Version v;
    // The build part may contain '-', so it has to go before the search for the pre-release:
    // "1.0.0+a-b" has none.
    const auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *fields[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // compare_list puts an empty list first, which would order 1.0.0 before 1.0.0-beta, so this
    // case is decided ahead of it.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_list(a.pre, b.pre); c != 0) return c;
    return compare_list(a.build, b.build);
}

} // namespace quorvex::updater
