// The game's sounds, made in code. Every one-shot starts and ends in silence (attack and
// release ramps, then a short fade at both ends); every loop is written so its last sample flows
// into its first: periodic tones whose frequencies fit the loop length a whole number of times,
// or rendered tails folded back onto the start.
#include "scene/sounds.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "engine/audio/audio.h"
#include "engine/audio/synth.h"

namespace zest::game {

namespace {

using namespace synth;

// ---------------------------------------------------------------- instruments

double Sec(int k) { return double(k) / kRate; }

// What every lead note has in common, sample for sample from its start: the vibrato and the
// decays of its partials. Worked out once for a run of notes instead of once per note.
struct LeadShape {
    std::vector<double> vibrato, body, octave, twelfth;
    void Reach(int n) {
        for (int k = int(vibrato.size()); k < n; ++k) {
            double s = Sec(k);
            vibrato.push_back(1 + 0.004 * std::sin(kTwoPi * 5.5 * s) * Ease(s / 0.3));
            body.push_back(std::exp(-s / 0.55));
            octave.push_back(std::exp(-s / 0.15));
            twelfth.push_back(std::exp(-s / 0.06));
        }
    }
};

// Soft mallet lead: a sine with a quickly fading octave and twelfth, and a slow vibrato.
void Lead(Track& t, double start, double len, double freq, float amp, LeadShape& shape) {
    Osc a, b, c;
    const double release = 0.08;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    shape.Reach(n);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double vib = shape.vibrato[size_t(k)];
        double g = Gate(s, 0.004, len, release) * shape.body[size_t(k)];
        double v = a.Sine(freq * vib) + 0.35 * b.Sine(2 * freq * vib) * shape.octave[size_t(k)] +
                   0.12 * c.Sine(3 * freq * vib) * shape.twelfth[size_t(k)];
        t.Add(i0 + k, float(amp * g * v));
    }
}

// Plucky keys for the off-beat chords: two detuned saws through a closing low-pass.
void Keys(Track& t, double start, double len, double freq, float amp) {
    Osc a, b;
    Svf f;
    const double release = 0.05;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double v = 0.5 * (a.Saw(freq * 1.003) + b.Saw(freq * 0.997));
        double cutoff = 500 + 2600 * std::exp(-s / 0.07);
        double g = Gate(s, 0.003, len, release) * std::exp(-s / 0.3);
        t.Add(i0 + k, float(amp * g * f.Process(float(v), cutoff, 0.9).low));
    }
}

// Round bass: triangle plus a sine, low-passed, with a little decay.
void Bass(Track& t, double start, double len, double freq, float amp) {
    Osc tri, sub;
    Svf f;
    const double release = 0.04;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double v = 0.7 * tri.Triangle(freq) + 0.5 * sub.Sine(freq);
        double g = Gate(s, 0.006, len, release) * (0.6 + 0.4 * std::exp(-s / 0.12));
        t.Add(i0 + k, float(amp * g * f.Process(float(v), 1100, 0.7).low));
    }
}

void Kick(Track& t, double start, float amp) {
    Osc o;
    int i0 = ToSamples(start), n = ToSamples(0.32);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double freq = 48 + 110 * std::exp(-s / 0.035);
        double g = Gate(s, 0.002, 0.25, 0.07) * std::exp(-s / 0.16);
        t.Add(i0 + k, float(amp * g * o.Sine(freq)));
    }
}

void Snare(Track& t, double start, float amp, Noise& noise) {
    Osc body;
    Svf f;
    int i0 = ToSamples(start), n = ToSamples(0.22);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.001, 0.17, 0.05);
        double v = 1.6 * f.Process(noise.White(), 1900, 0.7).band * std::exp(-s / 0.06) +
                   0.45 * body.Sine(185) * std::exp(-s / 0.04);
        t.Add(i0 + k, float(amp * g * v));
    }
}

void Hat(Track& t, double start, float amp, Noise& noise) {
    Svf f;
    int i0 = ToSamples(start), n = ToSamples(0.08);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.0008, 0.05, 0.03) * std::exp(-s / 0.022);
        t.Add(i0 + k, float(amp * g * f.Process(noise.White(), 7500, 0.8).high));
    }
}

