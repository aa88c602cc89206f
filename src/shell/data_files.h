// The member's files both programs share, in the XDG data directory
// (TrialPilot/): the cookie store and the history of applications.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace tp::shell {

// An XDG base directory: the absolute one `variable` names, else HOME's
// `under_home` ("/.local/share"); empty without an absolute HOME. Not Qt's
// answer, which is the root directory when HOME is unset.
QString xdg_base_directory(const char* variable, const char* under_home);

// Why the files have no place, as one line; nullopt when they have one.
// Without an absolute XDG_DATA_HOME or HOME there is none: the fallback
// would be the root directory. Both programs ask before they touch a file.
std::optional<std::string> data_files_problem();

// The directory, made private (0700) and created when missing; throws
// std::runtime_error when data_files_problem() has a reason.
QString data_directory();
QString cookie_store_path();
// As the history opens it: in the file system's encoding.
std::string history_path();

}  // namespace tp::shell
