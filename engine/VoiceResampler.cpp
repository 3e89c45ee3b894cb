#include "VoiceResampler.h"

#include "DspMath.h"
#include "InterpolationKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float pi = 3.14159265358979f;
constexpr size_t guardSamples = kernelTaps;

// 1 - e^-x, cheap and accurate enough for pole matching.
inline float oneMinusExp(float x) {
    const float u = x + 0.5f * x * x + 0.1666f * x * x * x * x;
    return u / (1.0f + u);
}

// sin^2(pi x) on 0..0.5.
inline float sinSq(float x) {
    return x * x * (9.869028f + x * (0.3995518f + x * (28.84139f * x - 38.808994f)));
}

} // namespace

ShapedSvf::ShapedSvf() : target{1.0f, 0.5f, 1.0f, 0.0f, 0.0f}, lastShape{1.0f, 2.0f, 1.0f, 2.0f, 1.0f, 0.0f} {
    current = target;
}

void ShapedSvf::design(const SvfShape& shape, bool jump) {
    const float moved[6] = {shape.cutoff - lastShape.cutoff, shape.damping - lastShape.damping,
                            shape.u0 - lastShape.u0,         shape.u1 - lastShape.u1,
                            shape.u2 - lastShape.u2,         shape.spare - lastShape.spare};
    float distance = 0.0f;
    for (float m : moved) distance += m * m;
    if (std::sqrt(distance) < 1e-9f) return;

    const float f = std::max(1e-9f, shape.cutoff);
    const float d = std::max(0.001f, shape.damping);
    const float u0 = shape.u0, u1 = shape.u1, u2 = shape.u2;

    // Match the prototype's poles pi f (-d +- sqrt(d^2 - 4)), mapped through z = e^pole, onto the core.
    float c = f * f * (d * d - 4.0f);
    float m = f * d;
    float g2, gk;
    if (c < 0.0f) {
        const float e = std::max(0.0f, -1.0f - c); // pole angle held at Nyquist
        c += e;
        m += e - 0.02f * c * c * c;
        const float R = oneMinusExp(pi * m);
        g2 = std::min(4.0f, (1.0f - R) * 4.0f * sinSq(0.5f * std::sqrt(-c)) + R * R);
        gk = R * (2.0f - R);
    } else {
        const float p = std::sqrt(c);
        const float P1 = oneMinusExp(pi * (m + p));
        const float P2 = oneMinusExp(pi * (m - p));
        g2 = P1 * P2;
        gk = P1 + P2 - P1 * P2;
    }
    const float g = std::sqrt(g2);
    const float k = gk / g;

    // Denominator power of the digital core at F = sin^2(pi x): 1 + F (E + F Q).
    const float E = (4.0f * k * (g + k) - 8.0f) / g2;
    const float Q = 16.0f * (1.0f - k * g) / (g2 * g2);

    auto prototype = [&](float x) {
        const float t = (x / f) * (x / f);
        return (u0 + t * (u1 + t * u2)) / ((1.0f - t) * (1.0f - t) + d * d * t);
    };
    const float f1 = f / (1.0f + 2.01f * f);
    const float H1 = prototype(f1);
    const float H2 = prototype(0.5f);
    const float F1 = sinSq(f1);
    const float N1 = H1 * (1.0f + F1 * (E + F1 * Q));
    const float NN = H2 * (1.0f + E + Q);
    const float S = ((2.0f - d * d) * u0 + u1) / ((pi * f) * (pi * f)) + u0 * E;

    // Numerator u0 + a F + b F^2 through three weighted conditions: the power at f1, at Nyquist and
    // the slope at DC.
    const double w = 0.1 * std::min(1.0, 0.1 + std::sqrt(double(H1)));
    const double F = F1, F2 = F * F, F3 = F2 * F, F4 = F2 * F2;
    const double r1 = double(N1) - u0, rN = double(NN) - u0;
    const double m00 = F2 + 2.0 * w, m01 = F3 + w, m11 = F4 + w;
    const double b0 = F * r1 + w * rN + w * double(S), b1 = F2 * r1 + w * rN;
    const double det = std::max(1e-30, m00 * m11 - m01 * m01);
    const float a = float((m11 * b0 - m01 * b1) / det);
    const float b = float((m00 * b1 - m01 * b0) / det);

    const float z = std::sqrt(u0);
    const float W = z + std::sqrt(std::max(0.0f, u0 + a + b));
    const float A = std::sqrt(std::max(0.0f, W * W - b));

    float h = std::max(-0.5f, k + (shape.damping - d));
    if (h < 0.0f && g > 1.0f) h *= 2.0f - g;

    lastShape = shape;
    target = {g, h / (1.0f + h), z, (0.5f * A - z) * g, 0.25f * (W - A) * g2};
    if (jump) current = target;
}

template <size_t FixedChannels>
void ShapedSvf::run(float* const* channels, size_t numChannels, size_t frames) {
    const size_t nc = FixedChannels ? FixedChannels : numChannels;
    const SvfCoefficients t = target;
    const float s = smoothing;
    SvfCoefficients c = current;
    ChannelState st[maxChannels];
    for (size_t ch = 0; ch < nc; ++ch) st[ch] = states[ch];
    for (size_t i = 0; i < frames; ++i) {
        c.g += s * (t.g - c.g);
        c.r += s * (t.r - c.r);
        c.cLow += s * (t.cLow - c.cLow);
        c.cBand += s * (t.cBand - c.cBand);
        c.cHigh += s * (t.cHigh - c.cHigh);
        const float k = c.r / (1.0f - c.r);
        for (size_t ch = 0; ch < nc; ++ch) {
            float* x = channels[ch] + i;
            const float hp = *x - st[ch].low - k * st[ch].band;
            st[ch].band += c.g * hp;
            st[ch].low += c.g * st[ch].band;
            *x = c.cLow * st[ch].low + c.cBand * st[ch].band + c.cHigh * hp;
        }
    }
    current = c;
    for (size_t ch = 0; ch < nc; ++ch) states[ch] = st[ch];
}

