// The standard file dialog: a template of the window system's own (in
// file_dialog.rc) run modally like any dialog. It shows the current folder,
// a list of its folders (".." first) and of the files of the types asked
// for, a name field and, for Save As, the type with its quality. Enter (or a
// double click) on a folder opens it; on a file, or in the name field, it
// chooses. A typed name may be a folder, "~" or "~/...", or a path; one
// without an extension gets the chosen type's. Nothing is chosen that
// cannot be opened or written: the reason shows in the dialog's own line
// and the typed name stays.
#include "file_dialog.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "file_dialog_ids.h"
#include "state.h"
#include "text.h"

// The table pm-rc made of file_dialog.rc, this library's own.
extern "C" {
__attribute__((visibility("hidden"))) extern const PmResourceTable PmFileDialogResources;
}

namespace fs = std::filesystem;

namespace pm::detail {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The name's extension without its dot; a leading dot starts no extension.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool Shows(const std::string& name, const std::vector<FileType>& types) {
  return types.empty() || TypeOfName(name, types).has_value();
}

// What the dialog is at while it runs.
struct Entry {
  std::string name;
  bool folder = false;
};

struct Run {
  const FileDialogOptions& options;
  HWND dlg = NULLHANDLE;
  fs::path folder;
  std::vector<Entry> entries;  // in the list's order
  size_t type = 0;
  std::optional<FileDialogResult> result;
};

fs::path& LastFolder() {
  static fs::path last;
  return last;
}

HWND Item(const Run& run, ULONG id) { return WinWindowFromID(run.dlg, id); }

std::string TextOf(HWND hwnd) {
  const LONG n = WinQueryWindowTextLength(hwnd);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  WinQueryWindowText(hwnd, n + 1, text.data());
  text.resize(static_cast<size_t>(n));
  return text;
}

void SetError(const Run& run, const std::string& message) {
  WinSetWindowText(Item(run, ID_FD_ERROR), Literal(message).c_str());
}

// The types whose files the list shows: every one to open, the chosen one
// to save.
std::vector<FileType> ListedTypes(const Run& run) {
  const auto& types = run.options.types;
  if (run.options.mode == FileDialogMode::Open || types.empty()) return types;
  return {types[run.type]};
}

bool Saving(const Run& run) { return run.options.mode == FileDialogMode::SaveAs; }

// The folder's showing entries, folders first, each part in name order
// whatever the case; the reason when it cannot be read.
std::optional<std::string> ReadFolder(const Run& run, const fs::path& folder,
                                      std::vector<Entry>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return ec.message();
  const std::vector<FileType> types = ListedTypes(run);
  std::vector<Entry> folders, files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return ec.message();
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden
    std::error_code statusError;
    const fs::file_status status = fs::status(it->path(), statusError);
    if (statusError) continue;  // a link to nothing
    if (fs::is_directory(status)) {
      folders.push_back({name, true});
    } else if (fs::is_regular_file(status) && Shows(name, types)) {
      files.push_back({name, false});
    }
  }
  auto byName = [](const Entry& a, const Entry& b) {
    const std::string la = Lower(a.name), lb = Lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  out.clear();
  if (folder.has_relative_path()) out.push_back({"..", true});
  out.insert(out.end(), folders.begin(), folders.end());
  out.insert(out.end(), files.begin(), files.end());
  return std::nullopt;
}

// The folder's path, shortened at its start to fit the line it shows in.
std::string FittedPath(const Run& run, const fs::path& folder) {
  const std::u32string whole = DecodeUtf8(ShownFolder(folder));
  const HWND line = Item(run, ID_FD_FOLDER);
  SWP swp{};
  WinQueryWindowPos(line, &swp);
  if (TextWidth(whole) <= swp.cx) return EncodeUtf8(whole);
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    const std::u32string shown = U"\u2026" + whole.substr(cut);
    if (TextWidth(shown) <= swp.cx) return EncodeUtf8(shown);
  }
  return EncodeUtf8(whole);
}

