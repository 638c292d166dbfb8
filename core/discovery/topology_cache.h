#pragma once

// The topology cache: "topology.json" in the core's cache directory holds the last households
// that were seen live, so the core can show rooms and groups before discovery reaches a speaker.
// The file is written whole through a temporary file of the writing process's own
// ("topology.json.<pid>.tmp", wexo_runtime::temp_name_for) and a rename, and read strictly: a file
// is taken whole or not at all.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/result.h"

namespace wexo_discovery {

inline constexpr std::string_view kTopologyCacheFile = "topology.json";

// Larger files are refused unread; a household of a few dozen speakers takes tens of kilobytes.
inline constexpr std::uintmax_t kTopologyCacheMaxBytes = 16u * 1024 * 1024;

// Writes `households` (in the order given) to "topology.json" in `cache_dir`, creating the
// directory and its parents first. Saves from several threads of a process are serialised (they
// share the process's temporary name); another process writes through a name of its own. An
// empty `cache_dir` means "keep no files": nothing is written and the call succeeds. Errors are
// Io errors naming the step that failed; the previous file then stays as it was (the temporary
// file may be left behind: the process's next save overwrites it, and any process's successful
// save removes temporary files that no writer holds).
wexo_model::Result<void> save_cache(const std::filesystem::path& cache_dir,
                                    const std::vector<wexo_model::Household>& households);

// Reads "topology.json" in `cache_dir` back. None when there is no usable file (missing,
// unreadable, too large, or refused by read_topology); an empty `cache_dir` also gives none.
// Households come back stale and their players offline, all other fields as written.
std::optional<std::vector<wexo_model::Household>> load_cache(
    const std::filesystem::path& cache_dir);

// The file's text for `households`: two-space indentation, keys in record declaration order,
// no line break after the final bracket. Text fields that are not valid UTF-8 are written with
// U+FFFD in place of the bad bytes, so one bad name cannot make the whole file unreadable.
wexo_model::Result<std::string> write_topology(
    const std::vector<wexo_model::Household>& households);

// Strict reader of the file's text, values exactly as written (no stale marking). A Parse error
// says why the text was refused; load_cache drops the reason unseen.
wexo_model::Result<std::vector<wexo_model::Household>> read_topology(std::string_view text);

}  // namespace wexo_discovery
