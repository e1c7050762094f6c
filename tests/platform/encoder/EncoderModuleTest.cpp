// FFmpeg comes into a program with its first writer, not before: the module that holds it is
// loaded then, and the writer made through it works.

#include "platform/encoder/Encoder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <vector>

namespace {

bool mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(EncoderModule, FFmpegIsMappedFromTheFirstWriterOn) {
    ASSERT_FALSE(mapped("kadrino-ffmpeg.so"));
    ASSERT_FALSE(mapped("libavcodec.so"));

    encoder::Settings settings;
    settings.codec = encoder::Codec::Png;
    settings.width = 16;
    settings.height = 8;
    const auto writer = encoder::StillWriter::create(settings);
    EXPECT_TRUE(mapped("kadrino-ffmpeg.so"));
    EXPECT_TRUE(mapped("libavcodec.so"));

    const std::vector<std::uint32_t> pixels(16 * 8, 0xFF336699u);
    writer->send({reinterpret_cast<const std::uint8_t*>(pixels.data()), 16 * 4, 16, 8});
    writer->finish();
    const auto png = writer->receive();
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
}

} // namespace
