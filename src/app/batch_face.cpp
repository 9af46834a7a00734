/*
 * Stands in for a user during a conversion: the existing-target question gets the stored answer,
 * while messages and progress go to stderr. The opening progress call starts the clock, later ones
 * redraw one line in place, and a message erases that line first so the two do not mix.
 */
#include "app/batch_face.h"

#include <cstdio>

#include "convert/messages.h"
#include "platform/cp437.h"

namespace wolbrin::cli {

std::string terminalText(std::string_view cp437) { return cp437ToUtf8(cp437); }

void BatchFace::showConversionMessage(ConversionMessageCode code) {
  clearBar();
  std::fprintf(stderr, "wolbrin: %s\n", terminalText(conversionMessageText(code)).c_str());
}

std::int16_t BatchFace::askExistingTarget(int variant) {
  if (answer_) return *answer_;
  if (variant == kExistingRecords) return 2;  // the safe default: keep what is stored
  // The caller checks this after the run and reports the missing answer.
  refused = true;
  return kAnswerEsc;
}

void BatchFace::showProgress(std::int16_t percent, std::uint32_t count) {
  if (!terminal_) return;
  if (percent == kProgressOpen) {
    start_ = std::chrono::steady_clock::now();
    last_ = start_;
    open_ = true;
    return;
  }
  if (percent == kProgressClose) {
    clearBar();
    open_ = false;
    return;
  }
  count_ = count;
  // Byte positions, once reported, take over the percentage; the percent passed here then no
  // longer counts.
  if (!haveBytes_) percent_ = percent;
  draw(false);
}

void BatchFace::showInputPosition(std::uint64_t bytesRead, std::uint64_t totalBytes) {
  haveBytes_ = true;
  percent_ = totalBytes == 0 ? 100 : static_cast<int>(bytesRead * 100 / totalBytes);
}

void BatchFace::draw(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  // 30 cells stand for 100 %, rounded down: 47 % fills 14.
  int cells = percent_ > 100 ? 30 : percent_ * 30 / 100;
  std::string bar(static_cast<std::size_t>(cells), '#');
  bar.resize(30, '.');
  std::fprintf(stderr, "\r[%s] %3d %%  %u Zeilen  %.0f Zeilen/s\033[K", bar.c_str(), percent_,
               count_, seconds > 0 ? count_ / seconds : 0.0);
  std::fflush(stderr);
  drawn_ = true;
}

void BatchFace::clearBar() {
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

}  // namespace wolbrin::cli
