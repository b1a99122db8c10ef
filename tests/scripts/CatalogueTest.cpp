// Track selection writes the mode values of its catalogue row and nothing else of any script.

#include "render/Simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace c3::test {
namespace {

using ModeField = std::uint8_t* (*)(ScriptSet&);

// Each entry maps a field's name to a captureless lambda that returns the address of that byte
// inside the set passed in, so one table serves for filling, reading and restoring. Keys must
// match those in kRows exactly, because the test looks up rows by these names.
const std::map<std::string, ModeField>& modeFields() {
    static const std::map<std::string, ModeField> fields = {
        {"MenuStarted", [](ScriptSet& s) { return &s.menu.MenuStarted; }},
        {"LeisSaavTrack", [](ScriptSet& s) { return &s.leis.LeisSaavTrack; }},
        {"LeisSaav1Turn", [](ScriptSet& s) { return &s.leis.LeisSaav1Turn; }},
        {"LeofSaavTrack", [](ScriptSet& s) { return &s.leof.LeofSaavTrack; }},
        {"GhostPlayed", [](ScriptSet& s) { return &s.ma.GhostPlayed; }},
        {"MaSection", [](ScriptSet& s) { return &s.ma.MaSection; }},
        {"LeltGhostPlayed", [](ScriptSet& s) { return &s.li.LeltGhostPlayed; }},
        {"LiSection", [](ScriptSet& s) { return &s.li.LiSection; }},
        {"LeetGhostPlayed", [](ScriptSet& s) { return &s.en.LeetGhostPlayed; }},
        {"EnSection", [](ScriptSet& s) { return &s.en.EnSection; }},
        {"CreditsPiece", [](ScriptSet& s) { return &s.credits.CreditsPiece; }},
    };
    return fields;
}

// clang-format off
const std::vector<std::map<std::string, int>> kRows = {
    {{"MenuStarted", 0}},
    {{"LeisSaavTrack", 1}, {"LeisSaav1Turn", 0}},
    {{"LeisSaavTrack", 1}, {"LeisSaav1Turn", 1}},
    {{"LeofSaavTrack", 1}},
    {{"LeofSaavTrack", 0}},
    {{"LeisSaavTrack", 0}},
    {{"GhostPlayed", 0}},
    {{"MaSection", 0}}, {{"MaSection", 1}}, {{"MaSection", 2}}, {{"MaSection", 3}}, {{"MaSection", 4}},
    {{"LeltGhostPlayed", 0}},
    {{"LiSection", 0}}, {{"LiSection", 1}}, {{"LiSection", 2}}, {{"LiSection", 3}}, {{"LiSection", 4}},
    {{"LeetGhostPlayed", 0}},
    {{"EnSection", 0}}, {{"EnSection", 1}}, {{"EnSection", 2}}, {{"EnSection", 3}}, {{"EnSection", 4}},
    {},
    {{"CreditsPiece", 0}},
    {{"CreditsPiece", 1}},
};
// clang-format on

// The object representation of every script module, to see any write that is not a mode value.
std::vector<unsigned char> scriptBytes(const ScriptSet& s) {
    std::vector<unsigned char> bytes(sizeof(ScriptSet));
    // Copies padding and raw pointer values too, so a snapshot is only comparable with another of
    // the same object, and changes behind a pointer do not show.
    std::memcpy(bytes.data(), static_cast<const void*>(&s), sizeof(ScriptSet));
    return bytes;
}

TEST(Catalogue, SelectionWritesItsRowsModeValuesAndNothingElse) {
    // Rows are indexed by track number below, so a length mismatch has to end the test before
    // kRows[n] can run out of range.
    ASSERT_EQ(kRows.size(), static_cast<std::size_t>(TrackCount));
    render::Simulation sim(render::SimOptions{"/nonexistent/", 1, false});
    constexpr std::uint8_t kSentinel = 0xA7;
    for (int n = 0; n < TrackCount; ++n) {
        SCOPED_TRACE(DefaultTrackNames[n]);
        // The sentinel, 167, lies outside the 0 to 4 that rows use, so even a written 0 can be
        // told from an untouched field.
        for (const auto& [name, field] : modeFields()) *field(sim.scripts) = kSentinel;
        // The simulation is shared by all passes; without this reset, a tick left by the previous
        // track would satisfy the check after selection.
        sim.engine.CurrentScriptTick = nullptr;
        // Taken with the sentinels in place, since the loop below puts them back before the second
        // snapshot.
        const auto before = scriptBytes(sim.scripts);

        sim.scripts.SelectTrack(n);

        EXPECT_TRUE(sim.engine.CurrentScriptTick);
        for (const auto& [name, field] : modeFields()) {
            const auto row = kRows[n].find(name);
            // Track 1 expects LeisSaavTrack 1, LeisSaav1Turn 0 and 167 in the other nine fields;
            // track 24 has an empty row and expects 167 everywhere.
            const int expected = row == kRows[n].end() ? kSentinel : row->second;
            EXPECT_EQ(*field(sim.scripts), expected) << name;
            *field(sim.scripts) = kSentinel;
        }
        EXPECT_EQ(scriptBytes(sim.scripts), before) << "selection wrote other script state";
    }
}

// Rows that share a script differ only in their mode values: the suites carry on as one piece.
TEST(Catalogue, SuiteSwitchesFollowTheModeValues) {
    render::Simulation sim(render::SimOptions{"/nonexistent/", 1, false});
    ScriptSet& s = sim.scripts;
    struct Case {
        int current;
        std::uint8_t* mode;
        std::uint8_t value;
        int expected;
    };
    // From row 7, MaSection 1 leads to row 8, while 2 skips a row and gives -1. A value the
    // current row already has, as with 8 and 1, gives -1 too.
    const Case cases[] = {
        {1, &s.leis.LeisSaav1Turn, 1, 2}, {1, &s.leis.LeisSaav1Turn, 0, -1},
        {7, &s.ma.MaSection, 1, 8},       {7, &s.ma.MaSection, 2, -1},
        {13, &s.li.LiSection, 1, 14},     {19, &s.en.EnSection, 1, 20},
        {8, &s.ma.MaSection, 1, -1},
    };
    for (const Case& c : cases) {
        *c.mode = c.value;
        EXPECT_EQ(s.SuiteSwitchFor(c.current), c.expected) << c.current << " with " << int(c.value);
    }
}

} // namespace
} // namespace c3::test
