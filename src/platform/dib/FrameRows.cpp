/*
 * Converts single rows of pixels between 32-bit QRgb and the bitmap layouts: 32-bit, 24-bit,
 * 16-bit and 8-bit palette. The same set of functions exists as a plain reference and as fast
 * word-based bodies, which are compiled for the baseline and, where the build allows, for AVX2.
 * Each set is gathered in a constant table of function pointers, and callers get a table rather
 * than the functions themselves. The functions handle exactly width pixels and keep no state
 * between calls, so row padding and row order are left to the caller.
 */
#include "platform/dib/FrameRows.h"

#include "platform/win/LittleEndian.h"

#include <bit>
#include <cstring>

namespace dib {
namespace {

// The fast bodies copy whole words to and from memory and count on the lowest byte, blue, coming
// first. On a big-endian machine the channels would come out reversed.
static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

// The reference: one pixel at a time, channel by channel.

void refPackRgb32(const QRgb* src, int width, std::uint8_t* dst) {
    for (int x = 0; x < width; ++x, dst += 4) {
        dst[0] = static_cast<std::uint8_t>(qBlue(src[x]));
        dst[1] = static_cast<std::uint8_t>(qGreen(src[x]));
        dst[2] = static_cast<std::uint8_t>(qRed(src[x]));
        // The fourth byte is written as zero, not as the pixel's alpha: 0x80FF1020 becomes the
        // bytes 20 10 FF 00.
        dst[3] = 0;
    }
}

void refPackRgb24(const QRgb* src, int width, std::uint8_t* dst) {
    for (int x = 0; x < width; ++x, dst += 3) {
        dst[0] = static_cast<std::uint8_t>(qBlue(src[x]));
        dst[1] = static_cast<std::uint8_t>(qGreen(src[x]));
        dst[2] = static_cast<std::uint8_t>(qRed(src[x]));
    }
}

void refPackRgb565(const QRgb* src, int width, std::uint8_t* dst) {
    for (int x = 0; x < width; ++x, dst += 2) {
        const QRgb c = src[x];
        // Each channel keeps its top bits: red 200, green 100 and blue 45 become 25, 25 and 5,
        // packed as 0xCB25.
        win::storeLE16(dst, static_cast<std::uint16_t>(((qRed(c) >> 3) << 11) |
                                                       ((qGreen(c) >> 2) << 5) | (qBlue(c) >> 3)));
    }
}

void refPackPalette8(const QRgb* src, int width, const PaletteIndex& index, std::uint8_t* dst) {
    for (int x = 0; x < width; ++x) {
        dst[x] = index(src[x]);
    }
}

void refUnpackRgb32(const std::uint8_t* src, int width, QRgb* dst) {
    for (int x = 0; x < width; ++x, src += 4) {
        // The fourth source byte is ignored, and qRgb makes the pixel opaque.
        dst[x] = qRgb(src[2], src[1], src[0]);
    }
}

void refUnpackRgb24(const std::uint8_t* src, int width, QRgb* dst) {
    for (int x = 0; x < width; ++x, src += 3) {
        dst[x] = qRgb(src[2], src[1], src[0]);
    }
}

// Each field widened by repeating its top bits, so that full scale stays full scale.
void refUnpackRgb565(const std::uint8_t* src, int width, QRgb* dst) {
    for (int x = 0; x < width; ++x, src += 2) {
        const std::uint16_t v = win::loadLE16(src);
        const int r = (v >> 11) & 31;
        const int g = (v >> 5) & 63;
        const int b = v & 31;
        // For 0xCB25 the fields 25, 25 and 5 widen to 206, 101 and 41, while a full field of 31 or
        // 63 gives exactly 255.
        dst[x] = qRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
}

void refUnpackRgb555(const std::uint8_t* src, int width, QRgb* dst) {
    for (int x = 0; x < width; ++x, src += 2) {
        const std::uint16_t v = win::loadLE16(src);
        // Bit 15 is not used, so 0x7FFF and 0xFFFF both give white. Green has five bits here, and
        // is widened like the other two.
        const int r = (v >> 10) & 31;
        const int g = (v >> 5) & 31;
        const int b = v & 31;
        dst[x] = qRgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
}

void refUnpackPalette8(const std::uint8_t* src, int width, const QRgb* table, QRgb* dst) {
    for (int x = 0; x < width; ++x) {
        dst[x] = table[src[x]];
    }
}

// The fast builds: whole words per pixel, straight loops without branches, restrict pointers
// so that the compiler needs no overlap checks. The bodies are written once and inlined into
// one function per instruction set.
#define KDR_ROW inline __attribute__((always_inline))

// The bodies must be inlined for the instruction sets to matter: only then is the loop compiled
// under the target attribute of the function that calls it.
KDR_ROW void packRgb32Body(const QRgb* __restrict src, int width, std::uint8_t* __restrict dst) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t w = src[x] & 0x00FFFFFFu;
        std::memcpy(dst + 4 * x, &w, 4);
    }
}

// Four pixels make three words; the last pixels of a row that does not fill four go one by one.
KDR_ROW void packRgb24Body(const QRgb* __restrict src, int width, std::uint8_t* __restrict dst) {
    const int quads = width / 4;
    for (int q = 0; q < quads; ++q) {
        // Alpha has to be cleared first, or the top byte of one pixel would be mixed into the blue
        // of the next.
        const std::uint32_t a = src[4 * q] & 0x00FFFFFFu, b = src[4 * q + 1] & 0x00FFFFFFu;
        const std::uint32_t c = src[4 * q + 2] & 0x00FFFFFFu, d = src[4 * q + 3] & 0x00FFFFFFu;
        // With pixels 112233, 445566, 778899 and AABBCC the words are 0x66112233, 0x88994455 and
        // 0xAABBCC77. In memory that is 33 22 11, 66 55 44, 99 88 77, CC BB AA: blue, green, red
        // for each pixel.
        const std::uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
        std::memcpy(dst + 12 * q, &w0, 4);
        std::memcpy(dst + 12 * q + 4, &w1, 4);
        std::memcpy(dst + 12 * q + 8, &w2, 4);
    }
    // A width of 7 makes one group of four and leaves pixels 4 to 6. Copying three bytes drops the
    // alpha without a mask and writes nothing past the end of the row.
    for (int x = quads * 4; x < width; ++x) {
        const std::uint32_t w = src[x];
        std::memcpy(dst + 3 * x, &w, 3);
    }
}

KDR_ROW void packRgb565Body(const QRgb* __restrict src, int width, std::uint8_t* __restrict dst) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t c = src[x];
        // One shift per channel takes its top bits straight to their place: red from bits 19-23 to
        // 11-15, green from 10-15 to 5-10, blue from 3-7 to 0-4. The masks remove the neighbouring
        // channels and the alpha.
        const auto v = static_cast<std::uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) |
                                                  ((c >> 3) & 0x1F));
        std::memcpy(dst + 2 * x, &v, 2);
    }
}

