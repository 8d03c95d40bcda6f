/*
 * Runs a plug-in's entry on the host's image and turns what happened into a RunOutcome. Both ways
 * of running keep one order: fill the call, let HostServices put its services in it, call the
 * entry, stop the scripted person if there is one, then read the results. The verdict rests on
 * what the services and the person gathered during the call; the entry's return value matters only
 * by being DID_ERROR or not.
 */
#include "effect_run.h"

#include "host_services.h"
#include "message_boxes.h"
#include "terminal_progress.h"

namespace quvo::host {

namespace {

constexpr ULONG kHostData = 0x51564F48u;

// The call as the host hands it over, without its services.
EffectCall CallFor(const Plugin& plugin, HAB anchor, const HostImage& image, Rgb transparent,
                   HWND owner) {
  // Zeroed first, so that members not set here start as zero or null until HostServices puts its
  // services in.
  EffectCall call{};
  call.transparent[0] = transparent.red;
  call.transparent[1] = transparent.green;
  call.transparent[2] = transparent.blue;
  call.pixels = image.pixels();
  call.width = image.width;
  call.height = image.height;
  call.pluginData = plugin.registration.pluginData;
  call.owner = owner;
  call.module = plugin.module;
  call.hostData = kHostData;
  call.anchor = anchor;
  return call;
}

std::string NoDialog(const Plugin& plugin) {
  return plugin.file.string() + ": the plug-in could not open its dialog";
}

// What went wrong in a scripted run; empty when nothing did.
std::string ScriptedProblem(const Plugin& plugin, const DialogScript& script, ULONG result,
                            const ScriptedPerson& person, const HostServices& services,
                            const std::vector<std::string>& boxTexts) {
  // The first cause found is the one told, so a problem of the person's hides a missing dialog.
  if (!person.problem().empty()) return person.problem();
  if (!services.dialog()) return NoDialog(plugin);
  if (!person.Finished() || result == DID_ERROR)
    return "the effect's dialog closed before it was done with";
  // Scripts that end in Cancel or Picture pass here even if the effect handed over an image;
  // `adoptions` in the outcome still counts it.
  if (script.last != DialogScript::Last::Apply) return "";
  // A refused image counts as an adoption too, so this comes before the count: one refused image
  // would otherwise pass as success.
  if (!services.deliveryProblem().empty()) return services.deliveryProblem();
  if (services.adoptions() == 1) return "";
  if (services.adoptions() > 1) return "the effect delivered more than one image";
  std::string problem = "the effect delivered no image";
  if (!boxTexts.empty()) problem += ": " + boxTexts.back();
  return problem;
}

// Just beyond the desktop's right edge: drawn nowhere on the screen.
void PlaceOffScreen(HWND dialog) {
  SWP swp{};
  if (!WinQueryWindowPos(dialog, &swp)) return;
  // With SWP_MOVE alone, the zero size and the null window are ignored. On a desktop 1024 wide, x
  // becomes 1024, one past the last column.
  WinSetWindowPos(dialog, NULLHANDLE, pm::DesktopSize().cx, swp.y, 0, 0, SWP_MOVE);
}

}  // namespace

RunOutcome RunEffect(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                     const DialogScript& script, const ProgressShown& progress) {
  TerminalProgress bar(progress.bar);
  EffectCall call = CallFor(plugin, anchor, image, transparent, HWND_DESKTOP);
  HostServices services(call, image, [&bar, &progress](LONG percent) {
    bar.Show(percent);
    if (progress.heard) progress.heard(percent);
  });
  // Looks the dialog up through the services, as none is open yet. Declared after them, so it is
  // destroyed before what it refers to.
  ScriptedPerson person(script, [&services] { return services.dialog(); });
  // Boxes of earlier runs are left out: with 2 shown before and 3 after, only the third's text is
  // reported.
  const size_t boxesBefore = pm::MessageBoxesShown().size();
  const ULONG result = plugin.entry(&call);
  person.Stop();

  RunOutcome outcome;
  outcome.boxTexts = BoxTextsSince(boxesBefore);
  outcome.adoptions = services.adoptions();
  outcome.problem = ScriptedProblem(plugin, script, result, person, services, outcome.boxTexts);
  if (!outcome.problem.empty()) return outcome;
  switch (script.last) {
    case DialogScript::Last::Apply:
      outcome.kind = RunOutcome::Kind::Applied;
      break;
    case DialogScript::Last::Cancel:
      outcome.kind = RunOutcome::Kind::Cancelled;
      break;
    case DialogScript::Last::Picture:
      outcome.kind = RunOutcome::Kind::Pictured;
      outcome.dialogPicture = person.TakeDialogPicture();
      break;
  }
  return outcome;
}

// A person's run ends as they ended it; only a broken delivery fails it.
RunOutcome RunEffectOnScreen(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                             const ScreenRun& screen) {
  EffectCall call = CallFor(plugin, anchor, image, transparent, screen.owner);
  HostServices services(call, image, screen.progress);
  std::optional<ScriptedPerson> person;
  if (screen.script) {
    // A dialog that opens once the input is the person's again (after a box
    // of the effect's) is theirs to use, where they see it.
    services.WhenDialogOpens([&person](HWND dialog) {
      if (person && person->HasInput()) PlaceOffScreen(dialog);
    });
    person.emplace(
        *screen.script, [&services] { return services.dialog(); }, ScriptedPerson::Then::GiveBack);
  }
  const size_t boxesBefore = pm::MessageBoxesShown().size();
  const ULONG result = plugin.entry(&call);
  if (person) person->Stop();

  RunOutcome outcome;
  outcome.boxTexts = BoxTextsSince(boxesBefore);
  outcome.adoptions = services.adoptions();
  // The return value is looked at last: one image taken means Applied even with DID_ERROR, and no
  // image means Cancelled without it, also for a script that ends in Apply.
  if (person && !person->problem().empty()) {
    outcome.problem = person->problem();
  } else if (!services.dialog()) {
    outcome.problem = NoDialog(plugin);
  } else if (!services.deliveryProblem().empty()) {
    outcome.problem = services.deliveryProblem();
  } else if (services.adoptions() > 1) {
    outcome.problem = "the effect delivered more than one image";
  } else if (services.adoptions() == 1) {
    outcome.kind = RunOutcome::Kind::Applied;
  } else if (result != DID_ERROR) {
    outcome.kind = RunOutcome::Kind::Cancelled;
  } else {
    outcome.problem = "the effect's dialog closed before it was done with";
  }
  return outcome;
}

}  // namespace quvo::host
