#pragma once

#include <string>
#include <string_view>

// Files the command-line tools write whole, such as charts: checked before a long run makes
// their contents, and replaced in one step so that a failed write leaves nothing half-written.
namespace torvale::cli {

// Whether a file can be written at path; an error message, empty when it can. Only regular
// files are written; nothing is opened that could block, and nothing is left behind.
std::string ProbeOutputFile(const std::string& path);

// Writes bytes to a new file beside path, then renames it over path; an error message, empty on
// success. On failure path is as it was and the new file is gone.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

} // namespace torvale::cli
