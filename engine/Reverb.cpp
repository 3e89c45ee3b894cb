#include "Reverb.h"

#include "DspMath.h"
#include "InterpolationKernel.h"
#include "Modulation.h"
#include "StateBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int guardSamples = kernelTaps;
constexpr float speedOfSound = 343.0f;

} // namespace

void Reverb::DelayLine::clear() {
    std::fill(samples.begin(), samples.end(), 0.0f);
    writePos = 0;
    filled = 0;
    allpassCoefficient = 0.0f;
    tapPosition = -1.0f;
    tapSpeed = 1.0f;
    y1 = y2 = c1 = c2 = 0.0f;
}

void Reverb::DelayLine::read(float* out, int n, float delay, float logGain) {
    const int N = ringLength();
    if (delay >= float(N - n)) {
        for (int i = 0; i < n; ++i) out[i] = 0.0f;
        return;
    }
    float lag = float(writePos) - tapPosition;
    if (tapPosition > float(writePos)) lag += float(N);
    // A tap outside the written history (or never placed) starts exactly at the requested delay.
    if (lag >= float(filled - 2) || tapPosition < 0.0f) {
        tapPosition = float(writePos) - delay;
        if (delay > float(writePos)) tapPosition += float(N);
    }
    // Otherwise it drifts toward the requested delay by changing speed gently, never jumping.
    const float targetSpeed = clampf(1.0f - 0.001f * (delay - lag), 0.5f, 2.0f);
    float s = (targetSpeed - tapSpeed) / (1.5f * float(n));
    s = s / (1.0f + 1000.0f * std::fabs(s));

    const float x = -logGain; // e^logGain ~ 1 / (1 + x + x^2/2 + x^4/6)
    const float G = 1.0f / (1.0f + x * (1.0f + x * (0.5f + 0.1666f * x * x)));
    const float dc1 = (-0.13f - c1) / float(n);
    const float dc2 = (1.13f * G - c2) / float(n);

    tapPosition -= std::floor(tapPosition / float(N)) * float(N);
    int64_t P = int64_t(tapPosition * 65536.0f + 0.5f);
    const int64_t increment = int64_t(tapSpeed * 65536.0f + 0.5f);
    const int64_t wrap = int64_t(N) << 16;
    const float* ring = samples.data();
    float a1 = y1, a2 = y2, k1 = c1, k2 = c2;
    auto tapSample = [&](int i) {
        const float v = kernelRead(ring + (P >> 16), int((P >> 6) & (kernelRows - 1)));
        const float y = k1 * a2 + k2 * v;
        out[i] = y;
        a2 = a1;
        a1 = y;
        P += increment;
        k1 += dc1;
        k2 += dc2;
    };
    if (P >= wrap) P -= wrap;
    if (P + int64_t(n - 1) * increment < wrap) {
        for (int i = 0; i < n; ++i) tapSample(i); // the usual case: no wrap inside the block
    } else {
        for (int i = 0; i < n; ++i) {
            if (P >= wrap) P -= wrap;
            tapSample(i);
        }
    }
    tapPosition = float(P) / 65536.0f;
    tapSpeed += float(n) * s;
    y1 = a1;
    y2 = a2;
    c1 = k1;
    c2 = k2;
}

void Reverb::DelayLine::write(const float* in, int n) {
    const int N = ringLength();
    if (N <= 0) return;
    float* ring = samples.data();
    for (int done = 0; done < n;) {
        const int chunk = std::min(n - done, N - writePos);
        // Plain loops: the chunks are a few dozen samples, too short to pay for a library call.
        for (int i = 0; i < chunk; ++i) ring[writePos + i] = in[done + i];
        const int mirrored = writePos < guardSamples ? std::min(chunk, guardSamples - writePos) : 0;
        for (int i = 0; i < mirrored; ++i) ring[writePos + N + i] = in[done + i];
        writePos += chunk;
        if (writePos == N) writePos = 0;
        done += chunk;
    }
    filled = std::min(filled + n, N);
}

void Reverb::DelayLine::allpass(float* io, int n, float delay, float logGain, float targetCoefficient) {
    const int N = ringLength();
    if (N == 0 || delay > float(N) || delay < float(n + 2)) return;
    float delayed[stepFrames];
    read(delayed, n, delay, logGain);
    float g = allpassCoefficient;
    const float step = std::fabs(g - targetCoefficient) > 1e-5f ? (targetCoefficient - g) / 1024.0f : 0.0f;
    float written[stepFrames];
    for (int i = 0; i < n; ++i) {
        const float v = io[i] + g * delayed[i];
        io[i] = delayed[i] - g * v;
        written[i] = v;
        g += step;
    }
    allpassCoefficient = g;
    write(written, n);
}

Reverb::Reverb() {
    constexpr float offsets[maxStages] = {0.0f, -4.2f, 4.2f, 2.1f, -2.1f, 6.4f, -6.4f, -8.6f};
    for (int j = 0; j < maxStages; ++j) {
        for (int ch = 0; ch < 2; ++ch) {
            delayRatios[j][ch][0] = std::exp2((offsets[j] + 2.5f * float(ch)) / 12.0f);
            delayRatios[j][ch][1] = std::exp2((offsets[j] - 15.0f - 4.0f * float(ch)) / 12.0f);
        }
    }
}

