/*
 * Matches command-line arguments against a table of options and builds the help text from the same
 * table. parse() looks each dashed argument up through find() and hands its value to the option's
 * take(); what the table does not know goes to the unknown or operand handler, if set. The first
 * non-empty Error ends the walk, with the options before it already taken.
 */
#include "cli/Options.h"

#include <algorithm>

namespace c3::cli {

OptionTable& OptionTable::add(Option option) {
    options_.push_back(std::move(option));
    return *this;
}

const Option* OptionTable::find(const std::string& name) const {
    for (const auto& option : options_)
        if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
    return nullptr;
}

Error OptionTable::parse(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool dashed = arg.size() > 1 && arg[0] == '-';
        std::string name = arg;
        std::optional<std::string> value;
        // Splits at the first '=', so --a=b=c gives the name --a and the value b=c. A single-dash
        // argument is split only when splitSingleDash_ is set; otherwise it is looked up whole.
        if (const auto eq = arg.find('=');
            dashed && eq != std::string::npos && (splitSingleDash_ || arg.starts_with("--"))) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Advances the loop's own index, so an argument the unknown handler takes is not parsed
        // again.
        auto takeNext = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };

        const Option* option = dashed ? find(name) : nullptr;
        if (!option) {
            Error error;
            if (dashed && arg != "--")
                error = unknown_ ? unknown_(Unknown{arg, name, value, takeNext})
                                 : "unknown option " + arg;
            else
                error = operand_ ? operand_(arg) : "unexpected argument " + arg;
            if (!error.empty()) return error;
            continue;
        }
        if (option->value.empty()) {
            if (value) return name + " takes no value";
        } else if (!value) {
            // A required value is taken even when it starts with '-', as a negative number does;
            // an optional one leaves such an argument to be parsed in its own turn.
            const bool nextIsValue =
                i + 1 < args.size() && !(option->valueOptional && args[i + 1].starts_with('-'));
            if (nextIsValue)
                value = args[++i];
            else if (!option->valueOptional)
                return option->missingValue.empty() ? name + " needs a value"
                                                    : option->missingValue;
        }
        if (Error error = option->take(value.value_or(std::string()), name); !error.empty())
            return error;
    }
    return {};
}

std::string OptionTable::help(const std::string& footer) const {
    std::vector<std::string> heads;
    std::size_t width = 0;
    for (const auto& option : options_) {
        std::string head = option.alias.empty() ? option.name : option.alias + ", " + option.name;
        if (!option.value.empty())
            head += option.valueOptional ? " [" + option.value + "]" : " " + option.value;
        width = std::max(width, head.size());
        heads.push_back(std::move(head));
    }
    std::string text = usage_;
    // Two leading spaces, the widest head and two more: with a width of 10, continued help lines
    // start after 14 spaces, under the first.
    const std::string indent(2 + width + 2, ' ');
    for (std::size_t k = 0; k < options_.size(); ++k) {
        text += "  " + heads[k] + std::string(width - heads[k].size() + 2, ' ');
        for (const char c : options_[k].help) {
            text += c;
            if (c == '\n') text += indent;
        }
        text += '\n';
    }
    return text + footer;
}

} // namespace c3::cli