// Scene pictures hold long runs of one colour: four pixels of the colour looked up last cost
// no look-up, and other groups of four take theirs without a test per pixel.
KDR_ROW void packPalette8Body(const QRgb* __restrict src, int width, const PaletteIndex& index,
                              std::uint8_t* __restrict dst) {
    const std::uint8_t* __restrict buckets = index.buckets();
    // entry is always the look-up result for last. Starting with a real look-up for 0 keeps that
    // true for the first group, which may well be all zero.
    QRgb last = 0;
    std::uint8_t entry = buckets[PaletteIndex::bucket(last)];
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        // The combined differences are zero only when all four pixels equal last in every bit,
        // alpha included, so one branch decides for the whole group.
        if (((src[x] ^ last) | (src[x + 1] ^ last) | (src[x + 2] ^ last) | (src[x + 3] ^ last)) ==
            0) {
            std::memset(dst + x, entry, 4);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            dst[x + i] = buckets[PaletteIndex::bucket(src[x + i])];
        }
        // Only the group's last pixel is remembered, and its entry is read back from the output
        // instead of being looked up again. After A A A B, a group of four B is filled directly,
        // but a group of four A is looked up.
        last = src[x + 3];
        entry = dst[x + 3];
    }
    for (; x < width; ++x) {
        dst[x] = buckets[PaletteIndex::bucket(src[x])];
    }
}

