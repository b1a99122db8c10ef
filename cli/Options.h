#pragma once
// One way for every program here to declare its options: the table reads the command line and
// writes the option part of --help, so the two cannot disagree (the manual pages are checked
// against --help too). What an option does with its value, and every message about a wrong
// value, stays with the program that declares it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace c3::cli {

// Returned by the handlers below: empty when the argument was taken, otherwise the error line.
using Error = std::string;

// Gets the value (empty for a flag, or an optional value left out) and the name as written.
using Take = std::function<Error(const std::string& value, const std::string& name)>;

struct Option {
    std::string name;  // "--config"
    std::string alias; // another spelling ("-h"), or empty
    // The value's name in --help ("FILE"); empty for a flag, which refuses "--flag=value".
    std::string value;
    // With a value name: true when the value may be left out ("--play [TRACK]"). The next
    // argument is then taken only when it does not start with '-'.
    bool valueOptional = false;
    // The --help text; each '\n' starts a continuation line.
    std::string help;
    Take take;
    // The line for a missing value; empty: "<name> needs a value".
    std::string missingValue;

    Option&& also(std::string spelling) && {
        alias = std::move(spelling);
        return std::move(*this);
    }
    Option&& optional() && {
        valueOptional = true;
        return std::move(*this);
    }
    Option&& whenMissing(std::string line) && {
        missingValue = std::move(line);
        return std::move(*this);
    }
};

inline Option flag(std::string name, std::string help, Take take) {
    Option o;
    o.name = std::move(name);
    o.help = std::move(help);
    o.take = std::move(take);
    return o;
}

inline Option valued(std::string name, std::string value, std::string help, Take take) {
    Option o = flag(std::move(name), std::move(help), std::move(take));
    o.value = std::move(value);
    return o;
}

// An argument that is not one of the table's options. arg: as written; name and value: arg
// split at its first '=' (value unset without one). takeNext() hands out the next argument, or
// nothing at the end.
struct Unknown {
    const std::string& arg;
    const std::string& name;
    const std::optional<std::string>& value;
    std::function<std::optional<std::string>()> takeNext;
};

class OptionTable {
  public:
    // usage: the first line(s) of --help, ending in '\n'.
    explicit OptionTable(std::string usage) : usage_(std::move(usage)) {}

    OptionTable& add(Option option);
    // "-name=value" is split at '=' like "--name=value" (Qt's options take both).
    OptionTable& splitSingleDash() {
        splitSingleDash_ = true;
        return *this;
    }
    // Arguments that start with '-' and name no option; without a handler they are refused
    // with "unknown option <arg>".
    OptionTable& onUnknown(std::function<Error(const Unknown&)> handler) {
        unknown_ = std::move(handler);
        return *this;
    }
    // Other arguments; without a handler they are refused with "unexpected argument <arg>".
    OptionTable& onOperand(std::function<Error(const std::string&)> handler) {
        operand_ = std::move(handler);
        return *this;
    }

    // args without the program name. Stops at the first error and returns it; empty: all taken.
    Error parse(const std::vector<std::string>& args) const;

    // The usage, then one line per option ("  --config FILE   read ..."), then footer.
    std::string help(const std::string& footer = {}) const;

    const std::vector<Option>& options() const { return options_; }

  private:
    const Option* find(const std::string& name) const;

    std::string usage_;
    std::vector<Option> options_;
    bool splitSingleDash_ = false;
    std::function<Error(const Unknown&)> unknown_;
    std::function<Error(const std::string&)> operand_;
};

} // namespace c3::cli
