// The manual page and the README list trialpilot-run's exit statuses as the
// program's table has them: each status with its number and the words --help
// gives it, and no status the program does not have.
#include "cli/exit_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tp::cli {
namespace {

namespace status = exit_status;

// A status as a document lists it: its number as shown ("128+N") and what
// follows, one space between words.
struct Listed {
  std::string number;
  std::string text;
};

std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void add_words(std::string& to, std::string_view words) {
  std::istringstream in{std::string(words)};
  for (std::string word; in >> word;) to += (to.empty() ? "" : " ") + word;
}

constexpr std::string_view font_requests[] = {".B ", ".I ", ".BR ", ".IR ", ".RB ", ".RI "};

// A manual page's text as it reads: the escapes for a hyphen and for
// nothing, and a font request's words without its quotes.
std::string roff_text(std::string line) {
  for (const std::string_view font : font_requests) {
    if (line.starts_with(font)) {
      line.erase(0, font.size());
      std::erase(line, '"');
      break;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == '&')) {
      if (line[++i] == '-') text += '-';
    } else {
      text += line[i];
    }
  }
  return text;
}

bool is_font_request(const std::string& line) {
  for (const std::string_view font : font_requests) {
    if (line.starts_with(font)) return true;
  }
  return false;
}

// The EXIT STATUS section's tagged paragraphs: the tag is the number, the
// paragraph what the page says of it.
std::vector<Listed> manual_statuses(std::string_view page) {
  std::vector<Listed> listed;
  bool in_section = false;
  bool in_item = false;
  bool tag_next = false;
  for (const std::string& line : lines_of(page)) {
    if (line.starts_with(".SH")) {
      in_section = line == ".SH EXIT STATUS";
      in_item = false;
      continue;
    }
    if (!in_section) continue;
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    if (tag_next) {
      listed.push_back({roff_text(line), ""});
      tag_next = false;
      in_item = true;
      continue;
    }
    if (line.starts_with('.') && !is_font_request(line)) {
      in_item = false;
      continue;
    }
    if (in_item) add_words(listed.back().text, roff_text(line));
  }
  return listed;
}

// The list under the README's "Exit status:" line: "- NUMBER words", an
// item's further lines indented.
std::vector<Listed> readme_statuses(std::string_view readme) {
  std::vector<Listed> listed;
  const std::vector<std::string> lines = lines_of(readme);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "Exit status:") ++i;
  for (++i; i < lines.size() && lines[i].empty(); ++i) {
  }
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("- ")) {
      const std::size_t space = line.find(' ', 2);
      listed.push_back({line.substr(2, space - 2), ""});
      if (space != std::string::npos) add_words(listed.back().text, line.substr(space));
    } else if (line.starts_with("  ") && !listed.empty()) {
      add_words(listed.back().text, line);
    } else {
      break;
    }
  }
  return listed;
}

// "7 (site_changed)", as a disagreement names a status.
std::string named(const status::ExitStatus& row) {
  return status::shown_number(row) + " (" + std::string(row.name) + ")";
}

