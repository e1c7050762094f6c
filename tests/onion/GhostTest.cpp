/*
 * Checks the ghost arithmetic on plain memory: how 256 is shared out among the frames as weights,
 * how the kernels mix pixels by them, how a difference is amplified and when the flip view changes
 * sides. Expected pixels come from a slow formula written out here, and the reference kernels and
 * the fast ones run over the same seeded noise and must agree with it to the byte. The weights
 * have to add up to 256, since the mixing divides by that number and does not correct for another
 * total.
 */
#include "onion/OnionGhost.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using onion::BlendKernels;
using win::BYTE;
using Bytes = std::vector<BYTE>;

const win::WORD Depths[] = {8, 16, 24, 32};

std::vector<const BlendKernels*> allKernels() {
    // The reference set comes first, so a loop that stops at its first failed ASSERT names it
    // before a fast one. The list holds addresses, so the sets must outlive it.
    std::vector<const BlendKernels*> all{&onion::ReferenceBlend()};
    for (const BlendKernels* k : onion::FastBlends()) {
        all.push_back(k);
    }
    return all;
}

Bytes noise(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(bytes);
    for (BYTE& b : out) {
        // The standard fixes the sequence of mt19937, so a seed gives the same bytes on each run;
        // the cast keeps the low eight bits.
        b = static_cast<BYTE>(random());
    }
    return out;
}

// Low byte first: the bytes 0x41, 0x08 make the word 0x0841.
unsigned wordAt(const Bytes& b, std::size_t i) { return b[2 * i] | (unsigned{b[2 * i + 1]} << 8); }

// The ghost as the manual states it: each byte, or each 5-6-5 field, is the sum of the frames'
// values times their weights, divided by 256 and rounded down.
Bytes plainGhost(win::WORD bits, const std::vector<Bytes>& frames,
                 const std::vector<unsigned>& weights, std::size_t pixels) {
    Bytes out(pixels * bits / 8);
    if (bits != 16) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            unsigned sum = 0;
            for (std::size_t f = 0; f < frames.size(); ++f) {
                // With weights that add up to 256 the sum is at most 255 * 256 = 65280, so a 256th
                // of it still fits a byte.
                sum += weights[f] * frames[f][i];
            }
            out[i] = static_cast<BYTE>(sum / 256);
        }
        return out;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned word = 0;
        // A pair is a field's shift and its top value, which serves as the mask too: 0x0841 splits
        // into 1, 2 and 1. The fields are summed apart, as a carry out of one would otherwise
        // change the field above it.
        for (const auto& [shift, top] : {std::pair{11u, 31u}, {5u, 63u}, {0u, 31u}}) {
            unsigned sum = 0;
            for (std::size_t f = 0; f < frames.size(); ++f) {
                sum += weights[f] * ((wordAt(frames[f], i) >> shift) & top);
            }
            // Divided before the shift: the other way round the fraction would land in the bits of
            // the field below.
            word |= (sum / 256) << shift;
        }
        out[2 * i] = static_cast<BYTE>(word);
        out[2 * i + 1] = static_cast<BYTE>(word >> 8);
    }
    return out;
}

TEST(GhostWeights, AddUpTo256AndFadeWithAge) {
    for (int k = 1; k <= 10; ++k) {
        for (int fade = onion::MinFade; fade <= onion::MaxFade; fade += onion::FadeStep) {
            const std::vector<unsigned> w = onion::GhostWeights(k, fade);
            ASSERT_EQ(w.size(), static_cast<std::size_t>(k));
            unsigned sum = 0;
            for (std::size_t i = 0; i < w.size(); ++i) {
                sum += w[i];
                if (i > 0) {
                    // Equal neighbours are allowed, since a fade of 100 % makes ties, such as 51,
                    // 51 for five frames.
                    EXPECT_LE(w[i], w[i - 1]) << "K " << k << " fade " << fade << " frame " << i;
                }
            }
            EXPECT_EQ(sum, 256u) << "K " << k << " fade " << fade;
        }
    }
}

// A frame's share is the fade to the power of its age, over the sum of those powers. The older
// frames are rounded down and the first takes what is left: three frames at 50 % have 4, 2 and 1
// sevenths, so 73 and 36, and 256 - 109 = 147.
TEST(GhostWeights, FollowTheFade) {
    struct Case {
        int k, fade;
        std::vector<unsigned> weights;
    };
    // 2 frames at 50 %: 2/3 and 1/3 of 256 is 170.67 and 85.33; the reference takes the rest.
    const Case cases[] = {
        {1, 50, {256}},
        {2, 50, {171, 85}},
        {3, 50, {147, 73, 36}},
        {2, 100, {128, 128}},
        {5, 100, {52, 51, 51, 51, 51}},
        {10, 100, {31, 25, 25, 25, 25, 25, 25, 25, 25, 25}},
        {3, 10, {231, 23, 2}},
        // out of range: held to 1..10 frames and 10..100 %, down to a whole step
        {0, 50, {256}},
        {2, 55, {171, 85}},
        {2, 500, {128, 128}},
        {2, -3, {233, 23}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onion::GhostWeights(c.k, c.fade), c.weights) << "K " << c.k << " fade " << c.fade;
    }
    EXPECT_EQ(onion::GhostWeights(11, 50).size(), 10u);
}