void Reverb::setSampleRate(float rate, float maxSizeMetres) {
    if (!(rate > 0.0f && std::isfinite(rate)) || !(maxSizeMetres >= 0.0f && std::isfinite(maxSizeMetres)))
        return;
    const float span = rate * (maxSizeMetres / speedOfSound) + 3.0f;
    if (!(span < float(1 << 28))) return; // beyond any real rate; keeps the length inside an int
    const int L = int(span) / 4 * 4;
    const int N = (L + 31) / 32 * 32;
    sampleRate = rate;
    for (ReverbStage& stage : stages) {
        for (ReverbChannel& channel : stage.channels) {
            for (DelayLine* line : {&channel.main, &channel.allpass}) {
                line->samples.resize(size_t(N + guardSamples), 0.0f);
                std::copy_n(line->samples.begin(), guardSamples, line->samples.begin() + N);
                line->writePos = 0;
                line->filled = std::min(line->filled, N);
            }
        }
    }
}

void Reverb::clearStage(ReverbStage& stage) {
    for (ReverbChannel& channel : stage.channels) {
        channel.main.clear();
        channel.allpass.clear();
    }
    stage.inputGain = 0.0f;
}

void Reverb::reset() {
    for (ReverbStage& stage : stages) clearStage(stage);
    modulationPhase = 0.0f;
    stageCount = 0.0f;
}

void Reverb::process(float* const* sends, float* const* outputs, int frames) {
    const int N = stages[0].channels[0].main.ringLength();
    if (!(sampleRate > 0.0f) || N <= 0 || frames <= 0) return;

    const float sr = sampleRate;
    const float maxSeconds = float(N) / sr;
    const float decay = decaySeconds > 0.01f ? decaySeconds : 0.01f;
    const float c = -3.49f / (decay * sr); // log gain per sample of delay: -30.3 dB per Decay travelled
    const float base = clampSafe(sizeMetres / speedOfSound, 0.01f, maxSeconds) * sr;
    const float d8 = clampSafe(density / 100.0f, 0.0f, 1.0f) * 8.0f;
    const float targetCount = std::max(1.0f, d8);
    const float allpassTarget = -0.6f * std::min(1.0f, d8);

    for (int pos = 0; pos < frames;) {
        const int l = std::min(stepFrames, frames - pos);
        float wet[2][stepFrames];
        for (int i = 0; i < l; ++i) wet[0][i] = wet[1][i] = 0.0f;

        modulationPhase += 1.001f * float(l) / sr - std::floor(modulationPhase);
        const float oldCount = stageCount;
        const float maxMove = 100.0f * float(l) / sr;
        const float newCount = oldCount + clampf(targetCount - oldCount, -maxMove, maxMove);
        const int running = int(std::ceil(newCount));
        for (int k = int(std::ceil(oldCount)); k < running; ++k) clearStage(stages[k]);

        for (int j = 0; j < running; ++j) {
            ReverbStage& stage = stages[j];
            float buffer[2][stepFrames];
            float pathSum = 0.0f;
            for (int ch = 0; ch < 2; ++ch) {
                const float A = base * delayRatios[j][ch][0];
                const float B = base * delayRatios[j][ch][1];
                const float depth = 0.019f * A / (1.0f + A / (0.1f * sr));
                const float phase = modulationPhase + 0.618f * float(j);
                // Copies of the phase: the shared phase is wrapped only once per step.
                float phase1 = phase + 0.25f * float(ch);
                float phase2 = phase + 0.25f * float(3 - ch);
                const float d1 = A + depth * lfoSine(phase1);
                const float d2 = B + depth * lfoSine(phase2);
                const float E = std::max(34.0f, d1);
                const float D2 = std::max(34.0f, d2);
                stage.channels[ch].main.read(buffer[ch], l, E, c * E);
                stage.channels[ch].allpass.allpass(buffer[ch], l, D2, c * D2, allpassTarget);
                pathSum += E + d2;
            }

            // Entering and leaving stages fade in and out; odd stages feed the opposite side.
            const float x0 = clampf(oldCount - float(j), 0.0f, 1.0f);
            const float x1 = clampf(newCount - float(j), 0.0f, 1.0f);
            const float step = (x1 - x0) / float(l);
            for (int ch = 0; ch < 2; ++ch) {
                float* w = wet[(j + ch) & 1];
                const float* b = buffer[ch];
                if (x0 == 1.0f && step == 0.0f) {
                    for (int i = 0; i < l; ++i) w[i] += b[i];
                } else {
                    float gain = x0;
                    for (int i = 0; i < l; ++i) {
                        gain += step;
                        w[i] += gain * b[i];
                    }
                }
            }

            // Orthogonal 2 x 2 reflection with the dry send fed in at a gain that keeps the loop's
            // energy in proportion to its loss.
            const float loss = -pathSum * c;
            const float gainTarget =
                std::sqrt(loss * (1.0f + loss) / targetCount) * clampf(targetCount - float(j), 0.0f, 1.0f);
            float g = stage.inputGain;
            const float* sendL = sends[0] + pos;
            const float* sendR = sends[1] + pos;
            float* bl = buffer[0];
            float* br = buffer[1];
            for (int i = 0; i < l; ++i) {
                const float L = bl[i], R = br[i];
                bl[i] = 0.233f * L - 0.97248f * R + g * sendL[i];
                br[i] = -0.97248f * L - 0.233f * R + g * sendR[i];
                g += 0.01f * (gainTarget - g);
            }
            stage.inputGain = g;
            stage.channels[0].main.write(bl, l);
            stage.channels[1].main.write(br, l);
        }

        for (int ch = 0; ch < 2; ++ch) {
            float* out = outputs[ch] + pos;
            for (int i = 0; i < l; ++i) out[i] += wet[ch][i];
        }
        stageCount = newCount;
        pos += l;
    }
}
