/*
 * Blends the same pixels with the plain reference and with each faster version this processor
 * offers, and demands identical bytes. A table of worked pixels fixes the results themselves;
 * random data then compares the faster versions with the reference over depths, weights, lengths
 * and alignments. The versions are found at run time, so how many are tested depends on the
 * machine. Blending is done in place, so live pixels are set afresh before each call whose result
 * is compared.
 */
#include "onion/OnionBlend.h"
#include "onion/OnionCodecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

using onion::BlendKernels;
using win::BYTE;

// Every version the machine runs: the reference and the faster ones.
std::vector<const BlendKernels*> allBlends() {
    std::vector<const BlendKernels*> all{&onion::ReferenceBlend()};
    for (const BlendKernels* k : onion::FastBlends()) {
        all.push_back(k);
    }
    return all;
}

// A run of pixels all holding the same bytes, long enough for every version's widest block.
std::vector<BYTE> repeated(const std::vector<BYTE>& pixel, std::size_t pixels) {
    std::vector<BYTE> run;
    for (std::size_t i = 0; i < pixels; ++i) {
        run.insert(run.end(), pixel.begin(), pixel.end());
    }
    return run;
}

// Low byte first, as the pixels lie in memory: 0xF7DE becomes DE F7.
std::vector<BYTE> word(unsigned w) { return {static_cast<BYTE>(w), static_cast<BYTE>(w >> 8)}; }

// beta weights the live pixel and 255 - beta the stored one. Byte channels give live * beta / 256
// plus stored * (255 - beta) / 256, each rounded down: 200 and 200 at 128 give 100 + 99 = 199. The
// weights add up to 255, not 256, so a full 255 comes out as 254. Do not work out 16-bit rows this
// way: in "fields kept apart" blue is 14, where 31 * 127 / 256 would give 15.
struct Case {
    const char* what;
    win::WORD bits;
    unsigned beta;
    std::vector<BYTE> live, stored, expected; // one pixel
};

// 16-bit words are read as 5-6-5 fields: 30, 62 and 30 steps is 0xF7DE.
const Case Cases[] = {
    {"128 on 200 and 200", 24, 128, {200, 200, 200}, {200, 200, 200}, {199, 199, 199}},
    {"255 keeps 254 of the live byte", 24, 255, {255, 255, 255}, {0, 77, 255}, {254, 254, 254}},
    {"0 keeps 254 of the stored byte", 24, 0, {0, 77, 255}, {255, 255, 255}, {254, 254, 254}},
    {"0 on a stored 0", 24, 0, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}},
    {"each term truncated", 24, 100, {1, 3, 255}, {1, 3, 255}, {0, 2, 253}},
    {"8-bit index", 8, 128, {200}, {200}, {199}},
    {"32-bit fourth byte kept",
     32,
     128,
     {200, 10, 255, 0xAB},
     {200, 250, 0, 0x11},
     {199, 129, 127, 0xAB}},
    {"32-bit fourth byte kept at 0",
     32,
     0,
     {0, 0, 0, 0xFF},
     {255, 255, 255, 0},
     {254, 254, 254, 0xFF}},
    {"16-bit 255 on a full word", 16, 255, word(0xFFFF), word(0), word(0xF7DE)},
    {"16-bit 0 on a full stored word", 16, 0, word(0), word(0xFFFF), word(0xF7DE)},
    {"16-bit fields kept apart", 16, 128, word(0xF800), word(0x001F), word(0x780E)},
    {"16-bit green truncated", 16, 4, word(0x07E0), word(0x0020), word(0x0020)},
};

TEST(OnionBlend, FormulasForEveryDepthInEveryVersion) {
    // At 8 bits, for example, 77 bytes are one 64-byte block and 13 bytes over.
    constexpr std::size_t Pixels = 77; // whole blocks of every version and a tail
    for (const BlendKernels* k : allBlends()) {
        for (const Case& c : Cases) {
            SCOPED_TRACE(std::string(k->name) + ": " + c.what);
            std::vector<BYTE> live = repeated(c.live, Pixels);
            const std::vector<BYTE> stored = repeated(c.stored, Pixels);
            ASSERT_TRUE(onion::BlendPixels(*k, c.bits, live.data(), stored.data(), Pixels, c.beta));
            // Equal pixels show a wrong formula or a missed tail, but not pixels that changed
            // places; the random data of FastBlend covers that.
            EXPECT_EQ(live, repeated(c.expected, Pixels));
        }
    }
}

TEST(OnionBlend, OtherDepthsAreLeftAlone) {
    std::vector<BYTE> live(64, 7);
    const std::vector<BYTE> stored(64, 200);
    // 15 is in the list so that 5-5-5 words are not blended as 5-6-5. The buffers suffice even for
    // 48 bits: 8 pixels of 6 bytes are 48 of the 64. With beta 0 a blend would turn the 7s into
    // 199s, so a stray write would show.
    for (const win::WORD bits : std::initializer_list<win::WORD>{0, 1, 4, 15, 48}) {
        EXPECT_FALSE(
            onion::BlendPixels(onion::ChosenBlend(), bits, live.data(), stored.data(), 8, 0));
        EXPECT_EQ(onion::BlendBytesPerPixel(bits), 0u);
    }
    EXPECT_EQ(live, std::vector<BYTE>(64, 7));
}

