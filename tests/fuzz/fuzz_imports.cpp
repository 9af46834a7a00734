// Every import on arbitrary lines, into an empty database in memory (or the
// database of the previous line kind), and the matching export of what was
// stored. Oracle: the database's structure checks sound after each run, and
// a run ends (no loop on any line).
#include <cstdint>
#include <string>

#include "convert/conversions.h"
#include "db/tools/check.h"
#include "db/tools/create_tool.h"
#include "fuzz_support.h"
#include "platform/host_file_doubles.h"

using namespace wolbrin;

namespace {

class QuietUi : public ConversionUi {
 public:
  explicit QuietUi(bool overwrite) : overwrite_(overwrite) {}
  void showConversionMessage(ConversionMessageCode) override {}
  std::int16_t askExistingTarget(int variant) override {
    if (variant == kExistingRecords) return overwrite_ ? 1 : 2;
    return overwrite_ ? 0 : 1;
  }
  void showProgress(std::int16_t, std::uint32_t) override {}

 private:
  bool overwrite_;
};

void create(const DatabaseLayout& layout) {
  std::string message;
  if (!createEmptyDatabase(layout.baseName, layout.recordLength, layout.indexes, message)) {
    fuzz::broken("create", message);
  }
}

void expectSound(const char* base) {
  CheckReport r = checkDatabase(base);
  if (!r.structureSound()) fuzz::broken("import left a damaged database", r.problems.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  fuzz::EngineInMemory engine;
  MemoryHostFileSystem host;
  setHostFileSystem(&host);
  host.setText("in.txt", in.text(in.left()));
  QuietUi ui((mode & 0x10) != 0);
  ConversionContext c(ui, NameForm::host);
  c.options.lfLines = (mode & 0x20) != 0;
  c.options.mode = (mode & 0x40) != 0 ? RunMode::bulk : RunMode::writeThrough;
  create(articleLayout());
  create(addressLayout());
  switch (mode % 6) {
    case 0:
      importArticles(c, "in.txt", "Artik_4");
      exportArticles(c, "Artik_4", "out.txt");
      break;
    case 1:
      importAddresses(c, "in.txt", "Debito_4");
      exportAddresses(c, "Debito_4", "out.txt");
      break;
    case 2:
      importEntries(c, "in.txt", "Erfass_4.PTX");
      host.contents("Erfass_4.PTK") = host.contents("Erfass_4.PTX");
      exportEntries(c, "Erfass_4.PTK", "out.txt");
      break;
    case 3: importUniElektro(c, "in.txt", "Artik_4"); break;
    case 4: importDatanorm(c, "in.txt", "Artik_4"); break;
    case 5: importDatapreis(c, "in.txt", "Artik_4"); break;
  }
  expectSound("Artik_4");
  expectSound("Debito_4");
  setHostFileSystem(nullptr);
  return 0;
}