void FillList(const Run& run) {
  const HWND list = Item(run, ID_FD_LIST);
  WinSendMsg(list, LM_DELETEALL, 0, 0);
  for (const Entry& e : run.entries) {
    // Folders show as such; ".." is plain.
    const std::string shown = e.folder && e.name != ".." ? e.name + "/" : e.name;
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
               MPFROMP(shown.c_str()));
  }
}

// Shows the folder; false, with the reason in the dialog's line, when it
// cannot be read (what showed before stays).
bool Navigate(Run& run, const fs::path& to) {
  std::vector<Entry> entries;
  if (const auto why = ReadFolder(run, to, entries)) {
    SetError(run, ShownFolder(to) + " cannot be read: " + *why);
    return false;
  }
  run.folder = to;
  run.entries = std::move(entries);
  FillList(run);
  WinSetWindowText(Item(run, ID_FD_FOLDER), Literal(FittedPath(run, to)).c_str());
  SetError(run, "");
  return true;
}

// The folder's entries again, for another type.
void Relist(Run& run) {
  const fs::path folder = run.folder;
  Navigate(run, folder);
}

void ShowQuality(const Run& run) {
  const auto& types = run.options.types;
  const bool shown = Saving(run) && run.type < types.size() && types[run.type].quality;
  WinShowWindow(Item(run, ID_FD_QUALITYLABEL), shown);
  WinShowWindow(Item(run, ID_FD_QUALITY), shown);
}

// The dialog's place: centred over its owner, or the desktop, and on it.
void Centre(const Run& run, HWND owner) {
  const RECTL desk = DesktopRectOf(HWND_DESKTOP);
  const RECTL over = owner && owner != HWND_DESKTOP ? DesktopRectOf(owner) : desk;
  SWP swp{};
  WinQueryWindowPos(run.dlg, &swp);
  const LONG x = (over.xLeft + over.xRight - swp.cx) / 2;
  const LONG y = (over.yBottom + over.yTop - swp.cy) / 2;
  WinSetWindowPos(run.dlg, NULLHANDLE,
                  std::clamp<LONG>(x, 0, std::max<LONG>(desk.xRight - swp.cx, 0)),
                  std::clamp<LONG>(y, 0, std::max<LONG>(desk.yTop - swp.cy, 0)), 0, 0, SWP_MOVE);
}

// Where the dialog opens: the folder asked for, the last one used, the
// current one; the first that cannot be read gives way to the nearest
// folder above it that can, and the reason is told.
void OpenFirstFolder(Run& run) {
  std::error_code ec;
  fs::path start = run.options.folder;
  if (start.empty()) start = LastFolder();
  if (start.empty()) start = fs::current_path(ec);
  start = ExpandTyped(start.string(), fs::current_path(ec));
  std::string firstError;
  for (fs::path at = start;; at = at.parent_path()) {
    if (Navigate(run, at)) break;
    if (firstError.empty()) firstError = TextOf(Item(run, ID_FD_ERROR));
    if (!at.has_relative_path()) break;
  }
  // Why the dialog opened says more than where it could not open.
  if (!run.options.reason.empty()) {
    SetError(run, run.options.reason);
  } else if (!firstError.empty()) {
    WinSetWindowText(Item(run, ID_FD_ERROR), firstError.c_str());
  }
}

