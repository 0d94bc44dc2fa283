/*
 * Turns the results of a batch into lines of JSON and puts them on disk. ReportText builds the
 * settings object once, repeats it in each song's line and closes with a summary whose counts come
 * from CountResults. Text values go through JsonString, while numbers are streamed bare.
 * WriteReport knows nothing of JSON: it takes the finished text and hands the naming of the file
 * to an OutputTarget.
 */
#include "hosts/render_command/batch_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "hosts/common/between_mode.h"
#include "hosts/common/errors.h"
#include "hosts/common/seconds_text.h"
#include "hosts/render_command/encoder_choices.h"
#include "hosts/render_command/output_target.h"

namespace tressil::host {

// A result has exactly one state, so the four counts add up to results.size(). The switch has no
// default: a new SongState would go uncounted until it gets a case here.
BatchCounts CountResults(const std::vector<SongResult>& results) {
  BatchCounts counts;
  for (const SongResult& r : results) {
    switch (r.state) {
      case SongState::Rendered:
        ++counts.rendered;
        break;
      case SongState::Skipped:
        ++counts.skipped;
        break;
      case SongState::Failed:
        ++counts.failed;
        break;
      case SongState::NotStarted:
        ++counts.notStarted;
        break;
    }
  }
  return counts;
}

const char* StateName(SongState state) {
  switch (state) {
    case SongState::Rendered:
      return "rendered";
    case SongState::Skipped:
      return "skipped";
    case SongState::Failed:
      return "failed";
    // Leaves the switch for the last return, so that every path through the function returns a
    // text.
    case SongState::NotStarted:
      break;
  }
  return "not started";
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // A plain char may be signed: the UTF-8 byte 0xC3 would then be -61 and pass the test for
    // control characters below. As unsigned it is 195 and is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

namespace {

// The settings every song of the batch is rendered with.
std::string SettingsJson(const RenderOptions& o) {
  std::ostringstream json;
  json << "{\"format\":" << JsonString(FormatName(o));
  if (o.format == Format::Video) {
    const VideoEncoder& video = EncoderOf(o.videoCodec);
    // The fallbacks give the encoder's own defaults for options in which crf or preset was left
    // unset; ChooseEncoders fills both.
    json << ",\"video_encoder\":" << JsonString(video.encoder)
         << ",\"crf\":" << o.crf.value_or(video.defaultCrf)
         << ",\"preset\":" << JsonString(o.preset.empty() ? video.defaultPreset : o.preset)
         << ",\"audio_encoder\":" << JsonString(AudioEncoderFor(o.container).encoder);
    if (o.audioBitrate) json << ",\"audio_bitrate\":" << *o.audioBitrate;
    if (o.copyAudio) json << ",\"audio_copied\":true";
    if (!o.metadata.empty()) {
      json << ",\"metadata\":{";
      for (std::size_t i = 0; i < o.metadata.size(); ++i) {
        json << (i > 0 ? "," : "") << JsonString(o.metadata[i].first) << ":"
             << JsonString(o.metadata[i].second);
      }
      json << "}";
    }
  }
  if (o.audioStream >= 0) json << ",\"audio_stream\":" << o.audioStream;
  // The rate is written as a fraction in a string, such as "30000/1001", since a decimal number
  // would lose its exact value.
  json << ",\"size\":" << JsonString(std::to_string(o.width) + "x" + std::to_string(o.height))
       << ",\"fps\":" << JsonString(std::to_string(o.fps.num) + "/" + std::to_string(o.fps.den))
       << ",\"between\":" << JsonString(BetweenModeText(o.between));
  // Numbers that read back as the same seconds.
  json << ",\"start\":" << SecondsText(o.start);
  if (o.end) json << ",\"end\":" << SecondsText(*o.end);
  if (o.frames) json << ",\"frames\":" << *o.frames;
  json << "}";
  return json.str();
}

}  // namespace

std::string ReportText(const RenderOptions& o, const std::vector<SongResult>& results, std::size_t total,
                       int status) {
  std::ostringstream text;
  const std::string settings = SettingsJson(o);
  for (const SongResult& r : results) {
    text << "{\"index\":" << r.index << ",\"input\":" << JsonString(r.input)
         << ",\"output\":" << JsonString(r.output) << ",\"status\":" << JsonString(StateName(r.state));
    // A song that never started has no exit status to report, unless it was interrupted.
    if (r.state != SongState::NotStarted || r.interrupted) text << ",\"exit\":" << r.status;
    text << ",\"seed\":" << o.seed << ",\"settings\":" << settings;
    if (!r.outcome.comment.empty()) text << ",\"comment\":" << JsonString(r.outcome.comment);
    // Only a song whose render ran has frames and a time; a skipped one gets neither key.
    if (r.state == SongState::Rendered || r.state == SongState::Failed || r.interrupted) {
      text << ",\"frames\":" << r.outcome.frames << ",\"seconds\":" << SecondsText(r.seconds, 3);
    }
    if (!r.outcome.damage.empty()) text << ",\"damage\":" << JsonString(r.outcome.damage);
    if (!r.outcome.error.empty()) text << ",\"error\":" << JsonString(r.outcome.error);
    text << "}\n";
  }
  const BatchCounts counts = CountResults(results);
  // A process given 10 of a batch's 40 songs writes songs 10 and of 40; the counts after them
  // cover the 10.
  text << "{\"summary\":{\"songs\":" << results.size() << ",\"of\":" << total
       << ",\"rendered\":" << counts.rendered << ",\"skipped\":" << counts.skipped
       << ",\"failed\":" << counts.failed << ",\"not_started\":" << counts.notStarted
       << ",\"exit\":" << status;
  if (o.batch.shard)
    text << ",\"shard\":"
         << JsonString(std::to_string(o.batch.shard->index) + "/" + std::to_string(o.batch.shard->count));
  text << "}}\n";
  return text.str();
}

void WriteReport(const std::string& path, const std::string& text) {
  // The text goes to Path() and takes its final place at Commit(), so a throw in between leaves
  // the target uncommitted.
  OutputTarget target(path, OutputTarget::Kind::File, OutputTarget::Rules{});
  if (target.Direct()) throw UserError("the --report '" + path + "' is not a file");
  std::FILE* file = std::fopen(target.Path().c_str(), "w");
  if (file == nullptr) throw UserError("cannot write the report '" + path + "': " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose may change errno, so the value left by fwrite is kept first. The close is still needed
  // after a short write, and it is checked too because it flushes the last buffered bytes: a full
  // disk may show only there.
  const int saved = errno;
  if (std::fclose(file) != 0 || !written) {
    throw UserError("cannot write the report '" + path + "': " + std::strerror(written ? errno : saved));
  }
  target.Commit();
}

}  // namespace tressil::host