// Chime: inharmonic partials that die away faster the higher they are.
void Bell(Track& t, double start, double len, double freq, float amp, double tau = 0.4) {
    Osc a, b, c;
    const double release = 0.06;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.002, len, release);
        double v = a.Sine(freq) * std::exp(-s / tau) + 0.45 * b.Sine(freq * 2.756) * std::exp(-s / (tau * 0.4));
        if (freq * 5.404 < kRate * 0.45) v += 0.2 * c.Sine(freq * 5.404) * std::exp(-s / (tau * 0.2));
        t.Add(i0 + k, float(amp * g * v));
    }
}

// Brassy voice for fanfares: detuned saws, a filter that opens on the attack, late vibrato.
// `droop` bends the pitch down (semitones) over the note, for the sad ending.
void Brass(Track& t, double start, double len, double freq, float amp, double droop = 0, double wah = 0) {
    Osc a, b;
    Svf f;
    const double release = 0.09;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double u = s / len;
        double vib = 1 + 0.006 * std::sin(kTwoPi * 5.2 * s) * Ease((s - 0.12) / 0.25);
        double bend = std::pow(2.0, -droop * Ease(u) / 12.0);
        double fr = freq * vib * bend;
        double v = 0.5 * (a.Saw(fr * 1.002) + b.Saw(fr * 0.998));
        double open = 1.2 + 4.5 * Ease(s / 0.04) * (0.65 + 0.35 * std::exp(-s / 0.15));
        if (wah > 0) open *= 1 + wah * std::sin(kPi * std::fmin(u, 1.0));
        double g = Gate(s, 0.012, len, release);
        t.Add(i0 + k, float(amp * g * f.Process(float(v), fr * open, 1.1).low));
    }
}

// Square lead with a touch of low-pass (the coin and the run).
void Chip(Track& t, double start, double len, double freq, float amp, double tau = 10) {
    Osc o;
    OnePole lp;
    const double release = 0.02;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.002, len, release) * std::exp(-s / tau);
        t.Add(i0 + k, float(amp * g * lp.Low(o.Square(freq), 5000)));
    }
}

// Band-passed noise whose centre sweeps f0 → fPeak → f1 while the level swells and fades:
// the air of a thrown knife or a sliding panel.
void Swoosh(Track& t, double start, double len, double f0, double fPeak, double f1, double peakAt, double q, float amp,
            uint32_t seed) {
    Noise noise(seed);
    Svf f;
    int i0 = ToSamples(start), n = ToSamples(len);
    for (int k = 0; k < n; ++k) {
        double u = Sec(k) / len;
        double cutoff = u < peakAt ? ExpLerp(f0, fPeak, u / peakAt) : ExpLerp(fPeak, f1, (u - peakAt) / (1 - peakAt));
        double g = u < peakAt ? Ease(u / peakAt) : 1 - Ease((u - peakAt) / (1 - peakAt));
        t.Add(i0 + k, float(amp * g * f.Process(noise.White(), cutoff, q).band / q));
    }
}

// A short sine whose pitch glides from f0 to f1 (pops, thuds, squelches).
void Glide(Track& t, double start, double len, double f0, double f1, double tau, float amp) {
    Osc o;
    const double release = 0.02;
    int i0 = ToSamples(start), n = ToSamples(len + release);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.002, len, release) * std::exp(-s / tau);
        t.Add(i0 + k, float(amp * g * o.Sine(ExpLerp(f0, f1, s / len))));
    }
}

// A burst of filtered noise with an exponential decay.
void Burst(Track& t, double start, double len, double cutoff, bool high, double tau, float amp, Noise& noise) {
    Svf f;
    int i0 = ToSamples(start), n = ToSamples(len);
    for (int k = 0; k < n; ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.0007, len * 0.7, len * 0.3) * std::exp(-s / tau);
        auto o = f.Process(noise.White(), cutoff, 0.7);
        t.Add(i0 + k, float(amp * g * (high ? o.high : o.low)));
    }
}

std::vector<float> OneShot(Track& t, float peak) {
    auto s = std::move(t.samples());
    Normalize(s, peak);
    FadeEdges(s, 0.002, 0.006);
    return s;
}

std::vector<float> Loop(Track& t, double seconds, float peak) {
    auto s = std::move(t.samples());
    FoldLoop(s, ToSamples(seconds));
    Normalize(s, peak);
    return s;
}

// ---------------------------------------------------------------- music