// Frames after the reference weigh as the frames as far before it: the reference, the older
// ones, then the newer ones. None after gives the weights of the frames before alone.
TEST(GhostWeights, FramesAfterTheReferenceFadeByTheirDistance) {
    struct Case {
        int k, after, fade;
        std::vector<unsigned> weights;
    };
    // Rounding can lift the reference well above its share: seven equal frames are due 36.57, six
    // of them get 36 and the reference 256 - 216 = 40.
    const Case cases[] = {
        {2, 1, 50, {128, 64, 64}},
        {1, 2, 50, {147, 73, 36}},
        {3, 1, 50, {116, 56, 28, 56}}, // 4, 2, 1 and 2 ninths of 256
        {2, 2, 100, {64, 64, 64, 64}},
        {10, 5, 100, {18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}},
        {3, 0, 50, {147, 73, 36}},
        {2, 9, 100, {40, 36, 36, 36, 36, 36, 36}}, // held to five after
        {2, -1, 50, {171, 85}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onion::GhostWeights(c.k, c.fade, c.after), c.weights)
            << "K " << c.k << ", " << c.after << " after, fade " << c.fade;
    }
}

// Every version, K = 1, 2, 5, 10 and 15 (ten and five after), every fade, every depth, against
// the plain formula; an odd pixel count leaves a tail after the widest block.
TEST(GhostPixels, MatchThePlainFormulaBitForBit) {
    constexpr std::size_t pixels = 1021;
    for (const win::WORD bits : Depths) {
        for (const int k : {1, 2, 5, 10, 15}) {
            std::vector<Bytes> frames;
            std::vector<const BYTE*> pointers;
            for (int f = 0; f < k; ++f) {
                frames.push_back(noise(pixels * bits / 8, static_cast<unsigned>(bits * 100 + f)));
                // When the outer vector grows it moves the inner ones, which keep their buffers,
                // so the pointers stay good. Refilling the first frame below to its own size does
                // not move its buffer either.
                pointers.push_back(frames.back().data());
            }
            // a frame of all 255 in a ghost of the same: no sum may leave its lane
            frames[0].assign(frames[0].size(), 255);
            for (int fade = onion::MinFade; fade <= onion::MaxFade; fade += onion::FadeStep) {
                // K = 15 is split into ten frames up to the reference and five after it; up to
                // ten, none come after.
                const std::vector<unsigned> w =
                    onion::GhostWeights(std::min(k, 10), fade, std::max(k - 10, 0));
                const Bytes expected = plainGhost(bits, frames, w, pixels);
                for (const BlendKernels* kernels : allKernels()) {
                    // The 0x5A filling makes a byte that a kernel skips, as in the tail, differ
                    // from the expected picture unless that happens to be 0x5A there.
                    Bytes out(expected.size(), 0x5A);
                    ASSERT_TRUE(onion::GhostPixels(*kernels, bits, out.data(), pointers, w, pixels));
                    ASSERT_EQ(out, expected) << kernels->name << " " << bits << " bits, K " << k
                                             << ", fade " << fade;
                }
            }
        }
    }
}

TEST(GhostPixels, OfFramesAllTheSameIsThatFrame) {
    for (const win::WORD bits : Depths) {
        const Bytes frame = noise(999 * bits / 8, bits);
        // The weights are 31 and nine times 25, which is 256, so a value v comes back as v * 256 /
        // 256. A total of 255 would already turn 200 into 199.
        const std::vector<const BYTE*> ten(10, frame.data());
        for (const BlendKernels* kernels : allKernels()) {
            Bytes out(frame.size());
            onion::GhostPixels(*kernels, bits, out.data(), ten, onion::GhostWeights(10, 100), 999);
            EXPECT_EQ(out, frame) << kernels->name << " " << bits << " bits";
        }
    }
}

