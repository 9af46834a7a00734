/*
 * Turns the outcome of an import into a UTF-8 log beside the source and a short code page 437
 * notice for the screen. writeWarningLog derives the name, builds the whole text in memory and
 * hands it to replaceFile; its error number and the name it filled in then go to warningLogNotice.
 * Texts held in the outcome in code page 437 are converted one by one as they are appended.
 */
#include "convert/warning_log.h"

#include "platform/cp437.h"
#include "platform/host_file.h"

namespace wolbrin {

// Only a dot after the first character of the last path part starts an extension: "in/LISTE.001"
// gives "in/LISTE.log", while "in.old/LISTE" gives "in.old/LISTE.log" and ".liste" gives
// ".liste.log".
std::string warningLogName(const std::string& source) {
  const std::size_t slash = source.rfind('/');
  const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = source.rfind('.');
  const std::size_t stem = dot != std::string::npos && dot > leaf ? dot : source.size();
  return source.substr(0, stem) + ".log";
}

namespace {

// The warnings kept and the number of those dropped, one a line.
void appendWarnings(const ConversionOutcome& out, std::string& t) {
  for (const std::string& w : out.warnings) t += cp437ToUtf8(w) + "\n";
  if (out.warningsDropped)
    t += std::to_string(out.warningsDropped) + " weitere Warnungen nicht aufgeschrieben\n";
}

}  // namespace

std::string warningLogText(const ConversionOutcome& out) {
  // An empty sourceLayout is the only sign of an exchange file, so a supplier import must set it
  // to get its counts logged.
  if (out.sourceLayout.empty()) {  // an ASCII exchange file: no record kinds to count
    std::string t = "ASCII-Datei, " +
                    (out.sourceEncoding.empty() ? std::string("CP437") : out.sourceEncoding) +
                    "\n" + std::to_string(out.linesRead) + " Zeilen gelesen\n";
    appendWarnings(out, t);
    return t;
  }
  std::string t = cp437ToUtf8(out.sourceLayout + ", " + out.sourceEncoding) + "\n";
  // These literals go in without cp437ToUtf8, unlike the warnings; converting the finished text
  // instead would garble their umlauts.
  t += std::to_string(out.linesRead) + " Zeilen gelesen, " + std::to_string(out.articlesNew) +
       " Artikel neu, " + std::to_string(out.articlesChanged) + " ge\u00e4ndert, " +
       std::to_string(out.withdrawn) + " zur\u00fcckgezogen (" + std::to_string(out.removed) +
       " gel\u00f6scht), " + std::to_string(out.renumbered) + " umnummeriert, " +
       std::to_string(out.pricesApplied) + " Preise \u00fcbernommen, " +
       std::to_string(out.unusedLines) + " Zeilen anderer Satzarten, " +
       std::to_string(out.unknownArticles) + " S\u00e4tze f\u00fcr unbekannte Artikel\n";
  t += std::to_string(out.pricesHeld) + " Preise zur\u00fcckgehalten (Preisspr\u00fcnge), " +
       std::to_string(out.netPrices) + " Nettopreise aus Rabatten, " +
       std::to_string(out.groupsWithoutDiscount) + " Rabattgruppen ohne Rabatt, " +
       std::to_string(out.longTexts) + " Langtexte\n";
  for (const std::string& w : out.warnings) t += cp437ToUtf8(w) + "\n";
  if (out.warningsDropped)
    t += std::to_string(out.warningsDropped) + " weitere Warnungen nicht aufgeschrieben\n";
  if (!out.withdrawnArticles.empty()) {
    t += "Zur\u00fcckgezogene Artikel (" + std::to_string(out.withdrawnArticles.size()) + "):\n";
    for (const std::string& w : out.withdrawnArticles) t += cp437ToUtf8(w) + "\n";
  }
  return t;
}

// logName is set before the write, so the caller can name the log in the notice even when writing
// fails.
int writeWarningLog(const ConversionOutcome& out, std::string& logName) {
  logName = warningLogName(out.sourceFile);
  const std::string text = warningLogText(out);
  return replaceFile(logName, text.data(), text.size());
}

// The literal with \x81 is split because a hex escape takes every hex digit that follows, and the
// "c" of "ck" is one.
std::string warningLogNotice(const ConversionOutcome& out, const std::string& logName,
                             int writeError) {
  const std::size_t slash = logName.rfind('/');
  const std::string leaf = slash == std::string::npos ? logName : logName.substr(slash + 1);
  // Code page 437; lines are separated by CR in a message box.
  std::string t = std::to_string(out.warningCount()) + " Warnungen";
  // Code page 437: 0x81 ü.
  if (!out.withdrawnArticles.empty())
    t += ", " + std::to_string(out.withdrawnArticles.size()) + " zur\x81" "ckgezogene Artikel";
  t += " beim Import,\r";
  if (writeError != 0)
    return t + utf8ToCp437(leaf) + " nicht geschrieben (Fehler " + std::to_string(writeError) + ")";
  return t + "aufgeschrieben in " + utf8ToCp437(leaf);
}

}  // namespace wolbrin
