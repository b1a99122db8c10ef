// config.ini reading and writing on any bytes. Reading keeps the file byte for byte; one write or
// removal of a key changes that key only; what is saved reads back the same.
// The first input byte picks the operation, the last bytes give the value.

#include "gamedata/ConfigIni.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Name {
    const char* section;
    const char* key;
};
// Two entries share a section spelled in different case, so a change to one key is also checked
// against a neighbour in the same section.
constexpr Name kNames[] = {
    {"config", "source"}, {"Tracks", "MENU"}, {"TRACKS", "ma_theme"}, {"New", "k"}};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

// Aborting is what makes the fuzzer record the input as a crash; the message tells which rule
// broke.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "config.ini fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A scratch file on a memory file system when there is one: save() syncs every write.
const std::string& scratchFile() {
    // Built on the first call and kept for the process, so all inputs reuse one folder and one
    // file.
    static const std::string path = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string dir = (base / "c3fuzz-XXXXXX").string();
        if (!::mkdtemp(dir.data())) fail("no scratch folder");
        // Static because atexit takes a plain function, so its lambda cannot capture. It is
        // constructed before the handler is registered and therefore outlives the handler's run.
        static const std::string remove = dir;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(remove, ec);
        });
        return dir + "/config.ini";
    }();
    return path;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The value a written key reads back as: on one line, without blanks around it.
std::string readBack(std::string v) {
    for (char& c : v)
        if (c == '\n' || c == '\r') c = ' ';
    // Trimming comes after the breaks became blanks, so a break at either end goes too: "a\nb\r"
    // turns into "a b " and then "a b". A value of blanks alone gives an empty string.
    std::size_t a = 0, b = v.size();
    while (a < b && isBlank(v[a])) ++a;
    while (b > a && isBlank(v[b - 1])) --b;
    return v.substr(a, b - a);
}

// Lines with their line ends.
std::vector<std::string_view> linesOf(std::string_view t) {
    std::vector<std::string_view> out;
    while (!t.empty()) {
        const auto nl = t.find('\n');
        // The '\n' stays in the view, so a last line without one differs from the same line with
        // one. No view is empty, and all point into the caller's text, which must outlive them.
        const auto n = nl == std::string_view::npos ? t.size() : nl + 1;
        out.push_back(t.substr(0, n));
        t.remove_prefix(n);
    }
    return out;
}

// Compares the trimmed text before the first '=' with the key, ignoring ASCII case: " Source = x"
// is a line of "source", while "; source=x" is not, as its name includes the semicolon.
bool isLineOfKey(std::string_view line, std::string_view key) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = line.substr(0, eq);
    while (!name.empty() && isBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
    if (name.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

// Every byte outside the key's own lines stays: a write changes the key's line or puts lines in
// at one place (the old last line may gain its line end); a removal only drops lines of the key.
void checkOnlyTheKeyChanged(std::string_view old, std::string_view now, std::string_view key,
                            bool removing) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    check((old.substr(0, 3) == bom) == (now.substr(0, 3) == bom), "the byte order mark changed");
    // With the mark left on, a key on the first line would not be recognised by its name.
    if (old.substr(0, 3) == bom) {
        old.remove_prefix(3);
        now.remove_prefix(3);
    }
    const auto a = linesOf(old), b = linesOf(now);
    // p counts equal lines from the front, s from the back; s stops short of p so that no line is
    // counted twice. Old A B C against new A X C gives p = 1 and s = 1, leaving B and X as the
    // middles.
    std::size_t p = 0, s = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
    const std::vector<std::string_view> oldMid(a.begin() + p, a.end() - s),
        newMid(b.begin() + p, b.end() - s);
    if (!removing) {
        check(oldMid.size() <= 1, "a write changed more than one line");
        // An empty old middle means lines were only inserted, or nothing changed at all.
        if (oldMid.empty() || isLineOfKey(oldMid[0], key)) return;
        // What remains is the old last line gaining its end: "[Tracks]" without one becomes
        // "[Tracks]\n" followed by the new key, so the new middle must start with the old line's
        // text.
        check(oldMid[0].back() != '\n' && !newMid.empty() &&
                  newMid[0].substr(0, oldMid[0].size()) == oldMid[0],
              "a write changed a line of another key");
        return;
    }
    // Walks the old lines with j at the next surviving one; a line that does not match it must
    // belong to the key. Old k=1, a=2, k=3 and new a=2 drops the first, matches the second and
    // drops the third.
    std::size_t j = 0;
    for (const auto line : oldMid) {
        if (j < newMid.size() && newMid[j] == line)
            ++j;
        else
            check(isLineOfKey(line, key), "a removal dropped a line of another key");
    }
    // Anything left over is a line the old text did not have in that place.
    check(j == newMid.size(), "a removal changed a line");
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out), "cannot write the scratch file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratchFile();
    writeFile(path, bytes);

    c3::ConfigIni ini(path);
    check(ini.text() == bytes, "reading did not keep the file byte for byte");

    // Taken before the change, so that the three names not targeted can be compared with it
    // afterwards.
    std::optional<std::string> before[kNameCount];
    for (int i = 0; i < kNameCount; ++i) before[i] = ini.find(kNames[i].section, kNames[i].key);

    const std::uint8_t op = size > 0 ? data[0] : 0;
    // The low bits pick the name and the top bit picks removal: 0x82 is 130, so 130 % 4 = 2
    // removes the third name, while 0x41 is 65 and writes the second.
    const int target = op % kNameCount;
    const bool removing = (op & 0x80) != 0;
    // The last 1 to 23 bytes, fewer if the input is shorter. For 65 that is 1 + 65 % 23 = 20
    // bytes. The min keeps the subtraction from wrapping, and an empty input gives an empty value.
    const std::string value = bytes.substr(size - std::min<std::size_t>(size, 1 + op % 23));
    if (removing)
        ini.remove(kNames[target].section, kNames[target].key);
    else
        ini.write(kNames[target].section, kNames[target].key, value);

    for (int i = 0; i < kNameCount; ++i) {
        const auto now = ini.find(kNames[i].section, kNames[i].key);
        if (i != target)
            check(now == before[i], "another key changed");
        else if (removing)
            check(!now, "a removed key is still there");
        else
            check(now == readBack(value), "a written key reads back differently");
    }

    const std::string expected = ini.text();
    // Lookups alone would miss damage to comments, blank lines or line ends, so the whole text is
    // compared too.
    checkOnlyTheKeyChanged(bytes, expected, kNames[target].key, removing);
    const std::string failure = ini.save();
    // save() must report an error here, since the reader would refuse a file of this size next
    // time.
    if (expected.size() > c3::ConfigIni::MaxFileSize) {
        check(!failure.empty(), "a file too large to read was saved");
        return 0;
    }
    check(failure.empty(), "saving a readable file failed");
    // A second object reads from the disk, so this tests the saved bytes and not the first
    // object's memory.
    const c3::ConfigIni again(path);
    check(again.text() == expected, "the saved file differs from what was meant");
    for (int i = 0; i < kNameCount; ++i)
        check(again.find(kNames[i].section, kNames[i].key) ==
                  ini.find(kNames[i].section, kNames[i].key),
              "a key reads differently after saving");
    return 0;
}