void Init(Run& run, HWND owner) {
  const FileDialogOptions& o = run.options;
  const bool saving = Saving(run);
  const std::string title = !o.title.empty() ? o.title : saving ? "Save As" : "Open";
  WinSetWindowText(run.dlg, title.c_str());
  WinSetWindowText(Item(run, ID_FD_OK), saving ? "~Save" : "~Open");
  run.type = o.types.empty() ? 0 : std::min(o.type, o.types.size() - 1);

  const HWND types = Item(run, ID_FD_TYPES);
  if (saving && !o.types.empty()) {
    for (const FileType& t : o.types) {
      std::string label = t.label;
      for (size_t i = 0; i < t.extensions.size(); ++i)
        label +=
            (i == 0 ? " (." : ", .") + t.extensions[i] + (i + 1 == t.extensions.size() ? ")" : "");
      WinSendMsg(types, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                 MPFROMP(label.c_str()));
    }
    WinSendMsg(types, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(run.type)), MPFROMLONG(TRUE));
  } else {
    WinShowWindow(Item(run, ID_FD_TYPELABEL), FALSE);
    WinShowWindow(types, FALSE);
  }
  ShowQuality(run);
  // The chosen type's quality, else that of the first type with one: a
  // name typed with its extension is saved at it.
  std::optional<int> quality;
  if (run.type < o.types.size()) quality = o.types[run.type].quality;
  for (const FileType& t : o.types) quality = quality ? quality : t.quality;
  if (quality) WinSetWindowText(Item(run, ID_FD_QUALITY), std::to_string(*quality).c_str());

  const HWND name = Item(run, ID_FD_NAME);
  WinSetWindowText(name, o.name.c_str());
  // Selected whole, so that what is typed replaces it.
  WinSendMsg(name, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), 0);

  OpenFirstFolder(run);
  Centre(run, owner);
  WinSetFocus(HWND_DESKTOP, name);
}

void SetName(const Run& run, const std::string& text) {
  WinSetWindowText(Item(run, ID_FD_NAME), text.c_str());
}

// The type chosen anew: the list shows its files, the name gets its
// extension (still selected whole if it was), its quality shows or not.
void TypeChosen(Run& run) {
  const LONG chosen = LONGFROMMR(WinSendMsg(Item(run, ID_FD_TYPES), LM_QUERYSELECTION, 0, 0));
  if (chosen < 0 || static_cast<size_t>(chosen) >= run.options.types.size()) return;
  run.type = static_cast<size_t>(chosen);
  const HWND name = Item(run, ID_FD_NAME);
  const std::string before = TextOf(name);
  const MRESULT sel = WinSendMsg(name, EM_QUERYSEL, 0, 0);
  const bool whole =
      SHORT1FROMMR(sel) == 0 && SHORT2FROMMR(sel) == DecodeUtf8(before).size() && !before.empty();
  SetName(run, WithExtension(before, run.options.types, run.type));
  if (whole) WinSendMsg(name, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), 0);
  ShowQuality(run);
  Relist(run);
}

std::optional<int> QualityTyped(const Run& run) {
  const std::string text = TextOf(Item(run, ID_FD_QUALITY));
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int q = std::atoi(text.c_str());
  if (q < 1 || q > 100) return std::nullopt;
  return q;
}

std::string Reason(int error) { return std::strerror(error); }

// Why the file cannot be written, or nothing when it can: a file there is
// opened for writing without being changed, a new one made and taken away.
std::optional<std::string> CannotWrite(const fs::path& target) {
  std::error_code ec;
  const fs::path folder = target.parent_path();
  if (!fs::is_directory(folder, ec)) return "the folder " + ShownFolder(folder) + " does not exist";
  const fs::file_status status = fs::status(target, ec);
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return "it is not a file";
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Reason(errno);
    close(fd);
    return std::nullopt;
  }
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Reason(errno);
  close(fd);
  unlink(target.c_str());
  return std::nullopt;
}

std::optional<std::string> CannotRead(const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status)) return "there is no such file";
  if (!fs::is_regular_file(status)) return "it is not a file";
  const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Reason(errno);
  close(fd);
  return std::nullopt;
}

