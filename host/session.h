// One session of quvo-host, the same whether the command line or the editor
// runs it: the plug-in chosen, the picture read with the colour the effect
// leaves alone, the effect run on the picture in the plug-in's layout, what
// it delivered put back, and the result written.
#pragma once

#include <pmwin.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "dialog_script.h"
#include "effect_run.h"
#include "image/image.h"
#include "picture.h"
#include "plugin_process.h"
#include "plugins.h"
#include "run_error.h"

namespace quvo::host {

// How the command line names standard input as INPUT and standard output
// after -o, and how messages name them.
inline constexpr const char* kStandardStream = "-";
inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

// What a session starts from, as the command line gives it.
struct SessionOptions {
  std::optional<std::filesystem::path> input;   // none: the built-in sample
  std::optional<std::filesystem::path> plugin;  // none: those in the plug-in folders
  std::optional<Rgb> transparent;               // none: a colour the picture lacks
  // Where the effect acts and how it shows; a plain one keeps no colour
  // (`transparent` holds its one exact colour).
  compose::Composition composition;
  image::WriteOptions writing;  // how OUTPUT and the editor's saves are encoded
  // Whether the command line asked for a JPEG quality or subsampling: the
  // editor otherwise saves over a JPEG at the file's own.
  bool jpegQualityGiven = false;
  bool jpegSubsamplingGiven = false;
  uint64_t maxPixels = image::ReadOptions{}.maxPixels;
  // How long a module run in a process of its own may take to register.
  TimeLimit registrationLimit{5};
  // How long its dialog and effect may take; zero: as long as they take.
  TimeLimit effectLimit{0};
};

// A picture as the session holds it.
struct SessionPicture {
  image::Image picture;
  std::optional<std::filesystem::path> file;  // none: the built-in sample
  Rgb transparent;  // the colour whose pixels the effect leaves as they are
  // No colour was free to be the transparent one: `transparent` is 0,0,0,
  // which the picture shows.
  bool everyColour = false;
  // `transparent` is a colour the picture lacked, neither asked for nor the
  // sample's own: one the picture lacks is looked for again before each
  // effect, since an effect may have drawn it.
  bool transparentSearched = false;
};

// The transparent colour of a picture whose colour was searched for, found
// again for its pixels as they are now; any other picture's stays.
void SearchTransparentAgain(SessionPicture& picture);

// What to tell a person of a picture that holds every colour: "holds every
// colour; pixels of 0,0,0 keep theirs".
std::string EveryColourWarning(const SessionPicture& picture);

// A picture's size as a person reads it: "640 × 480 pixels".
std::string SizeInPixels(const image::Image& picture);

// The picture an effect works on: the session's picture in the plug-in's
// layout, its fully transparent pixels in the transparent colour, and after
// an apply the image the effect delivered.
class EffectPicture {
 public:
  // A copy, `picture` left as it is. Throws std::bad_alloc when there is no
  // room for it.
  explicit EffectPicture(const SessionPicture& picture);
  // The picture's own pixels, turned in place: `picture.picture.rgb` is
  // left empty, its alpha and metadata stay there for Encode.
  static EffectPicture Taking(SessionPicture& picture);

  // After an apply: the delivered pixels into `picture` (the one this was
  // copied from), whose fully transparent pixels keep their own colour.
  void PutDelivered(image::Image& picture) const;

  // After an apply, of a picture Taking made: `delivered` with the alpha and
  // metadata of `picture` (the one taken from), and its fully transparent
  // pixels in their own colour again, as a view to encode. It changes
  // `delivered` for that.
  image::ImageView DeliveredView(HostImage& delivered, const image::Image& picture) const;

 private:
  EffectPicture(HostImage image, Rgb transparent, std::vector<uint8_t> clearColours)
      : image_(std::move(image)),
        transparent_(transparent),
        clearColours_(std::move(clearColours)) {}
  friend class Session;
  HostImage image_;
  Rgb transparent_;
  std::vector<uint8_t> clearColours_;  // Taking: the own colours of the pixels of alpha 0
};

class Session {
 public:
  Session(const SessionOptions& options, HAB anchor) : options_(options), anchor_(anchor) {}

