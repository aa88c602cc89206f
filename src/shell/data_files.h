// The member's files both programs share, in the XDG data directory
// (TrialPilot/): the cookie store and the history of applications.
#pragma once

#include <QString>
#include <string>

namespace tp::shell {

// The directory, made private (0700) and created when missing.
QString data_directory();
QString cookie_store_path();
// As the history opens it: in the file system's encoding.
std::string history_path();

}  // namespace tp::shell