KDR_ROW void unpackRgb32Body(const std::uint8_t* __restrict src, int width, QRgb* __restrict dst) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t w;
        std::memcpy(&w, src + 4 * x, 4);
        // The source's fourth byte may hold anything; setting all its bits makes the pixel opaque.
        dst[x] = w | 0xFF000000u;
    }
}

// Three words make four pixels; as when packing, the last pixels of a row go one by one.
KDR_ROW void unpackRgb24Body(const std::uint8_t* __restrict src, int width, QRgb* __restrict dst) {
    const int quads = width / 4;
    for (int q = 0; q < quads; ++q) {
        std::uint32_t w0, w1, w2;
        std::memcpy(&w0, src + 12 * q, 4);
        std::memcpy(&w1, src + 12 * q + 4, 4);
        std::memcpy(&w2, src + 12 * q + 8, 4);
        // The top byte of w0 is the blue of the next pixel. Setting the alpha bits covers it, so
        // no mask is needed here or in the next three lines.
        dst[4 * q] = w0 | 0xFF000000u;
        // This pixel straddles two words: with w0 = 0x66112233 and w1 = 0x88994455, blue 66 comes
        // from the first and 55 44 from the second, giving 0xFF445566.
        dst[4 * q + 1] = w0 >> 24 | w1 << 8 | 0xFF000000u;
        dst[4 * q + 2] = w1 >> 16 | w2 << 16 | 0xFF000000u;
        dst[4 * q + 3] = w2 >> 8 | 0xFF000000u;
    }
    // The last pixels are read byte by byte because a four-byte load of the final one would reach
    // past the end of the row.
    for (int x = quads * 4; x < width; ++x) {
        const std::uint8_t* p = src + 3 * x;
        dst[x] = qRgb(p[2], p[1], p[0]);
    }
}

KDR_ROW void unpackRgb565Body(const std::uint8_t* __restrict src, int width, QRgb* __restrict dst) {
    for (int x = 0; x < width; ++x) {
        std::uint16_t h;
        std::memcpy(&h, src + 2 * x, 2);
        const std::uint32_t v = h;
        // The shifts leave each field at the top of its byte, already multiplied by 8 or 4: 0xCB25
        // gives 200, 100 and 40.
        const std::uint32_t r = (v >> 8) & 0xF8, g = (v >> 3) & 0xFC, b = (v << 3) & 0xF8;
        // Repeating the top bits then takes a shift of 5 for a five-bit field and 6 for green's
        // six: 200 | 6 is 206, 100 | 1 is 101 and 40 | 1 is 41, the same as the reference.
        dst[x] = 0xFF000000u | (r | r >> 5) << 16 | (g | g >> 6) << 8 | (b | b >> 5);
    }
}

KDR_ROW void unpackRgb555Body(const std::uint8_t* __restrict src, int width, QRgb* __restrict dst) {
    for (int x = 0; x < width; ++x) {
        std::uint16_t h;
        std::memcpy(&h, src + 2 * x, 2);
        const std::uint32_t v = h;
        // Bit 15 lands just above the red mask and is dropped. Green's shift differs from the 565
        // one because its field is a bit narrower and red sits one bit lower.
        const std::uint32_t r = (v >> 7) & 0xF8, g = (v >> 2) & 0xF8, b = (v << 3) & 0xF8;
        dst[x] = 0xFF000000u | (r | r >> 5) << 16 | (g | g >> 5) << 8 | (b | b >> 5);
    }
}

KDR_ROW void unpackPalette8Body(const std::uint8_t* __restrict src, int width,
                                const QRgb* __restrict table, QRgb* __restrict dst) {
    for (int x = 0; x < width; ++x) {
        // Nothing checks the index, so the table needs an entry for every value that occurs in the
        // row, up to 256. Alpha is whatever the table holds.
        dst[x] = table[src[x]];
    }
}