// 8 bars at 120 bpm in C: C G Am F | C G F G, the last G leading back to the top. The four
// parts share nothing until they are mixed, so each is rendered on a thread of its own (the
// music is the one clip the first frame waits for); the result is the same to the bit as
// rendering them one after the other.
std::vector<float> Music() {
    const double beat = 0.5, loopLen = 16.0;
    const double tail = 2.5;
    Track lead(loopLen + tail), keys(loopLen + tail), bass(loopLen + tail), drums(loopLen + tail);

    static const int chords[8][3] = {{60, 64, 67}, {59, 62, 67}, {60, 64, 69}, {60, 65, 69},
                                     {60, 64, 67}, {59, 62, 67}, {60, 65, 69}, {59, 62, 67}};
    static const int roots[8] = {48, 43, 45, 41, 48, 43, 41, 43};

    auto playLead = [&] {
        struct Note {
            int bar;
            double at, len;  // beats
            int midi;
        };
        static const Note melody[] = {
            {0, 0, 1, 76},    {0, 1, .5, 79},   {0, 1.5, .5, 76}, {0, 2, 1, 72},    {0, 3, .5, 74},   {0, 3.5, .5, 76},
            {1, 0, 1.5, 74},  {1, 1.5, .5, 71}, {1, 2, 1.5, 67},  {2, 0, .5, 72},   {2, .5, .5, 76},  {2, 1, 1, 81},
            {2, 2, .5, 79},   {2, 2.5, .5, 76}, {2, 3, 1, 72},    {3, 0, 1, 77},    {3, 1, .5, 76},   {3, 1.5, .5, 74},
            {3, 2, 1.5, 72},  {4, 0, .5, 79},   {4, .5, .5, 79},  {4, 1, .5, 81},   {4, 1.5, .5, 79}, {4, 2, 1, 76},
            {4, 3, 1, 72},    {5, 0, .5, 74},   {5, .5, .5, 76},  {5, 1, .5, 74},   {5, 1.5, .5, 71}, {5, 2, 1.5, 67},
            {6, 0, .5, 69},   {6, .5, .5, 72},  {6, 1, .5, 77},   {6, 1.5, .5, 81}, {6, 2, 1, 79},    {6, 3, .5, 77},
            {6, 3.5, .5, 76}, {7, 0, 1, 74},    {7, 1, .5, 71},   {7, 1.5, .5, 74},
        };
        LeadShape shape;
        for (const Note& n : melody)
            Lead(lead, (n.bar * 4 + n.at) * beat, n.len * beat * 0.9, Midi(n.midi), 0.5f, shape);
        Echo(lead.samples(), 0.75 * beat, 0.3f, 0.3f);
    };
    auto playKeys = [&] {
        for (int bar = 0; bar < 8; ++bar)
            for (double off : {0.5, 1.5, 2.5, 3.5})
                for (int m : chords[bar]) Keys(keys, bar * 4 * beat + off * beat, 0.15, Midi(m), 0.11f);
    };
    auto playBass = [&] {
        struct Step {
            double at, len;
            int interval;
        };
        static const Step pattern[] = {{0, .9, 0}, {1, .4, 0}, {1.5, .4, 7}, {2, .9, 0}, {3, .4, 12}, {3.5, .4, 7}};
        for (int bar = 0; bar < 8; ++bar)
            for (const Step& s : pattern)
                Bass(bass, bar * 4 * beat + s.at * beat, s.len * beat, Midi(roots[bar] + s.interval), 0.32f);
    };
    auto playDrums = [&] {
        Noise noise(0x51a7e);
        for (int bar = 0; bar < 8; ++bar) {
            double b0 = bar * 4 * beat;
            for (double k : {0.0, 2.0}) Kick(drums, b0 + k * beat, 0.55f);
            if (bar % 2 == 1) Kick(drums, b0 + 2.5 * beat, 0.35f);
            for (double k : {1.0, 3.0}) Snare(drums, b0 + k * beat, 0.22f, noise);
            for (int h = 0; h < 8; ++h) Hat(drums, b0 + h * 0.5 * beat, h % 2 ? 0.16f : 0.09f, noise);
        }
    };
    {
        std::vector<std::thread> parts;
        try {
            parts.emplace_back(playLead);
            parts.emplace_back(playKeys);
            parts.emplace_back(playBass);
        } catch (const std::system_error&) {
            // No threads to be had: the parts not started are played here instead.
        }
        if (parts.size() < 1) playLead();
        if (parts.size() < 2) playKeys();
        if (parts.size() < 3) playBass();
        playDrums();
        for (auto& t : parts) t.join();
    }

    Track mix(loopLen + tail);
    mix.Mix(lead, 0.6f);
    mix.Mix(keys, 0.8f);
    mix.Mix(bass, 0.9f);
    mix.Mix(drums, 0.7f);
    return Loop(mix, loopLen, 0.7f);
}

