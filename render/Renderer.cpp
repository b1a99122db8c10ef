#include "render/Renderer.h"

#include "engine/audio/AudioLayer.h"
#include "gamedata/DataFolder.h"
#include "render/EventJson.h"
#include "render/MixWriter.h"
#include "render/OutputTarget.h"
#include "render/Progress.h"
#include "render/RenderOptions.h"
#include "render/ReplayGain.h"
#include "render/SessionLog.h"
#include "render/SessionLogStream.h"
#include "render/SessionReplay.h"
#include "render/Simulation.h"
#include "render/Timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace c3::render {

namespace {

namespace fs = std::filesystem;

constexpr double kChunkSeconds = 10.0;

struct Failure {
    std::string message;
};

// A message about the staged file names the file the user asked for.
std::string naming(std::string message, const std::string& staged, const std::string& path) {
    for (auto at = message.find(staged); at != std::string::npos;
         at = message.find(staged, at + path.size()))
        message.replace(at, staged.size(), path);
    return message;
}

std::string dataFolderFrom(const RenderOptions& o) {
    std::string folder;
    if (o.data) {
        folder = *o.data;
    } else if (o.session) {
        folder = o.session->dataFolder;
    } else {
        folder = RememberedDataFolder(DefaultConfigPath);
        if (folder.empty())
            throw Failure{"no data folder: give --data DIR or set source in section [config] of " +
                          std::string(DefaultConfigPath)};
    }
    if (folder.back() != '/') folder += '/';
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder + ProbeFile, ec))
        throw Failure{"not a game data folder (" + std::string(ProbeFile) +
                      " is missing): " + folder};
    return folder;
}

// A file written under a hidden name beside its own and put in place by commitAll(); removed
// when it is never put in place. The name keeps its ending, which tells the audio writer the
// format. path: the file itself, after symbolic links; shown: the name the user gave.
class StagedFile {
  public:
    StagedFile(const std::string& path, const std::string& shown) : path_(path), shown_(shown) {
        staged_ = besideWithPrefix(".part-");
    }
    ~StagedFile() {
        if (committed_) return;
        std::error_code ec;
        fs::remove(staged_, ec);
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& staged() const { return staged_; }

  private:
    friend void commitAll(const std::vector<StagedFile*>& files);
    std::string besideWithPrefix(const char* prefix) const {
        static std::atomic<unsigned> counter{0};
        const fs::path p(path_);
        return (p.parent_path() / (prefix + std::to_string(getpid()) + "-" +
                                   std::to_string(counter++) + "-" + p.filename().string()))
            .string();
    }

    std::string path_;
    std::string shown_;
    std::string staged_;
    bool committed_ = false;
};

// Puts every staged file in place, or none: a file that cannot take its place takes the ones
// before it out again, and the files that stood there before are back as they were. A file that
// stood there is kept under a second name (a hard link, so it never leaves its place, where the
// file system has them) until all are in.
void commitAll(const std::vector<StagedFile*>& files) {
    struct Done {
        StagedFile* file;
        std::string kept; // the older file's second name; empty when there was none
    };
    std::vector<Done> done;
    const auto undo = [&] {
        std::error_code ec;
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->kept.empty()) {
                fs::rename(it->file->path_, it->file->staged_, ec); // removed with its owner
            } else {
                fs::rename(it->kept, it->file->path_, ec);
            }
        }
    };
    for (StagedFile* file : files) {
        std::error_code ec;
        Done step{file, {}};
        if (fs::is_regular_file(fs::symlink_status(file->path_, ec))) {
            step.kept = file->besideWithPrefix(".older-");
            fs::create_hard_link(file->path_, step.kept, ec);
            // Without hard links (FAT) the older file steps aside for the moment of the rename.
            if (ec) fs::rename(file->path_, step.kept, ec);
            if (ec) {
                undo();
                throw Failure{"cannot write " + file->shown_ + ": " + ec.message()};
            }
        }
        fs::rename(file->staged_, file->path_, ec);
        if (ec) {
            if (!step.kept.empty()) fs::remove(step.kept, ec);
            undo();
            throw Failure{"cannot write " + file->shown_ + ": " + ec.message()};
        }
        done.push_back(std::move(step));
    }
    for (const Done& d : done) {
        d.file->committed_ = true;
        std::error_code ec;
        if (!d.kept.empty()) fs::remove(d.kept, ec);
    }
}

OutputTarget writable(const std::string& path) {
    OutputTarget target = outputTarget(path);
    if (target.kind == OutputTarget::Kind::Refused) throw Failure{target.error};
    return target;
}

// An output file staged beside its place, a stream written straight to, or standard output for
// "-".
class TextOutput {
  public:
    TextOutput(const std::string& path, std::ostream& stdOut) : path_(path) {
        const OutputTarget target = writable(path);
        if (path == "-") {
            stream_ = &stdOut;
            return;
        }
        std::string opened = target.path;
        if (target.kind == OutputTarget::Kind::File) {
            staged_ = std::make_unique<StagedFile>(target.path, path);
            opened = staged_->staged();
        }
        file_ = std::make_unique<std::ofstream>(opened, std::ios::binary | std::ios::trunc);
        if (!*file_) throw Failure{"cannot write " + path};
        stream_ = file_.get();
    }
    std::ostream& stream() { return *stream_; }
    void finish() {
        stream_->flush();
        if (!*stream_)
            throw Failure{"writing " + (path_ == "-" ? "standard output" : path_) + " failed"};
        if (file_) file_->close();
        if (file_ && !*file_) throw Failure{"writing " + path_ + " failed"};
    }
    StagedFile* staged() { return staged_.get(); }

