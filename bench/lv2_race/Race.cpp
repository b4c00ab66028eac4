// The race: each of our components and its LV2 peers process the same 60 s
// of stereo 48 kHz audio in memory, in blocks of 512 and of 4096 frames, on
// one pinned CPU; only the processing calls are timed, by the processor time
// of the process (a shared machine's other processes do not count). Each
// figure is the median of several runs (the runs of a pair alternate between
// the contenders, so a busy moment of the machine hurts them alike). Then the
// sound: THD+N of sines for the dynamics processors, the response error for
// the equalizers, the impulse response against the impulse file for the
// convolvers. Prints Markdown tables and writes the figures as CSV.
//
//   lv2_race [--runs N] [--csv FILE] [--only TEXT] [--seconds S] [--no-pin] [--dump DIR]
//   lv2_race --ports URI       lists a plugin's ports, ranges and values
// --dump writes what each contender made of the program material (blocks of
// 4096, raw 32-bit float, left then right), so that two builds can be
// compared sample for sample.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Pairs.h"

namespace {

using namespace kwcrace;

constexpr int kBlocks[] = {512, 4096};
constexpr int kBlockCount = 2;
// Each contender runs at least this long, in as many runs as that takes.
constexpr double kLeastSeconds = 1.0;
constexpr int kMostRuns = 2000;

struct Options {
    int runs = 15;
    std::string csv = "lv2-race.csv";
    std::string only;
    double seconds = 60.0;
    bool pin = true;
    std::string ports;
    std::string dump;
};

struct Stereo {
    explicit Stereo(std::size_t frames) : channels(kChannels, std::vector<float>(frames, 0.0f)) {}
    std::size_t Frames() const { return channels[0].size(); }
    std::vector<std::vector<float>> channels;
};

// Program material: noise and a tone per channel under a level that wanders
// between about -31 and -3 dBFS, so that compressors and limiters work and
// rest in turn.
Stereo ProgramMaterial(double seconds) {
    Stereo s(static_cast<std::size_t>(seconds * kRate));
    std::uint32_t seed = 12345;
    float lowpass[kChannels] = {};
    for (std::size_t i = 0; i < s.Frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double db = -15.0 + 12.0 * std::sin(2 * std::numbers::pi * 0.37 * t) +
                          4.0 * std::sin(2 * std::numbers::pi * 2.3 * t);
        const double level = std::pow(10.0, db / 20.0);
        for (int c = 0; c < kChannels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const float white = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            lowpass[c] += 0.3f * (white - lowpass[c]);
            const double tone = std::sin(2 * std::numbers::pi * (c ? 330.0 : 220.0) * t);
            s.channels[c][i] = static_cast<float>(level * (0.35 * lowpass[c] + 0.35 * tone));
        }
    }
    return s;
}

// Processor time of this process, all its threads: unlike the wall clock,
// it does not count the moments another process on a shared machine holds
// the CPU, and work a contender hands to a thread of its own still counts.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs the contender over `in` in blocks; answers the seconds spent in the
// processing calls.
double Run(Contender& contender, const Stereo& in, Stereo& out, int block) {
    const std::size_t frames = in.Frames();
    const double start = ProcessSeconds();
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - at));
        const float* ins[kChannels] = {in.channels[0].data() + at, in.channels[1].data() + at};
        float* outs[kChannels] = {out.channels[0].data() + at, out.channels[1].data() + at};
        contender.Process(ins, outs, n);
    }
    return ProcessSeconds() - start;
}

// The same with a fresh contender; negative when it could not be made.
double Run(const Entrant& entrant, const Stereo& in, Stereo& out, int block) {
    auto contender = entrant.make(block);
    return contender ? Run(*contender, in, out, block) : -1.0;
}

void Dump(const Entrant& entrant, const std::string& component, const Stereo& in, Stereo& out,
          const std::string& folder) {
    if (Run(entrant, in, out, 4096) < 0) return;
    std::string name = component + " - " + entrant.name;
    for (char& ch : name)
        if (ch == '/' || ch == ' ' || ch == '(' || ch == ')') ch = '_';
    std::ofstream file(folder + "/" + name + ".f32", std::ios::binary);
    for (const auto& channel : out.channels)
        file.write(reinterpret_cast<const char*>(channel.data()),
                   static_cast<std::streamsize>(channel.size() * sizeof(float)));
}

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

constexpr int kQualityBlock = 512;