// ---------------------------------------------------------------- loops

// Warm idle hum. Every frequency and the swell fit 2 s a whole number of times.
std::vector<float> IdleHum() {
    const double len = 2.0;
    Track t(len);
    Osc a, b, c, d, e;
    for (int k = 0; k < t.size(); ++k) {
        double s = Sec(k);
        double swell = 0.8 + 0.2 * std::sin(kTwoPi * 0.5 * s);
        double v = 0.5 * a.Sine(110) + 0.3 * b.Sine(110.5) + 0.22 * c.Sine(220) + 0.1 * d.Sine(330) + 0.25 * e.Sine(55);
        t[k] = float(v * swell);
    }
    return Loop(t, len, 0.45f);
}

// Mains buzz with a flutter, a sizzle riding the 120 Hz cycle, and a few crackles.
std::vector<float> HumElectric() {
    const double len = 2.0;
    Track t(len);
    std::vector<Osc> harmonics(14);
    Noise noise(0xe1ec);
    Svf sizzle;
    for (int k = 0; k < t.size(); ++k) {
        double s = Sec(k);
        double buzz = 0;
        // Alternating signs put the loop point mid-ramp of the saw, where it crosses zero gently.
        for (int h = 1; h <= 14; ++h)
            buzz += (h % 2 ? 1 : -1) * harmonics[size_t(h - 1)].Sine(60.0 * h) / std::pow(h, 1.1);
        double flutter = 0.85 + 0.15 * std::sin(kTwoPi * 6 * s);
        double crest = std::pow(std::fmax(0.0, std::sin(kTwoPi * 120 * s)), 6);
        double hiss = sizzle.Process(noise.White(), 5000, 0.7).high * crest;
        t[k] = float(0.5 * buzz * flutter + 0.35 * hiss);
    }
    for (double at : {0.31, 0.74, 1.12, 1.58, 1.83}) Burst(t, at, 0.03, 2500, true, 0.005, 0.6f, noise);
    return Loop(t, len, 0.45f);
}

// Shimmering A-major glow with sparkles. Frequencies are rounded to quarter hertz so they
// repeat exactly every 4 s.
std::vector<float> HumMagic() {
    const double len = 4.0;
    Track t(len);
    auto fit = [&](double f) { return std::round(f * len) / len; };
    // The signs are picked so the partials' slopes cancel at the loop point: the wave
    // passes through zero there almost flat.
    struct Partial {
        double freq, trem, phase, amp;
    };
    const Partial partials[] = {{fit(440.0), 0.5, 0.0, 0.35},
                                {fit(Midi(73)), 0.75, 1.3, -0.25},
                                {fit(Midi(76)), 1.25, 2.1, -0.25},
                                {fit(880.0), 1.0, 0.7, 0.15},
                                {fit(Midi(88)), 0.25, 2.9, 0.08}};
    std::vector<Osc> osc(10);
    for (int k = 0; k < t.size(); ++k) {
        double s = Sec(k);
        double v = 0;
        for (size_t p = 0; p < 5; ++p) {
            const Partial& q = partials[p];
            double g = 0.6 + 0.4 * std::sin(kTwoPi * q.trem * s + q.phase);
            v += q.amp * g * (osc[2 * p].Sine(q.freq) + 0.6 * osc[2 * p + 1].Sine(q.freq + 0.5));
        }
        t[k] = float(v);
    }
    Noise noise(0x3a61c);
    for (int i = 0; i < 14; ++i) {
        double at = noise.Uniform(0.15f, 3.55f);
        Bell(t, at, 0.25, noise.Uniform(2500, 5200), 0.18f, 0.07);
    }
    return Loop(t, len, 0.5f);
}