  private:
    std::string path_;
    std::unique_ptr<StagedFile> staged_; // declared first: the file closes before its removal
    std::unique_ptr<std::ofstream> file_;
    std::ostream* stream_ = nullptr;
};

RenderOutcome render(const RenderOptions& o, std::ostream& out, const RenderHooks& hooks) {
    if (auto e = refusedOutput({&o.out, &o.events, &o.timeline}); !e.empty()) throw Failure{e};
    const std::string folder = dataFolderFrom(o);

    // Every output is opened before the run, so a wrong path fails at once.
    std::unique_ptr<TextOutput> events;
    if (!o.events.empty()) events = std::make_unique<TextOutput>(o.events, out);
    std::unique_ptr<TextOutput> timeline;
    if (!o.timeline.empty()) timeline = std::make_unique<TextOutput>(o.timeline, out);
    std::unique_ptr<StagedFile> stagedAudio;
    MixWriter audioFile; // declared after its staged file: closed before any removal
    if (!o.out.empty()) {
        const OutputTarget target = writable(o.out);
        // The run ends on a whole pass: a second more than asked for is the most it may write.
        const auto frames =
            static_cast<std::int64_t>(std::ceil((o.seconds + 1.0) * audio::kOutputRate));
        const bool flac = o.out.ends_with(".flac");
        if (target.kind == OutputTarget::Kind::Stream) {
            const bool standard = target.path == "-";
            const int fd =
                standard ? ::dup(STDOUT_FILENO) : ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw Failure{"cannot write " + o.out + ": " + std::strerror(errno)};
            if (auto e =
                    audioFile.openStream(fd, standard ? "standard output" : o.out, flac, frames);
                !e.empty())
                throw Failure{e};
        } else {
            stagedAudio = std::make_unique<StagedFile>(target.path, o.out);
            if (auto e = audioFile.open(stagedAudio->staged(), frames, flac); !e.empty())
                throw Failure{naming(e, stagedAudio->staged(), o.out)};
        }
    }

    const std::shared_ptr<const SessionSnapshot>& session = o.session;
    render::SimOptions simOptions;
    simOptions.dataFolder = folder;
    simOptions.seed = session ? session->seed : o.seed;
    simOptions.decodeSamples = !o.noAudio;
    simOptions.keepEvents = false; // written and drawn as they come, so any length fits
    render::Simulation sim(simOptions);
    TimelineBuilder picture;
    bool writing = true; // false while the music before a replay's --from is played
    sim.onEvent = [&](const TraceEvent& e) {
        if (!writing) return;
        if (events) events->stream() << eventJson(e) << '\n';
        if (timeline) picture.add(e);
    };
    render::AudioSink sink;
    if (!o.out.empty())
        sink = [&](const float* s, std::size_t frames) { audioFile.write(s, frames); };
    // A session's frames go through its output stage as they did live; a track's are written as
    // mixed (full volume, never paused).
    // A log on disk is read again as the replay goes, so a long one costs no memory; a session
    // handed over by the window, or a log that can be read only once, is in memory.
    std::unique_ptr<SessionLogStream> stream;
    if (session && o.streamReplay) stream = std::make_unique<SessionLogStream>(o.replay, o.replay);
    std::unique_ptr<ReplayGain> output;
    if (session && sink) {
        output = std::make_unique<ReplayGain>(stream ? stream->output() : outputOf(session));
        sink = [&, write = std::move(sink)](const float* s, std::size_t frames) {
            const std::int64_t first = sim.frame() - static_cast<std::int64_t>(frames);
            output->play(first, s, frames, write);
        };
    }

    RenderOutcome outcome;
    double skipped = 0; // seconds of a replay played before its --from, not written
    std::unique_ptr<SessionReplay> replay;
    if (session) {
        // The session's own actions at frame 0 come before the first pass, as they did live.
        replay = std::make_unique<SessionReplay>(stream ? stream->actions() : actionsOf(session));
        sim.beforePass = [&](std::int64_t frame) { replay->applyDue(sim.player, frame); };
        const auto skipPasses = std::llround(o.from * kPassesPerSecond);
        const auto chunkPasses = std::llround(kChunkSeconds * kPassesPerSecond);
        writing = skipPasses == 0;
        for (long long done = 0; done < skipPasses;) {
            const long long chunk = std::min(skipPasses - done, chunkPasses);
            sim.runSeconds(static_cast<double>(chunk) / kPassesPerSecond);
            done += chunk;
            skipped = static_cast<double>(done) / kPassesPerSecond;
            if (hooks.progress) hooks.progress(skipped, o.from + o.seconds);
            if (hooks.cancelled && hooks.cancelled()) {
                outcome.status = RenderStatus::Cancelled;
                return outcome;
            }
        }
        writing = true;
    } else {
        if (o.autoAdvance) sim.setAutoAdvance(true);
        sim.select(o.track);
    }

    double left = o.seconds;
    while (left > 0.0) {
        const double chunk = std::min(left, kChunkSeconds);
        // A track's run ends when its script stops the player; a session goes on, as it did.
        const double ran =
            sim.runSeconds(chunk, sink, [&] { return !session && sim.stoppedByItself(); });
        if (ran <= 0.0) break; // less than one pass was asked for
        left -= ran;
        outcome.secondsRun += ran;
        if (hooks.progress) hooks.progress(skipped + outcome.secondsRun, skipped + o.seconds);
        if (!session && sim.stoppedByItself()) break;
        if (hooks.cancelled && hooks.cancelled()) {
            outcome.status = RenderStatus::Cancelled;
            return outcome; // the staged files go with their owners
        }
    }

    if (stream && !stream->error().empty()) throw Failure{stream->error()};
    if (auto e = audioFile.close(); !e.empty())
        throw Failure{stagedAudio ? naming(e, stagedAudio->staged(), o.out) : e};
    if (events) events->finish();
    if (timeline) {
        const std::string title =
            session ? "Session from " + std::to_string(std::llround(o.from)) + " s, seed " +
                          std::to_string(session->seed)
                    : std::string(DefaultTrackNames[o.track]) + ", seed " + std::to_string(o.seed);
        writeTimelineSvg(picture.build(sim.scripts.AllStemNames()), timeline->stream(), title);
        timeline->finish();
    }
    std::vector<StagedFile*> staged;
    for (StagedFile* file : {stagedAudio.get(), events ? events->staged() : nullptr,
                             timeline ? timeline->staged() : nullptr})
        if (file) staged.push_back(file);
    commitAll(staged);
    outcome.status = RenderStatus::Done;
    return outcome;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

} // namespace

