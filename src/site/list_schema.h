// The trial list and the main window as both the site code and the shell name
// them: the list's columns, the names of the controls the code refers to, the
// status bar's parts and the texts the runs write. Each is defined here once;
// the window's table, the runs, the tests and the benchmarks refer to it.
// Texts are UTF-8 here; gbk() gives the bytes the window holds.
//
// Adding a list column: an entry in `column` and its title below, its width
// in the window's table (shell/window_layout.cpp), and the run that fills it.
#pragma once

#include <array>
#include <cstddef>

namespace tp::site {

// The list's columns, in their order.
namespace column {
enum : int { number, name, copies, applicants, postage, item_id, item_address, outcome, count };
}
inline constexpr const char* column_titles[column::count] = {
    "ID", "商品名称", "试用份数", "申请人数", "是否包邮", "商品ID", "商品地址", "申请状态",
};

// The name column's width, and its width once the list holds more rows than
// it shows, so that the status column stays in view beside the scroll bar.
inline constexpr int name_column_width = 206;
inline constexpr int narrow_name_column_width = 189;
inline constexpr int rows_before_narrowing = 22;

// What the member may set: pages to collect, and the pause between two
// applications in milliseconds, never shorter so the site is not pressed.
inline constexpr int min_page_limit = 1;
inline constexpr int max_page_limit = 999;
inline constexpr int min_interval_ms = 100;
// The pause as the window starts, as its edit box holds it.
inline constexpr char start_interval_ms[] = "500";

// The status bar's parts.
namespace status_part {
enum : int { work, applied_ok, applied_failed, count };
}

// The controls the code refers to; the others are named in the window's
// table alone.
namespace names {
// Trial list and status bar.
inline constexpr char item_list[] = "超级列表框1";
inline constexpr char status_bar[] = "状态条1";

// Detail panel: captions, values, the picture.
inline constexpr char copies_caption[] = "标签5";
inline constexpr char postage_caption[] = "标签6";
inline constexpr char advance_caption[] = "标签7";
inline constexpr char deposit_caption[] = "标签4";
inline constexpr char state_caption[] = "标签9";
inline constexpr char detail_caption[] = "标签10";
inline constexpr char copies_label[] = "标签_份数";
inline constexpr char postage_label[] = "标签_邮费";
inline constexpr char advance_label[] = "标签_垫付";
inline constexpr char deposit_label[] = "标签_担保金";
inline constexpr char state_label[] = "标签_申请状态";
inline constexpr char detail_link[] = "标签_商品详情";
inline constexpr char item_address[] = "标签_商品地址";
inline constexpr char picture_box[] = "图片框_商品图片";

// Login group. The login window has a button of the same name; it is
// another control.
inline constexpr char login_button[] = "按钮_登陆";
inline constexpr char user_edit[] = "编辑框_用户名";
inline constexpr char password_edit[] = "编辑框_密码";
inline constexpr char login_state_label[] = "标签_登陆状态";

// Catalogue.
inline constexpr char newest_radio[] = "单选框_最新试用";
inline constexpr char recent_radio[] = "单选框_近期试用";

// Filters.
inline constexpr char page_limit_check[] = "选择框_采集页数";
inline constexpr char page_limit_edit[] = "编辑框_页数";
inline constexpr char copies_filter_check[] = "选择框_份数过滤";
inline constexpr char copies_edit[] = "编辑框_份数";
inline constexpr char applicants_filter_check[] = "选择框_人数过滤";
inline constexpr char applicants_edit[] = "编辑框_人数";
inline constexpr char postage_combo[] = "组合框_是否免邮";

// Command area.
inline constexpr char collect_button[] = "按钮_采集";
inline constexpr char select_all_button[] = "按钮_全选";
inline constexpr char clear_button[] = "按钮_清空列表";
inline constexpr char interval_edit[] = "编辑框_间隔";
inline constexpr char apply_button[] = "按钮_开始申请";

// The login window.
inline constexpr char login_window_button[] = "按钮_登陆";
inline constexpr char login_browser[] = "超文本浏览框1";
}  // namespace names

// The detail panel's controls, hidden while a detail is fetched.
inline constexpr const char* detail_panel[] = {
    names::deposit_caption, names::copies_caption, names::postage_caption, names::advance_caption,
    names::state_caption,   names::detail_caption, names::advance_label,   names::postage_label,
    names::copies_label,    names::deposit_label,  names::detail_link,     names::state_label,
    names::picture_box,
};

// The category radios and the value each sends.
struct CategoryRow {
  const char* radio;
  const char* value;
};
inline constexpr CategoryRow category_rows[] = {
    {"单选框_全部商品", "0"}, {"单选框_潮流女装", "1"}, {"单选框_精品男装", "2"},
    {"单选框_鞋子箱包", "3"}, {"单选框_时尚配饰", "4"}, {"单选框_美食特产", "5"},
    {"单选框_数码家电", "6"}, {"单选框_家居日用", "7"}, {"单选框_美容护肤", "8"},
    {"单选框_综合试用", "9"},
};

// The five rows of the sort group: a radio, the order it sends, and the
// combo of directions that only that radio enables.
struct SortRow {
  const char* radio;
  const char* try_order;
  const char* combo;
};
inline constexpr SortRow sort_rows[] = {
    {"单选框_最新", "0", "组合框_最新上线"}, {"单选框_价格", "1", "组合框_价格"},
    {"单选框_人气", "2", "组合框_人气"},     {"单选框_份数", "3", "组合框_份数"},
    {"单选框_剩余份数", "4", "组合框_剩余份数"},
};

namespace texts {
namespace detail {
// The texts one after the other, as one text.
template <std::size_t... N>
consteval std::array<char, (N + ...) - sizeof...(N) + 1> join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  std::size_t at = 0;
  const auto put = [&](const char* part, std::size_t n) {
    for (std::size_t i = 0; i + 1 < n; ++i) out[at++] = part[i];
  };
  (put(parts, N), ...);
  return out;
}
}  // namespace detail

// The two workers' buttons and the status texts of their runs.
inline constexpr char collect_start[] = "开始采集";
inline constexpr char collect_stop[] = "停止采集";
inline constexpr char collecting[] = "工作状态：正在采集商品...";
inline constexpr char collected[] = "工作状态：商品采集完成...";
inline constexpr char apply_start[] = "开始申请";
inline constexpr char apply_stop[] = "停止申请";
inline constexpr char applying[] = "工作状态：正在自动申请中...";
inline constexpr char applied[] = "工作状态：申请完毕";
inline constexpr char idle[] = "工作状态：待机中..";

// The select-all button's two captions.
inline constexpr char select_all[] = "全选";
inline constexpr char select_none[] = "反选";

// A row's outcome, and the totals of the status bar ("申请成功：3个").
inline constexpr char applied_ok[] = "申请成功";
inline constexpr char applied_failed[] = "申请失败";
inline constexpr char ok_total_label[] = "申请成功：";
inline constexpr char failed_total_label[] = "申请失败：";
inline constexpr char count_unit[] = "个";
inline constexpr auto ok_total_at_start = detail::join(ok_total_label, "0", count_unit);
inline constexpr auto failed_total_at_start = detail::join(failed_total_label, "0", count_unit);

// A row the history holds a success for: its tooltip, the prefix, the time
// of the latest success and applied_ok ("已于 2026-12-17 09:53 申请成功").
inline constexpr char remembered_prefix[] = "已于";

// The account login's outcomes, and its state label: the prefix and an
// outcome ("状态：登陆成功").
inline constexpr char login_ok[] = "登陆成功";
inline constexpr char login_wrong_password[] = "密码错误";
inline constexpr char login_failed[] = "登陆失败";
inline constexpr char login_state_prefix[] = "状态：";
inline constexpr auto logging_in = detail::join(login_state_prefix, "正在登陆");
inline constexpr auto logged_out = detail::join(login_state_prefix, "未登陆");
}  // namespace texts

}  // namespace tp::site
