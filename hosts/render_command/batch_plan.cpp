/*
 * Decides, before any song is rendered, which songs this process takes and where each one goes,
 * and throws UserError for a set that cannot be rendered together. Songs given directly come
 * first, then the list's. The identities of all inputs are gathered before the first output is
 * worked out, because each output is compared with every input, as well as with the outputs before
 * it and the report.
 */
#include "hosts/render_command/batch_plan.h"

#include <filesystem>
#include <map>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// One spelling of a path, whatever links and dots lead to it, for comparing outputs.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // An output need not exist yet: weakly_canonical resolves the links in the part of the path that
  // does and normalizes the rest as text.
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

}  // namespace

std::string BatchOutput(const RenderOptions& o, const std::string& input) {
  std::string folder = o.output;
  if (!o.batch.treeRoot.empty()) {
    const fs::path root = Canonical(o.batch.treeRoot);
    const fs::path from = fs::path(Canonical(input)).parent_path();
    // With the root /m, a song in /m/A gives "A", one in /m itself gives ".", which adds no
    // folder, and one in /n gives "../n", which is refused.
    const fs::path below = from.lexically_relative(root);
    if (below.empty() || *below.begin() == "..") {
      throw UserError(Quoted(input) + " is not in the --tree folder " + Quoted(o.batch.treeRoot) +
                      ", so it has no place under the output folder");
    }
    if (below != ".") folder = (fs::path(folder.empty() ? "." : folder) / below).string();
  }
  return DefaultOutput(o, input, folder);
}

BatchPlan PlanBatch(const RenderOptions& o) {
  if (!o.spectraPath.empty()) {
    throw UserError("--spectra draws one video; --list, --tree, --shard and --report are for songs");
  }
  std::vector<std::string> paths = o.audioPaths;
  if (!o.batch.listPath.empty()) {
    std::vector<std::string> listed = ReadSongList(o.batch.listPath);
    paths.insert(paths.end(), listed.begin(), listed.end());
  }
  if (paths.empty()) {
    throw UserError(o.batch.listPath.empty() ? "no songs to render: give them, or --list"
                                             : "no songs to render: the list names none");
  }
  for (const std::string& path : paths) {
    if (path == "-") throw UserError("'-' (standard input) can only be the one song of a render");
  }

  BatchPlan plan;
  plan.total = paths.size();
  std::map<FileId, std::string, bool (*)(const FileId&, const FileId&)> inputs(
      [](const FileId& a, const FileId& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
      });
  for (const std::string& path : paths) {
    FileId id;
    // A path that IdOf cannot identify is passed over without an error and still gets its place in
    // the plan. A file given twice is entered once, under the first path that named it.
    if (path != "-" && IdOf(path, id) && inputs.emplace(id, path).second) plan.inputs.push_back(id);
  }
  // The list is the user's too.
  FileId listId;
  if (!o.batch.listPath.empty() && o.batch.listPath != "-" && IdOf(o.batch.listPath, listId) &&
      inputs.emplace(listId, o.batch.listPath).second) {
    plan.inputs.push_back(listId);
  }
  std::map<std::string, std::string> outputs;  // canonical output -> its song
  const std::string report = o.batch.reportPath.empty() ? "" : Canonical(o.batch.reportPath);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& input = paths[i];
    const std::string output = BatchOutput(o, input);
    const std::string key = Canonical(output);
    // Two outputs are told apart by path, not by file identity, since neither may exist yet.
    const auto [earlier, fresh] = outputs.emplace(key, input);
    if (!fresh) {
      throw UserError(Quoted(earlier->second) + " and " + Quoted(input) + " would both be written to " +
                      Quoted(output) + "; give --tree with their common folder to keep them apart");
    }
    FileId id;
    // Comparing device and inode also catches an output that is a hard link to an input, which a
    // comparison of paths would miss.
    if (IdOf(output, id)) {
      if (const auto found = inputs.find(id); found != inputs.end()) {
        throw UserError("will not write " + Quoted(input) + " over " + Quoted(output) +
                        ": it is an input of this render (" + Quoted(found->second) +
                        "); choose another --output");
      }
    }
    if (!report.empty() && key == report) {
      throw UserError("the --report " + Quoted(o.batch.reportPath) + " is the output of " + Quoted(input));
    }
    // Here i counts all the songs, not this share's: of 5 songs, shard 1/2 takes 1 and 3. Since
    // the test follows the checks, a clash between songs of other shares stops this process too.
    if (!o.batch.shard || static_cast<std::int64_t>(i) % o.batch.shard->count == o.batch.shard->index) {
      plan.songs.push_back(BatchSong{i, input, output});
    }
  }
  FileId id;
  if (!report.empty() && IdOf(o.batch.reportPath, id)) {
    if (const auto found = inputs.find(id); found != inputs.end()) {
      throw UserError("will not write the --report over " + Quoted(o.batch.reportPath) +
                      ": it is an input of this render (" + Quoted(found->second) + ")");
    }
  }
  return plan;
}

}  // namespace tressil::host
