/*
 * Answers questions about the output and encoder tables by scanning them in order, so the first
 * matching row wins. Lookups by enum return a reference and fall back to the first row, while
 * lookups by text return a pointer into the table, or null when nothing matches. The name lists
 * are built from the same rows, so a new row shows up in them without a change here.
 */
#include "hosts/render_command/output_kinds.h"

#include <cctype>

namespace tressil::host {
namespace {

// `last` replaces `separator` before the final entry, so two entries are joined by `last` alone
// and a single entry gets neither.
template <typename Table, typename Name>
std::string Join(const Table& table, Name name, const char* separator, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) text += i + 1 == table.size() ? last : separator;
    text += name(table[i]);
  }
  return text;
}

}  // namespace

const VideoEncoder& EncoderOf(VideoCodec codec) {
  for (const VideoEncoder& encoder : kVideoEncoders) {
    if (encoder.codec == codec) return encoder;
  }
  return kVideoEncoders[0];
}

const AudioEncoder& EncoderOf(AudioCodec codec) {
  for (const AudioEncoder& encoder : kAudioEncoders) {
    if (encoder.codec == codec) return encoder;
  }
  return kAudioEncoders[0];
}

const VideoEncoder* VideoEncoderNamed(std::string_view name) {
  for (const VideoEncoder& encoder : kVideoEncoders) {
    if (name == encoder.name) return &encoder;
  }
  return nullptr;
}

const OutputKind& KindOf(Format format, Container container) {
  for (const OutputKind& kind : kOutputKinds) {
    // The container counts only for video: the png and raw rows hold Mp4 as a filler, so Raw with
    // Mkv still finds raw.
    if (kind.format == format && (format != Format::Video || kind.container == container)) return kind;
  }
  return kOutputKinds[0];
}

const OutputKind* KindNamed(std::string_view name) {
  for (const OutputKind& kind : kOutputKinds) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

const OutputKind* KindOfExtension(std::string_view extension) {
  std::string lower(extension);
  // The cast to unsigned char matters because std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return nullptr;
  for (const OutputKind& kind : kOutputKinds) {
    if (ListHolds(kind.extensions, lower)) return &kind;
  }
  return nullptr;
}

// The views point into `names`, which must outlive them.
std::vector<std::string_view> ListWords(const char* names) {
  std::vector<std::string_view> words;
  const std::string_view list(names);
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    // Skips the empty words that leading or doubled spaces would give.
    if (end > start) words.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool ListHolds(const char* names, std::string_view name) {
  for (const std::string_view word : ListWords(names)) {
    if (word == name) return true;
  }
  return false;
}

std::string VideoCodecNames(const char* separator, const char* last) {
  return Join(
      kVideoEncoders, [](const VideoEncoder& e) { return e.name; }, separator, last);
}

std::string OutputKindNames(const char* separator, const char* last) {
  return Join(
      kOutputKinds, [](const OutputKind& k) { return k.name; }, separator, last);
}

std::string OutputExtensions() {
  std::string all;
  for (const OutputKind& kind : kOutputKinds) {
    // png lists no extensions, so it adds nothing.
    for (const std::string_view extension : ListWords(kind.extensions)) {
      if (!all.empty()) all += ' ';
      all += ".";
      all += extension;
    }
  }
  // "a b c" -> "a, b and c"
  std::string text;
  const std::size_t lastSpace = all.rfind(' ');
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != ' ') {
      text += all[i];
    } else {
      text += i == lastSpace ? " and " : ", ";
    }
  }
  return text;
}

}  // namespace tressil::host
