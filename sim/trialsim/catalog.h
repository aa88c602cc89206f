// The trial items of the site. An item is a pure function of the seed and its
// ID, so any page can be built without a database and every run with one
// seed serves the same items.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trialsim {

enum class Kind { ordinary, brand, platinum };

struct Mix {
  unsigned ordinary = 6;
  unsigned brand = 3;
  unsigned platinum = 1;
};

struct CatalogConfig {
  std::uint64_t seed = 1;
  int pages = 5;
  int per_page = 20;
  Mix mix;
};

enum class PictureFormat { png, jpeg, gif, bmp };
constexpr int kPictureVariants = 4;

struct Item {
  long id = 0;
  Kind kind = Kind::ordinary;
  int type = 1;  // 1 newest trials, 2 recent trials
  int cate = 1;  // 1 to 9
  bool free_postage = false;
  int copies = 1;
  int passed = 0;  // approved applicants
  long applicants = 0;
  long price_cents = 0;
  PictureFormat picture_format = PictureFormat::png;
  int picture_variant = 0;
  std::string name;  // UTF-8

  int remaining() const { return copies - passed; }
  long deposit_cents() const { return price_cents * copies; }
};

// The query keys of a list page, as sent.
struct ListQuery {
  std::string type;
  std::string posfree;
  std::string try_order;
  std::string cate;
  std::string sort;
  std::string keyword;  // decoded
};

struct ListPage {
  int page_count = 0;
  std::vector<Item> items;
};

class Catalog {
 public:
  explicit Catalog(CatalogConfig config);

  const CatalogConfig& config() const { return config_; }
  long first_id() const { return first_id_; }
  long last_id() const { return first_id_ + span_ - 1; }

  // The item of that ID, or nothing outside the site's range.
  std::optional<Item> item(long id) const;
  // Page numbers count from 1; a page past the last has no items.
  ListPage page(const ListQuery& query, long page_number) const;

 private:
  Item make(long id, bool with_name) const;
  std::shared_ptr<const std::vector<long>> ordered(const ListQuery& query) const;

  CatalogConfig config_;
  std::uint64_t salt_;
  long first_id_;
  long span_;
  long cap_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::shared_ptr<const std::vector<long>>> cache_;
};

}  // namespace trialsim