void ShapedSvf::process(float* const* channels, size_t numChannels, size_t frames) {
    if (numChannels == 2)
        run<2>(channels, 2, frames);
    else
        run<0>(channels, std::min(numChannels, maxChannels), frames);
}

void ShapedSvf::clearStates() {
    for (ChannelState& s : states) s = {0.0f, 0.0f};
}

void ShapedSvf::scaleStates(float factor) {
    for (ChannelState& s : states) {
        s.low *= factor;
        s.band *= factor;
    }
}

VoiceResampler::VoiceResampler() {
    for (std::vector<float>& ring : rings) ring.assign(ringLength + guardSamples, 0.0f);
    reset();
}

void VoiceResampler::reset() {
    writePos = 2;
    readPos = 0.0f;
    for (std::vector<float>& ring : rings) {
        ring[0] = ring[1] = 0.0f;
        ring[ringLength] = ring[ringLength + 1] = 0.0f;
    }
    antiAlias.clearStates();
    reconstruction.clearStates();
}

void VoiceResampler::setSmoothing(float antiAliasSmoothing, float reconstructionSmoothing) {
    antiAlias.smoothing = antiAliasSmoothing;
    reconstruction.smoothing = reconstructionSmoothing;
}

int VoiceResampler::setRatio(float newRatio, float antiAliasAmount, int outputFrames) {
    if (newRatio > 0.0f && newRatio < float(ringLength)) ratio = newRatio;
    const float over = std::max(0.0f, ratio - 1.0f);
    const float b = clampSafe(antiAliasAmount, 0.0f, 1.0f);
    const float q = 1.4f * (1.0f - b) * (1.0f - b);
    const float q2 = q * q;
    const float d = std::min(2.0f, ratio) * q;

    antiAlias.design({0.44f / (1.0f + 2.5f * over), 1.25f - 0.3f * (1.0f - b), 1.0f, 0.0f, q2, 0.0f}, false);
    reconstruction.design(
        {0.44f * std::min(1.0f, ratio), 0.35f + 0.5f * d + 0.1f / (0.1f + ratio), 1.0f, 1.3f - d, q2, 0.0f},
        false);

    float available = float(writePos) - readPos;
    if (readPos > float(writePos)) available += float(ringLength);
    return int(float(outputFrames) * ratio - (available - 4.0f) + 1.0f);
}

void VoiceResampler::write(float* const* channels, size_t count, size_t numChannels) {
    const size_t nc = std::min(numChannels, channelCount);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, ringLength - writePos);
        float* dest[channelCount];
        for (size_t ch = 0; ch < nc; ++ch) {
            dest[ch] = rings[ch].data() + writePos;
            std::memcpy(dest[ch], channels[ch] + done, chunk * sizeof(float));
        }
        antiAlias.process(dest, nc, chunk);
        if (writePos < guardSamples) {
            const size_t mirrored = std::min<size_t>(chunk, guardSamples - writePos);
            for (size_t ch = 0; ch < nc; ++ch)
                std::memcpy(dest[ch] + ringLength, dest[ch], mirrored * sizeof(float));
        }
        writePos += chunk;
        if (writePos == ringLength) writePos = 0;
        done += chunk;
    }
}

void VoiceResampler::read(float* const* channels, size_t frames, size_t numChannels) {
    const size_t nc = std::min(numChannels, channelCount);
    const float* ring0 = rings[0].data();
    const float* ring1 = rings[1].data();
    float pos = readPos;
    const float step = ratio;
    if (nc == 2) {
        float* out0 = channels[0];
        float* out1 = channels[1];
        for (size_t i = 0; i < frames; ++i) {
            const unsigned index = unsigned(pos);
            const int row = int((pos - float(index)) * float(kernelRows));
            out0[i] = kernelRead(ring0 + index, row);
            out1[i] = kernelRead(ring1 + index, row);
            pos += step;
            if (pos >= float(ringLength)) pos -= float(ringLength);
        }
    } else {
        for (size_t i = 0; i < frames; ++i) {
            const unsigned index = unsigned(pos);
            const int row = int((pos - float(index)) * float(kernelRows));
            for (size_t ch = 0; ch < nc; ++ch) channels[ch][i] = kernelRead(rings[ch].data() + index, row);
            pos += step;
            if (pos >= float(ringLength)) pos -= float(ringLength);
        }
    }
    readPos = pos;
    reconstruction.process(channels, nc, frames);
}

void VoiceResampler::damp(float amount) {
    const float keep = 1.0f - amount;
    for (uint64_t i = uint64_t(int(readPos)); i != writePos; i = (i + 1 == ringLength) ? 0 : i + 1) {
        for (std::vector<float>& ring : rings) {
            ring[i] *= keep;
            if (i < guardSamples) ring[i + ringLength] *= keep;
        }
    }
    antiAlias.scaleStates(keep);
    reconstruction.scaleStates(keep);
}
