// Windows are data: one row per control, created by the toolkit backend.
// Names are the controls' identifiers (UTF-8); texts are UTF-8 here and GBK
// once they are read back through the control operations.
#pragma once

#include <span>

#include "platform/window_table.h"

namespace tp::shell {

using namespace tp::platform::window_table;

extern const WindowTable main_window_table;
extern const WindowTable login_window_table;

// Names the code refers to.
namespace names {
inline constexpr const char item_list[] = "超级列表框1";
inline constexpr const char status_bar[] = "状态条1";
inline constexpr const char collect_button[] = "按钮_采集";
inline constexpr const char select_all_button[] = "按钮_全选";
inline constexpr const char clear_button[] = "按钮_清空列表";
inline constexpr const char apply_button[] = "按钮_开始申请";
inline constexpr const char page_limit_edit[] = "编辑框_页数";
inline constexpr const char interval_edit[] = "编辑框_间隔";
inline constexpr const char detail_link[] = "标签_商品详情";
inline constexpr const char item_address[] = "标签_商品地址";
inline constexpr const char login_button[] = "按钮_登陆";
// The login window has a button of the same name; it is another control.
inline constexpr const char login_window_button[] = "按钮_登陆";
inline constexpr const char login_browser[] = "超文本浏览框1";
}  // namespace names

// The five rows of the sort group: each radio enables only its own combo.
struct SortRow {
  const char* radio;
  const char* combo;
};
extern const std::span<const SortRow> sort_rows;

}  // namespace tp::shell
