#include "shell/window_layout.h"

#include <array>

namespace tp::shell {
namespace {

using K = ControlKind;
using namespace site;

// Parents come before their children.
constexpr ControlRow main_controls[] = {
    // Trial list and detail panel.
    {names::item_list, K::list_view, nullptr, 4, 10, 497, 403, "", none},
    {"分组框6", K::group_box, nullptr, 5, 412, 497, 170, "", none},
    {names::copies_caption, K::label, "分组框6", 23, 15, 62, 16, "试用份数：", none},
    {names::copies_label, K::label, "分组框6", 83, 15, 150, 16, "", none},
    {names::postage_caption, K::label, "分组框6", 23, 41, 62, 16, "邮费状态：", none},
    {names::postage_label, K::label, "分组框6", 83, 41, 150, 16, "", none},
    {names::advance_caption, K::label, "分组框6", 23, 67, 62, 16, "垫付金额：", none},
    {names::advance_label, K::label, "分组框6", 83, 67, 150, 16, "", none},
    {names::deposit_caption, K::label, "分组框6", 11, 95, 71, 16, "商家担保金：", none},
    {names::deposit_label, K::label, "分组框6", 83, 95, 150, 16, "", none},
    {names::state_caption, K::label, "分组框6", 23, 122, 62, 16, "申请状态：", none},
    {names::state_label, K::label, "分组框6", 83, 122, 400, 16, "", none},
    {names::detail_caption, K::label, "分组框6", 23, 146, 62, 16, "商品详情：", none},
    {names::detail_link, K::link_label, "分组框6", 83, 146, 400, 16, "", none},
    {names::item_address, K::label, "分组框6", 363, 154, 40, 8, "", hidden},
    {names::picture_box, K::picture, "分组框6", 275, 13, 215, 101, "", none},

    // Login group: created disabled, and nothing enables it.
    {"分组框5", K::group_box, nullptr, 505, 4, 168, 91, "试客登陆", disabled},
    {"标签2", K::label, "分组框5", 11, 19, 32, 16, "账号：", none},
    {names::user_edit, K::edit, "分组框5", 45, 19, 115, 18, "", disabled},
    {"标签3", K::label, "分组框5", 12, 40, 32, 16, "密码：", none},
    {names::password_edit, K::password_edit, "分组框5", 45, 40, 115, 18, "", disabled},
    {names::login_button, K::button, "分组框5", 110, 61, 50, 22, "登陆", disabled},
    {names::login_state_label, K::label, "分组框5", 12, 65, 91, 16, texts::logged_out.data(), disabled},

    // Catalogue.
    {"分组框3", K::group_box, nullptr, 505, 98, 168, 40, "目录", none},
    {names::newest_radio, K::radio, "分组框3", 8, 13, 72, 24, "最新试用", checked},
    {names::recent_radio, K::radio, "分组框3", 88, 13, 72, 24, "近期试用", none},

    // Category.
    {"分组框2", K::group_box, nullptr, 505, 142, 168, 137, "分类", none},
    {category_rows[0].radio, K::radio, "分组框2", 8, 14, 80, 24, "全部商品", checked},
    {category_rows[1].radio, K::radio, "分组框2", 89, 14, 75, 24, "潮流女装", none},
    {category_rows[2].radio, K::radio, "分组框2", 8, 38, 80, 24, "精品男装", none},
    {category_rows[3].radio, K::radio, "分组框2", 89, 38, 75, 24, "鞋子箱包", none},
    {category_rows[4].radio, K::radio, "分组框2", 8, 63, 72, 24, "时尚配饰", none},
    {category_rows[5].radio, K::radio, "分组框2", 89, 63, 75, 24, "美食/特产", none},
    {category_rows[6].radio, K::radio, "分组框2", 8, 87, 80, 24, "数码家电", none},
    {category_rows[7].radio, K::radio, "分组框2", 89, 87, 75, 24, "家居日用", none},
    {category_rows[8].radio, K::radio, "分组框2", 8, 110, 80, 24, "美容护肤", none},
    {category_rows[9].radio, K::radio, "分组框2", 89, 110, 72, 24, "综合试用", none},

    // Sort: a radio without caption and its direction combo per row.
    {"分组框1", K::group_box, nullptr, 505, 283, 168, 136, "排序方式", none},
    {sort_rows[0].radio, K::radio, "分组框1", 8, 21, 24, 16, "", checked},
    {sort_rows[0].combo, K::combo, "分组框1", 24, 18, 138, 20, "最新上线\n最早上线", none},
    {sort_rows[1].radio, K::radio, "分组框1", 7, 44, 24, 16, "", none},
    {sort_rows[1].combo, K::combo, "分组框1", 24, 41, 138, 20, "价格从高到低\n价格从低到高", none},
    {sort_rows[2].radio, K::radio, "分组框1", 7, 67, 24, 16, "", none},
    {sort_rows[2].combo, K::combo, "分组框1", 24, 64, 138, 20, "人气从高到低\n人气从低到高", none},
    {sort_rows[3].radio, K::radio, "分组框1", 7, 90, 24, 16, "", none},
    {sort_rows[3].combo, K::combo, "分组框1", 24, 87, 138, 20, "份数从多到少\n份数从少到多", none},
    {sort_rows[4].radio, K::radio, "分组框1", 7, 113, 24, 16, "", none},
    {sort_rows[4].combo, K::combo, "分组框1", 24, 110, 138, 20,
     "剩余份数从多到少\n剩余份数从少到多", none},

    // Filters: each edit box sits in the five-space gap of its check box.
    {"分组框4", K::group_box, nullptr, 505, 423, 168, 102, "结果过滤", none},
    {names::page_limit_check, K::check_box, "分组框4", 10, 18, 136, 16, "只采集前     页商品", none},
    {names::page_limit_edit, K::integer_edit, "分组框4", 78, 17, 24, 16, "10", none},
    {names::copies_filter_check, K::check_box, "分组框4", 10, 33, 155, 24, "只保留份数     +的商品", none},
    {names::copies_edit, K::integer_edit, "分组框4", 90, 36, 24, 16, "100", none},
    {names::applicants_filter_check, K::check_box, "分组框4", 10, 52, 155, 24, "只保留人数     -的商品", none},
    {names::applicants_edit, K::integer_edit, "分组框4", 90, 55, 24, 16, "1000", none},
    {"标签1", K::label, "分组框4", 11, 77, 64, 16, "是否包邮：", none},
    {names::postage_combo, K::combo, "分组框4", 70, 76, 48, 20, "全部\n免邮\n收邮", none},

    // Command area.
    {names::collect_button, K::button, nullptr, 505, 529, 63, 24, texts::collect_start, none},
    {names::select_all_button, K::button, nullptr, 572, 529, 36, 24, texts::select_all, none},
    {names::clear_button, K::button, nullptr, 610, 529, 63, 24, "清空列表", none},
    {"标签8", K::label, nullptr, 506, 560, 94, 16, "间隔：     毫秒", none},
    {names::interval_edit, K::integer_edit, nullptr, 537, 560, 32, 16, start_interval_ms, none},
    {names::apply_button, K::button, nullptr, 600, 556, 73, 24, texts::apply_start, none},

    {names::status_bar, K::status_bar, nullptr, 0, 585, 677, 20, "", none},
};

// One row a column, in the schema's order.
constexpr ColumnRow columns[] = {
    {column_titles[column::number], 50, Align::left},
    {column_titles[column::name], name_column_width, Align::left, narrow_name_column_width},
    {column_titles[column::copies], 60, Align::right},
    {column_titles[column::applicants], 60, Align::right},
    {column_titles[column::postage], 60, Align::right},
    {column_titles[column::item_id], 0, Align::left},
    {column_titles[column::item_address], 0, Align::left},
    {column_titles[column::outcome], 60, Align::left},
};
// Stops the build when a column is added to the schema without a row here, or the other way round.
// It compares only the counts: two rows in the wrong order still compile, so each row names its
// title by its column index to make the order readable. The item ID and address columns have a
// width of 0 but must keep their rows, as the columns after them would otherwise move up by one.
static_assert(std::size(columns) == column::count);

// The workers write their progress through site::status_part::work, so the order of these rows has
// to agree with the indices in site::status_part; unlike the columns, nothing here checks that at
// compile time. The first two widths take 350 of the status bar's 677 pixels. Where .data() is
// used only a pointer is handed over and the length is lost, so those texts must end in a null
// character, as string literals do.
constexpr StatusPartRow parts[] = {
    {200, texts::idle},
    {150, texts::ok_total_at_start.data()},
    {-1, texts::failed_total_at_start.data()},
};

// Edit boxes are named by the label or check box whose gap they sit in.
// The sort radios have no caption; the window names each after its combo.
constexpr NameRow accessible_names[] = {
    {names::item_list, nullptr, "试用列表"},
    {names::picture_box, nullptr, "商品图片"},
    {names::user_edit, "标签2", nullptr},
    {names::password_edit, "标签3", nullptr},
    {names::page_limit_edit, names::page_limit_check, nullptr},
    {names::copies_edit, names::copies_filter_check, nullptr},
    {names::applicants_edit, names::applicants_filter_check, nullptr},
    {names::postage_combo, "标签1", nullptr},
    {names::interval_edit, "标签8", nullptr},
    {names::status_bar, nullptr, "状态栏"},
};

// Both controls sit directly in the window, without a group box. The browser covers 8 to 672
// across and 8 to 344 down, and the button starts at 352, which leaves a gap of 8 pixels; a taller
// browser needs the button and the window's height moved along with it.
constexpr ControlRow login_controls[] = {
    {names::login_browser, K::browser, nullptr, 8, 8, 664, 336, "", none},
    {names::login_window_button, K::button, nullptr, 88, 352, 480, 32, "登陆成功后点击此按钮载入主界面", none},
};

}  // namespace

// The last pair of numbers, 679 by 394, is the area the controls are laid out in: the button ends
// at 384 and the browser at 672, both inside it. The pair before it is larger by 6 and 26, in the
// main window's table too, so change both pairs together. The empty braces stand for columns,
// status parts and accessible names, which this window has none of.
const WindowTable login_window_table{"登陆窗口", 50, 50, 685, 420, 679, 394, login_controls, {}, {}, {}};

// The inner size of 677 by 605 is tied to the status bar's row, which is 677 wide and ends at 585
// + 20 = 605; a change to one needs the other. The right-hand groups and buttons end at 673, as in
// 505 + 168, leaving the same 4 pixels as the list has on the left. The arrays above are local to
// this file, so other code reaches them through these two tables, which the header's extern
// declarations make visible outside although they are const.
const WindowTable main_window_table{"TrialPilot 1.0", 50, 50, 683, 631, 677, 605,
                                  main_controls, columns, parts, accessible_names};

}  // namespace tp::shell
