#include "shell/directories.h"

#include <gtest/gtest.h>

namespace wolbrin {
namespace {

TEST(Directories, TrailingSeparatorRule) {
  struct Case { const char* typed; const char* stored; };
  for (Case c : {Case{"", "/"}, Case{"daten", "daten/"}, Case{"daten/", "daten/"},
                 Case{"C:\\KORV\\", "C:\\KORV\\"}, Case{"/", "/"}, Case{" a", " a/"}})
    EXPECT_EQ(withTrailingSeparator(c.typed), c.stored) << c.typed;
}

TEST(Directories, DatabaseNames) {
  EXPECT_EQ(composeDatabaseName("/", "Artik_4"), "/Artik_4");
  EXPECT_EQ(composeDatabaseName("daten/", "Erfass_4.PTX"), "daten/Erfass_4.PTX");
  // A stored value cut to 80 characters lost its separator; it comes back.
  EXPECT_EQ(composeDatabaseName(std::string(80, 'd'), "Debito_4"), std::string(80, 'd') + "/Debito_4");
}

}  // namespace
}  // namespace wolbrin
