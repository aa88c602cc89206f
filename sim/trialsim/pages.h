// The site's pages as UTF-8 text with CR LF line ends, built from items.
#pragma once

#include <string>
#include <string_view>

#include "trialsim/catalog.h"

namespace trialsim {

// Host names as the site writes them into addresses: with ":port" unless it
// is the scheme's own (80 for http, 443 for https). The scheme is that of the
// connection the page goes out on.
struct SiteHosts {
  std::string scheme;  // "http" or "https"
  std::string domain;  // without port, as cookies carry it
  std::string login, list, detail, brand, vip, www;

  static SiteHosts make(const std::string& domain, int port, std::string_view scheme = "http");
  const std::string& of(Kind kind) const;
  // "scheme://host", the start of every address the site writes.
  std::string origin(const std::string& host) const { return scheme + "://" + host; }
};

std::string item_url(const SiteHosts& hosts, const Item& item);
std::string picture_url(const SiteHosts& hosts, const Item& item);
std::string list_url(const SiteHosts& hosts, const ListQuery& query, long page);
// Yuan with two decimals; groups of three digits split by group_separator.
std::string money(long cents, std::string_view group_separator);

std::string render_home(const SiteHosts& hosts, std::string_view user);
std::string render_login(const SiteHosts& hosts, std::string_view message,
                         std::string_view username);
std::string render_list(const SiteHosts& hosts, const ListQuery& query, long page,
                        const ListPage& list);
std::string render_item(const SiteHosts& hosts, const Item& item, std::string_view cache_key,
                        std::string_view user);
std::string render_data(const Item& item);
std::string render_error_page(int status);
std::string render_moved(std::string_view location);

}  // namespace trialsim
