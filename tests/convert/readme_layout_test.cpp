// The README's tables of the fixed-width lines are the field tables of
// line_format.h written out: this test builds each table from its field
// table and holds the README's copy to it. On a difference it prints the
// table as it must stand, ready to be pasted between the markers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/line_format.h"

namespace wolbrin {
namespace {

std::string baseOf(const std::string& name) { return name.substr(0, name.find('[')); }

// The indexes of a name such as textBlock[2][1]: {2, 1}.
std::vector<std::string> indexesOf(const std::string& name) {
  std::vector<std::string> out;
  for (std::size_t at = name.find('['); at != std::string::npos; at = name.find('[', at + 1))
    out.push_back(name.substr(at + 1, name.find(']', at) - at - 1));
  return out;
}

const char* kindText(FieldKind k) {
  switch (k) {
    case FieldKind::text: return "text";
    case FieldKind::number: return "number";
    case FieldKind::optionalNumber: return "number; 19 blanks: not given";
    case FieldKind::smallNumber: return "number 0-255";
    case FieldKind::flag: return "`T` yes, else no";
  }
  return "";
}

// What the application's fields are, where the conversions give them a role.
const std::map<std::string, std::string>& meanings() {
  static const std::map<std::string, std::string> m{
      {"articleNumber", "article number; the key of index 1, which finds an existing article"},
      {"matchcode", "match code; the key of index 2"},
      {"textBlock", "text, in the order [1][1], [1][2] ... [3][5]; line l of the text is [1][l], [2][l], [3][l]"},
      {"price", "price of one quantity unit"},
      {"priceText", "the price as text (`0.149`)"},
      {"unit", "quantity unit"},
      {"taxKey", "value-added-tax key (one digit)"},
      {"addressNumber", "address number; the key of index 1, which finds an existing address"},
      {"lines", "address lines; lines 1, 6 and 7 are the keys of indexes 2, 3 and 4"},
  };
  return m;
}

// One row per field, or per run of fields of one array.
std::string layoutTable(const std::vector<LineField>& fields) {
  std::ostringstream out;
  out << "| Columns | Width | Field | Kind | Meaning |\n|---|---|---|---|---|\n";
  std::size_t column = 1;
  for (std::size_t i = 0; i < fields.size();) {
    const LineField& f = fields[i];
    std::size_t j = i + 1;
    if (f.name.find('[') != std::string::npos) {
      while (j < fields.size() && baseOf(fields[j].name) == baseOf(f.name) &&
             fields[j].width == f.width && fields[j].kind == f.kind)
        ++j;
    }
    const std::size_t count = j - i;
    const std::size_t last = column + count * f.width - 1;
    std::string name = baseOf(f.name);
    const std::vector<std::string> from = indexesOf(f.name), to = indexesOf(fields[j - 1].name);
    for (std::size_t k = 0; k < from.size(); ++k)
      name.append("[").append(from[k] == to[k] ? from[k] : from[k] + ".." + to[k]).append("]");
    const auto meaning = meanings().find(baseOf(f.name));
    out << "| " << column;
    if (last != column) out << '-' << last;
    out << " | "
        << (count == 1 ? std::to_string(f.width)
                       : std::to_string(count) + " × " + std::to_string(f.width))
        << " | `" << name << "` | " << kindText(f.kind) << " | "
        << (meaning == meanings().end() ? "" : meaning->second) << " |\n";
    column = last + 1;
    i = j;
  }
  return out.str();
}

// The text between "<!-- layout NAME -->" and "<!-- /layout -->".
std::string readmeTable(const std::string& readme, const std::string& name) {
  const std::string open = "<!-- layout " + name + " -->\n";
  const std::size_t start = readme.find(open);
  if (start == std::string::npos) return "(no marker " + open + ")";
  const std::size_t body = start + open.size();
  const std::size_t end = readme.find("<!-- /layout -->", body);
  return readme.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

TEST(ReadmeLayouts, TablesAreTheFieldTables) {
  std::ifstream in(WOLBRIN_SOURCE_DIR "/README.md", std::ios::binary);
  ASSERT_TRUE(in) << "README.md not found";
  std::stringstream readme;
  readme << in.rdbuf();
  const struct {
    const char* name;
    const std::vector<LineField>& fields;
  } tables[] = {{"articles", articleLine()}, {"addresses", addressLine()}, {"entries", entryLine()}};
  for (const auto& t : tables) {
    const std::string expected = layoutTable(t.fields);
    EXPECT_EQ(readmeTable(readme.str(), t.name), expected)
        << "the README's table " << t.name << " must read:\n" << expected;
  }
}

// The generator itself: arrays fold into one row, columns run on without a gap.
TEST(ReadmeLayouts, ArraysFoldAndColumnsRunOn) {
  const std::string table = layoutTable(entryLine());
  EXPECT_NE(table.find("| 1-19 | 19 | `value1` |"), std::string::npos) << table;
  EXPECT_NE(table.find("| 88-117 | 30 | `text30` |"), std::string::npos) << table;
  const std::string articles = layoutTable(articleLine());
  EXPECT_NE(articles.find("| 55-429 | 15 × 25 | `textBlock[1..3][1..5]` |"), std::string::npos)
      << articles;
  EXPECT_NE(articles.find("-2341 | 10 × 1 | `extraFlags[1..10]` |"), std::string::npos) << articles;
}

}  // namespace
}  // namespace wolbrin