// THD+N of 50 Hz and 1 kHz at 0 and -20 dBFS, both channels driven; two
// seconds settle, the third is measured, the worse channel counts.
constexpr double kThdNTones[4][2] = {{50.0, 0.0}, {50.0, -20.0}, {1000.0, 0.0}, {1000.0, -20.0}};

std::vector<double> MeasureThdN(const Entrant& entrant) {
    std::vector<double> figures;
    const auto settle = static_cast<std::size_t>(2 * kRate);
    const auto window = static_cast<std::size_t>(kRate);
    for (const auto& [hz, dbfs] : kThdNTones) {
        Stereo in(settle + window), out(settle + window);
        const double amplitude = std::pow(10.0, dbfs / 20.0);
        for (std::size_t i = 0; i < in.Frames(); ++i)
            in.channels[0][i] = in.channels[1][i] =
                static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
        if (Run(entrant, in, out, kQualityBlock) < 0) return {};
        double worst = -1000.0;
        for (int c = 0; c < kChannels; ++c)
            worst = std::max(worst, ThdN(out.channels[c].data() + settle, window, hz, kRate));
        figures.push_back(worst);
    }
    return figures;
}

// An impulse after a second of silence (time for any smoothing of the
// settings), and the response after it.
std::vector<double> MeasureResponse(const Entrant& entrant, const std::vector<Section>& design) {
    constexpr double kHeight = 0.25;
    const auto lead = static_cast<std::size_t>(kRate);
    const std::size_t length = 1 << 16;
    Stereo in(lead + length), out(lead + length);
    in.channels[0][lead] = in.channels[1][lead] = static_cast<float>(kHeight);
    if (Run(entrant, in, out, kQualityBlock) < 0) return {};
    double maxDb = 0.0, rmsDb = 0.0;
    for (int c = 0; c < kChannels; ++c) {
        const ResponseError e = CompareResponse(out.channels[c].data() + lead, length, kRate, kHeight, design);
        maxDb = std::max(maxDb, e.maxDb);
        rmsDb = std::max(rmsDb, e.rmsDb);
    }
    return {maxDb, rmsDb};
}

// A click after a second of silence, and the response from the click plus
// the latency the contender reports to half a second past the impulse's end;
// the worse channel counts.
std::vector<double> MeasureImpulse(const Entrant& entrant, const std::vector<std::vector<float>>& impulse) {
    constexpr double kHeight = 0.25;
    auto contender = entrant.make(kQualityBlock);
    if (!contender || impulse.size() != kChannels) return {};
    const auto lead = static_cast<std::size_t>(kRate);
    const auto latency = static_cast<std::size_t>(std::max(0, contender->Latency()));
    const std::size_t length = impulse[0].size() + static_cast<std::size_t>(kRate / 2);
    Stereo in(lead + latency + length), out(lead + latency + length);
    in.channels[0][lead] = in.channels[1][lead] = static_cast<float>(kHeight);
    Run(*contender, in, out, kQualityBlock);
    std::vector<double> worst = {0.0, 0.0, -1000.0};
    for (int c = 0; c < kChannels; ++c) {
        const ImpulseError e = CompareImpulse(out.channels[c].data() + lead + latency, length, impulse[c].data(),
                                              impulse[c].size(), kRate, kHeight);
        worst = {std::max(worst[0], e.maxDb), std::max(worst[1], e.rmsDb), std::max(worst[2], e.residualDb)};
    }
    return worst;
}

// The sound figures of one contender, as the pair measures them.
std::vector<double> MeasureQuality(const Pair& pair, const Entrant& entrant) {
    switch (pair.measure) {
    case Pair::kThdN:
        return MeasureThdN(entrant);
    case Pair::kResponse:
        return MeasureResponse(entrant, pair.design);
    case Pair::kImpulse:
        return MeasureImpulse(entrant, pair.impulse);
    case Pair::kNone:
        break;
    }
    return {};
}

struct Result {
    std::string component, peer;
    double ours[kBlockCount] = {NAN, NAN};
    double theirs[kBlockCount] = {NAN, NAN};
    Pair::Measure measure = Pair::kNone;
    std::vector<double> oursQuality, peerQuality;
};

std::string Speed(double x) {
    if (std::isnan(x)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, x >= 100.0 ? "%.0f" : "%.1f", x);
    return text;
}

