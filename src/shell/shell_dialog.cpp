// "#Betriebssystem": the dialog, then the command interpreter with the
// terminal lent to it; a failed start is shown as the error report's texts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kit/message_box.h"
#include "shell/dialog_frame.h"
#include "shell/fatal_layout.h"
#include "shell/help_contexts.h"
#include "shell/options_dialogs.h"
#include "shell/options_terminal.h"
#include "shell/path_memory.h"

extern char** environ;

namespace wolbrin {

// COMSPEC goes before SHELL, an empty variable counts as unset, and /bin/sh is the last resort.
std::string shellInterpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "/bin/sh";
}

// Returns 0 once the interpreter has run, whatever its own exit status, or else an error number:
// posix_spawn hands it back directly, waitpid leaves it in errno. The path is not looked up in
// PATH.
int runShellInterpreter() {
  const std::string path = shellInterpreter();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return rc;
  int status = 0;
  // A signal can interrupt the wait; it is then taken up again, so the child is still reaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void shellDialog(kit::Kit& kit, const std::string& programPath, const ShellRunner& run) {
  DialogFrame frame(kit, {10, 6, 60, 8}, "DOS-Shell");
  kit::Window& w = frame.window();
  frame.open();
  w.writeText(3, 3, "Es wird das Betriebssystem aufgerufen");
  w.writeText(3, 4, "Geben Sie EXIT ein, um zu");
  if (programPath.empty()) {
    // Column 28 follows the last letter of the text before it, so the m joins zu to make zum. The
    // literal is split because c is a hex digit and would be read into the escape.
    w.writeText(28, 4, "m Programm zur\x81""ckzukehren.");
  } else {
    const std::size_t slash = programPath.rfind('/');
    const std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    w.writeText(28, 4, " " + name + " zur\x81""ckzukehren");
  }
  DialogHandlers handlers;
  handlers.key = [&kit](const kit::Event&) { kit.signalTone(); };
  const bool start = runDialogLoop(kit, frame, "DOSSHELL", handlers) == DialogEnd::enter;
  frame.close();
  if (!start) return;

  int error = 0;
  {
    // The pause object ends with this block, before a message box is drawn.
    TerminalPause pause(kit);
    error = run ? run() : runShellInterpreter();
  }
  if (error == 0) return;
  const int number = fileErrorNumber(error);
  const FatalReport report = fatalReport(number, {}, std::nullopt);
  const std::string text = report.headline + "\r\rFehlernummer    : " + std::to_string(number) +
                           "\rArt des Fehlers : " + report.text;
  kit::messageBox(kit, text, number >= 150 ? kit::MessageKind::error : kit::MessageKind::notice,
                  help_context::kShellFailed);
}

}  // namespace wolbrin
