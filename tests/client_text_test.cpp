// Client texts as UTF-8: kept when they are UTF-8 already, read in Windows-1252 otherwise.

#include "base/client_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientTextUtf8, KeepsUtf8AndReadsEveryOtherTextInTheCodePage) {
    if (ravelin::ClientCodePage() != 1252) GTEST_SKIP() << "the system's code page is not 1252";
    struct Case {
        const char* text;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"IBE3101", "IBE3101"},
        {"GRP/S/B12 \t~", "GRP/S/B12 \t~"},
        {"Jos\xC3\xA9", "Jos\xC3\xA9"},  // UTF-8 already
        {"Jos\xE9", "Jos\xC3\xA9"},      // é in the code page
        {"\xD1"
         "AS1A",
         "\xC3\x91"
         "AS1A"},
        {"M\xFC"
         "ller \x80",
         "M\xC3\xBC"
         "ller \xE2\x82\xAC"},
        {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},      // UTF-8, then not: all read in 1252
        {"\xC3", "\xC3\x83"},                              // a sequence cut short
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // an overlong form
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                              // four bytes
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},      // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string converted = ravelin::ClientTextUtf8(c.text);
        EXPECT_EQ(converted, c.utf8);
        EXPECT_TRUE(ravelin::IsUtf8(converted));
    }
}

TEST(ClientTextUtf8, FindsABytePastAsciiAtEveryPlaceOfATextOfEveryLength) {
    if (ravelin::ClientCodePage() != 1252) GTEST_SKIP() << "the system's code page is not 1252";
    for (std::size_t length = 1; length <= 17; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'A');
            text[at] = '\xE9';
            std::string utf8 = text;
            utf8.replace(at, 1, "\xC3\xA9");
            SCOPED_TRACE(text);
            EXPECT_EQ(ravelin::ClientTextUtf8(text.c_str()), utf8);
        }
    }
}

TEST(ClientTextUtf8, NullIsTheEmptyText) {
    EXPECT_EQ(ravelin::ClientTextUtf8(nullptr), "");
}

TEST(Windows1252, EveryByteIsACharacterAndNoneIsTheReplacementCharacter) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    };
    // Bytes 80 to 9F are all listed, since there the character's number can differ from the byte.
    // From A0 up they agree: F1 is U+00F1, written C3 B1.
    const Case cases[] = {
        {0x80, "\xE2\x82\xAC"}, {0x81, "\xC2\x81"},     {0x82, "\xE2\x80\x9A"},
        {0x83, "\xC6\x92"},     {0x84, "\xE2\x80\x9E"}, {0x85, "\xE2\x80\xA6"},
        {0x86, "\xE2\x80\xA0"}, {0x87, "\xE2\x80\xA1"}, {0x88, "\xCB\x86"},
        {0x89, "\xE2\x80\xB0"}, {0x8A, "\xC5\xA0"},     {0x8B, "\xE2\x80\xB9"},
        {0x8C, "\xC5\x92"},     {0x8D, "\xC2\x8D"},     {0x8E, "\xC5\xBD"},
        {0x8F, "\xC2\x8F"},     {0x90, "\xC2\x90"},     {0x91, "\xE2\x80\x98"},
        {0x92, "\xE2\x80\x99"}, {0x93, "\xE2\x80\x9C"}, {0x94, "\xE2\x80\x9D"},
        {0x95, "\xE2\x80\xA2"}, {0x96, "\xE2\x80\x93"}, {0x97, "\xE2\x80\x94"},
        {0x98, "\xCB\x9C"},     {0x99, "\xE2\x84\xA2"}, {0x9A, "\xC5\xA1"},
        {0x9B, "\xE2\x80\xBA"}, {0x9C, "\xC5\x93"},     {0x9D, "\xC2\x9D"},
        {0x9E, "\xC5\xBE"},     {0x9F, "\xC5\xB8"},     {0xA0, "\xC2\xA0"},
        {0xC0, "\xC3\x80"},     {0xF1, "\xC3\xB1"},     {0xFF, "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        // Without the cast the trace would show a raw character instead of a number.
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(ravelin::Windows1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
    }
    // The counter is an int because an unsigned char never exceeds 0xFF, and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string utf8 = ravelin::Windows1252ToUtf8(std::string(1, static_cast<char>(b)));
        EXPECT_TRUE(ravelin::IsUtf8(utf8)) << b;
        // EF BF BD is U+FFFD, itself valid UTF-8, so the check above would let it pass.
        EXPECT_NE(utf8, "\xEF\xBF\xBD") << b;
    }
}

}  // namespace
