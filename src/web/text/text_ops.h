// Positions are 1-based, a failed search gives -1. Texts are std::string
// holding GBK bytes (see docs/architecture.md), and every scan steps over a
// double-byte character as one unit without reading past the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tp::web {

// --- base operations -------------------------------------------------------
int text_length(std::string_view text);
std::string text_left(std::string_view text, int n);
std::string text_right(std::string_view text, int n);
std::string text_mid(std::string_view text, int start, int n);
int text_find(std::string_view text, std::string_view sub, int start = 1, bool ignore_case = false);
int text_find_last(std::string_view text, std::string_view sub);
std::string text_lower(std::string_view text);
std::string text_trim(std::string_view text);
// The same as a view into `text`.
std::string_view text_trim_view(std::string_view text);
std::string text_remove_spaces(std::string_view text);
std::string text_replace(std::string_view text, std::string_view old_sub, std::string_view new_sub,
                         bool case_sensitive = true);
std::vector<std::string> text_split(std::string_view text, std::string_view separator);
// Text of bytes: up to the first NUL.
std::string text_of_bytes(std::string_view bytes);

// --- helpers ---------------------------------------------------------------
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start = 1, bool ignore_case = false);

}  // namespace tp::web
