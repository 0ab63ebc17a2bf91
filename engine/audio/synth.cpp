/*
 * Finishing passes that rework a rendered buffer in place, with no state kept between calls. Only
 * FoldLoop changes the length, so a loop's echo must run before the fold for its tail to wrap.
 */
#include "engine/audio/synth.h"

#include <algorithm>

namespace zest::synth {

void Normalize(std::vector<float>& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    // Silence is left alone, as the gain would divide by zero.
    if (m <= 0) return;
    float g = peak / m;
    for (float& v : s) v *= g;
}

void FadeEdges(std::vector<float>& s, double inSeconds, double outSeconds) {
    int n = int(s.size());
    int in = std::min(n, ToSamples(inSeconds));
    int out = std::min(n, ToSamples(outSeconds));
    for (int i = 0; i < in; ++i) s[size_t(i)] *= float(Ease(double(i) / in));
    // The last sample lands exactly on 0.
    for (int i = 0; i < out; ++i) s[size_t(n - 1 - i)] *= float(Ease(double(i) / out));
}

void FoldLoop(std::vector<float>& s, int loopLength) {
    if (loopLength <= 0 || int(s.size()) <= loopLength) {
        s.resize(size_t(std::max(0, loopLength)), 0.f);
        return;
    }
    // The modulo wraps long tails repeatedly: with loopLength 4, samples 4 and 8 both land on 0.
    for (size_t i = size_t(loopLength); i < s.size(); ++i) s[i % size_t(loopLength)] += s[i];
    s.resize(size_t(loopLength));
}

void SoftClip(std::vector<float>& s, float drive) {
    // Dividing by this keeps a full-scale 1 at 1.
    float norm = std::tanh(drive);
    for (float& v : s) v = std::tanh(v * drive) / norm;
}

void Echo(std::vector<float>& s, double delay, float feedback, float mix) {
    int d = ToSamples(delay);
    if (d <= 0) return;
    std::vector<float> wet(s.size(), 0.f);
    // Repeats decay by feedback: 0.5 with mix 0.4 adds 0.4, 0.2, then 0.1 of a sample.
    for (size_t i = size_t(d); i < s.size(); ++i) wet[i] = s[i - size_t(d)] + wet[i - size_t(d)] * feedback;
    for (size_t i = 0; i < s.size(); ++i) s[i] += wet[i] * mix;
}

}  // namespace zest::synth