// Makes one function per body for an instruction set, and the table that lists them. The table is
// filled by position, so its order has to follow the fields of FrameRows. Swapping two entries
// with the same signature, such as the 565 and 555 unpackers, would still compile and give wrong
// colours.
#define KDR_FRAME_ROWS(suffix, attributes)                                                         \
    attributes void packRgb32##suffix(const QRgb* s, int w, std::uint8_t* d) {                     \
        packRgb32Body(s, w, d);                                                                    \
    }                                                                                              \
    attributes void packRgb24##suffix(const QRgb* s, int w, std::uint8_t* d) {                     \
        packRgb24Body(s, w, d);                                                                    \
    }                                                                                              \
    attributes void packRgb565##suffix(const QRgb* s, int w, std::uint8_t* d) {                    \
        packRgb565Body(s, w, d);                                                                   \
    }                                                                                              \
    attributes void packPalette8##suffix(const QRgb* s, int w, const PaletteIndex& i,              \
                                         std::uint8_t* d) {                                        \
        packPalette8Body(s, w, i, d);                                                              \
    }                                                                                              \
    attributes void unpackRgb32##suffix(const std::uint8_t* s, int w, QRgb* d) {                   \
        unpackRgb32Body(s, w, d);                                                                  \
    }                                                                                              \
    attributes void unpackRgb24##suffix(const std::uint8_t* s, int w, QRgb* d) {                   \
        unpackRgb24Body(s, w, d);                                                                  \
    }                                                                                              \
    attributes void unpackRgb565##suffix(const std::uint8_t* s, int w, QRgb* d) {                  \
        unpackRgb565Body(s, w, d);                                                                 \
    }                                                                                              \
    attributes void unpackRgb555##suffix(const std::uint8_t* s, int w, QRgb* d) {                  \
        unpackRgb555Body(s, w, d);                                                                 \
    }                                                                                              \
    attributes void unpackPalette8##suffix(const std::uint8_t* s, int w, const QRgb* t, QRgb* d) { \
        unpackPalette8Body(s, w, t, d);                                                            \
    }                                                                                              \
    constexpr FrameRows Rows##suffix = {#suffix,                                                   \
                                        packRgb32##suffix,                                         \
                                        packRgb24##suffix,                                         \
                                        packRgb565##suffix,                                        \
                                        packPalette8##suffix,                                      \
                                        unpackRgb32##suffix,                                       \
                                        unpackRgb24##suffix,                                       \
                                        unpackRgb565##suffix,                                      \
                                        unpackRgb555##suffix,                                      \
                                        unpackPalette8##suffix};

// The empty second argument leaves these functions with the build's default instruction set. The
// AVX2 set below can be compiled into the same program because its attribute applies function by
// function, but it must not be called before the processor has been asked.
KDR_FRAME_ROWS(Baseline, )
#if defined(__x86_64__) && defined(__GNUC__)
#define KDR_HAVE_AVX2_ROWS 1
KDR_FRAME_ROWS(Avx2, __attribute__((target("avx2"))))
#endif

constexpr FrameRows Reference = {"reference",     refPackRgb32,     refPackRgb24,   refPackRgb565,
                                 refPackPalette8, refUnpackRgb32,   refUnpackRgb24, refUnpackRgb565,
                                 refUnpackRgb555, refUnpackPalette8};

bool hasAvx2() {
#ifdef KDR_HAVE_AVX2_ROWS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

const FrameRows& referenceFrameRows() { return Reference; }

const FrameRows& fastFrameRows() {
#ifdef KDR_HAVE_AVX2_ROWS
    // The processor is asked once, at the first call, and the choice holds for the life of the
    // process. Both tables are constants with static storage, so the reference stays valid.
    static const FrameRows& chosen = hasAvx2() ? RowsAvx2 : RowsBaseline;
#else
    static const FrameRows& chosen = RowsBaseline;
#endif
    return chosen;
}

std::vector<const FrameRows*> runnableFrameRows() {
    // The reference comes first, then the baseline. AVX2 is added only where the processor has it,
    // since calling it elsewhere would stop the program with an illegal instruction. The pointers
    // are to constants and are not the caller's to free.
    std::vector<const FrameRows*> rows = {&Reference, &RowsBaseline};
#ifdef KDR_HAVE_AVX2_ROWS
    if (hasAvx2()) {
        rows.push_back(&RowsAvx2);
    }
#endif
    return rows;
}

} // namespace dib
