#pragma once
// The wide blend loops, written once for any lane width. Lanes supplies the vector type and
// its operations; each instruction set's source instantiates these with its own Lanes, whose
// type is local to that source, so nothing built for one set is shared with another.
//
// Products are taken in 16-bit lanes: the high half of x times (w << k) is (x * w) >> (16 - k),
// exact for every weight the blend uses, and no sum leaves its lane, so the lanes give the
// plain version's bytes.

#include "onion/OnionBlendKernels.h"

namespace onion::wide {

template <typename Lanes> auto weight(unsigned w, int shift) {
    return Lanes::set16(static_cast<unsigned short>(w << shift));
}

// floor(l * beta / 256) + floor(s * (255 - beta) / 256) for every byte.
template <typename Lanes, typename V> V mixBytes(V l, V s, V wl, V ws) {
    const V zero = Lanes::zero();
    const V lo = Lanes::add16(Lanes::mulhi16(Lanes::unpacklo8(l, zero), wl),
                              Lanes::mulhi16(Lanes::unpacklo8(s, zero), ws));
    const V hi = Lanes::add16(Lanes::mulhi16(Lanes::unpackhi8(l, zero), wl),
                              Lanes::mulhi16(Lanes::unpackhi8(s, zero), ws));
    return Lanes::packus16(lo, hi);
}

template <typename Lanes, typename V> V mixField(V l, V s, V mask, V wl, V ws) {
    const V sum = Lanes::add16(Lanes::mulhi16(Lanes::andv(l, mask), wl),
                               Lanes::mulhi16(Lanes::andv(s, mask), ws));
    return Lanes::andv(sum, mask);
}

// Each loop blends whole vectors and returns how many units it did.
template <typename Lanes>
std::size_t blendBytes(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    constexpr std::size_t step = Lanes::Bytes;
    const auto wl = weight<Lanes>(beta, 8);
    const auto ws = weight<Lanes>(255 - beta, 8);
    std::size_t i = 0;
    for (; i + step <= count; i += step) {
        Lanes::store(live + i,
                     mixBytes<Lanes>(Lanes::load(live + i), Lanes::load(stored + i), wl, ws));
    }
    return i;
}

template <typename Lanes>
std::size_t blendBgrx(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    constexpr std::size_t step = Lanes::Bytes / 4;
    const auto wl = weight<Lanes>(beta, 8);
    const auto ws = weight<Lanes>(255 - beta, 8);
    const auto fourth = Lanes::set32(0xFF000000u);
    std::size_t i = 0;
    for (; i + step <= count; i += step) {
        const auto l = Lanes::load(live + 4 * i);
        const auto mixed = mixBytes<Lanes>(l, Lanes::load(stored + 4 * i), wl, ws);
        Lanes::store(live + 4 * i,
                     Lanes::orv(Lanes::andnot(fourth, mixed), Lanes::andv(fourth, l)));
    }
    return i;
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

} // namespace onion::wide
