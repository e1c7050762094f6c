/*
 * Checks the platform helpers that need no window: four-character codes, little-endian reading and
 * writing, AVI header records, DIB size arithmetic, global memory handles and key code mapping.
 * Each test builds its own input and compares results with literal values, so a change in byte
 * order, layout or rounding shows up as a wrong number. The record tests write a struct through
 * ByteWriter and then read those same bytes back, which ties the two directions together.
 */
#include "platform/win/Dib.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"
#include "platform/win/VirtualKeys.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

TEST(FourCCCode, FirstCharacterInLowByte) {
    // 'V' is 0x56 and ends up lowest, so storing the code in little-endian order puts the letters
    // in the file in reading order.
    EXPECT_EQ(FourCC('V', 'I', 'D', 'C'), 0x43444956u);
    EXPECT_EQ(FourCC("00db"), 0x62643030u);
}

TEST(LittleEndianReader, ReadsFieldsAndFailsPastTheEnd) {
    const std::vector<std::uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x07};
    ByteReader r(bytes);
    EXPECT_EQ(r.u32(), 0x04030201u);
    // The bytes FE FF, low byte first, form 0xFFFE, which is -2 as a signed 16-bit value.
    EXPECT_EQ(r.i16(), -2);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u32(), 0u); // only one byte left
    EXPECT_FALSE(r.ok());
    // The byte 0x07 was still unread when the u32 failed, so a 0 here cannot have come from the
    // data.
    EXPECT_EQ(r.u8(), 0u); // stays failed
}

TEST(LittleEndianReader, SeekOutsideFails) {
    const std::vector<std::uint8_t> bytes(8);
    ByteReader r(bytes);
    // An offset equal to the size is a valid position, with nothing left to read; one more is an
    // error.
    r.seek(8);
    EXPECT_TRUE(r.ok());
    r.seek(9);
    EXPECT_FALSE(r.ok());
}

TEST(LittleEndianWriter, PatchesAWrittenValueOnly) {
    ByteWriter w;
    w.u32(0);
    w.u16(0xBEEF);
    w.patch32(0, 0x11223344);
    EXPECT_EQ(w.data(), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE}));
    // A patch must lie wholly inside what was written: offset 3 plus four bytes ends at 7, but
    // only 6 bytes exist.
    EXPECT_THROW(w.patch32(3, 1), std::out_of_range);
}

TEST(Records, StreamHeaderRoundTripsFieldByField) {
    AVIStreamHeader h{};
    h.fccType = FourCC("vids");
    h.fccHandler = FourCC("MJPG");
    h.wPriority = 3;
    h.dwScale = 66667;
    h.dwRate = 1000000;
    h.dwLength = 42;
    h.rcFrame = {0, 0, 640, -480};
    ByteWriter w;
    write(w, h);
    // Fatal on a mismatch, because the load at offset 32 reads raw memory and a shorter buffer
    // would be overrun.
    ASSERT_EQ(w.size(), sizeof(AVIStreamHeader));
    // dwLength lies 32 bytes into the header.
    EXPECT_EQ(loadLE32(w.data().data() + 32), 42u);
    ByteReader r(w.data());
    const AVIStreamHeader back = readAVIStreamHeader(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(back.fccHandler, h.fccHandler);
    EXPECT_EQ(back.dwScale, 66667u);
    EXPECT_EQ(back.rcFrame.bottom, -480);
}

TEST(Records, MainHeaderTotalFramesAtSixteen) {
    MainAVIHeader h{};
    h.dwTotalFrames = 7;
    ByteWriter w;
    write(w, h);
    ASSERT_EQ(w.size(), 56u);
    EXPECT_EQ(loadLE32(w.data().data() + 16), 7u);
}

TEST(DibSizes, ColourTablesMasksAndStrides) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 161;
    h.biHeight = -120;
    h.biBitCount = 8;
    // With biClrUsed at 0 an 8-bit image has the full table: 256 entries of 4 bytes.
    EXPECT_EQ(dibColourTableBytes(h), 1024u);
    h.biClrUsed = 16;
    EXPECT_EQ(dibColourTableBytes(h), 64u);
    h.biClrUsed = 257;
    EXPECT_FALSE(dibColourTableBytes(h));
    h.biClrUsed = 0;
    // Rows are padded to a multiple of 4 bytes, so 161 becomes 164, and the negative height counts
    // by its magnitude. At 24 bits a row is 483 bytes, padded to 484.
    EXPECT_EQ(dibImageBytes(h), 164u * 120u);
    h.biBitCount = 24;
    EXPECT_EQ(dibColourTableBytes(h), 0u);
    EXPECT_EQ(dibImageBytes(h), 484u * 120u);
    h.biBitCount = 16;
    h.biCompression = BI_BITFIELDS;
    // Three colour masks of 4 bytes each take the place of a table.
    EXPECT_EQ(dibColourTableBytes(h), 12u);
    h.biWidth = 100000;
    // Not a matter of overflow: 200000 bytes by 120 rows is 24,000,000, well within 32 bits.
    EXPECT_FALSE(dibImageBytes(h));
}

