// How trialpilot-run ends: its exit statuses, as its usage text and manual
// page list them.
#pragma once

namespace tp::cli::exit_status {

inline constexpr int done = 0;
inline constexpr int some_failed = 1;
inline constexpr int usage = 2;
inline constexpr int no_session = 3;
inline constexpr int history = 4;
inline constexpr int unreachable = 5;
inline constexpr int output = 6;
inline constexpr int site_changed = 7;
// 128 + N after signal N.
inline constexpr int signalled = 128;

}  // namespace tp::cli::exit_status
