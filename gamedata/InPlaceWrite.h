#pragma once
// Rewriting a file in place, for a file that may be written while its folder may not (so no
// temporary file can be renamed over it), without losing it to a crash halfway. The new content
// is first kept whole, as a redo copy in the user's state folder
// ($XDG_STATE_HOME/corvane3-player, else ~/.local/state/corvane3-player), named after the file's
// device and inode; then the file is overwritten and cut to length, and the copy removed. A write
// that did not finish leaves the copy, and the next read of the file finishes it.

#include <optional>
#include <string>

namespace c3 {

// Overwrites the existing regular file at path (no symbolic link) with content. Returns an
// empty string on success, otherwise why it failed. A failure leaves the redo copy, if it was made.
std::string OverwriteInPlace(const std::string& path, const std::string& content);

// When an overwrite of the file at path did not finish: writes it again and returns the content
// it was to have (also when writing it again fails; the copy then stays for the next try).
// Nothing when no overwrite of this file is unfinished.
std::optional<std::string> FinishUnfinishedOverwrite(const std::string& path, std::size_t maxBytes);

} // namespace c3