TEST(GlobalMemory, LockUnlockFreeAndStaleHandles) {
    const std::size_t before = GlobalBlockCount();
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0); // zero-initialised
    EXPECT_EQ(GlobalSize(h), 16u);
    // FALSE means the last lock is gone, not that the call failed.
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalBlockCount(), before);
    // The freed handle is used on purpose. GlobalFree returns null on success and hands the handle
    // back on failure.
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h);
}

TEST(VirtualKeyCodes, MapFromAndToQtKeys) {
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        UINT vk;
    };
    // The keypad modifier chooses between two codes for one Qt key: Key_7 gives '7' alone and
    // VK_NUMPAD0 + 7 with it. A key without a code gives 0.
    const Case cases[] = {
        {Qt::Key_A, {}, 'A'},
        {Qt::Key_7, {}, '7'},
        {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD0 + 7},
        {Qt::Key_F12, {}, VK_F1 + 11},
        {Qt::Key_Escape, {}, VK_ESCAPE},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
        {Qt::Key_Space, {}, VK_SPACE},
        {Qt::Key_Left, {}, VK_LEFT},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Minus, {}, VK_OEM_MINUS},
        {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
        {Qt::Key_Eacute, {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyFromQtKey(c.qtKey, c.mods), c.vk) << c.qtKey;
    }
    EXPECT_EQ(QtKeyFromVirtualKey('Q'), Qt::Key_Q);
    EXPECT_EQ(QtKeyFromVirtualKey(VK_NEXT), Qt::Key_PageDown);
    EXPECT_EQ(QtKeyFromVirtualKey(0xFF), Qt::Key_unknown);
}

TEST(VirtualKeyCodes, ShortcutValues) {
    EXPECT_EQ(ShortcutFromKeyCombination(Qt::CTRL | Qt::Key_R), 0x4000 | 'R');
    EXPECT_EQ(ShortcutFromKeyCombination(Qt::SHIFT | Qt::ALT | Qt::Key_F5), 0xA000 | (VK_F1 + 4));
    // A modifier key by itself makes no shortcut.
    EXPECT_EQ(ShortcutFromKeyCombination(QKeyCombination(Qt::Key_Shift)), 0);
    const QKeyCombination back = KeyCombinationFromShortcut(0x4000 | 'R');
    EXPECT_EQ(back.key(), Qt::Key_R);
    EXPECT_EQ(back.keyboardModifiers(), Qt::ControlModifier);
    // The keypad modifier has to survive the trip, or the 3 would come back as the digit '3'.
    EXPECT_EQ(ShortcutFromKeyCombination(KeyCombinationFromShortcut(0x2000 | (VK_NUMPAD0 + 3))),
              0x2000 | (VK_NUMPAD0 + 3));
}
