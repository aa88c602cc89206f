// A list page read: its page count, its item blocks cut out, and the
// fields of each item. Pure parsing over GBK text, no network.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "site/site_settings.h"
#include "web/text/first_occurrences.h"

namespace tp::site {

// Every trimmed text between successive markers (found whatever their case),
// in order; the scan ends at the first empty one.
std::vector<std::string> text_between_all(std::string_view text, std::string_view left,
                                          std::string_view right);

// The page count a list page announces; 0 when it announces none.
int page_count(std::string_view page);

// The fields of one item block, GBK: views into the ListPage that holds it.
struct ListItem {
  std::string_view name;
  std::string_view copies;
  std::string_view applicants;  // CR LF and spaces removed
  std::string_view postage;
  std::string_view id;
  std::string_view address;  // empty when the block names no item page
};

// Items read from a list page. Their texts are copied into one buffer of
// the page's own rather than six strings each: a long page has thousands.
// Items are kept as places in that buffer, so a page may grow and move;
// the views of an item read from it hold while the page lives unchanged.
class ListPage {
 public:
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  ListItem operator[](std::size_t i) const;

  class Iterator {
   public:
    using value_type = ListItem;
    using difference_type = std::ptrdiff_t;
    Iterator(const ListPage* page, std::size_t i) : page_(page), i_(i) {}
    ListItem operator*() const { return (*page_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    const ListPage* page_;
    std::size_t i_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, items_.size()}; }

  // Room for `items` items and `bytes` bytes of their text at once.
  void reserve(std::size_t items, std::size_t bytes);

 private:
  friend class ItemBlockReader;
  // One text of an item: where it starts in the buffer, and its length.
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  struct Stored {
    Span name, copies, applicants, postage, id, address;
  };
  std::string_view view(Span s) const { return s.size == 0 ? std::string_view() : std::string_view(text_).substr(s.at, s.size); }

  std::string text_;
  std::vector<Stored> items_;
};

// Reads item blocks for one set of hosts; the address prefixes and the
// marker searches are built once.
class ItemBlockReader {
 public:
  explicit ItemBlockReader(const Settings& settings);
  // The fields of `block`, as the one item of a page.
  ListPage read(std::string_view block) const;
  // Appends the item of `block` to `page` when the block names an item
  // page; false when it names none.
  bool append_item(std::string_view block, ListPage& page) const;

 private:
  struct Fields;
  void find_fields(std::string_view block, Fields& fields) const;
  void add(const Fields& fields, ListPage& page) const;

  std::string prefixes_[3];  // in the order they are tested
  // The left markers of the fields and the three address prefixes, looked
  // for together in one pass over a block for each group of them.
  std::vector<web::FirstOccurrences> lefts_;
};

ListPage read_item_block(std::string_view block, const Settings& settings);

// The items of a list page (GBK) that name an item page, block by block, as
// the collection lists them; stops early when `stopped` says so.
ListPage read_list_page(std::string_view page, const ItemBlockReader& reader,
                        const std::function<bool()>& stopped = {});

}  // namespace tp::site
