#include "demodata/StemList.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/RandomSource.h"
#include "engine/audio/AudioLayer.h"
#include "scripts/ScriptSet.h"

namespace c3::demo {

std::vector<std::string> scriptStemNames() {
    // A silent offline engine only to hold the script modules; nothing is played.
    audio::AudioLayer audio(audio::AudioOptions{audio::OutputMode::Offline, false});
    SimulatedClock clock;
    RandomSource random;
    Engine engine(audio, clock, random);
    const ScriptSet scripts(engine);
    return scripts.AllStemNames();
}

} // namespace c3::demo
