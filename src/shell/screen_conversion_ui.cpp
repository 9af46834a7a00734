/*
 * Puts what a conversion has to say on the screen through the kit: error boxes, the
 * existing-target question and a progress box. The percentage given to showProgress is either one
 * of two marks, which open and close the box, or the value to draw. The box pointer and the count
 * of drawn cells last from opening to closing, so the calls must come as open, updates, close. The
 * question and the progress box share one window stack that closes from the top, so a window
 * opened over the progress box has to go before it.
 */
#include "shell/screen_conversion_ui.h"

#include <cstdio>
#include <string>

#include "convert/messages.h"
#include "kit/message_box.h"
#include "shell/create_question.h"

namespace wolbrin {

namespace {

constexpr kit::PaletteSlot kKeyLabelSlot = 11;
constexpr kit::PaletteSlot kBarSlot = 17;
constexpr std::uint8_t kLightShade = 0xB0;
constexpr std::uint8_t kFullBlock = 0xDB;
// At 100 percent progressCells gives 100 * 3 / 10 = 30, exactly this width.
constexpr int kBarCells = 30;

// Code page 437: box-drawing corners and lines, 0x84 ä.
constexpr std::string_view kBoxTop = "\xDA\xC4\xC4\xC4 Konvertierung l\x84" "uft \xC4\xC4\xC4\xC4\xBF";
constexpr std::string_view kPercentLabel = "Prozent    : ";
constexpr std::string_view kCountLabel = "Datens\x84" "tze : ";

std::string boxBottom() {
  std::string s = "\xC0";
  s.append(28, '\xC4');
  s += '\xD9';
  return s;
}

// The largest 32-bit count, 4294967295, has ten digits and just fits the width of 10 used here;
// the padding lets a shorter number cover a longer one.
std::string rightAligned(long long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, value);
  return buf;
}

}  // namespace

std::string_view ScreenConversionUi::messageHelpContext(ConversionMessageCode code) {
  switch (code) {
    case kArticleSourceMissing:
    case kAddressSourceMissing:
    case kEntrySourceMissing:
    case kUniElektroSourceMissing:
    case kDatanormSourceMissing:
    case kDatapreisSourceMissing: return "MELDUNG.QUELLE";
    case kArticleDatabaseMissing:
    case kAddressDatabaseMissing: return "MELDUNG.DATENBANK";
    case kEntryFileMissing: return "MELDUNG.ERFASSEN";
    case kArticleIndexError:
    case kAddressIndexError: return "MELDUNG.INDEX";
    case kArticleSourceLineEnds:
    case kAddressSourceLineEnds:
    case kEntrySourceLineEnds: return "MELDUNG.LF";
    case kArticleSourceRefused:
    case kAddressSourceRefused:
    case kEntrySourceRefused: return "MELDUNG.ASCIIFORMAT";
    case kUniElektroSourceRefused:
    case kDatanormSourceRefused:
    case kDatapreisSourceRefused: return "MELDUNG.FORMAT";
    case kDatabaseInUse: return "MELDUNG.BELEGT";
    // The qualified name is the kit's own context; unqualified it would mean this member function.
    // Codes without a case of their own end here.
    default: return kit::messageHelpContext;
  }
}

std::string_view ScreenConversionUi::questionHelpContext(int variant) {
  switch (variant) {
    case kExistingAsciiFile: return "FRAGE.ASCIIDATEI";
    case kExistingEntryFile: return "FRAGE.ZIELDATEI";
    default: return "FRAGE.DATENSAETZE";
  }
}

void ScreenConversionUi::showConversionMessage(ConversionMessageCode code) {
  showMessageWithCause(code, {});
}

void ScreenConversionUi::showMessageWithCause(ConversionMessageCode code, std::string_view cause) {
  std::string text(conversionMessageText(code));
  // An empty cause adds no break, which is how showConversionMessage can share this path.
  if (!cause.empty()) {
    text += '\r';
    text += cause;
  }
  kit::messageBox(kit_, kit::wrapMessageText(text), kit::MessageKind::error, messageHelpContext(code));
}