// The last ten seconds: tick-tock every half second, beeps joining for the last five and
// doubling for the last two.
std::vector<float> Warning() {
    const double len = 10.0;
    Track t(len + 0.5);
    Noise noise(0x71c);
    for (int k = 0; k < 20; ++k) {
        double at = k * 0.5;
        bool tick = k % 2 == 0;
        float amp = float(0.55 + 0.45 * k / 19.0);
        Osc a, b;
        int i0 = ToSamples(at), n = ToSamples(0.08);
        for (int j = 0; j < n; ++j) {
            double s = Sec(j);
            double g = Gate(s, 0.0005, 0.06, 0.02);
            double v = (a.Sine(tick ? 1900 : 1400) + 0.5 * b.Sine(tick ? 3100 : 2300)) * std::exp(-s / 0.012);
            t.Add(i0 + j, float(amp * g * v * 0.6));
        }
        Burst(t, at, 0.01, 4000, true, 0.002, amp * 0.4f, noise);
    }
    for (int sec = 5; sec < 10; ++sec) {
        Chip(t, sec + 0.25, 0.08, Midi(84), 0.22f);
        if (sec >= 8) Chip(t, sec + 0.4, 0.08, Midi(84), 0.22f);
    }
    return Loop(t, len, 0.8f);
}

// ---------------------------------------------------------------- one-shots

// A sine gliding from f0 to f1 over `len` seconds under a sin² swell, added from the start.
void SineSwell(Track& t, double len, double amp, double f0, double f1) {
    Osc o;
    for (int k = 0; k < ToSamples(len); ++k) {
        double s = Sec(k);
        double g = std::sin(kPi * s / len);
        t.Add(k, float(amp * g * g * o.Sine(ExpLerp(f0, f1, s / len))));
    }
}

std::vector<float> Throw() {
    Track t(0.34);
    Swoosh(t, 0, 0.34, 500, 3000, 1100, 0.35, 1.4, 1.f, 0x7401);
    Swoosh(t, 0, 0.34, 200, 900, 300, 0.4, 0.7, 0.35f, 0x7402);
    return OneShot(t, 0.8f);
}

std::vector<float> ThrowHeavy() {
    Track t(0.48);
    Swoosh(t, 0, 0.48, 220, 1400, 450, 0.42, 1.0, 1.f, 0x7411);
    SineSwell(t, 0.4, 0.35, 95, 58);
    return OneShot(t, 0.85f);
}

std::vector<float> ThrowLight() {
    Track t(0.2);
    Swoosh(t, 0, 0.2, 1500, 6500, 3000, 0.3, 2.0, 1.f, 0x7421);
    SineSwell(t, 0.18, 0.12, 2000, 3300);
    return OneShot(t, 0.75f);
}

std::vector<float> Whoosh() {
    Track t(0.5);
    Swoosh(t, 0, 0.5, 300, 2200, 1400, 0.6, 0.8, 1.f, 0x3001);
    Swoosh(t, 0.03, 0.45, 900, 5000, 2500, 0.55, 1.5, 0.25f, 0x3002);
    return OneShot(t, 0.6f);
}

// Slice (bright noise tick), then the squelch: a falling, wobbling tone with wet low noise.
std::vector<float> Cut() {
    Track t(0.34);
    Noise noise(0xc07);
    Burst(t, 0, 0.03, 3500, true, 0.008, 0.9f, noise);
    Osc mod;
    double phase = 0;
    for (int k = 0; k < ToSamples(0.22); ++k) {
        double s = Sec(k);
        double f = ExpLerp(720, 170, s / 0.2) * (1 + 0.08 * std::sin(kTwoPi * 28 * s));
        double fm = 2.2 * std::exp(-s / 0.05) * mod.Sine(f * 1.5);
        double g = Gate(s, 0.004, 0.18, 0.04) * std::exp(-s / 0.08);
        t.Add(ToSamples(0.012) + k, float(0.7 * g * std::sin(kTwoPi * phase + fm)));
        phase += f / kRate;
    }
    Burst(t, 0.015, 0.15, 900, false, 0.045, 1.1f, noise);
    return OneShot(t, 0.85f);
}

std::vector<float> Bomb() {
    const double len = 1.6;
    Track t(len);
    Noise noise(0xb0b);
    Svf boom, rumble;
    Osc thump;
    for (int k = 0; k < t.size(); ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.003, len - 0.2, 0.2);
        double n = noise.White();
        double v =
            1.1 * boom.Process(float(n), ExpLerp(3500, 90, std::fmin(1.0, s / 0.7)), 0.7).low * std::exp(-s / 0.3) +
            0.8 * rumble.Process(float(n), 160, 0.9).low * std::exp(-s / 0.7) +
            0.9 * thump.Sine(ExpLerp(95, 32, std::fmin(1.0, s / 0.5))) * std::exp(-s / 0.35);
        t[k] = float(g * v);
    }
    auto s = std::move(t.samples());
    SoftClip(s, 1.6f);
    Normalize(s, 0.9f);
    FadeEdges(s, 0.002, 0.05);
    return s;
}

