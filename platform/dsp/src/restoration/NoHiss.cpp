/*
 * Sets defaults for the hiss reduction record and manages its per-channel noise spectra and gain
 * tables. The allocated sizes are recorded apart from the requested ones, so changing fftSize or
 * channelCount has no effect on the arrays until AllocateArrays runs again.
 */
#include "dsp/restoration/NoHiss.h"

#include <new>

#include "dsp/core/StreamLimits.h"

namespace dsp::nohiss {

void SetDefaultParameter(NOHISS& r) {
    r.gainOffset = 8.0f;
    r.fftSize = 4096;
    r.parameter3 = 5;
    r.sampleRate = 44100;
    r.channelCount = 2;
    r.parameter4 = 7.0f;
    r.outputMode = 1;
    r.parameter6 = 24.0f;
    r.parameter2 = 65.0f;
    r.bandCount = 14;
}

// Goes by allocatedChannels, not channelCount, which may have changed since. Also copes with a
// half-built set, where the missing rows are null.
void FreeArrays(NOHISS& r) {
    for (int c = 0; c < r.allocatedChannels; ++c) {
        if (r.noiseSpectra) delete[] r.noiseSpectra[c];
        if (r.gainTables) delete[] r.gainTables[c];
    }
    delete[] r.noiseSpectra;
    delete[] r.gainTables;
    r.noiseSpectra = nullptr;
    r.gainTables = nullptr;
    r.allocatedFFTSize = 0;
    r.allocatedChannels = 0;
}

void AllocateArrays(NOHISS& r) {
    FreeArrays(r);
    // Unusable sizes leave the record without arrays rather than throwing.
    if (r.fftSize < 1 || r.channelCount < 1 || r.channelCount > kMaxChannels) return;
    const auto channels = static_cast<std::size_t>(r.channelCount);
    const auto bins = static_cast<std::size_t>(r.fftSize / 2 + 1);
    try {
        r.noiseSpectra = new double*[channels]();
        r.gainTables = new float*[channels]();
        // Set before the rows are built, so that FreeArrays in the handler releases those that
        // exist.
        r.allocatedChannels = r.channelCount;
        for (std::size_t c = 0; c < channels; ++c) {
            r.noiseSpectra[c] = new double[bins]();
            r.gainTables[c] = new float[bins]();
        }
        r.allocatedFFTSize = r.fftSize;
    } catch (const std::bad_alloc&) {
        FreeArrays(r);
        throw;
    }
}

int AllocatedBins(const NOHISS& r) {
    return r.noiseSpectra && r.gainTables && r.allocatedFFTSize >= 1 ? r.allocatedFFTSize / 2 + 1 : 0;
}

} // namespace dsp::nohiss
