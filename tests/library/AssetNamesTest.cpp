/*
 * Tests the AssetNames rules for entry names in a library. Media entries are Audio/, then a
 * 64-digit lower-case hex SHA folder, then one file name. Native entries are Native/, then the
 * SHA, then exactly .X7L. The builders media and native must produce names that shaOf maps back to
 * the SHA. The waveform and zone-suffix helpers are checked against names that nearly match, so
 * each part of their pattern is shown to be required.
 */
#include "library/AssetNames.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
// Lower-case a is a hex digit, so sha is a valid 64-digit value; hexSha uses every lower-case hex
// digit.
const std::string sha(64, 'a');
const std::string hexSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
} // namespace

TEST(AssetNamesTest, MediaNamesAreOneContentFolderAndOnePlainFileName)
{
    const struct
    {
        std::string name;
        bool safe;
    } cases[] = {
        {"Audio/" + hexSha + "/Piano C3.wav", true},
        {"Audio/" + sha + "/.hidden", true},
        {"Audio/" + sha +
             "/Gr\xC3\xBC\xC3\x9F"
             "e.wav",
         true},                                           // UTF-8 letters
        {"Audio/" + sha + "/\xF0\x9F\x8E\xB9.aif", true}, // outside the BMP
        {"Audio/" + sha + "/", false},                    // no file name
        {"Audio/" + sha + "/.", false},
        {"Audio/" + sha + "/..", false},
        {"Audio/" + sha + "/a/b.wav", false},
        {"Audio/" + sha + "/a\\b.wav", false},
        {"Audio/" + sha + "/tab\there.wav", false},
        {"Audio/" + sha + "/del\x7F.wav", false},
        {"Audio/" + sha + "/c1\xC2\x85.wav", false}, // NEL, a C1 control
        {"Audio/" + sha + "/latin1\xE9.wav", false}, // not UTF-8
        {"Audio/" + sha + std::string("/nul\0.wav", 9), false},
        {"Audio/" + std::string(64, 'A') + "/x.wav", false}, // upper-case digits
        {"Audio/" + std::string(63, 'a') + "/x.wav", false},
        {"Audio/" + std::string(65, 'a') + "/x.wav", false},
        {"Audio/" + std::string(63, 'a') + "g/x.wav", false},
        {"audio/" + sha + "/x.wav", false},
        {"/Audio/" + sha + "/x.wav", false},
        {"Audio/../" + sha + "/x.wav", false},
        {"Native/" + sha + ".X7L", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssetNames::safeMedia(c.name), c.safe);
    }
    EXPECT_EQ(AssetNames::media(hexSha, "a.wav"), "Audio/" + hexSha + "/a.wav");
    EXPECT_EQ(AssetNames::shaOf(AssetNames::media(hexSha, "a.wav")), hexSha);
}

TEST(AssetNamesTest, NativeNamesAreExactlyShaAndUpperCaseExtension)
{
    const struct
    {
        std::string name;
        bool safe;
    } cases[] = {
        {"Native/" + hexSha + ".X7L", true},
        {"Native/" + hexSha + ".x7l", false},
        {"Native/" + hexSha + ".X8L", false},
        {"Native/" + hexSha + ".X7L/", false},
        {"Native/" + hexSha + ".X7Lx", false},
        {"Native/" + hexSha.substr(1) + ".X7L", false},
        {"Native/" + std::string(64, 'F') + ".X7L", false},
        {"Native/sub/" + hexSha + ".X7L", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only an exact .X7L passes: lower case, another extension, trailing characters, 63
        // digits, upper-case hex and a sub-folder are all refused.
        EXPECT_EQ(AssetNames::safeNative(c.name), c.safe);
    }
    EXPECT_EQ(AssetNames::shaOf(AssetNames::native(hexSha)), hexSha);
}

TEST(AssetNamesTest, YamahaWaveformNumberComesOnlyFromTheHelpersOwnNames)
{
    const struct
    {
        const char* name;
        const char* waveform; // null: no match
    } cases[] = {
        {"P0_W12_S3.wav", "12"},       {"P10_W007_S1.wav", "007"}, {"P0_W7_S1.WAV", nullptr}, {"p0_W7_S1.wav", nullptr},
        {"P0_W7_S1.wav.bak", nullptr}, {"P_W7_S1.wav", nullptr},   {"P0_W_S1.wav", nullptr},  {"P0_W7_S.wav", nullptr},
        {"P0_W7_S1x.wav", nullptr},    {"P0_W7.wav", nullptr},     {".wav", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The digits after W come back as written, leading zeros included. The name must be P
        // digits, _W digits, _S digits, ending in lower-case .wav with nothing after it.
        const auto waveform = AssetNames::yamahaWaveform(c.name);
        EXPECT_EQ(waveform.has_value(), c.waveform != nullptr);
        if (waveform && c.waveform)
        {
            EXPECT_EQ(*waveform, c.waveform);
        }
    }
}

TEST(AssetNamesTest, YamahaZoneSuffixIsRemovedOnlyWhenWhole)
{
    const struct
    {
        const char* name;
        const char* stripped;
    } cases[] = {
        {"Piano_C3_V1-127", "Piano"},
        {"Piano_C#-1_V1-127", "Piano"},
        {"Pad_Bb2_V64-127", "Pad"},
        {"Strings_G10_V0-0", "Strings"},
        {"A_C3_V1-127_C3_V1-127", "A_C3_V1-127"}, // only the final suffix goes
        {"Piano", "Piano"},
        {"Piano_H3_V1-127", "Piano_H3_V1-127"},
        {"Piano_C3_V1-", "Piano_C3_V1-"},
        {"Piano_C3_V-127", "Piano_C3_V-127"},
        {"Piano_C_V1-127", "Piano_C_V1-127"},
        {"PianoC3_V1-127", "PianoC3_V1-127"},
        {"_C3_V1-127", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The suffix _note_Vlow-high goes only at the very end and only when whole. The note is A
        // to G with an optional # or b and an octave such as -1 or 10, both velocities need
        // digits, and H is not a note. A name that is only the suffix becomes empty.
        EXPECT_EQ(AssetNames::withoutYamahaZoneSuffix(c.name), c.stripped);
    }
}
} // namespace quillmere
