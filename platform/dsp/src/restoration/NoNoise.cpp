/*
 * Allocates, releases and copies the arrays that a noise reduction record owns through raw
 * pointers. New arrays are built in an Arrays object and handed over only when complete, so a
 * failed allocation leaks nothing and never leaves a record half filled. The allocated sizes in
 * the record describe the arrays it holds, whatever its requested settings say.
 */
#include "dsp/restoration/NoNoise.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace dsp::nonoise {

namespace {

// Takes the pointer by reference and clears it, so a second call does nothing. The channel count
// must be the one the table was built with.
void FreeTables(double**& tables, int channels) {
    if (!tables) return;
    for (int ch = 0; ch < channels; ++ch) delete[] tables[ch];
    delete[] tables;
    tables = nullptr;
}

// The arrays of one record while they are being built: nothing reaches the
// record until every one of them exists, and what was built is released again
// when a later allocation fails.
struct Arrays {
    int fftSize = 0;
    int channels = 0;
    double* capturedFrames = nullptr;
    double* printLevel = nullptr;
    double** tables[3] = {};
    float* curveTable = nullptr;

    // One entry per bin up to half the rate, so 4096 gives 2049, whereas the rows of the three
    // tables have the full fft length.
    static std::size_t CurveTableSize(int fft) { return static_cast<std::size_t>(fft / 2 + 1); }

    Arrays(int fft, int channelCount) : fftSize(fft), channels(channelCount) {
        try {
            const auto n = static_cast<std::size_t>(fftSize);
            const auto c = static_cast<std::size_t>(channels);
            capturedFrames = new double[c]();
            printLevel = new double[c]();
            for (auto& table : tables) {
                table = new double*[c]();
                for (std::size_t ch = 0; ch < c; ++ch) table[ch] = new double[n]();
            }
            curveTable = new float[CurveTableSize(fftSize)]();
        } catch (...) {
            Release();
            throw;
        }
    }
    ~Arrays() { Release(); }
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;

    // Hands the arrays to the record, which owns them from then on.
    void MoveInto(NONOISE& record, int snapshots) {
        record.capturedFrames = std::exchange(capturedFrames, nullptr);
        record.printLevel = std::exchange(printLevel, nullptr);
        record.tableA = std::exchange(tables[0], nullptr);
        record.tableB = std::exchange(tables[1], nullptr);
        record.tableC = std::exchange(tables[2], nullptr);
        record.curveTable = std::exchange(curveTable, nullptr);
        record.allocatedFFTSize = fftSize;
        record.allocatedChannels = channels;
        record.allocatedSnapshots = snapshots;
    }

private:
    void Release() {
        delete[] capturedFrames;
        delete[] printLevel;
        for (auto& table : tables) FreeTables(table, channels);
        delete[] curveTable;
        capturedFrames = printLevel = nullptr;
        curveTable = nullptr;
    }
};

// Sizes below 1 are raised to 1 and the channels held between 1 and kMaxChannels, so
// AllocateArrays always asks for at least one element.
int UsableFFTSize(int fftSize) { return std::max(fftSize, 1); }
int UsableChannels(int channels) { return std::clamp(channels, 1, kMaxChannels); }

} // namespace

// Leaves the arrays and their allocated sizes alone, so it is no substitute for DetachArrays on a
// new record.
void SetDefaultParameter(NONOISE& record) {
    record.fftSize = 4096;
    record.outputMode = 1;
    record.parameter2 = 65.0;
    record.parameter3 = 7;
    record.snapshots = 4000;
    record.parameter5 = 1.0;
    record.parameter6 = 0.0;
    record.curveOffset = 1.0;
    record.parameter8 = 40.0;
    record.logPlot = 0;
    record.sampleRate = 44100;
    record.channelCount = 2;
}

// Reads the channel count first, since DetachArrays resets it, and uses the allocated count
// because channelCount may have been edited meanwhile.
void FreeArrays(NONOISE& record) {
    const int channels = record.allocatedChannels;
    delete[] record.capturedFrames;
    delete[] record.printLevel;
    FreeTables(record.tableA, channels);
    FreeTables(record.tableB, channels);
    FreeTables(record.tableC, channels);
    delete[] record.curveTable;
    DetachArrays(record);
}

// Forgets the arrays without releasing them, for a record whose pointers are already freed or
// belong to another record.
void DetachArrays(NONOISE& record) {
    record.capturedFrames = record.printLevel = nullptr;
    record.tableA = record.tableB = record.tableC = nullptr;
    record.curveTable = nullptr;
    record.allocatedFFTSize = record.allocatedChannels = record.allocatedSnapshots = 0;
}

// The old arrays go first, so if the allocation throws, the record is left empty but consistent.
void AllocateArrays(NONOISE& record) {
    FreeArrays(record);
    Arrays arrays(UsableFFTSize(record.fftSize), UsableChannels(record.channelCount));
    arrays.MoveInto(record, record.snapshots);
}

// After a shallow copy both records point to the same arrays, so only one of them may release
// them. A deep copy gives dst arrays of its own.
void CopyNoNoise(const NONOISE& src, NONOISE& dst, bool deep) {
    if (&src == &dst) return;
    if (!deep) {
        dst = src;
        return;
    }
    // The copies are finished before dst is touched, so a failed allocation leaves dst as it was.
    std::unique_ptr<Arrays> copies;
    const bool hasArrays = src.allocatedChannels > 0 && src.tableA;
    if (hasArrays) {
        const int fft = src.allocatedFFTSize;
        const int channels = src.allocatedChannels;
        copies = std::make_unique<Arrays>(fft, channels);
        std::copy_n(src.capturedFrames, channels, copies->capturedFrames);
        std::copy_n(src.printLevel, channels, copies->printLevel);
        double** const sources[3] = {src.tableA, src.tableB, src.tableC};
        for (int t = 0; t < 3; ++t)
            for (int ch = 0; ch < channels; ++ch) std::copy_n(sources[t][ch], fft, copies->tables[t][ch]);
        std::copy_n(src.curveTable, Arrays::CurveTableSize(fft), copies->curveTable);
    }
    FreeArrays(dst);
    dst = src;
    // The assignment also copied src's pointers. They must be dropped before dst gets its own
    // arrays, or both records would own the same memory; if src has none, dst stays empty.
    DetachArrays(dst);
    if (copies) copies->MoveInto(dst, src.allocatedSnapshots);
}

} // namespace dsp::nonoise