// One frame: the ghost is the stored frame itself, so its blend is the one-frame blend for
// every share of the live picture.
TEST(GhostPixels, OfOneFrameBlendsAsTheStoredFrameForEveryBeta) {
    constexpr std::size_t pixels = 333;
    for (const win::WORD bits : Depths) {
        const Bytes stored = noise(pixels * bits / 8, 7u + bits);
        const Bytes live = noise(stored.size(), 8u + bits);
        Bytes ghost(stored.size());
        ASSERT_TRUE(onion::GhostPixels(onion::ChosenBlend(), bits, ghost.data(), {stored.data()},
                                       onion::GhostWeights(1, 50), pixels));
        for (unsigned beta = 0; beta < 256; ++beta) {
            // The blend writes over the live pixels, so both ways start from a fresh copy for each
            // beta.
            Bytes viaGhost = live;
            Bytes direct = live;
            onion::BlendPixels(onion::ChosenBlend(), bits, viaGhost.data(), ghost.data(), pixels,
                               beta);
            onion::BlendPixels(onion::ChosenBlend(), bits, direct.data(), stored.data(), pixels,
                               beta);
            ASSERT_EQ(viaGhost, direct) << bits << " bits, beta " << beta;
        }
    }
}

TEST(GhostPixels, RefuseWhatTheyCannotMix) {
    // The sevens must survive the three refusals: a call that cannot mix has to say so before it
    // writes a pixel.
    Bytes out(12, 7);
    const Bytes frame(12, 1);
    const BlendKernels& k = onion::ChosenBlend();
    EXPECT_FALSE(onion::GhostPixels(k, 4, out.data(), {frame.data()}, {256}, 3));
    EXPECT_FALSE(onion::GhostPixels(k, 24, out.data(), {}, {}, 3));
    // Sixteen frames are one more than ten before and five after. Their weights do add up to 256,
    // so the count is what gets refused.
    EXPECT_FALSE(onion::GhostPixels(k, 24, out.data(), std::vector<const BYTE*>(16, frame.data()),
                                    std::vector<unsigned>(16, 16), 3));
    EXPECT_EQ(out, Bytes(12, 7));
}

TEST(Difference, OfTwoIdenticalFramesIsBlack) {
    for (const win::WORD bits : Depths) {
        const Bytes frame = noise(500 * bits / 8, bits);
        Bytes live = frame;
        ASSERT_TRUE(onion::DifferencePixels(bits, live.data(), frame.data(), 500, 4));
        for (std::size_t i = 0; i < live.size(); ++i) {
            // At 32 bits the fourth byte is no colour and keeps the live value, which here equals
            // the frame's.
            const bool fourth = bits == 32 && i % 4 == 3;
            ASSERT_EQ(live[i], fourth ? frame[i] : 0) << bits << " bits, byte " << i;
        }
    }
}

// The distance is taken without its sign, multiplied by the gain of 4 and held to the top of its
// byte or field: 10 against 50 gives 160. In the 16-bit case the fields differ by 1, 2 and 1, so
// 4, 8 and 4 make 0x2104, stored as 0x04, 0x21.
TEST(Difference, LightsUpWhatMovedTimesTheGain) {
    struct Case {
        const char* what;
        win::WORD bits;
        Bytes live, ghost, expected;
    };
    // 16 bits: 0x0841 is 1, 2, 1 steps; 0x1082 is 2, 4, 2 steps; 0xFFFF against 0 saturates.
    const Case cases[] = {
        {"either way round", 24, {10, 50, 0}, {50, 10, 0}, {160, 160, 0}},
        {"held to 255", 8, {200}, {0}, {255}},
        {"fourth byte kept", 32, {9, 9, 9, 0x77}, {8, 10, 9, 0x00}, {4, 4, 0, 0x77}},
        {"fields apart", 16, {0x41, 0x08}, {0x82, 0x10}, {0x04, 0x21}},
        {"fields held to their top", 16, {0xFF, 0xFF}, {0x00, 0x00}, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes live = c.live;
        ASSERT_TRUE(onion::DifferencePixels(c.bits, live.data(), c.ghost.data(), 1, 4));
        EXPECT_EQ(live, c.expected) << c.what;
    }
    Bytes live{1, 2};
    EXPECT_FALSE(onion::DifferencePixels(4, live.data(), live.data(), 1, 4));
}

// Time is cut into slots of 1000 / rate milliseconds, counted from 0, and the odd slots show the
// ghost. At 4 a second, 250 ms opens slot 1 (ghost), 500 ms slot 2 (live) and 750 ms slot 3
// (ghost).
TEST(Flip, TakesTurnsAtTheSetRate) {
    struct Case {
        int rate;
        std::vector<std::pair<std::int64_t, bool>> shows; // milliseconds, ghost shown
    };
    const Case cases[] = {
        {1, {{0, false}, {999, false}, {1000, true}, {1999, true}, {2000, false}}},
        {4, {{0, false}, {249, false}, {250, true}, {499, true}, {500, false}, {750, true}}},
        {0, {{0, false}, {1000, true}}}, // held to one a second
    };
    for (const Case& c : cases) {
        for (const auto& [ms, ghost] : c.shows) {
            EXPECT_EQ(onion::FlipShowsGhost(ms, c.rate), ghost) << c.rate << "/s at " << ms;
        }
    }
}

} // namespace