std::string Fixed(double x, int decimals) {
    if (std::isnan(x)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    return text;
}

std::string Both(const std::vector<double>& ours, const std::vector<double>& theirs, std::size_t i, int decimals) {
    const auto at = [&](const std::vector<double>& v) { return i < v.size() ? Fixed(v[i], decimals) : "n/a"; };
    return at(ours) + " / " + at(theirs);
}

void PrintTables(const std::vector<Result>& results, const std::vector<Pair>& pairs, const Options& options) {
    std::cout << "\nSpeed in multiples of real time (" << options.seconds
              << " s of stereo 48 kHz in memory, one pinned CPU, processor time, median of at least "
              << options.runs << " runs and " << kLeastSeconds << " s); ratio = ours / peer.\n\n";
    std::cout << "| Component | Peer | Ours, 512 | Peer, 512 | Ratio, 512 | Ours, 4096 | Peer, 4096 | Ratio, 4096 |\n";
    std::cout << "|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Result& r : results) {
        std::cout << "| " << r.component << " | " << r.peer;
        for (int b = 0; b < kBlockCount; ++b)
            std::cout << " | " << Speed(r.ours[b]) << " | " << Speed(r.theirs[b]) << " | "
                      << Fixed(r.ours[b] / r.theirs[b], 2);
        std::cout << " |\n";
    }
    std::cout << "\nTHD+N in dB, ours / peer (lower is cleaner; the worse channel of the third second).\n\n";
    std::cout << "| Component | Peer | 50 Hz, 0 dBFS | 50 Hz, -20 dBFS | 1 kHz, 0 dBFS | 1 kHz, -20 dBFS |\n";
    std::cout << "|---|---|---:|---:|---:|---:|\n";
    for (const Result& r : results) {
        if (r.measure != Pair::kThdN) continue;
        std::cout << "| " << r.component << " | " << r.peer;
        for (std::size_t i = 0; i < 4; ++i) std::cout << " | " << Both(r.oursQuality, r.peerQuality, i, 1);
        std::cout << " |\n";
    }
    std::cout << "\nEqualizer response against the designed response, 20 Hz to 20 kHz, in dB, ours / peer.\n\n";
    std::cout << "| Component | Peer | Largest error | RMS error |\n|---|---|---:|---:|\n";
    for (const Result& r : results) {
        if (r.measure != Pair::kResponse) continue;
        std::cout << "| " << r.component << " | " << r.peer << " | " << Both(r.oursQuality, r.peerQuality, 0, 3)
                  << " | " << Both(r.oursQuality, r.peerQuality, 1, 3) << " |\n";
    }
    std::cout << "\nConvolution against the impulse file, ours / peer: the response's error against the file's, "
                 "20 Hz to 20 kHz, in dB, and what is left of the response when the file is subtracted, in dB "
                 "against the file (the worse channel).\n\n";
    std::cout << "| Component | Peer | Largest error | RMS error | Residual |\n|---|---|---:|---:|---:|\n";
    for (const Result& r : results) {
        if (r.measure != Pair::kImpulse) continue;
        std::cout << "| " << r.component << " | " << r.peer << " | " << Both(r.oursQuality, r.peerQuality, 0, 3)
                  << " | " << Both(r.oursQuality, r.peerQuality, 1, 3) << " | "
                  << Both(r.oursQuality, r.peerQuality, 2, 1) << " |\n";
    }
    std::cout << "\nSettings:\n\n";
    for (const Pair& p : pairs) std::cout << "- " << p.component << ": " << p.settings << "\n";
}

void WriteCsv(const std::vector<Result>& results, const std::string& path) {
    std::ofstream csv(path);
    csv << "component,peer,ours_512,peer_512,ratio_512,ours_4096,peer_4096,ratio_4096,measure";
    for (int i = 1; i <= 4; ++i) csv << ",ours_" << i << ",peer_" << i;
    csv << "\n";
    const char* measures[] = {"none", "thdn", "response", "impulse"};
    for (const Result& r : results) {
        csv << '"' << r.component << "\",\"" << r.peer << '"';
        for (int b = 0; b < kBlockCount; ++b)
            csv << "," << Fixed(r.ours[b], 1) << "," << Fixed(r.theirs[b], 1) << "," << Fixed(r.ours[b] / r.theirs[b], 3);
        csv << "," << measures[r.measure];
        for (std::size_t i = 0; i < 4; ++i) {
            const auto at = [&](const std::vector<double>& v) { return i < v.size() ? Fixed(v[i], 3) : ""; };
            csv << "," << at(r.oursQuality) << "," << at(r.peerQuality);
        }
        csv << "\n";
    }
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--runs" && more)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--csv" && more)
            o.csv = argv[++i];
        else if (a == "--only" && more)
            o.only = argv[++i];
        else if (a == "--seconds" && more)
            o.seconds = std::clamp(std::atof(argv[++i]), 1.0, 600.0);
        else if (a == "--ports" && more)
            o.ports = argv[++i];
        else if (a == "--dump" && more)
            o.dump = argv[++i];
        else if (a == "--no-pin")
            o.pin = false;
        else
            return false;
    }
    return true;
}

