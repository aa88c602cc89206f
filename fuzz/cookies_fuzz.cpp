// The cookie text: whatever two texts are merged, the result is in normal
// form, and the shared text agrees with the plain merge.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "web/cookies.h"
#include "web/text/text_ops.h"

namespace {

using namespace tp::web;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void check_normal_form(const std::string& merged) {
  std::set<std::string> entries;
  for (const std::string& entry : text_split(merged, "; ")) {
    require(text_find(entry, " ") == -1);
    require(!(entry.size() >= 8 && entry.compare(entry.size() - 8, 8, "=deleted") == 0));
    require(entries.insert(entry).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string base = in.ConsumeRandomLengthString(4096);
  std::string update = in.ConsumeRemainingBytesAsString();
  const std::string base_in = base, update_in = update;

  const std::string merged = merge_cookies(base, update);
  require(merged == base);
  check_normal_form(merged);
  // Merged again with nothing new: still normal, never longer (several
  // entries of one name from one update collapse to the first).
  std::string again = merged, nothing;
  const std::string twice = merge_cookies(again, nothing);
  check_normal_form(twice);
  require(twice.size() <= merged.size());

  SharedCookieText shared;
  shared.set(base_in);
  require(shared.merge(update_in) == merged && shared.copy_for(true) == merged);

  const std::string unique = remove_duplicate_entries(base_in, ";");
  require(unique.size() <= base_in.size());
  (void)cookie_name(update_in);
  return 0;
}
