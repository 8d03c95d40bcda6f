// The list of formats, and what is told of them by name and by content.
#include "image/formats.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "image/codecs.h"
#include "text/listed.h"

namespace quvo::image {

namespace detail {
// Each defined beside its codec.
extern const FormatRecord kPngFormat, kJpegFormat, kTiffFormat, kWebpFormat, kBmpFormat,
    kNetpbmFormat, kPgmFormat, kPbmFormat, kPamFormat, kPnmFormat, kGifFormat;
}  // namespace detail

namespace {

// Answers questions about image formats by walking one fixed table of pointers to records that are
// defined beside their codecs. Lookup goes by Format value, by a file name's extension or by a
// file's first bytes, and yields a Format or its record. The lists of extensions and dialog types
// and the message for an unknown file are built from the same records. The table's order matters:
// it is the order shown in those lists, and the first match wins when an extension is sought.
constexpr const FormatRecord* kFormats[] = {
    &detail::kPngFormat, &detail::kJpegFormat,   &detail::kTiffFormat, &detail::kWebpFormat,
    &detail::kBmpFormat, &detail::kNetpbmFormat, &detail::kPgmFormat,  &detail::kPbmFormat,
    &detail::kPamFormat, &detail::kPnmFormat,    &detail::kGifFormat,
};

// The extension of a name, without its dot, in lower case; empty for none.
std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // A name ending in a bare dot has the extension ".", which becomes empty here and so counts as
  // none.
  if (!extension.empty()) extension.erase(0, 1);
  // Only ASCII letters change, whatever the locale: "PNG" becomes "png", and other bytes stay as
  // they are.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return extension;
}

// The first format whose names `asks` takes that have the extension.
template <typename Asks>
std::optional<Format> FormatByName(const std::filesystem::path& path, Asks asks) {
  const std::string extension = LowerExtension(path);
  if (extension.empty()) return std::nullopt;
  // The extension is a std::string, so it is compared with the table's C strings by their text,
  // not by address.
  for (const FormatRecord* record : kFormats)
    for (const FileNames& names : record->names)
      if (asks(*record, names) &&
          std::ranges::find(names.extensions, extension) != names.extensions.end())
        return record->format;
  return std::nullopt;
}

}  // namespace

std::span<const FormatRecord* const> Formats() { return kFormats; }

const FormatRecord* FindFormat(Format format) {
  for (const FormatRecord* record : kFormats)
    if (record->format == format) return record;
  // Reached for a value outside the table, so callers test for null before using the record.
  return nullptr;
}

const char* FormatName(Format format) {
  const FormatRecord* record = FindFormat(format);
  return record ? record->name : "?";
}

bool CanWrite(Format format) {
  const FormatRecord* record = FindFormat(format);
  return record && record->encode;
}

std::optional<Format> FormatFromExtension(const std::filesystem::path& path) {
  // A read-only name of a format that has an encoder is passed over, so a later record that writes
  // the extension can claim it. A format without an encoder still matches: "a.gif" gives Gif,
  // which CanWrite then denies.
  return FormatByName(path, [](const FormatRecord& record, const FileNames& names) {
    return names.written || !record.encode;
  });
}

std::optional<Format> FormatKnownBy(const std::filesystem::path& path) {
  return FormatByName(path, [](const FormatRecord&, const FileNames&) { return true; });
}

std::vector<std::string> FileExtensions(bool writtenOnly) {
  std::vector<std::string> extensions;
  for (const FormatRecord* record : kFormats)
    for (const FileNames& names : record->names)
      if (names.written || !writtenOnly)
        extensions.insert(extensions.end(), names.extensions.begin(), names.extensions.end());
  return extensions;
}

std::string WritableExtensions() {
  return text::Listed(FileExtensions(true), [](const std::string& e) { return "." + e; });
}

std::optional<Format> SniffFormat(std::span<const uint8_t> bytes) {
  // Kinds read through another record have a null signature and must be skipped before the call.
  for (const FormatRecord* record : kFormats)
    if (record->signature && record->signature(bytes)) return record->format;
  return std::nullopt;
}

std::vector<FileType> FileTypes() {
  std::vector<FileType> types;
  // Two passes put the written types first while keeping table order within each. GIF's names come
  // in the second pass, with both flags false.
  for (bool written : {true, false})
    for (const FormatRecord* record : kFormats)
      for (const FileNames& names : record->names)
        if (names.written == written)
          types.push_back(
              {record->format, names.label,
               std::vector<std::string>(names.extensions.begin(), names.extensions.end()), written,
               written && record->quality == Quality::Always});
  return types;
}

namespace detail {

std::string UnknownFormatMessage() {
  // In the order the formats came to this program, as it has always said it.
  std::vector<const FormatRecord*> records;
  // Kinds without a signature are left out, as their files are recognised under another record's
  // name.
  std::ranges::copy_if(kFormats, std::back_inserter(records),
                       [](const FormatRecord* r) { return r->signature != nullptr; });
  std::ranges::sort(records, {}, &FormatRecord::format);
  return "not a " +
         text::Listed(records, [](const FormatRecord* r) { return std::string(r->name); }) +
         " file";
}

std::optional<HeaderSize> ProbeImage(Format format, std::span<const uint8_t> head) {
  const FormatRecord* record = FindFormat(format);
  // Only an unknown format is caught here; the record must have a probe, as those SniffFormat
  // finds by signature do.
  return record ? record->probe(head) : std::nullopt;
}

}  // namespace detail

}  // namespace quvo::image