RenderOutcome renderFiles(const RenderOptions& options, std::ostream& stdOut,
                          const RenderHooks& hooks) {
    try {
        return render(options, stdOut, hooks);
    } catch (const Failure& f) {
        return {RenderStatus::Failed, f.message, 0};
    } catch (const std::exception& e) {
        return {RenderStatus::Failed, e.what(), 0};
    }
}

int runRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool progress, const std::atomic<int>* interrupted) {
    const ParseResult parsed = parseRenderArgs(args);
    if (parsed.options.help) {
        out << renderHelp();
        return kExitOk;
    }
    if (parsed.options.listTracks && parsed.error.empty()) {
        for (const char* name : DefaultTrackNames) out << name << '\n';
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
    RenderOptions o = parsed.options;
    if (auto e = refusedOutput({&o.out, &o.events, &o.timeline}); !e.empty()) {
        err << "corvane3-render: " << e << '\n';
        return kExitUsage;
    }
    const double asked = o.seconds;
    if (!o.replay.empty()) {
        std::ifstream file(o.replay, std::ios::binary);
        if (!file) {
            err << "corvane3-render: cannot read " << o.replay << '\n';
            return kExitFailure;
        }
        // A log in a file is read again as it is replayed (each line checked here first); one
        // that can be read only once (a pipe) is kept whole.
        std::error_code ec;
        const bool again = std::filesystem::is_regular_file(o.replay, ec);
        SessionLogRead log = readSessionLog(file, o.replay, !again);
        o.streamReplay = again;
        if (!log.warning.empty()) err << "corvane3-render: warning: " << log.warning << '\n';
        if (log.error.empty()) {
            o.session = std::make_shared<const SessionSnapshot>(std::move(log.session));
            log.error = fitReplaySpan(o);
        }
        if (!log.error.empty()) {
            err << "corvane3-render: " << log.error << '\n';
            return kExitUsage;
        }
    }
    ProgressLine line(progress && !o.quiet ? &err : nullptr,
                      o.session ? "session" : DefaultTrackNames[o.track]);
    RenderHooks hooks;
    hooks.progress = [&](double done, double total) { line.update(done, total, done); };
    if (interrupted) hooks.cancelled = [interrupted] { return interrupted->load() != 0; };
    const RenderOutcome outcome = renderFiles(o, out, hooks);
    line.finish();
    // Also a run that failed because of the signal: a write or an open it cut short.
    if (const int signal = interrupted ? interrupted->load() : 0;
        signal != 0 && outcome.status != RenderStatus::Done) {
        err << "corvane3-render: interrupted by " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
            << "; the unfinished files are removed\n";
        return 128 + signal;
    }
    if (outcome.status != RenderStatus::Done) {
        err << "corvane3-render: " << outcome.error << '\n';
        return kExitFailure;
    }
    if (o.cutAtEnd)
        err << "corvane3-render: the session ends " << seconds(o.from + o.seconds) << " in: wrote "
            << seconds(outcome.secondsRun) << " of the " << seconds(asked) << " asked for\n";
    return kExitOk;
}

} // namespace c3::render