// What a document's list says otherwise than the table, one line each.
std::vector<std::string> disagreements(const std::vector<Listed>& listed) {
  std::vector<std::string> found;
  if (listed.empty()) found.push_back("no exit status is listed");
  for (const status::ExitStatus& row : status::table) {
    const std::string number = status::shown_number(row);
    int times = 0;
    for (const Listed& item : listed) {
      if (item.number != number) continue;
      ++times;
      // The words whole, then at most an aside or a further clause.
      const std::string_view rest = std::string_view(item.text).substr(std::min(row.words.size(), item.text.size()));
      const bool said = item.text.starts_with(row.words) &&
                        (rest.empty() || rest.starts_with(" (") || rest.find_first_of(",:;.") == 0);
      if (!said) found.push_back(named(row) + " says \"" + item.text + "\", not \"" + std::string(row.words) + "\"");
    }
    if (times == 0) found.push_back(named(row) + " is not listed");
    if (times > 1) found.push_back(named(row) + " is listed " + std::to_string(times) + " times");
  }
  for (const Listed& item : listed) {
    bool known = false;
    for (const status::ExitStatus& row : status::table) known = known || item.number == status::shown_number(row);
    if (!known) found.push_back(item.number + " is listed, and the program has no such status");
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(ExitStatusDocs, ManualPageAndReadmeListEveryStatusInItsWords) {
  const std::string page = file_text(TP_RUN_MANUAL_PAGE);
  const std::string readme = file_text(TP_README);
  ASSERT_FALSE(page.empty()) << TP_RUN_MANUAL_PAGE;
  ASSERT_FALSE(readme.empty()) << TP_README;
  EXPECT_EQ(joined(disagreements(manual_statuses(page))), "") << TP_RUN_MANUAL_PAGE;
  EXPECT_EQ(joined(disagreements(readme_statuses(readme))), "") << TP_README;
}

// The lists the table would have, then each with one fault: the check finds
// that fault and nothing else, in either document's form.
TEST(ExitStatusDocs, EachFaultOfAListIsFound) {
  const auto readme_of = [](const std::vector<Listed>& listed) {
    std::string text = "Intro.\nExit status:\n\n";
    for (const Listed& item : listed) text += "- " + item.number + " " + item.text + "\n";
    return text + "\nAfter the list. 9 is no status here.\n";
  };
  const auto manual_of = [](const std::vector<Listed>& listed) {
    std::string text = ".SH DESCRIPTION\n.TP\n.B 9\nnot in the section\n.SH EXIT STATUS\n";
    for (const Listed& item : listed) text += ".TP\n.B " + item.number + "\n" + item.text + "\n";
    return text + ".PP\n9 after the list\n.SH FILES\n.TP\n.B 10\nnot in the section\n";
  };
  std::vector<Listed> good;
  for (const status::ExitStatus& row : status::table) {
    good.push_back({status::shown_number(row), std::string(row.words)});
  }

  const status::ExitStatus& last = status::table.back();
  std::vector<Listed> missing = good;
  missing.pop_back();
  std::vector<Listed> extra = good;
  extra.push_back({"99", "a status of its own"});
  std::vector<Listed> twice = good;
  twice.push_back(good.front());
  std::vector<Listed> reworded = good;
  reworded[1].text.pop_back();
  std::vector<Listed> longer = good;
  longer[1].text += " more";
  std::vector<Listed> explained = good;
  explained[1].text += " (an aside), and then: a clause";
  std::vector<Listed> renumbered = good;
  renumbered.back().number = std::to_string(last.number);

  const struct {
    const char* what;
    std::vector<Listed> listed;
    std::vector<std::string> found;
  } cases[] = {
      {"as the table has them", good, {}},
      {"the words then an aside", explained, {}},
      {"a status left out", missing, {named(last) + " is not listed"}},
      {"a status the program lacks", extra, {"99 is listed, and the program has no such status"}},
      {"a status twice", twice, {named(status::table.front()) + " is listed 2 times"}},
      {"its words cut short",
       reworded,
       {named(status::table[1]) + " says \"" + reworded[1].text + "\", not \"" +
        std::string(status::table[1].words) + "\""}},
      {"a word more",
       longer,
       {named(status::table[1]) + " says \"" + longer[1].text + "\", not \"" + std::string(status::table[1].words) +
        "\""}},
      {"128+N written as 128",
       renumbered,
       {named(last) + " is not listed",
        std::to_string(last.number) + " is listed, and the program has no such status"}},
      {"no list at all", {}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> expected = k.found;
    if (k.listed.empty()) {
      expected = {"no exit status is listed"};
      for (const status::ExitStatus& row : status::table) {
        expected.push_back(named(row) + " is not listed");
      }
    }
    EXPECT_EQ(joined(disagreements(readme_statuses(readme_of(k.listed)))), joined(expected)) << "the README";
    EXPECT_EQ(joined(disagreements(manual_statuses(manual_of(k.listed)))), joined(expected)) << "the manual page";
  }
}

// A manual page's line breaks, escapes and font requests, and a README's
// wrapped items, read as one run of words.
TEST(ExitStatusDocs, ItemsReadAcrossLinesAndMarkup) {
  const std::vector<Listed> from_manual = manual_statuses(
      ".SH EXIT STATUS\n.TP\n.B 7\nthe site's\npages (see\ntrialpilot\\-run check,\n.B \"| head \\-c1\"\n"
      "does \\&...)\n.PP\nnot an item\n");
  ASSERT_EQ(from_manual.size(), 1u);
  EXPECT_EQ(from_manual[0].number, "7");
  EXPECT_EQ(from_manual[0].text, "the site's pages (see trialpilot-run check, | head -c1 does ...)");

  const std::vector<Listed> from_readme =
      readme_statuses("Exit status:\n\n- 128+N stopped\n  by signal   N\n- 3 x\nnot part of it\n- 4 nor this\n");
  ASSERT_EQ(from_readme.size(), 2u);
  EXPECT_EQ(from_readme[0].number, "128+N");
  EXPECT_EQ(from_readme[0].text, "stopped by signal N");
  EXPECT_EQ(from_readme[1].number, "3");
  EXPECT_EQ(from_readme[1].text, "x");
}

}  // namespace
}  // namespace tp::cli
