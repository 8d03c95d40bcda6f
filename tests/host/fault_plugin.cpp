// A plug-in module that fails in one way, chosen when it is built
// (QUVO_FAULT names it): it ends the program, crashes (at once, or on its
// dialog's ~Apply, after forking a child that outlives it or not), never
// returns from its registration, prints or forks a helper while it
// registers, hangs in its run deaf to signals, opens no dialog, or registers
// texts no terminal should be given as they are. Built once for each way, with the
// real module's entry points.
#include <pmwin.h>
#include <quvoplug.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string_view>

#define QUVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::string_view kFault = QUVO_FAULT;

// The faults happen as they would in a module built without sanitizers,
// which would otherwise report them and end the program their own way.
#define QUVO_UNCHECKED __attribute__((noinline, no_sanitize("undefined")))

// Volatile all through, so that no compiler sees what is coming and makes
// something else of it.
QUVO_UNCHECKED void DereferenceNull() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

QUVO_UNCHECKED void DivideByZero() {
  volatile int one = 1;
  volatile int zero = 0;
  volatile int quotient = one / zero;
  (void)quotient;
}

// Reads a page of a file that is shorter than the page.
QUVO_UNCHECKED void ReadPastAFilesEnd() {
  const int fd = memfd_create("empty", 0);
  auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (page != MAP_FAILED) (void)page[0];
}

[[noreturn]] void Hang() {
  for (;;) pause();
}

// A process's number into the file QUVO_FAULT_CHILD names, for the test
// to see that it is gone.
void TellNumber(pid_t pid) {
  if (const char* file = getenv("QUVO_FAULT_CHILD"))
    if (FILE* out = fopen(file, "w")) {
      fprintf(out, "%d\n", static_cast<int>(pid));
      fclose(out);
    }
}

// A child holding every descriptor the program has, as a helper a plug-in
// starts would, until it is killed or `seconds` have gone; its number is told.
void ForkAChild(unsigned seconds = 60) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(seconds);
    Hang();
  }
  TellNumber(child);
}

// Deaf to the signals that end a program, and kept when its parent goes.
[[noreturn]] void HangDeaf() {
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, 0);
  TellNumber(getpid());
  alarm(150);  // longer than any test waits
  Hang();
}

}  // namespace

QUVO_EXPORT LONG InitilizePlugin(PluginRegistration* registration) {
  if (kFault == "exit_in_registration") exit(3);
  if (kFault == "null_in_registration") DereferenceNull();
  if (kFault == "hang_in_registration") Hang();
  if (kFault == "print_in_registration") {
    // Straight into the descriptors, as a plug-in's own library would.
    const char out[] = "printed by the plug-in\n";
    const char err[] = "said by the plug-in\n";
    (void)!write(STDOUT_FILENO, out, sizeof out - 1);
    (void)!write(STDERR_FILENO, err, sizeof err - 1);
  }
  // Longer than a test may take: one that waits for it fails.
  if (kFault == "fork_in_registration") ForkAChild(150);
  registration->pluginFlag = 0;
  const bool garbage = kFault == "garbage_names";
  strcpy(registration->entryName,
         kFault == "garbage_entry_name" ? "Plugin\tEntry\n\x1b[2J" : "PluginEntryPoint");
  strcpy(registration->menuText, garbage ? "Fault\\...\t\x1b]0;title\x07" : "Fault...");
  strcpy(registration->pluginName, garbage ? "Two\nlines\r\xff\xc3\x28\xc2\x9b" : "Fault");
  if (kFault == "garbage_refusal") {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "No\n\x1b[31mred\x1b[0m", "Fault", 0, MB_OK);
    return -1;
  }
  return 0;
}

QUVO_EXPORT ULONG PluginEntryPoint(EffectCall* call) {
  if (kFault == "exit_in_run") exit(0);
  if (kFault == "deaf_hang_in_run") HangDeaf();
  if (kFault == "hang_in_run") {
    TellNumber(getpid());
    Hang();
  }
  if (kFault == "exit_after_delivering") {
    // A whole image handed over, then the program ended before the run
    // returned.
    const size_t size = static_cast<size_t>(call->width) * call->height * 3;
    auto* pixels = static_cast<BYTE*>(malloc(size));
    memset(pixels, 0x5A, size);
    call->AdoptImageProc(pixels, call->width, call->height);
    exit(0);
  }
  if (kFault == "null_in_run") DereferenceNull();
  // Its dialog (fault_plugin.rc) is the only resource it has.
  if (kFault.ends_with("null_on_apply") &&
      WinDlgBox(HWND_DESKTOP, call->owner, WinDefDlgProc, call->module, 1, call) == DID_OK) {
    if (kFault.starts_with("fork")) ForkAChild();
    DereferenceNull();
  }
  if (kFault == "abort_in_run") abort();
  if (kFault == "divide_in_run") DivideByZero();
  if (kFault == "trap_in_run") __builtin_trap();
  if (kFault == "bus_error_in_run") ReadPastAFilesEnd();
  return 0;  // no dialog
}
