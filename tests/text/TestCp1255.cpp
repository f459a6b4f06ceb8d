/*
 * Checks the code page 1255 conversions in both directions, against the system's codec, by a round
 * trip of all 256 byte values and by fixed samples.
 */
#include "text/Cp1255.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

TEST(Cp1255, DecodesLikeTheSystemCodecWhereTheCodePageDefinesAByte)
{
    QStringDecoder system("windows-1255");
    ASSERT_TRUE(system.isValid());
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString ours = cp1255::decode(std::string_view(&byte, 1));
        const QString theirs = system.decode(QByteArray(&byte, 1));
        // Bytes the system codec leaves undefined come out as U+FFFD and are not compared; the
        // round trip below still covers them.
        if (theirs != QString(QChar(0xFFFD))) {
            EXPECT_EQ(ours, theirs) << "byte " << b;
        }
    }
}

TEST(Cp1255, EveryByteSurvivesTheRoundTripThroughTheScreen)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(cp1255::encode(cp1255::decode(all)), all);
}

TEST(Cp1255, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // The emoji is two UTF-16 units in the QString but gives one question mark.
    EXPECT_EQ(cp1255::encode(QString::fromUtf8("a\u05D0\u0416\U0001F600b")), std::string("a\xE0??b"));
}

TEST(Cp1255, ConvertsToUtf8)
{
    EXPECT_EQ(cp1255::toUtf8("a\xE0\xFA\xA4"), "a\u05D0\u05EA\u20AA");
}
