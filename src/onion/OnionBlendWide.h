#pragma once
// The wide blend loops, written once for any lane width. Lanes supplies the vector type and
// its operations; each instruction set's source instantiates these with its own Lanes, whose
// type is local to that source, so nothing built for one set is shared with another.
//
// Products are taken in 16-bit lanes: the high half of x times w is (x * w) >> 16, so a byte
// moved up by 8 bits and multiplied by its weight gives floor(byte * weight / 256), exact, and
// no sum leaves its lane, so the lanes give the plain version's bytes. Bytes are weighed in
// place (the odd byte of each lane masked, the even one moved up) rather than unpacked, which
// keeps the loops off the shuffle unit.

#include "onion/OnionBlendKernels.h"

namespace onion::wide {

template <typename Lanes> auto weight(unsigned w, int shift) {
    return Lanes::set16(static_cast<unsigned short>(w << shift));
}

// Weights for the even and the odd byte of each 16-bit lane, live and stored.
template <typename V> struct ByteWeights { V liveEven, storedEven, liveOdd, storedOdd; };

// floor(l * w / 256) + floor(s * w' / 256) for every byte, each with its lane's weights.
template <typename Lanes, typename V> V mixBytes(V l, V s, const ByteWeights<V>& w) {
    const V odd = Lanes::set16(0xFF00);
    const V even = Lanes::add16(Lanes::mulhi16(Lanes::shl8(l), w.liveEven),
                                Lanes::mulhi16(Lanes::shl8(s), w.storedEven));
    const V high = Lanes::add16(Lanes::mulhi16(Lanes::andv(l, odd), w.liveOdd),
                                Lanes::mulhi16(Lanes::andv(s, odd), w.storedOdd));
    return Lanes::orv(even, Lanes::shl8(high));
}

template <typename Lanes, typename V> V mixField(V l, V s, V mask, V wl, V ws) {
    const V sum = Lanes::add16(Lanes::mulhi16(Lanes::andv(l, mask), wl),
                               Lanes::mulhi16(Lanes::andv(s, mask), ws));
    return Lanes::andv(sum, mask);
}

template <typename Lanes>
std::size_t mixAll(win::BYTE* live, const win::BYTE* stored, std::size_t bytes,
                   const ByteWeights<typename Lanes::V> w) {
    // Taken by value: the stores through the byte pointer could otherwise alias the weights
    // and force them to be read again for every vector.
    std::size_t i = 0;
    for (; i + 2 * Lanes::Bytes <= bytes; i += 2 * Lanes::Bytes) {
        const auto a = mixBytes<Lanes>(Lanes::load(live + i), Lanes::load(stored + i), w);
        const auto b = mixBytes<Lanes>(Lanes::load(live + i + Lanes::Bytes),
                                       Lanes::load(stored + i + Lanes::Bytes), w);
        Lanes::store(live + i, a);
        Lanes::store(live + i + Lanes::Bytes, b);
    }
    for (; i + Lanes::Bytes <= bytes; i += Lanes::Bytes) {
        Lanes::store(live + i, mixBytes<Lanes>(Lanes::load(live + i), Lanes::load(stored + i), w));
    }
    return i;
}

// Each loop blends whole vectors and returns how many units it did.
template <typename Lanes>
std::size_t blendBytes(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const auto l = Lanes::set16(static_cast<unsigned short>(beta));
    const auto s = Lanes::set16(static_cast<unsigned short>(255 - beta));
    return mixAll<Lanes>(live, stored, count, {l, s, l, s});
}

// The fourth byte of each pixel is the odd byte of its upper lane: weighed 256 live and 0
// stored, it comes through as it was.
template <typename Lanes>
std::size_t blendBgrx(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const auto l = Lanes::set16(static_cast<unsigned short>(beta));
    const auto s = Lanes::set16(static_cast<unsigned short>(255 - beta));
    const auto lOdd = Lanes::set32(beta | (256u << 16));
    const auto sOdd = Lanes::set32(255 - beta);
    return mixAll<Lanes>(live, stored, count * 4, {l, s, lOdd, sOdd}) / 4;
}

template <typename Lanes>
std::size_t blendRgb565(win::BYTE* live, const win::BYTE* stored, std::size_t count,
                        unsigned beta) {
    constexpr std::size_t step = Lanes::Bytes / 2;
    const unsigned w5 = beta >> 3;
    const unsigned w6 = beta >> 2;
    const auto red = Lanes::set16(0xF800);
    const auto green = Lanes::set16(0x07E0);
    const auto blue = Lanes::set16(0x001F);
    const auto l5 = weight<Lanes>(w5, 11);
    const auto s5 = weight<Lanes>(31 - w5, 11);
    const auto l6 = weight<Lanes>(w6, 10);
    const auto s6 = weight<Lanes>(63 - w6, 10);
    std::size_t i = 0;
    for (; i + step <= count; i += step) {
        const auto l = Lanes::load(live + 2 * i);
        const auto s = Lanes::load(stored + 2 * i);
        const auto rg =
            Lanes::orv(mixField<Lanes>(l, s, red, l5, s5), mixField<Lanes>(l, s, green, l6, s6));
        Lanes::store(live + 2 * i, Lanes::orv(rg, mixField<Lanes>(l, s, blue, l5, s5)));
    }
    return i;
}

// The frame pointers moved on by the bytes a wide loop has done, for the tail.
template <std::size_t Max> struct Offset {
    Offset(const win::BYTE* const* from, std::size_t count, std::size_t bytes) {
        for (std::size_t f = 0; f < count && f < Max; ++f) {
            frames[f] = from[f] + bytes;
        }
    }
    const win::BYTE* frames[Max] = {};
};

// The ghost's sums stay in their 16-bit lanes: weights adding up to 256 times units of at
// most 255 give at most 65280. Even and odd bytes are summed apart, each in place.
template <typename Lanes>
std::size_t ghostBytes(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                       std::size_t frameCount, std::size_t bytes) {
    using V = typename Lanes::V;
    V w[MaxSummedFrames];
    for (std::size_t f = 0; f < frameCount; ++f) {
        w[f] = Lanes::set16(static_cast<unsigned short>(weights[f]));
    }
    const V low = Lanes::set16(0x00FF);
    const V high = Lanes::set16(0xFF00);
    std::size_t i = 0;
    for (; i + Lanes::Bytes <= bytes; i += Lanes::Bytes) {
        V even = Lanes::zero();
        V odd = Lanes::zero();
        for (std::size_t f = 0; f < frameCount; ++f) {
            const V x = Lanes::load(frames[f] + i);
            even = Lanes::add16(even, Lanes::mullo16(Lanes::andv(x, low), w[f]));
            odd = Lanes::add16(odd, Lanes::mullo16(Lanes::template srl16<8>(x), w[f]));
        }
        Lanes::store(out + i, Lanes::orv(Lanes::template srl16<8>(even), Lanes::andv(odd, high)));
    }
    return i;
}

// Each 5-6-5 field is summed at bit 0 and put back in its place.
template <typename Lanes>
std::size_t ghostRgb565(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                        std::size_t frameCount, std::size_t count) {
    using V = typename Lanes::V;
    constexpr std::size_t step = Lanes::Bytes / 2;
    V w[MaxSummedFrames];
    for (std::size_t f = 0; f < frameCount; ++f) {
        w[f] = Lanes::set16(static_cast<unsigned short>(weights[f]));
    }
    const V five = Lanes::set16(0x001F);
    const V six = Lanes::set16(0x003F);
    const V red = Lanes::set16(0xF800);
    const V green = Lanes::set16(0x07E0);
    std::size_t i = 0;
    for (; i + step <= count; i += step) {
        V r = Lanes::zero();
        V g = Lanes::zero();
        V b = Lanes::zero();
        for (std::size_t f = 0; f < frameCount; ++f) {
            const V x = Lanes::load(frames[f] + 2 * i);
            r = Lanes::add16(r, Lanes::mullo16(Lanes::template srl16<11>(x), w[f]));
            g = Lanes::add16(
                g, Lanes::mullo16(Lanes::andv(Lanes::template srl16<5>(x), six), w[f]));
            b = Lanes::add16(b, Lanes::mullo16(Lanes::andv(x, five), w[f]));
        }
        const V rg = Lanes::orv(Lanes::andv(Lanes::template shl16<3>(r), red),
                                Lanes::andv(Lanes::template srl16<3>(g), green));
        Lanes::store(out + 2 * i, Lanes::orv(rg, Lanes::template srl16<8>(b)));
    }
    return i;
}

} // namespace onion::wide