// Ends the dialog with the file, once it is known to do.
void Choose(Run& run) {
  const FileDialogOptions& o = run.options;
  std::string typed = TextOf(Item(run, ID_FD_NAME));
  if (typed.find_first_not_of(' ') == std::string::npos) {
    const LONG at = LONGFROMMR(WinSendMsg(Item(run, ID_FD_LIST), LM_QUERYSELECTION, 0, 0));
    if (at >= 0 && static_cast<size_t>(at) < run.entries.size()) {
      const Entry entry = run.entries[static_cast<size_t>(at)];
      if (entry.folder) {
        Navigate(run, ExpandTyped(entry.name, run.folder));
        return;
      }
      typed = entry.name;
    } else {
      SetError(run, Saving(run) ? "Type a name for the file." : "Choose a file, or type its name.");
      return;
    }
  }

  fs::path target = ExpandTyped(typed, run.folder);
  std::error_code ec;
  if (typed.back() == '/' || fs::is_directory(target, ec)) {
    if (Navigate(run, target))
      SetName(run, Saving(run) ? WithExtension(o.name, o.types, run.type) : "");
    return;
  }

  const std::string name = target.filename().string();
  size_t type = run.type;
  if (const auto named = TypeOfName(name, o.types)) {
    type = *named;
  } else if (Saving(run) && !o.types.empty()) {
    target += "." + o.types[type].extensions.front();
  } else if (!Saving(run) && !fs::exists(target, ec) && ExtensionOf(name).empty()) {
    // Opening "photo" finds photo.png, or another of the types' names.
    for (size_t t = 0; t < o.types.size(); ++t) {
      for (const std::string& ext : o.types[t].extensions) {
        fs::path candidate = target;
        candidate += "." + ext;
        if (fs::is_regular_file(candidate, ec)) {
          target = candidate;
          type = t;
          break;
        }
      }
      if (target.filename().string() != name) break;
    }
  }
  const std::string shownName = target.filename().string();

  FileDialogResult result;
  result.path = target;
  result.type = type;
  if (Saving(run)) {
    if (type < o.types.size() && o.types[type].quality) {
      result.quality = QualityTyped(run);
      if (!result.quality) {
        SetError(run, "The quality is a whole number from 1 to 100.");
        return;
      }
    }
    if (const auto why = CannotWrite(target)) {
      SetError(run, shownName + " cannot be written: " + *why + ".");
      return;
    }
  } else if (const auto why = CannotRead(target)) {
    SetError(run, shownName + " cannot be opened: " + *why + ".");
    return;
  }
  run.result = result;
  LastFolder() = target.parent_path();
  WinDismissDlg(run.dlg, DID_OK);
}

void ListSelected(Run& run) {
  const LONG at = LONGFROMMR(WinSendMsg(Item(run, ID_FD_LIST), LM_QUERYSELECTION, 0, 0));
  if (at < 0 || static_cast<size_t>(at) >= run.entries.size()) return;
  const Entry& entry = run.entries[static_cast<size_t>(at)];
  if (!entry.folder) SetName(run, entry.name);
}

void ListEntered(Run& run) {
  const LONG at = LONGFROMMR(WinSendMsg(Item(run, ID_FD_LIST), LM_QUERYSELECTION, 0, 0));
  if (at < 0 || static_cast<size_t>(at) >= run.entries.size()) return;
  const Entry entry = run.entries[static_cast<size_t>(at)];
  if (entry.folder) {
    Navigate(run, ExpandTyped(entry.name, run.folder));
    return;
  }
  SetName(run, entry.name);
  Choose(run);
}

