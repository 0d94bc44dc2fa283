/*
 * Builds the keys' help text from the table, padding short labels to eight characters and leaving
 * longer ones whole.
 */
#include "hosts/play/viewer_keys.h"

#include <algorithm>

namespace tressil::host {

std::string ViewerKeysHelp() {
  std::string text;
  for (const ViewerKey& row : kViewerKeys) {
    std::string label = row.label;
    label.resize(std::max<std::size_t>(label.size(), 8), ' ');
    text += "  " + label + "  " + row.help + "\n";
  }
  return text;
}

}  // namespace tressil::host