std::int16_t ScreenConversionUi::askExistingTarget(int variant) {
  const ExistingTargetQuestion& q = existingTargetQuestion(variant);
  kit_.configuredTone();
  windows_.open(q.title, 12, 10, 56, 5);
  std::int16_t answer = q.answerEsc;
  kit::Window* w = windows_.top();
  if (w) {
    const std::uint8_t label = kit_.attr(kKeyLabelSlot);
    w->writeText(2, 1, "  A", label);
    w->writeText(2, 2, "  B", label);
    w->writeText(2, 3, "ESC", label);
    w->writeText(6, 1, q.lineA);
    w->writeText(6, 2, q.lineB);
    w->writeText(6, 3, q.lineEsc);
    for (;;) {
      kit::Event e = kit_.waitEvent();
      if (e.kind == kit::EventKind::key) {
        if (e.key == 'A' || e.key == 'a') { answer = q.answerA; break; }
        if (e.key == 'B' || e.key == 'b') { answer = q.answerB; break; }
        if (e.key == kit::key::esc) { answer = q.answerEsc; break; }
        if (e.key == kit::key::f1) kit_.help(questionHelpContext(variant));
      } else if (e.kind == kit::EventKind::mouseUp && e.button == kit::button::left &&
                 e.col >= 14 && e.col <= 16) {
        // The frame starts at column 12, row 10, so a label at window column 2, row 1 covers
        // screen columns 14 to 16 of row 11. Moving the window means changing these numbers too.
        if (e.row == 11) { answer = q.answerA; break; }
        if (e.row == 12) { answer = q.answerB; break; }
        if (e.row == 13) { answer = q.answerEsc; break; }
      }
    }
  }
  windows_.close();
  return answer;
}

NewDatabaseAnswer ScreenConversionUi::askCreateDatabase(std::string_view databaseName,
                                                        std::string_view kind) {
  // The qualification picks the free function, which the member of the same name hides. Any answer
  // but create counts as keep.
  return wolbrin::askCreateDatabase(kit_, windows_, databaseName, kind) == CreateAnswer::create
             ? NewDatabaseAnswer::create
             : NewDatabaseAnswer::keep;
}

int ScreenConversionUi::progressCells(std::int16_t percent) {
  // The product is taken in 16 bits as the old arithmetic did: a percentage
  // above 10922 wraps, and the bar then draws what the wrapped value says.
  const auto product = static_cast<std::int16_t>(percent * 3);
  // 50 percent gives 150 / 10 = 15 cells, 33 percent gives 99 / 10 = 9, as the remainder is cut
  // off.
  return product / 10;
}

void ScreenConversionUi::showProgress(std::int16_t percent, std::uint32_t count) {
  if (percent == kProgressOpen) {
    openProgress();
  } else if (percent == kProgressClose) {
    closeProgress();
  } else {
    updateProgress(percent, count);
  }
}

void ScreenConversionUi::openProgress() {
  kit_.hideMouse();
  // With the stack full, open does nothing and top() would return a window opened by another
  // caller; the grown depth shows that the new box is there.
  const int depth = windows_.depth();
  windows_.open(progressTitle(), 23, 8, 34, 8);
  progress_ = windows_.depth() > depth ? windows_.top() : nullptr;
  cellsDrawn_ = 0;
  // Without a box the updates do nothing, but closeProgress still has to run to bring the mouse
  // back.
  if (!progress_) return;
  progress_->writeText(2, 2, kBoxTop);
  progress_->writeText(2, 3, std::string(kBarCells, static_cast<char>(kLightShade)));
  progress_->writeText(2, 4, boxBottom());
  kit_.flush();
}

void ScreenConversionUi::updateProgress(std::int16_t percent, std::uint32_t count) {
  if (!progress_) return;
  const int cells = progressCells(percent);
  // Cells are never cleared; drawing anew from the left gives the same cells,
  // so only those not yet drawn are written. Cells past the interior are
  // refused by the window.
  const std::uint8_t bar = kit_.attr(kBarSlot);
  const int interiorWidth = progress_->interior().width;
  // Cell 1 sits in window column 2, hence c + 1. With 9 cells drawn and 15 wanted, cells 10 to 15
  // go to columns 11 to 16.
  for (int c = cellsDrawn_ + 1; c <= cells && c + 1 <= interiorWidth; ++c)
    progress_->putChar(c + 1, 3, kFullBlock, bar);
  // The bar never shrinks: a lower percentage changes the number below it but keeps the cells.
  if (cells > cellsDrawn_) cellsDrawn_ = cells;
  progress_->writeText(2, 5, std::string(kPercentLabel) + rightAligned(percent, 10));
  progress_->writeText(2, 6, std::string(kCountLabel) + rightAligned(count, 10));
  kit_.refresh();
}

void ScreenConversionUi::closeProgress() {
  kit_.pause(1000);
  if (progress_) windows_.close();
  progress_ = nullptr;
  kit_.showMouse();
}

}  // namespace wolbrin
