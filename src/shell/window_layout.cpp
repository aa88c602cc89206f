#include "shell/window_layout.h"

#include <array>

namespace tp::shell {
namespace {

using K = ControlKind;

// Parents come before their children.
constexpr ControlRow main_controls[] = {
    // Trial list and detail panel.
    {"超级列表框1", K::list_view, nullptr, 4, 10, 497, 403, "", none},
    {"分组框6", K::group_box, nullptr, 5, 412, 497, 170, "", none},
    {"标签5", K::label, "分组框6", 23, 15, 62, 16, "试用份数：", none},
    {"标签_份数", K::label, "分组框6", 83, 15, 150, 16, "", none},
    {"标签6", K::label, "分组框6", 23, 41, 62, 16, "邮费状态：", none},
    {"标签_邮费", K::label, "分组框6", 83, 41, 150, 16, "", none},
    {"标签7", K::label, "分组框6", 23, 67, 62, 16, "垫付金额：", none},
    {"标签_垫付", K::label, "分组框6", 83, 67, 150, 16, "", none},
    {"标签4", K::label, "分组框6", 11, 95, 71, 16, "商家担保金：", none},
    {"标签_担保金", K::label, "分组框6", 83, 95, 150, 16, "", none},
    {"标签9", K::label, "分组框6", 23, 122, 62, 16, "申请状态：", none},
    {"标签_申请状态", K::label, "分组框6", 83, 122, 400, 16, "", none},
    {"标签10", K::label, "分组框6", 23, 146, 62, 16, "商品详情：", none},
    {"标签_商品详情", K::link_label, "分组框6", 83, 146, 400, 16, "", none},
    {"标签_商品地址", K::label, "分组框6", 363, 154, 40, 8, "", hidden},
    {"图片框_商品图片", K::picture, "分组框6", 275, 13, 215, 101, "", none},

    // Login group: created disabled, and nothing enables it.
    {"分组框5", K::group_box, nullptr, 505, 4, 168, 91, "试客登陆", disabled},
    {"标签2", K::label, "分组框5", 11, 19, 32, 16, "账号：", none},
    {"编辑框_用户名", K::edit, "分组框5", 45, 19, 115, 18, "", disabled},
    {"标签3", K::label, "分组框5", 12, 40, 32, 16, "密码：", none},
    {"编辑框_密码", K::password_edit, "分组框5", 45, 40, 115, 18, "", disabled},
    {"按钮_登陆", K::button, "分组框5", 110, 61, 50, 22, "登陆", disabled},
    {"标签_登陆状态", K::label, "分组框5", 12, 65, 91, 16, "状态：未登陆", disabled},

    // Catalogue.
    {"分组框3", K::group_box, nullptr, 505, 98, 168, 40, "目录", none},
    {"单选框_最新试用", K::radio, "分组框3", 8, 13, 72, 24, "最新试用", checked},
    {"单选框_近期试用", K::radio, "分组框3", 88, 13, 72, 24, "近期试用", none},

    // Category.
    {"分组框2", K::group_box, nullptr, 505, 142, 168, 137, "分类", none},
    {"单选框_全部商品", K::radio, "分组框2", 8, 14, 80, 24, "全部商品", checked},
    {"单选框_潮流女装", K::radio, "分组框2", 89, 14, 75, 24, "潮流女装", none},
    {"单选框_精品男装", K::radio, "分组框2", 8, 38, 80, 24, "精品男装", none},
    {"单选框_鞋子箱包", K::radio, "分组框2", 89, 38, 75, 24, "鞋子箱包", none},
    {"单选框_时尚配饰", K::radio, "分组框2", 8, 63, 72, 24, "时尚配饰", none},
    {"单选框_美食特产", K::radio, "分组框2", 89, 63, 75, 24, "美食/特产", none},
    {"单选框_数码家电", K::radio, "分组框2", 8, 87, 80, 24, "数码家电", none},
    {"单选框_家居日用", K::radio, "分组框2", 89, 87, 75, 24, "家居日用", none},
    {"单选框_美容护肤", K::radio, "分组框2", 8, 110, 80, 24, "美容护肤", none},
    {"单选框_综合试用", K::radio, "分组框2", 89, 110, 72, 24, "综合试用", none},

    // Sort: a radio without caption and its direction combo per row.
    {"分组框1", K::group_box, nullptr, 505, 283, 168, 136, "排序方式", none},
    {"单选框_最新", K::radio, "分组框1", 8, 21, 24, 16, "", checked},
    {"组合框_最新上线", K::combo, "分组框1", 24, 18, 138, 20, "最新上线\n最早上线", none},
    {"单选框_价格", K::radio, "分组框1", 7, 44, 24, 16, "", none},
    {"组合框_价格", K::combo, "分组框1", 24, 41, 138, 20, "价格从高到低\n价格从低到高", none},
    {"单选框_人气", K::radio, "分组框1", 7, 67, 24, 16, "", none},
    {"组合框_人气", K::combo, "分组框1", 24, 64, 138, 20, "人气从高到低\n人气从低到高", none},
    {"单选框_份数", K::radio, "分组框1", 7, 90, 24, 16, "", none},
    {"组合框_份数", K::combo, "分组框1", 24, 87, 138, 20, "份数从多到少\n份数从少到多", none},
    {"单选框_剩余份数", K::radio, "分组框1", 7, 113, 24, 16, "", none},
    {"组合框_剩余份数", K::combo, "分组框1", 24, 110, 138, 20,
     "剩余份数从多到少\n剩余份数从少到多", none},

    // Filters: each edit box sits in the five-space gap of its check box.
    {"分组框4", K::group_box, nullptr, 505, 423, 168, 102, "结果过滤", none},
    {"选择框_采集页数", K::check_box, "分组框4", 10, 18, 136, 16, "只采集前     页商品", none},
    {"编辑框_页数", K::integer_edit, "分组框4", 78, 17, 24, 16, "10", none},
    {"选择框_份数过滤", K::check_box, "分组框4", 10, 33, 155, 24, "只保留份数     +的商品", none},
    {"编辑框_份数", K::integer_edit, "分组框4", 90, 36, 24, 16, "100", none},
    {"选择框_人数过滤", K::check_box, "分组框4", 10, 52, 155, 24, "只保留人数     -的商品", none},
    {"编辑框_人数", K::integer_edit, "分组框4", 90, 55, 24, 16, "1000", none},
    {"标签1", K::label, "分组框4", 11, 77, 64, 16, "是否包邮：", none},
    {"组合框_是否免邮", K::combo, "分组框4", 70, 76, 48, 20, "全部\n免邮\n收邮", none},

    // Command area.
    {"按钮_采集", K::button, nullptr, 505, 529, 63, 24, "开始采集", none},
    {"按钮_全选", K::button, nullptr, 572, 529, 36, 24, "全选", none},
    {"按钮_清空列表", K::button, nullptr, 610, 529, 63, 24, "清空列表", none},
    {"标签8", K::label, nullptr, 506, 560, 94, 16, "间隔：     毫秒", none},
    {"编辑框_间隔", K::integer_edit, nullptr, 537, 560, 32, 16, "500", none},
    {"按钮_开始申请", K::button, nullptr, 600, 556, 73, 24, "开始申请", none},

    {"状态条1", K::status_bar, nullptr, 0, 585, 677, 20, "", none},
};

constexpr ColumnRow columns[] = {
    {"ID", 50, Align::left},        {"商品名称", 206, Align::left}, {"试用份数", 60, Align::right},
    {"申请人数", 60, Align::right}, {"是否包邮", 60, Align::right}, {"商品ID", 0, Align::left},
    {"商品地址", 0, Align::left},   {"申请状态", 60, Align::left},
};

constexpr StatusPartRow parts[] = {
    {200, "工作状态：待机中.."},
    {150, "申请成功：0个"},
    {-1, "申请失败：0个"},
};

// Edit boxes are named by the label or check box whose gap they sit in.
// The sort radios have no caption; the window names each after its combo.
constexpr NameRow accessible_names[] = {
    {"超级列表框1", nullptr, "试用列表"},
    {"图片框_商品图片", nullptr, "商品图片"},
    {"编辑框_用户名", "标签2", nullptr},
    {"编辑框_密码", "标签3", nullptr},
    {"编辑框_页数", "选择框_采集页数", nullptr},
    {"编辑框_份数", "选择框_份数过滤", nullptr},
    {"编辑框_人数", "选择框_人数过滤", nullptr},
    {"组合框_是否免邮", "标签1", nullptr},
    {"编辑框_间隔", "标签8", nullptr},
    {"状态条1", nullptr, "状态栏"},
};

constexpr SortRow sorts[] = {
    {"单选框_最新", "组合框_最新上线"}, {"单选框_价格", "组合框_价格"},
    {"单选框_人气", "组合框_人气"},     {"单选框_份数", "组合框_份数"},
    {"单选框_剩余份数", "组合框_剩余份数"},
};

constexpr ControlRow login_controls[] = {
    {"超文本浏览框1", K::browser, nullptr, 8, 8, 664, 336, "", none},
    {"按钮_登陆", K::button, nullptr, 88, 352, 480, 32, "登陆成功后点击此按钮载入主界面", none},
};

}  // namespace

const WindowTable login_window_table{"登陆窗口", 50, 50, 685, 420, 679, 394, login_controls, {}, {}, {}};

const WindowTable main_window_table{"TrialPilot 1.0", 50, 50, 683, 631, 677, 605,
                                  main_controls, columns, parts, accessible_names};
const std::span<const SortRow> sort_rows{sorts};

}  // namespace tp::shell
