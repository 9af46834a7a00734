/*
 * Answers a help request from search to closed window. showHelp finds the file, loads the
 * database, looks up the context, decodes its lines and hands the pages to runHelpWindow, which
 * handles events until the user leaves. The path and the database live in one function-local
 * static, so later requests skip the steps that have succeeded. A step that fails ends the request
 * before the next one starts.
 */
#include "shell/help_window.h"

#include <algorithm>

#include "kit/message_box.h"
#include "kit/terminal_console.h"
#include "kit/window.h"
#include "platform/cp437.h"
#include "platform/host_path.h"
#include "shell/config_block.h"
#include "shell/help_location.h"
#include "shell/options_dialogs.h"

namespace wolbrin {

namespace {

// lookedFor is separate from path so that a search without result is remembered too and not
// repeated. A failed load is not remembered here: while loaded() stays false, each request tries
// the known path again.
struct HelpState {
  bool lookedFor = false;
  std::string path;  // empty when not found
  HelpDatabase db;
};

HelpState& state() {
  static HelpState s;
  return s;
}

std::optional<std::string>& programPathOverride() {
  static std::optional<std::string> path;
  return path;
}

std::string helpProgramPath(kit::Kit& kit) {
  if (programPathOverride()) return *programPathOverride();
  if (dynamic_cast<kit::TerminalConsole*>(&kit.console()) == nullptr) return {};
  return ownProgramPath();
}

// The literal is split after \x84 because a hex escape takes in every hex digit that follows, and
// the "c" of "chste" is one.
constexpr const char* kNextButton = "Bild\x19=N\x84""chste";
constexpr const char* kPrevButton = "Bild\x18=Vorherige";
constexpr const char* kEnterButton = "<\xC4\xD9=Eingabe";
constexpr const char* kHelpButton = "F1=Hilfe";
constexpr int kButtonRow = 22;

constexpr const char* kKeyList =
    "Verwenden Sie folgende Tasten im Hilfefenster:\r"
    "\r"
    "Bild\x18  vorige Seite ansehen\r"
    "Bild\x19  n\x84""chste Seite ansehen\r"
    "\r"
    "<\xC4\xD9    Hilfe beenden";

// Screen columns of the buttons on row 22 and the keys they stand for.
struct Button {
  // The text is also the click area: one CP437 byte fills one column, so the first button, 13
  // bytes from column 7, covers columns 7 to 19. A changed text or column must not run into the
  // next button.
  int col;
  const char* text;
  kit::KeyCode key;
};
constexpr Button kButtons[] = {{7, kNextButton, kit::key::pgDn},
                               {23, kPrevButton, kit::key::pgUp},
                               {41, kEnterButton, kit::key::enter},
                               {55, kHelpButton, kit::key::f1}};

void drawPage(kit::Kit& kit, const HelpPage& page) {
  kit::Screen& s = kit.screen();
  const std::uint8_t a = kit.attr(10);
  // The inside is 68 columns by 15 rows, just enough for kPageLines. Text starts at column 8 and
  // is cut to 66 characters, so it ends at column 73 and leaves a blank column at each border.
  const kit::Rect frame{6, 4, 70, 17};
  // Clears the inside first, since a shorter page would otherwise leave lines of the previous one
  // standing.
  s.fill({frame.col + 1, frame.row + 1, frame.width - 2, frame.height - 2}, ' ', a);
  const kit::FrameChars f = kit::frameChars(kit::FrameStyle::single);
  const int right = frame.col + frame.width - 1, bottom = frame.row + frame.height - 1;
  for (int c = frame.col + 1; c < right; ++c) {
    s.put(c, frame.row, f.horizontal, a);
    s.put(c, bottom, f.horizontal, a);
  }
  for (int r = frame.row + 1; r < bottom; ++r) {
    s.put(frame.col, r, f.vertical, a);
    s.put(right, r, f.vertical, a);
  }
  s.put(frame.col, frame.row, f.topLeft, a);
  s.put(right, frame.row, f.topRight, a);
  s.put(frame.col, bottom, f.bottomLeft, a);
  s.put(right, bottom, f.bottomRight, a);
  if (!page.title.empty()) {
    const std::string title = page.title.substr(0, frame.width - 2);
    // The lower bound keeps a long title off the corner: 68 characters would start at column 5,
    // but start at 7 and end at 74, just before the right border.
    s.write(std::max(frame.col + 1, (78 - static_cast<int>(title.size())) / 2), frame.row, title, a);
  }
  for (std::size_t i = 0; i < page.lines.size() && i < help_limits::kPageLines; ++i)
    s.write(8, 5 + static_cast<int>(i), page.lines[i].substr(0, help_limits::kVisibleColumns), a);
  kit.touch();
}

}  // namespace

std::string helpErrorText(HelpError error, const std::string& hostPath) {
  switch (error) {
    case HelpError::readError:
      return "Lesefehler in der Hilfe-Datenbank aufgetreten.\rName: " + utf8ToCp437(hostPath);
    case HelpError::notHelpDatabase: return "Datei ist keine Hilfe-Datenbank.";
    case HelpError::wrongVersion: return "Falsche Versionsnummer der .HLP-Datei.";
    case HelpError::outOfMemory: return "Ben\x94tigter Speicher kann nicht angefordert werden.";
    case HelpError::none: break;
  }
  return {};
}

void setHelpProgramPath(std::optional<std::string> path) { programPathOverride() = std::move(path); }

// Resets the search flag, path and database together. The program path override is kept elsewhere
// and survives.
void forgetHelpDatabase() { state() = HelpState{}; }

void showHelp(kit::Kit& kit, std::string_view context) {
  HelpState& st = state();
  if (!st.lookedFor) {
    // Set before the search, so that an empty result also counts as looked for.
    st.lookedFor = true;
    st.path = findHelpFile(helpProgramPath(kit));
  }
  if (st.path.empty()) {
    kit::messageBox(kit, std::string("Die Hilfedatei ") + kHelpFileName + " wurde nicht gefunden.",
                    kit::MessageKind::notice);
    return;
  }
  if (!st.db.loaded()) {
    const HelpError e = st.db.load(st.path);
    if (e != HelpError::none) {
      kit::messageBox(kit, helpErrorText(e, st.path),
                      e == HelpError::outOfMemory ? kit::MessageKind::error : kit::MessageKind::notice);
      return;
    }
  }
  const HelpIndexEntry* entry = st.db.find(context);
  if (entry == nullptr) {
    kit.signalTone();
    // An unknown context falls back to the database's own entry for this case. If that is absent
    // as well, a second tone is the only answer and no window opens.
    entry = st.db.find("H.NOTFOUND");
    if (entry == nullptr) {
      kit.signalTone();
      return;
    }
  }
  std::vector<std::string> lines;
  HelpError e;
  {
    const std::uint8_t a = kit.attr(10);
    // The inner block ends this notice's lifetime before a message box or the help window opens.
    kit::Window searching(kit, {20, 11, 40, 5}, kit::WindowStyle{kit::FrameStyle::single, a, a, a, true});
    searching.open();
    searching.writeText(2, 2, "Ich suche in der Hilfe Datenbank...");
    kit.refresh();
    e = st.db.readText(*entry, lines);
  }
  if (e != HelpError::none) {
    kit::messageBox(kit, helpErrorText(e, st.path), kit::MessageKind::notice);
    return;
  }
  runHelpWindow(kit, paginateHelp(lines, st.db.tabWidth()));
}

void runHelpWindow(kit::Kit& kit, const std::vector<HelpPage>& pages) {
  const kit::CursorState cursorBefore = kit.screen().cursor();
  DialogFrame frame(kit, {4, 3, 74, 21}, {}, false);
  frame.open();
  std::size_t page = 0;
  // The page is drawn last because it lies within the dialog frame. The check for an empty list
  // guards pages[page], and the window can then still be closed.
  auto draw = [&] {
    frame.draw();
    for (const Button& b : kButtons) kit.screen().write(b.col, kButtonRow, b.text, kit.attr(11));
    if (!pages.empty()) drawPage(kit, pages[page]);
  };
  draw();
  for (;;) {
    const kit::Event e = kit.waitEvent();
    kit::KeyCode k = 0;
    bool waitRelease = false;
    if (e.kind == kit::EventKind::mouseDown && e.button == kit::button::left) {
      // Clicks outside the button row are ignored silently; a click on the row between two buttons
      // sounds the tone.
      if (e.row != kButtonRow) continue;
      for (const Button& b : kButtons) {
        if (e.col >= b.col && e.col < b.col + static_cast<int>(std::char_traits<char>::length(b.text)))
          k = b.key;
      }
      if (k == 0) {
        kit.signalTone();
        continue;
      }
      // Closing by mouse happens on the press, so the release is still to come. It is consumed
      // below, or the dialog underneath would receive it.
      waitRelease = k == kit::key::enter;
    } else if (e.isKey()) {
      k = e.key;
    } else {
      continue;
    }
    const char letter = dialogLetter(e);
    if (k == kit::key::pgDn || letter == 'N') {
      // Written as page + 1 because pages.size() - 1 would wrap around for an empty list.
      if (page + 1 < pages.size()) {
        ++page;
        draw();
      } else {
        kit.signalTone();
      }
    } else if (k == kit::key::pgUp || letter == 'V') {
      if (page > 0) {
        --page;
        draw();
      } else {
        kit.signalTone();
      }
    } else if (k == kit::key::enter || k == kit::key::esc) {
      if (waitRelease) {
        for (;;) {
          const kit::Event up = kit.waitEvent();
          if (up.kind == kit::EventKind::mouseUp) break;
        }
      }
      break;
    } else if (k == kit::key::f1) {
      kit::messageBox(kit, kKeyList, kit::MessageKind::keyList);
    } else {
      kit.signalTone();
    }
  }
  frame.close();
  kit.screen().cursor() = cursorBefore;
  kit.touch();
}

}  // namespace wolbrin
