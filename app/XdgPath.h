#pragma once
// The user's base folders as the XDG base directory rules find them.

#include <string>

namespace c3 {

// base + "/" + tail, where base is the variable's value (xdgValue, e.g. XDG_CONFIG_HOME's; nullptr:
// unset) when it is an absolute path, else home + "/" + homeFallback (e.g. ".config"): a relative
// or empty value is ignored, as the rules say. Empty when neither gives a folder.
std::string xdgPath(const char* xdgValue, const char* home, const char* homeFallback,
                    const std::string& tail);

// HOME, else the password database's home folder; nullptr when neither knows one.
const char* homeFolder();

} // namespace c3
