// Small text helpers shared by the simulator's parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trialsim {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
// Trims ASCII spaces and tabs (HTTP's optional white space).
std::string_view trim(std::string_view s);

// Decodes %XX escapes; with plus_is_space a '+' becomes a space (form bodies).
// A malformed escape is kept as it stands.
std::string percent_decode(std::string_view s, bool plus_is_space);
// Percent-encodes every byte except ASCII letters, digits, '-', '.', '_', '~'.
std::string percent_encode(std::string_view s);

// "a=1&b=2" into decoded pairs in order; a piece without '=' has an empty value.
Pairs parse_form(std::string_view text);
// The first value of name, if present.
std::optional<std::string> find_value(const Pairs& pairs, std::string_view name);

// A Cookie header value "a=1; b=2" into pairs in order (not decoded).
Pairs parse_cookie_header(std::string_view value);

std::string html_escape(std::string_view s);
std::string json_escape(std::string_view s);

bool all_digits(std::string_view s);
bool has_line_break(std::string_view s);
// Decimal number without sign, or nothing when s is not one (or overflows).
std::optional<std::uint64_t> parse_unsigned(std::string_view s);

// The splitmix64 finaliser: a cheap, well-mixed hash step.
std::uint64_t mix64(std::uint64_t x);
std::string hex_string(std::uint64_t a, std::uint64_t b);

// RFC 1123 date of a Unix time, as HTTP headers write it.
std::string http_date(std::int64_t unix_seconds);

}  // namespace trialsim
