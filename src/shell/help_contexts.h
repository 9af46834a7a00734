// The help contexts (entries of SAAHILFE.HLP, data/help/saahilfe.txt) that
// the program's own message boxes ask for with F1. The menu entries carry
// theirs in the menu table (commandHelpContext), the questions and the
// conversion messages in the conversion face.
#pragma once

#include <array>
#include <string_view>

namespace wolbrin::help_context {

inline constexpr std::string_view kPathTooLong = "MELDUNG.PFAD";
inline constexpr std::string_view kTargetNotCreated = "MELDUNG.ZIELDATEI";
inline constexpr std::string_view kEngineStop = "MELDUNG.ABBRUCH";
inline constexpr std::string_view kWarningLog = "MELDUNG.WARNUNGEN";
inline constexpr std::string_view kConfiguration = "MELDUNG.KONFIGURATION";
inline constexpr std::string_view kShellFailed = "DOSSHELL";
// The prompts of a command: its entry's context and one of these.
inline constexpr std::string_view kFilePrompt = ".DATEI";
inline constexpr std::string_view kDirectoryPrompt = ".PFAD";

inline constexpr std::array<std::string_view, 6> kMessageBoxes{
    kPathTooLong, kTargetNotCreated, kEngineStop, kWarningLog, kConfiguration, kShellFailed};

}  // namespace wolbrin::help_context
