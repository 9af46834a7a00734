// The supplier-file reader: the survey of a file's bytes (code page, line
// ends, layout) for each of the three kinds, then every line read in code
// page 437 and split at ";". Oracles: reading ends, no line is longer than
// asked or holds a line-end byte, and the fields of a split lie within the
// line.
#include <cstdint>
#include <string>

#include "convert/conversions.h"
#include "convert/supplier_run.h"
#include "convert/supplier_source.h"
#include "encoding/text_file.h"
#include "fuzz_support.h"
#include "platform/host_file_doubles.h"

using namespace wolbrin;

namespace {

class QuietUi : public ConversionUi {
 public:
  void showConversionMessage(ConversionMessageCode) override {}
  std::int16_t askExistingTarget(int) override { return kAnswerEsc; }
  void showProgress(std::int16_t, std::uint32_t) override {}
};

constexpr SupplierFile kKinds[] = {SupplierFile::uniElektro, SupplierFile::datanorm,
                                   SupplierFile::datapreis};
constexpr SourceEncoding kEncodings[] = {SourceEncoding::automatic, SourceEncoding::cp437,
                                         SourceEncoding::cp850,     SourceEncoding::cp1252,
                                         SourceEncoding::iso8859_15, SourceEncoding::utf8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  const std::size_t maxChars = 1 + in.u8() * 4;
  const std::string bytes = in.text(in.left());
  MemoryHostFileSystem host;
  setHostFileSystem(&host);
  host.setText("s.txt", bytes);

  QuietUi ui;
  ConversionContext c(ui, NameForm::host);
  c.options.encoding = kEncodings[(mode >> 2) % 6];
  ConversionOutcome out;
  SupplierPlan plan;
  if (planSupplierRun(c, kKinds[mode % 3], "s.txt", kDatanormSourceMissing, out, plan)) {
    TextFile text;
    text.setLineEnds(LineEnds::crOrLf);
    text.openForReading("s.txt");
    SupplierLineReader reader(plan, maxChars);
    std::size_t lines = 0;
    while (!text.atEndOfFile() && text.ioResult() == 0) {
      if (++lines > bytes.size() + 2) fuzz::broken("supplier reading does not end");
      reader.read(text);
      const std::string_view line = reader.line();
      if (line.size() > maxChars) fuzz::broken("line longer than asked");
      if (line.find_first_of("\r\n") != std::string_view::npos) fuzz::broken("line end inside a line");
      SplitLine split;
      splitFields(line, split);
      for (std::size_t i = 0; i < split.count; ++i) {
        const std::string_view f = split.field[i];
        if (!f.empty() && (f.data() < line.data() || f.data() + f.size() > line.data() + line.size())) {
          fuzz::broken("field outside its line");
        }
      }
    }
    text.closeText();
  }
  setHostFileSystem(nullptr);
  return 0;
}
