// The face of a conversion run from the command line: the flags answer the
// existing-target question, messages and the progress line go to stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion_ui.h"

namespace wolbrin::cli {

// Code page 437 text as the terminal shows it (UTF-8).
std::string terminalText(std::string_view cp437);

class BatchFace : public ConversionUi {
 public:
  // answer: the flag's answer to the question, none when not given. With
  // progressLine the progress is redrawn on stderr (a terminal).
  BatchFace(std::optional<std::int16_t> answer, bool progressLine)
      : answer_(answer), terminal_(progressLine) {}

  // The question of an existing text target was asked without an answer.
  bool refused = false;

  void showConversionMessage(ConversionMessageCode code) override;
  std::int16_t askExistingTarget(int variant) override;
  void showProgress(std::int16_t percent, std::uint32_t count) override;
  void showInputPosition(std::uint64_t bytesRead, std::uint64_t totalBytes) override;

 private:
  void draw(bool force);
  void clearBar();

  std::optional<std::int16_t> answer_;
  bool terminal_;
  bool open_ = false, drawn_ = false, haveBytes_ = false;
  int percent_ = 0;
  std::uint32_t count_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace wolbrin::cli
