/*
 * Carries a picture from reading through the effect to the written file, and turns the image
 * code's errors into SessionError with the file's name in front. Files and standard input share
 * Read, which settles the transparent colour; EffectPicture then holds the pixels in the plug-in's
 * layout for one of the three runs. A copied one ends in PutDelivered, one made by Taking in
 * DeliveredView, since only the second has set colours aside. The runs themselves are free
 * functions given the session's anchor.
 */
#include "session.h"

#include <unistd.h>

#include <cstdint>
#include <new>

namespace quvo::host {

namespace fs = std::filesystem;

// std::to_string takes each uint8_t as an int, so a zero comes out as the digit "0" and not as a
// character.
std::string EveryColourWarning(const SessionPicture& picture) {
  const Rgb c = picture.transparent;
  return "holds every colour; pixels of " + std::to_string(c.red) + "," + std::to_string(c.green) +
         "," + std::to_string(c.blue) + " keep theirs";
}

std::string SizeInPixels(const image::Image& picture) {
  return std::to_string(picture.width) + " × " + std::to_string(picture.height) + " pixels";
}

// clearColours_ stays empty here: the session's picture still has its clear pixels' own colours,
// so PutDelivered works without them, while DeliveredView would have nothing to restore from.
EffectPicture::EffectPicture(const SessionPicture& picture)
    : image_(ToHostImage(picture.picture, picture.transparent)),
      transparent_(picture.transparent) {}

EffectPicture EffectPicture::Taking(SessionPicture& picture) {
  std::vector<uint8_t> clearColours;
  HostImage image = TakeAsHostImage(picture.picture, picture.transparent, clearColours);
  return EffectPicture(std::move(image), picture.transparent, std::move(clearColours));
}

void EffectPicture::PutDelivered(image::Image& picture) const {
  TakeDelivered(picture, image_.pixels());
}

image::ImageView EffectPicture::DeliveredView(HostImage& delivered,
                                              const image::Image& picture) const {
  // The colours go back before the view is made, because the view is built on a span over these
  // same pixels; `delivered` must outlive that span.
  RestoreClear(delivered, picture.alpha, clearColours_);
  return image::ImageView(delivered.width, delivered.height,
                          std::span<const uint8_t>(delivered.pixels(), delivered.size()),
                          image::ImageView::Layout::BgrBottomUp, picture.alpha, picture.metadata);
}

namespace {}  // namespace

// A file that is no module is fatal when named and merely skipped when found in a folder; either
// way the list returned is never empty.
ApartModules Session::EffectModules() const {
  ApartModules modules;
  if (options_.plugin) {
    if (const std::optional<std::string> why = NotAModuleFile(*options_.plugin))
      throw SessionError(options_.plugin->string() + ": " + *why);
    modules.files.push_back(*options_.plugin);
    modules.named = true;
    return modules;
  }
  const PluginFolders folders = FindPluginFolders();
  if (folders.programFolderUnknown) throw SessionError(kNoPluginFolder);
  modules.where = FolderList(folders.folders);
  if (folders.fromEnvironment) modules.where += " (QUVO_PLUGIN_PATH)";
  const std::vector<fs::path> files = ModulesIn(folders.folders);
  if (files.empty()) throw SessionError("no plug-in found in " + modules.where);
  for (const fs::path& file : files) {
    if (const std::optional<std::string> why = NotAModuleFile(file)) {
      Warn(file.string() + ": " + *why + "; skipped");
    } else {
      modules.files.push_back(file);
    }
  }
  if (modules.files.empty())
    throw SessionError("no plug-in could be registered from " + modules.where);
  return modules;
}

std::vector<Plugin> Session::LoadPlugins(std::vector<LeftOut>& leftOut) const {
  std::vector<fs::path> files;
  if (options_.plugin) {
    files.push_back(*options_.plugin);
  } else {
    const PluginFolders folders = FindPluginFolders();
    // EffectModules throws for the same condition; here a warning is enough, since the caller may
    // be given no plug-ins at all.
    if (folders.programFolderUnknown) Warn(kNoPluginFolder);
    files = ModulesIn(folders.folders);
  }
  std::vector<Plugin> plugins;
  for (const fs::path& file : files) {
    try {
      // The order matters: when RegisterApart throws, LoadPlugin is not reached for that module,
      // and the loop goes on. With three files of which the second fails, the first and third are
      // loaded and `leftOut` gains one entry.
      RegisterApart(file, anchor_, options_.registrationLimit, ApartEnd::AtOnce);
      plugins.push_back(LoadPlugin(file, anchor_));
    } catch (const PluginError& e) {
      Warn(file.string() + ": " + e.what() + "; skipped");
      leftOut.push_back({file, e.what()});
    } catch (const SessionError& e) {
      Warn(file.string() + ": " + e.what() + "; skipped");
      leftOut.push_back({file, e.what()});
    }
  }
  return plugins;
}

SessionPicture Session::OpenPicture(const std::optional<fs::path>& file,
                                    const image::ProgressCallback& progress,
                                    bool pluginLayout) const {
  if (!file) {
    // transparentSearched keeps its default, false, even for the sample's own colour, so
    // SearchTransparentAgain leaves that colour alone.
    SessionPicture opened;
    opened.picture = MakeSamplePicture();
    opened.transparent = options_.transparent.value_or(kSampleTransparent);
    return opened;
  }
  return Read([&](const image::ReadOptions& reading) { return image::ReadImage(*file, reading); },
              *file, file->string(), progress, pluginLayout);
}

SessionPicture Session::OpenStandardInput(const image::ProgressCallback& progress,
                                          bool pluginLayout) const {
  return Read(
      [](const image::ReadOptions& reading) { return image::ReadImageFrom(STDIN_FILENO, reading); },
      kStandardStream, kStandardInputName, progress, pluginLayout);
}

SessionPicture Session::Read(const std::function<image::Image(const image::ReadOptions&)>& read,
                             const fs::path& file, const std::string& name,
                             const image::ProgressCallback& progress, bool pluginLayout) const {
  SessionPicture opened;
  try {
    opened.picture =
        read({.maxPixels = options_.maxPixels, .progress = progress, .pluginLayout = pluginLayout});
  } catch (const image::Stopped&) {
    throw;  // the caller's progress asked for it
  } catch (const image::ImageError& e) {
    throw SessionError(name + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw SessionError(name + ": not enough memory to read it");
  }
  opened.file = file;
  if (options_.transparent) {
    opened.transparent = *options_.transparent;
  } else {
    // Set before the call, which returns at once for a picture without it.
    opened.transparentSearched = true;
    SearchTransparentAgain(opened);
  }
  return opened;
}

void SearchTransparentAgain(SessionPicture& picture) {
  if (!picture.transparentSearched) return;
  const std::optional<Rgb> absent = FindAbsentColour(picture.picture);
  // Both fields are written on each search, so an earlier result does not linger: if an effect has
  // freed a colour since, everyColour goes back to false.
  picture.transparent = absent.value_or(Rgb{0, 0, 0});
  picture.everyColour = !absent;  // and 0,0,0 keeps its colour
}

std::optional<std::string> Session::WritePicture(const image::Image& picture, const fs::path& file,
                                                 image::Format format,
                                                 const image::WriteOptions& asked,
                                                 const image::ProgressCallback& progress) const {
  try {
    image::WriteOptions writing = asked;
    // Overwritten even when `progress` is empty, so a callback already in `asked` is not used for
    // this write.
    writing.progress = progress;
    image::WriteImage(file, picture, format, writing);
    return image::WhatWritingLoses(picture, format, writing);
  } catch (const image::Stopped&) {
    throw;  // the caller's progress asked for it
  } catch (const image::ImageError& e) {
    throw SessionError(file.string() + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw SessionError(file.string() + ": not enough memory to write it");
  }
}

std::vector<uint8_t> Session::EncodePicture(const image::ImageView& picture, const fs::path& file,
                                            image::Format format,
                                            const image::ProgressCallback& progress) const {
  try {
    image::WriteOptions writing = options_.writing;
    writing.progress = progress;
    return image::EncodeImage(picture, format, writing);
  } catch (const image::ImageError& e) {
    throw SessionError(file.string() + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw SessionError(file.string() + ": not enough memory to write it");
  }
}

// Encoding is over by now: a picture that cannot be encoded has already failed in EncodePicture,
// which uses `file` only to word its errors.
void Session::WriteEncoded(std::span<const uint8_t> bytes, const fs::path& file) const {
  try {
    image::WriteEncoded(file, bytes);
  } catch (const image::ImageError& e) {
    throw SessionError(file.string() + ": " + e.what());
  }
}

RunOutcome Session::RunEffect(const Plugin& plugin, EffectPicture& picture,
                              const DialogScript& script, const ProgressShown& progress) const {
  // The host:: is needed: inside the class the plain name finds the member, which hides the free
  // function.
  return host::RunEffect(plugin, anchor_, picture.image_, picture.transparent_, script, progress);
}

// Of the three runs only this one passes time limits on: by default 5 for registering and 0,
// meaning no limit, for the dialog and effect.
ApartOutcome Session::RunEffectApart(const ApartModules& modules, EffectPicture& picture,
                                     const DialogScript& script, const ProgressShown& progress,
                                     const DeliveredEncoder& encode) const {
  return host::RunEffectApart(modules, anchor_, picture.image_, picture.transparent_, script,
                              progress, options_.registrationLimit, options_.effectLimit, encode);
}

RunOutcome Session::RunEffectOnScreen(const Plugin& plugin, EffectPicture& picture,
                                      const ScreenRun& screen) const {
  return host::RunEffectOnScreen(plugin, anchor_, picture.image_, picture.transparent_, screen);
}

}  // namespace quvo::host