  // The modules a run in a process of its own tries: the one named, or
  // else the plug-in folders' (those that are not regular files warned of
  // and left out). SessionError when there is none, or the one named is not
  // a regular file.
  ApartModules EffectModules() const;
  // A module left out of those loaded, and why: "the plug-in crashed while
  // registering: invalid memory access (SIGSEGV)".
  struct LeftOut {
    std::filesystem::path file;
    std::string why;
  };
  // The plug-in named, or else every module in the plug-in folders, each
  // registered in a process of its own first and loaded here only once that
  // went well: one that crashes, ends the program or hangs there is left
  // out, warned of and added to `leftOut`, as is one that cannot be used;
  // perhaps none is loaded.
  std::vector<Plugin> LoadPlugins(std::vector<LeftOut>& leftOut) const;

  // The picture in `file`, or the built-in sample, with its transparent
  // colour: the one asked for, else the sample's own, else the first colour
  // the picture lacks. SessionError when it cannot be read. `progress` hears
  // how far the reading has come (see image::ProgressCallback); a stop it
  // asks for comes back as image::Stopped.
  // Where `pluginLayout`, the codec may give the pixels in the plug-in's
  // layout (see image::ReadOptions), for Taking.
  SessionPicture OpenPicture(const std::optional<std::filesystem::path>& file,
                             const image::ProgressCallback& progress = {},
                             bool pluginLayout = false) const;
  // The same from standard input, recognised by content, named
  // "standard input" in errors; its `file` is kStandardStream.
  SessionPicture OpenStandardInput(const image::ProgressCallback& progress = {},
                                   bool pluginLayout = false) const;

  // The picture whole in `file`, or SessionError and the file as it was.
  // Returns what the person should be told the file lost ("JPEG files have
  // no transparency: ..."), if anything. `progress` hears how far the
  // encoding has come; a stop it asks for comes back as image::Stopped.
  std::optional<std::string> WritePicture(const image::Image& picture,
                                          const std::filesystem::path& file, image::Format format,
                                          const image::ProgressCallback& progress = {}) const {
    return WritePicture(picture, file, format, options_.writing, progress);
  }
  // The bytes of `file` (named in errors) as WritePicture would write them.
  std::vector<uint8_t> EncodePicture(const image::ImageView& picture,
                                     const std::filesystem::path& file, image::Format format,
                                     const image::ProgressCallback& progress = {}) const;
  // Bytes EncodePicture made, into `file` whole, or SessionError and the file
  // as it was.
  void WriteEncoded(std::span<const uint8_t> bytes, const std::filesystem::path& file) const;
  // The same, encoded as `writing` says rather than as the session began.
  std::optional<std::string> WritePicture(const image::Image& picture,
                                          const std::filesystem::path& file, image::Format format,
                                          const image::WriteOptions& writing,
                                          const image::ProgressCallback& progress = {}) const;

  // The effect on `picture`, its dialog used as `script` says, headless; the
  // apply's progress shown as `progress` says.
  RunOutcome RunEffect(const Plugin& plugin, EffectPicture& picture, const DialogScript& script,
                       const ProgressShown& progress) const;
  // The same in a process of its own, with the first of `modules` that
  // registers; `picture` is spent once one has. SessionError naming the
  // module when it ends the program, crashes or does not register in time.
  ApartOutcome RunEffectApart(const ApartModules& modules, EffectPicture& picture,
                              const DialogScript& script, const ProgressShown& progress,
                              const DeliveredEncoder& encode = {}) const;
  // The effect on `picture` with a person at the screen.
  RunOutcome RunEffectOnScreen(const Plugin& plugin, EffectPicture& picture,
                               const ScreenRun& screen) const;

 private:
  SessionPicture Read(const std::function<image::Image(const image::ReadOptions&)>& read,
                      const std::filesystem::path& file, const std::string& name,
                      const image::ProgressCallback& progress, bool pluginLayout) const;

  SessionOptions options_;
  HAB anchor_;
};

}  // namespace quvo::host
