// A program's options read one by one: "--flag", "--flag value" and
// "--flag=value". Each step answers with what is wrong, in one line, or
// nothing; the programs' own option tables say which flags there are.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tp::platform {

class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& args, std::size_t first = 0) : args_(args), next_(first) {}

  // Moves to the next argument; false when there is none.
  bool next() {
    if (next_ >= args_.size()) return false;
    at_ = next_++;
    flag_ = args_[at_];
    value_.reset();
    if (const auto eq = flag_.find('='); flag_.starts_with("--") && eq != std::string::npos) {
      value_ = flag_.substr(eq + 1);
      flag_.resize(eq);
    }
    return true;
  }
  // The flag, without an "=value" it came with.
  const std::string& flag() const { return flag_; }

  // A flag that takes no value.
  std::optional<std::string> set(bool& into) const {
    if (value_) return flag_ + " takes no value";
    into = true;
    return std::nullopt;
  }
  // A flag with a value, given once: after "=" or as the next argument.
  std::optional<std::string> take(std::optional<std::string>& into) {
    if (into) return flag_ + " is given twice";
    if (!value_) {
      if (next_ >= args_.size()) return flag_ + " needs a value";
      value_ = args_[next_++];
    }
    into = *value_;
    return std::nullopt;
  }
  std::string unknown() const { return "unknown option '" + args_[at_] + "'"; }

 private:
  const std::vector<std::string>& args_;
  std::size_t next_;
  std::size_t at_ = 0;
  std::string flag_;
  std::optional<std::string> value_;
};

}  // namespace tp::platform
