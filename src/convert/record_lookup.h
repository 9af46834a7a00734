// Looking into a database without changing it: one article or address by
// its number (index 1), and the articles whose match code starts with a
// text (index 2). The database is opened for reading only, under a
// reader's lock, and checked as an export checks it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/conversion_ui.h"
#include "convert/records.h"

namespace wolbrin {

enum class RecordKind { articles, addresses };

struct LookupOutcome {
  ConversionMessageCode message = 0;  // the database cannot be used (with the cause)
  std::string cause;                  // code page 437
  std::uint16_t engineError = 0;      // a read of the index or a record failed
  std::uint32_t found = 0;            // records delivered
};

// base: the database base name in the engine's form; number in code page
// 437. Delivers the record of that number to `record` (its kind's length).
LookupOutcome lookUpRecord(std::string_view base, RecordKind kind, std::string_view number,
                           std::uint8_t* record);

// Every article whose match code starts with prefix (code page 437; letter
// case counts, as in the index), in the index's order.
LookupOutcome findArticles(std::string_view base, std::string_view prefix,
                           const std::function<void(const ArticleRecord&)>& each);

// The article's first text line: its three parts (textBlock[1..3][1]) as
// one text, without trailing blanks.
std::string articleShortText(const ArticleRecord& article);

}  // namespace wolbrin
