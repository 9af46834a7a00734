// Writing an empty article database Artik_4 or address database Debito_4,
// refusing to overwrite existing files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wolbrin {

// The application's database names; every face puts them behind a directory.
inline constexpr const char kArticleDatabase[] = "Artik_4";
inline constexpr const char kAddressDatabase[] = "Debito_4";

struct IndexSpec {
  int keyLength;         // 1 to 30
  bool allowDuplicates;
};

struct DatabaseLayout {
  const char* baseName;  // kArticleDatabase or kAddressDatabase
  std::uint32_t recordLength;
  std::vector<IndexSpec> indexes;
};

const DatabaseLayout& articleLayout();   // Artik_4: 1331 bytes, keys 25 unique / 25 dup
const DatabaseLayout& addressLayout();   // Debito_4: 931 bytes, 5 unique, 3 x 25 dup

// Writes NAME.DAT (record 0 with the empty DataHeader) and, with indexes,
// NAME.IX (block 0 with one empty IndexHeader per slot) through the engine's
// file layer. base: the database base name in the program's form. Returns
// false with a German message when a file exists already or cannot be written;
// nothing is left behind then.
bool createEmptyDatabase(std::string_view base, std::uint32_t recordLength,
                         const std::vector<IndexSpec>& indexes, std::string& message);

// The first of NAME.DAT, NAME.IX and NAME.DIA that exists (in any letter
// case), empty when none does.
std::string existingDatabaseFile(std::string_view base);

}  // namespace wolbrin
