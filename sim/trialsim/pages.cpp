#include "trialsim/pages.h"

#include <array>

#include "trialsim/http_server.h"
#include "trialsim/pictures.h"
#include "trialsim/text.h"

namespace trialsim {

namespace {

constexpr std::string_view kSiteTitle = "免费试用中心";
// The position is the category number used in the cate field of list links and of items, so
// reordering the names changes what the links mean. Position 0 stands for no category filter.
constexpr std::array<std::string_view, 10> kCateNames = {
    "全部商品",  "潮流女装", "精品男装", "鞋子箱包", "时尚配饰",
    "美食/特产", "数码家电", "家居日用", "美容护肤", "综合试用"};
// The position is the try_order value that the list page writes into its links.
constexpr std::array<std::string_view, 5> kOrderNames = {"最新上线", "价格", "人气", "份数",
                                                         "剩余份数"};
// The page's own full-width space, U+3000.
constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";

// Pages end their lines with CR LF, as the site's templates do.
class Html {
 public:
  Html& line(std::string_view text) {
    out_ += text;
    out_ += "\r\n";
    return *this;
  }
  // Joins all parts into one line with a single CR LF at the end. The parts go in as they are, so
  // callers escape outside text first.
  template <typename... Parts>
  Html& put(const Parts&... parts) {
    ((out_ += parts), ...);
    out_ += "\r\n";
    return *this;
  }
  // Moves the text out, so this is the last call on a builder.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Opens the html and body elements that tail() closes. The title is escaped here, so callers pass
// it raw; an escaped one would be escaped twice.
void head(Html& h, std::string_view title) {
  h.line("<!DOCTYPE html>");
  h.line("<html lang=\"zh-CN\">");
  h.line("<head>");
  h.line("<meta charset=\"utf-8\">");
  h.put("<title>", html_escape(title), "</title>");
  h.line(
      "<style>body{font:14px sans-serif;margin:0 auto;max-width:960px}"
      ".fc-red{color:#c00}.fc_green,.fc-green{color:#080}.specialFont{color:#c60}"
      "dd.item{display:inline-block;width:220px;vertical-align:top;margin:8px}</style>");
  h.line("</head>");
  h.line("<body>");
}

void top_bar(Html& h, const SiteHosts& hosts, std::string_view user) {
  if (user.empty()) {
    h.put("<div class=\"top-bar\"><a href=\"", hosts.origin(hosts.www), "/\">", kSiteTitle,
          "</a> | <a href=\"", hosts.origin(hosts.login), "/\">登录</a></div>");
  } else {
    h.put("<div class=\"top-bar\"><a href=\"", hosts.origin(hosts.www), "/\">", kSiteTitle,
          "</a> | 你好，<span class=\"user\">", html_escape(user), "</span> | <a href=\"",
          hosts.origin(hosts.login), "/logout/\">退出</a></div>");
  }
}

void tail(Html& h) {
  h.line("<div class=\"footer\">版权所有 试用演示站</div>");
  h.line("</body>");
  h.line("</html>");
}

// Takes the query by value, so the caller's copy stays as it was and one query can serve for a
// whole row of filter links that each differ in a single field.
ListQuery with(ListQuery q, std::string ListQuery::*field, std::string value) {
  q.*field = std::move(value);
  return q;
}

// Escapes the URL but not the text, which must already be valid HTML; the callers here pass fixed
// labels.
std::string link(const std::string& url, std::string_view text, bool on) {
  return "<a href=\"" + html_escape(url) + "\"" + (on ? " class=\"on\"" : "") + ">" +
         std::string(text) + "</a>";
}

std::string kind_badge(Kind kind) {
  switch (kind) {
    case Kind::ordinary:
      return "免费试用";
    case Kind::brand:
      return "品牌试用";
    case Kind::platinum:
      return "铂金试用";
  }
  // Reached only by a value outside the enum, as every listed kind returns above.
  return "";
}

}  // namespace

SiteHosts SiteHosts::make(const std::string& domain, int port, std::string_view scheme) {
  // Appended, not `":" + to_string(port)`: GCC 12 at -O3 warns falsely
  // (-Wrestrict) on inserting a literal in front of a temporary string.
  std::string suffix = "." + domain;
  if (port != (scheme == "https" ? 443 : 80)) suffix.append(":").append(std::to_string(port));
  SiteHosts h;
  h.scheme = scheme;
  h.domain = domain;
  h.login = "login" + suffix;
  h.list = "list" + suffix;
  h.detail = "detail" + suffix;
  h.brand = "brand" + suffix;
  h.vip = "vip" + suffix;
  h.www = "www" + suffix;
  return h;
}

// Each kind of item lives on its own host; item pages and pictures both use this mapping, so they
// stay together.
const std::string& SiteHosts::of(Kind kind) const {
  switch (kind) {
    case Kind::ordinary:
      return detail;
    case Kind::brand:
      return brand;
    case Kind::platinum:
      return vip;
  }
  return detail;
}

std::string item_url(const SiteHosts& hosts, const Item& item) {
  return hosts.origin(hosts.of(item.kind)) + "/" + std::to_string(item.id) + ".html";
}

std::string picture_url(const SiteHosts& hosts, const Item& item) {
  return hosts.origin(hosts.of(item.kind)) + "/pic/" + std::to_string(item.id) + "." +
         std::string(picture_extension(item.picture_format));
}

std::string list_url(const SiteHosts& hosts, const ListQuery& q, long page) {
  return hosts.origin(hosts.list) + "/list-" + std::to_string(page) + ".html?type=" + q.type +
         "&posfree=" + q.posfree + "&try_order=" + q.try_order + "&cate=" + q.cate +
         "&sort=" + q.sort + "&keyword=" + percent_encode(q.keyword);
}

// Expects zero or more cents. An empty separator turns grouping off: 123456789 cents give
// "1234567.89" with "" and "1 234 567.89" with a space.
std::string money(long cents, std::string_view group_separator) {
  std::string whole = std::to_string(cents / 100);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three. For "1234567"
    // that is before index 1, with six left, and index 4, with three left. The test on i keeps one
    // from leading a number such as "123".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += group_separator;
    grouped.push_back(whole[i]);
  }
  long rest = cents % 100;
  // Pads the fraction to two digits: 1205 cents leave a rest of 5 and give "12.05".
  return grouped + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string render_home(const SiteHosts& hosts, std::string_view user) {
  Html h;
  head(h, kSiteTitle);
  top_bar(h, hosts, user);
  h.put("<h1>", kSiteTitle, "</h1>");
  h.line("<ul class=\"entries\">");
  ListQuery q{"1", "0", "0", "0", "desc", ""};
  h.put("<li>", link(list_url(hosts, q, 1), "最新试用", false), "</li>");
  h.put("<li>", link(list_url(hosts, with(q, &ListQuery::type, "2"), 1), "近期试用", false),
        "</li>");
  h.line("</ul>");
  if (user.empty()) {
    h.put("<p class=\"hint\"><a href=\"", hosts.origin(hosts.login),
          "/\">登录</a>后即可申请试用。演示账号：demo 密码：demo</p>");
  }
  tail(h);
  return h.take();
}

std::string render_login(const SiteHosts& hosts, std::string_view message,
                         std::string_view username) {
  Html h;
  head(h, std::string("用户登录 - ") + std::string(kSiteTitle));
  top_bar(h, hosts, "");
  h.line("<div class=\"login-box\">");
  h.line("<h1>用户登录</h1>");
  if (!message.empty()) h.put("<p class=\"error\">", html_escape(message), "</p>");
  h.line("<form id=\"loginForm\" method=\"post\" action=\"/login/\">");
  h.put("<p><label>用户名：<input type=\"text\" name=\"username\" id=\"username\" value=\"",
        html_escape(username), "\" autocomplete=\"username\"></label></p>");
  h.line(
      "<p><label>密　码：<input type=\"password\" name=\"password\" id=\"password\" "
      "autocomplete=\"current-password\"></label></p>");
  h.line(
      "<p><label><input type=\"checkbox\" name=\"remember\" value=\"1\" checked> "
      "下次自动登录</label></p>");
  h.put("<input type=\"hidden\" name=\"to\" value=\"", hosts.origin(hosts.www), "/\">");
  h.line("<p><button type=\"submit\" id=\"loginButton\">登 录</button></p>");
  h.line("</form>");
  h.line("<p class=\"demo\">演示账号：demo 密码：demo</p>");
  h.line("</div>");
  tail(h);
  return h.take();
}

// Every filter link keeps the other filters of q and goes to page 1, because a changed filter may
// leave fewer pages than the current number. The page takes no user, so its top bar shows the
// login link in all cases.
std::string render_list(const SiteHosts& hosts, const ListQuery& q, long page,
                        const ListPage& list) {
  Html h;
  head(h, "试用列表 第" + std::to_string(page) + "页 - " + std::string(kSiteTitle));
  top_bar(h, hosts, "");
  h.line("<div class=\"filter\">");
  h.put("<div class=\"types\">",
        link(list_url(hosts, with(q, &ListQuery::type, "1"), 1), "最新试用", q.type == "1"), " ",
        link(list_url(hosts, with(q, &ListQuery::type, "2"), 1), "近期试用", q.type == "2"),
        "</div>");
  std::string cates = "<div class=\"cates\">";
  for (std::size_t c = 0; c < kCateNames.size(); ++c) {
    std::string value = std::to_string(c);
    cates +=
        link(list_url(hosts, with(q, &ListQuery::cate, value), 1), kCateNames[c], q.cate == value);
    // A space follows each link except the last, after which the div is closed; closing it here
    // relies on the name table not being empty.
    cates += c + 1 < kCateNames.size() ? " " : "</div>";
  }
  h.line(cates);
  h.put("<div class=\"posfree\">",
        link(list_url(hosts, with(q, &ListQuery::posfree, "0"), 1), "全部", q.posfree == "0"), " ",
        link(list_url(hosts, with(q, &ListQuery::posfree, "1"), 1), "免邮", q.posfree == "1"), " ",
        link(list_url(hosts, with(q, &ListQuery::posfree, "2"), 1), "收邮", q.posfree == "2"),
        "</div>");
  std::string orders = "<div class=\"orders\">";
  for (std::size_t o = 0; o < kOrderNames.size(); ++o) {
    std::string value = std::to_string(o);
    orders += link(list_url(hosts, with(q, &ListQuery::try_order, value), 1), kOrderNames[o],
                   q.try_order == value);
    orders += " ";
  }
  // The label names the order now in force while the link leads to the opposite one. Any sort
  // value other than "asc" counts as descending.
  orders += link(list_url(hosts, with(q, &ListQuery::sort, q.sort == "asc" ? "desc" : "asc"), 1),
                 q.sort == "asc" ? "从低到高" : "从高到低", false);
  h.line(orders + "</div>");
  h.line("</div>");

  h.line("<dl class=\"try-list\">");
  h.line("<dt>试用商品</dt>");
  if (list.items.empty()) h.line("<dd class=\"empty\">暂无符合条件的试用商品</dd>");
  for (const Item& item : list.items) {
    std::string url = item_url(hosts, item);
    // Escaped once here, as the name goes into two attributes and the link text below.
    std::string name = html_escape(item.name);
    h.line("<dd class=\"item\">");
    h.put("  <div class=\"pic\"><a href=\"", url, "\" target=\"_blank\" title=\"", name,
          "\"><img src=\"", picture_url(hosts, item), "\" alt=\"", name,
          "\" width=\"160\" height=\"120\"></a></div>");
    h.put("  <h3 class=\"name\"><span class=\"badge\">", kind_badge(item.kind), "</span><a href=\"",
          url, "\" target=\"_blank\">", name, "</a></h3>");
    h.put("  <p class=\"price\">价值：<span>￥", money(item.price_cents, ""), "</span></p>");
    h.put("  <p class=\"num\">试用份数：<strong class=\"fc-red\">", std::to_string(item.copies),
          "</strong>份</p>");
    // The number stands on a line of its own between spaces and CR LF, so whoever reads this
    // element has to trim it.
    h.line("  <p class=\"apply\">申请人数：<span class=\"fc_green\">");
    h.put("                    ", std::to_string(item.applicants));
    h.line("                </span>人</p>");
    h.put("  <p class=\"post\">邮费：<em class=\"fc-red\">", item.free_postage ? "免邮" : "收邮",
          "</em></p>");
    h.put("  <a class=\"btn\" href=\"", url, "\" target=\"_blank\">免费申请</a>");
    h.line("</dd>");
  }
  h.line("</dl>");

  int count = list.page_count;
  std::string pager = "<div class=\"pager\">";
  // On page 3 of 5 the links lead to 1, 2, 4 and 5, around a plain 3. The first page has no
  // previous link and the last no next one. With no pages at all, only the total of 0 remains.
  if (count > 0) {
    pager += link(list_url(hosts, q, 1), "首页", false) + " ";
    if (page > 1) pager += link(list_url(hosts, q, page - 1), "上一页", false) + " ";
    pager += "<span class=\"cur\">" + std::to_string(page) + "</span> ";
    if (page < count) pager += link(list_url(hosts, q, page + 1), "下一页", false) + " ";
    pager += link(list_url(hosts, q, count), "尾页", false) + " ";
  }
  pager += "<span class=\"total\">共 " + std::to_string(count) + " 页</span></div>";
  h.line(pager);
  tail(h);
  return h.take();
}

std::string render_item(const SiteHosts& hosts, const Item& item, std::string_view cache_key,
                        std::string_view user) {
  Html h;
  std::string name = html_escape(item.name);
  head(h, item.name + " - " + std::string(kSiteTitle));
  top_bar(h, hosts, user);
  h.put("<div class=\"crumb\"><a href=\"", hosts.origin(hosts.www), "/\">首页</a> &gt; ",
        kind_badge(item.kind), " &gt; ", kCateNames[static_cast<std::size_t>(item.cate)], "</div>");
  h.line("<div class=\"pro-main\">");
  h.put("<div class=\"pro-pic\"><img class=\"pro-img\" src=\"", picture_url(hosts, item),
        "\" alt=\"", name, "\" width=\"160\" height=\"120\"></div>");
  h.line("<div class=\"pro-info\">");
  h.put("<h1 class=\"pro-title\">", name, "</h1>");
  std::string postage = item.free_postage ? "本商品免邮" : "收邮，运费由试客承担";
  if (item.kind == Kind::ordinary) {
    h.line("<ul class=\"pro-attr\">");
    h.put("<li class=\"tryNum\">试用份数：<span class=\"fc-red\">", std::to_string(item.copies),
          "</span>份</li>");
    h.put("<li class=\"tryPrice\">单品试用担保金：<span class=\"fc-red\">",
          money(item.price_cents, " "), "</span>元</li>");
    h.put("<li class=\"nxGold\">商家担保金：<span class=\"fc-red\">",
          money(item.deposit_cents(), " "), "</span>元</li>");
  } else {
    // The brand template lists the total deposit before the single one and
    // groups the digits of both with full-width spaces.
    h.put("<ul class=\"pro-attr ", item.kind == Kind::brand ? "brand" : "platinum", "\">");
    h.put("<li class=\"tryGoodsNum\">试用份数：<b class=\"specialFont\">",
          std::to_string(item.copies), "</b>份</li>");
    h.put("<li class=\"allTryGuaranteeMoney\">商家担保金：<b class=\"specialFont\">",
          money(item.deposit_cents(), kFullWidthSpace), "</b>元</li>");
    h.put("<li class=\"tryGuaranteeMoney\">单品担保金：<b class=\"specialFont\">",
          money(item.price_cents, kFullWidthSpace), "</b>元</li>");
  }
  h.put("<li class=\"postage\">邮费：<span class=\"fc-green\">", postage, "</span></li>");
  h.line("</ul>");
  h.line("<div class=\"apply-box\">");
  h.put("<input type=\"hidden\" id='cache_key' value=\"", cache_key, "\">");
  if (user.empty()) {
    h.put("<a class=\"apply-btn\" href=\"", hosts.origin(hosts.login), "/\">登录后申请</a>");
  } else {
    h.put("<a class=\"apply-btn\" href=\"javascript:;\" data-id=\"", std::to_string(item.id),
          "\">申请试用</a>");
  }
  h.line("</div>");
  h.line("</div>");
  h.line("</div>");
  h.line("<div class=\"pro-desc\">");
  h.line("<h2>商品详情</h2>");
  h.put("<p>", name, "，由商家提供", std::to_string(item.copies),
        "份免费试用名额，审核通过后发货。</p>");
  h.line("</div>");
  tail(h);
  return h.take();
}

// The status is a JSON number, but the ID and the counts are strings in quotes. They hold only
// converted numbers, so no JSON escaping is needed.
std::string render_data(const Item& item) {
  return "{\"status\":1,\"data_id\":\"" + std::to_string(item.id) + "\",\"total_apply\":\"" +
         std::to_string(item.applicants) + "\",\"total_passed\":\"" + std::to_string(item.passed) +
         "\",\"quantity_remain\":\"" + std::to_string(item.remaining()) + "\"}";
}

// Needs neither hosts nor user, so it can answer a request whatever site it was meant for; the
// title doubles as the heading.
std::string render_error_page(int status) {
  std::string title = std::to_string(status) + " " + std::string(reason_phrase(status));
  Html h;
  h.line("<!DOCTYPE html>");
  h.put("<html><head><meta charset=\"utf-8\"><title>", title, "</title></head>");
  h.put("<body><h1>", title, "</h1><p>服务器繁忙，请稍后再试。</p></body></html>");
  return h.take();
}

std::string render_moved(std::string_view location) {
  Html h;
  // The location stands inside a quoted attribute, hence the escaping.
  h.put("<html><head><meta charset=\"utf-8\"><title>Moved</title></head><body><a href=\"",
        html_escape(location), "\">继续</a></body></html>");
  return h.take();
}

}  // namespace trialsim