// One CPU, the one the scheduler chose for us: the race is single-threaded
// by construction, and the library's processor pool sizes itself to it.
void PinToOneCpu() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) std::cerr << "pinned to CPU " << cpu << "\n";
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: lv2_race [--runs N] [--csv FILE] [--only TEXT] [--seconds S] [--no-pin] [--dump DIR]\n"
                     "       lv2_race --ports URI\n";
        return 2;
    }
    Lv2World world;
    if (!options.ports.empty()) {
        auto instance = world.Instantiate(options.ports, kRate, 4096);
        if (!instance) {
            std::cerr << options.ports << ": not installed or does not start\n";
            return 1;
        }
        std::cout << instance->Describe();
        return 0;
    }
    if (options.pin) PinToOneCpu();

    const std::vector<Pair> all = MakePairs(world);
    std::vector<Pair> pairs;
    for (const Pair& p : all)
        if (options.only.empty() || p.component.find(options.only) != std::string::npos) pairs.push_back(p);

    const Stereo input = ProgramMaterial(options.seconds);
    Stereo output(input.Frames());
    std::vector<Result> results;
    for (const Pair& pair : pairs) {
        std::cerr << pair.component << "...\n";
        std::vector<const Entrant*> entrants = {&pair.ours};
        for (const Entrant& peer : pair.peers) entrants.push_back(&peer);
        std::vector<double> speed[kBlockCount];
        for (int b = 0; b < kBlockCount; ++b) {
            std::vector<std::vector<double>> seconds(entrants.size());
            std::vector<double> spent(entrants.size(), 0.0);
            // Every other run goes backwards, so no contender always follows
            // the same one (and inherits what it left in the caches). Runs go
            // on until every contender has spent kLeastSeconds processing, so
            // that a fast one's median does not hang on a few moments in which
            // the other half of its processor core happened to be busy.
            const auto enough = [&](int run) {
                if (run < options.runs) return false;
                if (run >= kMostRuns) return true;
                for (std::size_t e = 0; e < entrants.size(); ++e)
                    if (!seconds[e].empty() && spent[e] < kLeastSeconds) return false;
                return true;
            };
            // A contender that could not be made once is not tried again.
            std::vector<bool> failed(entrants.size(), false);
            for (int run = 0; !enough(run); ++run)
                for (std::size_t k = 0; k < entrants.size(); ++k) {
                    const std::size_t e = run % 2 ? entrants.size() - 1 - k : k;
                    if (failed[e]) continue;
                    const double s = Run(*entrants[e], input, output, kBlocks[b]);
                    failed[e] = s < 0;
                    if (s <= 0) continue;
                    seconds[e].push_back(options.seconds / s);
                    spent[e] += s;
                }
            for (auto& s : seconds) speed[b].push_back(Median(s));
        }
        if (!options.dump.empty())
            for (const Entrant* e : entrants) Dump(*e, pair.component, input, output, options.dump);
        const std::vector<double> oursQuality = MeasureQuality(pair, pair.ours);
        for (std::size_t p = 0; p < pair.peers.size(); ++p) {
            Result r;
            r.component = pair.component;
            r.peer = pair.peers[p].name;
            r.measure = pair.measure;
            for (int b = 0; b < kBlockCount; ++b) {
                r.ours[b] = speed[b][0];
                r.theirs[b] = speed[b][p + 1];
            }
            r.oursQuality = oursQuality;
            r.peerQuality = MeasureQuality(pair, pair.peers[p]);
            results.push_back(r);
        }
    }
    PrintTables(results, pairs, options);
    WriteCsv(results, options.csv);
    std::cerr << "wrote " << options.csv << "\n";
    return 0;
}