std::vector<float> DrinkReady() {
    Track t(1.2);
    const int notes[] = {84, 88, 91, 96};
    for (int i = 0; i < 4; ++i) Bell(t, i * 0.07, 0.9 - i * 0.05, Midi(notes[i]), 0.35f, 0.45);
    Bell(t, 0.3, 0.6, Midi(100), 0.15f, 0.3);
    return OneShot(t, 0.8f);
}

// Two quick square tones, the second held and fading: the classic pick-up.
std::vector<float> Coin() {
    Track t(0.55);
    Chip(t, 0, 0.07, 987.77, 0.5f);
    Chip(t, 0.075, 0.42, 1318.51, 0.5f, 0.18);
    return OneShot(t, 0.7f);
}

// Sparkling arpeggio up to a shimmering chord.
std::vector<float> Wow1() {
    Track t(1.45);
    const int notes[] = {84, 88, 91, 96, 100};
    for (int i = 0; i < 5; ++i) Bell(t, i * 0.07, 0.45, Midi(notes[i]), 0.3f, 0.35);
    LeadShape shape;
    for (int m : {72, 76, 79}) Lead(t, 0.3, 0.75, Midi(m), 0.22f, shape);
    return OneShot(t, 0.8f);
}

// "Ta-da!": a short pickup chord into a big held major chord and a splash of noise.
std::vector<float> Wow2() {
    Track t(1.35);
    for (int m : {67, 71, 74}) Brass(t, 0, 0.1, Midi(m), 0.22f);
    for (int m : {72, 76, 79, 84}) Brass(t, 0.16, 0.8, Midi(m), 0.2f);
    Noise noise(0x2a2);
    Burst(t, 0.16, 0.9, 6000, true, 0.25, 0.25f, noise);
    return OneShot(t, 0.8f);
}

// A quick run up the scale, a trill, and a bright ping on top.
std::vector<float> Wow3() {
    Track t(1.3);
    const int run[] = {72, 74, 76, 77, 79, 81, 83, 84};
    for (int i = 0; i < 8; ++i) Chip(t, i * 0.045, 0.04, Midi(run[i]), 0.25f);
    for (int i = 0; i < 6; ++i) Chip(t, 0.38 + i * 0.05, 0.045, Midi(i % 2 ? 91 : 88), 0.22f);
    Bell(t, 0.7, 0.5, Midi(96), 0.4f, 0.3);
    return OneShot(t, 0.8f);
}

std::vector<float> Click() {
    Track t(0.045);
    Noise noise(0xc11c);
    Glide(t, 0, 0.03, 2200, 1600, 0.006, 0.8f);
    Burst(t, 0, 0.01, 5000, true, 0.0015, 0.4f, noise);
    return OneShot(t, 0.6f);
}

// Ka-ching: two mechanical clacks, then the bell and a rattle of coins.
std::vector<float> Buy() {
    Track t(0.9);
    Noise noise(0xb07);
    for (double at : {0.0, 0.045}) Burst(t, at, 0.03, 2600, true, 0.006, 0.7f, noise);
    Bell(t, 0.09, 0.7, 2093.0, 0.4f, 0.35);
    Bell(t, 0.1, 0.65, 2637.0, 0.3f, 0.3);
    for (int i = 0; i < 5; ++i)
        Bell(t, 0.12 + i * 0.04 + noise.Uniform(0, 0.02f), 0.08, noise.Uniform(4000, 6000), 0.12f, 0.02);
    return OneShot(t, 0.75f);
}

// "Nope": two low beating buzzes.
std::vector<float> NoCoins() {
    Track t(0.5);
    for (double at : {0.0, 0.22}) {
        Osc a, b;
        Svf f;
        int i0 = ToSamples(at), n = ToSamples(0.18);
        for (int k = 0; k < n; ++k) {
            double s = Sec(k);
            double g = Gate(s, 0.006, 0.14, 0.035);
            double v = 0.5 * (a.Square(92) + b.Square(97.5));
            t.Add(i0 + k, float(g * f.Process(float(v), 1100, 0.8).low));
        }
    }
    return OneShot(t, 0.7f);
}

