#pragma once
// Small synthesis kit for the game's clips: oscillators, a noise source, filters, envelopes
// and buffer helpers. Everything is deterministic (own noise generator, no engine random), so
// a clip sounds the same on every run and never disturbs the game's seeded draws.
#include <cmath>
#include <cstdint>
#include <vector>

namespace zest::synth {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

inline int ToSamples(double seconds) { return int(std::lround(seconds * kRate)); }
inline double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// xorshift32: cheap, repeatable white noise.
class Noise {
public:
    explicit Noise(uint32_t seed) : s_(seed ? seed : 0x9e3779b9u) {}
    float White() { return float(Next() >> 8) / float(1 << 23) - 1.f; }  // -1..1
    float Uniform(float lo, float hi) { return lo + (hi - lo) * (float(Next() >> 8) / float(1 << 24)); }

private:
    uint32_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    uint32_t s_;
};

// Phase-accumulating oscillator. Saw and square are band-limited with PolyBLEP so bright
// notes do not alias into a hiss; the phase starts at 0 so every voice begins at silence.
class Osc {
public:
    float Sine(double freq) { return float(std::sin(kTwoPi * Step(freq))); }
    float Triangle(double freq) {
        double p = Step(freq);  // 0 at phase 0, like the sine
        return float(p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4));
    }
    float Saw(double freq) {
        double dt = freq / kRate;
        double p = Step(freq);
        double v = 2 * p - 1;
        return float(v - Blep(p, dt));
    }
    float Square(double freq) {
        double dt = freq / kRate;
        double p = Step(freq);
        double v = p < 0.5 ? 1 : -1;
        v += Blep(p, dt);
        double q = p + 0.5;
        if (q >= 1) q -= 1;
        v -= Blep(q, dt);
        return float(v);
    }

private:
    double Step(double freq) {
        double p = phase_;
        phase_ += freq / kRate;
        phase_ -= std::floor(phase_);
        return p;
    }
    static double Blep(double t, double dt) {
        if (dt <= 0) return 0;
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1;
        }
        if (t > 1 - dt) {
            t = (t - 1) / dt;
            return t * t + t + t + 1;
        }
        return 0;
    }
    double phase_ = 0;
};

// Topology-preserving state-variable filter: stays stable while its cutoff sweeps every
// sample, which the whooshes and the explosion rely on.
class Svf {
public:
    struct Out {
        float low, band, high;
    };
    Out Process(float x, double cutoff, double q) {
        cutoff = std::fmin(std::fmax(cutoff, 10.0), kRate * 0.45);
        double g = std::tan(kPi * cutoff / kRate);
        double k = 1.0 / std::fmax(q, 0.05);
        double a1 = 1.0 / (1.0 + g * (g + k));
        double a2 = g * a1;
        double a3 = g * a2;
        double v3 = x - ic2_;
        double v1 = a1 * ic1_ + a2 * v3;
        double v2 = ic2_ + a2 * ic1_ + a3 * v3;
        ic1_ = 2 * v1 - ic1_;
        ic2_ = 2 * v2 - ic2_;
        return {float(v2), float(v1), float(x - k * v1 - v2)};
    }

private:
    double ic1_ = 0, ic2_ = 0;
};

class OnePole {
public:
    float Low(float x, double cutoff) {
        double a = 1.0 - std::exp(-kTwoPi * cutoff / kRate);
        z_ += a * (x - z_);
        return float(z_);
    }
    float High(float x, double cutoff) { return x - Low(x, cutoff); }

private:
    double z_ = 0;
};

// Smooth 0→1 ramp (raised cosine) over [0, 1].
inline double Ease(double u) {
    if (u <= 0) return 0;
    if (u >= 1) return 1;
    return 0.5 - 0.5 * std::cos(kPi * u);
}

// Gate of a note that starts at 0, is held for `length` and releases over `release`:
// raised-cosine attack, raised-cosine release, zero outside. No step anywhere, so no click.
inline double Gate(double t, double attack, double length, double release) {
    if (t < 0 || t > length + release) return 0;
    double a = attack > 0 ? Ease(t / attack) : 1;
    double r = t <= length ? 1 : 1 - Ease((t - length) / release);
    return a * r;
}

// Exponential interpolation from a to b as u goes 0..1 (pitch and cutoff sweeps).
inline double ExpLerp(double a, double b, double u) {
    u = std::fmin(std::fmax(u, 0.0), 1.0);
    return a * std::pow(b / a, u);
}

// A mono buffer that notes are mixed into.
class Track {
public:
    explicit Track(double seconds) : s_(size_t(ToSamples(seconds)), 0.f) {}
    int size() const { return int(s_.size()); }
    void Add(int i, float v) {
        if (i >= 0 && i < int(s_.size())) s_[size_t(i)] += v;
    }
    float& operator[](int i) { return s_[size_t(i)]; }
    void Mix(const Track& other, float gain) {
        for (int i = 0; i < size() && i < other.size(); ++i) s_[size_t(i)] += other.s_[size_t(i)] * gain;
    }
    std::vector<float>& samples() { return s_; }

private:
    std::vector<float> s_;
};

// Scales so the loudest sample sits at `peak`.
void Normalize(std::vector<float>& s, float peak);
// Raised-cosine fades at both ends (one-shot clips: they must start and end in silence).
void FadeEdges(std::vector<float>& s, double inSeconds, double outSeconds);
// Loops: everything rendered past `loopLength` (release tails, echoes) is added back onto the
// start, then the buffer is cut to the loop, so the end flows into the beginning.
void FoldLoop(std::vector<float>& s, int loopLength);
// Gentle saturation for the explosion and the buzz.
void SoftClip(std::vector<float>& s, float drive);
// A feedback echo (delay in seconds).
void Echo(std::vector<float>& s, double delay, float feedback, float mix);

}  // namespace zest::synth
