// Damaged MJPG frames: each is given in a buffer of exactly the bytes the header announces, so
// AddressSanitizer sees any read past them; every result must be null or a whole bitmap, and
// no memory block may be left behind.

#include "VcmTestSupport.h"
#include "platform/win/GlobalMemory.h"

#include <gtest/gtest.h>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

using namespace vcmtest;

constexpr int W = 160;
constexpr int H = 120;

class VcmDamagedMjpg : public ::testing::Test {
protected:
    void SetUp() override {
        blocksBefore_ = win::GlobalBlockCount();
        // Busy detail, so that the entropy-coded data is most of the frame.
        Picture p = smoothPicture(W, H);
        std::mt19937 rng(5);
        for (std::uint8_t& b : p.bgr) {
            b = static_cast<std::uint8_t>(b + rng() % 32);
        }
        OpenCodec enc("MJPG", vcm::ICMODE_COMPRESS);
        auto frame = encode(enc.get(), p);
        ASSERT_TRUE(frame);
        jpeg_ = frame->bits;
        const auto clean = tryDecode(jpeg_, jpeg_.size());
        ASSERT_TRUE(clean);
        clean_ = clean->bits;
    }

    void TearDown() override {
        // The codec still decodes a good frame after all the bad ones.
        const auto after = tryDecode(jpeg_, jpeg_.size());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->bits, clean_);
        EXPECT_EQ(win::GlobalBlockCount(), blocksBefore_);
    }

    // Decodes data whose header says it has `announced` bytes: the buffer holds just those.
    std::optional<Dib> tryDecode(const Bytes& data, std::size_t announced) {
        const Bytes exact(data.begin(), data.begin() + std::min(announced, data.size()));
        const win::BITMAPINFO in = codedFormat("MJPG", W, H, static_cast<win::DWORD>(exact.size()));
        auto dib = decode(dec_.get(), in, exact);
        if (dib) {
            EXPECT_EQ(dib->header.biSizeImage, std::size_t{W * 3} * H);
        }
        return dib;
    }

    OpenCodec dec_{"MJPG", vcm::ICMODE_FASTDECOMPRESS};
    Bytes jpeg_;
    Bytes clean_;
    std::size_t blocksBefore_ = 0;
};

TEST_F(VcmDamagedMjpg, EveryTruncationIsRefused) {
    ASSERT_GT(jpeg_.size(), 4000u);
    for (std::size_t n = 0; n < jpeg_.size(); n += (n < 700 ? 1 : 3)) {
        EXPECT_FALSE(tryDecode(jpeg_, n)) << "cut to " << n << " of " << jpeg_.size();
    }
    EXPECT_FALSE(tryDecode(jpeg_, jpeg_.size() - 1));
}

TEST_F(VcmDamagedMjpg, RandomBytesAreRefused) {
    std::mt19937 rng(17);
    for (int i = 0; i < 300; ++i) {
        Bytes noise(rng() % 6000 + 1);
        for (std::uint8_t& b : noise) {
            b = static_cast<std::uint8_t>(rng());
        }
        EXPECT_FALSE(tryDecode(noise, noise.size())) << "noise " << i;
        // The same noise behind the real headers reaches the entropy decoder.
        Bytes headed(jpeg_.begin(), jpeg_.begin() + 620);
        headed.insert(headed.end(), noise.begin(), noise.end());
        EXPECT_FALSE(tryDecode(headed, headed.size())) << "headed noise " << i;
    }
}

TEST_F(VcmDamagedMjpg, FlippedBytesGiveNullOrAWholeBitmap) {
    std::mt19937 rng(23);
    int decoded = 0;
    for (int i = 0; i < 600; ++i) {
        Bytes damaged = jpeg_;
        const int flips = 1 + int(rng() % 8);
        for (int f = 0; f < flips; ++f) {
            damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        decoded += tryDecode(damaged, damaged.size()).has_value() ? 1 : 0;
    }
    RecordProperty("decoded_despite_flips", decoded);
    EXPECT_LT(decoded, 600) << "most damage is noticed";
}

TEST_F(VcmDamagedMjpg, HeaderThatUndercountsTheDataIsBelieved) {
    // The whole frame is in memory, but bytes past the announced size are off limits.
    Bytes buffer = jpeg_;
    for (std::size_t shortBy :
         {std::size_t{1}, std::size_t{2}, std::size_t{100}, jpeg_.size() / 2, jpeg_.size() - 1}) {
        const std::size_t announced = jpeg_.size() - shortBy;
        const win::BITMAPINFO in = codedFormat("MJPG", W, H, static_cast<win::DWORD>(announced));
        ASAN_POISON_MEMORY_REGION(buffer.data() + announced, shortBy);
        const win::HGLOBAL h = vcm::ICImageDecompress(dec_.get(), 0, &in, buffer.data(), nullptr);
        ASAN_UNPOISON_MEMORY_REGION(buffer.data() + announced, shortBy);
        EXPECT_EQ(h, nullptr) << "short by " << shortBy;
        take(h);
    }
}

} // namespace