std::vector<float> Select() {
    Track t(0.13);
    Glide(t, 0, 0.1, 380, 780, 0.035, 0.8f);
    Glide(t, 0, 0.06, 760, 1560, 0.015, 0.15f);
    return OneShot(t, 0.6f);
}

// A rising glissando under a bell arpeggio, with sparkles on top.
std::vector<float> NewKnife() {
    Track t(1.15);
    Osc o;
    for (int k = 0; k < ToSamples(0.6); ++k) {
        double s = Sec(k);
        double g = Gate(s, 0.02, 0.5, 0.1);
        double f = ExpLerp(500, 2500, s / 0.6) * (1 + 0.01 * std::sin(kTwoPi * 7 * s));
        t.Add(k, float(0.25 * g * o.Sine(f)));
    }
    const int notes[] = {88, 92, 95, 100};
    for (int i = 0; i < 4; ++i) Bell(t, i * 0.1, 0.6, Midi(notes[i]), 0.3f, 0.35);
    Noise noise(0x9e7);
    for (int i = 0; i < 7; ++i) Bell(t, noise.Uniform(0.3f, 0.8f), 0.15, noise.Uniform(3000, 6000), 0.12f, 0.04);
    return OneShot(t, 0.8f);
}

std::vector<float> LevelComplete() {
    Track t(2.3);
    struct N {
        double at, len;
        int midi;
    };
    const N line[] = {{0, .11, 67}, {.13, .11, 72}, {.26, .11, 76}, {.39, .28, 79}, {.72, .11, 76}, {.86, 1.0, 79}};
    for (const N& n : line) Brass(t, n.at, n.len, Midi(n.midi), 0.3f);
    for (int m : {60, 64, 67}) Brass(t, 0.86, 1.0, Midi(m), 0.14f);
    Kick(t, 0.86, 0.5f);
    for (int i = 0; i < 3; ++i) Bell(t, 1.0 + i * 0.08, 0.5, Midi(96 + 4 * i - (i == 2 ? 1 : 0)), 0.12f, 0.3);
    return OneShot(t, 0.85f);
}

// "Wah wah wah wahhh": four falling notes, the last one bending down with a wide vibrato.
std::vector<float> GameOver() {
    Track t(2.5);
    const int notes[] = {67, 66, 65};
    for (int i = 0; i < 3; ++i) Brass(t, i * 0.42, 0.36, Midi(notes[i]), 0.35f, 0, 0.8);
    Brass(t, 1.26, 1.05, Midi(64), 0.35f, 0.7, 0.8);
    return OneShot(t, 0.8f);
}

std::vector<float> LifeLost() {
    Track t(0.34);
    Noise noise(0x11fe);
    Glide(t, 0, 0.3, 130, 45, 0.09, 1.f);
    Burst(t, 0, 0.12, 400, false, 0.04, 0.8f, noise);
    return OneShot(t, 0.85f);
}

}  // namespace

void RegisterSounds() {
    static const bool registered = [] {
        // Bump a sound's revision whenever its recipe changes what it makes: the cached copies of
        // the old sound then go unused.
        constexpr int kRevision = 1;
        struct Entry {
            const char* name;
            std::vector<float> (*make)();
            bool loop;
        };
        const Entry entries[] = {
            {"music", Music, true},
            {"throw", Throw, false},
            {"idle_hum", IdleHum, true},
            {"cut", Cut, false},
            {"bomb", Bomb, false},
            {"drink_ready", DrinkReady, false},
            {"coin", Coin, false},
            {"warning", Warning, true},
            {"wow_1", Wow1, false},
            {"wow_2", Wow2, false},
            {"wow_3", Wow3, false},
            {"click", Click, false},
            {"buy", Buy, false},
            {"no_coins", NoCoins, false},
            {"select", Select, false},
            {"new_knife", NewKnife, false},
            {"level_complete", LevelComplete, false},
            {"game_over", GameOver, false},
            {"life_lost", LifeLost, false},
            {"whoosh", Whoosh, false},
            {"throw_heavy", ThrowHeavy, false},
            {"throw_light", ThrowLight, false},
            {"hum_electric", HumElectric, true},
            {"hum_magic", HumMagic, true},
        };
        for (const Entry& e : entries) Clips::Register(e.name, {e.make, e.loop, kRevision});
        return true;
    }();
    (void)registered;
}

}  // namespace zest::game