MRESULT FileDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    auto* run = static_cast<Run*>(PVOIDFROMMP(mp2));
    run->dlg = hwnd;
    WinSetWindowPtr(hwnd, QWL_USER, run);
    Init(*run, WinQueryWindow(hwnd, QW_OWNER));
    return MRFROMLONG(TRUE);
  }
  auto* run = static_cast<Run*>(WinQueryWindowPtr(hwnd, QWL_USER));
  if (!run) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CONTROL:
      switch (SHORT1FROMMP(mp1)) {
        case ID_FD_LIST:
          if (SHORT2FROMMP(mp1) == LN_SELECT) ListSelected(*run);
          if (SHORT2FROMMP(mp1) == LN_ENTER) ListEntered(*run);
          return 0;
        case ID_FD_TYPES:
          if (SHORT2FROMMP(mp1) == LN_SELECT) TypeChosen(*run);
          if (SHORT2FROMMP(mp1) == LN_ENTER) Choose(*run);
          return 0;
        default:
          return 0;
      }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == ID_FD_OK) {
        Choose(*run);
        return 0;
      }
      break;
    case WM_CHAR: {
      // Backspace in the list goes up a folder.
      const USHORT flags = SHORT1FROMMP(mp1);
      if (!(flags & KC_KEYUP) && (flags & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_BACKSPACE &&
          WinQueryFocus(HWND_DESKTOP) == Item(*run, ID_FD_LIST)) {
        if (run->folder.has_relative_path()) Navigate(*run, run->folder.parent_path());
        return MRFROMLONG(TRUE);
      }
      break;
    }
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

std::optional<std::span<const uint8_t>> OwnTemplate(ULONG id) {
  const PmResourceTable& table = PmFileDialogResources;
  for (uint32_t i = 0; i < table.count; ++i) {
    const PmResourceEntry& e = table.entries[i];
    if (e.type == RT_DIALOG && e.id == id) return std::span<const uint8_t>(e.data, e.size);
  }
  return std::nullopt;
}

}  // namespace

fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

fs::path ExpandTyped(const std::string& typed, const fs::path& folder) {
  fs::path path;
  if (typed == "~" || typed.starts_with("~/")) {
    path = HomeFolder() / typed.substr(typed.size() > 1 ? 2 : 1);
  } else if (!typed.empty() && typed[0] == '/') {
    path = typed;
  } else {
    path = folder / typed;
  }
  path = path.lexically_normal();
  // "/a/b/" is the folder "/a/b".
  if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  return path;
}

std::string ShownFolder(const fs::path& folder) {
  const fs::path home = HomeFolder().lexically_normal();
  if (!home.empty() && home.has_relative_path()) {
    const fs::path relative = folder.lexically_relative(home);
    if (relative == ".") return "~";
    if (!relative.empty() && *relative.begin() != "..") return "~/" + relative.string();
  }
  return folder.string();
}

std::optional<size_t> TypeOfName(const std::string& name, const std::vector<FileType>& types) {
  const std::string ext = Lower(ExtensionOf(name));
  if (ext.empty()) return std::nullopt;
  for (size_t t = 0; t < types.size(); ++t)
    for (const std::string& e : types[t].extensions)
      if (Lower(e) == ext) return t;
  return std::nullopt;
}

std::string WithExtension(const std::string& name, const std::vector<FileType>& types,
                          size_t type) {
  if (name.empty() || type >= types.size() || types[type].extensions.empty()) return name;
  std::string stem = name;
  if (TypeOfName(name, types)) stem = name.substr(0, name.rfind('.'));
  return stem + "." + types[type].extensions.front();
}

}  // namespace pm::detail

namespace pm {

std::optional<FileDialogResult> FileDialog(HWND owner, const FileDialogOptions& options) {
  using namespace detail;
  return Guarded<std::optional<FileDialogResult>>(std::nullopt, [&] {
    const auto bytes = OwnTemplate(DLG_FILE);
    if (!bytes) return std::optional<FileDialogResult>();
    for (const FileType& t : options.types)
      if (t.extensions.empty()) return std::optional<FileDialogResult>();
    Run run{options};
    const ULONG result = DialogBoxFromTemplate(HWND_DESKTOP, owner, FileDialogProc, *bytes, &run);
    if (result != DID_OK) return std::optional<FileDialogResult>();
    return run.result;
  });
}

fs::path LastFileDialogFolder() { return detail::LastFolder(); }

}  // namespace pm