TEST(OnionBlend, ChosenVersionIsTheFastestTheMachineRuns) {
    const auto fast = onion::FastBlends();
    const BlendKernels& chosen = onion::ChosenBlend();
#if defined(__x86_64__)
    ASSERT_FALSE(fast.empty());
    EXPECT_STREQ(fast.front()->name, "SSE2");
    // Addresses are compared, so the chosen version must be the list's own last entry and the list
    // must run from slowest to fastest.
    EXPECT_EQ(&chosen, fast.back());
    // The AVX-512 version needs both features; a processor with avx2 alone must get AVX2.
    const bool avx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw");
    EXPECT_EQ(std::string(chosen.name) == "AVX-512", avx512);
    EXPECT_EQ(std::string(chosen.name) == "AVX2", __builtin_cpu_supports("avx2") && !avx512);
#else
    // Without any faster version the reference is the choice.
    EXPECT_EQ(&chosen, fast.empty() ? &onion::ReferenceBlend() : fast.back());
#endif
}

TEST(OnionBlend, FourCCPutsTheFirstCharacterLowest) {
    EXPECT_EQ(onion::FourCC('V', 'I', 'D', 'C'), 0x43444956u);
    EXPECT_EQ(onion::FourCC('M', 'J', 'P', 'G'), 0x47504A4Du);
    // Where char is signed, '\xff' would widen to 0xFFFFFFFF and spill into the other three bytes
    // unless it is first cut to 8 bits.
    EXPECT_EQ(onion::FourCC('\xff', 0, 0, '\x80'), 0x800000FFu);
}

// A buffer of exactly the blended bytes at a chosen distance from a 64-byte boundary, so a
// read or write past either end is caught by the address sanitizer, and guard bytes before
// it that must stay as they are.
class Placed {
public:
    // Just the guard bytes are filled; the caller must set the blended bytes before they are read.
    // With offset 0 there are no guards to check.
    Placed(std::size_t offset, std::size_t bytes)
        : offset_(offset), block_(new (std::align_val_t{64}) BYTE[offset + bytes]) {
        std::memset(block_.get(), 0xA5, offset);
    }
    BYTE* data() { return block_.get() + offset_; }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < offset_; ++i) {
            if (block_[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }

private:
    struct AlignedDelete {
        // Memory from the aligned new must be freed by the delete with the same alignment, which
        // the default deleter of unique_ptr does not call.
        void operator()(BYTE* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::size_t offset_;
    std::unique_ptr<BYTE[], AlignedDelete> block_;
};

class FastBlend : public ::testing::TestWithParam<std::tuple<int, win::WORD>> {};

// The faster version gives the reference's bytes for every beta, every length up to 64
// pixels and some up to 160 (past two of the widest blocks at 8 bits), and every start within
// a 32-byte block, live and stored placed differently.
TEST_P(FastBlend, EqualsTheReference) {
    const auto [version, bits] = GetParam();
    const auto fast = onion::FastBlends();
    // The parameter is a position in FastBlends(), which is shorter on processors that lack the
    // later versions.
    if (static_cast<std::size_t>(version) >= fast.size()) {
        GTEST_SKIP() << "this processor does not run that version";
    }
    const BlendKernels& k = *fast[static_cast<std::size_t>(version)];
    const std::size_t bpp = onion::BlendBytesPerPixel(bits);
    // The seed is fixed by depth and version, so a failure comes back with the same data.
    std::mt19937 random(bits * 1000u + static_cast<unsigned>(version));
    std::uniform_int_distribution<int> byte(0, 255);
    // Steps of 1 up to 64, then 83, 102, 121, 140 and 159. Length 0 is included and must touch
    // nothing.
    for (std::size_t pixels = 0; pixels <= 160; pixels += pixels < 64 ? 1 : 19) {
        const std::size_t bytes = pixels * bpp;
        for (std::size_t align = 0; align < 32; ++align) {
            Placed live(align, bytes);
            // 7 has no factor in common with 32, so stored also goes through all 32 starts (3, 10,
            // 17, ...). The two starts always differ by an odd number, so they never coincide.
            Placed stored((align * 7 + 3) % 32, bytes);
            std::vector<BYTE> original(bytes);
            for (BYTE& b : original) {
                b = static_cast<BYTE>(byte(random));
            }
            for (std::size_t i = 0; i < bytes; ++i) {
                stored.data()[i] = static_cast<BYTE>(byte(random));
            }
            std::vector<BYTE> expected(bytes);
            for (unsigned beta = 0; beta < 256; ++beta) {
                std::copy(original.begin(), original.end(), live.data());
                expected = original;
                onion::BlendPixels(onion::ReferenceBlend(), bits, expected.data(), stored.data(),
                                   pixels, beta);
                onion::BlendPixels(k, bits, live.data(), stored.data(), pixels, beta);
                if (!std::equal(expected.begin(), expected.end(), live.data())) {
                    FAIL() << k.name << " differs at " << bits << " bits, beta " << beta << ", "
                           << pixels << " pixels, start " << align;
                }
            }
            ASSERT_TRUE(live.guardsIntact() && stored.guardsIntact());
        }
    }
}

std::string versionName(const ::testing::TestParamInfo<std::tuple<int, win::WORD>>& info) {
    // The order must match FastBlends(), and a new version needs a name here and a value below.
    // The kernels' own names will not do, as a test name may not contain the hyphen of "AVX-512".
    // Version 1 at 24 bits becomes "Avx2_24bits".
    const char* names[] = {"Sse2", "Avx2", "Avx512"};
    return std::string(names[std::get<0>(info.param)]) + "_" +
           std::to_string(std::get<1>(info.param)) + "bits";
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, FastBlend,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values<win::WORD>(8, 16, 24, 32)),
                         versionName);

} // namespace
