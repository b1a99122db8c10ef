/*
 * Turns parsed options into one simulated run and its outputs. runRenderer answers help, version
 * and usage errors itself and leaves the rest to render(), which finds the data folder, opens the
 * outputs, runs the simulation in chunks and closes the outputs one by one. Audio reaches its file
 * through the sink, and events arrive through onEvent, which also feeds the picture written at the
 * end. A Failure or standard exception thrown on the way becomes a message and an exit status in
 * runRenderer.
 */
#include "tools/render/Renderer.h"

#include "gamedata/DataFolder.h"
#include "tools/render/EventJson.h"
#include "tools/render/MixWriter.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/Timeline.h"
#include "tools/sim/Simulation.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace c3::render {

namespace {

constexpr double kChunkSeconds = 10.0;

// Not derived from std::exception, so runRenderer needs a catch clause of its own for it.
struct Failure {
    std::string message;
};

// An explicit --data wins over the folder remembered in ./config.ini. The result ends in a slash
// because ProbeFile is appended as plain text: "data" becomes "data/".
std::string dataFolderFrom(const RenderOptions& o) {
    std::string folder;
    if (o.data) {
        folder = *o.data;
    } else {
        folder = RememberedDataFolder("./config.ini");
        if (folder.empty())
            throw Failure{"no data folder: give --data DIR or set source in section [config] of "
                          "./config.ini"};
    }
    if (folder.back() != '/') folder += '/';
    // With an error_code the check returns false instead of throwing, so an unreadable path gives
    // the same message as a missing file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder + ProbeFile, ec))
        throw Failure{"not a game data folder (" + std::string(ProbeFile) +
                      " is missing): " + folder};
    return folder;
}

// An output file, or standard output for "-".
class TextOutput {
  public:
    TextOutput(const std::string& path, std::ostream& stdOut) : path_(path) {
        if (path == "-") {
            stream_ = &stdOut;
            return;
        }
        file_ = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        if (!*file_) throw Failure{"cannot write " + path};
        stream_ = file_.get();
    }
    std::ostream& stream() { return *stream_; }
    // Has to be called once writing is done, as the destructor would close the file without
    // reporting a failure. Flushing first makes a full disk show in the stream state, and a file
    // is checked again after close().
    void finish() {
        stream_->flush();
        if (!*stream_)
            throw Failure{"writing " + (path_ == "-" ? "standard output" : path_) + " failed"};
        if (file_) file_->close();
        if (file_ && !*file_) throw Failure{"writing " + path_ + " failed"};
    }

  private:
    std::string path_;
    std::unique_ptr<std::ofstream> file_;
    std::ostream* stream_ = nullptr;
};

int render(const RenderOptions& o, std::ostream& out, std::ostream& err, bool progress) {
    const std::string folder = dataFolderFrom(o);

    // Every output is opened before the run, so a wrong path fails at once.
    std::unique_ptr<TextOutput> events;
    if (!o.events.empty()) events = std::make_unique<TextOutput>(o.events, out);
    std::unique_ptr<TextOutput> timeline;
    if (!o.timeline.empty()) timeline = std::make_unique<TextOutput>(o.timeline, out);
    MixWriter audioFile;
    if (!o.out.empty())
        if (auto e = audioFile.open(o.out); !e.empty()) throw Failure{e};

    sim::SimOptions simOptions;
    simOptions.dataFolder = folder;
    simOptions.seed = o.seed;
    simOptions.decodeSamples = !o.noAudio;
    simOptions.keepEvents = false; // written and drawn as they come, so any length fits
    sim::Simulation sim(simOptions);
    Timeline picture;
    // Set before select(), so that any event raised by the selection is recorded too.
    sim.onEvent = [&](const TraceEvent& e) {
        if (events) events->stream() << eventJson(e) << '\n';
        if (timeline) picture.add(e);
    };
    sim::AudioSink sink;
    if (!o.out.empty())
        sink = [&](const float* s, std::size_t frames) { audioFile.write(s, frames); };

    if (o.autoAdvance) sim.setAutoAdvance(true);
    sim.select(o.track);

    double left = o.seconds;
    // left shrinks by the time really run, not by the chunk asked for. Where the two agree, 25 s
    // are run as 10, 10 and 5. A run of zero length has to leave the loop, or left would never
    // shrink.
    while (left > 0.0) {
        const double chunk = std::min(left, kChunkSeconds);
        const double ran = sim.runSeconds(chunk, sink, [&] { return sim.stoppedByItself(); });
        if (ran <= 0.0) break; // less than one pass was asked for
        left -= ran;
        if (progress) {
            err << "\rrendered " << std::lround(sim.now()) << " of " << std::lround(o.seconds)
                << " s" << std::flush;
        }
        if (sim.stoppedByItself()) break;
    }
    if (progress) err << '\n';

    // Called even when no audio file was opened. The sink looks at no result of write(), so the
    // error text is checked here.
    if (auto e = audioFile.close(); !e.empty()) throw Failure{e};
    if (events) events->finish();
    if (timeline) {
        TimelineOptions options;
        options.stemOrder = sim.scripts.AllStemNames();
        options.title =
            std::string(DefaultTrackNames[o.track]) + ", seed " + std::to_string(o.seed);
        picture.write(timeline->stream(), options);
        timeline->finish();
    }
    return kExitOk;
}

} // namespace

int runRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool progress) {
    const ParseResult parsed = parseRenderArgs(args);
    // Help and version come before the parse error, so they win whenever the parser has set them.
    if (parsed.options.help) {
        out << kUsage << '\n';
        return kExitOk;
    }
    if (parsed.options.version) {
        out << "corvane3-render " << C3_VERSION << '\n';
        return kExitOk;
    }
    if (!parsed.error.empty()) {
        err << "corvane3-render: " << parsed.error << '\n' << kUsage << '\n';
        return kExitUsage;
    }
    try {
        return render(parsed.options, out, err, progress);
    } catch (const Failure& f) {
        err << "corvane3-render: " << f.message << '\n';
    } catch (const std::exception& e) {
        err << "corvane3-render: " << e.what() << '\n';
    }
    return kExitFailure;
}

} // namespace c3::render
